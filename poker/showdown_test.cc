/*
 * Tests the hand ranking, the folding and winner rules, the settlement sums and the text and
 * colours the showdown puts on screen. The evaluation tests build a fixed deck with DeckOf and
 * script the random source through Counting, so that the test chooses each fold. The settlement
 * and screen tests skip the evaluation and set SeatValues by hand, then read the returned
 * Settlement, the score or the session's console.
 */
#include "poker/showdown.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "door/testing/fake_line_session.h"
#include "poker/table_screen.h"

namespace kv {
namespace {

Card C(int16_t value, int16_t suit = kClubs) { return Card{suit, value, 0, 0}; }

// The three draws for seats 2, 3, 4: 1 folds a weak hand, 2 keeps it in, 3 folds it.
double Draw(int d) { return (d - 1 + 0.5) / 3.0; }

// Plays back a scripted list of draws and counts in next how many were used. Once the list is used
// up it yields Draw(2), 0.5, which keeps a weak hand in, and next stays put. The returned function
// holds a pointer to this object, so the object must outlive it.
struct Counting {
  std::vector<double> values;
  size_t next = 0;
  RandomUnit Fn() {
    return [this] { return next < values.size() ? values[next++] : Draw(2); };
  }
};

// Seat s gets the two values (in either order; the deal orders them).
Deck DeckOf(std::array<std::pair<int16_t, int16_t>, 4> hands) {
  // Positions 1-8 of an ordered deck are overwritten, first cards at s and second cards at s + 4.
  // OrderHands must follow, because HandValue expects the higher card first; a hand given as 12,
  // 13 then counts as 1312.
  Deck d;
  BuildOrderedDeck(d, 4);
  for (int s = 1; s <= 4; ++s) {
    d[s] = C(hands[static_cast<size_t>(s - 1)].first, kHearts);
    d[s + 4] = C(hands[static_cast<size_t>(s - 1)].second, kSpades);
  }
  OrderHands(d);
  return d;
}

TEST(HandValueTest, PairsBeatEverythingThenHighThenLowCard) {
  struct Case {
    int16_t a, b, value;
  } cases[] = {
      {2, 2, 2000}, {14, 14, 14000}, {14, 13, 1413}, {14, 12, 1412}, {13, 12, 1312},
      {13, 11, 1311}, {3, 2, 302}, {11, 10, 1110}, {12, 2, 1202}, {10, 9, 1009},
  };
  for (const auto& c : cases) EXPECT_EQ(HandValue(C(c.a), C(c.b)), c.value) << c.a << "/" << c.b;
  EXPECT_GT(HandValue(C(2), C(2)), HandValue(C(14), C(13)));
  EXPECT_EQ(HandValue(C(9, kHearts), C(4, kClubs)), HandValue(C(9, kSpades), C(4, kDiamonds)));
}

TEST(EvaluateTest, WeakComputerHandsFoldInTwoDrawsOfThree) {
  // Seats 2-4 all hold jack-ten (1110); the caller a low hand.
  Deck d = DeckOf({{{3, 2}, {11, 10}, {11, 10}, {11, 10}}});
  // One value for each of seats 2, 3 and 4, in that order; seat 3 draws the 2 and is the one that
  // stays.
  Counting r{{Draw(1), Draw(2), Draw(3)}};
  SeatValues v;
  EvaluateSeats(d, v, r.Fn());
  EXPECT_EQ(r.next, 3u);
  EXPECT_TRUE(v.folded[2]);
  EXPECT_FALSE(v.folded[3]);
  EXPECT_TRUE(v.folded[4]);
  EXPECT_FALSE(v.folded[1]);
  EXPECT_EQ(v.opponentsIn, 1);
}

TEST(EvaluateTest, QueenHighAndBetterAlwaysStayInAndDrawsAreStillMade) {
  Deck d = DeckOf({{{3, 2}, {12, 2}, {7, 7}, {14, 13}}});
  // Each of these draws would fold a weak hand. Seat 2 holds 1202, just over the limit of 1200, so
  // it tests close to the boundary.
  Counting r{{Draw(1), Draw(3), Draw(1)}};
  SeatValues v;
  EvaluateSeats(d, v, r.Fn());
  EXPECT_EQ(r.next, 3u);
  EXPECT_EQ(v.opponentsIn, 3);
  EXPECT_EQ(v.handValue[2], 1202);
}

struct WinnerCase {
  const char* name;
  std::array<std::pair<int16_t, int16_t>, 4> hands;
  std::array<int, 3> draws;
  int winner;                  // 0: nobody won outright
  std::array<bool, 5> tied;
  int opponentsIn;
};

TEST(EvaluateTest, WinnerAndTieRules) {
  // In the case with a folded higher hand, seat 2 has 1110 against the caller's 908, but draw 1
  // takes it out. In the last case 1204 beats 1203 on the low card alone.
  const WinnerCase cases[] = {
      {"caller best of all in", {{{14, 14}, {13, 13}, {9, 2}, {14, 13}}}, {2, 2, 2}, 1, {}, 3},
      {"everyone folds", {{{3, 2}, {11, 10}, {9, 8}, {5, 4}}}, {1, 3, 1}, 1, {}, 0},
      {"seat 3 best", {{{10, 9}, {12, 3}, {2, 2}, {13, 12}}}, {2, 2, 2}, 3, {}, 3},
      {"folded higher hand is ignored", {{{9, 8}, {11, 10}, {5, 3}, {6, 2}}}, {1, 2, 2}, 1, {}, 2},
      {"caller ties one computer", {{{13, 12}, {12, 13}, {9, 2}, {8, 3}}}, {2, 1, 1}, 0,
       {false, true, true, false, false}, 1},
      {"two computers tie above caller", {{{9, 2}, {14, 12}, {12, 14}, {5, 4}}}, {2, 2, 2}, 0,
       {false, false, true, true, false}, 3},
      {"three-way tie with caller", {{{7, 7}, {7, 7}, {7, 7}, {3, 2}}}, {2, 2, 1}, 0,
       {false, true, true, true, false}, 2},
      {"caller below a lone winner", {{{12, 3}, {12, 4}, {4, 3}, {4, 2}}}, {2, 1, 1}, 2, {}, 1},
  };
  for (const auto& c : cases) {
    Deck d = DeckOf(c.hands);
    Counting r{{Draw(c.draws[0]), Draw(c.draws[1]), Draw(c.draws[2])}};
    SeatValues v;
    EvaluateSeats(d, v, r.Fn());
    for (int k = 1; k <= 4; ++k) {
      EXPECT_EQ(v.winner[k], k == c.winner) << c.name << " seat " << k;
      EXPECT_EQ(v.tied[k], c.tied[k]) << c.name << " seat " << k;
    }
    EXPECT_EQ(v.opponentsIn, c.opponentsIn) << c.name;
  }
}

TEST(EvaluateTest, ARedrawKeepsValuesAndDecidesWeakHandsAgain) {
  // Seats 2 and 4 hold 1110 and 504, so their draws decide; seat 3 holds 1302 and ignores its draw
  // of 1 both times. The same deck is evaluated twice, as on a redraw.
  Deck d = DeckOf({{{3, 2}, {11, 10}, {13, 2}, {5, 4}}});
  SeatValues first, second;
  Counting r1{{Draw(2), Draw(1), Draw(2)}};
  EvaluateSeats(d, first, r1.Fn());
  Counting r2{{Draw(1), Draw(1), Draw(3)}};
  EvaluateSeats(d, second, r2.Fn());
  EXPECT_EQ(first.handValue, second.handValue);
  EXPECT_FALSE(first.folded[2]);
  EXPECT_TRUE(second.folded[2]);
  EXPECT_FALSE(first.folded[3]);  // king high stays in whatever is drawn
  EXPECT_FALSE(second.folded[3]);
  EXPECT_FALSE(first.folded[4]);
  EXPECT_TRUE(second.folded[4]);
}

FixedPoints P(int64_t points) { return FixedPoints::FromPoints(points); }

TEST(SettleTest, Amounts) {
  SeatValues v;
  v.winner[1] = true;
  v.opponentsIn = 2;
  // 123456 x 2 = 246912: the multiplication works on raw units, so the fraction is kept without
  // rounding.
  Settlement r = Settle(v, FixedPoints{123456});  // 12.3456 points
  EXPECT_EQ(r.winnerSeat, 1);
  EXPECT_EQ(r.amount.raw, 246912);
  EXPECT_EQ(r.scoreChange.raw, 246912);

  v.opponentsIn = 0;  // everyone folded: the caller wins nothing
  r = Settle(v, P(50));
  EXPECT_EQ(r.amount, P(0));
  EXPECT_EQ(r.scoreChange, P(0));

  SeatValues lost;
  lost.winner[4] = true;
  lost.opponentsIn = 3;
  r = Settle(lost, P(1500));
  EXPECT_EQ(r.winnerSeat, 4);
  EXPECT_EQ(r.amount, P(1500));
  EXPECT_EQ(r.scoreChange, P(-1500));

  SeatValues tie;
  tie.tied[1] = tie.tied[3] = true;
  r = Settle(tie, P(75));
  EXPECT_TRUE(r.callerTied);
  EXPECT_EQ(r.scoreChange, P(0));

  // Without tied[1] the caller is below the tied seats, so a tie among others still costs the
  // wager.
  SeatValues othersTie;
  othersTie.tied[2] = othersTie.tied[3] = true;
  r = Settle(othersTie, P(75));
  EXPECT_FALSE(r.callerTied);
  EXPECT_EQ(r.winnerSeat, 0);
  EXPECT_EQ(r.scoreChange, P(-75));
}

TEST(SettleTest, AWinNeverWrapsTheScore) {
  SeatValues v;
  v.winner[1] = true;
  v.opponentsIn = 3;
  DoorSession s;
  s.display.localMode = true;
  // The same variable serves as score and wager. Three times half the maximum already exceeds
  // int64, so the amount is capped, and its sum with the score is capped again.
  FixedPoints score{std::numeric_limits<int64_t>::max() / 2};
  SettleShowdown(s, v, score, score);
  EXPECT_EQ(score.raw, std::numeric_limits<int64_t>::max());
}

struct ShowdownScreenTest : ::testing::Test {
  DoorSession s;
  void SetUp() override { s.display.localMode = true; }
  std::string Text(int row, int col, int len) {
    std::string t;
    for (int c = col; c < col + len; ++c) t.push_back(static_cast<char>(s.display.console.At(row, c).ch));
    return t;
  }
  // The low four bits of an attribute are the foreground: 12 is light red, 14 yellow and 15 white.
  int Fg(int row, int col) { return s.display.console.At(row, col).attr & 15; }
};

TEST_F(ShowdownScreenTest, LostWagerResultLine) {
  SeatValues v;
  v.winner[2] = true;
  v.opponentsIn = 1;
  FixedPoints score = P(2000);
  SettleShowdown(s, v, P(1500), score);
  EXPECT_EQ(score, P(500));
  EXPECT_EQ(Text(13, 64, 7), "Winner!");
  EXPECT_EQ(Fg(13, 64), 12);
  EXPECT_EQ(Fg(13, 70), 15);
  // The line starts at 42, so 37-41 must be blank. "You lose " takes 9 cells, which puts the $ at
  // 51, the amount at 52, the slash part at 57 and the prompt at 60.
  EXPECT_EQ(Text(21, 37, 5), "     ");
  EXPECT_EQ(Text(21, 42, 34), "You lose $1,500 / Press Any Key...");
  EXPECT_EQ(Fg(21, 42), 14);
  EXPECT_EQ(Fg(21, 51), 12);  // $
  EXPECT_EQ(Fg(21, 52), 15);
  EXPECT_EQ(Fg(21, 57), 14);
  EXPECT_EQ(Fg(21, 60), 15);
  EXPECT_EQ(Text(17, 13, 18), ScoreFieldText(P(500)));
}

TEST_F(ShowdownScreenTest, EveryoneFoldedWinsNothing) {
  SeatValues v;
  v.winner[1] = true;
  FixedPoints score = P(200);
  SettleShowdown(s, v, P(20), score);
  EXPECT_EQ(score, P(200));
  EXPECT_EQ(Text(13, 47, 7), "Winner!");
  // "0": length 1, start floor(22 - 29 / 2) + 37 = 44.
  EXPECT_EQ(Text(21, 44, 29), "You win $0 / Press Any Key...");
}

TEST_F(ShowdownScreenTest, CallerWinsFromTwoOpponents) {
  SeatValues v;
  v.winner[1] = true;
  v.opponentsIn = 2;
  FixedPoints score = P(200);
  SettleShowdown(s, v, P(200), score);
  EXPECT_EQ(score, P(600));
  // "400": start floor(22 - 31 / 2) + 37 = 43.
  EXPECT_EQ(Text(21, 43, 31), "You win $400 / Press Any Key...");
}

TEST_F(ShowdownScreenTest, TiedWithCallerLosesNothing) {
  SeatValues v;
  v.tied[1] = v.tied[4] = true;
  v.opponentsIn = 1;
  FixedPoints score = P(300);
  SettleShowdown(s, v, P(100), score);
  EXPECT_EQ(score, P(300));
  EXPECT_EQ(Text(13, 48, 5), "Tied!");
  EXPECT_EQ(Text(19, 65, 5), "Tied!");
  // Seat 2 did not tie, so its message place must stay empty.
  EXPECT_EQ(Text(13, 64, 5), "     ");
  EXPECT_EQ(Text(21, 44, 31), "Nothing Lost / Press Any Key...");
  EXPECT_EQ(Fg(21, 44), 14);
  EXPECT_EQ(Fg(21, 57), 12);
  EXPECT_EQ(Fg(21, 59), 15);
}

TEST_F(ShowdownScreenTest, ComputersTiedAboveCallerTakeTheWager) {
  SeatValues v;
  v.tied[2] = v.tied[3] = true;
  v.opponentsIn = 3;
  FixedPoints score = P(300);
  SettleShowdown(s, v, P(100), score);
  // The caller pays the wager once, not once for each tied seat.
  EXPECT_EQ(score, P(200));
  EXPECT_EQ(Text(13, 65, 5), "Tied!");
  EXPECT_EQ(Text(19, 48, 5), "Tied!");
  EXPECT_EQ(Text(21, 43, 32), "You lose $100 / Press Any Key...");
}

TEST_F(ShowdownScreenTest, RevealShowsCardsOfSeatsInAndFoldedForTheOthers) {
  Deck d = DeckOf({{{3, 2}, {12, 9}, {11, 10}, {14, 10}}});
  DealCards(s, d);
  SeatValues v;
  v.folded[3] = true;
  RevealOpponents(s, d, v);
  EXPECT_EQ(Text(10, 62, 5), "Q\x03   ");
  // The literal is split because \x069 would be read as one hex escape.
  EXPECT_EQ(Text(12, 68, 5), "   \x06" "9");
  EXPECT_EQ(Text(19, 47, 6), "Folded");
  EXPECT_EQ(Fg(19, 47), 12);
  EXPECT_EQ(s.display.console.At(16, 45).ch, 177);  // the folded hand stays face down
  EXPECT_EQ(Text(16, 62, 5), "A\x03   ");
  // A ten needs two cells, so its suit stands one cell further left than that of the nine above.
  EXPECT_EQ(Text(18, 68, 5), "  \x06" "10");
}

}  // namespace
}  // namespace kv
