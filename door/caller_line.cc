// The caller's line: sending, receiving, waiting, the activity mark and the carrier check.
#include "door/caller_line.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "door/session_end.h"
#include "platform/cp437.h"
#include "platform/signals.h"

namespace kv {
namespace {

// Code page 437 text to UTF-8 for callers whose terminal speaks it; escape sequences and the
// control codes the program sends (bell, backspace, line ends, ESC) pass unchanged.
std::string ToUtf8Line(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b == 27) {
      size_t j = i + 1;
      if (j < bytes.size() && bytes[j] == '[') {
        ++j;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
        if (j < bytes.size()) ++j;
      } else if (j < bytes.size()) {
        ++j;
      }
      out.append(bytes.substr(i, j - i));
      i = j;
      continue;
    }
    if ((b >= 32 && b < 127) || b == 0 || b == 7 || b == 8 || b == 10 || b == 13) {
      out.push_back(static_cast<char>(b));
    } else {
      out.append(Cp437ToUtf8(b));
    }
    ++i;
  }
  return out;
}

// Reads what the keyboard terminal has, when the last wait found something there (or
// nothing is known); a closed terminal means no more local keys.
void ReadKeyboard(DoorSession& s) {
  while (s.display.keyboardFd >= 0 && s.display.keyboardReady != Readiness::Empty) {
    if (s.display.keyboardReady == Readiness::Unknown) {
      pollfd p{s.display.keyboardFd, POLLIN, 0};
      const int r = poll(&p, 1, 0);
      s.display.keyboardReady = r > 0 ? Readiness::Readable : Readiness::Empty;
      if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) s.display.keyboardFd = -1;
      continue;
    }
    char buf[256];
    ssize_t n = read(s.display.keyboardFd, buf, sizeof buf);
    if (n > 0) {
      s.display.keys.Feed(std::string_view(buf, static_cast<size_t>(n)), s.clock->MonotonicSeconds());
      // A short read took all the terminal had; after a full one more may wait.
      s.display.keyboardReady = n < static_cast<ssize_t>(sizeof buf) ? Readiness::Empty : Readiness::Unknown;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      s.display.keyboardReady = errno == EINTR ? Readiness::Unknown : Readiness::Empty;
      return;
    }
    s.display.keyboardFd = -1;  // end of file or a failed terminal
  }
}

