/*
 * Exercises the score and champion files on disk: looking up, adding and saving a player, the
 * all-time title, and the monthly rollover. Most tests write whole files byte for byte, call the
 * record functions, then compare both the returned record and the bytes left on disk. The calls
 * depend on each other: FindOrCreatePlayer gives the slot number that SavePlayer needs, and a
 * rollover deletes the score file, so a slot number from before it may belong to someone else.
 * Competing nodes are played either by callbacks on the fixture's clock or by forked processes
 * working on the same files.
 */
#include "records/score_file.h"
#include "records/monthly_maintenance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/session_end.h"
#include "platform/shared_file.h"
#include "records/testing/record_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace testing_records;

class ScoreFileTest : public RecordsTest {
 protected:
  // Replaces the score file with the given records back to back, so the player at index i sits in
  // slot i + 1. The tail is added raw, which lets a test end the file in the middle of a record.
  void WritePlayers(const std::vector<PlayerRecord>& players, const std::string& tail = "") {
    std::string bytes;
    for (const auto& p : players) bytes += Encoded(p);
    WriteBytes(files.scoreFile, bytes + tail);
  }
  std::vector<PlayerRecord> ReadPlayers() {
    std::string bytes = FileBytes(files.scoreFile);
    std::vector<PlayerRecord> out;
    // Only whole records are decoded; a shorter remainder at the end is dropped without an error.
    // Tests that care about such a remainder compare the file size as well.
    for (size_t at = 0; at + PlayerRecord::kSize <= bytes.size(); at += PlayerRecord::kSize) {
      out.push_back(PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    }
    return out;
  }
  ChampionRecord ReadChampionFile() {
    std::string bytes = FileBytes(files.championFile);
    // EXPECT lets the function go on after a wrong size, so the resize below is what keeps Decode
    // within the buffer: a short file is filled up with zero bytes to one full record.
    EXPECT_EQ(bytes.size(), ChampionRecord::kSize);
    bytes.resize(ChampionRecord::kSize);
    return ChampionRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  }

};

// --- the caller's record ---

TEST_F(ScoreFileTest, FirstCallerOfTheMonthCreatesTheFile) {
  PlayerLookup got = FindOrCreatePlayer(s, files, "JOHN SMITH", Day(1993, 3, 17), 15);
  EXPECT_EQ(got.recordNumber, 1);
  EXPECT_TRUE(got.canPlayToday);
  PlayerRecord want;
  want.name = PadField("JOHN SMITH", 30);
  // Raw units are ten-thousandths of a point: 2,000,000 is the 200 points a new player starts
  // with, written as FromPoints(200) in later tests.
  want.score = FixedPoints{2000000};
  want.daysPlayed = 1;
  want.handsLeft = 15;
  want.handsPlayed = 0;
  want.extraDaysToday = 0;
  want.lastPlayed = "03-17-1993";
  // One mark per day of a 31-day month, day 1 first. Sixteen open days, the 17th played, then
  // fourteen open ones; these give the 16 missed and 14 ahead days expected below.
  want.dayMarks = std::string(16, 'O') + "X" + std::string(14, 'O');
  EXPECT_EQ(got.record, want);
  EXPECT_EQ(FileBytes(files.scoreFile), Encoded(want));
  EXPECT_EQ(got.missedDaysAvailable, 16);
  EXPECT_EQ(got.aheadDaysAvailable, 14);
  EXPECT_EQ(s.retryCount, 0);
}

TEST_F(ScoreFileTest, FindsTheCallerWhateverTheCaseAndTrailingBlanks) {
  struct Case {
    const char* stored;
    const char* session;
    int slot;  // 3: not found, a new record is appended
  } cases[] = {
      {"JOHN SMITH", "JOHN SMITH", 2},
      {"john smith", "JOHN SMITH", 2},
      {"JOHN SMITH", "John Smith   ", 2},
      {" JOHN SMITH", "JOHN SMITH", 3},  // leading blanks count
      {"JOHN  SMITH", "JOHN SMITH", 3},
      {"JOHN SMITHS", "JOHN SMITH", 3},
      // A control byte written by an older version reads as the blank it is shown as.
      {"JOHN SMITH\t", "JOHN SMITH", 2},
      {"JOHN\x1bSMITH", "JOHN SMITH", 2},
      {"JOHN SMITH\x7f\r", "JOHN SMITH", 2},
      {"J\bJOHN SMITH", "JOHN SMITH", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.session);
    // The stored caller already carries today's date, so a match leaves the file at two records. A
    // failed match shows up twice: as slot 3 and as a third record in the file.
    WritePlayers({Player("ANNA", 300), Player(c.stored, 500, "03-17-1993")});
    PlayerLookup got = FindOrCreatePlayer(s, files, c.session, Day(1993, 3, 17), 10);
    EXPECT_EQ(got.recordNumber, c.slot);
    EXPECT_EQ(ReadPlayers().size(), static_cast<size_t>(c.slot == 3 ? 3 : 2));
  }
}

// Two records can hold the same name once case is ignored. The search runs from slot 1 upwards, so
// the caller gets the lower slot even though the other record matches too.
TEST_F(ScoreFileTest, TheFirstMatchWins) {
  WritePlayers({Player("BOB", 1, "03-17-1993"), Player("bob", 2, "03-17-1993")});
  EXPECT_EQ(FindOrCreatePlayer(s, files, "BOB", Day(1993, 3, 17), 10).recordNumber, 1);
}

TEST_F(ScoreFileTest, ALongNameIsCutAndFoundAgain) {
  // 35 characters, of which the 30-character field keeps "ABCDEFGHIJKLMNOPQRSTUVWXYZ ABC". The
  // second lookup has to cut the session's name in the same way before comparing; otherwise it
  // would match nothing and add a new record on every visit.
  std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGH";
  PlayerLookup first = FindOrCreatePlayer(s, files, name, Day(1993, 3, 17), 10);
  EXPECT_EQ(first.record.name, name.substr(0, 30));
  PlayerLookup again = FindOrCreatePlayer(s, files, name, Day(1993, 3, 18), 10);
  EXPECT_EQ(again.recordNumber, 1);
  EXPECT_EQ(ReadPlayers().size(), 1u);
}

TEST_F(ScoreFileTest, SameDayComebackRecomputesHandsPlayedAndWritesNothing) {
  PlayerRecord done = Player("DONE", 300, "03-17-1993");
  done.handsLeft = 0;
  PlayerRecord half = Player("HALF", 300, "03-17-1993");
  half.handsLeft = 3;
  half.handsPlayed = 1;  // stale: recomputed from the hands left
  WritePlayers({done, half});
  std::string before = FileBytes(files.scoreFile);

  PlayerLookup a = FindOrCreatePlayer(s, files, "DONE", Day(1993, 3, 17), 10);
  EXPECT_FALSE(a.canPlayToday);
  EXPECT_EQ(a.record, done);
  PlayerLookup b = FindOrCreatePlayer(s, files, "HALF", Day(1993, 3, 17), 10);
  EXPECT_TRUE(b.canPlayToday);
  // With 10 hands a day and 3 left, 10 - 3 = 7 have been played. The stale 1 is replaced in the
  // returned record only, as the unchanged file shows.
  EXPECT_EQ(b.record.handsPlayed, 7);
  EXPECT_EQ(b.record.handsLeft, 3);
  EXPECT_EQ(FileBytes(files.scoreFile), before);
}

TEST_F(ScoreFileTest, ADayAlreadyPlayedAheadCannotBePlayedAgain) {
  std::string marks = "XXOOOOOOOOOOOOOOXOOOOOOOOOOOOOO";  // 1, 2 and 17 played
  // The last played date is yesterday, so the date alone would open a new game day. The X already
  // standing at day 17 prevents it, and neither the date nor the hands are refreshed in the file.
  WritePlayers({Player("AHEAD", 300, "03-16-1993", marks)});
  std::string before = FileBytes(files.scoreFile);
  PlayerLookup got = FindOrCreatePlayer(s, files, "AHEAD", Day(1993, 3, 17), 10);
  EXPECT_FALSE(got.canPlayToday);
  EXPECT_EQ(FileBytes(files.scoreFile), before);
  EXPECT_EQ(got.missedDaysAvailable, 14);  // days 3-16
  EXPECT_EQ(got.aheadDaysAvailable, 14);   // days 18-31
}

TEST_F(ScoreFileTest, ANewCalendarDayStartsANewGameDay) {
  PlayerRecord old = Player("NEWDAY", 350, "03-16-1993", "OOOOOOOOOOOOOOOXOOOOOOOOOOOOOOO");
  old.daysPlayed = 5;
  old.handsLeft = 2;
  old.handsPlayed = 8;
  old.extraDaysToday = 2;
  WritePlayers({Player("OTHER", 100), old});
  PlayerLookup got = FindOrCreatePlayer(s, files, "NEWDAY", Day(1993, 3, 17), 12);
  EXPECT_TRUE(got.canPlayToday);
  EXPECT_EQ(got.recordNumber, 2);
  // Starting from a copy of the old record makes the comparison cover the untouched fields too:
  // the score must survive a new day, while the day counters start again and only today's mark is
  // added.
  PlayerRecord want = old;
  want.daysPlayed = 6;
  want.handsLeft = 12;
  want.handsPlayed = 0;
  want.extraDaysToday = 0;
  want.lastPlayed = "03-17-1993";
  want.dayMarks = "OOOOOOOOOOOOOOOXXOOOOOOOOOOOOOO";
  EXPECT_EQ(got.record, want);
  EXPECT_EQ(ReadPlayers()[1], want);
  EXPECT_EQ(ReadPlayers()[0], Player("OTHER", 100));
}

// Missed days are open marks before today and ahead days are open marks after it, up to the real
// length of the month. For March 5th with "OX?OOOOX...", days 1 and 4 are missed, giving 2; days 6
// to 31 are 26 days less the played 8th, giving 25. In the February rows, 29 - 10 = 19 for 2000
// and 28 - 10 = 18 for 1900, a century year without a leap day.
TEST_F(ScoreFileTest, CountsMissedAndAheadDaysWithinTheMonth) {
  struct Case {
    LocalTime today;
    std::string marks;
    int missed, ahead;
  } cases[] = {
      // The last day of a 31-day month: nothing ahead.
      {Day(1993, 3, 31), std::string(31, 'O'), 30, 0},
      // Day 1 looks at day 1 only (it is marked by the new game day).
      {Day(1993, 3, 1), std::string(31, 'O'), 0, 30},
      // April has 30 days: the 31st mark is not a day.
      {Day(1993, 4, 10), std::string(31, 'O'), 9, 20},
      // February in a leap year and in a year that is not.
      {Day(2000, 2, 10), std::string(31, 'O'), 9, 19},
      {Day(1900, 2, 10), std::string(31, 'O'), 9, 18},
      // Only "O" counts; other characters are neither played nor open.
      {Day(1993, 3, 5), "OX?OOOOXOOOOOOOOOOOOOOOOOOOOOOO", 2, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DateText(c.today));
    // A date in 1990 makes each case a new game day, so today's mark is set before the days are
    // counted and today falls in neither total.
    WritePlayers({Player("COUNT", 300, "01-01-1990", c.marks)});
    PlayerLookup got = FindOrCreatePlayer(s, files, "COUNT", c.today, 10);
    EXPECT_EQ(got.missedDaysAvailable, c.missed);
    EXPECT_EQ(got.aheadDaysAvailable, c.ahead);
  }
}

TEST_F(ScoreFileTest, APartialRecordAtTheEndIsIgnoredAndOverwritten) {
  PlayerRecord cut = Player("CUT", 999);
  // The first 50 bytes include the complete name, so a reader that accepted short records would
  // find "CUT" here and return it as an existing player.
  std::string partial = Encoded(cut).substr(0, 50);
  WritePlayers({Player("ONE", 100)}, partial);
  PlayerLookup got = FindOrCreatePlayer(s, files, "CUT", Day(1993, 3, 17), 10);
  EXPECT_EQ(got.recordNumber, 2);
  EXPECT_EQ(got.record.score, FixedPoints::FromPoints(200));  // a new record, not the cut one
  // The new record starts where the partial one started, not after it. Appending at the raw end of
  // the file would shift this and each later record off its slot boundary.
  EXPECT_EQ(FileBytes(files.scoreFile).size(), 2 * PlayerRecord::kSize);
  EXPECT_EQ(ReadPlayers()[1], got.record);
}

TEST_F(ScoreFileTest, AScoreFileCutAtAnyLengthKeepsItsWholeRecords) {
  WritePlayers({Player("ONE", 100), Player("TWO", 200), Player("THREE", 300, "03-17-1993")});
  const std::string full = FileBytes(files.scoreFile);
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    WriteBytes(files.scoreFile, full.substr(0, length));
    // THREE survives only when all three records are whole, which happens at the full length
    // alone. At any shorter length the caller is added after the last whole record: a file cut
    // inside record 2 has whole = 1, so the new slot is 2 and the file ends up two records long.
    const size_t whole = length / PlayerRecord::kSize;
    PlayerLookup got = FindOrCreatePlayer(s, files, "THREE", Day(1993, 3, 17), 10);
    EXPECT_EQ(got.recordNumber, static_cast<int>(whole == 3 ? 3 : whole + 1));
    std::string after = FileBytes(files.scoreFile);
    // The whole records in front of the cut must come through byte for byte, whether or not a new
    // one was written behind them.
    EXPECT_EQ(after.substr(0, whole * PlayerRecord::kSize), full.substr(0, whole * PlayerRecord::kSize));
    EXPECT_EQ(after.size(), (whole == 3 ? 3 : whole + 1) * PlayerRecord::kSize);
  }
}

