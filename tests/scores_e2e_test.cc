// The score card, the title picture and the instructions through the real program: a caller
// on a FOSSIL line (a pty read by a terminal emulator) and the sysop's console on a second
// one, compared cell by cell against the layout the caller is meant to see.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "door/colour.h"
#include "tests/testing/door_process.h"

namespace kv::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kGreetingKey = "* Press Any Key to continue *";
constexpr const char* kPressAnyKey = "Press any key to continue...";
constexpr const char* kContinueAbort = "*** [C]ontinue   [A]bort ***";

// A clock that stands still at the usual start: a pause never ends by itself, so the title
// stays on the screen until a key comes.
constexpr const char* kStoppedClock = "2026-03-15 14:05:00";
// A clock a thousand times too slow: the title's five-second pause would take over an hour
// and the wipe's twelve short steps a minute and a half.
constexpr const char* kCrawlingClock = "@2026-03-15 14:05:00 x0.001";

size_t Occurrences(std::string_view haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// What 23 rows should show: characters and colours, cell by cell. Blank cells carry no
// foreground that anyone can see, so only their background is checked.
class ExpectedScreen {
 public:
  ExpectedScreen() {
    for (auto& row : text_) row = std::string(80, ' ');
    for (auto& row : fg_) row.fill(7);
    for (auto& row : bg_) row.fill(0);
  }
  void Put(int row, int col, int fg, std::string_view text, int bg = 0) {
    for (size_t i = 0; i < text.size(); ++i) {
      const size_t r = static_cast<size_t>(row - 1), c = static_cast<size_t>(col - 1) + i;
      text_[r][c] = text[i];
      fg_[r][c] = fg;
      bg_[r][c] = bg;
    }
  }

  ::testing::AssertionResult ShownOn(const DoorProcess& door, Screen screen, int first = 1, int last = 23) const {
    std::string diffs;
    int count = 0;
    for (int row = first; row <= last; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const size_t r = static_cast<size_t>(row - 1), c = static_cast<size_t>(col - 1);
        const CellInfo got = door.Cell(screen, row, col);
        const uint8_t ch = static_cast<uint8_t>(text_[r][c]);
        const bool same = got.ch == ch && got.bg == bg_[r][c] && (ch == ' ' || got.fg == fg_[r][c]);
        if (same) continue;
        if (++count <= 20) {
          diffs += "  " + std::to_string(row) + "," + std::to_string(col) + ": want '" +
                   Cp437ToUtf8Text(std::string(1, static_cast<char>(ch))) + "' " + std::to_string(fg_[r][c]) + "/" +
                   std::to_string(bg_[r][c]) + ", got '" + Cp437ToUtf8Text(std::string(1, static_cast<char>(got.ch))) +
                   "' " + std::to_string(got.fg) + "/" + std::to_string(got.bg) + "\n";
        }
      }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " cells differ on the "
                                         << (screen == Screen::Caller ? "caller's" : "sysop's") << " screen:\n"
                                         << diffs << door.Dump();
  }

 private:
  std::array<std::string, 23> text_;
  std::array<std::array<int, 80>, 23> fg_, bg_;
};

// Both screens show the expected rows, and agree with each other.
::testing::AssertionResult BothShow(const DoorProcess& door, const ExpectedScreen& want) {
  if (auto r = want.ShownOn(door, Screen::Caller); !r) return r;
  if (auto r = want.ShownOn(door, Screen::Console); !r) return r;
  return door.CompareRows(1, 23);
}

std::string PadRight(std::string s, size_t width) {
  s.resize(std::max(s.size(), width), ' ');
  return s;
}
std::string PadLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// ---------------------------------------------------------------------------------------
// The score card

struct ChampionShown {
  std::string name;   // as the line shows it: no blanks around
  std::string score;  // grouped by thousands
  int col;            // where the line starts
};

// The frame of the card with its two champion lines; the list and row 21 stay empty.
ExpectedScreen CardFrame(const ChampionShown& allTime, const ChampionShown& lastMonth) {
  ExpectedScreen e;
  e.Put(1, 26, kWhite, "- Kestovan Poker Score Card -");
  e.Put(2, 2, kRed, std::string(78, '\xDF'));
  auto championLine = [&](int row, const std::string& label, const ChampionShown& c) {
    int col = c.col;
    for (auto [fg, text] : {std::pair<int, std::string>{14, label}, {12, "is "}, {11, c.name}, {12, " with "},
                            {11, c.score}}) {
      e.Put(row, col, fg, text);
      col += static_cast<int>(text.size());
    }
  };
  championLine(3, "All Time Champion ", allTime);
  e.Put(4, 5, kRed, std::string(70, '\xC4'));
  championLine(5, "Last Months Champion ", lastMonth);
  e.Put(6, 2, kRed, std::string(78, '\xCD'));
  e.Put(7, 4, kYellow, "Rank            Players                   Total         Last         Days ");
  e.Put(8, 4, kYellow, " ##              Name                     Score        Played       Played");
  e.Put(9, 2, kRed, std::string(78, '\xCD'));
  e.Put(20, 2, kRed, std::string(78, '\xDF'));
  return e;
}

struct RowShown {
  std::string rank;  // " 1.    " ... "10.    "
  std::string name;  // what of the name fits
  std::string score;
  std::string lastPlayed;  // "4th", "22nd"
  int days;
};

void PutRow(ExpectedScreen& e, int row, const RowShown& r) {
  e.Put(row, 4, kWhite, r.rank);
  e.Put(row, 11, kLightCyan, PadRight(r.name, 21));
  e.Put(row, 32, kWhite, PadLeft(r.score, 19));
  e.Put(row, 51, kLightRed, PadLeft(r.lastPlayed, 13));
  e.Put(row, 64, kYellow, PadLeft(std::to_string(r.days), 12));
}

void PutPressAnyKey(ExpectedScreen& e) { e.Put(21, 26, kWhite, kPressAnyKey); }

void PutContinueAbort(ExpectedScreen& e) {
  e.Put(21, 26, kYellow, "*** ");
  e.Put(21, 30, kWhite, "[C]ontinue   [A]bort ");
  e.Put(21, 31, kYellow, "C");
  e.Put(21, 44, kYellow, "A");
  e.Put(21, 51, kYellow, "***");
}

DatRecord Player(std::string name, int64_t points, int16_t daysPlayed, std::string lastPlayed) {
  DatRecord r;
  r.name = std::move(name);
  r.scoreRaw = points * 10000;
  r.daysPlayed = daysPlayed;
  r.handsLeft = 0;
  r.handsPlayed = 10;
  r.lastPlayed = std::move(lastPlayed);
  return r;
}

// A champion file whose monthly check already ran today, so the score file stays as written.
ChpRecord Champions(std::string allTimeName, int64_t allTimePoints, std::string monthName, int64_t monthPoints) {
  ChpRecord c;
  c.monthChampName = std::move(monthName);
  c.monthChampScoreRaw = monthPoints * 10000;
  c.gameMonthDate = "03-01-2026";
  c.allTimeName = std::move(allTimeName);
  c.allTimeScoreRaw = allTimePoints * 10000;
  c.lastCheckDay = 15;
  return c;
}

const ChampionShown kNobody{"Nobody", "0", 23};      // 6 + 1 + 27 = 34 characters
const ChampionShown kNoChamp{"No Champ", "0", 20};   // 39: 40 - 19.5 goes to the even 20

// A caller at the main menu of a game without a title picture.
class MenuE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
    dir.WriteConfig();
    dir.WriteDoorSys();
    // No title picture: the menu follows the greeting at once.
    fs::remove(dir.File("KESTOVAN.ANS"));
    dir.WriteChp(Champions("Nobody", 0, "No Champ", 0));
  }

  // Starts the visit and goes to the main menu.
  ::testing::AssertionResult ToMenu() {
    door.emplace(dir, DoorOptions{.args = {"FOSSIL"}, .fakeTime = kFakeStart});
    if (auto r = door->WaitForTextAt(Screen::Caller, 23, 26, kGreetingKey); !r) return r;
    door->SendCaller(" ");
    if (auto r = door->WaitForText(Screen::Caller, kMenuEntry); !r) return r;
    return door->Settle();
  }

  // From the menu to the card's first page, at rest on its prompt (row 21, column 26).
  ::testing::AssertionResult OpenCard(const char* prompt) {
    if (auto r = ToMenu(); !r) return r;
    door->SendCaller("2");
    if (auto r = door->WaitForTextAt(Screen::Caller, 21, 26, prompt); !r) return r;
    return door->Settle();
  }

  // After the card: back at the menu, which still answers; then the caller leaves.
  ::testing::AssertionResult BackAtMenuAndQuit() {
    if (auto r = door->WaitForTextAt(Screen::Caller, 14, 29, "[4] Quit Before Playing"); !r) return r;
    if (auto r = door->Settle(); !r) return r;
    if (auto r = door->CompareRows(1, 23); !r) return r;
    door->SendCaller("4");
    if (auto r = door->WaitForTextAt(Screen::Caller, 12, 30, "quit before you play?"); !r) return r;
    door->SendCaller("y");
    return door->Exits(0);
  }

  GameDir dir;
  std::optional<DoorProcess> door;
};

