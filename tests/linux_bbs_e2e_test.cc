// Visits the way today's Linux BBS packages hand a caller over: DOOR32.SYS naming a telnet
// socket the door inherits, and a caller whose terminal speaks UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/testing/door_process.h"

namespace kv::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kWagerPrompt = "Enter Command Or Wager:";
constexpr int kWagerRow = 21;
constexpr int kWagerCol = 69;  // the field of a score of three digits

// Telnet commands a caller's client sends.
constexpr char kIac = '\xFF', kSb = '\xFA', kSe = '\xF0', kWill = '\xFB', kDo = '\xFD', kNop = '\xF1';
constexpr char kEcho = '\x01', kSga = '\x03', kTtype = '\x18', kNaws = '\x1F';

std::string Telnet(std::initializer_list<char> bytes) { return std::string(bytes); }

::testing::AssertionResult ToWagerField(DoorProcess& door, const std::string& hand) {
  auto table = door.WaitUntil(
      [&] {
        return door.RowText(Screen::Caller, 16).find("Playing Hand: " + hand + " of 10") != std::string::npos &&
               door.RowText(Screen::Caller, kWagerRow).find(kWagerPrompt) != std::string::npos &&
               door.Cursor(Screen::Caller).row == kWagerRow;
      },
      "the wager field of hand " + hand);
  if (!table) return table;
  return door.Settle();
}

long TableScore(const DoorProcess& door) {
  std::string digits;
  for (char c : door.RowText(Screen::Caller, 17).substr(12, 18)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits.empty() ? -1 : std::stol(digits);
}

::testing::AssertionResult WaitForResult(DoorProcess& door) {
  auto shown = door.WaitUntil(
      [&] { return door.RowText(Screen::Caller, 21).find("Press Any Key...") != std::string::npos; },
      "the result line of the hand");
  if (!shown) return shown;
  return door.Settle();
}

// The result line names what the wager won or lost; the score must follow it.
::testing::AssertionResult ScoreFollowsResult(const std::string& resultRow, long before, long wager, long after) {
  std::smatch m;
  auto amount = [&] { return std::stol(std::regex_replace(m[1].str(), std::regex(","), "")); };
  if (std::regex_search(resultRow, m, std::regex("You win \\$([0-9,]+) / Press Any Key"))) {
    long won = amount();
    if (won % wager != 0 || won / wager < 1 || won / wager > 3 || after != before + won) {
      return ::testing::AssertionFailure() << "won " << won << " on " << wager << ", score " << before << " -> " << after;
    }
  } else if (std::regex_search(resultRow, m, std::regex("You lose \\$([0-9,]+) / Press Any Key"))) {
    if (amount() != wager || after != before - wager) {
      return ::testing::AssertionFailure() << "lost " << amount() << " on " << wager << ", score " << before << " -> "
                                           << after;
    }
  } else if (resultRow.find("Nothing Lost / Press Any Key") == std::string::npos || after != before) {
    return ::testing::AssertionFailure() << "result |" << resultRow << "|, score " << before << " -> " << after;
  }
  return ::testing::AssertionSuccess();
}

// Decodes UTF-8; false at the first byte that breaks it.
bool DecodeUtf8(std::string_view bytes, std::vector<char32_t>& out, size_t& badAt) {
  for (size_t i = 0; i < bytes.size();) {
    auto b = static_cast<uint8_t>(bytes[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > bytes.size()) {
      badAt = i;
      return false;
    }
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      auto c = static_cast<uint8_t>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) {
        badAt = i;
        return false;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(cp);
    i += n;
  }
  return true;
}

// Everything sent is UTF-8, with no code page 437 byte and no raw suit code; gives the text.
std::vector<char32_t> ExpectUtf8WithoutSuitCodes(const std::string& raw) {
  std::vector<char32_t> text;
  size_t badAt = 0;
  EXPECT_TRUE(DecodeUtf8(raw, text, badAt)) << "byte " << badAt << " of " << raw.size();
  EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char32_t c) { return c >= 3 && c <= 6; }), 0);
  return text;
}

class LinuxBbsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
  }

  GameDir dir;
};

// A telnet caller on a socket the BBS left open, with a 255 (a no-break space) in the sysop's
// comment.
class TelnetSocketE2eTest : public LinuxBbsE2eTest {
 protected:
  void SetUp() override {
    LinuxBbsE2eTest::SetUp();
    if (IsSkipped()) return;
    Config cfg = dir.DefaultConfig();
    cfg.dropFileName = "DOOR32.SYS";  // the BBS writes door32.sys
    cfg.comment = "Two cards,\xFFthree sharks";
    dir.WriteConfig(cfg);
    dir.WriteDoor32({}, 2, DoorProcess::kSocketFd);
  }
  static DoorOptions Telnetting() { return {.line = LineKind::Socket, .fakeTime = kFakeStart, .telnet = true}; }
  // A client that asks for echo and go-ahead suppression itself, then on to the wager field
  // of hand 1.
  ::testing::AssertionResult ToFirstWager(DoorProcess& door) {
    door.SendCaller(Telnet({kIac, kDo, kEcho, kIac, kDo, kSga}));
    auto r = door.WaitForText(Screen::Caller, "Press Any Key to continue");
    if (!r) return r;
    r = ToMainMenu(door);
    if (!r) return r;
    r = door.Settle();
    if (!r) return r;
    door.SendCaller("1");
    return ToWagerField(door, "01");
  }
};

// Negotiation never reaches the game, and the game's 255 goes out doubled.
TEST_F(TelnetSocketE2eTest, NegotiationIsNoKeyAndA255IsDoubled) {
  DoorProcess door(dir, Telnetting());
  // The BBS negotiated the session before the door started: the door offers nothing of its
  // own (the first 255 it sends is the comment's, doubled). The client still talks telnet:
  // it asks and tells its window size and terminal type before anybody presses a key.
  ASSERT_TRUE(door.WaitForBytes(Screen::Caller, "cards,"));
  EXPECT_EQ(door.Bytes(Screen::Caller).find(kIac), door.Bytes(Screen::Caller).find("cards,") + 6);
  door.SendCaller(Telnet({kIac, kDo, kEcho, kIac, kDo, kSga, kIac, kWill, kNaws}));
  door.SendCaller(Telnet({kIac, kSb, kNaws, 0, 80, 0, 25, kIac, kSe}));
  door.SendCaller(Telnet({kIac, kWill, kTtype, kIac, kSb, kTtype, 0}) + "ANSI" + Telnet({kIac, kSe}));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue"));
  ASSERT_TRUE(door.Settle(Timeout(500)));
  // None of that was a key: the greeting still waits.
  EXPECT_TRUE(door.Contains(Screen::Caller, "Press Any Key to continue"));
  EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 24, 2, "Baud: 38400   "));

  // The sysop's comment holds a 255 (a no-break space): sent as IAC IAC, shown as one.
  EXPECT_NE(door.Bytes(Screen::Caller).find("cards,\xFF\xFFthree"), std::string::npos);
  EXPECT_TRUE(door.Contains(Screen::Caller, "Two cards,\xFFthree sharks"));
  EXPECT_TRUE(door.Contains(Screen::Console, "Two cards,\xFFthree sharks"));

  door.Hangup();
  ASSERT_TRUE(door.Exits(0));
}

