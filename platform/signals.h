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

// Held around a call that blocks until another process acts (a lock it holds) and that only
// a signal interrupts. A hang-up signal that arrives after the caller last looked at
// HangupReceived() but before the call began would be missed by it: while a BlockingCall is
// held, a hang-up signal also interrupts the call a second later (SIGALRM), so that the
// caller looks again.
class BlockingCall {
 public:
  BlockingCall();
  ~BlockingCall();
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;
};

}  // namespace kv
