// The standings as JSON for the sysop's own web scripts (the schema is in docs/web.md).
#pragma once

#include <string>

#include "web/web_standings.h"

namespace kv {

inline constexpr char kWebDataFormat[] = "kestovan-scores 1";

std::string BuildWebData(const WebStandings& standings);

}  // namespace kv
