// Golden screens: a drawing checked cell by cell, characters and colours, against a file
// that holds what it must look like. Per console row the file has two lines: the
// characters (code page 437 shown as UTF-8) and the attributes, two hex digits a cell.
// KV_RECORD_GOLDEN=1 writes the file anew from the drawing, after a change meant to alter
// the picture (the new file is then reviewed like any other change).
//
//   EXPECT_TRUE(MatchesGoldenScreen(s.display.console, "poker/testing/table_screen.golden"));
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/testing/file_bytes.h"

namespace kv {

// Rows first to last of the console in the golden file's form.
inline std::string GoldenScreenText(const Console& c, int first = 1, int last = 23) {
  std::string out;
  char hex[3];
  for (int r = first; r <= last; ++r) {
    for (int col = 1; col <= Console::kCols; ++col) out += Cp437ToUtf8(c.At(r, col).ch);
    out += "\n";
    for (int col = 1; col <= Console::kCols; ++col) {
      std::snprintf(hex, sizeof hex, "%02x", c.At(r, col).attr);
      out += hex;
    }
    out += "\n";
  }
  return out;
}

// The console's rows against the golden file (a path below the source tree); names the
// first rows that differ. With KV_RECORD_GOLDEN set it records the file instead.
inline ::testing::AssertionResult MatchesGoldenScreen(const Console& c, const std::string& golden, int first = 1,
                                                      int last = 23) {
  const std::string path = std::string(KV_SOURCE_DIR) + "/" + golden;
  const std::string drawn = GoldenScreenText(c, first, last);
  if (std::getenv("KV_RECORD_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << drawn;
    std::fprintf(stderr, "recorded %s\n", path.c_str());
    return ::testing::AssertionSuccess();
  }
  const std::string want = FileBytes(path);
  if (want.empty()) return ::testing::AssertionFailure() << path << " is missing";
  if (want == drawn) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << golden << " differs:";
  std::istringstream wantLines(want), gotLines(drawn);
  std::string w, g;
  int shown = 0;
  for (int line = 0; std::getline(wantLines, w) && std::getline(gotLines, g); ++line) {
    if (w == g || shown == 6) continue;
    ++shown;
    failure << "\n  row " << first + line / 2 << (line % 2 == 0 ? " characters" : " attributes") << "\n    want " << w
            << "\n    got  " << g;
  }
  if (want.size() != drawn.size()) failure << "\n  the file holds " << want.size() << " bytes, the drawing " << drawn.size();
  return failure;
}

}  // namespace kv
