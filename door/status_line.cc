// The sysop's status area (rows 24-25, local only), the minutes left and the sysop's
// function keys.
#include "door/status_line.h"

#include <cmath>

#include "door/activity_log.h"
#include "door/caller_line.h"
#include "door/library_screen.h"
#include "door/output.h"
#include "door/screen_library.h"
#include "door/session_end.h"
#include "platform/clock.h"

namespace kv {
namespace {

// Draws the sysop's rows straight into console cells, so the caller sees none of them, and keeps
// the session clock that the sysop's keys adjust. UpdateTimeLeft derives the remaining time from
// sessionEnd, so TimeUp and TimeDown move that end and then force a redraw through it. SysopChat
// runs its own key loop over part of the screen, calling UpdateTimeLeft on each pass and
// repainting the covered cells afterwards. DrawStatusLine lays out the fixed texts but leaves the
// minute digits to UpdateTimeLeft.
constexpr uint8_t kStatusAttr = 0x70;  // black on light grey

int32_t NowRounded(DoorSession& s) { return static_cast<int32_t>(std::lround(DaySeconds(s))); }

// Writes on the status rows without moving the cursor or changing the colours in force.
void StatusText(DoorSession& s, int row, int col, std::string_view text) {
  // Columns count from 1; text that would run past column 80 is cut off.
  for (size_t i = 0; i < text.size() && col + static_cast<int>(i) <= Console::kCols; ++i) {
    s.display.console.Set(row, col + static_cast<int>(i), Cell{static_cast<uint8_t>(text[i]), kStatusAttr});
  }
}

// A blank takes the place of the minus sign, and padding wipes digits left from a longer number: 3
// gives " 3  ", -1 gives "-1  ".
std::string MinutesText(int minutes) {
  std::string t = (minutes < 0 ? "" : " ") + std::to_string(minutes);
  t.resize(4, ' ');  // columns 77-80
  return t;
}

// Puts the cursor and colours back as they were, on both screens.
void RestoreCursorAndColours(DoorSession& s, int row, int col, int16_t fg, int16_t bg) {
  s.display.currentFg = fg;
  s.display.currentBg = bg;
  // Printing an empty text still sends the colours and the position to the caller.
  PrintAt(s, row, col, fg, bg, "", LineEnd::Keep);
  s.display.console.SetCursorVisible(true);
}

// row and col mark where the next character goes. Text fills columns 20 to 61; fg colours the
// console and colourSeq the caller's copy, so the two must match.
struct ChatArea {
  int top, bottom;
  int row, col;
  int fg;
  const char* colourSeq;
};

void ChatErase(DoorSession& s, ChatArea& a) {
  // At the start of the area there is nothing to erase, and stepping back would leave it.
  if (a.row == a.top && a.col == 20) return;
  s.display.console.SetCursor(a.row, a.col);
  s.display.console.Write(s.display.localErase);
  SendToCaller(s, "\x1b[" + std::to_string(a.row) + ";" + std::to_string(a.col) + "H" + s.display.remoteErase);
  // The erase blanks the cell left of col. From row 13, column 20, it blanks column 19 and moves
  // to row 12, column 62, so the next erase removes the character in column 61.
  if (--a.col < 20) {
    --a.row;
    a.col = 62;
  }
}

void ChatChar(DoorSession& s, ChatArea& a, char c) {
  if (c == '\r') {
    ++a.row;
    // The blank goes into column 19, outside the text, and the increment at the end then leaves
    // col at 20.
    a.col = 19;
    c = ' ';
  }
  if (a.col > 61) {
    a.col = 20;
    ++a.row;
  }
  if (a.row > a.bottom) {
    // A full area does not scroll: its rows are blanked over columns 20 to 62 and writing restarts
    // at the top.
    for (int r = a.top; r <= a.bottom; ++r) PrintAt(s, r, 20, a.fg, kBlack, std::string(43, ' '), LineEnd::Keep);
    a.row = a.top;
    a.col = 20;
  }
  s.display.console.SetAttr(static_cast<uint8_t>(a.fg));
  s.display.console.SetCursor(a.row, a.col);
  s.display.console.Put(static_cast<uint8_t>(c));
  SendToCaller(s, "\x1b[" + std::to_string(a.row) + ";" + std::to_string(a.col) + "H" + a.colourSeq +
                      std::string(1, c));
  ++a.col;
}

void ChatKey(DoorSession& s, ChatArea& a, char c, bool callerSide) {
  if (c == 8 || c == 127 || (callerSide && c == 7)) {
    ChatErase(s, a);
  } else if ((c >= 32 && c <= 126) || c == '\r') {
    ChatChar(s, a, c);
  }
}

}  // namespace

void DrawStatusLine(DoorSession& s) {
  // The window must span all 25 rows for the clear to reach the status rows; it shrinks to rows
  // 1-23 at the end.
  s.display.console.SetWindow(1, 25);
  s.display.console.SetAttr(kLightGrey);
  s.display.console.ClearWindow();
  for (int r = 24; r <= 25; ++r) StatusText(s, r, 1, std::string(80, ' '));
  std::string baud = "Baud: " + s.caller.baudText;
  if (s.line.fossilMode) baud += " F";
  if (!s.caller.nodeText.empty()) baud += " / Node " + s.caller.nodeText;
  StatusText(s, 24, 2, baud);
  std::string title = s.config.gameTitle + " " + s.config.versionText;
  // Centres the title: 19 characters start at column (79 - 19) / 2 = 30.
  StatusText(s, 24, (79 - static_cast<int>(title.size())) / 2, title);
  StatusText(s, 24, 64, s.display.keyboardIndicator ? "KeyBrd" : "      ");
  StatusText(s, 24, 72, "Time:");
  s.time.minutesLeft = static_cast<int16_t>(std::floor(s.time.secondsLeft / 60.0));
  std::string name = s.caller.name.substr(0, 19);
  std::string user = "User: [" + name + " ";
  // Stars pad names shorter than 18, so a 10-letter name gets 8. The test also keeps the unsigned
  // subtraction from wrapping.
  if (s.caller.name.size() < 18) user += std::string(18 - s.caller.name.size(), '*');
  user += "]";
  StatusText(s, 25, 2, user);
  StatusText(s, 25, 31, "[F1]=TimeUp");
  StatusText(s, 25, 45, "[F2]=TimeDn");
  StatusText(s, 25, 59, "[F7]=Chat");
  StatusText(s, 25, 71, "[F10]=BBS");
  s.display.console.SetWindow(1, 23);
  s.display.console.SetCursor(1, 1);
  s.display.console.SetCursorVisible(true);
}

void UpdateTimeLeft(DoorSession& s, bool force, bool quiet) {
  int32_t now = NowRounded(s);
  // The day turned during the session. A multi-node session is cut to end before midnight,
  // so there the same rule ends it rather than letting the count start over.
  if (now < s.time.sessionStart) now += 86400;
  // With a start of 85800 and an end of 87595, one second past midnight counts as 86401 and leaves
  // 1194 seconds.
  s.time.secondsLeft = s.time.sessionEnd - now;
  // Rounding down makes -5 seconds -1 minute, so running out counts as a change from 0 and gets
  // past the early return below.
  s.time.minutesLeft = static_cast<int16_t>(std::floor(s.time.secondsLeft / 60.0));
  if (!force && s.time.minutesLeft == s.time.lastShownMinutes) return;
  s.time.lastShownMinutes = s.time.minutesLeft;
  if (s.time.secondsLeft <= 0) {
    s.exitReason = ExitReason::TimeLimitExceeded;
    if (s.sessionPhase == SessionPhase::Play) {
      ShowScreen(s, kTimeUpScreen, true);
      throw SessionEnd{ExitReason::TimeLimitExceeded};
    }
  }
  int16_t keptFg = s.display.currentFg, keptBg = s.display.currentBg;
  int keptRow = s.display.console.CursorRow(), keptCol = s.display.console.CursorCol();
  StatusText(s, 24, 77, MinutesText(s.time.minutesLeft));
  if (s.time.showTimeOnScreen) {
    if (s.sessionPhase == SessionPhase::Play && s.time.gameTimeRow != 0) {
      // Halves round to the even minute in the default rounding mode: 90 seconds show 2, and so do
      // 150.
      long inGame = std::lround(std::nearbyint((now - s.time.sessionStart) / 60.0));
      PrintAt(s, s.time.gameTimeRow, s.time.gameTimeCol, s.time.timeFieldFg, s.time.timeFieldBg,
              std::to_string(inGame) + " ", LineEnd::Keep);
      std::string left = std::to_string(s.time.minutesLeft);
      // The blank wipes the second digit when 10 drops to 9.
      if (s.time.minutesLeft < 10) left += " ";
      PrintAt(s, s.time.timeLeftRow, s.time.timeLeftCol, s.time.timeFieldFg, s.time.timeFieldBg, left, LineEnd::Keep);
    }
    if (s.time.minutesLeft < 4 && !quiet) s.time.lowTimeWarning = true;
  }
  RestoreCursorAndColours(s, keptRow, keptCol, keptFg, keptBg);
}

void TimeUp(DoorSession& s) {
  int32_t now = NowRounded(s);
  int32_t cap = s.config.multiNode ? 86400 - now - 5 : std::min(86400 - now, 5940);
  // A multi-node session already ending at 23:59:55 has exactly cap seconds left and gains
  // nothing. The 5880 bound keeps the result below 99 minutes.
  if (s.time.secondsLeft < cap && s.time.secondsLeft < 5880) {
    s.time.secondsLeft += 60;
    // Both must move together, since UpdateTimeLeft recomputes secondsLeft from sessionEnd.
    s.time.sessionEnd += 60;
    ++s.time.minutesLeft;
    MarkActivity(s);
  }
  UpdateTimeLeft(s, true, true);
}

void TimeDown(DoorSession& s) {
  // 61 seconds drop to 1, while 60 or fewer stay as they are.
  if (s.time.secondsLeft > 60) {
    s.time.secondsLeft -= 60;
    s.time.sessionEnd -= 60;
    --s.time.minutesLeft;
    MarkActivity(s);
  }
  UpdateTimeLeft(s, true, false);
}

void SysopChat(DoorSession& s) {
  bool keptShow = s.time.showTimeOnScreen;
  // Keeps UpdateTimeLeft from drawing the game's time fields over the chat or raising the low-time
  // warning.
  s.time.showTimeOnScreen = false;
  Cell saved[11][48];
  for (int r = 0; r < 11; ++r)
    for (int c = 0; c < 48; ++c) saved[r][c] = s.display.console.At(6 + r, 17 + c);

  ShowScreen(s, kChatScreen, false);
  PrintAt(s, 12, 20, kLightCyan, kBlack, "", LineEnd::Keep);
  s.display.console.SetAttr(kLightCyan);
  s.display.console.SetCursor(7, 20);
  ChatArea sysop{7, 10, 7, 20, kYellow, "\x1b[1;33m"};
  ChatArea caller{12, 15, 12, 20, kLightCyan, "\x1b[1;36m"};
  for (;;) {
    // Checked on every pass so that a used-up limit or a lost line still ends the session during a
    // chat.
    UpdateTimeLeft(s, false, false);
    CheckCarrier(s);
    CheckLocalHangup(s);
    const std::optional<Key> remote = s.display.localMode ? std::nullopt : RemoteKey(s);
    const std::optional<Key> local = LocalKey(s);
    if (!remote && !local) {
      WaitForKeys(s, 1.0);
      continue;
    }
    // Only the sysop's Esc closes the chat; a caller key read in the same pass is dropped.
    if (local == Key::Char('\x1b')) break;
    if (remote) ChatKey(s, caller, static_cast<char>(remote->code), true);
    if (local && !local->Extended()) ChatKey(s, sysop, static_cast<char>(local->code), false);
    s.display.console.SetCursor(sysop.row, sysop.col);
  }

  for (int r = 0; r < 11; ++r) {
    for (int c = 0; c < 48; ++c) {
      const Cell& cell = saved[r][c];
      // The low four bits are the foreground, the rest the background: 0x1E gives 14 on 1.
      int fg = cell.attr % 16, bg = (cell.attr / 16) % 128;
      std::string ch(1, static_cast<char>(cell.ch));
      if (c == 0) {
        // Only the first cell of a row is positioned; the others follow the cursor, on both
        // screens.
        PrintAt(s, 6 + r, 17, fg, bg, ch, LineEnd::Keep);
      } else {
        PrintHere(s, fg, bg, ch);
      }
    }
  }
  MarkActivity(s);
  if (keptShow) s.time.showTimeOnScreen = true;
}

void ForceBackToBbs(DoorSession& s) {
  PrintAt(s, 12, 24, kYellow, kBlack, "* ", LineEnd::Keep);
  PrintHere(s, kWhite, kSameColour, "Sysop Forcing You Back To BBS");
  PrintAt(s, -1, -1, kYellow, kSameColour, " *", LineEnd::Both);  // ends its line for what the BBS prints next
  s.display.console.SetAttr(kLightGrey);
  // The log must be written before EndProgram, which does not return.
  WriteLog(s, ExitReason::ForcedOffBySysop);
  RefreshConsole(s);
  EndProgram(s);
}

void ToggleKeyboardIndicator(DoorSession& s) {
  s.display.keyboardIndicator = !s.display.keyboardIndicator;
  int16_t keptFg = s.display.currentFg, keptBg = s.display.currentBg;
  int keptRow = s.display.console.CursorRow(), keptCol = s.display.console.CursorCol();
  StatusText(s, 24, 64, s.display.keyboardIndicator ? "KeyBrd" : "      ");
  RestoreCursorAndColours(s, keptRow, keptCol, keptFg, keptBg);
}

}  // namespace kv
