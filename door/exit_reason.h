// Why a session ended, with the texts the activity log writes.
#pragma once

#include <string_view>

namespace kv {

enum class ExitReason {
  None,
  AlreadyPlayedToday,
  QuitBeforePlaying,
  NormalExit,
  NoAnsiAborted,
  DeclinedTimeAdjustment,
  NoInputTimeOut,
  CarrierDropped,
  TimeLimitExceeded,
  ForcedOffBySysop,
  MaintenanceWaitGivenUp,
  AlreadyPlayingElsewhere,  // the same caller is playing on another node
  NameTooLong,              // cut to 30 characters it would be another caller's name
};

std::string_view LogText(ExitReason reason);
// Reasons whose end saves the caller's record and rewrites the bulletins.
bool KeepsResults(ExitReason reason);

}  // namespace kv