TEST_F(ScoreFileTest, GarbageRecordsAreNeverMistakenForTheCaller) {
  std::string garbage;
  // A fixed formula instead of random bytes keeps the test repeatable. It fills exactly five
  // slots, which is why the new caller is expected in slot 6.
  for (int i = 0; i < 5 * static_cast<int>(PlayerRecord::kSize); ++i) garbage.push_back(static_cast<char>(i * 97 + 13));
  WriteBytes(files.scoreFile, garbage);
  PlayerLookup got = FindOrCreatePlayer(s, files, "JOHN SMITH", Day(1993, 3, 17), 10);
  EXPECT_EQ(got.recordNumber, 6);
  EXPECT_TRUE(got.canPlayToday);
  EXPECT_EQ(FileBytes(files.scoreFile).substr(0, garbage.size()), garbage);
  // A record with a name but garbage everywhere else is still found and used.
  PlayerRecord odd = PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(garbage.data()));
  odd.name = PadField("ODD", 30);
  WritePlayers({odd});
  PlayerLookup found = FindOrCreatePlayer(s, files, "ODD", Day(1993, 3, 17), 10);
  // Only the slot is checked, because whether this player may play today depends on what the
  // garbage happens to hold as date and day marks.
  EXPECT_EQ(found.recordNumber, 1);
}

