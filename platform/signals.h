// Signals that end a session: SIGHUP, SIGTERM, SIGINT and SIGQUIT are noted (the line then
// reports its carrier lost, and every wait ends at once); the fatal signals restore the
// sysop's terminal first.
// SIGPIPE is ignored: a write to a vanished caller fails with EPIPE instead.
#pragma once

#include <functional>

namespace kv {

// Safe to call more than once.
void InstallSignalHandlers();
// True once SIGHUP, SIGTERM, SIGINT or SIGQUIT arrived.
bool HangupReceived();
// A descriptor that becomes readable when a hang-up signal arrives (so a poll wakes up);
// -1 before InstallSignalHandlers. WaitForInput empties it when it reports the hang-up.
int HangupFd();
// Run (async-signal-safe work only) when a fatal signal ends the program; the renderer
// registers its terminal restore here.
void SetTerminalRestoreHook(void (*hook)());
// Further restore work run on a fatal signal after the terminal hook (the line registers
// the restore of a caller's terminal here). A hook added twice runs once.
void AddRestoreHook(void (*hook)());
// Empties the hang-up descriptor (the flag stays set).
void DrainHangupFd();

}  // namespace kv
