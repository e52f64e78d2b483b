// velmo_gen_anim OUT: the attract mode's FLC animations, 640 x 480 in 256 colours:
//   anim\intro.flc   the title: blocks rain down and stack up behind the game's name
//   anim\blocks.flc  a run of three lines up, flashes and vanishes; the stack falls
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "flc_writer.h"
#include "gen_image.h"
#include "gen_out.h"
#include "velmo_art.h"

namespace {

const int W = 640, H = 480, B = 40; // frame size and block size

// The fixed palette: a 6 x 6 x 6 colour cube and a grey ramp.
std::vector<uint8_t> palette() {
    std::vector<uint8_t> p;
    for (int i = 0; i < 216; i++)
        p.push_back((uint8_t)(i / 36 * 51)), p.push_back((uint8_t)(i / 6 % 6 * 51)), p.push_back((uint8_t)(i % 6 * 51));
    for (int i = 0; i < 40; i++) {
        uint8_t g = (uint8_t)(i * 255 / 39);
        p.push_back(g), p.push_back(g), p.push_back(g);
    }
    return p;
}

std::vector<uint8_t> quantise(const Image &img) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<uint8_t> out((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            Rgba c = img.get(x, y);
            double d = (bayer[y & 3][x & 3] + 0.5) / 16.0;
            double spread = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
            if (spread < 0.04) {
                int g = std::clamp((int)std::floor(c.g * 39 + d), 0, 39);
                out[(size_t)y * W + x] = (uint8_t)(216 + g);
                continue;
            }
            int r = std::clamp((int)std::floor(c.r * 5 + d), 0, 5), g = std::clamp((int)std::floor(c.g * 5 + d), 0, 5),
                b = std::clamp((int)std::floor(c.b * 5 + d), 0, 5);
            out[(size_t)y * W + x] = (uint8_t)(r * 36 + g * 6 + b);
        }
    return out;
}

Image backdrop(uint32_t seed) {
    Image img(W, H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double t = (double)y / H, n = fbm(x / 140.0, y / 140.0, seed, 5);
            Rgba c = mix(rgb8(10, 12, 40), rgb8(60, 30, 90), t);
            c = mix(c, rgb8(90, 60, 160), std::clamp((n - 0.5) * 1.6, 0.0, 0.5));
            img.set(x, y, c);
        }
    return img;
}

// The game's name in blocks (5 x 5 letters), as block positions in cells of B pixels.
std::vector<std::pair<int, int>> title_cells() {
    static const char *letters[5][5] = {
        {"X...X", "X...X", "X...X", ".X.X.", "..X.."}, {"XXXXX", "X....", "XXXX.", "X....", "XXXXX"},
        {"X....", "X....", "X....", "X....", "XXXXX"}, {"X...X", "XX.XX", "X.X.X", "X...X", "X...X"},
        {".XXX.", "X...X", "X...X", "X...X", ".XXX."}};
    std::vector<std::pair<int, int>> out;
    for (int l = 0; l < 5; l++)
        for (int r = 0; r < 5; r++)
            for (int c = 0; c < 5; c++)
                if (letters[l][r][c] == 'X')
                    out.push_back({l * 6 + c, r});
    return out;
}

void intro(GenOut &out, const std::vector<Image> &blocks) {
    FlcWriter flc(W, H, 50, palette());
    Image bg = backdrop(3);
    const int frames = 72;
    std::vector<std::pair<int, int>> cells = title_cells();
    const int cell = 20; // title letters are drawn at half size
    int x0 = (W - 29 * cell) / 2, y0 = 70;
    std::vector<Image> small;
    for (int c = 0; c < 6; c++)
        small.push_back(art_block(c, cell, 0.0));
    GenRandom rnd(5);
    // Each column of the floor stack gets blocks that drop in one after another.
    std::vector<int> drop_at;
    for (int i = 0; i < 48; i++)
        drop_at.push_back(rnd.range(46));
    for (int f = 0; f < frames; f++) {
        Image img = bg;
        // The title letters fly in from above, letter by letter.
        for (size_t i = 0; i < cells.size(); i++) {
            int letter = cells[i].first / 6;
            double t = std::clamp((f - letter * 5 - 2) / 14.0, 0.0, 1.0);
            double ease = 1 - (1 - t) * (1 - t) * (1 - t);
            int y = (int)std::lround(-150 + (y0 + cells[i].second * cell + 150) * ease);
            img.paste(small[(size_t)(letter % 6)], x0 + cells[i].first * cell, y);
        }
        // Blocks rain into a stack along the bottom.
        for (int i = 0; i < 48; i++) {
            int col = i % 16, level = i / 16;
            double t = std::clamp((f - drop_at[(size_t)i]) / 12.0, 0.0, 1.0);
            if (t <= 0)
                continue;
            double y_end = H - (level + 1) * B;
            int y = (int)std::lround(-B + (y_end + B) * t * t);
            img.paste(blocks[(size_t)((col * 7 + level * 3) % 6)], col * B, y);
        }
        // A glint runs over the letters at the end.
        if (f > 50)
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    double d = (x + y * 0.5) - (f - 50) * 40.0;
                    if (std::fabs(d) < 30 && y > y0 - 10 && y < y0 + 5 * cell + 10)
                        img.blend(x, y, {1, 1, 1, 1}, 0.35 * (1 - std::fabs(d) / 30));
                }
        flc.add_frame(quantise(img));
    }
    out.write("anim\\intro.flc", flc.bytes());
}

