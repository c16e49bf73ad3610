// A parameterised test's name from a case's own words: gtest takes letters, digits and
// underscores only, so every run of anything else becomes one underscore.
//
//   INSTANTIATE_TEST_SUITE_P(Table, FieldEditorKeys, ::testing::ValuesIn(kKeyCases),
//                            [](const auto& info) { return kv::TestNameOf(info.param.name); });
#pragma once

#include <string>
#include <string_view>

namespace kv {

inline std::string TestNameOf(std::string_view words) {
  std::string name;
  bool gap = false;
  for (char c : words) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "_" : name;
}

}  // namespace kv
