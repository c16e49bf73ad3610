/*
 * Merges boards' standings into one league table, holding rows in a map by board so that one
 * assignment replaces a board's old rows. The constructor groups a table's rows, Apply and RollTo
 * change them, Close crowns a champion from the closing month, and Table sorts everything back
 * into a packet. Two months at most take standings: month_ and, while it is set, closing_.
 */
#include "league/merge.h"

#include <algorithm>

namespace kv {

LeagueMerge::LeagueMerge(const LeaguePacket& t)
    : league_(t.league),
      hub_(t.from),
      month_(t.month),
      rows_(Group(t.rows)),
      closing_(t.closing),
      closingRows_(Group(t.closingRows)),
      champion_(t.champion),
      allTime_(t.allTime),
      history_(t.history) {
  for (const LeagueBoard& b : t.boards) boards_[b.address] = b.name;
  // A table of an earlier version knew only the last champion.
  if (history_.empty() && champion_) history_.push_back(*champion_);
}

LeagueMerge::Rows LeagueMerge::Group(const std::vector<LeagueRow>& rows) {
  Rows out;
  for (const LeagueRow& r : rows) out[r.board].push_back(r);
  return out;
}

std::vector<LeagueRow> LeagueMerge::Flat(const Rows& rows) {
  std::vector<LeagueRow> out;
  size_t n = 0;
  for (const auto& [board, list] : rows) n += list.size();
  out.reserve(n);
  for (const auto& [board, list] : rows) out.insert(out.end(), list.begin(), list.end());
  std::sort(out.begin(), out.end(), LeagueOrder);
  // The sort has to come first, so that the cut drops the lowest rows.
  if (out.size() > kMaxTablePlayers) out.resize(kMaxTablePlayers);
  return out;
}

std::string LeagueMerge::Apply(const LeaguePacket& s) {
  if (s.month > month_) RollTo(s.month);
  Rows* target = nullptr;
  if (s.month == month_) target = &rows_;
  else if (closing_ && s.month == *closing_) target = &closingRows_;
  else return "standings of " + MonthText(s.month) + ", a month the league has closed";
  // A board that sends no players loses its rows for that month, while its name stays in boards_.
  if (s.rows.empty()) target->erase(s.from);
  else (*target)[s.from] = s.rows;
  if (!s.boards.empty()) boards_[s.from] = s.boards.front().name;
  return "";
}

void LeagueMerge::RollTo(LeagueMonth month) {
  if (month <= month_) return;
  // The older closing month must crown its champion before its rows are overwritten below.
  if (closing_) Close();
  closing_ = month_;
  closingRows_ = std::move(rows_);
  // A moved-from map has unspecified contents, so it is emptied before the new month fills it.
  rows_.clear();
  month_ = month;
}

void LeagueMerge::Close() {
  if (!closing_) return;
  const std::vector<LeagueRow> rows = Flat(closingRows_);
  // A month nobody played crowns nobody: the last champion stays.
  if (!rows.empty()) {
    const LeagueRow& best = rows.front();
    champion_ = LeagueChampion{*closing_, best.board, best.name, best.score};
    // An equal score leaves the earlier all-time champion in place.
    if (!allTime_ || best.score > allTime_->score) allTime_ = champion_;
    // The parser refuses a history whose months do not rise, so a month is not added twice or
    // late.
    if (history_.empty() || history_.back().month < champion_->month) history_.push_back(*champion_);
    if (history_.size() > kMaxLeagueHistory) history_.erase(history_.begin(), history_.end() - kMaxLeagueHistory);
  }
  closing_.reset();
  closingRows_.clear();
}

void LeagueMerge::CloseIfDue(LeagueMonth today, int dayOfMonth, int graceDays) {
  if (!closing_) return;
  // For a closing March and 2 grace days, 2 April keeps it open, 3 April closes it, and so does 1
  // May.
  if (today > *closing_ + 1 || (today == *closing_ + 1 && dayOfMonth > graceDays)) Close();
}

LeaguePacket LeagueMerge::Table() const {
  LeaguePacket t;
  t.kind = PacketKind::Table;
  t.league = league_;
  t.from = hub_;
  t.month = month_;
  for (const auto& [address, name] : boards_) t.boards.push_back({address, name});
  t.rows = Flat(rows_);
  t.closing = closing_;
  if (closing_) t.closingRows = Flat(closingRows_);
  t.champion = champion_;
  t.allTime = allTime_;
  t.history = history_;
  return t;
}

}  // namespace kv
