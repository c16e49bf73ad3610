// The hub's league table while it is merged: every board's players of the month (and of
// the closing month, open for late packets during the grace days), kept per board so that
// a board's new standings replace its old ones at once; sorted only when the table is
// written. The cost grows with the number of players, not with boards times players.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "league/packet.h"

namespace kv {

class LeagueMerge {
 public:
  // Starts from the hub's table (its header names the league and the hub).
  explicit LeagueMerge(const LeaguePacket& table);

  // A board's standings: replace what the table holds of that board for that month, with
  // their signature (version 3; standings of version 2 leave the board's rows unsigned, and
  // no member shows them). A month after the table's moves the table on; a closed month is
  // refused (the reason is returned; "" when taken).
  std::string Apply(const LeaguePacket& standings);
  // Moves the table on to a later month: the month it held becomes the closing month (an
  // older closing month is closed first).
  void RollTo(LeagueMonth month);
  // Closes the closing month once its grace days are over: its best player becomes the
  // league's champion of that month (kept in the history of champions too), and the all-time
  // champion when the score is higher; its board's signature of the month goes with it as
  // the proof.
  void CloseIfDue(LeagueMonth today, int dayOfMonth, int graceDays);
  void Close();

  LeagueMonth Month() const { return month_; }
  // The table as it goes out (without sequence and time, which the sender sets).
  LeaguePacket Table() const;

 private:
  using Rows = std::map<FtnAddress, std::vector<LeagueRow>>;
  using Signatures = std::map<FtnAddress, BoardSignature>;
  static Rows Group(const std::vector<LeagueRow>& rows);
  static Signatures Signed(const LeaguePacket& table, LeagueMonth month);
  // Every board's rows, best first, cut to the table's bound (the digests of those cut join
  // the boards' signatures).
  static std::vector<LeagueRow> Flat(const Rows& rows, LeagueMonth month, std::vector<BoardSignature>* signatures);
  static void AddSignatures(const Signatures& from, std::vector<BoardSignature>& to);

  std::string league_;
  FtnAddress hub_;
  LeagueMonth month_;
  Rows rows_;
  Signatures signatures_;
  std::optional<LeagueMonth> closing_;
  Rows closingRows_;
  Signatures closingSignatures_;
  std::map<FtnAddress, std::string> boards_;
  std::optional<LeagueChampion> champion_, allTime_;
  std::vector<LeagueChampion> history_;  // oldest first, at most kMaxLeagueHistory
};

}  // namespace kv
