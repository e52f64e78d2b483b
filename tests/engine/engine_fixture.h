// The cell engine on a recording OpenGL table: core modules started, every engine module reset,
// boxes recorded, and a texture loader that hands out numbered textures of chosen sizes.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine.h"
#include "gl_recorder.h"
#include "hl_io.h"

// Records glVertex4f, glVertex3f, glPushMatrix and glPopMatrix as well (the OpenGL layer's
// recorder leaves them out).
GlRecorder &engine_recorder_install(void);

struct FakeTextures {
    std::map<std::string, std::pair<int, int>> sizes; // file -> (height, width); else 32 x 32
    std::vector<std::string> loaded;
    std::vector<std::string> messages; // the boxes after which loading goes on
    std::vector<std::string> backgrounds;
    int next = 1;
};

class Engine : public ::testing::Test {
  public:
    static std::string lines(const std::vector<std::string> &l);

  protected:
    void SetUp() override;
    void TearDown() override;

    // Loads a level from text (lines joined with CR LF) and an optional map. 0 loaded, 2 fatal
    // (the message in fatal).
    int load(const std::string &def, const std::vector<uint8_t> *map = nullptr, int flag = 1);
    std::vector<std::string> boxes() const;

    FakeTextures tex;
    Engine_Level_Services services{};
    std::string fatal;
    GlRecorder *rec = nullptr;
};

// A small level: 8 columns x 6 rows of cell size 12, a floor FL and a wall WA, tile 1 a block
// (FL up and down, WA on every side), tile 2 a floor only, sprite 1 of 12 x 12 on bitmap SPR.
std::string small_level(const std::string &extra = "");
