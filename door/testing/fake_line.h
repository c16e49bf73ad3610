// A caller's line for tests: records what is sent, hands out queued bytes, and can lose
// its carrier on demand.
#pragma once

#include <deque>
#include <string>

#include "platform/serial_line.h"

namespace kv {

class FakeLine : public SerialLine {
 public:
  std::string sent;
  std::deque<char> incoming;
  bool carrierLost = false;
  bool closed = false;
  size_t flushedUpTo = 0;     // how much of `sent` the last flush wrote
  bool loseOnFlush = false;   // the next flush finds the caller gone


  void Send(std::string_view bytes) override { sent.append(bytes); }
  bool HasByte() override { return !incoming.empty(); }
  int ReadByte() override {
    if (incoming.empty()) return -1;
    char c = incoming.front();
    incoming.pop_front();
    return static_cast<uint8_t>(c);
  }
  bool Flush() override {
    if (loseOnFlush) {
      loseOnFlush = false;
      carrierLost = true;
      return false;
    }
    flushedUpTo = sent.size();
    return true;
  }
  bool CarrierLost() override { return carrierLost; }
  void Close() override { closed = true; }
  int PollFd() const override { return -1; }

  void Type(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
  std::string Take() {
    std::string out;
    out.swap(sent);
    flushedUpTo = 0;
    return out;
  }
};


}  // namespace kv