TEST_F(ScoreFileTest, AFullFileStopsWithAnErrorInsteadOfASlotThatCannotBeSaved) {
  // 32,767 players: a new caller would need slot 32,768, which 16 bits cannot hold.
  std::string bytes;
  std::string one = Encoded(Player("SOMEBODY", 1));
  bytes.reserve(one.size() * kMaxPlayers);
  for (int i = 0; i < kMaxPlayers; ++i) bytes += one;
  WriteBytes(files.scoreFile, bytes);
  // A full file still serves the callers it already holds; only adding one more is refused. The
  // refusal comes as a ProgramExit exception, and the file must not have grown by then.
  EXPECT_EQ(FindOrCreatePlayer(s, files, "SOMEBODY", Day(1993, 3, 10), 10).recordNumber, 1);
  EXPECT_THROW(FindOrCreatePlayer(s, files, "NEWCOMER", Day(1993, 3, 10), 10), ProgramExit);
  EXPECT_EQ(FileBytes(files.scoreFile).size(), bytes.size());
}

// --- saving and the all-time champion ---

TEST_F(ScoreFileTest, SaveBeforeTheLookupWritesNothing) {
  ChampionRecord champion = Champion("03-01-1993", 17);
  // Slot 0 means that no lookup has taken place yet. The save then skips the title check as well:
  // 99,999 points would beat the champion, yet no champion file appears.
  SavePlayer(s, files, Player("X", 99999), 0, champion);
  EXPECT_FALSE(fs::exists(files.scoreFile));
  EXPECT_FALSE(fs::exists(files.championFile));
}

