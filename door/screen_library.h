// The screen library KESTOVAN.SLB: numbered screens of raw bytes with colour codes, cursor
// moves, skips and fields filled from the session.
#pragma once

#include "door/door_session.h"

namespace kv {

void ShowScreen(DoorSession& s, int number, bool clearFirst);

}  // namespace kv
