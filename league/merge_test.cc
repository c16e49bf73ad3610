/*
 * Tests the merge through what Table returns: packets built by From go into a LeagueMerge that
 * starts from EmptyTable, and names, months and champions are compared afterwards. Refusals are
 * also seen in the text Apply returns. Packets are handed over as structs, so no encoding, parsing
 * or signature plays a part.
 */
#include "league/merge.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// The text must be a valid address, since the result is dereferenced at once.
FtnAddress Addr(const char* text) { return *ParseFtnAddress(text); }

LeaguePacket EmptyTable(LeagueMonth month) {
  LeaguePacket t;
  t.kind = PacketKind::Table;
  t.league = "KPL";
  t.from = Addr("21:3/100");
  t.month = month;
  return t;
}

// Apply reads the sender, the month, the rows and the first board's name, so kind, league and
// limits are left unset.
LeaguePacket From(const char* board, LeagueMonth month, std::vector<std::pair<const char*, int>> players) {
  LeaguePacket p;
  p.from = Addr(board);
  p.month = month;
  p.boards = {{p.from, std::string("Board ") + board}};
  for (auto [name, points] : players) p.rows.push_back({p.from, name, FixedPoints::FromPoints(points), 1, 10});
  return p;
}

std::vector<std::string> Names(const std::vector<LeagueRow>& rows) {
  std::vector<std::string> out;
  for (const LeagueRow& r : rows) out.push_back(r.name + "@" + r.board.Text());
  return out;
}

// Months are plain counts, so kMarch + 1 is April 2026.
const LeagueMonth kMarch = MonthOf(2026, 3);

TEST(LeagueMergeTest, NewStandingsReplaceABoardsOldOnesAndTheOrderHoldsForEqualScores) {
  LeagueMerge m(EmptyTable(kMarch));
  EXPECT_EQ(m.Apply(From("21:3/101", kMarch, {{"BOB", 10}, {"OLD", 50}})), "");
  EXPECT_EQ(m.Apply(From("21:3/102", kMarch, {{"BOB", 10}, {"ANN", 10}})), "");
  EXPECT_EQ(m.Apply(From("21:3/101", kMarch, {{"BOB", 10}, {"CY", 30}})), "");
  LeaguePacket t = m.Table();
  // CY leads with 30; the three players at 10 follow by name and, for the two BOBs, by board. OLD
  // went when 21:3/101 sent its second packet.
  EXPECT_EQ(Names(t.rows),
            (std::vector<std::string>{"CY@21:3/101", "ANN@21:3/102", "BOB@21:3/101", "BOB@21:3/102"}));
  ASSERT_EQ(t.boards.size(), 2u);
  EXPECT_EQ(t.boards[1].name, "Board 21:3/102");
  // The same standings again change nothing.
  m.Apply(From("21:3/101", kMarch, {{"BOB", 10}, {"CY", 30}}));
  EXPECT_EQ(m.Table(), t);
}

TEST(LeagueMergeTest, TheOrderDoesNotDependOnTheOrderPacketsCameIn) {
  LeagueMerge a(EmptyTable(kMarch)), b(EmptyTable(kMarch));
  auto p1 = From("21:3/101", kMarch, {{"X", 5}, {"Y", 5}});
  // X has 5 points on both boards, so the board address must settle that tie, whichever packet
  // came first.
  auto p2 = From("21:3/102", kMarch, {{"X", 5}, {"W", 7}});
  a.Apply(p1);
  a.Apply(p2);
  b.Apply(p2);
  b.Apply(p1);
  EXPECT_EQ(a.Table(), b.Table());
}

