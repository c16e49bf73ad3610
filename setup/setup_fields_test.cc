/*
 * Checks the setup form's rules on plain strings, with no screen and no file. The tests follow a
 * field's text through its life: its place on the form, the rule applied when its edit ends, and
 * the passage from configuration text to fields and back. Form order and configuration order
 * differ, and the expected values are written out in one or the other, so moving a field or a line
 * means changing the tables here too. Each test builds its own texts, so none depends on another
 * having run.
 */
#include "setup/setup_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

// Takes the form's field number, 1 to 14, and returns a reference so that a test can assign to the
// field. The index is not checked, so 0 or 15 would reach outside the array.
std::string& F(SetupTexts& t, int field) { return t[static_cast<size_t>(field - 1)]; }
// Returns a copy, which lets a test read a field straight from a temporary such as
// *FieldsFromConfig(text).
std::string F(const SetupTexts& t, int field) { return t[static_cast<size_t>(field - 1)]; }

TEST(SetupFields, PlacesMatchTheForm) {
  // Each field must end inside the 80 columns and no two fields of a row may overlap.
  for (size_t i = 0; i < kSetupFields.size(); ++i) {
    const SetupField& a = kSetupFields[i];
    // The last column used is col + width - 1: a field at column 32 that is 40 wide ends at 71.
    EXPECT_LE(a.col + a.width - 1, 80) << "field " << i + 1;
    for (size_t j = i + 1; j < kSetupFields.size(); ++j) {
      const SetupField& b = kSetupFields[j];
      if (a.row == b.row) {
        // Two spans are apart when either ends before the other starts. On row 4, column 38 with
        // width 16 reaches 53 and so stays clear of column 70.
        EXPECT_TRUE(a.col + a.width <= b.col || b.col + b.width <= a.col) << i + 1 << " " << j + 1;
      }
    }
  }
  // Every configuration line belongs to exactly one field.
  bool seen[15] = {};
  for (const SetupField& f : kSetupFields) {
    // These two stop the test at once, because the number is about to index seen. Fourteen fields
    // with different numbers from 1 to 14 leave no line unused.
    ASSERT_GE(f.configLine, 1);
    ASSERT_LE(f.configLine, 14);
    EXPECT_FALSE(seen[f.configLine]) << f.configLine;
    seen[f.configLine] = true;
  }
}

struct BbsCase {
  const char* typed;
  const char* software;  // null: no package
  const char* dropFile;
};

TEST(SetupFields, BbsNumbers) {
  // The limit is tested before rounding, so 24.4 gives no package although it would round to 24,
  // while 18.4 becomes 18. Halves go to the even number: 1.5 and 2.5 both give 2, and 17.5 gives
  // 18. The entry 24.000000000001 is still above the limit once scaled by fifteen places, and
  // 999999999999999 is too large for that scaling and has to saturate rather than wrap.
  const BbsCase cases[] = {
      {"1", "Wildcat", "DOOR.SYS"},        {"2", "Wildcat", "CALLINFO.BBS"},
      {"3", "PCBoard", "DOOR.SYS"},        {"4", "GAP", "DOOR.SYS"},
      {"5", "Spitfire", "SFDOORS.DAT"},    {"6", "QuickBBS", "DORINFO1.DEF"},
      {"7", "Remote Access", "DORINFO1.DEF"}, {"8", "RBBS", "DORINFO1.DEF"},
      {"9", "T.A.G.", "DORINFO1.DEF"},     {"10", "WWIV", "CHAIN.TXT"},
      {"11", "Telegard", "DOOR.SYS"},      {"12", "Synchronet", "DOOR.SYS"},
      {"13", "TriBBS", "DOOR.SYS"},        {"14", "VBBS", "DOOR.SYS"},
      {"15", "Ultra", "DOOR.SYS"},         {"16", "PowerBBS", "DOOR.SYS"},
      {"17", "Powerboard", "DOOR.SYS"},    {"18", "Renegade", "DOOR.SYS"},
      // From 19 on, the Linux packages with the drop file of their native doors.
      {"19", "Synchronet", "DOOR32.SYS"},  {"20", "Mystic", "DOOR32.SYS"},
      {"21", "ENiGMA", "DOOR.SYS"},        {"22", "Talisman", "DOOR.SYS"},
      {"23", "WWIV 5", "CHAIN.TXT"},       {"24", "Magicka", "DOOR.SYS"},
      {"  1 2   ", "Synchronet", "DOOR.SYS"},  // blanks are removed first
      {"18.4", "Renegade", "DOOR.SYS"},
      {"24.4", nullptr, nullptr},          // above the last number counts as 0
      {"24.000000000001", nullptr, nullptr},
      {"25", nullptr, nullptr},
      {"0", nullptr, nullptr},
      {"0.6", "Wildcat", "DOOR.SYS"},      // rounded
      {"1.5", "Wildcat", "CALLINFO.BBS"},  // halves to even
      {"2.5", "Wildcat", "CALLINFO.BBS"},
      {"17.5", "Renegade", "DOOR.SYS"},
      {"23.5", "Magicka", "DOOR.SYS"},
      {"-3", nullptr, nullptr},
      {"Wildcat", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"999999999999999", nullptr, nullptr},
  };
  for (const BbsCase& c : cases) {
    SCOPED_TRACE(c.typed);
    auto package = BbsPackageFor(c.typed);
    if (!c.software) {
      EXPECT_FALSE(package.has_value());
      continue;
    }
    ASSERT_TRUE(package.has_value());
    // The table and the package both hold C strings, so the characters are compared here, not the
    // pointers.
    EXPECT_STREQ(package->software, c.software);
    EXPECT_STREQ(package->dropFile, c.dropFile);
  }
}

