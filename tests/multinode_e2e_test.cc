// Many nodes of one BBS running the real game at once on one game directory (configuration
// line 2 "Y"), each with its own drop file through %NODE% and its own caller: first visits at
// the same moment, the first start-up of a new month, saves, log entries and bulletins side
// by side, files held by another program, and nodes killed at any point of a visit.
//
// Most visits run on a clock ten times as fast as the wall clock (libfaketime), so that the
// program's own pauses (the shuffle, the one-second waits for a locked file or for another
// node's maintenance) cost a tenth of their time.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared_file.h"
#include "tests/testing/door_process.h"

namespace kv::e2e {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int64_t kPoint = 10000;  // stored units of one point
constexpr const char* kToday = "03-15-2026";
// kFakeStart on a clock that runs ten times as fast.
constexpr const char* kFastStart = "@2026-03-15 14:05:00 x10";

// Every wait of a node: many programs share the processors here.
Timeout Busy() { return Scaled(Timeout(60000)); }

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The caller of a node: "Player Node07", or "Player K12Node02" for round "K12".
Caller CallerOf(int node, const std::string& round = "") {
  Caller c;
  c.firstName = "Player";
  c.lastName = round + "Node" + TwoDigits(node);
  c.node = node;
  return c;
}

// The name as the game stores it: upper case.
std::string StoredName(const Caller& c) {
  std::string name = c.FullName();
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return name;
}

DatRecord OldRecord(const std::string& name, int points) {
  DatRecord r;
  r.name = name;
  r.scoreRaw = points * kPoint;
  r.daysPlayed = 3;
  r.handsLeft = 0;
  r.handsPlayed = 10;
  r.lastPlayed = "02-26-2026";
  r.dayMarks = "OOOOOOOOOOOOOOOOOOOOOOOOXXXOOOO";
  return r;
}

// A file held open by another program the way a node holds it while it writes: an open that
// denies writing to others, that is the exclusive sharing lock of the game's own opens.
class ForeignHold {
 public:
  explicit ForeignHold(const fs::path& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path.string());
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = SharedFile::kShareLockOffset;
    lock.l_len = 1;
    if (fcntl(fd_, F_OFD_SETLKW, &lock) != 0) {
      close(fd_);
      throw std::runtime_error("lock " + path.string());
    }
  }
  ~ForeignHold() { Release(); }
  ForeignHold(const ForeignHold&) = delete;
  ForeignHold& operator=(const ForeignHold&) = delete;
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A bulletin as the BBS would show it: empty when it is complete, else what is wrong.
std::string BulletinFault(const std::string& bytes, bool ansi) {
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) return "does not end in CR LF";
  const std::vector<std::string> lines = SplitLines(bytes);
  const std::string esc = "\x1b";
  const size_t fixed = ansi ? 12 : 11;  // lines besides the ranking rows
  if (lines.size() < fixed || lines.size() > fixed + 10) return "has " + std::to_string(lines.size()) + " lines";
  if (lines[0] != (ansi ? esc + "[2J" : "\x0c")) return "starts with the wrong line";
  const std::string title =
      std::string(25, ' ') + (ansi ? esc + "[1;31m- " + esc + "[1;37mKestovan Poker Score Card " + esc + "[1;31m-"
                                   : "- Kestovan Poker Score Card -");
  if (lines[1] != title) return "has no title";
  if (lines[3].find("All Time Champion ") == std::string::npos) return "has no all-time champion";
  if (lines[5].find("Last Months Champion ") == std::string::npos) return "has no champion of last month";
  const size_t rows = lines.size() - fixed;
  for (size_t i = 0; i < rows; ++i) {
    const std::string& row = lines[10 + i];
    const std::string rank = "    " + std::string(i < 9 ? " " : "") + std::to_string(i + 1) + ".    ";
    if (row.find(rank) == std::string::npos) return "ranking row " + std::to_string(i + 1) + " is broken";
    if (!ansi && row.size() != 76) return "ranking row " + std::to_string(i + 1) + " is not 76 characters";
  }
  if (lines[10 + rows] != (ansi ? esc + "[0;31m" : "") + std::string(79, '\xDF')) return "has no closing rule";
  if (ansi && lines.back() != esc + "[0m") return "does not end with the reset";
  return "";
}

// The plain bulletin's ranking: (name, points) of each row.
std::vector<std::pair<std::string, int64_t>> PlainRanking(const std::string& bytes) {
  std::vector<std::pair<std::string, int64_t>> out;
  const std::vector<std::string> lines = SplitLines(bytes);
  for (size_t i = 10; i + 1 < lines.size(); ++i) {
    const std::string& row = lines[i];
    if (row.size() != 76) break;
    std::string name = row.substr(11, 21);
    name.erase(name.find_last_not_of(' ') + 1);
    std::string digits;
    for (char c : row.substr(32, 19)) {
      if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    out.emplace_back(name, digits.empty() ? 0 : std::stoll(digits));
  }
  return out;
}

// The log cut into whole entries: three lines each, "=" x 58, "IN: ..." and "OUT: ...".
struct LogEntry {
  std::string in;
  std::string out;
};
::testing::AssertionResult ParseLog(const std::string& text, std::vector<LogEntry>* entries = nullptr) {
  if (entries) entries->clear();
  if (text.empty()) return ::testing::AssertionSuccess();
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
    return ::testing::AssertionFailure() << "the log ends inside a line:\n" << text;
  }
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.size() % 3 != 0) {
    return ::testing::AssertionFailure() << "the log has " << lines.size() << " lines:\n" << text;
  }
  static const std::regex in(R"(IN: PLAYER [A-Z0-9]+ \d\d:\d\d \d\d-\d\d-2026 38400 Color)");
  static const std::regex out(R"(OUT: \d\d:\d\d [A-Za-z ]+)");
  for (size_t i = 0; i < lines.size(); i += 3) {
    if (lines[i] != std::string(58, '=') || !std::regex_match(lines[i + 1], in) ||
        !std::regex_match(lines[i + 2], out)) {
      return ::testing::AssertionFailure() << "log entry " << i / 3 + 1 << " is torn:\n"
                                           << lines[i] << "\n" << lines[i + 1] << "\n" << lines[i + 2];
    }
    if (entries) entries->push_back({lines[i + 1], lines[i + 2]});
  }
  return ::testing::AssertionSuccess();
}

