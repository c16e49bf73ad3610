#include "door/number_text.h"

#include <cstdint>
#include <limits>

namespace kv {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the entry that steps over blanks wherever they stand.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  char Peek() {
    SkipBlanks();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  void Take() { ++pos_; }
  size_t Mark() {
    SkipBlanks();
    return pos_;
  }
  void Restore(size_t mark) { pos_ = mark; }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  std::string_view text_;
  size_t pos_ = 0;
};

// Far beyond any value that fits in 64 bits, yet small enough that adding digit counts
// to it cannot overflow an int64.
constexpr int64_t kExponentCap = 1'000'000;

int ClampToInt(int64_t v) {
  constexpr int64_t lim = 1 << 30;
  if (v > lim) return static_cast<int>(lim);
  if (v < -lim) return static_cast<int>(-lim);
  return static_cast<int>(v);
}

}  // namespace

namespace {

// Mantissa: digits with at most one decimal point. Leading zeros are dropped, trailing
// zeros go into the exponent, so that digits never starts or ends with a zero. False when
// there is no digit at all.
struct Mantissa {
  int64_t scale = 0;     // power of ten to apply for digits after the point
  int64_t zerosRun = 0;  // zeros seen after the last nonzero digit, not yet in digits
};
bool ReadMantissa(Reader& r, DecimalNumber& n, Mantissa& m) {
  bool point = false;
  bool anyDigit = false;
  for (;;) {
    const char c = r.Peek();
    if (IsDigit(c)) {
      anyDigit = true;
      if (point) --m.scale;
      if (c == '0') {
        if (!n.digits.empty()) ++m.zerosRun;
      } else {
        n.digits.append(static_cast<size_t>(m.zerosRun), '0');
        m.zerosRun = 0;
        n.digits.push_back(c);
      }
      r.Take();
    } else if (c == '.' && !point) {
      point = true;
      r.Take();
    } else {
      return anyDigit;
    }
  }
}

// Exponent: D or E, an optional sign and at least one digit; otherwise it is not part of
// the number (and nothing is taken).
int64_t ReadExponent(Reader& r) {
  char c = r.Peek();
  if (c != 'e' && c != 'E' && c != 'd' && c != 'D') return 0;
  const size_t mark = r.Mark();
  r.Take();
  bool negative = false;
  c = r.Peek();
  if (c == '-' || c == '+') {
    negative = c == '-';
    r.Take();
  }
  if (!IsDigit(r.Peek())) {
    r.Restore(mark);
    return 0;
  }
  int64_t exponent = 0;
  while (IsDigit(c = r.Peek())) {
    if (exponent < kExponentCap) exponent = exponent * 10 + (c - '0');
    r.Take();
  }
  if (exponent > kExponentCap) exponent = kExponentCap;
  return negative ? -exponent : exponent;
}

}  // namespace

DecimalNumber ReadDecimal(std::string_view text) {
  DecimalNumber n;
  Reader r(text);
  const char c = r.Peek();
  if (c == '-' || c == '+') {
    n.negative = c == '-';
    r.Take();
  }
  Mantissa m;
  if (!ReadMantissa(r, n, m)) return DecimalNumber{};
  const int64_t exponent = ReadExponent(r);
  if (n.digits.empty()) return DecimalNumber{};
  n.exponent = ClampToInt(exponent + m.scale + m.zerosRun);
  return n;
}

std::optional<int64_t> ScaledValue(const DecimalNumber& n, int places) {
  if (n.IsZero()) return 0;
  const int64_t len = static_cast<int64_t>(n.digits.size());
  const int64_t e = static_cast<int64_t>(n.exponent) + places;
  const int64_t intDigits = len + e;  // digits before the point once scaled

  // The magnitude limit: 2^63 - 1 for positive results, 2^63 for negative ones.
  const uint64_t limit = n.negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (intDigits > 20) return std::nullopt;

  // Whole part of the magnitude, in 64 bits: past the limit nothing is left to compute.
  uint64_t whole = 0;
  for (int64_t i = 0; i < intDigits; ++i) {
    const unsigned d = i < len ? static_cast<unsigned>(n.digits[static_cast<size_t>(i)] - '0') : 0;
    if (__builtin_mul_overflow(whole, uint64_t{10}, &whole) || __builtin_add_overflow(whole, d, &whole) ||
        whole > limit) {
      return std::nullopt;
    }
  }

  // Round the dropped part half to even. digits never ends in a zero, so the dropped
  // part is exactly one half only when it is the single digit 5 right after the point.
  if (intDigits < len) {
    bool up = false;
    if (intDigits >= 0) {
      char first = n.digits[static_cast<size_t>(intDigits)];
      bool more = intDigits + 1 < len;
      if (first > '5' || (first == '5' && more)) {
        up = true;
      } else if (first == '5') {
        up = (whole % 2) == 1;
      }
    }
    // intDigits < 0: the value is below one tenth of the last place; it rounds to zero.
    if (up) ++whole;  // whole <= limit < 2^64 - 1 here
  }

  if (whole > limit) return std::nullopt;
  if (!n.negative) return static_cast<int64_t>(whole);
  if (whole == uint64_t{1} << 63) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(whole);
}

int64_t RoundToScaled(const DecimalNumber& n, int places) {
  const int64_t saturated = n.negative ? std::numeric_limits<int64_t>::min()
                                       : std::numeric_limits<int64_t>::max();
  return ScaledValue(n, places).value_or(saturated);
}

int64_t RoundToInteger(const DecimalNumber& n) { return RoundToScaled(n, 0); }

int64_t TextToInteger(std::string_view text) { return RoundToInteger(ReadDecimal(text)); }

}  // namespace kv
