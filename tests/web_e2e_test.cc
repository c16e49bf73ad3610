// The scores on the web through the real program: visits write the board's page and data
// beside the bulletins, the league run writes the league's, and `kestovan WEB` writes them
// all at once. Each page is then loaded in headless Chromium at a desktop's and a phone's
// size (tests/web/check_web_page.py): its rows against the plain bulletin's, a hostile name
// shown as text with no script run, every column of the table on the screen with nothing
// scrolling sideways, a bar per top player, and the JSON against the score file or the
// league table. The screenshots stay in the build folder, under web-screenshots/.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "league/testing/league_test.h"
#include "league/league_settings.h"
#include "league/packet.h"
#include "tests/testing/door_process.h"
#include "tests/testing/game_dir.h"
#include "tests/testing/league_boards.h"
#include "tests/testing/piped_run.h"

namespace kv::e2e {
namespace {

using ::testing::HasSubstr;

constexpr int64_t kPoint = 10000;
constexpr const char* kFastStart = "@2026-03-15 14:05:00 x10";
constexpr const char* kHostile = "<script>alert(1)</script>";
// Python with Selenium from Debian's packages (python3-selenium): /usr/bin/python3, not
// whichever python3 comes first on PATH.
constexpr const char* kPython = "/usr/bin/python3";

Timeout Long() { return Scaled(Timeout(30000)); }

DatRecord Record(const std::string& name, int64_t raw, int16_t days, int16_t handsPlayed) {
  DatRecord r;
  r.name = name;
  r.scoreRaw = raw;
  r.daysPlayed = days;
  r.handsPlayed = handsPlayed;
  r.handsLeft = static_cast<int16_t>(10 - handsPlayed);
  r.lastPlayed = "03-1" + std::to_string(days % 5) + "-2026";
  r.dayMarks = "OOOOOOOOOOXXXXXOOOOOOOOOOOOOOOO";
  return r;
}

class WebE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KestovanBinary())) GTEST_SKIP() << KestovanBinary() << " is not built";
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is needed (Debian package faketime)";
    if (!dir.HasInstalled("KESTOVAN.SLB")) GTEST_SKIP() << "the screen library is not built";
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromedriver", kPython})
      if (access(p, X_OK) != 0) GTEST_SKIP() << p << " is needed (scripts/install-deps.sh)";
    fs::remove(dir.File("KESTOVAN.ANS"));
    fs::remove(dir.File("KESTOVAN.ASC"));
    dir.WriteConfig();
    dir.WriteDoorSys();
  }

  fs::path Out(const std::string& name) const { return dir.BulletinDir() / name; }
  std::string Plain() const { return dir.DefaultConfig().asciiBulletin; }

  // Twelve players of March, some with names a page or a JSON file could trip over.
  void WriteMonth() {
    dir.WriteDat({Record("ANN HARBOUR", 52100 * kPoint, 5, 10), Record(kHostile, 4990 * kPoint + 5000, 4, 3),
                  Record("J\x94RG M\x81LLER", 3100 * kPoint, 3, 10), Record("BOB \"THE \\ KNIFE\"", 2500 * kPoint, 2, 7),
                  Record("A & B's <CLUB>", 2500 * kPoint, 5, 1), Record("DORA", 1999 * kPoint + 4999, 1, 10),
                  Record("MAXIMILIAN ALEXANDER FORTESQUE", 1200 * kPoint, 2, 2), Record("FRAN", 1100 * kPoint, 3, 3),
                  Record("GUS", 900 * kPoint, 4, 4), Record("HAL", 800 * kPoint, 5, 5),
                  Record("IVY", -300 * kPoint, 1, 1), Record("JO", 50 * kPoint, 1, 1)});
    ChpRecord c;
    c.monthChampName = "FEBRUARY <BEST>";
    c.monthChampScoreRaw = 6400 * kPoint;
    c.gameMonthDate = "03-01-2026";
    c.allTimeName = "EVER & EVER";
    c.allTimeScoreRaw = 12345 * kPoint;
    c.lastCheckDay = 15;
    dir.WriteChp(c);
  }

  // Greeting, menu, table; quit; no score board; the program ends.
  ::testing::AssertionResult ShortVisit(const Caller& caller) {
    dir.WriteDoorSys(caller);
    DoorProcess door(dir, {.args = {"FOSSIL"}, .fakeTime = kFastStart});
    return VisitTheTableAndQuit(door);
  }

  // This board is the member 21:3/101 of the league KPL; the hub's key is made beside it.
  void WriteLeague() {
    fs::create_directories(dir.Root() / "in");
    fs::create_directories(dir.Root() / "out");
    std::vector<e2e::LeagueBoard> league = {
        {.dir = &dir, .address = "21:3/100", .name = "Harbour Hub BBS", .writeSettings = false, .keyName = "hub.pem"},
        {.dir = &dir, .address = "21:3/101", .name = "Lighthouse BBS",
         .extra = "outbound " + (dir.Root() / "out").string() + "\ninbound " + (dir.Root() / "in").string() +
                  "\nbulletin-asc " + Out("league.asc").string() + "\nbulletin-ans " + Out("league.ans").string() +
                  "\n"}};
    ASSERT_NO_FATAL_FAILURE(WriteLeagueBoards(league));
    LeaguePacket t = MarchTable();  // its boards are named below
    const FtnAddress hub = *ParseFtnAddress("21:3/100"), light = *ParseFtnAddress("21:3/101"),
                     owl = *ParseFtnAddress("21:3/102");
    t.boards = {{hub, "The Longest Board Name Allowed"}, {light, "Lighthouse BBS"}, {owl, "Night Owl <BBS>"}};
    const FtnAddress order[] = {hub, owl, light};
    for (int i = 0; i < 13; ++i)
      t.rows.push_back({order[i % 3], i == 4 ? "THIRTY CHARACTERS OF A NAME 5" : "PLAYER " + std::to_string(i + 1), FixedPoints{(4000 - 250 * i) * kPoint + 4999},
                        i % 5 + 1, 10 * (i % 5 + 1)});
    t.rows.insert(t.rows.begin() + 2, {owl, kHostile, FixedPoints::FromPoints(3700), 3, 30});
    t.rows.push_back({*ParseFtnAddress("21:3/109"), "FROM NOWHERE", FixedPoints::FromPoints(-20), 1, 2});
    t.champion = LeagueChampion{MonthOf(2026, 2), light, "ANN & CO", FixedPoints::FromPoints(7770)};
    t.allTime = LeagueChampion{MonthOf(2025, 12), hub, "BOB", FixedPoints::FromPoints(9100)};
    t.history = {{MonthOf(2025, 11), owl, "THIRTY CHARACTERS OF A NAME 11", FixedPoints::FromPoints(4321)},
                 {MonthOf(2025, 12), hub, "BOB", FixedPoints::FromPoints(9100)},
                 {MonthOf(2026, 1), *ParseFtnAddress("21:3/109"), "GONE <AWAY>", FixedPoints::FromPoints(5000)},
                 {MonthOf(2026, 2), light, "ANN & CO", FixedPoints::FromPoints(7770)}};
    KeyResult key = LoadLeagueKey(league[0].keyFile.string());
    ASSERT_TRUE(key.error.empty()) << key.error;
    KeyResult own = LoadLeagueKey(league[1].keyFile.string());
    ASSERT_TRUE(own.error.empty()) << own.error;
    // Every board's rows signed as an honest hub carries them: this board's by its own key.
    SignBoardsRows(t, [&](const FtnAddress& board) -> const SigningKey& { return board == light ? own.key : key.key; });
    dir.WriteFile("KESTOVAN.LGT", EncodePacket(t, key.key));
  }

  void WriteWebSettings(const std::string& text) { dir.WriteFile("KESTOVAN.WEB", text); }

  // The browser's checks of one page; their report goes to the test's output.
  void CheckInBrowser(const std::string& kind, const std::vector<std::string>& extra) {
    const fs::path shots = BinaryDir() / "web-screenshots";
    std::vector<std::string> args = {(SourceDir() / "tests/web/check_web_page.py").string(),
                                     "--kind", kind, "--hostile", kHostile,
                                     "--screenshots", (shots / kind).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const PipedRun run = RunPiped(dir, {.args = args, .program = kPython, .timeout = Scaled(Timeout(180000))});
    EXPECT_TRUE(run.status.Exited(0)) << run.status.Describe() << "\n" << run.out << run.err;
    std::printf("%s", run.out.c_str());
  }

  GameDir dir;
};

