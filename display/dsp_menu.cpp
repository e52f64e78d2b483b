// The window menu: its templates in English, Spanish and French, loading it in the current
// language, the size and mode submenus, and the refresh of its checks and texts.
#include <cstdio>
#include <cstring>

#include "dsp_app_internal.h"
#include "hl_error.h"

namespace {

constexpr int kMaxPresets = 100; // command ids 50100 to 50199

// MAKELANGID(primary, sub) by position of the language table.
constexpr uint16_t k_langids[] = {
    (1 << 10) | 9,  // English
    (1 << 10) | 12, // French
    (1 << 10) | 10, // Spanish
    (1 << 10) | 7,  // German
    (1 << 10) | 16, // Italian
    (2 << 10) | 22, // Portuguese
    (1 << 10) | 17, // Japanese
};

// One language's words in the order of the %s fields in k_layout. Words t[0] to t[22] are passed
// on by position, so a new menu item needs a change in the layout, in each table and in the
// snprintf call together.
struct MenuTexts {
    uint16_t langid;
    const char *t[24];
};

// Game, Language, placeholder, Back, Exit, Display, Low-res, High-res, Fullscreen, 256 colours,
// Default size, Change resolution, placeholder, Sound, Music, Effects, Quality, Low, Medium,
// High, Help, Help topics, About.
const MenuTexts k_menus[] = {
    {1033,
     {"&Game",
      "&Language",
      "Available Languages",
      "&Back to Game",
      "E&xit\\tAlt+F4",
      "&Display",
      "&Low-res Fullscreen",
      "&High-res Fullscreen",
      "&Fullscreen\\tF4",
      "256 &Colors (Faster)",
      "Default &Size",
      "Change &Resolution",
      "Available Modes",
      "&Sound",
      "Digital &Music\\tF2",
      "Sound &Effects\\tF3",
      "Music &Quality",
      "&Low (faster)",
      "&Medium",
      "&High (slower)",
      "&Help",
      "&Help Topics\\tF1",
      "&About"}},
    {1034,
     {"&Juego",
      "&Lenguage",
      "Lenguages disponibles",
      "&Volver al juego",
      "&Salir\\tAlt+F4",
      "&Pantalla",
      "&Baja resolucion pantalla completa",
      "&Alta resolucion pantalla completa",
      "&Pantalla completa\\tF4",
      "256 &Colores (Rapido)",
      "&Tama\xc3\xb1o original",
      "Cambiar &Resolucion",
      "Modos de video",
      "&Sonido",
      "&Musica\\tF2",
      "Efectos de &Sonido\\tF3",
      "&Calidad de Musica",
      "&Baja (rapida)",
      "&Media",
      "&Alta (lenta)",
      "&Ayuda",
      "&Topicos de Ayuda\\tF1",
      "&Sobre el juego"}},
    {1036,
     {"&Jeu",
      "&Langage",
      "Langages Disponibles",
      "&Retour au jeu",
      "&Quitter\\tAlt+F4",
      "&Affichage",
      "Plein \xc3\xa9"
      "cran &basse res.",
      "Plein \xc3\xa9"
      "cran &haute res.",
      "&Plein \xc3\xa9"
      "cran\\tF4",
      "256 &Couleurs (Plus rapide)",
      "&Taille standard",
      "Changer la &R\xc3\xa9solution",
      "Modes Disponibles",
      "&Son",
      "&Musique num\xc3\xa9rique\\tF2",
      "&Effets sonores\\tF3",
      "&Qualit\xc3\xa9 de la musique",
      "&Basse (Plus rapide)",
      "&Moyenne",
      "&Haute (Plus lent)",
      "&Aide",
      "&Sommaire de l'aide\\tF1",
      "&A propos"}},
};

// The Display menu keeps "Change &Resolution" at position 7.
const char k_layout[] = "POPUP \"%s\"\n"
                        "  POPUP \"%s\"\n"
                        "    MENUITEM \"%s\", 59999\n"
                        "  END\n"
                        "  MENUITEM \"%s\", 40004\n"
                        "  MENUITEM SEPARATOR\n"
                        "  MENUITEM \"%s\", 40005\n"
                        "END\n"
                        "POPUP \"%s\"\n"
                        "  MENUITEM \"%s\", 50001\n"
                        "  MENUITEM \"%s\", 50002\n"
                        "  MENUITEM SEPARATOR\n"
                        "  MENUITEM \"%s\", 50003\n"
                        "  MENUITEM \"%s\", 50004\n"
                        "  MENUITEM SEPARATOR\n"
                        "  MENUITEM \"%s\", 50005\n"
                        "  POPUP \"%s\"\n"
                        "    MENUITEM \"%s\", 59999\n"
                        "  END\n"
                        "END\n"
                        "POPUP \"%s\"\n"
                        "  MENUITEM \"%s\", 51001\n"
                        "  MENUITEM \"%s\", 51002\n"
                        "  POPUP \"%s\"\n"
                        "    MENUITEM \"%s\", 51003\n"
                        "    MENUITEM \"%s\", 51004\n"
                        "    MENUITEM \"%s\", 51005\n"
                        "  END\n"
                        "END\n"
                        "POPUP \"%s\"\n"
                        "  MENUITEM \"%s\", 41001\n"
                        "  MENUITEM \"%s\", 41002\n"
                        "END\n";

// The held menu comes first because in 3D full screen the window has no menu of its own. Builds
// and updates then still reach the menu that is waiting to be shown again.
plat_menu_t bar(HL_DSP_STATE *s) {
    return s->held_menu ? s->held_menu : plat_window_menu(s->window);
}

// Enabled when the working depth offers the preset's size, and a size below 640 x 480 only in
// full screen; checked when it is the current mode's size.
uint32_t preset_flags(HL_DSP_STATE *s, const HL_WINDOW_SIZE &p, bool *checked) {
    // The check mark does not depend on the enabling: a 320x200 preset is greyed in a window even
    // when the mode exists, yet it is still checked if that is the current size.
    const bool found = hl_dsp_video_mode_find(p.width, p.height, hl_dsp_working_depth()) >= 0;
    const bool enabled = found && ((p.width >= 640 && p.height >= 480) || s->fullscreen);
    HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current);
    *checked = m && m->width == p.width && m->height == p.height;
    return (enabled ? 0 : PLAT_MF_GRAYED | PLAT_MF_DISABLED) | (*checked ? PLAT_MF_CHECKED : 0);
}

