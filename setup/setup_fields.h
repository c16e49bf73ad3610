// The setup form's fourteen fields without the screen: where each stands, which
// configuration line it belongs to, the rules applied when an edit ends (the BBS table,
// the drop-file numbers, upper case, the ANSI bulletin proposal), reading a configuration
// file into the fields and the fourteen lines written from them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

constexpr int kSetupFieldCount = 14;

struct SetupField {
  int row;
  int col;
  int width;
  int configLine;  // 1-14
};

// In form order: index 0 is field 1.
extern const std::array<SetupField, kSetupFieldCount> kSetupFields;

// Field texts in form order (index 0 is field 1).
using SetupTexts = std::array<std::string, kSetupFieldCount>;

struct BbsPackage {
  const char* software;  // field 6
  const char* dropFile;  // field 7
  const char* dropPath;  // field 8, or null: left as it is
};

// Numbers 1 to 18 are the DOS packages, 19 to kLastBbsPackage the Linux ones.
constexpr int kLastBbsPackage = 24;

// The package for a number typed into field 6: the text (blanks skipped) read as a number,
// above kLastBbsPackage counting as 0, otherwise rounded; nothing outside 1 to kLastBbsPackage.
std::optional<BbsPackage> BbsPackageFor(std::string_view text);

// Field 7: a single digit 1 to 6 becomes the drop-file name listed under it (6 is
// DOOR32.SYS); any other text is returned as it is.
std::string DropFileForNumber(std::string_view text);

// Field 9 and 10: when the plain bulletin's file name (after the last "/" or "\") has an
// extension whose full stop stands at (1-based) position p of the whole path, the path is
// longer than 3 characters and the ANSI name is blank, the ANSI name becomes the first p
// characters; returns p then (the next edit starts at p + 1), otherwise nothing.
std::optional<int> ProposeAnsiName(const std::string& plainName, std::string& ansiName);

// Applies the rule of field (1-14) after an edit that ended with Enter, Esc, Up or Down.
// Returns the start position of the next edit when the ANSI name was proposed.
std::optional<int> ApplyAfterEdit(int field, SetupTexts& texts);

// Upper case for the fields that are turned to upper case. File names and paths keep the
// case they are typed in (this platform's names are case sensitive), and so does a serial
// device path in field 4.
std::string UpperCaseForField(int field, std::string_view text);

// The fields read from a configuration file's text: the first fourteen lines (CR LF or LF),
// trimmed, line 7 shown as "Y" for "LOG" and "N" otherwise. Nothing when the file holds
// fewer than fourteen lines.
std::optional<SetupTexts> FieldsFromConfig(std::string_view fileText);

// A line longer than its field is shown cut; a field left exactly as it was shown gets its
// whole line back, so that opening and saving the form never shortens a line.
SetupTexts KeepUncutLines(const SetupTexts& edited, const SetupTexts& shown, const SetupTexts& loaded);

// The fourteen lines, each ended by CR LF, in configuration-line order: every field trimmed,
// the drop-file path ended by "/" unless it already ends in "/" or "\", the log field
// written as "LOG" or "NOLOG".
std::string ConfigFileText(const SetupTexts& texts);

}  // namespace kv
