// The session's start-up (configuration, command line, drop file, time limit, line,
// status line, greeting, display question) and its end (CloseLine).
#pragma once

#include "door/door_session.h"

namespace kv {

// Returns when the caller may start playing; SETUP, EDIT, "?" and stops during start-up end
// the program (ProgramExit), declined questions end the session (SessionEnd).
void InitDoor(DoorSession& s);
void ReadSetup(DoorSession& s);
void SetTimeLimit(DoorSession& s, int64_t minutes);
// Closes the line when open and ends the program (throws ProgramExit).
[[noreturn]] void CloseLine(DoorSession& s);

}  // namespace kv
