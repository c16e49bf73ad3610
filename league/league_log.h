// What a league run did, one line each in KESTOVAN.LGL ("2026-03-15 12:00:00 took ..."), and
// what the sysop must know on standard error as well ("kestovan LEAGUE: ..."). Text from
// outside reaches both as printable ASCII only (LogText).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kv {

class LeagueLog {
 public:
  // Lines are stamped with the run's clock (local time); `report` is the sysop's channel.
  LeagueLog(int64_t unixSeconds, const std::function<void(const std::string&)>& report, std::string path);

  // A line of the log only.
  void Note(const std::string& text) const;
  // A line of the log, and the same text for the sysop.
  void Tell(const std::string& text) const;
  // Something the run found in its way and left where it was (named in text): told as
  // Tell does, and remembered for the run's exit status.
  void Leave(const std::string& text) const;
  bool LeftSomething() const { return left_ > 0; }

 private:
  void Append(const std::string& text) const;

  int64_t unixSeconds_;
  const std::function<void(const std::string&)>& report_;
  std::string path_;
  mutable int left_ = 0;
  mutable bool refusalTold_ = false;
};

}  // namespace kv
