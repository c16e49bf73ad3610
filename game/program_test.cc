/*
 * Checks how a visit begins and ends: the closing routine, the lookup that lets a caller into
 * play, the number given to an unforeseen exception, and the choice between setup form, editor and
 * session. The tests call these functions directly on a prepared session and then look at what
 * they leave behind: screen cells and colours, files, log lines and exit status. Stops are
 * expected as a thrown ProgramExit. Several tests loop over cases on one fixture, so each pass has
 * to reset whatever the one before it changed.
 */
#include "game/program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "door/error_trap.h"
#include "door/session_end.h"
#include "game/caller_lookup.h"
#include "game/testing/game_test_support.h"
#include "platform/door_error.h"
#include "platform/testing/temp_dir.h"

namespace kv {
namespace {

using testing_support::GameTest;
using testing_support::Marks;
using testing_support::Record;

struct CloseTest : GameTest {
  // The base fixture goes first, since the lines below adjust the session, player and directory it
  // prepares.
  void SetUp() override {
    GameTest::SetUp();
    s.config.logEnabled = true;
    s.logInLine = "IN: JOHN SMITH 14:05 03-10-2026 2400 Color";
    s.config.asciiBulletinPath = (dir / "BULL.ASC").string();
    s.config.ansiBulletinPath = (dir / "BULL.ANS").string();
    g.player.score = FixedPoints::FromPoints(275);
    // Something on the screen before the closing.
    PrintAt(s, 10, 10, kYellow, kBlack, "still here");
  }

  // Runs one closing to its end, which is a thrown ProgramExit and not a return. The line is
  // marked open again first, so that a test may close several times and the last check cannot pass
  // on the flag left by an earlier call.
  void Close(ExitReason reason) {
    s.exitReason = reason;
    s.line.open = true;
    line->closed = false;
    EXPECT_THROW(CloseDoorAndExit(s, g), ProgramExit);
    EXPECT_TRUE(line->closed);
  }

  // The columns follow from the lengths of the pieces: "Closing the " fills 1 to 12, "Wildcat"
  // starts at 13, the middle text at 20, "Test BBS" at 43 and the dots at 51. A change of wording
  // or of the names in the fixture moves them.
  void ExpectClosingLines() {
    EXPECT_TRUE(Shows(3, 1, "Closing the Wildcat Door and Returning to Test BBS..."));
    EXPECT_EQ(Fg(3, 1), 14);
    EXPECT_EQ(Fg(3, 13), 12);
    EXPECT_EQ(Fg(3, 20), 14);
    EXPECT_EQ(Fg(3, 43), 15);
    EXPECT_EQ(Fg(3, 51), 14);
    EXPECT_TRUE(Shows(5, 1, "Please Wait..."));
    EXPECT_EQ(Fg(5, 1), 7);
  }

