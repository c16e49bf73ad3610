// The readable source of a screen of the screen library, and the library's layout.
//
// A source file is UTF-8 text named NN-label.scr (NN the screen number). Its characters
// become code page 437 bytes; the source's own line ends and the blanks that end a source
// line are not part of the screen. Lines that begin with "#" are comments. In the text:
//   {at R,C}     cursor to row R, column C         {nl}        CR LF
//   {fg N}       foreground N (0-15, or a name)    {clear}     clear both screens
//   {bg N}       background N (0-7, or a name)     {skip N}    skip N columns (1-255)
//   {sp N}       N blanks                          {cp N xK}   code page 437 byte N, K times
//   {rep C xK}   the character C, K times          {@}         a literal "@"
//   {{           a literal "{"
//   @NAME@       a field, as wide as written, e.g. @~~GAMENAME~~~~@ (closed on its line)
// Colour names: black blue green cyan red magenta brown lightgrey darkgrey lightblue
// lightgreen lightcyan lightred lightmagenta yellow white.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class ScreenSourceError : public std::runtime_error {
 public:
  ScreenSourceError(int line, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
  int Line() const { return line_; }

 private:
  int line_;
};

// The bytes of one screen from its source. Throws ScreenSourceError.
std::string CompileScreenSource(std::string_view source);

struct CompiledScreen {
  int number = 0;       // 1 and up
  std::string label;    // cut to 20 bytes in the directory
  std::string text;
};

// "07-setup.scr" gives 7 and "setup"; false for a name of another form.
bool ParseScreenFileName(std::string_view fileName, int& number, std::string& label);

// The library file: a directory of max(32, highest number) entries, then the texts in
// number order. Numbers without a screen get an empty entry (position 0, length 0).
// Throws std::invalid_argument for a number below 1 or given twice.
std::string BuildScreenLibrary(std::vector<CompiledScreen> screens);

}  // namespace kv
