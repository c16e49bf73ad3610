/*
 * Tests the field editor at two levels. The table drives FieldEditor alone, one key at a time, and
 * compares the text, cursor and end key that result. The later tests send raw terminal bytes
 * through a pipe, so that they also cover key decoding, waiting and what is drawn on the console.
 * Each pipe is filled and its write end closed before the first read, so the input is fixed and
 * then ends.
 */
#include "editor/field_editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/session_end.h"
#include "platform/testing/test_name.h"

namespace kv {
namespace {

using namespace formkey;

// Keys as written in the table: plain characters, or one of these names.
struct Step {
  int key;
  // HandleKey takes the Insert state as an argument, so it travels with each key. The default lets
  // a row write just {kLeft}.
  bool insert = false;
};

struct KeyCase {
  const char* name;
  std::string text;  // padded to the field's width
  FieldFilter filter;
  int cursor;
  std::vector<Step> keys;
  std::string wantText;
  int wantCursor;
  int wantEndKey;  // 0: the edit goes on after the last key
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
// Without it a failure would show the case as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// The loop variable is unsigned so that "\x84" becomes 132. As a signed char it would be negative,
// and HandleKey would drop it as a control code.
std::vector<Step> Typed(const std::string& chars, bool insert = false) {
  std::vector<Step> steps;
  for (unsigned char c : chars) steps.push_back({c, insert});
  return steps;
}

// Takes the first list by value and appends to that copy, so typed text and named keys can be
// mixed in one row.
std::vector<Step> Join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FieldEditorKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FieldEditorKeys, GivesTextCursorAndEndKey) {
  const KeyCase& c = GetParam();
  FieldEditor editor(c.text, c.filter, c.cursor);
  int endKey = 0;
  for (size_t i = 0; i < c.keys.size(); ++i) {
    // A row may not have keys after the one that ends the edit. Zero can stand for "still editing"
    // because no ending key has that code.
    ASSERT_EQ(endKey, 0) << "the edit ended before key " << i;
    if (editor.HandleKey(c.keys[i].key, c.keys[i].insert)) endKey = c.keys[i].key;
  }
  EXPECT_EQ(editor.Text(), c.wantText);
  EXPECT_EQ(editor.Cursor(), c.wantCursor);
  EXPECT_EQ(endKey, c.wantEndKey);
  // Checks that insertions and deletions left the field at its original width.
  EXPECT_EQ(editor.Width(), static_cast<int>(c.text.size()));
}

// In "one two  three " the words start at 0, 4 and 9, the text ends at 14 and the width is 15,
// which gives the cursor positions expected of the word keys. The literal "\x01" "a" is split
// because a hex escape takes every hex digit that follows, so "\x01a" would be a single character.
const KeyCase kKeyCases[] = {
    {"overwrite", "abcde", FieldFilter::None, 0, Typed("xy"), "xycde", 2, 0},
    {"insert pushes right and loses the last", "abcde", FieldFilter::None, 1, Typed("XY", true), "aXYbc", 3, 0},
    {"insert at the last cell", "abcde", FieldFilter::None, 4, Typed("Z", true), "abcdZ", 5, 0},
    {"typing past the end is ignored", "ab", FieldFilter::None, 0, Typed("1234"), "12", 2, 0},
    {"upper case filter", "     ", FieldFilter::UpperCase, 0, Typed("ab1 z"), "AB1 Z", 5, 0},
    {"upper case keeps other bytes", "   ", FieldFilter::UpperCase, 0, Typed("\x84\xe9-"), "\x84\xe9-", 3, 0},
    {"digits filter refuses the rest", "    ", FieldFilter::Digits, 0, Typed("1a-2 .3"), "123 ", 3, 0},
    {"no filter keeps case", "   ", FieldFilter::None, 0, Typed("aB~"), "aB~", 3, 0},
    {"control codes are not typed", "   ", FieldFilter::None, 0, Typed("\t\x01" "a"), "a  ", 1, 0},
    {"left and right", "abc", FieldFilter::None, 1, {{kLeft}, {kLeft}, {kRight}}, "abc", 1, 0},
    {"right stops just past the end", "abc", FieldFilter::None, 2, {{kRight}, {kRight}, {kRight}}, "abc", 3, 0},
    {"left stops at the start", "abc", FieldFilter::None, 0, {{kLeft}}, "abc", 0, 0},
    {"home", "abc  ", FieldFilter::None, 4, {{kHome}}, "abc  ", 0, 0},
    {"end goes past the last non-blank", "ab c  ", FieldFilter::None, 0, {{kEnd}}, "ab c  ", 4, 0},
    {"end of a blank field", "    ", FieldFilter::None, 2, {{kEnd}}, "    ", 0, 0},
    {"end of a full field", "abcd", FieldFilter::None, 0, {{kEnd}}, "abcd", 4, 0},
    {"ctrl-right to the next word", "one two  three ", FieldFilter::None, 1, {{kCtrlRight}}, "one two  three ", 4, 0},
    {"ctrl-right over blanks", "one two  three ", FieldFilter::None, 4, {{kCtrlRight}}, "one two  three ", 9, 0},
    {"ctrl-right from the last word", "one two  three ", FieldFilter::None, 10, {{kCtrlRight}}, "one two  three ", 14, 0},
    {"ctrl-right in trailing blanks stays", "ab    ", FieldFilter::None, 4, {{kCtrlRight}}, "ab    ", 4, 0},
    {"ctrl-left to the word start", "one two  three ", FieldFilter::None, 12, {{kCtrlLeft}}, "one two  three ", 9, 0},
    {"ctrl-left to the previous word", "one two  three ", FieldFilter::None, 9, {{kCtrlLeft}}, "one two  three ", 4, 0},
    {"ctrl-left at the start", "one", FieldFilter::None, 0, {{kCtrlLeft}}, "one", 0, 0},
    {"backspace pulls the rest left", "abcde", FieldFilter::None, 2, {{kBackspace}}, "acde ", 1, 0},
    {"rubout acts as backspace", "abcde", FieldFilter::None, 5, {{kRubout}}, "abcd ", 4, 0},
    {"backspace at the start", "abc", FieldFilter::None, 0, {{kBackspace}}, "abc", 0, 0},
    {"del takes the character under the cursor", "abcde", FieldFilter::None, 1, {{kDel}}, "acde ", 1, 0},
    {"del past the end", "abc", FieldFilter::None, 3, {{kDel}}, "abc", 3, 0},
    {"ctrl-end blanks to the end", "abcde", FieldFilter::None, 2, {{kCtrlEnd}}, "ab   ", 2, 0},
    {"insert key does not end the edit", "ab", FieldFilter::None, 0, {{kInsert}}, "ab", 0, 0},
    {"enter ends", "ab", FieldFilter::None, 0, Join(Typed("x"), {{kEnter}}), "xb", 1, kEnter},
    {"esc ends", "ab", FieldFilter::None, 0, {{kEsc}}, "ab", 0, kEsc},
    {"up ends", "ab", FieldFilter::None, 1, {{kUp}}, "ab", 1, kUp},
    {"down ends", "ab", FieldFilter::None, 1, {{kDown}}, "ab", 1, kDown},
    {"page up ends", "ab", FieldFilter::None, 0, {{kPgUp}}, "ab", 0, kPgUp},
    {"page down ends", "ab", FieldFilter::None, 0, {{kPgDn}}, "ab", 0, kPgDn},
    {"F1 ends", "ab", FieldFilter::None, 0, {{kF1}}, "ab", 0, kF1},
    {"F10 ends", "ab", FieldFilter::None, 0, {{kF10}}, "ab", 0, kF10},
    {"cursor start past the end is clamped", "ab", FieldFilter::None, 9, Typed("x"), "ab", 2, 0},
    {"a score typed with a blank between", "               ", FieldFilter::Digits, 0,
     Join(Typed("1"), Join({{kRight}}, Typed("2"))), "1 2            ", 3, 0},
};

// GoogleTest allows no blanks or hyphens in a parameter name, and the rows use both, so each name
// passes through TestNameOf.
INSTANTIATE_TEST_SUITE_P(Table, FieldEditorKeys, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return TestNameOf(info.param.name); });

// The letters given to Scan stand for their character codes: 'H' is 72 and gives 328, 'P' is 80
// and gives 336, 'u' is 117 and gives 373.
TEST(FormKeyCode, CharactersAndExtendedKeys) {
  EXPECT_EQ(FormKeyCode(Key::Char('a')), 'a');
  EXPECT_EQ(FormKeyCode(Key::Char('\r')), kEnter);
  EXPECT_EQ(FormKeyCode(Key::Char('\x1b')), kEsc);
  EXPECT_EQ(FormKeyCode(Key::Scan('H')), 328);
  EXPECT_EQ(FormKeyCode(Key::Scan('P')), 336);
  EXPECT_EQ(FormKeyCode(Key::Scan('u')), kCtrlEnd);
  EXPECT_EQ(FormKeyCode(Key::Char('\xe9')), 0xe9);
}

// The sysop's terminal as a pipe: the keys as the terminal sends them, then end of input.
class PipeKeyboard {
 public:
  PipeKeyboard(DoorSession& s, const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Nothing reads the pipe yet, so the bytes must fit in its buffer or this write would block.
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // With the write end closed, a reader gets end of input after the last byte instead of waiting
    // forever.
    close(fds[1]);
    fd_ = fds[0];
    s.display.localMode = true;
    s.display.keyboardFd = fd_;
  }
  ~PipeKeyboard() { close(fd_); }

