#include "door/error_trap.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <regex>
#include <string>

#include "door/session_end.h"
#include "door/testing/fake_line_session.h"
#include "door/testing/temp_game_dir.h"
#include "platform/signals.h"
#include "platform/testing/fake_clock.h"

namespace kv {
namespace {

std::string RowText(const Console& c, int row) {
  std::string out;
  for (int col = 1; col <= Console::kCols; ++col) out.push_back(static_cast<char>(c.At(row, col).ch));
  return out.substr(0, out.find_last_not_of(' ') + 1);
}

struct ErrorReportTest : ::testing::Test {
  TempGameDir dir;
  FakeClock clock;
  DoorSession s;
  FakeLine* line = AttachFakeLine(s);
  void SetUp() override {
    s.clock = &clock;
    s.config.dataBaseName = dir.Base();
    // A game screen, with the cursor left high up on it.
    for (int row = 1; row <= 23; ++row)
      for (int col = 1; col <= 80; ++col) s.display.console.Set(row, col, Cell{'X', 0x1E});
    s.display.console.Set(24, 2, Cell{'S', 0x70});
    s.display.console.SetCursor(3, 10);
  }
};

TEST_F(ErrorReportTest, ReportOnACleanScreenAndInTheErrorFile) {
  EXPECT_THROW(RetryOrStop(s, DoorError(kErrFileNotFound, "KESTOVAN.DAT")), ProgramExit);
  // Nothing of the game screen is left between the report's lines; the status rows stay.
  for (int row = 1; row <= 23; ++row) {
    const std::string want = row == 21   ? "File not found"
                             : row == 22 ? "Please notify SYSOP of program failure in Kestovan Poker"
                                         : "";
    EXPECT_EQ(RowText(s.display.console, row), want) << "row " << row;
  }
  EXPECT_EQ(s.display.console.At(24, 2).ch, 'S');
  EXPECT_EQ(s.display.console.At(21, 1).attr, 15);

  std::string blankLines;
  for (int i = 0; i < 23; ++i) blankLines += "\x1b[0;30m\x1b[40m\r\n";
  EXPECT_EQ(line->sent, blankLines + "\x1b[1;37m\x1b[40mFile not found\r\n" +
                            "\x1b[1;37m\x1b[40mPlease notify SYSOP of program failure in Kestovan Poker\r\n");
  EXPECT_TRUE(line->closed);
  // The numbered line, then the sysop's line naming what failed (also for standard error).
  EXPECT_TRUE(std::regex_match(dir.Read("KESTOVAN.ERR"),
                               std::regex("Kestovan Poker ERROR 53 on \\d\\d-\\d\\d-\\d{4} at \\d\\d:\\d\\d:\\d\\d\r\n"
                                          "kestovan: error 53: KESTOVAN.DAT on "
                                          "\\d\\d-\\d\\d-\\d{4} at \\d\\d:\\d\\d:\\d\\d\r\n")))
      << dir.Read("KESTOVAN.ERR");
  EXPECT_EQ(s.stopNote, "kestovan: error 53: KESTOVAN.DAT");
  EXPECT_EQ(s.exitStatus, kExitErrorReport);
}

TEST_F(ErrorReportTest, AnErrorDuringTheReportLeavesTheReportStanding) {
  s.errorReported = true;  // the report is on the screen; writing its record failed
  EXPECT_THROW(RetryOrStop(s, DoorError(kErrDiskFull, "KESTOVAN.ERR")), ProgramExit);
  EXPECT_EQ(s.display.console.At(1, 1).ch, 'X');
  EXPECT_EQ(line->sent, "");
  EXPECT_FALSE(dir.Exists("KESTOVAN.ERR"));
  EXPECT_TRUE(line->closed);
}

// The hang-up flag is for the whole process: this runs in a child.
TEST(SharingRetryTest, AfterAHangupSignalTheRetriesAreBriefAndThenEndTheVisit) {
  fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    InstallSignalHandlers();
    FakeClock clock;
    DoorSession s;
    s.clock = &clock;
    s.config.multiNode = true;
    s.sessionPhase = SessionPhase::Play;
    const DoorError held(kErrPermissionDenied, "KESTOVAN.DAT is held", true);
    RetryOrStop(s, held);  // a one-second wait before the signal
    if (s.retryCount != 1) _exit(1);
    raise(SIGTERM);
    int tries = 0;
    try {
      for (; tries < 100; ++tries) RetryOrStop(s, held);
    } catch (const SessionEnd& e) {
      if (e.reason != ExitReason::CarrierDropped) _exit(2);
      // Ten brief tries after the signal, then the visit ends.
      _exit(tries == 10 && s.briefRetries ? 0 : 3);
    }
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ErrorTextTest, Table) {
  EXPECT_STREQ(ErrorText(57), "Comm Port I/O Error");
  EXPECT_STREQ(ErrorText(64), "Bad file name specified");
  EXPECT_STREQ(ErrorText(53), "File not found");
  EXPECT_STREQ(ErrorText(70), "Permission denied");
  EXPECT_STREQ(ErrorText(76), "Path Not Found");
  EXPECT_STREQ(ErrorText(255), "Unexplainable Error");
  EXPECT_STREQ(ErrorText(61), "Unexplainable Error");
}

}  // namespace
}  // namespace kv