TEST_F(ScoreFileTest, SaveWritesOnlyItsSlot) {
  WritePlayers({Player("A", 1), Player("B", 2), Player("C", 3)});
  WriteBytes(files.championFile, Encoded(Champion("03-01-1993", 17)));
  // Left at its defaults on purpose. SavePlayer also runs the all-time check, which loads the
  // champion file into this variable; 77 points do not take the title, so it ends up equal to the
  // file's record.
  ChampionRecord champion;
  PlayerRecord b = Player("B", 77);
  b.handsLeft = 4;
  SavePlayer(s, files, b, 2, champion);
  auto players = ReadPlayers();
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0], Player("A", 1));
  EXPECT_EQ(players[1], b);
  EXPECT_EQ(players[2], Player("C", 3));
  // The in-memory champion now holds the file's record.
  EXPECT_EQ(champion, Champion("03-01-1993", 17));
  EXPECT_EQ(s.retryCount, 0);
}

TEST_F(ScoreFileTest, OnlyAHigherScoreTakesTheAllTimeTitle) {
  struct Case {
    int64_t points;
    // The fixture's champion stands at 4000 points, as the last and second rows show together:
    // 4001 takes the title and an equal 4000 does not.
    bool takesIt;
  } cases[] = {{5000, true}, {4000, false}, {3999, false}, {4001, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    ChampionRecord before = Champion("03-01-1993", 17);
    WriteBytes(files.championFile, Encoded(before));
    ChampionRecord champion;
    PlayerRecord r = Player("challenger", c.points);
    r.name = "challenger";  // as built in memory: padded on the way to the file
    UpdateAllTimeChampion(s, files, r, champion);
    // The monthly champion, the month date and the last check day are part of the comparison, so
    // taking the all-time title must leave them as they were.
    ChampionRecord want = before;
    if (c.takesIt) {
      want.allTimeName = PadField("challenger", 30);
      want.allTimeScore = FixedPoints::FromPoints(c.points);
    }
    EXPECT_EQ(ReadChampionFile(), want);
    EXPECT_EQ(champion, want);
  }
}

TEST_F(ScoreFileTest, AChampionFileCutShortIsWrittenBackWholeFromMemory) {
  ChampionRecord memory = Champion("03-01-1993", 17);
  // A champion record is 90 bytes long, so 89 is one byte short of whole and 0 is an existing but
  // empty file. In each case the caller's copy in memory is the only complete record and becomes
  // the file's content.
  for (size_t length : {size_t{0}, size_t{40}, size_t{89}}) {
    SCOPED_TRACE(length);
    WriteBytes(files.championFile, Encoded(memory).substr(0, length));
    ChampionRecord champion = memory;
    UpdateAllTimeChampion(s, files, Player("LOW", 10), champion);
    EXPECT_EQ(ReadChampionFile(), memory);
  }
  // With no file at all, the title is decided against the copy in memory and the result creates
  // the file.
  fs::remove(files.championFile);
  ChampionRecord champion = memory;
  UpdateAllTimeChampion(s, files, Player("HIGH", 8000), champion);
  ChampionRecord want = memory;
  want.allTimeName = PadField("HIGH", 30);
  want.allTimeScore = FixedPoints::FromPoints(8000);
  EXPECT_EQ(ReadChampionFile(), want);
}

TEST_F(ScoreFileTest, ReadChampionTakesRecordOne) {
  ChampionRecord c = Champion("03-01-1993", 17);
  WriteBytes(files.championFile, Encoded(c) + "trailing bytes");
  EXPECT_EQ(ReadChampion(s, files), c);
  WriteBytes(files.championFile, Encoded(c).substr(0, 60));
  ChampionRecord cut = ReadChampion(s, files);
  EXPECT_EQ(cut.monthChampName, c.monthChampName);
  // The fields before the all-time name take 30 + 8 + 10 + 2 = 50 bytes, so a 60-byte file holds
  // its first 10 characters, "EVER BEST" and one blank. The lost part of a name reads as blanks
  // and lost numbers read as zero.
  EXPECT_EQ(cut.allTimeName, PadField("EVER BEST", 30).substr(0, 10) + std::string(20, ' '));
  EXPECT_EQ(cut.allTimeScore.raw, 0);
  EXPECT_EQ(cut.lastCheckDay, 0);
}

// --- the monthly maintenance ---

TEST_F(ScoreFileTest, FirstStartUpEverCreatesTheChampionFile) {
  WritePlayers({Player("OLD", 5000)});
  ChampionRecord champion;
  EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 3, 17), champion));
  // The file's exact layout: monthly name, 8-byte score, date, two zero bytes, all-time name,
  // 8-byte score and the check day as a 16-bit number, low byte first (0x11 is 17). The date is
  // the first of the month although the start-up is on the 17th. The zero bytes need explicit
  // lengths, since a C string would end at the first one.
  std::string want = PadField("No Champ", 30) + std::string(8, '\0') + "03-01-1993" + std::string(2, '\0') +
                     PadField("Nobody", 30) + std::string(8, '\0') + std::string("\x11\x00", 2);
  EXPECT_EQ(FileBytes(files.championFile), want);
  EXPECT_EQ(Encoded(champion), want);
  // Without a champion file there is no month to close, so the score file goes and its 5000-point
  // player is not crowned.
  EXPECT_FALSE(fs::exists(files.scoreFile));
}

