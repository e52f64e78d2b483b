# Helpers shared by every subsystem's CMakeLists.txt.

# velmo_library(NAME [FLAT] [DEPS targets...])
# Builds the static library velmo_<NAME> from every .cpp/.c below <NAME>/ (include/ holds the
# public headers); with FLAT only the folder's own files, so that sub-folders can be libraries of
# their own. A file called main.cpp is left out: it belongs to an executable.
function(velmo_library name)
  cmake_parse_arguments(ARG "FLAT" "" "DEPS" ${ARGN})
  if(ARG_FLAT)
    file(GLOB srcs CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    set(kind PUBLIC)
    add_library(velmo_${name} STATIC ${srcs})
  else()
    # Headers only so far.
    set(kind INTERFACE)
    add_library(velmo_${name} INTERFACE)
  endif()
  target_include_directories(velmo_${name} ${kind} ${CMAKE_CURRENT_SOURCE_DIR}/include)
  if(ARG_DEPS)
    target_link_libraries(velmo_${name} ${kind} ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMO_LIBS velmo_${name})
endfunction()

# velmo_add_tests(DIR [BACKEND velmo_platform_sdl] LIBS targets...)
# Every test_*.cpp in tests/<DIR>/ becomes its own test program (so a broken file never stops
# the others from building); the other .cpp files of the folder are shared support code linked
# into each of them.
function(velmo_add_tests dir)
  cmake_parse_arguments(ARG "" "BACKEND" "LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(tests "")
  set(support "")
  foreach(f ${all})
    get_filename_component(stem ${f} NAME_WE)
    if(stem MATCHES "^test_")
      list(APPEND tests ${f})
    else()
      list(APPEND support ${f})
    endif()
  endforeach()
  foreach(f ${tests})
    get_filename_component(stem ${f} NAME_WE)
    set(exe ${dir}_${stem})
    add_executable(${exe} ${f} ${support})
    target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                               ${CMAKE_SOURCE_DIR}/tests/support)
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} velmo_test_support GTest::gtest_main
                          GTest::gmock)
    if(NOT ARG_BACKEND)
      set(ARG_BACKEND velmo_platform_scripted)
    endif()
    velmo_use_backend(${exe} ${ARG_BACKEND})
    target_compile_definitions(${exe} PRIVATE
      VELMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELMO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set(props ENVIRONMENT "VELMO_TEST=1" TIMEOUT 600)
    if(ARG_BACKEND STREQUAL "velmo_platform_sdl")
      # Real windows share one display: side by side they would take each other's focus.
      list(APPEND props RESOURCE_LOCK velmo_display)
    endif()
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
  endforeach()
endfunction()

# velmo_use_backend(TARGET BACKEND)
# Links a program against one platform backend (velmo_platform_sdl or velmo_platform_scripted).
# The libraries above the platform only see its headers; the top-level CMakeLists.txt makes the
# platform's interface name the program's backend, so the backend lands after every library that
# calls it on the link line.
function(velmo_use_backend target backend)
  set_target_properties(${target} PROPERTIES VELMO_PLATFORM_BACKEND ${backend})
  target_link_libraries(${target} PRIVATE ${backend})
endfunction()