class ScoreCardE2eTest : public MenuE2eTest {};

TEST_F(ScoreCardE2eTest, EmptyScoreFileShowsFrameAndChampionsOnly) {
  dir.WriteFile("KESTOVAN.DAT", "");
  ASSERT_TRUE(OpenCard(kPressAnyKey));
  ExpectedScreen want = CardFrame(kNobody, kNoChamp);
  PutPressAnyKey(want);
  EXPECT_TRUE(BothShow(*door, want));
  EXPECT_EQ(Occurrences(door->Bytes(Screen::Caller), "ontinue   ["), 0u);

  door->SendCaller(" ");
  EXPECT_TRUE(BackAtMenuAndQuit());
  EXPECT_EQ(dir.DatSize(), 0u);  // a caller without a record has nothing to save
}

TEST_F(ScoreCardE2eTest, MissingScoreFileShowsAnEmptyList) {
  ASSERT_FALSE(dir.Exists("KESTOVAN.DAT"));
  ASSERT_TRUE(OpenCard(kPressAnyKey));
  ExpectedScreen want = CardFrame(kNobody, kNoChamp);
  PutPressAnyKey(want);
  EXPECT_TRUE(BothShow(*door, want));
  door->SendCaller(" ");
  EXPECT_TRUE(BackAtMenuAndQuit());
  EXPECT_EQ(dir.DatSize(), 0u);
}

