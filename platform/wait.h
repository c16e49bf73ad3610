// The one wait of the program: blocks in poll until a key, a received byte, a hang-up or
// the timeout. No loop spins.
#pragma once

namespace kv {

enum class WakeReason { Timeout, Keyboard, Line, Hangup };

// Any fd may be -1 (not polled). timeoutSeconds < 0 waits without limit.
WakeReason WaitForInput(int keyboardFd, int lineFd, double timeoutSeconds);

}  // namespace kv