// Negotiation inside a field puts nothing in it; CR NUL and CR LF are each one Enter.
TEST_F(TelnetSocketE2eTest, NegotiationInAFieldAndTelnetEnters) {
  DoorProcess door(dir, Telnetting());
  ASSERT_TRUE(ToFirstWager(door));
  ASSERT_EQ(door.Cursor(Screen::Caller).col, kWagerCol);
  EXPECT_TRUE(door.CompareRows(1, 23));

  // Negotiation in the middle of the entry: a terminal-type report would put letters in
  // the field if it got through.
  door.SendCaller("1");
  door.SendCaller(Telnet({kIac, kSb, kTtype, 0}) + "VT100" + Telnet({kIac, kSe, kIac, kNop, kIac, kDo, kEcho}));
  door.SendCaller(Telnet({kIac, kSb, kNaws, 0, 80, 0, 25, kIac, kSe}));
  door.SendCaller("5");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, kWagerRow, kWagerCol, "15"));
  ASSERT_TRUE(door.Settle());
  EXPECT_EQ(door.RowText(Screen::Caller, kWagerRow).substr(kWagerCol - 1, 3), "15 ");
  EXPECT_EQ(door.RowText(Screen::Console, kWagerRow).substr(kWagerCol - 1, 3), "15 ");
  // CR NUL, as telnet clients send Enter.
  door.SendCaller(std::string("\r\0", 2));
  ASSERT_TRUE(WaitForResult(door));
  long score = TableScore(door);
  EXPECT_TRUE(ScoreFollowsResult(door.RowText(Screen::Caller, 21), 200, 15, score));
  EXPECT_TRUE(door.CompareRows(1, 23));

  // CR LF is one Enter too: the LF does not answer the result line that follows.
  door.SendCaller(" ");
  ASSERT_TRUE(ToWagerField(door, "02"));
  const long before = TableScore(door);
  door.SendCaller("7\r\n");
  ASSERT_TRUE(WaitForResult(door));
  ASSERT_TRUE(door.Settle(Timeout(600)));
  EXPECT_TRUE(door.Contains(Screen::Caller, "Playing Hand: 02 of 10"));
  EXPECT_NE(door.RowText(Screen::Caller, 21).find("Press Any Key..."), std::string::npos);
  score = TableScore(door);
  EXPECT_TRUE(ScoreFollowsResult(door.RowText(Screen::Caller, 21), before, 7, score));
  door.Hangup();
  ASSERT_TRUE(door.Exits(0));
}

// The connection closed in mid-hand ends the visit as a lost carrier, with the record saved.
TEST_F(TelnetSocketE2eTest, DisconnectInMidHandSavesTheRecord) {
  DoorProcess door(dir, Telnetting());
  ASSERT_TRUE(ToFirstWager(door));
  door.SendCaller("1\r");
  ASSERT_TRUE(WaitForResult(door));
  const long score = TableScore(door);
  EXPECT_TRUE(ScoreFollowsResult(door.RowText(Screen::Caller, 21), 200, 1, score));
  // The caller's client disconnects in the middle of the second hand.
  door.SendCaller(" ");
  ASSERT_TRUE(ToWagerField(door, "02"));
  door.SendCaller("2");
  ASSERT_TRUE(door.Settle());
  door.Hangup();
  ASSERT_TRUE(door.WaitForText(Screen::Console, "* Carrier Dropped *"));
  ASSERT_TRUE(door.Exits(0));
  EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 1, 1, "Updating Records & Bulletins....."));

  auto log = dir.ReadLogLines();
  ASSERT_EQ(log.size(), 3u) << dir.ReadLog();
  EXPECT_EQ(log[1], "IN: JOHN SMITH 14:05 03-15-2026 38400 Color");
  EXPECT_TRUE(std::regex_match(log[2], std::regex("OUT: 14:0[5-9] Carrier Dropped"))) << log[2];
  auto records = dir.ReadDat();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "JOHN SMITH");
  EXPECT_EQ(records[0].scoreRaw, score * 10000);
  EXPECT_EQ(records[0].handsPlayed, 2);
  EXPECT_EQ(records[0].handsLeft, 8);
}

