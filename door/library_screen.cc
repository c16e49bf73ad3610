/*
 * Fetches a library screen's whole text before drawing it, so a retried read repeats no drawing.
 */
#include "door/library_screen.h"

#include <string>

#include "door/error_trap.h"
#include "door/output.h"
#include "door/screen_library.h"

namespace kv {

void ShowScreen(DoorSession& s, int number, bool clearFirst) {
  if (clearFirst) PrintAt(s, 1, 1, kClearScreen, kBlack, "", LineEnd::Keep);
  const std::string text = WithRetry(s, [&] { return ReadLibraryScreen(s, number); });
  // Without this, waits from separate screens would add up towards the retry limit.
  ResetRetries(s);
  DrawScreenText(s, text);
}

}  // namespace kv
