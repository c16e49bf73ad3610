/*
 * Compiles screen source text into byte strings and packs the compiled screens into one library
 * with a directory at its front. CompileScreenSource cuts the source into lines and gives each to
 * a LineCompiler, which appends to one shared output: plain characters go through UTF-8 decoding
 * to code page 437, while {…} directives become control codes or repeated bytes and @…@ fields are
 * copied as they stand. The first mistake throws with its line number. ParseScreenFileName takes a
 * screen's number and label from its file name, and BuildScreenLibrary uses such numbers to place
 * each directory entry.
 */
#include "tools/screen_source.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include "platform/cp437.h"

namespace kv {

namespace {

constexpr char kEsc = 27;
constexpr int kDirectoryEntries = 32;
constexpr int kEntrySize = 28;
constexpr int kLabelSize = 20;
constexpr int kMaxRepeat = 4000;

// Keys are lower case, so Colour lowers its argument before the lookup. They are views of string
// literals, which outlive the map.
const std::map<std::string_view, int>& ColourNames() {
  static const std::map<std::string_view, int> names = {
      {"black", 0},      {"blue", 1},       {"green", 2},         {"cyan", 3},
      {"red", 4},        {"magenta", 5},    {"brown", 6},         {"lightgrey", 7},
      {"darkgrey", 8},   {"lightblue", 9},  {"lightgreen", 10},   {"lightcyan", 11},
      {"lightred", 12},  {"lightmagenta", 13}, {"yellow", 14},    {"white", 15}};
  return names;
}

std::string_view Trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// Decodes one UTF-8 character at t[i]; advances i. Returns -1 for a broken sequence.
long DecodeUtf8(std::string_view t, size_t& i) {
  const auto b0 = static_cast<uint8_t>(t[i]);
  int extra = 0;
  long cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    return -1;
  }
  // i + extra is the index of the character's last byte, so a sequence cut off by the end of the
  // text fails here before the loop reads past it.
  if (i + extra >= t.size()) return -1;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<uint8_t>(t[i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// Compiles one source line. It keeps a reference to the caller's output and only appends, so
// successive lines join up in one string.
class LineCompiler {
 public:
  LineCompiler(int lineNumber, std::string& out) : line_(lineNumber), out_(out) {}

  void Compile(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '{') {
        if (i + 1 < text.size() && text[i + 1] == '{') {
          out_ += '{';
          i += 2;
          continue;
        }
        // The first "}" closes the directive, so a directive's arguments cannot contain one.
        const size_t close = text.find('}', i);
        if (close == std::string_view::npos) Fail("\"{\" without \"}\" (write {{ for a brace)");
        Directive(Trim(text.substr(i + 1, close - i - 1)));
        i = close + 1;
        continue;
      }
      if (c == '@') {
        const size_t close = text.find('@', i + 1);
        if (close == std::string_view::npos) Fail("field without its closing \"@\" (write {@} for one)");
        // A field skips the code page conversion, hence the ASCII check on each byte. The brace
        // check also catches a lone "@" that pairs with the one inside a later {@}, as in "a@b
        // {@}".
        for (size_t k = i; k <= close; ++k) {
          const char f = text[k];
          if (static_cast<uint8_t>(f) < 32 || static_cast<uint8_t>(f) > 126) Fail("field holds a character other than plain ASCII");
          if (f == '{' || f == '}') Fail("field holds a brace");
        }
        out_.append(text.substr(i, close - i + 1));
        i = close + 1;
        continue;
      }
      Char(text, i);
    }
  }

 private:
  // Does not return, so code after a failed check can rely on it, such as the substr calls that
  // follow a test for npos.
  [[noreturn]] void Fail(const std::string& message) const { throw ScreenSourceError(line_, message); }

  int Number(std::string_view t, int lo, int hi, const char* what) const {
    t = Trim(t);
    int v = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be consumed: "12a" stops early and fails, and a value too large for int
    // fails here too, with the same message.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) {
      Fail(std::string(what) + " is not a number: \"" + std::string(t) + "\"");
    }
    if (v < lo || v > hi) {
      Fail(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
           "-" + std::to_string(hi));
    }
    return v;
  }

