// The console font "conchars": 128x128 palette indices, 16x16 cells of 8x8.
// Codes 32..126 are text, the low codes and 128..131 hold the glyphs the
// engine draws itself (cursors, brackets, small red digits, separator bar,
// slider), and 128..255 repeat 0..127 in the highlight colour (except the
// slider parts at 128..131). Index 0 is the see-through background.
#pragma once

#include <string>

#include "common/image.h"

constexpr int CONCHARS_SIDE = 128;
constexpr int CONCHARS_CELL = 8;

// Glyph codes with a fixed meaning.
constexpr int CHAR_TEXT_CURSOR = 10;     // 10 and 11 alternate in text fields
constexpr int CHAR_MENU_CURSOR = 12;     // 12 and 13 alternate beside menu items
constexpr int CHAR_BRACKET_LEFT = 16;    // around the local player's frags
constexpr int CHAR_BRACKET_RIGHT = 17;
constexpr int CHAR_RED_DIGITS = 18;      // 18..27: small red 0..9
constexpr int CHAR_BAR_LEFT = 29;        // 29, 30..., 31: a separator bar
constexpr int CHAR_BAR_MIDDLE = 30;
constexpr int CHAR_BAR_RIGHT = 31;
constexpr int CHAR_SLIDER_LEFT = 128;    // 128, 129..., 130: slider track
constexpr int CHAR_SLIDER_MIDDLE = 129;
constexpr int CHAR_SLIDER_RIGHT = 130;
constexpr int CHAR_SLIDER_THUMB = 131;
constexpr int CHAR_HIGHLIGHT = 128;      // added to a code for the highlight colour

// Rasterizes the font at `fontpath` (a monospaced scalable font) into the sheet.
TIndexed Conchars_Build(const std::string& fontpath);
