// The editing state of an input field, without any terminal: the answer so far, whether the
// default shown in the field still stands, and what each key does to them. InputField
// (input.h) draws what the steps say and runs the waits.
#pragma once

#include <cstddef>
#include <string>

namespace kv {

// The keys a field takes.
enum class KeyFilter {
  Any,
  LettersDigits,  // digits, letters and blank
  Letters,        // letters and blank
  Digits,
};

class LineEditor {
 public:
  // What a key did.
  enum class Step {
    Ignored,  // nothing to show
    Erased,   // the last character was taken away
    Typed,    // the key was added at the end (after DroppedDefault() blanks, when the default went)
    Done,     // the field is answered: Answer()
  };

  // maxLen 1 (or less) is a single key: the first accepted key (or Enter) answers at once.
  // A default text stands until the first erase or typed key.
  LineEditor(std::string defaultText, int maxLen, KeyFilter filter);

  Step Key(char key);

  const std::string& Text() const { return text_; }
  // The width of the default that the last Typed key replaced; 0 when none.
  size_t DroppedDefault() const { return dropped_; }
  const std::string& Answer() const { return answer_; }

  static bool Accepts(KeyFilter filter, char key);

 private:
  std::string text_;
  int maxLen_;
  KeyFilter filter_;
  bool defaultStands_;
  size_t dropped_ = 0;
  std::string answer_;
};

}  // namespace kv
