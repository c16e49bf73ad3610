/*
 * Checks the standings code with real encoded records and files in temporary directories. Record
 * and WriteChampion build the bytes through the same record classes that the code under test
 * decodes with, so the cases state players and dates, not offsets. The tests go from single rows
 * to whole files, the configuration limits, the packet and at last the file saved at rollover,
 * which is decoded again to see what the league run would get.
 */
#include "league/standings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "league/league_files.h"
#include "platform/testing/temp_dir.h"
#include "records/champion_record.h"
#include "records/player_record.h"

namespace kv {
namespace {

const FtnAddress kBoard{21, 3, 101, 0};

// Encodes one score file record; several joined together make a whole score file. The last-played
// date and the day marks only complete the record, since the rows are built from name, score, days
// and hands.
std::string Record(const std::string& name, int64_t points, int days, int handsToday) {
  PlayerRecord r;
  r.name = name;
  r.score = FixedPoints::FromPoints(points);
  r.daysPlayed = static_cast<int16_t>(days);
  r.handsPlayed = static_cast<int16_t>(handsToday);
  r.lastPlayed = "03-15-2026";
  r.dayMarks = std::string(31, 'O');
  auto b = r.Encode();
  return std::string(b.begin(), b.end());
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next read.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void WriteChampion(const std::string& path, const std::string& monthDate) {
  ChampionRecord c;
  c.gameMonthDate = monthDate;
  auto b = c.Encode();
  Write(path, std::string(b.begin(), b.end()));
}

TEST(StandingsTest, ScoreRecordsBecomeRowsWithEveryEarlierDayCountedInFull) {
  const struct {
    const char* what;
    int days, handsToday, handsPerDay;
    int hands, daysShown;
  } cases[] = {
      {"first day", 1, 4, 10, 4, 1},
      {"third day", 3, 5, 12, 29, 3},
      {"no day yet", 0, 0, 10, 0, 0},
      {"a day count past the month's", 40, 2, 30, 902, 31},
      {"a negative count of today's hands", 2, -5, 10, 10, 2},
  };
  // The 40-day case is held to 31 days, thus 30 full days of 30 hands plus 2 today, 902. The
  // negative case counts today as 0 and keeps the 10 hands of the one earlier day.
  for (const auto& c : cases) {
    const std::vector<LeagueRow> rows =
        StandingsFromScoreBytes(Record("ann", 300, c.days, c.handsToday), kBoard, c.handsPerDay);
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows[0].hands, c.hands) << c.what;
    EXPECT_EQ(rows[0].days, c.daysShown) << c.what;
    EXPECT_EQ(rows[0].name, "ANN") << c.what;  // upper-cased as the game shows names
    EXPECT_EQ(rows[0].board, kBoard) << c.what;
    EXPECT_EQ(rows[0].score, FixedPoints::FromPoints(300)) << c.what;
  }
}

TEST(StandingsTest, BlankNamesAndACutRecordAreLeftOut) {
  // Three records go in and one row comes out: the first name is empty once trimmed, and the last
  // record has only 40 bytes left, too few for a whole one.
  const std::string bytes = Record("   ", 100, 1, 1) + Record("BOB  ", 50, 1, 1) + Record("CUT", 9, 1, 1).substr(0, 40);
  const std::vector<LeagueRow> rows = StandingsFromScoreBytes(bytes, kBoard, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "BOB");
}

TEST(StandingsTest, TheMonthOfTheScoreFileIsTheChampionFilesLastRollover) {
  ScopedTempDir dir("kv_standings");
  PlayerFiles files;
  files.scoreFile = dir.File("KESTOVAN.DAT");
  files.championFile = dir.File("KESTOVAN.CHP");
  EXPECT_FALSE(ReadLocalStandings(files, kBoard, 10)) << "no champion file: the game has not run yet";

  WriteChampion(files.championFile, "03-01-2026");
  std::optional<LocalStandings> none = ReadLocalStandings(files, kBoard, 10);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->month, MonthOf(2026, 3));
  EXPECT_TRUE(none->rows.empty()) << "no score file: nobody played yet";

  Write(files.scoreFile, Record("ANN", 250, 2, 4) + Record("BOB", 260, 1, 3));
  std::optional<LocalStandings> two = ReadLocalStandings(files, kBoard, 10);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->rows.size(), 2u);
  // Rows keep the order of the file: ANN stays first although BOB has more points, because sorting
  // is left to StandingsPacket.
  EXPECT_EQ(two->rows[0].name, "ANN");
  // One earlier day at 10 hands plus the 4 of today.
  EXPECT_EQ(two->rows[0].hands, 14);

  // The score file is still good here; month 13 alone makes the call throw.
  WriteChampion(files.championFile, "13-01-2026");
  EXPECT_THROW(ReadLocalStandings(files, kBoard, 10), LeagueError);
}

