/*
 * Paints the fixed picture of the table and the score field. Each screen row is composed in a
 * TableRow, where later pieces overwrite earlier ones, and then sent in one left-to-right pass;
 * shared borders come from BorderRow, LeftRule and LeftBar. DrawTable clears the screen and runs
 * the three band painters from top to bottom. It paints over the value fields as well, so
 * ShowScore must run after it.
 */
#include "poker/table_screen.h"

#include <string_view>
#include <vector>

#include "door/output.h"
#include "platform/cp437.h"

namespace kv {
namespace {

// Letters drawn with the double-line pieces 183-214, written here as their glyphs.
constexpr std::u32string_view kSmallArt[3] = {
    U"╥─╖ ╓─╖ ╥╓╜ ╥─╖ ╥─╖",
    U"╟─╜ ║ ║ ╟╜  ╟─  ╟╥╜",
    U"╨   ╙─╜ ╨╙╖ ╨─╜ ╨╙─",
};
// The first line starts at column 39 and the others at 41, so it has two more leading blanks to
// keep the letters aligned; all four end at column 78.
constexpr std::u32string_view kLargeArt[4] = {
    U"     ╥ ╓ ╥─╖ ╓─╖ ─╥─ ╓─╖ ╥ ╥ ╓─╖ ╥╖╓    ",
    U"   ║╓╜ ╟─  ╙─╖  ║  ║ ║ ║ ║ ╟─║ ║║║    ",
    U"   ║╙╖ ║     ║  ║  ║ ║ ╙╥╜ ║ ║ ║║║    ",
    U"   ╨ ╨ ╨─╜ ╙─╜  ╨  ╙─╜  ╨  ╨ ╨ ╜╙╨    ",
};

// Gives exactly one byte per code point, a blank where the code page has no such character, so the
// length of the result is its width in cells.
std::string Cp437(std::u32string_view art) {
  std::string out;
  for (char32_t ch : art) {
    int code = UnicodeToCp437(ch);
    out.push_back(static_cast<char>(code < 0 ? ' ' : code));
  }
  return out;
}

// A row of the table as cells, painted left to right in runs of one colour pair.
class TableRow {
 public:
  // Cells from column 1 to `width` are painted; the rest of the row is left as cleared.
  explicit TableRow(int width = 80) : cells_(static_cast<size_t>(width), Painted{' ', kLightGrey, kBlack}) {}

  // Columns count from 1. Text running past the row's width is dropped, and a later Put replaces
  // the characters and colours of an earlier one.
  TableRow& Put(int col, std::string_view text, int fg, int bg) {
    for (size_t i = 0; i < text.size(); ++i) {
      size_t at = static_cast<size_t>(col - 1) + i;
      if (at < cells_.size()) cells_[at] = Painted{static_cast<char>(text[i]), fg, bg};
    }
    return *this;
  }
  TableRow& Fill(int from, int to, int code, int fg, int bg) {
    return Put(from, std::string(static_cast<size_t>(to - from + 1), static_cast<char>(code)), fg, bg);
  }
  TableRow& Code(int col, int code, int fg, int bg) { return Fill(col, col, code, fg, bg); }

  // Neighbouring cells with the same colours go out as one string. Only the first run sets the
  // position; the rest continue from the cursor, so blanks must be sent too and nothing may be
  // printed in between. A plain BorderRow takes seven runs: five border pieces and the blank
  // stretches at 3-33 and 37-80.
  void Paint(DoorSession& s, int row) const {
    size_t i = 0;
    while (i < cells_.size()) {
      size_t j = i;
      std::string run;
      while (j < cells_.size() && cells_[j].fg == cells_[i].fg && cells_[j].bg == cells_[i].bg) {
        run.push_back(cells_[j].ch);
        ++j;
      }
      if (i == 0) {
        PrintAt(s, row, 1, cells_[i].fg, cells_[i].bg, run);
      } else {
        PrintHere(s, cells_[i].fg, cells_[i].bg, run);
      }
      i = j;
    }
  }

