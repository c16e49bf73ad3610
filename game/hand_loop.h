// The hand loop: the table is put up, each hand of the playing day is counted, shuffled
// and dealt, a command or a wager is read, and the hand ends in a fold or a showdown.
#pragma once

#include <string>

#include "door/door_session.h"
#include "door/input.h"
#include "game/game_session.h"
#include "game/screen.h"

namespace kv {

Screen TableSetUp(DoorSession& s, GameSession& g);
Screen HandStart(DoorSession& s, GameSession& g);
Screen CommandPrompt(DoorSession& s, GameSession& g);
Screen Fold(DoorSession& s, GameSession& g);
Screen Showdown(DoorSession& s, GameSession& g);
Screen HandEnd(DoorSession& s, GameSession& g);

// Width of the entry field: the score's whole points as plain digits, at most 9.
int PromptDigits(FixedPoints score);
// Column of the prompt that centres it and its field in columns 37 to 80.
int PromptStart(int digits);
// The entry as the prompt acts on it: the typed text upper-cased, and "F" when it holds an F
// anywhere; a sysop's cursor key or the end of a chat is no entry ("").
std::string PromptCommand(const FieldAnswer& answer);

void ShowHandNumber(DoorSession& s, const GameSession& g);
void ClearTableMessages(DoorSession& s);

}  // namespace kv
