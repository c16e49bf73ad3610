#pragma once

#include <memory>

#include "door/door_session.h"
#include "door/testing/fake_line.h"

namespace kv {

inline FakeLine* AttachFakeLine(DoorSession& s) {
  auto line = std::make_unique<FakeLine>();
  FakeLine* raw = line.get();
  s.line = std::move(line);
  s.lineOpen = true;
  s.localMode = false;
  return raw;
}

}  // namespace kv
