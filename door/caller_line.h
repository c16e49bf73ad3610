// The caller's line, at the bottom of the door library: what is sent to the caller (and its
// UTF-8 translation), what is received from the caller and the sysop's keyboard (telnet
// filtering happens in the line itself, UTF-8 keys here), the waits for keys or time, the
// activity mark and the carrier check. Nothing here draws: a lost carrier is only reported
// (SessionEnd CarrierDropped), and the closing routine shows its screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "door/door_session.h"

namespace kv {

// Sends bytes to the caller; nothing in local mode. Every byte for the caller passes here,
// and so this is the carrier check of every print: a lost carrier ends the session here
// (even with nothing to send) before anything is sent. The line collects the bytes until
// FlushToCaller.
void SendToCaller(DoorSession& s, std::string_view bytes);
// Writes what the line collected, in as few writes as it takes. Every wait below runs it
// first, so the caller sees each picture when the program stops to let it be seen. False
// when the line was lost while writing (the next carrier check ends the session).
bool FlushToCaller(DoorSession& s);
// Shows the console on the sysop's terminal (only what changed).
void RefreshConsole(DoorSession& s);

// One byte from the caller as a character (code page 437), or none when none waits.
std::optional<Key> RemoteKey(DoorSession& s);
// One local key (a character or an extended key), or none when none waits.
std::optional<Key> LocalKey(DoorSession& s);
// Drops every key that waits, local and remote.
void FlushInput(DoorSession& s);
// The keyboard and the line are read only when the last wait found something on them;
// this has the next LocalKey and RemoteKey ask them once, for the loops that take keys
// without waiting (and the first pass of a field, which sees keys typed while drawing).
void LookAgain(DoorSession& s);

// Blocks until a local key or a caller byte may be waiting, or until timeoutSeconds, in one
// poll that also hears a hang-up; what it found is kept for the checks that follow. Every
// wait of the program for a key ends up here.
void WaitForKeys(DoorSession& s, double timeoutSeconds);
// Waits `seconds`; an abortable pause ends at a key, which it takes.
void Pause(DoorSession& s, double seconds, bool abortable);
// A timed step of a screen effect: both screens are shown as they are now, then the
// program sleeps.
void Delay(DoorSession& s, double seconds);

// Seconds since midnight on the session's steady clock: the "now" of the time limit, the
// time in the game and the inactivity limit.
double DaySeconds(DoorSession& s);
// lastActivity = now, on the clock the inactivity limit reads. Every writer of
// lastActivity goes through here: a time a second ahead of that clock would read as a
// whole day of silence.
void MarkActivity(DoorSession& s);

// Ends the session (SessionEnd CarrierDropped, local mode from then on) when the caller's
// carrier is gone.
void CheckCarrier(DoorSession& s);
// A session without a caller's line has no carrier to lose, but a hang-up or SIGTERM (the
// sysop's terminal closed, the machine shutting down) ends it the same way, once, so that
// the hands played are kept rather than killed later with the program. The input waits
// check this beside the carrier; drawing does not, so the sysop's forms are left alone.
void CheckLocalHangup(DoorSession& s);

// Ends the program (throws ProgramExit): closes the line when open, gives the sysop's
// terminal back without the status area, and tells standard error what the sysop must know.
[[noreturn]] void EndProgram(DoorSession& s);

}  // namespace kv