// Ten players in file order (not ranked) and how each of their rows must read.
std::vector<DatRecord> TenPlayers() {
  return {
      Player("DORA DIGGER", 150, 3, "03-04-2026"),      Player("ALICE AARDVARK", 1234567, 14, "03-01-2026"),
      Player("EDGAR ELM", 90, 2, "03-11-2026"),         Player("BOB BUILDER", 54321, 9, "03-02-2026"),
      Player("JOE JAY", 20, 31, "01-31-2026"),          Player("CARL CARP", 1000, 5, "03-03-2026"),
      Player("FAY FINCH", 75, 7, "03-12-2026"),         Player("GUS GULL", 60, 4, "03-13-2026"),
      Player("HAL HERON", 45, 11, "02-21-2026"),        Player("IDA IBIS", 30, 10, "02-23-2026"),
  };
}
const std::vector<RowShown> kTenRanked = {
    {" 1.    ", "ALICE AARDVARK", "1,234,567", "1st", 14}, {" 2.    ", "BOB BUILDER", "54,321", "2nd", 9},
    {" 3.    ", "CARL CARP", "1,000", "3rd", 5},           {" 4.    ", "DORA DIGGER", "150", "4th", 3},
    {" 5.    ", "EDGAR ELM", "90", "11th", 2},             {" 6.    ", "FAY FINCH", "75", "12th", 7},
    {" 7.    ", "GUS GULL", "60", "13th", 4},              {" 8.    ", "HAL HERON", "45", "21st", 11},
    {" 9.    ", "IDA IBIS", "30", "23rd", 10},             {"10.    ", "JOE JAY", "20", "31st", 31},
};

TEST_F(ScoreCardE2eTest, TenPlayersFitOnePageWithoutThePrompt) {
  dir.WriteDat(TenPlayers());
  const std::string datBefore = dir.ReadFile("KESTOVAN.DAT");
  ASSERT_TRUE(OpenCard(kPressAnyKey));
  ExpectedScreen want = CardFrame(kNobody, kNoChamp);
  for (size_t i = 0; i < kTenRanked.size(); ++i) PutRow(want, 10 + static_cast<int>(i), kTenRanked[i]);
  PutPressAnyKey(want);
  EXPECT_TRUE(BothShow(*door, want));
  EXPECT_EQ(Occurrences(door->Bytes(Screen::Caller), "ontinue   ["), 0u);

  door->SendCaller("x");
  EXPECT_TRUE(BackAtMenuAndQuit());
  EXPECT_EQ(dir.ReadFile("KESTOVAN.DAT"), datBefore);
}

// The ten players and one more at the bottom, whose date is empty: today's day stands in.
std::vector<DatRecord> ElevenPlayers() {
  std::vector<DatRecord> players = TenPlayers();
  players.insert(players.begin() + 4, Player("KIM KOALA", 0, 1, ""));
  return players;
}
const RowShown kEleventh{"11.    ", "KIM KOALA", "0", "15th", 1};

TEST_F(ScoreCardE2eTest, EleventhPlayerComesOnTheSecondPage) {
  dir.WriteDat(ElevenPlayers());
  const std::string datBefore = dir.ReadFile("KESTOVAN.DAT");
  ASSERT_TRUE(OpenCard(kContinueAbort));
  ExpectedScreen first = CardFrame(kNobody, kNoChamp);
  for (size_t i = 0; i < kTenRanked.size(); ++i) PutRow(first, 10 + static_cast<int>(i), kTenRanked[i]);
  PutContinueAbort(first);
  EXPECT_TRUE(BothShow(*door, first));

  const size_t sent = door->ByteCount(Screen::Caller);
  door->SendCaller(" ");
  ASSERT_TRUE(door->WaitForTextAt(Screen::Caller, 21, 26, kPressAnyKey));
  ASSERT_TRUE(door->Settle());
  ExpectedScreen second = CardFrame(kNobody, kNoChamp);
  PutRow(second, 10, kEleventh);
  PutPressAnyKey(second);
  EXPECT_TRUE(BothShow(*door, second));
  // The frame stays; only the list and the prompt are drawn again.
  EXPECT_EQ(Occurrences(door->Bytes(Screen::Caller).substr(sent), "Score Card"), 0u);

  door->SendCaller(" ");
  EXPECT_TRUE(BackAtMenuAndQuit());
  EXPECT_EQ(dir.ReadFile("KESTOVAN.DAT"), datBefore);
}

class ScoreCardAbortE2eTest : public ScoreCardE2eTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScoreCardAbortE2eTest, AbortEndsTheCardAtOnce) {
  // Twenty-five players: pages are left unseen after the first.
  std::vector<DatRecord> players = ElevenPlayers();
  for (int i = 12; i <= 25; ++i) players.push_back(Player("EXTRA " + std::to_string(i), 0, 1, "03-14-2026"));
  dir.WriteDat(players);
  ASSERT_TRUE(OpenCard(kContinueAbort));

