// The table: a left panel (name, day, times, hand counter, score, command bar) and a right
// panel (the four seats), under a title band of double-line letters. DrawTable paints the
// fixed part; the values, cards and messages are written into it afterwards.
#pragma once

#include <array>
#include <string>

#include "door/door_session.h"
#include "poker/fixed_points.h"

namespace kv {

// The title band's letters: three lines of 19 cells for the left panel (rows 3-5, columns
// 9-27), and four lines for the right panel (row 2 from column 39, 40 cells; rows 3-5 from
// column 41, 38 cells). Code page 437 bytes.
const std::array<std::string, 3>& SmallTitle();
const std::array<std::string, 4>& LargeTitle();

// Clears the screen and paints rows 1 to 23 of the table.
void DrawTable(DoorSession& s);

// The score, thousands-grouped and right-aligned in 18 columns at row 17, column 13.
std::string ScoreFieldText(FixedPoints score);
void ShowScore(DoorSession& s, FixedPoints score);

}  // namespace kv
