#include "door/text_files.h"

#include <cctype>
#include <cstdint>

#include "door/config_file.h"
#include "door/error_trap.h"
#include "door/input.h"
#include "door/library_screen.h"
#include "door/output.h"
#include "door/screen_library.h"
#include "door/status_line.h"
#include "platform/ansi_interpreter.h"
#include "platform/clock.h"
#include "platform/shared_file.h"

namespace kv {

namespace {

constexpr int kSlices = 23;
constexpr int kPageLines = 18;  // rows 4 to 21
constexpr int kFirstTextRow = 4;

Share ReadShare(const DoorSession& s) { return s.config.multiNode ? Share::DenyNone : Share::None; }

std::string ReadSharedText(DoorSession& s, const std::string& path) {
  std::string bytes = WithRetry(s, [&] {
    SharedFile file(path, Access::Read, ReadShare(s));
    std::string all = file.ReadAll();
    file.Close();
    return all;
  });
  ResetRetries(s);
  return bytes;
}

bool IsStopKey(const std::optional<Key>& key) {
  return key && !key->Extended() && std::toupper(key->code) == 'S';
}

bool IsAbandonKey(const std::string& key) {
  return key.size() == 1 && std::toupper(static_cast<unsigned char>(key[0])) == 'A';
}

}  // namespace

std::string TitleTextOf(std::string_view file) {
  std::string text(file);
  // The end-of-file mark is not shown; a file without one keeps its last byte.
  if (!text.empty() && text.back() == '\x1a') text.pop_back();
  // The screen was just cleared: the picture's own clear would only flash.
  const size_t clear = text.find("\x1b[2J");
  if (clear != std::string::npos) text.erase(clear, 4);
  return text;
}

std::vector<std::string_view> TitleSlices(std::string_view text) {
  std::vector<std::string_view> slices;
  const size_t n = text.size() / kSlices;
  for (int i = 0; i < kSlices; ++i) slices.push_back(text.substr(i * n, n));
  slices.push_back(text.substr(kSlices * n));
  return slices;
}

void ShowTitleFile(DoorSession& s) {
  std::string extension;
  if (s.display.graphicsMode == GraphicsMode::Colour) extension = ".ANS";
  else if (s.display.graphicsMode == GraphicsMode::Mono) extension = ".ASC";
  else return;
  const std::string path = s.config.dataBaseName + extension;
  if (!FileExists(path)) return;

  const std::string text = TitleTextOf(ReadSharedText(s, path));
  if (text.empty()) return;  // nothing to show: no clear, no pause, no wipe

  // The plain picture has no colours of its own: it starts from light grey on black, not
  // from whatever the last question left in force.
  if (s.display.graphicsMode == GraphicsMode::Mono) ApplyColors(s, kLightGrey, kBlack);
  PrintAt(s, 1, 1, kClearScreen, kBlack, "", LineEnd::Keep);
  AnsiInterpreter local(s.display.console);
  const std::vector<std::string_view> slices = TitleSlices(text);
  for (int i = 0; i < kSlices; ++i) {
    local.Feed(slices[i]);
    RefreshConsole(s);
    LookAgain(s);  // no wait between the slices: the stop key is looked for in each
    std::optional<Key> key = LocalKey(s);
    if (!s.display.localMode) {
      CheckCarrier(s);
      key = RemoteKey(s);
      SendToCaller(s, slices[i]);
      FlushToCaller(s);  // the picture builds up slice by slice on both screens
    }
    if (IsStopKey(key)) {
      ResetRetries(s);
      return;
    }
  }
  const std::string_view tail = slices[kSlices];
  if (!tail.empty()) {
    local.Feed(tail);
    RefreshConsole(s);
    if (!s.display.localMode) {
      CheckCarrier(s);
      SendToCaller(s, tail);
    }
  }
  ResetRetries(s);
  Pause(s, 5, true);
  WipeScreen(s);
}

void WipeScreen(DoorSession& s) {
  constexpr uint8_t kBlank = 7;  // light grey on black
  for (int pass = 0; pass < 12; ++pass) {
    for (int block = 0; block < 5; ++block) {
      const int left = 1 + block * 16;
      const int right = left + 15;
      // Top half: down, up, down, up, down; bottom half the other way round.
      if (block % 2 == 0) {
        s.display.console.ScrollDown(1, left, 12, right, kBlank);
        s.display.console.ScrollUp(13, left, 23, right, kBlank);
      } else {
        s.display.console.ScrollUp(1, left, 12, right, kBlank);
        s.display.console.ScrollDown(13, left, 23, right, kBlank);
      }
    }
    Delay(s, 0.0075);
  }
}

void ShowInstructions(DoorSession& s, int textColour) {
  s.time.showTimeOnScreen = false;
  ShowScreen(s, kInstructionsHeaderScreen, true);
  // Lines end with CR LF (or LF); a Ctrl-Z ends the file.
  const std::vector<std::string> lines =
      SplitTextLines(ReadSharedText(s, s.config.dataBaseName + ".HPS"), SIZE_MAX).lines;

  int line = 0;
  int column = 1;
  for (std::string text : lines) {
    ++line;
    if (!text.empty() && text[0] == '~') {
      text[0] = ' ';
      column = 40 - static_cast<int>(text.size()) / 2;
      if (column < 1) column = 1;  // a line wider than the screen starts at its left edge
    }
    // A line never runs past column 80, so it cannot wrap onto the next row.
    const size_t room = static_cast<size_t>(81 - column);
    if (text.size() > room) text.resize(room);
    PrintAt(s, line + kFirstTextRow - 1, column, textColour, kSameColour, text, LineEnd::Keep);
    if (line == kPageLines) {
      line = 0;
      ShowScreen(s, kMoreScreen, false);
      if (IsAbandonKey(GetKey(s, KeyFilter::LettersDigits).text)) return;
      ClearRows(s, kFirstTextRow, 1, kFirstTextRow + kPageLines - 1);
      ClearRows(s, 23, 1, 23);
    }
  }
  ShowScreen(s, kInstructionsEndScreen, false);
  GetKey(s, KeyFilter::LettersDigits);
  ClearRows(s, 23, 26, 23);
  ResetRetries(s);
}

}  // namespace kv
