// Input fields: the wait for a field's keys with the checks of every pass, and the drawing of
// what the line editor's steps say. The waits themselves are the caller line's.
#include "door/input.h"

#include <algorithm>
#include <cmath>

#include "door/caller_line.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/status_line.h"

namespace kv {
namespace {

constexpr int kInactivitySeconds = 300;

int32_t SecondsSince(DoorSession& s, int32_t then) {
  int32_t d = static_cast<int32_t>(DaySeconds(s)) - then;
  if (d < 0) d += 86400;  // the day turned
  return d;
}

// Acts on the sysop's function keys; returns true when the key was one of them.
bool SysopFunctionKey(DoorSession& s, uint8_t scanUpper) {
  switch (scanUpper) {
    case kScanF1: TimeUp(s); return true;
    case kScanF2: TimeDown(s); return true;
    case kScanF7: s.time.chatEnded = true; SysopChat(s); return true;
    case kScanF10: ForceBackToBbs(s);  // does not return
    case kScanAltK: ToggleKeyboardIndicator(s); return true;
    default: return false;
  }
}

const char* CursorKeyName(uint8_t scanUpper) {
  switch (scanUpper) {
    case kScanRight: return "ARROW_RT";
    case kScanLeft: return "ARROW_LF";
    case kScanUp: return "ARROW_UP";
    case kScanDown: return "ARROW_DN";
    case kScanHome: return "HOME";
    case kScanEnd: return "END";
    case kScanPgUp: return "PAGE_UP";
    case kScanPgDn: return "PAGE_DN";
    case kScanInsert: return "INSERT";
    case kScanDelete: return "DELETE";
    default: return nullptr;
  }
}

// The scan code read as a letter and made upper case, as the keys have always been read:
// Ctrl-F4 (97, "a") acts as F7 (65, "A").
uint8_t ScanUpper(const std::string& key) {
  return static_cast<uint8_t>(toupper(static_cast<unsigned char>(key[1])));
}

// The field as the wait begins: a default shown and the cursor after it, or a prompt text
// printed where the cursor stands, or blanks as wide as the field.
void DrawEmptyField(DoorSession& s, int row, int col, int fg, int bg, int maxLen, std::string_view startText) {
  if (!startText.empty() && row > 0) {
    std::string padded(startText);
    if (static_cast<int>(padded.size()) < maxLen) padded.append(static_cast<size_t>(maxLen) - padded.size(), ' ');
    PrintAt(s, row, col, fg, bg, padded, LineEnd::Keep);
    PrintAt(s, row, col + static_cast<int>(startText.size()), fg, bg, "", LineEnd::Keep);
    s.display.console.SetCursorVisible(true);
  } else if (!startText.empty()) {
    PrintHere(s, kSameColour, kSameColour, startText);
  } else if (maxLen > 1) {
    PrintAt(s, row, col, fg, bg, std::string(static_cast<size_t>(maxLen), ' '), LineEnd::Keep);
    PrintAt(s, row, col, fg, bg, "", LineEnd::Keep);
    s.display.console.SetCursorVisible(true);
  }
}

// Keys the sysop typed before the call never reach the field; the time and chat keys among
// them still act.
void DropSysopTypeAhead(DoorSession& s) {
  for (std::string k = LocalKey(s); !k.empty(); k = LocalKey(s)) {
    if (k[0] == 0 && k.size() == 2) {
      uint8_t sc = ScanUpper(k);
      if (sc == kScanF1 || sc == kScanF2 || sc == kScanF7 || sc == kScanF10) SysopFunctionKey(s, sc);
    }
  }
}

// The checks of every pass of a field's wait: inactivity, carrier, hang-up, the time left,
// the low-time warning (the cursor goes back to the field after it). Returns true when a
// sysop's chat has ended, which answers the field.
bool CheckOnEveryPass(DoorSession& s, int row, int column) {
  if (!s.display.localMode && SecondsSince(s, s.time.lastActivity) >= kInactivitySeconds) {
    PrintAt(s, 1, 1, kClearScreen, kBlack, "", LineEnd::Keep);
    PrintAt(s, 1, 1, kWhite, kSameColour, "No input in ", LineEnd::Keep);
    PrintHere(s, kRed, kSameColour, "5");
    PrintHere(s, kWhite, kSameColour, " minutes! ");
    throw SessionEnd{ExitReason::NoInputTimeOut};
  }
  CheckCarrier(s);
  CheckLocalHangup(s);
  UpdateTimeLeft(s, false, false);
  if (s.time.lowTimeWarning) {
    int16_t keptFg = s.display.currentFg, keptBg = s.display.currentBg;
    if (s.showTimeWarning) {
      s.showTimeWarning(s);
    } else {
      s.time.lowTimeWarning = false;
    }
    s.display.currentFg = keptFg;
    s.display.currentBg = keptBg;
    PrintAt(s, row, column, keptFg, keptBg, "", LineEnd::Keep);
    s.display.console.SetCursorVisible(true);
  }
  if (s.time.chatEnded) {
    s.time.chatEnded = false;
    return true;
  }
  return false;
}

enum class KeyWait { Key, Again, Answered };

// One pass's key: the sysop's function keys act (a cursor key answers a local field with its
// name, given in key), otherwise a key from the keyboard or the caller; with none, waits
// until the next second or the inactivity limit and asks for another pass.
KeyWait NextKey(DoorSession& s, std::string& key) {
  std::string k = LocalKey(s);
  if (k.size() == 2 && k[0] == 0) {
    uint8_t sc = ScanUpper(k);
    if (!SysopFunctionKey(s, sc) && s.display.localMode) {
      if (const char* name = CursorKeyName(sc)) {
        key = name;
        return KeyWait::Answered;
      }
    }
    k.clear();
    if (s.time.chatEnded) return KeyWait::Again;
  }
  key = !k.empty() ? k : (s.display.localMode ? std::string() : RemoteKey(s));
  if (!key.empty()) return KeyWait::Key;
  double untilTimeout = kInactivitySeconds - SecondsSince(s, s.time.lastActivity);
  double frac = DaySeconds(s);
  double toNextSecond = 1.0 - (frac - std::floor(frac)) + 0.001;
  double wait = s.display.localMode ? toNextSecond : std::min(toNextSecond, std::max(untilTimeout, 0.0));
  WaitForKeys(s, wait);
  return KeyWait::Again;
}

// Shows a typed character on both screens; the caller gets a cursor position with it when
// the field asks for that.
void EchoTyped(DoorSession& s, int row, int column, char c, Echo echo) {
  s.display.console.SetCursor(row, column);
  s.display.console.SetCursorVisible(true);
  s.display.console.Put(static_cast<uint8_t>(c));
  if (s.display.localMode) return;
  CheckCarrier(s);
  if (echo == Echo::AtPosition) {
    SendToCaller(s, "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H" + std::string(1, c));
  } else {
    SendToCaller(s, std::string(1, c));
  }
}

}  // namespace

std::string InputField(DoorSession& s, int row, int col, int fg, int bg, int maxLen, KeyFilter filter, Echo echo,
                       std::string_view startText) {
  ApplyColors(s, fg, bg);
  LineEditor editor(row > 0 ? std::string(startText) : std::string(), maxLen, filter);
  DrawEmptyField(s, row, col, fg, bg, maxLen, startText);
  if (row <= 0) {
    row = s.display.console.CursorRow();
    col = s.display.console.CursorCol();
  }
  int column = col + static_cast<int>(editor.Text().size());
  MarkActivity(s);
  LookAgain(s);  // keys that came while the screen was drawn
  DropSysopTypeAhead(s);

  for (;;) {
    if (CheckOnEveryPass(s, row, column)) return "END_CHAT";
    std::string key;
    switch (NextKey(s, key)) {
      case KeyWait::Answered: return key;
      case KeyWait::Again: continue;
      case KeyWait::Key: break;
    }
    MarkActivity(s);
    const char c = key[0];
    switch (editor.Key(c)) {
      case LineEditor::Step::Ignored:
        break;
      case LineEditor::Step::Erased:
        --column;
        s.display.console.Write(s.display.localErase);
        if (!s.display.localMode) SendToCaller(s, s.display.remoteErase);
        break;
      case LineEditor::Step::Done:
        return editor.Answer();
      case LineEditor::Step::Typed:
        if (editor.DroppedDefault() > 0) {
          PrintAt(s, row, col, kSameColour, kSameColour, std::string(editor.DroppedDefault(), ' '), LineEnd::Keep);
          PrintAt(s, row, col, kSameColour, kSameColour, "", LineEnd::Keep);
          column = col;
        }
        EchoTyped(s, row, column, c, echo);
        ++column;
        break;
    }
  }
}

std::string GetKey(DoorSession& s, KeyFilter filter, std::string_view prompt) {
  return InputField(s, -1, -1, kSameColour, kSameColour, 1, filter, Echo::Here, prompt);
}

}  // namespace kv
