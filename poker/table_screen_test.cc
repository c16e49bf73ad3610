#include "poker/table_screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>

#include "door/testing/fake_line_session.h"

namespace kv {
namespace {

// The expected picture: a cell per place, or nothing where the table leaves a cell as the
// clear left it (column 80 of rows 1-6) or where the letter art goes (checked apart).
struct Expected {
  std::optional<Cell> cells[24][81];

  void Set(int row, int from, int to, int code, int fg, int bg) {
    for (int c = from; c <= to; ++c) cells[row][c] = Cell{static_cast<uint8_t>(code), static_cast<uint8_t>(fg + 16 * bg)};
  }
  void Text(int row, int col, std::string_view text, int fg, int bg) {
    for (size_t i = 0; i < text.size(); ++i) Set(row, col + static_cast<int>(i), col + static_cast<int>(i), static_cast<uint8_t>(text[i]), fg, bg);
  }
  void Skip(int row, int from, int to) {
    for (int c = from; c <= to; ++c) cells[row][c].reset();
  }
};

Expected TableAsListed() {
  Expected e;
  const int B = ' ';
  // Rows 9-21: borders and blanks in 7 on 0.
  for (int r = 9; r <= 21; ++r) {
    e.Set(r, 1, 80, B, 7, 0);
    e.Set(r, 1, 1, 219, 4, 0);
    e.Set(r, 2, 2, 177, 12, 0);
    e.Set(r, 34, 34, 177, 12, 0);
    e.Set(r, 35, 35, 219, 4, 0);
    e.Set(r, 36, 36, 177, 12, 0);
  }
  // Row 1.
  e.Set(1, 1, 35, 220, 4, 0);
  e.Set(1, 36, 36, B, 7, 0);
  e.Set(1, 37, 79, 220, 12, 0);
  // Row 2.
  e.Set(2, 1, 1, 219, 4, 0);
  e.Set(2, 2, 2, 219, 12, 0);
  e.Set(2, 3, 3, 223, 12, 0);
  e.Set(2, 4, 32, 208, 4, 0);
  e.Set(2, 33, 33, 223, 12, 0);
  e.Set(2, 34, 34, 219, 12, 0);
  e.Set(2, 35, 35, 219, 4, 0);
  e.Set(2, 36, 36, B, 7, 0);
  e.Set(2, 37, 37, 177, 12, 0);
  e.Set(2, 38, 38, B, 12, 4);
  e.Set(2, 79, 79, 177, 12, 0);
  // Rows 3-5.
  for (int r = 3; r <= 5; ++r) {
    e.Set(r, 1, 1, 219, 4, 0);
    e.Set(r, 2, 2, 177, 12, 0);
    e.Set(r, 3, 8, B, 7, 0);
    e.Set(r, 28, 33, B, 7, 0);
    e.Set(r, 34, 34, 177, 12, 0);
    e.Set(r, 35, 35, 219, 4, 0);
    e.Set(r, 36, 36, B, 7, 0);
    e.Set(r, 37, 37, 177, 12, 0);
    e.Set(r, 38, 40, B, 12, 4);
    e.Set(r, 79, 79, 177, 12, 0);
  }
  // Row 6.
  e.Set(6, 1, 1, 219, 4, 0);
  e.Set(6, 2, 2, 219, 12, 0);
  e.Set(6, 3, 33, 220, 12, 0);
  e.Set(6, 34, 34, 219, 12, 0);
  e.Set(6, 35, 35, 219, 4, 0);
  e.Set(6, 36, 36, B, 7, 0);
  e.Set(6, 37, 79, 223, 12, 0);
  // Row 7.
  e.Set(7, 1, 1, 219, 4, 0);
  e.Set(7, 2, 34, 220, 12, 4);
  e.Set(7, 35, 35, 219, 4, 0);
  e.Set(7, 36, 80, 220, 12, 4);
  // Row 8.
  e.Set(8, 1, 80, B, 7, 0);
  e.Set(8, 1, 1, 219, 4, 0);
  e.Set(8, 2, 2, 219, 12, 0);
  e.Set(8, 3, 3, 223, 12, 0);
  e.Set(8, 33, 33, 223, 12, 0);
  e.Set(8, 34, 34, 219, 12, 0);
  e.Set(8, 35, 35, 219, 4, 0);
  e.Set(8, 36, 36, 219, 12, 0);
  e.Set(8, 37, 37, 223, 12, 0);
  // Row 18.
  e.Set(18, 2, 2, 219, 12, 0);
  e.Set(18, 3, 33, 220, 12, 0);
  e.Set(18, 34, 34, 219, 12, 0);
  // Row 19.
  e.Set(19, 2, 2, 219, 12, 0);
  e.Set(19, 3, 3, 223, 12, 0);
  e.Set(19, 4, 32, 208, 4, 0);
  e.Set(19, 33, 33, 223, 12, 0);
  e.Set(19, 34, 34, 219, 12, 0);
  // Row 22.
  e.Set(22, 1, 1, 219, 4, 0);
  e.Set(22, 2, 2, 219, 12, 0);
  e.Set(22, 3, 3, 220, 12, 0);
  e.Set(22, 4, 32, 210, 4, 0);
  e.Set(22, 33, 33, 220, 12, 0);
  e.Set(22, 34, 34, 219, 12, 0);
  e.Set(22, 35, 35, 219, 4, 0);
  e.Set(22, 36, 36, 219, 12, 0);
  e.Set(22, 37, 37, 220, 12, 0);
  e.Set(22, 38, 80, 210, 4, 0);
  // Row 23.
  e.Set(23, 1, 1, 219, 4, 0);
  e.Set(23, 2, 34, 223, 12, 4);
  e.Set(23, 35, 35, 219, 4, 0);
  e.Set(23, 36, 80, 223, 12, 4);
  // Labels.
  e.Text(9, 5, "Name:", 14, 0);
  e.Text(9, 46, "Your Hand", 14, 0);
  e.Text(9, 63, "Player #2", 14, 0);
  e.Text(11, 5, "Playing Day :", 14, 0);
  e.Text(12, 5, "Day's Played:", 14, 0);
  e.Text(13, 5, "Time In Game:", 14, 0);
  e.Text(14, 5, "Time Left   :", 14, 0);
  e.Text(15, 46, "Player #3", 14, 0);
  e.Text(15, 63, "Player #4", 14, 0);
  e.Text(16, 5, "Playing Hand: ", 14, 0);
  e.Text(16, 19, "## ", 15, 0);
  e.Text(16, 22, "of ", 14, 0);
  e.Text(16, 25, "##", 15, 0);
  e.Text(17, 5, "Score: ", 14, 0);
  e.Set(17, 12, 31, B, 14, 7);
  e.Set(17, 32, 33, B, 7, 0);
  const char* bar20[][2] = {{"Enter Wager  F", "15"}, {"old  ", "14"}, {"A", "15"},
                            {"nsi/", "14"},           {"A", "15"},     {"scii ", "14"}};
  int col = 4;
  for (auto& piece : bar20) {
    e.Text(20, col, piece[0], std::stoi(piece[1]), 0);
    col += static_cast<int>(std::string_view(piece[0]).size());
  }
  const char* bar21[][2] = {{"R", "15"}, {"edraw    ", "14"}, {"H", "15"},
                            {"elp    ", "14"}, {"Q", "15"}, {"uit", "14"}};
  col = 7;
  for (auto& piece : bar21) {
    e.Text(21, col, piece[0], std::stoi(piece[1]), 0);
    col += static_cast<int>(std::string_view(piece[0]).size());
  }
  return e;
}

struct TableTest : ::testing::Test {
  DoorSession s;
  void SetUp() override {
    s.display.localMode = true;
    // Something to paint over, in a colour the table never uses for blanks.
    s.display.console.SetAttr(0x1e);
    for (int r = 1; r <= 23; ++r) s.display.console.Write(std::string(80, 'x'));
    s.display.currentFg = 14;
  }

