/*
 * Checks the clock's texts, readings and sleep within the test process, then that its time can be
 * shifted from outside. For the shift, the test starts its own binary again as a child with a
 * preloaded library and reads the child's clock through a pipe. The two sides must agree on the
 * KV_CLOCK_CHILD variable, the test name in the filter and the CLOCK line.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/testing/test_if_set.h"
#include "platform/testing/fake_time_library.h"

namespace kv {
namespace {

TEST(ClockTest, TextsArePaddedToFixedWidth) {
  LocalTime t;
  t.year = 1994;
  t.month = 3;
  t.day = 5;
  t.hour = 4;
  t.minute = 7;
  t.second = 9;
  EXPECT_EQ(DateText(t), "03-05-1994");
  EXPECT_EQ(TimeHhMm(t), "04:07");
  EXPECT_EQ(TimeHhMmSs(t), "04:07:09");
  t.month = 12;
  t.day = 31;
  t.hour = 23;
  t.minute = 59;
  t.second = 59;
  EXPECT_EQ(DateText(t), "12-31-1994");
  EXPECT_EQ(TimeHhMmSs(t), "23:59:59");
}

TEST(ClockTest, NowIsTheLocalCalendarTime) {
  time_t before = time(nullptr);
  LocalTime t = Now();
  time_t after = time(nullptr);
  tm a{}, b{};
  localtime_r(&before, &a);
  localtime_r(&after, &b);
  // Either reading may have crossed a second; the fields match one of them.
  auto matches = [&](const tm& x) {
    return t.year == x.tm_year + 1900 && t.month == x.tm_mon + 1 && t.day == x.tm_mday &&
           t.hour == x.tm_hour && t.minute == x.tm_min && t.second == x.tm_sec;
  };
  EXPECT_TRUE(matches(a) || matches(b)) << DateText(t) << " " << TimeHhMmSs(t);
  // The fraction may add less than one second to the whole fields.
  double whole = t.hour * 3600.0 + t.minute * 60.0 + t.second;
  EXPECT_GE(t.secondsSinceMidnight, whole);
  EXPECT_LT(t.secondsSinceMidnight, whole + 1);
}

TEST(ClockTest, MonotonicNeverGoesBack) {
  double last = MonotonicSeconds();
  for (int i = 0; i < 1000; ++i) {
    double now = MonotonicSeconds();
    EXPECT_GE(now, last);
    last = now;
  }
}

TEST(ClockTest, SleepNeverReturnsEarly) {
  double start = MonotonicSeconds();
  SleepSeconds(0.02);
  EXPECT_GE(MonotonicSeconds() - start, 0.02);
  // Zero and negative lengths must return at once.
  SleepSeconds(0);
  SleepSeconds(-3);
}

// Run inside the child of the next test, under libfaketime.
void ChildPrintsItsClock() {
  LocalTime t = Now();
  std::printf("CLOCK %s %s\n", DateText(t).c_str(), TimeHhMm(t).c_str());
  std::fflush(stdout);
}
[[maybe_unused]] const bool kClockChild =
    RegisterTestIfSet("KV_CLOCK_CHILD", "ClockChild", "PrintsItsClock", ChildPrintsItsClock, __FILE__, __LINE__);

TEST(ClockTest, ShiftedFromOutside) {
  const std::string library = FakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime not installed";
  const char* lib = library.c_str();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // What the child prints to stdout now goes into the pipe.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    setenv("KV_CLOCK_CHILD", "1", 1);
    // Set before execl, because the dynamic loader reads LD_PRELOAD only when a program starts.
    setenv("LD_PRELOAD", lib, 1);
    setenv("FAKETIME", "@1994-03-15 14:05:00", 1);
    setenv("TZ", "UTC", 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);  // for sanitizer builds
    execl("/proc/self/exe", "clock_child", "--gtest_filter=ClockChild.PrintsItsClock",
          static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit leaves the parent's copied buffers and exit handlers
    // alone, and 127 fails the status check below.
    _exit(127);
  }
  // While the parent keeps its own write end open, read never reports the end and the loop would
  // hang.
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, n);
  close(out[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, so a child with much output cannot block on a full
  // pipe.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  // The clock runs on from the given start; the child reads it within seconds.
  EXPECT_NE(text.find("CLOCK 03-15-1994 14:0"), std::string::npos) << text;
}

}  // namespace
}  // namespace kv
