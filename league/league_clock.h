// The clock of a league run: the time its sequence numbers and log lines count from, and
// the local date its months and days are read in. Taken once at the start of a run.
#pragma once

#include <cstdint>

namespace kv {

struct LeagueClock {
  int64_t unixSeconds = 0;
  int year = 1970, month = 1, day = 1;  // local date
};
LeagueClock LeagueNow();

}  // namespace kv