  int Colour(std::string_view t, int hi, const char* what) const {
    t = Trim(t);
    std::string lower;
    for (char ch : t) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto it = ColourNames().find(lower);
    if (it != ColourNames().end()) {
      // A name obeys the same limit as a number: with hi at 7, "yellow" (14) is refused as a
      // background.
      if (it->second > hi) Fail(std::string(what) + " " + std::string(t) + " is not allowed");
      return it->second;
    }
    return Number(t, 0, hi, what);
  }

  // "N xK" or "N": the value and the count.
  std::pair<std::string_view, int> Counted(std::string_view args) const {
    args = Trim(args);
    // Searching from the right lets the repeated character itself be an x: "x x5" gives "x" and 5.
    // A lone "x" has no blank before it and counts once.
    const size_t x = args.rfind(" x");
    if (x == std::string_view::npos) return {args, 1};
    return {Trim(args.substr(0, x)), Number(args.substr(x + 2), 1, kMaxRepeat, "count")};
  }

  // The argument goes out as one raw byte, so callers must have limited it to 0-255 first.
  void Code(char code, int arg) {
    out_ += kEsc;
    out_ += code;
    // Colour 0 is written as the character "0" so that no NUL byte is needed.
    out_ += (code == 'F' || code == 'B') && arg == 0 ? '0' : static_cast<char>(arg);
  }

  void Directive(std::string_view d) {
    const size_t sp = d.find(' ');
    const std::string_view name = d.substr(0, sp);
    const std::string_view args = sp == std::string_view::npos ? std::string_view() : Trim(d.substr(sp + 1));
    auto noArgs = [&] {
      if (!args.empty()) Fail("{" + std::string(name) + "} takes no arguments");
    };
    if (name == "fg") {
      Code('F', Colour(args, 16, "foreground"));
    } else if (name == "bg") {
      Code('B', Colour(args, 7, "background"));
    } else if (name == "clear") {
      noArgs();
      // The same three bytes as {fg 16}, which is why the foreground limit is 16 and not 15.
      Code('F', 16);
    } else if (name == "at") {
      const size_t comma = args.find(',');
      if (comma == std::string_view::npos) Fail("{at} needs a row and a column: {at R,C}");
      const int row = Number(args.substr(0, comma), 1, 25, "row");
      const int col = Number(args.substr(comma + 1), 1, 80, "column");
      out_ += kEsc;
      out_ += 'P';
      out_ += static_cast<char>(row);
      out_ += static_cast<char>(col);
    } else if (name == "skip") {
      Code('J', Number(args, 1, 255, "skip"));
    } else if (name == "sp") {
      out_.append(Number(args, 1, kMaxRepeat, "blanks"), ' ');
    } else if (name == "nl") {
      noArgs();
      out_ += "\r\n";
    } else if (name == "cp") {
      const auto [value, count] = Counted(args);
      const int byte = Number(value, 0, 255, "code");
      // In the output a bare "@" delimits a field and ESC opens a control code, so neither may
      // come in as a plain byte; {@} writes ESC and "@" instead.
      if (byte == kEsc || byte == '@') Fail("{cp} cannot give ESC or \"@\" (use {@} for \"@\")");
      out_.append(count, static_cast<char>(byte));
    } else if (name == "rep") {
      const auto [value, count] = Counted(args);
      std::string one;
      // A second compiler with its own buffer converts the character once, and the result is then
      // copied count times. Counted has trimmed the value, so a blank cannot be repeated this way;
      // {sp N} does that.
      LineCompiler inner(line_, one);
      size_t k = 0;
      inner.Char(value, k);
      if (k != value.size()) Fail("{rep} repeats one character");
      for (int n = 0; n < count; ++n) out_ += one;
    } else if (name == "@") {
      noArgs();
      out_ += kEsc;
      out_ += '@';
    } else {
      Fail("unknown directive {" + std::string(d) + "}");
    }
  }

  // Converts the character at t[i] and moves i past it, which is how {rep} can tell whether more
  // than one character was given.
  void Char(std::string_view t, size_t& i) {
    const long cp = DecodeUtf8(t, i);
    if (cp < 0) Fail("broken UTF-8");
    if (cp < 32 || cp == 127) Fail("control character in the text (use {cp N} for a byte)");
    const int code = UnicodeToCp437(static_cast<char32_t>(cp));
    if (code < 0) {
      char hex[24];
      std::snprintf(hex, sizeof hex, "U+%04lX", cp);
      Fail(std::string("no code page 437 character for ") + hex);
    }
    out_ += static_cast<char>(code);
  }

