/*
 * Reads the settings file and checks it setting by setting. LoadWebSettings fetches the text and
 * ParseWebSettings fills the result with either settings or an error; a result with neither means
 * there is no file.
 */
#include "web/web_settings.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "league/setting_lines.h"
#include "platform/shared_file.h"

namespace kv {
namespace {

constexpr size_t kMaxSettingsBytes = 64 * 1024;
// Counted in bytes, before any conversion.
constexpr size_t kMaxTitleLength = 80;

}  // namespace

WebSettingsResult ParseWebSettings(std::string_view text, std::string_view fileName) {
  WebSettingsResult result;
  const SettingLines lines = ReadSettingLines(text, fileName);
  WebSettings w;
  // A repeated setting overwrites the earlier one, so the last value counts.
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
  // Looked at after the loop, so a bad setting among the lines that were read is reported first.
  if (!lines.error.empty()) {
    result.error = lines.error;
    return result;
  }
  result.settings = std::move(w);
  return result;
}

WebSettingsResult LoadWebSettings(const std::string& path) {
  if (!PathExists(path)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {std::nullopt, path + ": " + std::strerror(errno)};
  std::string text;
  char buffer[4096];
  // The last, short read sets the fail state but still delivers bytes, hence the gcount test:
  // 10000 bytes arrive as 4096, 4096 and 1808.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    // Tested after each block, so an oversized file is never read whole.
    if (text.size() > kMaxSettingsBytes) return {std::nullopt, path + ": longer than 65536 bytes"};
  }
  if (in.bad()) return {std::nullopt, path + ": " + std::strerror(errno)};
  return ParseWebSettings(text, path);
}

}  // namespace kv
