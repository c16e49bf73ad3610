#include "league/league_round.h"

#include <unistd.h>

#include "league/league_bulletins.h"
#include "league/league_files.h"

namespace kv {

void WriteLeagueBulletins(const LeagueRound& r, const LeaguePacket& table, bool changed) {
  if (r.onTable) r.onTable(table, changed);
  const LeagueSettings& settings = r.settings;
  if (settings.bulletinAsc.empty() || settings.bulletinAns.empty()) return;
  if (!changed && access(settings.bulletinAsc.c_str(), F_OK) == 0 && access(settings.bulletinAns.c_str(), F_OK) == 0)
    return;
  LeagueBulletins b = BuildLeagueBulletins(table);
  WriteFileAtomically(settings.bulletinAns, b.ansi);
  WriteFileAtomically(settings.bulletinAsc, b.plain);
}

std::string Players(size_t n) { return std::to_string(n) + (n == 1 ? " player" : " players"); }

}  // namespace kv
