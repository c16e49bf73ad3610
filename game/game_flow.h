// The game's screens and the one loop that runs them. Each screen does its work and names
// the screen that follows, so the hand loop and the day gate can hand over to each other
// as often as a caller picks days without the stack growing.
#pragma once

#include "door/door_session.h"
#include "game/game_session.h"

namespace kv {

enum class Screen {
  MainMenu,    // the menu before play
  Lookup,      // the caller's record is found or made, and the way into play chosen
  Refusal,     // nothing left to play today
  TableSetUp,  // the table is put up (entry to the hand loop, and every redraw)
  HandStart,   // a hand is counted, shuffled and dealt
  Prompt,      // a command or a wager is read
  Fold,        // the caller folds
  Showdown,    // a valid wager is settled
  HandEnd,     // the next hand, or the end of the day's play
  DayGate,     // an extra day may be picked
  GameOver,    // the last prompt of ordinary play
  Close,       // the session ends with s.exitReason
};

Screen RunScreen(DoorSession& s, GameSession& g, Screen screen);
// Runs screens from `first` until one ends the session; returns with s.exitReason set.
void RunScreens(DoorSession& s, GameSession& g, Screen first);

// Clears the caller's screen and the local text window.
void ClearScreen(DoorSession& s);

}  // namespace kv