TEST(StandingsTest, LimitsComeFromLinesTwelveAndThirteenOfTheConfiguration) {
  ScopedTempDir dir("kv_limits");
  const struct {
    const char* what;
    const char* line12;
    const char* line13;
    int handsPerDay, extraDays;
  } cases[] = {
      {"plain numbers", "15", "3", 15, 3},
      {"below the least hands", "4", "0", 10, 0},
      {"above the most hands", "99", "0", 30, 0},
      {"a fraction, as the game rounds it", "13.5", "2", 14, 2},
      {"more extra days than a month has", "12", "45", 12, 31},
  };
  for (const auto& c : cases) {
    std::string text;
    for (int i = 1; i <= 11; ++i) text += "line " + std::to_string(i) + "\r\n";
    text += std::string(c.line12) + "\r\n" + c.line13 + "\r\n31\r\n";
    Write(dir.File("KESTOVAN.CFG"), text);
    const BoardLimits l = ConfiguredLimits(dir.File("KESTOVAN.CFG"));
    EXPECT_EQ(l.handsPerDay, c.handsPerDay) << c.what;
    EXPECT_EQ(l.extraDays, c.extraDays) << c.what;
  }
  // Two lines are fewer than the configuration needs, so the values are not parsed and the default
  // of 10 hands stands.
  Write(dir.File("SHORT.CFG"), "1\r\n2\r\n");
  EXPECT_EQ(ConfiguredLimits(dir.File("SHORT.CFG")).handsPerDay, 10) << "a file cut short";
  EXPECT_EQ(ConfiguredLimits(dir.File("NONE.CFG")).handsPerDay, 10) << "no file";
}

TEST(StandingsTest, APacketListsEachNameOnceAtItsBestScoreBestFirst) {
  LeagueSettings settings;
  settings.league = "KPL";
  settings.address = kBoard;
  settings.board = "Harbour Light BBS";
  LocalStandings s;
  s.month = MonthOf(2026, 3);
  // The weaker ANN row comes before the better one, so dropping repeats before sorting would keep
  // 100 points and fail the check on 200.
  s.rows = {{kBoard, "ANN", FixedPoints::FromPoints(100), 1, 5},
            {kBoard, "BOB", FixedPoints::FromPoints(300), 2, 9},
            {kBoard, "ANN", FixedPoints::FromPoints(200), 2, 7}};
  const LeaguePacket p = StandingsPacket(settings, s, BoardLimits{12, 2});
  EXPECT_EQ(p.kind, PacketKind::Standings);
  EXPECT_EQ(p.league, "KPL");
  EXPECT_EQ(p.from, kBoard);
  EXPECT_EQ(p.month, MonthOf(2026, 3));
  ASSERT_EQ(p.boards.size(), 1u);
  EXPECT_EQ(p.boards[0].name, "Harbour Light BBS");
  EXPECT_EQ(p.limits->handsPerDay, 12);
  EXPECT_EQ(p.limits->extraDays, 2);
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(p.rows[0].name, "BOB");
  EXPECT_EQ(p.rows[1].name, "ANN");
  EXPECT_EQ(p.rows[1].score, FixedPoints::FromPoints(200));
}

TEST(StandingsTest, TheRolloverSavesTheClosingMonthForTheNextLeagueRun) {
  ScopedTempDir dir("kv_closing");
  // The closing file has a fixed name without a folder, so the test works from inside the
  // temporary directory; OLD.DAT is found the same way.
  ScopedCurrentDir here(dir.Path());
  LeagueSettings settings;
  settings.league = "KPL";
  settings.address = kBoard;
  settings.board = "Board";
  Write("OLD.DAT", Record("ANN", 400, 3, 2));
  SaveClosingStandings(settings, "OLD.DAT", "02-01-2026", 11);
  std::optional<std::string> saved = ReadWholeFile(std::string(kClosingStandingsFile), 1 << 20);
  ASSERT_TRUE(saved);
  const DecodeResult d = DecodeUnsigned(*saved);
  ASSERT_TRUE(d.packet) << d.error;
  EXPECT_EQ(d.packet->month, MonthOf(2026, 2));
  EXPECT_EQ(d.packet->limits->handsPerDay, 11);
  ASSERT_EQ(d.packet->rows.size(), 1u);
  // Two earlier days at 11 hands plus 2 today.
  EXPECT_EQ(d.packet->rows[0].hands, 24);
  EXPECT_EQ(saved->find("\nsignature "), std::string::npos) << "the game holds no key: unsigned";

  // The file of the first call has to go, or it would be taken for one written by the second.
  std::remove(std::string(kClosingStandingsFile).c_str());
  SaveClosingStandings(settings, "OLD.DAT", "no date", 11);
  EXPECT_FALSE(ReadWholeFile(std::string(kClosingStandingsFile), 1 << 20)) << "no month, nothing saved";
}

}  // namespace
}  // namespace kv
