#include "door/command_line.h"

#include "door/config_file.h"

namespace kv {

CommandWords ParseCommandLine(std::string_view commandLine) {
  CommandWords w;
  const std::string upper = UpperCase(commandLine);
  auto has = [&](std::string_view word) { return upper.find(word) != std::string::npos; };
  // The words this port added stand alone between blanks, so that a path on the command
  // line ("/srv/web/", "/home/league/") never turns a session into something else.
  auto wordAt = [&](std::string_view word) -> size_t {
    for (size_t at = upper.find(word); at != std::string::npos; at = upper.find(word, at + 1)) {
      const bool startsWord = at == 0 || upper[at - 1] == ' ' || upper[at - 1] == '\t';
      const size_t end = at + word.size();
      const bool endsWord = end == upper.size() || upper[end] == ' ' || upper[end] == '\t';
      if (startsWord && endsWord) return at;
    }
    return std::string::npos;
  };

  const size_t setupAt = upper.find("SETUP");
  if (setupAt != std::string::npos) {
    w.setup = true;
    // The file name keeps its case: Linux names are case-sensitive.
    w.setupFile = Trim(commandLine.substr(setupAt + 5));
  }
  w.edit = has("EDIT");
  w.local = has("LOCAL");
  w.usage = Trim(commandLine) == "?";
  w.fossil = has("FOSSIL");
  w.split = has("SPLIT");
  w.alias = has("ALIAS");
  w.utf8 = has("UTF8");
  w.league = wordAt("LEAGUE") != std::string::npos;
  const size_t keygenAt = wordAt("KEYGEN");
  if (w.league && keygenAt != std::string::npos) {
    w.keygen = true;
    w.keygenFile = Trim(commandLine.substr(keygenAt + 6));
  }
  // Within LEAGUE KEYGEN the rest is the key file's name, whatever it holds.
  w.web = !w.keygen && wordAt("WEB") != std::string::npos;
  return w;
}

}  // namespace kv
