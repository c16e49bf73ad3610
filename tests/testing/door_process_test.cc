// The process runner against small shell scripts in place of the game.
#include "tests/testing/door_process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/testing/cp437_glyphs.h"

namespace kv::e2e {
namespace {

// Options to run script with /bin/sh -c in place of the game. Other fields keep their defaults, so
// the caller's line is raw and KESTOVAN_CONSOLE is set; a test that needs more changes the result
// before it builds the DoorProcess.
DoorOptions Shell(const std::string& script, LineKind line = LineKind::Fossil) {
  DoorOptions o;
  o.line = line;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  return o;
}

TEST(DoorProcessTest, FossilCallerSeesCodePage437AndColours) {
  GameDir dir(GameDir::Install::No);
  DoorProcess door(dir, Shell(R"(printf '\033[1;33m\033[44mHi \003\304\033[0;37m\033[40m!')"));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, Cp437("Hi ♥─!")));
  EXPECT_TRUE(door.Exits(0));
  EXPECT_EQ(door.Bytes(Screen::Caller), "\x1b[1;33m\x1b[44mHi \x03\xC4\x1b[0;37m\x1b[40m!");
  // Colours are in PC order, not ANSI order: ANSI yellow 33 is 6, plus 8 for bold gives 14, and
  // ANSI blue 44 is background 1.
  EXPECT_EQ(door.Cell(Screen::Caller, 1, 1), (CellInfo{'H', 14, 1}));
  EXPECT_EQ(door.Cell(Screen::Caller, 1, 4), (CellInfo{3, 14, 1}));
  EXPECT_EQ(door.Cell(Screen::Caller, 1, 6), (CellInfo{'!', 7, 0}));
  // Six characters were written from column 1, so the cursor rests in column 7.
  EXPECT_EQ(door.Cursor(Screen::Caller), (CursorInfo{1, 7, true}));
  EXPECT_EQ(door.ByteCount(Screen::Console), 0u);
}

TEST(DoorProcessTest, FossilLineIsStdinInRawMode) {
  GameDir dir(GameDir::Install::No);
  DoorProcess door(dir, Shell(R"(read line; printf 'got:%s' "$line")"));
  auto modes = door.TtyModes(Screen::Caller);
  ASSERT_TRUE(modes.has_value());
  EXPECT_EQ(modes->c_lflag & (ICANON | ECHO), 0u);
  // The newline is what ends the shell's read; a raw line would not turn a carriage return into
  // one.
  door.SendCaller("abc\n");
  EXPECT_TRUE(door.WaitForText(Screen::Caller, "got:abc"));
  EXPECT_EQ(door.Bytes(Screen::Caller), "got:abc");  // nothing echoed by the line
}

TEST(DoorProcessTest, ConsoleIsTheTerminalNamedInTheEnvironment) {
  GameDir dir(GameDir::Install::No);
  // The text is printed after stty, so once it shows, the console is raw and F10 reaches head
  // without a newline and without echo. The console reads UTF-8: the bytes 342 231 245 are the
  // heart, which the screen stores as code page 437 character 3.
  DoorProcess door(dir, Shell(R"(stty raw -echo < "$KESTOVAN_CONSOLE"
printf '\033[24;2H\033[30;47m\342\231\245 sysop' > "$KESTOVAN_CONSOLE"
head -c 5 < "$KESTOVAN_CONSOLE" | od -An -tx1 > keys.txt)"));
  ASSERT_TRUE(door.WaitForTextAt(Screen::Console, 24, 2, "\x03 sysop"));
  EXPECT_EQ(door.Cell(Screen::Console, 24, 2), (CellInfo{3, 0, 7}));
  door.SendSysop(keys::kF10);
  EXPECT_TRUE(door.Exits(0));
  EXPECT_EQ(dir.ReadFile("keys.txt"), " 1b 5b 32 31 7e\n");
}

TEST(DoorProcessTest, ChildEnvironment) {
  GameDir dir(GameDir::Install::No);
  setenv("KV_HARNESS_LEAK", "1", 1);
  // The sh delimiter is needed because the script itself holds a parenthesis followed by a quote,
  // which would end a plain raw string. ${KV_HARNESS_LEAK-unset} prints "unset" when the variable
  // is absent, but not when it is merely empty.
  DoorOptions o = Shell(R"sh(printf '%s|%s|%s|%s|%s' "$TERM" "$KESTOVAN_CONSOLE" "$ZEBNODEID" "${KV_HARNESS_LEAK-unset}" "$(pwd)")sh");
  o.env = {{"ZEBNODEID", "3"}};
  o.unsetEnv = {"KV_HARNESS_LEAK"};
  DoorProcess door(dir, o);
  // Removed from the runner only after the child has started; earlier, the test would pass even if
  // unsetEnv did nothing.
  unsetenv("KV_HARNESS_LEAK");
  ASSERT_TRUE(door.Exits(0));
  const std::string expected = "xterm|" + door.ConsoleTtyPath() + "|3|unset|" + dir.Path().string();
  EXPECT_EQ(door.Bytes(Screen::Caller), expected);
}

TEST(DoorProcessTest, UartLineIsNamedOnConfigurationLineOne) {
  GameDir dir(GameDir::Install::No);
  dir.WriteConfig();
  // The configuration must exist before this point, since starting the door rewrites its first
  // line. tr drops a carriage return that would otherwise become part of the device name.
  DoorProcess door(dir, Shell(R"(dev=$(head -n 1 KESTOVAN.CFG | tr -d '\r')
printf 'on the line' > "$dev"
printf 'on the console')", LineKind::Uart));
  EXPECT_TRUE(door.WaitForText(Screen::Caller, "on the line"));
  EXPECT_TRUE(door.WaitForText(Screen::Console, "on the console"));
  EXPECT_TRUE(door.Exits(0));
  auto lines = dir.ReadConfigLines();
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], door.CallerTtyPath());
  EXPECT_EQ(lines[1], "N");
}