// The caller's name in an "IN: " line.
std::string LoggedName(const LogEntry& e) {
  static const std::regex name(R"(IN: (.+) \d\d:\d\d \d\d-\d\d-\d{4} .*)");
  std::smatch m;
  return std::regex_match(e.in, m, name) ? m[1].str() : "";
}

// Reads both bulletins over and over, the way a BBS shows them to its callers, and keeps
// what was wrong with any read.
class BulletinWatcher {
 public:
  BulletinWatcher(GameDir& dir, fs::path plain, fs::path ansi) : dir_(dir), plain_(plain), ansi_(ansi) {
    thread_ = std::thread([this] { Run(); });
  }
  ~BulletinWatcher() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Reads() const { return reads_; }
  int Versions() const { return static_cast<int>(versions_.size()); }
  const std::vector<std::string>& Faults() const { return faults_; }

 private:
  void Run() {
    bool written[2] = {false, false};
    while (!stop_) {
      for (bool ansi : {false, true}) {
        const std::string bytes = dir_.ReadFile(ansi ? ansi_ : plain_);
        // Missing or empty before the first writer, never once a bulletin is there.
        if (bytes.empty() && !written[ansi]) continue;
        written[ansi] = true;
        ++reads_;
        versions_.insert(bytes);
        std::string fault = bytes.empty() ? "was missing or empty" : BulletinFault(bytes, ansi);
        if (!fault.empty() && faults_.size() < 5) faults_.push_back((ansi ? "ANSI: " : "plain: ") + fault);
      }
    }
  }

  GameDir& dir_;
  fs::path plain_, ansi_;
  std::atomic<bool> stop_{false};
  int reads_ = 0;
  std::set<std::string> versions_;
  std::vector<std::string> faults_;
  std::thread thread_;
};

using Nodes = std::vector<std::unique_ptr<DoorProcess>>;

::testing::AssertionResult AtGreeting(DoorProcess& door) {
  return door.WaitForText(Screen::Caller, "Press Any Key to continue", Busy());
}
::testing::AssertionResult AtMenu(DoorProcess& door) {
  return door.WaitForText(Screen::Caller, "] Quit Before Playing", Busy());
}
::testing::AssertionResult AtPrompt(DoorProcess& door) {
  return door.WaitForText(Screen::Caller, "Enter Command Or Wager:", Busy());
}
// From the greeting to the command prompt of the first hand.
::testing::AssertionResult GreetingToTable(DoorProcess& door) {
  if (auto r = AtGreeting(door); !r) return r;
  door.SendCaller(" ");
  if (auto r = AtMenu(door); !r) return r;
  door.SendCaller("1");
  return AtPrompt(door);
}
// One hand with a wager of 1, answered; ends at the prompt of the next hand.
::testing::AssertionResult PlayOneHand(DoorProcess& door) {
  door.SendCaller("1\r");
  if (auto r = door.WaitForText(Screen::Caller, "Press Any Key...", Busy()); !r) return r;
  door.SendCaller(" ");
  if (auto r = door.WaitForTextGone(Screen::Caller, "Press Any Key...", Busy()); !r) return r;
  return AtPrompt(door);
}
// From the prompt: "Q", "Y" to the quit question; ends at the score board question.
::testing::AssertionResult QuitToGameOver(DoorProcess& door) {
  door.SendCaller("Q\r");
  if (auto r = door.WaitForText(Screen::Caller, "Quit Game [Y]es / [N]o", Busy()); !r) return r;
  door.SendCaller("Y");
  return door.WaitForText(Screen::Caller, "View Score Board [Y]es / [N]o", Busy());
}
// The whole of a short visit: table, quit, no score board, "Normal Exit".
::testing::AssertionResult ShortVisit(DoorProcess& door) {
  if (auto r = GreetingToTable(door); !r) return r;
  if (auto r = QuitToGameOver(door); !r) return r;
  door.SendCaller("N");
  return door.Exits(0, Busy());
}

// The score on the table (row 17, columns 13 to 30), in points.
int64_t ScoreOnTable(const DoorProcess& door) {
  std::string digits;
  for (char c : door.RowText(Screen::Caller, 17).substr(12, 18)) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  }
  return digits.empty() ? -1 : std::stoll(digits);
}

class MultiNodeE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built yet";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
    // The title picture only costs time here: without it a visit goes from the greeting
    // straight to the maintenance and the menu.
    fs::remove(dir.File("KESTOVAN.ANS"));
    fs::remove(dir.File("KESTOVAN.ASC"));
    cfg = dir.DefaultConfig();
    cfg.multiNode = "Y";
    cfg.dropFilePath = (dir.Root() / "bbs").string() + "/node%NODE%/";
    cfg.handsPerDay = "30";
    dir.WriteConfig(cfg);
  }

  // Writes the node's drop file for the caller and starts the node's program with NODE set.
  std::unique_ptr<DoorProcess> StartNode(int node, const Caller& caller, const std::string& fakeTime = kFastStart) {
    const fs::path drop = dir.Root() / "bbs" / ("node" + std::to_string(node));
    fs::create_directories(drop);
    dir.WriteDropFile("DOOR.SYS", DoorSysLines(caller), "\r\n", drop);
    return std::make_unique<DoorProcess>(
        dir, DoorOptions{.args = {"FOSSIL"}, .fakeTime = fakeTime, .env = {{"NODE", std::to_string(node)}}});
  }

  // A champion file whose day check has already run today: visits skip the maintenance.
  void CheckedToday() {
    ChpRecord c;
    c.monthChampName = "No Champ";
    c.gameMonthDate = "03-01-2026";
    c.allTimeName = "Nobody";
    c.lastCheckDay = 15;
    dir.WriteChp(c);
  }

  // Every file the game shares, as whole as it must always be.
  ::testing::AssertionResult FilesWhole() {
    if (dir.DatSize() % DatRecord::kSize != 0) {
      return ::testing::AssertionFailure() << "KESTOVAN.DAT is " << dir.DatSize() << " bytes, no whole number of records";
    }
    for (const DatRecord& r : dir.ReadDat()) {
      if (r.name.rfind("PLAYER ", 0) != 0 || r.lastPlayed != kToday ||
          r.dayMarks.find_first_not_of("XO") != std::string::npos) {
        return ::testing::AssertionFailure() << "a torn record: \"" << r.name << "\" " << r.lastPlayed << " "
                                             << r.dayMarks;
      }
    }
    const std::string chp = dir.ReadFile("KESTOVAN.CHP");
    if (chp.size() != ChpRecord::kSize) {
      return ::testing::AssertionFailure() << "KESTOVAN.CHP is " << chp.size() << " bytes";
    }
    if (ChpRecord::Decode(chp).lastCheckDay != 15) return ::testing::AssertionFailure() << "KESTOVAN.CHP is torn";
    for (bool ansi : {false, true}) {
      const fs::path path = ansi ? cfg.ansiBulletin : cfg.asciiBulletin;
      if (!dir.Exists(path)) continue;
      std::string fault = BulletinFault(dir.ReadFile(path), ansi);
      if (!fault.empty()) return ::testing::AssertionFailure() << path << " " << fault;
    }
    if (dir.Exists("KESTOVAN.TMP")) return ::testing::AssertionFailure() << "the maintenance marker was left";
    return ParseLog(dir.ReadLog());
  }

  GameDir dir;
  Config cfg;
};

