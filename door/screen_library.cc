/*
 * Fetches a numbered screen from a library file, turns its bytes into drawing steps and replays
 * them on the caller's and the local screen. ReadLibraryScreen opens the file and ReadScreenText
 * checks the directory entry before taking the text; DrawScreenText then has DecodeScreen build
 * the steps, with session values already filled in, and DrawScreenSteps hands them to the output
 * layer. Reading and decoding draw nothing, so a damaged directory entry throws before its screen
 * is begun. The steps must run in order, because colours and cursor carry over from one to the
 * next.
 */
#include "door/screen_library.h"

#include <algorithm>

#include "door/output.h"
#include "platform/door_error.h"

namespace kv {

namespace {

constexpr char kEsc = 27;

// Builds the value from the highest byte down, so the host's byte order does not matter: 1C 00 00
// 00 gives 28. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended. The caller
// must make sure that four bytes exist at `at`.
int32_t Int32At(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return static_cast<int32_t>(v);
}

[[noreturn]] void Broken(const std::string& why) {
  throw DoorError(kErrBadData, "screen library: " + why);
}

// Checks an entry against the file's length and gives the text's 0-based offset.
int64_t TextOffset(const ScreenEntry& e, int64_t fileLength, int number) {
  const std::string which = "screen " + std::to_string(number);
  if (e.length < 0) Broken(which + " has a negative length");
  if (e.length == 0) return 0;
  if (e.position < 1) Broken(which + " has no position");
  // Widened to 64 bits so that adding the length cannot overflow. Position 29 with length 10 gives
  // offset 28 and needs a file of at least 38 bytes.
  const int64_t offset = static_cast<int64_t>(e.position) - 1;
  if (offset + e.length > fileLength) Broken(which + " lies past the end of the file");
  return offset;
}

void CheckNumber(int number) {
  if (number < 1) Broken("no screen number " + std::to_string(number));
}

}  // namespace

ScreenEntry DecodeScreenEntry(std::string_view entryBytes) {
  if (entryBytes.size() != kScreenEntrySize) Broken("short directory entry");
  ScreenEntry e;
  e.position = Int32At(entryBytes, 0);
  e.length = Int32At(entryBytes, 4);
  e.label = std::string(entryBytes.substr(8, kScreenLabelSize));
  return e;
}

std::string_view ScreenTextIn(std::string_view library, int number) {
  CheckNumber(number);
  // Screen 3 has its entry at byte 56, so the library must hold at least 84 bytes.
  const int64_t at = static_cast<int64_t>(number - 1) * kScreenEntrySize;
  if (at + kScreenEntrySize > static_cast<int64_t>(library.size())) {
    Broken("no directory entry for screen " + std::to_string(number));
  }
  const ScreenEntry e = DecodeScreenEntry(library.substr(at, kScreenEntrySize));
  const int64_t offset = TextOffset(e, static_cast<int64_t>(library.size()), number);
  // The result is a view into `library` and is valid only as long as the caller keeps those bytes.
  return library.substr(offset, e.length);
}

std::string ReadScreenText(const SharedFile& file, int number) {
  CheckNumber(number);
  const int64_t fileLength = file.Length();
  const int64_t at = static_cast<int64_t>(number - 1) * kScreenEntrySize;
  std::string entry(kScreenEntrySize, '\0');
  if (at + kScreenEntrySize > fileLength ||
      file.ReadAt(at, entry.data(), entry.size()) != entry.size()) {
    Broken("no directory entry for screen " + std::to_string(number));
  }
  const ScreenEntry e = DecodeScreenEntry(entry);
  const int64_t offset = TextOffset(e, fileLength, number);
  // Allocated only after TextOffset has held the length against the file's, so a corrupt entry
  // cannot ask for a huge buffer.
  std::string text(static_cast<size_t>(e.length), '\0');
  if (e.length > 0 && file.ReadAt(offset, text.data(), text.size()) != text.size()) {
    Broken("screen " + std::to_string(number) + " is cut short");
  }
  return text;
}

FieldValues FieldValuesOf(const DoorSession& s) {
  FieldValues v;
  v.gameName = s.config.gameTitle;
  v.version = "Version " + s.config.versionText;
  v.copyright = kCopyrightNotice;
  v.bbsType = s.config.bbsSoftware;
  v.comment = s.config.commentLine;
  v.adj = std::to_string(s.time.timeAdjustMinutes);
  v.bbs = s.config.bbsName;
  v.sysop = s.config.sysopName;
  v.fn = s.config.dataBaseName;
  return v;
}

std::string FillField(std::string_view field, const FieldValues& values) {
  // Names are found as parts of the field, so the order matters: BBSTYPE before BBS.
  const std::pair<std::string_view, const std::string*> names[] = {
      {"GAMENAME", &values.gameName}, {"VERSION", &values.version},
      {"COPYRIGHT", &values.copyright}, {"BBSTYPE", &values.bbsType},
      {"COMMENT", &values.comment},   {"ADJ", &values.adj},
      {"BBS", &values.bbs},           {"SYSOP", &values.sysop},
      {"FN", &values.fn}};
  const std::string* value = nullptr;
  // The width counts both "@" signs, so the filled text covers exactly the columns the field takes
  // up in the source.
  size_t width = field.size();
  for (const auto& [name, v] : names) {
    if (field.find(name) != std::string_view::npos) {
      value = v;
      if (name == "ADJ") width = v->size();
      break;
    }
  }
  std::string out(width, ' ');
  if (value == nullptr) return out;
  size_t start = 0;  // 0-based column in the field
  // A field 10 wide with a value of 3 gives (10 - 3 + 1) / 2 = 4, so the value starts at offset 3.
  // The sizes are made signed because a value wider than the field would otherwise wrap around; it
  // starts at offset 0 and is cut on the right.
  if (field.find('~') != std::string_view::npos) {
    // (width - length + 1) / 2, rounded down, but not before column 1.
    const int64_t col = (static_cast<int64_t>(width) - static_cast<int64_t>(value->size()) + 1) / 2;
    start = col > 1 ? static_cast<size_t>(col - 1) : 0;
  }
  for (size_t i = 0; i < value->size() && start + i < width; ++i) out[start + i] = (*value)[i];
  return out;
}

std::vector<DrawStep> DecodeScreen(std::string_view text, const FieldValues& values) {
  std::vector<DrawStep> steps;
  std::string gathered;
  // Called before each step that is not plain text, so gathered characters are drawn ahead of the
  // code that follows them. The clear is needed because a moved-from string has unspecified
  // contents.
  auto flush = [&] {
    if (!gathered.empty()) {
      steps.push_back({DrawStep::Kind::Text, std::move(gathered), 0, 0});
      gathered.clear();
    }
  };
  auto colour = [](char c) { return c == '0' ? 0 : static_cast<uint8_t>(c); };

  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '@') {
      flush();
      // A field without a closing "@" runs to the end of the text. Nothing inside a field is
      // decoded, not even an ESC.
      const size_t close = text.find('@', i + 1);
      const size_t end = close == std::string_view::npos ? text.size() : close + 1;
      steps.push_back({DrawStep::Kind::Field, FillField(text.substr(i, end - i), values), 0, 0});
      i = end;
      continue;
    }
    if (c != kEsc) {
      gathered += c;
      ++i;
      continue;
    }
    // Leaving the loop here still reaches the final flush, so text gathered before the cut-off
    // code is kept.
    if (i + 1 >= text.size()) break;  // a lone ESC at the end
    const char code = text[i + 1];
    const size_t args = code == 'F' || code == 'B' || code == 'J' ? 1 : code == 'P' ? 2 : 0;
    if (args == 0) {
      gathered += code;  // the ESC is dropped; the byte after it is plain text
      i += 2;
      continue;
    }
    if (i + 2 + args > text.size()) break;  // a code without its argument bytes
    flush();
    const char arg1 = text[i + 2];
    switch (code) {
      case 'F':
        steps.push_back({DrawStep::Kind::Foreground, {}, colour(arg1), 0});
        break;
      case 'B':
        steps.push_back({DrawStep::Kind::Background, {}, colour(arg1), 0});
        break;
      case 'J':
        if (static_cast<uint8_t>(arg1) > 0) {
          steps.push_back({DrawStep::Kind::Skip, {}, static_cast<uint8_t>(arg1), 0});
        }
        break;
      case 'P':
        steps.push_back({DrawStep::Kind::MoveTo, {}, static_cast<uint8_t>(arg1),
                         static_cast<uint8_t>(text[i + 3])});
        break;
    }
    // Moves past ESC, the code and its arguments: 4 bytes for "P", 3 for the others.
    i += 2 + args;
  }
  flush();
  return steps;
}

