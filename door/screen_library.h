// The screen library KESTOVAN.SLB: numbered screens of raw bytes with colour codes, cursor
// moves, skips and fields filled from the session.
//
// The file starts with a directory of 28-byte entries; screen k (from 1) has its entry at
// byte 28 x (k - 1): the text's position in the file counted from 1 (int32 LE), its length
// (int32 LE) and a 20-byte label. An entry of length 0 is an empty screen, whatever its
// position. The texts lie where the directory says. In a text:
//   ESC "F" c   foreground c (a byte; the character "0" stands for colour 0, 16 clears)
//   ESC "B" c   background c (coded as for "F")
//   ESC "P" r c cursor to row r, column c (one byte each)
//   ESC "J" n   skip n columns: the caller's cursor moves right, locally n spaces
//   ESC x       any other byte x after ESC is plain text (so ESC "@" is a literal "@")
//   "@...@"     a field, as wide as it is written, filled from the session (FillField)
// A code at the very end of a text without all its argument bytes is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_session.h"
#include "platform/shared_file.h"

namespace kv {

inline constexpr int kScreenEntrySize = 28;

// The screens of KESTOVAN.SLB by number (data/screens/ holds their sources).
inline constexpr int kGreetingScreen = 1;
inline constexpr int kTimeAdjustScreen = 3;
inline constexpr int kDisplayScreen = 9;
inline constexpr int kUsageScreen = 10;
inline constexpr int kDropFileKindScreen = 11;
inline constexpr int kConfigUnreadableScreen = 13;
inline constexpr int kDropFileMissingScreen = 15;
inline constexpr int kDropFileUnreadableScreen = 16;
inline constexpr int kStartupFailedScreen = 17;
inline constexpr int kInstructionsHeaderScreen = 18;
inline constexpr int kMoreScreen = 19;
inline constexpr int kInstructionsEndScreen = 20;
inline constexpr int kCarrierLostScreen = 21;
inline constexpr int kChatScreen = 22;
inline constexpr int kTimeUpScreen = 23;
inline constexpr int kEditorListScreen = 25;
inline constexpr int kEditorFormScreen = 26;
inline constexpr int kEditorSaveScreen = 27;
inline constexpr int kSetupScreen = 32;
inline constexpr int kScreenLabelSize = 20;

// The fixed notice shown by the COPYRIGHT field.
inline constexpr char kCopyrightNotice[] = "Copyright (c) 2026 Kestovan Poker developers";

struct ScreenEntry {
  int32_t position = 0;  // counted from 1
  int32_t length = 0;
  std::string label;     // the 20 bytes as stored
};

// Screen texts from a library. Every way a file can be broken (an entry past the end, a
// text outside the file, a negative length or position, a number below 1) is a DoorError
// kErrBadData; nothing larger than the file itself is ever allocated.
ScreenEntry DecodeScreenEntry(std::string_view entryBytes);  // exactly 28 bytes
std::string_view ScreenTextIn(std::string_view library, int number);
// Reads only the directory entry and the text of one screen from an open file.
std::string ReadScreenText(const SharedFile& file, int number);

// The values of the nine field names.
struct FieldValues {
  std::string gameName, version, copyright, bbsType, comment, adj, bbs, sysop, fn;
};
FieldValues FieldValuesOf(const DoorSession& s);

// A field ("@" to "@", both included) made into the text printed in its place: the value of
// the first known name found in it, from the field's first column or centred when the
// field holds a "~", cut to the field's width. ADJ makes the field as wide as its value.
// A field without a known name is blanks.
std::string FillField(std::string_view field, const FieldValues& values);

// One drawing step of a decoded screen.
struct DrawStep {
  enum class Kind { Text, Field, Foreground, Background, MoveTo, Skip };
  Kind kind = Kind::Text;
  std::string text;  // Text and Field
  int a = 0;         // colour; row; skip count
  int b = 0;         // column
  bool operator==(const DrawStep&) const = default;
};

// Pure: the steps that draw a screen text, with fields already filled. A skip of 0
// columns is no step (the caller's terminal would read ESC [0C as one column).
std::vector<DrawStep> DecodeScreen(std::string_view text, const FieldValues& values);
// Draws the steps through the output layer (PrintHere, ApplyColors, PrintAt).
void DrawScreenSteps(DoorSession& s, const std::vector<DrawStep>& steps);

// dataBaseName + ".SLB".
std::string ScreenLibraryPath(const DoorSession& s);
// Reads screen `number` of the game's library, shared in multi-node operation; a damaged
// library is named for the sysop (file errors name their path already).
std::string ReadLibraryScreen(DoorSession& s, int number);
// Draws a screen text with the session's fields filled in.
void DrawScreenText(DoorSession& s, std::string_view text);

}  // namespace kv
