// The title picture (KESTOVAN.ANS / .ASC) and the instructions (KESTOVAN.HPS).
#pragma once

#include "door/door_session.h"

namespace kv {

void ShowTitleFile(DoorSession& s);
void ShowInstructions(DoorSession& s, int textColour);
void WipeScreen(DoorSession& s);

}  // namespace kv