// The current language's word, or the English one when there is no table, no current entry or
// no such word.
const char *language_word(HL_DSP_STATE *s, bool window_word) {
    const char *word = nullptr;
    HL_LANGUAGES *l = s->app ? s->app->languages : nullptr;
    if (l && l->entries && l->current >= 0 && l->current < l->count && l->entries[l->current]) {
        HL_LANGUAGE *e = l->entries[l->current];
        word = window_word ? e->Window : e->Fullscreen;
    }
    if (!word)
        word = window_word ? "&Window" : "&Fullscreen";
    return word;
}

} // namespace

// Positions follow the slots of the language table: position 1 gives (1 << 10) | 12 = 1036, the id
// of the French texts above. Any position outside the list gives 0, which hl_dsp_menu_language_set
// takes as no language.
uint16_t hl_dsp_menu_langid(int32_t position) {
    if (position < 0 || position >= int32_t(sizeof k_langids / sizeof k_langids[0]))
        return 0;
    return k_langids[position];
}

void hl_dsp_menu_templates_register(const char *name) {
    if (!name)
        return;
    uint16_t found[4];
    // Templates already known under this name win, so a repeated call adds nothing and the
    // built-in texts never mix with others.
    if (plat_menu_template_languages(name, found, 4) > 0)
        return;
    static char text[4096];
    for (const MenuTexts &m : k_menus) {
        const char *const *t = m.t;
        snprintf(text, sizeof text, k_layout, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8],
                 t[9], t[10], t[11], t[12], t[13], t[14], t[15], t[16], t[17], t[18], t[19], t[20],
                 t[21], t[22]);
        plat_menu_template_add(name, m.langid, text);
    }
}

// Written as an enumeration callback: 1 asks for the next template, 0 means the wanted menu is
// installed and the search can stop. hl_dsp_menu_language_set calls it directly and reads 0 as
// success.
int hl_dsp_menu_language_enum_proc(void *, const char *type, const char *name, uint16_t language,
                                   intptr_t wanted) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!type || std::strcmp(type, "RT_MENU") != 0 || language != uint16_t(wanted))
        return 1;
    // The new menu is loaded before the old one is touched, so a failed load leaves the window
    // with its present menu.
    const plat_menu_t menu = plat_menu_template_load(name, language);
    if (!menu)
        return 1;
    const plat_menu_t old = plat_window_menu(s->window);
    if (old)
        plat_menu_destroy(old);
    // The held menu is the old language's too: it must not come back in place of the new one.
    if (s->held_menu && s->held_menu != old && plat_menu_exists(s->held_menu))
        plat_menu_destroy(s->held_menu);
    s->held_menu = 0;
    plat_window_set_menu(s->window, menu);
    return 0;
}

