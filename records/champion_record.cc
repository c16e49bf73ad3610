/*
 * Converts the champion record to and from its fixed 90-byte layout; both directions must use the
 * same offsets. A short record is laid over an encoded empty one, so it takes the same decoding
 * path as a whole one.
 */
#include "records/champion_record.h"

#include <algorithm>
#include <cstring>

#include "door/text.h"
#include "records/record_bytes.h"

namespace kv {

using namespace record_bytes;

std::array<uint8_t, ChampionRecord::kSize> ChampionRecord::Encode() const {
  std::array<uint8_t, kSize> b{};
  PutText(&b[0], monthChampName, 30);
  StoreFixedPoints(monthChampScore, &b[30]);
  PutText(&b[38], gameMonthDate, 10);
  PutInt16(&b[48], reserved);
  PutText(&b[50], allTimeName, 30);
  StoreFixedPoints(allTimeScore, &b[80]);
  PutInt16(&b[88], lastCheckDay);
  return b;
}

ChampionRecord ChampionRecord::Decode(const uint8_t* b) {
  ChampionRecord r;
  // Names written by older versions or edited by hand may hold terminal codes.
  r.monthChampName = PrintableName(GetText(&b[0], 30));
  r.monthChampScore = LoadFixedPoints(&b[30]);
  r.gameMonthDate = GetText(&b[38], 10);
  r.reserved = GetInt16(&b[48]);
  r.allTimeName = PrintableName(GetText(&b[50], 30));
  r.allTimeScore = LoadFixedPoints(&b[80]);
  r.lastCheckDay = GetInt16(&b[88]);
  return r;
}

ChampionRecord DecodePartialChampion(const uint8_t* bytes, size_t got) {
  auto b = ChampionRecord{}.Encode();
  // With got = 40, both names' rules still hold: the month digits at 38 and 39 survive and the
  // rest of the date stays blank.
  std::memcpy(b.data(), bytes, std::min(got, b.size()));
  return ChampionRecord::Decode(b.data());
}

}  // namespace kv
