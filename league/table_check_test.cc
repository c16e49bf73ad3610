#include "league/table_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "league/merge.h"
#include "league/testing/league_test.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const FtnAddress kOther{21, 3, 102, 0};

// The hub's table of March as an honest hub sends it: two players of each board, every
// board's rows signed by its own key, and February's champion proved by its board.
class TableCheckTest : public ::testing::Test {
 protected:
  LeaguePacket Honest() const {
    LeaguePacket t;
    t.kind = PacketKind::Table;
    t.league = "KPL";
    t.from = kHub;
    t.month = MonthOf(2026, 3);
    t.sequence = 9;
    t.boards = {{kHub, "Hub"}, {kMember, "Member"}, {kOther, "Other"}};
    int points = 900;
    for (const FtnAddress& b : {kHub, kMember, kOther})
      for (const char* name : {"A", "B"}) t.rows.push_back({b, std::string(name) + b.Text(), FixedPoints::FromPoints(points -= 10), 2, 20});
    std::sort(t.rows.begin(), t.rows.end(), LeagueOrder);
    t.champion = LeagueChampion{MonthOf(2026, 2), kOther, "CHAMP", FixedPoints::FromPoints(5000), 10, 100, std::nullopt};
    t.history = {*t.champion};
    SignBoardsRows(t, [this](const FtnAddress& b) -> const SigningKey& { return KeyOf(b); });
    return t;
  }
  const SigningKey& KeyOf(const FtnAddress& b) const { return b == kHub ? hub_ : b == kMember ? member_ : other_; }
  // As the member 21:3/101 checks it: its own key, its hub's key from its settings.
  TableCheckKeys MemberKeys() const { return {kMember, {member_.Public()}, {{kHub, {hub_.Public()}}}}; }

  static std::vector<std::string> Names(const LeaguePacket& t) {
    std::vector<std::string> out;
    for (const LeagueRow& r : t.rows) out.push_back(r.name);
    return out;
  }

  SigningKey hub_ = NewKey(), member_ = NewKey(), other_ = NewKey();
};

TEST_F(TableCheckTest, AnHonestTableIsShownWhole) {
  const LeaguePacket t = Honest();
  const CheckedTable c = CheckTable(t, MemberKeys());
  EXPECT_EQ(c.table, t);
  EXPECT_FALSE(c.unchecked);
  EXPECT_FALSE(c.ownDiffers);
  EXPECT_TRUE(c.problems.empty());
}

// Whatever a hub changes of a board's rows, that board's rows are not shown (the others are),
// and the board itself sees that its own rows are not as it sent them.
TEST_F(TableCheckTest, RowsTheirBoardDidNotSignAreNotShown) {
  const SigningKey mallory = NewKey();
  // A board's rows as they are, their signature made with a key the hub chose.
  auto resignedByMallory = [&mallory](const FtnAddress& board) {
    return [&mallory, board](LeaguePacket& t) {
      for (BoardSignature& g : t.signatures) {
        if (g.board != board) continue;
        g.key = mallory.Public();
        g.signature = mallory.Sign(Statement(t.league, g));
      }
    };
  };
  const struct {
    const char* what;
    std::function<void(LeaguePacket&)> change;
    FtnAddress board;  // whose rows go
  } cases[] = {
      {"a score raised", [](LeaguePacket& t) { t.rows[5].score.raw += 10000; }, kOther},  // best first: hub, member, other
      {"a player invented",
       [](LeaguePacket& t) { t.rows.push_back({kMember, "INVENTED", FixedPoints::FromPoints(1), 1, 1}); }, kMember},
      {"a player dropped", [](LeaguePacket& t) { t.rows.erase(t.rows.begin() + 1); }, kHub},
      {"a board's signature dropped",
       [](LeaguePacket& t) { t.signatures.erase(t.signatures.begin()); }, kHub},
      {"a board's last player hidden as if cut",
       [](LeaguePacket& t) {
         const LeagueRow last = t.rows[5];
         t.rows.pop_back();
         for (BoardSignature& g : t.signatures)
           if (g.board == kOther) g.rest = RowLink(last, std::string(32, '\0'));
       },
       kOther},
      {"a cut that never was",
       [](LeaguePacket& t) {
         for (BoardSignature& g : t.signatures)
           if (g.board == kOther) g.rest = std::string(32, 'x');
       },
       kOther},
      {"a hub's own key named for a board, rows signed with it", resignedByMallory(kMember), kMember},
      {"the hub's rows signed with another key than its settings list", resignedByMallory(kHub), kHub},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LeaguePacket t = Honest();
    c.change(t);
    const CheckedTable checked = CheckTable(t, MemberKeys());
    for (const LeagueRow& r : checked.table.rows) EXPECT_NE(r.board, c.board) << r.name;
    size_t others = 0;
    for (const LeagueRow& r : t.rows) others += r.board != c.board;
    EXPECT_EQ(checked.table.rows.size(), others);
    ASSERT_EQ(checked.problems.size(), 1u);
    EXPECT_THAT(checked.problems[0], HasSubstr(" of " + c.board.Text() + " in 2026-03 "));
    EXPECT_EQ(checked.ownDiffers, c.board == kMember);
  }
}

