// Random bytes at random times: the decoder never crashes, never gives more keys than it
// was given bytes (every key uses at least one), never keeps more than one sequence
// waiting, and settles everything once the timeout has passed.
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
  size_t fed = 0, keys = 0;
  while (i < size) {
    // One byte of timing, then up to 8 bytes of input.
    now += (data[i] % 16) * 0.01;
    size_t n = std::min<size_t>(1 + (data[i] >> 5), size - i - 1);
    ++i;
    d.Feed(std::string_view(reinterpret_cast<const char*>(data + i), n), now);
    fed += n;
    i += n;
    while (d.Next(now)) ++keys;
    if (keys > fed) std::abort();
    // A waiting sequence is settled no later than one timeout after it began.
    if (d.Deadline() > now + kv::KeyDecoder::kEscTimeout) std::abort();
  }
  now += 1;
  while (d.Next(now)) ++keys;
  if (d.Deadline() >= 0) std::abort();
  if (keys > fed) std::abort();
  return 0;
}
