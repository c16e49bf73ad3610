// Input: every wait of the program for a key runs here. A wait blocks in poll until a key,
// a received byte, a hang-up or the next second (for the minute display and the limits).
#include "door/input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "door/output.h"
#include "door/session_end.h"
#include "door/status_line.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/signals.h"
#include "platform/wait.h"

namespace kv {
namespace {

constexpr int kInactivitySeconds = 300;

int32_t NowSeconds() { return static_cast<int32_t>(SecondsSinceMidnight()); }

int32_t SecondsSince(int32_t then) {
  int32_t d = NowSeconds() - then;
  if (d < 0) d += 86400;  // the day turned
  return d;
}

bool Accepted(int filter, char key) {
  char k = static_cast<char>(toupper(static_cast<unsigned char>(key)));
  switch (filter) {
    case 1: return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z') || k == ' ';
    case 2: return (k >= 'A' && k <= 'Z') || k == ' ';
    case 3: return k >= '0' && k <= '9';
    default: return true;
  }
}

bool IsErase(char key) { return key == 8 || key == 7 || key == 127; }

// Reads what the keyboard terminal has; a closed terminal means no more local keys.
void ReadKeyboard(DoorSession& s) {
  if (s.keyboardFd < 0) return;
  for (;;) {
    pollfd p{s.keyboardFd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (p.revents & (POLLERR | POLLNVAL)) {
      s.keyboardFd = -1;
      return;
    }
    char buf[256];
    ssize_t n = read(s.keyboardFd, buf, sizeof buf);
    if (n > 0) {
      s.keys.Feed(std::string_view(buf, static_cast<size_t>(n)), MonotonicSeconds());
      if (n < static_cast<ssize_t>(sizeof buf)) return;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    s.keyboardFd = -1;  // end of file or a failed terminal
    return;
  }
}

// Acts on the sysop's function keys; returns true when the key was one of them.
bool SysopFunctionKey(DoorSession& s, char scanUpper) {
  switch (scanUpper) {
    case ';': TimeUp(s); return true;
    case '<': TimeDown(s); return true;
    case 'A': s.chatEnded = true; SysopChat(s); return true;
    case 'D': ForceBackToBbs(s);  // does not return
    case '%': ToggleKeyboardIndicator(s); return true;
    default: return false;
  }
}

const char* CursorKeyName(char scanUpper) {
  switch (scanUpper) {
    case 'M': return "ARROW_RT";
    case 'K': return "ARROW_LF";
    case 'H': return "ARROW_UP";
    case 'P': return "ARROW_DN";
    case 'G': return "HOME";
    case 'O': return "END";
    case 'I': return "PAGE_UP";
    case 'Q': return "PAGE_DN";
    case 'R': return "INSERT";
    case 'S': return "DELETE";
    default: return nullptr;
  }
}

char ScanUpper(const std::string& key) {
  return static_cast<char>(toupper(static_cast<unsigned char>(key[1])));
}

// Collects a UTF-8 character byte by byte. Returns 1 with the code page 437 code in out
// when one is complete and has a code, 0 while it is incomplete or has none (dropped).
int FeedUtf8(std::string& pending, uint8_t b, char& out) {
  if (b < 0x80) {
    pending.clear();
    out = static_cast<char>(b);
    return 1;
  }
  if ((b & 0xC0) != 0x80) {
    pending.assign(1, static_cast<char>(b));
    return 0;
  }
  if (pending.empty()) return 0;  // a stray continuation byte
  pending.push_back(static_cast<char>(b));
  uint8_t lead = static_cast<uint8_t>(pending[0]);
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (need == 0 || pending.size() > need) {
    pending.clear();
    return 0;
  }
  if (pending.size() < need) return 0;
  char32_t ch = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < need; ++i) ch = (ch << 6) | (static_cast<uint8_t>(pending[i]) & 0x3F);
  pending.clear();
  int code = UnicodeToCp437(ch);
  if (code < 0) return 0;
  out = static_cast<char>(code);
  return 1;
}

}  // namespace

// The sysop's terminal speaks UTF-8 (the console is shown that way), so its characters are
// turned back into code page 437 like a UTF-8 caller's.
std::string LocalKey(DoorSession& s) {
  ReadKeyboard(s);
  for (;;) {
    auto k = s.keys.Next(MonotonicSeconds());
    if (!k) return "";
    if (k->Extended() || k->code < 0x80) {
      s.localUtf8Pending.clear();
      return k->Text();
    }
    char out;
    if (FeedUtf8(s.localUtf8Pending, k->code, out)) return std::string(1, out);
  }
}

std::string RemoteKey(DoorSession& s) {
  if (s.localMode || !s.line) return "";
  if (!s.utf8Mode) {
    int b = s.line->ReadByte();
    return b < 0 ? std::string() : std::string(1, static_cast<char>(b));
  }
  // UTF-8 callers: a character that code page 437 has comes back as its code; others are
  // dropped.
  for (;;) {
    int b = s.line->ReadByte();
    if (b < 0) return "";
    char out;
    if (FeedUtf8(s.utf8Pending, static_cast<uint8_t>(b), out)) return std::string(1, out);
  }
}

void MarkActivity(DoorSession& s) { s.lastActivity = NowSeconds(); }

void WaitForKeys(DoorSession& s, double timeoutSeconds) {
  double deadline = s.keys.Deadline();
  if (deadline >= 0) {
    double untilEsc = std::max(0.0, deadline - MonotonicSeconds());
    if (timeoutSeconds < 0 || untilEsc < timeoutSeconds) timeoutSeconds = untilEsc;
  }
  int lineFd = -1;
  if (!s.localMode && s.line && !s.line->CarrierLost()) lineFd = s.line->PollFd();
  // Only after the carrier check, which reads ahead: a key it took in waits in the line's
  // buffer, where a poll of the descriptor would not see it until the timeout.
  if (!s.localMode && s.line && s.line->HasByte()) return;
  // Keys come in bursts (a caller typing, a terminal's sequence): the sysop's screen is
  // brought up to date when a burst pauses, so that the next key of a burst is answered
  // without waiting for the redraw of the last one.
  if (s.renderer && s.console.Version() != s.refreshedVersion) {
    constexpr double kBurstGap = 0.002;
    double first = timeoutSeconds < 0 ? kBurstGap : std::min(timeoutSeconds, kBurstGap);
    if (WaitForInput(s.keyboardFd, lineFd, first) != WakeReason::Timeout) return;
    if (timeoutSeconds >= 0) timeoutSeconds = std::max(0.0, timeoutSeconds - first);
  }
  RefreshConsole(s);
  WaitForInput(s.keyboardFd, lineFd, timeoutSeconds);
}

void InputField(DoorSession& s, int row, int col, int fg, int bg, int maxLen, int filter, int echoMode) {
  ApplyColors(s, fg, bg);
  std::string buffer;
  bool defaultStands = false;
  if (!s.outText.empty() && row > 0) {
    buffer = s.outText;
    std::string shown = buffer;
    if (static_cast<int>(shown.size()) < maxLen) shown.append(static_cast<size_t>(maxLen) - shown.size(), ' ');
    PrintAt(s, row, col, fg, bg, shown, 0);
    PrintAt(s, row, col + static_cast<int>(buffer.size()), fg, bg, 0);
    s.console.SetCursorVisible(true);
    defaultStands = true;
  } else if (!s.outText.empty()) {
    PrintHere(s, -1, -1);
  } else if (maxLen > 1) {
    PrintAt(s, row, col, fg, bg, std::string(static_cast<size_t>(maxLen), ' '), 0);
    PrintAt(s, row, col, fg, bg, 0);
    s.console.SetCursorVisible(true);
  }
  if (row <= 0) {
    row = s.console.CursorRow();
    col = s.console.CursorCol();
  }
  int column = col + static_cast<int>(buffer.size());
  MarkActivity(s);

  // Keys the sysop typed before the call never reach the field.
  for (std::string k = LocalKey(s); !k.empty(); k = LocalKey(s)) {
    if (k[0] == 0 && k.size() == 2) {
      char sc = ScanUpper(k);
      if (sc == ';' || sc == '<' || sc == 'A' || sc == 'D') SysopFunctionKey(s, sc);
    }
  }

  for (;;) {
    if (!s.localMode && SecondsSince(s.lastActivity) >= kInactivitySeconds) {
      PrintAt(s, 1, 1, 16, 0, 0);
      PrintAt(s, 1, 1, 15, -1, "No input in ", 0);
      PrintHere(s, 4, -1, "5");
      PrintHere(s, 15, -1, " minutes! ");
      throw SessionEnd{ExitReason::NoInputTimeOut};
    }
    CheckCarrier(s);
    CheckLocalHangup(s);
    UpdateTimeLeft(s, false, false);
    if (s.lowTimeWarning) {
      int16_t keptFg = s.currentFg, keptBg = s.currentBg;
      if (s.showTimeWarning) {
        s.showTimeWarning(s);
      } else {
        s.lowTimeWarning = false;
      }
      s.currentFg = keptFg;
      s.currentBg = keptBg;
      PrintAt(s, row, column, keptFg, keptBg, 0);
      s.console.SetCursorVisible(true);
    }
    if (s.chatEnded) {
      s.chatEnded = false;
      s.lastInput = "END_CHAT";
      return;
    }

    std::string k = LocalKey(s);
    if (k.size() == 2 && k[0] == 0) {
      char sc = ScanUpper(k);
      if (!SysopFunctionKey(s, sc) && s.localMode) {
        if (const char* name = CursorKeyName(sc)) {
          s.lastInput = name;
          return;
        }
      }
      k.clear();
      if (s.chatEnded) continue;
    }
    std::string key = !k.empty() ? k : (s.localMode ? std::string() : RemoteKey(s));
    if (key.empty()) {
      double untilTimeout = kInactivitySeconds - SecondsSince(s.lastActivity);
      double frac = SecondsSinceMidnight();
      double toNextSecond = 1.0 - (frac - std::floor(frac)) + 0.001;
      double wait = s.localMode ? toNextSecond : std::min(toNextSecond, std::max(untilTimeout, 0.0));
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
        s.console.Write(s.localErase);
        if (!s.localMode) SendToCaller(s, s.remoteErase);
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
      PrintAt(s, row, col, -1, -1, std::string(buffer.size(), ' '), 0);
      PrintAt(s, row, col, -1, -1, 0);
      column = col;
      buffer.clear();
      defaultStands = false;
    }
    if (static_cast<int>(buffer.size()) >= maxLen) continue;
    buffer.push_back(c);
    s.console.SetCursor(row, column);
    s.console.SetCursorVisible(true);
    s.console.Put(static_cast<uint8_t>(c));
    if (!s.localMode) {
      CheckCarrier(s);
      if (echoMode == 1) {
        SendToCaller(s, "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H" + std::string(1, c));
      } else {
        SendToCaller(s, std::string(1, c));
      }
    }
    ++column;
  }
}

void GetKey(DoorSession& s, int filter) { InputField(s, -1, -1, -1, -1, 1, filter, 0); }

void FlushInput(DoorSession& s) {
  do {
    s.lastInput.clear();
    CheckCarrier(s);
    CheckLocalHangup(s);
    s.lastInput = LocalKey(s);
    if (!s.localMode) s.lastInput = RemoteKey(s);
  } while (!s.lastInput.empty());
}

void Pause(DoorSession& s, double seconds, bool abortable) {
  if (abortable) FlushInput(s);
  double now = SecondsSinceMidnight();
  double end = now + seconds;
  if (end > 86400) {
    // The pause runs past midnight: wait for the clock to turn, then on to the rest.
    end -= 86400;
    double prev = now;
    for (;;) {
      RefreshConsole(s);
      SleepSeconds(std::clamp(86400.0 - prev, 0.001, 1.0));
      double t = SecondsSinceMidnight();
      if (t < prev) break;
      prev = t;
    }
  }
  for (;;) {
    now = SecondsSinceMidnight();
    if (now >= end) return;
    if (abortable) {
      s.lastInput = LocalKey(s);
      if (!s.localMode) s.lastInput = RemoteKey(s);
      if (!s.lastInput.empty()) return;
      WaitForKeys(s, end - now);
    } else {
      RefreshConsole(s);
      SleepSeconds(end - now);
    }
  }
}

}  // namespace kv