 private:
  struct Painted {
    char ch;
    int fg, bg;
  };
  std::vector<Painted> cells_;
};

// Rows 9-21 share their border: the panel edges and the divider at column 36.
TableRow BorderRow() {
  TableRow r;
  r.Code(1, 219, kRed, kBlack)
      .Code(2, 177, kLightRed, kBlack)
      .Code(34, 177, kLightRed, kBlack)
      .Code(35, 219, kRed, kBlack)
      .Code(36, 177, kLightRed, kBlack);
  return r;
}

// The left panel's frame rows between the bands: 219 / 219 223 ... 223 219 / 219.
TableRow& LeftRule(TableRow& r, int corner, int fill) {
  // The corner code goes to columns 3 and 33 and the fill code to the 29 cells between; column 36
  // is left to the calling code, as it differs between rows.
  r.Code(1, 219, kRed, kBlack)
      .Code(2, 219, kLightRed, kBlack)
      .Code(3, corner, kLightRed, kBlack)
      .Fill(4, 32, fill, kRed, kBlack);
  r.Code(33, corner, kLightRed, kBlack).Code(34, 219, kLightRed, kBlack).Code(35, 219, kRed, kBlack);
  return r;
}

TableRow& LeftBar(TableRow& r) {
  r.Code(1, 219, kRed, kBlack)
      .Code(2, 219, kLightRed, kBlack)
      .Fill(3, 33, 220, kLightRed, kBlack)
      .Code(34, 219, kLightRed, kBlack)
      .Code(35, 219, kRed, kBlack);
  return r;
}

}  // namespace

const std::array<std::string, 3>& SmallTitle() {
  // Converted once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const std::array<std::string, 3> lines = {Cp437(kSmallArt[0]), Cp437(kSmallArt[1]),
                                                   Cp437(kSmallArt[2])};
  return lines;
}

const std::array<std::string, 4>& LargeTitle() {
  static const std::array<std::string, 4> lines = {Cp437(kLargeArt[0]), Cp437(kLargeArt[1]),
                                                   Cp437(kLargeArt[2]), Cp437(kLargeArt[3])};
  return lines;
}