TEST(DoorProcessTest, SocketDoorInheritsItsDescriptor) {
  GameDir dir(GameDir::Install::No);
  dir.WriteDoor32({}, 2, DoorProcess::kSocketFd);
  // Descriptor 5 here must match kSocketFd. The bytes 377 373 001 are a telnet command (IAC WILL
  // ECHO): the screen leaves them out, while Bytes still returns them.
  DoorOptions o = Shell(R"(printf 'sock \377\373\001ok' >&5; head -c 4 <&5 > got.txt)", LineKind::Socket);
  o.telnet = true;
  DoorProcess door(dir, o);
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "sock ok"));
  door.SendCaller("ABCD");
  EXPECT_TRUE(door.Exits(0));
  EXPECT_EQ(dir.ReadFile("got.txt"), "ABCD");
  EXPECT_EQ(door.Bytes(Screen::Caller), "sock \xFF\xFB\x01ok");
}

TEST(DoorProcessTest, LocalConsoleIsStdout) {
  GameDir dir(GameDir::Install::No);
  DoorProcess door(dir, Shell("printf 'local'", LineKind::Local));
  EXPECT_TRUE(door.WaitForText(Screen::Console, "local"));
  EXPECT_TRUE(door.Exits(0));
  EXPECT_EQ(door.ByteCount(Screen::Caller), 0u);
}

TEST(DoorProcessTest, StdioCanBeNull) {
  GameDir dir(GameDir::Install::No);
  DoorOptions o = Shell(R"(test -t 0 || printf 'no tty' > "$KESTOVAN_CONSOLE")", LineKind::Uart);
  o.stdioNull = true;
  DoorProcess door(dir, o);
  // The script ends with 0 whether or not stdin is a terminal, so the text on the console is what
  // decides the test.
  EXPECT_TRUE(door.Exits(0));
  EXPECT_TRUE(door.Contains(Screen::Console, "no tty"));
}