TEST_F(MultiNodeE2eTest, SixteenFirstVisitsAtOnceMakeSixteenRecords) {
  constexpr int kNodes = 16;
  Nodes nodes;
  for (int n = 1; n <= kNodes; ++n) nodes.push_back(StartNode(n, CallerOf(n)));
  for (auto& door : nodes) ASSERT_TRUE(AtGreeting(*door));
  for (auto& door : nodes) door->SendCaller(" ");
  for (auto& door : nodes) ASSERT_TRUE(AtMenu(*door));
  // Every caller asks to play at the same moment: sixteen lookups that all find no record
  // and append one.
  for (auto& door : nodes) door->SendCaller("1");
  for (auto& door : nodes) ASSERT_TRUE(AtPrompt(*door));
  for (auto& door : nodes) ASSERT_TRUE(QuitToGameOver(*door));
  for (auto& door : nodes) door->SendCaller("N");
  for (auto& door : nodes) EXPECT_TRUE(door->Exits(0, Busy()));

  EXPECT_EQ(dir.DatSize(), kNodes * DatRecord::kSize);
  std::set<std::string> names;
  for (const DatRecord& r : dir.ReadDat()) {
    EXPECT_TRUE(names.insert(r.name).second) << r.name << " has two records";
    EXPECT_EQ(r.scoreRaw, 200 * kPoint) << r.name;
    EXPECT_EQ(r.daysPlayed, 1) << r.name;
    EXPECT_EQ(r.handsPlayed, 1) << r.name;  // the first hand was dealt before the caller quit
    EXPECT_EQ(r.handsLeft, 29) << r.name;
    EXPECT_EQ(r.lastPlayed, kToday) << r.name;
    EXPECT_EQ(r.dayMarks, std::string(14, 'O') + "X" + std::string(16, 'O')) << r.name;
  }
  for (int n = 1; n <= kNodes; ++n) EXPECT_TRUE(names.count(StoredName(CallerOf(n)))) << StoredName(CallerOf(n));
  EXPECT_TRUE(FilesWhole());
}

