// One whole visit, scripted key by key at a clock of day that stands still (and so a fixed
// shuffle), whose bytes to the caller must match a recorded stream exactly. Changes inside the
// program that are meant to leave the caller's view alone prove it here. KV_RECORD_VISIT=1
// writes the stream anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/testing/door_process.h"
#include "platform/testing/file_bytes.h"

namespace kv::e2e {
namespace {

const char kRecorded[] = KV_SOURCE_DIR "/tests/testing/recorded_visit.bin";

// The clock of day stands still, a second after the usual start (the moment the recording's
// shuffle was seeded at), so that the shuffle, seeded from it once the caller answers the
// greeting, is the same however long the answer takes; the monotonic clock, which times the
// pauses, runs as it does.
DoorOptions FrozenDay() {
  return {.args = {"FOSSIL"}, .fakeTime = "2026-03-15 14:05:01", .env = {{"FAKETIME_DONT_FAKE_MONOTONIC", "1"}}};
}

TEST(RecordedVisitE2eTest, CallerBytesMatchTheRecording) {
  if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
  if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
  GameDir dir;
  dir.WriteConfig();
  dir.WriteDoorSys();
  DoorProcess door(dir, FrozenDay());
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue", Scaled(Timeout(20000))));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing", Scaled(Timeout(30000))));
  door.SendCaller("1");
  for (int hand = 1; hand <= 3; ++hand) {
    ASSERT_TRUE(door.WaitUntil(
        [&] {
          std::string want = "0" + std::to_string(hand);
          return door.RowText(Screen::Caller, 16).substr(18, 2) == want &&
                 door.RowText(Screen::Caller, 21).find("Enter Command Or Wager:") != std::string::npos;
        },
        "the prompt of hand " + std::to_string(hand), Scaled(Timeout(20000))));
    ASSERT_TRUE(door.Settle());
    door.SendCaller(hand == 2 ? "x\r" : "1\r");  // a bad command between two wagers
    if (hand == 2) {
      ASSERT_TRUE(door.Settle());
      door.SendCaller("2\r");
    }
    ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key...", Scaled(Timeout(20000))));
    ASSERT_TRUE(door.Settle());
    door.SendCaller(" ");
  }
  ASSERT_TRUE(door.WaitUntil(
      [&] { return door.RowText(Screen::Caller, 16).substr(18, 2) == "04" &&
                   door.RowText(Screen::Caller, 21).find("Enter Command Or Wager:") != std::string::npos; },
      "the prompt of hand 4", Scaled(Timeout(20000))));
  ASSERT_TRUE(door.Settle());
  door.SendCaller("q\r");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 48, "Quit Game [Y]es / [N]o"));
  door.SendCaller("y");
  ASSERT_TRUE(door.WaitForTextAt(Screen::Caller, 21, 44, "View Score Board [Y]es / [N]o"));
  door.SendCaller("y");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press any key to continue...", Scaled(Timeout(20000))));
  ASSERT_TRUE(door.Settle());
  door.SendCaller(" ");
  ASSERT_TRUE(door.Exits(0, Scaled(Timeout(20000))));

  const std::string bytes = door.Bytes(Screen::Caller);
  if (std::getenv("KV_RECORD_VISIT") != nullptr) {
    std::ofstream(kRecorded, std::ios::binary) << bytes;
    GTEST_SKIP() << "recorded " << bytes.size() << " bytes to " << kRecorded;
  }
  const std::string recorded = FileBytes(kRecorded);
  ASSERT_FALSE(recorded.empty()) << kRecorded << " is missing";
  if (bytes != recorded) {
    size_t at = 0;
    while (at < bytes.size() && at < recorded.size() && bytes[at] == recorded[at]) ++at;
    ADD_FAILURE() << "the caller's bytes differ from the recording at byte " << at << " (sent " << bytes.size()
                  << ", recorded " << recorded.size() << ")\n"
                  << door.Dump();
  }
}

// Every screen of the visit on the smallest caller's terminal the game is for, 80 x 24, of
// the kind most BBS callers use: it wraps at once after a character printed into the last
// column. The picture must be the one of rows 1 to 24 of the tests' own terminal, and of a
// terminal of 24 rows that defers the wrap, all along the stream.
TEST(RecordedVisitE2eTest, EveryScreenIsTheSameOnA24RowTerminalThatWrapsAtOnce) {
  const std::string recorded = FileBytes(kRecorded);
  ASSERT_FALSE(recorded.empty()) << kRecorded << " is missing";
  using Enc = VirtualTerminal::Encoding;
  {
    VirtualTerminal tests(Enc::Cp437), atOnce(Enc::Cp437, {.rows = 24, .wrapAtOnce = true});
    EXPECT_TRUE(SamePictureAllAlong(recorded, tests, atOnce, 24));
  }
  VirtualTerminal deferring(Enc::Cp437, {.rows = 24}), atOnce(Enc::Cp437, {.rows = 24, .wrapAtOnce = true});
  EXPECT_TRUE(SamePictureAllAlong(recorded, deferring, atOnce, 24));
}

// The screens the recording does not show, on the same terminal: the instructions page by
// page, and the table in monochrome after the caller switches the display (menu key 5).
TEST(RecordedVisitE2eTest, TheInstructionsAndTheMonochromeTableAreTheSameOnA24RowTerminalThatWrapsAtOnce) {
  if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
  if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
  GameDir dir;
  dir.WriteConfig();
  dir.WriteDoorSys();
  DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = "@2026-03-15 14:05:00 x10"});
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Press Any Key to continue", Scaled(Timeout(20000))));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing", Scaled(Timeout(30000))));
  ASSERT_TRUE(door.Settle());
  door.SendCaller("3");
  for (size_t shown = door.ByteCount(Screen::Caller);;) {
    ASSERT_TRUE(door.WaitUntil(
        [&] {
          return door.ByteCount(Screen::Caller) > shown && (door.Contains(Screen::Caller, "-- More --") ||
                                                           door.Contains(Screen::Caller, "End of Instructions"));
        },
        "a page of the instructions"));
    ASSERT_TRUE(door.Settle());
    const bool last = door.Contains(Screen::Caller, "End of Instructions");
    shown = door.ByteCount(Screen::Caller);
    door.SendCaller(" ");
    if (last) break;
  }
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "] Quit Before Playing"));
  ASSERT_TRUE(door.Settle());
  door.SendCaller("5");
  ASSERT_TRUE(door.Settle());
  door.SendCaller("1");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Enter Command Or Wager:", Scaled(Timeout(20000))));
  ASSERT_TRUE(door.Settle());
  door.SendCaller("q\r");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "Quit Game [Y]es / [N]o"));
  door.SendCaller("y");
  ASSERT_TRUE(door.WaitForText(Screen::Caller, "View Score Board [Y]es / [N]o"));
  door.SendCaller("n");
  ASSERT_TRUE(door.Exits(0, Scaled(Timeout(20000))));

  const std::string bytes = door.Bytes(Screen::Caller);
  using Enc = VirtualTerminal::Encoding;
  {
    VirtualTerminal tests(Enc::Cp437), atOnce(Enc::Cp437, {.rows = 24, .wrapAtOnce = true});
    EXPECT_TRUE(SamePictureAllAlong(bytes, tests, atOnce, 24));
  }
  VirtualTerminal deferring(Enc::Cp437, {.rows = 24}), atOnce(Enc::Cp437, {.rows = 24, .wrapAtOnce = true});
  EXPECT_TRUE(SamePictureAllAlong(bytes, deferring, atOnce, 24));
}

}  // namespace
}  // namespace kv::e2e
