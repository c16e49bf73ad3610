// Any bytes as KESTOVAN.WEB, and as the names, title and scores of a month and of a league
// table: nothing crashes, a refused file names its line, and neither the page nor the data
// carries an outside byte unescaped (no tag or quote of a name on the page; the data is
// UTF-8 with no raw control character in a string), and every chart's bars stay inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "web/web_data.h"
#include "web/web_page.h"
#include "web/web_settings.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Valid UTF-8, and the only control character outside a string is the line end between
// players.
void CheckData(const std::string& data) {
  bool inString = false, escaped = false;
  for (size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x80) {
      const size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      Check(n != 0 && i + n <= data.size());
      for (size_t k = 1; k < n; ++k) Check((static_cast<unsigned char>(data[i + k]) & 0xC0) == 0x80);
      i += n - 1;
      continue;
    }
    if (inString) {
      Check(c >= 0x20);
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else {
      Check(c >= 0x20 || c == '\n');
      if (c == '"') inString = true;
    }
  }
  Check(!inString);
}

// Every bar of the page's charts lies inside the chart's 480 units, whatever the scores.
void CheckBars(const std::string& page) {
  const std::string bar = "<rect class=\"bar ";
  for (size_t at = page.find(bar); at != std::string::npos; at = page.find(bar, at + 1)) {
    auto number = [&](const char* attribute) {
      const size_t value = page.find(attribute, at);
      Check(value != std::string::npos);
      return std::strtod(page.c_str() + value + std::strlen(attribute), nullptr);
    };
    const double x = number(" x=\""), width = number(" width=\"");
    Check(x >= 0 && width >= 0 && x + width <= 480.05);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const kv::WebSettingsResult settings = kv::ParseWebSettings(input);
  Check(settings.settings.has_value() != !settings.error.empty());
  if (!settings.error.empty()) Check(settings.error.rfind("KESTOVAN.WEB line ", 0) == 0);

  // The bytes as whole score file records, ranked as they stand, with the title and the
  // champions' names cut from the front.
  std::string bytes(input.substr(0, input.size() / kv::PlayerRecord::kSize * kv::PlayerRecord::kSize));
  kv::PlayerRanking ranking;
  for (size_t i = 0; i * kv::PlayerRecord::kSize < bytes.size(); ++i)
    ranking.push_back({static_cast<int>(i + 1), kv::FixedPoints{}});
  kv::ChampionRecord champion;
  champion.allTimeName = std::string(input.substr(0, 30));
  champion.monthChampName = std::string(input.substr(std::min<size_t>(size, 30), 30));
  champion.gameMonthDate = std::string(input.substr(0, 10));
  const kv::WebTime written{"2026-03-15T14:05:00+00:00", "15 March 2026 14:05"};
  const kv::WebStandings board =
      kv::BoardWebStandings(std::string(input.substr(0, 80)), champion, bytes, ranking, 10, written);
  CheckData(kv::BuildWebData(board));
  const std::string page = kv::BuildWebPage(board);
  Check(page.find("<script") == std::string::npos);
  CheckBars(page);

  // The same names in a league table.
  kv::LeaguePacket table;
  table.kind = kv::PacketKind::Table;
  table.league = "FUZZ";
  table.boards = {{kv::FtnAddress{21, 3, 100, 0}, std::string(input.substr(0, 30))}};
  for (size_t at = 0; at < size && table.rows.size() < 40; at += 17)
    table.rows.push_back({kv::FtnAddress{21, 3, static_cast<int>(100 + at % 3), 0}, std::string(input.substr(at, 30)),
                          kv::FixedPoints{static_cast<int64_t>(at) * 12345 - 99999}, 1, 2});
  table.history.push_back({0, kv::FtnAddress{21, 3, 101, 0}, std::string(input.substr(0, 30)), kv::FixedPoints{-1}});
  const kv::WebStandings league = kv::LeagueWebStandings("", table, written);
  CheckData(kv::BuildWebData(league));
  const std::string leaguePage = kv::BuildWebPage(league);
  Check(leaguePage.find("<script") == std::string::npos);
  CheckBars(leaguePage);
  return 0;
}
