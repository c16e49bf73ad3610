// A door session through the real program, the way a BBS runs it: the caller on a line
// (FOSSIL: standard input and output; UART: a terminal device named in the configuration),
// the sysop at the console, both watched through terminal emulators. Covers the display
// question, the sysop's keys, the ways a session ends and the start-up stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing/door_process.h"

namespace kv::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kWagerPrompt = "Enter Command Or Wager:";
// With the 200 points of a new caller the wager field starts here (three digits wide).
constexpr int kWagerRow = 21;
constexpr int kWagerCol = 69;


// From the menu to the first hand's wager field, the screens at rest.
::testing::AssertionResult ToFirstHand(DoorProcess& door) {
  auto menu = ToMainMenu(door);
  if (!menu) return menu;
  if (auto settled = door.Settle(); !settled) return settled;
  door.SendCaller("1");
  auto table = door.WaitUntil(
      [&] {
        return door.RowText(Screen::Caller, kWagerRow).find(kWagerPrompt) != std::string::npos &&
               door.Cursor(Screen::Caller) == CursorInfo{kWagerRow, kWagerCol, true};
      },
      "the wager field of the first hand");
  if (!table) return table;
  return door.Settle();
}

// The score on the table (row 17, right-aligned and grouped in columns 13-30).
long TableScore(const DoorProcess& door, Screen screen) {
  std::string text = door.RowText(screen, 17).substr(12, 18);
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits.empty() ? -1 : std::stol(digits);
}

// The caller's two cards, characters and colours.
std::vector<CellInfo> CallerCards(const DoorProcess& door, Screen screen) {
  std::vector<CellInfo> cells;
  for (int row = 10; row <= 12; ++row) {
    for (int col = 44; col <= 56; ++col) cells.push_back(door.Cell(screen, row, col));
  }
  return cells;
}

// The minutes shown on the sysop's status line ("Time:" at column 72).
std::string StatusMinutes(const DoorProcess& door) {
  std::string tail = door.RowText(Screen::Console, 24).substr(71);
  return tail.substr(0, tail.find_last_not_of(' ') + 1);
}

// Wagers and waits for the result line; returns the score shown afterwards.
::testing::AssertionResult PlayHand(DoorProcess& door, const std::string& wager, long& score) {
  door.SendCaller(wager + "\r");
  auto result = door.WaitUntil(
      [&] { return door.RowText(Screen::Caller, 21).find("Press Any Key...") != std::string::npos; },
      "the result line of the hand");
  if (!result) return result;
  if (auto settled = door.Settle(); !settled) return settled;
  score = TableScore(door, Screen::Caller);
  return ::testing::AssertionSuccess();
}

// What the score must be after a hand: the result line names the amount won or lost.
::testing::AssertionResult ScoreFollowsResult(const std::string& resultRow, long before, long wager, long after) {
  std::smatch m;
  if (std::regex_search(resultRow, m, std::regex("You win \\$([0-9,]+) / Press Any Key\\.\\.\\."))) {
    long amount = std::stol(std::regex_replace(m[1].str(), std::regex(","), ""));
    if (amount % wager != 0 || amount / wager < 1 || amount / wager > 3) {
      return ::testing::AssertionFailure() << "won " << amount << " on a wager of " << wager;
    }
    if (after != before + amount) return ::testing::AssertionFailure() << "score " << after << " after winning " << amount;
  } else if (std::regex_search(resultRow, m, std::regex("You lose \\$([0-9,]+) / Press Any Key\\.\\.\\."))) {
    long amount = std::stol(std::regex_replace(m[1].str(), std::regex(","), ""));
    if (amount != wager) return ::testing::AssertionFailure() << "lost " << amount << " on a wager of " << wager;
    if (after != before - amount) return ::testing::AssertionFailure() << "score " << after << " after losing " << amount;
  } else if (resultRow.find("Nothing Lost / Press Any Key...") != std::string::npos) {
    if (after != before) return ::testing::AssertionFailure() << "score " << after << " after a tie";
  } else {
    return ::testing::AssertionFailure() << "no result on row 21: |" << resultRow << "|";
  }
  return ::testing::AssertionSuccess();
}

class DoorSessionE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
    dir.WriteConfig();
  }

  // The one record of the score file, or a failure naming what is there.
  ::testing::AssertionResult OnlyRecord(DatRecord& out) {
    auto records = dir.ReadDat();
    if (records.size() != 1 || dir.DatSize() != DatRecord::kSize) {
      return ::testing::AssertionFailure() << records.size() << " records, " << dir.DatSize() << " bytes";
    }
    out = records[0];
    return ::testing::AssertionSuccess();
  }

  // The log holds exactly one entry: its IN line and the text of its OUT line after the time.
  ::testing::AssertionResult LogEntry(const std::string& in, const std::string& reason) {
    auto lines = dir.ReadLogLines();
    if (lines.size() != 3) return ::testing::AssertionFailure() << "log: " << dir.ReadLog();
    if (lines[0] != std::string(58, '=')) return ::testing::AssertionFailure() << "first line " << lines[0];
    if (lines[1] != in) return ::testing::AssertionFailure() << "IN line " << lines[1];
    if (!std::regex_match(lines[2], std::regex("OUT: [0-2][0-9]:[0-5][0-9] " + reason))) {
      return ::testing::AssertionFailure() << "OUT line " << lines[2];
    }
    return ::testing::AssertionSuccess();
  }

  GameDir dir;
};

