// Signals that end a session: SIGHUP and SIGTERM are noted (the line then reports its
// carrier lost); SIGINT, SIGQUIT and the fatal signals restore the sysop's terminal first.
#pragma once

#include <functional>

namespace kv {

void InstallSignalHandlers();
// True once SIGHUP or SIGTERM arrived.
bool HangupReceived();
// A descriptor that becomes readable when a hang-up signal arrives (so a poll wakes up).
int HangupFd();
// Run (async-signal-safe work only) when a fatal signal ends the program; the renderer
// registers its terminal restore here.
void SetTerminalRestoreHook(void (*hook)());

}  // namespace kv
