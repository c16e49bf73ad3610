#include "platform/confinement.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(ConfinementTest, TheVariableTurnsItOffWithOffNoOrZero) {
  struct Case {
    const char* value;
    bool off;
  };
  for (const Case& c : {Case{"off", true}, Case{"OFF", true}, Case{"no", true}, Case{"0", true}, Case{"on", false},
                        Case{"", false}, Case{"1", false}, Case{"offline", false}})
    EXPECT_EQ(ConfinementTurnedOff(c.value), c.off) << c.value;
}

// Runs body in a child process (a confinement is for good) and returns its exit status;
// body returns 0 when all it checked held, else the number of the check that failed.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class ConfinedChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-confine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    fs::create_directories(root / "mine");
    fs::create_directories(root / "theirs");
    std::ofstream(root / "theirs" / "file") << "theirs\n";
    std::ofstream(root / "mine" / "file") << "mine\n";
  }
  void TearDown() override { fs::remove_all(root); }
  static bool Opens(const fs::path& p, int flags) {
    const int fd = open(p.c_str(), flags | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }
  fs::path root;
};

TEST_F(ConfinedChildTest, OnlyTheFoldersGivenAreReadAndWrittenAndARefusalSaysWhy) {
  if (LandlockAbi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
  EXPECT_EQ(InChild([&] {
              unsetenv(kConfineVariable);
              const std::string user = UserNameForMessages();
              const ConfinementOutcome out = ConfineProcess({{(root / "mine").string()}, {}});
              if (!out.confined || !RunsConfined() || out.abi < 1) return 1;
              if (!Opens(root / "mine" / "file", O_RDONLY) || !Opens(root / "mine" / "new", O_WRONLY | O_CREAT)) return 2;
              if (Opens(root / "theirs" / "file", O_RDONLY)) return 3;
              if (errno != EACCES || ConfinementRefusal(errno).empty()) return 4;
              if (Opens(root / "theirs" / "new", O_WRONLY | O_CREAT)) return 5;
              if (ConfinementRefusal(ENOENT) != "") return 6;
              if (UserNameForMessages() != user) return 7;  // the user database is out of reach now
              if (!Opens("/etc/localtime", O_RDONLY)) return 8;  // the time zone is read still
              return 0;
            }),
            0);
  EXPECT_FALSE(fs::exists(root / "theirs" / "new"));
}

TEST_F(ConfinedChildTest, TurnedOffTheProcessStaysAsItWasAndSaysWhy) {
  EXPECT_EQ(InChild([&] {
              setenv(kConfineVariable, "off", 1);
              const ConfinementOutcome out = ConfineProcess({{(root / "mine").string()}, {}});
              if (out.confined || RunsConfined()) return 1;
              if (out.unconfined != "KESTOVAN_CONFINE=off turns it off") return 2;
              if (!Opens(root / "theirs" / "file", O_RDONLY)) return 3;
              if (!ConfinementRefusal(EACCES).empty()) return 4;
              return 0;
            }),
            0);
}

}  // namespace
}  // namespace kv
