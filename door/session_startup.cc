#include "door/session_startup.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "door/caller_line.h"
#include "door/command_line.h"
#include "door/config_file.h"
#include "door/error_trap.h"
#include "door/input.h"
#include "door/library_screen.h"
#include "door/output.h"
#include "door/screen_library.h"
#include "door/session_end.h"
#include "door/status_line.h"
#include "platform/clock.h"
#include "platform/console_renderer.h"
#include "platform/door_error.h"
#include "platform/serial_line.h"
#include "platform/shared_file.h"

namespace kv {

namespace {

constexpr int kSplitSteps = 40;
constexpr double kSplitStepSeconds = 0.005;

void SetLocalColoursPlain(DoorSession& s) {
  s.display.console.SetAttr(kLightGrey);
  s.display.currentFg = kLightGrey;
  s.display.currentBg = kBlack;
}

void ClearLocalScreen(DoorSession& s) {
  s.display.console.SetAttr(kLightGrey);
  s.display.console.ClearAll();
  RefreshConsole(s);
}

// The console is 80 x 25. A smaller terminal still shows it, with the status line on its
// bottom row (see ConsoleRenderer); the sysop is told at start what is not shown.
void NoteSmallTerminal(const ConsoleRenderer& r) {
  const int rows = r.Rows(), cols = r.Cols();
  if (rows >= Console::kRows && cols >= Console::kCols) return;
  std::string note = "kestovan: this terminal is " + std::to_string(cols) + " x " + std::to_string(rows) +
                     ", the console needs 80 x 25:";
  if (rows < Console::kRows - 1) {
    note += " game rows " + std::to_string(std::max(rows, 1)) + " to 23 and the function-key row are not shown,";
    note += " the status line is on the bottom row";
  } else if (rows < Console::kRows) {
    note += " the function-key row (25) is not shown";
  }
  if (cols < Console::kCols) {
    note += std::string(rows < Console::kRows ? "," : "") + " columns past " + std::to_string(cols) + " are cut";
  }
  std::fprintf(stderr, "%s\n", note.c_str());
}

void UseOwnTerminal(DoorSession& s) {
  if (s.display.renderer || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  s.display.renderer = std::make_unique<ConsoleRenderer>(STDOUT_FILENO, TerminalHasColour());
  s.display.keyboardFd = STDIN_FILENO;
  NoteSmallTerminal(*s.display.renderer);
}

// Why a configured drop file was not found: the path, the configuration lines it came from
// and a %NAME% that was left unreplaced.
std::string DropFileMissing(const DoorSession& s, const std::string& path) {
  std::string why = "drop file " + path + " not found (configuration line 6 + line 5)";
  const std::string& configured = s.config.dropFilePath;
  const size_t open = configured.find('%');
  const size_t close = open == std::string::npos ? open : configured.find('%', open + 1);
  if (close != std::string::npos) {
    const std::string name = configured.substr(open + 1, close - open - 1);
    why += s.config.multiNode ? "; the environment variable " + name + " is not set"
                              : "; %" + name + "% is replaced only with multi-node operation (line 2 Y)";
  }
  return why;
}

// The drop-file lines a caller's name comes from, for the message when they are empty.
const char* NameLines(DropLayout layout) {
  switch (layout) {
    case DropLayout::DoorSys: return "line 10";
    case DropLayout::CallInfo: return "line 1";
    case DropLayout::SfDoors: return "line 2";
    case DropLayout::ChainTxt: return "line 3";
    case DropLayout::DorInfo: return "lines 7 and 8";
    case DropLayout::Door32: return "line 6";
    case DropLayout::Unknown: break;
  }
  return "its name line";
}

// The drop-file line that says the caller is local, as the file had it.
const char* LocalCallerLine(DropLayout layout) {
  switch (layout) {
    case DropLayout::DoorSys: return "line 1 COM0:";
    case DropLayout::CallInfo: return "line 28 LOCAL";
    case DropLayout::SfDoors: return "line 5 speed 0";
    case DropLayout::ChainTxt: return "line 20 KB";
    case DropLayout::DorInfo: return "line 4 COM0";
    case DropLayout::Door32: return "line 1 comm type 0";
    case DropLayout::Unknown: break;
  }
  return "its line for a local caller";
}

// Steps 6-8 of the drop-file path: find it, read its lines, take its fields. path is the
// file that was read.
DropFileInfo ReadDropFile(DoorSession& s, DropLayout& layout, std::string& path) {
  s.errorStage = ErrorStage::DropFileMissing;
  path = FindDropFile(HostPath(s.config.dropFilePath));
  // Behind a folder that may not be entered it is not "not found": its open says why.
  if (path.empty() && AccessDenied(HostPath(s.config.dropFilePath))) path = HostPath(s.config.dropFilePath);
  if (path.empty()) StopWithStageScreen(s, DropFileMissing(s, HostPath(s.config.dropFilePath)));

  const Share share = s.config.multiNode ? Share::DenyNone : Share::None;
  SharedFile file = WithRetry(s, [&] { return SharedFile(path, Access::Read, share); });
  s.errorStage = ErrorStage::DropFileRead;
  bool tooLarge = false;
  const std::string text = WithRetry(s, [&] { return ReadUpTo(file, kMaxDropFileBytes, &tooLarge); });
  WithRetry(s, [&] { file.Close(); });
  ResetRetries(s);
  const TextLines lines = SplitTextLines(text, kMaxDropFileLines);
  if (tooLarge || lines.more) {
    StopWithStageScreen(s, "drop file " + path + " has more than " + std::to_string(kMaxDropFileLines) + " lines");
  }

  layout = DropLayoutForName(s.config.dropFileName);
  if (layout == DropLayout::Unknown) {
    s.errorStage = ErrorStage::DropFileKind;
    StopWithStageScreen(s, "drop file name \"" + s.config.dropFileName + "\" on configuration line 5 of " +
                               s.config.fileName + " is of no kind this game reads");
  }
  return ParseDropFile(layout, lines.lines, s.caller.useAlias);
}

// Why a DOOR32.SYS handle cannot be the caller's line; "" when it can.
std::string Door32Problem(const DoorSession& s, const DropFileInfo& drop) {
  if (drop.commType != 1 && drop.commType != 2) {
    return "line 1: comm type " + std::to_string(drop.commType) + " is neither 1 (serial) nor 2 (telnet)";
  }
  if (UsableCallerDescriptor(s, drop.handle)) return {};
  std::string why = "line 2: handle " + std::to_string(drop.handle);
  if (drop.handle >= 0 && drop.handle <= 2) {
    why += " is standard input, output or error, not a socket the BBS left open";
  } else if (drop.handle < 0 || drop.handle > INT_MAX || fcntl(static_cast<int>(drop.handle), F_GETFD) == -1) {
    why += " is not an open descriptor";
  } else {
    why += " is not a socket or terminal";
  }
  return why + "; a door on standard input and output needs the word FOSSIL";
}

void PrintLocalOnly(DoorSession& s, const std::string& text) {
  s.display.console.Write(text);
  RefreshConsole(s);
}

// With FOSSIL the line is standard input and output whatever a DOOR32.SYS says: BBS packages
// write it for stdio doors too, with comm type 2 and handle -1.
void OpenCallerLine(DoorSession& s, const PortSetting& port, const DropFileInfo& drop, DropLayout layout,
                    const std::string& dropPath) {
  if (layout == DropLayout::Door32 && !s.line.fossilMode) {
    const std::string problem = Door32Problem(s, drop);
    if (!problem.empty()) StopWithStageScreen(s, "drop file " + dropPath + " " + problem);
    s.line.port = WithRetry(s, [&] {
      try {
        return OpenDescriptorLine(static_cast<int>(drop.handle), drop.commType == 2);
      } catch (const DoorError& e) {
        throw DoorError(e.Number(), "drop file " + dropPath + " line 2: " + e.what());
      }
    });
  } else if (s.line.fossilMode) {
    std::unique_ptr<SerialLine> line = OpenFossilLine();
    if (!line) {
      PrintLocalOnly(s, "Fossil Error #0 / ");
      PrintLocalOnly(s, "Shutting Down Door...\r\nTry Door Using Standard COM Port Addressing...\r\n");
      Pause(s, 5, true);
      s.errorStage = ErrorStage::None;
      ReportError(s, kErrFossil, "with the word FOSSIL, standard input and output must be the caller's line, "
                                 "open for reading and writing");
    }
    s.line.port = std::move(line);
    PrintLocalOnly(s, "Using Dectected Fossil...\r\n");
    Pause(s, 1, true);
  } else {
    s.line.port = WithRetry(s, [&] {
      const std::string where = "the serial line of configuration line 1 (\"" + s.config.comPort + "\")";
      std::unique_ptr<SerialLine> line;
      try {
        line = OpenUartLine(static_cast<long>(port.port), port.device);
      } catch (const DoorError& e) {
        throw DoorError(e.Number(), where + " did not open: " + e.what() +
                                        "; a door on standard input and output needs the word FOSSIL");
      }
      if (!line) throw DoorError(kErrCommIo, where + " did not open");
      return line;
    });
  }
  if (!s.line.port) throw DoorError(kErrCommIo, "the caller's line did not open");
  s.line.open = true;
}

// Repeats GetKey (letters only) until one of the keys in `choices` comes; returns it
// upper-cased. Callers may press either case.
char AskLetter(DoorSession& s, std::string_view choices) {
  for (;;) {
    const std::string key = UpperCase(GetKey(s, KeyFilter::Letters).text);
    if (key.size() == 1 && choices.find(key[0]) != std::string_view::npos) return key[0];
  }
}

}  // namespace

void AttachLocalConsole(DoorSession& s) {
  const bool colour = TerminalHasColour();
  s.display.localDisplay = colour ? LocalDisplay::Colour : LocalDisplay::Mono;
  if (s.display.renderer) return;

  const std::string named = ProcessEnvironment("KESTOVAN_CONSOLE");
  if (!named.empty()) {
    // Without waiting: a FIFO at the name must not hold the start-up; a terminal opens at once.
    const int fd = open(named.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && isatty(fd)) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      s.display.renderer = std::make_unique<ConsoleRenderer>(fd, colour);
      s.display.keyboardFd = fd;
      NoteSmallTerminal(*s.display.renderer);
      return;
    }
    if (fd >= 0) close(fd);
  }
  // With FOSSIL the program's terminal is the caller's line, unless no line is opened
  // (the forms and a local session attach it then).
  const CommandWords words = ParseCommandLine(s.config.commandLine);
  if (!words.fossil || words.local) {
    UseOwnTerminal(s);
    if (s.display.renderer) return;
  }
  s.display.keyboardFd = -1;
}

void BeginStartUp(DoorSession& s) {
  AttachLocalConsole(s);
  ClearLocalScreen(s);
  s.sessionPhase = SessionPhase::StartUp;
  s.line.open = false;
  s.display.localErase = "\x1d \x1d";
  s.display.remoteErase = "\b \b";
  // Waiting blocks in poll, which is what giving up the time slice means here.
  s.line.multitasker = true;
}

bool ConfigFileMissing(const DoorSession& s) {
  return !FileExists(s.config.fileName) && !AccessDenied(s.config.fileName);
}

void StopForMissingConfig(DoorSession& s) {
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  NoteStop(s, kExitStartupStop, "configuration file " + s.config.fileName + " is missing in " +
                                    (ec ? std::string("the current directory") : here) +
                                    "; create it there at a terminal with: kestovan SETUP");
  EndProgram(s);
}

void ReadConfigForSetup(DoorSession& s) {
  try {
    SharedFile file(s.config.fileName, Access::Read, Share::None);
    const std::string text = ReadUpTo(file, kMaxConfigFileBytes);
    file.Close();
    ApplyConfigLines(s, SplitTextLines(text, kConfigSessionLines).lines);
  } catch (const DoorError&) {
  }
}

void UseOwnTerminalWhenNoLine(DoorSession& s, const CommandWords& words) {
  if (words.fossil) UseOwnTerminal(s);
}

namespace {

// The caller in local mode is the sysop, with the most time a session has.
void PlayLocally(DoorSession& s) {
  s.caller.name = s.caller.useAlias ? "SYSOP" : UpperCase(s.config.sysopName);
  s.caller.baudText = "Local";
  SetTimeLimit(s, 99);
}

// A drop file without the caller's name (empty, or not of the configured layout) would put
// every such caller into one nameless record, and one cut short would read as a local
// caller: both are refused as unreadable.
void RefuseIncompleteDropFile(DoorSession& s, const DropFileInfo& drop, DropLayout layout,
                              const std::string& dropPath) {
  if (!drop.complete) {
    s.errorStage = ErrorStage::DropFileRead;
    StopWithStageScreen(s, "drop file " + dropPath + " is cut short: it has fewer than the " +
                               std::to_string(LinesNeeded(layout)) + " lines this game reads");
  }
  if (Trim(PrintableName(drop.callerName)).empty()) {
    s.errorStage = ErrorStage::DropFileRead;
    StopWithStageScreen(s, "drop file " + dropPath + " gives no caller's name (" + NameLines(layout) + ")");
  }
}

// The caller as the drop file gives them: name, time, display, local or not, speed.
void TakeCaller(DoorSession& s, DropFileInfo& drop, DropLayout layout) {
  // For a stdio door DOOR32.SYS gives the caller only; its comm type says nothing of the line.
  if (layout == DropLayout::Door32 && s.line.fossilMode) drop.local = false;
  s.caller.name = drop.callerName;
  SetTimeLimit(s, drop.minutesLeft);
  s.display.graphicsMode = drop.colour ? GraphicsMode::Colour : GraphicsMode::Plain;
  s.caller.ripMode = drop.ripGraphics;
  s.display.localMode = drop.local;
  s.caller.baudText = drop.local ? std::string("Local") : drop.connectRate;
}

// A drop file for a local caller (the sysop at the BBS's own keyboard) while the program
// was not started with LOCAL and its standard input is no terminal: the usual slip is a
// standard I/O door started without FOSSIL, or a socket door whose BBS writes comm type 0.
// Without a console to play at (KESTOVAN_CONSOLE) no key could ever come, so the start-up
// stops, saying what the drop file said and what to change; with one, the session is
// played there and the line says so.
void CheckLocalCaller(DoorSession& s, const DropFileInfo& drop, DropLayout layout, const std::string& dropPath) {
  if (!s.display.localMode || isatty(STDIN_FILENO)) return;
  std::string why = "drop file " + dropPath + " says the caller is local (" + LocalCallerLine(layout) +
                    "), but the program was not started with LOCAL and its standard input is not a terminal";
  std::string change = s.line.fossilMode ? "a local session is played at a terminal"
                                         : "a door on the BBS's standard input and output needs the word FOSSIL";
  if (layout == DropLayout::Door32 && ConnectedSocket(drop.handle)) {
    change += "; line 2's descriptor " + std::to_string(drop.handle) +
              " is a connected socket: a socket door needs comm type 2 (telnet) on line 1";
  }
  if (s.display.keyboardFd < 0) StopWithStageScreen(s, why + "; " + change);
  NoteStartUp(s, why + ": the session is played at the console only; " + change);
}

// Terminal codes in a name would reach every caller who sees it (score card, bulletins).
void CleanCallerName(DoorSession& s) {
  const std::string printable = PrintableName(s.caller.name);
  s.caller.nameHadControlCodes = printable != s.caller.name;
  s.caller.name = UpperCase(Trim(printable));
}

}  // namespace

void OpenSession(DoorSession& s, const CommandWords& words) {
  if (words.local) s.display.localMode = true;
  s.line.fossilMode = words.fossil;
  s.caller.splitEffect = words.split;
  s.caller.useAlias = words.alias;
  s.line.utf8Mode = words.utf8;

  PortSetting port;
  DropFileInfo drop;
  DropLayout layout = DropLayout::Unknown;
  std::string dropPath;
  if (s.display.localMode) {
    PlayLocally(s);
  } else {
    port = ParsePortSetting(s.config.comPort);
    drop = ReadDropFile(s, layout, dropPath);
    RefuseIncompleteDropFile(s, drop, layout, dropPath);
    TakeCaller(s, drop, layout);
    CheckLocalCaller(s, drop, layout, dropPath);
  }
  CleanCallerName(s);

  if (s.display.localMode) {
    UseOwnTerminalWhenNoLine(s, words);
  } else {
    OpenCallerLine(s, port, drop, layout, dropPath);
  }
}

void SetTimeLimit(DoorSession& s, int64_t minutes) { SetTimeLimitAt(s, minutes, DaySeconds(s)); }

void SetTimeLimitAt(DoorSession& s, int64_t minutes, double nowSeconds) {
  s.errorStage = ErrorStage::StartUp;
  minutes = std::clamp<int64_t>(minutes, 0, 99);
  const int32_t now = static_cast<int32_t>(std::nearbyint(nowSeconds));
  s.time.secondsLeft = static_cast<int32_t>(minutes * 60 - 5);
  const int32_t untilCutoff = 86400 - now - 5;  // to 23:59:55
  if (untilCutoff < s.time.secondsLeft && s.config.multiNode) {
    s.time.timeAdjustMinutes = static_cast<int16_t>(std::nearbyint(untilCutoff / 60.0));
    s.time.secondsLeft = untilCutoff;
    s.time.sessionEnd = 86395;
  } else {
    s.time.timeAdjustMinutes = 0;
    s.time.sessionEnd = now + s.time.secondsLeft;
  }
  s.time.sessionStart = now;
}

void GreetCaller(DoorSession& s) {
  // The caller's line is open: a failure from here on, also in a closing that a hang-up
  // starts during the greeting, is an error report rather than the start-up's stop.
  s.errorStage = ErrorStage::None;
  if (s.display.localMode) {
    s.display.graphicsMode =
        s.display.localDisplay == LocalDisplay::Colour ? GraphicsMode::Colour : GraphicsMode::Mono;
  }
  if (!s.config.multiNode) s.time.timeAdjustMinutes = 0;
  if (s.caller.ripMode) PrintHere(s, kSameColour, kSameColour, "!|w0000270N02|1K|#|#|#\r");
  DrawStatusLine(s);
  if (s.display.localMode && !s.display.keyboardIndicator) ToggleKeyboardIndicator(s);
  SetLocalColoursPlain(s);

  const LocalTime t = s.clock->Now();
  s.logInLine = "IN: " + s.caller.name + " " + TimeHhMm(t) + " " + DateText(t) + " " + s.caller.baudText + " " +
                (s.display.graphicsMode == GraphicsMode::Colour ? "Color" : "Mono");

  ShowScreen(s, kGreetingScreen, true);
  bool askedTime = false;
  if (s.time.timeAdjustMinutes > 0) {
    askedTime = true;
    ShowScreen(s, kTimeAdjustScreen, false);
    if (AskLetter(s, "YN") == 'N') {
      s.exitReason = ExitReason::DeclinedTimeAdjustment;
      throw SessionEnd{ExitReason::DeclinedTimeAdjustment};
    }
  }
  // Only a caller without ANSI is asked: a local monochrome display (mode 2) is settled.
  if (s.display.graphicsMode == GraphicsMode::Plain) {
    ShowScreen(s, kDisplayScreen, false);
    switch (AskLetter(s, "CMA")) {
      case 'C': s.display.graphicsMode = GraphicsMode::Colour; break;
      case 'M': s.display.graphicsMode = GraphicsMode::Mono; break;
      default:
        s.exitReason = ExitReason::NoAnsiAborted;
        throw SessionEnd{ExitReason::NoAnsiAborted};
    }
  } else if (!askedTime) {
    PrintAt(s, 23, 26, kYellow, kSameColour, "* ");
    PrintHere(s, kWhite, kSameColour, "Press ");
    PrintHere(s, kYellow, kSameColour, "Any Key ");
    PrintHere(s, kWhite, kSameColour, "to continue");
    PrintHere(s, kYellow, kSameColour, " *");
    GetKey(s, KeyFilter::Any);
  }
  if (s.caller.splitEffect) SplitEffect(s);
}

void SplitStep(Console& c) {
  const Cell blank{' ', 7};
  for (int row = 3; row <= 16; ++row) {
    for (int col = 1; col < 40; ++col) c.Set(row, col, c.At(row, col + 1));
    c.Set(row, 40, blank);
    for (int col = 80; col > 41; --col) c.Set(row, col, c.At(row, col - 1));
    c.Set(row, 41, blank);
  }
}

void SplitEffect(DoorSession& s) {
  for (int step = 0; step < kSplitSteps; ++step) {
    SplitStep(s.display.console);
    RefreshConsole(s);
    if (s.display.renderer) Delay(s, kSplitStepSeconds);
  }
}

std::string FindDropFile(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path wanted(path);
  const std::string name = UpperCase(wanted.filename().string());
  if (name.empty()) return {};
  if (FileExists(path)) return path;
  fs::path dir = wanted.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  std::vector<std::string> matches;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (UpperCase(candidate) == name) matches.push_back(it->path().string());
  }
  if (matches.empty()) return {};
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

bool UsableCallerDescriptor(const DoorSession& s, int64_t fd) {
  if (fd < 3 || fd > INT_MAX) return false;
  const int d = static_cast<int>(fd);
  if (d == s.display.keyboardFd || (s.display.renderer && d == s.display.renderer->Fd())) return false;
  if (fcntl(d, F_GETFD) == -1) return false;
  struct stat st {};
  if (fstat(d, &st) != 0) return false;
  return S_ISSOCK(st.st_mode) || isatty(d);
}

bool ConnectedSocket(int64_t fd) {
  if (fd < 3 || fd > INT_MAX) return false;
  struct stat st {};
  if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  return getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

void ShowCarrierLostScreen(DoorSession& s) {
  s.display.console.SetWindow(1, 25);
  ShowScreen(s, kCarrierLostScreen, true);
}

}  // namespace kv