TEST_F(ScoreFileTest, SecondStartUpOnTheSameDayChangesNothing) {
  WritePlayers({Player("A", 100), Player("B", 200)});
  std::string players = FileBytes(files.scoreFile);
  ChampionRecord c = Champion("02-01-1993", 17);  // even a month behind: the day gate comes first
  WriteBytes(files.championFile, Encoded(c));
  ChampionRecord champion;
  EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 3, 17), champion));
  EXPECT_EQ(champion, c);
  EXPECT_EQ(FileBytes(files.championFile), Encoded(c));
  EXPECT_EQ(FileBytes(files.scoreFile), players);
}

TEST_F(ScoreFileTest, AnotherDayOfTheSameMonthOnlyMarksTheCheck) {
  WritePlayers({Player("A", 100)});
  std::string players = FileBytes(files.scoreFile);
  ChampionRecord c = Champion("03-01-1993", 17);
  WriteBytes(files.championFile, Encoded(c));
  WriteBytes(files.markerFile, "left behind\r\n");  // single-node: a stale marker is cleared
  ChampionRecord champion;
  EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 3, 18), champion));
  c.lastCheckDay = 18;
  EXPECT_EQ(ReadChampionFile(), c);
  EXPECT_EQ(champion, c);
  EXPECT_EQ(FileBytes(files.scoreFile), players);
  EXPECT_FALSE(fs::exists(files.markerFile));
}

