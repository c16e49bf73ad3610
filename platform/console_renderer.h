// Shows the console model on the sysop's terminal: code page 437 as UTF-8, PC colours as
// ANSI colours, only the cells that changed since the last refresh. Puts the terminal in
// raw mode on construction (when the fd is a terminal) and leaves it as it was found on
// Detach, at exit and on the fatal signals.
//
// A terminal smaller than 80 x 25 still shows the picture: rows 1 to (its rows - 1) in
// place and console row 24 (the status line) on its bottom row; what does not fit is cut.
// Leaving puts the cursor on the row below the last one that shows anything, with the
// rest of the screen cleared, so the shell's prompt follows what was shown.
//
// Colours go out as 30-37 / 90-97 on 40-47: the bright foregrounds have codes of their
// own, so every terminal shows the same sixteen colours whatever it does with bold.
#pragma once

#include <memory>

#include "platform/console.h"

namespace kv {

class ConsoleRenderer {
 public:
  // fd: a terminal (read for keys and written for the screen). colour false: no colour
  // sequences are sent (TERM unset or dumb, or NO_COLOR set).
  ConsoleRenderer(int fd, bool colour);
  ~ConsoleRenderer();
  ConsoleRenderer(const ConsoleRenderer&) = delete;
  ConsoleRenderer& operator=(const ConsoleRenderer&) = delete;

  // Sends what changed since the last refresh; nothing at all when nothing changed.
  void Refresh(const Console& console);
  // Restores the terminal; safe to call twice. Refresh does nothing afterwards.
  void Detach();
  int Fd() const;
  // The terminal's size as found on construction (80 x 25 when it cannot be asked).
  int Rows() const;
  int Cols() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when the terminal named by TERM / NO_COLOR can show colour (localDisplay 1).
bool TerminalHasColour();

}  // namespace kv
