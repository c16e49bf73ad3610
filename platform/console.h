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
  void SetAttr(uint8_t attr) { attr_ = attr; }
  uint8_t Attr() const { return attr_; }
  void SetForeground(int fg);  // 0-15
  void SetBackground(int bg);  // 0-7

  void SetCursor(int row, int col);  // clamped to the screen; clears a pending wrap
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  void SetCursorVisible(bool visible) { cursorVisible_ = visible; }
  bool CursorVisible() const { return cursorVisible_; }

  // The text window, rows top..bottom (inclusive, full width).
  void SetWindow(int top, int bottom);
  int WindowTop() const { return winTop_; }
  int WindowBottom() const { return winBottom_; }

  // Prints bytes at the cursor with the control codes above.
  void Write(std::string_view bytes);
  void Put(uint8_t ch);

  // Blanks the window in the current attribute; cursor to the window's top left.
  void ClearWindow();
  // Blanks all 25 rows in the current attribute; cursor to 1,1.
  void ClearAll();

  // Rectangle (inclusive) scrolled by one line; the line that opens is blanks in fillAttr.
  void ScrollUp(int top, int left, int bottom, int right, uint8_t fillAttr);
  void ScrollDown(int top, int left, int bottom, int right, uint8_t fillAttr);

  Cell At(int row, int col) const;
  void Set(int row, int col, Cell cell);

  // Number of bells rung so far (the renderer sounds them on the sysop's terminal).
  uint64_t Bells() const { return bells_; }
  // Grows with every change to cells, cursor or attribute; lets the renderer skip idle refreshes.
  uint64_t Version() const { return version_; }

 private:
  void LineFeed();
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
