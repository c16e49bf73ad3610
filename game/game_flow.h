// The game's screens and the one loop that runs them. Each screen does its work and names
// the screen that follows, so the hand loop and the day gate can hand over to each other
// as often as a caller picks days without the stack growing.
#pragma once

#include "door/door_session.h"
#include "game/game_session.h"
#include "game/screen.h"

namespace kv {

Screen RunScreen(DoorSession& s, GameSession& g, Screen screen);
// Runs screens from `first` until one ends the session; returns with s.exitReason set.
void RunScreens(DoorSession& s, GameSession& g, Screen first);

}  // namespace kv
