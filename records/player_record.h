// PlayerRecord: one caller's results for the current month, 87 bytes in KESTOVAN.DAT.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/text.h"
#include "poker/fixed_points.h"

namespace kv {

// The marks of dayMarks, one per day of the month, as the score file stores them.
inline constexpr char kDayOpen = 'O';    // not played yet
inline constexpr char kDayPlayed = 'X';  // played (its hands used, or begun)

struct PlayerRecord {
  static constexpr size_t kSize = 87;
  std::string name;         // 30 bytes on disk, blank-padded, cut at 30
  FixedPoints score;        // offset 30
  int16_t daysPlayed = 0;   // 38
  int16_t handsLeft = 0;    // 40
  int16_t handsPlayed = 0;  // 42
  int16_t extraDaysToday = 0;  // 44
  std::string lastPlayed;   // 46, 10 bytes "mm-dd-yyyy"
  std::string dayMarks;     // 56, 31 bytes: character d is kDayPlayed or kDayOpen

  std::array<uint8_t, kSize> Encode() const;
  static PlayerRecord Decode(const uint8_t* bytes87);
  bool operator==(const PlayerRecord&) const = default;
};

// A record of which only the first `got` bytes could be read (the end of a file): the
// missing bytes are blanks in text fields and zeros in numbers.
PlayerRecord DecodePartialPlayer(const uint8_t* bytes, size_t got);

// The fields a list of every player shows, read in place from a record's bytes without
// building a record (32,767 of them after every visit). The texts are the stored bytes,
// blank-padded; a name may hold the control bytes that Decode turns into blanks.
struct PlayerFields {
  std::string_view name;        // 30 bytes
  FixedPoints score;
  int16_t daysPlayed = 0;
  int16_t handsPlayed = 0;
  std::string_view lastPlayed;  // 10 bytes
};
PlayerFields ViewPlayerFields(const uint8_t* bytes87);


}  // namespace kv
