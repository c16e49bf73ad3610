#include "game/program.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "door/activity_log.h"
#include "door/caller_line.h"
#include "door/command_line.h"
#include "door/config_file.h"
#include "door/error_trap.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/session_startup.h"
#include "door/text_files.h"
#include "editor/data_editor.h"
#include "game/game_flow.h"
#include "game/hand_loop.h"
#include "league/league_run.h"
#include "league/league_screen.h"
#include "league/standings.h"
#include "platform/clock.h"
#include "platform/confinement.h"
#include "platform/file_calls.h"
#include "platform/signals.h"
#include "platform/version.h"
#include "records/caller_lock.h"
#include "records/monthly_maintenance.h"
#include "records/score_file.h"
#include "scores/bulletins.h"
#include "setup/setup_form.h"
#include "web/web_files.h"

namespace kv {
namespace {

// How often the closing is begun again when the caller's line drops in the middle of it.
constexpr int kClosingAttempts = 3;

// A failure that reached the top: the error trap shows the stage screen or the report.
int ReportAtTop(DoorSession& s, const DoorError& e) {
  try {
    RetryOrStop(s, e);
    // RetryOrStop returns only to have the operation tried again; from here it cannot be.
    ReportError(s, e.Number(), e.what());
  } catch (const ProgramExit&) {
  } catch (const SessionEnd&) {
  } catch (const DoorError&) {
  }
  return s.exitStatus;
}

// The usage screen's words as plain text, for --help: a sysop reads them in a shell, a
// BBS's door log or a package's documentation, with no game directory at hand.
constexpr const char* kUsage =
    "Usage: kestovan [WORDS]\n"
    "Kestovan Poker, a BBS door: two cards against three computer players.\n"
    "Run it in the game directory (the one holding KESTOVAN.CFG).\n"
    "\n"
    "  (none)        play with the caller named in the drop file, on the serial line\n"
    "                of configuration line 1 or the socket of a DOOR32.SYS\n"
    "  FOSSIL        the caller is on standard input and output (stdio doors)\n"
    "  UTF8          send text to the caller in UTF-8, not code page 437\n"
    "  ALIAS         use the caller's alias when the drop file has one\n"
    "  SPLIT         open the game with the split-screen effect\n"
    "  LOCAL         play at this console, without a caller\n"
    "  SETUP [FILE]  edit the configuration (KESTOVAN.CFG, or FILE)\n"
    "  EDIT          correct the players' records of this month\n"
    "  LEAGUE        the league run between boards, instead of a session\n"
    "  LEAGUE KEYGEN FILE  make this board's private league key at FILE and print its\n"
    "                public key for the other boards\n"
    "  WEB           write the web page and data of KESTOVAN.WEB now\n"
    "  ?             show the usage screen on the console\n"
    "  -h, --help    show this text;  --version  show the version\n"
    "\n"
    "Words go in any case, and several together: kestovan FOSSIL UTF8\n"
    "\n"
    "Exit status: 0 the visit or form ended (also after a hang-up or a time-out),\n"
    "1 start-up or configuration stop, 2 usage error, 3 error report.\n"
    "A stop writes one line naming what failed to standard error and KESTOVAN.ERR.\n";

// --help, -h and --version are answered before anything else: no session, no file.
bool AnswerInfoRequest(int argc, char** argv, int& status) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--help" || word == "-h") {
      std::fputs(kUsage, stdout);
    } else if (word == "--version") {
      std::printf("kestovan (Kestovan Poker) %s\n", kVersion);
    } else {
      continue;
    }
    status = std::fflush(stdout) == 0 ? kExitVisitEnded : kExitStartupStop;
    return true;
  }
  return false;
}

