// The output layer draws every print on the local console and builds the same picture
// for the caller as ANSI sequences, sent in one piece per print: its colours, then its text.
#include "door/output.h"

#include <algorithm>

#include "door/caller_line.h"
#include "platform/console.h"

namespace kv {
namespace {

// Indexed by colour number, which is not the ANSI order: 1 is blue (34) and 4 is red (31). The
// dark half starts with 0, which resets all attributes, background included; the bright half
// starts with 1, which only adds bold.
constexpr const char* kFgSeq[16] = {"\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",
                                    "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
                                    "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
                                    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m"};
constexpr const char* kBgSeq[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                                   "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};

// Keeps the brightness and drops the hue: dark colours become light grey and bright ones white.
// Callers check the range first, since a negative number would also come out as light grey.
int MonoForeground(int fg) {
  if (fg == kBlack) return kBlack;
  if (fg <= kLightGrey) return kLightGrey;
  if (fg == kDarkGrey) return kDarkGrey;
  return kWhite;
}

// A value outside the range leaves that colour as it is, which lets the clear-screen code pass
// through here without effect.
void SetLocalColours(DoorSession& s, int fg, int bg) {
  if (fg >= 0 && fg <= 15) s.display.console.SetForeground(fg);
  if (bg >= 0 && bg <= 7) s.display.console.SetBackground(bg);
}

std::string CursorTo(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

// Sets the colours on the console and in the session, and gives the caller's sequences
// for them (none in local mode is sent; a clear clears the console's window).
std::string ColourBytes(DoorSession& s, int fg, int bg) {
  if (s.display.graphicsMode == GraphicsMode::Mono) {
    if (fg >= 0 && fg <= kWhite) fg = (fg == kBlack) ? (bg == kLightGrey ? kBlack : kLightGrey) : MonoForeground(fg);
    if (bg >= 0 && bg < kLightGrey) bg = kBlack;
  }
  const int givenFg = fg;
  std::string fgStr;
  if (fg >= 0) {
    if (fg <= 15) {
      s.display.currentFg = static_cast<int16_t>(fg);
      fgStr = kFgSeq[fg];
    } else if (fg == kClearScreen) {
      fgStr = "\x1b[2J";
    }
    // The foreground sequences reset the attributes, so a dark foreground re-sends the
    // background that was in force.
    if (!(fg >= 8 && fg <= 15) && bg == kSameColour && s.display.currentBg != 0) bg = s.display.currentBg;
  }
  std::string bgStr;
  if (bg >= 0 && bg <= 7) {
    s.display.currentBg = static_cast<int16_t>(bg);
    bgStr = kBgSeq[bg];
  }

  if (s.display.localDisplay == LocalDisplay::Colour) {
    SetLocalColours(s, givenFg, bg);
  } else {
    int lfg = (givenFg >= 0 && givenFg <= 15) ? MonoForeground(givenFg) : kSameColour;
    int lbg = (bg >= 0 && bg <= kLightGrey) ? (bg == kLightGrey ? kLightGrey : kBlack) : kSameColour;
    if (givenFg >= 0 && bg > 0) {
      lfg = kBlack;  // inverse video
      lbg = kLightGrey;
    }
    SetLocalColours(s, lfg, lbg);
  }

  if (givenFg == kClearScreen) {
    s.display.console.ClearWindow();
    return bgStr + fgStr;
  }
  return fgStr + bgStr;
}

}  // namespace

void ApplyColors(DoorSession& s, int fg, int bg) {
  const std::string bytes = ColourBytes(s, fg, bg);
  SendToCaller(s, bytes);  // with nothing to send, a lost caller still ends the session here
}

void ToggleColourAndMono(DoorSession& s) {
  s.display.graphicsMode =
      s.display.graphicsMode == GraphicsMode::Colour ? GraphicsMode::Mono : GraphicsMode::Colour;
}

void PrintAt(DoorSession& s, int row, int col, int fg, int bg, std::string_view text, LineEnd mode) {
  std::string bytes = ColourBytes(s, fg, bg);
  // A lone bell is not rung at a caller's: only a local session sounds it.
  if (!s.display.localMode && text.size() == 1 && text[0] == 7) text = {};
  if (row > 0) bytes += CursorTo(row, col);
  bytes += text;
  if (mode != LineEnd::Keep) bytes += "\r\n";
  SendToCaller(s, bytes);  // a lost caller ends the session before anything is drawn
  if (mode != LineEnd::WholeLineCallerOnly) {
    if (row > 0) {
      s.display.console.SetCursor(row, col);
      s.display.console.SetCursorVisible(false);
    }
    s.display.console.Write(text);
    if (mode == LineEnd::Both) s.display.console.Write("\r\n");
  }
}

void PrintHere(DoorSession& s, int fg, int bg, std::string_view text) {
  PrintAt(s, -1, -1, fg, bg, text, LineEnd::Keep);
}

void SkipColumns(DoorSession& s, int columns) {
  SendToCaller(s, "\x1b[" + std::to_string(columns) + "C");
  s.display.console.Write(std::string(static_cast<size_t>(std::clamp(columns, 0, Console::kCols)), ' '));
}

void ClearRows(DoorSession& s, int firstRow, int col, int lastRow) {
  col = std::clamp(col, 1, 80);
  for (int r = firstRow; r <= lastRow; ++r) {
    SendToCaller(s, "\x1b[" + std::to_string(r) + ";" + std::to_string(col) + "H\x1b[K");
    s.display.console.SetCursor(r, col);
    s.display.console.SetCursorVisible(false);
    s.display.console.Write(std::string(static_cast<size_t>(81 - col), ' '));
  }
}

// The clear request takes the place of a foreground colour, so plain colours need a call of their
// own before it. Row and column 1 then bring the cursor home, which the erase sequence alone need
// not do.
void ClearScreen(DoorSession& s, bool plainColoursFirst) {
  if (plainColoursFirst) ApplyColors(s, kLightGrey, kBlack);
  PrintAt(s, 1, 1, kClearScreen, kBlack, "");
}

// Groups from the right, with the sign set aside so that it does not count as a digit: "-1234567"
// has a head of 7 % 3 = 1 and gives "-1,234,567". For "123456" the remainder 0 becomes a head of
// 3, which avoids a leading comma.
std::string FormatThousands(std::string_view digits) {
  std::string sign;
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.remove_prefix(1);
  }
  if (digits.size() <= 3) return sign + std::string(digits);
  std::string out;
  size_t head = digits.size() % 3;
  if (head == 0) head = 3;
  out.append(digits.substr(0, head));
  for (size_t i = head; i < digits.size(); i += 3) {
    out.push_back(',');
    out.append(digits.substr(i, 3));
  }
  return sign + out;
}

// A negative count gives an empty string.
std::string Repeat(char ch, int count) { return std::string(static_cast<size_t>(std::max(count, 0)), ch); }

std::string RepeatGlyph(int code, int count) { return Repeat(static_cast<char>(code), count); }

}  // namespace kv
