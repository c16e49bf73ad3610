// The screen output layer: every character the game shows goes through these calls. Each
// draws on the local console and, unless in local mode, sends the same to the caller as
// ANSI sequences. A print call takes its text from outText and empties it; the overloads
// with a text argument set outText first.
#pragma once

#include <string>
#include <string_view>

#include "door/caller_line.h"
#include "door/door_session.h"

namespace kv {

void ApplyColors(DoorSession& s, int fg, int bg);
// mode 0: no line end; 1: CR LF to the line and a line end locally; 2: CR LF to the line
// only; 3: to the line only, with CR LF.
void PrintAt(DoorSession& s, int row, int col, int fg, int bg, int mode);
void PrintAt(DoorSession& s, int row, int col, int fg, int bg, std::string_view text, int mode = 0);
void PrintHere(DoorSession& s, int fg, int bg);
void PrintHere(DoorSession& s, int fg, int bg, std::string_view text);
void ClearRows(DoorSession& s, int firstRow, int col, int lastRow);
// Clears the caller's screen and the local text window, first setting light grey on black
// when plainColoursFirst (the sysop's forms start from plain colours).
void ClearScreen(DoorSession& s, bool plainColoursFirst = false);

// Text helpers.
std::string MonthName(int n);   // 0: current month
std::string OrdinalDay(int n);  // 0: current day
int DaysInMonth();
int DaysInMonth(int year, int month);
std::string FormatThousands(std::string_view digits);
std::string Repeat(char ch, int count);

}  // namespace kv
