#include "records/score_file.h"

#include <algorithm>

#include "door/calendar.h"
#include "door/error_trap.h"
#include "door/input.h"
#include "door/number_text.h"
#include "door/output.h"
#include "platform/door_error.h"

namespace kv {

namespace {

constexpr int64_t kPlayerSize = static_cast<int64_t>(PlayerRecord::kSize);
constexpr int64_t kChampionSize = static_cast<int64_t>(ChampionRecord::kSize);

// Ordinary (compatibility) mode takes no lock in single-node operation.
Share SharedOrNone(const DoorSession& s) { return s.config.multiNode ? Share::DenyNone : Share::None; }
Share WriterOrNone(const DoorSession& s) { return s.config.multiNode ? Share::DenyWrite : Share::None; }

SharedFile OpenFile(DoorSession& s, const std::string& path, Access access, Share share) {
  return WithRetry(s, [&] { return SharedFile(path, access, share); });
}

PlayerRecord ReadSlotAt(DoorSession& s, SharedFile& file, int64_t recordNumber) {
  std::array<uint8_t, PlayerRecord::kSize> b{};
  int64_t at = (recordNumber - 1) * kPlayerSize;
  size_t got = WithRetry(s, [&] { return file.ReadAt(at, b.data(), b.size()); });
  return DecodePartialPlayer(b.data(), got);
}

}  // namespace

ChampionRecord ReadChampionFrom(DoorSession& s, SharedFile& f) {
  std::array<uint8_t, ChampionRecord::kSize> b{};
  size_t got = WithRetry(s, [&] { return f.ReadAt(0, b.data(), b.size()); });
  return DecodePartialChampion(b.data(), got);
}

void WriteChampionTo(DoorSession& s, SharedFile& f, const ChampionRecord& c) {
  auto b = c.Encode();
  WithRetry(s, [&] { f.WriteAt(0, b.data(), b.size()); });
}

int DateMonth(std::string_view dateText) {
  return static_cast<int>(TextToInteger(dateText.substr(0, 2)));
}

int DateDay(std::string_view dateText) {
  if (dateText.size() < 4) return 0;
  return static_cast<int>(TextToInteger(dateText.substr(3, 2)));
}

SharedFile OpenScoreFile(DoorSession& s, const PlayerFiles& files) {
  return OpenFile(s, files.scoreFile, Access::ReadWrite, SharedOrNone(s));
}

PlayerRecord ReadPlayerSlot(DoorSession& s, SharedFile& file, int recordNumber) {
  return ReadSlotAt(s, file, recordNumber);
}

void WritePlayerSlot(DoorSession& s, SharedFile& file, int recordNumber, const PlayerRecord& record) {
  auto b = record.Encode();
  int64_t at = (static_cast<int64_t>(recordNumber) - 1) * kPlayerSize;
  WithRetry(s, [&] { file.WriteAt(at, b.data(), b.size()); });
}

const uint8_t* PlayerSlotReader::Bytes(int64_t recordNumber) {
  if (first_ < 1 || recordNumber < first_ || recordNumber >= first_ + kBlockRecords) {
    block_.resize(static_cast<size_t>(kBlockRecords * kPlayerSize));
    const int64_t at = (recordNumber - 1) * kPlayerSize;
    size_t got = WithRetry(s_, [&] { return file_.ReadAt(at, block_.data(), block_.size()); });
    // What the file did not hold reads as a blank record, byte for byte.
    static const auto kBlank = PlayerRecord{}.Encode();
    for (size_t i = got; i < block_.size(); ++i) block_[i] = kBlank[i % kBlank.size()];
    first_ = recordNumber;
  }
  return block_.data() + (recordNumber - first_) * kPlayerSize;
}

FixedPoints SlotScore(const uint8_t* bytes87) { return LoadFixedPoints(bytes87 + 30); }

bool SlotNameIs(const uint8_t* bytes87, std::string_view wanted) {
  // A control byte reads as the blank a decoded record shows, so that a name stored with
  // one by an older version is the caller it looks like, not a second player.
  auto at = [&](size_t i) { return IsControlByte(bytes87[i]) ? ' ' : static_cast<char>(bytes87[i]); };
  size_t end = 30;
  while (end > 0 && at(end - 1) == ' ') --end;
  if (end != wanted.size()) return false;
  for (size_t i = 0; i < end; ++i) {
    char c = at(i);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != wanted[i]) return false;
  }
  return true;
}

