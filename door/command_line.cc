#include "door/command_line.h"

#include "door/config_file.h"

namespace kv {

CommandWords ParseCommandLine(std::string_view commandLine) {
  CommandWords w;
  const std::string upper = UpperCase(commandLine);
  auto has = [&](std::string_view word) { return upper.find(word) != std::string::npos; };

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
  w.league = has("LEAGUE");
  const size_t keygenAt = upper.find("KEYGEN");
  if (w.league && keygenAt != std::string::npos) {
    w.keygen = true;
    w.keygenFile = Trim(commandLine.substr(keygenAt + 6));
  }
  w.web = has("WEB");
  return w;
}

}  // namespace kv
