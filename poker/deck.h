// The deck of 52 cards, its shuffle and the deal of four 2-card hands.
//
// Positions count from 1 to 52. Seat s (1 = the caller, 2-4 the computer players) holds the
// cards at positions s and s + 4; after the deal position s holds the higher card. A card's
// suit number (3-6) is also the code page 437 code of its glyph.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "door/door_session.h"

namespace kv {

// Uniform numbers in [0, 1), from the game's one generator (tests give their own).
using RandomUnit = std::function<double()>;

enum Suit : int16_t { kHearts = 3, kDiamonds = 4, kClubs = 5, kSpades = 6 };

struct Card {
  int16_t suit = 0;    // 3 hearts, 4 diamonds, 5 clubs, 6 spades
  int16_t value = 0;   // 2-10, 11 jack, 12 queen, 13 king, 14 ace
  int16_t colour = 0;  // foreground of the face: 4 red (hearts, diamonds in colour), else 0
  int16_t spare = 0;
  bool operator==(const Card&) const = default;
};

struct Deck {
  static constexpr int kCards = 52;
  std::array<Card, kCards> cards{};
  Card& operator[](int position) { return cards.at(static_cast<size_t>(position - 1)); }
  const Card& operator[](int position) const { return cards.at(static_cast<size_t>(position - 1)); }
};

// Screen places (top-left corner) of the card at each deck position 1-8.
struct CardPlace {
  int row, col;
};
CardPlace CardPlaceOf(int position);

// Colour of hearts and diamonds for a display mode (monochrome 2 draws them black).
int16_t RedColourFor(GraphicsMode graphicsMode);

// Ace, 2 .. king of hearts, then diamonds, clubs and spades.
void BuildOrderedDeck(Deck& deck, int16_t redColour);
// The 104 exchanges of the shuffle; onSwap(t) runs before exchange t (1-104).
void ShuffleCards(Deck& deck, const RandomUnit& random, const std::function<void(int)>& onSwap = {});
// Every heart and diamond of the whole deck gets the colour (the display toggle).
void RecolourRedSuits(Deck& deck, int16_t redColour);
// Each seat's higher card to position s; equal values stay as dealt.
void OrderHands(Deck& deck);

// The three lines of a face-up card, 5 characters each.
std::array<std::string, 3> CardFaceLines(const Card& card);

// Rebuilds and shuffles the deck, with the progress line on row 21.
void ShuffleDeck(DoorSession& s, Deck& deck, const RandomUnit& random);
// The deal steps: orders the hands and draws them (the caller's face up, the rest face down).
void DealCards(DoorSession& s, Deck& deck);
void DrawCardFace(DoorSession& s, const Deck& deck, int position, int row, int col);
void DrawCardBack(DoorSession& s, int row, int col);

}  // namespace kv
