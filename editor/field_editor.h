// The fixed-width field editor of the sysop's forms (data editor and setup).
//
// A field is a text of fixed width edited in place: typing overwrites (or, with the
// keyboard's Insert state on, pushes the rest right and loses the last character), the
// cursor keys move, Backspace / Del / Ctrl-End delete. Enter, Esc and every extended key the
// editor has no use for end the edit and are handed back to the form, which decides where
// to go next.
//
// Key codes: an ordinary key is its character code, an extended key is 256 plus its PC scan
// code (Up 328, Down 336).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "door/door_session.h"

namespace kv {

namespace formkey {
constexpr int kBackspace = 8;
constexpr int kEnter = 13;
constexpr int kEsc = 27;
constexpr int kRubout = 127;  // what most terminals send for Backspace
constexpr int kExtended = 256;
constexpr int kHome = kExtended + 71;
constexpr int kUp = kExtended + 72;
constexpr int kPgUp = kExtended + 73;
constexpr int kLeft = kExtended + 75;
constexpr int kRight = kExtended + 77;
constexpr int kEnd = kExtended + 79;
constexpr int kDown = kExtended + 80;
constexpr int kPgDn = kExtended + 81;
constexpr int kInsert = kExtended + 82;
constexpr int kDel = kExtended + 83;
constexpr int kCtrlLeft = kExtended + 115;
constexpr int kCtrlRight = kExtended + 116;
constexpr int kCtrlEnd = kExtended + 117;
constexpr int kF1 = kExtended + 59;
constexpr int kF10 = kExtended + 68;
}  // namespace formkey

enum class FieldFilter {
  None,       // every character as typed
  UpperCase,  // letters turned to upper case
  Digits,     // "1234567890" only
};

// The editing state of one field, without any terminal.
class FieldEditor {
 public:
  // The width is the length of text; the cursor is clamped into 0..width (width: just past
  // the last character).
  FieldEditor(std::string text, FieldFilter filter, int cursor = 0);

  // Handles one key. Returns true when the key ends the edit.
  bool HandleKey(int key, bool insertOn);

  const std::string& Text() const { return text_; }
  int Cursor() const { return cursor_; }
  int Width() const { return static_cast<int>(text_.size()); }
  // Whether a character typed so far found no room: typed past the last column, or pushed
  // a character other than a blank off the end.
  bool Overflowed() const { return overflowed_; }

 private:
  void Type(unsigned char ch, bool insertOn);
  int EndOfText() const;  // just past the last non-blank
  int PreviousWord() const;
  int NextWord() const;

  std::string text_;
  FieldFilter filter_;
  int cursor_;
  bool overflowed_ = false;
};

// Where the forms take their keys and pauses from: the local keyboard and the clock, or a
// script in tests.
struct FormIo {
  std::function<int(DoorSession&)> key;             // waits for the next key code
  std::function<bool(DoorSession&)> insertOn;       // the keyboard's Insert state
  std::function<void(DoorSession&, double)> pause;  // waits so many seconds
};

// The local keyboard (door/input.h) and the door library's pause.
FormIo LocalFormIo();

// The form's code of a key: the character's code, or kExtended plus the scan code.
int FormKeyCode(Key key);

// Waits for the next local key, showing the console first. With no local keyboard the forms
// cannot be used: the program ends (ProgramExit) with a note on standard error.
int WaitLocalKey(DoorSession& s);

struct FieldEditResult {
  std::string text;
  int endKey = 0;
};

// Edits text (already padded to its width) at row, col of the local console in attribute
// 112, with the cursor visible; returns the edited text and the key that ended the edit.
// overflowed, when given, runs once, when a typed character first finds no room.
FieldEditResult RunFieldEditor(DoorSession& s, int row, int col, const std::string& text, FieldFilter filter,
                               int startCursor, const FormIo& io,
                               const std::function<void()>& overflowed = {});
FieldEditResult RunFieldEditor(DoorSession& s, int row, int col, const std::string& text, FieldFilter filter,
                               int startCursor);

}  // namespace kv
