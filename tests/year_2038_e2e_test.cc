// Dates past 19 January 2038, where a 32-bit time_t runs out: a visit on 17 March 2038 and
// the first visit of April 2038, which rolls the month over. Every build must play them the
// same, the 32-bit ones (built with a 64-bit time_t) too; the records, the log and the
// bulletins carry the dates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/door_process.h"

namespace kv::e2e {
namespace {

// Raw scores count ten-thousandths of a point, so 300 points are stored as 3000000.
constexpr int64_t kPoint = 10000;

class Year2038E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built yet";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
    fs::remove(dir.File("KESTOVAN.ANS"));
    fs::remove(dir.File("KESTOVAN.ASC"));
    dir.WriteConfig(dir.DefaultConfig());
    dir.WriteDoorSys();
  }
  ::testing::AssertionResult VisitAt(const std::string& when) {
    // The clock starts at the given moment and runs ten times as fast. The log lines compared
    // below carry the starting minute, so the program has about six real seconds to reach its
    // login before 21:00 turns into 21:01.
    DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = "@" + when + " x10"});
    return VisitTheTableAndQuit(door);
  }
  std::string Bulletin() const { return dir.ReadFile(dir.BulletinDir() / "KVPOKER.ASC"); }
  GameDir dir;
};

TEST_F(Year2038E2eTest, AVisitInMarchAndTheRolloverIntoApril) {
  ChpRecord march;
  march.monthChampName = "FEBRUARY BEST";
  march.monthChampScoreRaw = 900 * kPoint;
  march.gameMonthDate = "03-01-2038";
  march.allTimeName = "EVER BEST";
  march.allTimeScoreRaw = 4000 * kPoint;
  // The last check was on the 16th, so the visit of the 17th comes on a new day of the same month:
  // the day must move on to 17 while the game month stays March.
  march.lastCheckDay = 16;
  dir.WriteChp(march);
  DatRecord alice;
  alice.name = "ALICE ANDERS";
  alice.scoreRaw = 300 * kPoint;
  alice.daysPlayed = 1;
  alice.handsPlayed = 10;
  alice.lastPlayed = "03-16-2038";
  // Marks count days from index 0, so index 15 is the 16th, the same day as lastPlayed.
  alice.dayMarks[15] = 'X';
  dir.WriteDat({alice});

  ASSERT_TRUE(VisitAt("2038-03-17 21:00:00"));
  std::vector<DatRecord> dat = dir.ReadDat();
  ASSERT_EQ(dat.size(), 2u);
  // A new caller is added after the records already there, and a player who did not call keeps
  // every field.
  EXPECT_EQ(dat[0], alice);
  EXPECT_EQ(dat[1].name, "JOHN SMITH");
  EXPECT_EQ(dat[1].scoreRaw, 200 * kPoint);
  EXPECT_EQ(dat[1].lastPlayed, "03-17-2038");
  // There are 31 marks, one for each possible day: 16 before the visit, the X of the 17th at index
  // 16, and 14 after it.
  EXPECT_EQ(dat[1].dayMarks, std::string(16, 'O') + "X" + std::string(14, 'O'));
  std::optional<ChpRecord> chp = dir.ReadChp();
  ASSERT_TRUE(chp.has_value());
  EXPECT_EQ(chp->gameMonthDate, "03-01-2038");
  EXPECT_EQ(chp->lastCheckDay, 17);
  std::vector<std::string> log = dir.ReadLogLines();
  ASSERT_GE(log.size(), 2u);
  // The login is the last line but one of a finished visit; the size check above keeps this index
  // from running below zero.
  EXPECT_EQ(log[log.size() - 2], "IN: JOHN SMITH 21:00 03-17-2038 38400 Color");
  EXPECT_NE(Bulletin().find("JOHN SMITH"), std::string::npos) << Bulletin();
  EXPECT_NE(Bulletin().find("17th"), std::string::npos) << Bulletin();
  EXPECT_NE(Bulletin().find("Last Months Champion is FEBRUARY BEST with 900"), std::string::npos) << Bulletin();

  // The first caller of April: March's best is crowned, March's scores go, April starts.
  ASSERT_TRUE(VisitAt("2038-04-01 09:00:00"));
  chp = dir.ReadChp();
  ASSERT_TRUE(chp.has_value());
  EXPECT_EQ(chp->monthChampName, "ALICE ANDERS");
  EXPECT_EQ(chp->monthChampScoreRaw, 300 * kPoint);
  EXPECT_EQ(chp->gameMonthDate, "04-01-2038");
  EXPECT_EQ(chp->lastCheckDay, 1);
  // Alice's 300 points win March but stay below the 4000 of all time, so that champion must not
  // change.
  EXPECT_EQ(chp->allTimeName, "EVER BEST");
  dat = dir.ReadDat();
  // John called in March too, yet he has one record with one day played: his March record went
  // with the rest and this visit made a fresh one.
  ASSERT_EQ(dat.size(), 1u);
  EXPECT_EQ(dat[0].name, "JOHN SMITH");
  EXPECT_EQ(dat[0].scoreRaw, 200 * kPoint);
  EXPECT_EQ(dat[0].daysPlayed, 1);
  EXPECT_EQ(dat[0].lastPlayed, "04-01-2038");
  log = dir.ReadLogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "IN: JOHN SMITH 09:00 04-01-2038 38400 Color");
  EXPECT_NE(Bulletin().find("Last Months Champion is ALICE ANDERS with 300"), std::string::npos) << Bulletin();
  // The two blanks after the name tell a padded row of the table from the champion line, where
  // "with" follows the name after a single blank.
  EXPECT_EQ(Bulletin().find("ALICE ANDERS  "), std::string::npos) << Bulletin();
  EXPECT_NE(Bulletin().find("1st"), std::string::npos) << Bulletin();
}

}  // namespace
}  // namespace kv::e2e
