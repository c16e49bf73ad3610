// A caller's line for tests that answers the game as a caller would: each step's bytes
// arrive once its condition holds at a moment the game reads the line (a prompt is on the
// screen), so keys are never eaten by the flush at the start of a pause. A script that
// stops moving for too long throws ScriptStalled, so a test fails instead of hanging.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/session_clock.h"
#include "platform/serial_line.h"

namespace kv {

struct ScriptStalled : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ScriptedLine : public SerialLine {
 public:
  std::string sent;
  bool carrierLost = false;
  bool closed = false;
  double stallSeconds = 20;
  SessionClock* clock = &SystemClock();  // the session's, so that a stall is seen on its time

  // The bytes are sent once `when` holds; steps fire in order, each once.
  void When(std::string what, std::function<bool()> when, std::string bytes) {
    steps_.push_back(Step{std::move(what), std::move(when), std::move(bytes)});
  }
  // Bytes waiting at once.
  void Type(const std::string& bytes) { ready_.insert(ready_.end(), bytes.begin(), bytes.end()); }
  bool Done() const { return next_ >= steps_.size() && ready_.empty(); }
  size_t StepsFired() const { return next_; }
  std::string Waiting() const { return next_ < steps_.size() ? steps_[next_].what : "(end of script)"; }
  std::string Take() {
    std::string out;
    out.swap(sent);
    return out;
  }

  void Send(std::string_view bytes) override { sent.append(bytes); }
  bool HasByte() override {
    Pump();
    return !ready_.empty();
  }
  int ReadByte() override {
    Pump();
    if (ready_.empty()) return -1;
    char c = ready_.front();
    ready_.pop_front();
    return static_cast<uint8_t>(c);
  }
  bool CarrierLost() override { return carrierLost; }
  void Close() override { closed = true; }
  int PollFd() const override { return -1; }

 private:
  struct Step {
    std::string what;
    std::function<bool()> when;
    std::string bytes;
  };

  void Pump() {
    if (!ready_.empty()) return;
    if (next_ < steps_.size() && steps_[next_].when()) {
      const std::string& b = steps_[next_].bytes;
      ready_.insert(ready_.end(), b.begin(), b.end());
      ++next_;
      lastMove_ = clock->MonotonicSeconds();
      return;
    }
    if (lastMove_ < 0) lastMove_ = clock->MonotonicSeconds();
    if (clock->MonotonicSeconds() - lastMove_ > stallSeconds) {
      throw ScriptStalled("the game waits for input; the script waits for: " + Waiting());
    }
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  std::deque<char> ready_;
  double lastMove_ = -1;
};

}  // namespace kv