// The whole visit of a caller over FOSSIL: a hand played, the quit question, the game-over
// prompt, the record and the log entry as the BBS finds them afterwards.
TEST_F(DoorSessionE2eTest, FossilVisitPlaysAHandAndLeaves) {
  dir.WriteDoorSys();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(ToFirstHand(door));
  EXPECT_TRUE(door.CompareRows(1, 23));
  EXPECT_TRUE(door.WaitForTextAt(Screen::Caller, 9, 5, "Name: JOHN SMITH"));
  EXPECT_TRUE(door.WaitForTextAt(Screen::Caller, 16, 5, "Playing Hand: 01 of 10"));
  EXPECT_EQ(TableScore(door, Screen::Caller), 200);
  EXPECT_EQ(door.RowText(Screen::Caller, 24), std::string(80, ' '));
  EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 24, 2, "Baud: 38400 F "));

  long score = 0;
  ASSERT_TRUE(PlayHand(door, "25", score));
  EXPECT_TRUE(ScoreFollowsResult(door.RowText(Screen::Caller, 21), 200, 25, score));
  EXPECT_TRUE(door.CompareRows(1, 23));

  // The key answers the result line; the next hand is dealt; Q asks, Y leaves.
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 16, 5, "Playing Hand: 02 of 10"));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, kWagerPrompt));
  ASSERT_TRUE(door.Settle());
  door.SendCaller("q\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 48, "Quit Game [Y]es / [N]o"));
  door.SendCaller("y");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 20, 49, "* G A M E  O V E R *"));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 44, "View Score Board [Y]es / [N]o"));
  door.SendCaller("n");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 1, 1, "Updating Records & Bulletins....."));
  ASSERT_TRUE(door.Exits(0));
  EXPECT_TRUE(door.CompareRows(1, 23));
  // The sysop's terminal is handed back in the mode it was found in.
  auto console = door.TtyModes(Screen::Console);
  ASSERT_TRUE(console.has_value());
  EXPECT_EQ(console->c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));

  DatRecord r;
  ASSERT_TRUE(OnlyRecord(r));
  EXPECT_EQ(r.name, "JOHN SMITH");
  EXPECT_EQ(r.scoreRaw, score * 10000);
  EXPECT_EQ(r.handsPlayed, 2);
  EXPECT_EQ(r.handsLeft, 8);
  EXPECT_EQ(r.daysPlayed, 1);
  EXPECT_EQ(r.lastPlayed, "03-15-2026");

  // The entry byte for byte: the clock started at 14:05:00 and the visit took seconds.
  EXPECT_EQ(dir.ReadLog(), std::string(58, '=') + "\r\n" +
                               "IN: JOHN SMITH 14:05 03-15-2026 38400 Color\r\n"
                               "OUT: 14:05 Normal Exit\r\n");
  EXPECT_TRUE(dir.Exists(dir.DefaultConfig().asciiBulletin));
  EXPECT_TRUE(dir.Exists(dir.DefaultConfig().ansiBulletin));
}

// The same caller over a serial device: configuration line 1 names it, no FOSSIL word.
TEST_F(DoorSessionE2eTest, UartVisitOverTheDeviceOfLineOne) {
  dir.WriteDoorSys();
  DoorProcess door(dir, {.line = LineKind::Uart, .fakeTime = kFakeStart});
  ASSERT_EQ(dir.ReadConfigLines()[0], door.CallerTtyPath());
  ASSERT_TRUE(ToFirstHand(door));
  EXPECT_TRUE(door.CompareRows(1, 23));
  // The device runs raw with software flow control during the visit.
  auto during = door.TtyModes(Screen::Caller);
  ASSERT_TRUE(during.has_value());
  EXPECT_NE(during->c_iflag & IXON, 0u);
  EXPECT_EQ(during->c_lflag & (ICANON | ECHO), 0u);
  // No " F" after the rate: the line is not the FOSSIL one.
  EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 24, 2, "Baud: 38400   "));

  long score = 0;
  ASSERT_TRUE(PlayHand(door, "10", score));
  EXPECT_TRUE(ScoreFollowsResult(door.RowText(Screen::Caller, 21), 200, 10, score));
  EXPECT_TRUE(door.CompareRows(1, 23));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 16, 5, "Playing Hand: 02 of 10"));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, kWagerPrompt));
  ASSERT_TRUE(door.Settle());
  door.SendCaller("Q");
  door.SendCaller("\r");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Quit Game [Y]es / [N]o"));
  door.SendCaller("Y");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "View Score Board [Y]es / [N]o"));
  door.SendCaller("N");
  ASSERT_TRUE(door.Exits(0));
  EXPECT_TRUE(LogEntry("IN: JOHN SMITH 14:05 03-15-2026 38400 Color", "Normal Exit"));
  DatRecord r;
  ASSERT_TRUE(OnlyRecord(r));
  EXPECT_EQ(r.scoreRaw, score * 10000);
  EXPECT_EQ(r.handsPlayed, 2);
  // The device was handed back as the program found it (raw, as the harness made it).
  auto modes = door.TtyModes(Screen::Caller);
  ASSERT_TRUE(modes.has_value());
  EXPECT_EQ(modes->c_iflag & IXON, 0u);
  EXPECT_EQ(modes->c_cflag & CRTSCTS, 0u);
}

// --- the display question, for a caller whose drop file reports no colour ---

struct DisplayCase {
  const char* name;
  const char* key;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name << " (" << c.key << ")"; }

