// The manual page says what the programs say: the words of `kestovan --help` are the
// words the page describes, and the version of both programs is the page's version (all
// three from one source each: the usage text in game/program.cc, project(VERSION)).
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/testing/file_bytes.h"
#include "platform/version.h"
#include "tests/testing/piped_run.h"

namespace kv::e2e {
namespace {

// The words and options a line names: FOSSIL, SETUP, ?, --help, -h.
std::set<std::string> WordsOf(const std::string& text) {
  static const std::regex word(R"((^|[\s,])(--?[a-z]+|[A-Z][A-Z0-9]+|\?)(?=$|[\s,]))");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
    out.insert((*it)[2]);
  }
  return out;
}

// The words listed in --help: the lines of the word table ("  FOSSIL   the caller ...").
std::set<std::string> HelpWords(const std::string& help) {
  std::set<std::string> out;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  ") || line.starts_with("   ")) continue;
    const size_t gap = line.find("  ", 2);
    std::set<std::string> words = WordsOf(line.substr(2, gap - 2));
    if (line.find("--version") != std::string::npos) words.insert("--version");
    out.insert(words.begin(), words.end());
  }
  return out;
}

// The words of the page's COMMAND-LINE WORDS section: those of the first line after each
// .TP (in any of its fonts: a placeholder such as FILE stands in --help too), "\-" read as
// "-".
std::set<std::string> ManualWords(const std::string& page) {
  std::set<std::string> out;
  std::istringstream lines(page);
  bool inSection = false, tagNext = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".SH")) inSection = line == ".SH COMMAND-LINE WORDS";
    if (!inSection) continue;
    if (line == ".TP") {
      tagNext = true;
      continue;
    }
    if (!tagNext) continue;
    tagNext = false;
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex(R"(")"), " ");
    line = std::regex_replace(line, std::regex(R"(^\.[A-Z]+)"), " ");
    std::set<std::string> words = WordsOf(line);
    out.insert(words.begin(), words.end());
  }
  return out;
}

// The words a screen source shows in its word column (light cyan): "LOCAL", "SETUP [FILE]".
std::set<std::string> UsageScreenWords(const std::string& source) {
  std::set<std::string> out;
  static const std::regex entry(R"(\{fg lightcyan\}([^{]*)\{)");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator(); ++it) {
    std::set<std::string> words = WordsOf((*it)[1]);
    out.insert(words.begin(), words.end());
  }
  return out;
}

// The words the sysop's guide names in backticks in its section on command-line words.
std::set<std::string> GuideWords(const std::string& guide) {
  const size_t from = guide.find("\n## Command-line words");
  const size_t to = guide.find("\n## ", from + 1);
  const std::string section = guide.substr(from, to - from);
  std::set<std::string> out;
  static const std::regex quoted("`([^`]*)`");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), quoted); it != std::sregex_iterator(); ++it) {
    std::set<std::string> words = WordsOf((*it)[1]);
    out.insert(words.begin(), words.end());
  }
  return out;
}

// The usage screen keeps the DOS door's own words (its bytes are the screen's), so it may
// name fewer than --help, never another; the guide names every one.
TEST(ManualPageE2eTest, TheUsageScreenAndTheGuideNameTheHelpsWords) {
  GameDir dir(GameDir::Install::No);
  PipedRun help = RunPiped(dir, {.args = {"--help"}});
  ASSERT_TRUE(help.status.Exited(0)) << help.status.Describe();
  const std::set<std::string> helpWords = HelpWords(help.out);
  const std::set<std::string> screen = UsageScreenWords(FileBytes(SourceDir() / "data" / "screens" / "10-usage.scr"));
  ASSERT_TRUE(screen.contains("FOSSIL"));
  for (const std::string& w : screen) EXPECT_TRUE(helpWords.contains(w)) << w << " is on the usage screen only";
  const std::set<std::string> guide = GuideWords(FileBytes(SourceDir() / "docs" / "sysop-guide.md"));
  for (const std::string& w : helpWords) {
    if (w == "FILE") continue;  // a placeholder, written in the guide's own words
    EXPECT_TRUE(guide.contains(w)) << w << " is missing from docs/sysop-guide.md's command-line words";
  }
}

TEST(ManualPageE2eTest, TheHelpAndThePageNameTheSameWords) {
  GameDir dir(GameDir::Install::No);
  PipedRun help = RunPiped(dir, {.args = {"--help"}});
  ASSERT_TRUE(help.status.Exited(0)) << help.status.Describe();
  const std::string page = FileBytes(BinaryDir() / "data" / "kestovan.6");
  ASSERT_FALSE(page.empty());
  const std::set<std::string> helpWords = HelpWords(help.out);
  // The table itself is read: every word the program takes is in it.
  for (const char* w : {"FOSSIL", "UTF8", "ALIAS", "SPLIT", "LOCAL", "SETUP", "EDIT", "LEAGUE", "?", "-h", "--help",
                        "--version"}) {
    EXPECT_TRUE(helpWords.contains(w)) << w << " is missing from --help:\n" << help.out;
  }
  EXPECT_EQ(helpWords, ManualWords(page));
}

TEST(ManualPageE2eTest, BothProgramsAndThePageShowOneVersion) {
  GameDir dir(GameDir::Install::No);
  const std::string page = FileBytes(BinaryDir() / "data" / "kestovan.6");
  EXPECT_TRUE(page.starts_with(".TH KESTOVAN 6 ")) << page.substr(0, 80);
  EXPECT_NE(page.substr(0, page.find('\n')).find(std::string("\"Kestovan Poker v") + kVersion + "\""), std::string::npos)
      << page.substr(0, page.find('\n'));
  EXPECT_EQ(page.find("@PROJECT_VERSION@"), std::string::npos);
  EXPECT_EQ(RunPiped(dir, {.args = {"--version"}}).out, std::string("kestovan (Kestovan Poker) ") + kVersion + "\n");
  EXPECT_EQ(RunPiped(dir, {.args = {"--version"}, .program = BinaryDir() / "kv40to41"}).out,
            std::string("kv40to41 (Kestovan Poker) ") + kVersion + "\n");
}

}  // namespace
}  // namespace kv::e2e
