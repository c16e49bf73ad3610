// The rollover cut short after each of its steps, as a node killed there leaves the files,
// and the start that finds it so.
#include "records/monthly_maintenance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/output.h"
#include "platform/shared_file.h"
#include "records/rollover_lock.h"
#include "records/testing/record_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace testing_records;

using MonthlyMaintenanceTest = RecordsTest;

TEST_F(MonthlyMaintenanceTest, TheSetAsideNameCarriesTheMonth) {
  EXPECT_EQ(SetAsideScoreFile(files, 3), "KESTOVAN.M03");
  EXPECT_EQ(SetAsideScoreFile(files, 12), "KESTOVAN.M12");
  EXPECT_EQ(SetAsideScoreFile({.scoreFile = "/games/kv.2/KESTOVAN.DAT"}, 1), "/games/kv.2/KESTOVAN.M01");
  EXPECT_EQ(SetAsideScoreFile({.scoreFile = "/games/kv.2/SCORES"}, 1), "/games/kv.2/SCORES.M01");
}

// March's scores, April 2nd: what the files hold after each step of the rollover, and what
// the next start (the same day, or days later) must make of them.
TEST_F(MonthlyMaintenanceTest, ARolloverCutShortAfterAnyStepIsFinishedByTheNextStart) {
  const std::string march = Encoded(Player("ANN", 300, "03-30-1993")) + Encoded(Player("BOB", 700, "03-31-1993")) +
                            Encoded(Player("CY", 650, "03-29-1993"));
  const ChampionRecord before = Champion("03-01-1993", 31, "FEBRUARY BEST");
  ChampionRecord crowned = before;
  crowned.monthChampName = PadField("BOB", 30);
  crowned.monthChampScore = FixedPoints::FromPoints(700);
  crowned.gameMonthDate = "04-02-1993";
  crowned.lastCheckDay = 2;
  // A caller of April who started after the champion was written.
  const std::string april = Encoded(Player("DEE", 200, "04-02-1993"));

  struct Case {
    const char* cutAfter;
    bool scoresSetAside;  // KESTOVAN.M03 holds March
    bool crowned;         // the champion record was written
    bool aprilPlayed;     // a caller of the new month is in KESTOVAN.DAT
  } cases[] = {
      {"nothing (the marker only)", false, false, false},
      {"setting the scores aside", true, false, false},
      {"crowning the champion", true, true, false},
      {"crowning, with a caller of April since", true, true, true},
  };
  for (const Case& c : cases) {
    for (int nextDay : {2, 3}) {
      SCOPED_TRACE(std::string(c.cutAfter) + ", next start on April " + std::to_string(nextDay));
      fs::remove(files.scoreFile);
      WriteBytes(c.scoresSetAside ? "KESTOVAN.M03" : files.scoreFile, march);
      if (c.aprilPlayed) WriteBytes(files.scoreFile, april);
      WriteBytes(files.championFile, Encoded(c.crowned ? crowned : before));

      ChampionRecord champion;
      EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 4, nextDay), champion));
      EXPECT_EQ(TrimRight(champion.monthChampName), "BOB");
      EXPECT_EQ(champion.monthChampScore, FixedPoints::FromPoints(700));
      EXPECT_EQ(champion.allTimeName, before.allTimeName);
      EXPECT_EQ(champion.reserved, before.reserved);
      EXPECT_EQ(champion.gameMonthDate.substr(0, 2), "04");
      EXPECT_EQ(champion.lastCheckDay, nextDay);
      EXPECT_EQ(FileBytes(files.championFile), Encoded(champion));
      EXPECT_FALSE(fs::exists("KESTOVAN.M03"));
      // The new month: nothing of March, and April's caller kept.
      EXPECT_EQ(FileBytes(files.scoreFile), c.aprilPlayed ? april : "");
    }
  }
}

TEST_F(MonthlyMaintenanceTest, AChampionRecordWithoutItsFileAgainIsOnlyTakenOnce) {
  // Set aside and crowned on April 2nd, and the champion file then deleted by the sysop:
  // a new champion file, and the set-aside scores go with the old one.
  WriteBytes("KESTOVAN.M03", Encoded(Player("ANN", 300, "03-30-1993")));
  WriteBytes(files.scoreFile, Encoded(Player("DEE", 200, "04-02-1993")));
  ChampionRecord champion;
  EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 4, 5), champion));
  EXPECT_EQ(TrimRight(champion.monthChampName), "No Champ");
  EXPECT_FALSE(fs::exists("KESTOVAN.M03"));
  EXPECT_FALSE(fs::exists(files.scoreFile));
}

