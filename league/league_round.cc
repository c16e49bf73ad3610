#include "league/league_round.h"

#include <unistd.h>

#include "league/league_bulletins.h"
#include "league/league_files.h"
#include "platform/plain_file.h"

namespace kv {

void WriteLeagueBulletins(const LeagueRound& r, const LeaguePacket& table, bool changed) {
  if (r.onTable) r.onTable(table, changed);
  const LeagueSettings& settings = r.settings;
  if (settings.bulletinAsc.empty() || settings.bulletinAns.empty()) return;
  // A FIFO, folder or link at a bulletin's name (the bulletins' folder may be the BBS's, open
  // to others) is left as it is, said on every run, and the other bulletin is written still.
  bool blocked[2] = {};
  const std::string* names[2] = {&settings.bulletinAns, &settings.bulletinAsc};
  for (int i = 0; i < 2; ++i)
    if (const std::string why = NotPlainFile(*names[i]); !why.empty()) {
      blocked[i] = true;
      r.log.Leave(why + ": left as it is, so this league bulletin is not written");
    }
  auto missing = [](const std::string& path) { return access(path.c_str(), F_OK) != 0; };
  if (!changed && !missing(settings.bulletinAsc) && !missing(settings.bulletinAns)) return;
  LeagueBulletins b = BuildLeagueBulletins(table);
  if (!blocked[0]) WriteFileAtomically(settings.bulletinAns, b.ansi);
  if (!blocked[1]) WriteFileAtomically(settings.bulletinAsc, b.plain);
}

std::string Players(size_t n) { return std::to_string(n) + (n == 1 ? " player" : " players"); }

}  // namespace kv
