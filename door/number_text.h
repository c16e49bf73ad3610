// Reading a decimal entry as the wager and the configuration read it: blanks are skipped,
// the number ends at the first character that cannot continue it, "D" or "E" followed by
// digits is a power-of-ten exponent (1E2 is 100), and an entry that does not start with a
// number is 0. Values are exact: digits and an exponent, converted with rounding half to
// even and saturated at the limits of the result type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct DecimalNumber {
  bool negative = false;
  std::string digits;  // significant digits, no leading zeros ("" is zero)
  int exponent = 0;    // value = digits x 10^exponent
  bool IsZero() const { return digits.empty(); }
};

DecimalNumber ReadDecimal(std::string_view text);
// Rounded to a whole number (halves to even), saturated to the int64 range.
int64_t RoundToInteger(const DecimalNumber& n);
// Rounded to `places` decimal places and scaled by 10^places, saturated to int64.
int64_t RoundToScaled(const DecimalNumber& n, int places);
// The same value, or nothing when it lies outside the int64 range.
std::optional<int64_t> ScaledValue(const DecimalNumber& n, int places);
// Convenience: a whole number from text, clamped into [lo, hi] before the caller's limits.
int64_t TextToInteger(std::string_view text);

}  // namespace kv
