#!/usr/bin/env bash
# Builds Velmo with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, then
# the fuzz targets for a short fixed time and the benchmarks once.
# Usage: scripts/test.sh            (build directory: build-test)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 4)
build=${VELMO_TEST_BUILD:-build-test}

# Each configure log goes into its build folder, so the checkout gets no file of its own.
mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_SANITIZE=ON -DVELMO_BENCH=OFF \
      > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests that open a real window run under a virtual X server; SDL never needs a sound card.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir "$build" -j"$jobs" --output-on-failure
else
  ctest --test-dir "$build" -j"$jobs" --output-on-failure
fi

# Fuzz targets: built with clang and libFuzzer, each run for a short fixed time.
if [ -f fuzz/CMakeLists.txt ] && command -v clang++ >/dev/null 2>&1; then
  fbuild="$build-fuzz"
  mkdir -p "$fbuild"
  CC=clang CXX=clang++ cmake -S . -B "$fbuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_FUZZ=ON \
      -DVELMO_TESTS=OFF -DVELMO_BENCH=OFF > "$fbuild/configure.log" 2>&1 \
      || { cat "$fbuild/configure.log"; exit 1; }
  cmake --build "$fbuild" -j"$jobs"
  seconds=${VELMO_FUZZ_SECONDS:-20}
  for f in "$fbuild"/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="fuzz/corpus/${name#fuzz_}"
    mkdir -p "$fbuild/corpus/$name"
    echo "fuzzing $name for ${seconds}s"
    args=("$fbuild/corpus/$name")
    [ -d "$corpus" ] && args+=("$corpus")
    # fuzz/<target>.options: more libFuzzer flags for one target, whitespace-separated.
    if [ -f "fuzz/$name.options" ]; then
      # (read gives 1 at the end of its input without a line end: not a failure here)
      read -r -a extra < <(tr '\n' ' ' < "fuzz/$name.options") || true
      args=("${extra[@]}" "${args[@]}")
    fi
    "$f" -max_total_time="$seconds" -print_final_stats=0 "${args[@]}" > "$fbuild/$name.log" 2>&1 \
      || { tail -n 60 "$fbuild/$name.log"; echo "fuzz target $name failed"; exit 1; }
  done
fi

# The threaded sound tests once more under ThreadSanitizer: the music refill on the timer thread,
# the device's mix and the window thread's music calls all meet there; and the game's loop, whose
# 10 ms timer reads the words the window thread writes.
tbuild="$build-tsan"
mkdir -p "$tbuild"
cmake -S . -B "$tbuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_BENCH=OFF \
      -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
      > "$tbuild/configure.log" 2>&1 || { cat "$tbuild/configure.log"; exit 1; }
tsan_tests=(sound/sound_test_music_stress sound/sound_test_music_s3m platform/platform_test_sound
            game/game_test_loop)
cmake --build "$tbuild" -j"$jobs" --target "${tsan_tests[@]##*/}"
run_tsan=()
command -v setarch >/dev/null 2>&1 && run_tsan=(setarch "$(uname -m)" -R)
for t in "${tsan_tests[@]}"; do
  echo "thread sanitizer: $t"
  (cd "$tbuild/tests/${t%%/*}" && VELMO_TEST=1 TSAN_OPTIONS=halt_on_error=1 \
      "${run_tsan[@]}" "./${t##*/}" > "${t##*/}.tsan.log" 2>&1) \
    || { tail -n 80 "$tbuild/tests/${t%%/*}/${t##*/}.tsan.log"; echo "$t failed under ThreadSanitizer"; exit 1; }
done

# Benchmarks: built optimised without sanitizers (their figures mean something there) and run
# once, briefly, so that they keep working; the figures are for people, not pass/fail.
if [ -f bench/CMakeLists.txt ]; then
  bbuild="$build-bench"
  mkdir -p "$bbuild"
  cmake -S . -B "$bbuild" -DCMAKE_BUILD_TYPE=Release -DVELMO_TESTS=OFF -DVELMO_BENCH=ON \
      > "$bbuild/configure.log" 2>&1 || { cat "$bbuild/configure.log"; exit 1; }
  cmake --build "$bbuild" -j"$jobs"
  # The start-up, game frame and *_sdl benchmarks open real windows: under a virtual X server
  # when there is no display.
  run_bench=()
  seen=" "
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    run_bench=(xvfb-run -a -s "-screen 0 1024x768x24")
  fi
  for b in "$bbuild"/bench/bench_* "$bbuild"/*/bench_*_sdl; do
    [ -x "$b" ] && [ -f "$b" ] || continue
    name=$(basename "$b")
    # Anchors are the child programs of a benchmark, not benchmarks.
    case "$name" in *_anchor) continue ;; esac
    case "$seen" in *" $name "*) continue ;; esac
    seen+="$name "
    echo "benchmark $name"
    "${run_bench[@]}" "$b" --benchmark_min_time=0.05 --benchmark_color=false > "$bbuild/$name.log" 2>&1 \
      || { cat "$bbuild/$name.log"; echo "benchmark $name failed"; exit 1; }
    grep -v -E '^(-+|Benchmark .*|Run on|CPU Caches|  L[123]|Load Average|\*\*\*)' "$bbuild/$name.log" \
      | sed 's/^/  /' || true
  done
fi
echo "all tests passed"