namespace {

// Rows 1-8: the game's name, small and large, in its red frame.
void DrawTitleBand(DoorSession& s) {
  // Rows 1-6 are 79 wide, so column 80 keeps what the clearing left there; rows from 7 on use the
  // full 80.
  TableRow r1(79);
  r1.Fill(1, 35, 220, kRed, kBlack).Code(36, ' ', kLightGrey, kBlack).Fill(37, 79, 220, kLightRed, kBlack);
  r1.Paint(s, 1);

  TableRow r2(79);
  LeftRule(r2, 223, 208).Code(36, ' ', kLightGrey, kBlack);
  r2.Code(37, 177, kLightRed, kBlack)
      .Code(38, ' ', kLightRed, kRed)
      .Put(39, LargeTitle()[0], kYellow, kRed)
      .Code(79, 177, kLightRed, kBlack);
  r2.Paint(s, 2);

  for (int line = 0; line < 3; ++line) {
    TableRow r(79);
    r.Code(1, 219, kRed, kBlack)
        .Code(2, 177, kLightRed, kBlack)
        .Put(9, SmallTitle()[static_cast<size_t>(line)], kWhite, kBlack);
    r.Code(34, 177, kLightRed, kBlack).Code(35, 219, kRed, kBlack).Code(36, ' ', kLightGrey, kBlack);
    r.Code(37, 177, kLightRed, kBlack)
        .Fill(38, 40, ' ', kLightRed, kRed)
        .Put(41, LargeTitle()[static_cast<size_t>(line) + 1], kYellow, kRed);
    r.Code(79, 177, kLightRed, kBlack);
    r.Paint(s, 3 + line);
  }

  TableRow r6(79);
  LeftBar(r6).Code(36, ' ', kLightGrey, kBlack).Fill(37, 79, 223, kLightRed, kBlack);
  r6.Paint(s, 6);

  TableRow r7;
  // Lower half blocks in light red on a red background put two colours in one cell; row 23 mirrors
  // this with upper half blocks.
  r7.Code(1, 219, kRed, kBlack)
      .Fill(2, 34, 220, kLightRed, kRed)
      .Code(35, 219, kRed, kBlack)
      .Fill(36, 80, 220, kLightRed, kRed);
  r7.Paint(s, 7);

  TableRow r8;
  r8.Code(1, 219, kRed, kBlack).Code(2, 219, kLightRed, kBlack).Code(3, 223, kLightRed, kBlack);
  r8.Code(33, 223, kLightRed, kBlack)
      .Code(34, 219, kLightRed, kBlack)
      .Code(35, 219, kRed, kBlack)
      .Code(36, 219, kLightRed, kBlack)
      .Code(37, 223, kLightRed, kBlack);
  r8.Paint(s, 8);
}

// Rows 9-17: the labels of the caller's side and the places of the four hands.
void DrawLabels(DoorSession& s) {
  // Each row starts from the shared border and gets its labels in the switch; row 10 has none and
  // is painted as border alone.
  for (int row = 9; row <= 17; ++row) {
    TableRow r = BorderRow();
    switch (row) {
      case 9:
        r.Put(5, "Name:", kYellow, kBlack).Put(46, "Your Hand", kYellow, kBlack).Put(63, "Player #2", kYellow, kBlack);
        break;
      case 11: r.Put(5, "Playing Day :", kYellow, kBlack); break;
      case 12: r.Put(5, "Day's Played:", kYellow, kBlack); break;
      case 13: r.Put(5, "Time In Game:", kYellow, kBlack); break;
      case 14: r.Put(5, "Time Left   :", kYellow, kBlack); break;
      case 15: r.Put(46, "Player #3", kYellow, kBlack).Put(63, "Player #4", kYellow, kBlack); break;
      case 16:
        r.Put(5, "Playing Hand: ", kYellow, kBlack)
            .Put(19, "## ", kWhite, kBlack)
            .Put(22, "of ", kYellow, kBlack)
            .Put(25, "##", kWhite, kBlack);
        break;
      case 17:
        // The grey box covers columns 12-31, 20 cells, so the 18-cell score at 13-30 has one grey
        // cell on either side.
        r.Put(5, "Score: ", kYellow, kBlack)
            .Fill(12, 31, ' ', kYellow, kLightGrey)
            .Fill(32, 33, ' ', kLightGrey, kBlack);
        break;
      default: break;
    }
    r.Paint(s, row);
  }
}

// Rows 18-23: the commands and the bottom of the frame.
void DrawCommandRows(DoorSession& s) {
  TableRow r18;
  LeftBar(r18).Code(36, 177, kLightRed, kBlack);
  r18.Paint(s, 18);

  TableRow r19;
  LeftRule(r19, 223, 208).Code(36, 177, kLightRed, kBlack);
  r19.Paint(s, 19);

  TableRow r20 = BorderRow();
  // White marks the command letters. The pieces must abut: 14 characters from column 4 end at 17,
  // and the next piece starts at 18.
  r20.Put(4, "Enter Wager  F", kWhite, kBlack)
      .Put(18, "old  ", kYellow, kBlack)
      .Put(23, "A", kWhite, kBlack)
      .Put(24, "nsi/", kYellow, kBlack);
  r20.Put(28, "A", kWhite, kBlack).Put(29, "scii ", kYellow, kBlack);
  r20.Paint(s, 20);

  TableRow r21 = BorderRow();
  r21.Put(7, "R", kWhite, kBlack)
      .Put(8, "edraw    ", kYellow, kBlack)
      .Put(17, "H", kWhite, kBlack)
      .Put(18, "elp    ", kYellow, kBlack);
  r21.Put(25, "Q", kWhite, kBlack).Put(26, "uit", kYellow, kBlack);
  r21.Paint(s, 21);

  TableRow r22;
  LeftRule(r22, 220, 210)
      .Code(36, 219, kLightRed, kBlack)
      .Code(37, 220, kLightRed, kBlack)
      .Fill(38, 80, 210, kRed, kBlack);
  r22.Paint(s, 22);

  TableRow r23;
  r23.Code(1, 219, kRed, kBlack)
      .Fill(2, 34, 223, kLightRed, kRed)
      .Code(35, 219, kRed, kBlack)
      .Fill(36, 80, 223, kLightRed, kRed);
  r23.Paint(s, 23);
}

}  // namespace

void DrawTable(DoorSession& s) {
  // Clearing must come first: later it would erase the bands, and they do not paint column 80 of
  // rows 1-6.
  PrintAt(s, 1, 1, kClearScreen, kBlack, "");
  DrawTitleBand(s);
  DrawLabels(s);
  DrawCommandRows(s);
}

std::string ScoreFieldText(FixedPoints score) {
  std::string text = FormatThousands(score.DigitsText());
  // Padding to the full 18 cells lets a short score wipe out a longer one: "200" gets 15 blanks in
  // front. Longer text is returned as it is.
  if (text.size() < 18) text.insert(0, 18 - text.size(), ' ');
  return text;
}

void ShowScore(DoorSession& s, FixedPoints score) { PrintAt(s, 17, 13, kBlack, kLightGrey, ScoreFieldText(score)); }

}  // namespace kv
