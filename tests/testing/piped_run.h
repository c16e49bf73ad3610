// Runs a program the way a BBS runs a stdio door whose line is a pair of pipes (no terminal
// anywhere): the given input on standard input, then its end; standard output and standard
// error collected apart; the exit status. For start-ups that stop, and for words such as
// --help that must answer without a session.
//
//   PipedRun run = RunPiped(dir, {.args = {"FOSSIL"}});
//   EXPECT_TRUE(run.status.Exited(1));
//   EXPECT_EQ(run.err, "kestovan: ...\n");
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/testing/door_process.h"
#include "tests/testing/game_dir.h"

namespace kv::e2e {

struct PipedOptions {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  fs::path program;       // empty: KestovanBinary()
  std::string input;      // written to standard input
  bool closeInput = true;  // then standard input ends; false: it stays open until the exit
  Timeout timeout = DefaultTimeout();  // then the program is killed
};

struct PipedRun {
  ExitStatus status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the program in dir.Path() in the environment of ChildEnvironment: none of the test
// runner's terminal, console or clock variables (KESTOVAN_CONSOLE, TERM, FAKETIME...).
// Throws std::runtime_error when it cannot be started.
PipedRun RunPiped(const GameDir& dir, const PipedOptions& options = {});

}  // namespace kv::e2e
