#include "door/error_trap.h"

#include <cstdio>

#include "door/caller_line.h"
#include "door/output.h"
#include "door/screen_library.h"
#include "door/session_end.h"
#include "platform/clock.h"
#include "platform/shared_file.h"
#include "platform/signals.h"
#include "platform/whole_file.h"

namespace kv {
namespace {

constexpr int kMaxRetries = 25;
// Once a hang-up signal has come (the BBS wants the node back), a file another node holds
// is tried only briefly: the visit is being closed and nobody waits for the caller.
constexpr int kHangupRetries = 10;
constexpr double kHangupRetrySeconds = 0.1;

void ClearLocalScreen(DoorSession& s) {
  s.display.console.SetAttr(kLightGrey);
  s.display.console.ClearWindow();
}

// Each stage that stops start-up: its screen, and what its stop means when the step that
// stopped gave no words of its own.
struct StageStop {
  ErrorStage stage;
  int screen;
  const char* words;
};
constexpr StageStop kStageStops[] = {
    {ErrorStage::Usage, kUsageScreen, "usage screen shown (command line \"?\"); no session started"},
    {ErrorStage::Configuration, kConfigUnreadableScreen, "configuration file could not be read"},
    {ErrorStage::DropFileMissing, kDropFileMissingScreen, "drop file could not be opened"},
    {ErrorStage::DropFileRead, kDropFileUnreadableScreen, "drop file could not be read"},
    {ErrorStage::StartUp, kStartupFailedScreen, "start-up failed"},
    {ErrorStage::DropFileKind, kDropFileKindScreen, "drop file of no known kind"},
};

const StageStop* StopOf(ErrorStage stage) {
  for (const StageStop& stop : kStageStops) {
    if (stop.stage == stage) return &stop;
  }
  return nullptr;
}

std::string StageWords(ErrorStage stage) {
  const StageStop* stop = StopOf(stage);
  return stop ? stop->words : "start-up stopped";
}

// Paths and names in a line come from files and the environment: a control code in them
// must not start a forged line of its own in the BBS's log or the error file.
std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

std::string NoteText(const std::string& why) { return "kestovan: " + Printable(why); }

// A line with the date and time at the end of the error file; a directory that does not
// take it (read-only, full, locked by another node) must not turn a stop into a second failure.
void AppendToErrorFile(const DoorSession& s, const std::string& line) {
  try {
    const LocalTime t = s.clock->Now();
    AppendToFile(s.config.dataBaseName + ".ERR", line + " on " + DateText(t) + " at " + TimeHhMmSs(t) + "\r\n",
                 {.share = s.config.multiNode ? Share::DenyNone : Share::None});
  } catch (const DoorError&) {
  }
}

// The note goes into the error file as well, once.
void FileStopNote(DoorSession& s) {
  if (s.stopNote.empty() || s.stopNoteFiled) return;
  s.stopNoteFiled = true;
  AppendToErrorFile(s, s.stopNote);
}

// The note on standard error now rather than when the line closes, so that what is told
// after it follows it.
void TellStopNote(DoorSession& s) {
  if (s.stopNote.empty() || s.stopNoteTold) return;
  s.stopNoteTold = true;
  std::fprintf(stderr, "%s\n", s.stopNote.c_str());
}

// The first stop of a run is the one that tells; false when one was noted before.
bool SetStopNote(DoorSession& s, int exitStatus, const std::string& why) {
  if (!s.stopNote.empty()) return false;
  s.exitStatus = exitStatus;
  s.stopNote = NoteText(why);
  return true;
}

}  // namespace

int StageScreen(ErrorStage stage) {
  const StageStop* stop = StopOf(stage);
  return stop ? stop->screen : 0;
}

const char* ErrorText(int number) {
  switch (number) {
    case kErrCommIo: return "Comm Port I/O Error";
    case kErrBadFileName: return "Bad file name specified";
    case kErrFileNotFound: return "File not found";
    case kErrPermissionDenied: return "Permission denied";
    case kErrPathNotFound: return "Path Not Found";
    default: return "Unexplainable Error";
  }
}

void RetryOrStop(DoorSession& s, const DoorError& error) {
  // Only a file another process holds is worth waiting for; a permission or read-only
  // error would come back the same 25 times. After a hang-up signal a single node too tries
  // such a file briefly (another program, the web page's writer, may hold it a moment), so
  // that the closing saves what it can.
  if (error.SharingConflict() && (s.config.multiNode || HangupReceived())) {
    if (!HangupReceived()) Pause(s, 1, false);  // a hang-up signal ends it at once
    if (HangupReceived() && !s.briefRetries) {
      // The count starts afresh with brief tries, and they are the rest of the run's: the
      // program ends within about a second however many files are still held.
      s.briefRetries = true;
      s.retryCount = 0;
    } else if (HangupReceived()) {
      s.clock->Sleep(kHangupRetrySeconds);
    }
    ++s.retryCount;
    ++s.retriesTotal;
    if (s.retryCount <= (HangupReceived() ? kHangupRetries : kMaxRetries)) return;
    // Still held after the signal: a visit in play ends as for a lost carrier, so that the
    // closing saves what it can and the log shows the end.
    if (HangupReceived() && s.sessionPhase == SessionPhase::Play) throw SessionEnd{ExitReason::CarrierDropped};
    ReportError(s, error.Number(), error.what());
  }
  // Every failure also goes to the sysop's door log, naming the file: the error file may
  // be the very file that cannot be written. The first one of a run is the report's own
  // line (written when the line closes); a failure after it, while the report is being
  // recorded, is told at once, after that line.
  if (s.errorReported) {
    TellStopNote(s);
    std::fprintf(stderr, "%s\n", NoteText("error " + std::to_string(error.Number()) + ": " + error.what()).c_str());
    std::fflush(stderr);
  }
  if (StageScreen(s.errorStage) != 0) StopWithStageScreen(s, StageWords(s.errorStage) + ": " + error.what());
  // The report scrolls on from wherever the cursor stands: on a cleared screen nothing of
  // the old one is left between its lines. A report already shown stays.
  if (!s.errorReported) ClearLocalScreen(s);
  ReportError(s, error.Number(), error.what());
}

void NoteStop(DoorSession& s, int exitStatus, const std::string& why) {
  if (SetStopNote(s, exitStatus, why)) FileStopNote(s);
}

void NoteStartUp(DoorSession& s, const std::string& why) {
  const std::string line = NoteText(why);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  AppendToErrorFile(s, line);
}

void StopWithStageScreen(DoorSession& s, const std::string& why) {
  // Filed once its screen is shown: a screen that cannot be shown makes the stop an error
  // report, whose numbered line comes first in the error file.
  SetStopNote(s, s.errorStage == ErrorStage::Usage ? kExitUsage : kExitStartupStop,
              why.empty() ? StageWords(s.errorStage) : why);
  ClearLocalScreen(s);
  s.display.currentFg = kLightGrey;
  s.display.currentBg = kBlack;
  if (s.line.port && s.line.open && s.line.port->CarrierLost()) s.display.localMode = true;
  // Behind a folder that may not be entered (the game directory) no screen can be read:
  // the line alone tells, and the stop stays a stop.
  if (AccessDenied(ScreenLibraryPath(s))) {
    FileStopNote(s);
    EndProgram(s);
  }
  const ErrorStage stage = s.errorStage;
  // A failure while the stage screen is shown (no screen library) must not come back here:
  // with the stage cleared it becomes the plain error report.
  s.errorStage = ErrorStage::None;
  try {
    // Read through the trap's own retry, as every library screen is (ShowScreen).
    const std::string text = WithRetry(s, [&] { return ReadLibraryScreen(s, StageScreen(stage)); });
    ResetRetries(s);
    DrawScreenText(s, text);
  } catch (const DoorError& e) {
    ReportError(s, e.Number(), e.what());
  } catch (const SessionEnd&) {
  }
  s.errorStage = stage;
  FileStopNote(s);
  s.display.console.SetAttr(kLightGrey);
  RefreshConsole(s);
  EndProgram(s);
}

void ReportError(DoorSession& s, int number, const std::string& what) {
  if (!s.errorReported) {
    s.errorReported = true;
    // Set before the error file is written: a failure there still ends with this status. A
    // stop noted before whose own screen could not be shown ends as the report it became,
    // in one line: the stop's words, which name the first cause, then the report's.
    const std::string report = "error " + std::to_string(number) + ": " + (what.empty() ? ErrorText(number) : what);
    if (!SetStopNote(s, kExitErrorReport, report) && !s.stopNoteFiled) {
      s.stopNote += Printable("; its screen could not be shown: " + report);
    }
    s.exitStatus = kExitErrorReport;
    if (s.line.port && s.line.open && s.line.port->CarrierLost()) s.display.localMode = true;
    try {
      for (int i = 0; i < 23; ++i) PrintAt(s, -1, -1, kBlack, kBlack, "", LineEnd::Both);
      PrintAt(s, -1, -1, kWhite, kBlack, ErrorText(number), LineEnd::Both);
      PrintAt(s, -1, -1, kWhite, kBlack, "Please notify SYSOP of program failure in " + s.config.gameTitle,
              LineEnd::Both);
    } catch (const SessionEnd&) {
      // The caller is gone; the record of the failure below still matters.
    }
    LocalTime t = s.clock->Now();
    std::string entry = s.config.gameTitle + " ERROR " + std::to_string(number) + " on " + DateText(t) + " at " +
                        TimeHhMmSs(t) + "\r\n";
    WithRetry(s, [&] {
      AppendToFile(s.config.dataBaseName + ".ERR", entry, {.share = s.config.multiNode ? Share::DenyNone : Share::None});
    });
    ResetRetries(s);
    FileStopNote(s);
  }
  RefreshConsole(s);
  EndProgram(s);
}

}  // namespace kv
