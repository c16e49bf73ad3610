// The names of the game's screens: each screen names the one that follows.
#pragma once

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

}  // namespace kv
