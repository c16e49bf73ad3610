#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

Key Ch(int c) { return Key{static_cast<uint8_t>(c), 0}; }
Key Ex(int scan) { return Key{0, static_cast<uint8_t>(scan)}; }

std::vector<Key> Drain(KeyDecoder& d, double now) {
  std::vector<Key> keys;
  while (auto k = d.Next(now)) keys.push_back(*k);
  return keys;
}

// Keys that are complete at once, without waiting for the ESC timeout.
std::vector<Key> DecodeNow(std::string_view bytes) {
  KeyDecoder d;
  d.Feed(bytes, 0);
  return Drain(d, 0);
}

std::string Show(const std::vector<Key>& keys) {
  std::string s;
  for (const Key& k : keys) {
    s += k.Extended() ? "0+" + std::to_string(k.scan) : std::to_string(k.code);
    s += ' ';
  }
  return s;
}

struct Case {
  std::string bytes;
  std::vector<Key> keys;
};

const std::vector<Case>& Table() {
  // Built on the first call and shared by both table tests. The keys listed are those due at time
  // 0, so a row ending in a lone ESC would expect nothing for it. A literal is split after \x1b
  // where a hex digit follows, since the escape would otherwise take that digit in; a NUL byte
  // needs the string's length given.
  static const std::vector<Case> table = {
      // Ordinary bytes pass as their codes; the line-end and erase keys are unified.
      {"a", {Ch('a')}},
      {"Zz 9", {Ch('Z'), Ch('z'), Ch(' '), Ch('9')}},
      {"\xb3\x03", {Ch(0xb3), Ch(3)}},
      {"\r", {Ch(13)}},
      {"\n", {Ch(13)}},
      {"\r\n", {Ch(13)}},
      {"\r\r", {Ch(13), Ch(13)}},
      {"\n\n", {Ch(13), Ch(13)}},
      {"\r\x1b[A\n", {Ch(13), Ex(72), Ch(13)}},
      {"\x7f", {Ch(8)}},
      {"\b", {Ch(8)}},
      {"\x07", {Ch(7)}},
      {std::string("\0", 1), {Ex(3)}},
      // Cursor keys, normal and application mode.
      {"\x1b[A", {Ex(72)}}, {"\x1b[B", {Ex(80)}}, {"\x1b[C", {Ex(77)}}, {"\x1b[D", {Ex(75)}},
      {"\x1bOA", {Ex(72)}}, {"\x1bOB", {Ex(80)}}, {"\x1bOC", {Ex(77)}}, {"\x1bOD", {Ex(75)}},
      // Home and End in all their forms.
      {"\x1b[H", {Ex(71)}}, {"\x1b[F", {Ex(79)}}, {"\x1bOH", {Ex(71)}}, {"\x1bOF", {Ex(79)}},
      {"\x1b[1~", {Ex(71)}}, {"\x1b[4~", {Ex(79)}}, {"\x1b[7~", {Ex(71)}}, {"\x1b[8~", {Ex(79)}},
      // The editing block.
      {"\x1b[2~", {Ex(82)}}, {"\x1b[3~", {Ex(83)}}, {"\x1b[5~", {Ex(73)}}, {"\x1b[6~", {Ex(81)}},
      // F1-F4: xterm, VT220, Linux console.
      {"\x1bOP", {Ex(59)}}, {"\x1bOQ", {Ex(60)}}, {"\x1bOR", {Ex(61)}}, {"\x1bOS", {Ex(62)}},
      {"\x1b[11~", {Ex(59)}}, {"\x1b[12~", {Ex(60)}}, {"\x1b[13~", {Ex(61)}},
      {"\x1b[14~", {Ex(62)}},
      {"\x1b[[A", {Ex(59)}}, {"\x1b[[B", {Ex(60)}}, {"\x1b[[C", {Ex(61)}}, {"\x1b[[D", {Ex(62)}},
      {"\x1b[[E", {Ex(63)}},
      // F5-F10.
      {"\x1b[15~", {Ex(63)}}, {"\x1b[17~", {Ex(64)}}, {"\x1b[18~", {Ex(65)}},
      {"\x1b[19~", {Ex(66)}}, {"\x1b[20~", {Ex(67)}}, {"\x1b[21~", {Ex(68)}},
      // Modified keys the program acts on.
      {"\x1b[1;5D", {Ex(115)}}, {"\x1b[1;5C", {Ex(116)}},
      {"\x1b[1;5F", {Ex(117)}}, {"\x1b[4;5~", {Ex(117)}},
      {"\x1b[1;5S", {Ex(97)}}, {"\x1b[14;5~", {Ex(97)}},
      {"\x1b[18;5~", {Ex(100)}},
      {"\x1b[1;3P", {Ex(104)}},
      {"\x1bk", {Ex(37)}}, {"\x1bK", {Ex(37)}},
      // Other PC combinations.
      {"\x1b[1;2P", {Ex(84)}}, {"\x1b[21;5~", {Ex(103)}}, {"\x1b[21;3~", {Ex(113)}},
      {"\x1b[1;5H", {Ex(119)}}, {"\x1b[5;5~", {Ex(132)}}, {"\x1b[6;5~", {Ex(118)}},
      {"\x1b[1;2A", {Ex(72)}}, {"\x1b[Z", {Ex(15)}}, {"\x1bq", {Ex(16)}},
      {"\x1bO5P", {Ex(94)}}, {"\x1bO1;5P", {Ex(94)}},
      // rxvt.
      {"\x1bOd", {Ex(115)}}, {"\x1bOc", {Ex(116)}}, {"\x1b[8^", {Ex(117)}},
      {"\x1b[14^", {Ex(97)}}, {"\x1b[18^", {Ex(100)}}, {"\x1b[2$", {Ex(82)}},
      // ESC ESC: one Escape key, then decoding starts again.
      {"\x1b\x1b[A", {Ch(27), Ex(72)}},
      {"\x1b\x1b\x1b[B", {Ch(27), Ch(27), Ex(80)}},
      // Unknown sequences are dropped whole; what follows is not lost.
      {"\x1b[1;4A", {}},
      {"\x1b[1;2;3A", {}},
      {"x\x1b[99~y", {Ch('x'), Ch('y')}},
      {"\x1b[23~\x1b[24~", {}},
      {"\x1b[?1;2c", {}},
      {"\x1b[12;40R", {}},
      {"\x1b[I\x1b[O", {}},
      {"\x1b[200~hi\x1b[201~", {Ch('h'), Ch('i')}},
      {"\x1bOz\x1bOa", {Ex(141)}},
      {"\x1b[[Z", {}},
      {"\x1b\r", {}},
      {"\x1b" "1", {}},
      {"\x1b[" + std::string(40, '1') + "Ax", {Ch('x')}},
      // A sequence cut short by a byte that cannot belong to it.
      {"\x1b[1\r", {Ch(13)}},
      {"\x1b[\x1b[B", {Ex(80)}},
      {"\x1bO\x7f", {Ch(8)}},
      {"\x1b[[\x1b[C", {Ex(77)}},
  };
  return table;
}

