/*
 * Maps the reason a session ended to its activity-log wording and to whether its results are kept,
 * using two independent switches that hold no state, so a new reason has to be considered in both.
 */
#include "door/exit_reason.h"

namespace kv {

std::string_view LogText(ExitReason reason) {
  switch (reason) {
    case ExitReason::AlreadyPlayedToday: return "Already Played Today";
    case ExitReason::QuitBeforePlaying: return "Quit Before Playing";
    case ExitReason::NormalExit: return "Normal Exit";
    case ExitReason::NoAnsiAborted: return "None ANSI - Aborted Game";
    case ExitReason::DeclinedTimeAdjustment: return "Selected No, To Time Adjustment";
    case ExitReason::NoInputTimeOut: return "No-Input Time-Out";
    case ExitReason::CarrierDropped: return "Carrier Dropped";
    case ExitReason::TimeLimitExceeded: return "Time Limit Exceeded";
    case ExitReason::ForcedOffBySysop: return "Forced Off By Sysop";
    case ExitReason::MaintenanceWaitGivenUp: return "Maintenance Wait Given Up";
    case ExitReason::AlreadyPlayingElsewhere: return "Already Playing On Another Node";
    case ExitReason::NameTooLong: return "Name Too Long";
    // With no default here, a compiler's switch warnings can point out an enumerator that lacks a
    // text.
    case ExitReason::None: break;
  }
  return "";
}

bool KeepsResults(ExitReason reason) {
  switch (reason) {
    case ExitReason::NormalExit:
    case ExitReason::NoInputTimeOut:
    case ExitReason::CarrierDropped:
    case ExitReason::TimeLimitExceeded:
    case ExitReason::MaintenanceWaitGivenUp:
      return true;
    // A reason not listed above keeps nothing, ForcedOffBySysop included, whereas CarrierDropped
    // returns true.
    default:
      return false;
  }
}

}  // namespace kv
