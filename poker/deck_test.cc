/*
 * These tests check the deck from ordered build through shuffle and hand ordering to the drawn
 * table. The card logic runs on a bare Deck with either seeded or scripted random numbers, so a
 * failure can be traced to known input. The drawing tests read results in two ways: the console's
 * cells show what ends up on screen, while the bytes taken from a fake line show the order in
 * which it was sent. Card equality compares all four fields, so colour is checked along with suit
 * and value.
 */
#include "poker/deck.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "door/testing/fake_line_session.h"
#include "platform/testing/fake_clock.h"

namespace kv {
namespace {

// A generator that hands out the given numbers in order.
struct Script {
  std::vector<double> values;
  // Also tells a test how many numbers were consumed, which it compares with the size of the list.
  size_t next = 0;
  // The returned function keeps a pointer to this Script, so the Script has to stay in place for
  // as long as the function is used.
  RandomUnit Fn() {
    return [this] {
      if (next >= values.size()) {
        // ADD_FAILURE does not leave the function, so a number still has to be returned.
        ADD_FAILURE() << "script of random numbers exhausted";
        return 0.0;
      }
      return values[next++];
    };
  }
};

// r for a wanted position p: floor(r x 52) + 1 == p.
double At(int position) { return (position - 1 + 0.5) / 52.0; }

// Colour stays 0 even for red suits; the hand-ordering test compares only cards made here, so that
// does not matter.
Card C(int16_t suit, int16_t value) { return Card{suit, value, 0, 0}; }

// Thirteen cards per suit put the aces at 1, 14, 27 and 40, so the positions checked sit on the
// suit boundaries. Position 20 is the 7 of diamonds, a red card that must lose its colour when the
// same deck is rebuilt with 0.
TEST(DeckTest, OrderedDeckRunsAceToKingPerSuit) {
  Deck d;
  BuildOrderedDeck(d, 4);
  EXPECT_EQ(d[1], (Card{kHearts, 14, 4, 0}));
  EXPECT_EQ(d[2], (Card{kHearts, 2, 4, 0}));
  EXPECT_EQ(d[13], (Card{kHearts, 13, 4, 0}));
  EXPECT_EQ(d[14], (Card{kDiamonds, 14, 4, 0}));
  EXPECT_EQ(d[27], (Card{kClubs, 14, 0, 0}));
  EXPECT_EQ(d[52], (Card{kSpades, 13, 0, 0}));
  BuildOrderedDeck(d, 0);
  EXPECT_EQ(d[20].colour, 0);
}

TEST(DeckTest, RedColourFollowsDisplayMode) {
  EXPECT_EQ(RedColourFor(GraphicsMode::Colour), kRed);
  EXPECT_EQ(RedColourFor(GraphicsMode::Plain), kRed);
  EXPECT_EQ(RedColourFor(GraphicsMode::Mono), kBlack);
}

// Four suits of thirteen values allow just 52 pairs, so 52 different pairs within the ranges mean
// that no card is lost or doubled. The colour check shows that the whole card moves, not only its
// suit and value.
TEST(DeckTest, ShuffleKeepsEveryCardExactlyOnce) {
  for (uint64_t seed : {1u, 7u, 86399u, 123456789u}) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RandomUnit random = [&] { return unit(gen); };
    Deck d;
    BuildOrderedDeck(d, 4);
    ShuffleCards(d, random);
    std::set<std::pair<int, int>> seen;
    for (const Card& c : d.cards) {
      EXPECT_GE(c.value, 2);
      EXPECT_LE(c.value, 14);
      EXPECT_GE(c.suit, 3);
      EXPECT_LE(c.suit, 6);
      EXPECT_EQ(c.colour, (c.suit <= kDiamonds) ? 4 : 0);
      seen.insert({c.suit, c.value});
    }
    EXPECT_EQ(seen.size(), 52u) << "seed " << seed;
  }
}

// The count of numbers used is what proves the redraw, since exchanging 5 with itself would leave
// no trace in the deck. The script holds 4 + 103 x 2 = 210 numbers; were 5 and 5 accepted as an
// exchange, 104 exchanges would use only 208.
TEST(DeckTest, ShuffleDrawsBothAgainWhenThePositionsMatch) {
  Script script;
  // Exchange 1: 5 and 5 are drawn again, then 1 and 2. Exchanges 2-104: 3 and 4 each time.
  script.values = {At(5), At(5), At(1), At(2)};
  for (int t = 2; t <= 104; ++t) {
    script.values.push_back(At(3));
    script.values.push_back(At(4));
  }
  Deck d;
  BuildOrderedDeck(d, 4);
  std::vector<int> swaps;
  ShuffleCards(d, script.Fn(), [&](int t) { swaps.push_back(t); });
  // Equality rules out leftovers as well as a shortage.
  EXPECT_EQ(script.next, script.values.size());
  ASSERT_EQ(swaps.size(), 104u);
  EXPECT_EQ(swaps.front(), 1);
  EXPECT_EQ(swaps.back(), 104);
  // 103 exchanges of 3 and 4 leave them exchanged; 1 and 2 were exchanged once.
  EXPECT_EQ(d[1], (Card{kHearts, 2, 4, 0}));
  EXPECT_EQ(d[2], (Card{kHearts, 14, 4, 0}));
  EXPECT_EQ(d[3], (Card{kHearts, 4, 4, 0}));
  EXPECT_EQ(d[4], (Card{kHearts, 3, 4, 0}));
  EXPECT_EQ(d[5], (Card{kHearts, 5, 4, 0}));
}

// Seat s is checked at positions s and s + 4. The pair in seat 2 has different suits, so an
// exchange of equal values would show.
TEST(DeckTest, OrderHandsPutsTheHigherCardFirst) {
  Deck d;
  // seat 1: low then high; seat 2: a pair in two suits; seat 3 already ordered; seat 4 low/high.
  d[1] = C(kSpades, 3);
  d[5] = C(kHearts, 12);
  d[2] = C(kClubs, 9);
  d[6] = C(kHearts, 9);
  d[3] = C(kDiamonds, 14);
  d[7] = C(kClubs, 2);
  d[4] = C(kHearts, 10);
  d[8] = C(kSpades, 11);
  OrderHands(d);
  EXPECT_EQ(d[1], C(kHearts, 12));
  EXPECT_EQ(d[5], C(kSpades, 3));
  EXPECT_EQ(d[2], C(kClubs, 9));  // a pair keeps its dealt order
  EXPECT_EQ(d[6], C(kHearts, 9));
  EXPECT_EQ(d[3], C(kDiamonds, 14));
  EXPECT_EQ(d[7], C(kClubs, 2));
  EXPECT_EQ(d[4], C(kSpades, 11));
  EXPECT_EQ(d[8], C(kHearts, 10));
  Deck again = d;
  OrderHands(again);  // a redraw finds every hand ordered
  EXPECT_EQ(again.cards, d.cards);
}

TEST(DeckTest, CardFacesAreFiveColumnsWide) {
  struct Case {
    Card card;
    // The last line is split in two literals because a hex escape takes in every hex digit after
    // it: "\x03A" would be one escape, not a heart and an A.
    std::array<std::string, 3> lines;
  } cases[] = {
      {C(kHearts, 14), {"A\x03   ", "  \x03  ", "   \x03" "A"}},
      {C(kSpades, 10), {"10\x06  ", "  \x06  ", "  \x06" "10"}},
      {C(kClubs, 2), {"2\x05   ", "  \x05  ", "   \x05" "2"}},
      {C(kDiamonds, 11), {"J\x04   ", "  \x04  ", "   \x04" "J"}},
      {C(kHearts, 12), {"Q\x03   ", "  \x03  ", "   \x03" "Q"}},
      {C(kSpades, 13), {"K\x06   ", "  \x06  ", "   \x06" "K"}},
  };
  // The 10 takes two columns, so its first and last lines carry one blank fewer to keep the width
  // at 5.
  for (const auto& c : cases) {
    EXPECT_EQ(CardFaceLines(c.card), c.lines) << c.card.value;
    for (const auto& l : c.lines) EXPECT_EQ(l.size(), 5u);
  }
}

// Black is 0, the colour clubs and spades already have, so the first pass leaves the entire deck
// at 0. Going back to red then works only if the suit, not the present colour, selects the cards.
TEST(DeckTest, RecolourChangesOnlyHeartsAndDiamonds) {
  Deck d;
  BuildOrderedDeck(d, 4);
  RecolourRedSuits(d, kBlack);
  for (const Card& c : d.cards) EXPECT_EQ(c.colour, 0);
  RecolourRedSuits(d, kRed);
  for (const Card& c : d.cards) EXPECT_EQ(c.colour, c.suit <= kDiamonds ? 4 : 0);
}

// No line is attached here; the tests look only at the console's cells.
struct DrawTest : ::testing::Test {
  DoorSession s;
  void SetUp() override { s.display.localMode = true; }
};

TEST_F(DrawTest, FaceAndBackCells) {
  Deck d;
  d[1] = Card{kHearts, 10, 4, 0};
  DrawCardFace(s, d, 1, 10, 45);
  const char* rows[3] = {"10\x03  ", "  \x03  ", ("  \x03" "10")};  // split: \x03 must not take the 10
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 5; ++c) {
      Cell cell = s.display.console.At(10 + r, 45 + c);
      EXPECT_EQ(cell.ch, static_cast<uint8_t>(rows[r][c])) << r << "," << c;
      // Foreground plus 16 x background: red 4 on grey 7 gives 116, for blanks as well as glyphs.
      EXPECT_EQ(cell.attr, 4 + 16 * 7);
    }
  }
  DrawCardBack(s, 16, 68);
  for (int r = 16; r <= 18; ++r) {
    // The back fills the same 3 by 5 cells as a face, so either can replace the other completely.
    for (int c = 68; c <= 72; ++c) EXPECT_EQ(s.display.console.At(r, c), (Cell{177, 2}));
  }
}