// A DOOR32.SYS whose handle is not the caller's connection stops the start-up: the door
// never talks to whatever else that descriptor is.
TEST_F(LinuxBbsE2eTest, Door32HandleThatIsNoLineStops) {
  struct Case {
    const char* commType;
    const char* handle;
  };
  for (const Case& c : {Case{"2", "9"}, Case{"2", "1"}, Case{"2", "0"}, Case{"2", "telnet"}, Case{"7", "5"}}) {
    SCOPED_TRACE(std::string("comm type ") + c.commType + ", handle " + c.handle);
    GameDir game;
    Config cfg = game.DefaultConfig();
    cfg.dropFileName = "DOOR32.SYS";
    game.WriteConfig(cfg);
    auto lines = Door32Lines({}, 2, DoorProcess::kSocketFd);
    SetLine(lines, 1, c.commType);
    SetLine(lines, 2, c.handle);
    game.WriteDropFile("door32.sys", lines);
    DoorProcess door(game, {.line = LineKind::Socket, .fakeTime = kFakeStart, .telnet = true});
    EXPECT_TRUE(door.WaitForText(Screen::Console, "The game could not finish its start-up."));
    EXPECT_TRUE(door.Exits(1));
    EXPECT_EQ(door.ByteCount(Screen::Caller), 0u);
    EXPECT_FALSE(game.Exists("KESTOVAN.LOG"));
    // The sysop learns which line of which file was wrong.
    const std::string where = "kestovan: drop file " + game.DropDir().string() + "/door32.sys line ";
    EXPECT_TRUE(door.Stderr().starts_with(where + (std::string(c.commType) == "7" ? "1" : "2"))) << door.Stderr();
  }
}

// Before the caller sends anything, a DOOR32 socket carries only the game's screen: no
// telnet negotiation, which packages that hand over a plain byte stream would show as junk.
TEST_F(LinuxBbsE2eTest, Door32SocketStartsWithoutNegotiation) {
  Config cfg = dir.DefaultConfig();
  cfg.dropFileName = "DOOR32.SYS";
  dir.WriteConfig(cfg);
  dir.WriteDoor32({}, 2, DoorProcess::kSocketFd);
  DoorProcess door(dir, {.line = LineKind::Socket, .fakeTime = kFakeStart});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue"));
  ASSERT_TRUE(door.Settle());
  const std::string first = door.Bytes(Screen::Caller);
  EXPECT_EQ(first.find(kIac), std::string::npos);
  EXPECT_TRUE(first.starts_with("\x1b[")) << testing::PrintToString(first.substr(0, 16));
  door.Hangup();
  EXPECT_TRUE(door.Exits(0));
}

// A BBS that runs the door on standard input and output still writes DOOR32.SYS, with comm
// type 2 and handle -1 (or a number that means nothing to the door). With FOSSIL the file
// gives the caller only; the visit is played on standard input and output.
TEST_F(LinuxBbsE2eTest, Door32ForAStdioDoorPlaysWithFossil) {
  struct Case {
    int commType, handle;
  };
  for (const Case& c : {Case{2, -1}, Case{2, 9}, Case{0, 0}}) {
    SCOPED_TRACE("comm type " + std::to_string(c.commType) + ", handle " + std::to_string(c.handle));
    GameDir game;
    Config cfg = game.DefaultConfig();
    cfg.dropFileName = "DOOR32.SYS";
    game.WriteConfig(cfg);
    Caller caller;
    caller.connectRate = "115200";
    game.WriteDoor32(caller, c.commType, c.handle);
    DoorProcess door(game, {.args = {"FOSSIL"}, .fakeTime = FastClock()});
    ASSERT_TRUE(ToMainMenu(door));
    EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 24, 2, "Baud: 115200"));
    ASSERT_TRUE(door.Settle());
    door.SendCaller("1");
    ASSERT_TRUE(ToWagerField(door, "01"));
    door.SendCaller("5\r");
    ASSERT_TRUE(WaitForResult(door));
    const long score = TableScore(door);
    EXPECT_TRUE(ScoreFollowsResult(door.RowText(Screen::Caller, 21), 200, 5, score));
    EXPECT_TRUE(door.CompareRows(1, 23));
    door.SendCaller(" ");
    ASSERT_TRUE(ToWagerField(door, "02"));
    door.SendCaller("Q\r");
    ASSERT_TRUE(door.WaitForText(Screen::Caller, "Quit Game [Y]es / [N]o"));
    door.SendCaller("Y");
    ASSERT_TRUE(door.WaitForText(Screen::Caller, "View Score Board [Y]es / [N]o"));
    door.SendCaller("N");
    ASSERT_TRUE(door.Exits(0));
    EXPECT_EQ(door.Stderr(), "");
    auto log = game.ReadLogLines();
    ASSERT_EQ(log.size(), 3u) << game.ReadLog();
    EXPECT_EQ(log[1], "IN: JOHN SMITH 14:05 03-15-2026 115200 Color");
    EXPECT_TRUE(std::regex_match(log[2], std::regex("OUT: 14:0[5-9] Normal Exit"))) << log[2];
    auto records = game.ReadDat();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].handsPlayed, 2);  // the second hand counts once it is dealt
    EXPECT_EQ(records[0].scoreRaw, score * 10000);
  }
}

