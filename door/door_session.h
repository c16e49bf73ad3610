// The door library's one state record for a run, in named parts: display, line, caller,
// configuration and time, then the start-up, ending and error fields.
// Every procedure of the door library takes it by reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "door/colour.h"
#include "door/exit_reason.h"
#include "platform/session_clock.h"
#include "platform/console.h"
#include "platform/console_renderer.h"
#include "platform/key_decoder.h"
#include "platform/serial_line.h"
#include "platform/version.h"

namespace kv {

// The caller's display, as the drop file and the caller's answer give it.
enum class GraphicsMode : int16_t { Plain = 0, Colour = 1, Mono = 2 };  // Plain: no ANSI
// The sysop's display: a terminal that shows colour, or one that does not.
enum class LocalDisplay : int16_t { Colour = 1, Mono = 2 };

// What is drawn, and how: the local console, its renderer and keyboard, and the caller's
// display mode and the colours in force.
struct DoorDisplay {
  bool localMode = false;
  GraphicsMode graphicsMode = GraphicsMode::Colour;
  LocalDisplay localDisplay = LocalDisplay::Colour;
  int16_t currentFg = kLightGrey;
  int16_t currentBg = kBlack;
  std::string localErase = "\x1d \x1d";  // codes 29, 32, 29
  std::string remoteErase = "\b \b";     // codes 8, 32, 8
  bool keyboardIndicator = false;

  Console console;
  std::unique_ptr<ConsoleRenderer> renderer;  // null: console kept in memory only
  uint64_t refreshedVersion = ~uint64_t{0};    // the console's version last shown
  int keyboardFd = -1;                         // -1: no local keys
  Readiness keyboardReady = Readiness::Unknown;  // what the last wait found on keyboardFd
  KeyDecoder keys;
  std::string localUtf8Pending;  // a UTF-8 character from the sysop's terminal not yet complete
};

// The caller's line.
struct CallerLine {
  std::unique_ptr<SerialLine> port;
  bool open = false;
  bool fossilMode = false;
  bool utf8Mode = false;  // translate text to UTF-8 for the caller
  bool multitasker = true;
  std::string utf8Pending;  // a UTF-8 character from the caller not yet complete
};

// Who is calling, from the drop file.
struct CallerInfo {
  std::string name;
  bool nameHadControlCodes = false;  // the drop file's name held bytes replaced by blanks
  std::string baudText;
  std::string nodeText;
  bool useAlias = false;
  bool splitEffect = false;
  bool ripMode = false;
};

// The configuration (lines 1-11), the command line and the program's identity.
struct DoorConfig {
  std::string fileName = "KESTOVAN.CFG";
  std::string comPort;
  bool multiNode = false;
  std::string bbsName;
  std::string sysopName;
  std::string dropFileName;
  std::string dropFilePath;  // directory and name joined
  bool logEnabled = false;
  std::string asciiBulletinPath;
  std::string ansiBulletinPath;
  std::string bbsSoftware;
  std::string commentLine;
  std::string commandLine;  // the program's arguments joined by single blanks

  std::string gameTitle = "Kestovan Poker";
  std::string dataBaseName = "KESTOVAN";
  std::string versionText = std::string("v") + kVersion;
};

// The time limit, the inactivity clock and where the game shows its times.
struct SessionTime {
  SteadyDayClock day;  // the "now" of every duration below (DaySeconds)
  int32_t secondsLeft = 0;
  int32_t sessionStart = 0;
  int32_t sessionEnd = 0;
  int16_t timeAdjustMinutes = 0;
  int16_t minutesLeft = 0;
  int16_t lastShownMinutes = 0;
  int32_t lastActivity = 0;
  bool showTimeOnScreen = false;
  bool lowTimeWarning = false;
  bool chatEnded = false;
  int16_t gameTimeRow = 0, gameTimeCol = 0;
  int16_t timeLeftRow = 0, timeLeftCol = 0;
  int16_t timeFieldFg = kWhite, timeFieldBg = kBlack;
};

// The step of start-up that a failure stops, each with its own stage screen and words
// (error_trap.cc); None once start-up is over, where a failure gets the error report.
enum class ErrorStage : int16_t {
  None = 0,
  Usage = 1,  // the usage screen (command line "?"); also the stage the forms start in
  Configuration = 2,
  DropFileMissing = 3,
  DropFileRead = 4,
  StartUp = 8,  // the rest of start-up: the time limit, the line, the greeting
  DropFileKind = 10,
};

// Where the run stands: starting up (the drop file, the line, the greeting), or playing,
// where time up shows its screen and a file still held after a hang-up ends the visit.
enum class SessionPhase { StartUp, Play };

struct DoorSession {
  SessionClock* clock = &SystemClock();  // every reading of the time and every wait
  DoorDisplay display;
  CallerLine line;
  CallerInfo caller;
  DoorConfig config;
  SessionTime time;

  // --- start-up, ending, errors ---
  SessionPhase sessionPhase = SessionPhase::StartUp;
  ErrorStage errorStage = ErrorStage::None;
  std::string logInLine;
  ExitReason exitReason = ExitReason::None;
  int16_t retryCount = 0;
  uint64_t retriesTotal = 0;  // every sharing retry of the run (for the sysop and the tests)
  bool briefRetries = false;  // sharing retries are brief since a hang-up signal
  bool errorReported = false;
  int exitStatus = 0;    // kExitVisitEnded and the rest (session_end.h)
  std::string stopNote;  // "kestovan: what failed", for standard error at the end
  bool stopNoteFiled = false;  // appended to KESTOVAN.ERR (or tried)
  bool stopNoteTold = false;   // written to standard error already
};

}  // namespace kv
