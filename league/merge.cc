/*
 * Holds the league table as maps by board for two months at once, the current one and an optional
 * closing one, and turns them back into a packet. Standings that come in replace their board's
 * entry in the month they belong to; a later month shifts the current maps into the closing ones,
 * and closing a month derives its champion. Sorting and cutting to the table's bound wait until a
 * table is written or a month is closed.
 */
#include "league/merge.h"

#include <algorithm>

namespace kv {

LeagueMerge::LeagueMerge(const LeaguePacket& t)
    : league_(t.league),
      hub_(t.from),
      month_(t.month),
      rows_(Group(t.rows)),
      signatures_(Signed(t, t.month)),
      closing_(t.closing),
      closingRows_(Group(t.closingRows)),
      closingSignatures_(t.closing ? Signed(t, *t.closing) : Signatures{}),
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

LeagueMerge::Signatures LeagueMerge::Signed(const LeaguePacket& t, LeagueMonth month) {
  Signatures out;
  for (const BoardSignature& g : t.signatures)
    if (g.month == month) out[g.board] = g;
  return out;
}

std::vector<LeagueRow> LeagueMerge::Flat(const Rows& rows, LeagueMonth month, std::vector<BoardSignature>* signatures) {
  std::vector<LeagueRow> out;
  size_t n = 0;
  for (const auto& [board, list] : rows) n += list.size();
  out.reserve(n);
  for (const auto& [board, list] : rows) out.insert(out.end(), list.begin(), list.end());
  std::sort(out.begin(), out.end(), LeagueOrder);
  // Without a signature list the cut has nowhere to note the digests, so rows beyond the bound are
  // just dropped; that does for Close, which takes its champion from the front.
  std::vector<BoardSignature> none;
  CutRows(out, kMaxTablePlayers, month, signatures ? *signatures : none);
  return out;
}

void LeagueMerge::AddSignatures(const Signatures& from, std::vector<BoardSignature>& to) {
  for (const auto& [board, g] : from) to.push_back(g);
}

std::string LeagueMerge::Apply(const LeaguePacket& s) {
  if (s.month > month_) RollTo(s.month);
  Rows* target = nullptr;
  if (s.month == month_) target = &rows_;
  else if (closing_ && s.month == *closing_) target = &closingRows_;
  else return "standings of " + MonthText(s.month) + ", a month the league has closed";
  Signatures& signatures = target == &rows_ ? signatures_ : closingSignatures_;
  if (s.rows.empty()) target->erase(s.from);
  else (*target)[s.from] = s.rows;
  // A signature must match the rows beside it, so an older one goes when the new standings are
  // empty or bring none.
  if (s.rows.empty() || s.signatures.empty()) signatures.erase(s.from);
  else signatures[s.from] = s.signatures.front();
  if (!s.boards.empty()) boards_[s.from] = s.boards.front().name;
  return "";
}

void LeagueMerge::RollTo(LeagueMonth month) {
  if (month <= month_) return;
  // There is room for one closing month. With February closing and March current, a move to April
  // crowns February first, then March becomes the closing month.
  if (closing_) Close();
  closing_ = month_;
  closingRows_ = std::move(rows_);
  // A moved-from map has no promised content, so it is emptied before the new month uses it.
  rows_.clear();
  closingSignatures_ = std::move(signatures_);
  signatures_.clear();
  month_ = month;
}

void LeagueMerge::Close() {
  if (!closing_) return;
  const std::vector<LeagueRow> rows = Flat(closingRows_, *closing_, nullptr);
  // A month nobody played crowns nobody: the last champion stays.
  if (!rows.empty()) {
    const LeagueRow& best = rows.front();
    champion_ = LeagueChampion{*closing_, best.board, best.name, best.score, best.days, best.hands, std::nullopt};
    // The best of the month is the first of its board's signed players: the proof is that
    // board's signature, with the digest of the players after the champion.
    if (auto g = closingSignatures_.find(best.board); g != closingSignatures_.end()) {
      const std::vector<LeagueRow>& own = closingRows_.at(best.board);
      if (!own.empty() && own.front() == best) {
        BoardSignature proof = g->second;
        // With own rows A, B, C and A the champion, the rest becomes the digest of B and C; A's
        // row linked in front of it gives the signed digest again.
        proof.rest = RowsDigest(std::vector<LeagueRow>(own.begin() + 1, own.end()), proof.rest);
        champion_->proof = proof;
      }
    }
    // An equal score leaves the earlier all-time champion in place.
    if (!allTime_ || best.score > allTime_->score) allTime_ = champion_;
    if (history_.empty() || history_.back().month < champion_->month) history_.push_back(*champion_);
    if (history_.size() > kMaxLeagueHistory) history_.erase(history_.begin(), history_.end() - kMaxLeagueHistory);
  }
  closing_.reset();
  closingRows_.clear();
  closingSignatures_.clear();
}

void LeagueMerge::CloseIfDue(LeagueMonth today, int dayOfMonth, int graceDays) {
  if (!closing_) return;
  // With March closing and five grace days, April 5 still leaves it open; April 6 or a date in May
  // closes it.
  if (today > *closing_ + 1 || (today == *closing_ + 1 && dayOfMonth > graceDays)) Close();
}

LeaguePacket LeagueMerge::Table() const {
  LeaguePacket t;
  t.kind = PacketKind::Table;
  t.league = league_;
  t.from = hub_;
  t.month = month_;
  for (const auto& [address, name] : boards_) t.boards.push_back({address, name});
  AddSignatures(signatures_, t.signatures);
  if (closing_) AddSignatures(closingSignatures_, t.signatures);
  // The signatures are in the packet before this call because Flat writes the digests of cut rows
  // into them.
  t.rows = Flat(rows_, month_, &t.signatures);
  t.closing = closing_;
  if (closing_) t.closingRows = Flat(closingRows_, *closing_, &t.signatures);
  t.champion = champion_;
  t.allTime = allTime_;
  t.history = history_;
  return t;
}

}  // namespace kv
