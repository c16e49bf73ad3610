#include "league/league_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "league/packet.h"
#include "records/champion_record.h"
#include "records/player_record.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kKey = "a league key for the run tests";

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A game directory of a league board as the current folder, with one player of March.
class LeagueRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("league-run-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "in");
    fs::create_directories(root_ / "out");
    old_ = fs::current_path();
    fs::current_path(root_);
    Write(root_ / "kpl.key", std::string(kKey) + "\n");
    ChampionRecord c;
    c.monthChampName = "No Champ";
    c.gameMonthDate = "03-01-2026";
    c.allTimeName = "Nobody";
    c.lastCheckDay = 15;
    auto bytes = c.Encode();
    Write("KESTOVAN.CHP", std::string(bytes.begin(), bytes.end()));
    SetPlayers({{"JOHN SMITH", 250}});
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(root_);
  }

  void SetPlayers(const std::vector<std::pair<std::string, int>>& players) {
    std::string dat;
    for (auto [name, points] : players) {
      PlayerRecord r;
      r.name = name;
      r.score = FixedPoints::FromPoints(points);
      r.daysPlayed = 2;
      r.handsPlayed = 4;
      r.lastPlayed = "03-15-2026";
      r.dayMarks = std::string(31, 'O');
      auto b = r.Encode();
      dat.append(b.begin(), b.end());
    }
    Write("KESTOVAN.DAT", dat);
  }

  void Settings(bool hub) {
    std::string s = "league KPL\nkey " + (root_ / "kpl.key").string() + "\nboard Test Board\n" +
                    "outbound " + (root_ / "out").string() + "\ninbound " + (root_ / "in").string() + "\n";
    s += hub ? "address 21:3/100\nmember 21:3/101\n" : "address 21:3/101\nhub 21:3/100\n";
    Write("KESTOVAN.LGE", s);
  }

  int Run(int day = 15, int hour = 12) {
    LeagueClock c;
    c.year = 2026;
    c.month = 3;
    c.day = day;
    c.unixSeconds = 1773576000 + (day - 15) * 86400 + hour * 3600;
    report_.clear();
    return RunLeague(c, [this](const std::string& t) { report_ += t + "\n"; });
  }

  std::string MemberPacket(uint64_t sequence, const char* player, LeagueMonth month = MonthOf(2026, 3)) {
    LeaguePacket p;
    p.league = "KPL";
    p.from = *ParseFtnAddress("21:3/101");
    p.month = month;
    p.sequence = sequence;
    p.created = 1;
    p.boards = {{p.from, "Member"}};
    p.rows = {{p.from, player, FixedPoints::FromPoints(100), 1, 10}};
    return EncodePacket(p, kKey);
  }

  fs::path root_, old_;
  std::string report_;
};

TEST_F(LeagueRunTest, AMemberSendsItsStandingsOnceAndAgainOnlyWhenTheyChange) {
  Settings(false);
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  const fs::path folder = root_ / "KESTOVAN.LGO" / "21-3-100";
  ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  const fs::path staged = fs::directory_iterator(folder)->path();
  EXPECT_EQ(staged.filename().string().rfind("kpl-21-3-101-2026-03-", 0), 0u) << staged;
  EXPECT_EQ(Read(root_ / "out" / "00030064.flo"), "^" + staged.string() + "\n");
  const std::string first = Read(staged);
  EXPECT_THAT(first, HasSubstr("player 21:3/101 2500000 2 14 JOHN%20SMITH\n"));  // one full day of 10, then 4
  EXPECT_EQ(report_, "");

  const auto stateTime = fs::last_write_time("KESTOVAN.LGS");
  const auto stagedTime = fs::last_write_time(staged);
  ASSERT_EQ(Run(15, 13), kLeagueOk);
  EXPECT_EQ(fs::last_write_time("KESTOVAN.LGS"), stateTime);
  EXPECT_EQ(fs::last_write_time(staged), stagedTime);

  // Changed and not sent yet: the newer packet, under a name of its own, replaces the older
  // one in the list and on the disk.
  SetPlayers({{"JOHN SMITH", 260}});
  ASSERT_EQ(Run(15, 14), kLeagueOk);
  ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  const fs::path newer = fs::directory_iterator(folder)->path();
  EXPECT_NE(newer, staged);
  const std::string second = Read(newer);
  EXPECT_THAT(second, HasSubstr("player 21:3/101 2600000"));
  EXPECT_GT(DecodePacket(second, kKey).packet->sequence, DecodePacket(first, kKey).packet->sequence);
  EXPECT_EQ(Read(root_ / "out" / "00030064.flo"), "^" + newer.string() + "\n");
}

