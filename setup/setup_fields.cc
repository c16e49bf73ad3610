#include "setup/setup_fields.h"

#include <cstdint>
#include <iterator>

#include "door/number_text.h"
#include "records/player_record.h"

namespace kv {

// An entry's place is its field number less one; its third number is the field width and its last
// the config line. The line numbers must cover 1 to 14 once each, since a repeated one would
// overwrite a line in ConfigFileText and leave another empty.
const std::array<SetupField, kSetupFieldCount> kSetupFields = {{
    {2, 21, 40, 3},   // BBS name
    {3, 21, 40, 4},   // sysop's name
    {4, 21, 1, 2},    // multi-node Y / N
    {4, 38, 16, 1},   // serial port
    {4, 70, 1, 7},    // activity log Y / N
    {5, 30, 15, 10},  // BBS software
    {5, 62, 12, 5},   // drop file name
    {6, 32, 40, 6},   // drop file path
    {7, 32, 40, 8},   // plain bulletin
    {8, 32, 40, 9},   // ANSI bulletin
    {9, 32, 2, 12},   // hands per day
    {9, 70, 2, 13},   // extra days
    {10, 34, 2, 14},  // play-ahead start day
    {11, 22, 50, 11},  // comment
}};

namespace {

// 1 to 18 are the DOS packages; from 19 on, the Linux packages with the drop file each writes
// for a native door.
const BbsPackage kPackages[] = {
    {"Wildcat", "DOOR.SYS", "C:\\WC30\\WCWORK\\NODE1\\"},
    {"Wildcat", "CALLINFO.BBS", nullptr},
    {"PCBoard", "DOOR.SYS", nullptr},
    {"GAP", "DOOR.SYS", nullptr},
    {"Spitfire", "SFDOORS.DAT", nullptr},
    {"QuickBBS", "DORINFO1.DEF", nullptr},
    {"Remote Access", "DORINFO1.DEF", nullptr},
    {"RBBS", "DORINFO1.DEF", nullptr},
    {"T.A.G.", "DORINFO1.DEF", nullptr},
    {"WWIV", "CHAIN.TXT", nullptr},
    {"Telegard", "DOOR.SYS", nullptr},
    {"Synchronet", "DOOR.SYS", nullptr},
    {"TriBBS", "DOOR.SYS", nullptr},
    {"VBBS", "DOOR.SYS", nullptr},
    {"Ultra", "DOOR.SYS", nullptr},
    {"PowerBBS", "DOOR.SYS", nullptr},
    {"Powerboard", "DOOR.SYS", nullptr},
    {"Renegade", "DOOR.SYS", nullptr},
    {"Synchronet", "DOOR32.SYS", nullptr},
    {"Mystic", "DOOR32.SYS", nullptr},
    {"ENiGMA", "DOOR.SYS", nullptr},
    {"Talisman", "DOOR.SYS", nullptr},
    {"WWIV 5", "CHAIN.TXT", nullptr},
    {"Magicka", "DOOR.SYS", nullptr},
};
constexpr int kPackageCount = static_cast<int>(std::size(kPackages));
// Adding or removing a package must go with a change of kLastBbsPackage, or the build stops here.
static_assert(kPackageCount == kLastBbsPackage);

const char* const kDropFiles[] = {"DOOR.SYS", "CALLINFO.BBS", "SFDOORS.DAT", "DORINFO1.DEF", "CHAIN.TXT", "DOOR32.SYS"};
// With six names this is '6'. A choice is a single digit, so the scheme holds for up to nine
// names.
constexpr char kLastDropFileDigit = static_cast<char>('0' + std::size(kDropFiles));

// Field numbers start at 1 and the array at 0; field must be from 1 to the field count, as nothing
// checks it here.
std::string& Field(SetupTexts& texts, int field) { return texts[static_cast<size_t>(field - 1)]; }

}  // namespace

std::optional<BbsPackage> BbsPackageFor(std::string_view text) {
  DecimalNumber n = ReadDecimal(text);  // skips blanks wherever they stand
  // Fifteen places hold every fraction a 15-character field can carry, so the test for
  // "above the last number" is exact; anything larger saturates and counts as above.
  constexpr int64_t kLastScaled = int64_t{kPackageCount} * 1'000'000'000'000'000;
  // The upper limit is tested before rounding to a whole number: 24.2 is refused, although it
  // would round to 24. The lower limit is tested on the rounded number.
  if (RoundToScaled(n, 15) > kLastScaled) return std::nullopt;
  int64_t number = RoundToInteger(n);
  if (number < 1 || number > kPackageCount) return std::nullopt;
  return kPackages[number - 1];
}

std::string DropFileForNumber(std::string_view text) {
  std::string t = Trim(text);
  // \"3\" gives the third name, SFDOORS.DAT. Other texts, \"7\" and \"12\" among them, are taken
  // as file names and returned as they came, blanks included.
  if (t.size() == 1 && t[0] >= '1' && t[0] <= kLastDropFileDigit) return kDropFiles[t[0] - '1'];
  return std::string(text);
}

std::optional<int> ProposeAnsiName(const std::string& plainName, std::string& ansiName) {
  // The file name's last extension: a full stop in a folder's name (/var/lib/kestovan.d/) or
  // one before a second extension (b.asc.txt) is part of the name.
  const std::string name = TrimRight(plainName);
  const size_t folderEnd = name.find_last_of("/\\");
  const size_t stop = name.rfind('.');
  if (stop == std::string::npos || (folderEnd != std::string::npos && stop < folderEnd)) return std::nullopt;
  if (name.size() <= 3) return std::nullopt;
  if (!Trim(ansiName).empty()) return std::nullopt;
  ansiName = plainName.substr(0, stop + 1);
  return static_cast<int>(stop + 1);
}

std::string UpperCaseForField(int field, std::string_view text) {
  switch (field) {
    case 3:
    case 5:
      return UpperCase(text);
    case 4:
      // Linux paths depend on case, so a device path must stay as typed, while a port name such as
      // com1 becomes COM1.
      if (Trim(text).starts_with('/')) return std::string(text);  // a device such as /dev/ttyUSB0
      return UpperCase(text);
    default:
      return std::string(text);
  }
}

std::optional<int> ApplyAfterEdit(int field, SetupTexts& texts) {
  std::optional<int> nextCursor;
  std::string& text = Field(texts, field);
  switch (field) {
    case 6:
      if (auto package = BbsPackageFor(text)) {
        text = package->software;
        Field(texts, 7) = package->dropFile;
        // Without a path in the table the path field keeps what it had, whereas software and drop
        // file are replaced whenever a package number was given.
        if (package->dropPath) Field(texts, 8) = package->dropPath;
      }
      break;
    case 7:
      text = DropFileForNumber(text);
      break;
    case 9:
      nextCursor = ProposeAnsiName(text, Field(texts, 10));
      break;
    default:
      break;
  }
  // Upper-casing comes after the switch, so it works on the text the rules above have left. It
  // touches the edited field alone, not the others filled in from it.
  text = UpperCaseForField(field, text);
  return nextCursor;
}

std::optional<SetupTexts> FieldsFromConfig(std::string_view fileText) {
  std::array<std::string, kSetupFieldCount> lines;
  size_t pos = 0;
  int count = 0;
  // Reading stops once the fields have their lines, so further lines in the file are ignored. A
  // last line without a line feed still counts, and blank lines count as empty values because
  // position decides what a line means.
  while (count < kSetupFieldCount && pos < fileText.size()) {
    size_t end = fileText.find('\n', pos);
    std::string_view line = fileText.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? fileText.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (end == std::string_view::npos && line == "\x1a") break;  // an end-of-file mark, not a line
    lines[static_cast<size_t>(count++)] = Trim(line);
  }
  if (count < kSetupFieldCount) return std::nullopt;

  SetupTexts texts;
  for (int f = 1; f <= kSetupFieldCount; ++f) {
    Field(texts, f) = lines[static_cast<size_t>(kSetupFields[static_cast<size_t>(f - 1)].configLine - 1)];
  }
  // The file says LOG or NOLOG and the form Y or N. Words other than LOG, in either case, become
  // N; ConfigFileText turns the letter back.
  Field(texts, 5) = UpperCase(Field(texts, 5)) == "LOG" ? "Y" : "N";
  return texts;
}

SetupTexts KeepUncutLines(const SetupTexts& edited, const SetupTexts& shown, const SetupTexts& loaded) {
  SetupTexts out = edited;
  for (size_t i = 0; i < out.size(); ++i) {
    size_t width = static_cast<size_t>(kSetupFields[i].width);
    // A loaded value of 52 characters in a 40-wide field is shown cut. If the edited text still
    // equals the shown one over those 40 columns, trailing blanks aside, the caller left it alone
    // and the full value goes back; otherwise the edit stands.
    if (loaded[i].size() > width && PadField(edited[i], width) == PadField(shown[i], width)) out[i] = loaded[i];
  }
  return out;
}

std::string ConfigFileText(const SetupTexts& texts) {
  SetupTexts t;
  for (size_t i = 0; i < t.size(); ++i) t[i] = Trim(texts[i]);
  std::string& path = Field(t, 8);
  // The empty test must come first, because back() on an empty string is undefined. A path that
  // already ends in either kind of slash is left as it is.
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
  std::string& log = Field(t, 5);
  log = UpperCase(log) == "Y" ? "LOG" : "NOLOG";

  std::array<std::string, kSetupFieldCount> lines;
  for (size_t i = 0; i < t.size(); ++i) lines[static_cast<size_t>(kSetupFields[i].configLine - 1)] = t[i];
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

}  // namespace kv
