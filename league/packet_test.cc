/*
 * Checks that league packets survive encoding and decoding unchanged, and that cut, changed or
 * wrongly ordered ones are refused with the expected reason. Standings and Table build packets of
 * version 2, Standings3 and Table3 raise them to version 3, and the tests alter either the packet
 * or its encoded text. Text altered after encoding is signed again before it goes to DecodePacket
 * wherever a rule of the parser is under test, since a signature that fails would answer first.
 * The two key pairs are shared, so a signature made in one helper can be verified in another test.
 */
#include "league/packet.h"
#include "league/table_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/testing/test_name.h"

namespace kv {
namespace {

// Keys made once for all the tests of this file.
const SigningKey& Key() {
  // The lambda runs on the first call only. Later calls return the same pair, so what one call
  // signs verifies against the public key of another.
  static const SigningKey key = [] {
    std::string error;
    return SigningKey::Generate(error);
  }();
  return key;
}
// A second pair, distinct from Key(): it stands for a key that is not the sender's, and in Table3
// it is the point's own key.
const SigningKey& OtherKey() {
  static const SigningKey key = [] {
    std::string error;
    return SigningKey::Generate(error);
  }();
  return key;
}

// The result is dereferenced unchecked, so the text must be an address that ParseFtnAddress
// accepts.
FtnAddress Addr(const char* text) { return *ParseFtnAddress(text); }

// A packet's text (everything before its signature line) signed anew, so that a changed or
// cut text reaches the parser instead of failing the signature.
std::string SignedAnew(const std::string& text) { return text + "signature " + Base64(Key().Sign(text)) + "\n"; }

// Standings and a table of version 2 (what a hub not yet updated reads and writes); those of
// version 3 follow below.
LeaguePacket Standings() {
  LeaguePacket p;
  p.version = 2;
  p.league = "KPL";
  p.from = Addr("21:3/101");
  p.month = MonthOf(2026, 12);
  // The sequence is the creation time in milliseconds: 1798200000 seconds x 1000.
  p.sequence = 1798200000000;
  p.created = 1798200000;
  // Twelve hands a day and three extra days. Standings of version 2 without limits are refused, as
  // the "no limits" case below shows.
  p.limits = BoardLimits{12, 3};
  p.boards = {{p.from, "Harbour Light BBS"}};
  // Scores are held x 10,000: 215 points are written as 2150000, and the raw -12345 is -1.2345
  // points. The rows stand best first, which version 3 insists on.
  p.rows = {{p.from, "JOE BLOGGS", FixedPoints::FromPoints(215), 3, 45},
            {p.from, "ANN", FixedPoints{-12345}, 1, 2}};
  return p;
}

// The hub's table for January 2027 while December 2026 is still closing. It fills the optional
// parts too (closing month, champion, all-time champion, history), so a round trip covers their
// lines. It has no limits, because a table with a limits line is refused.
LeaguePacket Table() {
  LeaguePacket t;
  t.version = 2;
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
  // Oldest month first: 2025-01, 2026-10, 2026-11. The first and last entries are the all-time
  // champion and the latest champion themselves, which Table3 relies on when it matches them by
  // month.
  t.history = {*t.allTime, LeagueChampion{MonthOf(2026, 10), Addr("21:3/100"), "E F", FixedPoints::FromPoints(5)},
               *t.champion};
  return t;
}

// One packet of each kind goes out and back by each way of reading. The comparison is of whole
// packets, so a field lost by the encoder or the parser shows up here.
TEST(PacketTest, StandingsAndTablesComeBackAsTheyWent) {
  for (const LeaguePacket& p : {Standings(), Table()}) {
    const std::string bytes = EncodePacket(p, Key());
    DecodeResult d = DecodePacket(bytes, Key().Public());
    ASSERT_TRUE(d.packet) << d.error << "\n" << bytes;
    EXPECT_EQ(*d.packet, p);
    // The board's own files: the same without a signature, signed, or unsigned.
    EXPECT_EQ(DecodeUnsigned(bytes).packet, p);
    EXPECT_EQ(DecodeUnsigned(EncodeUnsigned(p)).packet, p);
    std::string error;
    // The head is read without a key: it tells who claims to have sent the packet and of what kind
    // it is, before any signature has been checked.
    std::optional<PacketHead> head = ReadPacketHead(bytes, error);
    ASSERT_TRUE(head) << error;
    EXPECT_EQ(head->from, p.from);
    EXPECT_EQ(head->kind, p.kind);
  }
}

TEST(PacketTest, TheLayoutIsVersionedTextSignedAtTheEnd) {
  const std::string bytes = EncodePacket(Standings(), Key());
  const std::string body =
      "KESTOVAN LEAGUE 2\nleague KPL\nkind standings\nfrom 21:3/101\nmonth 2026-12\n"
      "sequence 1798200000000\ncreated 1798200000\nlimits 12 3\nboard 21:3/101 Harbour%20Light%20BBS\n"
      "player 21:3/101 2150000 3 45 JOE%20BLOGGS\nplayer 21:3/101 -12345 1 2 ANN\nend\n";
  // An assertion rather than an expectation, because the offsets below count from the end of this
  // body.
  ASSERT_EQ(bytes.substr(0, body.size()), body);
  // The last line: "signature ", the base64 of the 64 bytes of the Ed25519 signature of the
  // body, a line end.
  ASSERT_EQ(bytes.size(), body.size() + 10 + 88 + 1);
  EXPECT_EQ(bytes.substr(body.size(), 10), "signature ");
  // 64 bytes make 22 groups of three, the last one short, so 22 x 4 = 88 characters ending in
  // "==".
  std::optional<std::string> sig = FromBase64(bytes.substr(body.size() + 10, 88));
  ASSERT_TRUE(sig);
  EXPECT_TRUE(VerifySignature(Key().Public(), body, *sig));
  EXPECT_EQ(bytes.back(), '\n');
}

TEST(PacketTest, AnyChangedByteOrAnotherKeyBreaksTheSignature) {
  const std::string bytes = EncodePacket(Standings(), Key());
  EXPECT_EQ(DecodePacket(bytes, OtherKey().Public()).error,
            "bad signature (not signed with the key listed for the sender, or changed on the way)");
  // Every seventh byte is tried, which reaches the body as well as the signature line. The bound i
  // + 1 leaves out the final line end.
  for (size_t i = 0; i + 1 < bytes.size(); i += 7) {
    std::string changed = bytes;
    // Flipping the lowest bit gives a different byte whatever the byte was.
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(DecodePacket(changed, Key().Public()).packet) << "byte " << i;
  }
  // The signature's last character holds four unused bits: set, it is another way of
  // writing the same signature, and refused.
  std::string other = bytes;
  const size_t last = other.size() - 4;  // before "==\n"
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // A character's place in the alphabet is its six-bit value, so ^ 1 changes only the lowest bit.
  // The 86 characters before "==" hold 516 bits for a signature of 512, which leaves that bit
  // unused.
  other[last] = kAlphabet[kAlphabet.find(other[last]) ^ 1];
  // Both spellings decode to the same bytes, so the refusal on the next line can only come from
  // the spelling.
  EXPECT_EQ(FromBase64(other.substr(other.size() - 89, 88)), FromBase64(bytes.substr(bytes.size() - 89, 88)));
  EXPECT_FALSE(DecodePacket(other, Key().Public()).packet);
}

TEST(PacketTest, AVersion1PacketIsRefusedAndNamedSo) {
  const std::string v1 = "KESTOVAN LEAGUE 1\nleague KPL\nkind standings\nfrom 21:3/101\nmonth 2026-12\n"
                         "sequence 5\ncreated 1\nboard 21:3/101 B\nend\nhmac " + std::string(64, 'a') + "\n";
  DecodeResult d = DecodePacket(v1, Key().Public());
  EXPECT_FALSE(d.packet);
  // rfind with position 0 tests for a prefix: it returns 0 only when the error starts with this
  // text.
  EXPECT_EQ(d.error.rfind("version 1 packet: signed with the shared key of earlier versions", 0), 0u) << d.error;
  EXPECT_THAT(d.error, ::testing::HasSubstr("re-key"));
  // This board's own files of earlier versions are still read.
  DecodeResult own = DecodeUnsigned(v1);
  // DecodeUnsigned takes the packet although the hmac line is only a filler of 64 letters: this
  // way of reading does not depend on that line being right.
  ASSERT_TRUE(own.packet) << own.error;
  EXPECT_EQ(own.packet->boards[0].name, "B");
}

TEST(PacketTest, APacketCutAtAnyLengthIsRefused) {
  const std::string bytes = EncodePacket(Table(), Key());
  // The loop stops one short of the full size, so the mildest cut drops only the last line end,
  // and that is refused too.
  for (size_t n = 0; n < bytes.size(); ++n) {
    DecodeResult d = DecodePacket(std::string_view(bytes).substr(0, n), Key().Public());
    EXPECT_FALSE(d.packet) << "cut at " << n;
    EXPECT_FALSE(d.error.empty());
  }
  // Cut and signed again: the parser itself refuses every text short of its end line.
  const std::string text = EncodeUnsigned(Table());
  // Here n also reaches the text that has "end" but not its line end. The signature holds for each
  // of these texts, so an error that speaks of a bad signature would mean the parser was never
  // asked.
  for (size_t n = 0; n < text.size(); ++n) {
    DecodeResult d = DecodePacket(SignedAnew(text.substr(0, n)), Key().Public());
    EXPECT_FALSE(d.packet) << "signed cut at " << n;
    EXPECT_EQ(d.error.find("bad signature"), std::string::npos) << "signed cut at " << n << ": " << d.error;
  }
}

TEST(PacketTest, RemoteNamesArriveAsPrintableTextOnly) {
  LeaguePacket p = Standings();
  // The literal is split after \x9b because a hex escape takes in as many hex digits as follow,
  // and the 1 would become part of it.
  p.rows[0].name = "EVIL\x1b[2J\x07\x9b" "1;31m\x7f";
  p.boards[0].name = "Board\r\nName";
  DecodeResult d = DecodePacket(EncodePacket(p, Key()), Key().Public());
  ASSERT_TRUE(d.packet) << d.error;
  // Each control byte becomes one "?", the one above 0x7f included, while the printable rest of
  // the escape sequence stays as harmless text.
  EXPECT_EQ(d.packet->rows[0].name, "EVIL?[2J??1;31m?");
  EXPECT_EQ(d.packet->boards[0].name, "Board??Name");
  // "%41" is a whole escape and becomes "A"; "%4" lacks a digit and stays as it is.
  EXPECT_EQ(RemoteName("%41%4"), "A%4");
  EXPECT_EQ(RemoteName("  padded  "), "padded");
  // Names are cut at 30 characters rather than refused.
  EXPECT_EQ(RemoteName(std::string(40, 'X')), std::string(30, 'X'));
}

// Packets signed with the right key but wrong inside: each is refused with its reason.
struct BadPacket {
  // Names the case, both in failure messages and, through TestNameOf, in the test's name, so it
  // must differ from case to case.
  const char* what;
  // A plain function pointer, so the lambdas given here cannot capture anything.
  std::string (*change)(std::string);
  // The whole error text, compared for equality: rewording a message in the parser means changing
  // it here as well.
  const char* error;
  // True when the change applies to the text of Table() instead of Standings().
  bool table = false;
};

// Changes the first occurrence only. When the text sought is absent, find gives npos and replace
// throws std::out_of_range, so a case that no longer fits the layout fails instead of testing
// unchanged text.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// GoogleTest finds this by argument type and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const BadPacket& p, std::ostream* os) { *os << p.what; }

class PacketLayoutTest : public ::testing::TestWithParam<BadPacket> {};

// The change is made to the unsigned text and the result is then signed, so the error compared is
// the parser's own.
TEST_P(PacketLayoutTest, IsRefused) {
  std::string text = GetParam().change(EncodeUnsigned(GetParam().table ? Table() : Standings()));
  DecodeResult d = DecodePacket(SignedAnew(text), Key().Public());
  EXPECT_FALSE(d.packet);
  EXPECT_EQ(d.error, GetParam().error);
}

// Each case breaks one rule in an otherwise good packet. In "history order" 2025-01 becomes
// 2026-10, which the second entry already has, so equal months are refused as well as falling
// ones. In "other board's player" the trailing " -" picks out the second player, whose score is
// negative. In "empty name" the "%20" decodes to a blank, and trimming leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Packets, PacketLayoutTest,
    ::testing::Values(
        BadPacket{"version", [](std::string t) { return Replace(t, "LEAGUE 2", "LEAGUE 4"); },
                  "packet version 4 is not known here"},
        BadPacket{"sender late", [](std::string t) { return Replace(t, "kind standings\nfrom 21:3/101\n", "from 21:3/101\nkind standings\n"); },
                  "a damaged header (league, kind and sender on lines 2 to 4)"},
        BadPacket{"no limits", [](std::string t) { return Replace(t, "limits 12 3\n", ""); },
                  "no limits line in a board's standings"},
        BadPacket{"limits", [](std::string t) { return Replace(t, "limits 12 3\n", "limits 9 3\n"); }, "a bad limits line"},
        BadPacket{"extra days", [](std::string t) { return Replace(t, "limits 12 3\n", "limits 12 32\n"); }, "a bad limits line"},
        BadPacket{"limits in a table", [](std::string t) { return Replace(t, "created 7\n", "created 7\nlimits 10 0\n"); },
                  "a board's limits in a table", true},
        BadPacket{"history order", [](std::string t) { return Replace(t, "history 2025-01", "history 2026-10"); },
                  "the champions' months are not oldest first", true},
        BadPacket{"history in standings", [](std::string t) { return Replace(t, "end\n", "history 2026-10 21:3/101 1 A\nend\n"); },
                  "table lines in a board's standings"},
        BadPacket{"magic", [](std::string t) { return Replace(t, "KESTOVAN", "KESTOVAM"); }, "not a league packet"},
        BadPacket{"no end", [](std::string t) { return Replace(t, "end\n", ""); }, "truncated (no end line)"},
        BadPacket{"other board's player",
                  [](std::string t) { return Replace(t, "player 21:3/101 -", "player 21:3/102 -"); },
                  "a player of another board in a board's standings"},
        BadPacket{"days", [](std::string t) { return Replace(t, " 3 45 ", " 32 45 "); }, "a player line has a bad day count"},
        BadPacket{"score", [](std::string t) { return Replace(t, "2150000", "21x0000"); }, "a player line has a bad score"},
        BadPacket{"empty name", [](std::string t) { return Replace(t, "ANN", "%20"); }, "a player line has no name"},
        BadPacket{"month", [](std::string t) { return Replace(t, "2026-12", "2026-13"); }, "a bad month"},
        BadPacket{"twice", [](std::string t) { return Replace(t, "month 2026-12\n", "month 2026-12\nleague KPL\n"); },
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
  EXPECT_EQ(DecodePacket(EncodePacket(p, Key()), Key().Public()).error, "too many players for one board");
  // These bytes are no league packet at all, yet the size is what gets reported: it is checked
  // before the content is looked at.
  EXPECT_EQ(DecodePacket(std::string(kMaxPacketBytes + 1, 'x'), Key().Public()).error, "larger than 16777216 bytes");
}

// The largest table a hub can hold, every name as long as its escapes make it: cut to the
// packet's size, it is written and read back whole.
TEST(PacketTest, TheLargestTableIsCutUntilItCanBeReadAgain) {
  LeaguePacket t = Table();
  t.rows.clear();
  t.closingRows.clear();
  // Each "%" is itself escaped as "%25", so 30 characters take 90 bytes.
  const std::string name(kLeagueNameWidth, '%');  // 90 bytes escaped
  for (size_t i = 0; i < kMaxTablePlayers; ++i) {
    // Numbers of five digits in nearly every part make the address about as long as it gets.
    const FtnAddress board{32767, 32767, static_cast<int>(i % 32767), 32767};
    // These scores rise with i, so the rows come out worst first and need the sort below. The
    // closing rows fall with i and are in order already.
    t.rows.push_back({board, name, FixedPoints{-999'999'999'999'999 + static_cast<int64_t>(i)}, 31, 930});
    t.closingRows.push_back({board, name, FixedPoints{999'999'999'999'999 - static_cast<int64_t>(i)}, 31, 930});
  }
  std::sort(t.rows.begin(), t.rows.end(), LeagueOrder);
  // Guards the test itself: if the table fitted from the start, nothing would be cut and the
  // checks below would prove little.
  ASSERT_GT(EncodeUnsigned(t).size(), kMaxPacketBytes);
  const LeaguePacket whole = t;
  // Shortens the table in place and returns the number of rows removed, hence the copy kept in
  // whole.
  const size_t cut = CutToPacketSize(t);
  EXPECT_GT(cut, 0u);
  EXPECT_EQ(t.rows.size(), kMaxTablePlayers);  // the closing month goes first
  EXPECT_EQ(t.closingRows.size(), kMaxTablePlayers - cut);
  EXPECT_TRUE(std::equal(t.closingRows.begin(), t.closingRows.end(), whole.closingRows.begin()));  // its best rows stay
  const std::string bytes = EncodePacket(t, Key());
  EXPECT_LE(bytes.size(), kMaxPacketBytes);
  // Fewer than 200 bytes may stay unused, so the cut must not take many more rows than it has to.
  EXPECT_GT(bytes.size(), kMaxPacketBytes - 200);
  DecodeResult d = DecodePacket(bytes, Key().Public());
  ASSERT_TRUE(d.packet) << d.error;
  EXPECT_EQ(d.packet->closingRows.size(), t.closingRows.size());
  EXPECT_EQ(*d.packet, t);
  // A table that already fits is left alone, so a second cut removes nothing.
  EXPECT_EQ(CutToPacketSize(t), 0u);
}

// Version 3: a board signs its statement, the first ten lines of its standings, and a
// table carries that signature beside the board's rows.
LeaguePacket Standings3() {
  LeaguePacket p = Standings();
  p.version = 3;
  return p;
}

// A table of version 3 whose every board's rows (and champions) carry that board's signature:
// the hub and the point each sign their own.
LeaguePacket Table3() {
  LeaguePacket t = Table();
  t.version = 3;
  // Builds the standings the board would have sent for that month and keeps only their signature.
  // The rows must be exactly those the table will show, since the signature is bound to them.
  auto sign = [&](const FtnAddress& board, LeagueMonth month, const std::vector<LeagueRow>& rows, const SigningKey& key) {
    LeaguePacket s;
    s.league = t.league;
    s.from = board;
    s.month = month;
    s.sequence = 99;
    s.created = 5;
    s.limits = BoardLimits{10, 0};
    s.boards = {{board, board == t.from ? "Hub" : "Point"}};
    s.rows = rows;
    return SignStandings(s, key);
  };
  t.signatures = {sign(Addr("21:3/101.4"), t.month, t.rows, OtherKey()),
                  sign(Addr("21:3/100"), *t.closing, t.closingRows, Key())};
  // Each champion proved by its board's signature, the champion its first player.
  for (LeagueChampion* c : {&*t.champion, &*t.allTime}) {
    // Days and hands are part of the signed player line, so they are set before the proof is made.
    c->days = 2;
    c->hands = 20;
    c->proof = sign(c->board, c->month, {{c->board, c->name, c->score, c->days, c->hands}}, Key());
  }
  // The months shared with the champion and the all-time champion get a copy, proof included, so
  // both places agree. Only 2026-10 is left to be signed on its own.
  for (LeagueChampion& c : t.history)
    if (c.month == t.champion->month) c = *t.champion;
    else if (c.month == t.allTime->month) c = *t.allTime;
    else {
      c.days = 1;
      c.hands = 1;
      c.proof = sign(c.board, c.month, {{c.board, c.name, c.score, 1, 1}}, Key());
    }
  return t;
}

TEST(PacketTest, Version3StandingsAndTablesComeBackAsTheyWentAndTheirRowsVerify) {
  for (const LeaguePacket& p : {Standings3(), Table3()}) {
    const std::string bytes = EncodePacket(p, Key());
    DecodeResult d = DecodePacket(bytes, Key().Public());
    ASSERT_TRUE(d.packet) << d.error << "\n" << bytes;
    LeaguePacket expected = p;
    // Decoding standings also fills in the board's own signature, which the packet built here
    // lacks. It can be compared for equality because Ed25519 gives the same signature for the same
    // key and text.
    if (p.kind == PacketKind::Standings) expected.signatures = {SignStandings(p, Key())};
    EXPECT_EQ(*d.packet, expected);
    // Encoding what was decoded must give the same packet again: the signature now held in it may
    // not disturb the text.
    EXPECT_EQ(DecodePacket(EncodePacket(*d.packet, Key()), Key().Public()).packet, expected);
  }
  const LeaguePacket t = *DecodePacket(EncodePacket(Table3(), Key()), Key().Public()).packet;
  EXPECT_TRUE(VerifyBoardRows("KPL", *SignatureOf(t, Addr("21:3/101.4"), t.month), t.rows));
  EXPECT_TRUE(VerifyBoardRows("KPL", *SignatureOf(t, Addr("21:3/100"), *t.closing), t.closingRows));
  // Any row changed, added or dropped, another league: the board's signature no longer holds.
  std::vector<LeagueRow> changed = t.rows;
  // The smallest change a score can have, 0.0001 of a point.
  changed[0].score.raw += 1;
  EXPECT_FALSE(VerifyBoardRows("KPL", *SignatureOf(t, Addr("21:3/101.4"), t.month), changed));
  changed = t.rows;
  changed.push_back({Addr("21:3/101.4"), "Z", FixedPoints::FromPoints(0), 1, 1});
  EXPECT_FALSE(VerifyBoardRows("KPL", *SignatureOf(t, Addr("21:3/101.4"), t.month), changed));
  EXPECT_FALSE(VerifyBoardRows("KPL", *SignatureOf(t, Addr("21:3/101.4"), t.month), {}));
  // The league's name is part of the signed statement, so rows cannot be carried over into another
  // league.
  EXPECT_FALSE(VerifyBoardRows("XYZ", *SignatureOf(t, Addr("21:3/101.4"), t.month), t.rows));
}

TEST(PacketTest, Version3StandingsSignTheirStatementAndTheSignatureNamesItsKey) {
  const std::string bytes = EncodePacket(Standings3(), Key());
  // The statement ends with the rows line, which ties the players to it by their count and digest;
  // the player lines themselves are not signed directly.
  const std::string statement =
      "KESTOVAN LEAGUE 3\nleague KPL\nkind standings\nfrom 21:3/101\nmonth 2026-12\n"
      "sequence 1798200000000\ncreated 1798200000\nlimits 12 3\nboard 21:3/101 Harbour%20Light%20BBS\nrows 2 " +
      HexText(RowsDigest(Standings().rows)) + "\n";
  const std::string players = "player 21:3/101 2150000 3 45 JOE%20BLOGGS\nplayer 21:3/101 -12345 1 2 ANN\nend\n";
  ASSERT_EQ(bytes.substr(0, statement.size() + players.size()), statement + players);
  // "signature ", the key's number, a blank, the base64 of the signature of the statement.
  const std::string line = bytes.substr(statement.size() + players.size());
  // The 16 is the length of the key's number, and the blank after it makes 10 + 16 + 1 = 27, where
  // the base64 starts.
  ASSERT_EQ(line.size(), 10u + 16 + 1 + 88 + 1);
  EXPECT_EQ(line.substr(0, 27), "signature " + KeyNumber(Key().Public()) + " ");
  EXPECT_TRUE(VerifySignature(Key().Public(), statement, *FromBase64(line.substr(27, 88))));
  // The chain: each player's line hashed with the digest of those after it.
  EXPECT_EQ(RowsDigest(Standings().rows),
            Sha256("player 21:3/101 2150000 3 45 JOE%20BLOGGS\n" +
                   Sha256("player 21:3/101 -12345 1 2 ANN\n" + std::string(32, '\0'))));
  // Signed with another key of the board: said so, with both numbers.
  EXPECT_EQ(DecodePacket(bytes, OtherKey().Public()).error,
            "signed with another key of this board (a key change?): key number " + KeyNumber(Key().Public()) +
                ", where the settings list key number " + KeyNumber(OtherKey().Public()));
  // With several keys given, one that fits is enough, and the result tells which it was.
  DecodeResult either = DecodePacket(bytes, std::vector<PublicKey>{OtherKey().Public(), Key().Public()});
  ASSERT_TRUE(either.packet) << either.error;
  EXPECT_EQ(either.key, Key().Public());
  // A player changed after the statement, with the table signed anew: the digest refuses it.
  std::string body = EncodeUnsigned(Standings3());
  body = Replace(body, "2150000 3 45", "2150001 3 45");
  // The changed score lies behind the statement, so the signed part is untouched and the signature
  // holds; only the digest can notice the change.
  const std::string sig = Base64(Key().Sign(body.substr(0, statement.size())));
  EXPECT_EQ(DecodePacket(body + "signature " + KeyNumber(Key().Public()) + " " + sig + "\n", Key().Public()).error,
            "the rows line's digest is not that of the players");
  // A name escaped otherwise than the league writes it: no table could carry the signature.
  body = Replace(EncodeUnsigned(Standings3()), "Harbour%20Light", "Harbour%20Ligh%74");
  // The + 1 steps over the line end that was matched, to the start of the rows line; the next line
  // then takes the text through the end of that line.
  const size_t end = body.find("\nrows ") + 1;
  const std::string other = body.substr(0, body.find('\n', end) + 1);
  EXPECT_THAT(DecodePacket(body + "signature " + KeyNumber(Key().Public()) + " " + Base64(Key().Sign(other)) + "\n",
                           Key().Public())
                  .error,
              ::testing::HasSubstr("the statement is not written as the league writes it"));
}

TEST(PacketTest, Version3StandingsAreOfOneOrder) {
  const std::string body = EncodeUnsigned(Standings3());
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {Replace(body, "month 2026-12\nsequence 1798200000000\n", "sequence 1798200000000\nmonth 2026-12\n"),
       "line 5 is not the \"month\" line"},
      {Replace(body, "end\n", "board 21:3/101 X\nend\n"), "a line \"board\" among a board's players"},
      {Replace(body, "player 21:3/101 2150000 3 45 JOE%20BLOGGS\nplayer 21:3/101 -12345 1 2 ANN\n",
               "player 21:3/101 -12345 1 2 ANN\nplayer 21:3/101 2150000 3 45 JOE%20BLOGGS\n"),
       "the players are not best first"},
      {Replace(body, "rows 2 ", "rows 3 "), "the rows line counts another number of players"},
  };
  for (const auto& c : cases) {
    // Finds the end of the rows line in the changed text, so that each case carries a valid
    // signature of its own statement and fails for its order or count alone.
    const size_t statementEnd = c.text.find('\n', c.text.find("\nrows ") + 1) + 1;
    const std::string_view statement = std::string_view(c.text).substr(0, statementEnd);
    const std::string bytes =
        c.text + "signature " + KeyNumber(Key().Public()) + " " + Base64(Key().Sign(statement)) + "\n";
    EXPECT_EQ(DecodePacket(bytes, Key().Public()).error, c.error);
  }
}

// A table cut to the packet's size still proves every row it holds: the digest of each
// board's players cut joins that board's signature.
TEST(PacketTest, ACutTableStillProvesTheRowsItHolds) {
  // Starts from Table3 for the champions and their proofs, and replaces the rows and the
  // signatures with four boards' worth of long ones.
  LeaguePacket t = Table3();
  t.rows.clear();
  t.closingRows.clear();
  t.signatures.clear();
  std::map<FtnAddress, std::vector<LeagueRow>> boards;
  for (size_t i = 0; i < kMaxTablePlayers; ++i) {
    // 30 characters, most of them escaped: as long as a name can be.
    const std::string number = std::to_string(1000000 + i).substr(1);
    const std::string name = std::string(kLeagueNameWidth - number.size(), '%') + number;
    const FtnAddress board{21, 3, static_cast<int>(i % 4), 0};  // 25,000 each: one score file's worth
    // Scores fall as i grows and the boards take turns, so the worst rows of the whole table are
    // spread over all four boards and a cut reaches each of them.
    boards[board].push_back({board, name, FixedPoints{999'999'999'999 - static_cast<int64_t>(i)}, 31, 930});
  }
  for (const LeagueMonth month : {t.month, *t.closing})
    for (auto& [board, rows] : boards) {
      // The same rows are signed twice, once for each month, because the month is part of the
      // statement.
      LeaguePacket s = Standings3();
      s.from = board;
      s.month = month;
      s.boards = {{board, "B"}};
      s.rows = rows;
      std::sort(s.rows.begin(), s.rows.end(), LeagueOrder);
      t.signatures.push_back(SignStandings(s, Key()));
      std::vector<LeagueRow>& to = month == t.month ? t.rows : t.closingRows;
      to.insert(to.end(), s.rows.begin(), s.rows.end());
    }
  // The boards' rows are merged into one order for the table. Rows of one board keep their order
  // among themselves, which the digest chain needs.
  std::sort(t.rows.begin(), t.rows.end(), LeagueOrder);
  std::sort(t.closingRows.begin(), t.closingRows.end(), LeagueOrder);
  ASSERT_GT(EncodeUnsigned(t).size(), kMaxPacketBytes);
  EXPECT_GT(CutToPacketSize(t), 0u);
  const std::string bytes = EncodePacket(t, Key());
  EXPECT_LE(bytes.size(), kMaxPacketBytes);
  const DecodeResult d = DecodePacket(bytes, Key().Public());
  ASSERT_TRUE(d.packet) << d.error;
  const LeaguePacket& back = *d.packet;
  for (auto& [board, rows] : boards) {
    // Picks out one board's rows in the order of the table, which is the order they were signed
    // in.
    std::vector<LeagueRow> held;
    for (const LeagueRow& r : back.closingRows)
      if (r.board == board) held.push_back(r);
    const BoardSignature* g = SignatureOf(back, board, *back.closing);
    ASSERT_TRUE(g);
    // rest holds the digest of the rows that were cut; it is not empty here because each board
    // lost some of its closing rows.
    EXPECT_FALSE(g->rest.empty());
    EXPECT_TRUE(VerifyBoardRows("KPL", *g, held)) << board.Text();
    // Without its last row the list no longer joins up with the digest in rest, so a missing row
    // cannot pass for a cut one.
    held.pop_back();
    EXPECT_FALSE(VerifyBoardRows("KPL", *g, held)) << "a row dropped without its digest";
  }
  // A member shows every row the cut table holds.
  const CheckedTable checked = CheckTable(back, TableCheckKeys{});
  // The front of problems is read only if the expectation fails, so an empty list does no harm.
  EXPECT_TRUE(checked.problems.empty()) << checked.problems.front();
  EXPECT_EQ(checked.table.rows.size(), back.rows.size());
  EXPECT_EQ(checked.table.closingRows.size(), back.closingRows.size());
}

TEST(PacketTest, PublicKeyWordsAreTheBase64OfTheirBytes) {
  // The word has one accepted spelling: one character less, one more, characters outside the
  // alphabet or too much padding give no key.
  const std::string word = Key().Public().Word();
  EXPECT_EQ(word.size(), kPublicKeyWordLength);
  EXPECT_EQ(ParsePublicKeyWord(word), Key().Public());
  for (const std::string& bad : std::vector<std::string>{word.substr(1), word + "A", std::string(43, 'A') + "B",  // unused bits set
                                std::string(44, '!'), std::string(40, 'A') + "A===", ""})
    EXPECT_FALSE(ParsePublicKeyWord(bad)) << bad;
  // Two bytes fill three characters and one "=", a single byte two characters and "==". Padding
  // before the end, as in "Y=I=", is refused.
  EXPECT_EQ(Base64("ab"), "YWI=");
  EXPECT_EQ(FromBase64("YWI="), "ab");
  EXPECT_EQ(FromBase64("YQ=="), "a");
  EXPECT_FALSE(FromBase64("Y=I="));
  // The well-known SHA-256 test value for "abc".
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PacketTest, TheTableOrdersByScoreThenNameThenBoard) {
  // ZED leads with 9 points. The three at 5 go by name, ANN before BOB, and the two BOBs by
  // address, 101 before 102, although they are entered the other way round.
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
  // Months are one running count, so December plus one is January of the next year, with no
  // special case for callers.
  EXPECT_EQ(MonthOf(2026, 12) + 1, MonthOf(2027, 1));
  EXPECT_EQ(MonthText(MonthOf(2027, 1)), "2027-01");
  EXPECT_EQ(ParseMonth("2027-01"), MonthOf(2027, 1));
  // The month needs two digits, and 00 is out of range.
  EXPECT_FALSE(ParseMonth("2027-1"));
  EXPECT_FALSE(ParseMonth("2027-00"));
}

}  // namespace
}  // namespace kv