TEST_F(ScoreFileTest, ANewMonthCrownsLastMonthsTopScorer) {
  WritePlayers({Player("FIRST", 300), Player("SECOND", 700), Player("THIRD", 700), Player("FOURTH", 650)});
  ChampionRecord c = Champion("03-01-1993", 31);
  WriteBytes(files.championFile, Encoded(c));
  ChampionRecord champion;
  EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 4, 2), champion));
  ChampionRecord want = c;
  want.monthChampName = PadField("SECOND", 30);  // equal top scores: the lower slot wins
  want.monthChampScore = FixedPoints::FromPoints(700);
  // A rollover stores the date of the start-up that ran it, here the 2nd, and not the first of the
  // month as a newly created champion file does.
  want.gameMonthDate = "04-02-1993";
  want.lastCheckDay = 2;
  EXPECT_EQ(ReadChampionFile(), want);
  EXPECT_EQ(champion, want);
  EXPECT_FALSE(fs::exists(files.scoreFile));
  EXPECT_EQ(s.retryCount, 0);

  // Last month's player starts over like any new caller: slot 1 of a new file and 200 points, with
  // nothing carried over from slot 3 and its 700.
  PlayerLookup next = FindOrCreatePlayer(s, files, "THIRD", Day(1993, 4, 2), 10);
  EXPECT_EQ(next.recordNumber, 1);
  EXPECT_EQ(next.record.score, FixedPoints::FromPoints(200));
}

TEST_F(ScoreFileTest, TheChampionIsTheHighestScoreInTheLowestSlot) {
  struct Case {
    std::vector<int64_t> scores;
    int champion;  // slot; 0: no record
  } cases[] = {
      {{}, 0},
      {{250}, 1},
      {{100, 100, 100}, 1},
      {{100, 200, 300}, 3},
      {{300, 200, 300}, 1},
      {{-5, -3, -4}, 2},
      {{0, 0, 1, 1, 0}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.scores));
    std::vector<PlayerRecord> players;
    for (size_t i = 0; i < c.scores.size(); ++i) players.push_back(Player("P" + std::to_string(i + 1), c.scores[i]));
    // The seven extra bytes are too few for a record. With no scores at all they are the whole
    // file, which must still count as having no players.
    WritePlayers(players, "partial");
    WriteBytes(files.championFile, Encoded(Champion("03-01-1993", 31)));
    ChampionRecord champion;
    EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 4, 2), champion));
    if (c.champion == 0) {
      // No record: a blank name and no points.
      EXPECT_EQ(champion.monthChampName, std::string(30, ' '));
      EXPECT_EQ(champion.monthChampScore.raw, 0);
    } else {
      EXPECT_EQ(champion.monthChampName, PadField("P" + std::to_string(c.champion), 30));
      EXPECT_EQ(champion.monthChampScore, FixedPoints::FromPoints(c.scores[c.champion - 1]));
    }
    EXPECT_EQ(ReadChampionFile(), champion);
  }
}

TEST_F(ScoreFileTest, ARolloverWithNoScoreFileCrownsNobody) {
  WriteBytes(files.championFile, Encoded(Champion("03-01-1993", 31)));
  ChampionRecord champion;
  EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 4, 1), champion));
  EXPECT_EQ(champion.monthChampName, std::string(30, ' '));
  EXPECT_EQ(champion.monthChampScore.raw, 0);
  EXPECT_EQ(champion.allTimeName, PadField("EVER BEST", 30));
  EXPECT_FALSE(fs::exists(files.scoreFile));
}

TEST_F(ScoreFileTest, TheChecksCompareDayAndMonthNumbersOnly) {
  WritePlayers({Player("A", 100)});
  std::string players = FileBytes(files.scoreFile);
  // Last check on April 15th; the first start-up on May 15th stops at the day gate.
  WriteBytes(files.championFile, Encoded(Champion("04-01-1993", 15)));
  ChampionRecord champion;
  // The rollover is put off, not lost: the month in the file stays April, so a later start-up on a
  // day other than the 15th still finds a different month number and can roll over.
  EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 5, 15), champion));
  EXPECT_EQ(ReadChampionFile(), Champion("04-01-1993", 15));
  EXPECT_EQ(FileBytes(files.scoreFile), players);
  // Twelve months without a start-up: the same month number, so no rollover.
  EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1994, 4, 20), champion));
  // The day gate opens because 20 differs from 15, and month 4 equals month 4, so only the check
  // day moves on. The year takes no part in either comparison.
  ChampionRecord want = Champion("04-01-1993", 20);
  EXPECT_EQ(ReadChampionFile(), want);
  EXPECT_EQ(FileBytes(files.scoreFile), players);
}