TEST_F(DrawTest, MonochromeFacesAreBlackOnGrey) {
  s.display.graphicsMode = GraphicsMode::Mono;
  Deck d;
  BuildOrderedDeck(d, RedColourFor(s.display.graphicsMode));
  DrawCardFace(s, d, 1, 10, 45);  // ace of hearts
  EXPECT_EQ(s.display.console.At(10, 45).ch, 'A');
  EXPECT_EQ(s.display.console.At(10, 45).attr, 0 + 16 * 7);
}

// Dealing goes round the table: the first card of seats 1 to 4, then the second of each. Hands are
// ordered before drawing, but the caller's ace and 5 of hearts already stand high card first.
TEST(DealTest, CardsAreDrawnInDealingOrder) {
  DoorSession s;
  FakeLine* line = AttachFakeLine(s);
  Deck d;
  BuildOrderedDeck(d, 4);
  DealCards(s, d);
  std::string sent = line->Take();
  const char* firstRows[8] = {"\x1b[10;45H", "\x1b[10;62H", "\x1b[16;45H", "\x1b[16;62H",
                              "\x1b[10;51H", "\x1b[10;68H", "\x1b[16;51H", "\x1b[16;68H"};
  // Each search starts after the previous match, so the places must appear in this order and not
  // merely somewhere in the output.
  size_t at = 0;
  for (const char* place : firstRows) {
    size_t found = sent.find(place, at);
    ASSERT_NE(found, std::string::npos) << place;
    at = found + 1;
  }
  // Only the caller's two cards are face up.
  EXPECT_EQ(s.display.console.At(10, 45).ch, 'A');
  EXPECT_EQ(s.display.console.At(10, 51).ch, '5');
  EXPECT_EQ(s.display.console.At(10, 62).ch, 177);
  EXPECT_EQ(s.display.console.At(16, 68).ch, 177);
}

TEST(ShuffleScreenTest, ProgressLineShowsFourDotsAndDoneThenGoes) {
  DoorSession s;
  FakeClock clock;
  s.clock = &clock;
  FakeLine* line = AttachFakeLine(s);
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Deck d;
  ShuffleDeck(s, d, [&] { return unit(gen); });
  std::string sent = line->Take();
  std::string shown;
  for (size_t i = 0; i < sent.size(); ++i) {
    // Drops a cursor or colour sequence: the inner loop stops on its closing letter, and the outer
    // loop's increment steps past that letter.
    if (sent[i] == 27) {
      while (i < sent.size() && !isalpha(static_cast<unsigned char>(sent[i]))) ++i;
      continue;
    }
    shown.push_back(sent[i]);
  }
  // The text takes 18 columns from column 49; the 19 blanks that follow wipe columns 49 to 67.
  EXPECT_EQ(shown, "Shuffling....Done!" + std::string(19, ' '));
  EXPECT_NE(sent.find("\x1b[21;49H"), std::string::npos);
  for (int c = 49; c <= 67; ++c) EXPECT_EQ(s.display.console.At(21, c).ch, ' ');
}

}  // namespace
}  // namespace kv
