// The clock and the waits of a session behind one small interface: the clock of day, the
// monotonic clock for timeouts, the one poll-based wait and the sleep of a screen effect.
// The programs run on SystemClock(), the standard clock calls and poll (which libfaketime
// shifts from outside for the end-to-end tests); unit tests give the session a clock that
// moves at once (platform/testing/fake_clock.h), so that no test waits out real seconds or
// depends on the hour it runs at.
#pragma once

#include "platform/clock.h"
#include "platform/wait.h"

namespace kv {

class SessionClock {
 public:
  virtual ~SessionClock() = default;
  virtual LocalTime Now() = 0;
  virtual double MonotonicSeconds() = 0;
  // As WaitForInput: until a key, a received byte, a hang-up or the timeout.
  virtual WakeUp WaitForInput(int keyboardFd, int lineFd, double timeoutSeconds) = 0;
  virtual void Sleep(double seconds) = 0;
};

// The real clock; it holds no state, so one serves every session.
SessionClock& SystemClock();

// Seconds since midnight for measuring durations (time left, time in the game, inactivity):
// read from the clock of day once, then carried on by the monotonic clock, so that a
// daylight-saving change or a clock set by hand never makes a wait look an hour (or a day)
// long. Wraps to 0 at midnight as the clock of day does.
class SteadyDayClock {
 public:
  double SecondsSinceMidnight(SessionClock& clock);

 private:
  bool started_ = false;
  double dayAtStart_ = 0;
  double monotonicAtStart_ = 0;
};

}  // namespace kv
