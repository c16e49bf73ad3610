// The pipe runner against small shell scripts in place of the game.
#include "tests/testing/piped_run.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kv::e2e {
namespace {

PipedOptions Shell(const std::string& script, std::string input = {}) {
  return {.args = {"-c", script}, .program = "/bin/sh", .input = std::move(input)};
}

TEST(PipedRunTest, InputOutputErrorAndStatusApart) {
  GameDir dir(GameDir::Install::No);
  // The last command exits with 4 only if descriptor 0 is no terminal, so the status itself proves
  // the pipe.
  PipedRun run = RunPiped(dir, Shell("read a; echo \"out:$a\"; echo err >&2; pwd; [ -t 0 ] || exit 4", "line\n"));
  EXPECT_TRUE(run.status.Exited(4)) << run.status.Describe();
  EXPECT_EQ(run.out, "out:line\n" + fs::canonical(dir.Path()).string() + "\n");
  EXPECT_EQ(run.err, "err\n");
}

TEST(PipedRunTest, NoTerminalAndNoConsoleVariables) {
  GameDir dir(GameDir::Install::No);
  // The form ${NAME-unset} gives "unset" only for a variable that does not exist; one that is set
  // but empty would print nothing and fail the comparison.
  PipedRun run = RunPiped(dir, {.args = {"-c", "echo \"${KESTOVAN_CONSOLE-unset} ${TERM-unset} $X\"; tty"},
                                .env = {{"X", "set"}},
                                .program = "/bin/sh"});
  EXPECT_EQ(run.out, "unset unset set\nnot a tty\n");
  EXPECT_TRUE(run.status.Exited(1));  // tty without a terminal
}

TEST(PipedRunTest, AProgramThatHangsIsKilledAtTheTimeout) {
  GameDir dir(GameDir::Install::No);
  // The limit of 300 ms falls long before the 30 seconds are over, so the parent kills the shell,
  // and the result carries timedOut with neither an exit code nor a signal.
  PipedRun run = RunPiped(dir, {.args = {"-c", "sleep 30"}, .program = "/bin/sh", .timeout = std::chrono::milliseconds(300)});
  EXPECT_TRUE(run.status.timedOut);
}

}  // namespace
}  // namespace kv::e2e
