// Any bytes as a typed number. The reader's result is well formed (digits only, none
// leading or trailing zero), and rounding it to any number of places gives exactly what
// a plain 128-bit computation gives wherever that one can follow: round half to even,
// saturated at the int64 limits. (Machines without 128-bit integers, the 32-bit ones, run
// the other checks only.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "door/number_text.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

#ifdef __SIZEOF_INT128__
using u128 = unsigned __int128;

// 10^k for k up to 38, the most that fit in 128 bits.
u128 Pow10(int k) {
  u128 p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  return p;
}

// The expected result, or false when the value is outside what this check can compute.
bool Reference(const kv::DecimalNumber& n, int places, int64_t& out) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (n.digits.empty()) {
    out = 0;
    return true;
  }
  if (n.digits.size() > 36) return false;
  u128 mantissa = 0;
  for (char c : n.digits) mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
  const int64_t e = static_cast<int64_t>(n.exponent) + places;
  u128 magnitude;
  bool overflow = false;
  if (e >= 0) {
    // Anything at or above 10^20 saturates; keep the product below 2^127.
    if (e + static_cast<int64_t>(n.digits.size()) > 21) {
      overflow = true;
      magnitude = 0;
    } else {
      magnitude = mantissa * Pow10(static_cast<int>(e));
    }
  } else if (-e > 38) {
    magnitude = 0;  // far below one half of the last place (at most 36 digits)
  } else {
    const u128 divisor = Pow10(static_cast<int>(-e));
    magnitude = mantissa / divisor;
    const u128 rest = mantissa % divisor;
    const u128 twice = rest * 2;  // rest < 10^38 < 2^127
    if (twice > divisor || (twice == divisor && magnitude % 2 == 1)) ++magnitude;
  }
  const u128 limit = n.negative ? (u128{1} << 63) : static_cast<u128>(kMax);
  if (overflow || magnitude > limit) {
    out = n.negative ? kMin : kMax;
  } else if (n.negative) {
    out = magnitude == (u128{1} << 63) ? kMin : -static_cast<int64_t>(magnitude);
  } else {
    out = static_cast<int64_t>(magnitude);
  }
  return true;
}
#endif

// got - 10 x previous without 128 bits: near the int64 limits ten times previous may pass
// them by a little while got does not, so the difference is taken through the limit,
// 10 x previous = limit + 10 x (previous - limit / 10) - limit % 10. A difference too large
// for 64 bits is no step at all.
int64_t Step(int64_t got, int64_t previous) {
  int64_t tenfold = 0, step = 0;
  if (!__builtin_mul_overflow(previous, int64_t{10}, &tenfold)) {
    Check(!__builtin_sub_overflow(got, tenfold, &step));
    return step;
  }
  const int64_t limit = previous > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  int64_t past = 0, fromLimit = 0;
  Check(!__builtin_mul_overflow(previous - limit / 10, int64_t{10}, &past));
  past -= limit % 10;  // 10 x previous - limit
  Check(!__builtin_sub_overflow(got, limit, &fromLimit));
  Check(!__builtin_sub_overflow(fromLimit, past, &step));
  return step;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kv::DecimalNumber n = kv::ReadDecimal(text);
  for (char c : n.digits) Check(c >= '0' && c <= '9');
  if (!n.digits.empty()) Check(n.digits.front() != '0' && n.digits.back() != '0');
  Check(n.digits.size() <= size);

  const int64_t whole = kv::RoundToInteger(n);
  Check(whole == kv::TextToInteger(text));
  Check(whole == kv::RoundToScaled(n, 0));
  if (n.IsZero()) Check(whole == 0);
  if (!n.IsZero()) Check(n.negative ? whole <= 0 : whole >= 0);

  // From one place to the next the result is ten times the last one, give or take the
  // rounding of both: a check that holds where the exact one above cannot follow.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t previous = 0;
  for (int places = -25; places <= 25; ++places) {
    const int64_t got = kv::RoundToScaled(n, places);
#ifdef __SIZEOF_INT128__
    int64_t want = 0;
    if (Reference(n, places, want)) Check(got == want);
#endif
    Check(n.negative ? got <= 0 : got >= 0);
    if (places > -25) {
      const bool saturated = got == kMax || got == kMin;
      if (previous == kMax || previous == kMin) {
        Check(got == previous);
      } else if (!saturated) {
        Check(Step(got, previous) >= -5 && Step(got, previous) <= 5);
      }
    }
    previous = got;
  }
  return 0;
}
