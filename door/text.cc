/*
 * Each helper builds a new string and compares bytes directly, so the locale plays no part.
 */
#include "door/text.h"

namespace kv {

std::string PadField(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  // Only pads, as longer text is already cut: "AB" at width 4 gains two blanks.
  out.resize(width, ' ');
  return out;
}

std::string TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string Trim(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  // Empty or all-blank text must stop here: substr from npos would throw.
  if (start == std::string_view::npos) return std::string();
  size_t end = text.find_last_not_of(' ');
  // For " ab " start is 1 and end 2, so the length is 2.
  return std::string(text.substr(start, end - start + 1));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string PrintableName(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (IsControlByte(static_cast<unsigned char>(c))) c = ' ';
  }
  return out;
}

}  // namespace kv
