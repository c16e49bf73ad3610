// Helpers the record tests share: a day to play on, whole files as bytes, records as bytes.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "records/champion_record.h"
#include "records/player_record.h"
#include "platform/testing/file_bytes.h"

namespace kv::testing_records {

inline LocalTime Day(int year, int month, int day) {
  LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = 12;
  return t;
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

}  // namespace kv::testing_records
