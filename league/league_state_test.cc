#include "league/league_state.h"

#include <gtest/gtest.h>

#include "league/league_files.h"

namespace kv {
namespace {

const FtnAddress kMember{21, 3, 101, 0};
const FtnAddress kPoint{21, 3, 101, 4};
constexpr int64_t kNow = 1773576000;  // 2026-03-15 12:00 UTC

TEST(LeagueStateTest, TheStateReadsBackAsItWasWritten) {
  LeagueState s;
  s.lastSequence = 1773576000123;
  s.See(kMember, 17);
  s.See(kPoint, 18446744073709551615ULL);
  s.sent["table:21:3/101"] = std::string(64, 'a');
  s.sent["standings:2026-03"] = std::string(64, 'b');
  const std::string text = s.Text();
  EXPECT_EQ(text,
            "last 1773576000123\n"
            "seen 21:3/101 17\n"
            "seen 21:3/101.4 18446744073709551615\n"
            "sent standings:2026-03 " + std::string(64, 'b') + "\n"
            "sent table:21:3/101 " + std::string(64, 'a') + "\n");
  const LeagueState back = ParseLeagueState(text);
  EXPECT_EQ(back.Text(), text);
  EXPECT_EQ(ParseLeagueState("").Text(), "last 0\n");
  EXPECT_EQ(ParseLeagueState("last 5\n\n\nseen 21:3/101 2\n").Seen(kMember), 2u) << "blank lines are skipped";
}

TEST(LeagueStateTest, ADamagedLineIsNamed) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"last\n", "KESTOVAN.LGS line 1 is damaged"},
      {"last 1\nseen 21:3 5\n", "KESTOVAN.LGS line 2 is damaged"},
      {"last 1\nseen 21:3/101\n", "KESTOVAN.LGS line 2 is damaged"},
      {"last 1\n\nsent table\n", "KESTOVAN.LGS line 3 is damaged"},
      {"first 1\n", "KESTOVAN.LGS line 1 is damaged"},
      {"   \n", "KESTOVAN.LGS line 1 is damaged"},
  };
  for (const auto& c : cases) {
    try {
      ParseLeagueState(c.text);
      ADD_FAILURE() << c.text << " was taken";
    } catch (const LeagueError& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.text;
    }
  }
}

TEST(LeagueStateTest, SequencesFollowTheClockAndNeverRepeat) {
  LeagueState s;
  EXPECT_EQ(s.NextSequence(kNow), 1773576000000u);
  EXPECT_EQ(s.NextSequence(kNow), 1773576000001u) << "the clock has not moved on";
  EXPECT_EQ(s.NextSequence(kNow + 1), 1773576001000u);
  EXPECT_EQ(s.NextSequence(kNow - 3600), 1773576001001u) << "a clock set back";
  s.See(kMember, 10);
  s.See(kMember, 4);
  EXPECT_EQ(s.Seen(kMember), 10u) << "an older number leaves the newer";
  EXPECT_EQ(s.Seen(kPoint), 0u);
}

TEST(LeagueStateTest, NumbersMoreThanADayAheadAreForgotten) {
  EXPECT_EQ(SequenceLimit(kNow), 1773576000000u + 86'400'000u);
  EXPECT_EQ(SequenceLimit(-5), 86'400'000u);
  LeagueState s;
  s.lastSequence = SequenceLimit(kNow) + 1;
  s.See(kMember, SequenceLimit(kNow));
  s.See(kPoint, 18446744073709551615ULL);
  const auto forgotten = s.ForgetSequencesAhead(kNow);
  ASSERT_EQ(forgotten.size(), 1u);
  EXPECT_EQ(forgotten[0].first, kPoint);
  EXPECT_EQ(forgotten[0].second, 18446744073709551615ULL);
  EXPECT_EQ(s.Seen(kPoint), 0u);
  EXPECT_EQ(s.Seen(kMember), SequenceLimit(kNow)) << "the limit itself is kept";
  EXPECT_EQ(s.lastSequence, 0u);
}

TEST(LeagueStateTest, DigestsOfStandingsOfLongGoneMonthsAreForgotten) {
  LeagueState s;
  for (const char* what : {"standings:2025-12", "standings:2026-01", "standings:2026-02", "standings:bad", "table",
                           "table:21:3/101"})
    s.sent[what] = "d";
  s.ForgetMonthsBefore(MonthOf(2026, 3));
  std::vector<std::string> kept;
  for (const auto& [what, digest] : s.sent) kept.push_back(what);
  EXPECT_EQ(kept, (std::vector<std::string>{"standings:2026-01", "standings:2026-02", "standings:bad", "table",
                                            "table:21:3/101"}));
}

TEST(LeagueStateTest, TheContentDigestLeavesOutSequenceAndTime) {
  LeaguePacket p;
  p.league = "KPL";
  p.from = kMember;
  p.month = MonthOf(2026, 3);
  p.sequence = 1;
  p.created = 2;
  p.rows = {{kMember, "ANN", FixedPoints::FromPoints(200), 1, 5}};
  LeaguePacket later = p;
  later.sequence = 99;
  later.created = 100;
  EXPECT_EQ(ContentDigest(p), ContentDigest(later));
  EXPECT_EQ(ContentDigest(p).size(), 64u);
  later.rows[0].hands = 6;
  EXPECT_NE(ContentDigest(p), ContentDigest(later));
}

}  // namespace
}  // namespace kv