// A DOOR32.SYS for a local caller (comm type 0) while the door runs without LOCAL and with
// /dev/null for standard input, as WWIV's socket chains hand it over (the caller's socket on
// line 2) and as a standard I/O entry without FOSSIL would: no key can ever come, so the
// start-up stops at once and says what to change, instead of a session that waits for ever.
TEST_F(LinuxBbsE2eTest, ALocalCallerWithoutATerminalStopsAtOnce) {
  struct Case {
    const char* what;
    LineKind line;
    int handle;
    const char* change;
  };
  for (const Case& c : {Case{"the socket on line 2", LineKind::Socket, DoorProcess::kSocketFd,
                             "is a connected socket: a socket door needs comm type 2 (telnet) on line 1"},
                        Case{"handle -1", LineKind::Local, -1, "needs the word FOSSIL"}}) {
    SCOPED_TRACE(c.what);
    GameDir game;
    Config cfg = game.DefaultConfig();
    cfg.dropFileName = "DOOR32.SYS";
    game.WriteConfig(cfg);
    game.WriteDoor32({}, 0, c.handle);
    DoorProcess door(game, {.line = c.line, .fakeTime = kFakeStart, .consoleEnv = false, .stdioNull = true});
    EXPECT_TRUE(door.Exits(1));
    EXPECT_EQ(door.ByteCount(Screen::Caller), 0u);
    EXPECT_FALSE(game.Exists("KESTOVAN.LOG"));
    const std::string line = "kestovan: drop file " + game.DropDir().string() +
                             "/door32.sys says the caller is local (line 1 comm type 0), but the program was not "
                             "started with LOCAL and its standard input is not a terminal; ";
    EXPECT_TRUE(door.Stderr().starts_with(line)) << door.Stderr();
    EXPECT_NE(door.Stderr().find(c.change), std::string::npos) << door.Stderr();
  }
}

// A caller whose terminal reads and sends UTF-8 (the word UTF8): box drawing and suits
// arrive as their Unicode characters, and a key of several bytes is one key.
// Twelve players this month (the score card has two pages), with the configuration and
// the drop file.
std::vector<DatRecord> WriteTwelvePlayers(GameDir& dir) {
  dir.WriteConfig();
  dir.WriteDoorSys();
  std::vector<DatRecord> players;
  for (int i = 1; i <= 12; ++i) {
    DatRecord r;
    r.name = "PLAYER " + std::string(i < 10 ? "0" : "") + std::to_string(i);
    r.scoreRaw = int64_t{100} * (13 - i) * 10000;
    r.daysPlayed = 2;
    r.handsLeft = 10;
    r.lastPlayed = "03-14-2026";
    r.dayMarks[13] = 'X';
    players.push_back(r);
  }
  dir.WriteDat(players);
  ChpRecord champions;
  champions.monthChampName = "No Champ";
  champions.gameMonthDate = "03-01-2026";
  champions.allTimeName = "PLAYER 01";
  champions.allTimeScoreRaw = players[0].scoreRaw;
  champions.lastCheckDay = 14;
  dir.WriteChp(champions);
  return players;
}

