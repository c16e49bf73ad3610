// Input fields: keys from the local keyboard and the caller's line, with the checks that run on
// every pass of a wait (inactivity, carrier, time left, low-time warning, end of a chat,
// the sysop's function keys). Answers are left in lastInput.
#pragma once

#include <string>

#include "door/caller_line.h"
#include "door/door_session.h"

namespace kv {

// filter 1: digits, letters and blank; 2: letters and blank; 3: digits; other: every key.
// echoMode 1 sends a position with every echoed character.
void InputField(DoorSession& s, int row, int col, int fg, int bg, int maxLen, int filter, int echoMode);
void GetKey(DoorSession& s, int filter);

}  // namespace kv