  const size_t sent = door->ByteCount(Screen::Caller);
  door->SendCaller(GetParam());
  ASSERT_TRUE(door->WaitForTextAt(Screen::Caller, 14, 29, "[4] Quit Before Playing"));
  const std::string after = door->Bytes(Screen::Caller).substr(sent);
  EXPECT_EQ(Occurrences(after, kPressAnyKey), 0u);
  EXPECT_EQ(Occurrences(after, "KIM KOALA"), 0u);
  EXPECT_FALSE(door->Contains(Screen::Caller, "Score Card"));
  EXPECT_TRUE(BackAtMenuAndQuit());
}

INSTANTIATE_TEST_SUITE_P(Keys, ScoreCardAbortE2eTest, ::testing::Values("a", "A"));

TEST_F(ScoreCardE2eTest, EqualScoresKeepTheOrderOfTheFile) {
  dir.WriteDat({
      Player("ZED ZANDER", 300, 1, "03-10-2026"),
      Player("YUL YATES", 500, 2, "03-10-2026"),
      Player("MAX MILLER", 300, 3, "03-10-2026"),
      Player("BEA BAKER", 500, 4, "03-10-2026"),
      Player("EVE EVANS", 100, 5, "03-10-2026"),
      Player("ABE ADAMS", 300, 6, "03-10-2026"),
  });
  ASSERT_TRUE(OpenCard(kPressAnyKey));
  ExpectedScreen want = CardFrame(kNobody, kNoChamp);
  const std::vector<RowShown> ranked = {
      {" 1.    ", "YUL YATES", "500", "10th", 2},  {" 2.    ", "BEA BAKER", "500", "10th", 4},
      {" 3.    ", "ZED ZANDER", "300", "10th", 1}, {" 4.    ", "MAX MILLER", "300", "10th", 3},
      {" 5.    ", "ABE ADAMS", "300", "10th", 6},  {" 6.    ", "EVE EVANS", "100", "10th", 5},
  };
  for (size_t i = 0; i < ranked.size(); ++i) PutRow(want, 10 + static_cast<int>(i), ranked[i]);
  PutPressAnyKey(want);
  EXPECT_TRUE(BothShow(*door, want));
  door->SendCaller(" ");
  EXPECT_TRUE(BackAtMenuAndQuit());
}

TEST_F(ScoreCardE2eTest, LongNameIsCutInTheListAndWholeInTheChampionLine) {
  const std::string longName = "MAXIMILIAN THEODORE KESTOVANOV";
  ASSERT_EQ(longName.size(), 30u);
  dir.WriteDat({Player("ANN LEET", 850, 6, "03-09-2026"), Player(longName, 12345678, 12, "03-14-2026")});
  // Blanks before a champion's name are dropped as well as those after it.
  dir.WriteChp(Champions(longName, 12345678, "  ANN LEET", 850));
  ASSERT_TRUE(OpenCard(kPressAnyKey));
  // 30 + 10 + 27 = 67 characters: 40 - 33.5 goes to the even 6. 8 + 3 + 30 = 41: 19.5 to 20.
  ExpectedScreen want = CardFrame({longName, "12,345,678", 6}, {"ANN LEET", "850", 20});
  PutRow(want, 10, {" 1.    ", "MAXIMILIAN THEODORE K", "12,345,678", "14th", 12});
  PutRow(want, 11, {" 2.    ", "ANN LEET", "850", "9th", 6});
  PutPressAnyKey(want);
  EXPECT_TRUE(BothShow(*door, want));
  EXPECT_EQ(door->RowText(Screen::Caller, 10).substr(10, 22), "MAXIMILIAN THEODORE K ");
  door->SendCaller(" ");
  EXPECT_TRUE(BackAtMenuAndQuit());
}

// What a bulletin holds that a terminal would act on: any byte below 32 but the line ends
// and the form feed that starts the plain one (and, in the ANSI one, the ESC of its own
// clear screen and colour sequences), and DEL.
std::string TerminalCodesIn(const std::string& bulletin, bool ansi) {
  std::string found;
  for (size_t i = 0; i < bulletin.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bulletin[i]);
    if (c == '\r' || c == '\n' || (c == '\f' && i == 0 && !ansi)) continue;
    if (ansi && c == 0x1b && bulletin.compare(i, 2, "\x1b[") == 0) {
      const size_t end = bulletin.find_first_not_of("0123456789;", i + 2);
      if (end != std::string::npos && (bulletin[end] == 'm' || (i == 0 && bulletin[end] == 'J'))) continue;
    }
    if (c < 32 || c == 127) found += "byte " + std::to_string(c) + " at " + std::to_string(i) + "; ";
  }
  return found;
}

