#include "league/league_bulletins.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(LeagueRowTest, EveryScoreAPacketCanHoldFitsItsColumnAndTheRowKeepsItsWidth) {
  LeaguePacket t;
  const FtnAddress board{21, 3, 101, 0};
  t.boards = {{board, "A Board Name Of Thirty Letters"}};
  const struct {
    int64_t raw;
    const char* text;
  } cases[] = {
      {3000000, "     1.    ANN                   A Board Name Of            300       2      20"},
      {99'999'999'990'000LL, "     1.    ANN                   A Board Name Of  9,999,999,999       2      20"},
      {100'000'000'000'000LL, "     1.    ANN                   A Board Name Of 10,000,000,000       2      20"},
      {1'000'000'000'000'000LL, "     1.    ANN                   A Board Name O 100,000,000,000       2      20"},
      {-1'000'000'000'000'000LL, "     1.    ANN                   A Board Name  -100,000,000,000       2      20"},
  };
  for (const auto& c : cases) {
    const LeagueRow row{board, "ANN", FixedPoints{c.raw}, 2, 20};
    const LeagueRowColumns parts = LeagueRowParts(t, 1, row);
    EXPECT_EQ(parts.Text(), c.text);
    EXPECT_EQ(parts.lead.size() + parts.rank.size() + parts.name.size(), 32u);
    EXPECT_EQ(parts.board.size() + parts.score.size(), 31u);
    EXPECT_EQ(parts.score.front(), ' ');
  }
}

}  // namespace
}  // namespace kv
