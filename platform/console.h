// The local console: an in-memory 80 x 25 text screen of code page 437 cells.
//
// Rows and columns count from 1. Each cell holds a character byte and a PC attribute
// (foreground + 16 x background). Printing goes through a text window (by default rows
// 1-23) that clearing and scrolling respect; the status rows 24-25 are written by
// widening the window for a moment. Control codes act as the PC BIOS text output does:
// 7 rings the bell, 13 returns to column 1, 10 moves down a row (scrolling the window at
// its bottom), 29 moves one column left. Every other byte, 0-6 and the card suits
// included, is a glyph. Printing in column 80 leaves the cursor there with a wrap
// pending, as ANSI terminals do, so that a full last row never scrolls the window.
// The wrap happens when the next glyph comes; CR, LF, 29 and cursor placement cancel it
// (29 then stays on column 80, so the echo erase 29 32 29 erases that column).
//
// The cursor may stand outside the window (the status rows are written that way): a line
// feed there moves down without scrolling, and stops at row 25.
//
// The console knows nothing about terminals: the renderer and the tests read its cells.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

class Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  Console();

  // Colours: attr = fg + 16 * bg.
  void SetAttr(uint8_t attr);
  uint8_t Attr() const { return attr_; }
  void SetForeground(int fg);  // 0-15; other values change nothing
  void SetBackground(int bg);  // 0-7; other values change nothing

  void SetCursor(int row, int col);  // clamped to the screen; clears a pending wrap
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  void SetCursorVisible(bool visible);
  bool CursorVisible() const { return cursorVisible_; }
  // True after a glyph in column 80, until the next glyph wraps or the cursor moves.
  bool WrapPending() const { return pendingWrap_; }

  // The text window, rows top..bottom (inclusive, full width). Values are clamped to the
  // screen; a window with top below bottom is refused. The cursor does not move.
  void SetWindow(int top, int bottom);
  int WindowTop() const { return winTop_; }
  int WindowBottom() const { return winBottom_; }

  // Prints bytes at the cursor with the control codes above.
  void Write(std::string_view bytes);
  void Put(uint8_t ch);
  // Prints one byte as its glyph, control codes included.
  void PutGlyph(uint8_t ch);

  // Blanks the window in the current attribute; cursor to the window's top left.
  void ClearWindow();
  // Blanks all 25 rows in the current attribute; cursor to 1,1.
  void ClearAll();
  // Blanks a rectangle (inclusive, clamped to the screen) in attr; the cursor stays.
  void Fill(int top, int left, int bottom, int right, uint8_t attr);

  // Rectangle (inclusive) scrolled by one line; the line that opens is blanks in fillAttr.
  void ScrollUp(int top, int left, int bottom, int right, uint8_t fillAttr);
  void ScrollDown(int top, int left, int bottom, int right, uint8_t fillAttr);

  // Outside the screen: a blank in 7 on 0 (At), nothing (Set).
  Cell At(int row, int col) const;
  void Set(int row, int col, Cell cell);

  // Number of bells rung so far (the renderer sounds them on the sysop's terminal).
  uint64_t Bells() const { return bells_; }
  // Grows with every change to cells, cursor, attribute or bells; lets the renderer skip
  // idle refreshes.
  uint64_t Version() const { return version_; }

 private:
  void LineFeed();
  // Clamps a rectangle to the screen; false when nothing is left of it.
  static bool ClampRect(int& top, int& left, int& bottom, int& right);
  void Touch() { ++version_; }

  Cell cells_[kRows][kCols];
  uint8_t attr_ = 7;
  int row_ = 1, col_ = 1;
  bool pendingWrap_ = false;
  bool cursorVisible_ = true;
  int winTop_ = 1, winBottom_ = 23;
  uint64_t bells_ = 0;
  uint64_t version_ = 0;
};

}  // namespace kv