TEST_F(MonthlyMaintenanceTest, SetAsideScoresOfAMonthThatCannotBeReadAreKept) {
  const std::string march = Encoded(Player("ANN", 300, "03-30-1993"));
  WriteBytes("KESTOVAN.M03", march);
  ChampionRecord damaged = Champion("xx-01-1993", 1, "FEBRUARY BEST");
  WriteBytes(files.championFile, Encoded(damaged));
  ChampionRecord champion;
  EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 4, 2), champion));
  EXPECT_EQ(FileBytes("KESTOVAN.M03"), march);
  EXPECT_EQ(champion.gameMonthDate, "04-01-1993");
}

TEST_F(MonthlyMaintenanceTest, MultiNodeLeavesARolloverUnderWayToTheNodeDoingIt) {
  // Another node holds the marker and has set March aside: this node waits for it rather
  // than crown a champion from a file still being worked on.
  s.config.multiNode = true;
  WriteBytes("KESTOVAN.M03", Encoded(Player("ANN", 300, "03-30-1993")));
  const ChampionRecord before = Champion("03-01-1993", 31, "FEBRUARY BEST");
  WriteBytes(files.championFile, Encoded(before));
  SharedFile otherNode;
  ASSERT_TRUE(CreateExclusiveLocked(files.markerFile, kMarkerText, otherNode));
  ChampionRecord champion;
  clock.At(1.5, [&] {
    fs::remove(files.markerFile);
    otherNode.Close();
  });
  EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 4, 2), champion));
  EXPECT_EQ(champion, before);
  EXPECT_TRUE(fs::exists("KESTOVAN.M03"));
}

// With a league, the rollover holds the league's rollover lock: while a league run holds it,
// no step of the rollover begins; once it is free, the rollover goes on. Whatever is at the
// lock's name, the rollover never waits on it.
TEST_F(MonthlyMaintenanceTest, TheRolloverWaitsForTheLeaguesLockAndNeverHangsOnIt) {
  files.rolloverLockFile = "KESTOVAN.LGK";
  const std::string march = Encoded(Player("ANN", 300, "03-30-1993"));
  WriteBytes(files.scoreFile, march);
  WriteBytes(files.championFile, Encoded(Champion("03-01-1993", 31, "FEBRUARY BEST")));
  bool untouchedWhileHeld = false;
  {
    LockFile league("KESTOVAN.LGK");
    ASSERT_TRUE(league.TryLock(kRolloverLockByte));
    clock.At(1.5, [&] {
      untouchedWhileHeld = FileBytes(files.scoreFile) == march && !fs::exists("KESTOVAN.M03") &&
                           FileBytes(files.championFile) == Encoded(Champion("03-01-1993", 31, "FEBRUARY BEST"));
      league.Unlock(kRolloverLockByte);
    });
    ChampionRecord champion;
    EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 4, 1), champion));
    EXPECT_EQ(TrimRight(champion.monthChampName), "ANN");
  }
  EXPECT_TRUE(untouchedWhileHeld);
  EXPECT_FALSE(fs::exists(files.scoreFile));

  // A FIFO, or a link, at the lock's name: the rollover goes on without it (the league run
  // stops on that name itself, so none can come in between).
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a symbolic link");
    fs::remove("KESTOVAN.LGK");
    if (fifo) ASSERT_EQ(mkfifo("KESTOVAN.LGK", 0644), 0);
    else fs::create_symlink("elsewhere", "KESTOVAN.LGK");
    WriteBytes(files.scoreFile, march);
    WriteBytes(files.championFile, Encoded(Champion("03-01-1993", 31, "FEBRUARY BEST")));
    ChampionRecord champion;
    EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 4, 1), champion));
    EXPECT_EQ(TrimRight(champion.monthChampName), "ANN");
    EXPECT_FALSE(fs::exists("elsewhere"));
  }
}

// A league run that never lets go of the lock (stopped, say): the rollover waits 15 seconds,
// as for another node's maintenance, then the visit ends, and nothing of the rollover is done.
TEST_F(MonthlyMaintenanceTest, ARolloverGivesUpOnTheLeaguesLockAfterFifteenSeconds) {
  files.rolloverLockFile = "KESTOVAN.LGK";
  const std::string march = Encoded(Player("ANN", 300, "03-30-1993"));
  const std::string chp = Encoded(Champion("03-01-1993", 31, "FEBRUARY BEST"));
  WriteBytes(files.scoreFile, march);
  WriteBytes(files.championFile, chp);
  LockFile league("KESTOVAN.LGK");
  ASSERT_TRUE(league.TryLock(kRolloverLockByte));
  ChampionRecord champion;
  EXPECT_FALSE(MonthlyMaintenance(s, files, Day(1993, 4, 1), champion));
  EXPECT_EQ(s.exitReason, ExitReason::MaintenanceWaitGivenUp);
  EXPECT_GE(clock.Elapsed(), 15);
  EXPECT_EQ(FileBytes(files.scoreFile), march);
  EXPECT_EQ(FileBytes(files.championFile), chp);
  EXPECT_FALSE(fs::exists("KESTOVAN.M03"));
}

}  // namespace
}  // namespace kv
