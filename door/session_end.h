// The ways a session stops, as exceptions caught at the top of the program.
#pragma once

#include "door/exit_reason.h"

namespace kv {

// The session ends through the closing routine with this reason (time-out, carrier lost,
// time up, a caller's choice).
struct SessionEnd {
  ExitReason reason;
};

// The program ends now; everything that had to be done (log, line closed) is done. The
// exit status is the session's exitStatus.
struct ProgramExit {};

// The program's exit statuses, for the BBS's door log and for scripts.
inline constexpr int kExitVisitEnded = 0;   // a visit, form or request ended as it should
inline constexpr int kExitStartupStop = 1;  // start-up or configuration stop (a stage screen)
inline constexpr int kExitUsage = 2;        // the command line asked for what cannot run here
inline constexpr int kExitErrorReport = 3;  // a run-time error was reported

}  // namespace kv