void clearing(GenOut &out, const std::vector<Image> &blocks) {
    FlcWriter flc(W, H, 60, palette());
    Image bg = backdrop(9);
    // A board of 8 x 9 blocks in the middle; a row of three reds lines up across and clears.
    const int cols = 8, rows = 9, bx = (W - cols * B) / 2, by = H - rows * B - 20;
    std::vector<int> board((size_t)cols * rows, -1);
    GenRandom rnd(21);
    int heights[8] = {3, 4, 2, 3, 5, 4, 3, 2};
    for (int c = 0; c < cols; c++)
        for (int r = 0; r < heights[c]; r++) {
            int colour = rnd.range(6);
            if (colour == 0)
                colour = 1 + rnd.range(5); // red only where the run forms
            board[(size_t)((rows - 1 - r) * cols + c)] = colour;
        }
    // The run: reds at columns 2, 3 on the top of their stacks; the falling piece brings the third.
    board[(size_t)((rows - 1 - 2) * cols + 2)] = 0;
    board[(size_t)((rows - 1 - 2) * cols + 3)] = 0;
    heights[2] = 3, heights[3] = 3;
    auto draw_board = [&](Image &img, int skip_row, int flash) {
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++) {
                int v = board[(size_t)(r * cols + c)];
                if (v < 0 || (r == skip_row && c >= 2 && c <= 4 && flash >= 12))
                    continue;
                img.paste(blocks[(size_t)v], bx + c * B, by + r * B);
            }
    };
    const int fall = 24, flash_frames = 20;
    int target_row = rows - 1 - 2, piece_col = 4;
    for (int f = 0; f < fall + flash_frames + 8; f++) {
        Image img = bg;
        img.fill_rect(bx - 6, by - 6, cols * B + 12, rows * B + 12, rgb8(0, 0, 0, 120));
        if (f < fall) {
            draw_board(img, -1, 0);
            // The piece (red at the bottom) falls into column 4 onto height 2... the column is 5
            // high there, so the piece stops one row above; its bottom red lines up with the two.
            double t = (double)f / (fall - 1);
            int y = (int)std::lround(by - 3 * B + (target_row - 2 + 3) * B * t);
            int colours[3] = {3, 5, 0};
            for (int k = 0; k < 3; k++)
                img.paste(blocks[(size_t)colours[k]], bx + piece_col * B, y + k * B);
        } else {
            int flash = f - fall;
            board[(size_t)(target_row * cols + 4)] = 0;
            board[(size_t)((target_row - 1) * cols + 4)] = 5;
            board[(size_t)((target_row - 2) * cols + 4)] = 3;
            draw_board(img, target_row, std::min(flash, 19));
            if (flash < flash_frames) {
                Image fl = art_flash(B + 16, flash);
                for (int c = 2; c <= 4; c++)
                    img.paste(fl, bx + c * B - 8, by + target_row * B - 8);
            }
        }
        flc.add_frame(quantise(img));
    }
    out.write("anim\\blocks.flc", flc.bytes());
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmo_gen_anim OUT\n");
        return 2;
    }
    GenOut out(argv[1], "anim");
    std::vector<Image> blocks;
    for (int c = 0; c < 6; c++)
        blocks.push_back(art_block(c, B, 0.0));
    intro(out, blocks);
    clearing(out, blocks);
    return out.finish() ? 0 : 1;
}