  int line_;
  std::string& out_;
};

// Overwrites four bytes already present at that offset, lowest first: 897 (0x381) becomes 81 03 00
// 00. The unsigned copy keeps the shifts well defined for negative values.
void PutInt32(std::string& out, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((u >> (8 * k)) & 0xFF);
}

}  // namespace

// Line ends in the source produce no output; only {nl} does. Blanks at the end of a line are
// dropped, so those that matter need {sp N}.
std::string CompileScreenSource(std::string_view source) {
  std::string out;
  int lineNumber = 0;
  while (!source.empty()) {
    ++lineNumber;
    const size_t nl = source.find('\n');
    std::string_view line = source.substr(0, nl);
    source = nl == std::string_view::npos ? std::string_view() : source.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only a "#" in the first column makes a comment, and the line still counts for error
    // messages. Text that must start with "#" can use {cp 35}.
    if (!line.empty() && line.front() == '#') continue;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    LineCompiler(lineNumber, out).Compile(line);
  }
  return out;
}

// "screens/12-MAIN.scr" gives 12 and "MAIN"; "0012.scr" gives 12 and an empty label. On false,
// number and label are left untouched.
bool ParseScreenFileName(std::string_view fileName, int& number, std::string& label) {
  const size_t slash = fileName.find_last_of('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  constexpr std::string_view kExt = ".scr";
  if (fileName.size() <= kExt.size() || fileName.substr(fileName.size() - kExt.size()) != kExt) {
    return false;
  }
  fileName.remove_suffix(kExt.size());
  const size_t dash = fileName.find('-');
  const std::string_view digits = fileName.substr(0, dash);
  // Four digits at most keep the number within 1-9999, and with it the directory that
  // BuildScreenLibrary sizes from the highest number.
  if (digits.empty() || digits.size() > 4) return false;
  int n = 0;
  const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || p != digits.data() + digits.size() || n < 1) return false;
  number = n;
  label = dash == std::string_view::npos ? std::string() : std::string(fileName.substr(dash + 1));
  return true;
}

// Screens may come in any order, as they are sorted here by number. Numbers below 1 and duplicates
// throw, since each number owns one directory slot.
std::string BuildScreenLibrary(std::vector<CompiledScreen> screens) {
  std::sort(screens.begin(), screens.end(),
            [](const CompiledScreen& a, const CompiledScreen& b) { return a.number < b.number; });
  int entries = kDirectoryEntries;
  std::set<int> seen;
  for (const CompiledScreen& sc : screens) {
    if (sc.number < 1) throw std::invalid_argument("screen number below 1");
    if (!seen.insert(sc.number).second) {
      throw std::invalid_argument("screen " + std::to_string(sc.number) + " given twice");
    }
    entries = std::max(entries, sc.number);
  }
  // Each 28-byte entry holds position, length and a 20-byte label. Slots without a screen keep
  // zeros and a blank label.
  std::string out(static_cast<size_t>(entries) * kEntrySize, '\0');
  for (int k = 0; k < entries; ++k) {
    std::fill_n(out.begin() + k * kEntrySize + 8, kLabelSize, ' ');
  }
  for (const CompiledScreen& sc : screens) {
    const size_t at = static_cast<size_t>(sc.number - 1) * kEntrySize;
    // Positions count from 1, so 0 is free to mean no text. With 32 entries the directory takes
    // 896 bytes and the first text starts at 897.
    const int32_t position = sc.text.empty() ? 0 : static_cast<int32_t>(out.size() + 1);
    PutInt32(out, at, position);
    PutInt32(out, at + 4, static_cast<int32_t>(sc.text.size()));
    // A longer label is cut to 20 bytes so that it cannot run into the next entry; a shorter one
    // keeps the blanks filled in above.
    std::string label = sc.label.substr(0, kLabelSize);
    std::copy(label.begin(), label.end(), out.begin() + at + 8);
    out += sc.text;
  }
  return out;
}

}  // namespace kv
