// Input fields: keys from the local keyboard and the caller's line, with the checks that run on
// every pass of a wait (inactivity, carrier, time left, low-time warning, end of a chat,
// the sysop's function keys). Each returns its answer.
#pragma once

#include <string>
#include <string_view>

#include "door/caller_line.h"
#include "door/door_session.h"
#include "door/line_editor.h"

namespace kv {

// How a typed character is echoed to the caller.
enum class Echo {
  Here,        // the character alone
  AtPosition,  // a cursor position with every character
};

// Waits for a field's answer: with maxLen 1 one key as typed (or CR), otherwise the edited
// line; a sysop's cursor key in local mode answers with its name ("ARROW_UP"...), the end
// of a sysop's chat with "END_CHAT". A field at a row starts with `startText` standing as
// its default answer; at the cursor (row -1) `startText` is a prompt printed first.
std::string InputField(DoorSession& s, int row, int col, int fg, int bg, int maxLen, KeyFilter filter, Echo echo,
                       std::string_view startText = {});
// One key at the cursor, in the colours in force, after the prompt when one is given.
std::string GetKey(DoorSession& s, KeyFilter filter, std::string_view prompt = {});

}  // namespace kv