 private:
  int fd_;
};

TEST(WaitLocalKey, DecodesTerminalKeysAndEndsWithTheKeyboard) {
  DoorSession s;
  // In order: Up, x, Down, Ctrl-Left, the byte 0x7f and a lone ESC. The byte 0x7f is expected as
  // kBackspace, so it is already translated when FormKeyCode sees it.
  PipeKeyboard keyboard(s, "\x1b[Ax\x1b[B\x1b[1;5D\x7f\x1b");
  EXPECT_EQ(WaitLocalKey(s), kUp);
  EXPECT_EQ(WaitLocalKey(s), 'x');
  EXPECT_EQ(WaitLocalKey(s), kDown);
  EXPECT_EQ(WaitLocalKey(s), kCtrlLeft);
  EXPECT_EQ(WaitLocalKey(s), kBackspace);
  EXPECT_EQ(WaitLocalKey(s), kEsc);  // a lone ESC, once its time is up
  EXPECT_THROW(WaitLocalKey(s), ProgramExit);  // no keyboard left: no key can ever come
}

TEST(RunFieldEditor, DrawsTheFieldAndReturnsTheEndKey) {
  DoorSession s;
  // The keys are a, b, Left, Del and Page Down. Typing gives "AByz " with the cursor at 2, Left
  // moves it to 1, Del takes the B and leaves "Ayz  ", and Page Down ends the edit.
  PipeKeyboard keyboard(s, "ab\x1b[D\x1b[3~\x1b[6~");
  FieldEditResult r = RunFieldEditor(s, 5, 10, "wxyz ", FieldFilter::UpperCase, 0);
  EXPECT_EQ(r.text, "Ayz  ");
  EXPECT_EQ(r.endKey, kPgDn);
  // Attribute 112 is black on light grey, 7 * 16 + 0. The field is five wide, so it covers columns
  // 10 to 14.
  for (int col = 10; col < 15; ++col) EXPECT_EQ(s.display.console.At(5, col).attr, 112) << col;
  std::string shown;
  for (int col = 10; col < 15; ++col) shown += static_cast<char>(s.display.console.At(5, col).ch);
  EXPECT_EQ(shown, "Ayz  ");
  EXPECT_EQ(s.display.console.CursorRow(), 5);
  // Column 10 plus the cursor position 1.
  EXPECT_EQ(s.display.console.CursorCol(), 11);
  EXPECT_TRUE(s.display.console.CursorVisible());
  EXPECT_EQ(s.display.console.At(5, 15).attr, 7);  // nothing drawn past the field
}

TEST(RunFieldEditor, StartsAtTheGivenCursor) {
  DoorSession s;
  PipeKeyboard keyboard(s, "ans\r");
  // The eleven characters up to and including the dot fill positions 0 to 10, so cursor 11 is the
  // first blank and the typed letters land right after the dot.
  FieldEditResult r = RunFieldEditor(s, 8, 32, "C:\\BBS\\B99.    ", FieldFilter::None, 11);
  EXPECT_EQ(r.text, "C:\\BBS\\B99.ans ");
  EXPECT_EQ(r.endKey, kEnter);
}

}  // namespace
}  // namespace kv
