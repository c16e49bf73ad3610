// Input: every wait of the program for a key runs here. A wait blocks in poll until a key,
// a received byte, a hang-up or the next second (for the minute display and the limits).
#include "door/input.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "door/caller_line.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/status_line.h"
#include "platform/clock.h"

namespace kv {
namespace {

constexpr int kInactivitySeconds = 300;

int32_t NowSeconds() { return static_cast<int32_t>(SecondsSinceMidnight()); }

int32_t SecondsSince(int32_t then) {
  int32_t d = NowSeconds() - then;
  if (d < 0) d += 86400;  // the day turned
  return d;
}

bool Accepted(KeyFilter filter, char key) {
  char k = static_cast<char>(toupper(static_cast<unsigned char>(key)));
  switch (filter) {
    case KeyFilter::LettersDigits: return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z') || k == ' ';
    case KeyFilter::Letters: return (k >= 'A' && k <= 'Z') || k == ' ';
    case KeyFilter::Digits: return k >= '0' && k <= '9';
    case KeyFilter::Any: return true;
  }
  return true;
}

bool IsErase(char key) { return key == 8 || key == 7 || key == 127; }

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

}  // namespace

void InputField(DoorSession& s, int row, int col, int fg, int bg, int maxLen, KeyFilter filter, Echo echo) {
  ApplyColors(s, fg, bg);
  std::string buffer;
  bool defaultStands = false;
  if (!s.outText.empty() && row > 0) {
    buffer = s.outText;
    std::string shown = buffer;
    if (static_cast<int>(shown.size()) < maxLen) shown.append(static_cast<size_t>(maxLen) - shown.size(), ' ');
    PrintAt(s, row, col, fg, bg, shown, LineEnd::Keep);
    PrintAt(s, row, col + static_cast<int>(buffer.size()), fg, bg, LineEnd::Keep);
    s.display.console.SetCursorVisible(true);
    defaultStands = true;
  } else if (!s.outText.empty()) {
    PrintHere(s, kSameColour, kSameColour);
  } else if (maxLen > 1) {
    PrintAt(s, row, col, fg, bg, std::string(static_cast<size_t>(maxLen), ' '), LineEnd::Keep);
    PrintAt(s, row, col, fg, bg, LineEnd::Keep);
    s.display.console.SetCursorVisible(true);
  }
  if (row <= 0) {
    row = s.display.console.CursorRow();
    col = s.display.console.CursorCol();
  }
  int column = col + static_cast<int>(buffer.size());
  MarkActivity(s);

  // Keys the sysop typed before the call never reach the field.
  for (std::string k = LocalKey(s); !k.empty(); k = LocalKey(s)) {
    if (k[0] == 0 && k.size() == 2) {
      uint8_t sc = ScanUpper(k);
      if (sc == kScanF1 || sc == kScanF2 || sc == kScanF7 || sc == kScanF10) SysopFunctionKey(s, sc);
    }
  }

  for (;;) {
    if (!s.display.localMode && SecondsSince(s.time.lastActivity) >= kInactivitySeconds) {
      PrintAt(s, 1, 1, kClearScreen, kBlack, LineEnd::Keep);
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
      PrintAt(s, row, column, keptFg, keptBg, LineEnd::Keep);
      s.display.console.SetCursorVisible(true);
    }
    if (s.time.chatEnded) {
      s.time.chatEnded = false;
      s.lastInput = "END_CHAT";
      return;
    }

    std::string k = LocalKey(s);
    if (k.size() == 2 && k[0] == 0) {
      uint8_t sc = ScanUpper(k);
      if (!SysopFunctionKey(s, sc) && s.display.localMode) {
        if (const char* name = CursorKeyName(sc)) {
          s.lastInput = name;
          return;
        }
      }
      k.clear();
      if (s.time.chatEnded) continue;
    }
    std::string key = !k.empty() ? k : (s.display.localMode ? std::string() : RemoteKey(s));
    if (key.empty()) {
      double untilTimeout = kInactivitySeconds - SecondsSince(s.time.lastActivity);
      double frac = SecondsSinceMidnight();
      double toNextSecond = 1.0 - (frac - std::floor(frac)) + 0.001;
      double wait = s.display.localMode ? toNextSecond : std::min(toNextSecond, std::max(untilTimeout, 0.0));
      WaitForKeys(s, wait);
      continue;
    }
    MarkActivity(s);
    char c = key[0];

    if (maxLen > 1 && IsErase(c)) {
      defaultStands = false;
      if (!buffer.empty()) {
        buffer.pop_back();
        --column;
        s.display.console.Write(s.display.localErase);
        if (!s.display.localMode) SendToCaller(s, s.display.remoteErase);
      }
      continue;
    }
    if (c == '\r') {
      s.lastInput = maxLen > 1 ? buffer : std::string("\r");
      return;
    }
    if (!Accepted(filter, c)) continue;
    if (maxLen <= 1) {
      s.lastInput = key;
      return;
    }
    if (defaultStands) {
      PrintAt(s, row, col, kSameColour, kSameColour, std::string(buffer.size(), ' '), LineEnd::Keep);
      PrintAt(s, row, col, kSameColour, kSameColour, LineEnd::Keep);
      column = col;
      buffer.clear();
      defaultStands = false;
    }
    if (static_cast<int>(buffer.size()) >= maxLen) continue;
    buffer.push_back(c);
    s.display.console.SetCursor(row, column);
    s.display.console.SetCursorVisible(true);
    s.display.console.Put(static_cast<uint8_t>(c));
    if (!s.display.localMode) {
      CheckCarrier(s);
      if (echo == Echo::AtPosition) {
        SendToCaller(s, "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H" + std::string(1, c));
      } else {
        SendToCaller(s, std::string(1, c));
      }
    }
    ++column;
  }
}

void GetKey(DoorSession& s, KeyFilter filter) { InputField(s, -1, -1, kSameColour, kSameColour, 1, filter, Echo::Here); }

}  // namespace kv