// Terminal codes in callers' names, from the drop file and from data files an older
// version wrote: the next caller's screen and both bulletins show them as blanks and never
// act on them, and a name that only differs by one is the caller it looks like.
TEST_F(ScoreCardE2eTest, TerminalCodesInNamesReachNoOtherCaller) {
  dir.WriteDat({Player("EVE\x1b[2J\x1b[1;1H", 900, 4, "03-10-2026"), Player("JOHN SMITH\t", 300, 2, "03-12-2026")});
  dir.WriteChp(Champions("\x1b]0;OWNED\x07" "ALL TIME", 5000, "MAL\x1b[5mLORY", 800));
  const Config cfg = dir.DefaultConfig();
  auto bulletinsClean = [&] {
    const std::string plain = dir.ReadFile(cfg.asciiBulletin), ansi = dir.ReadFile(cfg.ansiBulletin);
    if (plain.empty() || ansi.empty()) return ::testing::AssertionFailure() << "no bulletins";
    if (plain.find('\x1b') != std::string::npos) return ::testing::AssertionFailure() << "ESC in the plain bulletin";
    for (bool isAnsi : {false, true}) {
      const std::string codes = TerminalCodesIn(isAnsi ? ansi : plain, isAnsi);
      if (!codes.empty()) return ::testing::AssertionFailure() << (isAnsi ? "ANSI: " : "plain: ") << codes;
      const std::string& b = isAnsi ? ansi : plain;
      for (const char* shown : {"EVE [2J [1;1H", "]0;PWNED  [2J [HMALLO", "]0;OWNED ALL TIME", "MAL [5mLORY"}) {
        if (b.find(shown) == std::string::npos) return ::testing::AssertionFailure() << "no \"" << shown << "\"";
      }
    }
    return ::testing::AssertionSuccess();
  };

  // The first caller's BBS let the name be chosen freely: a window title, a clear screen
  // and a carriage return in it.
  auto lines = DoorSysLines();
  SetLine(lines, 10, "\x1b]0;PWNED\x07\x1b[2J\x1b[HMallory\r");
  dir.WriteDropFile("DOOR.SYS", lines);
  {
    DoorProcess first(dir, DoorOptions{.args = {"FOSSIL"}, .fakeTime = kFakeStart});
    ASSERT_TRUE(first.WaitForTextAt(Screen::Caller, 23, 26, kGreetingKey));
    // Read while the visit runs: the status area is gone from the sysop's terminal at the end.
    EXPECT_TRUE(first.WaitForTextAt(Screen::Console, 25, 2, "User: []0;PWNED  [2J [HMAL ]"));
    first.SendCaller(" ");
    ASSERT_TRUE(first.WaitForText(Screen::Caller, kMenuEntry));
    first.SendCaller("1");
    ASSERT_TRUE(first.WaitForText(Screen::Caller, "Enter Command Or Wager:"));
    first.SendCaller("Q\r");
    ASSERT_TRUE(first.WaitForText(Screen::Caller, "Quit Game [Y]es / [N]o"));
    first.SendCaller("Y");
    ASSERT_TRUE(first.WaitForText(Screen::Caller, "View Score Board [Y]es / [N]o"));
    first.SendCaller("N");
    ASSERT_TRUE(first.Exits(0));
    EXPECT_NE(first.Stderr().find("control codes in the caller's name"), std::string::npos) << first.Stderr();
  }
  ASSERT_EQ(dir.ReadDat().size(), 3u);
  EXPECT_EQ(dir.ReadDat()[2].name, "]0;PWNED  [2J [HMALLORY");
  EXPECT_TRUE(bulletinsClean());
  const std::string log = dir.ReadLog();
  EXPECT_NE(log.find("IN: ]0;PWNED  [2J [HMALLORY 14:05"), std::string::npos) << log;
  EXPECT_EQ(TerminalCodesIn(log, false), "");

  // The next caller sees the names on the score card as text.
  dir.WriteDoorSys();
  ASSERT_TRUE(OpenCard(kPressAnyKey));
  for (const char* shown : {"EVE [2J [1;1H", "]0;PWNED  [2J [HMALLO", "]0;OWNED ALL TIME", "MAL [5mLORY"}) {
    EXPECT_TRUE(door->Contains(Screen::Caller, shown)) << shown;
  }
  EXPECT_TRUE(door->CompareRows(1, 23));
  const std::string sent = door->Bytes(Screen::Caller);
  for (const char* code : {"\x1b]", "\x07", "EVE\x1b", "MAL\x1b", "PWNED\x1b"}) {
    EXPECT_EQ(sent.find(code), std::string::npos) << "sent " << ::testing::PrintToString(std::string(code));
  }
  door->SendCaller(" ");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "[4] Quit Before Playing"));
  door->SendCaller("1");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Enter Command Or Wager:"));
  door->SendCaller("Q\r");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "Quit Game [Y]es / [N]o"));
  door->SendCaller("Y");
  ASSERT_TRUE(door->WaitForText(Screen::Caller, "View Score Board [Y]es / [N]o"));
  door->SendCaller("N");
  ASSERT_TRUE(door->Exits(0));
  // JOHN SMITH played on the record stored with a tab, now written without it.
  const std::vector<DatRecord> records = dir.ReadDat();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].name, "JOHN SMITH");
  EXPECT_EQ(records[1].daysPlayed, 3);
  EXPECT_EQ(records[1].scoreRaw, 300 * 10000);
  EXPECT_TRUE(bulletinsClean());
}

// ---------------------------------------------------------------------------------------
// The title picture