class DisplayQuestionE2eTest : public DoorSessionE2eTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayQuestionE2eTest, Answer) {
  Caller plain;
  plain.ansi = false;
  dir.WriteDoorSys(plain);
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Your choice (C, M or A):"));
  EXPECT_TRUE(door.Contains(Screen::Caller, "Press C for colour ANSI, M for monochrome ANSI, or A to leave the game."));
  EXPECT_FALSE(door.Contains(Screen::Caller, "Press Any Key"));
  ASSERT_TRUE(door.Settle());
  EXPECT_TRUE(door.CompareRows(1, 23));
  // Keys that are no answer are passed over.
  door.SendCaller("x7 ");
  ASSERT_TRUE(door.Settle());
  ASSERT_TRUE(door.Running());
  EXPECT_TRUE(door.Contains(Screen::Caller, "Your choice (C, M or A):"));

  const std::string key = GetParam().key;
  door.SendCaller(key);
  if (key == "a" || key == "A") {
    ASSERT_TRUE(door.Exits(0));
    EXPECT_TRUE(LogEntry("IN: JOHN SMITH 14:05 03-15-2026 38400 Mono", "None ANSI - Aborted Game"));
    EXPECT_FALSE(dir.Exists("KESTOVAN.DAT"));
    EXPECT_FALSE(door.Contains(Screen::Caller, "Updating"));
    return;
  }
  // Either other answer goes straight on to the title, without "Press Any Key". The plain
  // title has no colours of its own: it starts from light grey on black, not from the
  // question's yellow.
  if (key == "m" || key == "M") {
    ASSERT_TRUE(door.WaitUntil([&] { return door.Cell(Screen::Caller, 1, 2).ch == 3; }, "the plain title"));
    EXPECT_EQ(door.Cell(Screen::Caller, 1, 2), (CellInfo{3, 7, 0}));
    EXPECT_EQ(door.Cell(Screen::Caller, 1, 4), (CellInfo{5, 7, 0}));
  }
  auto last = Clock::now() - 1s;
  ASSERT_TRUE(door.WaitUntil(
      [&] {
        if (door.Contains(Screen::Caller, kMenuEntry)) return true;
        if (Clock::now() - last > 250ms) {
          door.SendCaller(" ");
          last = Clock::now();
        }
        return false;
      },
      "the main menu", Scaled(Timeout(30000))));
  ASSERT_TRUE(door.Settle());
  door.SendCaller("1");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, kWagerPrompt));
  ASSERT_TRUE(door.Settle());

  // Both screens show the same table, in colour or in the four shades of monochrome.
  EXPECT_TRUE(door.CompareRows(1, 23));
  const bool mono = key == "m" || key == "M";
  if (!mono) {
    EXPECT_EQ(door.Cell(Screen::Caller, 9, 1), (CellInfo{219, 4, 0}));
    EXPECT_EQ(door.Cell(Screen::Caller, 3, 40), (CellInfo{' ', 12, 4}));
    return;
  }
  EXPECT_EQ(door.Cell(Screen::Caller, 9, 1), (CellInfo{219, 7, 0}));
  EXPECT_EQ(door.Cell(Screen::Caller, 9, 2), (CellInfo{177, 15, 0}));
  EXPECT_EQ(door.Cell(Screen::Caller, 9, 5), (CellInfo{'N', 15, 0}));  // "Name:" is yellow in colour
  EXPECT_EQ(door.Cell(Screen::Caller, 3, 40).bg, 0);                   // the red title band
  int shown = 0;
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      CellInfo c = door.Cell(Screen::Caller, row, col);
      if (c.ch == ' ') continue;
      ++shown;
      EXPECT_TRUE(c.fg == 0 || c.fg == 7 || c.fg == 8 || c.fg == 15) << row << "," << col << " fg " << c.fg;
      EXPECT_TRUE(c.bg == 0 || c.bg == 7) << row << "," << col << " bg " << c.bg;
    }
  }
  EXPECT_GT(shown, 500);
}

INSTANTIATE_TEST_SUITE_P(Keys, DisplayQuestionE2eTest,
                         ::testing::Values(DisplayCase{"Colour", "c"}, DisplayCase{"Monochrome", "M"},
                                           DisplayCase{"Abort", "a"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the sysop's keys ---

TEST_F(DoorSessionE2eTest, SysopGivesAndTakesMinutes) {
  dir.WriteDoorSys();  // 60 minutes: 3595 seconds, shown as 59
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(ToFirstHand(door));
  ASSERT_EQ(StatusMinutes(door), "Time: 59");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 14, 19, "59 "));

  door.SendSysop(keys::kF1);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 14, 19, "60 "));
  ASSERT_TRUE(door.WaitUntil([&] { return StatusMinutes(door) == "Time: 60"; }, "60 minutes on the status line"));
  door.SendSysop(keys::kF2);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 14, 19, "59 "));
  door.SendSysop(keys::kF2);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 14, 19, "58 "));
  ASSERT_TRUE(door.WaitUntil([&] { return StatusMinutes(door) == "Time: 58"; }, "58 minutes on the status line"));
  ASSERT_TRUE(door.Settle());
  EXPECT_TRUE(door.CompareRows(1, 23));
  // The wager field is still waiting, where it was.
  EXPECT_EQ(door.Cursor(Screen::Caller), (CursorInfo{kWagerRow, kWagerCol, true}));
  EXPECT_EQ(door.Cell(Screen::Caller, kWagerRow, kWagerCol).bg, 7);
  EXPECT_EQ(door.Cell(Screen::Caller, 14, 19).fg, 15);

  // The sysop's ordinary keys count as the caller's: the sysop places the wager.
  door.SendSysop("5\r");
  ASSERT_TRUE(door.WaitUntil(
      [&] { return door.RowText(Screen::Caller, 21).find("Press Any Key...") != std::string::npos; },
      "the result of the sysop's wager"));
  ASSERT_TRUE(door.Settle());
  EXPECT_TRUE(ScoreFollowsResult(door.RowText(Screen::Caller, 21), 200, 5, TableScore(door, Screen::Caller)));
}

