#include "game/time_warning.h"

#include <string>
#include <vector>

#include "door/caller_line.h"
#include "door/output.h"

namespace kv {
namespace {

// Draws again what a message on `row` from `firstCol` on covered (the cells kept before
// it), on a row already cleared: only what shows, one print per run of one colour.
void RestoreRowCells(DoorSession& s, int row, int firstCol, const std::vector<Cell>& kept) {
  const int n = static_cast<int>(kept.size());
  for (int i = 0; i < n;) {
    const Cell cell = kept[static_cast<size_t>(i)];
    const bool shows = (cell.ch != ' ' && cell.ch != 0 && cell.ch != 255) || (cell.attr & 0x70) != 0;
    if (!shows) {
      ++i;
      continue;
    }
    int end = i;
    std::string text;
    while (end < n && kept[static_cast<size_t>(end)].attr == cell.attr) {
      text += static_cast<char>(kept[static_cast<size_t>(end)].ch);
      ++end;
    }
    // A run's trailing blanks on black add nothing to a cleared row.
    while (!text.empty() && text.back() == ' ' && (cell.attr & 0x70) == 0) text.pop_back();
    PrintAt(s, row, firstCol + i, cell.attr & 15, (cell.attr >> 4) & 7, text, LineEnd::Keep);
    i = end;
  }
}

}  // namespace

void ShowTimeWarning(DoorSession& s) {
  s.time.lowTimeWarning = false;
  if (!s.time.showTimeOnScreen) return;
  // The warning borrows row 20 (a message, or the day gate's question): it comes back after.
  constexpr int kRow = 20, kFirstCol = 37;
  std::vector<Cell> kept;
  for (int col = kFirstCol; col <= Console::kCols; ++col) kept.push_back(s.display.console.At(kRow, col));
  ApplyColors(s, kSameColour, kBlack);
  ClearRows(s, 20, 37, 20);
  PrintAt(s, 20, 44, kLightRed, kBlack, "Warning ! ");
  PrintHere(s, kSameColour, kSameColour, "\x07");
  PrintHere(s, kWhite, kSameColour, std::to_string(s.time.minutesLeft));
  PrintHere(s, kSameColour, kSameColour, "\x07");
  PrintHere(s, kYellow, kSameColour, " Minutes Remaining");
  PrintHere(s, kSameColour, kSameColour, "\x07");
  Pause(s, 3, true);
  ApplyColors(s, kSameColour, kBlack);
  ClearRows(s, 20, 44, 20);
  RestoreRowCells(s, kRow, kFirstCol, kept);
}

}  // namespace kv
