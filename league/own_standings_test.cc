/*
 * Tests reading and removing the closing copy against real files in a temporary directory. SetUp
 * gives each test a score file for March 2026 with one player, and the tests add a closing copy, a
 * damaged one or a set-aside score file before they call Read. What the sysop is told is checked
 * through told_.
 */
#include "league/own_standings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "league/league_files.h"
#include "league/league_paths.h"
#include "league/testing/league_test.h"
#include "platform/testing/temp_dir.h"
#include "records/monthly_maintenance.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A board's game directory in March 2026, with one player.
class OwnStandingsTest : public LeagueTest {
 protected:
  void SetUp() override {
    settings_.league = "KPL";
    settings_.address = kMember;
    settings_.board = "Board";
    WriteMarchChampion();
    WriteMarchPlayers({{"ANN", 250}});
  }

  // The closing copy the rollover writes for that month.
  void WriteClosing(LeagueMonth month) {
    LeaguePacket p;
    p.league = "KPL";
    p.from = kMember;
    p.month = month;
    // The parser refuses sequence 0, and standings need a limits line with 10 to 30 hands a day,
    // so both are set.
    p.sequence = 1;
    p.limits = BoardLimits{10, 0};
    p.boards = {{kMember, "Board"}};
    p.rows = {{kMember, "BOB", FixedPoints::FromPoints(300), 5, 50}};
    // Written without a signature, as ReadClosingCopy reads it with DecodeUnsigned.
    WriteBytes(kClosingStandingsFile, EncodeUnsigned(p));
  }
  OwnStandings Read() { return ReadOwnStandings(settings_, BoardLimits{10, 0}, lock_, log_); }

  // Members are built in this order and destroyed in reverse, so the directory outlives here_,
  // lock_ and log_.
  ScopedTempDir dir_{"kv_own_standings"};
  ScopedCurrentDir here_{dir_.Path()};
  LeagueSettings settings_;
  LockFile lock_{kLeagueLockFile};
  LeagueLog log_{1773576000, report_, "KESTOVAN.LGL"};
};

TEST_F(OwnStandingsTest, TheClosingMonthComesFirstThenTheScoreFilesMonth) {
  WriteClosing(MonthOf(2026, 2));
  const OwnStandings own = Read();
  ASSERT_EQ(own.months.size(), 2u);
  EXPECT_EQ(own.months[0].month, MonthOf(2026, 2));
  EXPECT_EQ(own.months[0].rows[0].name, "BOB");
  EXPECT_EQ(own.months[1].month, MonthOf(2026, 3));
  EXPECT_EQ(own.months[1].rows[0].name, "ANN");
  EXPECT_EQ(own.months[1].rows[0].hands, 14);
  EXPECT_EQ(own.closingMonth, MonthOf(2026, 2));
  EXPECT_TRUE(own.closingRead);
  EXPECT_FALSE(own.closingStale);
  EXPECT_FALSE(ClosingStandingsDone(own, false)) << "not delivered yet";
  EXPECT_TRUE(ClosingStandingsDone(own, true));
}

TEST_F(OwnStandingsTest, ACopyOfTheScoreFilesOwnMonthIsOlderThanItAndGoes) {
  WriteClosing(MonthOf(2026, 3));
  const OwnStandings own = Read();
  ASSERT_EQ(own.months.size(), 1u);
  // ANN comes from the score file; BOB's row from the copy was dropped.
  EXPECT_EQ(own.months[0].rows[0].name, "ANN");
  EXPECT_TRUE(own.closingStale);
  // Staleness alone is enough, so delivery does not matter here.
  EXPECT_TRUE(ClosingStandingsDone(own, false));
  RemoveClosingStandings(*own.closingBytes, lock_);
  EXPECT_FALSE(fs::exists(kClosingStandingsFile));
}

TEST_F(OwnStandingsTest, ADamagedCopyIsLeftAloneAndTheSysopTold) {
  // Both lines are accepted as far as they go, but with no end line the parser calls the packet
  // truncated.
  WriteBytes(kClosingStandingsFile, "KESTOVAN LEAGUE 2\nleague KPL\n");
  const OwnStandings own = Read();
  ASSERT_EQ(own.months.size(), 1u);
  EXPECT_FALSE(own.closingRead);
  EXPECT_FALSE(own.closingMonth);
  EXPECT_THAT(told_, HasSubstr("KESTOVAN.LGF is damaged and was left alone: "));
  EXPECT_FALSE(ClosingStandingsDone(own, false));
}

TEST_F(OwnStandingsTest, ARolloverCutShortHoldsBackEveryRow) {
  WriteClosing(MonthOf(2026, 2));
  // An empty file will do, as the check asks no more than whether the file exists.
  WriteBytes(SetAsideScoreFile(PlayerFiles{}, 2), "");
  const OwnStandings own = Read();
  EXPECT_TRUE(own.months.empty());
  // ReadOwnStandings returned before it opened the copy.
  EXPECT_FALSE(own.closingBytes);
  EXPECT_THAT(told_, HasSubstr("the game's monthly rollover was cut short ("));
  EXPECT_FALSE(ClosingStandingsDone(own, true)) << "a copy not read is never deleted";
}

TEST_F(OwnStandingsTest, ACopyTheRolloverWroteAnewMeanwhileStays) {
  WriteClosing(MonthOf(2026, 2));
  const OwnStandings own = Read();
  // The new copy names March instead of February, so its bytes differ from those read and the file
  // is kept.
  WriteClosing(MonthOf(2026, 3));
  RemoveClosingStandings(*own.closingBytes, lock_);
  EXPECT_TRUE(fs::exists(kClosingStandingsFile));
}

}  // namespace
}  // namespace kv