TEST_F(DoorSessionE2eTest, SysopChatsWithTheCaller) {
  dir.WriteDoorSys();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(ToFirstHand(door));
  const std::vector<CellInfo> cards = CallerCards(door, Screen::Caller);
  ASSERT_EQ(CallerCards(door, Screen::Console), cards);

  door.SendSysop(keys::kF7);
  ASSERT_TRUE(door.WaitForText(Screen::Caller, " ESC ends chat "));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 6, 17, Cp437("╔═══ Sysop ")));
  ASSERT_TRUE(door.Settle());
  EXPECT_TRUE(door.CompareRows(1, 23));

  door.SendSysop("Hi\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 7, 20, "Hi"));
  door.SendCaller("hello\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 12, 20, "hello"));
  door.SendSysop("there");
  door.SendCaller("x y");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 8, 20, "there"));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 13, 20, "x y"));
  // A mistyped character taken back on each side.
  door.SendCaller("z\b");
  door.SendSysop(std::string("q") + std::string(keys::kBackspace));
  ASSERT_TRUE(door.Settle());

  for (Screen screen : {Screen::Caller, Screen::Console}) {
    SCOPED_TRACE(screen == Screen::Caller ? "caller" : "console");
    EXPECT_EQ(door.RowText(screen, 7).substr(19, 42), "Hi" + std::string(40, ' '));
    EXPECT_EQ(door.RowText(screen, 8).substr(19, 42), "there" + std::string(37, ' '));
    EXPECT_EQ(door.RowText(screen, 12).substr(19, 42), "hello" + std::string(37, ' '));
    EXPECT_EQ(door.RowText(screen, 13).substr(19, 42), "x y" + std::string(39, ' '));
    EXPECT_EQ(door.Cell(screen, 7, 20), (CellInfo{'H', 14, 0}));
    EXPECT_EQ(door.Cell(screen, 8, 24), (CellInfo{'e', 14, 0}));
    EXPECT_EQ(door.Cell(screen, 12, 20), (CellInfo{'h', 11, 0}));
    EXPECT_EQ(door.Cell(screen, 13, 22), (CellInfo{'y', 11, 0}));
  }
  EXPECT_TRUE(door.CompareRows(1, 23));
  // What the caller types in the chat never reaches the wager field below it.
  EXPECT_EQ(door.RowText(Screen::Caller, kWagerRow).substr(kWagerCol - 1, 3), "   ");

  door.SendSysop(keys::kEsc);
  ASSERT_TRUE(door.WaitForTextGone(Screen::Caller, " ESC ends chat "));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, kWagerPrompt));
  ASSERT_TRUE(door.Settle());
  // The table is drawn again around the same hand, which is not counted a second time.
  EXPECT_EQ(CallerCards(door, Screen::Caller), cards);
  EXPECT_TRUE(door.WaitForTextAt(Screen::Caller, 16, 5, "Playing Hand: 01 of 10"));
  EXPECT_EQ(door.Cursor(Screen::Caller), (CursorInfo{kWagerRow, kWagerCol, true}));
  EXPECT_TRUE(door.CompareRows(1, 23));

  long score = 0;
  ASSERT_TRUE(PlayHand(door, "20", score));
  EXPECT_TRUE(ScoreFollowsResult(door.RowText(Screen::Caller, 21), 200, 20, score));
}

TEST_F(DoorSessionE2eTest, ChatAreaStartsAgainAfterItsFourthLine) {
  dir.WriteDoorSys();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(ToFirstHand(door));
  door.SendSysop(keys::kCtrlF4);  // acts as F7
  ASSERT_TRUE(door.WaitForText(Screen::Caller, " ESC ends chat "));
  ASSERT_TRUE(door.Settle());
  door.SendCaller("one\rtwo\rthree\rfour");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 15, 20, "four"));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 12, 20, "one "));
  // The line end after the fourth line blanks the area and starts again on its first row.
  door.SendCaller("\rfive");
  ASSERT_TRUE(door.WaitUntil([&] { return door.RowText(Screen::Caller, 12).find("five") != std::string::npos; },
                             "the fifth line on the first row"));
  ASSERT_TRUE(door.Settle());
  for (Screen screen : {Screen::Caller, Screen::Console}) {
    SCOPED_TRACE(screen == Screen::Caller ? "caller" : "console");
    std::string first = door.RowText(screen, 12).substr(19, 42);
    EXPECT_EQ(first.substr(first.find_first_not_of(' ')), "five" + std::string(38 - first.find('f'), ' '));
    for (int row = 13; row <= 15; ++row) EXPECT_EQ(door.RowText(screen, row).substr(19, 42), std::string(42, ' '));
  }
  // A long line wraps from column 61 to column 20 of the next row.
  door.SendCaller(std::string(45, 'w'));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 13, 20, "www"));
  ASSERT_TRUE(door.Settle());
  const std::string row12 = door.RowText(Screen::Caller, 12), row13 = door.RowText(Screen::Caller, 13);
  EXPECT_EQ(row12[60], 'w');
  EXPECT_EQ(row12[61], ' ');
  EXPECT_EQ(std::count(row12.begin(), row12.end(), 'w') + std::count(row13.begin(), row13.end(), 'w'), 45);
  EXPECT_EQ(row13.substr(19, 42).find_first_not_of('w'), 45 - static_cast<size_t>(std::count(row12.begin(), row12.end(), 'w')));
  EXPECT_TRUE(door.CompareRows(1, 23));
  door.SendSysop(keys::kEsc);
  ASSERT_TRUE(door.WaitForTextGone(Screen::Caller, " ESC ends chat "));
}

