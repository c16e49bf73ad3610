// The program's spine: start-up, the screens of play, and the one closing routine through
// which every ordinary end of a session passes.
#pragma once

#include <exception>
#include <string>

#include "door/command_line.h"
#include "door/door_session.h"
#include "game/game_session.h"
#include "game/screen.h"

namespace kv {

// The program entry: the arguments joined by single blanks are the command line.
int RunKestovan(int argc, char** argv);

// The error number reported for an exception nothing else caught: an out-of-memory is
// error 7, anything else bad data (100).
int UnforeseenErrorNumber(const std::exception& e);

// One whole session on prepared state; returns when the program ends. The session's
// hooks and the command line are set by the caller.
int RunSession(DoorSession& s, GameSession& g);

// What the command line and the configuration ask the program to do: the setup form (for
// setupFile), the data editor, or a session (a caller's, or the sysop's with LOCAL). Reads
// the configuration the choice depends on; "?" stops here with the usage screen, and a
// missing configuration under a BBS with its note.
enum class StartMode { Setup, Edit, Session };
struct StartChoice {
  StartMode mode = StartMode::Session;
  std::string setupFile;
};
StartChoice ChooseStart(DoorSession& s, const CommandWords& words);
// The door's start-up by that choice: the forms end the program, a session returns when
// the caller has been greeted.
void StartDoor(DoorSession& s);

// The game's constants and the start-up in order, up to the main menu.
Screen StartUp(DoorSession& s, GameSession& g);
// Saves and writes bulletins when the exit reason keeps the results, shows the closing
// lines, writes the log and closes the line. Ends the program (throws ProgramExit).
[[noreturn]] void CloseDoorAndExit(DoorSession& s, GameSession& g);

}  // namespace kv
