// Hand values, the computer players' decision to stay in, the winner or the tied seats, and
// the settlement of the caller's wager. The computer players never bet: each one still in
// matches the wager, so the caller wins it once from every one of them, or loses it once.
#pragma once

#include <array>
#include <cstdint>

#include "door/door_session.h"
#include "poker/deck.h"
#include "poker/fixed_points.h"

namespace kv {

// A pair is its card x 1000 (2000-14000); other hands are high x 100 + low (302-1413).
int16_t HandValue(const Card& high, const Card& low);

// Below this value (jack high or lower) a computer player may fold.
inline constexpr int16_t kAlwaysStaysIn = 1200;

// Per-seat values, indexed by seat 1-4 (index 0 unused).
struct SeatValues {
  std::array<int16_t, 5> handValue{};
  std::array<bool, 5> folded{};
  std::array<bool, 5> winner{};
  std::array<bool, 5> tied{};
  int16_t opponentsIn = 0;

  bool In(int seat) const { return !folded[static_cast<size_t>(seat)]; }
};

// The evaluation after the deal: hand values, three fresh draws (whether used or not) for
// the weak computer hands, the winner or the tied seats, and the count still in.
void EvaluateSeats(const Deck& deck, SeatValues& seats, const RandomUnit& random);

// The deal steps of a hand (also on a redraw, with the deck unchanged) and the evaluation.
void DealAndEvaluate(DoorSession& s, Deck& deck, SeatValues& seats, const RandomUnit& random);

// What a showdown does to the caller's score.
struct Settlement {
  int winnerSeat = 0;        // 0 when no seat won outright
  bool callerTied = false;   // the caller shares the best hand: nothing lost
  FixedPoints amount;        // the amount shown on the result line
  FixedPoints scoreChange;   // added to the score (negative for a loss)
};
Settlement Settle(const SeatValues& seats, FixedPoints wager);

// Where a seat's "Winner" / "Folded" and "Tied" messages go.
struct MessagePlace {
  int row, col;
};
MessagePlace WinnerPlace(int seat);
MessagePlace TiedPlace(int seat);

// Shows the cards of the computer players still in and "Folded" for the others.
void RevealOpponents(DoorSession& s, const Deck& deck, const SeatValues& seats);
// Announces the result, changes the score, prints the result line and shows the new score.
void SettleShowdown(DoorSession& s, const SeatValues& seats, FixedPoints wager, FixedPoints& score);

}  // namespace kv
