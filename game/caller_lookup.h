// The screen after the main menu: the caller's record is found or made, and the way into
// play chosen (the table, the day gate or the refusal).
#pragma once

#include "door/door_session.h"
#include "game/game_session.h"
#include "game/screen.h"

namespace kv {

Screen LookUpCaller(DoorSession& s, GameSession& g);

}  // namespace kv