// Runs `step` under the top of the program: an end of the session goes to `ended`, and the
// result is empty; the end of the program, or a failure (reported here), gives its exit status.
template <class Step, class Ended>
std::optional<int> AtTop(DoorSession& s, Step&& step, Ended&& ended) {
  try {
    step();
  } catch (const SessionEnd& e) {
    ended(e.reason);
  } catch (const ProgramExit&) {
    return s.exitStatus;
  } catch (const DoorError& e) {
    return ReportAtTop(s, e);
  }
  return std::nullopt;
}

// A caller who cannot be let in is told why before the door closes.
void TurnAway(DoorSession& s, const std::string& line1, const std::string& line2) {
  ClearScreen(s);
  PrintAt(s, 10, 40 - static_cast<int>(line1.size()) / 2, kYellow, kBlack, line1);
  PrintAt(s, 12, 40 - static_cast<int>(line2.size()) / 2, kWhite, kBlack, line2);
  Pause(s, 3, true);
}

// The folders a run of the game keeps to once its settings are read: the game directory,
// and the folders of the files the configuration names (the bulletins, the web files, the
// drop file's, which is only read). The forms write the configuration file they edit.
ConfinedFolders GameFolders(const DoorSession& s, const StartChoice& choice) {
  ConfinedFolders folders{{"."}, {}};
  auto folderOf = [](const std::string& path) { return ParentOf(NativePath(path)); };
  switch (choice.mode) {
    case StartMode::Setup:
      folders.readWrite.push_back(folderOf(choice.setupFile));
      break;
    case StartMode::Edit:
      break;
    case StartMode::Session:
      for (const std::string& bulletin : {s.config.asciiBulletinPath, s.config.ansiBulletinPath})
        if (!bulletin.empty()) folders.readWrite.push_back(folderOf(bulletin));
      AddWebFolders(folders.readWrite, true, false);
      if (!s.display.localMode && !s.config.dropFilePath.empty()) folders.readOnly.push_back(folderOf(s.config.dropFilePath));
      break;
  }
  return folders;
}

// Confines the game to its folders; a game left unconfined says so on standard error and
// in the activity log, as any problem that does not stop it.
void ConfineGame(DoorSession& s, const StartChoice& choice) {
  const ConfinementOutcome out = ConfineProcess(GameFolders(s, choice));
  if (!out.confined) LogProblem(s, "not confined to its folders: " + out.unconfined);
}

}  // namespace

StartChoice ChooseStart(DoorSession& s, const CommandWords& words) {
  // A missing configuration file starts the setup, for the file SETUP names if it names one;
  // under a BBS there is nobody to fill in the form.
  if (ConfigFileMissing(s)) {
    UseOwnTerminalWhenNoLine(s, words);
    if (!words.setup && s.display.keyboardFd < 0) StopForMissingConfig(s);
    return {StartMode::Setup, words.setup && !words.setupFile.empty() ? words.setupFile : s.config.fileName};
  }
  s.errorStage = ErrorStage::Configuration;
  if (words.setup) {
    ReadConfigForSetup(s);
    UseOwnTerminalWhenNoLine(s, words);
    return {StartMode::Setup, words.setupFile.empty() ? s.config.fileName : words.setupFile};
  }
  ReadConfigFile(s);
  if (words.edit) {
    s.display.localMode = true;  // the editor never talks to a caller
    UseOwnTerminalWhenNoLine(s, words);
    return {StartMode::Edit, {}};
  }
  if (!words.local && words.usage) {
    s.errorStage = ErrorStage::Usage;
    StopWithStageScreen(s);
  }
  return {StartMode::Session, {}};
}

void StartDoor(DoorSession& s) {
  BeginStartUp(s);
  const CommandWords words = ParseCommandLine(s.config.commandLine);
  const StartChoice choice = ChooseStart(s, words);
  // Each mode keeps to its folders from the moment its settings are read and its line (or
  // terminal) is open.
  switch (choice.mode) {
    case StartMode::Setup:
      ConfineGame(s, choice);
      s.errorStage = ErrorStage::Usage;
      RunSetup(s, choice.setupFile);
    case StartMode::Edit:
      ConfineGame(s, choice);
      // A failure inside the editor is reported as such, not as a bad configuration file.
      s.errorStage = ErrorStage::None;
      RunDataEditor(s);
    case StartMode::Session:
      OpenSession(s, words);
      ConfineGame(s, choice);
      GreetCaller(s);
      return;
  }
}