TEST(LeagueMergeTest, TheClosingMonthTakesLatePacketsUntilTheGraceDaysAreOver) {
  LeagueMerge m(EmptyTable(kMarch));
  m.Apply(From("21:3/101", kMarch, {{"ANN", 300}}));
  m.RollTo(kMarch + 1);
  EXPECT_EQ(m.Apply(From("21:3/102", kMarch, {{"BOB", 400}})), "");  // late, still open
  // Day 2 is within the 2 grace days, so the month stays open until the call with day 3.
  m.CloseIfDue(kMarch + 1, 2, 2);
  EXPECT_TRUE(m.Table().closing);
  EXPECT_FALSE(m.Table().champion);
  m.CloseIfDue(kMarch + 1, 3, 2);
  LeaguePacket t = m.Table();
  EXPECT_FALSE(t.closing);
  ASSERT_TRUE(t.champion);
  EXPECT_EQ(t.champion->name, "BOB");
  EXPECT_EQ(t.champion->month, kMarch);
  ASSERT_TRUE(t.allTime);
  EXPECT_EQ(t.allTime->name, "BOB");
  // 900 would beat BOB's 400, so the unchanged table below shows that the refused packet left no
  // trace.
  EXPECT_EQ(m.Apply(From("21:3/101", kMarch, {{"ANN", 900}})),
            "standings of 2026-03, a month the league has closed");
  EXPECT_EQ(m.Table(), t);
}

TEST(LeagueMergeTest, TheAllTimeChampionStaysUntilABetterMonthAndAnEmptyMonthCrownsNobody) {
  LeagueMerge m(EmptyTable(kMarch));
  m.Apply(From("21:3/101", kMarch, {{"ANN", 900}}));
  m.RollTo(kMarch + 1);
  m.Apply(From("21:3/101", kMarch + 1, {{"BOB", 500}}));
  m.RollTo(kMarch + 2);  // March closes on the way, April becomes the closing month
  // Today is two months past April, so April closes on day 1 although the grace is 2 days.
  m.CloseIfDue(kMarch + 3, 1, 2);
  LeaguePacket t = m.Table();
  EXPECT_EQ(t.champion->name, "BOB");
  EXPECT_EQ(t.allTime->name, "ANN");
  // May, which has no rows, becomes the closing month here and is closed next.
  m.RollTo(kMarch + 4);
  m.Close();
  EXPECT_EQ(m.Table().champion->name, "BOB");
}

TEST(LeagueMergeTest, ANewerMonthFromABoardMovesTheTableOn) {
  LeagueMerge m(EmptyTable(kMarch));
  m.Apply(From("21:3/101", kMarch, {{"ANN", 1}}));
  m.Apply(From("21:3/102", kMarch + 1, {{"BOB", 2}}));
  LeaguePacket t = m.Table();
  EXPECT_EQ(t.month, kMarch + 1);
  EXPECT_EQ(Names(t.rows), std::vector<std::string>{"BOB@21:3/102"});
  EXPECT_EQ(t.closing, kMarch);
  EXPECT_EQ(Names(t.closingRows), std::vector<std::string>{"ANN@21:3/101"});
}

TEST(LeagueMergeTest, ATableKeepsItsBestPlayersUpToTheBound) {
  LeagueMerge m(EmptyTable(kMarch));
  for (int b = 0; b < 4; ++b) {
    // From copies the address text, so the temporary string may end with this statement.
    LeaguePacket p = From(("21:3/" + std::to_string(101 + b)).c_str(), kMarch, {});
    for (int i = 0; i < 30000; ++i) p.rows.push_back({p.from, "P" + std::to_string(i), FixedPoints::FromPoints(i), 1, 1});
    m.Apply(p);
  }
  LeaguePacket t = m.Table();
  ASSERT_EQ(t.rows.size(), kMaxTablePlayers);
  EXPECT_EQ(t.rows.front().name, "P29999");
  // The boards give 120000 rows, four for each score. Scores 29999 down to 5000 are 25000 values
  // and so 100000 rows, which puts 5000 last under a bound of 100000.
  EXPECT_EQ(t.rows.back().score, FixedPoints::FromPoints(5000));
}

}  // namespace
}  // namespace kv
