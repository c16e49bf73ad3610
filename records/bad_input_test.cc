// Broken score and champion files, read the way the game reads them: cut short at every
// length, with garbage in any field, or nothing but noise. The lookup, the save and the
// monthly maintenance must give a sane result and never crash, and they must never change
// a record that is not theirs to change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "door/calendar.h"
#include "door/output.h"
#include "door/session_end.h"
#include "platform/shared_file.h"
#include "records/monthly_maintenance.h"
#include "records/score_file.h"
#include "records/testing/record_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace testing_records;

constexpr size_t kP = PlayerRecord::kSize;
constexpr size_t kC = ChampionRecord::kSize;

PlayerRecord DecodedPlayer(const std::string& bytes, size_t at = 0) {
  return PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}

std::string Noise(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  uint32_t x = seed;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// Bytes that turn up in broken files.
const char kGarbage[] = {'\0', '\xff', '\x80', '\n', '\x1a', 'X', ' '};

class BadRecordsTest : public RecordsTest {
 protected:
  // What any lookup must give, whatever the file held.
  void ExpectSaneLookup(const PlayerLookup& got, int64_t recordsBefore, const LocalTime& today) {
    EXPECT_GE(got.recordNumber, 1);
    EXPECT_LE(got.recordNumber, recordsBefore + 1);
    EXPECT_GE(got.missedDaysAvailable, 0);
    EXPECT_GE(got.aheadDaysAvailable, 0);
    EXPECT_LE(got.missedDaysAvailable + got.aheadDaysAvailable, DaysInMonth(today.year, today.month));
    EXPECT_LE(got.missedDaysAvailable, today.day);
    EXPECT_EQ(s.retryCount, 0);
  }

};

const LocalTime kToday = Day(1993, 3, 15);

TEST_F(BadRecordsTest, ScoreFileCutAtEveryLength) {
  const std::string full = Encoded(Player("ANN", 300)) + Encoded(Player("BOB", 400)) + Encoded(Player("CY", 500));
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string cut = full.substr(0, n);
    WriteBytes(files.scoreFile, cut);
    const int64_t whole = static_cast<int64_t>(n / kP);

    PlayerLookup got = FindOrCreatePlayer(s, files, "BOB", kToday, 10);
    ExpectSaneLookup(got, whole, kToday);
    const std::string after = FileBytes(files.scoreFile);
    if (whole >= 2) {
      // Found in its slot, which alone changes (a new playing day); a partial record after
      // it stays as it was.
      EXPECT_EQ(got.recordNumber, 2);
      EXPECT_EQ(got.record.score, FixedPoints::FromPoints(400));
      ASSERT_EQ(after.size(), cut.size());
      EXPECT_EQ(after.substr(0, kP), cut.substr(0, kP));
      EXPECT_EQ(after.substr(2 * kP), cut.substr(2 * kP));
      EXPECT_EQ(DecodedPlayer(after, kP), got.record);
    } else {
      // Not there: a new record takes the next whole slot, over any partial one.
      EXPECT_EQ(got.recordNumber, whole + 1);
      EXPECT_EQ(got.record.score, FixedPoints::FromPoints(200));
      ASSERT_EQ(after.size(), static_cast<size_t>(whole + 1) * kP);
      EXPECT_EQ(after.substr(0, whole * kP), cut.substr(0, whole * kP));
      EXPECT_EQ(DecodedPlayer(after, whole * kP), got.record);
    }

    // Saving writes that slot and no other byte.
    got.record.score = FixedPoints::FromPoints(777);
    ChampionRecord champion = Champion("03-01-1993", 15);
    WriteBytes(files.championFile, Encoded(champion));
    SavePlayer(s, files, got.record, got.recordNumber, champion);
    const std::string saved = FileBytes(files.scoreFile);
    const size_t at = static_cast<size_t>(got.recordNumber - 1) * kP;
    ASSERT_EQ(saved.size(), after.size());
    EXPECT_EQ(saved.substr(0, at), after.substr(0, at));
    EXPECT_EQ(saved.substr(at + kP), after.substr(at + kP));
    EXPECT_EQ(DecodedPlayer(saved, at).score, FixedPoints::FromPoints(777));
  }
}

