// velmo_gen_pictures OUT: every picture of the pack. The blocks in six colours, each with its
// own embossed mark so that the colours are told apart without colour vision, their glint and
// flash animation frames, a background and floor textures for each level, the help and
// language-screen background, the language flags, the splash, the attract pictures (PNG, JPEG,
// and TGA and PCX through the program's own savers) and the window icon.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gen_hlsave.h"
#include "gen_image.h"
#include "gen_out.h"
#include "velmo_art.h"

namespace {

const double PI = 3.14159265358979323846;

// The still blocks, glints, flashes and the window icon ask for alpha; backgrounds, textures and
// flags do not.
void put_png(GenOut &out, const std::string &member, const Image &img, bool alpha) {
    out.write(member, png_encode(img, alpha, alpha ? 8 : -1));
}

// ---- Backgrounds ------------------------------------------------------------------------------

// A sky gradient, far and near ridges in layers that fade into the haze, for depth.
Image landscape(int w, int h, Rgba top, Rgba horizon, Rgba far_land, Rgba near_land, uint32_t seed,
                bool stars, bool sun) {
    // Painted back to front: sky, stars, sun, clouds, then ridges. Later steps overwrite earlier
    // ones, so the land hides whatever stars or sun fall behind it.
    Image img(w, h);
    for (int y = 0; y < h; y++) {
        // t reaches 1 at 62% of the height, and squaring it holds the top colour longer: at h =
        // 480, row 149 is about t = 0.5 but only a quarter of the way to the horizon colour.
        double t = (double)y / (h * 0.62);
        Rgba c = mix(top, horizon, std::min(1.0, t * t));
        for (int x = 0; x < w; x++)
            img.set(x, y, c);
    }
    GenRandom rnd(seed);
    // One star per 900 pixels, so 341 at 640 x 480 and 106 on the 400 x 240 splash, kept to the
    // upper 55% of the picture.
    if (stars)
        for (int i = 0; i < w * h / 900; i++) {
            double x = rnd.unit() * w, y = rnd.unit() * h * 0.55, b = 0.4 + rnd.unit() * 0.6;
            img.fill_circle(x, y, 0.6 + rnd.unit() * 0.9, {1, 1, 0.95, b});
        }
    if (sun) {
        // Discs shrink from radius 90 to 3, from the horizon colour towards pale yellow, which
        // gives a glow with no hard rim. Drawn from small to large, the biggest disc would cover
        // the rest.
        for (int r = 90; r > 0; r -= 3)
            img.fill_circle(w * 0.72, h * 0.42, r, mix(horizon, {1, 0.95, 0.7, 1}, 1.0 - r / 90.0));
    }
    // Clouds: soft noise bands.
    for (int y = 0; y < h * 0.6; y++)
        for (int x = 0; x < w; x++) {
            // The noise is stretched three times wider than tall, which makes flat, drawn-out
            // clouds.
            double n = fbm(x / 90.0, y / 30.0, seed + 7, 5);
            // Noise under 0.55 leaves clear sky, and the opacity stops at 0.55 once the noise
            // reaches 0.8. The second factor thins the clouds to nothing at 60% of the height.
            double a = std::clamp((n - 0.55) * 2.2, 0.0, 0.55) * (1.0 - y / (h * 0.6));
            img.blend(x, y, mix(horizon, {1, 1, 1, 1}, 0.5), a);
        }
    const int layers = 4;
    for (int l = 0; l < layers; l++) {
        // Depth takes the values 0, 1/3, 2/3 and 1. It also sets the haze laid over the layer
        // afterwards: 0.08 for the farthest, none for the nearest.
        double depth = (double)l / (layers - 1); // 0 far, 1 near
        // The far colour takes 55% of the horizon colour in layer 0 and less in each later one; at
        // depth 1 the result is near_land alone.
        Rgba col = mix(mix(far_land, horizon, 0.55 - 0.15 * l), near_land, depth);
        // Nearer layers start lower and are flatter: at h = 480 the base goes from 240 to about
        // 413, and the amplitude from about 77 down to 41.
        double base = h * (0.50 + 0.12 * l), amp = h * (0.16 - 0.025 * l);
        double freq = 1.0 / (180 - 35 * l);
        for (int x = 0; x < w; x++) {
            double ridge = base - amp * fbm(x * freq, l * 3.7, seed + 31 * l, 5);
            for (int y = (int)ridge; y < h; y++) {
                // The land darkens below its crest, down to 75% brightness once 30% of the picture
                // height lies above the pixel.
                double shade = 1.0 - 0.25 * std::min(1.0, (y - ridge) / (h * 0.3));
                img.set(x, y, scale(col, shade));
            }
            img.blend(x, (int)ridge - 1, col, ridge - std::floor(ridge));
        }
        // Haze between layers.
        for (int y = (int)(base - amp); y < h; y++)
            for (int x = 0; x < w; x++)
                img.blend(x, y, horizon, 0.08 * (1 - depth));
    }
    return img;
}

Image underwater(int w, int h, uint32_t seed) {
    Image img(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double t = (double)y / h;
            Rgba c = mix(rgb8(40, 150, 190), rgb8(5, 25, 60), t);
            // Light patches appear where the noise passes 0.6 and fade with depth through the
            // factor 1 - t, so the bottom row gets almost none.
            double caust = fbm(x / 40.0, y / 40.0, seed, 4);
            c = mix(c, rgb8(120, 220, 230), std::clamp((caust - 0.6) * 1.5, 0.0, 0.5) * (1 - t));
            img.set(x, y, c);
        }
    // Light rays from the surface.
    GenRandom rnd(seed);
    for (int i = 0; i < 7; i++) {
        // Rays, weeds and bubbles draw from one generator in turn, so an extra draw here moves the
        // weeds and bubbles that come later.
        double x0 = rnd.unit() * w, spread = 30 + rnd.unit() * 50;
        // A ray is 20 pixels wide at the surface and 2 * spread at the bottom, 60 to 160 pixels,
        // leaning 60 to the right. At opacity 0.07, crossing rays brighten each other gently.
        img.fill_polygon({x0 - 10, 0, x0 + 10, 0, x0 + spread + 60, (double)h, x0 + 60 - spread, (double)h},
                         {0.8, 0.95, 1, 0.07});
    }
    // Sea floor ridges and weeds, far to near.
    for (int l = 0; l < 3; l++) {
        Rgba col = mix(rgb8(20, 70, 100), rgb8(10, 30, 35), l / 2.0);
        for (int x = 0; x < w; x++) {
            // The three ridges have bases at 72%, 81% and 90% of the height, with noise periods of
            // 120, 90 and 60 pixels. Subtracting the noise raises the crest above its base.
            double ridge = h * (0.72 + 0.09 * l) - h * 0.08 * fbm(x / (120.0 - 30 * l), l, seed + l, 4);
            for (int y = (int)ridge; y < h; y++)
                img.set(x, y, scale(col, 1.0 - 0.3 * (y - ridge) / h));
        }
        for (int k = 0; k < 10; k++) {
            // Weeds are rooted 6% of the height below their own layer's base, so they stand in
            // that ground. They are drawn before the next layer, which may cover their feet.
            double x = rnd.unit() * w, y = h * (0.78 + 0.09 * l), len = 40 + rnd.unit() * 70;
            for (int s = 0; s < 20; s++) {
                // Twenty short lines make one curved stalk: b of a segment equals a of the next,
                // so they join. The width tapers from 4 to about 1.15, and k shifts the sway so
                // that neighbours differ.
                double a = s / 20.0, b = (s + 1) / 20.0;
                img.draw_line(x + 6 * std::sin(a * 5 + k), y - len * a, x + 6 * std::sin(b * 5 + k), y - len * b,
                              4 - 3 * a, mix(col, rgb8(40, 140, 70), 0.6));
            }
        }
    }
    for (int i = 0; i < 60; i++)
        img.fill_circle(rnd.unit() * w, rnd.unit() * h * 0.8, 1 + rnd.unit() * 3, {0.85, 0.95, 1, 0.35});
    return img;
}

Image nebula(int w, int h, uint32_t seed) {
    Image img(w, h, rgb8(4, 3, 14));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The second field has its own seed, scale and offset, so the blue clouds do not
            // follow the purple ones.
            double n1 = fbm(x / 160.0, y / 160.0, seed, 6), n2 = fbm(x / 110.0 + 9, y / 110.0, seed + 3, 6);
            Rgba c = rgb8(4, 3, 14);
            // Purple starts at noise 0.45 and is capped at 0.8, so some dark sky stays. Blue is
            // mixed in afterwards and tints the purple where both are present.
            c = mix(c, rgb8(150, 40, 140), std::clamp((n1 - 0.45) * 2.5, 0.0, 0.8));
            c = mix(c, rgb8(40, 120, 200), std::clamp((n2 - 0.5) * 2.5, 0.0, 0.6));
            img.set(x, y, c);
        }
    GenRandom rnd(seed);
    for (int i = 0; i < 500; i++) {
        // Squaring r favours small stars: r = 0.5 gives a radius of 0.95, while the largest come
        // to 2.3.
        double r = rnd.unit();
        img.fill_circle(rnd.unit() * w, rnd.unit() * h, 0.5 + r * r * 1.8, {1, 1, 1, 0.5 + 0.5 * rnd.unit()});
    }
    // A planet close by, lit from the left.
    double cx = w * 0.18, cy = h * 0.78, R = h * 0.32;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Offsets are in units of the radius, so the disc is d2 <= 1. Skipping the rest also
            // keeps the square root below from getting a negative number.
            double dx = (x - cx) / R, dy = (y - cy) / R, d2 = dx * dx + dy * dy;
            if (d2 > 1)
                continue;
            // (dx, dy, z) is the normal of a unit sphere, and light is its dot product with a
            // direction up, left and towards the viewer. The centre gets 0.6; the floor of 0.05
            // keeps the night side faintly visible.
            double z = std::sqrt(1 - d2), light = std::clamp(-0.6 * dx - 0.5 * dy + 0.6 * z, 0.05, 1.0);
            // The noise varies four times faster down the disc than across it, which draws it out
            // into horizontal bands.
            double band = fbm(dx * 2, dy * 8 + 3, seed + 9, 4);
            Rgba c = mix(rgb8(200, 120, 70), rgb8(120, 60, 40), band);
            img.set(x, y, scale(c, light));
        }
    return img;
}

