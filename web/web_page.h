// The standings as one self-contained HTML5 page in the look of the ANSI score bulletin on
// a PC's screen: the 16 VGA colours on black, the bulletin's frames, a monospace font, and
// an SVG bar chart of the top ten. Inline CSS and SVG only: no script, nothing fetched.
#pragma once

#include <string>

#include "web/web_standings.h"

namespace kv {

inline constexpr size_t kWebChartPlayers = 10;

std::string BuildWebPage(const WebStandings& standings);

}  // namespace kv
