/*
 * Decides who wins a hand and what that does to the caller's score, then shows it on the table.
 * EvaluateSeats turns the dealt cards into hand values, folds, and either one winner or a set of
 * tied seats; Settle turns those flags and the wager into an amount without drawing anything.
 * SettleShowdown prints the outcome and applies the change to the score. The cards must be dealt
 * and ordered before evaluation, and the seats evaluated before anything is revealed or settled.
 */
#include "poker/showdown.h"

#include <cmath>
#include <limits>
#include <string>

#include "door/output.h"
#include "poker/table_screen.h"

namespace kv {
namespace {

// Indexed by seat, with entry 0 for a seat out of range. "Tied!" is two characters shorter than
// "Winner!", so its places lie one column further right to keep the same centre.
constexpr MessagePlace kWinnerPlaces[5] = {{0, 0}, {13, 47}, {13, 64}, {19, 47}, {19, 64}};
constexpr MessagePlace kTiedPlaces[5] = {{0, 0}, {13, 48}, {13, 65}, {19, 48}, {19, 65}};

// A score stays within what the record can hold, however large the edited score it started
// from; wrapping round would turn a win into a huge loss.
// The sign of the exact result picks the limit when it does not fit.
FixedPoints SaturatedProduct(int64_t raw, int64_t times) {
  int64_t product = 0;
  if (!__builtin_mul_overflow(raw, times, &product)) return FixedPoints{product};
  return FixedPoints{(raw < 0) != (times < 0) ? std::numeric_limits<int64_t>::min()
                                              : std::numeric_limits<int64_t>::max()};
}
FixedPoints SaturatedSum(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return FixedPoints{sum};
  // A sum can overflow only when both numbers have the same sign, so the sign of a is enough to
  // pick the limit.
  return FixedPoints{a < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max()};
}

int Draw123(const RandomUnit& random) {
  int d = static_cast<int>(std::floor(random() * 3)) + 1;
  // Numbers in [0, 1) already give 1 to 3; the clamp covers a generator that strays, such as 1.0,
  // which would give 4.
  return d < 1 ? 1 : (d > 3 ? 3 : d);
}

std::string AmountText(FixedPoints amount) { return FormatThousands(amount.DigitsText()); }

void ResultLine(DoorSession& s, bool callerWon, const std::string& amount) {
  // 28 is the length of the winning line without its amount: 8 + 1 + 3 + 16. For "1,000" the start
  // is floor(22 - 33 / 2) + 37 = 42.
  int start = static_cast<int>(std::floor(22 - (static_cast<double>(amount.size()) + 28) / 2)) + 37;
  ApplyColors(s, kSameColour, kBlack);
  ClearRows(s, 21, 37, 21);
  PrintAt(s, 21, start, kYellow, kBlack, callerWon ? "You win " : "You lose ");
  PrintHere(s, kLightRed, kSameColour, "$");
  PrintHere(s, kWhite, kSameColour, amount);
  PrintHere(s, kYellow, kSameColour, " / ");
  PrintHere(s, kWhite, kSameColour, "Press Any Key...");
}

}  // namespace

// Any pair beats any other hand: two 2s give 2000, while ace and king give 1413. The higher card
// must come first, as ace and 3 would otherwise give 314 instead of 1403. Suits do not count.
int16_t HandValue(const Card& high, const Card& low) {
  if (high.value == low.value) return static_cast<int16_t>(high.value * 1000);
  return static_cast<int16_t>(high.value * 100 + low.value);
}

void EvaluateSeats(const Deck& deck, SeatValues& seats, const RandomUnit& random) {
  for (int s = 1; s <= 4; ++s) seats.handValue[s] = HandValue(deck[s], deck[s + 4]);
  seats.folded.fill(false);
  seats.winner.fill(false);
  seats.tied.fill(false);

  int draw[5] = {0, 0, 0, 0, 0};
  // All three numbers are drawn before any hand is looked at, so each evaluation takes the same
  // count from the generator.
  for (int k = 2; k <= 4; ++k) draw[k] = Draw123(random);
  for (int k = 2; k <= 4; ++k) {
    // A weaker hand stays only on a 2, so it folds on two draws out of three.
    if (seats.handValue[k] < kAlwaysStaysIn && draw[k] != 2) seats.folded[k] = true;
  }

  bool callerBest = true;
  for (int k = 2; k <= 4; ++k) {
    // An equal hand is enough to deny the caller the win. If all opponents have folded, the caller
    // wins with any cards.
    if (seats.In(k) && seats.handValue[k] >= seats.handValue[1]) callerBest = false;
  }
  if (callerBest) {
    seats.winner[1] = true;
  } else {
    for (int k = 2; k <= 4; ++k) {
      if (!seats.In(k)) continue;
      bool best = true;
      for (int o = 1; o <= 4; ++o) {
        // The comparison includes the caller and is strict, so at most one seat can pass.
        if (o != k && seats.In(o) && seats.handValue[o] >= seats.handValue[k]) best = false;
      }
      if (best) {
        seats.winner[k] = true;
        break;
      }
    }
  }

  bool anyWinner = false;
  for (int k = 1; k <= 4; ++k) anyWinner = anyWinner || seats.winner[k];
  // No winner means that at least two seats share the top value. With 1403 in seats 2 and 4 and
  // 1200 for the caller, only seats 2 and 4 are marked tied.
  if (!anyWinner) {
    int16_t best = 0;
    for (int k = 1; k <= 4; ++k) {
      if (seats.In(k) && seats.handValue[k] > best) best = seats.handValue[k];
    }
    for (int k = 1; k <= 4; ++k) {
      if (seats.In(k) && seats.handValue[k] == best) seats.tied[k] = true;
    }
  }

  seats.opponentsIn = 0;
  for (int k = 2; k <= 4; ++k) {
    if (seats.In(k)) ++seats.opponentsIn;
  }
}

// The deal has to come first because it orders the hands, which HandValue relies on.
void DealAndEvaluate(DoorSession& s, Deck& deck, SeatValues& seats, const RandomUnit& random) {
  DealCards(s, deck);
  EvaluateSeats(deck, seats, random);
}

Settlement Settle(const SeatValues& seats, FixedPoints wager) {
  Settlement r;
  for (int k = 1; k <= 4; ++k) {
    if (seats.winner[k]) {
      r.winnerSeat = k;
      break;
    }
  }
  if (r.winnerSeat == 1) {
    // Each opponent still in pays the wager: 50 points against three give 150, and against none
    // give 0.
    r.amount = SaturatedProduct(wager.raw, seats.opponentsIn);
    r.scoreChange = r.amount;
    return r;
  }
  if (r.winnerSeat == 0 && seats.tied[1]) {
    r.callerTied = true;
    return r;
  }
  // Reached when an opponent wins and also when opponents tie above the caller. The wager is lost
  // once, however many seats share the top hand; amount keeps the wager's own sign for display.
  r.amount = wager;
  r.scoreChange = FixedPoints{-wager.raw};
  return r;
}

MessagePlace WinnerPlace(int seat) { return kWinnerPlaces[seat >= 1 && seat <= 4 ? seat : 0]; }
MessagePlace TiedPlace(int seat) { return kTiedPlaces[seat >= 1 && seat <= 4 ? seat : 0]; }

void RevealOpponents(DoorSession& s, const Deck& deck, const SeatValues& seats) {
  for (int k = 2; k <= 4; ++k) {
    if (seats.In(k)) {
      CardPlace first = CardPlaceOf(k), second = CardPlaceOf(k + 4);
      DrawCardFace(s, deck, k, first.row, first.col);
      DrawCardFace(s, deck, k + 4, second.row, second.col);
    } else {
      // The winner's place is free for this, since a folded seat cannot win.
      MessagePlace p = WinnerPlace(k);
      PrintAt(s, p.row, p.col, kLightRed, kBlack, "Folded");
    }
  }
}

// Changes score in place, except when the caller is among the tied seats: that path returns before
// the score is touched.
void SettleShowdown(DoorSession& s, const SeatValues& seats, FixedPoints wager, FixedPoints& score) {
  Settlement r = Settle(seats, wager);
  if (r.winnerSeat != 0) {
    MessagePlace p = WinnerPlace(r.winnerSeat);
    PrintAt(s, p.row, p.col, kLightRed, kBlack, "Winner");
    PrintHere(s, kWhite, kSameColour, "!");
  } else {
    // Opponents may tie without the caller; their marks are drawn here and the loss is still
    // settled below.
    for (int k = 1; k <= 4; ++k) {
      if (!seats.tied[k]) continue;
      MessagePlace p = TiedPlace(k);
      PrintAt(s, p.row, p.col, kLightRed, kBlack, "Tied");
      PrintHere(s, kWhite, kSameColour, "!");
    }
  }
  if (r.callerTied) {
    ApplyColors(s, kSameColour, kBlack);
    ClearRows(s, 21, 37, 21);
    PrintAt(s, 21, 44, kYellow, kBlack, "Nothing Lost ");
    PrintHere(s, kLightRed, kSameColour, "/ ");
    PrintHere(s, kWhite, kSameColour, "Press Any Key...");
    return;
  }
  // The exact change is added; only the printed amount is rounded to whole points.
  score = SaturatedSum(score.raw, r.scoreChange.raw);
  ResultLine(s, r.winnerSeat == 1, AmountText(r.amount));
  ShowScore(s, score);
}

}  // namespace kv
