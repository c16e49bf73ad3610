// Files of the league run, through the platform's whole-file layer (platform/whole_file.h):
// whole-file reads with a bound, and writes that replace a file atomically (a temporary file
// in the same folder, flushed to disk, renamed over the old one), so that a kill or a crash
// leaves the old file or the new one, never a mix; failures as LeagueErrors.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file_calls.h"  // NewFileMode: the mode the umask gives a new file

namespace kv {

// A failure of the league run that stops it (the game never sees one).
struct LeagueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every league file is opened as a plain file only (platform/plain_file.h): a link, FIFO,
// device or directory at its name is a LeagueError naming it, never followed or waited on.
//
// Throws LeagueError naming the file. The temporary's name starts with kTemporaryPrefix and
// it is held locked until it is renamed; a new file gets the umask's mode, a replaced one
// keeps the mode it had.
void WriteFileAtomically(const std::string& path, std::string_view content);
inline constexpr char kTemporaryPrefix[] = ".kestovan-league.";
// Creates path holding content when nothing is at that name (false when something is):
// a temporary linked into place, so that nobody ever finds it there empty or half written.
bool CreateHolding(const std::string& path, std::string_view content);
// What a removal is told as: the path of what went (for the log).
using RemovedHook = std::function<void(const std::string& path)>;
// Removes the temporaries in a folder (open as dir, shown as `shown`) that no run holds,
// left by a killed run: looked at and removed through the folder itself, never through a
// link at a temporary's name. Each removal is told to `removed`.
void RemoveLeftTemporariesAt(int dir, const std::string& shown, const RemovedHook& removed);
// The same for the folder at a path (a missing or unreadable folder holds none).
void RemoveLeftTemporaries(const std::string& folder, const RemovedHook& removed);
// The folder at path, opened as a folder and never through a symbolic link at its own name:
// a descriptor, -1 when nothing is there; a LeagueError naming it ("not a folder") when
// something else is.
int OpenOwnFolder(const std::string& path);
// "path: not a folder", saying so when it is a symbolic link.
std::string NotAFolder(const std::string& path);
// The whole file; no value when it does not exist. Throws LeagueError when it cannot be
// read, is not a plain file or holds more than cap bytes.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t cap);
// Makes the folder (and its parents) when missing, with the modes the umask allows.
void MakeFolders(const std::string& path);
// The path made absolute against the current folder.
std::string AbsolutePath(const std::string& path);
// "what: the system's words" for the errno of the failure (platform/file_calls.h's words).
std::string ErrnoText(const std::string& what);
// Text from outside (file names, names of players and boards) as the log and standard
// error show it: printable ASCII kept, every other byte written as \xNN, so that no name
// can forge a log line or act on the sysop's terminal.
std::string LogText(std::string_view text);

}  // namespace kv
