/*
 * Makes a test session remote over a FakeLine the session owns; the returned pointer only borrows
 * it.
 */
#pragma once

#include <memory>

#include "door/door_session.h"
#include "door/testing/fake_line.h"

namespace kv {

inline FakeLine* AttachFakeLine(DoorSession& s) {
  auto line = std::make_unique<FakeLine>();
  FakeLine* raw = line.get();
  s.line.port = std::move(line);
  s.line.open = true;
  s.display.localMode = false;
  return raw;
}

}  // namespace kv
