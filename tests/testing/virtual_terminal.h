// One terminal at the far end of a stream: a libvterm screen of 80 x 25 cells that the
// program's bytes are fed into, read back as PC cells (a code page 437 character and PC
// colours 0-15), plus the raw bytes exactly as they came.
//
// The caller's terminal is an ANSI-BBS terminal: bytes are code page 437, the control codes
// BEL, BS, HT, LF, CR and ESC act, every other byte below 32 is shown as its pictograph (the
// suits are codes 3-6), NUL is dropped, FF and ESC [2J clear the screen and home the cursor
// as ANSI.SYS does. The sysop's terminal is an xterm fed UTF-8.
//
// A caller's terminal may also be made smaller (rows) and wrap at once: a character printed
// into the last column moves the cursor to the start of the next line at once (scrolling at
// the bottom), as SyncTERM and other ANSI-BBS terminals do, where an xterm (and libvterm)
// waits for the next character before it wraps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

struct VTerm;
struct VTermScreen;

namespace kv::e2e {

struct CellInfo {
  uint8_t ch = ' ';    // code page 437 code ('?' for a glyph no code shows)
  int fg = 7;          // PC colour 0-15 (bold with colour 0-7 counts as 8-15)
  int bg = 0;          // PC colour 0-7 (8-15 only when the terminal was sent 100-107)
  char32_t glyph = 0;  // what the terminal shows (0 for an empty cell)
  bool operator==(const CellInfo& o) const { return ch == o.ch && fg == o.fg && bg == o.bg; }
};

struct CursorInfo {
  int row = 1;  // 1-based
  int col = 1;
  bool visible = true;
  bool operator==(const CursorInfo&) const = default;
};

class VirtualTerminal {
 public:
  enum class Encoding { Cp437, Utf8 };
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  struct Shape {
    int rows = kRows;
    bool wrapAtOnce = false;  // code page 437 only
  };
  explicit VirtualTerminal(Encoding encoding) : VirtualTerminal(encoding, Shape{}) {}
  VirtualTerminal(Encoding encoding, Shape shape);
  int Rows() const { return shape_.rows; }
  ~VirtualTerminal();
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  void Feed(std::string_view bytes);
  // Telnet commands (IAC ...) are taken out of the shown stream; the raw log keeps them.
  void SetTelnet(bool on) { telnet_ = on; }
  // What the terminal answers to queries (cursor position report, device attributes).
  void SetReplyHandler(std::function<void(std::string_view)> handler) { reply_ = std::move(handler); }

  CellInfo Cell(int row, int col) const;  // 1-based; outside the screen: a default cell
  CursorInfo Cursor() const;
  // The row's 80 characters as code page 437.
  std::string RowText(int row) const;
  // The whole screen, numbered rows, trailing blanks cut, as UTF-8 for messages.
  std::string Dump(std::string_view title) const;
  const std::string& Raw() const { return raw_; }
  int Bells() const { return bells_; }

 private:
  enum class EscState { Normal, Esc, Csi };
  enum class TelnetState { Data, Iac, Option, Sub, SubIac };

  std::string TelnetFilter(std::string_view bytes);
  std::string TranslateCp437(std::string_view bytes);
  static int OnTermProp(int prop, void* value, void* user);
  static int OnBell(void* user);
  static void OnOutput(const char* s, size_t len, void* user);

  // Feeds code page 437 bytes one by one, wrapping at once after a character printed into
  // the last column.
  void WriteWrappingAtOnce(std::string_view bytes);

  Encoding encoding_;
  Shape shape_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string raw_;
  bool cursorVisible_ = true;
  int bells_ = 0;
  bool telnet_ = false;
  TelnetState telnetState_ = TelnetState::Data;
  EscState escState_ = EscState::Normal;
  std::string csiParams_;
  std::function<void(std::string_view)> reply_;
};

// Feeds the same bytes to both terminals and compares rows 1 to `rows` of their cells before
// every escape sequence, CR and LF and at the end (the points where a wrap taken differently
// shows), and at the end their cursors: the first byte where the pictures part, with both
// screens; success when they never do.
::testing::AssertionResult SamePictureAllAlong(std::string_view bytes, VirtualTerminal& a, VirtualTerminal& b,
                                               int rows);

}  // namespace kv::e2e
