/*
 * Checks the ranking against real files in a temporary directory, and the text functions against
 * fixed values. The fixture's Rank writes the given bytes over the same file and ranks them, so a
 * test can call it repeatedly with whole, cut or empty contents. Files are built by joining
 * Encoded records, which makes a record's place in the string its record number.
 */
#include "scores/ranking.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "door/calendar.h"
#include "door/output.h"
#include "records/player_record.h"
#include "records/score_file.h"
#include "platform/testing/temp_dir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The bytes of one record as they stand in the score file, 87 of them. Tests vary the name and
// score; the other fields set here are fixed.
std::string Encoded(const std::string& name, int64_t points) {
  PlayerRecord r;
  r.name = name;
  r.score = FixedPoints::FromPoints(points);
  r.lastPlayed = "03-10-1993";
  r.dayMarks = std::string(31, 'O');
  auto b = r.Encode();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

class RankingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path().string();
    s.display.localMode = true;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary, so it is flushed and closed at the end of its statement. That has
  // to happen before SharedFile opens the same path with Share::None. Truncation keeps bytes of an
  // earlier, longer call out of the next one.
  PlayerRanking Rank(const std::string& bytes) {
    std::string path = dir_ + "/KESTOVAN.DAT";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    SharedFile f(path, Access::ReadWrite, Share::None);
    PlayerRanking r = RankPlayers(s, f);
    return r;
  }

  ScopedTempDir tmp_{"kv_rank"};
  std::string dir_;
  DoorSession s;
};

// The pairs 43 / 44 and 130 / 131 stand on both sides of a rounding step: half of 87 is 43.5. The
// last cases check the cap, with 40,000 records' worth of bytes counted as 32,767, and a negative
// length.
TEST(ScoreRecordCount, RoundsTheLengthToTheNearestRecord) {
  struct Case {
    int64_t length;
    int count;
  } cases[] = {{0, 0}, {43, 0}, {44, 1}, {87, 1}, {130, 1}, {131, 2}, {87 * 500, 500},
               {87LL * 32767, 32767}, {87LL * 40000, 32767}, {-5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(ScoreRecordCount(c.length), c.count);
  }
}

TEST_F(RankingTest, BestFirstAndEqualScoresInFileOrder) {
  PlayerRanking r = Rank(Encoded("A", 100) + Encoded("B", 300) + Encoded("C", 100) + Encoded("D", 300) +
                         Encoded("E", -20) + Encoded("F", 150));
  std::vector<int> order;
  for (const auto& e : r) order.push_back(e.recordNumber);
  // Records 2 and 4 share 300 points and records 1 and 3 share 100, so both pairs must come out in
  // file order. The negative score of record 5 goes last.
  EXPECT_EQ(order, (std::vector<int>{2, 4, 6, 1, 3, 5}));
  EXPECT_EQ(r[0].score, FixedPoints::FromPoints(300));
  EXPECT_EQ(r[5].score, FixedPoints::FromPoints(-20));
}

TEST_F(RankingTest, AnEmptyOrMissingFileRanksNobody) {
  EXPECT_TRUE(Rank("").empty());
  // Five bytes are less than half a record: (5 + 43) / 87 = 0, so nothing is read.
  EXPECT_TRUE(Rank("short").empty());
}

TEST_F(RankingTest, ARecordMoreThanHalfThereCountsWithItsMissingBytesBlank) {
  std::string partial = Encoded("LATE", 200);
  // 44 bytes: name and score are there; the rest reads as zeros and blanks.
  PlayerRanking r = Rank(Encoded("A", 100) + partial.substr(0, 44));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (RankEntry{2, FixedPoints::FromPoints(200)}));
  // With 43 bytes or fewer the record does not count at all.
  r = Rank(Encoded("A", 100) + partial.substr(0, 43));
  // The file now has 87 + 43 = 130 bytes, one short of the 131 at which a second record counts.
  EXPECT_EQ(r.size(), 1u);
}

TEST_F(RankingTest, AFileCutAtAnyLengthIsRankedFromWhatIsThere) {
  const std::string full = Encoded("A", 100) + Encoded("B", 300) + Encoded("C", 200);
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    PlayerRanking r = Rank(full.substr(0, length));
    // The same rounding as in ScoreRecordCount, written out with its numbers. The loop runs from 0
    // to 261 bytes, so cuts fall at each byte of a record, inside the score as well; there the
    // value is unknown and just the order is checked.
    ASSERT_EQ(r.size(), (length + 43) / 87);
    for (size_t i = 1; i < r.size(); ++i) EXPECT_GE(r[i - 1].score, r[i].score);
  }
}

