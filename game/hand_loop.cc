/*
 * Plays the hands of a day as steps that each return the next Screen instead of calling it. A hand
 * goes from HandStart through CommandPrompt to Fold or Showdown and on to HandEnd, which starts
 * another hand or, with the day's hands used up, leads to the day gate; a bankrupt caller goes
 * there straight from Showdown. What one step must tell a later one lies in GameSession:
 * redrawOnly marks a hand that is shown again and not counted, wager carries the accepted amount,
 * and lastHandFolded spares the key press after a fold.
 */
#include "game/hand_loop.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "door/calendar.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status_line.h"
#include "door/text_files.h"
#include "game/menus.h"
#include "game/time_warning.h"
#include "poker/table_screen.h"

namespace kv {
namespace {

// Added to the score, not put in its place, so a score of -50 becomes 150.
const FixedPoints kGrant = FixedPoints::FromPoints(200);

// Leaves the cursor behind the first words, so the caller must go on with PrintHere to finish the
// line.
void PressAnyKeyLine(DoorSession& s, int col, const char* first) {
  ApplyColors(s, kSameColour, kBlack);
  ClearRows(s, 21, 37, 21);
  PrintAt(s, 21, col, kYellow, kBlack, first);
}

}  // namespace

int PromptDigits(FixedPoints score) {
  return std::min<int>(static_cast<int>(score.DigitsText().size()), 9);
}

// The prompt takes 24 cells, its closing blank included. With 3 digits, 22 - 27 / 2.0 is 8.5,
// floored to 8, which gives column 45.
int PromptStart(int digits) { return 37 + static_cast<int>(std::floor(22 - (digits + 24) / 2.0)); }

std::string PromptCommand(const FieldAnswer& answer) {
  std::string up = UpperCase(answer.text);
  if (up.find('F') != std::string::npos) return "F";
  return up;
}

void ShowHandNumber(DoorSession& s, const GameSession& g) {
  int n = g.player.handsPlayed;
  std::string text = std::to_string(n);
  if (n >= 0 && n < 10) text.insert(0, "0");
  PrintAt(s, 16, 19, kWhite, kBlack, text);
}

void ClearTableMessages(DoorSession& s) {
  ApplyColors(s, kSameColour, kBlack);
  ClearRows(s, 10, 37, 13);
  ClearRows(s, 16, 37, 19);
  ClearRows(s, 21, 37, 21);
}

Screen TableSetUp(DoorSession& s, GameSession& g) {
  DrawTable(s);
  PrintAt(s, 9, 11, kWhite, kBlack, s.caller.name.substr(0, 20));
  s.time.showTimeOnScreen = true;
  UpdateTimeLeft(s, true, false);
  PrintAt(s, 11, 19, kWhite, kSameColour, MonthName(g.today.month) + " " + OrdinalDay(g.playingDay) + " ");
  PrintAt(s, 12, 19, kSameColour, kSameColour, std::to_string(g.player.daysPlayed));
  return Screen::HandStart;
}

Screen HandStart(DoorSession& s, GameSession& g) {
  PlayerRecord& p = g.player;
  // A redraw shows a hand that was counted when it was first dealt; counting it again would cost
  // the caller a hand.
  if (!g.redrawOnly) {
    ++p.handsPlayed;
    --p.handsLeft;
  }
  ShowHandNumber(s, g);
  PrintAt(s, 16, 25, kWhite, kBlack, std::to_string(g.handsPerDay));
  ShowScore(s, p.score);

  // This comes before the prompt, whose field width and highest wager both follow from the score.
  if (p.score.raw <= 0) {
    PrintAt(s, 19, 45, kWhite, kBlack, "You ");
    PrintHere(s, kLightRed, kSameColour, "Bankrupted ");
    PrintHere(s, kWhite, kSameColour, "your last play.");
    PrintAt(s, 20, 45, kWhite, kSameColour, "You have been given ");
    PrintHere(s, kYellow, kSameColour, "200 ");
    PrintHere(s, kWhite, kSameColour, "Points");
    p.score = p.score + kGrant;
    ShowScore(s, p.score);
    Pause(s, 3, true);
    ApplyColors(s, kSameColour, kBlack);
    ClearRows(s, 19, 45, 20);
  }

  if (!g.redrawOnly) {
    ShuffleDeck(s, g.deck, g.random.Unit());
    PrintAt(s, 21, 54, kWhite, kBlack, "Dealing");
    PrintHere(s, kRed, kSameColour, "...");
  }
  // Runs on a redraw too, over the unshuffled deck: the cards stay, but the computer players draw
  // new random numbers and may decide differently.
  DealAndEvaluate(s, g.deck, g.seats, g.random.Unit());
  g.redrawOnly = false;
  return Screen::Prompt;
}

Screen CommandPrompt(DoorSession& s, GameSession& g) {
  ApplyColors(s, kSameColour, kBlack);
  ClearRows(s, 21, 54, 21);
  const int digits = PromptDigits(g.player.score);
  const int start = PromptStart(digits);
  PrintAt(s, 21, start, kYellow, kBlack, "Enter ");
  PrintHere(s, kWhite, kSameColour, "Command ");
  PrintHere(s, kYellow, kSameColour, "Or ");
  PrintHere(s, kWhite, kSameColour, "Wager");
  PrintHere(s, kYellow, kSameColour, ":");

  for (;;) {
    const FieldAnswer answer =
        InputField(s, 21, start + 24, kBlack, kLightGrey, digits, KeyFilter::LettersDigits, Echo::AtPosition, {},
                   ShowTimeWarning);
    const std::string entry = PromptCommand(answer);

    if (entry == "R" || answer.kind == FieldAnswer::Kind::ChatEnded) {
      g.redrawOnly = true;
      // Keeps the time display off until TableSetUp has drawn the table and turns it on again.
      s.time.showTimeOnScreen = false;
      return Screen::TableSetUp;
    }
    if (entry == "A") {
      ToggleColourAndMono(s);
      // The cards in the deck carry their own colour, so they must follow the new mode before the
      // table is redrawn.
      RecolourRedSuits(g.deck, RedColourFor(s.display.graphicsMode));
      g.redrawOnly = true;
      return Screen::TableSetUp;
    }
    if (entry == "H") {
      ShowInstructions(s, kWhite);
      g.redrawOnly = true;
      return Screen::TableSetUp;
    }
    if (entry == "Q") {
      // A "no" returns to the prompt and not to HandStart, so the hand is neither counted nor
      // dealt again.
      return ConfirmQuitGame(s) ? Screen::GameOver : Screen::Prompt;
    }
    if (entry == "F") return Screen::Fold;

    FixedPoints amount = FixedPoints::FromText(entry);
    // The whole score may be staked: with 200 points, 200 is accepted and 201 refused.
    if (amount.raw > 0 && amount <= g.player.score) {
      g.wager = amount;
      return Screen::Showdown;
    }
    // A refused entry only blanks the field; the prompt stays and the loop reads again.
    PrintAt(s, 21, start + 24, kBlack, kLightGrey, std::string(static_cast<size_t>(digits), ' '));
  }
}

Screen Fold(DoorSession& s, GameSession& g) {
  g.lastHandFolded = true;
  ApplyColors(s, kSameColour, kBlack);
  ClearRows(s, 21, 37, 21);
  PrintAt(s, 13, 47, kLightRed, kBlack, "Folding");
  Pause(s, 2, true);
  return Screen::HandEnd;
}

Screen Showdown(DoorSession& s, GameSession& g) {
  RevealOpponents(s, g.deck, g.seats);
  SettleShowdown(s, g.seats, g.wager, g.player.score);
  if (g.player.score.raw > 0) return Screen::HandEnd;

  g.player.score = FixedPoints{0};
  g.player.handsLeft = 0;
  // This key answers the result line of the settlement, which the bankruptcy line then overwrites.
  GetKey(s, KeyFilter::Any, ShowTimeWarning);
  PressAnyKeyLine(s, 43, "You Bankrupted");
  PrintHere(s, kLightRed, kSameColour, "!");
  PrintHere(s, kYellow, kSameColour, " / ");
  PrintHere(s, kWhite, kSameColour, "Press Any Key...");
  GetKey(s, KeyFilter::Any, ShowTimeWarning);
  return Screen::DayGate;
}

Screen HandEnd(DoorSession& s, GameSession& g) {
  // An edited record can hold more hands played than a day has; the day still ends.
  if (g.player.handsPlayed >= g.handsPerDay) {
    // HandStart may follow in this session after an extra day is picked, so the fold must not
    // carry over.
    g.lastHandFolded = false;
    PressAnyKeyLine(s, 44, "Game Finished");
    PrintHere(s, kYellow, kSameColour, " / ");
    PrintHere(s, kWhite, kSameColour, "Press Any Key...");
    GetKey(s, KeyFilter::Any, ShowTimeWarning);
    return Screen::DayGate;
  }
  // After a showdown the result stays up until a key is pressed; a fold has already had its
  // two-second pause.
  if (!g.lastHandFolded) {
    GetKey(s, KeyFilter::Any, ShowTimeWarning);
  } else {
    g.lastHandFolded = false;
  }
  ClearTableMessages(s);
  return Screen::HandStart;
}

}  // namespace kv
