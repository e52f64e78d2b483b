#include "velmo_art.h"

#include <algorithm>
#include <cmath>

namespace {

const double PI = 3.14159265358979323846;

// Inside test of each colour's mark, in coordinates -1..1 around the block's centre.
bool mark_inside(int colour, double x, double y) {
    switch (colour) {
    case 0: // circle
        return x * x + y * y <= 0.42 * 0.42;
    case 1: // square
        return std::fabs(x) <= 0.34 && std::fabs(y) <= 0.34;
    case 2: // triangle, point up
        return y <= 0.34 && y >= -0.42 && std::fabs(x) <= (y + 0.42) * 0.62;
    case 3: // diamond
        return std::fabs(x) + std::fabs(y) <= 0.46;
    case 4: { // five-pointed star
        double a = std::atan2(x, -y), r = std::sqrt(x * x + y * y);
        double seg = std::fmod(a + 2 * PI, 2 * PI / 5) / (2 * PI / 5); // 0..1 within a point
        double edge = 0.22 + (0.48 - 0.22) * std::fabs(1 - 2 * seg);
        return r <= edge;
    }
    default: // cross
        return (std::fabs(x) <= 0.13 && std::fabs(y) <= 0.44) || (std::fabs(y) <= 0.13 && std::fabs(x) <= 0.44);
    }
}

double coverage(int colour, double x, double y, double step) {
    int n = 0;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            n += mark_inside(colour, x + (i - 1) * step / 3, y + (j - 1) * step / 3);
    return n / 9.0;
}

} // namespace

Rgba art_colour(int colour) {
    static const int c[6][3] = {{225, 40, 45}, {40, 100, 230}, {250, 200, 30},
                                {40, 185, 70}, {155, 60, 215}, {40, 205, 215}};
    colour = std::clamp(colour, 0, 5);
    return rgb8(c[colour][0], c[colour][1], c[colour][2]);
}

Image art_block(int colour, int size, double glint) {
    Image img(size, size);
    Rgba base = art_colour(colour);
    double s = size, radius = s * 0.14, bevel = s * 0.12;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double px = x + 0.5, py = y + 0.5;
            // Distance to the rounded square's edge (positive inside).
            double qx = std::max(std::fabs(px - s / 2) - (s / 2 - 1 - radius), 0.0);
            double qy = std::max(std::fabs(py - s / 2) - (s / 2 - 1 - radius), 0.0);
            double outside = std::sqrt(qx * qx + qy * qy) - radius;
            double inner = std::min({px - 1, py - 1, s - 1 - px, s - 1 - py});
            if (outside > 0.5)
                continue;
            double cov = std::clamp(0.5 - outside, 0.0, 1.0);
            // Face: a gentle vertical gradient; bevel: lit from the top left.
            double u = px / s, v = py / s;
            Rgba c = scale(base, 1.12 - 0.3 * v);
            if (inner < bevel) {
                double t = 1 - inner / bevel;
                double light = (px < s - py) ? 1.0 : -1.0; // top-left half lit, bottom-right dark
                if (std::fabs(px - (s - py)) < 1.0)
                    light = (px - (s - py));
                c = light > 0 ? mix(c, {1, 1, 1, 1}, 0.45 * t * light) : scale(c, 1.0 - 0.5 * t * -light);
            }
            // Gloss on the upper half.
            double gx = (u - 0.45) / 0.38, gy = (v - 0.27) / 0.16;
            double g = 1 - (gx * gx + gy * gy);
            if (g > 0)
                c = mix(c, {1, 1, 1, 1}, 0.32 * std::min(1.0, g * 2));
            // The mark: pressed in (dark upper-left rim, light lower-right rim, darker face).
            double mx = (px - s / 2) / (s / 2), my = (py - s / 2) / (s / 2), st = 2.0 / s;
            double m = coverage(colour, mx, my, st);
            double m_shadow = coverage(colour, mx + 2.2 * st, my + 2.2 * st, st);
            double m_light = coverage(colour, mx - 2.2 * st, my - 2.2 * st, st);
            if (m > 0) {
                Rgba face = mix(scale(base, 0.55), {0.1, 0.1, 0.12, 1}, 0.25);
                c = mix(c, face, m);
                c = mix(c, scale(base, 0.35), m * (1 - m_shadow) * 0.9);
                c = mix(c, mix(base, {1, 1, 1, 1}, 0.7), m * (1 - m_light) * 0.8);
            }
            // Glint: a bright diagonal band sweeping from the top left to the bottom right.
            if (glint > 0) {
                double pos = -0.3 + glint * 2.6, d = (u + v) - pos;
                double band = std::exp(-d * d / 0.012);
                c = mix(c, {1, 1, 1, 1}, 0.55 * band);
            }
            // A thin dark outline so that neighbouring blocks stay apart.
            if (inner < 1.2)
                c = scale(c, 0.55);
            c.a = cov;
            img.set(x, y, c);
        }
    return img;
}

Image art_flash(int size, int frame) {
    Image img(size, size);
    double s = size, cx = s / 2, cy = s / 2;
    // Frames 0-11 brighten to a white-out (the blocks vanish under it at 12); 12-19 a ring of
    // sparks flies out and fades.
    if (frame < 12) {
        double t = (frame + 1) / 12.0;
        double r = s * (0.25 + 0.3 * t);
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                double d = std::sqrt((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy)) / r;
                double a = std::clamp(1.1 - d, 0.0, 1.0) * (0.35 + 0.65 * t);
                double pulse = 0.5 + 0.5 * std::cos(frame * PI / 2);
                Rgba c = mix({1, 0.95, 0.6, 1}, {1, 1, 1, 1}, std::min(1.0, t + 0.3 * pulse));
                if (a > 0)
                    img.set(x, y, {c.r, c.g, c.b, a});
            }
        // Rays.
        for (int k = 0; k < 8; k++) {
            double ang = k * PI / 4 + frame * 0.12, len = s * (0.2 + 0.28 * t);
            img.draw_line(cx, cy, cx + std::cos(ang) * len, cy + std::sin(ang) * len, s * 0.05, {1, 1, 0.85, 0.8 * t});
        }
    } else {
        double t = (frame - 11) / 8.0; // 0.125..1
        double core = 1 - t;
        img.fill_circle(cx, cy, s * 0.3 * core, {1, 1, 0.9, core});
        for (int k = 0; k < 10; k++) {
            double ang = k * 2 * PI / 10 + 0.3, d = s * (0.12 + 0.36 * t);
            img.fill_circle(cx + std::cos(ang) * d, cy + std::sin(ang) * d, s * 0.06 * (1.2 - t),
                            {1, 0.9, 0.5, 1.0 - t * 0.8});
        }
    }
    return img;
}