// One stretch of a title picture: placed, coloured (PC colours), then its characters.
struct TitleRun {
  int row, col, fg, bg;
  std::string text;
  std::string Bytes() const {
    // ANSI numbers its colours red-green-blue; the PC blue-green-red.
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H\x1b[" + (fg > 7 ? "1" : "0") + ";3" +
           std::to_string(kAnsi[fg % 8]) + ";4" + std::to_string(kAnsi[bg]) + "m" + text;
  }
};

struct Title {
  std::vector<TitleRun> runs;
  std::string shown;  // the bytes that are shown (the file less its end mark)
  std::string File() const { return shown + '\x1a'; }
  ExpectedScreen Expected() const {
    ExpectedScreen e;
    for (const TitleRun& r : runs) e.Put(r.row, r.col, r.fg, r.text, r.bg);
    return e;
  }
};

// A picture of exactly `shownBytes` bytes: two coloured runs on each of rows 1 to 23, their
// characters taken in turn from the whole printable range of code page 437.
Title TitleOf(size_t shownBytes) {
  Title t;
  for (int row = 1; row <= 23; ++row) {
    t.runs.push_back({row, 3, 8 + row % 8, row % 8, ""});
    t.runs.push_back({row, 42, 1 + row % 7, (row + 3) % 8, ""});
  }
  size_t overhead = 0;
  for (const TitleRun& r : t.runs) overhead += r.Bytes().size();
  const size_t text = shownBytes - overhead;
  int code = 33;
  for (size_t i = 0; i < t.runs.size(); ++i) {
    const size_t length = text / t.runs.size() + (i < text % t.runs.size() ? 1 : 0);
    for (size_t k = 0; k < length; ++k) {
      t.runs[i].text.push_back(static_cast<char>(code));
      code = code == 126 ? 128 : code == 254 ? 33 : code + 1;
    }
  }
  for (const TitleRun& r : t.runs) t.shown += r.Bytes();
  return t;
}

// Forty bytes: a place, a colour and a name, split by the picture's slicing into 23 single
// bytes (the sequences cut into pieces) and a tail of 17.
Title SmallTitle() {
  Title t;
  t.shown = "\x1b[12;30H\x1b[1;33;44mKESTOVAN\x1b[0;32m Poker!";
  t.runs = {{12, 30, 14, 1, "KESTOVAN"}, {12, 38, 2, 0, " Poker!"}};  // yellow on blue, then green
  return t;
}

// The clocks above never end the short pause after the FOSSIL line opens: a key does, once
// the pause waits for it (it drops keys that came before). Another key follows only when
// the first was plainly dropped: nothing at all has reached the caller a while after it (the
// greeting is the first thing the caller is sent), so that none is left over for the
// greeting however slowly a loaded machine draws it.
::testing::AssertionResult PastStartupPause(DoorProcess& door, std::string_view text) {
  const auto retry = Scaled(Timeout(2000));
  auto last = Clock::now() - retry;
  return door.WaitUntil(
      [&] {
        if (door.Contains(Screen::Caller, text)) return true;
        if (door.Contains(Screen::Console, "Fossil") && door.ByteCount(Screen::Caller) == 0 &&
            Clock::now() - last >= retry) {
          door.SendCaller(" ");
          last = Clock::now();
        }
        return false;
      },
      std::string(text), Scaled(Timeout(30000)));
}

// Keys until the menu shows (the first may come before the title's pause begins).
::testing::AssertionResult KeysToMenu(DoorProcess& door, Screen screen) {
  auto last = Clock::now() - 1s;
  return door.WaitUntil(
      [&] {
        if (door.Contains(screen, kMenuEntry)) return true;
        if (Clock::now() - last > 250ms) {
          if (screen == Screen::Caller) door.SendCaller("x");
          else door.SendSysop("x");
          last = Clock::now();
        }
        return false;
      },
      "the main menu", Scaled(Timeout(30000)));
}

::testing::AssertionResult QuitFromMenu(DoorProcess& door, Screen screen) {
  if (auto r = door.Settle(); !r) return r;
  auto send = [&](std::string_view k) { screen == Screen::Caller ? door.SendCaller(k) : door.SendSysop(k); };
  send("4");
  if (auto r = door.WaitForTextAt(screen, 12, 30, "quit before you play?"); !r) return r;
  send("y");
  return door.Exits(0);
}

class TitleE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
    dir.WriteConfig();
    dir.WriteChp(Champions("Nobody", 0, "No Champ", 0));
  }
  GameDir dir;
};

struct TitleCase {
  const char* name;
  Title (*make)();
  size_t fileBytes;
};
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class TitleShownE2eTest : public TitleE2eTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleShownE2eTest, EveryShownByteReachesBothScreens) {
  const Title title = GetParam().make();
  ASSERT_EQ(title.File().size(), GetParam().fileBytes);
  dir.WriteFile("KESTOVAN.ANS", title.File());
  dir.WriteDoorSys();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kStoppedClock});
  ASSERT_TRUE(PastStartupPause(door, kGreetingKey));
  ASSERT_TRUE(door.Settle());
  const size_t before = door.ByteCount(Screen::Caller);
  door.SendCaller(" ");
  // The clock stands still: the picture stays up in the pause after it.
  ASSERT_TRUE(door.WaitForBytes(Screen::Caller, title.shown, before));
  ASSERT_TRUE(door.Settle());
  const std::string sent = door.Bytes(Screen::Caller).substr(before);
  EXPECT_EQ(Occurrences(sent, title.shown), 1u);
  EXPECT_EQ(Occurrences(sent, "\x1a"), 0u);  // the end mark is not sent
  EXPECT_TRUE(BothShow(door, title.Expected()));

  ASSERT_TRUE(KeysToMenu(door, Screen::Caller));
  EXPECT_TRUE(QuitFromMenu(door, Screen::Caller));
}

