/*
 * Pins the bulletin layout to exact characters: the width of a row under growing scores, the whole
 * plain page, and the ANSI page compared with the plain one. TableOf makes the sample tables and
 * Lines cuts a page at its CR LF ends. A change of wording or padding in the builder shows up here
 * as a text mismatch.
 */
#include "league/league_bulletins.h"

#include <gtest/gtest.h>

#include <regex>

namespace kv {
namespace {

// Raw scores hold 10,000 to the point, so 3000000 prints as 300. The cases step over the column's
// edge: 9,999,999,999 is 13 characters and still fits, 10,000,000,000 takes one character from the
// board, 100,000,000,000 takes two, and the minus sign a third.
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

// Scores fall from 999 by one per player, so the rows are already in rank order. Players are dealt
// out by i % boards, which puts PLAYER 1 on Board 1 when there are two; boards must not be 0 when
// there are players.
LeaguePacket TableOf(size_t players, size_t boards) {
  LeaguePacket t;
  t.league = "KPL";
  t.month = MonthOf(2026, 3);
  for (size_t b = 0; b < boards; ++b) t.boards.push_back({FtnAddress{21, 3, static_cast<int>(100 + b), 0}, "Board " + std::to_string(b)});
  for (size_t i = 1; i <= players; ++i)
    t.rows.push_back({t.boards[i % boards].address, "PLAYER " + std::to_string(i),
                      FixedPoints::FromPoints(static_cast<int64_t>(1000 - i)), 1, 10});
  return t;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(text.substr(start, end - start));
  // Text left after the last CR LF is not returned as a line, so this check catches it.
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return out;
}

TEST(LeagueBulletinsTest, ThePlainBulletinListsTheBestTwentyUnderTheChampions) {
  const LeaguePacket t = TableOf(25, 2);
  const std::vector<std::string> lines = Lines(BuildLeagueBulletins(t).plain);
  // Eleven lines stand above the rows and one rule below them; 5 of the 25 players must be
  // dropped.
  ASSERT_EQ(lines.size(), 12u + kLeagueBulletinPlayers);
  EXPECT_EQ(lines[0], "\x0c");
  EXPECT_EQ(lines[1], std::string(25, ' ') + "- Kestovan Poker League KPL -");
  EXPECT_EQ(lines[2], std::string(29, ' ') + "March 2026, 2 boards");
  EXPECT_EQ(lines[3], std::string(79, '\xDF'));
  EXPECT_EQ(lines[4], std::string(24, ' ') + "No all time league champion yet");
  EXPECT_EQ(lines[5], "     " + std::string(70, '\xC4'));
  EXPECT_EQ(lines[6], std::string(28, ' ') + "No league champion yet");
  EXPECT_EQ(lines[7], std::string(79, '\xCD'));
  EXPECT_EQ(lines[8], kLeagueHeader1);
  EXPECT_EQ(lines[9], kLeagueHeader2);
  EXPECT_EQ(lines[10], std::string(79, '\xCD'));
  for (size_t i = 0; i < kLeagueBulletinPlayers; ++i)
    EXPECT_EQ(lines[11 + i], LeagueRowParts(t, i + 1, t.rows[i]).Text()) << i;
  EXPECT_EQ(lines.back(), std::string(79, '\xDF'));
  EXPECT_EQ(Lines(BuildLeagueBulletins(TableOf(1, 1)).plain)[2], std::string(30, ' ') + "March 2026, 1 board");
}

TEST(LeagueBulletinsTest, TheAnsiBulletinIsThePlainOneInColour) {
  LeaguePacket t = TableOf(3, 2);
  // The champion's month differs from the table's March, so the test sees which of the two is
  // printed.
  t.champion = LeagueChampion{MonthOf(2026, 2), t.boards[1].address, "ANN", FixedPoints::FromPoints(312)};
  const LeagueBulletins b = BuildLeagueBulletins(t);
  EXPECT_EQ(b.ansi.rfind("\x1b[2J\r\n", 0), 0u);
  EXPECT_NE(b.ansi.find("\x1b[1;37m     1.    \x1b[1;36mPLAYER 1"), std::string::npos);
  EXPECT_NE(b.plain.find("League Champion of February 2026 is ANN of Board 1 with 312"), std::string::npos);
  // Both kinds of sequence the page uses are stripped: colours ending in m and the screen clear
  // ending in J.
  const std::string bare = std::regex_replace(b.ansi, std::regex("\x1b\\[[0-9;]*[mJ]"), "");
  // The same text, but for the page's start (a form feed in the plain one), and after it
  // only the colours' reset on a line of its own: no stray character for the caller.
  EXPECT_EQ(bare, b.plain.substr(1) + "\r\n");
  EXPECT_EQ(b.ansi.substr(b.ansi.size() - 6), "\x1b[0m\r\n");
}

}  // namespace
}  // namespace kv
