// The sysop's status area on rows 24 and 25, the time limit, the carrier check and the
// sysop's function keys.
#pragma once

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
// Ends the session (SessionEnd CarrierDropped) when the caller's carrier is gone.
void CheckCarrier(DoorSession& s);
// A session without a caller's line has no carrier to lose, but a hang-up or SIGTERM (the
// sysop's terminal closed, the machine shutting down) ends it the same way, once, so that
// the hands played are kept rather than killed later with the program. The input waits
// check this beside the carrier; drawing does not, so the sysop's forms are left alone.
void CheckLocalHangup(DoorSession& s);

}  // namespace kv
