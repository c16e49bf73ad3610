// The session's start-up (configuration, command line, drop file, time limit, line,
// status line, greeting, display question); its end is EndProgram (caller_line.h).
#pragma once

#include <cstdint>
#include <string>

#include "door/caller_line.h"
#include "door/command_line.h"
#include "door/door_session.h"
#include "door/drop_file.h"
#include "platform/console.h"

namespace kv {

// Start-up in steps. The program (game/program.cc) chooses by the command line between the
// setup form, the data editor, the usage screen and a session, and calls these in order;
// nothing here calls up into the program. Stops during start-up end the program
// (ProgramExit), declined questions the session (SessionEnd).

// The first step of every run: the local console attached and cleared, the session not
// yet past start-up and no line open.
void BeginStartUp(DoorSession& s);
// True when there is no configuration file; one in a game directory that may not be
// entered is not missing (its read says why).
bool ConfigFileMissing(const DoorSession& s);
// Under a BBS nobody can fill in the setup form: the stop says what is missing, where, and
// how to create it. Ends the program.
[[noreturn]] void StopForMissingConfig(DoorSession& s);
// The setup form is the tool for mending the configuration, so a file it cannot be read
// from must not keep it from running: what can be read is read, quietly.
void ReadConfigForSetup(DoorSession& s);
// With FOSSIL the program's own terminal is the caller's line; a run that opens no line
// after all (local play, the sysop's forms) has it free for its console. Without FOSSIL
// the console was attached at start.
void UseOwnTerminalWhenNoLine(DoorSession& s, const CommandWords& words);
// A session after the configuration: the words' options (LOCAL plays at the console), who
// is calling and the time limit (the drop file, or the sysop), the name made printable,
// and the caller's line opened.
void OpenSession(DoorSession& s, const CommandWords& words);
void SetTimeLimit(DoorSession& s, int64_t minutes);
// The closing's first step after a lost carrier: the whole console (status rows too)
// shows the lost-carrier screen, locally only.
void ShowCarrierLostScreen(DoorSession& s);

// The sysop's terminal: the device named by KESTOVAN_CONSOLE when it is set and opens as
// a terminal; otherwise, unless FOSSIL mode makes standard input and output the caller's
// line, standard input and output when both are terminals; otherwise the console lives in
// memory only. Also sets localDisplay (Mono when the terminal cannot show colour). Does
// nothing more once a renderer is attached.
void AttachLocalConsole(DoorSession& s);

// SetTimeLimit with the time of day given (seconds since midnight).
void SetTimeLimitAt(DoorSession& s, int64_t minutes, double nowSeconds);

// The start-up after OpenSession: display mode, RIP reset, status line, keyboard indicator,
// the log's IN line, the greeting, the time and display questions and the split effect.
void GreetCaller(DoorSession& s);

// The split effect: 40 steps of SplitStep, drawn as they go.
void SplitEffect(DoorSession& s);
// Rows 3-16: columns 1-40 move one column left, columns 41-80 one column right; the two
// cells that open in the middle are blanks in 7 on 0.
void SplitStep(Console& console);

// The drop file to open for path: the path itself when it exists, else a file in the same
// directory whose name differs only in letter case (door32.sys for DOOR32.SYS); "" when
// there is none.
std::string FindDropFile(const std::string& path);

// A DOOR32.SYS handle is used only when it is an open descriptor above the standard three,
// a socket or a terminal, and not the sysop's console.
bool UsableCallerDescriptor(const DoorSession& s, int64_t fd);

// Whether fd is an open socket with a peer (a caller's connection, not a listening socket).
bool ConnectedSocket(int64_t fd);

}  // namespace kv
