#include "door/status_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/session_startup.h"
#include "door/testing/fake_line_session.h"
#include "door/testing/temp_game_dir.h"
#include "platform/testing/fake_clock.h"
#include "platform/signals.h"

namespace kv {
namespace {

std::string RowText(const Console& c, int row, int col, int len) {
  std::string out;
  for (int i = 0; i < len; ++i) out.push_back(static_cast<char>(c.At(row, col + i).ch));
  return out;
}

// A line of 80 blanks with texts laid in at their columns.
std::string Row(std::initializer_list<std::pair<int, std::string>> texts) {
  std::string row(80, ' ');
  for (const auto& [col, text] : texts) row.replace(static_cast<size_t>(col - 1), text.size(), text);
  return row;
}

// The time tests run on a clock that stands at noon; midnight has a test of its own.
struct StatusTest : ::testing::Test {
  TempGameDir dir;
  FakeClock clock;
  DoorSession s;
  FakeLine* line = AttachFakeLine(s);
  int32_t NowRounded() { return static_cast<int32_t>(std::lround(DaySeconds(s))); }
  void SetUp() override {
    s.clock = &clock;
    // The chat frame starts with its own position, inside the region the chat keeps.
    dir.WriteLibrary({{21, "carrier gone"}, {22, "\x1bP\x06\x11" "chat frame"}, {23, "time is up"}});
    s.config.dataBaseName = dir.Base();
    s.caller.baudText = "2400";
    s.caller.name = "JOHN SMITH";
    // A limit far off that does not change its minutes during a test.
    s.time.sessionStart = NowRounded();
    s.time.sessionEnd = s.time.sessionStart + 3630;
    s.time.secondsLeft = 3630;
    s.time.lastShownMinutes = 60;
  }
};

TEST_F(StatusTest, StatusAreaLayout) {
  s.line.fossilMode = true;
  s.caller.nodeText = "3";
  s.display.keyboardIndicator = true;
  s.time.secondsLeft = 1799;
  s.display.console.Write("old text");
  DrawStatusLine(s);
  EXPECT_EQ(RowText(s.display.console, 24, 1, 80), Row({{2, "Baud: 2400 F / Node 3"},
                                                 {30, "Kestovan Poker v4.1"},
                                                 {64, "KeyBrd"},
                                                 {72, "Time:"}}));
  EXPECT_EQ(RowText(s.display.console, 25, 1, 80), Row({{2, "User: [JOHN SMITH ********]"},
                                                 {31, "[F1]=TimeUp"},
                                                 {45, "[F2]=TimeDn"},
                                                 {59, "[F7]=Chat"},
                                                 {71, "[F10]=BBS"}}));
  for (int row = 24; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(s.display.console.At(row, col).attr, 0x70) << row << "," << col;
  EXPECT_EQ(RowText(s.display.console, 1, 1, 8), "        ");
  EXPECT_EQ(s.time.minutesLeft, 29);
  EXPECT_EQ(s.display.console.WindowTop(), 1);
  EXPECT_EQ(s.display.console.WindowBottom(), 23);
  EXPECT_EQ(s.display.console.CursorRow(), 1);
  EXPECT_EQ(s.display.console.CursorCol(), 1);
  EXPECT_TRUE(s.display.console.CursorVisible());
  EXPECT_EQ(line->sent, "");  // the status area is the sysop's alone
}

TEST_F(StatusTest, CallerNameInTheStatusArea) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", "User: [ABCDEFGHIJKLMNOPQRS ]"},
      {"ABCDEFGHIJKLMNOPQR", "User: [ABCDEFGHIJKLMNOPQR ]"},
      {"ABCDEFGHIJKLMNOPQ", "User: [ABCDEFGHIJKLMNOPQ *]"},
      {"", "User: [ ******************]"},
  };
  for (const auto& c : cases) {
    s.caller.name = c.name;
    DrawStatusLine(s);
    EXPECT_EQ(RowText(s.display.console, 25, 2, static_cast<int>(c.shown.size()) + 1), c.shown + " ") << c.name;
  }
}

TEST_F(StatusTest, MinutesOnBothScreensAndTheWarning) {
  s.sessionPhase = SessionPhase::Play;
  s.time.showTimeOnScreen = true;
  s.time.gameTimeRow = 13, s.time.gameTimeCol = 19, s.time.timeLeftRow = 14, s.time.timeLeftCol = 19;
  s.time.sessionStart = NowRounded() - 600;  // ten minutes in the game
  s.time.sessionEnd = NowRounded() + 210;    // three and a half left
  PrintAt(s, 21, 50, kYellow, kBlack, "", LineEnd::Keep);
  line->Take();

  UpdateTimeLeft(s, false, false);
  EXPECT_EQ(line->Take(),
            "\x1b[1;37m\x1b[40m\x1b[13;19H10 "
            "\x1b[1;37m\x1b[40m\x1b[14;19H3 "
            "\x1b[1;33m\x1b[40m\x1b[21;50H");  // cursor and colours back where they were
  EXPECT_EQ(RowText(s.display.console, 24, 77, 4), " 3  ");
  EXPECT_EQ(s.display.console.At(24, 77).attr, 0x70);
  EXPECT_EQ(RowText(s.display.console, 13, 19, 3), "10 ");
  EXPECT_EQ(RowText(s.display.console, 14, 19, 2), "3 ");
  EXPECT_EQ(s.display.console.At(14, 19).attr, 15);
  EXPECT_TRUE(s.time.lowTimeWarning);
  EXPECT_EQ(s.display.currentFg, 14);
  EXPECT_EQ(s.display.currentBg, 0);
  EXPECT_EQ(s.display.console.CursorRow(), 21);
  EXPECT_EQ(s.display.console.CursorCol(), 50);
  EXPECT_TRUE(s.display.console.CursorVisible());

  // The same minute again: nothing is drawn and the warning is not raised again.
  s.time.lowTimeWarning = false;
  UpdateTimeLeft(s, false, false);
  EXPECT_EQ(line->Take(), "");
  EXPECT_FALSE(s.time.lowTimeWarning);
  // Forced and quiet (F1): drawn, but no warning.
  UpdateTimeLeft(s, true, true);
  EXPECT_NE(line->Take(), "");
  EXPECT_FALSE(s.time.lowTimeWarning);
}

TEST_F(StatusTest, TimeUsedUp) {
  s.time.sessionEnd = NowRounded() - 5;
  // During start-up only the reason is noted.
  UpdateTimeLeft(s, false, false);
  EXPECT_EQ(s.exitReason, ExitReason::TimeLimitExceeded);
  EXPECT_EQ(RowText(s.display.console, 24, 77, 4), "-1  ");

  s.sessionPhase = SessionPhase::Play;
  s.time.lastShownMinutes = 60;
  s.exitReason = ExitReason::None;
  try {
    UpdateTimeLeft(s, false, false);
    ADD_FAILURE() << "the session went on";
  } catch (const SessionEnd& e) {
    EXPECT_EQ(e.reason, ExitReason::TimeLimitExceeded);
  }
  EXPECT_EQ(s.exitReason, ExitReason::TimeLimitExceeded);
  EXPECT_EQ(RowText(s.display.console, 1, 1, 10), "time is up");
}

TEST_F(StatusTest, SysopTimeKeysAndTheirLimits) {
  struct Case {
    const char* what;
    bool up, multiNode;
    int32_t secondsLeft;
    int32_t change;
  } cases[] = {
      {"F1 at 98:30 adds nothing", true, false, 5910, 0},
      {"F1 at 97:59 adds a minute", true, false, 5879, 60},
      {"F2 with 45 seconds takes nothing", false, false, 45, 0},
      {"F2 with 61 seconds takes a minute", false, false, 61, -60},
      {"F1 on a session cut to end at 23:59:55", true, true, 86395 - NowRounded(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    s.config.multiNode = c.multiNode;
    s.time.secondsLeft = c.secondsLeft;
    s.time.sessionEnd = c.multiNode ? 86395 : NowRounded() + c.secondsLeft;
    const int32_t end = s.time.sessionEnd;
    s.time.lastActivity = 0;
    if (c.up) {
      TimeUp(s);
    } else {
      TimeDown(s);
    }
    EXPECT_EQ(s.time.sessionEnd - end, c.change);
    // A change counts as activity, on the inactivity limit's own clock.
    if (c.change != 0) {
      EXPECT_NE(s.time.lastActivity, 0);
      EXPECT_LE(s.time.lastActivity, static_cast<int32_t>(DaySeconds(s)));
    } else {
      EXPECT_EQ(s.time.lastActivity, 0);
    }
    EXPECT_EQ(s.time.lastShownMinutes, s.time.minutesLeft);  // drawn at once
  }
}

TEST_F(StatusTest, KeyboardIndicatorKeepsCursorAndColours) {
  PrintAt(s, 5, 7, kCyan, kRed, "", LineEnd::Keep);
  line->Take();
  ToggleKeyboardIndicator(s);
  EXPECT_EQ(RowText(s.display.console, 24, 64, 6), "KeyBrd");
  EXPECT_EQ(line->Take(), "\x1b[0;36m\x1b[41m\x1b[5;7H");
  ToggleKeyboardIndicator(s);
  EXPECT_EQ(RowText(s.display.console, 24, 64, 6), "      ");
  EXPECT_EQ(s.display.console.At(24, 64).attr, 0x70);
  EXPECT_EQ(s.display.console.CursorRow(), 5);
  EXPECT_EQ(s.display.console.CursorCol(), 7);
}

TEST_F(StatusTest, LostCarrierEndsTheSessionLocally) {
  line->carrierLost = true;
  try {
    CheckCarrier(s);
    ADD_FAILURE() << "the session went on";
  } catch (const SessionEnd& e) {
    EXPECT_EQ(e.reason, ExitReason::CarrierDropped);
  }
  EXPECT_TRUE(s.display.localMode);
  EXPECT_EQ(s.exitReason, ExitReason::CarrierDropped);
  EXPECT_EQ(s.display.console.WindowBottom(), 25);
  // The check only reports; the closing shows the screen, on the console alone.
  EXPECT_NE(RowText(s.display.console, 1, 1, 12), "carrier gone");
  ShowCarrierLostScreen(s);
  EXPECT_EQ(RowText(s.display.console, 1, 1, 12), "carrier gone");
  EXPECT_EQ(line->sent, "");
  // From then on nothing more is sent, and the check has nothing left to do.
  PrintAt(s, 3, 3, kYellow, kBlack, "after", LineEnd::Keep);
  CheckCarrier(s);
  EXPECT_EQ(line->sent, "");
}

// A local session has no carrier; SIGTERM still ends it as a lost carrier would, once, from
// its waits for keys. In a child: the signal's mark stays for the life of the process.
TEST_F(StatusTest, SigtermEndsALocalSessionOnce) {
  s.line.port.reset();
  s.line.open = false;
  s.display.localMode = true;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    InstallSignalHandlers();
    raise(SIGTERM);
    try {
      PrintAt(s, 1, 1, kYellow, kBlack, "drawing", LineEnd::Keep);  // drawing goes on (the sysop's forms draw too)
      CheckCarrier(s);
    } catch (...) {
      _exit(1);
    }
    try {
      GetKey(s, KeyFilter::Any);
      _exit(2);
    } catch (const SessionEnd& e) {
      if (e.reason != ExitReason::CarrierDropped || s.exitReason != ExitReason::CarrierDropped) _exit(3);
    }
    ShowCarrierLostScreen(s);
    if (RowText(s.display.console, 1, 1, 12) != "carrier gone") _exit(4);
    try {
      FlushInput(s);  // the closing that follows is not cut short again
      PrintAt(s, 1, 1, kYellow, kBlack, "Updating ", LineEnd::Keep);
    } catch (...) {
      _exit(5);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(StatusTest, ForcedBackToTheBbs) {
  s.config.logEnabled = true;
  s.logInLine = "IN: JOHN SMITH 14:05 03-15-2026 2400 Color";
  EXPECT_THROW(ForceBackToBbs(s), ProgramExit);
  EXPECT_EQ(line->sent,
            "\x1b[1;33m\x1b[40m\x1b[12;24H* "
            "\x1b[1;37mSysop Forcing You Back To BBS"
            "\x1b[1;33m *\r\n");  // the line ends: what the BBS sends next starts on its own
  EXPECT_EQ(RowText(s.display.console, 12, 24, 33), "* Sysop Forcing You Back To BBS *");
  EXPECT_EQ(s.display.console.Attr(), 7);
  EXPECT_TRUE(line->closed);
  const std::string log = dir.Read("KESTOVAN.LOG");
  const std::string head = std::string(58, '=') + "\r\n" + s.logInLine + "\r\nOUT: ";
  ASSERT_EQ(log.compare(0, head.size(), head), 0) << log;
  EXPECT_EQ(log.substr(head.size() + 5), " Forced Off By Sysop\r\n");
}

// ------------------------------------------------------------------------- the chat

struct ChatTest : StatusTest {
  int keys[2] = {-1, -1};
  void SetUp() override {
    StatusTest::SetUp();
    ASSERT_EQ(pipe(keys), 0);
    s.display.keyboardFd = keys[0];
  }
  void TearDown() override {
    close(keys[0]);
    close(keys[1]);
  }
  // The sysop's keys; a lone ESC at the end closes the chat once all before it are taken.
  void SysopTypes(const std::string& bytes) {
    ASSERT_EQ(write(keys[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the caller was sent up to the restore of the screen, which starts with the
  // colours of a blank cell (7 on 0) and the position of row 6.
  static std::string ChatBytes(const std::string& sent) {
    size_t restore = sent.rfind("\x1b[0;37m\x1b[40m\x1b[6;17H");
    return sent.substr(0, restore == std::string::npos ? sent.size() : restore);
  }
};

TEST_F(ChatTest, CallerWritesInTheLowerAreaWithItsErases) {
  // One caller byte and one (ignored) sysop key go by in each pass, so the sysop's ESC comes
  // after the caller's last byte.
  const std::string caller = "ab\rc\b\b\b";
  line->Type(caller);
  SysopTypes(std::string(caller.size(), '\x01') + "\x1b");
  SysopChat(s);
  EXPECT_EQ(ChatBytes(line->Take()),
            "\x1b[6;17Hchat frame\x1b[1;36m\x1b[40m\x1b[12;20H"
            "\x1b[12;20H\x1b[1;36ma"
            "\x1b[12;21H\x1b[1;36mb"
            "\x1b[13;19H\x1b[1;36m "  // CR: a blank in the column before the area
            "\x1b[13;20H\x1b[1;36mc"
            "\x1b[13;21H\b \b"
            "\x1b[13;20H\b \b"    // over the start of the row ...
            "\x1b[12;62H\b \b");  // ... to the end of the row above
}

TEST_F(ChatTest, SysopAreaStopsErasingAtItsStartAndWrapsBack) {
  const std::string row(42, 'x');
  SysopTypes("\b" + row + "y\b\b\b\x1b");
  SysopChat(s);
  const std::string sent = ChatBytes(line->Take());
  // The erase at the start of the area sends nothing: the first backspace sent is in row 8.
  EXPECT_EQ(sent.find('\b'), sent.find("\x1b[8;21H\b \b") + 7);
  EXPECT_NE(sent.find("\x1b[7;61H\x1b[1;33mx\x1b[8;20H\x1b[1;33my"
                      "\x1b[8;21H\b \b\x1b[8;20H\b \b\x1b[7;62H\b \b"),
            std::string::npos)
      << sent;
}

TEST_F(ChatTest, AFullAreaIsBlankedAndStartsAgain) {
  // Four rows of 42 characters, then one more.
  std::string caller;
  for (int i = 0; i < 4 * 42 + 1; ++i) caller.push_back(static_cast<char>('a' + i % 26));
  line->Type(caller);
  SysopTypes(std::string(caller.size(), '\x01') + "\x1b");
  SysopChat(s);
  const std::string sent = ChatBytes(line->Take());
  std::string blank;
  for (int row = 12; row <= 15; ++row)
    blank += "\x1b[1;36m\x1b[40m\x1b[" + std::to_string(row) + ";20H" + std::string(43, ' ');
  const char last = caller[4 * 42 - 1], next = caller.back();
  EXPECT_NE(sent.find(std::string("\x1b[15;61H\x1b[1;36m") + last + blank + "\x1b[12;20H\x1b[1;36m" + next),
            std::string::npos)
      << sent;
}

TEST_F(ChatTest, RestoresTheScreenCellByCellOnBothScreens) {
  for (int row = 1; row <= 23; ++row)
    for (int col = 1; col <= 80; ++col) s.display.console.Set(row, col, Cell{static_cast<uint8_t>('A' + row), 0x1E});
  s.display.console.Set(6, 18, Cell{'!', 0x04});
  s.time.showTimeOnScreen = true;
  s.time.lastActivity = 0;
  SysopTypes("\x1b");
  SysopChat(s);
  std::string expected;
  for (int row = 6; row <= 16; ++row) {
    for (int col = 17; col <= 64; ++col) {
      const bool odd = row == 6 && col == 18;
      // Dark red with a background given re-sends both; so does yellow on blue.
      expected += odd ? "\x1b[0;31m\x1b[40m" : "\x1b[1;33m\x1b[44m";
      if (col == 17) expected += "\x1b[" + std::to_string(row) + ";17H";
      expected += odd ? '!' : static_cast<char>('A' + row);
    }
  }
  const std::string sent = line->Take();
  ASSERT_GE(sent.size(), expected.size());
  EXPECT_EQ(sent.substr(sent.size() - expected.size()), expected);
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const Cell want = row == 6 && col == 18 ? Cell{'!', 0x04} : Cell{static_cast<uint8_t>('A' + row), 0x1E};
      ASSERT_EQ(s.display.console.At(row, col), want) << row << "," << col;
    }
  }
  EXPECT_TRUE(s.time.showTimeOnScreen);
  EXPECT_NE(s.time.lastActivity, 0);
}

TEST_F(ChatTest, SysopKeysOpenTheChatFromAField) {
  // F7, and Ctrl-F4, whose scan code reads as F7's once upper-cased.
  for (const char* key : {"\x1b[18~", "\x1b[1;5S"}) {
    SCOPED_TRACE(key);
    SysopTypes(std::string(key) + "\x1b");
    EXPECT_EQ(InputField(s, 21, 69, kWhite, kBlack, 5, KeyFilter::Digits, Echo::Here, "100"), FieldAnswer::EndOfChat());
    EXPECT_FALSE(s.time.chatEnded);
    EXPECT_NE(line->Take().find("chat frame"), std::string::npos);
  }
}

// ------------------------------------------------------------------- past midnight

// Sessions on a clock started at 23:59:57.
TEST(Midnight, SessionsThatPassMidnight) {
  FakeClock clock(LocalTime{2026, 3, 15, 23, 59, 57});
  TempGameDir dir;
  dir.WriteLibrary({{23, "time is up"}});

  // A single-node session from 23:50 with 30 minutes (1795 seconds).
  DoorSession single;
  single.clock = &clock;
  single.config.dataBaseName = dir.Base();
  single.sessionPhase = SessionPhase::Play;
  single.time.showTimeOnScreen = true;
  single.time.gameTimeRow = 13, single.time.gameTimeCol = 19;
  single.time.timeLeftRow = 14, single.time.timeLeftCol = 19;
  single.time.sessionStart = 85800;
  single.time.sessionEnd = 85800 + 1795;
  UpdateTimeLeft(single, true, false);
  const int32_t before = single.time.secondsLeft;
  EXPECT_LE(before, 1795 - 597);

  // A multi-node session cut to end at 23:59:55 has used up its time by now; past midnight
  // it stays used up.
  DoorSession cut;
  cut.clock = &clock;
  cut.config.dataBaseName = dir.Base();
  cut.config.multiNode = true;
  cut.time.sessionStart = 85800;
  cut.time.sessionEnd = 86395;

  Pause(single, 4, false);  // on past midnight
  ASSERT_LT(clock.Now().secondsSinceMidnight, 60) << "the pause ended before midnight";
  EXPECT_EQ(clock.Now().day, 16);

  UpdateTimeLeft(single, true, false);
  EXPECT_EQ(single.time.secondsLeft, before - 4);
  EXPECT_EQ(single.time.minutesLeft, single.time.secondsLeft / 60);
  EXPECT_EQ(RowText(single.display.console, 13, 19, 3), "10 ");  // minutes in the game
  EXPECT_EQ(RowText(single.display.console, 14, 19, 3), std::to_string(single.time.minutesLeft) + " ");

  cut.sessionPhase = SessionPhase::Play;
  EXPECT_THROW(UpdateTimeLeft(cut, false, false), SessionEnd);
  EXPECT_LT(cut.time.secondsLeft, 0);
}

}  // namespace
}  // namespace kv
