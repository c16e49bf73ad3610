// The words of the program's command line (its arguments joined by single blanks). A word
// counts wherever its letters stand, without regard to case, as the DOS versions read
// their command tail: "local", "LOCALX" and "/Local" all hold LOCAL. The one exception is
// "?", the usage request, which counts only when it is the whole command line.
#pragma once

#include <string>
#include <string_view>

namespace kv {

struct CommandWords {
  bool setup = false;
  std::string setupFile;  // the text after SETUP, blanks removed; "" for the default
  bool edit = false;
  bool local = false;
  bool usage = false;     // the command line is "?"
  bool fossil = false;
  bool split = false;
  bool alias = false;
  bool utf8 = false;
  bool league = false;  // the league run instead of a session
  bool keygen = false;  // LEAGUE KEYGEN: a new private key for the league instead
  std::string keygenFile;  // the text after KEYGEN, blanks at both ends removed
  bool web = false;     // the web files written now instead of a session
};

CommandWords ParseCommandLine(std::string_view commandLine);

}  // namespace kv
