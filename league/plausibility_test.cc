#include "league/plausibility.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "platform/testing/test_name.h"

namespace kv {
namespace {

const FtnAddress kBoard{21, 3, 101, 0};

struct Case {
  const char* what;
  LeagueMonth month;
  int hubDay;         // the hub's day of the month; its month is March 2026
  BoardLimits limits;
  LeagueRow row;
  const char* error;  // "" when taken
};

// ctest lists a case by its words rather than its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

LeagueRow Row(const char* name, int64_t raw, int days, int hands) { return {kBoard, name, FixedPoints{raw}, days, hands}; }

const LeagueMonth kFeb = MonthOf(2026, 2), kMarch = MonthOf(2026, 3);
constexpr int64_t kPoint = FixedPoints::kScale;

class PlausibilityTest : public ::testing::TestWithParam<Case> {};

TEST_P(PlausibilityTest, OneRule) {
  const Case& c = GetParam();
  LeaguePacket p;
  p.from = kBoard;
  p.month = c.month;
  p.limits = c.limits;
  p.rows = {c.row};
  EXPECT_EQ(ImplausibleStandings(p, MonthSoFarAt(c.month, kMarch, c.hubDay)), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PlausibilityTest,
    ::testing::Values(
        Case{"a new record", kMarch, 1, {10, 0}, Row("NEW", 200 * kPoint, 1, 0), ""},
        Case{"201 before a hand", kMarch, 1, {10, 0}, Row("A", 200 * kPoint + 1, 1, 0),
             "score: 200.0001 points after 0 hands, more than play allows (200 x 4 to the power of the hands) (player A)"},
        Case{"four-fold a hand", kMarch, 1, {10, 0}, Row("A", 3200 * kPoint, 1, 2), ""},
        Case{"past four-fold", kMarch, 1, {10, 0}, Row("A", 3200 * kPoint + 1, 1, 2),
             "score: 3,200.0001 points after 2 hands, more than play allows (200 x 4 to the power of the hands) (player A)"},
        Case{"many hands saturate", kFeb, 1, {30, 0}, Row("A", std::numeric_limits<int64_t>::max() / 2, 28, 840), ""},
        Case{"negative", kMarch, 1, {10, 0}, Row("A", -kPoint, 1, 1), "score: a negative score, -1 points (player A)"},
        Case{"a unit below zero", kMarch, 1, {10, 0}, Row("A", -1, 1, 1),
             "score: a negative score, -0.0001 points (player A)"},
        Case{"the lowest score a packet holds", kMarch, 1, {10, 0}, Row("A", -1'000'000'000'000'000LL, 1, 1),
             "score: a negative score, -100,000,000,000 points (player A)"},
        Case{"days of February", kFeb, 15, {10, 3}, Row("A", 200 * kPoint, 29, 10),
             "days: 29 days played, and 2026-02 has 28 (player A)"},
        Case{"all of February", kFeb, 15, {10, 0}, Row("A", 200 * kPoint, 28, 280), ""},
        Case{"hands", kFeb, 15, {10, 0}, Row("A", 200 * kPoint, 2, 21), "hands: 21 hands in 2 days at 10 hands a day (player A)"},
        Case{"hands at 30 a day", kFeb, 15, {30, 0}, Row("A", 200 * kPoint, 2, 60), ""},
        Case{"days so far", kMarch, 3, {10, 0}, Row("A", 200 * kPoint, 5, 10),
             "days: 5 days played in the 4 days of 2026-03 begun so far, at most 1 a day (player A)"},
        Case{"days so far with extra days", kMarch, 3, {10, 1}, Row("A", 200 * kPoint, 8, 10), ""},
        Case{"past the extra days", kMarch, 3, {10, 1}, Row("A", 200 * kPoint, 9, 10),
             "days: 9 days played in the 4 days of 2026-03 begun so far, at most 2 a day (player A)"}),
    [](const ::testing::TestParamInfo<Case>& info) { return TestNameOf(info.param.what); });

TEST(PlausibilityTest, ANameTwiceFromOneBoardIsRefused) {
  LeaguePacket p;
  p.from = kBoard;
  p.month = kFeb;
  p.limits = BoardLimits{};
  p.rows = {Row("ANN", 200 * kPoint, 1, 1), Row("BOB", 200 * kPoint, 1, 1), Row("ANN", 100 * kPoint, 1, 1)};
  EXPECT_EQ(ImplausibleStandings(p, MonthSoFarAt(kFeb, kMarch, 1)), "names: the name is given twice (player ANN)");
}

TEST(PlausibilityTest, TheBoundGrowsFourFoldAndStopsAtTheLargestScore) {
  EXPECT_EQ(MostScoreAfter(0), FixedPoints::FromPoints(200));
  EXPECT_EQ(MostScoreAfter(1), FixedPoints::FromPoints(800));
  EXPECT_EQ(MostScoreAfter(10), FixedPoints::FromPoints(200LL << 20));
  EXPECT_EQ(MostScoreAfter(21).raw, 200LL * kPoint << 42);
  EXPECT_EQ(MostScoreAfter(22).raw, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(MostScoreAfter(1'000'000).raw, std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace kv
