// The screens of the screen library as the program shows them, for the game, the chat and
// the text files: read through the error trap's retry, then drawn on both screens.
#pragma once

#include "door/door_session.h"

namespace kv {

// Draws screen `number` of the screen library; with clearFirst both screens are cleared
// first. Reading goes through the error trap's retry (shared open in multi-node operation).
void ShowScreen(DoorSession& s, int number, bool clearFirst);

}  // namespace kv
