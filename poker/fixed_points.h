// FixedPoints: every score, wager and winning is points x 10,000 in a 64-bit signed
// integer, stored little-endian in 8 bytes. Arithmetic is exact integer arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

struct FixedPoints {
  int64_t raw = 0;  // points x 10,000
  static constexpr int64_t kScale = 10000;

  static constexpr FixedPoints FromPoints(int64_t points) { return FixedPoints{points * kScale}; }
  // The entry read as a decimal number and rounded to four places (wagers, the editor).
  static FixedPoints FromText(std::string_view text);

  constexpr FixedPoints operator+(FixedPoints o) const { return {raw + o.raw}; }
  constexpr FixedPoints operator-(FixedPoints o) const { return {raw - o.raw}; }
  constexpr FixedPoints operator*(int64_t n) const { return {raw * n}; }
  constexpr auto operator<=>(const FixedPoints&) const = default;

  // Whole points (rounded half to even), as the screens show them.
  int64_t WholePoints() const;
  // The whole points in decimal digits, no grouping ("-" in front when negative).
  std::string DigitsText() const;
};

void StoreFixedPoints(FixedPoints v, uint8_t* out8);
FixedPoints LoadFixedPoints(const uint8_t* in8);

}  // namespace kv
