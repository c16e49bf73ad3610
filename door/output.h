// The screen output layer: every character the game shows goes through these calls. Each
// draws on the local console and, unless in local mode, sends the same to the caller as
// ANSI sequences. A print call takes the text it prints; an empty text only moves the
// cursor or re-sends the colours.
#pragma once

#include <string>
#include <string_view>

#include "door/caller_line.h"
#include "door/colour.h"
#include "door/door_session.h"

namespace kv {

// Colours are the names of colour.h; kSameColour keeps the one in force.
void ApplyColors(DoorSession& s, int fg, int bg);
// The caller's choice between colour and monochrome ANSI: colour becomes monochrome, and
// anything else colour.
void ToggleColourAndMono(DoorSession& s);

// How a print ends its line.
enum class LineEnd {
  Keep,                 // no line end: the cursor stays on the line
  Both,                 // CR LF to the line and a line end locally
  CallerOnly,           // the text on both, CR LF to the line only
  WholeLineCallerOnly,  // text and CR LF to the line only, nothing locally
};
// A row of -1 prints where the cursor stands.
void PrintAt(DoorSession& s, int row, int col, int fg, int bg, std::string_view text,
             LineEnd mode = LineEnd::Keep);
void PrintHere(DoorSession& s, int fg, int bg, std::string_view text = {});
// Moves past `columns` columns of what the caller's screen shows without drawing them
// again (ESC [ n C); the local console gets blanks there.
void SkipColumns(DoorSession& s, int columns);
void ClearRows(DoorSession& s, int firstRow, int col, int lastRow);
// Clears the caller's screen and the local text window, first setting light grey on black
// when plainColoursFirst (the sysop's forms start from plain colours).
void ClearScreen(DoorSession& s, bool plainColoursFirst = false);

// Text helpers.
std::string FormatThousands(std::string_view digits);
std::string Repeat(char ch, int count);
// The same for a character given by its code page 437 code (a glyph of the line drawings).
std::string RepeatGlyph(int code, int count);

}  // namespace kv
