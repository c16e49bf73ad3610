// Files of the league run: whole-file reads with a bound, and writes that replace a file
// atomically (a temporary file in the same folder, flushed to disk, renamed over the old
// one), so that a kill or a crash leaves the old file or the new one, never a mix.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv {

// A failure of the league run that stops it (the game never sees one).
struct LeagueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws LeagueError naming the file.
void WriteFileAtomically(const std::string& path, std::string_view content);
// The whole file; no value when it does not exist. Throws LeagueError when it cannot be
// read or holds more than cap bytes.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t cap);
// Makes the folder (and its parents) when missing.
void MakeFolders(const std::string& path);
// The path made absolute against the current folder.
std::string AbsolutePath(const std::string& path);
std::string ErrnoText(const std::string& what);
// Text from outside (file names, names of players and boards) as the log and standard
// error show it: printable ASCII kept, every other byte written as \xNN, so that no name
// can forge a log line or act on the sysop's terminal.
std::string LogText(std::string_view text);

}  // namespace kv