// A floor texture: stones with mortar, or sand, or a tiled pattern.
Image floor_texture(int kind, uint32_t seed) {
    const int S = 64;
    Image img(S, S);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++) {
            double n = fbm(x / 8.0, y / 8.0, seed, 4, 8);
            Rgba c;
            switch (kind) {
            case 0: { // grass
                c = mix(rgb8(40, 90, 35), rgb8(90, 150, 60), n);
                break;
            }
            case 1: { // wet rock
                c = mix(rgb8(30, 60, 80), rgb8(70, 120, 130), n);
                break;
            }
            case 2: { // sand
                // Four ripples cross the 64 pixels, 16 pixels apiece. The y term slants them and
                // the noise bends their crests.
                double ripple = 0.5 + 0.5 * std::sin((x + y * 0.3) / 64.0 * 2 * PI * 4 + n * 3);
                c = mix(rgb8(190, 150, 90), rgb8(230, 200, 140), 0.6 * n + 0.4 * ripple);
                break;
            }
            case 3: { // moss stones
                int bx = x / 16, by = y / 16;
                // This is the distance to the nearest border of a 16-pixel stone, divided by 3.
                // After the clamp below, the outer two pixels get 0.45 as mortar, the third 0.67,
                // and the inside full brightness.
                double edge = std::min({x % 16, 15 - x % 16, y % 16, 15 - y % 16}) / 3.0;
                c = mix(rgb8(70, 80, 60), rgb8(120, 130, 100), n);
                // Neighbouring stones alternate between 0.85 and 0.95 brightness, as on a
                // chessboard.
                c = scale(c, 0.85 + 0.1 * ((bx + by) & 1));
                c = scale(c, std::clamp(edge, 0.45, 1.0));
                break;
            }
            default: { // metal plates
                // Plates are 32 pixels wide. The two border pixels are clamped to 0.5 as a seam,
                // the third gets 1.0, and the inside is lifted to 1.1.
                double edge = std::min({x % 32, 31 - x % 32, y % 32, 31 - y % 32}) / 2.0;
                c = mix(rgb8(60, 60, 80), rgb8(100, 100, 130), n * 0.6 + 0.2);
                c = scale(c, std::clamp(edge, 0.5, 1.1));
                // Rivets sit 4 pixels in from each side (27 = 31 - 4), one pixel at each corner of
                // a plate. They replace the colour after the shading, so they stay bright.
                if ((x % 32 == 4 || x % 32 == 27) && (y % 32 == 4 || y % 32 == 27))
                    c = rgb8(170, 170, 190);
            }
            }
            img.set(x, y, c);
        }
    return img;
}

