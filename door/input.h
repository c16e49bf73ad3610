// Input: keys from the local keyboard and the caller's line, with the checks that run on
// every pass of a wait (inactivity, carrier, time left, low-time warning, end of a chat,
// the sysop's function keys). Answers are left in lastInput.
#pragma once

#include <string>

#include "door/door_session.h"

namespace kv {

// filter 1: digits, letters and blank; 2: letters and blank; 3: digits; other: every key.
// echoMode 1 sends a position with every echoed character.
void InputField(DoorSession& s, int row, int col, int fg, int bg, int maxLen, int filter, int echoMode);
void GetKey(DoorSession& s, int filter);
std::string RemoteKey(DoorSession& s);
void FlushInput(DoorSession& s);
void Pause(DoorSession& s, double seconds, bool abortable);

// One local key (a character, or NUL and the scan code), or empty when none waits.
std::string LocalKey(DoorSession& s);
// Blocks until a local key or a caller byte may be waiting, or until timeoutSeconds.
void WaitForKeys(DoorSession& s, double timeoutSeconds);
// lastActivity = now, on the clock the inactivity limit reads. Every writer of
// lastActivity goes through here: a time a second ahead of that clock would read as a
// whole day of silence.
void MarkActivity(DoorSession& s);

}  // namespace kv
