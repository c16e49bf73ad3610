// ChampionRecord: the only record of KESTOVAN.CHP, 90 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "poker/fixed_points.h"

namespace kv {

struct ChampionRecord {
  static constexpr size_t kSize = 90;
  std::string monthChampName;  // 0, 30 bytes
  FixedPoints monthChampScore;  // 30
  std::string gameMonthDate;   // 38, 10 bytes "mm-dd-yyyy"
  int16_t reserved = 0;        // 48
  std::string allTimeName;     // 50, 30 bytes
  FixedPoints allTimeScore;    // 80
  int16_t lastCheckDay = 0;    // 88

  std::array<uint8_t, kSize> Encode() const;
  static ChampionRecord Decode(const uint8_t* bytes90);
  bool operator==(const ChampionRecord&) const = default;
};

// The names a new champion file holds, with 0 points, until there is a champion.
inline constexpr char kNoMonthChampionYet[] = "No Champ";
inline constexpr char kNoAllTimeChampionYet[] = "Nobody";

// As DecodePartialPlayer: missing bytes are blanks in text fields and zeros in numbers.
ChampionRecord DecodePartialChampion(const uint8_t* bytes, size_t got);

}  // namespace kv