TEST_F(DoorSessionE2eTest, SysopSendsTheCallerBack) {
  dir.WriteDoorSys();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(ToFirstHand(door));
  long score = 0;
  ASSERT_TRUE(PlayHand(door, "50", score));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 16, 5, "Playing Hand: 02 of 10"));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, kWagerPrompt));
  ASSERT_TRUE(door.Settle());

  door.SendSysop(keys::kF10);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 12, 24, "* Sysop Forcing You Back To BBS *"));
  ASSERT_TRUE(door.Exits(0));
  EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 12, 24, "* Sysop Forcing You Back To BBS *"));
  EXPECT_EQ(door.Cell(Screen::Caller, 12, 24), (CellInfo{'*', 14, 0}));
  EXPECT_EQ(door.Cell(Screen::Caller, 12, 26).fg, 15);
  EXPECT_EQ(door.Cell(Screen::Caller, 12, 56).fg, 14);
  // The message ends its line, so what the BBS sends next starts on a line of its own.
  EXPECT_TRUE(door.Bytes(Screen::Caller).ends_with("\x1b[1;33m *\r\n")) << door.Dump();
  EXPECT_EQ(door.Cursor(Screen::Caller).row, 13);
  EXPECT_FALSE(door.Contains(Screen::Caller, "Updating"));
  EXPECT_TRUE(LogEntry("IN: JOHN SMITH 14:05 03-15-2026 38400 Color", "Forced Off By Sysop"));
  // The record stays as the start of the day wrote it: neither hand nor the score saved.
  DatRecord r;
  ASSERT_TRUE(OnlyRecord(r));
  EXPECT_EQ(r.scoreRaw, 200 * 10000);
  EXPECT_EQ(r.handsPlayed, 0);
  EXPECT_EQ(r.handsLeft, 10);
}

// --- the caller goes away ---

// SIGINT and SIGQUIT come from whoever wants the node back, as SIGTERM does.
enum class Loss { Hangup, Sighup, Sigterm, Sigint, Sigquit };

const char* LossName(Loss loss) {
  switch (loss) {
    case Loss::Hangup: return "LineClosed";
    case Loss::Sighup: return "Sighup";
    case Loss::Sigterm: return "Sigterm";
    case Loss::Sigint: return "Sigint";
    case Loss::Sigquit: return "Sigquit";
  }
  return "";
}

void PrintTo(Loss loss, std::ostream* os) { *os << LossName(loss); }

class CarrierLossE2eTest : public DoorSessionE2eTest, public ::testing::WithParamInterface<Loss> {};

TEST_P(CarrierLossE2eTest, AtAWagerPromptSavesTheRecord) {
  dir.WriteDoorSys();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(ToFirstHand(door));
  long score = 0;
  ASSERT_TRUE(PlayHand(door, "40", score));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 16, 5, "Playing Hand: 02 of 10"));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, kWagerPrompt));
  ASSERT_TRUE(door.Settle());
  const int fieldCol = door.Cursor(Screen::Caller).col;
  door.SendCaller("1");  // half a wager
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, kWagerRow, fieldCol, "1"));
  ASSERT_TRUE(door.Settle());
  const size_t sent = door.ByteCount(Screen::Caller);

  switch (GetParam()) {
    case Loss::Hangup: door.Hangup(); break;
    case Loss::Sighup: door.Kill(SIGHUP); break;
    case Loss::Sigterm: door.Kill(SIGTERM); break;
    case Loss::Sigint: door.Kill(SIGINT); break;
    case Loss::Sigquit: door.Kill(SIGQUIT); break;
  }
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 10, 32, "* Carrier Dropped *"));
  ASSERT_TRUE(door.Exits(0));
  // The closing runs on the console only, over the carrier screen.
  EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 1, 1, "Updating Records & Bulletins....."));
  EXPECT_TRUE(door.Contains(Screen::Console, "* Carrier Dropped *"));
  EXPECT_EQ(door.ByteCount(Screen::Caller), sent) << "sent to a caller who is gone";
  auto console = door.TtyModes(Screen::Console);
  ASSERT_TRUE(console.has_value());
  EXPECT_EQ(console->c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));

  EXPECT_TRUE(LogEntry("IN: JOHN SMITH 14:05 03-15-2026 38400 Color", "Carrier Dropped"));
  DatRecord r;
  ASSERT_TRUE(OnlyRecord(r));
  EXPECT_EQ(r.scoreRaw, score * 10000);
  EXPECT_EQ(r.handsPlayed, 2);
  EXPECT_EQ(r.handsLeft, 8);
}

INSTANTIATE_TEST_SUITE_P(Ways, CarrierLossE2eTest,
                         ::testing::Values(Loss::Hangup, Loss::Sighup, Loss::Sigterm, Loss::Sigint, Loss::Sigquit),
                         [](const auto& info) { return std::string(LossName(info.param)); });

