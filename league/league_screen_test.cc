/*
 * Runs ShowLeagueTable for a caller on a fake line, then reads the cells left on the local
 * console. The fixture makes a fresh temporary directory current, and the screen code finds the
 * table and state files there. Keys are typed before the call, because the call itself reads them
 * before it returns. Tests that need a table write one signed with both boards' keys, and one of
 * them then alters its text so that signatures no longer fit.
 */
#include "league/league_screen.h"

#include <gtest/gtest.h>

#include <fstream>

#include "door/testing/fake_line_session.h"
#include "league/league_paths.h"
#include "league/league_state.h"
#include "league/testing/league_test.h"
#include "platform/clock.h"
#include "platform/testing/console_cells.h"
#include "platform/testing/temp_dir.h"

namespace kv {
namespace {


// The league table drawn for a caller on a line, in a game directory holding the table;
// the tests read what the local console shows.
class LeagueScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line = AttachFakeLine(s);
    s.time.sessionStart = static_cast<int32_t>(SecondsSinceMidnight());
    s.time.sessionEnd = s.time.sessionStart + 3600;
    s.time.lastShownMinutes = 59;
    settings.league = "KPL";
    settings.address = kMember;
    settings.hub = kHub;
  }

  // Odd players belong to the hub and even ones to the member, with 1000 - i points, so the rows
  // are already in falling order: PLAYER 1 has 999, PLAYER 2 has 998. Each board's rows are signed
  // with that board's own key.
  void WriteTable(size_t players) {
    LeaguePacket t;
    t.kind = PacketKind::Table;
    t.league = "KPL";
    t.from = kHub;
    t.month = MonthOf(2026, 3);
    t.sequence = 1;
    t.boards = {{kHub, "Hub Board"}, {kMember, "Member Board"}};
    for (size_t i = 1; i <= players; ++i)
      t.rows.push_back({i % 2 ? kHub : kMember, "PLAYER " + std::to_string(i),
                        FixedPoints::FromPoints(static_cast<int64_t>(1000 - i)), 3, 30});
    t.champion = LeagueChampion{MonthOf(2026, 2), kHub, "ANN", FixedPoints::FromPoints(312)};
    SignBoardsRows(t, [this](const FtnAddress& board) -> const SigningKey& { return board == kHub ? hubKey : memberKey; });
    std::ofstream(std::string(kLeagueTableFile), std::ios::binary) << EncodeUnsigned(t);
  }

  std::string Text(int row, int from, int count) { return ConsoleText(s.display.console, row, from, count); }
  std::string Row(int row) { return Text(row, 1, 80); }
  uint8_t Fg(int row, int col) { return ConsoleFg(s.display.console, row, col); }
  uint8_t Bg(int row, int col) { return ConsoleBg(s.display.console, row, col); }

  // The order of these two matters: here_ needs the path of tmp_, and members are destroyed in
  // reverse, so here_ goes before the directory does.
  ScopedTempDir tmp_{"kv_league_screen"};
  ScopedCurrentDir here_{tmp_.Path()};
  DoorSession s;
  FakeLine* line = nullptr;
  LeagueSettings settings;
  SigningKey hubKey = NewKey(), memberKey = NewKey();
};

TEST_F(LeagueScreenTest, BeforeTheFirstTableTheScreenSaysSo) {
  line->Type("x");
  ShowLeagueTable(s, settings, "JOHN");
  // The title has 29 characters, and Centred puts it at (80 - 29) / 2 = 25.
  EXPECT_EQ(Text(1, 25, 29), "- Kestovan Poker League KPL -");
  EXPECT_EQ(Text(10, 4, 47), "The league table has not come from the hub yet.");
  EXPECT_EQ(Text(2, 2, 78), std::string(78, '\xDF'));
  EXPECT_EQ(Text(20, 2, 78), std::string(78, '\xDF'));
  EXPECT_EQ(Text(21, 26, 28), std::string(28, ' '));  // the closing prompt is wiped after the key
  EXPECT_TRUE(line->incoming.empty());
}

TEST_F(LeagueScreenTest, OnTheHubBeforeItsFirstRunTheScreenSaysTheRunMakesTheTable) {
  settings.hub.reset();
  settings.address = kHub;
  settings.members = {kMember};
  line->Type("x");
  ShowLeagueTable(s, settings, "JOHN");
  EXPECT_EQ(Text(10, 4, 69), "This board is the league's hub: its first league run makes the table.");
}

