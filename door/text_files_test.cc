/*
 * Runs the title picture, the screen wipe and the instructions against a session built on a
 * temporary directory, a fake clock and a recording line, then compares what went to the caller
 * with what stands on the local console. The fixture writes a small screen library before the test
 * body starts. A test writes its own text file, calls Remote() if a caller is wanted, and queues
 * the keys before the call under test, which runs to its end on the same thread. The line is owned
 * by the session, and the fixture keeps a plain pointer to it for the checks.
 */
#include "door/text_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "door/session_end.h"
#include "door/testing/fake_line.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_dir.h"

namespace kv {
namespace {

// A caller's line that keeps every transmission apart, and can play a caller who keeps
// pressing "x" (every other read finds the key, so a flush ends and an abortable pause
// ends at once) or who hangs up after a number of transmissions.
class RecordingLine : public FakeLine {
 public:
  // `sent` joins everything together, while this keeps the boundaries, so a test can tell 23
  // slices of 100 bytes from one piece of 2300.
  std::vector<std::string> sends;
  bool keepPressing = false;
  // Negative means the caller stays. With 3 the carrier is gone once the third transmission has
  // been recorded.
  int hangUpAfterSends = -1;

  void Send(std::string_view bytes) override {
    FakeLine::Send(bytes);
    sends.emplace_back(bytes);
    // The send that reaches the limit is still kept. The code under test learns of the loss at its
    // next look at CarrierLost().
    if (hangUpAfterSends >= 0 && static_cast<int>(sends.size()) >= hangUpAfterSends) carrierLost = true;
  }
  // Uses the same odd-count test as ReadByte() without changing the count, so both agree on
  // whether a key waits.
  bool HasByte() override { return !incoming.empty() || (keepPressing && reads_ % 2 == 1); }
  int ReadByte() override {
    if (!incoming.empty()) return FakeLine::ReadByte();
    if (!keepPressing) return -1;
    // The count is tested before it grows: the first read gives -1, the second "x", the third -1
    // again. Without the gaps a loop that reads until the line is empty would not end. Queued
    // bytes are handed out first and leave the count alone.
    return reads_++ % 2 == 1 ? 'x' : -1;
  }

 private:
  int reads_ = 0;
};

// Low byte first, whatever the byte order of the host: 897 (hex 381) becomes 81 03 00 00.
std::string Int32Le(int32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return b;
}

// Builds a library in memory: 32 directory entries of 28 bytes (position, length, 20 blanks), then
// the texts. Positions count from 1, so the first text starts at 32 * 28 + 1 = 897. With a first
// text of 10 bytes the next one starts at 907. An absent screen gets position 0 and length 0.
std::string Library(const std::map<int, std::string>& texts) {
  constexpr int kEntries = 32;
  std::string dir, body;
  for (int k = 1; k <= kEntries; ++k) {
    auto it = texts.find(k);
    const std::string text = it == texts.end() ? "" : it->second;
    // The position comes from the size of the body so far, so the text must be appended after its
    // entry is made.
    dir += Int32Le(text.empty() ? 0 : kEntries * 28 + 1 + static_cast<int32_t>(body.size()));
    dir += Int32Le(static_cast<int32_t>(text.size())) + std::string(20, ' ');
    body += text;
  }
  return dir + body;
}

// Both columns are counted from 1 and included. Colours are ignored.
std::string RowText(const Console& c, int row, int from = 1, int to = 80) {
  std::string t;
  for (int col = from; col <= to; ++col) t += static_cast<char>(c.At(row, col).ch);
  return t;
}

// Compares characters alone, so blanks of any colour pass.
bool RowsBlank(const Console& c, int first, int last) {
  for (int r = first; r <= last; ++r) {
    if (RowText(c, r) != std::string(80, ' ')) return false;
  }
  return true;
}

struct TextFilesTest : ::testing::Test {
  ScopedTempDir tmp_{"kv_text"};
  std::filesystem::path dir;
  FakeClock clock;
  DoorSession s;
  // Not owned, and null until Remote() is called. Tests in local mode must not touch it.
  RecordingLine* line = nullptr;

