/*
 * Turns a stream of terminal bytes into a screen that tests read cell by cell, with libvterm doing
 * the emulation. Feed logs the bytes, takes out telnet commands if asked, makes UTF-8 of code page
 * 437 input and passes the result on; Cell reads the picture back as PC codes and colours, and
 * RowText and Dump build on it. The telnet and escape states live in the object, so a sequence may
 * be split between calls of Feed. Rows and columns are 1-based for callers and 0-based in
 * libvterm.
 */
#include "tests/testing/virtual_terminal.h"

#include <vterm.h>

#include <array>
#include <climits>
#include <cstdio>
#include <optional>

#include "tests/testing/cp437_glyphs.h"

namespace kv::e2e {
namespace {

// ANSI colour number -> PC colour number (the PC swaps red/blue and yellow/cyan).
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int r, g, b;
};
// The PC's own palette, for terminals that are sent RGB or 256-colour sequences.
constexpr std::array<Rgb, 16> kVga = {{{0, 0, 0}, {0, 0, 170}, {0, 170, 0}, {0, 170, 170},
                                       {170, 0, 0}, {170, 0, 170}, {170, 85, 0}, {170, 170, 170},
                                       {85, 85, 85}, {85, 85, 255}, {85, 255, 85}, {85, 255, 255},
                                       {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}}};

// Picks the palette entry with the smallest squared distance. Only a strictly smaller distance
// replaces the best so far, so on a tie the lower colour number stays. {255, 255, 85} meets entry
// 14 at distance 0.
int NearestPc(Rgb c) {
  int best = 0;
  long bestDistance = LONG_MAX;
  for (int i = 0; i < 16; ++i) {
    long dr = c.r - kVga[i].r, dg = c.g - kVga[i].g, db = c.b - kVga[i].b;
    long d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

// xterm's 256-colour palette from 16 up: a 6x6x6 cube, then 24 greys.
Rgb Xterm256(int idx) {
  if (idx >= 232) {
    // Index 232 gives the grey 8 and index 255 gives 8 + 10 * 23 = 238.
    int v = 8 + 10 * (idx - 232);
    return {v, v, v};
  }
  idx -= 16;
  // The six levels are 0, 95, 135, 175, 215 and 255. Index 196 becomes 180 after the subtraction;
  // 180 / 36 is 5 and the other two digits are 0, which gives {255, 0, 0}.
  auto level = [](int n) { return n == 0 ? 0 : 55 + 40 * n; };
  return {level(idx / 36), level(idx / 6 % 6), level(idx % 6)};
}

// The default colours are tested first because libvterm marks them with a flag on top of an
// ordinary indexed or RGB value. Bold brightens only a foreground that is the default or one of
// the eight base colours.
int PcColour(const VTermColor& c, bool foreground, bool bold) {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&c)) return bold ? 15 : 7;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    int idx = c.indexed.idx;
    // Bold red is index 1, so 4 + 8 = 12. Bright yellow, index 11, is 6 + 8 = 14 in the branch
    // below, whether bold or not.
    if (idx < 8) return kAnsiToPc[idx] + (foreground && bold ? 8 : 0);
    if (idx < 16) return kAnsiToPc[idx - 8] + 8;
    return NearestPc(Xterm256(idx));
  }
  return NearestPc({c.rgb.red, c.rgb.green, c.rgb.blue});
}

}  // namespace

VirtualTerminal::VirtualTerminal(Encoding encoding, Shape shape) : encoding_(encoding), shape_(shape) {
  vt_ = vterm_new(shape_.rows, kCols);
  // Our own translation makes UTF-8 of the caller's bytes, so libvterm always reads UTF-8.
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VirtualTerminal::OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm keeps the pointer to this table and does not copy it, so the table must outlive every
  // terminal. One static table serves them all, as the user pointer tells the objects apart.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb{};
    // The lambda bridges libvterm's types to the plain int and void* of OnTermProp, which let the
    // header do without vterm.h.
    cb.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      return OnTermProp(prop, val, user);
    };
    cb.bell = &VirtualTerminal::OnBell;
    return cb;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // The sysop's xterm switches to its alternate screen and back; the caller's has none.
  vterm_screen_enable_altscreen(screen_, encoding == Encoding::Utf8 ? 1 : 0);
  // The callbacks are set before the reset, so the properties it sets already reach
  // cursorVisible_.
  vterm_screen_reset(screen_, 1);
}

