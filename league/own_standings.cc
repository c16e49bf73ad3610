/*
 * Collects this board's standings for a league run while holding the rollover lock, and later
 * removes the rollover's copy of the closing month. ReadOwnStandings gives up with an empty result
 * when the lock stays busy or a rollover was cut short; otherwise it puts the copy's month first
 * and the score file's after it. The bytes it read are kept, so that RemoveClosingStandings can
 * tell whether the file is still the same.
 */
#include "league/own_standings.h"

#include <unistd.h>

#include "league/league_files.h"
#include "league/league_paths.h"
#include "records/monthly_maintenance.h"

namespace kv {
namespace {

// The set-aside score file of a rollover cut short; empty when there is none.
std::string CutShortRollover(const PlayerFiles& files) {
  // The month of the broken rollover is not known here, so all twelve names are tried.
  for (int month = 1; month <= 12; ++month) {
    const std::string setAside = SetAsideScoreFile(files, month);
    if (access(setAside.c_str(), F_OK) == 0) return setAside;
  }
  return "";
}

void ReadClosingCopy(OwnStandings& own, const LeagueLog& log) {
  own.closingBytes = ReadWholeFile(std::string(kClosingStandingsFile), kMaxPacketBytes);
  // Without a copy closingBytes stays empty, and ClosingStandingsDone is then false.
  if (!own.closingBytes) return;
  DecodeResult d = DecodeUnsigned(*own.closingBytes);
  if (d.packet && d.packet->kind == PacketKind::Standings) {
    own.months.push_back({d.packet->month, d.packet->rows});
    own.closingMonth = d.packet->month;
  } else
    log.Tell(std::string(kClosingStandingsFile) + " is damaged and was left alone: " + d.error);
  own.closingRead = d.packet.has_value();
}

}  // namespace

OwnStandings ReadOwnStandings(const LeagueSettings& settings, const BoardLimits& limits, LockFile& lock,
                              const LeagueLog& log) {
  OwnStandings own;
  if (!lock.LockWithin(kRolloverLockByte, kRolloverWaitMs)) {
    log.Tell("the game's monthly rollover is at work: this board's standings wait for the next run");
    return own;
  }
  // Frees the lock on each return below, the early one included.
  struct Unlock {
    LockFile& lock;
    ~Unlock() { lock.Unlock(kRolloverLockByte); }
  } unlock{lock};
  PlayerFiles files;
  if (const std::string setAside = CutShortRollover(files); !setAside.empty()) {
    log.Tell("the game's monthly rollover was cut short (" + setAside +
             " is there): this board's standings wait until the game's next start finishes it");
    return own;
  }
  ReadClosingCopy(own, log);
  if (std::optional<LocalStandings> now = ReadLocalStandings(files, settings.address, limits.handsPerDay)) {
    // A rollover copy of the same month is older than the score file itself.
    if (!own.months.empty() && own.months.front().month == now->month) {
      // closingBytes is kept, since the removal compares the file with it.
      own.months.clear();
      own.closingStale = true;
    }
    own.months.push_back(std::move(*now));
  }
  // The parser refuses standings that hold a row of a board other than the sender.
  for (LocalStandings& s : own.months)
    for (LeagueRow& r : s.rows) r.board = settings.address;
  return own;
}

bool ClosingStandingsDone(const OwnStandings& own, bool closingMonthDelivered) {
  return own.closingBytes && (own.closingStale || closingMonthDelivered);
}

void RemoveClosingStandings(const std::string& bytesRead, LockFile& lock) {
  if (!lock.LockWithin(kRolloverLockByte, kRolloverWaitMs)) return;
  // The lock was free between the first read and this call, so a rollover may have written a new
  // copy; comparing the bytes keeps that one.
  std::optional<std::string> now = ReadWholeFile(std::string(kClosingStandingsFile), kMaxPacketBytes);
  if (now && *now == bytesRead) unlink(std::string(kClosingStandingsFile).c_str());
  lock.Unlock(kRolloverLockByte);
}

}  // namespace kv
