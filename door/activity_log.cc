#include "door/activity_log.h"

#include <cstdio>

#include "door/error_trap.h"
#include "platform/clock.h"
#include "platform/whole_file.h"

namespace kv {

void WriteLog(DoorSession& s, ExitReason reason) {
  if (!s.config.logEnabled) return;
  // One write of the whole entry, so that a node killed midway never leaves half of it.
  std::string entry = std::string(58, '=') + "\r\n" + s.logInLine + "\r\n" + "OUT: " + TimeHhMm(s.clock->Now()) + " " +
                      std::string(LogText(reason)) + "\r\n";
  WithRetry(s, [&] {
    AppendToFile(s.config.dataBaseName + ".LOG", entry, {.share = s.config.multiNode ? Share::DenyWrite : Share::None});
  });
  ResetRetries(s);
}

void LogProblem(DoorSession& s, const std::string& line) {
  std::fprintf(stderr, "kestovan: %s\n", line.c_str());
  std::fflush(stderr);
  if (!s.config.logEnabled) return;
  // The line is on standard error already: a log that cannot take it (a game directory the
  // door's user may not write in) stops nothing here, and whatever fails for good fails
  // where it would have. Only another node's hold on the log is waited for.
  WithRetry(s, [&] {
    try {
      AppendToFile(s.config.dataBaseName + ".LOG", line + "\r\n",
                   {.share = s.config.multiNode ? Share::DenyWrite : Share::None});
    } catch (const DoorError& e) {
      if (e.SharingConflict()) throw;
    }
  });
  ResetRetries(s);
}

}  // namespace kv