// --- several nodes ---

TEST_F(ScoreFileTest, MultiNodeWaitsForAnotherNodesMaintenance) {
  s.config.multiNode = true;
  WritePlayers({Player("A", 100)});
  WriteBytes(files.championFile, Encoded(Champion("03-01-1993", 31)));
  SharedFile otherNode;  // the other node holds its marker while it works
  ASSERT_TRUE(CreateExclusiveLocked(files.markerFile, kMarkerText, otherNode));
  // Its check day is already the 1st, so once the wait is over this node stops at the day gate. It
  // must read the champion file again after waiting; the March record would lead it into a second
  // rollover.
  ChampionRecord afterOther = Champion("04-01-1993", 1);
  afterOther.monthChampName = PadField("MARCH BEST", 30);
  clock.At(1.5, [&] {
    // The other node finishes its rollover and removes the marker.
    WriteBytes(files.championFile, Encoded(afterOther));
    fs::remove(files.scoreFile);
    fs::remove(files.markerFile);
    otherNode.Close();
  });
  ChampionRecord champion;
  bool goOn = MonthlyMaintenance(s, files, Day(1993, 4, 1), champion);
  EXPECT_TRUE(goOn);
  EXPECT_EQ(champion, afterOther);  // shows the champions the other node crowned
  EXPECT_EQ(ReadChampionFile(), afterOther);
}

TEST_F(ScoreFileTest, MultiNodeGivesUpAfterFifteenSecondsOfMarker) {
  s.config.multiNode = true;
  ChampionRecord c = Champion("03-01-1993", 31);
  WriteBytes(files.championFile, Encoded(c));
  SharedFile otherNode;  // a node that holds the marker and never finishes
  ASSERT_TRUE(CreateExclusiveLocked(files.markerFile, kMarkerText, otherNode));
  ChampionRecord champion;
  EXPECT_FALSE(MonthlyMaintenance(s, files, Day(1993, 4, 1), champion));
  EXPECT_EQ(s.exitReason, ExitReason::MaintenanceWaitGivenUp);
  // The fixture's clock measures the wait. After giving up, the node must leave both the champion
  // file and the marker alone, since the marker still belongs to the node that holds it.
  EXPECT_GE(clock.Elapsed(), 15);
  EXPECT_EQ(ReadChampionFile(), c);
  EXPECT_TRUE(fs::exists(files.markerFile));
}

TEST_F(ScoreFileTest, AMarkerLeftByADeadNodeIsTakenOver) {
  s.config.multiNode = true;
  WritePlayers({Player("A", 100), Player("B", 300)});
  WriteBytes(files.championFile, Encoded(Champion("03-01-1993", 31)));
  // The file exists but no process has it locked, which is the one difference from the two tests
  // above. The lock, not the file's existence, tells a working node from a dead one, so this node
  // does the rollover itself and removes the marker.
  WriteBytes(files.markerFile, std::string(kMarkerText));  // nobody holds it any more
  ChampionRecord champion;
  EXPECT_TRUE(MonthlyMaintenance(s, files, Day(1993, 4, 1), champion));
  EXPECT_EQ(TrimRight(champion.monthChampName), "B");
  EXPECT_EQ(champion.gameMonthDate, "04-01-1993");
  EXPECT_FALSE(fs::exists(files.markerFile));
  EXPECT_FALSE(fs::exists(files.scoreFile));
}

TEST_F(ScoreFileTest, ASaveNeverOverwritesAnotherCallersSlot) {
  // The caller was looked up in slot 2 of last month's file; another node has since rolled
  // the month over and a new caller took slot 1 of the new file.
  WritePlayers({Player("NEWCOMER", 200)});
  PlayerRecord mine = Player("LATE OWL", 450);
  ChampionRecord champion = Champion("04-01-1993", 1);
  WriteBytes(files.championFile, Encoded(champion));
  // Slot 2 lies just past the end of the one-record file, so the record can go there without
  // touching NEWCOMER, and the file grows to two records.
  SavePlayer(s, files, mine, 2, champion);
  std::string bytes = FileBytes(files.scoreFile);
  ASSERT_EQ(bytes.size(), 2 * PlayerRecord::kSize);
  EXPECT_EQ(TrimRight(PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data())).name), "NEWCOMER");
  // Slot 1 now holds another name, so the save has to look for "LATE OWL" and finds it in slot 2,
  // where the call above put it. The size stays at two records: no second copy is added.
  SavePlayer(s, files, mine, 1, champion);  // a stale slot number: found again by name
  EXPECT_EQ(FileBytes(files.scoreFile).size(), 2 * PlayerRecord::kSize);
  // The string returned by FileBytes lives until the end of this full expression, which is long
  // enough for Decode to read it. Storing the pointer for a later statement would leave it
  // dangling.
  EXPECT_EQ(TrimRight(PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(FileBytes(files.scoreFile).data())).name),
            "NEWCOMER");
}