// ---- Flags ---------------------------------------------------------------------------------

Image flag(const std::string &abbr) {
    const int W = 56, H = 33;
    Image img(W, H, rgb8(255, 255, 255));
    if (abbr == "FR") {
        // Integer division gives bars of 19 pixels at each side, and the untouched white between
        // them is 18: 19 + 18 + 19 = 56.
        img.fill_rect(0, 0, W / 3 + 1, H, rgb8(0, 60, 160));
        img.fill_rect(W * 2 / 3, 0, W - W * 2 / 3, H, rgb8(225, 30, 45));
    } else if (abbr == "ES") {
        img.fill_rect(0, 0, W, H, rgb8(200, 20, 30));
        // H / 4 is 8, so the bands are 8, 17 and 8 rows; the middle one takes up the remainder of
        // the division.
        img.fill_rect(0, H / 4, W, H - 2 * (H / 4), rgb8(250, 195, 0));
    } else { // EN: a blue field with white and red crosses, straight and diagonal
        // An abbreviation other than FR or ES ends up here too. White goes under red, and the
        // diagonals go before the upright cross, which must cover their meeting point.
        img.fill_rect(0, 0, W, H, rgb8(1, 33, 105));
        img.draw_line(0, 0, W, H, 7, rgb8(255, 255, 255));
        img.draw_line(W, 0, 0, H, 7, rgb8(255, 255, 255));
        img.draw_line(0, 0, W, H, 2.5, rgb8(200, 16, 46));
        img.draw_line(W, 0, 0, H, 2.5, rgb8(200, 16, 46));
        img.fill_rect(W / 2 - 5, 0, 10, H, rgb8(255, 255, 255));
        img.fill_rect(0, H / 2 - 5, W, 10, rgb8(255, 255, 255));
        img.fill_rect(W / 2 - 3, 0, 6, H, rgb8(200, 16, 46));
        img.fill_rect(0, H / 2 - 3, W, 6, rgb8(200, 16, 46));
    }
    // A little cloth shading and a dark frame.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            img.set(x, y, scale(img.get(x, y), 0.9 + 0.12 * std::sin(x / 9.0 + y / 20.0)));
    // The frame is drawn after the shading so that it keeps one even colour.
    for (int x = 0; x < W; x++)
        img.set(x, 0, rgb8(30, 30, 30)), img.set(x, H - 1, rgb8(30, 30, 30));
    for (int y = 0; y < H; y++)
        img.set(0, y, rgb8(30, 30, 30)), img.set(W - 1, y, rgb8(30, 30, 30));
    return img;
}

