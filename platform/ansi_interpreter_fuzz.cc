// Any bytes played as a title file: the cursor stays on the screen and inside the text
// window, the window itself is never changed, and nothing is drawn outside it (the status
// rows belong to the sysop). The parser keeps its state between calls, so feeding the
// same bytes in pieces must leave exactly the same screen as feeding them at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/ansi_interpreter.h"
#include "platform/console.h"

namespace {

struct Window {
  int top, bottom;
};

// The game's window, the full screen, a narrow one in the middle and a single row.
constexpr Window kWindows[] = {{1, 23}, {1, 25}, {5, 12}, {25, 25}};

void Check(bool ok) {
  if (!ok) std::abort();
}

kv::Console Fresh(const Window& w) {
  kv::Console c;
  // Marks every cell, so that a write outside the window cannot go unseen.
  for (int row = 1; row <= kv::Console::kRows; ++row) {
    for (int col = 1; col <= kv::Console::kCols; ++col) {
      c.Set(row, col, kv::Cell{static_cast<uint8_t>('A' + (row + col) % 26), static_cast<uint8_t>(row)});
    }
  }
  c.SetWindow(w.top, w.bottom);
  c.SetCursor(w.top, 1);
  return c;
}

bool SameScreen(const kv::Console& a, const kv::Console& b) {
  for (int row = 1; row <= kv::Console::kRows; ++row) {
    for (int col = 1; col <= kv::Console::kCols; ++col) {
      if (!(a.At(row, col) == b.At(row, col))) return false;
    }
  }
  return a.CursorRow() == b.CursorRow() && a.CursorCol() == b.CursorCol() && a.Attr() == b.Attr() &&
         a.WrapPending() == b.WrapPending() && a.Bells() == b.Bells();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const Window& w : kWindows) {
    kv::Console whole = Fresh(w);
    const kv::Console before = whole;
    kv::AnsiInterpreter(whole).Feed(bytes);

    Check(whole.WindowTop() == w.top && whole.WindowBottom() == w.bottom);
    Check(whole.CursorRow() >= w.top && whole.CursorRow() <= w.bottom);
    Check(whole.CursorCol() >= 1 && whole.CursorCol() <= kv::Console::kCols);
    for (int row = 1; row <= kv::Console::kRows; ++row) {
      if (row >= w.top && row <= w.bottom) continue;
      for (int col = 1; col <= kv::Console::kCols; ++col) Check(whole.At(row, col) == before.At(row, col));
    }

    // The same bytes in pieces whose lengths come from the bytes themselves.
    kv::Console pieces = Fresh(w);
    kv::AnsiInterpreter interpreter(pieces);
    size_t at = 0;
    while (at < size) {
      const size_t n = std::min<size_t>(size - at, 1 + data[at] % 7);
      interpreter.Feed(bytes.substr(at, n));
      at += n;
    }
    Check(SameScreen(whole, pieces));
  }
  return 0;
}