void DrawScreenSteps(DoorSession& s, const std::vector<DrawStep>& steps) {
  for (const DrawStep& step : steps) {
    switch (step.kind) {
      case DrawStep::Kind::Text:
      case DrawStep::Kind::Field:
        PrintHere(s, kSameColour, kSameColour, step.text);
        break;
      case DrawStep::Kind::Foreground:
        ApplyColors(s, step.a, kSameColour);
        break;
      case DrawStep::Kind::Background:
        ApplyColors(s, kSameColour, step.a);
        break;
      case DrawStep::Kind::MoveTo:
        // PrintAt places the cursor only for rows above 0, so a row byte of 0 moves nothing.
        PrintAt(s, step.a, step.b, kSameColour, kSameColour, "", LineEnd::Keep);
        break;
      case DrawStep::Kind::Skip:
        SkipColumns(s, step.a);
        break;
    }
  }
}

std::string ScreenLibraryPath(const DoorSession& s) { return s.config.dataBaseName + ".SLB"; }

std::string ReadLibraryScreen(DoorSession& s, int number) {
  const std::string path = ScreenLibraryPath(s);
  SharedFile file(path, Access::Read, s.config.multiNode ? Share::DenyNone : Share::None);
  try {
    std::string text = ReadScreenText(file, number);
    file.Close();
    return text;
  } catch (const DoorError& e) {
    // Other errors go on unchanged; bad data gets the path added, since ReadScreenText knows only
    // the screen number.
    if (e.Number() != kErrBadData) throw;
    throw DoorError(e.Number(), path + ": " + e.what());
  }
}

void DrawScreenText(DoorSession& s, std::string_view text) { DrawScreenSteps(s, DecodeScreen(text, FieldValuesOf(s))); }

}  // namespace kv