TEST_F(MultiNodeE2eTest, SixteenNodesAtTheFirstStartOfAMonthRollOverOnce) {
  // February's scores: a tie at the top between slots 2 and 4, and a caller of this test
  // who played in February too.
  ChpRecord feb;
  feb.monthChampName = "JANUARY WINNER";
  feb.monthChampScoreRaw = 640 * kPoint;
  feb.gameMonthDate = "02-02-2026";
  feb.reserved = 7;
  feb.allTimeName = "THE LEGEND";
  feb.allTimeScoreRaw = 5000 * kPoint;
  feb.lastCheckDay = 27;
  dir.WriteChp(feb);
  dir.WriteDat({OldRecord("ALICE ANDERS", 300), OldRecord("BOB BAKER", 950), OldRecord("PLAYER NODE03", 700),
                OldRecord("DAVE DUNN", 950), OldRecord("EVE EVANS", 949)});

  constexpr int kNodes = 16;
  // Sixteen callers on the first start-up of a month; each plays the given hands and
  // leaves. Returns the score each ended with.
  auto monthStart = [&](const std::string& fakeTime, int hands) {
    std::vector<int64_t> played;
    Nodes nodes;
    for (int n = 1; n <= kNodes; ++n) nodes.push_back(StartNode(n, CallerOf(n), fakeTime));
    for (auto& door : nodes) EXPECT_TRUE(AtGreeting(*door));
    // The maintenance runs right after the greeting: all sixteen reach it at once.
    for (auto& door : nodes) door->SendCaller(" ");
    for (auto& door : nodes) {
      EXPECT_TRUE(AtMenu(*door));  // nobody is left waiting for the marker
      door->SendCaller("1");
    }
    for (auto& door : nodes) EXPECT_TRUE(AtPrompt(*door));
    for (int hand = 0; hand < hands; ++hand) {
      for (auto& door : nodes) EXPECT_TRUE(PlayOneHand(*door));
    }
    for (auto& door : nodes) EXPECT_TRUE(QuitToGameOver(*door));
    for (auto& door : nodes) played.push_back(ScoreOnTable(*door));
    for (auto& door : nodes) door->SendCaller("N");
    for (auto& door : nodes) EXPECT_TRUE(door->Exits(0, Busy()));
    return played;
  };

  const std::vector<int64_t> playedInMarch = monthStart("@2026-03-02 09:00:00 x10", 1);
  ASSERT_FALSE(HasFailure());

  // One rollover: February's champion is the top scorer of the lower slot; a second
  // rollover would have crowned someone of the new month's file.
  auto chp = dir.ReadChp();
  ASSERT_TRUE(chp);
  EXPECT_EQ(dir.ReadFile("KESTOVAN.CHP").size(), ChpRecord::kSize);
  EXPECT_EQ(chp->monthChampName, "BOB BAKER");
  EXPECT_EQ(chp->monthChampScoreRaw, 950 * kPoint);
  EXPECT_EQ(chp->gameMonthDate, "03-02-2026");
  EXPECT_EQ(chp->lastCheckDay, 2);
  EXPECT_EQ(chp->reserved, 7);
  EXPECT_EQ(chp->allTimeName, "THE LEGEND");
  EXPECT_EQ(chp->allTimeScoreRaw, 5000 * kPoint);
  EXPECT_FALSE(dir.Exists("KESTOVAN.TMP"));

  // Everybody started March afresh in the new file; nothing of February is left in it.
  const std::vector<DatRecord> march = dir.ReadDat();
  EXPECT_EQ(dir.DatSize(), kNodes * DatRecord::kSize);
  std::set<std::string> names;
  for (const DatRecord& r : march) {
    names.insert(r.name);
    EXPECT_EQ(r.daysPlayed, 1) << r.name;
    EXPECT_EQ(r.lastPlayed, "03-02-2026") << r.name;
  }
  for (int n = 1; n <= kNodes; ++n) {
    auto it = std::find_if(march.begin(), march.end(),
                           [&](const DatRecord& r) { return r.name == StoredName(CallerOf(n)); });
    ASSERT_NE(it, march.end()) << StoredName(CallerOf(n));
    EXPECT_EQ(it->scoreRaw, playedInMarch[n - 1] * kPoint) << it->name;  // PLAYER NODE03 too: from 200
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kNodes));
  EXPECT_FALSE(names.count("BOB BAKER"));
  std::vector<LogEntry> log;
  ASSERT_TRUE(ParseLog(dir.ReadLog(), &log));
  EXPECT_EQ(log.size(), static_cast<size_t>(kNodes));
  for (const LogEntry& e : log) EXPECT_TRUE(e.out.ends_with(" Normal Exit")) << e.out;
  std::string plain = dir.ReadFile(cfg.asciiBulletin);
  EXPECT_EQ(BulletinFault(plain, false), "");
  EXPECT_NE(plain.find("Last Months Champion is BOB BAKER with 950\r\n"), std::string::npos) << plain;

  // April: March's champion is the best of the file the sixteen wrote side by side, the
  // lowest slot among equal scores.
  const DatRecord* best = &march[0];
  for (const DatRecord& r : march) {
    if (r.scoreRaw > best->scoreRaw) best = &r;
  }
  monthStart("@2026-04-01 00:00:30 x10", 0);
  ASSERT_FALSE(HasFailure());
  chp = dir.ReadChp();
  ASSERT_TRUE(chp);
  EXPECT_EQ(chp->monthChampName, best->name);
  EXPECT_EQ(chp->monthChampScoreRaw, best->scoreRaw);
  EXPECT_EQ(chp->gameMonthDate, "04-01-2026");
  EXPECT_EQ(chp->lastCheckDay, 1);
  EXPECT_EQ(chp->allTimeName, "THE LEGEND");
  EXPECT_FALSE(dir.Exists("KESTOVAN.TMP"));
  EXPECT_EQ(dir.DatSize(), kNodes * DatRecord::kSize);
  for (const DatRecord& r : dir.ReadDat()) {
    EXPECT_EQ(r.scoreRaw, 200 * kPoint) << r.name;
    EXPECT_EQ(r.lastPlayed, "04-01-2026") << r.name;
  }
  plain = dir.ReadFile(cfg.asciiBulletin);
  EXPECT_NE(plain.find("Last Months Champion is " + best->name + " with "), std::string::npos) << plain;
}

TEST_F(MultiNodeE2eTest, AMarkerHeldByALiveNodeIsWaitedForFifteenSecondsOnly) {
  // Another node is in the middle of today's maintenance and does not finish in time.
  ChpRecord c;
  c.monthChampName = "No Champ";
  c.gameMonthDate = "03-01-2026";
  c.allTimeName = "Nobody";
  c.lastCheckDay = 14;
  dir.WriteChp(c);
  dir.WriteFile("KESTOVAN.TMP", "Temp File For Multi-Node Maintenance.\r\n");
  ForeignHold otherNode(dir.File("KESTOVAN.TMP"));
  const std::string chpBefore = dir.ReadFile("KESTOVAN.CHP");

  auto door = StartNode(1, CallerOf(1));
  ASSERT_TRUE(AtGreeting(*door));
  door->SendCaller(" ");
  // Fifteen one-second pauses on the fast clock, then the node gives up and goes back.
  EXPECT_TRUE(door->WaitForText(Screen::Caller, "Please Wait...", Busy()));
  EXPECT_TRUE(door->Exits(0, Busy()));
  EXPECT_FALSE(door->Contains(Screen::Caller, "Make Selection"));

  std::vector<LogEntry> log;
  ASSERT_TRUE(ParseLog(dir.ReadLog(), &log));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].out.ends_with(" Maintenance Wait Given Up")) << log[0].out;
  EXPECT_EQ(dir.ReadFile("KESTOVAN.CHP"), chpBefore);
  EXPECT_EQ(dir.DatSize(), 0u);  // no caller was looked up
}

TEST_F(MultiNodeE2eTest, AMarkerLeftByADeadNodeIsTakenOver) {
  // A node died in the middle of yesterday's maintenance: its marker stays behind, held by
  // nobody. The next node does the work instead of waiting and giving up every day.
  ChpRecord c;
  c.monthChampName = "No Champ";
  c.gameMonthDate = "03-01-2026";
  c.allTimeName = "Nobody";
  c.lastCheckDay = 14;
  dir.WriteChp(c);
  dir.WriteFile("KESTOVAN.TMP", "Temp File For Multi-Node Maintenance.\r\n");

  auto door = StartNode(1, CallerOf(1));
  ASSERT_TRUE(AtGreeting(*door));
  door->SendCaller(" ");
  ASSERT_TRUE(AtMenu(*door));
  EXPECT_FALSE(fs::exists(dir.File("KESTOVAN.TMP")));
  ASSERT_TRUE(dir.ReadChp().has_value());
  EXPECT_EQ(dir.ReadChp()->lastCheckDay, 15);
}