TEST_F(BadRecordsTest, GarbageInAnyFieldOfAnotherRecordLeavesItAlone) {
  const std::string ann = Encoded(Player("ANN", 300));
  const std::string bob = Encoded(Player("BOB", 400));
  for (size_t offset = 0; offset < kP; ++offset) {
    for (char g : kGarbage) {
      SCOPED_TRACE("byte " + std::to_string(offset) + " = " + std::to_string(static_cast<uint8_t>(g)));
      std::string broken = ann;
      broken[offset] = g;
      WriteBytes(files.scoreFile, broken + bob);
      PlayerLookup got = FindOrCreatePlayer(s, files, "BOB", kToday, 10);
      ExpectSaneLookup(got, 2, kToday);
      EXPECT_EQ(got.recordNumber, 2);
      EXPECT_EQ(FileBytes(files.scoreFile).substr(0, kP), broken);
    }
  }
}

TEST_F(BadRecordsTest, GarbageInAnyFieldOfTheCallersOwnRecord) {
  for (const std::string& lastPlayed : {std::string("03-10-1993"), std::string("03-15-1993")}) {
    const std::string bob = Encoded(Player("BOB", 400, lastPlayed));
    const std::string cy = Encoded(Player("CY", 500));
    for (size_t offset = 0; offset < kP; ++offset) {
      for (char g : kGarbage) {
        SCOPED_TRACE(lastPlayed + ", byte " + std::to_string(offset) + " = " +
                     std::to_string(static_cast<uint8_t>(g)));
        std::string broken = bob;
        broken[offset] = g;
        WriteBytes(files.scoreFile, broken + cy);
        PlayerLookup got = FindOrCreatePlayer(s, files, "BOB", kToday, 10);
        ExpectSaneLookup(got, 2, kToday);
        const std::string after = FileBytes(files.scoreFile);
        // Whatever became of it, the other record is untouched, and the file holds whole
        // records only.
        EXPECT_EQ(after.substr(kP, kP), cy);
        EXPECT_EQ(after.size() % kP, 0u);
        if (got.recordNumber == 1) {
          // Either nothing was written, or what the lookup decided, byte for byte: garbage
          // that was read in goes out unchanged where the lookup did not set a field.
          const std::string slot = after.substr(0, kP);
          EXPECT_TRUE(slot == broken || slot == Encoded(got.record));
        } else {
          EXPECT_EQ(got.recordNumber, 3);
          EXPECT_EQ(after.substr(0, kP), broken);
        }
      }
    }
  }
}

TEST_F(BadRecordsTest, ScoreFileOfNoiseOnly) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::string noise = Noise(50 * kP + 13, seed);
    WriteBytes(files.scoreFile, noise);
    PlayerLookup got = FindOrCreatePlayer(s, files, "JOHN SMITH", kToday, 20);
    ExpectSaneLookup(got, 50, kToday);
    EXPECT_EQ(got.recordNumber, 51);
    const std::string after = FileBytes(files.scoreFile);
    EXPECT_EQ(after.substr(0, 50 * kP), noise.substr(0, 50 * kP));
    EXPECT_EQ(after.size(), 51 * kP);

    // A new month crowns the highest of the noisy scores, the first of equals.
    WriteBytes(files.championFile, Encoded(Champion("02-01-1993", 27)));
    int64_t best = 0;
    size_t bestAt = 0;
    for (size_t i = 0; i < 51; ++i) {
      const int64_t score = DecodedPlayer(after, i * kP).score.raw;
      if (i == 0 || score > best) {
        best = score;
        bestAt = i;
      }
    }
    ChampionRecord champion;
    EXPECT_TRUE(MonthlyMaintenance(s, files, kToday, champion));
    EXPECT_EQ(champion.monthChampScore.raw, best);
    // Control bytes of the noise read as blanks, as every name read back does.
    EXPECT_EQ(champion.monthChampName, PrintableName(after.substr(bestAt * kP, 30)));
    EXPECT_FALSE(fs::exists(files.scoreFile));
    EXPECT_EQ(FileBytes(files.championFile).size(), kC);
  }
}