  void SetUp() override {
    s.clock = &clock;
    dir = tmp_.Path().string();
    s.config.dataBaseName = (dir / "KESTOVAN").string();
    // The two bytes after ESC P are row and column: hex 17 and 1a put END on row 23, column 26.
    // The literals are split because a hex escape would otherwise swallow the E of END as another
    // digit.
    WriteFile("KESTOVAN.SLB", Library({{18, "\x1b" "P\x01\x01" "HEADER"},
                                      {19, "\x1b" "P\x17\x01" "MORE"},
                                      {20, "\x1b" "P\x17\x1a" "END"},
                                      {21, "CARRIER"}}));
  }
  void TearDown() override {
    // A negative descriptor means that there is no pipe end to close.
    if (keyboardWrite >= 0) close(keyboardWrite);
    if (s.display.keyboardFd >= 0) close(s.display.keyboardFd);
  }
  // Binary mode keeps CR LF and the end mark byte for byte. A file of the same name is replaced.
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  void Remote() {
    auto l = std::make_unique<RecordingLine>();
    // The pointer must be taken before the move, which leaves `l` empty.
    line = l.get();
    s.line.port = std::move(l);
    s.line.open = true;
    s.display.localMode = false;
  }
  // The sysop's keyboard: a pipe that already holds the keys.
  int keyboardWrite = -1;
  // Call it at most once in a test, as TearDown closes just the last pair of descriptors. The
  // write end stays open, so a drained pipe reads as "no key yet" rather than as end of file.
  void SysopTypes(const std::string& keys) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    s.display.keyboardFd = fds[0];
    keyboardWrite = fds[1];
    ASSERT_EQ(write(keyboardWrite, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // The transmissions after the first `skip` ones, joined.
  std::string SentAfter(size_t skip) const {
    // `skip` counts calls of Send, not bytes.
    std::string all;
    for (size_t i = skip; i < line->sends.size(); ++i) all += line->sends[i];
    return all;
  }
};

constexpr char kClear[] = "\x1b[40m\x1b[2J\x1b[1;1H";
constexpr size_t kClearSends = 1;  // the colours and the position go in one piece

// Plain letters without control bytes, so a cut at any place is harmless and the text appears on
// the console as it is.
std::string Pattern(size_t n) {
  std::string t;
  for (size_t i = 0; i < n; ++i) t += static_cast<char>('A' + i % 26);
  return t;
}

TEST(TitleTextTest, EndMarkAndFirstClear) {
  EXPECT_EQ(TitleTextOf("AB\x1a"), "AB");
  EXPECT_EQ(TitleTextOf("AB"), "AB");  // no end mark: nothing is lost
  // Just the first clear goes; a second one belongs to the picture and stays.
  EXPECT_EQ(TitleTextOf("\x1b[2JA\x1b[2JB\x1a"), "A\x1b[2JB");
  EXPECT_EQ(TitleTextOf("\x1a"), "");
  EXPECT_EQ(TitleTextOf(""), "");
}

TEST(TitleTextTest, SlicesAndTail) {
  // The slice length is the text length divided by 23, rounded down: 40 gives 1 with 17 left over,
  // 47 gives 2 with 1 left over, and 22 gives 0, so the whole text is the tail.
  struct Case {
    size_t length, slice, tail;
  } cases[] = {{2300, 100, 0}, {40, 1, 17}, {22, 0, 22}, {0, 0, 0}, {47, 2, 1}};
  for (const auto& c : cases) {
    const std::string text = Pattern(c.length);
    const auto slices = TitleSlices(text);
    ASSERT_EQ(slices.size(), 24u);
    std::string joined;
    for (int i = 0; i < 23; ++i) {
      EXPECT_EQ(slices[i].size(), c.slice) << c.length;
      joined += slices[i];
    }
    EXPECT_EQ(slices[23].size(), c.tail) << c.length;
    // Joined again, the pieces must give the text back, with nothing lost or repeated at the cuts.
    EXPECT_EQ(joined + std::string(slices[23]), text);
  }
}

TEST_F(TextFilesTest, TitleOf2301BytesGoesOutIn23SlicesOf100) {
  const std::string text = Pattern(2300);
  WriteFile("KESTOVAN.ANS", text + "\x1a");
  Remote();
  // The "x" does not stop the title, but it ends the pause after it.
  line->keepPressing = true;
  ShowTitleFile(s);
  // 2300 divides evenly by 23, so the tail is empty and is not sent.
  ASSERT_EQ(line->sends.size(), kClearSends + 23);
  EXPECT_EQ(line->sends[0], kClear);
  for (size_t i = kClearSends; i < line->sends.size(); ++i) EXPECT_EQ(line->sends[i].size(), 100u);
  EXPECT_EQ(SentAfter(kClearSends), text);
  EXPECT_TRUE(RowsBlank(s.display.console, 1, 23));  // paused, then wiped
  EXPECT_EQ(s.retryCount, 0);
}

TEST_F(TextFilesTest, TitleOf41BytesShowsAll40WithItsTail) {
  const std::string text = Pattern(40);
  WriteFile("KESTOVAN.ANS", text + "\x1a");
  Remote();
  line->keepPressing = true;
  ShowTitleFile(s);
  ASSERT_EQ(line->sends.size(), kClearSends + 24);
  for (size_t i = kClearSends; i < kClearSends + 23; ++i) EXPECT_EQ(line->sends[i].size(), 1u);
  // 23 slices of one byte leave 17 bytes, which must go out as the last transmission.
  EXPECT_EQ(line->sends.back(), text.substr(23));
  EXPECT_EQ(SentAfter(kClearSends), text);
}

TEST_F(TextFilesTest, CallersSStopsTheTitleAtOnce) {
  const std::string text = Pattern(230);  // slices of 10
  WriteFile("KESTOVAN.ANS", text + "\x1a");
  Remote();
  line->Type("s");
  ShowTitleFile(s);
  // The key is read before the slice is sent but acted on after it, so exactly one slice goes out.
  // The lower-case "s" counts as well.
  ASSERT_EQ(line->sends.size(), kClearSends + 1);
  EXPECT_EQ(line->sends.back(), text.substr(0, 10));
  // No pause and no wipe: the first slice still stands on the local screen.
  EXPECT_EQ(RowText(s.display.console, 1, 1, 11), text.substr(0, 10) + " ");
}

TEST_F(TextFilesTest, SysopsSStopsALocalTitle) {
  const std::string text = Pattern(230);
  WriteFile("KESTOVAN.ANS", text + "\x1a");
  s.display.localMode = true;
  // In local mode the sysop's key is the one that is looked at, and no line is set up.
  SysopTypes("S");
  ShowTitleFile(s);
  EXPECT_EQ(RowText(s.display.console, 1, 1, 11), text.substr(0, 10) + " ");
}

TEST_F(TextFilesTest, SysopsKeysDoNotStopARemoteTitle) {
  const std::string text = Pattern(230);
  WriteFile("KESTOVAN.ANS", text + "\x1a");
  Remote();
  line->keepPressing = true;
  // With a caller on line, the key read from the sysop's keyboard is replaced by the caller's, so
  // these are dropped.
  SysopTypes("sss");
  ShowTitleFile(s);
  EXPECT_EQ(SentAfter(kClearSends), text);
}

TEST_F(TextFilesTest, AnsiSequencesActOnTheLocalScreen) {
  // The first slice is exactly the colour sequence and one character.
  const std::string text = "\x1b[1;33mX" + Pattern(22 * 8);
  WriteFile("KESTOVAN.ANS", text + "\x1a");
  Remote();
  // Stopping after the first slice leaves the cell in place; a full run would end with the wipe.
  line->Type("S");
  ShowTitleFile(s);
  EXPECT_EQ(s.display.console.At(1, 1).ch, 'X');
  // Yellow is colour 6 in the screen attribute and bold adds 8, which gives 14.
  EXPECT_EQ(s.display.console.At(1, 1).attr & 0x0F, 14);
}

TEST_F(TextFilesTest, FirstClearOfThePictureIsDropped) {
  WriteFile("KESTOVAN.ANS", "\x1b[2J" + Pattern(46) + "\x1a");
  Remote();
  line->keepPressing = true;
  ShowTitleFile(s);
  // The clear sent by the door itself is skipped here, so one left in the picture would show up as
  // extra bytes.
  EXPECT_EQ(SentAfter(kClearSends), Pattern(46));
}

TEST_F(TextFilesTest, MonochromeShowsThePlainTitle) {
  WriteFile("KESTOVAN.ANS", "ANSI PICTURE\x1a");
  WriteFile("KESTOVAN.ASC", "PLAIN PICTURE\x1a");
  Remote();
  line->keepPressing = true;
  s.display.graphicsMode = GraphicsMode::Mono;
  s.display.currentFg = kYellow;  // the display question's colour
  ShowTitleFile(s);
  // The plain picture starts from light grey on black, whatever the question left.
  ASSERT_GE(line->sends.size(), kClearSends + 1);
  EXPECT_EQ(line->sends[0], "\x1b[0;37m\x1b[40m");
  // The colours go out as a separate piece before the clear, so the clear is looked for after the
  // first transmission and the picture after the second. The "- 1" leaves out the closing null of
  // the array.
  EXPECT_EQ(SentAfter(1).substr(0, sizeof kClear - 1), kClear);
  // 13 characters are fewer than 23, so the slices are empty and the picture travels in the tail.
  EXPECT_EQ(SentAfter(kClearSends + 1), "PLAIN PICTURE");
  EXPECT_EQ(s.display.console.At(1, 1).attr, kLightGrey);
}

TEST_F(TextFilesTest, NothingToShow) {
  Remote();
  // A clear or a wipe would remove this word from the local screen.
  s.display.console.Write("stays");
  struct Case {
    GraphicsMode mode;
    const char* file;  // nullptr: none
  } cases[] = {{GraphicsMode::Plain, "PICTURE\x1a"},
               {GraphicsMode::Colour, nullptr},
               {GraphicsMode::Colour, ""},
               {GraphicsMode::Colour, "\x1a"}};
  for (const auto& c : cases) {
    // Takes away the file of the case before; removing one that does not exist is no error.
    std::filesystem::remove(dir / "KESTOVAN.ANS");
    if (c.file) WriteFile("KESTOVAN.ANS", c.file);
    s.display.graphicsMode = c.mode;
    ShowTitleFile(s);
    EXPECT_TRUE(line->sends.empty()) << static_cast<int>(c.mode) << " " << (c.file ? c.file : "none");
    EXPECT_EQ(RowText(s.display.console, 1, 1, 5), "stays");
  }
}

TEST_F(TextFilesTest, CarrierLostDuringTheTitleEndsTheSession) {
  WriteFile("KESTOVAN.ANS", Pattern(230) + "\x1a");
  Remote();
  line->keepPressing = true;
  // The clear is the first transmission, so the carrier drops with the third slice.
  line->hangUpAfterSends = static_cast<int>(kClearSends) + 3;
  try {
    ShowTitleFile(s);
    FAIL() << "the title went on without a carrier";
  } catch (const SessionEnd& end) {
    EXPECT_EQ(end.reason, ExitReason::CarrierDropped);
  }
  // No fourth slice may go out after the loss.
  EXPECT_EQ(line->sends.size(), kClearSends + 3);
}

TEST_F(TextFilesTest, WipeBlanksTheTextWindowOnlyLocally) {
  Remote();
  // All 25 rows are filled, so the check can show that rows 24 and 25 lie outside the wipe.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) s.display.console.Set(r, c, Cell{'X', 0x1E});
  WipeScreen(s);
  for (int r = 1; r <= 23; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // The parentheses keep the macro from splitting its arguments at the comma inside the
      // braces.
      ASSERT_EQ(s.display.console.At(r, c), (Cell{' ', 7})) << r << "," << c;
    }
  }
  EXPECT_EQ(RowText(s.display.console, 24), std::string(80, 'X'));
  EXPECT_EQ(RowText(s.display.console, 25), std::string(80, 'X'));
  EXPECT_TRUE(line->sends.empty());
}

// Numbered lines let a check tell which line stands on which row.
std::string Lines(int count) {
  std::string t;
  for (int i = 1; i <= count; ++i) t += "line " + std::to_string(i) + "\r\n";
  return t;
}

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(TextFilesTest, FortyLinesMakePagesOf18And18And4) {
  WriteFile("KESTOVAN.HPS", Lines(40));
  Remote();
  // One key for each of the two MORE prompts and one for END; none of them is the "A" that would
  // leave early.
  line->Type("xyz");
  // Set first, so that the check at the end proves it was switched off.
  s.time.showTimeOnScreen = true;
  ShowInstructions(s, 15);
  const std::string& sent = line->sent;
  EXPECT_EQ(Count(sent, "MORE"), 2u);
  EXPECT_EQ(Count(sent, "END"), 1u);
  // Each page starts on row 4 after its prompt.
  EXPECT_LT(sent.find("\x1b[21;1Hline 18"), sent.find("MORE"));
  EXPECT_LT(sent.find("MORE"), sent.find("\x1b[4;1Hline 19"));
  EXPECT_LT(sent.rfind("MORE"), sent.find("\x1b[4;1Hline 37"));
  EXPECT_LT(sent.find("\x1b[7;1Hline 40"), sent.find("END"));
  EXPECT_TRUE(line->incoming.empty());  // one key for each prompt

  EXPECT_EQ(RowText(s.display.console, 1, 1, 6), "HEADER");
  EXPECT_EQ(RowText(s.display.console, 4, 1, 8), "line 37 ");
  EXPECT_EQ(RowText(s.display.console, 7, 1, 8), "line 40 ");
  EXPECT_EQ(s.display.console.At(4, 1).attr & 0x0F, 15);
  // Page two filled these rows; they are blank because the text rows are cleared before a new
  // page.
  EXPECT_TRUE(RowsBlank(s.display.console, 8, 21));
  EXPECT_EQ(RowText(s.display.console, 23, 26, 80), std::string(55, ' '));  // the end prompt is gone
  EXPECT_FALSE(s.time.showTimeOnScreen);
}

TEST_F(TextFilesTest, InstructionsWithBareLineFeedsAndAnEndMark) {
  WriteFile("KESTOVAN.HPS", "one\ntwo\r\nthree\x1a" "not shown\r\n");
  Remote();
  line->Type("x");
  ShowInstructions(s, 15);
  // The blank after the word shows that no CR or other byte was left behind.
  EXPECT_EQ(RowText(s.display.console, 4, 1, 4), "one ");
  EXPECT_EQ(RowText(s.display.console, 5, 1, 4), "two ");
  EXPECT_EQ(RowText(s.display.console, 6, 1, 6), "three ");
  EXPECT_TRUE(RowsBlank(s.display.console, 7, 21));
}

TEST_F(TextFilesTest, AAtTheMorePromptEndsTheInstructions) {
  WriteFile("KESTOVAN.HPS", Lines(40));
  Remote();
  line->Type("a");
  ShowInstructions(s, 7);
  EXPECT_EQ(Count(line->sent, "MORE"), 1u);
  EXPECT_EQ(Count(line->sent, "END"), 0u);
  EXPECT_EQ(line->sent.find("line 19"), std::string::npos);
  EXPECT_EQ(RowText(s.display.console, 21, 1, 8), "line 18 ");
}

TEST_F(TextFilesTest, CentredLinesSetTheColumnForTheLinesAfterThem) {
  const std::string wide(100, 'W');
  WriteFile("KESTOVAN.HPS",
            "~Nineteen characters\r\n"  // 20 with the "~": column 40 - 10 = 30
            "plain\r\n"
            "~" + wide + "\r\n"         // wider than the screen: from column 1, cut at 80
            "after\r\n");
  Remote();
  line->Type("x");
  ShowInstructions(s, 15);
  // The "~" turns into a blank at column 30, so the words start at 31 and two blanks are seen from
  // 29.
  EXPECT_EQ(RowText(s.display.console, 4, 29, 50), "  Nineteen characters ");
  // A line without "~" keeps the column of the last centred line, here 30.
  EXPECT_EQ(RowText(s.display.console, 5, 29, 35), " plain ");
  // 101 characters give column 40 - 50 = -10, which is raised to 1; the cut at 80 leaves the blank
  // and 79 letters.
  EXPECT_EQ(RowText(s.display.console, 6), " " + std::string(79, 'W'));
  EXPECT_EQ(RowText(s.display.console, 7, 1, 6), "after ");
  EXPECT_NE(line->sent.find("\x1b[4;30H Nineteen characters"), std::string::npos);
}

TEST_F(TextFilesTest, MissingInstructionsGoToTheErrorTrap) {
  s.display.localMode = true;
  // SetUp writes no instructions file, so the read fails and the error handling ends the program.
  EXPECT_THROW(ShowInstructions(s, 15), ProgramExit);
}

}  // namespace
}  // namespace kv
