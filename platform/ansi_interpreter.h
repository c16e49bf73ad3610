// Plays ANSI text (title files) into the console model: cursor moves and positioning,
// erase in display and line, SGR colours with bold as bright, save and restore cursor.
// Broken or unknown sequences are dropped without harm. Keeps its parser state between
// calls, so a sequence may be split across Feed calls.
//
// Bytes outside sequences: BEL, BS, TAB, CR and LF act as on a terminal, code 26 (the
// end-of-file mark) is dropped, every other byte is a glyph (as on a PC screen, where the
// pictographs 1-31 are common in ANSI art). Cursor movement stays inside the console's
// text window, so a title never writes on the status rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace kv {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(Console& console) : console_(console) {}
  void Feed(std::string_view bytes);

 private:
  enum State { kGround, kEscape, kEscapeIntermediate, kCsi, kCsiIgnore };
  static constexpr size_t kMaxParamBytes = 32;

  void Ground(uint8_t b);
  void Escape(uint8_t b);
  void Csi(uint8_t b);
  void DispatchCsi(uint8_t final);
  void Sgr(const int* params, int count);
  void MoveTo(int row, int col);
  void SaveCursor();
  void RestoreCursor();

  Console& console_;
  int state_ = kGround;
  std::string params_;
  bool csiIntermediate_ = false;
  // The pen as ANSI sees it: PC colour numbers 0-7, bold and inverse apart.
  int fg_ = 7, bg_ = 0;
  bool bold_ = false;
  bool inverse_ = false;
  int penAttr_ = -1;  // the attribute last set; another value on the console means re-read
  int savedRow_ = 1, savedCol_ = 1;
};

}  // namespace kv
