/*
 * Converts a caller's record to and from its 87 stored bytes. Encode, Decode and ViewPlayerFields
 * each spell out the same offsets, so a change of layout has to be made in all three.
 * DecodePartialPlayer uses both directions: the bytes that were read are laid over an encoded
 * empty record, and the mix is decoded.
 */
#include "records/player_record.h"

#include <algorithm>
#include <cstring>

#include "records/record_bytes.h"

namespace kv {

using namespace record_bytes;

std::array<uint8_t, PlayerRecord::kSize> PlayerRecord::Encode() const {
  std::array<uint8_t, kSize> b{};
  PutText(&b[0], name, 30);
  StoreFixedPoints(score, &b[30]);
  PutInt16(&b[38], daysPlayed);
  PutInt16(&b[40], handsLeft);
  PutInt16(&b[42], handsPlayed);
  PutInt16(&b[44], extraDaysToday);
  PutText(&b[46], lastPlayed, 10);
  PutText(&b[56], dayMarks, 31);
  return b;
}

PlayerRecord PlayerRecord::Decode(const uint8_t* b) {
  PlayerRecord r;
  // Names written by older versions or edited by hand may hold terminal codes.
  r.name = PrintableName(GetText(&b[0], 30));
  r.score = LoadFixedPoints(&b[30]);
  r.daysPlayed = GetInt16(&b[38]);
  r.handsLeft = GetInt16(&b[40]);
  r.handsPlayed = GetInt16(&b[42]);
  r.extraDaysToday = GetInt16(&b[44]);
  r.lastPlayed = GetText(&b[46], 10);
  r.dayMarks = GetText(&b[56], 31);
  return r;
}


PlayerFields ViewPlayerFields(const uint8_t* b) {
  PlayerFields f;
  // The text views point into b itself, so they hold only while the caller keeps those bytes in
  // place.
  f.name = std::string_view(reinterpret_cast<const char*>(&b[0]), 30);
  f.score = LoadFixedPoints(&b[30]);
  f.daysPlayed = GetInt16(&b[38]);
  f.handsPlayed = GetInt16(&b[42]);
  f.lastPlayed = std::string_view(reinterpret_cast<const char*>(&b[46]), 10);
  return f;
}

PlayerRecord DecodePartialPlayer(const uint8_t* bytes, size_t got) {
  auto b = PlayerRecord{}.Encode();
  std::memcpy(b.data(), bytes, std::min(got, b.size()));
  return PlayerRecord::Decode(b.data());
}

}  // namespace kv
