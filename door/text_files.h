// The title picture (KESTOVAN.ANS / .ASC) and the instructions (KESTOVAN.HPS).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/door_session.h"

namespace kv {

// Plays the title file of the display mode (.ANS for colour, .ASC for monochrome) in 23
// equal slices and a tail, then pauses 5 seconds (a key ends it) and wipes the local
// screen. An "S" stops it at once, without pause and wipe. Nothing happens with display
// mode 0, without a file, or with a file that holds nothing to show.
void ShowTitleFile(DoorSession& s);
// Pages through the instructions, 18 lines a page on rows 4-21 in textColour.
void ShowInstructions(DoorSession& s, int textColour);
// The local wipe: twelve passes of ten blocks scrolled one line each; the caller's screen
// is not touched.
void WipeScreen(DoorSession& s);

// Helpers, exposed for the tests.
// The part of a title file that is shown: the file without its end-of-file mark (a last
// byte of code 26) and without its first clear-screen sequence.
std::string TitleTextOf(std::string_view file);
// The 23 equal slices and the tail (the tail may be empty).
std::vector<std::string_view> TitleSlices(std::string_view text);

}  // namespace kv
