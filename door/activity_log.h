// The activity log KESTOVAN.LOG: three lines per session, appended with other writers shut
// out for the moment of the write.
#pragma once

#include <string>

#include "door/door_session.h"

namespace kv {

void WriteLog(DoorSession& s, ExitReason reason);
// Something the sysop must hear of that does not stop the game (a bulletin that was not
// written): one line to standard error and, when the log is kept and takes it, one line of
// its own there.
void LogProblem(DoorSession& s, const std::string& line);

}  // namespace kv
