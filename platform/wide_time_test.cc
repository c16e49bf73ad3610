// Dates past 19 January 2038 and files past 2 GiB on every machine the game is built for: the
// 32-bit ones (armhf, i386) are built with a 64-bit time_t and 64-bit file offsets, and the
// C library reads such dates as they are.
#include <sys/types.h>

#include <cstdint>
#include <ctime>

#include <gtest/gtest.h>

static_assert(sizeof(time_t) >= 8, "a 32-bit time_t ends on 19 January 2038");
static_assert(sizeof(off_t) >= 8, "32-bit file offsets end at 2 GiB");

namespace kv {
namespace {

struct WideDate {
  int64_t seconds;
  int year, month, day, hour, minute, second;
};

TEST(WideTimeTest, DatesPast2038ReadBothWays) {
  for (const WideDate& d : {WideDate{2147483647, 2038, 1, 19, 3, 14, 7}, WideDate{2147483648, 2038, 1, 19, 3, 14, 8},
                            WideDate{2152472400, 2038, 3, 17, 21, 0, 0}, WideDate{2153692800, 2038, 4, 1, 0, 0, 0},
                            WideDate{4294967296, 2106, 2, 7, 6, 28, 16}}) {
    SCOPED_TRACE(d.seconds);
    const time_t t = static_cast<time_t>(d.seconds);
    ASSERT_EQ(static_cast<int64_t>(t), d.seconds);
    tm parts{};
    ASSERT_NE(gmtime_r(&t, &parts), nullptr);
    EXPECT_EQ(parts.tm_year + 1900, d.year);
    EXPECT_EQ(parts.tm_mon + 1, d.month);
    EXPECT_EQ(parts.tm_mday, d.day);
    EXPECT_EQ(parts.tm_hour, d.hour);
    EXPECT_EQ(parts.tm_min, d.minute);
    EXPECT_EQ(parts.tm_sec, d.second);
    EXPECT_EQ(static_cast<int64_t>(timegm(&parts)), d.seconds);
  }
}

}  // namespace
}  // namespace kv