  std::string LogEnd() const {
    // Searches from the end, so after several closings the latest entry is read. The 11 skipped
    // characters are the five of the mark and six more before the reason; a log without the mark
    // gives an empty string, which matches no expected reason.
    std::string log = FileBytes(s.config.dataBaseName + ".LOG");
    size_t out = log.rfind("OUT: ");
    return out == std::string::npos ? "" : log.substr(out + 11);
  }
};

TEST_F(CloseTest, ANormalExitSavesAndWritesTheBulletins) {
  Close(ExitReason::NormalExit);
  EXPECT_TRUE(Shows(1, 1, "Updating Records & Bulletins....."));
  // One colour check per piece printed: "Updating " from column 1, "Records" from 10, the
  // ampersand at 18, "Bulletins" from 20 and the dots from 29.
  EXPECT_EQ(Fg(1, 1), 14);
  EXPECT_EQ(Fg(1, 10), 15);
  EXPECT_EQ(Fg(1, 18), 14);
  EXPECT_EQ(Fg(1, 20), 15);
  EXPECT_EQ(Fg(1, 29), 12);
  EXPECT_FALSE(Shows(10, 10, "still here"));
  ExpectClosingLines();
  auto saved = ReadRecords();
  ASSERT_EQ(saved.size(), 1u);
  // Comparing the encoded forms covers the whole stored record, not just the score.
  EXPECT_EQ(saved[0].Encode(), g.player.Encode());
  EXPECT_TRUE(Exists(s.config.asciiBulletinPath));
  EXPECT_TRUE(Exists(s.config.ansiBulletinPath));
  EXPECT_EQ(LogEnd(), "Normal Exit\r\n");
}

TEST_F(CloseTest, ACarrierDropStillSavesWithoutClearing) {
  Close(ExitReason::CarrierDropped);
  // The old text survives because the closing skips ClearScreen for this reason alone among those
  // that keep results.
  EXPECT_TRUE(Shows(10, 10, "still here"));
  EXPECT_TRUE(Shows(1, 1, "Updating Records & Bulletins....."));
  ASSERT_EQ(ReadRecords().size(), 1u);
  EXPECT_TRUE(Exists(s.config.ansiBulletinPath));
  EXPECT_EQ(LogEnd(), "Carrier Dropped\r\n");
}

TEST_F(CloseTest, ReasonsThatKeepNothing) {
  const ExitReason reasons[] = {ExitReason::AlreadyPlayedToday, ExitReason::QuitBeforePlaying,
                                ExitReason::NoAnsiAborted, ExitReason::DeclinedTimeAdjustment};
  for (ExitReason r : reasons) {
    // Painted again in each pass, since the closing before it cleared the screen and the check
    // below would otherwise prove nothing.
    PrintAt(s, 10, 10, kYellow, kBlack, "still here");
    Close(r);
    EXPECT_FALSE(Shows(10, 10, "still here"));
    EXPECT_FALSE(Shows(1, 1, "Updating"));
    ExpectClosingLines();
    // No pass may create the score file or the bulletin, so one left by an earlier reason would
    // also fail the later ones.
    EXPECT_FALSE(Exists(g.files.scoreFile));
    EXPECT_FALSE(Exists(s.config.ansiBulletinPath));
    EXPECT_EQ(LogEnd(), std::string(LogText(r)) + "\r\n");
  }
}

TEST_F(CloseTest, TimeOutsKeepTheResults) {
  for (ExitReason r : {ExitReason::NoInputTimeOut, ExitReason::TimeLimitExceeded, ExitReason::MaintenanceWaitGivenUp}) {
    // Without the removal, the record saved in the previous pass would satisfy the count for this
    // one.
    std::filesystem::remove(g.files.scoreFile);
    Close(r);
    EXPECT_EQ(ReadRecords().size(), 1u) << LogText(r);
    EXPECT_EQ(LogEnd(), std::string(LogText(r)) + "\r\n");
  }
}

TEST_F(CloseTest, NothingIsSavedBeforeTheCallerHasARecord) {
  // Record number 0 stands for a caller not yet looked up, as when StartUp gives up waiting for
  // the maintenance. The reason keeps results, so the save is reached, yet it must write no
  // record.
  g.currentRecordNumber = 0;
  Close(ExitReason::MaintenanceWaitGivenUp);
  EXPECT_TRUE(ReadRecords().empty());
  EXPECT_EQ(LogEnd(), "Maintenance Wait Given Up\r\n");
}

// The way into play after the record lookup, today the 10th.
struct LookupTest : GameTest {
  // Starts with no record number and a blank player, so the values the tests read back were put
  // there by LookUpCaller.
  void SetUp() override {
    GameTest::SetUp();
    g.currentRecordNumber = 0;
    g.player = PlayerRecord{};
  }
};

TEST_F(LookupTest, AFirstCallerOfTheMonthPlaysAtOnce) {
  EXPECT_EQ(LookUpCaller(s, g), Screen::TableSetUp);
  EXPECT_EQ(g.currentRecordNumber, 1);
  EXPECT_EQ(g.player.score, FixedPoints::FromPoints(200));
  EXPECT_EQ(g.player.dayMarks, Marks({10}));
  // Days 1 to 9 were missed, which makes 9; March has 31 days, so 31 - 10 = 21 lie ahead.
  EXPECT_EQ(g.missedDaysAvailable, 9);
  EXPECT_EQ(g.aheadDaysAvailable, 21);
  EXPECT_FALSE(g.cameFromPlayedToday);
  EXPECT_EQ(ReadRecords().size(), 1u);
}

TEST_F(LookupTest, WaysInForACallerWhoPlayedToday) {
  // In the first three cases day 3 is unmarked, so a missed day is open and the extra-day count
  // decides: 0 used of 2 goes on, 2 of 2 or an allowance of 0 is refused. In the last two no day
  // was missed, and the start day decides: 20 is still to come on the 10th, while 10 has been
  // reached.
  struct Case {
    const char* name;
    std::string marks;
    int16_t extraToday;
    int16_t allowed;
    int16_t startDay;
    Screen next;
    const char* message;  // at row 21
    // The messages are centred on column 40: 51 characters start at 40 - 25 = 15, and 44
    // characters at 40 - 22 = 18.
    int col;
  } cases[] = {
      {"missed days and extra days left", Marks({1, 2, 4, 5, 6, 7, 8, 9, 10}), 0, 2, 20, Screen::DayGate,
       "You've Played Today, But Have Missed Days Available", 15},
      {"extra days used up", Marks({1, 2, 4, 5, 6, 7, 8, 9, 10}), 2, 2, 20, Screen::Refusal, nullptr, 0},
      {"no extra days allowed", Marks({1, 2, 4, 5, 6, 7, 8, 9, 10}), 0, 0, 20, Screen::Refusal, nullptr, 0},
      {"days ahead before the start day", Marks({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 0, 2, 20, Screen::Refusal,
       nullptr, 0},
      {"days ahead from the start day", Marks({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 0, 2, 10, Screen::DayGate,
       "You've Played Today, But Can Play Days Ahead", 18},
  };
  for (const auto& c : cases) {
    // Gives each case a fresh fixture. The framework has already called SetUp once and will call
    // TearDown once more, so the pairs stay balanced.
    TearDown();
    SetUp();
    WriteRecords({Record("JOHN SMITH", 300, 9, 0, 10, c.extraToday, "03-10-2026", c.marks)});
    // These come after SetUp, which would otherwise put the fixture's own values back.
    g.extraDaysAllowed = c.allowed;
    g.aheadStartDay = g.aheadStartDayConfigured = c.startDay;
    s.display.localMode = true;
    for (int r = 1; r <= 23; ++r) ClearRows(s, r, 1, r);
    EXPECT_EQ(LookUpCaller(s, g), c.next) << c.name;
    EXPECT_TRUE(g.cameFromPlayedToday) << c.name;
    if (c.message) {
      EXPECT_TRUE(Shows(21, c.col, c.message)) << c.name;
      EXPECT_EQ(Fg(21, c.col), 15);
    } else {
      // A refusal leaves row 21 blank here; the rows were cleared above so that leftover text
      // cannot disturb this check.
      EXPECT_TRUE(Shows(21, 1, std::string(80, ' '))) << c.name;
    }
  }
}

TEST(UnforeseenError, OutOfMemoryIsErrorSeven) {
  // The function receives a std::exception reference and finds the real type by dynamic_cast, so
  // the derived type must survive the call.
  EXPECT_EQ(UnforeseenErrorNumber(std::bad_alloc()), kErrOutOfMemory);
  EXPECT_EQ(UnforeseenErrorNumber(std::runtime_error("x")), kErrBadData);
}

// ---------------------------------------------------------------- the choice at start

// The command line and the configuration file choose the setup form, the data editor or a
// session. Runs in a game directory of its own: stops write their records there.
class StartChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working directory belongs to the whole process, so it is remembered here and put back in
    // TearDown, before the temporary directory object is destroyed.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    s.config.fileName = (dir_ / "KESTOVAN.CFG").string();
  }
  void TearDown() override { std::filesystem::current_path(old_); }

  void WriteConfig(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    // The temporary stream replaces the old contents and is closed at the end of this statement,
    // so the configuration can be read straight afterwards.
    std::ofstream(s.config.fileName, std::ios::binary) << text;
  }
  // A complete configuration that ReadConfigFile accepts; its third line is the board name the
  // tests look for.
  void WriteGoodConfig() {
    WriteConfig({"2", "N", "Harbour Lights BBS", "Mark Jones", "DOOR.SYS", dir_.string() + "/", "NOLOG",
                 "/tmp/x.asc", "/tmp/x.ans", "Synchronet", "Good luck!", "20", "3", "15"});
  }
  // Sets and parses the command line as RunKestovan does, then stops at the choice: neither a form
  // nor a session is started.
  StartChoice Choose(const std::string& commandLine) {
    s.config.commandLine = commandLine;
    return ChooseStart(s, ParseCommandLine(commandLine));
  }
  std::string ErrFile() const {
    std::ifstream in(dir_ / "KESTOVAN.ERR", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Must stay declared before dir_, which is initialised from it; members are built in order of
  // declaration.
  ScopedTempDir tmp_{"kv_start"};
  std::filesystem::path dir_ = tmp_.Path();
  std::filesystem::path old_;
  DoorSession s;
};

TEST_F(StartChoiceTest, WordsAndTheConfigurationChooseTheFormOrTheSession) {
  // An empty setupFile is expected for the session and the editor, which name no file; only Setup
  // carries one.
  struct Case {
    const char* commandLine;
    bool configured;
    StartMode mode;
    const char* setupFile;  // nullptr: the configuration file itself
    bool local;  // chosen here; a LOCAL session is set up so by the door's OpenSession
  };
  const Case cases[] = {
      {"", true, StartMode::Session, "", false},
      {"LOCAL", true, StartMode::Session, "", false},    // the session plays locally
      {"? LOCAL", true, StartMode::Session, "", false},  // LOCAL comes before the usage
      {"EDIT", true, StartMode::Edit, "", true},        // the editor never talks to a caller
      {"SETUP Node2.CFG", true, StartMode::Setup, "Node2.CFG", false},
      {"setup", true, StartMode::Setup, nullptr, false},
      // A missing configuration starts the setup, for the file SETUP names if it names one.
      {"LOCAL", false, StartMode::Setup, nullptr, false},
      {"SETUP Node2.CFG", false, StartMode::Setup, "Node2.CFG", false},
      {"FOSSIL SETUP", false, StartMode::Setup, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commandLine) + (c.configured ? "" : ", no configuration"));
    std::filesystem::remove(s.config.fileName);
    if (c.configured) WriteGoodConfig();
    // The session is shared by all the cases, and EDIT switches local mode on, which would carry
    // over into the next case.
    s.display.localMode = false;
    s.display.keyboardFd = STDIN_FILENO;  // a sysop at a terminal fills in the form
    const StartChoice choice = Choose(c.commandLine);
    EXPECT_EQ(choice.mode, c.mode);
    EXPECT_EQ(choice.setupFile, c.setupFile ? std::string(c.setupFile) : s.config.fileName);
    EXPECT_EQ(s.display.localMode, c.local);
    // Only these modes are sure to have gone through ReadConfigFile; a missing file is never read,
    // and SETUP takes ReadConfigForSetup instead.
    if (c.configured && c.mode != StartMode::Setup) {
      EXPECT_EQ(s.config.bbsName, "Harbour Lights BBS");
    }
    // A stop would have thrown and left another status, so this confirms that the choice was made
    // without one.
    EXPECT_EQ(s.exitStatus, kExitVisitEnded);
  }
}

TEST_F(StartChoiceTest, SetupRunsEvenWhenTheConfigurationIsBroken) {
  // The file breaks off after three lines. SETUP must still get its form, as that is where a sysop
  // would mend it; the empty note shows that no stop was recorded.
  WriteConfig({"2", "Y", "Harbour"});
  const StartChoice choice = Choose("SETUP");
  EXPECT_EQ(choice.mode, StartMode::Setup);
  EXPECT_EQ(choice.setupFile, s.config.fileName);
  EXPECT_TRUE(s.stopNote.empty());
}

// Under a BBS there is no terminal for the form: the sysop learns what is missing, where,
// and how to make it. The word SETUP still chooses the form (which then says that it needs
// a terminal).
TEST_F(StartChoiceTest, MissingConfigurationWithoutATerminalSaysHowToCreateIt) {
  // A negative descriptor is how ChooseStart recognises that nobody can fill in the form.
  s.display.keyboardFd = -1;
  EXPECT_THROW(Choose("FOSSIL"), ProgramExit);
  EXPECT_EQ(s.exitStatus, kExitStartupStop);
  EXPECT_EQ(s.stopNote, "kestovan: configuration file " + s.config.fileName + " is missing in " + dir_.string() +
                            "; create it there at a terminal with: kestovan SETUP");
  EXPECT_TRUE(ErrFile().starts_with(s.stopNote + " on ")) << ErrFile();
  EXPECT_FALSE(std::filesystem::exists(s.config.fileName));

  // The stop above left its note and status in the shared session, so both are reset before the
  // second choice.
  s.stopNote.clear();
  s.exitStatus = 0;
  EXPECT_EQ(Choose("SETUP").mode, StartMode::Setup);
}

TEST_F(StartChoiceTest, QuestionMarkShowsTheUsage) {
  const std::filesystem::path slb = std::filesystem::path(KV_BINARY_DIR) / "KESTOVAN.SLB";
  ASSERT_TRUE(std::filesystem::exists(slb)) << "KESTOVAN.SLB is not built; the usage stop needs its screen";
  // The stop looks for its screen in the game directory, which here is the temporary one.
  std::filesystem::copy_file(slb, dir_ / "KESTOVAN.SLB");
  // Needed because ChooseStart deals with a missing configuration before it considers the question
  // mark, and would choose the setup or stop for that reason instead.
  WriteGoodConfig();
  EXPECT_THROW(Choose("?"), ProgramExit);
  EXPECT_EQ(s.errorStage, ErrorStage::Usage);
  EXPECT_EQ(s.exitStatus, kExitUsage);
}

}  // namespace

}  // namespace kv