// The steps share one set of texts, so each starts from what the step before left in the fields.
TEST(SetupFields, BbsNumberOneAlsoFillsThePath) {
  SetupTexts t;
  F(t, 6) = "1              ";
  F(t, 8) = "/bbs/node1/";
  ApplyAfterEdit(6, t);
  EXPECT_EQ(F(t, 6), "Wildcat");
  EXPECT_EQ(F(t, 7), "DOOR.SYS");
  EXPECT_EQ(F(t, 8), "C:\\WC30\\WCWORK\\NODE1\\");

  // Package 5 has no path of its own, so the one typed into field 8 must survive.
  F(t, 6) = "5";
  F(t, 8) = "/bbs/node2/";
  ApplyAfterEdit(6, t);
  EXPECT_EQ(F(t, 6), "Spitfire");
  EXPECT_EQ(F(t, 7), "SFDOORS.DAT");
  EXPECT_EQ(F(t, 8), "/bbs/node2/");

  F(t, 6) = "20";  // a Linux package keeps the path too
  ApplyAfterEdit(6, t);
  EXPECT_EQ(F(t, 6), "Mystic");
  EXPECT_EQ(F(t, 7), "DOOR32.SYS");
  EXPECT_EQ(F(t, 8), "/bbs/node2/");

  // A number without a package changes nothing: field 6 keeps even its trailing blanks, and field
  // 7 is not overwritten.
  F(t, 6) = "25             ";
  F(t, 7) = "keep";
  ApplyAfterEdit(6, t);
  EXPECT_EQ(F(t, 6), "25             ");
  EXPECT_EQ(F(t, 7), "keep");
}

TEST(SetupFields, DropFileNumbers) {
  // Blanks are ignored when looking for the digit, but text that is not a digit from 1 to 6 comes
  // back with its blanks. "12" has two characters, so it is not taken for a 1.
  const std::pair<const char*, const char*> cases[] = {
      {"1           ", "DOOR.SYS"}, {"2", "CALLINFO.BBS"}, {" 3          ", "SFDOORS.DAT"},
      {"4", "DORINFO1.DEF"},          {"5", "CHAIN.TXT"},    {"6", "DOOR32.SYS"},
      {" 6 ", "DOOR32.SYS"},          {"7", "7"},
      {"0", "0"},                     {"12          ", "12          "},
      {"x", "x"},                     {"", ""},
  };
  for (auto [typed, want] : cases) EXPECT_EQ(DropFileForNumber(typed), want) << typed;
}