  void ExpectListedCells() {
    Expected e = TableAsListed();
    std::ostringstream diff;
    int wrong = 0;
    for (int r = 1; r <= 23; ++r) {
      for (int c = 1; c <= 80; ++c) {
        if (!e.cells[r][c]) continue;
        Cell got = s.display.console.At(r, c);
        if (got != *e.cells[r][c] && ++wrong <= 20) {
          diff << "row " << r << " col " << c << ": got " << int(got.ch) << "/" << int(got.attr) << " want "
               << int(e.cells[r][c]->ch) << "/" << int(e.cells[r][c]->attr) << "\n";
        }
      }
    }
    EXPECT_EQ(wrong, 0) << diff.str();
  }
};

TEST_F(TableTest, CellsAsListed) {
  DrawTable(s);
  ExpectListedCells();
}

TEST_F(TableTest, TitleBandUsesDoubleLinePiecesInItsColours) {
  DrawTable(s);
  const std::set<int> pieces = {' ', 183, 186, 189, 196, 199, 208, 210, 211, 214};
  int drawn = 0;
  auto check = [&](int r, int c, int attr) {
    Cell cell = s.display.console.At(r, c);
    EXPECT_TRUE(pieces.count(cell.ch)) << r << "," << c << " holds " << int(cell.ch);
    EXPECT_EQ(cell.attr, attr) << r << "," << c;
    if (cell.ch != ' ') ++drawn;
  };
  for (int c = 39; c <= 78; ++c) check(2, c, 14 + 16 * 4);
  for (int r = 3; r <= 5; ++r) {
    for (int c = 41; c <= 78; ++c) check(r, c, 14 + 16 * 4);
    for (int c = 9; c <= 27; ++c) check(r, c, 15);
  }
  EXPECT_GT(drawn, 100);
  ASSERT_EQ(SmallTitle().size(), 3u);
  for (const auto& l : SmallTitle()) EXPECT_EQ(l.size(), 19u);
  EXPECT_EQ(LargeTitle()[0].size(), 40u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(LargeTitle()[static_cast<size_t>(i)].size(), 38u);
}

TEST_F(TableTest, MonochromeSendsTheSameCharactersAndPlaces) {
  DoorSession colour;
  FakeLine* colourLine = AttachFakeLine(colour);
  DoorSession mono;
  FakeLine* monoLine = AttachFakeLine(mono);
  mono.display.graphicsMode = 2;
  DrawTable(colour);
  DrawTable(mono);
  auto strip = [](const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t j = i + 2;
        while (j < bytes.size() && !isalpha(static_cast<unsigned char>(bytes[j]))) ++j;
        if (j < bytes.size() && bytes[j] == 'm') {
          i = j;
          continue;
        }
      }
      out.push_back(bytes[i]);
    }
    return out;
  };
  EXPECT_EQ(strip(colourLine->Take()), strip(monoLine->Take()));
  for (int r = 1; r <= 23; ++r) {
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(colour.display.console.At(r, c).ch, mono.display.console.At(r, c).ch);
  }
}

TEST_F(TableTest, ScoreIsRightAlignedInsideTheGreyBox) {
  DrawTable(s);
  ShowScore(s, FixedPoints::FromPoints(1234567));
  ShowScore(s, FixedPoints::FromPoints(200));
  std::string shown;
  for (int c = 12; c <= 31; ++c) {
    shown.push_back(static_cast<char>(s.display.console.At(17, c).ch));
    EXPECT_EQ(s.display.console.At(17, c).attr >> 4, 7) << c;
  }
  EXPECT_EQ(shown, std::string(16, ' ') + "200 ");
  EXPECT_EQ(s.display.console.At(17, 30).attr, 0 + 16 * 7);
  EXPECT_EQ(ScoreFieldText(FixedPoints::FromPoints(1234567)), "         1,234,567");
  EXPECT_EQ(ScoreFieldText(FixedPoints::FromPoints(0)), std::string(17, ' ') + "0");
}

TEST_F(TableTest, ARedrawPaintsTheSamePicture) {
  DrawTable(s);
  Console first = s.display.console;
  s.display.console.SetAttr(0x4f);
  s.display.console.SetCursor(12, 50);
  s.display.console.Write("leftover text from a hand");
  s.display.currentFg = 12;
  DrawTable(s);
  for (int r = 1; r <= 23; ++r) {
    for (int c = 1; c <= 79; ++c) EXPECT_EQ(s.display.console.At(r, c), first.At(r, c)) << r << "," << c;
  }
}

}  // namespace
}  // namespace kv