TEST_F(LeagueScreenTest, RowsShowTheirColumnsInTheirColoursAndTheCallersOwnLineIsMarked) {
  // The own line needs both board and name to match: PLAYER 2 is an even player, so its board is
  // kMember, the address in the settings.
  WriteTable(3);
  line->Type("x");
  ShowLeagueTable(s, settings, "player 2 ");  // the caller's name as the game holds it
  EXPECT_EQ(Text(1, 19, 41), "- Kestovan Poker League KPL, March 2026 -");
  EXPECT_NE(Row(5).find("League Champion of February 2026 is ANN of Hub Board with 312"), std::string::npos);
  EXPECT_EQ(Row(7), "    Rank    Players              Board                   Total    Days   Hands  ");
  EXPECT_EQ(Row(10).substr(0, 79),
            "     1.    PLAYER 1              Hub Board                  999       3      30");
  EXPECT_EQ(Row(11).substr(0, 79),
            " >>  2.    PLAYER 2              Member Board               998       3      30");
  // One screen column inside each part of a row, with the colour number ShowRow gives that part;
  // the same columns on the own line must all be 14 on 1.
  const struct {
    int col;
    uint8_t fg;
  } columns[] = {{6, 15}, {12, 11}, {34, 13}, {58, 15}, {69, 12}, {77, 14}};
  for (const auto& c : columns) {
    EXPECT_EQ(Fg(10, c.col), c.fg) << c.col;
    EXPECT_EQ(Bg(10, c.col), 0) << c.col;
    EXPECT_EQ(Fg(11, c.col), 14) << c.col;  // the own line: yellow on blue
    EXPECT_EQ(Bg(11, c.col), 1) << c.col;
  }
  EXPECT_EQ(Bg(11, 80), 0) << "the blue ends with the row's text";
  EXPECT_EQ(Row(12).substr(0, 20), "     3.    PLAYER 3 ");
}

TEST_F(LeagueScreenTest, TenRowsToAPageAndAbortEndsTheTable) {
  WriteTable(25);
  // The first key passes the prompt after row 10, the second aborts at the one after row 20. Rows
  // 21 to 25 are not drawn, and page two stays on the console with its prompt.
  line->Type("cA");
  ShowLeagueTable(s, settings, "NOBODY");
  EXPECT_EQ(Text(10, 1, 22), "    11.    PLAYER 11  ");
  EXPECT_EQ(Text(19, 1, 22), "    20.    PLAYER 20  ");
  EXPECT_EQ(Text(21, 26, 28), "*** [C]ontinue   [A]bort ***");
  EXPECT_EQ(line->Take().find("Press any key to continue..."), std::string::npos);
  EXPECT_TRUE(line->incoming.empty());
}

// What the table holds that no board signed is not shown, a table of a hub not yet updated is
// marked unchecked, and this board's own rows shown otherwise than it sent them are said so.
TEST_F(LeagueScreenTest, OnlyRowsTheirBoardsSignedAreShownAndWhatCannotBeCheckedIsSaid) {
  // The hub's key comes from the settings, this board's own from the state file, so the check does
  // not rest on the keys the table names.
  settings.keys[kHub] = {hubKey.Public()};
  LeagueState state;
  state.keys[kMember] = memberKey.Public();
  std::ofstream(std::string(kLeagueStateFile), std::ios::binary) << state.Text();
  WriteTable(3);
  // 998 points stand in the text as 9980000. If that text is not found, replace throws and the
  // test fails instead of passing on an unaltered table.
  std::string table = EncodeUnsigned(*DecodeUnsigned(FileBytes(kLeagueTableFile)).packet);
  // The hub raises this board's PLAYER 2 and invents a player for it.
  table.replace(table.find("9980000"), 7, "9990000");
  table.replace(table.find("end\n"), 4, "player 21:3/101 1 1 1 INVENTED\nend\n");
  std::ofstream(std::string(kLeagueTableFile), std::ios::binary) << table;
  line->Type("x");
  ShowLeagueTable(s, settings, "NOBODY");
  EXPECT_EQ(Row(10).substr(0, 20), "     1.    PLAYER 1 ");
  // PLAYER 2 is dropped because its signature covers 998, not 999; ranks count the rows that
  // remain, so PLAYER 3 moves up to second.
  EXPECT_EQ(Row(11).substr(0, 20), "     2.    PLAYER 3 ");
  EXPECT_EQ(Row(12).substr(0, 20), std::string(20, ' '));
  EXPECT_EQ(Text(23, 2, 76), "The hub's table shows this board's rows otherwise than this board sent them.");
  EXPECT_EQ(Text(22, 2, 10), std::string(10, ' '));
  // A table of version 2: shown as it is, marked.
  LeaguePacket old = *DecodeUnsigned(table).packet;
  old.version = 2;
  std::ofstream(std::string(kLeagueTableFile), std::ios::binary) << EncodeUnsigned(old);
  // The first call used up its key, so the second needs another.
  line->Type("x");
  ShowLeagueTable(s, settings, "NOBODY");
  EXPECT_EQ(Row(12).substr(0, 20), "     3.    PLAYER 3 ");
  EXPECT_EQ(Text(22, 2, 65), "Unchecked: the hub has not been updated, no row could be checked.");
}

TEST_F(LeagueScreenTest, ADamagedTableIsShownAsNoTable) {
  std::ofstream(std::string(kLeagueTableFile), std::ios::binary) << "KESTOVAN LEAGUE 2\nleague KPL\n";
  line->Type("x");
  ShowLeagueTable(s, settings, "JOHN");
  EXPECT_EQ(Text(10, 4, 47), "The league table has not come from the hub yet.");
  // No settings file exists here, so this call goes by default settings and still yields no table.
  EXPECT_FALSE(ReadLeagueTable());
}

}  // namespace
}  // namespace kv