TEST(SetupFields, AnsiProposal) {
  std::string ansi = std::string(40, ' ');
  // Both texts are padded to the 40 characters of their fields, as an edit may leave them. The
  // full stop is the 11th character, and an ANSI name of blanks alone counts as empty.
  auto cursor = ProposeAnsiName("C:\\BBS\\B99.ASC" + std::string(26, ' '), ansi);
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(*cursor, 11);
  EXPECT_EQ(ansi, "C:\\BBS\\B99.");

  // A name already entered is never replaced, even when the plain name would give a proposal.
  std::string taken = "/bbs/b99.ans";
  EXPECT_FALSE(ProposeAnsiName("/bbs/b99.asc", taken).has_value());
  EXPECT_EQ(taken, "/bbs/b99.ans");

  // The two refused calls must leave this string empty, or the proposal from "a.bc" further down
  // would be refused as well.
  std::string empty;
  EXPECT_FALSE(ProposeAnsiName("/bbs/bulletin", empty).has_value());  // no full stop
  EXPECT_FALSE(ProposeAnsiName("a.b", empty).has_value());            // not longer than 3
  EXPECT_EQ(ProposeAnsiName("a.bc", empty), 2);
  EXPECT_EQ(empty, "a.");

  // The cut is at the file name's last extension, never in a folder's name.
  const struct {
    // Positions count from 1 over the whole path. In the last case the one full stop is at 18,
    // before the final slash at 20, so it belongs to the folder and nothing is proposed.
    const char* plain;
    std::optional<int> cursor;
    const char* ansi;
  } cases[] = {
      {"/var/lib/kestovan.d/b.asc", 22, "/var/lib/kestovan.d/b."},
      {"/srv/bbs/bull.2027.asc", 19, "/srv/bbs/bull.2027."},
      {"C:\\BBS.DIR\\B99.ASC", 15, "C:\\BBS.DIR\\B99."},
      {"/var/lib/kestovan.d/bulletin", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    // Fresh for each case, since a proposal left over from the case before would block the next
    // one.
    std::string ansi;
    EXPECT_EQ(ProposeAnsiName(c.plain, ansi), c.cursor);
    EXPECT_EQ(ansi, c.ansi);
  }
}

TEST(SetupFields, ProposalRunsBeforeFieldNineIsLeft) {
  SetupTexts t;
  F(t, 9) = "/srv/bbs/bull99.asc";
  auto cursor = ApplyAfterEdit(9, t);
  // The full stop is the 16th character, so the edit of field 10 goes on at position 17, where the
  // new extension belongs.
  EXPECT_EQ(cursor, 16);
  EXPECT_EQ(F(t, 10), "/srv/bbs/bull99.");
  EXPECT_EQ(F(t, 9), "/srv/bbs/bull99.asc");
  // Leaving field 10 itself moves no cursor; the start position comes from field 9.
  EXPECT_FALSE(ApplyAfterEdit(10, t).has_value());
}

TEST(SetupFields, UpperCaseRules) {
  // Field 4 goes both ways: a text that starts with "/" keeps its case, and any other text is
  // raised.
  const struct {
    int field;
    const char* in;
    const char* out;
  } cases[] = {
      {1, "my bbs", "my bbs"},
      {2, "dana moss", "dana moss"},
      {3, "y", "Y"},
      {4, "&h3f8/4", "&H3F8/4"},
      {4, "%zebportid%", "%ZEBPORTID%"},
      {4, "/dev/ttyUSB0", "/dev/ttyUSB0"},  // a device path keeps its case
      {5, "n", "N"},
      {7, "door.sys", "door.sys"},  // file names and paths are case sensitive here
      {8, "/home/bbs/node1/", "/home/bbs/node1/"},
      {9, "c:\\bbs\\b.asc", "c:\\bbs\\b.asc"},
      {10, "/srv/b.ans", "/srv/b.ans"},
      {14, "dedicated to you", "dedicated to you"},
  };
  for (const auto& c : cases) EXPECT_EQ(UpperCaseForField(c.field, c.in), c.out) << c.field << " " << c.in;

  // The same rule reached through ApplyAfterEdit. For field 7 the number is replaced by a name
  // from the table, which is already in capitals.
  SetupTexts t;
  F(t, 3) = "y";
  F(t, 7) = "3";
  ApplyAfterEdit(3, t);
  ApplyAfterEdit(7, t);
  EXPECT_EQ(F(t, 3), "Y");
  EXPECT_EQ(F(t, 7), "SFDOORS.DAT");
}

// Fourteen lines in configuration order, shared by the reading, cutting and round-trip tests. The
// lower-case "log" still reads as Y and is written back as LOG, the one line that the round trip
// changes.
const char kConfig[] =
    "1\r\n"
    "N\r\n"
    "ZEB Software Support BBS\r\n"
    "Dana Moss\r\n"
    "DOOR.SYS\r\n"
    "/bbs/node1/\r\n"
    "log\r\n"
    "/bbs/bull/kv.asc\r\n"
    "/bbs/bull/kv.ans\r\n"
    "Synchronet\r\n"
    "This door dedicated by Dana\r\n"
    "15\r\n"
    "2\r\n"
    "31\r\n";

TEST(SetupFields, ReadsAConfigurationIntoFields) {
  auto t = FieldsFromConfig(kConfig);
  ASSERT_TRUE(t.has_value());
  const char* want[14] = {"ZEB Software Support BBS", "Dana Moss", "N", "1", "Y", "Synchronet", "DOOR.SYS",
                          "/bbs/node1/", "/bbs/bull/kv.asc", "/bbs/bull/kv.ans", "15", "2", "31",
                          "This door dedicated by Dana"};
  for (int f = 1; f <= 14; ++f) EXPECT_EQ(F(*t, f), want[f - 1]) << "field " << f;
}

TEST(SetupFields, ReadsLfLinesTrimsAndLogRule) {
  std::string text = "  2  \nY\nBBS\nSysop\nDOOR.SYS\n/p/\nNOLOG\na\nb\nc\nd\n10\n1\n  5 \n";
  auto t = FieldsFromConfig(text);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(F(*t, 4), "2");
  EXPECT_EQ(F(*t, 5), "N");
  EXPECT_EQ(F(*t, 13), "5");
  // The last line may lack its line end, and a Ctrl-Z after it is no line.
  text = "1\n2\n3\n4\n5\n6\nLOG\n8\n9\n10\n11\n12\n13\n14";
  ASSERT_TRUE(FieldsFromConfig(text).has_value());
  EXPECT_EQ(F(*FieldsFromConfig(text), 5), "Y");
  EXPECT_EQ(F(*FieldsFromConfig(text), 13), "14");
  EXPECT_FALSE(FieldsFromConfig("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n\x1a").has_value());
}

TEST(SetupFields, FewerThanFourteenLinesAtEveryLength) {
  // A cut file counts its last, partial line; it is complete once line 14 has begun.
  const std::string full = kConfig;
  size_t line14 = 0;
  for (int i = 0; i < 13; ++i) line14 = full.find('\n', line14) + 1;
  for (size_t len = 0; len <= full.size(); ++len) {
    EXPECT_EQ(FieldsFromConfig(full.substr(0, len)).has_value(), len > line14) << "length " << len;
  }
  // Reading stops after fourteen lines, so anything that follows is ignored.
  EXPECT_TRUE(FieldsFromConfig(full + "extra line\r\n").has_value());
}

TEST(SetupFields, WritesFourteenLinesInConfigurationOrder) {
  SetupTexts t;
  const char* fields[14] = {"  ZEB Software Support BBS  ", "Dana Moss", "N", "1", "Y", "Synchronet",
                            "DOOR.SYS", "/bbs/node1", "/bbs/bull/kv.asc", "/bbs/bull/kv.ans", "15", "2",
                            "31", "This door dedicated by Dana  "};
  for (int f = 1; f <= 14; ++f) F(t, f) = fields[f - 1];
  EXPECT_EQ(ConfigFileText(t),
            "1\r\nN\r\nZEB Software Support BBS\r\nDana Moss\r\nDOOR.SYS\r\n/bbs/node1/\r\nLOG\r\n"
            "/bbs/bull/kv.asc\r\n/bbs/bull/kv.ans\r\nSynchronet\r\nThis door dedicated by Dana\r\n"
            "15\r\n2\r\n31\r\n");
}

TEST(SetupFields, DropPathEndingAndLogWords) {
  // A path that ends in either kind of slash is left alone, and any other gets "/", even one
  // written with backslashes. A blank path becomes "/" by itself.
  const std::pair<const char*, const char*> paths[] = {
      {"", "/"}, {"   ", "/"}, {"/bbs", "/bbs/"}, {"/bbs/", "/bbs/"}, {"C:\\BBS\\", "C:\\BBS\\"}, {"C:\\BBS", "C:\\BBS/"},
  };
  for (auto [in, out] : paths) {
    SetupTexts t;
    F(t, 8) = in;
    std::string text = ConfigFileText(t);
    size_t line6 = 0;
    for (int i = 0; i < 5; ++i) line6 = text.find("\r\n", line6) + 2;
    EXPECT_EQ(text.substr(line6, text.find("\r\n", line6) - line6), out) << in;
  }
  // Y in either case means LOG; everything else, blank included, means NOLOG.
  const std::pair<const char*, const char*> logs[] = {{"Y", "LOG"}, {"y", "LOG"}, {"N", "NOLOG"}, {"", "NOLOG"}, {"X", "NOLOG"}};
  for (auto [in, out] : logs) {
    SetupTexts t;
    F(t, 5) = in;
    std::string text = ConfigFileText(t);
    size_t line7 = 0;
    for (int i = 0; i < 6; ++i) line7 = text.find("\r\n", line7) + 2;
    EXPECT_EQ(text.substr(line7, text.find("\r\n", line7) - line7), out) << in;
  }
  // Empty fields still make fourteen lines, twelve of them blank, so the result can be read back.
  SetupTexts empty;
  EXPECT_EQ(ConfigFileText(empty), "\r\n\r\n\r\n\r\n\r\n/\r\nNOLOG\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}

TEST(SetupFields, ReadAndWriteRoundTrip) {
  auto t = FieldsFromConfig(kConfig);
  ASSERT_TRUE(t.has_value());
  // Written out in full rather than compared with kConfig, because the log word changes case.
  EXPECT_EQ(ConfigFileText(*t),
            "1\r\nN\r\nZEB Software Support BBS\r\nDana Moss\r\nDOOR.SYS\r\n/bbs/node1/\r\nLOG\r\n"
            "/bbs/bull/kv.asc\r\n/bbs/bull/kv.ans\r\nSynchronet\r\nThis door dedicated by Dana\r\n"
            "15\r\n2\r\n31\r\n");
}

TEST(SetupFields, UntouchedLongLinesAreKeptWhole) {
  SetupTexts loaded;
  F(loaded, 9) = "/home/sysop/bbs/doors/kestovan/bulletins/kv99.asc";  // 49 characters, field of 40
  F(loaded, 1) = "BBS";
  SetupTexts shown;
  // Imitates the form, which shows no more than a field's width: field 9 loses the last 9 of its
  // 49 characters here.
  for (int f = 1; f <= 14; ++f) F(shown, f) = F(loaded, f).substr(0, kSetupFields[f - 1].width);
  SetupTexts edited = shown;
  F(edited, 1) = "New BBS";
  SetupTexts out = KeepUncutLines(edited, shown, loaded);
  // Field 9 still equals its cut form, so the whole line returns. Field 1 was never longer than
  // its field, so its edit stands.
  EXPECT_EQ(F(out, 9), F(loaded, 9));
  EXPECT_EQ(F(out, 1), "New BBS");

  // Differs from what was shown, so the long loaded line must not come back over it.
  F(edited, 9) = "/srv/kv.asc";  // changed by the sysop: the new text counts
  EXPECT_EQ(F(KeepUncutLines(edited, shown, loaded), 9), "/srv/kv.asc");
}

}  // namespace
}  // namespace kv
