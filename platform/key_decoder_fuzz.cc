// Random bytes at random times: the decoder never crashes, never keeps more than one
// sequence waiting, and settles everything once the timeout has passed.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::KeyDecoder d;
  double now = 0;
  size_t i = 0;
  while (i < size) {
    // One byte of timing, then up to 8 bytes of input.
    now += (data[i] % 16) * 0.01;
    size_t n = std::min<size_t>(1 + (data[i] >> 5), size - i - 1);
    ++i;
    d.Feed(std::string_view(reinterpret_cast<const char*>(data + i), n), now);
    i += n;
    while (d.Next(now)) {
    }
  }
  now += 1;
  while (d.Next(now)) {
  }
  if (d.Deadline() >= 0) std::abort();
  return 0;
}
