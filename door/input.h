// Input fields: keys from the local keyboard and the caller's line, with the checks that run on
// every pass of a wait (inactivity, carrier, time left, low-time warning, end of a chat,
// the sysop's function keys). Answers are left in lastInput.
#pragma once

#include <string>

#include "door/caller_line.h"
#include "door/door_session.h"
#include "door/line_editor.h"

namespace kv {

// How a typed character is echoed to the caller.
enum class Echo {
  Here,        // the character alone
  AtPosition,  // a cursor position with every character
};

void InputField(DoorSession& s, int row, int col, int fg, int bg, int maxLen, KeyFilter filter, Echo echo);
void GetKey(DoorSession& s, KeyFilter filter);

}  // namespace kv