TEST(KeyDecoderTest, TableOfSequences) {
  for (const Case& c : Table()) {
    EXPECT_EQ(Show(DecodeNow(c.bytes)), Show(c.keys)) << "bytes: " << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, SameKeysWhenBytesArriveOneAtATime) {
  for (const Case& c : Table()) {
    KeyDecoder d;
    std::vector<Key> keys;
    for (char b : c.bytes) {
      d.Feed(std::string_view(&b, 1), 0);
      for (Key k : Drain(d, 0)) keys.push_back(k);
    }
    EXPECT_EQ(Show(keys), Show(c.keys)) << "bytes: " << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, LoneEscapeWaitsForItsTimeout) {
  KeyDecoder d;
  EXPECT_LT(d.Deadline(), 0);
  d.Feed("\x1b", 10.0);
  EXPECT_EQ(d.Next(10.0), std::nullopt);
  EXPECT_DOUBLE_EQ(d.Deadline(), 10.0 + KeyDecoder::kEscTimeout);
  EXPECT_EQ(d.Next(10.0 + KeyDecoder::kEscTimeout / 2), std::nullopt);
  // The deadline itself counts as passed: nothing at 10.025, the key at 10.05. A caller that
  // sleeps until Deadline() need not wait any longer.
  EXPECT_EQ(d.Next(10.0 + KeyDecoder::kEscTimeout), Ch(27));
  EXPECT_LT(d.Deadline(), 0);
  EXPECT_EQ(d.Next(20.0), std::nullopt);
}

TEST(KeyDecoderTest, SequenceSplitAcrossReadsWithinTheTimeout) {
  KeyDecoder d;
  d.Feed("\x1b", 0);
  d.Feed("[", 0.03);
  // Each byte restarts the wait.
  EXPECT_DOUBLE_EQ(d.Deadline(), 0.03 + KeyDecoder::kEscTimeout);
  // The ESC alone would have run out at 0.05, but the "[" at 0.03 moved the deadline to 0.08, so
  // 0.06 is still too early to give up.
  EXPECT_EQ(d.Next(0.06), std::nullopt);
  d.Feed("A", 0.07);
  EXPECT_EQ(Show(Drain(d, 0.07)), Show({Ex(72)}));
}

TEST(KeyDecoderTest, ByteAfterTheTimeoutIsAKeyOfItsOwn) {
  // Nobody asked for keys in between: the ESC still counts as pressed alone.
  KeyDecoder d;
  d.Feed("\x1b", 0);
  // Feed has to settle the old ESC by its own time before it adds the new byte; joined together,
  // the two would read as Alt-K.
  d.Feed("k", 0.5);
  EXPECT_EQ(Show(Drain(d, 0.5)), Show({Ch(27), Ch('k')}));
}

TEST(KeyDecoderTest, EscapeEscapeGivesOneKeyAtOnce) {
  KeyDecoder d;
  d.Feed("\x1b\x1b", 0);
  // The second ESC proves that the first was pressed alone, so one key comes without a wait. The
  // second then waits for its own timeout.
  EXPECT_EQ(d.Next(0), Ch(27));
  EXPECT_EQ(d.Next(0), std::nullopt);
  EXPECT_EQ(d.Next(1), Ch(27));
}

TEST(KeyDecoderTest, StalledSequenceIsDropped) {
  KeyDecoder d;
  d.Feed("\x1b[1;5", 0);
  // Unlike a lone ESC, a sequence that has already begun gives no key when its time runs out. The
  // "A" that follows is then a plain letter, not the end of a Ctrl-Up.
  EXPECT_EQ(d.Next(1), std::nullopt);
  EXPECT_LT(d.Deadline(), 0);
  d.Feed("A", 1);
  EXPECT_EQ(Show(Drain(d, 1)), Show({Ch('A')}));
}

TEST(KeyDecoderTest, OverlongSequenceIsDroppedUpToItsEnd) {
  KeyDecoder d;
  d.Feed("\x1b[" + std::string(40, '1'), 0);
  // These bytes could still belong to the sequence being dropped, so they vanish too. The "~" fed
  // next ends it and is swallowed with it, which makes "x" the first key.
  d.Feed("22;", 0.01);
  EXPECT_EQ(Show(Drain(d, 0.01)), "");
  d.Feed("~x", 0.02);
  EXPECT_EQ(Show(Drain(d, 0.02)), Show({Ch('x')}));
  // Cut off without its end: after the timeout typing is typing again.
  d.Feed("\x1b[" + std::string(40, '1'), 1);
  // Dropping also counts as waiting and has a deadline; without one, the "5" typed later would be
  // lost as part of the sequence.
  EXPECT_GE(d.Deadline(), 1);
  EXPECT_EQ(d.Next(2), std::nullopt);
  d.Feed("5", 2);
  EXPECT_EQ(Show(Drain(d, 2)), Show({Ch('5')}));
}

TEST(KeyDecoderTest, KeysBeforeAnEscapeAreNotHeldBack) {
  KeyDecoder d;
  d.Feed("ab\x1b", 0);
  EXPECT_EQ(Show(Drain(d, 0)), Show({Ch('a'), Ch('b')}));
  EXPECT_EQ(Show(Drain(d, 1)), Show({Ch(27)}));
}

TEST(KeyDecoderTest, InsertFlipsTheStateWhenTaken) {
  KeyDecoder d;
  EXPECT_FALSE(d.InsertOn());
  // Both Inserts are fed before either is read. The state flips in Next, not in Feed, so it goes
  // on with the first key taken and off with the second, in step with the reader.
  d.Feed("\x1b[2~\x1b[2~", 0);
  EXPECT_FALSE(d.InsertOn());  // not yet read
  EXPECT_EQ(d.Next(0), Ex(82));
  EXPECT_TRUE(d.InsertOn());
  EXPECT_EQ(d.Next(0), Ex(82));
  EXPECT_FALSE(d.InsertOn());
  d.Feed("\x1b[2;5~", 0);  // Ctrl-Insert is another key
  EXPECT_EQ(d.Next(0), Ex(146));
  EXPECT_FALSE(d.InsertOn());
}

// A caller's NUL byte is a character; the terminal's Ctrl-@ is the PC's extended key 3.
TEST(KeyDecoderTest, CharactersAndExtendedKeysAreToldApart) {
  EXPECT_FALSE(Key::Char('\0').Extended());
  EXPECT_FALSE(Ch('y').Extended());
  EXPECT_TRUE(Ex(59).Extended());
  KeyDecoder d;
  d.Feed(std::string_view("\0", 1), 0);
  EXPECT_EQ(d.Next(0), Ex(3));
}

TEST(KeyDecoderTest, LineFeedOnlyJoinsTheCrRightBeforeIt) {
  KeyDecoder d;
  d.Feed("\r", 0);
  d.Feed("\n", 0.001);
  // The first LF used up the CR, although it came in a separate Feed, so this one is an Enter of
  // its own: three bytes, two keys.
  d.Feed("\n", 0.002);
  EXPECT_EQ(Show(Drain(d, 1)), Show({Ch(13), Ch(13)}));
}

}  // namespace
}  // namespace kv
