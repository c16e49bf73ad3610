#include "league/league_run.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>

#include "league/league_files.h"
#include "league/league_round.h"
#include "league/league_settings.h"
#include "league/signing.h"
#include "league/standings.h"
#include "platform/file_calls.h"
#include "platform/plain_file.h"
#include "records/rollover_lock.h"

namespace kv {
namespace {

// A link, FIFO, device or folder at the name of one of the league's own files stops the run
// before anything is read. (One at a bulletin's name is left, and only that bulletin is
// not written: league_round.cc.)
void RequirePlainLeagueFiles() {
  for (const char* name : {kLeagueStateFile, kLeagueTableFile, kClosingStandingsFile, kLeagueLogFile})
    if (std::string why = NotPlainFile(name); !why.empty()) throw LeagueError(why);
}

// A killed run leaves temporaries beside the files it replaces, and maybe a packet staged
// but never listed in a flow file: both go, each with a line in the log.
void CleanAfterKilledRun(const LeagueSettings& settings, const Outbound& outbound, const LeagueLog& log) {
  const RemovedHook removed = [&log](const std::string& path) {
    log.Note("removed " + path + ", left by a run that was killed");
  };
  RemoveLeftTemporaries(".", removed);
  for (const std::string& bulletin : {settings.bulletinAsc, settings.bulletinAns})
    if (!bulletin.empty()) RemoveLeftTemporaries(ParentOf(bulletin), removed);
  outbound.RemoveUnlistedPackets();
}

// Numbers ahead of the clock, kept by an earlier version that took any, are forgotten.
void ForgetSequencesAhead(LeagueState& state, const LeagueLog& log, int64_t unixSeconds) {
  for (const auto& [from, sequence] : state.ForgetSequencesAhead(unixSeconds))
    log.Tell("forgot sequence " + std::to_string(sequence) + " of " + from.Text() +
             ": more than a day ahead of this board's clock");
}

// The one place where a run closes: the state written when it changed (or was never
// written), the packets taken out of the inbound, and the closing month's copy deleted
// once it has done its work.
void CloseRun(const LeagueState& state, bool stateChanged, const Inbound& inbound, const RoundResult& round,
              LockFile& lock) {
  if (stateChanged) WriteFileAtomically(kLeagueStateFile, state.Text());
  inbound.RemoveTaken();
  if (ClosingStandingsDone(round.own, round.closingMonthDelivered)) RemoveClosingStandings(*round.own.closingBytes, lock);
}

// Everything a run reads and writes beneath; the key was read before.
ConfinedFolders RunFolders(const LeagueSettings& settings, const Outbound& outbound) {
  ConfinedFolders folders{{".", NativePath(settings.inbound), NativePath(settings.rejected)}, {}};
  for (std::string& folder : outbound.Folders()) folders.readWrite.push_back(std::move(folder));
  for (const std::string& bulletin : {settings.bulletinAsc, settings.bulletinAns})
    if (!bulletin.empty()) folders.readWrite.push_back(ParentOf(NativePath(bulletin)));
  return folders;
}

int Run(const LeagueSettings& settings, const SigningKey& key, const LeagueClock& now,
        const std::function<void(const std::string&)>& report, LockFile& lock, const LeagueTableHook& onTable,
        const Confiner& confine) {
  const LeagueLog log(now.unixSeconds, report, kLeagueLogFile);
  RequirePlainLeagueFiles();
  const Outbound outbound(settings, log);
  // A run that could not send would change the state for nothing.
  outbound.RequireWritable();
  if (confine) confine(RunFolders(settings, outbound));
  CleanAfterKilledRun(settings, outbound, log);
  const std::optional<std::string> stored = ReadWholeFile(kLeagueStateFile, kMaxStateBytes);
  LeagueState state = stored ? ParseLeagueState(*stored) : LeagueState{};
  const std::string before = state.Text();
  ForgetSequencesAhead(state, log, now.unixSeconds);
  Inbound inbound(settings, log);
  LeagueRound round{settings, key, now, state, log, inbound, outbound, lock, ConfiguredLimits(), onTable};
  const RoundResult result = settings.IsHub() ? HubRound(round) : MemberRound(round);
  CloseRun(state, state.Text() != before || !stored, inbound, result, lock);
  return log.LeftSomething() ? kLeagueLeftSome : kLeagueOk;
}

}  // namespace

int RunLeague(const LeagueClock& now, const std::function<void(const std::string&)>& sysop,
              const LeagueTableHook& onTable, const Confiner& confine) {
  // Names of files, players and boards come from outside: shown as printable text only.
  const std::function<void(const std::string&)> report = [&sysop](const std::string& text) { sysop(LogText(text)); };
  const std::string file(kLeagueSettingsFile);
  if (access(file.c_str(), F_OK) != 0) {
    report("kestovan LEAGUE: no " + file + " in this folder: the board is in no league");
    return kLeagueBadSettings;
  }
  SettingsResult settings = LoadLeagueSettings(file);
  if (!settings.settings) {
    report("kestovan LEAGUE: " + settings.error);
    return kLeagueBadSettings;
  }
  KeyResult key = LoadLeagueKey(settings.settings->keyFile);
  if (!key.error.empty()) {
    report("kestovan LEAGUE: " + key.error);
    return kLeagueBadSettings;
  }
  // Two runs at once (a slow run and the next one of the timer) would hand out the same
  // sequence numbers: the second one leaves the work to the first.
  LockFile lock;
  try {
    lock = LockFile(kLeagueLockFile);
  } catch (const std::exception& e) {
    report(std::string("kestovan LEAGUE: ") + e.what());
    return kLeagueFailed;
  }
  if (!lock.TryLock(kLeagueRunLockByte)) {
    report("kestovan LEAGUE: another league run is at work in this folder; this one leaves it the work");
    return kLeagueOk;
  }
  try {
    return Run(*settings.settings, key.key, now, report, lock, onTable, confine);
  } catch (const LeagueError& e) {
    report(std::string("kestovan LEAGUE: ") + e.what());
    return kLeagueFailed;
  }
}

int RunLeagueCommand(const LeagueTableHook& onTable, const Confiner& confine) {
  return RunLeague(
      LeagueNow(), [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }, onTable, confine);
}

int RunLeagueKeygen(const std::string& path) {
  if (path.empty()) {
    std::fprintf(stderr, "kestovan LEAGUE KEYGEN: name the file for the new private key: kestovan LEAGUE KEYGEN FILE\n");
    return kLeagueBadSettings;
  }
  const KeygenResult r = MakeLeagueKeyFile(path);
  if (!r.error.empty()) {
    std::fprintf(stderr, "kestovan LEAGUE KEYGEN: %s\n", LogText(r.error).c_str());
    return kLeagueBadSettings;
  }
  std::printf("A new private key is in %s (mode 0600): name it in KESTOVAN.LGE as \"key %s\".\n"
              "Give the public key below to the other sysops of the league: the hub lists it as \"member ADDRESS KEY\"\n"
              "for a member, a member as \"hub ADDRESS KEY\" for the hub. Its key number, which its signatures name, is %s.\n%s\n",
              LogText(path).c_str(), LogText(path).c_str(), KeyNumber(*ParsePublicKeyWord(r.publicWord)).c_str(),
              r.publicWord.c_str());
  return std::fflush(stdout) == 0 ? kLeagueOk : kLeagueFailed;
}

}  // namespace kv