TEST_F(MultiNodeE2eTest, NodesSavingLoggingAndRewritingBulletinsAtOnceLoseNothing) {
  CheckedToday();
  constexpr int kNodes = 16;
  Nodes nodes;
  for (int n = 1; n <= kNodes; ++n) nodes.push_back(StartNode(n, CallerOf(n)));
  for (auto& door : nodes) ASSERT_TRUE(AtGreeting(*door));
  for (auto& door : nodes) door->SendCaller(" ");
  for (auto& door : nodes) ASSERT_TRUE(AtMenu(*door));
  for (auto& door : nodes) door->SendCaller("1");
  for (auto& door : nodes) ASSERT_TRUE(AtPrompt(*door));
  // Two hands each, side by side.
  for (int hand = 0; hand < 2; ++hand) {
    for (auto& door : nodes) door->SendCaller("1\r");
    for (auto& door : nodes) ASSERT_TRUE(door->WaitForText(Screen::Caller, "Press Any Key...", Busy()));
    for (auto& door : nodes) door->SendCaller(" ");
    for (auto& door : nodes) ASSERT_TRUE(door->WaitForTextGone(Screen::Caller, "Press Any Key...", Busy()));
    for (auto& door : nodes) ASSERT_TRUE(AtPrompt(*door));
  }
  for (auto& door : nodes) ASSERT_TRUE(QuitToGameOver(*door));
  std::vector<int64_t> played;
  for (auto& door : nodes) played.push_back(ScoreOnTable(*door));

  // Sixteen closings at once: save, all-time check, both bulletins, log entry; a BBS reads
  // the bulletins all the while.
  BulletinWatcher watcher(dir, cfg.asciiBulletin, cfg.ansiBulletin);
  for (auto& door : nodes) door->SendCaller("N");
  for (auto& door : nodes) EXPECT_TRUE(door->Exits(0, Busy()));
  watcher.Stop();
  EXPECT_TRUE(watcher.Faults().empty()) << watcher.Faults().front();
  EXPECT_GT(watcher.Reads(), 0);
  RecordProperty("bulletin_reads", watcher.Reads());
  RecordProperty("bulletin_versions_seen", watcher.Versions());

  // Every record whole and as played.
  std::vector<DatRecord> records = dir.ReadDat();
  ASSERT_EQ(dir.DatSize(), kNodes * DatRecord::kSize);
  int64_t best = 0;
  for (int n = 1; n <= kNodes; ++n) {
    const std::string name = StoredName(CallerOf(n));
    auto it = std::find_if(records.begin(), records.end(), [&](const DatRecord& r) { return r.name == name; });
    ASSERT_NE(it, records.end()) << name;
    EXPECT_EQ(it->scoreRaw, played[n - 1] * kPoint) << name;
    EXPECT_EQ(it->handsPlayed, 3) << name;  // two hands played, the third dealt before quitting
    EXPECT_EQ(it->handsLeft, 27) << name;
    best = std::max(best, played[n - 1]);
  }
  // The all-time check of sixteen saves, one after the other: the best score holds it.
  auto chp = dir.ReadChp();
  ASSERT_TRUE(chp);
  EXPECT_EQ(dir.ReadFile("KESTOVAN.CHP").size(), ChpRecord::kSize);
  EXPECT_EQ(chp->allTimeScoreRaw, best * kPoint);
  bool holderHasBest = false;
  for (int n = 1; n <= kNodes; ++n) {
    if (StoredName(CallerOf(n)) == chp->allTimeName) holderHasBest = played[n - 1] == best;
  }
  EXPECT_TRUE(holderHasBest) << chp->allTimeName;

  // Sixteen whole log entries, one per caller.
  std::vector<LogEntry> log;
  ASSERT_TRUE(ParseLog(dir.ReadLog(), &log));
  ASSERT_EQ(log.size(), static_cast<size_t>(kNodes));
  std::set<std::string> logged;
  for (const LogEntry& e : log) {
    logged.insert(LoggedName(e));
    EXPECT_TRUE(e.out.ends_with(" Normal Exit")) << e.out;
  }
  EXPECT_EQ(logged.size(), static_cast<size_t>(kNodes));

  // The last bulletin written saw every save: the ten best, best first.
  const std::string plain = dir.ReadFile(cfg.asciiBulletin);
  ASSERT_EQ(BulletinFault(plain, false), "");
  EXPECT_EQ(BulletinFault(dir.ReadFile(cfg.ansiBulletin), true), "");
  auto ranking = PlainRanking(plain);
  ASSERT_EQ(ranking.size(), 10u);
  std::vector<int64_t> sorted = played;
  std::sort(sorted.rbegin(), sorted.rend());
  for (size_t i = 0; i < ranking.size(); ++i) EXPECT_EQ(ranking[i].second, sorted[i]) << "rank " << i + 1;
}

TEST_F(MultiNodeE2eTest, SixteenCallersQuittingAtOnceLogSixteenWholeEntries) {
  CheckedToday();
  constexpr int kNodes = 16;
  Nodes nodes;
  for (int n = 1; n <= kNodes; ++n) nodes.push_back(StartNode(n, CallerOf(n)));
  for (auto& door : nodes) ASSERT_TRUE(AtGreeting(*door));
  for (auto& door : nodes) door->SendCaller(" ");
  for (auto& door : nodes) ASSERT_TRUE(AtMenu(*door));
  for (auto& door : nodes) door->SendCaller("4");
  for (auto& door : nodes) ASSERT_TRUE(door->WaitForText(Screen::Caller, "quit before you play?", Busy()));
  // Nothing to save: sixteen log entries written at the same moment.
  for (auto& door : nodes) door->SendCaller("Y");
  for (auto& door : nodes) EXPECT_TRUE(door->Exits(0, Busy()));

  std::vector<LogEntry> log;
  ASSERT_TRUE(ParseLog(dir.ReadLog(), &log));
  ASSERT_EQ(log.size(), static_cast<size_t>(kNodes));
  std::set<std::string> logged;
  for (const LogEntry& e : log) {
    logged.insert(LoggedName(e));
    EXPECT_TRUE(e.out.ends_with(" Quit Before Playing")) << e.out;
  }
  EXPECT_EQ(logged.size(), static_cast<size_t>(kNodes));
  EXPECT_EQ(dir.DatSize(), 0u);
}

