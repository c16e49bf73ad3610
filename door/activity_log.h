// The activity log KESTOVAN.LOG: three lines per session, appended with other writers shut
// out for the moment of the write.
#pragma once

#include "door/door_session.h"

namespace kv {

void WriteLog(DoorSession& s, ExitReason reason);

}  // namespace kv
