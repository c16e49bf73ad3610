/*
 * Runs WriteBulletins on data files in a temporary directory and checks the bulletins it leaves
 * there, mostly byte by byte against expected files kept in the source tree. Cases() supplies
 * champions and players, Store encodes one case into the score and champion files, and the test
 * then calls WriteBulletins and reads the results back. A case's name selects its expected files,
 * so its data and those files have to change together. The session and paths belong to the
 * fixture, and tests alter the bulletin paths there before the call.
 */
#include "scores/bulletins.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/file_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kv {
namespace {

namespace fs = std::filesystem;

// Replaces the whole file. The temporary stream is closed at the end of the statement, so the
// bytes can be read back as soon as this returns.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Holds just what a standings row shows of a player; Store fills the other record fields with
// fixed values.
struct Player {
  std::string name;
  int64_t points = 0;
  std::string lastPlayed;
  int daysPlayed = 0;
};

// Tests also pick cases by their position in Cases(), such as cases[3] for the twenty-five
// players, so a new case belongs at the end.
struct Case {
  std::string name;  // of the expected files in testing/
  ChampionRecord champion;
  std::vector<Player> players;
};

// The names are padded to 30 characters because the tests compare this record with one read back
// from the champion file, where equality covers the whole field.
ChampionRecord Champions(const std::string& allName, int64_t allPoints, const std::string& monthName,
                         int64_t monthPoints) {
  ChampionRecord c;
  c.allTimeName = PadField(allName, 30);
  c.allTimeScore = FixedPoints::FromPoints(allPoints);
  c.monthChampName = PadField(monthName, 30);
  c.monthChampScore = FixedPoints::FromPoints(monthPoints);
  c.gameMonthDate = "03-01-1993";
  c.lastCheckDay = 17;
  return c;
}

// Valid for 0 to 9 only, so March splits the day into tens and units: day 5 gives "03-05-1993".
char Digit(int n) { return static_cast<char>('0' + n); }
std::string March(int day) { return std::string("03-") + Digit(day / 10) + Digit(day % 10) + "-1993"; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // A new champion file and nobody playing yet.
  cases.push_back({"zero", Champions("Nobody", 0, "No Champ", 0), {}});
  // A 30-character all-time champion with a grouped score; last month's champion stored
  // with a leading blank and a score without grouping (its line starts at 22.5 -> 22).
  cases.push_back({"three",
                   Champions("ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", 1234567, " AL", 950),
                   {{"JOHN SMITH", 1500, "03-05-1993", 5},
                    {"MARY JONES", 250, "03-22-1993", 12},
                    {"A VERY LONG NAME OF THIRTY CHR", 1234567, "03-11-1993", 3}}});
  // Rank 10, equal scores, days 1-9 and 10-31.
  {
    // Two players share 4500 and three share 200, so the expected files also fix the order among
    // equals. The best is PLAYER 08 with 1000000 and the last is PLAYER 07 with 0.
    const int64_t scores[] = {200, 4500, 200, 12, 99999, 4500, 0, 1000000, 75, 200};
    // These are the days of March on which each player last played; the number of days played is i
    // + 1.
    const int days[] = {1, 2, 3, 4, 9, 10, 11, 21, 30, 31};
    Case c{"ten", Champions("BIG WINNER", 98765432, "SUE", 5000), {}};
    for (int i = 0; i < 10; ++i) {
      std::string name = std::string("PLAYER ") + Digit((i + 1) / 10) + Digit((i + 1) % 10);
      c.players.push_back({name, scores[i], March(days[i]), i + 1});
    }
    cases.push_back(c);
  }
  // More than ten players: only the best ten are written.
  {
    Case c{"twentyfive", Champions("Z", 12345, "MONTHLY MASTER OF THE CARDS", 123456789), {}};
    for (int i = 0; i < 25; ++i) {
      // The scores are scattered over the slots but no two are equal, so ties do not decide who
      // makes the top ten. Slots with the same thousands differ in the small term: i = 1 gives
      // 4007, i = 12 gives 4000 and i = 23 gives 4014.
      int64_t score = ((i * 37) % 11) * 1000 + (i % 3) * 7;
      c.players.push_back({"CALLER NUMBER " + std::to_string(i + 1), score, March((i * 5) % 31 + 1),
                           i % 7 + 1});
    }
    cases.push_back(c);
  }
  return cases;
}

class BulletinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path().string();
    files.scoreFile = dir_ + "/KESTOVAN.DAT";
    files.championFile = dir_ + "/KESTOVAN.CHP";
    files.markerFile = dir_ + "/KESTOVAN.TMP";
    s.display.localMode = true;
    s.config.asciiBulletinPath = dir_ + "/KESTOVAN.ASC";
    s.config.ansiBulletinPath = dir_ + "/KESTOVAN.ANS";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Overwrites both data files, so nothing of an earlier, longer case remains. A case without
  // players leaves an empty score file rather than none.
  void Store(const Case& c) {
    std::string bytes;
    for (const auto& p : c.players) {
      // The values are matched to the members of PlayerRecord by position, so a change in their
      // order there has to be followed here.
      PlayerRecord r{p.name, FixedPoints::FromPoints(p.points), static_cast<int16_t>(p.daysPlayed), 3, 7, 0,
                     p.lastPlayed, std::string(31, 'O')};
      auto b = r.Encode();
      bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    WriteBytes(files.scoreFile, bytes);
    auto b = c.champion.Encode();
    WriteBytes(files.championFile, std::string(reinterpret_cast<const char*>(b.data()), b.size()));
  }

  ScopedTempDir tmp_{"kv_bulletin"};
  std::string dir_;
  DoorSession s;
  PlayerFiles files;
};

TEST_F(BulletinsTest, BothFilesMatchTheirExpectedBytes) {
  const std::string testdata = std::string(KV_SOURCE_DIR) + "/scores/testing/";
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Store(c);
    ChampionRecord memory;  // stale: the file's record replaces it
    memory.allTimeName = "STALE";
    WriteBulletins(s, files, memory);
    EXPECT_EQ(memory, c.champion);
    EXPECT_EQ(FileBytes(s.config.ansiBulletinPath), FileBytes(testdata + c.name + ".ans"));
    EXPECT_EQ(FileBytes(s.config.asciiBulletinPath), FileBytes(testdata + c.name + ".asc"));
    EXPECT_EQ(s.retryCount, 0);
  }
  // Only the data files and the two bulletins: no temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KESTOVAN.ANS", "KESTOVAN.ASC", "KESTOVAN.CHP", "KESTOVAN.DAT"}));
}

