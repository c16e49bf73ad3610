// Turns the bytes of a terminal's keys into PC keys: an ordinary key is its character code,
// an extended key is code 0 plus its PC scan code (F1 59 .. F10 68, Home 71, Up 72, PgUp 73,
// Left 75, Right 77, End 79, Down 80, PgDn 81, Insert 82, Delete 83, Ctrl-Left 115,
// Ctrl-Right 116, Ctrl-End 117, Ctrl-F4 97, Ctrl-F7 100, Alt-F1 104, Alt-K 37).
// A lone ESC becomes code 27 once no further byte has followed it within the timeout.
// Unknown sequences are dropped whole. The Insert toggle state is kept here.
//
// Understood forms: xterm (CSI and SS3, with the ";m" modifier parameter), VT220 and the
// Linux console ("ESC [ n ~", "ESC [ [ A" for F1), rxvt ("ESC [ n ^" for Ctrl, "ESC O a..d").
// Shift, Ctrl and Alt give the PC's own codes where a PC keyboard has one (Shift-F1 84,
// Ctrl-F1 94, Alt-F1 104, Ctrl-Home 119, ...); other combinations count as unknown.
// DEL and BS both give 8; CR gives 13, and so does LF, except right after a CR (one Enter).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The scan codes the program acts on by name.
inline constexpr uint8_t kScanAltK = 37;
inline constexpr uint8_t kScanF1 = 59;
inline constexpr uint8_t kScanF2 = 60;
inline constexpr uint8_t kScanF7 = 65;
inline constexpr uint8_t kScanF10 = 68;
inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPgUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPgDn = 81;
inline constexpr uint8_t kScanInsert = 82;
inline constexpr uint8_t kScanDelete = 83;

// A key: a character (its code page 437 code; a caller's byte is one too), or an extended
// key with its scan code. Every key the program reads travels as one of these.
struct Key {
  uint8_t code = 0;  // character code; 0 for an extended key
  uint8_t scan = 0;  // scan code of an extended key; 0 for a character
  static constexpr Key Char(char c) { return Key{static_cast<uint8_t>(c), 0}; }
  static constexpr Key Scan(uint8_t scan) { return Key{0, scan}; }
  bool Extended() const { return scan != 0; }
  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  static constexpr double kEscTimeout = 0.05;  // seconds

  // now: a monotonic time in seconds.
  void Feed(std::string_view bytes, double now);
  // The next decoded key, if one is complete (a lone ESC only after its timeout).
  std::optional<Key> Next(double now);
  // When a lone ESC (or the start of a sequence) is waiting: the time at which it is
  // settled; otherwise < 0.
  double Deadline() const;
  bool InsertOn() const { return insertOn_; }

 private:
  std::string pending_;
  double pendingSince_ = 0;
  std::deque<Key> ready_;
  bool insertOn_ = false;
  bool afterCr_ = false;  // the last byte taken was a CR: a following LF belongs to it
  bool skipping_ = false;  // inside an overlong sequence, dropping it up to its end
  bool Waiting() const { return !pending_.empty() || skipping_; }
  void Decode(bool timedOut);
};

}  // namespace kv