TEST_F(BadRecordsTest, ExtremeScoresAreComparedWithoutOverflow) {
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  PlayerRecord low = Player("LOW", 0), high = Player("HIGH", 0), tie = Player("TIE", 0);
  low.score.raw = kMin;
  high.score.raw = kMax;
  tie.score.raw = kMax;
  WriteBytes(files.scoreFile, Encoded(low) + Encoded(high) + Encoded(tie));
  WriteBytes(files.championFile, Encoded(Champion("02-01-1993", 27)));
  ChampionRecord champion;
  EXPECT_TRUE(MonthlyMaintenance(s, files, kToday, champion));
  EXPECT_EQ(champion.monthChampScore.raw, kMax);
  EXPECT_EQ(champion.monthChampName, PadField("HIGH", 30));

  // The all-time title at the top of the range is never beaten, not even by an equal.
  champion.allTimeScore.raw = kMax;
  WriteBytes(files.championFile, Encoded(champion));
  UpdateAllTimeChampion(s, files, high, champion);
  EXPECT_EQ(FileBytes(files.championFile), Encoded(champion));
  EXPECT_EQ(champion.allTimeName, PadField("EVER BEST", 30));
}

// A champion file cut short has lost its month: that must not be taken for a new month,
// which would crown a champion in the middle of the month and delete every caller's
// scores. The file is whole again afterwards.
TEST_F(BadRecordsTest, ChampionFileCutAtEveryLengthKeepsTheScores) {
  const std::string scores = Encoded(Player("ANN", 300)) + Encoded(Player("BOB", 400));
  const std::string full = Encoded(Champion("03-01-1993", 14));
  for (size_t n = 0; n < kC; ++n) {
    SCOPED_TRACE(n);
    WriteBytes(files.scoreFile, scores);
    WriteBytes(files.championFile, full.substr(0, n));
    ChampionRecord champion;
    EXPECT_TRUE(MonthlyMaintenance(s, files, kToday, champion));
    EXPECT_EQ(FileBytes(files.scoreFile), scores);
    EXPECT_EQ(FileBytes(files.championFile).size(), kC);
    EXPECT_EQ(champion.lastCheckDay, 15);
  }
}

TEST_F(BadRecordsTest, ChampionFileWithGarbageInAnyField) {
  const std::string scores = Encoded(Player("ANN", 300)) + Encoded(Player("BOB", 400));
  const std::string good = Encoded(Champion("03-01-1993", 14));
  for (size_t offset = 0; offset < kC; ++offset) {
    for (char g : kGarbage) {
      SCOPED_TRACE("byte " + std::to_string(offset) + " = " + std::to_string(static_cast<uint8_t>(g)));
      std::string broken = good;
      broken[offset] = g;
      WriteBytes(files.scoreFile, scores);
      WriteBytes(files.championFile, broken);
      ChampionRecord champion;
      EXPECT_TRUE(MonthlyMaintenance(s, files, kToday, champion));
      const std::string after = FileBytes(files.championFile);
      ASSERT_EQ(after.size(), kC);
      const bool monthChanged = offset == 38 || offset == 39;  // the month digits of the date
      if (fs::exists(files.scoreFile)) {
        EXPECT_EQ(FileBytes(files.scoreFile), scores);
      } else {
        // Only a month that reads differently starts a new month.
        EXPECT_TRUE(monthChanged);
        EXPECT_EQ(champion.monthChampName, PadField("BOB", 30));
      }
      // The all-time fields and the spare word are carried as they were, the name made
      // printable.
      std::string carried = broken.substr(48, 40);
      carried.replace(2, 30, PrintableName(carried.substr(2, 30)));
      EXPECT_EQ(after.substr(48, 40), carried);
      EXPECT_EQ(champion.lastCheckDay, 15);

      // Saving a caller still updates the all-time title sanely.
      PlayerRecord r = Player("CY", 5000);
      UpdateAllTimeChampion(s, files, r, champion);
      EXPECT_EQ(FileBytes(files.championFile).size(), kC);
      EXPECT_GE(champion.allTimeScore, r.score);
    }
  }
}