TEST_F(MultiNodeE2eTest, ALockedFileIsWaitedForAndTheVisitGoesOn) {
  CheckedToday();
  // On the real clock: each retry is one second of the wall clock.
  auto door = StartNode(1, CallerOf(1), kFakeStart);
  ASSERT_TRUE(AtGreeting(*door));
  door->SendCaller(" ");
  ASSERT_TRUE(AtMenu(*door));

  // Another program holds the score file while the caller is looked up.
  dir.WriteFile("KESTOVAN.DAT", "");
  const auto lookupHeld = 2500ms;
  {
    ForeignHold hold(dir.File("KESTOVAN.DAT"));
    door->SendCaller("1");
    std::this_thread::sleep_for(lookupHeld);
    EXPECT_FALSE(door->Contains(Screen::Caller, "Enter Command Or Wager:"));
    EXPECT_EQ(dir.DatSize(), 0u);
  }
  ASSERT_TRUE(AtPrompt(*door));
  EXPECT_EQ(dir.DatSize(), DatRecord::kSize);
  ASSERT_TRUE(PlayOneHand(*door));
  ASSERT_TRUE(QuitToGameOver(*door));
  const int64_t score = ScoreOnTable(*door);

  // And the champion file while the record is saved: the record is written, then the
  // all-time check waits for the champion file.
  const std::string chpBefore = dir.ReadFile("KESTOVAN.CHP");
  const auto saveHeld = 3s;
  auto sent = SteadyClock::now();
  {
    ForeignHold hold(dir.File("KESTOVAN.CHP"));
    door->SendCaller("N");
    ASSERT_TRUE(door->WaitForText(Screen::Caller, "Updating Records & Bulletins.....", Busy()));
    ASSERT_TRUE(door->WaitUntil([&] { return dir.ReadDat().size() == 1 && dir.ReadDat()[0].handsPlayed == 2; },
                                "the saved record"));
    std::this_thread::sleep_until(sent + saveHeld);
    EXPECT_TRUE(door->Running());
    EXPECT_FALSE(door->Contains(Screen::Caller, "Please Wait..."));
    EXPECT_EQ(dir.ReadLog(), "");
    EXPECT_EQ(dir.ReadFile("KESTOVAN.CHP"), chpBefore);
  }
  ASSERT_TRUE(door->Exits(0, Busy()));
  const auto took = SteadyClock::now() - sent;
  EXPECT_GE(took, saveHeld);
  RecordProperty("closing_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  std::vector<DatRecord> records = dir.ReadDat();
  ASSERT_EQ(dir.DatSize(), DatRecord::kSize);
  EXPECT_EQ(records[0].name, "PLAYER NODE01");
  EXPECT_EQ(records[0].scoreRaw, score * kPoint);
  auto chp = dir.ReadChp();
  ASSERT_TRUE(chp);
  EXPECT_EQ(chp->allTimeScoreRaw, score * kPoint);  // the all-time check ran once the file was free
  EXPECT_EQ(chp->allTimeName, "PLAYER NODE01");
  std::vector<LogEntry> log;
  ASSERT_TRUE(ParseLog(dir.ReadLog(), &log));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].out.ends_with(" Normal Exit")) << log[0].out;
  EXPECT_EQ(BulletinFault(dir.ReadFile(cfg.asciiBulletin), false), "");
  EXPECT_FALSE(dir.Exists("KESTOVAN.ERR"));
}

