// One game frame: the background, the world with the landing shake, the next-piece preview,
// and the texts of the current state or, in the attract mode, the credits.
#include "game_camera.h"
#include "game_level.h"
#include "game_links.h"
#include "game_loop.h"
#include "game_messages.h"
#include "game_rules.h"
#include "hl_dsp_screen.h"
#include "plat_sys.h"

#include <cmath>

// Draws the background and the world first and the texts last, so the texts lie over the picture;
// showing it is left to game_present_frame or the caller. The shake moves one step per frame
// drawn, while the credits line changes by the clock. Until a level is loaded game_frame draws
// nothing.
HL_BITMAP game_screen = {};
int32_t game_option_background = 1;
int32_t game_redraw_pending = 0;

namespace {

// A credits line stays for this many timer steps of at least 25 ms.
constexpr int32_t CREDITS_LINE_STEPS = 75;

void shake_advance() {
    if (!game_shake_on) {
        game_shake_offset = 0.0f;
        return;
    }
    // A request is used up once. From rest the amplitude becomes 12; during a shake the present
    // offset is added, so 12 with an offset of 4.5 gives 16.5, cut to 15.
    if (game_shake_request) {
        if (game_shake_offset == 0.0f)
            game_shake_amplitude = 12.0f;
        else
            game_shake_amplitude += game_shake_offset;
        if (game_shake_amplitude > 15.0f)
            game_shake_amplitude = 15.0f;
        if (game_shake_amplitude < -15.0f)
            game_shake_amplitude = -15.0f;
        game_shake_request = 0;
    }
    // The swing dies away as the time grows, and the added 1 keeps the divisor from being 0 at
    // time 0. The last shaken frame uses time 12.25; the next call sets the offset back to 0.
    game_shake_offset =
        (float)(std::sin(game_shake_time) / (game_shake_time + 1.0) * game_shake_amplitude);
    if (game_shake_time > 12.0f)
        game_shake_on = 0;
    else
        game_shake_time += 0.25f;
}

void preview_draw() {
    double x = game_sprite_param(10, 5);
    double y = game_sprite_param(10, 6);
    double step = game_sprite_param(10, 7);
    for (int i = 0; i < 3; i++) {
        int32_t colour = game_next_piece[i].colour;
        if (colour < 0 || colour > 5)
            colour = 0;
        draw_screen_sprite(10 + colour, x, y + i * step, 0, 15, 0, 10.0, 10.0, 0, 0);
    }
}

void credits_draw() {
    GAME_CREDITS &c = game_credits;
    if (c.current < 0 || c.current >= c.count)
        c.current = 0;
    if (c.count > 0)
        hl_font_print(&game_main_font, &game_screen, &c.rect, 268, "%s", c.lines[c.current]);
    uint32_t now = plat_tick_count();
    // The smaller is taken from the larger, so a tick count that wrapped round to a small number
    // still moves the timer.
    uint32_t since = now >= c.last_decrement ? now - c.last_decrement : c.last_decrement - now;
    if (since > 24) {
        // A frame takes off one step at most, so a full timer of 75 lasts at least 1875 ms.
        c.timer -= 1;
        c.last_decrement = now;
    }
    if (c.timer < 1) {
        c.current += 1;
        if (c.current >= c.count)
            c.current = 0;
        c.timer = CREDITS_LINE_STEPS;
    }
}

} // namespace

void game_frame(void) {
    // The engine holds no world before the first level load.
    if (!game_level_loaded)
        return;
    if (game_option_background)
        draw_background();
    shake_advance();
    // The offset goes into this draw alone; game_camera_z keeps its value, so the shake leaves no
    // drift.
    draw_world(game_camera_x, game_camera_height, game_camera_z + game_shake_offset, 0);
    preview_draw();

    if (!game_attract_mode) {
        if (game_paused)
            return;
        switch (game_state) {
        case GAME_STATE_PLAY:
            if (game_chain != 0)
                game_message_show(game_messages, 14);
            break;
        case GAME_STATE_INTRO:
            game_message_show(game_messages, 6);
            break;
        case GAME_STATE_ROUND_DONE:
            game_message_show(game_messages, 7);
            break;
        case GAME_STATE_GAME_OVER:
            game_message_show(game_messages, 2);
            break;
        case GAME_STATE_INITIALS:
            game_message_show(game_messages, 9);
            game_message_show(game_messages, 10);
            game_message_show(game_messages, 11);
            break;
        default:
            break;
        }
        return;
    }
    if (!game_paused)
        credits_draw();
}

void game_present_frame(void) {
    hl_dsp_update();
}

void game_display_changed(void) {
    set_screen_size(game_screen.height - 1, game_screen.width - 1);
    if (game_ready &&
        (!game_playlist_active() || game_playlist_item_type() == GAME_PLAYLIST_ITEM_GAME)) {
        game_frame();
        game_redraw_pending = 0;
    } else {
        game_redraw_pending = 1;
    }
}
