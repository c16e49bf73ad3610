/*
 * Runs the score card from start to end with typed keys and checks the console cells, the text
 * sent down the line and the files. SetUp attaches a fake line and writes a champion file; a test
 * then writes its players, types its keys before the call, and shows the card. Keys must be queued
 * first because the card waits for them inside the call. What is left in line->incoming afterwards
 * tells how many prompts were answered.
 */
#include "scores/score_card.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/testing/fake_line_session.h"
#include "platform/clock.h"
#include "platform/testing/console_cells.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/file_bytes.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A complete record with the name padded to 30 characters. SavesTheCallersRecordFirst compares
// such a record with one decoded from the file, so the fields here must survive encoding and
// decoding unchanged.
PlayerRecord Player(const std::string& name, int64_t points, const std::string& lastPlayed = "05-14-1993",
                    int16_t days = 4) {
  PlayerRecord r;
  r.name = PadField(name, 30);
  r.score = FixedPoints::FromPoints(points);
  r.daysPlayed = days;
  r.handsLeft = 2;
  r.handsPlayed = 8;
  r.lastPlayed = lastPlayed;
  r.dayMarks = std::string(31, 'O');
  return r;
}

// The card is drawn for a caller on a line; the tests read what the local console shows.
class ScoreCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path().string();
    files.scoreFile = dir_ + "/KESTOVAN.DAT";
    files.championFile = dir_ + "/KESTOVAN.CHP";
    files.markerFile = dir_ + "/KESTOVAN.TMP";
    line = AttachFakeLine(s);
    // The session starts now and ends an hour later, so time does not run out while a test waits
    // for keys.
    s.time.sessionStart = static_cast<int32_t>(SecondsSinceMidnight());
    s.time.sessionEnd = s.time.sessionStart + 3600;
    s.time.lastShownMinutes = 59;
    champion.allTimeName = PadField("NOBODY", 30);
    champion.allTimeScore = FixedPoints{};
    champion.monthChampName = PadField("  LAST MONTHS BEST", 30);
    champion.monthChampScore = FixedPoints::FromPoints(12345);
    champion.gameMonthDate = "05-01-1993";
    champion.lastCheckDay = 14;
    // The file gets the same champions as those in memory. It is written last, once the fields
    // above are set.
    WriteChampion();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteChampion() {
    auto b = champion.Encode();
    std::ofstream(files.championFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  void WritePlayers(const std::vector<PlayerRecord>& players) {
    std::ofstream out(files.scoreFile, std::ios::binary | std::ios::trunc);
    for (const auto& p : players) {
      auto b = p.Encode();
      out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
  }
  // Player i scores 1000 - i, from 999 downwards, so rank, record number and the number in the
  // name agree. A row that reads \"25.    PLAYER 25\" is therefore the right record in the right
  // place.
  std::vector<PlayerRecord> Numbered(int n) {
    std::vector<PlayerRecord> players;
    for (int i = 1; i <= n; ++i) players.push_back(Player("PLAYER " + std::to_string(i), 1000 - i));
    return players;
  }

  std::string Text(int row, int from, int count) { return ConsoleText(s.display.console, row, from, count); }
  std::string Row(int row) { return Text(row, 1, 80); }
  uint8_t Fg(int row, int col) { return ConsoleFg(s.display.console, row, col); }
  uint8_t Bg(int row, int col) { return ConsoleBg(s.display.console, row, col); }
  // Record number 0 means that no caller is saved, so the file holds what the test wrote. The
  // empty record is there just to fill the parameter.
  void Show() { ShowScoreCard(s, files, champion, PlayerRecord{}, 0); }

  ScopedTempDir tmp_{"kv_card"};
  std::string dir_;
  DoorSession s;
  FakeLine* line = nullptr;
  PlayerFiles files;
  ChampionRecord champion;
};

TEST_F(ScoreCardTest, FrameAndChampionLines) {
  line->Type("x");
  Show();
  EXPECT_EQ(Text(1, 26, 29), "- Kestovan Poker Score Card -");
  EXPECT_EQ(Fg(1, 26), 15);
  EXPECT_EQ(Text(2, 2, 78), std::string(78, '\xDF'));
  EXPECT_EQ(Fg(2, 2), 4);
  EXPECT_EQ(Text(4, 5, 70), std::string(70, '\xC4'));
  EXPECT_EQ(Text(6, 2, 78), std::string(78, '\xCD'));
  EXPECT_EQ(Text(7, 4, 74), "Rank            Players                   Total         Last         Days ");
  EXPECT_EQ(Fg(7, 4), 14);
  EXPECT_EQ(Text(8, 4, 74), " ##              Name                     Score        Played       Played");
  EXPECT_EQ(Fg(8, 5), 14);
  EXPECT_EQ(Text(9, 2, 78), std::string(78, '\xCD'));
  EXPECT_EQ(Text(20, 2, 78), std::string(78, '\xDF'));
  EXPECT_EQ(Fg(20, 2), 4);

  // A 6-character name and a score of 0: L = 34, so the line starts at column 23.
  std::string allTime = "All Time Champion is NOBODY with 0";
  // The whole row is compared, so stray characters before or after the line would fail too. The
  // line has 34 characters: 22 blanks stand before it and 24 after it.
  EXPECT_EQ(Row(3), std::string(22, ' ') + allTime + std::string(80 - 22 - allTime.size(), ' '));
  // The columns follow from the start at 23: the label has 18 characters, \"is \" 3, the name 6
  // and \" with \" 6, which gives 41, 44, 50 and 56.
  EXPECT_EQ(Fg(3, 23), 14);  // label
  EXPECT_EQ(Fg(3, 41), 12);  // "is "
  EXPECT_EQ(Fg(3, 44), 11);  // name
  EXPECT_EQ(Fg(3, 50), 12);  // " with "
  EXPECT_EQ(Fg(3, 56), 11);  // score
  // The name is trimmed on both sides: L = 16 + 6 + 30 = 52, start 14.
  std::string month = "Last Months Champion is LAST MONTHS BEST with 12,345";
  EXPECT_EQ(Text(5, 14, static_cast<int>(month.size())), month);
  EXPECT_EQ(Text(5, 1, 13), std::string(13, ' '));
  // Column 40 stands for its row: the background must be black over rows 1 to 23.
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(Bg(r, 40), 0) << r;
}

TEST_F(ScoreCardTest, AnEmptyFileListsNobodyAndWaitsForAKey) {
  // Two keys are queued although one is needed, so that reading one too many shows up in the count
  // below.
  line->Type("xy");
  Show();
  for (int r = 10; r <= 19; ++r) EXPECT_EQ(Row(r), std::string(80, ' ')) << r;
  std::string sent = line->Take();
  EXPECT_NE(sent.find("Press any key to continue..."), std::string::npos);
  EXPECT_EQ(sent.find("[ ]ontinue"), std::string::npos);
  EXPECT_EQ(Text(21, 26, 28), std::string(28, ' '));  // the prompt is wiped after the key
  EXPECT_EQ(line->incoming.size(), 1u);                // exactly one key was read
  EXPECT_TRUE(fs::exists(files.scoreFile));            // opened, so created empty
}

// The best score stands second in the file and two players tie at 950, so the rows show both the
// sorting and file order among equals. The 30-character name must be cut to 21 to keep the score
// in its column.
TEST_F(ScoreCardTest, RowsShowRankNameScoreDayAndDaysPlayed) {
  WritePlayers({Player("SHORT", 950, "05-03-1993", 2),
                Player("THIRTY CHARACTERS OF NAME HERE", 1234567, "05-22-1993", 17),
                Player("EQUAL SECOND", 950, "05-10-1993", 1)});
  line->Type("x");
  Show();
  std::string r1 = " 1.    THIRTY CHARACTERS OF " + std::string(10, ' ') + "1,234,567" + std::string(9, ' ') + "22nd" +
                   std::string(10, ' ') + "17";
  std::string r2 = " 2.    SHORT                " + std::string(16, ' ') + "950" + std::string(10, ' ') + "3rd" +
                   std::string(11, ' ') + "2";
  std::string r3 = " 3.    EQUAL SECOND         " + std::string(16, ' ') + "950" + std::string(9, ' ') + "10th" +
                   std::string(11, ' ') + "1";
  EXPECT_EQ(Text(10, 4, 72), r1);
  EXPECT_EQ(Text(11, 4, 72), r2);
  EXPECT_EQ(Text(12, 4, 72), r3);
  EXPECT_EQ(Text(10, 1, 3), "   ");
  // A piece starts where the one before it ends: 4 + 7 = 11, + 21 = 32, + 19 = 51 and + 13 = 64.
  EXPECT_EQ(Fg(10, 4), 15);   // rank
  EXPECT_EQ(Fg(10, 11), 11);  // name
  EXPECT_EQ(Fg(10, 32), 15);  // score
  EXPECT_EQ(Fg(10, 51), 12);  // day
  EXPECT_EQ(Fg(10, 64), 14);  // days played
}

TEST_F(ScoreCardTest, TenPlayersFitOnePage) {
  WritePlayers(Numbered(10));
  line->Type("xy");
  Show();
  EXPECT_EQ(Text(19, 4, 7), "10.    ");
  EXPECT_EQ(Text(19, 11, 9), "PLAYER 10");
  // Ten is the edge case: the page is full but nobody follows, so the page prompt must not be sent
  // and one key ends the card.
  EXPECT_EQ(line->Take().find("[ ]ontinue"), std::string::npos);
  EXPECT_EQ(line->incoming.size(), 1u);
}

TEST_F(ScoreCardTest, TheEleventhPlayerStartsTheNextPage) {
  WritePlayers(Numbered(11));
  line->Type("cq");  // any key but A goes on; the second answers the closing prompt
  Show();
  std::string sent = line->Take();
  size_t prompt = sent.find("[ ]ontinue   [ ]bort ");
  ASSERT_NE(prompt, std::string::npos);
  // The search begins at the page prompt, which proves the order of the two prompts and not just
  // that both were sent.
  EXPECT_NE(sent.find("Press any key to continue...", prompt), std::string::npos);
  EXPECT_EQ(Text(10, 4, 16), "11.    PLAYER 11");
  // The second page has one player, so these rows are blank only if the first page was wiped.
  for (int r = 11; r <= 19; ++r) EXPECT_EQ(Row(r), std::string(80, ' ')) << r;
  EXPECT_TRUE(line->incoming.empty());
}

TEST_F(ScoreCardTest, ThePagePromptFillsItsBrackets) {
  WritePlayers(Numbered(12));
  // Aborting keeps the prompt on the screen. After any other key it would be blanked before the
  // test could read it.
  line->Type("A");
  Show();
  EXPECT_EQ(Text(21, 26, 28), "*** [C]ontinue   [A]bort ***");
  EXPECT_EQ(Fg(21, 26), 14);
  EXPECT_EQ(Fg(21, 30), 15);
  EXPECT_EQ(Fg(21, 31), 14);  // the letters come in the colour left in force
  EXPECT_EQ(Fg(21, 44), 14);
  EXPECT_EQ(Fg(21, 51), 14);
}

TEST_F(ScoreCardTest, AbortEndsTheCardAtOnce) {
  for (const char* key : {"a", "A"}) {
    SCOPED_TRACE(key);
    WritePlayers(Numbered(25));
    // Output and keys of the previous pass are thrown away. The \"z\" left over from the first
    // pass would otherwise answer the prompt of the second, and the count below would be wrong.
    line->Take();
    line->incoming.clear();
    line->Type(std::string(key) + "z");
    Show();
    EXPECT_EQ(line->Take().find("Press any key"), std::string::npos);
    EXPECT_EQ(line->incoming.size(), 1u);  // "z" is still waiting
    // The first page is still there, with its tenth row in place: abort wipes nothing.
    EXPECT_EQ(Text(19, 4, 16), "10.    PLAYER 10");
  }
}

TEST_F(ScoreCardTest, ThreePagesOfPlayers) {
  WritePlayers(Numbered(25));
  // Two keys turn the pages after ranks 10 and 20, and the third answers the closing prompt. The
  // last page then holds ranks 21 to 25 on rows 10 to 14.
  line->Type("12x");
  Show();
  EXPECT_EQ(Text(10, 4, 16), "21.    PLAYER 21");
  EXPECT_EQ(Text(14, 4, 16), "25.    PLAYER 25");
  EXPECT_EQ(Row(15), std::string(80, ' '));
  EXPECT_TRUE(line->incoming.empty());
}

// The file holds 100 points for record 2 and the caller brings 9,000, which beats both the other
// player's 500 and the all-time score of 0. One call must therefore change the file, the ranking
// and the champion line.
TEST_F(ScoreCardTest, SavesTheCallersRecordFirst) {
  WritePlayers({Player("OTHER", 500), Player("ME", 100)});
  PlayerRecord me = Player("ME", 9000);
  line->Type("x");
  ShowScoreCard(s, files, champion, me, 2);
  // The saved score is listed and has taken the all-time title.
  EXPECT_EQ(Text(10, 4, 9), " 1.    ME");
  EXPECT_EQ(TrimRight(champion.allTimeName), "ME");
  std::string allTime = "All Time Champion is ME with 9,000";
  EXPECT_EQ(Text(3, 23, static_cast<int>(allTime.size())), allTime);
  std::string bytes = FileBytes(files.scoreFile);
  // Still two records, so the save replaced record 2 and did not append a third. Record 2 starts
  // one record size into the file.
  ASSERT_EQ(bytes.size(), 2 * PlayerRecord::kSize);
  EXPECT_EQ(PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + PlayerRecord::kSize), me);
}

}  // namespace
}  // namespace kv
