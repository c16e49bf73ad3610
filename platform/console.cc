/*
 * Keeps the grid of cells in memory and turns a stream of bytes into changes to it. Write feeds
 * Put, which acts on four control codes and hands other bytes to PutGlyph; both use LineFeed,
 * which calls ScrollUp when the cursor is on the window's last row. Callers count rows and columns
 * from 1 and the array from 0, hence the shifts by one. Changes to cells, cursor, attribute or
 * bells go through Touch; SetWindow does not, since it alters nothing on the screen.
 */
#include "platform/console.h"

#include <algorithm>

namespace kv {

Console::Console() = default;

void Console::SetAttr(uint8_t attr) {
  if (attr_ == attr) return;
  attr_ = attr;
  Touch();
}

void Console::SetForeground(int fg) {
  if (fg < 0 || fg > 15) return;
  // Keeps the background bits: 0x17 with fg 14 gives 0x1E.
  SetAttr(static_cast<uint8_t>((attr_ & 0xF0) | fg));
}

void Console::SetBackground(int bg) {
  if (bg < 0 || bg > 7) return;
  SetAttr(static_cast<uint8_t>((attr_ & 0x0F) | (bg << 4)));
}

void Console::SetCursor(int row, int col) {
  row = std::clamp(row, 1, kRows);
  col = std::clamp(col, 1, kCols);
  // Placing the cursor where it already stands still counts while a wrap is pending, because it
  // cancels the wrap.
  if (row == row_ && col == col_ && !pendingWrap_) return;
  row_ = row;
  col_ = col;
  pendingWrap_ = false;
  Touch();
}

void Console::SetCursorVisible(bool visible) {
  if (cursorVisible_ == visible) return;
  cursorVisible_ = visible;
  Touch();
}

void Console::SetWindow(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  if (top > bottom) return;
  winTop_ = top;
  winBottom_ = bottom;
}

void Console::Write(std::string_view bytes) {
  for (char c : bytes) Put(static_cast<uint8_t>(c));
}

void Console::Put(uint8_t ch) {
  switch (ch) {
    case 7:  // BEL
      ++bells_;
      Touch();
      return;
    case 13:  // CR
      col_ = 1;
      pendingWrap_ = false;
      Touch();
      return;
    case 10:  // LF
      pendingWrap_ = false;
      LineFeed();
      Touch();
      return;
    case 29:  // cursor left
      // With a wrap pending the cursor is logically past column 80: one left is 80.
      if (pendingWrap_) {
        pendingWrap_ = false;
      } else if (col_ > 1) {
        --col_;
      }
      Touch();
      return;
    default:
      PutGlyph(ch);
  }
}

void Console::PutGlyph(uint8_t ch) {
  // The wrap is settled before the cell is written: after 80 glyphs on row 23 of the default
  // window, the 81st scrolls rows 1-23 and lands in row 23, column 1.
  if (pendingWrap_) {
    pendingWrap_ = false;
    col_ = 1;
    LineFeed();
  }
  cells_[row_ - 1][col_ - 1] = Cell{ch, attr_};
  if (col_ == kCols) {
    pendingWrap_ = true;
  } else {
    ++col_;
  }
  Touch();
}

void Console::LineFeed() {
  if (row_ == winBottom_) {
    ScrollUp(winTop_, 1, winBottom_, kCols, attr_);
  } else if (row_ < kRows) {
    ++row_;
  }
}

void Console::ClearWindow() {
  Fill(winTop_, 1, winBottom_, kCols, attr_);
  SetCursor(winTop_, 1);
}

void Console::ClearAll() {
  Fill(1, 1, kRows, kCols, attr_);
  SetCursor(1, 1);
}

bool Console::ClampRect(int& top, int& left, int& bottom, int& right) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kRows);
  right = std::min(right, kCols);
  return top <= bottom && left <= right;
}

void Console::Fill(int top, int left, int bottom, int right, uint8_t attr) {
  if (!ClampRect(top, left, bottom, right)) return;
  for (int r = top; r <= bottom; ++r) {
    // right counts from 1, so as an array index it is one past the last cell, the end that
    // std::fill wants.
    std::fill(&cells_[r - 1][left - 1], &cells_[r - 1][right], Cell{' ', attr});
  }
  Touch();
}

void Console::ScrollUp(int top, int left, int bottom, int right, uint8_t fillAttr) {
  if (!ClampRect(top, left, bottom, right)) return;
  // Goes top down so that each row is read before it is overwritten; a rectangle of one row copies
  // nothing and is just blanked.
  for (int r = top; r < bottom; ++r) {
    std::copy(&cells_[r][left - 1], &cells_[r][right], &cells_[r - 1][left - 1]);
  }
  std::fill(&cells_[bottom - 1][left - 1], &cells_[bottom - 1][right], Cell{' ', fillAttr});
  Touch();
}

void Console::ScrollDown(int top, int left, int bottom, int right, uint8_t fillAttr) {
  if (!ClampRect(top, left, bottom, right)) return;
  // Goes bottom up, as top down would copy the top row into all the others.
  for (int r = bottom; r > top; --r) {
    std::copy(&cells_[r - 2][left - 1], &cells_[r - 2][right], &cells_[r - 1][left - 1]);
  }
  std::fill(&cells_[top - 1][left - 1], &cells_[top - 1][right], Cell{' ', fillAttr});
  Touch();
}

Cell Console::At(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return Cell{};
  return cells_[row - 1][col - 1];
}

void Console::Set(int row, int col, Cell cell) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return;
  cells_[row - 1][col - 1] = cell;
  Touch();
}

}  // namespace kv