TEST(DoorProcessTest, HangupSignalsTheProgram) {
  GameDir dir(GameDir::Install::No);
  // The trap is set before "ready" is printed, so the hangup cannot arrive too early. The shell
  // runs a trap after its current command ends, hence the short sleeps; status 3 tells the trap's
  // exit from death by the signal.
  DoorProcess door(dir, Shell(R"(trap 'echo HUP > hup.txt; exit 3' HUP
printf ready
while :; do sleep 0.05; done)"));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "ready"));
  door.Hangup();
  EXPECT_TRUE(door.Exits(3));
  EXPECT_EQ(dir.ReadFile("hup.txt"), "HUP\n");
}

TEST(DoorProcessTest, HangupEndsTheLineForAUartDoor) {
  GameDir dir(GameDir::Install::No);
  dir.WriteConfig();
  DoorProcess door(dir, Shell(R"(dev=$(head -n 1 KESTOVAN.CFG | tr -d '\r')
exec 3<> "$dev"
printf ready >&3
cat <&3 > /dev/null; echo "eof" > end.txt)", LineKind::Uart));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "ready"));
  door.Hangup();
  // Death by SIGHUP would set signal instead of exited, so this shows that the shell outlived the
  // hangup and cat's read came to an end.
  EXPECT_TRUE(door.WaitExit().exited);
  EXPECT_EQ(dir.ReadFile("end.txt"), "eof\n");
}

TEST(DoorProcessTest, KillAndExitStatus) {
  GameDir dir(GameDir::Install::No);
  // exec puts sleep in the shell's own process, so the signal hits it directly and no child is
  // left behind.
  DoorProcess door(dir, Shell("printf up; exec sleep 30"));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "up"));
  // A wait that times out leaves the program alone, and WaitExit can be called again.
  EXPECT_TRUE(door.WaitExit(Timeout(100)).timedOut);
  EXPECT_TRUE(door.Running());
  door.Kill(SIGTERM);
  ExitStatus s = door.WaitExit();
  EXPECT_FALSE(s.exited);
  EXPECT_EQ(s.signal, SIGTERM);
  EXPECT_EQ(s.Describe(), "killed by signal 15 (Terminated)");
}

TEST(DoorProcessTest, DestructorKillsALeftoverProgram) {
  GameDir dir(GameDir::Install::No);
  pid_t pid;
  {
    DoorProcess door(dir, Shell("exec sleep 30"));
    pid = door.Pid();
    ASSERT_EQ(kill(pid, 0), 0);
  }
  // Signal 0 only tests that the process exists. A zombie still counts as existing, so -1 needs
  // the destructor to wait for the child as well as kill it.
  EXPECT_EQ(kill(pid, 0), -1);  // killed and reaped
}

TEST(DoorProcessTest, FailedWaitShowsBothScreensAndStderr) {
  GameDir dir(GameDir::Install::No);
  DoorProcess door(dir, Shell(R"(printf 'caller text'; printf 'console text' > "$KESTOVAN_CONSOLE"; echo oops >&2)"));
  // The message expected below says that the program ended, so the wait should stop at the exit
  // instead of using up its 60 seconds.
  auto result = door.WaitForText(Screen::Caller, "never shown", Timeout(60000));
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("the program ended (exited with status 0)"), std::string::npos) << message;
  EXPECT_NE(message.find(" 1|caller text\n"), std::string::npos) << message;
  EXPECT_NE(message.find(" 1|console text\n"), std::string::npos) << message;
  EXPECT_NE(message.find("oops"), std::string::npos) << message;
}

TEST(DoorProcessTest, WaitTimesOutWhileTheProgramRuns) {
  GameDir dir(GameDir::Install::No);
  DoorProcess door(dir, Shell("printf waiting; exec sleep 30"));
  // The text starts in column 1, so asking for it at column 2 must fail although it is on the
  // screen.
  auto result = door.WaitForTextAt(Screen::Caller, 1, 2, "waiting", Timeout(200));
  ASSERT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("at row 1, column 2"), std::string::npos);
  EXPECT_TRUE(door.WaitForTextAt(Screen::Caller, 1, 1, "waiting"));
  EXPECT_TRUE(door.WaitForTextGone(Screen::Caller, "nothing"));
}

TEST(DoorProcessTest, CompareRowsNamesEveryDifference) {
  GameDir dir(GameDir::Install::No);
  // Row 1 reaches the same cells in two ways: 1;33 and 93 both give colour 14, and byte 315 in
  // code page 437 is the same double line as 342 225 220 in UTF-8.
  DoorProcess door(dir, Shell(R"(printf '\033[1;33mSame \315\r\n\033[0;37mcaller' 
printf '\033[93mSame \342\225\220\r\n\033[37mconsole' > "$KESTOVAN_CONSOLE")"));
  ASSERT_TRUE(door.Exits(0));
  EXPECT_TRUE(door.CompareRows(1, 1));
  auto result = door.CompareRows(1, 23);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("differ on 1 of rows 1-23"), std::string::npos) << message;
  EXPECT_NE(message.find("row 2:"), std::string::npos) << message;
  EXPECT_NE(message.find("col  2: caller 'a' 7 on 0, console 'o' 7 on 0"), std::string::npos) << message;
  // "caller" and "console" share only the c; columns 2 to 7 differ, the last being a blank against
  // an e, which makes six marks.
  EXPECT_NE(message.find(" ^^^^^^ "), std::string::npos) << message;
}

