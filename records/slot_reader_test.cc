// Passes over the whole score file read it in blocks of many records: records on either
// side of a block's edge, a record cut short there, and reads out of file order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/shared_file.h"
#include "records/monthly_maintenance.h"
#include "records/score_file.h"
#include "records/testing/record_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace testing_records;

// Slots are numbered from 1, so a block ends at slot kBlock and the next starts at kBlock + 1.
// Sizes and slots below are relative to this value, which keeps them on the edges if the block
// size changes.
constexpr int64_t kBlock = PlayerSlotReader::kBlockRecords;

PlayerRecord SlotPlayer(int64_t slot, int64_t points) {
  PlayerRecord r = Player("PLAYER " + std::to_string(slot), points);
  r.daysPlayed = static_cast<int16_t>(slot % 30 + 1);
  return r;
}

class SlotReaderTest : public RecordsTest {
 protected:
  // Records 1..n with score(slot) points each, then `tail` bytes.
  void WritePlayers(int64_t n, int64_t (*score)(int64_t), const std::string& tail = "") {
    std::string bytes;
    for (int64_t i = 1; i <= n; ++i) bytes += Encoded(SlotPlayer(i, score(i)));
    std::ofstream(files.scoreFile, std::ios::binary | std::ios::trunc) << bytes << tail;
  }

};

int64_t ByTens(int64_t slot) { return slot * 10; }
int64_t Flat(int64_t) { return 100; }

TEST_F(SlotReaderTest, TheLookupFindsCallersOnBothSidesOfABlocksEdge) {
  const int64_t n = 3 * kBlock + 5;
  WritePlayers(n, ByTens);
  for (int64_t slot : {int64_t{1}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, 2 * kBlock + 1, 3 * kBlock, n}) {
    SCOPED_TRACE(slot);
    PlayerLookup l = FindOrCreatePlayer(s, files, "player " + std::to_string(slot), Day(1993, 3, 10), 10);
    EXPECT_EQ(l.recordNumber, slot);
    EXPECT_EQ(l.record, SlotPlayer(slot, slot * 10));
  }
  PlayerLookup fresh = FindOrCreatePlayer(s, files, "Nobody Yet", Day(1993, 3, 10), 10);
  EXPECT_EQ(fresh.recordNumber, n + 1);
  EXPECT_EQ(fs::file_size(files.scoreFile), static_cast<uintmax_t>(n + 1) * PlayerRecord::kSize);
}

TEST_F(SlotReaderTest, RecordsReadInAnyOrderAndPastTheEndAsBlanks) {
  // The file ends 40 bytes into the first record of the second block.
  const std::string cut = Encoded(SlotPlayer(kBlock + 1, 7)).substr(0, 40);
  WritePlayers(kBlock, ByTens, cut);
  SharedFile f(files.scoreFile, Access::Read, Share::None);
  PlayerSlotReader reader(s, f);
  const auto blank = PlayerRecord{}.Encode();

  for (int64_t slot : {kBlock, int64_t{1}, kBlock - 1, int64_t{2}, kBlock}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(reader.Record(slot), SlotPlayer(slot, slot * 10));
  }
  const uint8_t* part = reader.Bytes(kBlock + 1);
  std::string want = cut + std::string(reinterpret_cast<const char*>(blank.data()) + 40, blank.size() - 40);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(part), PlayerRecord::kSize), want);
  EXPECT_EQ(reader.Record(kBlock + 2), PlayerRecord::Decode(blank.data()));
  EXPECT_EQ(reader.Record(1), SlotPlayer(1, 10));  // back to the first block after the end
}

TEST_F(SlotReaderTest, TheRolloverComparesScoresAcrossBlocks) {
  struct Case {
    int64_t best;     // the slot given the top score
    int64_t tiedAt;   // a later slot with the same score; 0: none
  } cases[] = {{kBlock + 1, 0}, {2 * kBlock, 2 * kBlock + 3}, {3, kBlock + 3}, {2 * kBlock + 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.best);
    std::string bytes;
    for (int64_t i = 1; i <= 2 * kBlock + 4; ++i) {
      int64_t points = (i == c.best || i == c.tiedAt) ? 9000 : Flat(i);
      bytes += Encoded(SlotPlayer(i, points));
    }
    std::ofstream(files.scoreFile, std::ios::binary | std::ios::trunc) << bytes;
    ChampionRecord old;
    old.monthChampName = PadField("No Champ", 30);
    old.gameMonthDate = "03-01-1993";
    old.allTimeName = PadField("Nobody", 30);
    old.lastCheckDay = 31;
    auto b = old.Encode();
    std::ofstream(files.championFile, std::ios::binary | std::ios::trunc)
        << std::string(reinterpret_cast<const char*>(b.data()), b.size());

    ChampionRecord champion;
    ASSERT_TRUE(MonthlyMaintenance(s, files, Day(1993, 4, 2), champion));
    EXPECT_EQ(champion.monthChampName, PadField("PLAYER " + std::to_string(c.best), 30));
    EXPECT_EQ(champion.monthChampScore, FixedPoints::FromPoints(9000));
    EXPECT_FALSE(fs::exists(files.scoreFile));
  }
}

}  // namespace
}  // namespace kv
