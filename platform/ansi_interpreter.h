// Plays ANSI text (title files) into the console model: cursor moves and positioning,
// erase in display and line, SGR colours with bold as bright, save and restore cursor.
// Broken or unknown sequences are dropped without harm. Keeps its parser state between
// calls, so a sequence may be split across Feed calls.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace kv {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(Console& console) : console_(console) {}
  void Feed(std::string_view bytes);

 private:
  Console& console_;
  // parser state (implementation detail)
  int state_ = 0;
  std::string params_;
  bool bold_ = false;
  int savedRow_ = 1, savedCol_ = 1;
};

}  // namespace kv
