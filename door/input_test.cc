#include "door/input.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "door/output.h"
#include "door/session_end.h"
#include "door/testing/fake_line_session.h"
#include "platform/testing/fake_clock.h"
#include "platform/serial_line.h"

namespace kv {
namespace {

struct InputTest : ::testing::Test {
  FakeClock clock;
  DoorSession s;
  FakeLine* line = AttachFakeLine(s);
  void SetUp() override {
    s.clock = &clock;
    s.time.sessionStart = static_cast<int32_t>(DaySeconds(s));
    s.time.sessionEnd = s.time.sessionStart + 3630;  // the minutes stay at 60 for the test
    s.time.lastShownMinutes = 60;
  }
  std::string Field(std::string typed, std::string defaultText, int maxLen, KeyFilter filter) {
    line->Type(typed);
    return InputField(s, 10, 20, kWhite, kBlack, maxLen, filter, Echo::Here, defaultText).text;
  }
};

TEST_F(InputTest, DefaultAnswers) {
  EXPECT_EQ(Field("\r", "100", 5, KeyFilter::Any), "100");
  EXPECT_EQ(Field("2\r", "100", 5, KeyFilter::Any), "2");
  EXPECT_EQ(Field("\b\r", "100", 5, KeyFilter::Any), "10");
}

TEST_F(InputTest, TypingOverTheDefaultWipesItOnBothScreens) {
  line->Take();
  Field("2\r", "100", 5, KeyFilter::Any);
  std::string sent = line->Take();
  // Field drawn with the default and padding, the cursor after it, then the wipe and the key.
  EXPECT_NE(sent.find("\x1b[10;20H100  "), std::string::npos);
  EXPECT_NE(sent.find("\x1b[10;23H"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[10;20H   "), std::string::npos);
  EXPECT_EQ(sent.back(), '2');
  EXPECT_EQ(s.display.console.At(10, 20).ch, '2');
  EXPECT_EQ(s.display.console.At(10, 21).ch, ' ');
  EXPECT_EQ(s.display.console.At(10, 22).ch, ' ');
}

TEST_F(InputTest, FiltersAndLength) {
  EXPECT_EQ(Field("1234\r", "", 3, KeyFilter::Digits), "123");
  EXPECT_EQ(Field("a1b\r", "", 5, KeyFilter::Digits), "1");
  EXPECT_EQ(Field("x y!\r", "", 5, KeyFilter::Letters), "x y");
  EXPECT_EQ(Field("aZ9 \r", "", 5, KeyFilter::LettersDigits), "aZ9 ");
}

TEST_F(InputTest, EraseOnAnEmptyBufferSendsNothing) {
  line->Type("\b");
  line->Type("\r");
  EXPECT_EQ(InputField(s, 3, 3, kSameColour, kSameColour, 4, KeyFilter::Any, Echo::Here), FieldAnswer::Typed(""));
  std::string sent = line->Take();
  EXPECT_EQ(sent.find('\b'), std::string::npos);
}

TEST_F(InputTest, EraseSendsBackspaceSpaceBackspace) {
  line->Type("ab\b\r");
  EXPECT_EQ(InputField(s, 3, 3, kSameColour, kSameColour, 4, KeyFilter::Any, Echo::Here), FieldAnswer::Typed("a"));
  std::string sent = line->Take();
  EXPECT_NE(sent.find("ab\b \b"), std::string::npos);
  EXPECT_EQ(s.display.console.At(3, 4).ch, ' ');
}

TEST_F(InputTest, EchoModeOneSendsAPositionPerKey) {
  line->Type("ab\r");
  InputField(s, 7, 9, kSameColour, kSameColour, 4, KeyFilter::Any, Echo::AtPosition);
  std::string sent = line->Take();
  EXPECT_NE(sent.find("\x1b[7;9Ha\x1b[7;10Hb"), std::string::npos);
}

TEST_F(InputTest, GetKeyFiltersAndKeepsCase) {
  line->Type("7y");
  EXPECT_EQ(GetKey(s, KeyFilter::Letters), FieldAnswer::Typed("y"));
  line->Type("\r");
  EXPECT_EQ(GetKey(s, KeyFilter::Letters), FieldAnswer::Typed("\r"));
}

TEST_F(InputTest, GetKeyPrintsItsPromptAtTheCursor) {
  line->Take();
  line->Type("q");
  EXPECT_EQ(InputField(s, -1, -1, kSameColour, kSameColour, 1, KeyFilter::Any, Echo::Here, "Pick:"),
            FieldAnswer::Typed("q"));
  EXPECT_EQ(line->Take(), "Pick:");
}

TEST_F(InputTest, FlushThrowsAwayWaitingBytes) {
  line->Type("abc");
  FlushInput(s);
  EXPECT_TRUE(line->incoming.empty());
}

TEST_F(InputTest, AbortablePauseEndsAtAKeyAfterFlushing) {
  line->Type("zz");
  Pause(s, 0.3, true);  // the waiting keys were flushed, so the pause runs out
  EXPECT_GE(clock.Elapsed(), 0.3);
}

TEST_F(InputTest, Utf8CallersKeysComeBackAsCodePage437) {
  s.line.utf8Mode = true;
  line->Type("\xc3\xa9\xe2\x99\xa5\xf0\x9f\x98\x80x");
  EXPECT_EQ(RemoteKey(s), Key::Char('\x82'));  // e acute
  EXPECT_EQ(RemoteKey(s), Key::Char('\x03'));  // heart
  EXPECT_EQ(RemoteKey(s), Key::Char('x'));     // the emoji has no code and is dropped
}

// F1 and F2 count as activity; late in a second, where the clock rounded to whole seconds
// runs ahead of the one the inactivity limit reads, they must not look like a day of silence.
TEST_F(InputTest, SysopTimeKeysInAFieldAreNoSilence) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  s.display.keyboardFd = fds[0];
  for (const char* key : {"\x1bOP", "\x1bOQ"}) {  // F1, F2
    SCOPED_TRACE(key);
    s.time.secondsLeft = 600;
    s.time.sessionEnd = static_cast<int32_t>(DaySeconds(s)) + 600;
    for (;;) {
      double t = DaySeconds(s);
      if (t - std::floor(t) >= 0.55 && t - std::floor(t) < 0.8) break;
      clock.Advance(0.01);
    }
    ASSERT_EQ(write(fds[1], key, 3), 3);
    line->Type("\r");
    FieldAnswer answer = FieldAnswer::Typed("unanswered");
    EXPECT_NO_THROW(answer = InputField(s, 10, 20, kSameColour, kSameColour, 5, KeyFilter::Any, Echo::Here));
    EXPECT_EQ(answer, FieldAnswer::Typed(""));
  }
  close(fds[0]);
  close(fds[1]);
}

// The line reads ahead while it looks for the carrier: a key that came just before the look
// lands in the line's buffer, and its descriptor shows nothing more to read.
class ReadAheadLine : public FakeLine {
 public:
  int fds[2] = {-1, -1};
  std::string arriving;
  ReadAheadLine() { EXPECT_EQ(pipe(fds), 0); }
  ~ReadAheadLine() override {
    close(fds[0]);
    close(fds[1]);
  }
  bool CarrierLost() override {
    Type(arriving);
    arriving.clear();
    return FakeLine::CarrierLost();
  }
  int PollFd() const override { return fds[0]; }
};

TEST(WaitForKeys, ReturnsForAKeyTheCarrierCheckReadAhead) {
  DoorSession s;
  auto owned = std::make_unique<ReadAheadLine>();
  ReadAheadLine* line = owned.get();
  s.line.port = std::move(owned);
  s.line.open = true;
  line->arriving = "y";
  // Should the wait miss the key, a byte on the descriptor ends it after a minute, not an hour.
  std::atomic<bool> done{false};
  std::thread backstop([&] {
    for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) {
      EXPECT_EQ(write(line->fds[1], "!", 1), 1);
    }
  });
  WaitForKeys(s, 3600);
  done = true;
  backstop.join();
  pollfd p{line->fds[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the wait went on past the key";
  EXPECT_EQ(RemoteKey(s), Key::Char('y'));
}

// On a real line the waits tell the line what came; keys that come between two waits are
// still seen by a flush, and by the first pass of a field.
struct RealLineInput : ::testing::Test {
  DoorSession s;
  int ours = -1, caller = -1;
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ours = sv[0];
    caller = sv[1];
    s.line.port = OpenDescriptorLine(sv[0], false);
    s.line.open = true;
    s.time.sessionStart = static_cast<int32_t>(DaySeconds(s));
    s.time.sessionEnd = s.time.sessionStart + 3630;
    s.time.lastShownMinutes = 60;
    MarkActivity(s);
    WaitForKeys(s, 0);  // the last wait found nothing
  }
  void TearDown() override {
    s.line.port->Close();  // the descriptor is the BBS's: the line leaves it open
    close(ours);
    close(caller);
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
};

TEST_F(RealLineInput, FlushDropsKeysThatCameAfterTheLastWait) {
  Type("abc");
  FlushInput(s);
  s.line.port->LookAgain();
  EXPECT_EQ(RemoteKey(s), std::nullopt);
  Type("d");
  WaitForKeys(s, 1);
  EXPECT_EQ(RemoteKey(s), Key::Char('d'));
}

TEST_F(RealLineInput, AFieldTakesKeysTypedWhileTheScreenWasDrawn) {
  Type("42\r");
  EXPECT_EQ(InputField(s, 21, 69, kWhite, kBlack, 5, KeyFilter::Digits, Echo::Here), FieldAnswer::Typed("42"));
}

TEST(LocalInput, KeysTypedBeforeTheCallAreDroppedAndACursorKeyAnswers) {
  FakeClock clock;
  DoorSession s;
  s.clock = &clock;
  s.display.localMode = true;
  s.time.sessionEnd = 86400 * 2;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  s.display.keyboardFd = fds[0];
  ASSERT_EQ(write(fds[1], "zz", 2), 2);  // typed before the call
  clock.At(0.1, [&] { ASSERT_EQ(write(fds[1], "ab\x1b[C", 5), 5); });
  const FieldAnswer answer = InputField(s, 5, 5, kSameColour, kSameColour, 6, KeyFilter::Any, Echo::Here);
  EXPECT_EQ(answer, FieldAnswer::Cursor(Key::Scan(kScanRight)));
  EXPECT_EQ(s.display.console.At(5, 5).ch, 'a');
  EXPECT_EQ(s.display.console.At(5, 6).ch, 'b');
  close(fds[0]);
  close(fds[1]);
}

// What is drawn waits in the line until the program stops for a key or for time, then goes
// out whole; a caller found gone while it is written ends the session at that wait.
TEST_F(InputTest, OutputIsWrittenBeforeEveryWait) {
  const std::function<void()> waits[] = {
      [&] { WaitForKeys(s, 0); },
      [&] { Delay(s, 0); },
      [&] { Pause(s, 0.01, false); },
      [&] { Pause(s, 0.01, true); },
  };
  for (size_t i = 0; i < std::size(waits); ++i) {
    line->Take();
    PrintAt(s, 5, 5, kWhite, kBlack, "drawn");
    EXPECT_EQ(line->flushedUpTo, 0u) << i;
    waits[i]();
    EXPECT_EQ(line->flushedUpTo, line->sent.size()) << i;
    EXPECT_NE(line->sent.find("drawn"), std::string::npos) << i;
  }
}

TEST_F(InputTest, CallerGoneWhileWritingEndsTheSessionAtTheWait) {
  PrintAt(s, 5, 5, kWhite, kBlack, "drawn");
  line->loseOnFlush = true;
  try {
    WaitForKeys(s, 5);
    ADD_FAILURE() << "the wait went on";
  } catch (const SessionEnd& e) {
    EXPECT_EQ(e.reason, ExitReason::CarrierDropped);
  }
}

}  // namespace
}  // namespace kv