TEST_F(BulletinsTest, PlainRowsAreSeventySixCharactersAndTheAnsiFileHasNoBackground) {
  const std::vector<Case> cases = Cases();
  Store(cases[3]);
  ChampionRecord memory;
  WriteBulletins(s, files, memory);
  std::string plain = FileBytes(s.config.asciiBulletinPath);
  std::vector<std::string> lines;
  for (size_t at = 0; at < plain.size();) {
    size_t end = plain.find("\r\n", at);
    // Stops the test if a line lacks its line end. Going on would also never finish, because npos
    // + 2 wraps round to 1 and the search would start over.
    ASSERT_NE(end, std::string::npos);
    lines.push_back(plain.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 21u);  // lines 1-10, ten rows, the closing rule
  EXPECT_EQ(lines[0], "\x0c");
  // The ten rows follow ten heading lines, so they have indexes 10 to 19 and rank 10 is in
  // lines[19]. Of the 76 characters the name takes 21, the score 19 and the days 12, which leaves
  // 24 for rank and last played.
  for (size_t i = 10; i < 20; ++i) EXPECT_EQ(lines[i].size(), 76u) << lines[i];
  EXPECT_EQ(lines[19].substr(0, 11), "    10.    ");
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  std::string ansi = FileBytes(s.config.ansiBulletinPath);
  EXPECT_EQ(ansi.substr(0, 4), "\x1b[2J");
  EXPECT_EQ(ansi.substr(ansi.size() - 6), "\x1b[0m\r\n");
  EXPECT_EQ(ansi.find("\x1b[4"), std::string::npos);
}

TEST_F(BulletinsTest, AnEmptyPathLeavesBothFilesAlone) {
  const std::vector<Case> cases = Cases();
  Store(cases[1]);
  // Round 0 empties the plain path and round 1 the ANSI path: one empty path is enough to stop
  // both bulletins. The old text goes to the path that stays configured, where an unwanted write
  // would show.
  for (int emptied = 0; emptied < 2; ++emptied) {
    SCOPED_TRACE(emptied);
    std::string ascii = dir_ + "/KESTOVAN.ASC";
    std::string ansi = dir_ + "/KESTOVAN.ANS";
    fs::remove(ascii);
    fs::remove(ansi);
    WriteBytes(emptied == 0 ? ansi : ascii, "the old bulletin");
    s.config.asciiBulletinPath = emptied == 0 ? "" : ascii;
    s.config.ansiBulletinPath = emptied == 0 ? ansi : "";
    ChampionRecord memory;
    memory.allTimeName = "UNCHANGED";
    WriteBulletins(s, files, memory);
    EXPECT_EQ(FileBytes(emptied == 0 ? ansi : ascii), "the old bulletin");
    EXPECT_FALSE(fs::exists(emptied == 0 ? ascii : ansi));
    EXPECT_EQ(memory.allTimeName, "UNCHANGED");  // not even the champion file is read
  }
}

// The web files are handed the bulletins' own reading: the ranking of every record and the
// champions, while the score file is still locked; the bulletins stay as they were.
TEST_F(BulletinsTest, AnotherWriterGetsTheSameReadingAfterTheBulletins) {
  const std::string testdata = std::string(KV_SOURCE_DIR) + "/scores/testing/";
  const std::vector<Case> cases = Cases();
  const Case& c = cases[3];  // twenty-five players
  for (bool withBulletins : {true, false}) {
    SCOPED_TRACE(withBulletins);
    Store(c);
    // Bulletins from the round before must go, or the check inside the callback would find them in
    // the round that writes none.
    fs::remove(dir_ + "/KESTOVAN.ASC");
    fs::remove(dir_ + "/KESTOVAN.ANS");
    s.config.asciiBulletinPath = withBulletins ? dir_ + "/KESTOVAN.ASC" : "";
    s.config.ansiBulletinPath = withBulletins ? dir_ + "/KESTOVAN.ANS" : "";
    int calls = 0;
    ChampionRecord memory;
    WriteBulletins(s, files, memory,
                   [&](DoorSession&, const ChampionRecord& champion, SharedFile& scores, const PlayerRanking& ranking) {
                     // The checks in the callback prove nothing if it is never called, so the
                     // calls are counted and compared with 1 afterwards. With both paths empty it
                     // must still run.
                     ++calls;
                     EXPECT_EQ(champion, c.champion);
                     EXPECT_TRUE(scores.SameFileAs(files.scoreFile));
                     // A failed ASSERT here leaves only the callback, not the test. It keeps the
                     // loop below from judging a ranking of the wrong length.
                     ASSERT_EQ(ranking.size(), c.players.size());
                     for (size_t i = 1; i < ranking.size(); ++i) EXPECT_GE(ranking[i - 1].score, ranking[i].score);
                     // The bulletins are in place before the other writer starts.
                     EXPECT_EQ(fs::exists(dir_ + "/KESTOVAN.ASC"), withBulletins);
                   });
    EXPECT_EQ(calls, 1);
    if (withBulletins) {
      EXPECT_EQ(FileBytes(s.config.asciiBulletinPath), FileBytes(testdata + c.name + ".asc"));
      EXPECT_EQ(FileBytes(s.config.ansiBulletinPath), FileBytes(testdata + c.name + ".ans"));
    }
  }
}

TEST_F(BulletinsTest, PathsMayUseBackslashes) {
  const std::vector<Case> cases = Cases();
  Store(cases[0]);
  fs::create_directory(dir_ + "/bbs");
  // One path mixes both separators and the other uses backslashes alone after dir_. Reading back
  // with forward slashes shows that the files landed inside bbs, not under a name containing a
  // backslash.
  s.config.asciiBulletinPath = dir_ + "/bbs\\KPOKER.ASC";
  s.config.ansiBulletinPath = dir_ + "\\bbs\\KPOKER.ANS";
  ChampionRecord memory;
  WriteBulletins(s, files, memory);
  const std::string testdata = std::string(KV_SOURCE_DIR) + "/scores/testing/";
  EXPECT_EQ(FileBytes(dir_ + "/bbs/KPOKER.ASC"), FileBytes(testdata + "zero.asc"));
  EXPECT_EQ(FileBytes(dir_ + "/bbs/KPOKER.ANS"), FileBytes(testdata + "zero.ans"));
}

TEST_F(BulletinsTest, AnOldLongerBulletinIsReplacedWhole) {
  // The expected bulletin has eleven lines of about 80 characters at most, far less than 10000
  // bytes, so writing over the start alone would leave a tail of x.
  WriteBytes(s.config.asciiBulletinPath, std::string(10000, 'x'));
  const std::vector<Case> cases = Cases();
  Store(cases[0]);
  ChampionRecord memory;
  WriteBulletins(s, files, memory);
  const std::string testdata = std::string(KV_SOURCE_DIR) + "/scores/testing/";
  EXPECT_EQ(FileBytes(s.config.asciiBulletinPath), FileBytes(testdata + "zero.asc"));
}

TEST_F(BulletinsTest, AMissingChampionFileKeepsTheChampionsInMemory) {
  Case c = Cases()[0];
  Store(c);
  fs::remove(files.championFile);
  // Memory starts with the champions of the case, so the bulletin can still match the expected
  // file although no champion file exists. The call must not create one either.
  ChampionRecord memory = c.champion;
  WriteBulletins(s, files, memory);
  EXPECT_EQ(memory, c.champion);
  EXPECT_FALSE(fs::exists(files.championFile));
  const std::string testdata = std::string(KV_SOURCE_DIR) + "/scores/testing/";
  EXPECT_EQ(FileBytes(s.config.asciiBulletinPath), FileBytes(testdata + "zero.asc"));
}

}  // namespace
}  // namespace kv
