// The ways a session stops, as exceptions caught at the top of the program.
#pragma once

#include "door/exit_reason.h"

namespace kv {

// The session ends through the closing routine with this reason (time-out, carrier lost,
// time up, a caller's choice).
struct SessionEnd {
  ExitReason reason;
};

// The program ends now; everything that had to be done (log, line closed) is done.
struct ProgramExit {};

}  // namespace kv
