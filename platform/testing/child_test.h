// A test that runs only in a child process another test starts (with the environment
// variable `marker` set), for work that needs a clock shifted by libfaketime from the
// start. In every other run it is not registered: no test list shows it, none skips it.
//
//   void PrintsItsClock() { ... }
//   [[maybe_unused]] const bool kChild =
//       RegisterChildTest("KV_CLOCK_CHILD", "ClockChild", "PrintsItsClock", PrintsItsClock, __FILE__, __LINE__);
//   // the parent: execl("/proc/self/exe", "child", "--gtest_filter=ClockChild.*", nullptr)
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

namespace kv {

inline bool RegisterChildTest(const char* marker, const char* suite, const char* name, void (*body)(),
                              const char* file, int line) {
  if (!std::getenv(marker)) return false;
  struct Child : ::testing::Test {
    explicit Child(void (*b)()) : body_(b) {}
    void TestBody() override { body_(); }
    void (*body_)();
  };
  ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line, [body]() -> Child* { return new Child(body); });
  return true;
}

}  // namespace kv