// --- the clock: inactivity and the time limit, with the clock sped up ---

TEST_F(DoorSessionE2eTest, IdleCallerIsTimedOutAfterFiveMinutes) {
  dir.WriteDoorSys();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = FastClock(50)});
  ASSERT_TRUE(ToFirstHand(door));
  const size_t mark = door.ByteCount(Screen::Caller);
  // 300 seconds of silence.
  ASSERT_TRUE(door.WaitForBytes(Screen::Caller, "No input in ", mark, Scaled(Timeout(30000))));
  ASSERT_TRUE(door.Exits(0));
  // A cleared screen, the message in white with the 5 in red, then the closing.
  const std::string after = door.Bytes(Screen::Caller).substr(mark);
  const size_t clear = after.find("\x1b[40m\x1b[2J");
  const size_t message = after.find("\x1b[1;37m\x1b[1;1HNo input in \x1b[0;31m5\x1b[1;37m minutes! ");
  const size_t closing = after.find("Updating ");
  ASSERT_NE(message, std::string::npos) << after;
  EXPECT_LT(clear, message);
  EXPECT_LT(message, closing);
  EXPECT_TRUE(door.WaitForTextAt(Screen::Caller, 1, 1, "Updating Records & Bulletins....."));

  EXPECT_TRUE(LogEntry("IN: JOHN SMITH 14:05 03-15-2026 38400 Color", "No-Input Time-Out"));
  auto out = dir.ReadLogLines();
  ASSERT_EQ(out.size(), 3u);
  // Five minutes after the last key (the clock ran fast before it, too).
  EXPECT_TRUE(std::regex_match(out[2], std::regex("OUT: 14:(1[0-9]|2[0-9]) No-Input Time-Out"))) << out[2];
  DatRecord r;
  ASSERT_TRUE(OnlyRecord(r));
  EXPECT_EQ(r.handsPlayed, 1);
}

// A libfaketime clock that starts at the UTC moment `utc` ("2026-03-29 00:59:00") and runs
// `speed` times too fast: an offset from now, since an absolute local start would be
// ambiguous in the hour that the clock turns back.
std::string FastClockAtUtc(const std::string& utc, int speed) {
  std::tm parts{};
  strptime(utc.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
  const long offset = static_cast<long>(timegm(&parts) - std::time(nullptr));
  return std::to_string(offset) + " x" + std::to_string(speed);
}

struct DaylightCase {
  const char* name;
  const char* startUtc;   // a minute before the change
  const char* logIn;      // the clock of day at the start, as the log shows it
  const char* logOut;     // a pattern of the clock of day after the change
};

void PrintTo(const DaylightCase& c, std::ostream* os) { *os << c.name; }

class DaylightSavingE2eTest : public DoorSessionE2eTest, public ::testing::WithParamInterface<DaylightCase> {};

// The clock of day jumps an hour ahead (March) or back (October) while the caller waits at
// the menu: neither is an hour (or a day) of silence, nor an hour less to play.
TEST_P(DaylightSavingE2eTest, ACallerWaitingAtTheMenuStaysThere) {
  const DaylightCase& c = GetParam();
  if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no time zone data (Debian package tzdata)";
  dir.WriteDoorSys();
  const int speed = 10;
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = FastClockAtUtc(c.startUtc, speed),
                         .env = {{"TZ", "Europe/Berlin"}}});
  const auto started = Clock::now();
  ASSERT_TRUE(ToMainMenu(door));
  ASSERT_TRUE(door.Settle());
  // Ninety seconds of the fast clock: the change came half a minute ago.
  std::this_thread::sleep_until(started + std::chrono::milliseconds(90 * 1000 / speed));
  ASSERT_TRUE(door.Settle());
  EXPECT_TRUE(door.Running());
  EXPECT_TRUE(door.Contains(Screen::Caller, kMenuEntry));
  EXPECT_FALSE(door.Contains(Screen::Caller, "No input in"));
  const std::string minutes = StatusMinutes(door);
  EXPECT_TRUE(minutes == "Time: 58" || minutes == "Time: 57") << minutes;

  door.SendCaller("4");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 12, 30, "quit before you play?"));
  door.SendCaller("y");
  ASSERT_TRUE(door.Exits(0));
  auto lines = dir.ReadLogLines();
  ASSERT_EQ(lines.size(), 3u) << dir.ReadLog();
  EXPECT_EQ(lines[1], std::string("IN: JOHN SMITH ") + c.logIn + " 38400 Color");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string("OUT: ") + c.logOut + " Quit Before Playing")))
      << lines[2];
}

INSTANTIATE_TEST_SUITE_P(Berlin, DaylightSavingE2eTest,
                         ::testing::Values(DaylightCase{"SpringForward", "2026-03-29 00:59:00", "01:59 03-29-2026",
                                                        "03:0[0-2]"},
                                           DaylightCase{"FallBack", "2026-10-25 00:59:00", "02:59 10-25-2026",
                                                        "02:0[0-2]"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorSessionE2eTest, LocalSessionIsNeverTimedOut) {
  DoorProcess door(dir, {.line = LineKind::Local, .args = {"LOCAL"}, .fakeTime = FastClock(100)});
  ASSERT_TRUE(door.WaitForText(Screen::Console, "Press Any Key to continue"));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 25, 2, "User: [SAM SYSOP *********]"));
  // 99 minutes at the start; eight minutes later the sysop is still being greeted.
  ASSERT_TRUE(door.WaitUntil([&] { return StatusMinutes(door) == "Time: 90"; }, "nine minutes gone",
                             Scaled(Timeout(30000))));
  EXPECT_TRUE(door.Running());
  EXPECT_TRUE(door.Contains(Screen::Console, "Press Any Key to continue"));
  EXPECT_FALSE(dir.Exists("KESTOVAN.LOG"));
}

