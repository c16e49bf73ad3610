// The score file KESTOVAN.DAT and the champion file KESTOVAN.CHP: finding or creating the
// caller's record, saving it and the all-time champion (the monthly maintenance is in
// records/monthly_maintenance.h). Every
// file operation runs through the error trap's retry (door/error_trap.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_session.h"
#include "platform/clock.h"
#include "platform/shared_file.h"
#include "records/champion_record.h"
#include "records/player_record.h"

namespace kv {

struct PlayerFiles {
  std::string scoreFile = "KESTOVAN.DAT";
  std::string championFile = "KESTOVAN.CHP";
  std::string markerFile = "KESTOVAN.TMP";
  std::string callerLockFile = "KESTOVAN.LCK";
  // Called by the rollover with the closing month's scores (the set-aside file) and date
  // before they are crowned and deleted: the league keeps the month's final standings.
  std::function<void(const std::string& scores, const std::string& closingMonthDate)> beforeScoresDeleted = nullptr;
  // With a league: its lock file, whose rollover byte the rollover holds (see rollover_lock.h).
  std::string rolloverLockFile = {};
};

// The caller's record for the session and what the lookup found out.
struct PlayerLookup {
  PlayerRecord record;
  int16_t recordNumber = 0;  // 1-based slot; 0 before the lookup
  bool canPlayToday = false;
  int16_t missedDaysAvailable = 0;
  int16_t aheadDaysAvailable = 0;
};

// Finds the caller's record by name (case and trailing blanks ignored) or appends a new
// one, and starts a new playing day when today's mark is still "O".
PlayerLookup FindOrCreatePlayer(DoorSession& s, const PlayerFiles& files, const std::string& callerName,
                                const LocalTime& today, int handsPerDay);
// Writes the record to its slot (nothing when recordNumber < 1), then the all-time update.
void SavePlayer(DoorSession& s, const PlayerFiles& files, const PlayerRecord& record, int recordNumber,
                ChampionRecord& champion);
void UpdateAllTimeChampion(DoorSession& s, const PlayerFiles& files, const PlayerRecord& record,
                           ChampionRecord& champion);
ChampionRecord ReadChampion(DoorSession& s, const PlayerFiles& files);

// Building blocks shared with the score card, the bulletins and the editor.

// The score file opened for random access in the open mode of the lookup (shared in
// multi-node operation); created empty when missing.
SharedFile OpenScoreFile(DoorSession& s, const PlayerFiles& files);
// Record recordNumber (from 1). Bytes past the end of the file read as blanks and zeros.
PlayerRecord ReadPlayerSlot(DoorSession& s, SharedFile& file, int recordNumber);
void WritePlayerSlot(DoorSession& s, SharedFile& file, int recordNumber, const PlayerRecord& record);

// Reads records for a pass over the whole file: a block of many records per file read
// instead of one read per record (a full month is 32,767 of them), into one buffer of
// 64 KiB, never the whole file. Bytes past the end read as blanks and zeros, as in
// ReadPlayerSlot.
class PlayerSlotReader {
 public:
  static constexpr int64_t kBlockRecords = 753;  // 65,511 bytes

  PlayerSlotReader(DoorSession& s, SharedFile& file) : s_(s), file_(file) {}
  // The 87 bytes of record recordNumber (from 1), valid until the next call. Reading in
  // file order costs one file read per block.
  const uint8_t* Bytes(int64_t recordNumber);
  PlayerRecord Record(int64_t recordNumber) { return PlayerRecord::Decode(Bytes(recordNumber)); }

 private:
  DoorSession& s_;
  SharedFile& file_;
  std::vector<uint8_t> block_;
  int64_t first_ = 0;  // record number at the start of block_; 0 while empty
};
// The score stored in a record's bytes.
FixedPoints SlotScore(const uint8_t* bytes87);
// Whether a record's name, control bytes as blanks, trailing blanks removed and a-z
// upper-cased, equals `wanted`.
bool SlotNameIs(const uint8_t* bytes87, std::string_view wanted);
// Record 1 of an open champion file (a short file reads as blanks and zeros past its end),
// and writing it back.
ChampionRecord ReadChampionFrom(DoorSession& s, SharedFile& f);
void WriteChampionTo(DoorSession& s, SharedFile& f, const ChampionRecord& c);
// Closes a data file and starts the sharing-retry count afresh.
void CloseDataFile(DoorSession& s, SharedFile& file);
// The number in characters 1-2 (month) or 4-5 (day) of a "mm-dd-yyyy" date; 0 when the
// text there is no number.
int DateMonth(std::string_view dateText);
int DateDay(std::string_view dateText);

// Text of the maintenance marker file.
inline constexpr std::string_view kMarkerText = "Temp File For Multi-Node Maintenance.\r\n";
// The most records a month can hold: slot numbers are 16-bit.
inline constexpr int kMaxPlayers = 32767;

}  // namespace kv