TEST_F(LeagueRunTest, ASecondRunAtTheSameTimeLeavesTheWorkToTheFirst) {
  Settings(false);
  int fd = open("KESTOVAN.LGK", O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(Run(), kLeagueOk);
  EXPECT_THAT(report_, HasSubstr("another league run is at work in this folder"));
  EXPECT_FALSE(fs::exists(root_ / "out" / "00030064.flo"));
  close(fd);
  EXPECT_EQ(Run(), kLeagueOk);
  EXPECT_TRUE(fs::exists(root_ / "out" / "00030064.flo"));
}

TEST_F(LeagueRunTest, ABusyHubOutboundIsSkippedAndCaughtUpOnTheNextRun) {
  Settings(false);
  Write(root_ / "out" / "00030064.bsy", "999\n");
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  EXPECT_THAT(report_, HasSubstr("21:3/100 is busy (" + (root_ / "out" / "00030064.bsy").string() + ")"));
  EXPECT_FALSE(fs::exists(root_ / "out" / "00030064.flo"));
  fs::remove(root_ / "out" / "00030064.bsy");
  ASSERT_EQ(Run(15, 13), kLeagueOk);
  EXPECT_TRUE(fs::exists(root_ / "out" / "00030064.flo"));
}

TEST_F(LeagueRunTest, TheHubTakesAPacketOnceAndRefusesTheSameAgain) {
  Settings(true);
  Write(root_ / "in" / "kpl-21-3-101-2026-03.lgs", MemberPacket(5000, "MEMBER ONE"));
  ASSERT_EQ(Run(), kLeagueOk) << report_;
  const std::string table = Read("KESTOVAN.LGT");
  EXPECT_THAT(table, HasSubstr("MEMBER%20ONE"));
  EXPECT_THAT(table, HasSubstr("JOHN%20SMITH"));
  EXPECT_FALSE(fs::exists(root_ / "in" / "kpl-21-3-101-2026-03.lgs"));
  EXPECT_TRUE(fs::exists(root_ / "out" / "00030065.flo"));

  Write(root_ / "in" / "kpl-21-3-101-2026-03.lgs", MemberPacket(5000, "MEMBER ONE"));
  ASSERT_EQ(Run(15, 13), kLeagueOk);
  EXPECT_THAT(report_, HasSubstr("refused kpl-21-3-101-2026-03.lgs (moved to KESTOVAN.REJ/kpl-21-3-101-2026-03.lgs): "
                                 "sequence 5000 from 21:3/101 is not newer than 5000 (a replay or an old copy)"));
  EXPECT_EQ(Read("KESTOVAN.LGT"), table);
  // A second refused copy of the same name is kept beside the first.
  Write(root_ / "in" / "kpl-21-3-101-2026-03.lgs", MemberPacket(4000, "OLDER"));
  ASSERT_EQ(Run(15, 14), kLeagueOk);
  EXPECT_TRUE(fs::exists(root_ / "KESTOVAN.REJ" / "kpl-21-3-101-2026-03.lgs.1"));
  EXPECT_EQ(Read("KESTOVAN.LGT"), table);
}

TEST_F(LeagueRunTest, StandingsOfTheNextMonthWaitForTheHubsClockAndLaterOnesAreRefused) {
  Settings(true);
  Write(root_ / "in" / "kpl-april.lgs", MemberPacket(5000, "EARLY", MonthOf(2026, 4)));
  Write(root_ / "in" / "kpl-2027.lgs", MemberPacket(5001, "WRONG CLOCK", MonthOf(2027, 3)));
  ASSERT_EQ(Run(), kLeagueOk);
  EXPECT_TRUE(fs::exists(root_ / "in" / "kpl-april.lgs"));
  EXPECT_THAT(report_, HasSubstr("refused kpl-2027.lgs"));
  EXPECT_THAT(report_, HasSubstr("standings of 2027-03, ahead of the hub's month 2026-03 (a clock is wrong)"));
  EXPECT_THAT(Read("KESTOVAN.LGT"), HasSubstr("month 2026-03\n"));
  EXPECT_THAT(Read("KESTOVAN.LGT"), ::testing::Not(HasSubstr("EARLY")));
}

TEST_F(LeagueRunTest, FilesTheMailerIsStillReceivingAreLeftAlone) {
  Settings(true);
  const std::string packet = MemberPacket(5000, "MEMBER ONE");
  Write(root_ / "in" / "kpl-21-3-101-2026-03.lgs.hr", packet.substr(0, 40));
  Write(root_ / "in" / "0badf00d.dt", packet.substr(0, 40));
  ASSERT_EQ(Run(), kLeagueOk);
  EXPECT_EQ(report_, "");
  EXPECT_TRUE(fs::exists(root_ / "in" / "kpl-21-3-101-2026-03.lgs.hr"));
  EXPECT_TRUE(fs::exists(root_ / "in" / "0badf00d.dt"));
  EXPECT_FALSE(fs::exists(root_ / "KESTOVAN.REJ"));
}

TEST_F(LeagueRunTest, ADamagedTableStopsTheHubAndIsLeftAsItIs) {
  Settings(true);
  ASSERT_EQ(Run(), kLeagueOk);
  std::string table = Read("KESTOVAN.LGT");
  table[20] ^= 1;
  Write("KESTOVAN.LGT", table);
  Write(root_ / "in" / "kpl-21-3-101-2026-03.lgs", MemberPacket(5000, "MEMBER ONE"));
  EXPECT_EQ(Run(15, 13), kLeagueFailed);
  EXPECT_THAT(report_, HasSubstr("KESTOVAN.LGT cannot be used (bad signature"));
  EXPECT_EQ(Read("KESTOVAN.LGT"), table);
  EXPECT_TRUE(fs::exists(root_ / "in" / "kpl-21-3-101-2026-03.lgs"));  // kept for the next run
}

TEST_F(LeagueRunTest, AMemberTakesOnlyTheHubsTable) {
  Settings(false);
  LeaguePacket t;
  t.kind = PacketKind::Table;
  t.league = "KPL";
  t.from = *ParseFtnAddress("21:3/100");
  t.month = MonthOf(2026, 3);
  t.sequence = 77;
  t.boards = {{t.from, "Hub"}};
  t.rows = {{t.from, "HUB ONE", FixedPoints::FromPoints(5), 1, 1}};
  Write(root_ / "in" / "kpl-21-3-100.lgt", EncodePacket(t, kKey));
  t.from = *ParseFtnAddress("21:3/102");
  Write(root_ / "in" / "kpl-21-3-102.lgt", EncodePacket(t, kKey));
  ASSERT_EQ(Run(), kLeagueOk);
  EXPECT_THAT(Read("KESTOVAN.LGT"), HasSubstr("HUB%20ONE"));
  EXPECT_THAT(report_, HasSubstr("refused kpl-21-3-102.lgt"));
  EXPECT_THAT(report_, HasSubstr("from 21:3/102, not from the hub 21:3/100"));
}

}  // namespace
}  // namespace kv