TEST_F(LinuxBbsE2eTest, Utf8CallerSeesTheGreetingAndMenuInUnicode) {
  WriteTwelvePlayers(dir);
  DoorProcess door(dir, {.args = {"FOSSIL", "UTF8"}, .fakeTime = kFakeStart, .callerUtf8 = true});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue"));
  ASSERT_TRUE(door.Settle());
  // The greeting's frame and its row of suits.
  EXPECT_EQ(door.Cell(Screen::Caller, 1, 2).glyph, U'\u2554');   // ╔
  EXPECT_EQ(door.Cell(Screen::Caller, 1, 3).glyph, U'\u2550');   // ═
  EXPECT_EQ(door.Cell(Screen::Caller, 8, 2).glyph, U'\u255F');   // ╟
  EXPECT_EQ(door.Cell(Screen::Caller, 3, 30).glyph, U'\u2660');  // ♠
  EXPECT_EQ(door.Cell(Screen::Caller, 3, 33).glyph, U'\u2665');  // ♥
  EXPECT_EQ(door.Cell(Screen::Caller, 3, 36).glyph, U'\u2663');  // ♣
  EXPECT_EQ(door.Cell(Screen::Caller, 3, 39).glyph, U'\u2666');  // ♦
  EXPECT_EQ(door.Cell(Screen::Caller, 3, 33).fg, 12);

  ASSERT_TRUE(ToMainMenu(door));
  ASSERT_TRUE(door.Settle());
  EXPECT_EQ(door.Cell(Screen::Caller, 5, 21).glyph, U'\u2584');  // the menu's ▄ border
  EXPECT_TRUE(door.CompareRows(5, 18));

  ExpectUtf8WithoutSuitCodes(door.Bytes(Screen::Caller));
  door.Hangup();
  ASSERT_TRUE(door.Exits(0));
}

TEST_F(LinuxBbsE2eTest, Utf8KeysTurnTheScoreCardPages) {
  const std::vector<DatRecord> players = WriteTwelvePlayers(dir);
  DoorProcess door(dir, {.args = {"FOSSIL", "UTF8"}, .fakeTime = kFakeStart, .callerUtf8 = true});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue"));
  ASSERT_TRUE(ToMainMenu(door));
  ASSERT_TRUE(door.Settle());
  // "é" is two bytes in UTF-8 and one key: at the score card's Continue / Abort prompt it
  // turns one page, and the card then waits at its last prompt for the next key.
  door.SendCaller("2");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 26, "*** [C]ontinue   [A]bort ***"));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "PLAYER 10"));
  ASSERT_TRUE(door.Settle());
  EXPECT_TRUE(door.CompareRows(1, 23));
  door.SendCaller("\xC3\xA9");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 26, "Press any key to continue..."));
  ASSERT_TRUE(door.Settle(Timeout(600)));
  EXPECT_TRUE(door.Contains(Screen::Caller, "Press any key to continue..."));
  EXPECT_FALSE(door.Contains(Screen::Caller, kMenuEntry));
  // The second page: ranks 11 and 12 alone.
  EXPECT_NE(door.RowText(Screen::Caller, 10).find("PLAYER 11"), std::string::npos);
  EXPECT_NE(door.RowText(Screen::Caller, 11).find("PLAYER 12"), std::string::npos);
  EXPECT_EQ(door.RowText(Screen::Caller, 12), std::string(80, ' '));
  EXPECT_TRUE(door.CompareRows(1, 23));
  door.SendCaller("\xE2\x99\xA5");  // ♥, three bytes
  ASSERT_TRUE(door.WaitForText(Screen::Caller, kMenuEntry));
  ASSERT_TRUE(door.Settle());
  EXPECT_EQ(dir.ReadDat(), players);  // looking at the scores changed none of them

  ExpectUtf8WithoutSuitCodes(door.Bytes(Screen::Caller));
  door.Hangup();
  ASSERT_TRUE(door.Exits(0));
}

