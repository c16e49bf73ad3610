// What a test reads off the console's cells: characters of a row and a cell's colours.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

namespace kv {

// The characters of row from column col, count cells of them.
inline std::string ConsoleText(const Console& c, int row, int col, int count) {
  std::string out;
  for (int i = col; i < col + count; ++i) out.push_back(static_cast<char>(c.At(row, i).ch));
  return out;
}
inline uint8_t ConsoleFg(const Console& c, int row, int col) { return c.At(row, col).attr & 0x0F; }
inline uint8_t ConsoleBg(const Console& c, int row, int col) { return c.At(row, col).attr >> 4; }

}  // namespace kv
