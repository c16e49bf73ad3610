// Any bytes as a score-file record and as a champion record. Decoding is total, encoding
// what was decoded gives back every byte, and decoding that again gives the same record.
// A record cut short (the end of a file) keeps the bytes it has and fills the rest with
// blanks and zeros. Scores shown as whole points round to the nearest point.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "poker/champion_record.h"
#include "poker/fixed_points.h"
#include "poker/player_record.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

template <class Record, size_t N>
void RoundTrip(const uint8_t* data, size_t size, Record (*partial)(const uint8_t*, size_t)) {
  if (size >= N) {
    const Record r = Record::Decode(data);
    const std::array<uint8_t, N> again = r.Encode();
    Check(std::memcmp(again.data(), data, N) == 0);
    Check(Record::Decode(again.data()) == r);
  }
  const std::array<uint8_t, N> empty = Record{}.Encode();
  const Record cut = partial(data, size);
  const std::array<uint8_t, N> bytes = cut.Encode();
  const size_t got = std::min(size, N);
  Check(std::memcmp(bytes.data(), data, got) == 0);
  Check(std::memcmp(bytes.data() + got, empty.data() + got, N - got) == 0);
}

void CheckWholePoints(kv::FixedPoints v) {
  const int64_t whole = v.WholePoints();
  // The nearest whole point lies within half a point, away from zero at most one further.
  const __int128 diff = static_cast<__int128>(whole) * kv::FixedPoints::kScale - v.raw;
  Check(diff >= -kv::FixedPoints::kScale / 2 && diff <= kv::FixedPoints::kScale / 2);
  if (diff == kv::FixedPoints::kScale / 2 || diff == -kv::FixedPoints::kScale / 2) Check(whole % 2 == 0);
  Check(v.DigitsText() == std::to_string(whole));
  uint8_t b[8];
  kv::StoreFixedPoints(v, b);
  Check(kv::LoadFixedPoints(b) == v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip<kv::PlayerRecord, kv::PlayerRecord::kSize>(data, size, kv::DecodePartialPlayer);
  RoundTrip<kv::ChampionRecord, kv::ChampionRecord::kSize>(data, size, kv::DecodePartialChampion);
  if (size >= 8) CheckWholePoints(kv::LoadFixedPoints(data));
  if (size >= kv::PlayerRecord::kSize) CheckWholePoints(kv::PlayerRecord::Decode(data).score);
  return 0;
}
