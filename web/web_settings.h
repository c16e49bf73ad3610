// KESTOVAN.WEB: where the game writes its scores for a web site, in the syntax of
// KESTOVAN.LGE (one setting a line, "#" comments). Absent: no web files at all.
//
//   page         /var/www/bbs/scores.html     # this board's month as a web page
//   data         /var/www/bbs/scores.json     # the same as JSON
//   league-page  /var/www/bbs/league.html     # the league table (only with a league set)
//   league-data  /var/www/bbs/league.json
//   title        Harbour Light BBS            # the pages' title; default the BBS's name
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv {

inline constexpr std::string_view kWebSettingsFile = "KESTOVAN.WEB";

struct WebSettings {
  std::string page, data;              // empty: not written
  std::string leaguePage, leagueData;  // empty: not written
  std::string title;                   // empty: the BBS's name from the configuration
};

struct WebSettingsResult {
  std::optional<WebSettings> settings;  // none: no file, or a bad one (error says which)
  std::string error;                    // "KESTOVAN.WEB line 3: ..."
};

WebSettingsResult ParseWebSettings(std::string_view text, std::string_view fileName = kWebSettingsFile);
// Reads and parses the file; no file is no error (and no settings).
WebSettingsResult LoadWebSettings(const std::string& path = std::string(kWebSettingsFile));

}  // namespace kv