TEST_F(RankingTest, AFullMonthOfCallersIsRankedWhole) {
  std::mt19937 rng(7);
  std::string bytes;
  const int n = 32767;
  bytes.reserve(static_cast<size_t>(n) * PlayerRecord::kSize);
  // Scores run from 0 to 499, so 32,767 records must contain many ties, which the order check
  // below needs. The fixed seed gives the same file on each run.
  for (int i = 0; i < n; ++i) bytes += Encoded("CALLER", static_cast<int64_t>(rng() % 500));
  PlayerRanking r = Rank(bytes);
  ASSERT_EQ(r.size(), static_cast<size_t>(n));
  // One element more than there are records, because record numbers start at 1. With n entries,
  // all in range and none seen twice, the ranking must hold each record exactly once.
  std::vector<bool> seen(n + 1, false);
  for (size_t i = 0; i < r.size(); ++i) {
    ASSERT_GE(r[i].recordNumber, 1);
    ASSERT_LE(r[i].recordNumber, n);
    ASSERT_FALSE(seen[r[i].recordNumber]);
    seen[r[i].recordNumber] = true;
    if (i > 0) {
      ASSERT_GE(r[i - 1].score, r[i].score);
      if (r[i - 1].score == r[i].score) {
        ASSERT_LT(r[i - 1].recordNumber, r[i].recordNumber);
      }
    }
  }
}

// A raw value holds 10,000 units to the point, so 10000000 is 1,000 points. The largest raw value
// is 922,337,203,685,477.5807 points and checks that rounding up to 478 at the end does not
// overflow.
TEST(ScoreText, GroupsWholePointsByThousands) {
  struct Case {
    int64_t raw;
    const char* text;
  } cases[] = {
      {0, "0"},
      {9990000, "999"},
      {10000000, "1,000"},
      {12345670000, "1,234,567"},
      {1234560000, "123,456"},
      {125000, "12"},  // half a point rounds to the even whole number
      {135000, "14"},
      {-12340000, "-1,234"},
      {-1230000, "-123"},
      {std::numeric_limits<int64_t>::max(), "922,337,203,685,478"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(ScoreText(FixedPoints{c.raw}), c.text);
  }
}

TEST(CentredStart, RoundsHalvesToTheEvenColumn) {
  EXPECT_EQ(CentredStart(34), 23);
  EXPECT_EQ(CentredStart(41), 20);  // 19.5
  EXPECT_EQ(CentredStart(43), 18);  // 18.5
  EXPECT_EQ(CentredStart(39), 20);  // 20.5
  EXPECT_EQ(CentredStart(80), 0);
  EXPECT_EQ(CentredStart(85), -2);  // -2.5
  EXPECT_EQ(CentredStart(87), -4);  // -3.5
  // A 6-character name with a score of 0 on the all-time line: L = 34.
  EXPECT_EQ(ChampionLineStart("  NOBODY    ", FixedPoints{}, true), 23);
  // Six characters of name, one of score and 30 fixed make 37, and (80 - 37) / 2 is 21.5, which
  // goes to the even 22.
  EXPECT_EQ(ChampionLineStart("NOBODY", FixedPoints{}, false), 22);  // 21.5
}

TEST(RowTexts, RankAndLastPlayed) {
  EXPECT_EQ(RankText(1), " 1.    ");
  EXPECT_EQ(RankText(9), " 9.    ");
  EXPECT_EQ(RankText(10), "10.    ");
  EXPECT_EQ(RankText(99), "99.    ");
  EXPECT_EQ(RankText(100), "100.    ");
  EXPECT_EQ(LastPlayedText("05-22-1993"), std::string(9, ' ') + "22nd");
  EXPECT_EQ(LastPlayedText("05-03-1993"), std::string(10, ' ') + "3rd");
  EXPECT_EQ(LastPlayedText("05-31-1993"), std::string(9, ' ') + "31st");
  EXPECT_EQ(LastPlayedText("05-11-1993"), std::string(9, ' ') + "11th");
  // There is no 40th day: the day text is empty and the nine blanks in front of it are what
  // remains.
  EXPECT_EQ(LastPlayedText("05-40-1993"), std::string(9, ' '));
  // No day in the date: today's is shown.
  std::string today = OrdinalDay(0);
  EXPECT_EQ(LastPlayedText("          "), std::string(today.size() == 3 ? 10 : 9, ' ') + today);
  EXPECT_EQ(LastPlayedText(""), std::string(today.size() == 3 ? 10 : 9, ' ') + today);
  EXPECT_EQ(RightAlign("12", 5), "   12");
  EXPECT_EQ(RightAlign("123456", 5), "123456");
}

}  // namespace
}  // namespace kv
