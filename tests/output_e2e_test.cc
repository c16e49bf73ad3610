// How the caller's output arrives: a whole screen in a few writes, a key's echo at once.
// The caller's end is a SOCK_SEQPACKET socket, so every write of the program is one packet
// there: the count is the line's own, not a guess from timing.
#include <gtest/gtest.h>

#include "tests/testing/door_process.h"

namespace kv::e2e {
namespace {

// The end of the wager prompt as it is sent (its words go in several colours).
constexpr std::string_view kPromptEnd = "Wager\x1b[1;33m:";

TEST(OutputE2eTest, TableRedrawArrivesInAFewWritesAndAnEchoAtOnce) {
  GameDir dir;
  Config cfg = dir.DefaultConfig();
  cfg.dropFileName = "DOOR32.SYS";
  dir.WriteConfig(cfg);
  dir.WriteDoor32({}, 2, DoorProcess::kSocketFd);
  DoorProcess door(dir, {.line = LineKind::Socket, .fakeTime = kFakeStart, .telnet = true, .packets = true});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue"));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing", Scaled(Timeout(20000))));
  door.SendCaller("1");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Enter Command Or Wager:"));
  ASSERT_TRUE(door.Settle());

  // A key's echo goes out alone, without waiting for anything else to be drawn.
  size_t packets = door.CallerPackets();
  size_t from = door.ByteCount(Screen::Caller);
  door.SendCaller("r");
  ASSERT_TRUE(door.WaitForBytes(Screen::Caller, "r", from));
  EXPECT_EQ(door.CallerPackets(), packets + 1) << door.Bytes(Screen::Caller).substr(from);

  // R redraws the whole table: thousands of bytes, in at most a few writes (one per
  // wait of the program; the redraw has none).
  packets = door.CallerPackets();
  from = door.ByteCount(Screen::Caller);
  door.SendCaller("\r");
  ASSERT_TRUE(door.WaitForBytes(Screen::Caller, kPromptEnd, from));
  EXPECT_GT(door.ByteCount(Screen::Caller) - from, 4000u);
  EXPECT_LE(door.CallerPackets() - packets, 4u) << door.Dump();
  ASSERT_TRUE(door.Settle());  // the console is redrawn once the program waits
  EXPECT_TRUE(door.CompareRows(1, 23));

  door.SendSysop(keys::kF10);
  EXPECT_TRUE(door.Exits(0));
}

}  // namespace
}  // namespace kv::e2e
