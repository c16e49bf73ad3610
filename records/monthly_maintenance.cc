#include "records/monthly_maintenance.h"

#include "door/error_trap.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/door_error.h"
#include "platform/plain_file.h"
#include "platform/shared_file.h"
#include "records/rollover_lock.h"

#include <cstdio>
#include <exception>

namespace kv {

namespace {

constexpr int64_t kPlayerSize = static_cast<int64_t>(PlayerRecord::kSize);
constexpr int64_t kMonthEnd = 40;  // the champion record's bytes up to the end of the month digits

Share WriterOrNone(const DoorSession& s) { return s.config.multiNode ? Share::DenyWrite : Share::None; }

SharedFile OpenFile(DoorSession& s, const std::string& path, Access access, Share share) {
  return WithRetry(s, [&] { return SharedFile(path, access, share); });
}

void RemoveIfThere(DoorSession& s, const std::string& path) {
  WithRetry(s, [&] { RemoveFile(path); });
}

// The month of a "mm-dd-yyyy" text when it is one (01 to 12), else 0.
int ReadableMonth(std::string_view dateText) {
  if (dateText.size() < 2 || dateText[0] < '0' || dateText[0] > '9' || dateText[1] < '0' || dateText[1] > '9') {
    return 0;
  }
  int month = (dateText[0] - '0') * 10 + (dateText[1] - '0');
  return month >= 1 && month <= 12 ? month : 0;
}

std::string FirstOfMonth(const std::string& todayText) { return todayText.substr(0, 2) + "-01-" + todayText.substr(6, 4); }

// A marker whose creator still runs is held locked by it. One that can be locked was left by
// a node that stopped in the middle (killed, or the machine went down): it is removed, while
// the lock is held, so that no other node can take it for a live one in the meantime.
bool RemoveMarkerLeftBehind(DoorSession& s, const std::string& marker) {
  try {
    SharedFile probe(marker, Access::Read, Share::DenyWrite);
    if (!probe.SameFileAs(marker)) return false;
    RemoveIfThere(s, marker);
    return true;
  } catch (const DoorError& e) {
    if (e.SharingConflict() || e.Number() == kErrFileNotFound) return false;
    throw;
  }
}

// First run, or the champion file was deleted: a new one, and the scores of a month without
// a champion file are dropped.
void CreateChampionFile(DoorSession& s, const PlayerFiles& files, const LocalTime& today, ChampionRecord& champion) {
  const std::string todayText = DateText(today);
  RemoveIfThere(s, files.scoreFile);
  for (int month = 1; month <= 12; ++month) RemoveIfThere(s, SetAsideScoreFile(files, month));
  ChampionRecord fresh;
  fresh.monthChampName = PadField(kNoMonthChampionYet, 30);
  fresh.monthChampScore = FixedPoints{};
  fresh.gameMonthDate = FirstOfMonth(todayText);
  fresh.reserved = 0;
  fresh.allTimeName = PadField(kNoAllTimeChampionYet, 30);
  fresh.allTimeScore = FixedPoints{};
  fresh.lastCheckDay = static_cast<int16_t>(today.day);
  SharedFile f = OpenFile(s, files.championFile, Access::ReadWrite, WriterOrNone(s));
  WriteChampionTo(s, f, fresh);
  CloseDataFile(s, f);
  champion = fresh;
}

bool RolloverCutShort(const PlayerFiles& files) {
  for (int month = 1; month <= 12; ++month) {
    if (PathExists(SetAsideScoreFile(files, month))) return true;
  }
  return false;
}

enum class MarkerWait { Taken, DoneByOther, GivenUp };

// Of two nodes getting here at the same moment only one creates the marker; the other waits
// for it, at most 15 seconds. The marker is held while this node does the check.
MarkerWait TakeMaintenanceMarker(DoorSession& s, const PlayerFiles& files, SharedFile& markerHold) {
  for (int waited = 0;;) {
    if (WithRetry(s, [&] { return CreateExclusiveLocked(files.markerFile, kMarkerText, markerHold); })) {
      return MarkerWait::Taken;
    }
    if (RemoveMarkerLeftBehind(s, files.markerFile)) continue;  // take the work over
    Pause(s, 1, false);
    if (++waited == 15) return MarkerWait::GivenUp;
    if (!FileExists(files.markerFile)) return MarkerWait::DoneByOther;
  }
}

// The day check: records today's day when the champion file's month is this month and
// answers whether a new month has begun. The month test uses the record as read now, not
// an earlier copy: another node may have finished a rollover in between.
bool CheckDayFindsNewMonth(DoorSession& s, const PlayerFiles& files, const LocalTime& today,
                           ChampionRecord& champion) {
  const std::string todayText = DateText(today);
  SharedFile f = OpenFile(s, files.championFile, Access::ReadWrite, WriterOrNone(s));
  // A month that cannot be read (the file cut short before its month digits, or anything but
  // 01 to 12 there) is taken for this one, rather than crowning a champion mid-month and
  // deleting every score.
  const bool monthLost = WithRetry(s, [&] { return f.Length(); }) < kMonthEnd;
  champion = ReadChampionFrom(s, f);
  if (monthLost || ReadableMonth(champion.gameMonthDate) == 0) champion.gameMonthDate = FirstOfMonth(todayText);
  if (ReadableMonth(champion.gameMonthDate) != today.month) {
    CloseDataFile(s, f);
    return true;
  }
  champion.lastCheckDay = static_cast<int16_t>(today.day);
  WriteChampionTo(s, f, champion);
  CloseDataFile(s, f);
  return false;
}

// Rollover step 1. Opened with other writers shut out first, so that a save under way on
// another node ends before the file leaves; renamed while held.
void SetScoresAside(DoorSession& s, const PlayerFiles& files, const std::string& setAside) {
  SharedFile scores = OpenFile(s, files.scoreFile, Access::ReadWrite, WriterOrNone(s));
  WithRetry(s, [&] { RenameFile(files.scoreFile, setAside); });
  CloseDataFile(s, scores);
}

// Rollover step 2. The top scorer of the old month (lowest slot among equals) becomes last
// month's champion. The day of the check is written together with the new champion, not
// before: until then another node starting up still finds the check undone and waits for
// the marker instead of going on to play.
void CrownMonthChampion(DoorSession& s, const PlayerFiles& files, const std::string& setAside,
                        const LocalTime& today, ChampionRecord& champion) {
  SharedFile scores = OpenFile(s, setAside, Access::ReadWrite, WriterOrNone(s));
  SharedFile chp = OpenFile(s, files.championFile, Access::ReadWrite, WriterOrNone(s));
  const int64_t n = WithRetry(s, [&] { return scores.Length(); }) / kPlayerSize;
  PlayerRecord best;
  best.name = PadField("", 30);
  best.score = FixedPoints{};
  int64_t bestSlot = 0;
  FixedPoints bestScore{};
  PlayerSlotReader reader(s, scores);
  for (int64_t i = 1; i <= n; ++i) {
    const FixedPoints score = SlotScore(reader.Bytes(i));
    if (i == 1 || score > bestScore) {
      bestSlot = i;
      bestScore = score;
    }
  }
  if (bestSlot > 0) best = reader.Record(bestSlot);
  champion = ReadChampionFrom(s, chp);
  if (files.beforeScoresDeleted) files.beforeScoresDeleted(setAside, champion.gameMonthDate);
  champion.lastCheckDay = static_cast<int16_t>(today.day);
  champion.monthChampName = best.name;
  champion.monthChampScore = best.score;
  champion.gameMonthDate = DateText(today);
  WriteChampionTo(s, chp, champion);
  CloseDataFile(s, scores);
  CloseDataFile(s, chp);
}

// Rollover step 3: every caller starts the new month afresh.
void ClearSetAsideScores(DoorSession& s, const std::string& setAside) { RemoveIfThere(s, setAside); }

// A rollover a node did not finish (killed, or the machine went down): its set-aside scores
// are crowned when the champion record still holds their month, then cleared.
void FinishCutShortRollover(DoorSession& s, const PlayerFiles& files, const LocalTime& today,
                            ChampionRecord& champion) {
  champion = ReadChampion(s, files);
  const int championMonth = ReadableMonth(champion.gameMonthDate);
  if (championMonth == 0) return;  // nothing is deleted on a month that cannot be read
  const std::string pending = SetAsideScoreFile(files, championMonth);
  if (FileExists(pending)) {
    CrownMonthChampion(s, files, pending, today, champion);
    ClearSetAsideScores(s, pending);
  }
  for (int month = 1; month <= 12; ++month) {
    const std::string crowned = SetAsideScoreFile(files, month);
    if (month != ReadableMonth(champion.gameMonthDate) && FileExists(crowned)) ClearSetAsideScores(s, crowned);
  }
}

enum class RolloverLockWait { Held, NotNeeded, GivenUp };

// With a league, the rollover holds the league's rollover lock, so that no league run reads
// the board's files between two of its steps. A league run holds it for a moment only; it
// is waited for at most 15 seconds, as the marker is. A lock file that cannot be used is
// written to standard error and the rollover goes on: the league run stops on that file
// too, so no league run can come in between.
RolloverLockWait TakeRolloverLock(DoorSession& s, const PlayerFiles& files, LockFile& lock) {
  if (files.rolloverLockFile.empty() || lock.IsOpen()) return RolloverLockWait::NotNeeded;
  try {
    lock = LockFile(files.rolloverLockFile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestovan: the rollover goes on without the league's lock: %s\n", e.what());
    return RolloverLockWait::NotNeeded;
  }
  for (int waited = 0; !lock.TryLock(kRolloverLockByte); ++waited) {
    if (waited == 15) return RolloverLockWait::GivenUp;
    Pause(s, 1, false);
  }
  return RolloverLockWait::Held;
}

}  // namespace

std::string SetAsideScoreFile(const PlayerFiles& files, int month) {
  const std::string& path = files.scoreFile;
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of("/\\");
  std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
  return base + ".M" + (month < 10 ? "0" : "") + std::to_string(month);
}

bool MonthlyMaintenance(DoorSession& s, const PlayerFiles& files, const LocalTime& today,
                        ChampionRecord& champion) {
  if (!PathExists(files.championFile)) {
    CreateChampionFile(s, files, today, champion);
    return true;
  }
  if (!RegularFileExists(files.championFile)) {
    // A directory, a FIFO, a device or a dangling link at its name: stop before anything is
    // deleted, naming what is there.
    std::string why = NotPlainFile(files.championFile, Links::Follow);
    if (why.empty()) why = files.championFile + ": a symbolic link to nothing";
    WithRetry(s, [&]() -> int { throw DoorError(kErrFileAccess, why); });
  }

  champion = ReadChampion(s, files);
  const bool cutShort = RolloverCutShort(files);
  if (!cutShort && champion.lastCheckDay == today.day) return true;

  SharedFile markerHold;
  if (s.config.multiNode) {
    switch (TakeMaintenanceMarker(s, files, markerHold)) {
      case MarkerWait::Taken: break;
      case MarkerWait::GivenUp:
        s.exitReason = ExitReason::MaintenanceWaitGivenUp;
        return false;
      case MarkerWait::DoneByOther:
        // The other node has done the check and maybe a rollover: show its champions.
        champion = ReadChampion(s, files);
        return true;
    }
  }

  // Held from the first step of a rollover to its end; closed (freed) on every way out.
  LockFile rolloverLock;
  auto lockGivenUp = [&] {
    if (TakeRolloverLock(s, files, rolloverLock) != RolloverLockWait::GivenUp) return false;
    RemoveIfThere(s, files.markerFile);
    s.exitReason = ExitReason::MaintenanceWaitGivenUp;
    return true;
  };
  if (cutShort) {
    if (lockGivenUp()) return false;
    FinishCutShortRollover(s, files, today, champion);
  }
  if (CheckDayFindsNewMonth(s, files, today, champion)) {
    if (lockGivenUp()) return false;
    const std::string setAside = SetAsideScoreFile(files, ReadableMonth(champion.gameMonthDate));
    SetScoresAside(s, files, setAside);
    CrownMonthChampion(s, files, setAside, today, champion);
    ClearSetAsideScores(s, setAside);
  }
  RemoveIfThere(s, files.markerFile);
  return true;
}

}  // namespace kv
