/*
 * Converts code page 437 text to UTF-8 and escapes text for HTML and JSON, either in two steps or,
 * for JSON, in one pass. The escapers go byte by byte, which suits UTF-8 because the bytes of its
 * multi-byte characters are all 0x80 or above and match no escaped character.
 */
#include "web/web_text.h"

#include <cstdio>

#include "platform/cp437.h"

namespace kv {

std::string Cp437ToUtf8Text(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    const auto code = static_cast<uint8_t>(c);
    if (code >= 0x20 && code < 0x7f) {
      out += c;
    } else {
      out += Cp437ToUtf8(code);
    }
  }
  return out;
}

// One pass over the input keeps the "&" of a written reference from being escaped again.
std::string EscapeHtml(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (char c : utf8) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test for
    // below 0x20.
    const auto code = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (code < 0x20 || code == 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", code);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string JsonString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  AppendJsonString(out, utf8);
  return out;
}

void AppendJsonCp437(std::string& out, std::string_view cp437) {
  out += '"';
  // For A"B the quote at index 1 first flushes A, then is written escaped, and the next run starts
  // at B.
  size_t plain = 0;  // start of the run of bytes that go as they are
  for (size_t i = 0; i < cp437.size(); ++i) {
    const char c = cp437[i];
    const auto code = static_cast<uint8_t>(c);
    if (code >= 0x20 && code < 0x7f && c != '"' && c != '\\') continue;
    out.append(cp437.data() + plain, i - plain);
    plain = i + 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += Cp437ToUtf8(code);  // never a control character, " or \ (a glyph above 127)
    }
  }
  // Writes the run after the last special byte, or all the text if there was none.
  out.append(cp437.data() + plain, cp437.size() - plain);
  out += '"';
}

}  // namespace kv
