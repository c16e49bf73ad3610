#include "league/packet.h"

#include <gtest/gtest.h>

#include "platform/testing/test_name.h"

namespace kv {
namespace {

constexpr const char* kKey = "the league key, long enough";

FtnAddress Addr(const char* text) { return *ParseFtnAddress(text); }

LeaguePacket Standings() {
  LeaguePacket p;
  p.league = "KPL";
  p.from = Addr("21:3/101");
  p.month = MonthOf(2026, 12);
  p.sequence = 1798200000000;
  p.created = 1798200000;
  p.boards = {{p.from, "Harbour Light BBS"}};
  p.rows = {{p.from, "JOE BLOGGS", FixedPoints::FromPoints(215), 3, 45},
            {p.from, "ANN", FixedPoints{-12345}, 1, 2}};
  return p;
}

LeaguePacket Table() {
  LeaguePacket t;
  t.kind = PacketKind::Table;
  t.league = "KPL";
  t.from = Addr("21:3/100");
  t.month = MonthOf(2027, 1);
  t.sequence = 42;
  t.created = 7;
  t.boards = {{Addr("21:3/100"), "Hub"}, {Addr("21:3/101.4"), "Point"}};
  t.rows = {{Addr("21:3/101.4"), "A", FixedPoints::FromPoints(1), 1, 1}};
  t.closing = MonthOf(2026, 12);
  t.closingRows = {{Addr("21:3/100"), "B", FixedPoints::FromPoints(2), 31, 930}};
  t.champion = LeagueChampion{MonthOf(2026, 11), Addr("21:3/100"), "C", FixedPoints::FromPoints(3)};
  t.allTime = LeagueChampion{MonthOf(2025, 1), Addr("21:3/101"), "D", FixedPoints::FromPoints(4)};
  return t;
}

TEST(PacketTest, StandingsAndTablesComeBackAsTheyWent) {
  for (const LeaguePacket& p : {Standings(), Table()}) {
    const std::string bytes = EncodePacket(p, kKey);
    DecodeResult d = DecodePacket(bytes, kKey);
    ASSERT_TRUE(d.packet) << d.error << "\n" << bytes;
    EXPECT_EQ(*d.packet, p);
  }
}

TEST(PacketTest, TheLayoutIsVersionedTextSignedAtTheEnd) {
  const std::string bytes = EncodePacket(Standings(), kKey);
  EXPECT_EQ(bytes.substr(0, bytes.find("hmac ")),
            "KESTOVAN LEAGUE 1\nleague KPL\nkind standings\nfrom 21:3/101\nmonth 2026-12\n"
            "sequence 1798200000000\ncreated 1798200000\nboard 21:3/101 Harbour%20Light%20BBS\n"
            "player 21:3/101 2150000 3 45 JOE%20BLOGGS\nplayer 21:3/101 -12345 1 2 ANN\nend\n");
  EXPECT_EQ(bytes.size(), bytes.find("hmac ") + 5 + 64 + 1);
}

TEST(PacketTest, AnyChangedByteOrAnotherKeyBreaksTheSignature) {
  const std::string bytes = EncodePacket(Standings(), kKey);
  EXPECT_EQ(DecodePacket(bytes, "another key, long enough").error,
            "bad signature (another key, or changed on the way)");
  for (size_t i = 0; i + 1 < bytes.size(); i += 7) {
    std::string changed = bytes;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(DecodePacket(changed, kKey).packet) << "byte " << i;
  }
}

TEST(PacketTest, APacketCutAtAnyLengthIsRefused) {
  const std::string bytes = EncodePacket(Table(), kKey);
  for (size_t n = 0; n < bytes.size(); ++n) {
    DecodeResult d = DecodePacket(std::string_view(bytes).substr(0, n), kKey);
    EXPECT_FALSE(d.packet) << "cut at " << n;
    EXPECT_FALSE(d.error.empty());
  }
}

TEST(PacketTest, RemoteNamesArriveAsPrintableTextOnly) {
  LeaguePacket p = Standings();
  p.rows[0].name = "EVIL\x1b[2J\x07\x9b" "1;31m\x7f";
  p.boards[0].name = "Board\r\nName";
  DecodeResult d = DecodePacket(EncodePacket(p, kKey), kKey);
  ASSERT_TRUE(d.packet) << d.error;
  EXPECT_EQ(d.packet->rows[0].name, "EVIL?[2J??1;31m?");
  EXPECT_EQ(d.packet->boards[0].name, "Board??Name");
  EXPECT_EQ(RemoteName("%41%4"), "A%4");
  EXPECT_EQ(RemoteName("  padded  "), "padded");
  EXPECT_EQ(RemoteName(std::string(40, 'X')), std::string(30, 'X'));
}

// Packets signed with the right key but wrong inside: each is refused with its reason.
struct BadPacket {
  const char* what;
  std::string (*change)(std::string);
  const char* error;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

void PrintTo(const BadPacket& p, std::ostream* os) { *os << p.what; }

class PacketLayoutTest : public ::testing::TestWithParam<BadPacket> {};

TEST_P(PacketLayoutTest, IsRefused) {
  std::string text = EncodePacket(Standings(), kKey);
  text = GetParam().change(text.substr(0, text.find("hmac ")));
  DecodeResult d = DecodePacket(text + "hmac " + HmacHex(kKey, text) + "\n", kKey);
  EXPECT_FALSE(d.packet);
  EXPECT_EQ(d.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, PacketLayoutTest,
    ::testing::Values(
        BadPacket{"version", [](std::string t) { return Replace(t, "LEAGUE 1", "LEAGUE 2"); },
                  "packet version 2 is not known here"},
        BadPacket{"magic", [](std::string t) { return Replace(t, "KESTOVAN", "KESTOVAM"); }, "not a league packet"},
        BadPacket{"no end", [](std::string t) { return Replace(t, "end\n", ""); }, "truncated (no end line)"},
        BadPacket{"other board's player",
                  [](std::string t) { return Replace(t, "player 21:3/101 -", "player 21:3/102 -"); },
                  "a player of another board in a board's standings"},
        BadPacket{"days", [](std::string t) { return Replace(t, " 3 45 ", " 32 45 "); }, "a player line has a bad day count"},
        BadPacket{"score", [](std::string t) { return Replace(t, "2150000", "21x0000"); }, "a player line has a bad score"},
        BadPacket{"empty name", [](std::string t) { return Replace(t, "ANN", "%20"); }, "a player line has no name"},
        BadPacket{"month", [](std::string t) { return Replace(t, "2026-12", "2026-13"); }, "a bad month"},
        BadPacket{"twice", [](std::string t) { return Replace(t, "league KPL\n", "league KPL\nleague KPL\n"); },
                  "\"league\" is given twice"},
        BadPacket{"unknown", [](std::string t) { return Replace(t, "end\n", "shell rm\nend\n"); },
                  "an unknown line \"shell\""},
        BadPacket{"header", [](std::string t) { return Replace(t, "created 1798200000\n", ""); },
                  "a header line is missing"},
        BadPacket{"sequence 0", [](std::string t) { return Replace(t, "sequence 1798200000000", "sequence 0"); },
                  "a bad sequence number"},
        BadPacket{"table lines", [](std::string t) { return Replace(t, "end\n", "closing 2026-11\nend\n"); },
                  "table lines in a board's standings"}),
    [](const ::testing::TestParamInfo<BadPacket>& info) { return TestNameOf(info.param.what); });

TEST(PacketTest, ABoardsStandingsHoldAtMostOneScoreFileOfPlayers) {
  LeaguePacket p = Standings();
  p.rows.assign(kMaxStandingsPlayers + 1, p.rows[0]);
  EXPECT_EQ(DecodePacket(EncodePacket(p, kKey), kKey).error, "too many players for one board");
  EXPECT_EQ(DecodePacket(std::string(kMaxPacketBytes + 1, 'x'), kKey).error, "larger than 16777216 bytes");
}

TEST(PacketTest, TheTableOrdersByScoreThenNameThenBoard) {
  std::vector<LeagueRow> rows = {{Addr("21:3/102"), "BOB", FixedPoints::FromPoints(5), 1, 1},
                                 {Addr("21:3/101"), "BOB", FixedPoints::FromPoints(5), 1, 1},
                                 {Addr("21:3/100"), "ANN", FixedPoints::FromPoints(5), 1, 1},
                                 {Addr("21:3/100"), "ZED", FixedPoints::FromPoints(9), 1, 1}};
  std::sort(rows.begin(), rows.end(), LeagueOrder);
  EXPECT_EQ(rows[0].name, "ZED");
  EXPECT_EQ(rows[1].name, "ANN");
  EXPECT_EQ(rows[2].board, Addr("21:3/101"));
  EXPECT_EQ(rows[3].board, Addr("21:3/102"));
}

TEST(PacketTest, MonthsCountOnAcrossYears) {
  EXPECT_EQ(MonthOf(2026, 12) + 1, MonthOf(2027, 1));
  EXPECT_EQ(MonthText(MonthOf(2027, 1)), "2027-01");
  EXPECT_EQ(ParseMonth("2027-01"), MonthOf(2027, 1));
  EXPECT_FALSE(ParseMonth("2027-1"));
  EXPECT_FALSE(ParseMonth("2027-00"));
}

TEST(FtnAddressTest, TheOutboundPlaceOfAnAddress) {
  EXPECT_EQ(BsoPlaceFor("/spool/out/", 21, Addr("21:3/100")).folder, "/spool/out");
  EXPECT_EQ(BsoPlaceFor("/spool/out", 21, Addr("21:3/100")).base, "00030064");
  EXPECT_EQ(BsoPlaceFor("/spool/out", 21, Addr("2:5020/1042")).folder, "/spool/out.002");
  EXPECT_EQ(BsoPlaceFor("/spool/out", 21, Addr("2:5020/1042")).base, "139c0412");
  BsoPlace point = BsoPlaceFor("/spool/out", 21, Addr("21:3/100.5"));
  EXPECT_EQ(point.folder, "/spool/out/00030064.pnt");
  EXPECT_EQ(point.base, "00000005");
}

}  // namespace
}  // namespace kv
