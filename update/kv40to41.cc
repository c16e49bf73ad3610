#include "update/kv40to41.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/door_error.h"
#include "platform/file_calls.h"
#include "platform/whole_file.h"

namespace kv {

namespace {

constexpr const char* kBaseName = "KESTOVAN";
constexpr const char* kTitle = "Kestovan Poker";

// Offsets of the fields that move: the 4.0 record has no reserved word after the date.
constexpr size_t kOldAllTimeAt = 48;  // all-time name, score and check day: 40 bytes
constexpr size_t kNewAllTimeAt = 50;
constexpr size_t kReservedAt = 48;
// More than any champion file of whole records holds in practice: not read, not converted.
constexpr size_t kMaxOldFileBytes = 65536;

std::string ErrnoText(int err) { return std::strerror(err); }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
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

// A version 4.0 champion file holds whole 88-byte records; the first of them goes to record.
// Anything else (a file cut short, one in the 4.1 layout already, not a plain file) is told
// on out and in why, and nothing is changed.
bool ReadOldRecord(std::ostream& out, const UpdateFiles& files, std::string& record, std::string& why) {
  const std::string chp = std::string(kBaseName) + ".CHP";
  auto refuse = [&](const std::string& shown, const std::string& reason) {
    out << shown << "\nNothing was changed.\nProgram Aborted...\n";
    why = reason + "; nothing changed";
    return false;
  };
  BoundedRead r;
  try {
    r = ReadBoundedFile(files.champion, kMaxOldFileBytes, Links::Follow);
  } catch (const DoorError& e) {
    return refuse(e.what(), e.what());
  }
  if (r.outcome == BoundedRead::Outcome::NotAFile) return refuse(r.error, r.error);
  if (r.outcome == BoundedRead::Outcome::Missing)
    return refuse(files.champion + ": " + ErrnoText(ENOENT), files.champion + ": " + ErrnoText(ENOENT));
  if (r.outcome == BoundedRead::Outcome::TooLarge) {
    const std::string held = "more than " + std::to_string(kMaxOldFileBytes) + " bytes";
    return refuse(chp + " holds " + held + ": a version 4.0 " + chp + " holds 88.",
                  files.champion + " holds " + held + ", a version 4.0 champion file holds 88");
  }
  const size_t size = r.bytes.size();
  if (size == ChampionRecord::kSize)
    return refuse(chp + " holds 90 bytes: it is in the version 4.1 layout already.",
                  files.champion + " holds 90 bytes, the version 4.1 layout: it is converted already");
  if (size < kOldChampionSize || size % kOldChampionSize != 0)
    return refuse(chp + " holds " + std::to_string(size) + " bytes: a version 4.0 " + chp + " holds 88.",
                  files.champion + " holds " + std::to_string(size) + " bytes, a version 4.0 champion file holds 88");
  record = r.bytes.substr(0, kOldChampionSize);
  return true;
}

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

  // Read and looked at before anything changes: only a version 4.0 file is converted.
  std::string record;
  if (!ReadOldRecord(out, files, record, why)) return 1;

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

  out << "Updating " << chp << " v4.0 to v4.1\n\n";
  out.flush();
  auto converted = ConvertChampionRecord(reinterpret_cast<const uint8_t*>(record.data()));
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
  try {
    // A directory that does not take the line leaves the stop as it is.
    AppendToFile(files.errorFile, note + " on " + DateAndTime() + "\r\n");
  } catch (const DoorError&) {
  }
  return status;
}

}  // namespace kv
