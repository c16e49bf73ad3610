// Any bytes as a screen library: reading a screen and decoding it never crashes, never
// allocates more than the input, and fails only with the door error for a broken file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/screen_library.h"
#include "platform/door_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view lib(reinterpret_cast<const char*>(data), size);
  kv::FieldValues values;
  values.gameName = "Kestovan Poker";
  values.adj = "30";
  for (int number = 1; number <= 4; ++number) {
    try {
      kv::DecodeScreen(kv::ScreenTextIn(lib, number), values);
    } catch (const kv::DoorError& e) {
      if (e.Number() != kv::kErrBadData) __builtin_trap();
    }
  }
  kv::DecodeScreen(lib, values);
  return 0;
}
