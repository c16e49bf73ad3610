/*
 * Checks the way from a typed entry to an integer, first in parts and then as a whole. ReadDecimal
 * is compared by sign, digits and exponent. The rounding cases take their input through
 * ReadDecimal, so a parsing error can show up there too. TextToInteger joins both steps at zero
 * decimal places.
 */
#include "door/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace kv {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The expected parts are in reduced form: zeros at the end move into the exponent, so "120" is
// digits "12" with exponent 1.
struct ReadCase {
  const char* text;
  bool negative;
  const char* digits;
  int exponent;
};

TEST(ReadDecimal, ParsesTheNumberAtTheStartOfTheEntry) {
  // The exponent adds up the written one, the digits after the point and the zeros at the end:
  // "2.5E-3" gives -3 - 1 = -4, and "100E-2" gives -2 + 2 = 0. An entry without a nonzero digit
  // yields the default number, so "-0" loses its sign. An exponent mark without digits is left
  // unread, as in "1E+".
  const ReadCase cases[] = {
      {"", false, "", 0},
      {"abc", false, "", 0},
      {"F", false, "", 0},
      {"E5", false, "", 0},
      {".", false, "", 0},
      {"-", false, "", 0},
      {"+", false, "", 0},
      {"-0", false, "", 0},
      {"0.000", false, "", 0},
      {"0", false, "", 0},
      {"7", false, "7", 0},
      {"120", false, "12", 1},
      {"1.50", false, "15", -1},
      {"0.05", false, "5", -2},
      {".5", false, "5", -1},
      {"5.", false, "5", 0},
      {"-12.25", true, "1225", -2},
      {"+3", false, "3", 0},
      {"1002", false, "1002", 0},
      {"  42  ", false, "42", 0},
      {"1 2 3", false, "123", 0},
      {"\t9", false, "9", 0},
      {"- 5", true, "5", 0},
      {"1 . 5", false, "15", -1},
      {"1.5.3", false, "15", -1},
      {"5-3", false, "5", 0},
      {"+-5", false, "", 0},
      {"12abc", false, "12", 0},
      {"1E2", false, "1", 2},
      {"1e2", false, "1", 2},
      {"1D2", false, "1", 2},
      {"1d2", false, "1", 2},
      {"2.5E-3", false, "25", -4},
      {"1E+2", false, "1", 2},
      {"1 E 2", false, "1", 2},
      {"1E", false, "1", 0},
      {"1E+", false, "1", 0},
      {"1E-", false, "1", 0},
      {"1Ex", false, "1", 0},
      {"1E2.5", false, "1", 2},
      {"1E2E3", false, "1", 2},
      {"0E5", false, "", 0},
      {"100E-2", false, "1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("entry \"") + c.text + "\"");
    DecimalNumber n = ReadDecimal(c.text);
    EXPECT_EQ(n.negative, c.negative);
    EXPECT_EQ(n.digits, c.digits);
    EXPECT_EQ(n.exponent, c.exponent);
  }
}

// expected is the value times 10^places, so 1.23456 at 4 places is 12346.
struct RoundCase {
  const char* text;
  int places;
  int64_t expected;
};

TEST(RoundToScaled, RoundsHalvesToEvenAndSaturates) {
  // A tie goes to the even neighbour: at 4 places 1.23455 lies between 12345 and 12346 and gives
  // 12346, while 1.23445 gives 12344. One more nonzero digit breaks the tie, so 1.234450001 gives
  // 12345. Near the limit the rounding comes before the range check: 9223372036854775807.5 rounds
  // up to 2^63 and is then held at kMax.
  const RoundCase cases[] = {
      {"0.5", 0, 0},
      {"1.5", 0, 2},
      {"2.5", 0, 2},
      {"3.5", 0, 4},
      {"-0.5", 0, 0},
      {"-1.5", 0, -2},
      {"-2.5", 0, -2},
      {"2.51", 0, 3},
      {"2.4999999999999999999", 0, 2},
      {"12.6", 0, 13},
      {"0.04", 0, 0},
      {"0.00001", 0, 0},
      {"1.23456", 4, 12346},
      {"1.23455", 4, 12346},
      {"1.23445", 4, 12344},
      {"1.234450001", 4, 12345},
      {"0.00005", 4, 0},
      {"0.00015", 4, 2},
      {"0.000051", 4, 1},
      {"200", 4, 2000000},
      {"1E2", 0, 100},
      {"1E2", 4, 1000000},
      {"123E-2", 0, 1},
      {"9223372036854775807", 0, kMax},
      {"9223372036854775808", 0, kMax},
      {"-9223372036854775808", 0, kMin},
      {"-9223372036854775809", 0, kMin},
      {"9223372036854775807.4", 0, kMax},
      {"9223372036854775806.5", 0, 9223372036854775806},
      {"9223372036854775807.5", 0, kMax},
      {"922337203685477.5807", 4, kMax},
      {"922337203685477.5808", 4, kMax},
      {"-922337203685477.5808", 4, kMin},
      {"99999999999999999999999", 0, kMax},
      {"-99999999999999999999999", 0, kMin},
      {"1E18", 0, 1000000000000000000},
      {"1E19", 0, kMax},
      {"1E999999999999999999999", 0, kMax},
      {"-1E999999999999999999999", 4, kMin},
      {"1E-999999999999999999999", 0, 0},
      {"5E-1", 0, 0},
      {"15E-1", 0, 2},
  };
  for (const auto& c : cases) {
    // The places are part of the label because the same text, such as "1E2", occurs at more than
    // one scale.
    SCOPED_TRACE(std::string("entry \"") + c.text + "\" places " + std::to_string(c.places));
    EXPECT_EQ(RoundToScaled(ReadDecimal(c.text), c.places), c.expected);
  }
}

TEST(RoundToScaled, AVeryLongEntryIsReadExactly) {
  // 5000 digits of 1 followed by ".5": far too large, saturates without looping over them.
  std::string huge(5000, '1');
  EXPECT_EQ(RoundToInteger(ReadDecimal(huge + ".5")), kMax);
  // A fraction with 5000 zeros before its first digit is zero at any sensible scale.
  std::string tiny = "0." + std::string(5000, '0') + "9";
  // The only digit stands at 10^-5001, far below the last place kept, so no rounding up can
  // happen.
  EXPECT_EQ(RoundToScaled(ReadDecimal(tiny), 4), 0);
  // Long runs of zeros inside the digits keep their value.
  EXPECT_EQ(TextToInteger("1" + std::string(17, '0') + "1"), 1000000000000000001);
}

// Text that does not start with a number gives 0, so the result alone cannot tell "none" or an
// empty line from a real zero.
TEST(TextToInteger, ReadsConfigurationLines) {
  EXPECT_EQ(TextToInteger("5"), 5);
  EXPECT_EQ(TextToInteger("45"), 45);
  EXPECT_EQ(TextToInteger("12.6"), 13);
  EXPECT_EQ(TextToInteger(""), 0);
  EXPECT_EQ(TextToInteger("none"), 0);
  EXPECT_EQ(TextToInteger(" 3 0"), 30);
  EXPECT_EQ(TextToInteger("-2"), -2);
}

}  // namespace
}  // namespace kv