// Installs the template of the current language, then fills its submenus. A missing table, an
// unlisted position, no menu name or no matching template all end in the message box, with the
// present menu left alone.
void hl_dsp_menu_language_set(HL_DSP_APP *app) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!app)
        return;
    HL_LANGUAGES *l = app->languages;
    const uint16_t wanted = hl_dsp_menu_langid(l ? l->current : -1);
    bool installed = false;
    if (wanted && app->menu_name) {
        uint16_t langs[32];
        const int n = plat_menu_template_languages(app->menu_name, langs, 32);
        for (int i = 0; i < n && i < 32 && !installed; i++)
            installed = hl_dsp_menu_language_enum_proc(nullptr, "RT_MENU", app->menu_name, langs[i],
                                                       wanted) == 0;
    }
    if (!installed) {
        hl_error_message_box("Menu not found in the resource", nullptr, 0);
        return;
    }
    if (s->held_menu)
        plat_window_set_menu(s->window, s->held_menu);
    // Both builders expect the freshly loaded template, whose submenus still hold a single
    // placeholder.
    hl_dsp_menu_build();
    hl_dsp_language_menu_build();
    // The application's hook waits for init, so a menu installed before that does not call it.
    if (app->after_menu && s->init)
        app->after_menu();
    // In 3D the menu is remembered, and in full screen it is also detached from the window. In a
    // window the held menu and the window's menu are thus the same handle, which is why the
    // language switch compares them before destroying both.
    if (s->active_3d) {
        s->held_menu = plat_window_menu(s->window);
        if (s->fullscreen)
            plat_window_set_menu(s->window, 0);
    }
}

// Fills the size and mode submenus of the menu that bar() picks. It is meant for a newly loaded
// menu: it removes item 0 of the size submenu as the placeholder and appends the presets, so on a
// filled submenu it would drop a real entry and list the sizes twice.
void hl_dsp_menu_build(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_DSP_APP *app = s->app;
    const plat_menu_t menu = bar(s);
    if (!app || !menu)
        return;
    s->display_menu = plat_menu_submenu(menu, app->display_menu_pos);
    s->size_menu = plat_menu_submenu(s->display_menu, app->size_menu_pos);
    if (s->size_menu)
        plat_menu_remove(s->size_menu, 0, PLAT_MF_BYPOSITION);

    bool any_checked = false;
    int i = 0;
    // A width of 0 ends the preset list. The index is also the offset of the command id, so the
    // limit of 100 keeps the ids inside their range.
    for (; s->sizes && s->sizes[i].width != 0 && i < kMaxPresets; i++) {
        const HL_WINDOW_SIZE &p = s->sizes[i];
        // The positions of the low-res and high-res presets are noted in passing. If several
        // presets carry the same flag, the last one counts.
        if (p.flags == HL_WINDOW_SIZE_LOWRES)
            s->lowres_index = int16_t(i);
        else if (p.flags == HL_WINDOW_SIZE_HIGHRES)
            s->highres_index = int16_t(i);
        char text[32];
        snprintf(text, sizeof text, "%dx%d", p.width, p.height);
        bool checked;
        const uint32_t flags = preset_flags(s, p, &checked);
        any_checked = any_checked || checked;
        if (s->size_menu)
            plat_menu_append(s->size_menu, PLAT_MF_STRING | flags, HL_DSP_CMD_SIZE_FIRST + i, text);
    }
    // Kept so that hl_dsp_menu_update walks exactly the presets that were given an item here.
    s->size_count = int16_t(i);
    HL_VIDEO_MODE *cur = hl_dsp_mode_at(s->current);
    // When no preset matches the current mode, an extra checked item shows it. At 1152x864 with no
    // such preset, a separator and "1152x864 (Default)" follow the list.
    if (!any_checked && s->size_menu && cur) {
        char text[48];
        snprintf(text, sizeof text, "%dx%d (Default)", int(cur->width), int(cur->height));
        plat_menu_append(s->size_menu, PLAT_MF_SEPARATOR, 0, nullptr);
        plat_menu_append(s->size_menu, PLAT_MF_STRING | PLAT_MF_CHECKED,
                         HL_DSP_CMD_SIZE_DEFAULT_ITEM, text);
    }

    // Position 0 stands for no mode menu. The position counts along the menu bar itself, not
    // inside the Display menu.
    if (app->mode_menu_pos != 0) {
        s->mode_menu = plat_menu_submenu(menu, app->mode_menu_pos);
        for (int k = 0; s->mode_menu && k < s->mode_count && k < 99; k++) {
            const HL_VIDEO_MODE &m = s->modes[k];
            const char *kind = (m.flags & HL_VIDEO_MODE_STANDARD_VGA) ? " (Standard VGA)"
                               : (m.flags & HL_VIDEO_MODE_X)          ? " (Mode X)"
                                                                      : "";
            char text[80];
            snprintf(text, sizeof text, "%dx%dx%d, %dHz%s", int(m.width), int(m.height), m.bpp,
                     int(m.refresh), kind);
            // The item's id is the first mode id plus the table index, so the order of the mode
            // table must not change while this menu is in use.
            uint32_t flags = k == s->current ? PLAT_MF_CHECKED : 0;
            if (m.flags & HL_VIDEO_MODE_GREY)
                flags |= PLAT_MF_GRAYED | PLAT_MF_DISABLED;
            plat_menu_append(s->mode_menu, PLAT_MF_STRING | flags, HL_DSP_CMD_MODE_FIRST + k, text);
        }
    }

    // This pass must follow the mode items, because their labels are chosen from the standard VGA
    // flag that it overwrites.
    for (int k = 0; k < s->mode_count; k++) {
        HL_VIDEO_MODE &m = s->modes[k];
        if (m.flags & HL_VIDEO_MODE_STANDARD_VGA)
            m.flags = HL_VIDEO_MODE_X;
        // While in a window, the mode for a later switch to full screen is chosen here: the
        // high-res preset's size at the virtual depth. With a 640x480 preset and a depth of 16,
        // that is 640x480x16 and a rectangle from 0, 0 to 640, 480. The loop does not stop at a
        // match, so among modes differing only in refresh rate the last one is kept.
        if (!s->fullscreen && s->highres_index >= 0 &&
            m.width == s->sizes[s->highres_index].width &&
            m.height == s->sizes[s->highres_index].height && m.bpp == s->virtual_bpp) {
            s->full_mode = int16_t(k);
            s->full_rect = PlatRect{0, 0, m.width, m.height};
        }
    }
    // Comes last because it relies on the Display menu handle and the preset count stored above.
    hl_dsp_menu_update();
}

