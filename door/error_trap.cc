#include "door/error_trap.h"

#include <cstdio>

#include "door/caller_line.h"
#include "door/output.h"
#include "door/screen_library.h"
#include "door/session_end.h"
#include "platform/clock.h"
#include "platform/shared_file.h"
#include "platform/signals.h"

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

}  // namespace

int StageScreen(int stage) {
  switch (stage) {
    case 1: return kUsageScreen;
    case 2: return kConfigUnreadableScreen;
    case 3: return kDropFileMissingScreen;
    case 4: return kDropFileUnreadableScreen;
    case 8: return kStartupFailedScreen;
    case 10: return kDropFileKindScreen;
    default: return 0;
  }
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

void AbortStartup(DoorSession& s, const DoorError& error) {
  // Only a file another process holds is worth waiting for; a permission or read-only
  // error would come back the same 25 times.
  if (error.SharingConflict() && s.config.multiNode) {
    if (!HangupReceived()) Pause(s, 1, false);  // a hang-up signal ends it at once
    if (HangupReceived() && !s.briefRetries) {
      s.briefRetries = true;  // the count starts afresh with brief tries
      s.retryCount = 0;
    } else if (HangupReceived()) {
      SleepSeconds(kHangupRetrySeconds);
    }
    ++s.retryCount;
    ++s.retriesTotal;
    if (s.retryCount <= (HangupReceived() ? kHangupRetries : kMaxRetries)) return;
    // Still held after the signal: a visit in play ends as for a lost carrier, so that the
    // closing saves what it can and the log shows the end.
    if (HangupReceived() && s.sessionPhase == 2) throw SessionEnd{ExitReason::CarrierDropped};
    ReportError(s, error.Number());
  }
  // Every failure also goes to the sysop's door log, naming the file: the error file may
  // be the very file that cannot be written.
  std::fprintf(stderr, "kestovan: error %d: %s\n", error.Number(), error.what());
  std::fflush(stderr);
  if (StageScreen(s.errorStage) != 0) StopWithStageScreen(s);
  // The report scrolls on from wherever the cursor stands: on a cleared screen nothing of
  // the old one is left between its lines. A report already shown stays.
  if (!s.errorReported) ClearLocalScreen(s);
  ReportError(s, error.Number());
}

void StopWithStageScreen(DoorSession& s) {
  ClearLocalScreen(s);
  s.display.currentFg = kLightGrey;
  s.display.currentBg = kBlack;
  if (s.line.port && s.line.open && s.line.port->CarrierLost()) s.display.localMode = true;
  const int16_t stage = s.errorStage;
  // A failure while the stage screen is shown (no screen library) must not come back here:
  // with the stage cleared it becomes the plain error report.
  s.errorStage = 0;
  try {
    ShowScreen(s, StageScreen(stage), false);
  } catch (const DoorError& e) {
    ReportError(s, e.Number());
  } catch (const SessionEnd&) {
  }
  s.errorStage = stage;
  s.display.console.SetAttr(kLightGrey);
  RefreshConsole(s);
  CloseLine(s);
}

void ReportError(DoorSession& s, int number) {
  if (!s.errorReported) {
    s.errorReported = true;
    if (s.line.port && s.line.open && s.line.port->CarrierLost()) s.display.localMode = true;
    try {
      for (int i = 0; i < 23; ++i) PrintAt(s, -1, -1, kBlack, kBlack, "", LineEnd::Both);
      PrintAt(s, -1, -1, kWhite, kBlack, ErrorText(number), LineEnd::Both);
      PrintAt(s, -1, -1, kWhite, kBlack, "Please notify SYSOP of program failure in " + s.config.gameTitle,
              LineEnd::Both);
    } catch (const SessionEnd&) {
      // The caller is gone; the record of the failure below still matters.
    }
    LocalTime t = Now();
    std::string entry = s.config.gameTitle + " ERROR " + std::to_string(number) + " on " + DateText(t) + " at " +
                        TimeHhMmSs(t) + "\r\n";
    WithRetry(s, [&] {
      SharedFile f(s.config.dataBaseName + ".ERR", Access::Append, s.config.multiNode ? Share::DenyNone : Share::None);
      f.Append(entry);
      f.Close();
    });
    ResetRetries(s);
  }
  RefreshConsole(s);
  CloseLine(s);
}

void ShowScreen(DoorSession& s, int number, bool clearFirst) {
  if (clearFirst) PrintAt(s, 1, 1, kClearScreen, kBlack, "", LineEnd::Keep);
  const std::string path = ScreenLibraryPath(s);
  const std::string text = WithRetry(s, [&] {
    SharedFile file(path, Access::Read, s.config.multiNode ? Share::DenyNone : Share::None);
    std::string t = ReadScreenText(file, number);
    file.Close();
    return t;
  });
  ResetRetries(s);
  DrawScreenSteps(s, DecodeScreen(text, FieldValuesOf(s)));
}

}  // namespace kv
