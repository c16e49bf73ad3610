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

bool IsCursorKey(uint8_t scanUpper) {
  switch (scanUpper) {
    case kScanRight: case kScanLeft: case kScanUp: case kScanDown: case kScanHome:
    case kScanEnd: case kScanPgUp: case kScanPgDn: case kScanInsert: case kScanDelete: return true;
    default: return false;
  }
}

// The scan code read as a letter and made upper case, as the keys have always been read:
// Ctrl-F4 (97, "a") acts as F7 (65, "A").
uint8_t ScanUpper(Key key) { return static_cast<uint8_t>(toupper(key.scan)); }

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
  for (std::optional<Key> k = LocalKey(s); k; k = LocalKey(s)) {
    if (k->Extended()) {
      uint8_t sc = ScanUpper(*k);
      if (sc == kScanF1 || sc == kScanF2 || sc == kScanF7 || sc == kScanF10) SysopFunctionKey(s, sc);
    }
  }
}

// The checks of every pass of a field's wait: inactivity, carrier, hang-up, the time left,
// the low-time warning (the cursor goes back to the field after it). Returns true when a
// sysop's chat has ended, which answers the field.
bool CheckOnEveryPass(DoorSession& s, int row, int column, TimeWarning warning) {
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
    if (warning) {
      warning(s);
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

enum class KeyWait { Typed, Again, CursorKey };

// One pass's key: the sysop's function keys act (a cursor key answers a local field, given
// in key), otherwise a character from the keyboard or the caller; with none, waits until
// the next second or the inactivity limit and asks for another pass.
KeyWait NextKey(DoorSession& s, Key& key) {
  std::optional<Key> k = LocalKey(s);
  if (k && k->Extended()) {
    const uint8_t sc = ScanUpper(*k);
    if (!SysopFunctionKey(s, sc) && s.display.localMode && IsCursorKey(sc)) {
      key = Key::Scan(sc);
      return KeyWait::CursorKey;
    }
    k.reset();
    if (s.time.chatEnded) return KeyWait::Again;
  }
  if (!k && !s.display.localMode) k = RemoteKey(s);
  if (k) {
    key = *k;
    return KeyWait::Typed;
  }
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
  if (echo == Echo::AtPosition) {
    SendToCaller(s, "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H" + std::string(1, c));
  } else {
    SendToCaller(s, std::string(1, c));
  }
}

}  // namespace

FieldAnswer InputField(DoorSession& s, int row, int col, int fg, int bg, int maxLen, KeyFilter filter, Echo echo,
                       std::string_view startText, TimeWarning warning) {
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
    if (CheckOnEveryPass(s, row, column, warning)) return FieldAnswer::EndOfChat();
    Key key;
    switch (NextKey(s, key)) {
      case KeyWait::CursorKey: return FieldAnswer::Cursor(key);
      case KeyWait::Again: continue;
      case KeyWait::Typed: break;
    }
    MarkActivity(s);
    const char c = static_cast<char>(key.code);
    switch (editor.Key(c)) {
      case LineEditor::Step::Ignored:
        break;
      case LineEditor::Step::Erased:
        --column;
        s.display.console.Write(s.display.localErase);
        SendToCaller(s, s.display.remoteErase);
        break;
      case LineEditor::Step::Done:
        return FieldAnswer::Typed(editor.Answer());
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

FieldAnswer GetKey(DoorSession& s, KeyFilter filter, TimeWarning warning) {
  return InputField(s, -1, -1, kSameColour, kSameColour, 1, filter, Echo::Here, {}, warning);
}

}  // namespace kv
