#include "platform/key_decoder.h"

#include <vector>

namespace kv {

namespace {

constexpr uint8_t kEsc = 27;
// A sequence still without its final byte after this many bytes is garbage, not a key.
constexpr size_t kMaxSequence = 32;

// The keys that terminals send as sequences, in the order of the scan table below.
enum BaseKey {
  kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kBaseCount
};

// PC scan codes by modifier: none, Shift, Alt, Ctrl. 0: the PC has no such key.
// Shift leaves the grey keys as they are, as a PC keyboard does.
constexpr uint8_t kScans[kBaseCount][4] = {
    {72, 72, 152, 141},  // Up
    {80, 80, 160, 145},  // Down
    {77, 77, 157, 116},  // Right
    {75, 75, 155, 115},  // Left
    {71, 71, 151, 119},  // Home
    {79, 79, 159, 117},  // End
    {73, 73, 153, 132},  // PgUp
    {81, 81, 161, 118},  // PgDn
    {82, 82, 162, 146},  // Insert
    {83, 83, 163, 147},  // Delete
    {59, 84, 104, 94},   {60, 85, 105, 95},  {61, 86, 106, 96},  {62, 87, 107, 97},
    {63, 88, 108, 98},   {64, 89, 109, 99},  {65, 90, 110, 100}, {66, 91, 111, 101},
    {67, 92, 112, 102},  {68, 93, 113, 103},  // F1-F10
};

// Alt with a letter: the PC scan code of the letter's key.
constexpr uint8_t kAltLetters[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};

std::optional<Key> Extended(int base, int modifier) {
  int column;
  switch (modifier) {  // the xterm modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4
    case 1: column = 0; break;
    case 2: column = 1; break;
    case 3: column = 2; break;
    case 5: column = 3; break;
    default: return std::nullopt;
  }
  uint8_t scan = kScans[base][column];
  if (scan == 0) return std::nullopt;
  return Key{0, scan};
}

// Base key of a letter final (CSI or SS3), or -1.
int LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return -1;
  }
}

// Base key of "ESC [ n ~" (VT220, Linux console, rxvt), or -1.
int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return kF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kF6 + (n - 17);
    default: return -1;
  }
}

// Parameters "n;m": -1 for an empty one. False when they are not plain numbers.
bool ParseParams(std::string_view text, std::vector<int>& out) {
  out.clear();
  if (text.empty()) return true;
  int value = -1;
  for (char c : text) {
    if (c == ';') {
      out.push_back(value);
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = value < 0 ? c - '0' : (value > 9999 ? value : value * 10 + (c - '0'));
    } else {
      return false;  // private markers such as "?" belong to answers, not keys
    }
  }
  out.push_back(value);
  return true;
}

// The modifier of a letter-final sequence: "", "1", "1;m" or the old single "m".
int LetterModifier(const std::vector<int>& p) {
  if (p.empty()) return 1;
  if (p.size() == 1) return p[0] <= 1 ? 1 : p[0];
  if (p.size() == 2 && p[0] <= 1) return p[1] < 0 ? 1 : p[1];
  return 0;
}

