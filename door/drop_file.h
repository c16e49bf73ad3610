// The drop file a BBS writes before it starts the door: who the caller is, how many
// minutes are left, whether the caller's terminal shows colour, and whether the caller is
// on a line at all. Six layouts, chosen by the file's name (upper-cased):
//
//   layout         name        minutes        colour              local when     rate
//   DOOR.SYS       10 (36)     19             20 GR / RIP         1 COM0:        2
//   CALLINFO.BBS   1           5              6 COLOR             28 LOCAL       code in 2
//   SFDOORS.DAT    2           7              10 TRUE (any case)  5 is 0         5
//   CHAIN.TXT      3 (2)       16 seconds     14 is 1             20 KB          20
//   DORINFOx.DEF   7 + " " + 8 12             10 not "0"          4 COM0         5 to blank
//   DOOR32.SYS     6 (7)       9              10 is 1 or more     1 is 0         3
//
// (In brackets: the line used with ALIAS when it is not blank.) Lines are compared
// exactly unless the table says otherwise; numbers are read as decimal text and rounded.
// A line the file does not have reads as empty, and a file that stops before the last line
// the table reads (the alias lines apart) is marked incomplete: a missing local marker must
// not make a remote caller local.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

inline constexpr size_t kMaxDropFileLines = 60;
// Real drop files are a few hundred bytes; anything this large is not one.
inline constexpr size_t kMaxDropFileBytes = 64 * 1024;

enum class DropLayout { Unknown, DoorSys, CallInfo, SfDoors, ChainTxt, DorInfo, Door32 };

DropLayout DropLayoutForName(std::string_view dropFileName);

struct DropFileInfo {
  std::string callerName;   // as the file gives it (the start-up trims and upper-cases)
  int64_t minutesLeft = 0;  // never below 0
  bool colour = false;
  bool ripGraphics = false;  // DOOR.SYS "RIP"
  bool local = false;
  std::string connectRate;  // text for display only
  int64_t commType = 0;     // DOOR32.SYS: 0 local, 1 serial, 2 telnet
  int64_t handle = -1;      // DOOR32.SYS: the inherited descriptor
  bool complete = true;     // every line the layout reads is there
};

// The last line a layout reads, the alias line apart (0 for Unknown).
size_t LinesNeeded(DropLayout layout);

// Pure: the fields of a layout from the file's lines (line n is lines[n - 1]).
DropFileInfo ParseDropFile(DropLayout layout, const std::vector<std::string>& lines, bool useAlias);

// The connect-rate text of a CALLINFO.BBS rate code; "" for an unknown code.
std::string CallInfoRate(int64_t code);

}  // namespace kv
