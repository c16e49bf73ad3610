// Writing the web files of KESTOVAN.WEB: the board's page and data after every visit (with
// the bulletins), the league's with the league bulletins, and all of them at once for
// `kestovan WEB`. A file is replaced whole (readers see the old one or the new one) and
// never written through a link or onto anything but a regular file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "door/door_session.h"
#include "league/packet.h"
#include "platform/confinement.h"
#include "records/champion_record.h"
#include "records/score_file.h"
#include "scores/bulletins.h"
#include "web/web_settings.h"

namespace kv {

using WebReport = std::function<void(const std::string&)>;

// The board's page and data (either path may be empty): the month as the bulletins show it,
// read under the score file's guard lock and written while it is held, as the bulletins
// are; the champion file's record is read afresh into champion first. The problems, one a
// line (a file refused or not written); reading errors go to the error trap.
std::vector<std::string> WriteBoardWeb(DoorSession& s, const PlayerFiles& files, ChampionRecord& champion,
                                       const std::string& title, int handsPerDay, const std::string& pagePath,
                                       const std::string& dataPath);

// After a visit, for the bulletins to call (WriteBulletins): the page and data of
// KESTOVAN.WEB from the same reading of the score file. Empty without the file, or without
// page and data in it. Bad settings or a file that cannot be written are one line on
// standard error (and in the log); the game goes on.
AlsoFromBulletins BoardWebBesideBulletins(DoorSession& s, int handsPerDay);

// Beside the league bulletins, with the same rule: a changed table, or a missing file.
// Settings absent or without league files: nothing. Problems go to report; false when there
// was one (bad settings, a file not written).
bool WriteLeagueWebFiles(const LeaguePacket& table, bool changed, const WebReport& report);

// The folders the files of KESTOVAN.WEB are written in, for the confinement: the board's
// page and data, the league's, or both. Missing or bad settings add none.
void AddWebFolders(std::vector<std::string>& folders, bool board, bool league);

// `kestovan WEB`: every file of KESTOVAN.WEB now. 0 when all were written; 1 with the line
// on standard error for missing or bad settings or a file that could not be written. The
// folders it reads and writes go to confine once the settings are read.
int RunWebCommand(const Confiner& confine = {});

}  // namespace kv
