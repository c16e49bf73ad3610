/*
 * Turns each key into a change of the held text and a step that says what happened. Key() looks
 * for an erase first, then Enter, then asks the filter, so in a longer field those two work
 * whatever the filter accepts. The answer is set only on a Done step.
 */
#include "door/line_editor.h"

#include <cctype>
#include <utility>

namespace kv {
namespace {

// Backspace, DEL (what terminals send for it) and BEL (the old terminals' erase).
bool IsErase(char key) { return key == 8 || key == 7 || key == 127; }

}  // namespace

LineEditor::LineEditor(std::string defaultText, int maxLen, KeyFilter filter)
    : text_(std::move(defaultText)), maxLen_(maxLen), filter_(filter), defaultStands_(!text_.empty()) {}

bool LineEditor::Accepts(KeyFilter filter, char key) {
  char k = static_cast<char>(toupper(static_cast<unsigned char>(key)));
  switch (filter) {
    case KeyFilter::LettersDigits: return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z') || k == ' ';
    case KeyFilter::Letters: return (k >= 'A' && k <= 'Z') || k == ' ';
    case KeyFilter::Digits: return k >= '0' && k <= '9';
    case KeyFilter::Any: return true;
  }
  return true;
}

LineEditor::Step LineEditor::Key(char key) {
  dropped_ = 0;
  const bool single = maxLen_ <= 1;
  // In a single-key field the erase keys go on to the filter, so only Any takes them.
  if (!single && IsErase(key)) {
    defaultStands_ = false;
    if (text_.empty()) return Step::Ignored;
    text_.pop_back();
    return Step::Erased;
  }
  if (key == '\r') {
    answer_ = single ? std::string("\r") : text_;
    return Step::Done;
  }
  if (!Accepts(filter_, key)) return Step::Ignored;
  if (single) {
    answer_.assign(1, key);
    return Step::Done;
  }
  // Clearing before the length check lets a key replace a default that fills the field; for "100"
  // dropped_ becomes 3.
  if (defaultStands_) {
    dropped_ = text_.size();
    text_.clear();
    defaultStands_ = false;
  }
  if (static_cast<int>(text_.size()) >= maxLen_) return Step::Ignored;
  text_.push_back(key);
  return Step::Typed;
}

}  // namespace kv
