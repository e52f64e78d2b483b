// Working versions of what the window and mode code needs from the language table (the
// language submenu and saving the language), until it exists. They are ordinary definitions on
// purpose: a complete version added elsewhere must replace the one here (a second definition
// fails the link instead of being picked at random).
#include <cstdio>

#include "dsp_app_internal.h"
#include "hl_blit.h"
#include "hl_error.h"
#include "hl_io.h"

void hl_dsp_language_menu_build(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_DSP_APP *app = s->app;
    if (!app || !s->window)
        return;
    const plat_menu_t bar = s->held_menu ? s->held_menu : plat_window_menu(s->window);
    const plat_menu_t game = plat_menu_submenu(bar, app->game_menu_pos);
    HL_LANGUAGES *l = app->languages;
    if (!l || !l->multi_languages || l->count == 1) {
        plat_menu_delete(game, uint32_t(app->language_menu_pos), PLAT_MF_BYPOSITION);
        return;
    }
    const plat_menu_t sub = plat_menu_submenu(game, app->language_menu_pos);
    plat_menu_remove(sub, 0, PLAT_MF_BYPOSITION);
    HL_LANGUAGE *now =
        (l->entries && l->current >= 0 && l->current < l->count) ? l->entries[l->current] : nullptr;
    for (int i = 0; l->entries && i < l->count && i < 100; i++) {
        HL_LANGUAGE *e = l->entries[i];
        if (!e)
            continue;
        plat_menu_append(sub,
                         PLAT_MF_STRING | ((now && e->Number == now->Number) ? PLAT_MF_CHECKED : 0),
                         HL_DSP_CMD_LANGUAGE_FIRST + i, e->Name ? e->Name : "");
    }
}

void hl_dsp_language_save(HL_LANGUAGES *l) {
    if (!l || !l->multi_languages || !l->entries || l->current < 0 || l->current >= l->count ||
        !l->entries[l->current])
        return;
    if (const char *ini = hl_io_config_path())
        hl_io_ini_set_int("Application", "Language", l->entries[l->current]->Number, ini);
}