TEST(DoorProcessTest, WaitForBytesFromAnOffset) {
  GameDir dir(GameDir::Install::No);
  DoorProcess door(dir, Shell(R"(printf 'A\033[2JB'; read x; printf 'A\033[2JC')"));
  ASSERT_TRUE(door.WaitForBytes(Screen::Caller, "A\x1b[2JB"));
  // The script is now blocked in read, so the count stands still at 6 bytes: A, four for the clear
  // sequence, and B. A search from here cannot find the first A again.
  const size_t mark = door.ByteCount(Screen::Caller);
  EXPECT_FALSE(door.WaitForBytes(Screen::Caller, "A\x1b[2J", mark, Timeout(100)));
  door.SendCaller("\n");
  EXPECT_TRUE(door.WaitForBytes(Screen::Caller, "A\x1b[2JC", mark));
  EXPECT_TRUE(door.Exits(0));
}

TEST(DoorProcessTest, CallerTerminalAnswersQueries) {
  GameDir dir(GameDir::Install::No);
  // The query 6n asks for the cursor position, and the harness's terminal sends the answer back on
  // the line. ESC [3;7R is 6 bytes, as many as head takes.
  DoorProcess door(dir, Shell(R"(printf '\033[3;7H\033[6n\a'; head -c 6 > reply.txt)"));
  EXPECT_TRUE(door.Exits(0));
  EXPECT_EQ(dir.ReadFile("reply.txt"), "\x1b[3;7R");
  EXPECT_EQ(door.Bells(Screen::Caller), 1);
}

TEST(DoorProcessTest, SettleWaitsForQuiet) {
  GameDir dir(GameDir::Install::No);
  DoorProcess door(dir, Shell("printf one; sleep 0.2; printf ' two'; exec sleep 30"));
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "one"));
  // The quiet time must be longer than the script's 0.2 s pause; then " two" restarts it, and
  // Settle returns while the program still sleeps.
  ASSERT_TRUE(door.Settle(Timeout(1000)));
  EXPECT_TRUE(door.Contains(Screen::Caller, "one two"));
}

TEST(DoorProcessTest, FakeTimeShiftsTheChildsClock) {
  GameDir dir(GameDir::Install::No);
  ASSERT_FALSE(FakeTimeLibrary().empty()) << "libfaketime is needed (Debian package faketime)";
  DoorOptions o = Shell("date '+%Y-%m-%d %H:%M'");
  o.fakeTime = kFakeStart;
  DoorProcess door(dir, o);
  EXPECT_TRUE(door.Exits(0));
  // Compared to the minute: the clock starts at 14:05:00 and runs on, which leaves a minute for
  // the start.
  EXPECT_EQ(door.Bytes(Screen::Caller).substr(0, 16), "2026-03-15 14:05");
}

TEST(DoorProcessTest, FakeTimeSpeedsTheClockUp) {
  GameDir dir(GameDir::Install::No);
  ASSERT_FALSE(FakeTimeLibrary().empty()) << "libfaketime is needed (Debian package faketime)";
  // One process reads the clock twice: a sped-up clock runs from the process's own start.
  DoorOptions o = Shell("exec perl -e '$|=1; print time, qq(\\n); <STDIN>; print time, qq(\\n)'");
  o.fakeTime = std::string(kFakeStart) + " x600";
  DoorProcess door(dir, o);
  // Waiting for the first reading keeps the program's start-up time out of the measured second.
  ASSERT_TRUE(door.WaitForBytes(Screen::Caller, "\n"));  // the first reading
  // At least one real second passes, which is at least ten fake minutes.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  door.SendCaller("\n");
  ASSERT_TRUE(door.Exits(0));
  std::string out = door.Bytes(Screen::Caller);
  // stol stops at the newline, so this reads the first line alone.
  long first = std::stol(out);
  long second = std::stol(out.substr(out.find('\n') + 1));
  // One real second at x600 is 600 fake seconds; half of that is enough to pass.
  EXPECT_GE(second - first, 300) << out;
}

TEST(DoorProcessTest, AProgramThatCannotStartThrows) {
  GameDir dir(GameDir::Install::No);
  DoorOptions o;
  o.program = dir.Path() / "no-such-program";
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_THROW((DoorProcess{dir, o}), std::runtime_error);
}

}  // namespace
}  // namespace kv::e2e