void CloseDataFile(DoorSession& s, SharedFile& file) {
  WithRetry(s, [&] { file.Close(); });
  ResetRetries(s);
}

namespace {

// The slot (from 1) among the first `searched` that holds the caller's name, or 0.
int64_t FindPlayerSlot(PlayerSlotReader& reader, int64_t searched, const std::string& wanted) {
  for (int64_t i = 1; i <= searched; ++i) {
    if (SlotNameIs(reader.Bytes(i), wanted)) return i;
  }
  return 0;
}

// A first-time caller: 200 points, today's hands, and today marked played.
PlayerRecord NewPlayer(const std::string& callerName, const std::string& todayText, size_t todayIndex,
                       int handsPerDay) {
  PlayerRecord r;
  r.name = PadField(callerName, 30);
  r.score = FixedPoints::FromPoints(200);
  r.daysPlayed = 1;
  r.handsLeft = static_cast<int16_t>(handsPerDay);
  r.handsPlayed = 0;
  r.extraDaysToday = 0;
  r.lastPlayed = todayText;
  r.dayMarks = std::string(31, kDayOpen);
  if (todayIndex < r.dayMarks.size()) r.dayMarks[todayIndex] = kDayPlayed;
  return r;
}

// A known caller's day: the rest of today's hands, no play when today is used up (or was
// played ahead), or a new day begun. Returns true when the record changed and is written.
bool BeginToday(PlayerRecord& r, PlayerLookup& out, const std::string& todayText, size_t todayIndex,
                int handsPerDay) {
  if (r.lastPlayed == todayText) {
    out.canPlayToday = r.handsLeft != 0;
    if (out.canPlayToday) r.handsPlayed = static_cast<int16_t>(handsPerDay - r.handsLeft);
    return false;
  }
  if (todayIndex < r.dayMarks.size() && r.dayMarks[todayIndex] == kDayPlayed) {
    out.canPlayToday = false;  // today was already played ahead
    return false;
  }
  r.daysPlayed = static_cast<int16_t>(r.daysPlayed + 1);
  r.handsLeft = static_cast<int16_t>(handsPerDay);
  r.handsPlayed = 0;
  r.extraDaysToday = 0;
  r.lastPlayed = todayText;
  if (todayIndex < r.dayMarks.size()) r.dayMarks[todayIndex] = kDayPlayed;
  out.canPlayToday = true;
  return true;
}

// Open days of this month: up to today they are missed days, after it days ahead.
void CountOpenDays(PlayerLookup& out, const LocalTime& today) {
  const PlayerRecord& r = out.record;
  const int last = DaysInMonth(today.year, today.month);
  for (int d = 1; d <= last && d <= static_cast<int>(r.dayMarks.size()); ++d) {
    if (r.dayMarks[static_cast<size_t>(d - 1)] != kDayOpen) continue;
    if (d <= today.day) {
      ++out.missedDaysAvailable;
    } else {
      ++out.aheadDaysAvailable;
    }
  }
}

}  // namespace

