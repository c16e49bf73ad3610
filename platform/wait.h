// The one wait of the program: blocks in poll until a key, a received byte, a hang-up or
// the timeout. No loop spins. Its answer says what each descriptor has, so that the checks
// after a wait (a key waiting, the caller gone) read the answer instead of asking again.
#pragma once

namespace kv {

enum class WakeReason { Timeout, Keyboard, Line, Hangup };

// What a descriptor is known to hold. Unknown until a wait or a look has asked; a read
// that took less than it asked for leaves it Empty, as the kernel had no more.
enum class Readiness { Unknown, Readable, Empty };

struct WakeUp {
  WakeReason reason = WakeReason::Timeout;  // the first of hang-up, keyboard, line
  short keyboardEvents = 0;                 // poll's revents for each descriptor
  short lineEvents = 0;
};

// Any fd may be -1 (not polled). timeoutSeconds < 0 waits without limit.
WakeUp WaitForInput(int keyboardFd, int lineFd, double timeoutSeconds);

}  // namespace kv
