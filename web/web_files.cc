/*
 * Writes the web page and the JSON data to the paths set in the web settings, for a board and for
 * a league. The settings give the paths and the title, the standings are built once for each pair
 * of files, and WriteStandings sends both through the one function that replaces a file. Board
 * files can be written beside the bulletins, reusing what those have already read under the lock,
 * or on their own, when WriteBoardWeb takes the lock itself. Problems come back as lines of text,
 * which the callers log, report or print.
 */
#include "web/web_files.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "door/activity_log.h"
#include "door/config_file.h"
#include "door/error_trap.h"
#include "door/session_end.h"
#include "league/league_files.h"
#include "league/league_run.h"
#include "league/league_screen.h"
#include "league/league_settings.h"
#include "league/standings.h"
#include "platform/door_error.h"
#include "platform/file_calls.h"
#include "platform/shared_file.h"
#include "platform/whole_file.h"
#include "scores/ranking.h"
#include "web/web_data.h"
#include "web/web_page.h"

namespace kv {
namespace {

// The one place the web files reach the disk. Empty when written, else why not.
std::string WriteWebFile(const std::string& path, const std::string& content) {
  // A refusal comes back in the result and a failure as a DoorError; both become text here, so one
  // bad path does not stop the other file.
  try {
    const ReplaceResult r = ReplaceRegularFile(NativePath(path), content);
    if (!r.refused.empty()) return path + " " + r.refused;
    return {};
  } catch (const DoorError& e) {
    return e.what();  // the file layer's message names the file
  }
}

// Writes the set paths of one standings; the problems, one a line.
std::vector<std::string> WriteStandings(const WebStandings& w, const std::string& pagePath, const std::string& dataPath) {
  std::vector<std::string> problems;
  // An empty path means the file is not wanted. The two are independent: the data is still tried
  // when the page fails.
  if (!pagePath.empty()) {
    std::string why = WriteWebFile(pagePath, BuildWebPage(w));
    if (!why.empty()) problems.push_back("web page not written: " + why);
  }
  if (!dataPath.empty()) {
    std::string why = WriteWebFile(dataPath, BuildWebData(w));
    if (!why.empty()) problems.push_back("web data not written: " + why);
  }
  return problems;
}

// The BBS's name, line 3 of the configuration; empty when it cannot be read.
std::string ConfiguredBbsName() {
  try {
    std::optional<std::string> text = ReadWholeFile("KESTOVAN.CFG", kMaxConfigFileBytes);
    if (!text) return {};
    TextLines lines = SplitTextLines(*text, 3);
    // A file with fewer than three lines gives an empty name, the same as one that is absent.
    return lines.lines.size() >= 3 ? Trim(lines.lines[2]) : std::string();
  } catch (const LeagueError&) {
    return {};
  }
}

std::string TitleOf(const WebSettings& w, const std::string& bbsName) {
  // A title in the settings wins over the BBS's name; if both are empty the title is empty.
  return w.title.empty() ? bbsName : w.title;
}

// The board's page and data from what the bulletins read, the score file still locked.
std::vector<std::string> WriteBoardWebFrom(DoorSession& s, const ChampionRecord& champion, SharedFile& scores,
                                           const PlayerRanking& ranking, const std::string& title, int handsPerDay,
                                           const std::string& pagePath, const std::string& dataPath) {
  // Records are copied in file order, 1 to ranking.size(), not in rank order, because the ranking
  // refers to them by their place in the file. Sorting them here would put names beside the wrong
  // scores.
  std::string bytes;
  bytes.reserve(ranking.size() * PlayerRecord::kSize);
  PlayerSlotReader reader(s, scores);
  for (size_t i = 1; i <= ranking.size(); ++i)
    bytes.append(reinterpret_cast<const char*>(reader.Bytes(static_cast<int64_t>(i))), PlayerRecord::kSize);
  const WebStandings w =
      BoardWebStandings(title, champion, bytes, ranking, handsPerDay, MakeWebTime(std::time(nullptr)));
  return WriteStandings(w, pagePath, dataPath);
}

}  // namespace

// champion is filled from the champion file if there is one; otherwise the caller's value is used
// as it came.
std::vector<std::string> WriteBoardWeb(DoorSession& s, const PlayerFiles& files, ChampionRecord& champion,
                                       const std::string& title, int handsPerDay, const std::string& pagePath,
                                       const std::string& dataPath) {
  if (!FileExists(files.scoreFile)) {
    // Before the first visit: no score file is made for the page.
    if (FileExists(files.championFile)) champion = ReadChampion(s, files);
    const WebStandings w = BoardWebStandings(title, champion, {}, {}, handsPerDay, MakeWebTime(std::time(nullptr)));
    return WriteStandings(w, pagePath, dataPath);
  }
  SharedFile scores = OpenScoreFile(s, files);
  // Held from the reading to the renaming, as for the bulletins: of nodes ending at the same
  // moment, the one that writes last has seen every save made before it.
  WithRetry(s, [&] { scores.LockGuard(); });
  // Read after the lock is taken, so that the champion and the scores belong to the same moment.
  if (FileExists(files.championFile)) champion = ReadChampion(s, files);
  const PlayerRanking ranking = RankPlayers(s, scores);
  std::vector<std::string> problems =
      WriteBoardWebFrom(s, champion, scores, ranking, title, handsPerDay, pagePath, dataPath);
  // Released after both web files are written; letting go earlier would allow another node to save
  // and write newer files, which this one would then replace with older standings.
  WithRetry(s, [&] { scores.UnlockGuard(); });
  CloseDataFile(s, scores);
  return problems;
}

// Returns the work to be done while the bulletins still hold the score file, or an empty function
// when no board file is set. A fault in the settings is logged and does not end the session.
AlsoFromBulletins BoardWebBesideBulletins(DoorSession& s, int handsPerDay) {
  const WebSettingsResult settings = LoadWebSettings();
  if (!settings.error.empty()) {
    LogProblem(s, "no web page written: " + settings.error);
    return {};
  }
  if (!settings.settings || (settings.settings->page.empty() && settings.settings->data.empty())) return {};
  const WebSettings w = *settings.settings;
  const std::string title = TitleOf(w, s.config.bbsName);
  // Everything is captured by value, since the function runs after the settings loaded here are
  // gone. It takes no lock of its own: the score file it is handed is locked already.
  return [w, title, handsPerDay](DoorSession& d, const ChampionRecord& champion, SharedFile& scores,
                                 const PlayerRanking& ranking) {
    for (const std::string& problem :
         WriteBoardWebFrom(d, champion, scores, ranking, title, handsPerDay, w.page, w.data))
      LogProblem(d, problem);
  };
}

// True means that nothing went wrong, also when there was nothing to write; false follows a
// settings error or any file that could not be written.
bool WriteLeagueWebFiles(const LeaguePacket& table, bool changed, const WebReport& report) {
  const WebSettingsResult settings = LoadWebSettings();
  if (!settings.error.empty()) {
    report("no league web page written: " + settings.error);
    return false;
  }
  if (!settings.settings) return true;
  const WebSettings& w = *settings.settings;
  if (w.leaguePage.empty() && w.leagueData.empty()) return true;
  // An unchanged table is still written when a file is absent, for example after its path was
  // newly set. One missing file causes both to be written, so they carry the same time.
  const bool missing = (!w.leaguePage.empty() && !PathExists(NativePath(w.leaguePage))) ||
                       (!w.leagueData.empty() && !PathExists(NativePath(w.leagueData)));
  if (!changed && !missing) return true;
  const WebStandings standings =
      LeagueWebStandings(TitleOf(w, ConfiguredBbsName()), table, MakeWebTime(std::time(nullptr)));
  const std::vector<std::string> problems = WriteStandings(standings, w.leaguePage, w.leagueData);
  for (const std::string& problem : problems) report(problem);
  return problems.empty();
}

void AddWebFolders(std::vector<std::string>& folders, bool board, bool league) {
  const WebSettingsResult settings = LoadWebSettings();
  // A settings error adds no folders and is not reported from here.
  if (!settings.settings) return;
  const WebSettings& w = *settings.settings;
  for (const std::string* path : {&w.page, &w.data, &w.leaguePage, &w.leagueData}) {
    // Compares the addresses of the fields, not their text, so two settings with the same path are
    // still told apart. Two files in one folder add that folder twice.
    const bool leagues = path == &w.leaguePage || path == &w.leagueData;
    if (!path->empty() && (leagues ? league : board)) folders.push_back(ParentOf(NativePath(*path)));
  }
}

// Returns the exit code: 1 after an error or any problem, else 0.
int RunWebCommand(const Confiner& confine) {
  auto stop = [](const std::string& why) {
    std::fprintf(stderr, "kestovan WEB: %s\n", why.c_str());
    return 1;
  };
  const std::string file(kWebSettingsFile);
  const WebSettingsResult settings = LoadWebSettings(file);
  if (!settings.error.empty()) return stop(settings.error);
  if (!settings.settings) return stop("no " + file + " in this folder: no web files are set");
  const WebSettings& w = *settings.settings;
  const std::string bbsName = ConfiguredBbsName();
  std::vector<std::string> problems;
  // Comes after the settings are loaded, because the folders to open up are those of the files set
  // there.
  if (confine) {
    // The scores, the champion and the league's table are read in the game directory,
    // under the score file's guard lock, which takes a file there.
    ConfinedFolders folders{{"."}, {}};
    AddWebFolders(folders.readWrite, true, true);
    confine(folders);
  }

  if (!w.page.empty() || !w.data.empty()) {
    DoorSession s;
    s.config.bbsName = bbsName;
    PlayerFiles files;
    ChampionRecord champion;
    try {
      problems = WriteBoardWeb(s, files, champion, TitleOf(w, s.config.bbsName), ConfiguredLimits().handsPerDay, w.page, w.data);
    } catch (const DoorError& e) {
      return stop(std::string("the scores could not be read: ") + e.what());
    } catch (const ProgramExit&) {
      return stop("the scores could not be read");
    }
  }

  if (!w.leaguePage.empty() || !w.leagueData.empty()) {
    // League files set without a league are an error, but a league without a table yet is just
    // waiting: that prints a note and leaves the exit code alone.
    if (!PathExists(std::string(kLeagueSettingsFile)))
      return stop("league-page and league-data need a league: there is no " + std::string(kLeagueSettingsFile));
    const std::optional<LeaguePacket> table = ReadLeagueTable();
    if (!table) {
      std::fprintf(stderr, "kestovan WEB: no league table (%s) to show yet: the league files wait for the league run\n",
                   kLeagueTableFile);
    } else {
      const WebStandings standings =
          LeagueWebStandings(TitleOf(w, bbsName), *table, MakeWebTime(std::time(nullptr)));
      // Added to the board's problems, so one count decides the exit code for both parts.
      for (std::string& p : WriteStandings(standings, w.leaguePage, w.leagueData)) problems.push_back(std::move(p));
    }
  }
  for (const std::string& p : problems) std::fprintf(stderr, "kestovan WEB: %s\n", p.c_str());
  return problems.empty() ? 0 : 1;
}

}  // namespace kv
