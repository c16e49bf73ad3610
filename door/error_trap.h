// The one error trap. File operations run through WithRetry: in multi-node operation a
// sharing violation (error 70 for a file another process holds locked) is waited for one
// second and tried again, at most 25 times in a row; the count is reset after each good
// close (ResetRetries). Every other failure (a permission or read-only error among them)
// goes to standard error with the file's name and ends the program with the stage screen
// of start-up or the error report.
#pragma once

#include <utility>

#include "door/door_session.h"
#include "platform/door_error.h"

namespace kv {

// Called with a caught error. Returns when the failed operation should be tried again;
// otherwise ends the program (throws ProgramExit).
void AbortStartup(DoorSession& s, const DoorError& error);
// Shows and records the error, then ends the program (throws ProgramExit).
[[noreturn]] void ReportError(DoorSession& s, int number);
// Stops start-up with the screen of the current errorStage (throws ProgramExit).
[[noreturn]] void StopWithStageScreen(DoorSession& s);

inline void ResetRetries(DoorSession& s) { s.retryCount = 0; }

template <class Op>
auto WithRetry(DoorSession& s, Op&& op) -> decltype(op()) {
  for (;;) {
    try {
      return op();
    } catch (const DoorError& e) {
      AbortStartup(s, e);  // returns only when the operation is to be tried again
    }
  }
}

// Draws screen `number` of the screen library; with clearFirst both screens are cleared
// first. Reading goes through the retry above (shared open in multi-node operation). It
// lives with the trap because the trap's stage screens are library screens too.
void ShowScreen(DoorSession& s, int number, bool clearFirst);

// The screen that stops start-up at an errorStage; 0 for a stage without one.
int StageScreen(int stage);

// The text shown for an error number.
const char* ErrorText(int number);

}  // namespace kv