INSTANTIATE_TEST_SUITE_P(Sizes, TitleShownE2eTest,
                         ::testing::Values(TitleCase{"PiecesOfAHundred", [] { return TitleOf(2300); }, 2301},
                                           TitleCase{"SinglesAndATail", SmallTitle, 41}),
                         [](const auto& info) { return std::string(info.param.name); });

class TitleStopE2eTest : public TitleE2eTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TitleStopE2eTest, CallersStopKeyEndsTheTitleAtOnce) {
  const Title title = TitleOf(2300);
  dir.WriteFile("KESTOVAN.ANS", title.File());
  dir.WriteDoorSys();
  // With the clock this slow, a pause or the wipe after the title would hold the menu back
  // far longer than any wait here.
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kCrawlingClock});
  ASSERT_TRUE(PastStartupPause(door, kGreetingKey));
  ASSERT_TRUE(door.Settle());
  const size_t before = door.ByteCount(Screen::Caller);
  // The greeting takes the first key; the title finds the second waiting after its first piece.
  door.SendCaller(std::string(" ") + GetParam());
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 14, 29, "[4] Quit Before Playing"));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 14, 29, "[4] Quit Before Playing"));
  ASSERT_TRUE(door.Settle());
  const std::string sent = door.Bytes(Screen::Caller).substr(before);
  EXPECT_EQ(Occurrences(sent, title.shown.substr(0, 100)), 1u);
  EXPECT_EQ(Occurrences(sent, title.shown.substr(0, 101)), 0u);
  EXPECT_EQ(Occurrences(sent, title.shown.substr(100, 100)), 0u);
  EXPECT_TRUE(door.CompareRows(1, 23));
  EXPECT_TRUE(QuitFromMenu(door, Screen::Caller));
}

INSTANTIATE_TEST_SUITE_P(Keys, TitleStopE2eTest, ::testing::Values("s", "S"));

// The plain picture and the colour one, told apart by their words.
constexpr const char* kAnsWords = "THE COLOUR PICTURE";
constexpr const char* kAscWords = "THE PLAIN PICTURE";

void WriteBothTitles(GameDir& dir) {
  dir.WriteFile("KESTOVAN.ANS", std::string("\x1b[2J\x1b[5;20H\x1b[1;33;41m") + kAnsWords + "\x1b[0m\r\n\x1a");
  dir.WriteFile("KESTOVAN.ASC", std::string("\r\n\r\n\r\n\r\n                   ") + kAscWords + "\r\n\x1a");
}

struct DisplayAnswer {
  const char* name;
  const char* key;
  const char* shownWords;
  const char* hiddenWords;
};
void PrintTo(const DisplayAnswer& a, std::ostream* os) { *os << a.name; }

class TitleDisplayE2eTest : public TitleE2eTest, public ::testing::WithParamInterface<DisplayAnswer> {};

