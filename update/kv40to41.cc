#include "update/kv40to41.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/whole_file.h"

namespace kv {

namespace {

constexpr const char* kBaseName = "KESTOVAN";
constexpr const char* kTitle = "Kestovan Poker";

// Offsets of the fields that move: the 4.0 record has no reserved word after the date.
constexpr size_t kOldAllTimeAt = 48;  // all-time name, score and check day: 40 bytes
constexpr size_t kNewAllTimeAt = 50;
constexpr size_t kReservedAt = 48;

std::string ErrnoText(int err) { return std::strerror(err); }

// A rename that never replaces an existing file, so that a backup made in the meantime by
// someone else is not lost.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails when the target exists.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) return errno;
  return 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Reads up to size bytes; returns the number read, or -1 with errno set.
ssize_t ReadFully(int fd, uint8_t* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

std::array<uint8_t, ChampionRecord::kSize> ConvertChampionRecord(const uint8_t* old88) {
  std::array<uint8_t, ChampionRecord::kSize> out{};
  std::memcpy(out.data(), old88, kOldAllTimeAt);  // month champion, score and date
  out[kReservedAt] = 0;
  out[kReservedAt + 1] = 0;
  std::memcpy(out.data() + kNewAllTimeAt, old88 + kOldAllTimeAt, kOldChampionSize - kOldAllTimeAt);
  return out;
}

namespace {

// The run itself; a stop leaves in why what failed, naming the file.
int Convert(std::ostream& out, const UpdateFiles& files, bool clearScreen, std::string& why) {
  const std::string chp = std::string(kBaseName) + ".CHP";
  const std::string old = std::string(kBaseName) + ".OLD";

  if (clearScreen) out << "\x1b[0m\x1b[2J\x1b[H";
  out << kTitle << " v4.0 to 4.1 update utility.\n\n";

  if (!Exists(files.champion)) {
    out << chp << " file not found.\n"
        << "Program Aborted...\n";
    why = files.champion + " not found; nothing to convert";
    return 1;
  }
  if (Exists(files.backup)) {
    out << old << " already exists.\n\n"
        << "Remove or Rename file and try again...\n"
        << "Program Aborting...\n";
    why = files.backup + " already exists (an earlier conversion?); nothing changed";
    return 1;
  }

  out << "Renaming " << chp << " to " << old << "\n\n";
  out.flush();
  if (int err = RenameNoReplace(files.champion, files.backup)) {
    out << "Error renaming " << chp << " to " << old << ": " << ErrnoText(err) << "\n"
        << "Program Aborted...\n";
    why = "renaming " + files.champion + " to " + files.backup + " failed: " + ErrnoText(err);
    return 1;
  }

  // After the rename the game would find no champion file and start a new one, dropping
  // the month's scores; so every failure from here on puts the old file back.
  auto putBack = [&](const std::string& message) {
    out << message << "\n";
    why = message.ends_with('.') ? message.substr(0, message.size() - 1) : message;
    int err = RenameNoReplace(files.backup, files.champion);
    if (err == 0) {
      out << chp << " has been put back unchanged.\n";
      why += "; " + files.champion + " put back unchanged";
    } else {
      out << "Could not put " << chp << " back (" << ErrnoText(err) << "); the old file is " << old << ".\n";
      why += "; could not put " + files.champion + " back (" + ErrnoText(err) + "), the old file is " + files.backup;
    }
    out << "Program Aborted...\n";
    return 1;
  };

  uint8_t record[kOldChampionSize];
  int fd = open(files.backup.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return putBack("Error opening " + old + ": " + ErrnoText(errno));
  ssize_t got = ReadFully(fd, record, sizeof record);
  int readErr = errno;
  close(fd);
  if (got < 0) return putBack("Error reading " + old + ": " + ErrnoText(readErr));
  if (static_cast<size_t>(got) < kOldChampionSize) {
    return putBack("Error reading " + old + ": it holds " + std::to_string(got) + " bytes, a version 4.0 " +
                   chp + " holds " + std::to_string(kOldChampionSize) + ".");
  }

  out << "Updating " << chp << " v4.0 to v4.1\n\n";
  out.flush();
  auto converted = ConvertChampionRecord(record);
  const std::string_view bytes(reinterpret_cast<const char*>(converted.data()), converted.size());
  if (int err = WriteNewFile(files.champion, bytes, 0644)) {
    // A file this run created and left half written is gone again (WriteNewFile).
    if (err == EEXIST) {
      out << "Error creating " << chp << ": " << ErrnoText(err) << "\n"
          << "The old file is " << old << ".\n"
          << "Program Aborted...\n";
      why = "creating " + files.champion + " failed: " + ErrnoText(err) + "; the old file is " + files.backup;
      return 1;
    }
    return putBack("Error writing " + chp + ": " + ErrnoText(err));
  }

  out << "File conversion complete...\n";
  return 0;
}

std::string DateAndTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m-%d-%Y at %H:%M:%S", &local);
  return text;
}

}  // namespace

int RunUpdate(std::ostream& out, const UpdateFiles& files, bool clearScreen, std::ostream* err) {
  std::string why;
  const int status = Convert(out, files, clearScreen, why);
  if (status == 0) return status;
  // The line the sysop's scripts and logs see, also kept in the game's error file.
  const std::string note = "kv40to41: " + why;
  if (err) *err << note << "\n" << std::flush;
  const int fd = open(files.errorFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string line = note + " on " + DateAndTime() + "\r\n";
    // A directory that does not take the line leaves the stop as it is.
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
    close(fd);
  }
  return status;
}

}  // namespace kv