TEST_F(DoorSessionE2eTest, TimeLimitWarnsThenEndsTheVisit) {
  Caller shortOfTime;
  shortOfTime.minutesLeft = 2;
  dir.WriteDoorSys(shortOfTime);
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = FastClock(20)});
  ASSERT_TRUE(ToFirstHand(door));
  // Under four minutes the table warns, on row 20, once a minute, for three seconds (0.15 s
  // on this clock). The two screens reach the test through two ptys, whose order the kernel
  // does not keep, so the warning may come and go on one before it shows on the other: each
  // stream is replayed up to the end of its first warning and the two pictures compared.
  ASSERT_TRUE(door.WaitForBytes(Screen::Caller, " Minutes Remaining"));
  ASSERT_TRUE(door.WaitForBytes(Screen::Console, "Remaining"));
  auto atFirstWarning = [&](Screen screen, VirtualTerminal::Encoding encoding) {
    auto vt = std::make_unique<VirtualTerminal>(encoding);
    const std::string raw = door.Bytes(screen);
    vt->Feed(raw.substr(0, raw.find("Remaining") + 9));
    return vt;
  };
  const auto caller = atFirstWarning(Screen::Caller, VirtualTerminal::Encoding::Cp437);
  const auto console = atFirstWarning(Screen::Console, VirtualTerminal::Encoding::Utf8);
  EXPECT_TRUE(std::regex_search(caller->RowText(20), std::regex("Warning ! 1 Minutes Remaining")))
      << caller->RowText(20);
  EXPECT_EQ(caller->Cell(20, 44), (CellInfo{'W', 12, 0}));
  for (int col = 1; col <= 80; ++col) {
    const CellInfo a = caller->Cell(20, col), b = console->Cell(20, col);
    const bool blank = (a.ch == ' ' || a.ch == 255) && (b.ch == ' ' || b.ch == 255);
    EXPECT_TRUE(blank ? a.bg == b.bg : a == b) << "row 20, column " << col;
  }
  // Screen 23 on a cleared screen, then the closing clears it for its own lines.
  const size_t mark = door.ByteCount(Screen::Caller);
  ASSERT_TRUE(door.WaitForBytes(Screen::Caller, "* Time Limit Exceeded *", mark, Scaled(Timeout(30000))));
  ASSERT_TRUE(door.Exits(0));
  const std::string after = door.Bytes(Screen::Caller).substr(mark);
  const size_t shown = after.find("* Time Limit Exceeded *");
  EXPECT_LT(after.find("\x1b[2J"), shown);
  EXPECT_LT(shown, after.find("Your time for this visit is used up."));
  EXPECT_LT(shown, after.find("Updating "));
  EXPECT_TRUE(door.WaitForTextAt(Screen::Caller, 1, 1, "Updating Records & Bulletins....."));
  EXPECT_TRUE(LogEntry("IN: JOHN SMITH 14:05 03-15-2026 38400 Color", "Time Limit Exceeded"));
  DatRecord r;
  ASSERT_TRUE(OnlyRecord(r));
  EXPECT_EQ(r.handsPlayed, 1);
  EXPECT_EQ(r.scoreRaw, 200 * 10000);
}

// --- start-up stops: a screen or a report, and no log entry ---

TEST_F(DoorSessionE2eTest, MissingDropFileStops) {
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 5, 6, "The drop file was not found."));
  ASSERT_TRUE(door.Exits(1));
  EXPECT_EQ(door.Stderr(), "kestovan: drop file " + dir.DropDir().string() +
                               "/DOOR.SYS not found (configuration line 6 + line 5)\n");
  EXPECT_TRUE(door.Contains(Screen::Console, "Kestovan Poker - start-up stopped"));
  EXPECT_FALSE(dir.Exists("KESTOVAN.LOG"));
  EXPECT_FALSE(dir.Exists("KESTOVAN.DAT"));
}

TEST_F(DoorSessionE2eTest, DropFileOfNoKnownKindStops) {
  Config cfg = dir.DefaultConfig();
  cfg.dropFileName = "USERINFO.DAT";
  dir.WriteConfig(cfg);
  dir.WriteDropFile("USERINFO.DAT", DoorSysLines());
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(door.WaitForText(Screen::Console, "is of no kind that this"));
  ASSERT_TRUE(door.Exits(1));
  EXPECT_NE(door.Stderr().find("\"USERINFO.DAT\" on configuration line 5"), std::string::npos) << door.Stderr();
  EXPECT_TRUE(door.Contains(Screen::Console, "Kestovan Poker - start-up stopped"));
  EXPECT_FALSE(dir.Exists("KESTOVAN.LOG"));
  EXPECT_FALSE(dir.Exists("KESTOVAN.DAT"));
}

