/*
 * Turns the lines of a drop file into one DropFileInfo. A caller gets a layout from the file's
 * name, then passes it with the already split lines to ParseDropFile, which reads fixed line
 * numbers through a small wrapper that counts from 1. Short input raises no error: absent lines
 * read as empty, and the complete flag tells a cut file from a full one. Nothing is kept between
 * calls.
 */
#include "door/drop_file.h"

#include <algorithm>

#include "door/config_file.h"
#include "door/number_text.h"

namespace kv {

namespace {

// Holds a reference, not a copy, so the vector must outlive it; ParseDropFile uses it within one
// call.
class Lines {
 public:
  explicit Lines(const std::vector<std::string>& lines) : lines_(lines) {}
  // Line n counted from 1; empty when the file is shorter.
  const std::string& operator[](size_t n) const {
    // Static, because the operator returns a reference that must stay valid after the call.
    static const std::string kEmpty;
    return n >= 1 && n <= lines_.size() ? lines_[n - 1] : kEmpty;
  }
  int64_t Number(size_t n) const { return RoundToInteger(ReadDecimal((*this)[n])); }
  std::string Trimmed(size_t n) const { return Trim((*this)[n]); }

 private:
  const std::vector<std::string>& lines_;
};

// A floor division that also holds for negative counts.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

DropLayout DropLayoutForName(std::string_view dropFileName) {
  const std::string name = UpperCase(dropFileName);
  if (name == "DOOR.SYS") return DropLayout::DoorSys;
  if (name == "CALLINFO.BBS") return DropLayout::CallInfo;
  if (name == "SFDOORS.DAT") return DropLayout::SfDoors;
  if (name == "CHAIN.TXT") return DropLayout::ChainTxt;
  if (name == "DOOR32.SYS") return DropLayout::Door32;
  // Only the start is compared, so DORINFO1.DEF, DORINFO12.DEF and a bare DORINFO all match.
  if (name.starts_with("DORINFO")) return DropLayout::DorInfo;
  return DropLayout::Unknown;
}

std::string CallInfoRate(int64_t code) {
  switch (code) {
    case 0: return "2400";
    case 1: return "300";
    case 2: return "1200";
    case 3: return "9600";
    case 4: return "19200";
    case 5: return "LOCAL";
    case 6: return "38400";
    case 7: return "57400";
    default: return "";
  }
}

size_t LinesNeeded(DropLayout layout) {
  switch (layout) {
    case DropLayout::DoorSys: return 20;
    case DropLayout::CallInfo: return 28;
    case DropLayout::SfDoors: return 10;
    case DropLayout::ChainTxt: return 20;
    case DropLayout::DorInfo: return 12;
    case DropLayout::Door32: return 10;
    case DropLayout::Unknown: return 0;
  }
  return 0;
}

DropFileInfo ParseDropFile(DropLayout layout, const std::vector<std::string>& lines, bool useAlias) {
  const Lines l(lines);
  DropFileInfo d;
  d.complete = lines.size() >= LinesNeeded(layout);
  // The alias line is tested trimmed but returned as it stands, so outer blanks stay in the name.
  auto nameWithAlias = [&](size_t realLine, size_t aliasLine) {
    return useAlias && !l.Trimmed(aliasLine).empty() ? l[aliasLine] : l[realLine];
  };
  switch (layout) {
    case DropLayout::DoorSys:
      d.callerName = nameWithAlias(10, 36);
      d.minutesLeft = l.Number(19);
      // Set before colour, which reads it.
      d.ripGraphics = l[20] == "RIP";
      d.colour = l[20] == "GR" || d.ripGraphics;
      d.local = l[1] == "COM0:";
      d.connectRate = l.Trimmed(2);
      break;
    case DropLayout::CallInfo:
      d.callerName = l[1];
      d.minutesLeft = l.Number(5);
      d.colour = l[6] == "COLOR";
      d.local = l[28] == "LOCAL";
      d.connectRate = CallInfoRate(l.Number(2));
      break;
    case DropLayout::SfDoors:
      d.callerName = l[2];
      d.minutesLeft = l.Number(7);
      d.colour = UpperCase(l.Trimmed(10)) == "TRUE";
      d.local = l.Number(5) == 0;
      d.connectRate = l.Trimmed(5);
      break;
    case DropLayout::ChainTxt:
      d.callerName = nameWithAlias(3, 2);
      // 1799 seconds give 29 minutes; -61 give -2, which the clamp at the end raises to 0.
      d.minutesLeft = FloorDiv(l.Number(16), 60);
      d.colour = l.Number(14) == 1;
      d.local = l[20] == "KB";
      d.connectRate = l.Trimmed(20);
      break;
    case DropLayout::DorInfo: {
      d.callerName = l.Trimmed(7) + " " + l.Trimmed(8);
      d.minutesLeft = l.Number(12);
      d.colour = l[10] != "0";
      d.local = l[4] == "COM0";
      // "2400 BAUD,N,8,1" gives "2400"; a line holding only the rate is taken whole.
      const std::string rate = l.Trimmed(5);
      // With no blank, find gives npos and min lowers it to the text's length. The line is trimmed
      // first, since a leading blank would leave an empty rate.
      d.connectRate = Trim(rate.substr(0, std::min(rate.find(' '), rate.size())));
      break;
    }
    case DropLayout::Door32:
      d.commType = l.Number(1);
      d.handle = l.Number(2);
      d.connectRate = l.Trimmed(3);
      d.callerName = nameWithAlias(6, 7);
      d.minutesLeft = l.Number(9);
      d.colour = l.Number(10) >= 1;
      d.local = d.commType == 0;
      break;
    case DropLayout::Unknown:
      break;
  }
  d.minutesLeft = std::max<int64_t>(d.minutesLeft, 0);
  return d;
}

}  // namespace kv