// Brings an already built menu in line with the current mode, depth and full-screen state without
// adding or removing items.
void hl_dsp_menu_update(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_DSP_APP *app = s->app;
    const plat_menu_t menu = bar(s);
    // The stored Display menu handle can outlive its menu, since a language switch destroys the
    // old bar before hl_dsp_menu_build stores a new handle.
    if (!app || !menu || !plat_menu_exists(s->display_menu))
        return;
    plat_menu_check(s->display_menu, HL_DSP_CMD_SAME_DEPTH,
                    PLAT_MF_BYCOMMAND | (s->same_depth ? PLAT_MF_CHECKED : PLAT_MF_UNCHECKED));
    char text[128];
    // The item names the state it leads to, so in full screen it shows the word for a window and
    // in a window the word for full screen. This replaces the text from the template.
    snprintf(text, sizeof text, "%s\tF4", language_word(s, s->fullscreen != 0));
    plat_menu_modify(s->display_menu, HL_DSP_CMD_FULLSCREEN, PLAT_MF_BYCOMMAND | PLAT_MF_STRING,
                     HL_DSP_CMD_FULLSCREEN, text);
    for (int i = 0; s->sizes && i < s->size_count; i++) {
        bool checked;
        const uint32_t flags = preset_flags(s, s->sizes[i], &checked);
        // Only the grey bits are passed on; when neither is set, the item is enabled again. The
        // check mark has its own call below, which also removes an outdated one.
        plat_menu_enable(s->display_menu, HL_DSP_CMD_SIZE_FIRST + i,
                         PLAT_MF_BYCOMMAND | (flags & (PLAT_MF_GRAYED | PLAT_MF_DISABLED)));
        plat_menu_check(s->display_menu, HL_DSP_CMD_SIZE_FIRST + i,
                        PLAT_MF_BYCOMMAND | (checked ? PLAT_MF_CHECKED : PLAT_MF_UNCHECKED));
    }
    // The whole Display menu is greyed when the configuration asks for 3D or forces one of the two
    // display states. It is addressed by its position in the bar, and before hl_dsp_init there is
    // no configuration to ask.
    if (s->config && (s->config->flags &
                      (HL_DSP_FLAG_3D | HL_DSP_FLAG_FORCE_WINDOW | HL_DSP_FLAG_FORCE_FULLSCREEN)))
        plat_menu_enable(menu, uint32_t(app->display_menu_pos),
                         PLAT_MF_BYPOSITION | PLAT_MF_GRAYED | PLAT_MF_DISABLED);
}

// In full screen it neither draws the bar nor presents. In a window the picture is presented again
// once the bar has been drawn.
void hl_dsp_menu_redraw(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (s->fullscreen)
        return;
    plat_window_draw_menu_bar(s->window);
    hl_dsp_present_primary();
}
