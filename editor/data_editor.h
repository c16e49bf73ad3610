// The data editor (command-line word EDIT): the sysop picks a player from a scrolling list of
// the score file's names and corrects the eight fields of that player's record, on the local
// console only. Records are changed in place; none is ever added or removed. The score file
// is opened once, without locks, and stays open until the editor ends the program.
#pragma once

#include <cstdint>
#include <string>

#include "door/door_session.h"
#include "editor/field_editor.h"
#include "platform/shared_file.h"

namespace kv {

// Edits dataBaseName + ".DAT" with the local keyboard; ends the program (ProgramExit).
[[noreturn]] void RunDataEditor(DoorSession& s);
[[noreturn]] void RunDataEditorWith(DoorSession& s, const std::string& scoreFile, const FormIo& io);

// The record form for one record (1-based): edits, then saves on Esc at the question or
// discards on A. Returns to the list either way.
void EditPlayerRecord(DoorSession& s, SharedFile& scoreFile, int64_t recordNumber, const FormIo& io);

}  // namespace kv
