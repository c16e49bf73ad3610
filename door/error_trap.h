// The one error trap. File operations run through WithRetry: in multi-node operation a
// sharing violation (error 70 for a file another process holds locked) is waited for one
// second and tried again, at most 25 times in a row; the count is reset after each good
// close (ResetRetries). Every other failure (a permission or read-only error among them)
// goes to standard error with the file's name and ends the program with the stage screen
// of start-up or the error report.
#pragma once

#include <string>
#include <utility>

#include "door/door_session.h"
#include "platform/door_error.h"

namespace kv {

// Called with a caught error. Returns when the failed operation should be tried again;
// otherwise ends the program (throws ProgramExit).
void RetryOrStop(DoorSession& s, const DoorError& error);
// Shows and records the error, then ends the program (throws ProgramExit). what names
// the file or line concerned, for the sysop's line on standard error and in KESTOVAN.ERR.
[[noreturn]] void ReportError(DoorSession& s, int number, const std::string& what = {});
// Stops start-up with the screen of the current errorStage (throws ProgramExit). why names
// what failed and the file, line or path concerned; empty: the stage's own words.
[[noreturn]] void StopWithStageScreen(DoorSession& s, const std::string& why = {});
// A stop the sysop must see: the first one of a run sets the exit status and the line
// "kestovan: why" that EndProgram writes to standard error, and appends that line with the
// date and time to KESTOVAN.ERR when the game directory takes it. Later ones are ignored.
void NoteStop(DoorSession& s, int exitStatus, const std::string& why);

// A line the sysop should see that stops nothing: "kestovan: why" on standard error at once
// and, with the date and time, in KESTOVAN.ERR when the game directory takes it.
void NoteStartUp(DoorSession& s, const std::string& why);

// After a hang-up signal the brief tries are counted for the whole run, never reset.
inline void ResetRetries(DoorSession& s) {
  if (!s.briefRetries) s.retryCount = 0;
}

template <class Op>
auto WithRetry(DoorSession& s, Op&& op) -> decltype(op()) {
  for (;;) {
    try {
      return op();
    } catch (const DoorError& e) {
      RetryOrStop(s, e);  // returns only when the operation is to be tried again
    }
  }
}

// The screen that stops start-up at an errorStage; 0 for a stage without one.
int StageScreen(ErrorStage stage);

// The text shown for an error number.
const char* ErrorText(int number);

}  // namespace kv