TEST_F(LinuxBbsE2eTest, Utf8CallerPlaysAtAUnicodeTable) {
  const std::vector<DatRecord> players = WriteTwelvePlayers(dir);
  DoorProcess door(dir, {.args = {"FOSSIL", "UTF8"}, .fakeTime = kFakeStart, .callerUtf8 = true});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue"));
  ASSERT_TRUE(ToMainMenu(door));
  ASSERT_TRUE(door.Settle());
  door.SendCaller("1");
  ASSERT_TRUE(door.WaitUntil(
      [&] {
        return door.RowText(Screen::Caller, kWagerRow).find(kWagerPrompt) != std::string::npos &&
               door.Cursor(Screen::Caller).row == kWagerRow;
      },
      "the wager field"));
  ASSERT_TRUE(door.Settle());
  EXPECT_TRUE(door.CompareRows(1, 23));
  EXPECT_EQ(door.Cell(Screen::Caller, 1, 1).glyph, U'\u2584');   // ▄
  EXPECT_EQ(door.Cell(Screen::Caller, 6, 40).glyph, U'\u2580');  // ▀
  EXPECT_EQ(door.Cell(Screen::Caller, 9, 1).glyph, U'\u2588');   // █
  EXPECT_EQ(door.Cell(Screen::Caller, 9, 2).glyph, U'\u2592');   // ▒
  EXPECT_EQ(door.Cell(Screen::Caller, 2, 4).glyph, U'\u2568');   // ╨
  // The caller's two cards: three suit signs each, red for hearts and diamonds.
  int suits = 0;
  for (int row = 10; row <= 12; ++row) {
    for (int col = 44; col <= 56; ++col) {
      CellInfo c = door.Cell(Screen::Caller, row, col);
      if (c.glyph == U'\u2665' || c.glyph == U'\u2666') {
        ++suits;
        EXPECT_EQ(c.fg % 8, 4) << row << "," << col;
      } else if (c.glyph == U'\u2660' || c.glyph == U'\u2663') {
        ++suits;
        EXPECT_NE(c.fg % 8, 4) << row << "," << col;
      }
      EXPECT_EQ(c.ch, door.Cell(Screen::Console, row, col).ch) << row << "," << col;
    }
  }
  EXPECT_EQ(suits, 6);

  const std::vector<char32_t> text = ExpectUtf8WithoutSuitCodes(door.Bytes(Screen::Caller));
  EXPECT_GT(std::count(text.begin(), text.end(), U'\u2592'), 40);

  // Digits and Enter play the hand; the caller hangs up at the next one.
  door.SendCaller("30\r");
  ASSERT_TRUE(WaitForResult(door));
  const long score = TableScore(door);
  EXPECT_TRUE(ScoreFollowsResult(door.RowText(Screen::Caller, 21), 200, 30, score));
  EXPECT_TRUE(door.CompareRows(1, 23));
  door.SendCaller(" ");
  ASSERT_TRUE(ToWagerField(door, "02"));
  door.Hangup();
  ASSERT_TRUE(door.Exits(0));
  auto records = dir.ReadDat();
  ASSERT_EQ(records.size(), 13u);
  EXPECT_TRUE(std::equal(players.begin(), players.end(), records.begin()));
  EXPECT_EQ(records[12].name, "JOHN SMITH");
  EXPECT_EQ(records[12].scoreRaw, score * 10000);
  EXPECT_EQ(records[12].handsPlayed, 2);
}

}  // namespace
}  // namespace kv::e2e
