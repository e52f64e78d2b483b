/*
 * Builds four S3M images, each paired with its file name. Two are copies of one base song with
 * changes, so the base must be complete before they are taken, and the last is an untouched
 * default builder.
 */
#include "fuzz_seeds.h"
#include "s3m_builder.h"

std::vector<std::pair<std::string, std::vector<uint8_t>>> s3m_fuzz_seeds() {
    S3mBuilder a;
    S3mSample s;
    s.length = 16;
    s.data.assign(16, 0x90);
    s.flags = 1;
    s.loop_start = 4;
    s.loop_end = 16;
    a.samples = {s};
    a.patterns = {{{0, 0, 0x50, 1, 40, 1, 6},
                   {1, 1, 0x52, 1, 255, 4, 0x0F},
                   {2, 0, 254},
                   {3, 2, 0x40, 1, 255, 7, 0x20},
                   {4, 0, 255, 0, 255, 19, 0xB0},
                   {8, 0, 255, 0, 255, 19, 0xB2},
                   {9, 3, 0x50, 1, 255, 19, 0xD2},
                   {10, 1, 255, 0, 255, 19, 0xE2}}};
    a.orders = {0, 254, 0, 255};
    S3mBuilder n = a;
    n.version = 0x1400;
    n.pans.assign(32, 0x28);
    // The top bit marks channel 3 as disabled, though it has a cell at row 9.
    n.settings[3] = 0x83;
    n.patterns[0].push_back({12, 0, 255, 0, 255, 24, 0x90});
    n.patterns[0].push_back({13, 0, 255, 0, 255, 20, 0x12});
    S3mBuilder w = a;
    w.version = 0x1300;
    w.ffi = 1;
    w.settings[1] = 0;
    S3mSample ws;
    ws.length = 8;
    ws.flags = 4;
    // Eight 16-bit samples take 16 bytes, so data holds twice the length.
    ws.data.assign(16, 0x11);
    w.samples.push_back(ws);
    w.patterns.push_back({{0, 0, 0x60, 2, 64, 3, 0x10}, {5, 1, 0x61, 2, 255, 2, 0}});
    w.orders = {1, 0, 255};
    S3mBuilder e;
    return {{"basic.s3m", a.build()},
            {"new_tracker.s3m", n.build()},
            {"wide_merged.s3m", w.build()},
            {"empty.s3m", e.build()}};
}