TEST_F(WebE2eTest, VisitsWriteTheBoardsPageAndDataAsTheBulletinsShowTheMonth) {
  WriteMonth();
  WriteWebSettings("# the board's scores on its web site\npage  " + Out("scores.html").string() +
                   "\ndata  " + Out("scores.json").string() + "\n");
  ASSERT_TRUE(ShortVisit({}));
  EXPECT_TRUE(dir.Exists(Out("scores.html")));
  Caller mary;
  mary.firstName = "Mary";
  mary.lastName = "Quayle";
  ASSERT_TRUE(ShortVisit(mary));
  ASSERT_EQ(dir.ReadDat().size(), 14u);  // both callers were added

  const std::string page = dir.ReadFile(Out("scores.html"));
  EXPECT_THAT(page, HasSubstr("<title>The Kestovan Test BBS - Kestovan Poker Score Card</title>"));
  EXPECT_THAT(page, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_EQ(page.find(kHostile), std::string::npos);
  EXPECT_THAT(page, HasSubstr("J\xC3\xB6RG M\xC3\xBCLLER"));  // code page 437 as UTF-8
  CheckInBrowser("board", {"--page", Out("scores.html").string(), "--bulletin", Plain(), "--data",
                           Out("scores.json").string(), "--scores", dir.File("KESTOVAN.DAT").string(),
                           "--hands-per-day", "10"});
}

TEST_F(WebE2eTest, TheLeagueRunWritesTheLeaguesPageAndDataBesideItsBulletins) {
  WriteLeague();
  WriteWebSettings("league-page " + Out("league.html").string() + "\nleague-data " + Out("league.json").string() +
                   "\ntitle  Lighthouse & Friends\n");
  const PipedRun run = RunPiped(dir, {.args = {"LEAGUE"}, .env = {}, .timeout = Long()});
  ASSERT_TRUE(run.status.Exited(0)) << run.status.Describe() << run.err;
  ASSERT_TRUE(dir.Exists(Out("league.asc")));
  const std::string page = dir.ReadFile(Out("league.html"));
  EXPECT_THAT(page, HasSubstr("<title>Lighthouse &amp; Friends - Kestovan Poker League KPL</title>"));
  EXPECT_THAT(page, HasSubstr("Night Owl &lt;BBS&gt;"));
  CheckInBrowser("league", {"--page", Out("league.html").string(), "--bulletin", Out("league.asc").string(),
                            "--data", Out("league.json").string(), "--table", dir.File("KESTOVAN.LGT").string(),
                            "--history", "4"});

  // A run with nothing new writes nothing, the web files included.
  const auto before = fs::last_write_time(Out("league.html"));
  sleep(1);
  ASSERT_TRUE(RunPiped(dir, {.args = {"LEAGUE"}, .timeout = Long()}).status.Exited(0));
  EXPECT_EQ(fs::last_write_time(Out("league.html")), before);
}

TEST_F(WebE2eTest, ALeagueRunThatCannotWriteTheLeaguesWebFilesSaysSoOnceAndFails) {
  WriteLeague();
  // A folder that is not there: what a folder the run's user may not write gives as well.
  const std::string page = Out("gone/league.html").string();
  WriteWebSettings("league-page " + page + "\nleague-data " + Out("league.json").string() + "\n");
  const PipedRun run = RunPiped(dir, {.args = {"LEAGUE"}, .timeout = Long()});
  EXPECT_TRUE(run.status.Exited(2)) << run.status.Describe() << run.err;
  EXPECT_EQ(run.err, "kestovan LEAGUE: web page not written: " + page + ": No such file or directory\n");
  // The league's own work is done all the same.
  EXPECT_TRUE(dir.Exists(Out("league.asc")));
  EXPECT_TRUE(dir.Exists(Out("league.json")));
}

TEST_F(WebE2eTest, TheWebWordWritesEveryFileNowOrNamesWhatStoppedIt) {
  WriteMonth();
  ASSERT_NO_FATAL_FAILURE(WriteLeague());
  PipedRun run = RunPiped(dir, {.args = {"WEB"}});
  EXPECT_TRUE(run.status.Exited(1));
  EXPECT_EQ(run.err, "kestovan WEB: no KESTOVAN.WEB in this folder: no web files are set\n");

  const std::string settings = "page " + Out("scores.html").string() + "\ndata " + Out("scores.json").string() +
                               "\nleague-page " + Out("league.html").string() + "\nleague-data " +
                               Out("league.json").string() + "\n";
  WriteWebSettings(settings);
  run = RunPiped(dir, {.args = {"web"}});
  EXPECT_TRUE(run.status.Exited(0)) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* f : {"scores.html", "scores.json", "league.html", "league.json"}) EXPECT_TRUE(dir.Exists(Out(f))) << f;
  EXPECT_FALSE(dir.Exists("KESTOVAN.LOG"));  // no visit: nothing of a session is written

  WriteWebSettings(settings + "colour  amber\n");
  run = RunPiped(dir, {.args = {"WEB"}});
  EXPECT_TRUE(run.status.Exited(1));
  EXPECT_EQ(run.err, "kestovan WEB: KESTOVAN.WEB line 5: unknown setting \"colour\"\n");

  // A link, a FIFO or a directory planted at a name is refused, and what a link points at
  // stays as it was.
  WriteWebSettings(settings);
  const fs::path target = dir.Root() / "precious.txt";
  dir.WriteFile(target, "keep me");
  fs::remove(Out("scores.html"));
  fs::create_symlink(target, Out("scores.html"));
  fs::remove(Out("league.json"));
  ASSERT_EQ(mkfifo(Out("league.json").c_str(), 0644), 0);
  fs::remove(Out("scores.json"));
  fs::create_directory(Out("scores.json"));
  run = RunPiped(dir, {.args = {"WEB"}});
  EXPECT_TRUE(run.status.Exited(1));
  EXPECT_THAT(run.err, HasSubstr("kestovan WEB: web data not written: " + Out("scores.json").string() +
                                 " is not a regular file\n"));
  EXPECT_TRUE(fs::is_directory(Out("scores.json")));
  EXPECT_THAT(run.err, HasSubstr("kestovan WEB: web page not written: " + Out("scores.html").string() +
                                 " is a symbolic link\n"));
  EXPECT_THAT(run.err, HasSubstr("kestovan WEB: web data not written: " + Out("league.json").string() +
                                 " is not a regular file\n"));
  EXPECT_EQ(dir.ReadFile(target), "keep me");
}

TEST_F(WebE2eTest, BadWebSettingsAreOneLineAndTheVisitGoesOn) {
  WriteMonth();
  WriteWebSettings("page\n");
  ASSERT_TRUE(ShortVisit({}));
  EXPECT_TRUE(fs::exists(Plain()));
  EXPECT_THAT(dir.ReadLog(), HasSubstr("KESTOVAN.WEB line 1: \"page\" has no value"));
}

}  // namespace
}  // namespace kv::e2e
