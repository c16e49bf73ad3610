#include "league/league_log.h"

#include <ctime>

#include "league/league_files.h"
#include "platform/door_error.h"
#include "platform/whole_file.h"

namespace kv {

LeagueLog::LeagueLog(int64_t unixSeconds, const std::function<void(const std::string&)>& report, std::string path)
    : unixSeconds_(unixSeconds), report_(report), path_(std::move(path)) {}

void LeagueLog::Note(const std::string& text) const { Append(text); }

void LeagueLog::Tell(const std::string& text) const {
  report_("kestovan LEAGUE: " + text);
  Append(text);
}

void LeagueLog::Leave(const std::string& text) const {
  ++left_;
  Tell(text);
}

void LeagueLog::Append(const std::string& text) const {
  std::time_t t = static_cast<std::time_t>(unixSeconds_);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
  const std::string line = stamp + LogText(text) + "\n";
  try {
    AppendToFile(path_, line, {.links = Links::Refuse});
  } catch (const DoorError& e) {
    // The log is a convenience: the run goes on without it. A log with a second name (a
    // hard link to another file) is told once, naming it.
    if (std::string_view(e.what()).ends_with(kOtherNamesRefusal) && !refusalTold_) {
      refusalTold_ = true;
      report_("kestovan LEAGUE: " + LogText(e.what()) + " (the league log)");
    }
  }
}

}  // namespace kv
