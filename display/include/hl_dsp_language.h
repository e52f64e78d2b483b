// The language table: the languages of the language file (data\texts.txt [Application]
// LNGFile), the current one, its saving to the config ini, and the Language submenu of the
// window menu. The table's records are HL_LANGUAGES and HL_LANGUAGE (hl_dsp.h); the game keeps
// the table in HL_DSP_APP::languages.
//
// Language file:
//   [Languages]  NumLanguages or NbLanguages (1 to 99, required), Default (1-based; 0 or
//                missing: the first), MultiLanguages (non-zero: changeable and saved),
//                Included_NN (non-zero: language NN is offered), Language_NN (its section)
//   [<section>]  Name, Abbreviation, Fullscreen, Window, Number, Characters
//
// Window thread only.
#pragma once
#include <cstdint>

#include "hl_dsp.h"

// The abbreviation used when the table, its current entry or the entry's abbreviation is
// missing.
inline constexpr const char *HL_DSP_LANGUAGE_DEFAULT_ABBREVIATION = "EN";

// Reads the table and chooses the current language (the config ini's [Application] Language
// when MultiLanguages is set): the table, or null for a missing or malformed file.
HL_LANGUAGES *hl_dsp_languages_load(const char *file);
// Makes the first language with that Number current: 1, or 0 (current unchanged).
int hl_dsp_language_select(HL_LANGUAGES *languages, int32_t number);
// Writes [Application] Language to the config ini when MultiLanguages is set.
void hl_dsp_language_save(HL_LANGUAGES *languages);
// Frees the table and clears HL_DSP_APP::languages when it is this table: 1, 0 for null.
int hl_dsp_languages_free(HL_LANGUAGES *languages);
// Rebuilds the Language submenu of the window menu (removed when there is nothing to choose).
void hl_dsp_language_menu_build(void);
// The current language's entry, or null.
HL_LANGUAGE *hl_dsp_language_current(HL_LANGUAGES *languages);
// The suffix of the per-language keys and sections: the current entry's Abbreviation, else the
// first entry's that has one, else HL_DSP_LANGUAGE_DEFAULT_ABBREVIATION. Never null.
const char *hl_dsp_language_abbreviation(const HL_LANGUAGES *languages);
