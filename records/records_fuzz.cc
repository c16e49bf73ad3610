// Any bytes as a score-file record and as a champion record. Decoding is total, encoding
// what was decoded gives back every byte but a name's control bytes (shown as blanks), and
// decoding that again gives the same record.
// A record cut short (the end of a file) keeps the bytes it has and fills the rest with
// blanks and zeros. Scores shown as whole points round to the nearest point.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "records/champion_record.h"
#include "poker/fixed_points.h"
#include "records/player_record.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct NameField {
  size_t offset, length;
};

// The record's bytes as decoding leaves them: every control byte of a name a blank.
template <size_t N>
std::array<uint8_t, N> WithPrintableNames(const uint8_t* data, size_t size,
                                          std::initializer_list<NameField> names) {
  std::array<uint8_t, N> out{};
  std::memcpy(out.data(), data, std::min(size, N));
  for (const NameField& f : names) {
    for (size_t i = f.offset; i < f.offset + f.length && i < size; ++i) {
      if (out[i] < 32 || out[i] == 127) out[i] = ' ';
    }
  }
  return out;
}

template <class Record, size_t N>
void RoundTrip(const uint8_t* data, size_t size, Record (*partial)(const uint8_t*, size_t),
               std::initializer_list<NameField> names) {
  const std::array<uint8_t, N> shown = WithPrintableNames<N>(data, size, names);
  if (size >= N) {
    const Record r = Record::Decode(data);
    const std::array<uint8_t, N> again = r.Encode();
    Check(again == shown);
    Check(Record::Decode(again.data()) == r);
  }
  const std::array<uint8_t, N> empty = Record{}.Encode();
  const Record cut = partial(data, size);
  const std::array<uint8_t, N> bytes = cut.Encode();
  const size_t got = std::min(size, N);
  Check(std::memcmp(bytes.data(), shown.data(), got) == 0);
  Check(std::memcmp(bytes.data() + got, empty.data() + got, N - got) == 0);
}

void CheckWholePoints(kv::FixedPoints v) {
  const int64_t whole = v.WholePoints();
  // The nearest whole point lies within half a point, away from zero at most one further.
  // Computed in 64 bits, the difference is out of reach only within half a point of the
  // int64 limits, where whole points times the scale leave the range.
  int64_t scaled = 0;
  int64_t diff = 0;
  if (!__builtin_mul_overflow(whole, kv::FixedPoints::kScale, &scaled) &&
      !__builtin_sub_overflow(scaled, v.raw, &diff)) {
    Check(diff >= -kv::FixedPoints::kScale / 2 && diff <= kv::FixedPoints::kScale / 2);
    if (diff == kv::FixedPoints::kScale / 2 || diff == -kv::FixedPoints::kScale / 2) Check(whole % 2 == 0);
  } else {
    Check(v.raw > std::numeric_limits<int64_t>::max() - kv::FixedPoints::kScale ||
          v.raw < std::numeric_limits<int64_t>::min() + kv::FixedPoints::kScale);
  }
  Check(v.DigitsText() == std::to_string(whole));
  uint8_t b[8];
  kv::StoreFixedPoints(v, b);
  Check(kv::LoadFixedPoints(b) == v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip<kv::PlayerRecord, kv::PlayerRecord::kSize>(data, size, kv::DecodePartialPlayer, {{0, 30}});
  RoundTrip<kv::ChampionRecord, kv::ChampionRecord::kSize>(data, size, kv::DecodePartialChampion,
                                                           {{0, 30}, {50, 30}});
  if (size >= 8) CheckWholePoints(kv::LoadFixedPoints(data));
  if (size >= kv::PlayerRecord::kSize) CheckWholePoints(kv::PlayerRecord::Decode(data).score);
  return 0;
}
