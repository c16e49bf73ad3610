/*
 * Tests the path from a screen's readable source to the steps that draw it. Source text is
 * compiled to bytes, the bytes are packed with a directory into a library, and the door's own
 * reader takes the texts out again and decodes them, so writer and reader are held to one format.
 * The first tests check each stage against literal bytes and sizes, and the round trip then joins
 * them. The last tests run the built slbc program through the shell and compare its file with what
 * the library functions give for the same screens.
 */
#include "tools/screen_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/screen_library.h"
#include "platform/door_error.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/file_bytes.h"

namespace kv {

// GoogleTest finds this by the namespace of DrawStep, so it has to stand in kv itself and not in
// the unnamed namespace below. Without it a failed comparison of steps would not show readable
// kinds and texts.
void PrintTo(const DrawStep& step, std::ostream* os) {
  *os << static_cast<int>(step.kind) << "(\"" << step.text << "\", " << step.a << ", " << step.b << ")";
}

namespace {

// The escape byte is joined on at run time because a hex escape in a literal takes in every hex
// digit after it: "\x1bF" would be read as one number that is too large, not as ESC and F.
std::string Esc(std::string_view rest) { return "\x1b" + std::string(rest); }

TEST(CompileScreenSourceTest, Directives) {
  // Numbers become single raw bytes, not digits: row 10, column 20 gives 0A 14. Colour names are
  // matched without regard to case.
  struct Case {
    std::string source, bytes;
  } cases[] = {
      {"plain text", "plain text"},
      {"{fg 14}", Esc("F\x0e")},
      {"{fg yellow}{fg LightRed}", Esc("F\x0e") + Esc("F\x0c")},
      {"{fg 0}", Esc("F0")},  // colour 0 is the character "0"
      {"{bg black}", Esc("B0")},
      {"{bg 4}", Esc("B\x04")},
      {"{clear}", Esc("F\x10")},
      {"{at 10,20}", Esc("P\x0a\x14")},
      {"{at 25, 80}", Esc("P\x19\x50")},
      {"{skip 5}", Esc("J\x05")},
      {"{sp 3}", "   "},
      {"{cp 219 x3}", "\xdb\xdb\xdb"},
      {"{cp 24}", "\x18"},
      {"{rep ═ x2}", "\xcd\xcd"},
      {"{nl}", "\r\n"},
      {"{@}", Esc("@")},
      {"{{braces}", "{braces}"},
      {"♠♥♦♣ é ░▒▓█", "\x06\x03\x04\x05 \x82 \xb0\xb1\xb2\xdb"},
      {"@~~GAMENAME~~@ and @ADJ@", "@~~GAMENAME~~@ and @ADJ@"},
      {"one\ntwo", "onetwo"},                    // source line ends are not text
      {"one   \r\ntwo\t\n", "onetwo"},           // nor are the blanks that end a line
      {"# a comment\nkept\n#{fg 99}", "kept"},
      {"{fg 14}A{nl}{at 2,1}B", Esc("F\x0e") + "A\r\n" + Esc("P\x02\x01") + "B"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompileScreenSource(c.source), c.bytes) << c.source;
}

// Bytes 27 and 64 are refused because ESC and "@" have a meaning of their own in a compiled
// screen. The last rows of text cover a character that code page 437 lacks, a tab, an invalid
// UTF-8 byte and a sequence cut short.
TEST(CompileScreenSourceTest, MistakesNameTheirLine) {
  struct Case {
    std::string source;
    int line;
  } cases[] = {
      {"{fg 17}", 1},        {"ok\n{bg 8}", 2},      {"{bg yellow}", 1}, {"{at 26,1}", 1},
      {"{at 1,81}", 1},      {"{at 1}", 1},          {"{at x,1}", 1},    {"{skip 0}", 1},
      {"{skip 256}", 1},     {"{cp 27}", 1},         {"{cp 64}", 1},     {"{cp 300}", 1},
      {"{cp 1 x0}", 1},      {"{rep ab x2}", 1},     {"{fg}", 1},        {"{wobble 3}", 1},
      {"a\nb\n{fg 3", 3},    {"@BBS", 1},            {"@BBS\n@", 1},     {"@B{fg 1}B@", 1},
      {"€", 1},              {"tab\there", 1},       {"\xff", 1},        {"\xe2\x94", 1},
      {"{nl 2}", 1},         {"{clear now}", 1},
  };
  for (const auto& c : cases) {
    try {
      CompileScreenSource(c.source);
      // A source that compiles throws nothing, so without this line an accepted mistake would pass
      // unseen.
      ADD_FAILURE() << "accepted: " << c.source;
    } catch (const ScreenSourceError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.source << ": " << e.what();
    }
  }
}

// Folders before the name are ignored, and just the first hyphen separates: "32-setup-form.scr"
// keeps "setup-form". A missing label is allowed, but a missing number or number 0 is not.
TEST(ParseScreenFileNameTest, NumberAndLabel) {
  struct Case {
    const char* name;
    bool ok;
    int number;
    const char* label;
  } cases[] = {
      {"07-setup.scr", true, 7, "setup"},
      {"data/screens/32-setup-form.scr", true, 32, "setup-form"},
      {"5.scr", true, 5, ""},
      {"00-none.scr", false, 0, ""},
      {"x-name.scr", false, 0, ""},
      {"07-setup.txt", false, 0, ""},
      {".scr", false, 0, ""},
      {"-name.scr", false, 0, ""},
  };
  for (const auto& c : cases) {
    int number = 0;
    std::string label;
    EXPECT_EQ(ParseScreenFileName(c.name, number, label), c.ok) << c.name;
    // After a refusal nothing is required of the two output values, so callers must not read them.
    if (c.ok) {
      EXPECT_EQ(number, c.number) << c.name;
      EXPECT_EQ(label, c.label) << c.name;
    }
  }
}

TEST(BuildScreenLibraryTest, LayoutReadsBack) {
  const std::string lib = BuildScreenLibrary({{3, "third", "three"}, {1, "a very long label indeed", "one"}});
  // The directory holds 32 entries of 28 bytes, 896 in all, and "one" and "three" add 8 bytes,
  // which makes 904.
  ASSERT_EQ(lib.size(), 32u * 28 + 8);
  // Texts follow the directory in number order; positions count from 1.
  EXPECT_EQ(DecodeScreenEntry(lib.substr(0, 28)).position, 32 * 28 + 1);
  EXPECT_EQ(DecodeScreenEntry(lib.substr(0, 28)).label, "a very long label in");
  // Screen 3 has the third entry, at offset 56. Its text follows the three bytes of "one", so it
  // begins at position 896 + 3 + 1 = 900, although it was passed in first.
  EXPECT_EQ(DecodeScreenEntry(lib.substr(2 * 28, 28)).position, 32 * 28 + 4);
  EXPECT_EQ(ScreenTextIn(lib, 1), "one");
  EXPECT_EQ(ScreenTextIn(lib, 3), "three");
  // Both a gap between screens and the unused end of the directory read as empty text, while a
  // number past the directory is an error.
  for (int k : {2, 4, 31, 32}) {
    EXPECT_EQ(DecodeScreenEntry(lib.substr((k - 1) * 28, 28)).length, 0) << k;
    EXPECT_EQ(ScreenTextIn(lib, k), "") << k;
  }
  EXPECT_THROW(ScreenTextIn(lib, 33), DoorError);
}

TEST(BuildScreenLibraryTest, GrowsPastThirtyTwoAndRefusesDoubles) {
  const std::string lib = BuildScreenLibrary({{40, "forty", "x"}});
  // The directory grows to the highest number, 40 entries or 1120 bytes, even with a single screen
  // of one byte.
  EXPECT_EQ(lib.size(), 40u * 28 + 1);
  EXPECT_EQ(ScreenTextIn(lib, 40), "x");
  EXPECT_THROW(BuildScreenLibrary({{2, "a", "x"}, {2, "b", "y"}}), std::invalid_argument);
  EXPECT_THROW(BuildScreenLibrary({{0, "a", "x"}}), std::invalid_argument);
}

TEST(RoundTripTest, SourceToDrawingSteps) {
  using Kind = DrawStep::Kind;
  const std::string source =
      "{clear}{fg yellow}{bg 1}{at 4,21}@~~~~GAMENAME~~~~@\n"
      "{fg 0}{skip 3}cut to @ADJ@ min{@}{nl}\n"
      "{cp 219 x2}\n";
  const std::string lib = BuildScreenLibrary({{1, "t", CompileScreenSource(source)}});
  FieldValues v;
  v.gameName = "Kestovan Poker";
  v.adj = "30";
  // The field is 18 columns wide with its "@" signs, and the 14 letters of the name are filled up
  // to that with one blank before and three after. The tight @ADJ@ is not filled: it gives just
  // "30". The literal "@", the line end and the two blocks join the text before them in one step,
  // and {clear} arrives as foreground 16.
  const std::vector<DrawStep> expected = {
      {Kind::Foreground, "", 16, 0}, {Kind::Foreground, "", 14, 0},  {Kind::Background, "", 1, 0},
      {Kind::MoveTo, "", 4, 21},     {Kind::Field, " Kestovan Poker   ", 0, 0},
      {Kind::Foreground, "", 0, 0},  {Kind::Skip, "", 3, 0},         {Kind::Text, "cut to ", 0, 0},
      {Kind::Field, "30", 0, 0},     {Kind::Text, " min@\r\n\xdb\xdb", 0, 0},
  };
  EXPECT_EQ(DecodeScreen(ScreenTextIn(lib, 1), v), expected);
}

// Members are built in the order they are declared, so temp has to stay above path, which is taken
// from it.
struct TempDir {
  ScopedTempDir temp{"kv_slbc"};
  std::filesystem::path path = temp.Path();
};

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command killed by a signal gives -1, which cannot be mistaken for the exit codes 0 and 1
  // that the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SlbcTest, CompilesADirectoryAndReportsMistakes) {
  const std::string slbc = std::string(KV_BINARY_DIR) + "/slbc";
  TempDir d;
  // Each stream is a temporary that closes at the end of its statement, so the file is complete
  // before slbc reads it.
  std::ofstream(d.path / "01-hello.scr") << "{at 1,1}hello\n";
  std::ofstream(d.path / "03-bye.scr") << "{fg 4}bye{nl}\n";
  std::ofstream(d.path / "notes.txt") << "not a screen";
  const auto out = d.path / "OUT.SLB";
  ASSERT_EQ(RunCommand(slbc + " -o " + out.string() + " " + d.path.string()), 0);
  // The text file in the folder is passed over, and the missing number 2 is no mistake.
  EXPECT_EQ(FileBytes(out), BuildScreenLibrary({{1, "hello", Esc("P\x01\x01") + "hello"},
                                              {3, "bye", Esc("F\x04") + "bye\r\n"}}));

  std::ofstream(d.path / "04-broken.scr") << "fine\n{at 0,0}\n";
  const auto err = d.path / "err.txt";
  EXPECT_EQ(RunCommand(slbc + " -o " + out.string() + " " + d.path.string() + " 2>" + err.string()), 1);
  EXPECT_NE(FileBytes(err).find("04-broken.scr:2:"), std::string::npos) << FileBytes(err);
  // A failed build leaves the old library alone.
  EXPECT_EQ(ScreenTextIn(FileBytes(out), 1), Esc("P\x01\x01") + "hello");
}

// slbc opens only plain files: a FIFO as a source or a folder at the output is refused at
// once, naming it, and the old library stays.
TEST(SlbcTest, AnythingButAPlainFileIsRefusedNamingIt) {
  const std::string slbc = std::string(KV_BINARY_DIR) + "/slbc";
  TempDir d;
  const auto fifo = d.path / "02-fifo.scr";
  // Opening a FIFO to read waits for a writer, and none ever comes here: a program that did not
  // look at the file's kind first would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const auto err = d.path / "err.txt";
  EXPECT_EQ(RunCommand(slbc + " -o " + (d.path / "OUT.SLB").string() + " " + fifo.string() + " 2>" + err.string()), 1);
  EXPECT_EQ(FileBytes(err), "slbc: cannot read " + fifo.string() + ": a FIFO, not a plain file\n");
  std::ofstream(d.path / "01-hello.scr") << "hello\n";
  std::filesystem::create_directory(d.path / "DIR.SLB");
  EXPECT_EQ(RunCommand(slbc + " -o " + (d.path / "DIR.SLB").string() + " " + (d.path / "01-hello.scr").string() +
                       " 2>" + err.string()),
            1);
  // The shell empties err.txt for each command, so the whole text can be compared with this one
  // message.
  EXPECT_EQ(FileBytes(err), "slbc: cannot write " + (d.path / "DIR.SLB").string() + ": is not a regular file\n");
}

}  // namespace
}  // namespace kv
