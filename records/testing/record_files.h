// Helpers the record tests share: a day to play on, records built from a few fields, whole
// files as bytes, and the fixture every file-level test starts from.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "door/door_session.h"
#include "door/text.h"
#include "platform/clock.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"
#include "records/champion_record.h"
#include "records/player_record.h"
#include "records/score_file.h"

namespace kv::testing_records {

inline LocalTime Day(int year, int month, int day) {
  LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = 12;
  return t;
}

// A caller who played four days, with no hands left today.
inline PlayerRecord Player(const std::string& name, int64_t points, const std::string& lastPlayed = "03-10-1993",
                           const std::string& marks = std::string(31, 'O')) {
  PlayerRecord r;
  r.name = PadField(name, 30);
  r.score = FixedPoints::FromPoints(points);
  r.daysPlayed = 4;
  r.handsLeft = 0;
  r.handsPlayed = 10;
  r.extraDaysToday = 0;
  r.lastPlayed = lastPlayed;
  r.dayMarks = marks;
  return r;
}

// The champions of a month that began on gameMonthDate.
inline ChampionRecord Champion(const std::string& gameMonthDate, int lastCheckDay,
                               const std::string& monthChamp = "FEBRUARY BEST") {
  ChampionRecord c;
  c.monthChampName = PadField(monthChamp, 30);
  c.monthChampScore = FixedPoints::FromPoints(900);
  c.gameMonthDate = gameMonthDate;
  c.reserved = 0x1234;
  c.allTimeName = PadField("EVER BEST", 30);
  c.allTimeScore = FixedPoints::FromPoints(4000);
  c.lastCheckDay = static_cast<int16_t>(lastCheckDay);
  return c;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string Encoded(const PlayerRecord& r) {
  auto b = r.Encode();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

inline std::string Encoded(const ChampionRecord& c) {
  auto b = c.Encode();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// A local session in a directory of the test's own, which is also the current directory
// (the error report writes its file there), on a clock that moves at once; files holds the
// data files' usual names.
class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = tmp_.Path().string();
    std::filesystem::current_path(dir_);
    s.clock = &clock;
    s.display.localMode = true;
  }
  void TearDown() override { std::filesystem::current_path(old_); }

  ScopedTempDir tmp_{"kv_records"};
  std::string dir_;
  std::filesystem::path old_;
  FakeClock clock;
  DoorSession s;
  PlayerFiles files;
};

}  // namespace kv::testing_records