std::optional<Key> Csi(std::string_view params, uint8_t final) {
  std::vector<int> p;
  if (!ParseParams(params, p)) return std::nullopt;
  if (int base = LetterKey(final); base >= 0) return Extended(base, LetterModifier(p));
  if (final == 'Z' && p.empty()) return Key{0, 15};  // Shift-Tab
  if (p.empty() || p[0] < 0) return std::nullopt;
  int base = TildeKey(p[0]);
  if (base < 0) return std::nullopt;
  switch (final) {
    case '~':  // xterm adds ";m"
      if (p.size() == 1) return Extended(base, 1);
      if (p.size() == 2) return Extended(base, p[1] < 0 ? 1 : p[1]);
      return std::nullopt;
    case '^':  // rxvt: Ctrl
      return p.size() == 1 ? Extended(base, 5) : std::nullopt;
    case '$':  // rxvt: Shift
      return p.size() == 1 ? Extended(base, 2) : std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<Key> Ss3(std::string_view params, uint8_t final) {
  std::vector<int> p;
  if (!ParseParams(params, p)) return std::nullopt;
  if (int base = LetterKey(final); base >= 0) return Extended(base, LetterModifier(p));
  if (p.empty()) {
    switch (final) {  // rxvt: Ctrl with the cursor keys
      case 'a': return Extended(kUp, 5);
      case 'b': return Extended(kDown, 5);
      case 'c': return Extended(kRight, 5);
      case 'd': return Extended(kLeft, 5);
    }
  }
  return std::nullopt;
}

bool IsFinal(uint8_t c) { return (c >= 0x20 && c <= 0x2f) || (c >= 0x40 && c <= 0x7e); }
bool IsParam(uint8_t c) { return c >= 0x30 && c <= 0x3f; }

struct Step {
  bool complete = true;
  size_t used = 0;  // bytes consumed (a key or nothing)
  std::optional<Key> key;
  bool overlong = false;  // parameters without end: skip the rest of them too
};

// "ESC [ ..." or "ESC O ..." from s[2] on: parameters, then one final byte. A byte that
// can be neither ends the sequence as unknown and is decoded afresh.
Step ParamSequence(std::string_view s, bool csi) {
  size_t j = 2;
  while (j < s.size() && IsParam(static_cast<uint8_t>(s[j]))) ++j;
  if (j == s.size()) {
    if (s.size() > kMaxSequence) return {true, s.size(), std::nullopt, true};
    return {false, 0, std::nullopt};
  }
  uint8_t c = static_cast<uint8_t>(s[j]);
  if (!IsFinal(c)) return {true, j, std::nullopt};
  std::string_view params = s.substr(2, j - 2);
  return {true, j + 1, csi ? Csi(params, c) : Ss3(params, c)};
}

// s[0] is ESC.
Step Escape(std::string_view s) {
  if (s.size() < 2) return {false, 0, std::nullopt};
  uint8_t b1 = static_cast<uint8_t>(s[1]);
  if (b1 == kEsc) return {true, 1, Key{kEsc, 0}};  // the second ESC starts again
  if (b1 == 'O') return ParamSequence(s, false);
  if (b1 == '[') {
    if (s.size() < 3) return {false, 0, std::nullopt};
    if (s[2] != '[') return ParamSequence(s, true);
    // Linux console F1-F5: ESC [ [ A..E
    if (s.size() < 4) return {false, 0, std::nullopt};
    uint8_t c = static_cast<uint8_t>(s[3]);
    if (c >= 'A' && c <= 'E') return {true, 4, Key{0, static_cast<uint8_t>(59 + (c - 'A'))}};
    return {true, IsFinal(c) ? 4u : 3u, std::nullopt};
  }
  // Alt with a key: the terminal sends ESC first.
  if (b1 >= 'a' && b1 <= 'z') return {true, 2, Key{0, kAltLetters[b1 - 'a']}};
  if (b1 >= 'A' && b1 <= 'Z') return {true, 2, Key{0, kAltLetters[b1 - 'A']}};
  return {true, 2, std::nullopt};
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, double now) {
  // A sequence that stalled before these bytes came is settled first, on its own.
  if (Waiting() && now - pendingSince_ >= kEscTimeout) Decode(true);
  if (bytes.empty()) return;
  pending_.append(bytes);
  Decode(false);
  if (Waiting()) pendingSince_ = now;
}

std::optional<Key> KeyDecoder::Next(double now) {
  if (ready_.empty() && Waiting() && now - pendingSince_ >= kEscTimeout) {
    Decode(true);
  }
  if (ready_.empty()) return std::nullopt;
  Key key = ready_.front();
  ready_.pop_front();
  if (key == Key::Scan(kScanInsert)) insertOn_ = !insertOn_;
  return key;
}

double KeyDecoder::Deadline() const {
  return Waiting() ? pendingSince_ + kEscTimeout : -1;
}

void KeyDecoder::Decode(bool timedOut) {
  size_t pos = 0;
  while (pos < pending_.size()) {
    std::string_view rest = std::string_view(pending_).substr(pos);
    uint8_t b = static_cast<uint8_t>(rest[0]);
    if (skipping_) {
      if (IsParam(b)) {
        ++pos;
        continue;
      }
      skipping_ = false;
      if (IsFinal(b)) {
        ++pos;
        continue;
      }
    }
    if (b != kEsc) {
      bool wasCr = afterCr_;
      afterCr_ = false;
      ++pos;
      switch (b) {
        case 13: afterCr_ = true; ready_.push_back({13, 0}); break;
        case 10: if (!wasCr) ready_.push_back({13, 0}); break;  // LF alone is Enter too
        case 127: case 8: ready_.push_back({8, 0}); break;
        case 0: ready_.push_back({0, 3}); break;  // Ctrl-@, as the PC gives it
        default: ready_.push_back({b, 0}); break;
      }
      continue;
    }
    afterCr_ = false;
    Step step = Escape(rest);
    if (!step.complete) {
      if (!timedOut) break;
      // Nothing followed in time: a lone ESC is the Escape key; an unfinished sequence is
      // dropped like an unknown one.
      if (rest.size() == 1) ready_.push_back({kEsc, 0});
      pos = pending_.size();
      break;
    }
    if (step.key) ready_.push_back(*step.key);
    if (step.overlong) skipping_ = true;
    pos += step.used;
  }
  pending_.erase(0, pos);
  if (timedOut) skipping_ = false;
}

}  // namespace kv
