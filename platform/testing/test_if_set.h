// A test registered only where an environment variable is set: a child process another test
// starts for work under a clock libfaketime shifts from the start, or a check that needs
// what only its script sets up (the installed package). In every other run no test list
// shows it and none skips it.
//
//   void PrintsItsClock() { ... }
//   [[maybe_unused]] const bool kChild =
//       RegisterTestIfSet("KV_CLOCK_CHILD", "ClockChild", "PrintsItsClock", PrintsItsClock, __FILE__, __LINE__);
//   // the parent: execl("/proc/self/exe", "child", "--gtest_filter=ClockChild.*", nullptr)
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

namespace kv {

inline bool RegisterTestIfSet(const char* variable, const char* suite, const char* name, void (*body)(),
                              const char* file, int line) {
  if (const char* value = std::getenv(variable); !value || !*value) return false;
  struct Child : ::testing::Test {
    explicit Child(void (*b)()) : body_(b) {}
    void TestBody() override { body_(); }
    void (*body_)();
  };
  ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line, [body]() -> Child* { return new Child(body); });
  return true;
}

}  // namespace kv