VirtualTerminal::~VirtualTerminal() { vterm_free(vt_); }

int VirtualTerminal::OnTermProp(int prop, void* value, void* user) {
  auto* self = static_cast<VirtualTerminal*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = static_cast<VTermValue*>(value)->boolean;
  return 1;
}

int VirtualTerminal::OnBell(void* user) {
  ++static_cast<VirtualTerminal*>(user)->bells_;
  return 1;
}

void VirtualTerminal::OnOutput(const char* s, size_t len, void* user) {
  auto* self = static_cast<VirtualTerminal*>(user);
  if (self->reply_) self->reply_(std::string_view(s, len));
}

// Passes on only the data bytes. FF FB 01 41 runs through Iac and Option back to Data and leaves
// just "A"; FF FF leaves a single FF; what stands between FF FA and FF F0 is dropped.
std::string VirtualTerminal::TelnetFilter(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    switch (telnetState_) {
      case TelnetState::Data:
        if (b == 255) telnetState_ = TelnetState::Iac;
        else out += ch;
        break;
      case TelnetState::Iac:
        if (b == 255) out += ch, telnetState_ = TelnetState::Data;  // escaped 255
        else if (b >= 251) telnetState_ = TelnetState::Option;      // WILL WONT DO DONT
        else if (b == 250) telnetState_ = TelnetState::Sub;         // SB
        else telnetState_ = TelnetState::Data;
        break;
      case TelnetState::Option:
        telnetState_ = TelnetState::Data;
        break;
      case TelnetState::Sub:
        if (b == 255) telnetState_ = TelnetState::SubIac;
        break;
      case TelnetState::SubIac:
        // Only 240 ends the block. A doubled 255 inside it therefore counts as part of the block
        // and does not end it early.
        telnetState_ = b == 240 ? TelnetState::Data : TelnetState::Sub;  // SE
        break;
    }
  }
  return out;
}

// Follows escape sequences just far enough to know which bytes are text. Bytes inside a sequence
// go through unchanged; only those met in the Normal state can become glyphs.
std::string VirtualTerminal::TranslateCp437(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    switch (escState_) {
      case EscState::Normal:
        if (b == 27) {
          out += ch;
          escState_ = EscState::Esc;
        } else if (b == 7 || b == 8 || b == 9 || b == 10 || b == 13 || (b >= 32 && b < 127)) {
          out += ch;
        } else if (b == 12) {
          out += "\x1b[2J\x1b[H";
        } else if (b != 0) {
          out += GlyphUtf8(b);
        }
        break;
      case EscState::Esc:
        out += ch;
        csiParams_.clear();
        // Any byte but '[' ends the sequence here, so ESC 7, for one, is over after two bytes.
        escState_ = b == '[' ? EscState::Csi : EscState::Normal;
        break;
      case EscState::Csi:
        out += ch;
        if (b >= 0x40 && b <= 0x7E) {
          // csiParams_ holds what came between '[' and the final byte. ESC [2J leaves "2" and gets
          // the homing added; ESC [J leaves it empty and the cursor stays.
          if (b == 'J' && csiParams_ == "2") out += "\x1b[H";  // ED 2 homes, as ANSI.SYS
          escState_ = EscState::Normal;
        } else {
          csiParams_ += ch;
        }
        break;
    }
  }
  return out;
}

void VirtualTerminal::Feed(std::string_view bytes) {
  raw_.append(bytes);
  std::string shown = telnet_ ? TelnetFilter(bytes) : std::string(bytes);
  // This path gets the bytes untranslated, because it translates them itself one at a time; doing
  // it twice would break every byte above 127.
  if (shape_.wrapAtOnce && encoding_ == Encoding::Cp437) return WriteWrappingAtOnce(shown);
  if (encoding_ == Encoding::Cp437) shown = TranslateCp437(shown);
  vterm_input_write(vt_, shown.data(), shown.size());
}