PlayerLookup FindOrCreatePlayer(DoorSession& s, const PlayerFiles& files, const std::string& callerName,
                                const LocalTime& today, int handsPerDay) {
  PlayerLookup out;
  const std::string todayText = DateText(today);
  const std::string wanted = UpperCase(TrimRight(std::string_view(callerName).substr(0, 30)));
  const size_t todayIndex = static_cast<size_t>(today.day - 1);

  SharedFile f = OpenScoreFile(s, files);
  // Held from the scan to the append, so that two nodes adding a caller at the same moment
  // never take the same slot.
  WithRetry(s, [&] { f.LockGuard(); });
  const int64_t n = WithRetry(s, [&] { return f.Length(); }) / kPlayerSize;
  PlayerSlotReader reader(s, f);
  const int64_t found = FindPlayerSlot(reader, std::min<int64_t>(n, kMaxPlayers), wanted);

  if (found == 0) {
    if (n >= kMaxPlayers) {
      // Slot numbers are 16-bit; a slot past the last one could never be saved again.
      WithRetry(s, [&]() -> int { throw DoorError(kErrBadData, files.scoreFile + " is full"); });
    }
    out.record = NewPlayer(callerName, todayText, todayIndex, handsPerDay);
    // A partial record left at the end is overwritten.
    out.recordNumber = static_cast<int16_t>(n + 1);
    WritePlayerSlot(s, f, out.recordNumber, out.record);
    out.canPlayToday = true;
  } else {
    out.record = PlayerRecord::Decode(reader.Bytes(found));
    out.recordNumber = static_cast<int16_t>(found);
    if (BeginToday(out.record, out, todayText, todayIndex, handsPerDay)) {
      WritePlayerSlot(s, f, out.recordNumber, out.record);
    }
  }
  WithRetry(s, [&] { f.UnlockGuard(); });
  CloseDataFile(s, f);
  CountOpenDays(out, today);
  return out;
}

void SavePlayer(DoorSession& s, const PlayerFiles& files, const PlayerRecord& record, int recordNumber,
                ChampionRecord& champion) {
  if (recordNumber < 1) return;
  SharedFile f = OpenScoreFile(s, files);
  WithRetry(s, [&] { f.LockGuard(); });
  // The slot is written only while it still holds this caller. Another node's rollover may
  // have started a new month's file since the lookup (or the editor renamed the record):
  // then the caller is found again by name, or appended, and no one else's record is hit.
  const std::string wanted = UpperCase(TrimRight(std::string_view(record.name).substr(0, 30)));
  const int64_t n = WithRetry(s, [&] { return f.Length(); }) / kPlayerSize;
  PlayerSlotReader reader(s, f);
  int64_t slot = recordNumber;
  if (slot > n || !SlotNameIs(reader.Bytes(slot), wanted)) {
    slot = n + 1;
    for (int64_t i = 1; i <= std::min<int64_t>(n, kMaxPlayers); ++i) {
      if (SlotNameIs(reader.Bytes(i), wanted)) {
        slot = i;
        break;
      }
    }
  }
  if (slot <= kMaxPlayers) WritePlayerSlot(s, f, static_cast<int>(slot), record);
  WithRetry(s, [&] { f.UnlockGuard(); });
  CloseDataFile(s, f);
  UpdateAllTimeChampion(s, files, record, champion);
}

void UpdateAllTimeChampion(DoorSession& s, const PlayerFiles& files, const PlayerRecord& record,
                           ChampionRecord& champion) {
  SharedFile f = OpenFile(s, files.championFile, Access::ReadWrite, WriterOrNone(s));
  bool whole = WithRetry(s, [&] { return f.Length(); }) >= kChampionSize;
  // A champion file that has gone missing or was cut short is written back whole from the
  // copy in memory; leaving it short would read as a blank record and start a rollover.
  if (whole) champion = ReadChampionFrom(s, f);
  bool beaten = record.score > champion.allTimeScore;
  if (beaten) {
    champion.allTimeName = PadField(record.name, 30);
    champion.allTimeScore = record.score;
  }
  if (beaten || !whole) WriteChampionTo(s, f, champion);
  CloseDataFile(s, f);
}

ChampionRecord ReadChampion(DoorSession& s, const PlayerFiles& files) {
  SharedFile f = OpenFile(s, files.championFile, Access::Read, SharedOrNone(s));
  ChampionRecord c = ReadChampionFrom(s, f);
  CloseDataFile(s, f);
  return c;
}

}  // namespace kv
