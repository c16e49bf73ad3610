// The setup form (command-line word SETUP, or a missing configuration file): fourteen
// fields on the local console with a help text each, written as the fourteen lines of the
// configuration file when the sysop says so. The old file is replaced whole, and only once
// the new one is complete.
#pragma once

#include <string>

#include "door/door_session.h"
#include "editor/field_editor.h"

namespace kv {

// fileName: the text after SETUP (blanks around it removed); empty means dataBaseName +
// ".CFG". Ends the program (ProgramExit).
[[noreturn]] void RunSetup(DoorSession& s, const std::string& fileName);
[[noreturn]] void RunSetupWith(DoorSession& s, const std::string& fileName, const FormIo& io);

}  // namespace kv
