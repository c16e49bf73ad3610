// The low-time warning on the game's table: the fields of the game's screens pass it to the
// input layer, which runs it while fewer than 4 minutes are left.
#pragma once

#include "door/door_session.h"

namespace kv {

// Shows "Warning ! n Minutes Remaining" on row 20 of the table for three seconds (a key ends
// it), then puts back what the row showed; away from the table the warning is dropped.
void ShowTimeWarning(DoorSession& s);

}  // namespace kv