void VirtualTerminal::WriteWrappingAtOnce(std::string_view bytes) {
  // libvterm keeps a character printed into the last column pending; here the cursor then
  // goes on to the next line before anything else comes.
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    // Must be worked out before TranslateCp437 runs, which moves escState_ on. The bytes left out
    // are those that print nothing in the Normal state.
    const bool glyph = escState_ == EscState::Normal && b != 0 && b != 7 && b != 8 && b != 9 && b != 10 &&
                       b != 12 && b != 13 && b != 27;
    // The position before the byte decides. A glyph printed in column 79 also leaves the cursor in
    // column 80, so the position afterwards could not tell it from one that filled the last
    // column.
    VTermPos before{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &before);
    const std::string shown = TranslateCp437(std::string_view(&ch, 1));
    vterm_input_write(vt_, shown.data(), shown.size());
    if (glyph && before.col == kCols - 1) vterm_input_write(vt_, "\r\n", 2);
  }
}

CellInfo VirtualTerminal::Cell(int row, int col) const {
  CellInfo info;
  if (row < 1 || row > shape_.rows || col < 1 || col > kCols) return info;
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  info.glyph = cell.chars[0];
  int code = CodeOfGlyph(info.glyph);
  info.ch = code < 0 ? '?' : static_cast<uint8_t>(code);
  info.fg = PcColour(cell.fg, true, cell.attrs.bold);
  info.bg = PcColour(cell.bg, false, false);
  // Swapped after the conversion to PC colours: red on black with reverse set comes out as 0 on 4.
  if (cell.attrs.reverse) std::swap(info.fg, info.bg);
  return info;
}

CursorInfo VirtualTerminal::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1, cursorVisible_};
}

std::string VirtualTerminal::RowText(int row) const {
  std::string text;
  for (int col = 1; col <= kCols; ++col) text += static_cast<char>(Cell(row, col).ch);
  return text;
}

std::string VirtualTerminal::Dump(std::string_view title) const {
  CursorInfo cur = Cursor();
  std::string out = "---- " + std::string(title) + " (cursor " + std::to_string(cur.row) + "," +
                    std::to_string(cur.col) + (cur.visible ? "" : ", hidden") + ") ----\n";
  for (int row = 1; row <= shape_.rows; ++row) {
    // The glyphs as shown, so that one no code page 437 code has still reads right.
    std::string text;
    // Counted in bytes, not columns, as a glyph may take several bytes in UTF-8. It marks the end
    // of the last glyph that is not blank.
    size_t kept = 0;
    for (int col = 1; col <= kCols; ++col) {
      char32_t glyph = Cell(row, col).glyph;
      AppendUtf8(text, glyph == 0 ? U' ' : glyph);
      if (glyph != 0 && glyph != U' ') kept = text.size();
    }
    text.resize(kept);
    char label[16];
    snprintf(label, sizeof label, "%2d|", row);
    out += label + text + "\n";
  }
  return out;
}

::testing::AssertionResult SamePictureAllAlong(std::string_view bytes, VirtualTerminal& a, VirtualTerminal& b,
                                               int rows) {
  // Gives the first differing cell in reading order, or nothing. Cells are compared by code and
  // colours, not by glyph, so two different glyphs that both read as '?' count as the same.
  auto parted = [&](size_t at) -> std::optional<std::string> {
    for (int row = 1; row <= rows; ++row) {
      for (int col = 1; col <= VirtualTerminal::kCols; ++col) {
        if (!(a.Cell(row, col) == b.Cell(row, col))) {
          return "the pictures part at row " + std::to_string(row) + ", column " + std::to_string(col) + " after byte " +
                 std::to_string(at) + " of " + std::to_string(bytes.size()) + "\n" + a.Dump("the first terminal") +
                 b.Dump("the second terminal");
        }
      }
    }
    return std::nullopt;
  };
  size_t from = 0;
  // Runs one past the last byte so that the final piece is fed too. A piece stops before the
  // control byte, which opens the next one: "ab\r\nc" is fed as "ab", "\r" and "\nc", with a
  // comparison after each.
  for (size_t at = 0; at <= bytes.size(); ++at) {
    if (at < bytes.size() && bytes[at] != 27 && bytes[at] != '\r' && bytes[at] != '\n') continue;
    a.Feed(bytes.substr(from, at - from));
    b.Feed(bytes.substr(from, at - from));
    from = at;
    if (auto why = parted(at)) return ::testing::AssertionFailure() << *why;
  }
  const CursorInfo ca = a.Cursor(), cb = b.Cursor();
  if (!(ca == cb)) {
    return ::testing::AssertionFailure() << "the cursors part at the end: " << ca.row << "," << ca.col << " and "
                                         << cb.row << "," << cb.col;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kv::e2e