// A heap of blocks spelling the game's look, over a background: the splash and attract pictures.
Image block_scene(Image bg, int block, uint32_t seed, int count) {
    GenRandom rnd(seed);
    std::vector<Image> blocks;
    for (int c = 0; c < 6; c++)
        blocks.push_back(art_block(c, block, 0.0));
    // A stack of columns along the bottom, like a board in play.
    int cols = bg.w / block;
    for (int c = 0; c < cols; c++) {
        // The sine makes hills of 0 to 3.5 blocks, and the random part adds up to 2. Rounded down,
        // plus one, a column is 1 to 6 blocks high, so none is empty.
        int height = 1 + (int)(3.5 * (0.5 + 0.5 * std::sin(c * 0.7 + seed)) + rnd.unit() * 2);
        for (int r = 0; r < height; r++)
            bg.paste(blocks[rnd.range(6)], c * block, bg.h - (r + 1) * block);
    }
    // The x range stops one block short of the width, so no block is cut at the right. At h = 480
    // the tops start at 216, under the titles, which end at 160 or 180.
    for (int i = 0; i < count; i++) {
        int c = rnd.range(6);
        // Falling blocks between the title and the stack.
        int x = rnd.range(bg.w - block), y = bg.h * 45 / 100 + rnd.range(bg.h * 15 / 100);
        bg.paste(blocks[c], x, y);
    }
    return bg;
}

