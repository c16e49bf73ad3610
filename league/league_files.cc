/*
 * Gives the league run its file access under one error type: the platform's DoorErrors from reads
 * and writes are rethrown by AsLeagueError as LeagueErrors with the same text. The folder and path
 * helpers call the system directly and build their message from errno.
 */
#include "league/league_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/door_error.h"
#include "platform/whole_file.h"

namespace kv {

// Reads errno as it stands now, so nothing that may change it can run between the failed call and
// this one.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string LogText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps bytes from 0x80 up positive for the kHex index: 0xDF gives \xdf.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

// The platform's failures, in the league's words: the run stops naming the file.
template <typename Call>
auto AsLeagueError(Call&& call) {
  try {
    return call();
  } catch (const DoorError& e) {
    throw LeagueError(e.what());
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view content) {
  AsLeagueError([&] { ReplacePlainFile(path, content, kTemporaryPrefix); });
}

bool CreateHolding(const std::string& path, std::string_view content) {
  return AsLeagueError([&] { return CreatePlainFile(path, content, kTemporaryPrefix); });
}

void RemoveLeftTemporaries(const std::string& folder) { RemoveUnheldTemporaries(folder, kTemporaryPrefix); }

std::optional<std::string> ReadWholeFile(const std::string& path, size_t cap) {
  BoundedRead r = AsLeagueError([&] { return ReadBoundedFile(path, cap); });
  switch (r.outcome) {
    case BoundedRead::Outcome::Read: return std::move(r.bytes);
    case BoundedRead::Outcome::Missing: return std::nullopt;
    case BoundedRead::Outcome::NotAFile: throw LeagueError(r.error);
    case BoundedRead::Outcome::TooLarge: throw LeagueError(path + ": larger than " + std::to_string(cap) + " bytes");
  }
  // Reached only by an outcome the switch does not name.
  return std::nullopt;
}

void MakeFolders(const std::string& path) {
  std::string sofar;
  size_t pos = 0;
  // Each prefix up to a slash is made in turn: "/a/b" gives an empty one, which is skipped, then
  // "/a" and "/a/b". EEXIST also passes a plain file of that name, so a caller that needs a folder
  // checks for itself.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    sofar = path.substr(0, slash);
    pos = slash + 1;
    if (sofar.empty()) continue;
    if (mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) throw LeagueError(ErrnoText(sofar));
  }
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) throw LeagueError(ErrnoText("the current folder"));
  return std::string(buf) + "/" + path;
}

}  // namespace kv
