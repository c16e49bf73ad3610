// KV40TO41: converts the champion file KESTOVAN.CHP from the 88-byte record of version 4.0
// to the 90-byte record of version 4.1, keeping the old file as KESTOVAN.OLD.
//
// The 4.1 record inserts two reserved bytes (0) after the rollover date; everything else is
// copied byte for byte, the all-time fields and the check day moving up by two.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "records/champion_record.h"

namespace kv {

constexpr size_t kOldChampionSize = 88;

struct UpdateFiles {
  std::string champion = "KESTOVAN.CHP";
  std::string backup = "KESTOVAN.OLD";
  std::string errorFile = "KESTOVAN.ERR";  // a stop appends its line here
};

// The 4.1 record made from a 4.0 record.
std::array<uint8_t, ChampionRecord::kSize> ConvertChampionRecord(const uint8_t* old88);

// One run: checks, rename, conversion, with every message written to out (clearScreen:
// colours 7 on 0 and a cleared screen first, for a terminal). A stop also writes one line
// "kv40to41: what failed" to err (when given) and appends it, dated, to files.errorFile.
// Returns the exit status: 0 when the file was converted, 1 when the run stopped.
int RunUpdate(std::ostream& out, const UpdateFiles& files, bool clearScreen, std::ostream* err = nullptr);

}  // namespace kv