// A month that is not 01 to 12 is no month: like a file cut short, it is taken for this
// one, and nothing is deleted.
TEST_F(BadRecordsTest, AnUnreadableMonthKeepsTheScores) {
  const std::string scores = Encoded(Player("ANN", 300)) + Encoded(Player("BOB", 400));
  const std::string good = Encoded(Champion("03-01-1993", 14));
  std::vector<std::string> broken;
  for (const char* date : {"xx-01-2026", "00-01-1993", "13-01-1993", "99-01-1993", " 4-01-1993", "4-01-1993 ",
                           "-4-01-1993", "\xff\xff-01-1993"}) {
    broken.push_back(good.substr(0, 38) + date + good.substr(48));
  }
  for (uint32_t seed = 1; seed <= 20; ++seed) broken.push_back(Noise(kC, seed));
  for (const std::string& chp : broken) {
    SCOPED_TRACE(testing::PrintToString(chp.substr(38, 10)));
    const bool noise = chp.substr(48, 40) != good.substr(48, 40);
    const int month = (chp[38] - '0') * 10 + (chp[39] - '0');
    if (noise && chp[38] >= '0' && chp[38] <= '9' && chp[39] >= '0' && chp[39] <= '9' && month >= 1 && month <= 12) {
      continue;  // noise that happens to spell a month is a month
    }
    WriteBytes(files.scoreFile, scores);
    WriteBytes(files.championFile, chp);
    ChampionRecord champion;
    EXPECT_TRUE(MonthlyMaintenance(s, files, kToday, champion));
    EXPECT_EQ(FileBytes(files.scoreFile), scores);
    EXPECT_EQ(champion.gameMonthDate, "03-01-1993");
    EXPECT_EQ(champion.lastCheckDay, 15);
    EXPECT_EQ(FileBytes(files.championFile), Encoded(champion));
  }
}

// A champion file that is there but cannot be read as one (a directory at its name) stops
// with the error report before anything is deleted.
TEST_F(BadRecordsTest, AChampionFileThatIsNoFileStopsBeforeDeletingAnything) {
  const std::string scores = Encoded(Player("ANN", 300));
  WriteBytes(files.scoreFile, scores);
  for (const std::string kind : {"directory", "FIFO", "dangling link"}) {
    SCOPED_TRACE(kind);
    if (kind == "directory") {
      fs::create_directory(files.championFile);
    } else if (kind == "FIFO") {
      ASSERT_EQ(mkfifo(files.championFile.c_str(), 0644), 0);  // an open for reading would wait forever
    } else {
      fs::create_symlink("nowhere", files.championFile);
    }
    DoorSession session;
    session.display.localMode = true;
    ChampionRecord champion;
    EXPECT_THROW(MonthlyMaintenance(session, files, kToday, champion), ProgramExit);
    EXPECT_EQ(FileBytes(files.scoreFile), scores);
    EXPECT_NE(FileBytes("KESTOVAN.ERR").find("ERROR 75 "), std::string::npos);
    fs::remove(files.championFile);
    fs::remove("KESTOVAN.ERR");
  }
}

TEST_F(BadRecordsTest, CallerWithoutANameIsStillOneRecord) {
  WriteBytes(files.scoreFile, Encoded(Player("ANN", 300)));
  PlayerLookup first = FindOrCreatePlayer(s, files, "", kToday, 10);
  ExpectSaneLookup(first, 1, kToday);
  EXPECT_EQ(first.recordNumber, 2);
  PlayerLookup again = FindOrCreatePlayer(s, files, "", kToday, 10);
  EXPECT_EQ(again.recordNumber, 2);
  EXPECT_EQ(FileBytes(files.scoreFile).size(), 2 * kP);
}

}  // namespace
}  // namespace kv