TEST_P(TitleDisplayE2eTest, TheAnswerPicksThePicture) {
  WriteBothTitles(dir);
  Caller plain;
  plain.ansi = false;
  dir.WriteDoorSys(plain);
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kStoppedClock});
  ASSERT_TRUE(PastStartupPause(door, "Your choice (C, M or A):"));
  ASSERT_TRUE(door.Settle());
  door.SendCaller(GetParam().key);
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 5, 20, GetParam().shownWords));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 5, 20, GetParam().shownWords));
  ASSERT_TRUE(door.Settle());
  EXPECT_TRUE(door.CompareRows(1, 23));
  ASSERT_TRUE(KeysToMenu(door, Screen::Caller));
  EXPECT_TRUE(QuitFromMenu(door, Screen::Caller));
  EXPECT_EQ(Occurrences(door.Bytes(Screen::Caller), GetParam().hiddenWords), 0u);
  EXPECT_EQ(Occurrences(door.Bytes(Screen::Console), GetParam().hiddenWords), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, TitleDisplayE2eTest,
                         ::testing::Values(DisplayAnswer{"Monochrome", "m", kAscWords, kAnsWords},
                                           DisplayAnswer{"Colour", "c", kAnsWords, kAscWords}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TitleE2eTest, MonochromeConsoleShowsThePlainPicture) {
  WriteBothTitles(dir);
  DoorProcess door(dir, {.line = LineKind::Local, .args = {"LOCAL"}, .fakeTime = kStoppedClock, .term = "dumb"});
  ASSERT_TRUE(door.WaitForText(Screen::Console, kGreetingKey));
  // The key counts only once the greeting waits for it: keys typed earlier are dropped.
  const auto retry = Scaled(Timeout(1000));
  auto last = Clock::now() - retry;
  ASSERT_TRUE(door.WaitUntil(
      [&] {
        if (door.Contains(Screen::Console, kAscWords)) return true;
        if (door.Contains(Screen::Console, kGreetingKey) && Clock::now() - last >= retry) {
          door.SendSysop(" ");
          last = Clock::now();
        }
        return false;
      },
      "the plain picture"));
  EXPECT_TRUE(door.WaitForTextAt(Screen::Console, 5, 20, kAscWords));
  ASSERT_TRUE(KeysToMenu(door, Screen::Console));
  EXPECT_TRUE(QuitFromMenu(door, Screen::Console));
  EXPECT_EQ(Occurrences(door.Bytes(Screen::Console), kAnsWords), 0u);
}

// ---------------------------------------------------------------------------------------
// The instructions

// Forty lines: two plain ones, a centred heading of 20 characters on line 3 (from column 30
// on, and the lines after it with it), a second heading of 25 on line 25 (column 28), an
// empty line 10.
std::vector<std::string> InstructionLines() {
  std::vector<std::string> lines;
  for (int n = 1; n <= 40; ++n) {
    std::string number = (n < 10 ? "0" : "") + std::to_string(n);
    if (n == 3) lines.push_back("~How To Play A Hand!");
    else if (n == 25) lines.push_back("~Winning And Losing Wager");
    else if (n == 10) lines.push_back("");
    else lines.push_back("Rule " + number + ": keep your cards close \xB3 line " + number);
  }
  return lines;
}

int ColumnOfLine(int n) { return n < 3 ? 1 : n < 25 ? 30 : 28; }

// The rows 4-21 of the page that starts with line `first`.
ExpectedScreen InstructionPage(const std::vector<std::string>& lines, int first) {
  ExpectedScreen e;
  for (int n = first; n < first + 18 && n <= static_cast<int>(lines.size()); ++n) {
    std::string text = lines[static_cast<size_t>(n - 1)];
    if (!text.empty() && text[0] == '~') text[0] = ' ';
    e.Put(3 + n - first + 1, ColumnOfLine(n), kWhite, text);
  }
  return e;
}

class InstructionsE2eTest : public MenuE2eTest {
 protected:
  void SetUp() override {
    MenuE2eTest::SetUp();
    if (IsSkipped()) return;
    std::string file;
    for (const std::string& line : InstructionLines()) file += line + "\r\n";
    dir.WriteFile("KESTOVAN.HPS", file);
  }

  // The page's lines on rows 4-21 on both screens, in white on black.
  ::testing::AssertionResult PageShown(int first) {
    const ExpectedScreen page = InstructionPage(InstructionLines(), first);
    if (auto r = page.ShownOn(*door, Screen::Caller, 4, 21); !r) return r;
    if (auto r = page.ShownOn(*door, Screen::Console, 4, 21); !r) return r;
    return door->CompareRows(1, 23);
  }
};

constexpr const char* kMore = "-- More --";
constexpr const char* kEnd = "* End of Instructions - Press Any Key *";

TEST_F(InstructionsE2eTest, FortyLinesMakePagesOfEighteenEighteenAndFour) {
  ASSERT_TRUE(ToMenu());
  const size_t start = door->ByteCount(Screen::Caller);
  door->SendCaller("3");
  ASSERT_TRUE(door->WaitForTextAt(Screen::Caller, 23, 14, kMore));
  ASSERT_TRUE(door->Settle());
  EXPECT_TRUE(PageShown(1));
  EXPECT_EQ(door->RowText(Screen::Caller, 6).substr(29, 20), " How To Play A Hand!");

  door->SendCaller(" ");
  ASSERT_TRUE(door->WaitForTextAt(Screen::Caller, 21, 28, "Rule 36"));
  ASSERT_TRUE(door->WaitForTextAt(Screen::Caller, 23, 14, kMore));
  ASSERT_TRUE(door->Settle());
  EXPECT_TRUE(PageShown(19));
  EXPECT_EQ(door->RowText(Screen::Caller, 10).substr(27, 25), " Winning And Losing Wager");

  door->SendCaller(" ");
  ASSERT_TRUE(door->WaitForTextAt(Screen::Caller, 23, 26, kEnd));
  ASSERT_TRUE(door->Settle());
  EXPECT_TRUE(PageShown(37));
  EXPECT_EQ(door->RowText(Screen::Caller, 7).substr(27, 7), "Rule 40");
  EXPECT_FALSE(door->Contains(Screen::Caller, kMore));

  door->SendCaller(" ");
  EXPECT_TRUE(BackAtMenuAndQuit());
  const std::string sent = door->Bytes(Screen::Caller).substr(start);
  EXPECT_EQ(Occurrences(sent, kMore), 2u);
  EXPECT_EQ(Occurrences(sent, "End of Instructions"), 1u);
}

TEST_F(InstructionsE2eTest, StopKeyAtTheMorePromptEndsTheInstructions) {
  ASSERT_TRUE(ToMenu());
  const size_t start = door->ByteCount(Screen::Caller);
  door->SendCaller("3");
  ASSERT_TRUE(door->WaitForTextAt(Screen::Caller, 23, 14, kMore));
  ASSERT_TRUE(door->Settle());
  door->SendCaller("a");
  EXPECT_TRUE(BackAtMenuAndQuit());
  const std::string sent = door->Bytes(Screen::Caller).substr(start);
  EXPECT_EQ(Occurrences(sent, kMore), 1u);
  EXPECT_EQ(Occurrences(sent, "Rule 19"), 0u);
  EXPECT_EQ(Occurrences(sent, "End of Instructions"), 0u);
}

}  // namespace
}  // namespace kv::e2e
