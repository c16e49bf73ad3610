/*
 * Exercises the confinement on real processes: which values turn it off, what a confined process
 * can still open, and what is reported when it stays unconfined. Since a confinement can't be
 * lifted, the tests that call ConfineProcess do so in a forked child, whose exit status carries
 * the number of the failed check back to the parent. The parent stays unconfined, so it can
 * prepare the folders, look at them afterwards and remove them.
 */
#include "platform/confinement.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace kv {
namespace {

namespace fs = std::filesystem;

// The whole value must match, whatever its case: "offline" begins with "off" yet leaves the
// confinement on, as does an empty value.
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
  // _exit skips the exit handlers and stdio buffers inherited from the test runner, which would
  // otherwise run or be flushed a second time.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives 100, which no check here uses as its number.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class ConfinedChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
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
    // close runs only after a successful open, so after a failure errno still holds the reason
    // from open.
    if (fd >= 0) close(fd);
    return fd >= 0;
  }
  fs::path root;
};

TEST_F(ConfinedChildTest, OnlyTheFoldersGivenAreReadAndWrittenAndARefusalSaysWhy) {
  if (LandlockAbi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
  EXPECT_EQ(InChild([&] {
              // A value inherited from the tester's environment could turn the confinement off;
              // the change ends with the child.
              unsetenv(kConfineVariable);
              const std::string user = UserNameForMessages();
              const ConfinementOutcome out = ConfineProcess({{(root / "mine").string()}, {}});
              if (!out.confined || !RunsConfined() || out.abi < 1) return 1;
              if (!Opens(root / "mine" / "file", O_RDONLY) || !Opens(root / "mine" / "new", O_WRONLY | O_CREAT)) return 2;
              if (Opens(root / "theirs" / "file", O_RDONLY)) return 3;
              // Reads the errno left by the failed open just above, so no other call may come
              // between them.
              if (errno != EACCES || ConfinementRefusal(errno).empty()) return 4;
              if (Opens(root / "theirs" / "new", O_WRONLY | O_CREAT)) return 5;
              if (ConfinementRefusal(ENOENT) != "") return 6;
              if (UserNameForMessages() != user) return 7;  // the user database is out of reach now
              if (!Opens("/etc/localtime", O_RDONLY)) return 8;  // the time zone is read still
              return 0;
            }),
            0);
  // Checked from the unconfined parent, which can see the folder the child could not.
  EXPECT_FALSE(fs::exists(root / "theirs" / "new"));
}

TEST_F(ConfinedChildTest, TurnedOffTheProcessStaysAsItWasAndSaysWhy) {
  EXPECT_EQ(InChild([&] {
              setenv(kConfineVariable, "off", 1);
              const ConfinementOutcome out = ConfineProcess({{(root / "mine").string()}, {}});
              if (out.confined || RunsConfined()) return 1;
              if (out.unconfined != "KESTOVAN_CONFINE=off turns it off") return 2;
              if (!Opens(root / "theirs" / "file", O_RDONLY)) return 3;
              // The same EACCES gets an explanation only in a confined process; here ordinary
              // permissions must be the cause.
              if (!ConfinementRefusal(EACCES).empty()) return 4;
              return 0;
            }),
            0);
}

// A kernel without Landlock answers ENOSYS; a system call filter that leaves it out (a
// container's, a unit's) EPERM: the program stays as it was and says which.
TEST_F(ConfinedChildTest, WithoutLandlocksCallsTheProcessStaysAsItWasAndSaysWhy) {
#ifdef SYS_landlock_create_ruleset
  struct Case {
    int err;
    const char* why;
  };
  for (const Case& c : {Case{ENOSYS, "this kernel has no Landlock (or it is turned off at boot)"},
                        Case{EPERM, "Landlock's system calls are refused: Operation not permitted"}}) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(InChild([&] {
                unsetenv(kConfineVariable);
                // Loads the call's number and compares it: on a match the jump of 0 falls through
                // to the errno return, otherwise the jump of 1 skips it and the call is allowed.
                sock_filter code[] = {
                    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_landlock_create_ruleset, 0, 1),
                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(c.err)),
                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                };
                sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
                // Without no_new_privs an unprivileged process may not install a filter.
                if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                  return 1;
                const ConfinementOutcome out = ConfineProcess({{(root / "mine").string()}, {}});
                // Filtering one call is enough: LandlockAbi asks for the version through
                // landlock_create_ruleset, so its failure gives ABI 0 and ConfineProcess returns
                // before making any rules.
                if (out.confined || RunsConfined() || out.abi != 0) return 2;
                if (out.unconfined != c.why) return 3;
                if (!Opens(root / "theirs" / "file", O_RDONLY)) return 4;
                return 0;
              }),
              0);
  }
#else
  GTEST_SKIP() << "this C library knows no Landlock system calls";
#endif
}

}  // namespace
}  // namespace kv