Screen StartUp(DoorSession& s, GameSession& g) {
  s.time.gameTimeRow = 13;
  s.time.gameTimeCol = 19;
  s.time.timeLeftRow = 14;
  s.time.timeLeftCol = 19;
  s.time.timeFieldFg = kWhite;
  s.time.timeFieldBg = kBlack;

  StartDoor(s);
  s.sessionPhase = SessionPhase::Play;
  s.time.showTimeOnScreen = false;

  DailySettings daily = ReadDailySettings(s);
  g.handsPerDay = daily.handsPerDay;
  g.extraDaysAllowed = daily.extraDaysAllowed;
  g.aheadStartDay = daily.aheadStartDay;
  g.aheadStartDayConfigured = daily.aheadStartDay;

  g.random.Seed(static_cast<uint64_t>(s.clock->Now().secondsSinceMidnight));
  ShowTitleFile(s);

  g.today = s.clock->Now();
  g.todayDay = static_cast<int16_t>(g.today.day);
  g.playingDay = g.todayDay;
  g.files.scoreFile = s.config.dataBaseName + ".DAT";
  g.files.championFile = s.config.dataBaseName + ".CHP";
  g.files.markerFile = s.config.dataBaseName + ".TMP";
  g.files.callerLockFile = s.config.dataBaseName + ".LCK";
  if (NameCutToAnother(s.caller.name)) {
    TurnAway(s, "Your name is longer than the 30 characters the scores keep,",
             "and cut there it would be taken for another player's.");
    s.exitReason = ExitReason::NameTooLong;
    return Screen::Close;
  }
  // Held from before the record is looked up to the end of the visit: a caller playing on
  // two nodes at once could keep the better of two tries.
  if (!LockCaller(s, g.files.callerLockFile, s.caller.name, g.callerLock)) {
    TurnAway(s, "You are already playing on another node.", "One game at a time - see you there!");
    s.exitReason = ExitReason::AlreadyPlayingElsewhere;
    return Screen::Close;
  }
  g.league = LoadLeagueForGame();
  if (g.league) {
    g.files.rolloverLockFile = kLeagueLockFile;
    g.files.beforeScoresDeleted = [&g](const std::string& scores, const std::string& closingMonthDate) {
      SaveClosingStandings(*g.league, scores, closingMonthDate, g.handsPerDay);
    };
  }
  if (!MonthlyMaintenance(s, g.files, g.today, g.champion)) {
    s.exitReason = ExitReason::MaintenanceWaitGivenUp;
    return Screen::Close;
  }
  return Screen::MainMenu;
}

void CloseDoorAndExit(DoorSession& s, GameSession& g) {
  const ExitReason reason = s.exitReason;
  if (KeepsResults(reason)) {
    // With the caller gone there is nobody to clear the screen for.
    if (reason != ExitReason::CarrierDropped) ClearScreen(s);
    PrintAt(s, 1, 1, kYellow, kBlack, "Updating ");
    PrintHere(s, kWhite, kSameColour, "Records");
    PrintHere(s, kYellow, kSameColour, " & ");
    PrintHere(s, kWhite, kSameColour, "Bulletins");
    PrintHere(s, kLightRed, kSameColour, ".....");
    SavePlayer(s, g.files, g.player, g.currentRecordNumber, g.champion);
    WriteBulletins(s, g.files, g.champion, BoardWebBesideBulletins(s, g.handsPerDay));
  } else {
    ClearScreen(s);
  }
  PrintAt(s, 3, 1, kYellow, kBlack, "Closing the ");
  PrintHere(s, kLightRed, kSameColour, s.config.bbsSoftware);
  PrintHere(s, kYellow, kSameColour, " Door and Returning to ");
  PrintHere(s, kWhite, kSameColour, s.config.bbsName);
  PrintHere(s, kYellow, kSameColour, "...");
  // Ends its line: what the BBS prints next starts on a line of its own.
  PrintAt(s, 5, 1, kLightGrey, kSameColour, "Please Wait...", LineEnd::Both);
  WriteLog(s, reason);
  EndProgram(s);
}