TEST_F(MultiNodeE2eTest, ALogHeldByAnotherNodeIsWaitedFor) {
  CheckedToday();
  dir.WriteFile("KESTOVAN.LOG", "");
  auto door = StartNode(1, CallerOf(1));
  ASSERT_TRUE(GreetingToTable(*door));
  ASSERT_TRUE(QuitToGameOver(*door));
  {
    ForeignHold hold(dir.File("KESTOVAN.LOG"));
    door->SendCaller("N");
    ASSERT_TRUE(door->WaitForText(Screen::Caller, "Please Wait...", Busy()));
    // Several retries on the fast clock.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(door->Running());
    EXPECT_EQ(dir.ReadLog(), "");
  }
  ASSERT_TRUE(door->Exits(0, Busy()));
  std::vector<LogEntry> log;
  ASSERT_TRUE(ParseLog(dir.ReadLog(), &log));
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(MultiNodeE2eTest, AFileHeldPastTwentyFiveRetriesEndsWithTheErrorReport) {
  CheckedToday();
  auto door = StartNode(1, CallerOf(1));
  ASSERT_TRUE(GreetingToTable(*door));
  ASSERT_TRUE(QuitToGameOver(*door));
  const std::string chpBefore = dir.ReadFile("KESTOVAN.CHP");
  {
    ForeignHold hold(dir.File("KESTOVAN.CHP"));
    door->SendCaller("N");
    // Twenty-five one-second retries on the fast clock, then the report.
    EXPECT_TRUE(door->WaitForText(Screen::Caller, "Please notify SYSOP of program failure in Kestovan Poker", Busy()));
    EXPECT_TRUE(door->Exits(3, Busy()));
  }
  EXPECT_TRUE(door->Contains(Screen::Caller, "Permission denied"));
  const std::vector<std::string> errors = SplitLines(dir.ReadFile("KESTOVAN.ERR"));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(std::regex_match(errors[0], std::regex(R"(Kestovan Poker ERROR 70 on 03-15-2026 at 14:0\d:\d\d)")))
      << errors[0];
  // The sysop's line names the file, on standard error and here.
  EXPECT_TRUE(errors[1].starts_with("kestovan: error 70: KESTOVAN.CHP: ")) << errors[1];
  EXPECT_NE(door->Stderr().find("kestovan: error 70: KESTOVAN.CHP: "), std::string::npos)
      << door->Stderr();
  // The record was saved before the champion file was needed; nothing is torn.
  EXPECT_EQ(dir.ReadFile("KESTOVAN.CHP"), chpBefore);
  ASSERT_EQ(dir.DatSize(), DatRecord::kSize);
  EXPECT_EQ(dir.ReadDat()[0].handsPlayed, 1);
  EXPECT_EQ(dir.ReadLog(), "");  // an error report writes no log entry
}

// A caller plays on one node at a time: a second node of the same caller is turned away
// while the first plays (it could otherwise keep the better of two tries), and so is a name
// that cut to the 30 characters of a record would be another caller's.
TEST_F(MultiNodeE2eTest, ASecondNodeOfTheSameCallerIsTurnedAway) {
  CheckedToday();
  auto first = StartNode(1, CallerOf(1));
  ASSERT_TRUE(AtGreeting(*first));
  first->SendCaller(" ");
  ASSERT_TRUE(AtMenu(*first));

  Caller cutToOne = CallerOf(1);
  cutToOne.lastName += std::string(17, ' ') + "Twin";  // the first 30 characters end in blanks
  const struct {
    Caller caller;
    const char* told;
    const char* logged;
  } turnedAway[] = {
      {CallerOf(1), "You are already playing on another node.", "Already Playing On Another Node"},
      {cutToOne, "Your name is longer than the 30 characters the scores keep,", "Name Too Long"},
  };
  for (const auto& t : turnedAway) {
    SCOPED_TRACE(t.logged);
    dir.WriteFile("KESTOVAN.LOG", "");
    auto second = StartNode(2, t.caller);
    ASSERT_TRUE(AtGreeting(*second));
    second->SendCaller(" ");
    ASSERT_TRUE(second->WaitForText(Screen::Caller, t.told, Busy()));
    ASSERT_TRUE(second->Exits(0, Busy()));
    EXPECT_FALSE(second->Contains(Screen::Caller, "] Quit Before Playing"));
    const std::vector<std::string> log = SplitLines(dir.ReadLog());
    ASSERT_EQ(log.size(), 3u) << dir.ReadLog();
    EXPECT_TRUE(log[2].ends_with(std::string(" ") + t.logged)) << log[2];
  }
  EXPECT_FALSE(dir.Exists("KESTOVAN.DAT"));  // no record was looked up or made

  // The first node plays on; once it is done, the caller may come in on another node.
  first->SendCaller("1");
  ASSERT_TRUE(AtPrompt(*first));
  ASSERT_TRUE(QuitToGameOver(*first));
  first->SendCaller("N");
  ASSERT_TRUE(first->Exits(0, Busy()));
  auto again = StartNode(2, CallerOf(1));
  ASSERT_TRUE(ShortVisit(*again));
  ASSERT_EQ(dir.ReadDat().size(), 1u);
  EXPECT_EQ(dir.ReadDat()[0].name, "PLAYER NODE01");
  EXPECT_FALSE(dir.Exists("KESTOVAN.ERR"));
}

// SIGTERM (the BBS shutting down) while the node waits for a file another program holds:
// the wait ends at once and the visit ends as for a lost carrier, whether the file is
// freed a moment later (the caller's record is then looked up and saved) or stays held
// (nothing of the caller's is touched). Either way the log shows "Carrier Dropped".
TEST_F(MultiNodeE2eTest, SigtermDuringASharingWaitEndsTheVisitAtOnce) {
  for (bool freedAtOnce : {true, false}) {
    SCOPED_TRACE(freedAtOnce ? "file freed after the signal" : "file held on");
    CheckedToday();
    dir.WriteDat({OldRecord("PLAYER NODE01", 300)});
    dir.WriteFile("KESTOVAN.LOG", "");
    fs::remove(dir.File("KESTOVAN.ERR"));
    // On the real clock: each retry is one second of the wall clock, twenty-five in all.
    auto door = StartNode(1, CallerOf(1), kFakeStart);
    ASSERT_TRUE(AtGreeting(*door));
    door->SendCaller(" ");
    ASSERT_TRUE(AtMenu(*door));
    {
      ForeignHold hold(dir.File("KESTOVAN.DAT"));
      door->SendCaller("1");
      std::this_thread::sleep_for(1500ms);  // a retry or two
      ASSERT_TRUE(door->Running());
      door->Kill(SIGTERM);
      if (freedAtOnce) hold.Release();
      // Well before the twenty-five retries would be over.
      ASSERT_TRUE(door->Exits(0, Scaled(Timeout(8000))));
    }
    std::vector<LogEntry> log;
    ASSERT_TRUE(ParseLog(dir.ReadLog(), &log));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].out.ends_with(" Carrier Dropped")) << log[0].out;
    EXPECT_FALSE(dir.Exists("KESTOVAN.ERR"));
    const std::vector<DatRecord> records = dir.ReadDat();
    ASSERT_EQ(records.size(), 1u);
    if (freedAtOnce) {
      // Looked up (a new playing day) and saved at the end.
      EXPECT_EQ(records[0].lastPlayed, kToday);
      EXPECT_EQ(records[0].daysPlayed, 4);
      EXPECT_EQ(records[0].handsLeft, 30);
    } else {
      EXPECT_EQ(records[0], OldRecord("PLAYER NODE01", 300));
    }
  }
}

// Where a visit is cut off by SIGKILL.
enum class Stage { Greeting, Menu, Lookup, Table, Showdown, Shuffle, GameOver, Closing };
struct KillPoint {
  Stage stage;
  std::chrono::microseconds delay{0};  // after the key that starts the stage
};