// The game's name in big shaded block letters drawn from a 5 x 5 pattern per letter.
void title_letters(Image &img, int x0, int y0, int cell) {
    static const char *letters[5][5] = {
        {"X...X", "X...X", "X...X", ".X.X.", "..X.."}, // V
        {"XXXXX", "X....", "XXXX.", "X....", "XXXXX"}, // E
        {"X....", "X....", "X....", "X....", "XXXXX"}, // L
        {"X...X", "XX.XX", "X.X.X", "X...X", "X...X"}, // M
        {".XXX.", "X...X", "X...X", "X...X", ".XXX."}, // O
    };
    // A letter takes 5 cells and a gap of one, so the word is 5 * 6 - 1 = 29 cells wide. Callers
    // centre it with that 29, which must change along with the number of letters.
    for (int l = 0; l < 5; l++) {
        Image b = art_block(l % 6, cell, 0.0);
        for (int r = 0; r < 5; r++)
            for (int c = 0; c < 5; c++)
                if (letters[l][r][c] == 'X')
                    img.paste(b, x0 + (l * 6 + c) * cell, y0 + r * cell);
    }
}

Image vignette(Image img, double strength) {
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            // Both offsets run from -1 to 1, so their squares add up to 2 in a corner. Halved,
            // that gives the full strength there, half of it at the middle of an edge and none at
            // the centre.
            double dx = (x - img.w / 2.0) / (img.w / 2.0), dy = (y - img.h / 2.0) / (img.h / 2.0);
            img.set(x, y, scale(img.get(x, y), 1.0 - strength * (dx * dx + dy * dy) / 2));
        }
    return img;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmo_gen_pictures OUT\n");
        return 2;
    }
    GenOut out(argv[1], "pictures");

    // Blocks: the still picture, the glint frames and the flash frames.
    for (int c = 0; c < 6; c++) {
        put_png(out, "gfx\\blocks\\block" + std::to_string(c) + ".png", art_block(c, 64, 0.0), true);
        // The phase runs from 0 to 1 inclusive, so the first glint frame equals the still block.
        // ART_GLINT_FRAMES must be at least 2, or the division becomes 0 / 0.
        for (int f = 0; f < ART_GLINT_FRAMES; f++) {
            char name[64];
            std::snprintf(name, sizeof name, "gfx\\blocks\\glint%d_%02d.png", c, f);
            put_png(out, name, art_block(c, 64, (double)f / (ART_GLINT_FRAMES - 1)), true);
        }
    }
    // The flash has no colour index: one set of frames serves all the blocks.
    for (int f = 0; f < ART_FLASH_FRAMES; f++) {
        char name[64];
        std::snprintf(name, sizeof name, "gfx\\blocks\\flash%02d.png", f);
        put_png(out, name, art_flash(64, f), true);
    }

    // Levels: background and floor textures.
    const int W = 640, H = 480;
    put_png(out, "gfx\\levels\\back1.png",
            landscape(W, H, rgb8(20, 30, 90), rgb8(230, 140, 120), rgb8(60, 50, 110), rgb8(25, 20, 40), 11, true,
                      false),
            false);
    put_png(out, "gfx\\levels\\back2.png", underwater(W, H, 22), false);
    put_png(out, "gfx\\levels\\back3.png",
            landscape(W, H, rgb8(70, 130, 210), rgb8(250, 210, 150), rgb8(190, 140, 100), rgb8(120, 70, 40), 33,
                      false, true),
            false);
    put_png(out, "gfx\\levels\\back4.png",
            landscape(W, H, rgb8(120, 170, 200), rgb8(200, 220, 210), rgb8(70, 110, 90), rgb8(20, 45, 25), 44,
                      false, false),
            false);
    put_png(out, "gfx\\levels\\back5.png", nebula(W, H, 55), false);
    // Kinds count from 0 but file names from 1, and kind 4 reaches the default case, the metal
    // plates. The rim has its own seed, so its grain differs from the floor's.
    for (int k = 0; k < 5; k++) {
        put_png(out, "gfx\\levels\\floor" + std::to_string(k + 1) + ".png", floor_texture(k, 100 + k), false);
        // The rim around the board: the floor darkened.
        Image rim = floor_texture(k, 200 + k);
        for (int y = 0; y < rim.h; y++)
            for (int x = 0; x < rim.w; x++)
                rim.set(x, y, scale(rim.get(x, y), 0.55));
        put_png(out, "gfx\\levels\\rim" + std::to_string(k + 1) + ".png", rim, false);
    }

    // Help page and language screen background.
    {
        // The two darkenings multiply: 0.6 at the centre, down to about 0.3 in the corners.
        Image bg = vignette(nebula(W, H, 77), 0.5);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                bg.set(x, y, scale(bg.get(x, y), 0.6));
        put_png(out, "gfx\\helpback.png", bg, false);
    }
    for (const char *abbr : {"EN", "FR", "ES"})
        put_png(out, std::string("gfx\\lngflags\\flag_") + abbr + ".png", flag(abbr), false);

    // Splash: the title over the night landscape (a TGA, through the program's saver).
    {
        Image sp = landscape(400, 240, rgb8(15, 20, 70), rgb8(200, 110, 140), rgb8(50, 40, 100),
                             rgb8(20, 15, 35), 99, true, false);
        // The word is 29 * 12 = 348 pixels wide, which leaves a margin of 26 at each side.
        title_letters(sp, (400 - 29 * 12) / 2, 40, 12);
        // The saver writes the file itself, so it gets its path from out.add instead of handing
        // bytes to out.write. A failed save ends the run before out.finish().
        if (!gen_save_tga(sp, out.add("gfx\\splash.tga"))) {
            std::fprintf(stderr, "cannot save the splash\n");
            return 1;
        }
    }
    // Attract pictures: one of each file kind the program reads.
    {
        // The colours of the first level's background with another seed: the same mood over
        // different hills. The title is drawn after the scene, so it lies on top.
        Image a1 = block_scene(landscape(W, H, rgb8(20, 30, 90), rgb8(230, 140, 120), rgb8(60, 50, 110),
                                         rgb8(25, 20, 40), 12, true, false),
                               40, 5, 6);
        title_letters(a1, (W - 29 * 20) / 2, 60, 20);
        put_png(out, "gfx\\attract1.png", a1, false);

        Image a2 = block_scene(underwater(W, H, 23), 40, 6, 8);
        title_letters(a2, (W - 29 * 20) / 2, 80, 20);
        out.write("gfx\\attract2.jpg", jpeg_encode(a2, 90));

        Image a3 = block_scene(nebula(W, H, 56), 40, 7, 10);
        title_letters(a3, (W - 29 * 20) / 2, 60, 20);
        if (!gen_save_tga(a3, out.add("gfx\\attract3.tga")))
            return 1;

        Image a4 = block_scene(landscape(W, H, rgb8(70, 130, 210), rgb8(250, 210, 150), rgb8(190, 140, 100),
                                         rgb8(120, 70, 40), 34, false, true),
                               40, 8, 5);
        title_letters(a4, (W - 29 * 20) / 2, 60, 20);
        if (!gen_save_pcx(a4, out.add("gfx\\attract4.pcx")))
            return 1;
    }
    // Window icon: one block.
    put_png(out, "gfx\\velmo.png", art_block(4, 32, 0.0), true);

    return out.finish() ? 0 : 1;
}
