/*
 * Pins the stored layout of the player and champion records, and the text helpers behind them.
 * Full records are compared with bytes written out by hand, random bytes are decoded and encoded
 * back, and both records are cut at every length to check the filler. NamesPrintable gives the
 * expected bytes wherever a name has passed through Decode. The random generators have fixed
 * seeds, so a failure repeats.
 */
#include "records/player_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "records/champion_record.h"

namespace kv {
namespace {

std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

PlayerRecord Sample() {
  PlayerRecord r;
  r.name = "JOHN SMITH";
  // Five different low bytes, so that a wrong byte order or a shifted offset shows in the
  // encoding.
  r.score = FixedPoints{0x0000000102030405};
  r.daysPlayed = 3;
  r.handsLeft = -2;
  r.handsPlayed = 0x1234;
  r.extraDaysToday = 1;
  r.lastPlayed = "03-15-1994";
  r.dayMarks = "XXOOOOOOOOOOOOXOOOOOOOOOOOOOOOO";
  return r;
}

TEST(PlayerRecord, EncodesEveryFieldAtItsOffset) {
  auto b = Sample().Encode();
  std::string expected = "JOHN SMITH" + std::string(20, ' ');
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  expected += std::string("\x05\x04\x03\x02\x01\x00\x00\x00", 8);
  expected += std::string("\x03\x00", 2);
  // handsLeft is -2, that is 0xFFFE in two's complement, stored low byte first.
  expected += std::string("\xFE\xFF", 2);
  expected += std::string("\x34\x12", 2);
  expected += std::string("\x01\x00", 2);
  expected += "03-15-1994";
  expected += "XXOOOOOOOOOOOOXOOOOOOOOOOOOOOOO";
  ASSERT_EQ(expected.size(), PlayerRecord::kSize);
  EXPECT_EQ(Bytes(b.data(), b.size()), expected);
}

TEST(PlayerRecord, TextIsCutAndPaddedToItsField) {
  PlayerRecord r = Sample();
  // Five letters more than the field holds; uncut, they would land on bytes 30 to 34, inside the
  // score.
  r.name = std::string(35, 'A');
  r.lastPlayed = "1-2";
  r.dayMarks = "";
  auto b = r.Encode();
  EXPECT_EQ(Bytes(&b[0], 30), std::string(30, 'A'));
  EXPECT_EQ(b[30], 0x05);  // the score is not overwritten by the long name
  EXPECT_EQ(Bytes(&b[46], 10), "1-2       ");
  EXPECT_EQ(Bytes(&b[56], 31), std::string(31, ' '));
}

// The bytes a decoded record gives back: the name's control bytes are blanks.
template <size_t N>
std::array<uint8_t, N> NamesPrintable(std::array<uint8_t, N> b, std::initializer_list<size_t> nameAt) {
  // nameAt lists where each 30-byte name starts. Bytes from 128 up are left alone, as they are
  // text in code page 437.
  for (size_t at : nameAt) {
    for (size_t i = at; i < at + 30; ++i) {
      if (b[i] < 32 || b[i] == 127) b[i] = ' ';
    }
  }
  return b;
}

TEST(PlayerRecord, DecodeKeepsEveryByte) {
  // Whatever the bytes, decoding never fails and encoding gives them back unchanged, but
  // for the name's terminal codes, which read as blanks.
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    std::array<uint8_t, PlayerRecord::kSize> raw{};
    for (auto& x : raw) x = static_cast<uint8_t>(rng());
    // The first two rounds swap the random bytes for the extremes: all zeros, where the name turns
    // into blanks, and all 0xFF, which is no control byte and comes back unchanged.
    if (round == 0) raw.fill(0);
    if (round == 1) raw.fill(0xFF);
    PlayerRecord r = PlayerRecord::Decode(raw.data());
    EXPECT_EQ(r.name.size(), 30u);
    EXPECT_EQ(r.lastPlayed.size(), 10u);
    EXPECT_EQ(r.dayMarks.size(), 31u);
    EXPECT_EQ(r.Encode(), NamesPrintable(raw, {0}));
  }
  std::array<uint8_t, PlayerRecord::kSize> ff;
  ff.fill(0xFF);
  PlayerRecord r = PlayerRecord::Decode(ff.data());
  EXPECT_EQ(r.score.raw, -1);
  EXPECT_EQ(r.daysPlayed, -1);
  EXPECT_EQ(r.extraDaysToday, -1);
}

TEST(PlayerRecord, PartialRecordsReadAsBlanksAndZeros) {
  auto full = Sample().Encode();
  // Runs from 0, where nothing was read, up to and including 87, where nothing is missing.
  for (size_t got = 0; got <= PlayerRecord::kSize; ++got) {
    SCOPED_TRACE(got);
    PlayerRecord r = DecodePartialPlayer(full.data(), got);
    auto b = r.Encode();
    for (size_t i = 0; i < PlayerRecord::kSize; ++i) {
      // Bytes 30 to 45 are the score and the four 16-bit numbers; the rest is text. With got at
      // 31, byte 30 keeps its value, 31 to 45 are zeros and 46 onwards are blanks.
      bool text = i < 30 || i >= 46;
      uint8_t missing = text ? ' ' : 0;
      ASSERT_EQ(b[i], i < got ? full[i] : missing) << "byte " << i;
    }
  }
}

TEST(ChampionRecord, EncodesEveryFieldAtItsOffset) {
  ChampionRecord c;
  c.monthChampName = "No Champ";
  c.monthChampScore = FixedPoints::FromPoints(5000);
  c.gameMonthDate = "03-01-1993";
  c.reserved = 7;
  c.allTimeName = "Nobody";
  c.allTimeScore = FixedPoints{-1};
  c.lastCheckDay = 17;
  auto b = c.Encode();
  std::string expected = "No Champ" + std::string(22, ' ');
  // 5000 points at 10,000 units each make 0x02FAF080, low byte first.
  expected += std::string("\x80\xF0\xFA\x02\x00\x00\x00\x00", 8);  // 50,000,000
  expected += "03-01-1993";
  expected += std::string("\x07\x00", 2);
  expected += "Nobody" + std::string(24, ' ');
  expected += std::string(8, '\xFF');
  expected += std::string("\x11\x00", 2);
  ASSERT_EQ(expected.size(), ChampionRecord::kSize);
  EXPECT_EQ(Bytes(b.data(), b.size()), expected);
  EXPECT_EQ(ChampionRecord::Decode(b.data()).Encode(), b);
}

TEST(ChampionRecord, DecodeKeepsEveryByteAndPartialReadsAreBlank) {
  std::mt19937 rng(99);
  std::array<uint8_t, ChampionRecord::kSize> raw{};
  for (auto& x : raw) x = static_cast<uint8_t>(rng());
  EXPECT_EQ(ChampionRecord::Decode(raw.data()).Encode(), NamesPrintable(raw, {0, 50}));
  // From here raw holds printable names, so the loop can compare the kept bytes directly instead
  // of allowing for blanked ones.
  raw = NamesPrintable(raw, {0, 50});
  for (size_t got = 0; got <= ChampionRecord::kSize; ++got) {
    SCOPED_TRACE(got);
    auto b = DecodePartialChampion(raw.data(), got).Encode();
    for (size_t i = 0; i < ChampionRecord::kSize; ++i) {
      // Text is the two names at 0 and 50 and the date at 38. The gaps are the numbers: 30 to 37,
      // 48 to 49 and 80 to 89.
      bool text = i < 30 || (i >= 38 && i < 48) || (i >= 50 && i < 80);
      uint8_t missing = text ? ' ' : 0;
      ASSERT_EQ(b[i], i < got ? raw[i] : missing) << "byte " << i;
    }
  }
}

TEST(TextFields, TrimPadAndUpperCase) {
  EXPECT_EQ(PadField("AB", 4), "AB  ");
  EXPECT_EQ(PadField("ABCDEF", 4), "ABCD");
  EXPECT_EQ(TrimRight("  A B  "), "  A B");
  EXPECT_EQ(TrimRight("    "), "");
  EXPECT_EQ(Trim("  A B  "), "A B");
  EXPECT_EQ(Trim(""), "");
  // Only the blank is trimmed; other control bytes are text.
  EXPECT_EQ(Trim(std::string_view("\tA\0 ", 4)), std::string("\tA\0", 3));
  // The byte 0x84, above the ASCII range, has to pass through unchanged while the z after it is
  // raised.
  EXPECT_EQ(UpperCase("john o'neil \x84z"), "JOHN O'NEIL \x84Z");
}

}  // namespace
}  // namespace kv