int RunSession(DoorSession& s, GameSession& g) {
  bool carrierLost = false;  // the carrier check only reports; the closing shows its screen

  // The session: the start-up and the game's screens, until one of them or an end closes it.
  bool endedByAnEnd = false;
  if (auto status = AtTop(s, [&] { RunScreens(s, g, StartUp(s, g)); }, [&](ExitReason reason) {
        s.exitReason = reason;
        carrierLost = reason == ExitReason::CarrierDropped;
        endedByAnEnd = true;
      })) {
    return *status;
  }

  // The closing, begun again when an end is raised in the middle of it; the carrier check has
  // then already noted its own reason (a caller gone during the closing is logged as such). A
  // session that ended by an end has used its first try; when the closing keeps failing, only
  // the end is recorded.
  for (int attempt = endedByAnEnd ? 1 : 0;; ++attempt) {
    auto status = AtTop(
        s,
        [&] {
          if (carrierLost) {
            carrierLost = false;
            ShowCarrierLostScreen(s);
          }
          if (attempt > kClosingAttempts) {
            // After a hang-up signal even the log may be given up (held by another node), but
            // it is never tried for ever.
            try {
              WriteLog(s, s.exitReason);
            } catch (const SessionEnd&) {
            }
            EndProgram(s);
          }
          CloseDoorAndExit(s, g);
        },
        [&](ExitReason reason) { carrierLost = carrierLost || reason == ExitReason::CarrierDropped; });
    if (status) return *status;
  }
}

int UnforeseenErrorNumber(const std::exception& e) {
  return dynamic_cast<const std::bad_alloc*>(&e) != nullptr ? kErrOutOfMemory : kErrBadData;
}

int RunKestovan(int argc, char** argv) {
  int status = 0;
  if (AnswerInfoRequest(argc, argv, status)) return status;
  InstallSignalHandlers();
  DoorSession s;
  GameSession g;
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  s.config.commandLine = commandLine;
  const CommandWords words = ParseCommandLine(commandLine);
  if (words.league && words.keygen) return RunLeagueKeygen(words.keygenFile);
  if (words.league) {
    // The league's web files are files of the run: one not written fails the run (status 2)
    // once the league's own work is done.
    bool webWritten = true;
    const int status = RunLeagueCommand(
        [&webWritten](const LeaguePacket& table, bool changed) {
          webWritten = WriteLeagueWebFiles(table, changed, [](const std::string& text) {
                         std::fprintf(stderr, "kestovan LEAGUE: %s\n", text.c_str());
                       }) && webWritten;
        },
        [](const ConfinedFolders& league) {
          ConfinedFolders folders = league;
          AddWebFolders(folders.readWrite, false, true);
          ConfineProgram("kestovan LEAGUE", folders);
        });
    return (status == kLeagueOk || status == kLeagueLeftSome) && !webWritten ? kLeagueFailed : status;
  }
  if (words.web) return RunWebCommand([](const ConfinedFolders& folders) { ConfineProgram("kestovan WEB", folders); });
  try {
    return RunSession(s, g);
  } catch (const std::exception& e) {
    // Anything unforeseen still leaves the terminals as they were found (the session's
    // destructors restore them) and tells the sysop what happened.
    try {
      ReportError(s, UnforeseenErrorNumber(e), e.what());
    } catch (...) {
    }
    return kExitErrorReport;
  }
}

}  // namespace kv
