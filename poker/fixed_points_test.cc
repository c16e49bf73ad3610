/*
 * Checks rounding, text, storage and arithmetic of FixedPoints on raw values, where 10,000 stands
 * for one point. Ties and the ends of the 64-bit range get the most attention, since rounding and
 * overflow would go wrong there first.
 */
#include "poker/fixed_points.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace kv {
namespace {

TEST(FixedPoints, WholePointsRoundHalfToEven) {
  // 15000 is 1.5 and goes up to 2, while 25000 is 2.5 and goes down to 2. The largest value leaves
  // a remainder of 5807, over half, so its whole part ending in 477 becomes 478.
  struct Case {
    int64_t raw;
    int64_t whole;
  } cases[] = {
      {0, 0},           {2000000, 200},  {4999, 0},         {5000, 0},        {5001, 1},
      {15000, 2},       {25000, 2},      {25001, 3},        {34999, 3},       {-5000, 0},
      {-15000, -2},     {-25000, -2},    {-25001, -3},      {-4999, 0},
      {std::numeric_limits<int64_t>::max(), 922337203685478},
      {std::numeric_limits<int64_t>::min(), -922337203685478},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(FixedPoints{c.raw}.WholePoints(), c.whole);
  }
}

TEST(FixedPoints, DigitsTextHasNoGrouping) {
  EXPECT_EQ(FixedPoints::FromPoints(1234567).DigitsText(), "1234567");
  EXPECT_EQ(FixedPoints{}.DigitsText(), "0");
  EXPECT_EQ(FixedPoints::FromPoints(-42).DigitsText(), "-42");
  // 12.5 points is a tie, and 12 is the even neighbour.
  EXPECT_EQ(FixedPoints{125000}.DigitsText(), "12");
}

TEST(FixedPoints, FromTextRoundsToFourPlaces) {
  EXPECT_EQ(FixedPoints::FromText("200").raw, 2000000);
  // Ties go to even here too: 123456.5 gives 123456, and 123457.5 on the next line gives 123458.
  EXPECT_EQ(FixedPoints::FromText("12.34565").raw, 123456);
  EXPECT_EQ(FixedPoints::FromText("12.34575").raw, 123458);
  EXPECT_EQ(FixedPoints::FromText("1E2").raw, 1000000);
  EXPECT_EQ(FixedPoints::FromText("F").raw, 0);
  EXPECT_EQ(FixedPoints::FromText(" 5 0").raw, 500000);
  EXPECT_EQ(FixedPoints::FromText("0.00004").raw, 0);
  // Too large for 64 bits, the entry stops at the maximum and does not wrap.
  EXPECT_EQ(FixedPoints::FromText("1E30").raw, std::numeric_limits<int64_t>::max());
}

TEST(FixedPoints, StoredLittleEndianInEightBytes) {
  std::array<uint8_t, 8> b{};
  StoreFixedPoints(FixedPoints::FromPoints(200), b.data());
  // 200 points are raw 2,000,000, or 0x1E8480, stored lowest byte first.
  EXPECT_EQ(b, (std::array<uint8_t, 8>{0x80, 0x84, 0x1E, 0, 0, 0, 0, 0}));
  StoreFixedPoints(FixedPoints{-1}, b.data());
  EXPECT_EQ(b, (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-2000000}, std::numeric_limits<int64_t>::min(),
                    std::numeric_limits<int64_t>::max(), int64_t{0x0102030405060708}}) {
    StoreFixedPoints(FixedPoints{v}, b.data());
    EXPECT_EQ(LoadFixedPoints(b.data()).raw, v);
  }
  StoreFixedPoints(FixedPoints{0x0102030405060708}, b.data());
  EXPECT_EQ(b, (std::array<uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(FixedPoints, ArithmeticIsExact) {
  FixedPoints score = FixedPoints::FromPoints(200);
  FixedPoints wager = FixedPoints::FromText("0.0001");
  // 2,000,000 + 3 - 1, with no rounding of the smallest step.
  EXPECT_EQ((score + wager * 3 - wager).raw, 2000002);
  EXPECT_LT(wager, score);
}

}  // namespace
}  // namespace kv