// The wait's answer, kept for the checks of the next pass: the keyboard and the line are
// read only when it found something on them.
void TakeWakeUp(DoorSession& s, const WakeUp& woke, int lineFd) {
  if (s.display.keyboardFd >= 0) {
    s.display.keyboardReady = woke.keyboardEvents != 0 ? Readiness::Readable : Readiness::Empty;
  }
  if (lineFd >= 0 && s.line.port) s.line.port->Woke(woke.lineEvents);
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

void SendToCaller(DoorSession& s, std::string_view bytes) {
  if (s.display.localMode || !s.line.port) return;
  CheckCarrier(s);
  if (bytes.empty()) return;
  if (s.line.utf8Mode) {
    s.line.port->Send(ToUtf8Line(bytes));
  } else {
    s.line.port->Send(bytes);
  }
}

bool FlushToCaller(DoorSession& s) { return !s.line.port || s.line.port->Flush(); }

void RefreshConsole(DoorSession& s) {
  if (!s.display.renderer) return;
  s.display.renderer->Refresh(s.display.console);
  s.display.refreshedVersion = s.display.console.Version();
}

// The sysop's terminal speaks UTF-8 (the console is shown that way), so its characters are
// turned back into code page 437 like a UTF-8 caller's.
std::optional<Key> LocalKey(DoorSession& s) {
  ReadKeyboard(s);
  for (;;) {
    auto k = s.display.keys.Next(s.clock->MonotonicSeconds());
    if (!k) return std::nullopt;
    if (k->Extended() || k->code < 0x80) {
      s.display.localUtf8Pending.clear();
      return k;
    }
    char out;
    if (FeedUtf8(s.display.localUtf8Pending, k->code, out)) return Key::Char(out);
  }
}

std::optional<Key> RemoteKey(DoorSession& s) {
  if (s.display.localMode || !s.line.port) return std::nullopt;
  if (!s.line.utf8Mode) {
    int b = s.line.port->ReadByte();
    if (b < 0) return std::nullopt;
    return Key::Char(static_cast<char>(b));
  }
  // UTF-8 callers: a character that code page 437 has comes back as its code; others are
  // dropped.
  for (;;) {
    int b = s.line.port->ReadByte();
    if (b < 0) return std::nullopt;
    char out;
    if (FeedUtf8(s.line.utf8Pending, static_cast<uint8_t>(b), out)) return Key::Char(out);
  }
}

void LookAgain(DoorSession& s) {
  if (s.display.keyboardReady == Readiness::Empty) s.display.keyboardReady = Readiness::Unknown;
  if (s.line.port) s.line.port->LookAgain();
}

void FlushInput(DoorSession& s) {
  LookAgain(s);
  std::optional<Key> key;
  do {
    CheckCarrier(s);
    CheckLocalHangup(s);
    key = LocalKey(s);
    if (!s.display.localMode) key = RemoteKey(s);
  } while (key);
}

double DaySeconds(DoorSession& s) { return s.time.day.SecondsSinceMidnight(*s.clock); }

void MarkActivity(DoorSession& s) { s.time.lastActivity = static_cast<int32_t>(DaySeconds(s)); }

void WaitForKeys(DoorSession& s, double timeoutSeconds) {
  // A key's echo and whatever else was drawn go out before the program waits; a line
  // lost while writing, or found gone by the last wait or read, ends the session here.
  FlushToCaller(s);
  CheckCarrier(s);
  double deadline = s.display.keys.Deadline();
  if (deadline >= 0) {
    double untilEsc = std::max(0.0, deadline - s.clock->MonotonicSeconds());
    if (timeoutSeconds < 0 || untilEsc < timeoutSeconds) timeoutSeconds = untilEsc;
  }
  const bool lineWatched = !s.display.localMode && s.line.port;
  // A key already taken in waits in the line's buffer, where a poll of the descriptor
  // would not see it until the timeout.
  if (lineWatched && s.line.port->HasByte()) return;
  const int lineFd = lineWatched ? s.line.port->PollFd() : -1;
  // Keys come in bursts (a caller typing, a terminal's sequence): the sysop's screen is
  // brought up to date when a burst pauses, so that the next key of a burst is answered
  // without waiting for the redraw of the last one.
  if (s.display.renderer && s.display.console.Version() != s.display.refreshedVersion) {
    constexpr double kBurstGap = 0.002;
    double first = timeoutSeconds < 0 ? kBurstGap : std::min(timeoutSeconds, kBurstGap);
    const WakeUp woke = s.clock->WaitForInput(s.display.keyboardFd, lineFd, first);
    TakeWakeUp(s, woke, lineFd);
    if (woke.reason != WakeReason::Timeout) return;
    if (timeoutSeconds >= 0) timeoutSeconds = std::max(0.0, timeoutSeconds - first);
  }
  RefreshConsole(s);
  TakeWakeUp(s, s.clock->WaitForInput(s.display.keyboardFd, lineFd, timeoutSeconds), lineFd);
}

void Pause(DoorSession& s, double seconds, bool abortable) {
  // What the screen shows before a pause is on the sysop's console for all of it, even when
  // a key ends the pause at once.
  RefreshConsole(s);
  if (abortable) FlushInput(s);
  // Measured on the monotonic clock: a pause neither ends early nor lasts an hour when the
  // clock of day jumps for daylight saving. A hang-up signal ends it at once.
  const double end = s.clock->MonotonicSeconds() + seconds;
  for (;;) {
    if (HangupReceived()) return;
    const double left = end - s.clock->MonotonicSeconds();
    if (!(left > 0)) return;
    if (abortable) {
      std::optional<Key> key = LocalKey(s);
      if (!s.display.localMode) key = RemoteKey(s);
      if (key) return;
      WaitForKeys(s, left);
    } else {
      FlushToCaller(s);  // a line lost here ends the session at the next print
      RefreshConsole(s);
      s.clock->WaitForInput(-1, -1, left);
    }
  }
}

void Delay(DoorSession& s, double seconds) {
  FlushToCaller(s);  // a line lost here ends the session at the next print
  RefreshConsole(s);
  s.clock->Sleep(seconds);
}

void CheckCarrier(DoorSession& s) {
  if (!s.line.open || s.display.localMode || !s.line.port) return;
  if (!s.line.port->CarrierLost()) return;
  s.display.localMode = true;
  s.display.console.SetWindow(1, 25);
  s.exitReason = ExitReason::CarrierDropped;
  throw SessionEnd{ExitReason::CarrierDropped};
}

void CheckLocalHangup(DoorSession& s) {
  if (s.line.open && !s.display.localMode) return;  // a caller's line reports a hang-up as its carrier
  if (!HangupReceived() || s.exitReason == ExitReason::CarrierDropped) return;
  s.exitReason = ExitReason::CarrierDropped;
  s.display.console.SetWindow(1, 25);
  throw SessionEnd{ExitReason::CarrierDropped};
}

void EndProgram(DoorSession& s) {
  // Standard error is the BBS's log (never the caller's line): the sysop can see there how
  // often this node waited for a file another node held.
  if (s.retriesTotal > 0) {
    std::fprintf(stderr, "kestovan: %llu sharing retries\n", static_cast<unsigned long long>(s.retriesTotal));
  }
  if (s.caller.nameHadControlCodes) {
    std::fprintf(stderr, "kestovan: control codes in the caller's name were shown and kept as blanks\n");
  }
  if (s.line.open && s.line.port) s.line.port->Close();
  s.line.open = false;
  if (s.display.renderer) {
    // The sysop's terminal goes back to the shell: the status area is not left on it.
    for (int row = Console::kRows - 1; row <= Console::kRows; ++row) {
      for (int col = 1; col <= Console::kCols; ++col) s.display.console.Set(row, col, Cell{' ', kLightGrey});
    }
  }
  RefreshConsole(s);
  if (s.display.renderer) s.display.renderer->Detach();
  // After the console is given back, so that the line stays readable on a terminal.
  if (!s.stopNote.empty() && !s.stopNoteTold) std::fprintf(stderr, "%s\n", s.stopNote.c_str());
  throw ProgramExit{};
}

}  // namespace kv