// Runs a visit up to the kill point and kills the node there.
::testing::AssertionResult VisitKilledAt(DoorProcess& door, KillPoint at) {
  auto kill = [&] {
    if (at.delay.count() > 0) std::this_thread::sleep_for(at.delay);
    door.Kill(SIGKILL);
    ExitStatus st = door.WaitExit(Busy());
    if (st.timedOut) return ::testing::AssertionFailure() << "the node did not die";
    return ::testing::AssertionSuccess();
  };
  if (auto r = AtGreeting(door); !r) return r;
  if (at.stage == Stage::Greeting) return kill();
  door.SendCaller(" ");
  if (auto r = AtMenu(door); !r) return r;
  if (at.stage == Stage::Menu) return kill();
  door.SendCaller("1");
  if (at.stage == Stage::Lookup) return kill();
  if (auto r = AtPrompt(door); !r) return r;
  if (at.stage == Stage::Table) return kill();
  door.SendCaller("1\r");
  if (at.stage == Stage::Showdown) return kill();
  if (auto r = door.WaitForText(Screen::Caller, "Press Any Key...", Busy()); !r) return r;
  door.SendCaller(" ");
  if (at.stage == Stage::Shuffle) return kill();
  if (auto r = door.WaitForTextGone(Screen::Caller, "Press Any Key...", Busy()); !r) return r;
  if (auto r = AtPrompt(door); !r) return r;
  if (auto r = QuitToGameOver(door); !r) return r;
  if (at.stage == Stage::GameOver) return kill();
  door.SendCaller("N");
  return kill();
}

TEST_F(MultiNodeE2eTest, NodesKilledAnywhereInAVisitLeaveWholeFiles) {
  CheckedToday();
  std::vector<KillPoint> points = {{Stage::Greeting}, {Stage::Menu}, {Stage::Table}, {Stage::GameOver}};
  for (int us : {0, 300, 1000, 3000}) points.push_back({Stage::Lookup, std::chrono::microseconds(us)});
  for (int us : {0, 2000, 20000, 60000}) points.push_back({Stage::Showdown, std::chrono::microseconds(us)});
  for (int us : {0, 20000, 60000}) points.push_back({Stage::Shuffle, std::chrono::microseconds(us)});
  // The closing (save, all-time check, bulletins, log) takes a few milliseconds.
  for (int us = 0; us <= 3000; us += 100) points.push_back({Stage::Closing, std::chrono::microseconds(us)});

  // Four nodes at a time, each killed at its own point while the others run; then each
  // killed caller calls again and the visit must work.
  constexpr int kNodes = 4;
  int reached[3] = {0, 0, 0};  // closings killed before the save, before the log entry, after it
  std::mutex mu;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(mu);
    failures.push_back(what);
  };
  for (size_t first = 0; first < points.size(); first += kNodes) {
    const std::string wave = "K" + std::to_string(first / kNodes);
    std::vector<std::thread> threads;
    for (int n = 1; n <= kNodes && first + n - 1 < points.size(); ++n) {
      threads.emplace_back([&, n] {
        const KillPoint at = points[first + n - 1];
        const std::string label = wave + " node " + std::to_string(n) + " stage " +
                                  std::to_string(static_cast<int>(at.stage)) + " +" +
                                  std::to_string(at.delay.count()) + "us";
        auto door = StartNode(n, CallerOf(n, wave));
        if (auto r = VisitKilledAt(*door, at); !r) fail(label + ": " + r.message());
      });
    }
    for (auto& t : threads) t.join();
    if (auto r = FilesWhole(); !r) fail(wave + " after the kills: " + r.message());
    // How far each killed visit got: its record saved (the hand played and the next dealt)
    // and its log entry written.
    std::vector<bool> saved;
    {
      const std::vector<DatRecord> records = dir.ReadDat();
      std::vector<LogEntry> log;
      ParseLog(dir.ReadLog(), &log);
      for (int n = 1; n <= kNodes && first + n - 1 < points.size(); ++n) {
        const std::string name = StoredName(CallerOf(n, wave));
        auto it = std::find_if(records.begin(), records.end(), [&](const DatRecord& r) { return r.name == name; });
        saved.push_back(it != records.end() && it->handsPlayed == 2);
        bool logged = std::any_of(log.begin(), log.end(), [&](const LogEntry& e) { return LoggedName(e) == name; });
        if (points[first + n - 1].stage == Stage::Closing) ++reached[logged ? 2 : saved.back() ? 1 : 0];
      }
    }

    threads.clear();
    for (int n = 1; n <= kNodes && first + n - 1 < points.size(); ++n) {
      threads.emplace_back([&, n] {
        auto door = StartNode(n, CallerOf(n, wave));
        if (auto r = ShortVisit(*door); !r) fail(wave + " node " + std::to_string(n) + " next visit: " + r.message());
      });
    }
    for (auto& t : threads) t.join();
    if (auto r = FilesWhole(); !r) fail(wave + " after the next visits: " + r.message());
    // The caller who called again has exactly one record: found again, not added twice.
    std::vector<DatRecord> records = dir.ReadDat();
    for (int n = 1; n <= kNodes && first + n - 1 < points.size(); ++n) {
      const std::string name = StoredName(CallerOf(n, wave));
      long count = std::count_if(records.begin(), records.end(), [&](const DatRecord& r) { return r.name == name; });
      if (count != 1) {
        fail(name + " has " + std::to_string(count) + " records");
        continue;
      }
      // The saved visit is carried on (two hands, then one more dealt), an unsaved one is
      // not: the next visit starts from the record as it was looked up.
      auto it = std::find_if(records.begin(), records.end(), [&](const DatRecord& r) { return r.name == name; });
      if (it->handsPlayed != (saved[n - 1] ? 3 : 1)) {
        fail(name + " has " + std::to_string(it->handsPlayed) + " hands played after the next visit");
      }
    }
    ASSERT_TRUE(failures.empty()) << failures.front();
  }
  std::vector<LogEntry> log;
  ASSERT_TRUE(ParseLog(dir.ReadLog(), &log));
  EXPECT_GE(log.size(), points.size());  // every next visit, and the kills after the log entry
  // A bulletin rewrite cut off between its temporary file and the rename leaves that file.
  int leftovers = 0;
  for (const auto& entry : fs::directory_iterator(dir.BulletinDir())) {
    if (entry.path().filename().string().starts_with(".")) ++leftovers;
  }
  RecordProperty("bulletin_temporaries_left", leftovers);
  RecordProperty("closings_killed_unsaved", reached[0]);
  RecordProperty("closings_killed_saved_unlogged", reached[1]);
  RecordProperty("closings_killed_logged", reached[2]);
}

}  // namespace
}  // namespace kv::e2e
