#include "poker/fixed_points.h"

#include "door/number_text.h"

namespace kv {

FixedPoints FixedPoints::FromText(std::string_view text) {
  return FixedPoints{RoundToScaled(ReadDecimal(text), 4)};
}

int64_t FixedPoints::WholePoints() const {
  // Division truncates toward zero, so the remainder carries the sign of raw; working on
  // it directly keeps the extreme values from overflowing.
  int64_t whole = raw / kScale;
  int64_t rest = raw % kScale;
  int64_t half = kScale / 2;
  int64_t away = rest > 0 ? 1 : -1;
  int64_t mag = rest < 0 ? -rest : rest;
  if (mag > half || (mag == half && whole % 2 != 0)) whole += away;
  return whole;
}

std::string FixedPoints::DigitsText() const { return std::to_string(WholePoints()); }

void StoreFixedPoints(FixedPoints v, uint8_t* out8) {
  uint64_t u = static_cast<uint64_t>(v.raw);
  for (int i = 0; i < 8; ++i) out8[i] = static_cast<uint8_t>(u >> (8 * i));
}

FixedPoints LoadFixedPoints(const uint8_t* in8) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= uint64_t{in8[i]} << (8 * i);
  return FixedPoints{static_cast<int64_t>(u)};
}

}  // namespace kv