TEST_F(TableCheckTest, AChampionIsShownOnlyAsItsBoardSignedIt) {
  LeaguePacket t = Honest();
  t.champion->name = "SOMEONE ELSE";
  t.history[0].score.raw += 1;
  CheckedTable c = CheckTable(t, MemberKeys());
  EXPECT_FALSE(c.table.champion);
  EXPECT_TRUE(c.table.history.empty());
  EXPECT_THAT(c.problems, ElementsAre(HasSubstr("the champion of 2026-02, SOMEONE ELSE of 21:3/102, carries no "
                                                "signature of that board: not shown"),
                                      HasSubstr("the champion of 2026-02, CHAMP of 21:3/102")));
  // Crowned without any proof (a hub crowning anyone, or a month crowned before the update).
  t = Honest();
  t.allTime = LeagueChampion{MonthOf(2025, 1), kMember, "NOBODY", FixedPoints::FromPoints(99999)};
  c = CheckTable(t, MemberKeys());
  EXPECT_FALSE(c.table.allTime);
  EXPECT_TRUE(c.ownDiffers) << "crowned for this board, which never signed it";
  EXPECT_TRUE(c.table.champion);
}

TEST_F(TableCheckTest, ATableOfVersion2IsShownAsItIsAndMarkedUnchecked) {
  LeaguePacket t = Honest();
  t.version = 2;
  t.signatures.clear();
  t.rows[0].score.raw += 1;
  const CheckedTable c = CheckTable(t, MemberKeys());
  EXPECT_TRUE(c.unchecked);
  EXPECT_EQ(c.table, t);
  EXPECT_TRUE(c.problems.empty());
}

// The hub's merge keeps what each board signed, and crowns with the champion's board's proof.
TEST_F(TableCheckTest, TheHubsMergeCarriesEveryBoardsSignatureAndProvesItsChampion) {
  LeaguePacket start;
  start.kind = PacketKind::Table;
  start.league = "KPL";
  start.from = kHub;
  start.month = MonthOf(2026, 3);
  LeagueMerge merge(start);
  for (const FtnAddress& b : {kMember, kOther}) {
    LeaguePacket s;
    s.league = "KPL";
    s.from = b;
    s.month = MonthOf(2026, 3);
    s.sequence = 5;
    s.limits = BoardLimits{};
    s.boards = {{b, "Board"}};
    s.rows = {{b, "TOP" + b.Text(), FixedPoints::FromPoints(b == kMember ? 700 : 600), 2, 20},
              {b, "LOW" + b.Text(), FixedPoints::FromPoints(b == kMember ? 100 : 50), 1, 10}};
    s.signatures = {SignStandings(s, KeyOf(b))};
    EXPECT_EQ(merge.Apply(s), "");
  }
  LeaguePacket table = merge.Table();
  EXPECT_TRUE(CheckTable(table, MemberKeys()).problems.empty());
  // Rows cut where no bound made the hub cut them are not shown: the digest could hide any.
  CutRows(table.rows, 2, table.month, table.signatures);
  CheckedTable cut = CheckTable(table, MemberKeys());
  EXPECT_THAT(cut.problems, ElementsAre(HasSubstr("players of 21:3/101 in 2026-03 are cut short (players of that "
                                                  "board left out) in a table that is not full"),
                                        HasSubstr("players of 21:3/102 in 2026-03 are cut short")));
  merge.RollTo(MonthOf(2026, 4));
  merge.Close();
  table = merge.Table();
  ASSERT_TRUE(table.champion);
  EXPECT_EQ(table.champion->name, "TOP21:3/101");
  table.sequence = 10;
  const DecodeResult back = DecodeUnsigned(EncodeUnsigned(table));
  ASSERT_TRUE(back.packet) << back.error;
  EXPECT_EQ(*back.packet, table);
  const CheckedTable crowned = CheckTable(*back.packet, MemberKeys());
  EXPECT_TRUE(crowned.problems.empty());
  ASSERT_TRUE(crowned.table.champion);
  EXPECT_EQ(crowned.table.history.size(), 1u);
}

}  // namespace
}  // namespace kv
