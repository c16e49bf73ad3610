// The sysop's status area on rows 24 and 25, the time limit and the sysop's function keys.
#pragma once

#include "door/caller_line.h"
#include "door/door_session.h"

namespace kv {

void DrawStatusLine(DoorSession& s);
// Recomputes the time left; redraws when the minutes changed or force; ends the session
// (SessionEnd TimeLimitExceeded) when the time is used up in the game phase.
void UpdateTimeLeft(DoorSession& s, bool force, bool quiet);
void TimeUp(DoorSession& s);
void TimeDown(DoorSession& s);
void SysopChat(DoorSession& s);
// Logs "Forced Off By Sysop", closes the line and ends the program (throws ProgramExit).
[[noreturn]] void ForceBackToBbs(DoorSession& s);
void ToggleKeyboardIndicator(DoorSession& s);

}  // namespace kv
