// Input fields: keys from the local keyboard and the caller's line, with the checks that run on
// every pass of a wait (inactivity, carrier, time left, the low-time warning the field is
// given, end of a chat, the sysop's function keys). Each returns its answer.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "door/caller_line.h"
#include "door/door_session.h"
#include "door/line_editor.h"

namespace kv {

// How a typed character is echoed to the caller.
enum class Echo {
  Here,        // the character alone
  AtPosition,  // a cursor position with every character
};

// What a field answers: the text typed, a sysop's cursor key in local mode, or the end of a
// sysop's chat (after which the screen the field stands on is drawn anew).
struct FieldAnswer {
  enum class Kind { Text, CursorKey, ChatEnded };
  Kind kind = Kind::Text;
  std::string text;  // the typed text (empty for the other kinds)
  Key key;           // the cursor key

  static FieldAnswer Typed(std::string text) { return {Kind::Text, std::move(text), {}}; }
  static FieldAnswer Cursor(Key key) { return {Kind::CursorKey, {}, key}; }
  static FieldAnswer EndOfChat() { return {Kind::ChatEnded, {}, {}}; }
  bool operator==(const FieldAnswer&) const = default;
};

// The low-time warning of the screen a field stands on, run on a pass of the field's wait
// while one is due (lowTimeWarning, fewer than 4 minutes left); the cursor goes back to the
// field after it. Without one a due warning is dropped unshown.
using TimeWarning = void (*)(DoorSession&);

// Waits for a field's answer: with maxLen 1 one key as typed (or CR), otherwise the edited
// line, or a sysop's cursor key, or the end of a chat. A field at a row starts with
// `startText` standing as its default answer; at the cursor (row -1) `startText` is a
// prompt printed first.
FieldAnswer InputField(DoorSession& s, int row, int col, int fg, int bg, int maxLen, KeyFilter filter, Echo echo,
                       std::string_view startText = {}, TimeWarning warning = nullptr);
// One key at the cursor, in the colours in force.
FieldAnswer GetKey(DoorSession& s, KeyFilter filter, TimeWarning warning = nullptr);

}  // namespace kv
