/*
 * Turns the lines of a settings file into a WebSettings, or into an error text. ParseWebSettings
 * works on text in memory and leaves the line syntax to ReadSettingLines, adding the known names
 * and the title's length. LoadWebSettings reads the bytes under a size limit and hands them on
 * with the path as the name for errors.
 */
#include "web/web_settings.h"

#include <cerrno>
#include <cstring>

#include "league/setting_lines.h"
#include "platform/door_error.h"
#include "platform/shared_file.h"
#include "platform/whole_file.h"

namespace kv {
namespace {

// LoadWebSettings spells this limit out as 65536 in its message, so the two change together.
constexpr size_t kMaxSettingsBytes = 64 * 1024;
constexpr size_t kMaxTitleLength = 80;

}  // namespace

WebSettingsResult ParseWebSettings(std::string_view text, std::string_view fileName) {
  WebSettingsResult result;
  const SettingLines lines = ReadSettingLines(text, fileName);
  WebSettings w;
  for (const SettingLine& line : lines.lines) {
    if (line.name == "page") {
      w.page = line.value;
    } else if (line.name == "data") {
      w.data = line.value;
    } else if (line.name == "league-page") {
      w.leaguePage = line.value;
    } else if (line.name == "league-data") {
      w.leagueData = line.value;
    } else if (line.name == "title") {
      if (line.value.size() > kMaxTitleLength) {
        result.error = SettingLineError(fileName, line.number, "the title is longer than 80 characters");
        return result;
      }
      w.title = line.value;
    } else {
      result.error = SettingLineError(fileName, line.number, "unknown setting \"" + line.name + "\"");
      return result;
    }
  }
  if (!lines.error.empty()) {
    result.error = lines.error;
    return result;
  }
  result.settings = std::move(w);
  return result;
}

WebSettingsResult LoadWebSettings(const std::string& path) {
  if (!PathExists(path)) return {};
  // A plain file only: a FIFO at the name must not hold the node's closing or the command.
  BoundedRead read;
  try {
    read = ReadBoundedFile(path, kMaxSettingsBytes, Links::Follow);
  } catch (const DoorError& e) {
    return {std::nullopt, e.what()};
  }
  switch (read.outcome) {
    // The name was there for PathExists but gone at the read: an error, unlike a file absent from
    // the start.
    case BoundedRead::Outcome::Missing: return {std::nullopt, path + ": " + std::strerror(ENOENT)};
    case BoundedRead::Outcome::NotAFile: return {std::nullopt, read.error};
    case BoundedRead::Outcome::TooLarge: return {std::nullopt, path + ": longer than 65536 bytes"};
    case BoundedRead::Outcome::Read: break;
  }
  return ParseWebSettings(read.bytes, path);
}

}  // namespace kv
