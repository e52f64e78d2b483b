// Display modes: the sizes the screen offers, each at every depth the surfaces support.
#include "plat_internal.h"

#include <algorithm>
#include <tuple>

namespace {
// Crosses the sizes the window system reports with four pixel depths, and tells which mode is
// current. Setting a mode checks it against those sizes, hands it to the main window if there is
// one, and only then records it in the two variables here. Queries prefer a fullscreen main
// window's own mode, then the record while no main window exists, then the desktop's mode.
bool g_mode_set = false;
PlatDisplayMode g_current{};

void fill_masks(PlatDisplayMode &m) {
    plat_display_masks(m.bpp, &m.red_mask, &m.green_mask, &m.blue_mask);
}
} // namespace

int plat_display_modes(PlatDisplayMode *out, int max) {
    plat_init(); // asked before the first window: the window system starts for it
    std::vector<PlatDisplayMode> sizes;
    plat_native_modes(sizes);
    std::vector<PlatDisplayMode> all;
    for (const PlatDisplayMode &s : sizes)
        for (int bpp : {8, 16, 24, 32}) {
            PlatDisplayMode m = s;
            m.bpp = bpp;
            fill_masks(m);
            all.push_back(m);
        }
    std::sort(all.begin(), all.end(), [](const PlatDisplayMode &a, const PlatDisplayMode &b) {
        return std::tie(a.width, a.height, a.bpp, a.refresh) <
               std::tie(b.width, b.height, b.bpp, b.refresh);
    });
    // std::unique drops only neighbours, so the sort above must order by the same four fields
    // compared here.
    all.erase(std::unique(all.begin(), all.end(),
                          [](const PlatDisplayMode &a, const PlatDisplayMode &b) {
                              return a.width == b.width && a.height == b.height && a.bpp == b.bpp &&
                                     a.refresh == b.refresh;
                          }),
              all.end());
    // Counting goes on past max, so a null out yields the full total. With 12 modes and max 5,
    // five are written and 5 is returned; a negative max returns 0.
    int n = 0;
    for (const PlatDisplayMode &m : all) {
        if (out && n < max)
            out[n] = m;
        n++;
    }
    return out ? std::min(n, std::max(max, 0)) : n;
}

int plat_display_desktop_mode(PlatDisplayMode *out) {
    plat_init();
    PlatDisplayMode m{};
    if (!plat_native_desktop_mode(&m))
        return 0;
    fill_masks(m);
    if (out)
        *out = m;
    return 1;
}

int plat_display_current_mode(PlatDisplayMode *out) {
    PlatWin *w = plat_win_main();
    if (w && w->fullscreen) {
        if (out)
            *out = w->fs_mode;
        return 1;
    }
    if (g_mode_set && !w) {
        if (out)
            *out = g_current;
        return 1;
    }
    return plat_display_desktop_mode(out);
}

int plat_display_mode_set(const PlatDisplayMode *mode) {
    if (!mode)
        return 0;
    std::vector<PlatDisplayMode> sizes;
    plat_native_modes(sizes);
    bool offered = false;
    for (const PlatDisplayMode &s : sizes)
        offered = offered || (s.width == mode->width && s.height == mode->height);
    if (!offered || (mode->bpp != 8 && mode->bpp != 16 && mode->bpp != 24 && mode->bpp != 32))
        return 0;
    // A refusal by the window returns before anything is recorded, so the previously set mode
    // stays in force.
    PlatWin *w = plat_win_main();
    if (w && !plat_window_fullscreen(w->id, mode))
        return 0;
    // The depth is the program's: surfaces are converted when shown.
    g_current = *mode;
    fill_masks(g_current);
    g_mode_set = true;
    return 1;
}

int plat_display_mode_restore(void) {
    if (!g_mode_set)
        return 1;
    g_mode_set = false;
    PlatWin *w = plat_win_main();
    if (w && w->fullscreen)
        return plat_window_fullscreen(w->id, nullptr);
    return 1;
}