// Runs fn in n processes started together; each must end by returning true.
template <class Fn>
void InProcesses(int n, Fn fn) {
  std::vector<pid_t> kids;
  int go[2];
  // A failed ASSERT returns only from this helper, which is why it must return void. The calling
  // test continues with its own checks.
  ASSERT_EQ(pipe(go), 0);
  for (int i = 0; i < n; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child must drop its copy of the write end. While any copy is open, read below never
      // sees the end of the file, and the child would be waiting for itself.
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);  // all start at the same moment
      bool ok = false;
      try {
        ok = fn(i);
      } catch (...) {
      }
      // _exit ends the child here, without running the parent's exit handlers or flushing its
      // inherited output buffers a second time. The exit status is the only result that reaches
      // the parent, so fn has to return a bool; an EXPECT that failed in the child would go
      // unnoticed. An exception counts as false.
      _exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // end of file releases every child at once
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status to trust, so it fails the test just like one
    // that returned false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST_F(ScoreFileTest, NodesAddingCallersAtTheSameMomentTakeDifferentSlots) {
  WritePlayers({Player("EARLIER", 100)});
  constexpr int kNodes = 8;
  InProcesses(kNodes, [&](int i) {
    DoorSession node;
    node.display.localMode = true;
    node.config.multiNode = true;
    PlayerLookup got = FindOrCreatePlayer(node, files, "NODE " + std::to_string(i), Day(1993, 3, 17), 10);
    // With 8 nodes behind one earlier player, the valid slots are 2 to 9. A child cannot see what
    // the others got, so it checks only the range; that the slots differ is shown by the parent
    // below.
    return got.recordNumber >= 2 && got.recordNumber <= kNodes + 1;
  });
  auto players = ReadPlayers();
  // Nine records with nine different names prove that no slot was shared: if two nodes had written
  // to the same one, a name would be missing. The order of arrival varies from run to run, hence
  // the sorting before the comparison.
  ASSERT_EQ(players.size(), static_cast<size_t>(kNodes + 1));
  std::vector<std::string> names;
  for (const auto& p : players) names.push_back(TrimRight(p.name));
  std::sort(names.begin(), names.end());
  std::vector<std::string> want = {"EARLIER"};
  for (int i = 0; i < kNodes; ++i) want.push_back("NODE " + std::to_string(i));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
}

TEST_F(ScoreFileTest, NodesStartingTogetherInANewMonthRollOverOnce) {
  WritePlayers({Player("LOW", 100), Player("TOP", 900), Player("MID", 500)});
  WriteBytes(files.championFile, Encoded(Champion("03-01-1993", 31)));
  InProcesses(4, [&](int) {
    DoorSession node;
    node.display.localMode = true;
    node.config.multiNode = true;
    ChampionRecord champion;
    if (!MonthlyMaintenance(node, files, Day(1993, 4, 2), champion)) return false;
    // A second rollover would be visible here: the score file is gone by then, so it would crown a
    // blank name over "TOP". Nodes that come later must instead find check day 2 in the file and
    // simply report the champions already there.
    return TrimRight(champion.monthChampName) == "TOP";
  });
  ChampionRecord c = ReadChampionFile();
  EXPECT_EQ(TrimRight(c.monthChampName), "TOP");
  EXPECT_EQ(c.monthChampScore, FixedPoints::FromPoints(900));
  EXPECT_EQ(c.lastCheckDay, 2);
  EXPECT_FALSE(fs::exists(files.scoreFile));
  EXPECT_FALSE(fs::exists(files.markerFile));
}

TEST_F(ScoreFileTest, MultiNodeRetriesAScoreFileHeldByAnotherNode) {
  s.config.multiNode = true;
  WritePlayers({Player("A", 100, "03-17-1993")});
  // Another node holds the file in a mode that shuts others out, for a moment.
  auto holder = std::make_unique<SharedFile>(files.scoreFile, Access::ReadWrite, Share::DenyWrite);
  clock.At(1.5, [&] { holder.reset(); });
  PlayerLookup got = FindOrCreatePlayer(s, files, "A", Day(1993, 3, 17), 10);
  EXPECT_EQ(got.recordNumber, 1);
  // The two counters behave differently: retriesTotal keeps the attempts made while the file was
  // held, while retryCount must be back at 0 once the lookup has succeeded.
  EXPECT_GE(s.retriesTotal, 1u);
  EXPECT_EQ(s.retryCount, 0);
}

}  // namespace
}  // namespace kv
