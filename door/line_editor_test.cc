/*
 * Feeds keys to LineEditor one by one and checks the steps it returns, the text it holds and the
 * answer it gives. A table covers fields of several characters. Separate tests cover what the
 * table does not look at: the width of a replaced default, and the answer given on Enter or by a
 * single key.
 */
#include "door/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

using Step = LineEditor::Step;

struct Case {
  const char* what;
  std::string defaultText;
  int maxLen;
  KeyFilter filter;
  std::string keys;
  // One step for each character of keys, in the same order.
  std::vector<Step> steps;
  std::string text;  // after the keys
};

TEST(LineEditorTest, KeysAndWhatTheyDo) {
  // In the DEL and BEL case the second erase finds the text already empty and is ignored. After
  // "\b" the default "100" is ordinary text "10", so the 2 is added to it and gives "102".
  const Case cases[] = {
      {"typing adds", "", 5, KeyFilter::Any, "ab", {Step::Typed, Step::Typed}, "ab"},
      {"full field ignores more", "", 2, KeyFilter::Any, "abc", {Step::Typed, Step::Typed, Step::Ignored}, "ab"},
      {"erase takes the last", "", 5, KeyFilter::Any, "ab\b", {Step::Typed, Step::Typed, Step::Erased}, "a"},
      {"DEL and BEL erase too", "", 5, KeyFilter::Any, "a\x7f\x07", {Step::Typed, Step::Erased, Step::Ignored}, ""},
      {"erase on empty", "", 5, KeyFilter::Any, "\b", {Step::Ignored}, ""},
      {"a key replaces the default", "100", 5, KeyFilter::Any, "2", {Step::Typed}, "2"},
      {"erase ends the default's standing", "100", 5, KeyFilter::Any, "\b2", {Step::Erased, Step::Typed}, "102"},
      {"digits only", "", 5, KeyFilter::Digits, "a1b", {Step::Ignored, Step::Typed, Step::Ignored}, "1"},
      {"letters and blank", "", 5, KeyFilter::Letters, "x 1", {Step::Typed, Step::Typed, Step::Ignored}, "x "},
      {"letters, digits, blank", "", 5, KeyFilter::LettersDigits, "Z9 -",
       {Step::Typed, Step::Typed, Step::Typed, Step::Ignored}, "Z9 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineEditor e(c.defaultText, c.maxLen, c.filter);
    std::vector<Step> steps;
    for (char k : c.keys) steps.push_back(e.Key(k));
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(e.Text(), c.text);
  }
}

// Key() sets the width back to 0 on entry, so it has to be read before the next key is passed in.
TEST(LineEditorTest, TheReplacedDefaultIsReportedOnce) {
  LineEditor e("100", 5, KeyFilter::Any);
  EXPECT_EQ(e.Key('7'), Step::Typed);
  EXPECT_EQ(e.DroppedDefault(), 3u);
  EXPECT_EQ(e.Key('8'), Step::Typed);
  EXPECT_EQ(e.DroppedDefault(), 0u);
}

TEST(LineEditorTest, EnterAnswers) {
  LineEditor field("100", 5, KeyFilter::Any);
  EXPECT_EQ(field.Key('\r'), Step::Done);
  EXPECT_EQ(field.Answer(), "100");

  // Enter in a single-key field answers with "\r" itself, not with the empty text.
  LineEditor key("", 1, KeyFilter::Any);
  EXPECT_EQ(key.Key('\r'), Step::Done);
  EXPECT_EQ(key.Answer(), "\r");
}

TEST(LineEditorTest, ASingleKeyAnswersAtOnce) {
  // A refused key leaves the field open, so the next one can still answer.
  LineEditor digits("", 1, KeyFilter::Digits);
  EXPECT_EQ(digits.Key('x'), Step::Ignored);
  EXPECT_EQ(digits.Key('4'), Step::Done);
  EXPECT_EQ(digits.Answer(), "4");

  LineEditor any("", 1, KeyFilter::Any);  // an erase key is a key like any other here
  EXPECT_EQ(any.Key('\b'), Step::Done);
  EXPECT_EQ(any.Answer(), "\b");
}

}  // namespace
}  // namespace kv
