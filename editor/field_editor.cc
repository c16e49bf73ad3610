/*
 * Holds the editing rules for one fixed-width text and the loop that runs them on the local
 * console. RunFieldEditor draws the text, places the cursor and waits for a key through FormIo,
 * then passes it to HandleKey, until a key ends the edit and is returned with the text. In live
 * use the keys come from WaitLocalKey, which leaves by ProgramExit on a hang-up or when no
 * keyboard is left. The text keeps its length throughout: an insertion drops the last character, a
 * deletion appends a blank.
 */
#include "editor/field_editor.h"

#include <algorithm>
#include <cstdio>

#include "door/input.h"
#include "door/output.h"
#include "door/session_end.h"
#include "platform/clock.h"
#include "platform/signals.h"

namespace kv {

// Width() reads text_, so text_ must stay declared before cursor_, or the clamp would use an
// unbuilt string.
FieldEditor::FieldEditor(std::string text, FieldFilter filter, int cursor)
    : text_(std::move(text)), filter_(filter), cursor_(std::clamp(cursor, 0, Width())) {}

int FieldEditor::EndOfText() const {
  int end = Width();
  while (end > 0 && text_[end - 1] == ' ') --end;
  return end;
}

// Skips blanks first, then letters: in "one two  three " position 9 goes back to 7 and then to 4.
int FieldEditor::PreviousWord() const {
  int p = cursor_;
  while (p > 0 && text_[p - 1] == ' ') --p;
  while (p > 0 && text_[p - 1] != ' ') --p;
  return p;
}

// In "one two  three " position 10 runs to the width, 15, and is brought back to 14, the end of
// the text.
int FieldEditor::NextWord() const {
  int p = cursor_;
  while (p < Width() && text_[p] != ' ') ++p;
  while (p < Width() && text_[p] == ' ') ++p;
  // Past the last word there is no next one: stop at the end of the text, never go back.
  if (p == Width()) p = std::max(cursor_, EndOfText());
  return p;
}

// The filter comes first, so a refused character in a full field does not count as an overflow.
void FieldEditor::Type(unsigned char ch, bool insertOn) {
  switch (filter_) {
    case FieldFilter::Digits:
      if (ch < '0' || ch > '9') return;
      break;
    case FieldFilter::UpperCase:
      if (ch >= 'a' && ch <= 'z') ch = static_cast<unsigned char>(ch - 'a' + 'A');
      break;
    case FieldFilter::None:
      break;
  }
  if (cursor_ >= Width()) {  // no room past the last character
    overflowed_ = true;
    return;
  }
  if (insertOn) {
    // Must look before the insertion, because pop_back then removes this very character.
    if (text_.back() != ' ') overflowed_ = true;
    text_.insert(text_.begin() + cursor_, static_cast<char>(ch));
    text_.pop_back();
  } else {
    text_[cursor_] = static_cast<char>(ch);
  }
  ++cursor_;
}

bool FieldEditor::HandleKey(int key, bool insertOn) {
  using namespace formkey;
  switch (key) {
    case kEnter:
    case kEsc:
      return true;
    case kBackspace:
    case kRubout:
      if (cursor_ > 0) {
        text_.erase(text_.begin() + cursor_ - 1);
        text_.push_back(' ');
        --cursor_;
      }
      return false;
    case kDel:
      // At the width there is no character to erase, and erasing end() is undefined.
      if (cursor_ < Width()) {
        text_.erase(text_.begin() + cursor_);
        text_.push_back(' ');
      }
      return false;
    case kCtrlEnd:
      std::fill(text_.begin() + cursor_, text_.end(), ' ');
      return false;
    case kLeft:
      if (cursor_ > 0) --cursor_;
      return false;
    case kRight:
      if (cursor_ < Width()) ++cursor_;
      return false;
    case kHome:
      cursor_ = 0;
      return false;
    case kEnd:
      cursor_ = EndOfText();
      return false;
    case kCtrlLeft:
      cursor_ = PreviousWord();
      return false;
    case kCtrlRight:
      cursor_ = NextWord();
      return false;
    case kInsert:
      return false;  // the keyboard layer keeps the toggle; nothing to do here
  }
  // Must precede the range check below, which would swallow these codes as greater than 255.
  if (key >= kExtended) return true;  // a key for the form (arrows, page keys, F-keys)
  // Other control codes (Tab, Ctrl letters) would put unprintable bytes into names and
  // configuration lines.
  if (key < 32 || key > 255) return false;
  Type(static_cast<unsigned char>(key), insertOn);
  return false;
}

// The offset keeps scan code 72 (Up) apart from the letter H, also 72.
int FormKeyCode(Key key) { return key.Extended() ? formkey::kExtended + key.scan : key.code; }

int WaitLocalKey(DoorSession& s) {
  for (;;) {
    // A hang-up or a BBS shutting down ends the form; nothing is written that was not saved.
    if (HangupReceived()) {
      s.display.console.SetAttr(kLightGrey);
      s.display.console.ClearWindow();
      throw ProgramExit{};
    }
    if (const std::optional<Key> key = LocalKey(s)) return FormKeyCode(*key);
    double deadline = s.display.keys.Deadline();  // a lone ESC becomes a key at this time
    if (s.display.keyboardFd < 0 && deadline < 0) {
      std::fputs("kestovan: the sysop's forms need the local console terminal to read keys.\n", stderr);
      s.exitStatus = kExitUsage;
      throw ProgramExit{};
    }
    RefreshConsole(s);
    double timeout = -1;
    // A passed deadline gives 0, not a negative number that would read as no deadline. The extra
    // millisecond makes the wait end after the deadline, not just short of it.
    if (deadline >= 0) timeout = std::max(0.0, deadline - s.clock->MonotonicSeconds()) + 0.001;
    WaitForKeys(s, timeout);
  }
}

FormIo LocalFormIo() {
  FormIo io;
  io.key = [](DoorSession& s) { return WaitLocalKey(s); };
  io.insertOn = [](DoorSession& s) { return s.display.keys.InsertOn(); };
  io.pause = [](DoorSession& s, double seconds) {
    RefreshConsole(s);
    Pause(s, seconds, false);
  };
  return io;
}

FieldEditResult RunFieldEditor(DoorSession& s, int row, int col, const std::string& text, FieldFilter filter,
                               int startCursor, const FormIo& io, const std::function<void()>& overflowed) {
  FieldEditor editor(text, filter, startCursor);
  for (;;) {
    PrintAt(s, row, col, kBlack, kLightGrey, editor.Text());
    s.display.console.SetCursor(row, std::min(col + editor.Cursor(), Console::kCols));
    s.display.console.SetCursorVisible(true);
    int key = io.key(s);
    // The flag is never cleared, so comparing it before and after the key makes the callback run
    // once per edit.
    const bool before = editor.Overflowed();
    if (editor.HandleKey(key, io.insertOn(s))) return {editor.Text(), key};
    if (!before && editor.Overflowed() && overflowed) overflowed();
  }
}

FieldEditResult RunFieldEditor(DoorSession& s, int row, int col, const std::string& text, FieldFilter filter,
                               int startCursor) {
  return RunFieldEditor(s, row, col, text, filter, startCursor, LocalFormIo());
}

}  // namespace kv
