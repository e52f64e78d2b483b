// The OpenGL layer on a recording table: the 3D interface installed in the display, the display
// ready with the 3D copy front ends, a 640 x 480 game area, texture slots started.
#pragma once
#include <gtest/gtest.h>

#include "gen_gl.h"
#include "gen_split.h"
#include "gen_tex.h"
#include "gen_wrap.h"
#include "gl_recorder.h"
#include "hl_blit.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"

class GenGl : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A bitmap of w x h at the depth, every pixel's bytes set from (x, y) by fill.
    static HL_BITMAP make(int w, int h, int bpp);
    // The vertices of the quads drawn, as "x,y" pairs in drawing order.
    std::vector<std::string> vertices() const { return rec->with("glVertex2f"); }

    GlRecorder *rec = nullptr;
    HL_RECT area{0, 0, 640, 480};
};
