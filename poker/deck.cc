/*
 * Builds, shuffles, orders and draws the deck, all on one Deck that the caller owns. ShuffleDeck
 * rebuilds the ordered deck and mixes it by random exchanges while printing progress; DealCards
 * then orders each hand and draws the eight cards. The card logic needs no session, so it can run
 * without a screen.
 */
#include "poker/deck.h"

#include <cmath>
#include <utility>

#include "door/input.h"
#include "door/output.h"

namespace kv {
namespace {

// A seat's two cards start 6 columns apart, which leaves one free column between faces 5 wide.
constexpr CardPlace kPlaces[8] = {{10, 45}, {10, 62}, {16, 45}, {16, 62},
                                  {10, 51}, {10, 68}, {16, 51}, {16, 68}};

// A position 1-52 from a number in [0, 1); a generator that strays to 1.0 stays in the deck.
int DrawPosition(const RandomUnit& random) {
  // For example 0.5 gives floor(26) + 1 = 27.
  int p = static_cast<int>(std::floor(random() * Deck::kCards)) + 1;
  if (p < 1) p = 1;
  if (p > Deck::kCards) p = Deck::kCards;
  return p;
}

std::string CardLabel(int16_t value) {
  switch (value) {
    case 14: return "A";
    case 13: return "K";
    case 12: return "Q";
    case 11: return "J";
    default: return std::to_string(value);
  }
}

}  // namespace

// The mask keeps the index within 0-7, so position 9 gets the place of position 1.
CardPlace CardPlaceOf(int position) { return kPlaces[(position - 1) & 7]; }

int16_t RedColourFor(GraphicsMode graphicsMode) { return graphicsMode == GraphicsMode::Mono ? kBlack : kRed; }

void BuildOrderedDeck(Deck& deck, int16_t redColour) {
  int k = 0;
  for (int16_t suit = kHearts; suit <= kSpades; ++suit) {
    for (int16_t c = 1; c <= 13; ++c) {
      // k ends up as 13 x (suit - 3) + c: the queen of clubs is 13 x 2 + 12 = 38.
      ++k;
      int16_t colour = (suit == kHearts || suit == kDiamonds) ? redColour : kBlack;
      deck[k] = Card{suit, c == 1 ? int16_t{14} : c, colour, 0};
    }
  }
}

void ShuffleCards(Deck& deck, const RandomUnit& random, const std::function<void(int)>& onSwap) {
  for (int t = 1; t <= 104; ++t) {
    int x, y;
    // Both positions are drawn again on a match, so each of the 104 exchanges moves two cards. The
    // generator has to vary, or the loop does not end.
    do {
      x = DrawPosition(random);
      y = DrawPosition(random);
    } while (x == y);
    if (onSwap) onSwap(t);
    std::swap(deck[x], deck[y]);
  }
}

void RecolourRedSuits(Deck& deck, int16_t redColour) {
  for (Card& c : deck.cards) {
    if (c.suit == kHearts || c.suit == kDiamonds) c.colour = redColour;
  }
}

void OrderHands(Deck& deck) {
  for (int s = 1; s <= 4; ++s) {
    if (deck[s + 4].value > deck[s].value) std::swap(deck[s], deck[s + 4]);
  }
}

std::array<std::string, 3> CardFaceLines(const Card& card) {
  std::string label = CardLabel(card.value);
  std::string glyph(1, static_cast<char>(card.suit));
  // Only a 10 has a two-character label; it takes one space less to stay 5 wide.
  if (label.size() == 2) {
    return {label + glyph + "  ", "  " + glyph + "  ", "  " + glyph + label};
  }
  return {label + glyph + "   ", "  " + glyph + "  ", "   " + glyph + label};
}

void ShuffleDeck(DoorSession& s, Deck& deck, const RandomUnit& random) {
  int16_t red = RedColourFor(s.display.graphicsMode);
  PrintAt(s, 21, 49, kWhite, kBlack, "Shuffling");
  BuildOrderedDeck(deck, red);
  PrintHere(s, kRed, kBlack, ".");
  ShuffleCards(deck, random, [&](int t) {
    // With the dot printed after the build, these make four.
    if (t == 1 || t == 50 || t == 100) PrintHere(s, kRed, kBlack, ".");
  });
  PrintHere(s, kWhite, kSameColour, "Done!");
  Pause(s, 1, false);
  // The finished line is 9 + 4 + 5 = 18 characters, so 19 blanks cover it.
  PrintAt(s, 21, 49, kSameColour, kSameColour, std::string(19, ' '));
}

void DealCards(DoorSession& s, Deck& deck) {
  // Must come before the drawing, or the faces would show the unordered hand.
  OrderHands(deck);
  DrawCardFace(s, deck, 1, 10, 45);
  DrawCardBack(s, 10, 62);
  DrawCardBack(s, 16, 45);
  DrawCardBack(s, 16, 62);
  DrawCardFace(s, deck, 5, 10, 51);
  DrawCardBack(s, 10, 68);
  DrawCardBack(s, 16, 51);
  DrawCardBack(s, 16, 68);
}

void DrawCardFace(DoorSession& s, const Deck& deck, int position, int row, int col) {
  const Card& card = deck[position];
  auto lines = CardFaceLines(card);
  for (int i = 0; i < 3; ++i) PrintAt(s, row + i, col, card.colour, kLightGrey, lines[static_cast<size_t>(i)]);
}

void DrawCardBack(DoorSession& s, int row, int col) {
  std::string back(5, static_cast<char>(177));
  for (int i = 0; i < 3; ++i) PrintAt(s, row + i, col, kGreen, kBlack, back);
}

}  // namespace kv