// A drop file cut short is a broken drop file, not a local caller: the lines where the
// local marker would be are missing (an SFDOORS.DAT of two lines once started a session
// that sent nothing and never ended).
TEST_F(DoorSessionE2eTest, DropFilesCutShortStop) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"SFDOORS.DAT", [] { auto l = SfdoorsLines(); l.resize(2); return l; }()},
      {"SFDOORS.DAT", [] { auto l = SfdoorsLines(); l.resize(9); return l; }()},
      {"door32.sys", [] { auto l = Door32Lines(); l.resize(9); return l; }()},
      {"DOOR.SYS", [] { auto l = DoorSysLines(); l.resize(19); return l; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.lines.size()) + " lines");
    Config cfg = dir.DefaultConfig();
    cfg.dropFileName = c.name;
    dir.WriteConfig(cfg);
    fs::remove_all(dir.DropDir());
    fs::create_directories(dir.DropDir());
    dir.WriteDropFile(c.name, c.lines);
    DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
    ASSERT_TRUE(door.WaitForText(Screen::Console, "The drop file could not be read."));
    ASSERT_TRUE(door.Exits(1));
    EXPECT_TRUE(door.Stderr().starts_with("kestovan: drop file " + (dir.DropDir() / c.name).string() +
                                          " is cut short: it has fewer than the "))
        << door.Stderr();
    EXPECT_EQ(door.ByteCount(Screen::Caller), 0u);
    EXPECT_FALSE(dir.Exists("KESTOVAN.LOG"));
    EXPECT_FALSE(dir.Exists("KESTOVAN.DAT"));
    fs::remove(dir.File("KESTOVAN.ERR"));
  }
}

TEST_F(DoorSessionE2eTest, ShortConfigurationStops) {
  std::vector<std::string> lines = dir.DefaultConfig().Lines();
  lines.resize(8);
  dir.WriteConfigLines(lines);
  dir.WriteDoorSys();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  ASSERT_TRUE(door.WaitForText(Screen::Console, "could not be read, or it is"));
  ASSERT_TRUE(door.Exits(1));
  EXPECT_NE(door.Stderr().find("KESTOVAN.CFG has 8 lines"), std::string::npos) << door.Stderr();
  EXPECT_EQ(door.ByteCount(Screen::Caller), 0u);
  EXPECT_FALSE(dir.Exists("KESTOVAN.LOG"));
  EXPECT_FALSE(dir.Exists("KESTOVAN.DAT"));
  // The file is left as the sysop wrote it.
  EXPECT_EQ(dir.ReadConfigLines(), lines);
}

enum class BrokenLibrary { Garbage, Truncated, Directory };

void PrintTo(BrokenLibrary kind, std::ostream* os) {
  *os << (kind == BrokenLibrary::Garbage ? "garbage" : kind == BrokenLibrary::Truncated ? "16 bytes" : "a directory");
}

class ScreenLibraryE2eTest : public DoorSessionE2eTest, public ::testing::WithParamInterface<BrokenLibrary> {};

TEST_P(ScreenLibraryE2eTest, UnreadableLibraryIsReported) {
  const std::string good = dir.ReadFile("KESTOVAN.SLB");
  fs::remove(dir.File("KESTOVAN.SLB"));
  switch (GetParam()) {
    case BrokenLibrary::Garbage: dir.WriteFile("KESTOVAN.SLB", std::string(300, '\xA5')); break;
    case BrokenLibrary::Truncated: dir.WriteFile("KESTOVAN.SLB", good.substr(0, 16)); break;
    case BrokenLibrary::Directory: fs::create_directory(dir.File("KESTOVAN.SLB")); break;
  }
  dir.WriteDoorSys();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFakeStart});
  const std::string notice = "Please notify SYSOP of program failure in Kestovan Poker";
  ASSERT_TRUE(door.WaitForText(Screen::Console, notice));
  ASSERT_TRUE(door.Exits(3));
  // The greeting could not be shown: one line, numbered, on standard error.
  const std::vector<std::string> said = SplitLines(door.Stderr());
  ASSERT_EQ(said.size(), 1u) << door.Stderr();
  EXPECT_TRUE(said[0].starts_with("kestovan: error 100: KESTOVAN.SLB: ") ||
              said[0].starts_with("kestovan: error 75: KESTOVAN.SLB: "))
      << said[0];
  // The line was open by then: the caller reads the same report (scrolled on a taller screen).
  EXPECT_TRUE(door.Contains(Screen::Caller, notice));
  const int row = door.Find(Screen::Console, notice)->first;
  EXPECT_EQ(door.RowText(Screen::Console, row - 1).substr(0, 20), door.RowText(Screen::Caller, door.Find(Screen::Caller, notice)->first - 1).substr(0, 20));
  // The error file: the numbered line first, then the same line as on standard error.
  auto err = SplitLines(dir.ReadFile("KESTOVAN.ERR"));
  ASSERT_EQ(err.size(), 2u) << dir.ReadFile("KESTOVAN.ERR");
  EXPECT_TRUE(std::regex_match(err[0], std::regex("Kestovan Poker ERROR [0-9]+ on 03-15-2026 at 14:05:[0-5][0-9]")))
      << err[0];
  EXPECT_EQ(err[1], said[0] + err[1].substr(err[1].size() - 26));
  EXPECT_FALSE(dir.LoggedAnything());
  EXPECT_FALSE(dir.Exists("KESTOVAN.DAT"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScreenLibraryE2eTest,
                         ::testing::Values(BrokenLibrary::Garbage, BrokenLibrary::Truncated, BrokenLibrary::Directory),
                         [](const auto& info) {
                           switch (info.param) {
                             case BrokenLibrary::Garbage: return std::string("Garbage");
                             case BrokenLibrary::Truncated: return std::string("Truncated");
                             case BrokenLibrary::Directory: return std::string("Directory");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace kv::e2e
