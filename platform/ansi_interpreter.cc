#include "platform/ansi_interpreter.h"

#include <algorithm>

namespace kv {
namespace {

constexpr int kMaxParams = 16;
constexpr int kMaxParamValue = 9999;

// ANSI colour order (red first) to the PC's (blue first); the map is its own inverse.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

void AnsiInterpreter::Feed(std::string_view bytes) {
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    switch (state_) {
      case kGround:
        Ground(b);
        break;
      case kEscape:
      case kEscapeIntermediate:
        Escape(b);
        break;
      default:
        Csi(b);
        break;
    }
  }
}

void AnsiInterpreter::Ground(uint8_t b) {
  switch (b) {
    case 0x1B:  // ESC
      state_ = kEscape;
      return;
    case 0x1A:  // end-of-file mark
      return;
    case 0x07:  // BEL
    case 0x0A:  // LF
    case 0x0D:  // CR
      console_.Put(b);
      return;
    case 0x08:  // BS: the console's cursor-left code
      console_.Put(29);
      return;
    case 0x09: {  // HT: next multiple-of-8 stop
      int col = std::min(Console::kCols, ((console_.CursorCol() - 1) / 8 + 1) * 8 + 1);
      console_.SetCursor(console_.CursorRow(), col);
      return;
    }
    default:
      console_.PutGlyph(b);
  }
}

void AnsiInterpreter::Escape(uint8_t b) {
  if (b == 0x1B) {  // a second ESC drops the first
    state_ = kEscape;
    return;
  }
  if (b == '[' && state_ == kEscape) {
    state_ = kCsi;
    params_.clear();
    csiIntermediate_ = false;
    return;
  }
  if (b >= 0x20 && b <= 0x2F) {  // intermediate of a sequence we do not keep
    state_ = kEscapeIntermediate;
    return;
  }
  if (b >= 0x30 && b <= 0x7E) {  // final byte
    if (state_ == kEscape) {
      if (b == '7') SaveCursor();     // DECSC
      if (b == '8') RestoreCursor();  // DECRC
    }
    state_ = kGround;
    return;
  }
  // A control or a high byte: the ESC was stray; the byte counts as ordinary text.
  state_ = kGround;
  Ground(b);
}

void AnsiInterpreter::Csi(uint8_t b) {
  if (b == 0x1B) {  // a new sequence cuts this one off
    state_ = kEscape;
    return;
  }
  if (b < 0x20 || b >= 0x80) {  // cut off by text or a control: drop it, keep the byte
    state_ = kGround;
    Ground(b);
    return;
  }
  if (b == 0x7F) return;  // DEL is ignored inside sequences
  if (IsFinal(b)) {
    if (state_ == kCsi && !csiIntermediate_) DispatchCsi(b);
    state_ = kGround;
    return;
  }
  if (state_ == kCsiIgnore) return;
  if (b <= 0x2F) {
    csiIntermediate_ = true;
    return;
  }
  if (csiIntermediate_ || params_.size() >= kMaxParamBytes) {
    state_ = kCsiIgnore;  // parameters after intermediates, or far too many
    return;
  }
  params_.push_back(static_cast<char>(b));
}

void AnsiInterpreter::DispatchCsi(uint8_t final) {
  // Parameters: decimal numbers split by ';', empty meaning default (0 here).
  int params[kMaxParams] = {};
  int count = 0;
  bool open = false;
  for (char c : params_) {
    if (c >= '0' && c <= '9') {
      if (!open) {
        if (count == kMaxParams) return;
        ++count;
        open = true;
      }
      params[count - 1] = std::min(kMaxParamValue, params[count - 1] * 10 + (c - '0'));
    } else if (c == ';') {
      if (!open) {
        if (count == kMaxParams) return;
        ++count;
      }
      open = false;
    } else {
      return;  // private markers and sub-parameters: not ours
    }
  }
  if (!params_.empty() && params_.back() == ';') {
    if (count == kMaxParams) return;
    ++count;
  }
  // The first parameter as a count: missing or 0 means 1.
  const int n = std::max(1, params[0]);
  const int row = console_.CursorRow();
  const int col = console_.CursorCol();
  const int top = console_.WindowTop();
  const int bottom = console_.WindowBottom();
  const uint8_t attr = console_.Attr();

  switch (final) {
    case 'A':  // CUU
      MoveTo(row - n, col);
      break;
    case 'B':  // CUD
      MoveTo(row + n, col);
      break;
    case 'C':  // CUF
      MoveTo(row, col + n);
      break;
    case 'D':  // CUB
      MoveTo(row, col - n);
      break;
    case 'H':  // CUP
    case 'f':  // HVP
      MoveTo(std::max(1, params[0]), std::max(1, params[1]));
      break;
    case 'J':  // ED
      if (params[0] == 0) {
        console_.Fill(row, col, row, Console::kCols, attr);
        console_.Fill(row + 1, 1, bottom, Console::kCols, attr);
      } else if (params[0] == 1) {
        console_.Fill(top, 1, row - 1, Console::kCols, attr);
        console_.Fill(row, 1, row, col, attr);
      } else if (params[0] == 2) {
        console_.ClearWindow();
      }
      break;
    case 'K':  // EL
      if (params[0] > 2) break;
      if (params[0] == 0) console_.Fill(row, col, row, Console::kCols, attr);
      if (params[0] == 1) console_.Fill(row, 1, row, col, attr);
      if (params[0] == 2) console_.Fill(row, 1, row, Console::kCols, attr);
      console_.SetCursor(row, col);  // the erased glyph no longer wraps
      break;
    case 'm':  // SGR
      Sgr(params, std::max(count, 1));
      break;
    case 's':  // SCOSC
      SaveCursor();
      break;
    case 'u':  // SCORC
      RestoreCursor();
      break;
    default:
      break;
  }
}

void AnsiInterpreter::Sgr(const int* params, int count) {
  if (console_.Attr() != penAttr_) {
    // Someone else set the colours since: start from theirs.
    const uint8_t a = console_.Attr();
    fg_ = a & 7;
    bold_ = (a & 8) != 0;
    bg_ = (a >> 4) & 7;
    inverse_ = false;
  }
  for (int i = 0; i < count; ++i) {
    const int p = params[i];
    if (p == 0) {
      fg_ = 7;
      bg_ = 0;
      bold_ = false;
      inverse_ = false;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 22) {
      bold_ = false;
    } else if (p == 7) {
      inverse_ = true;
    } else if (p == 27) {
      inverse_ = false;
    } else if (p >= 30 && p <= 37) {
      fg_ = kAnsiToPc[p - 30];
    } else if (p == 39) {
      fg_ = 7;
    } else if (p >= 40 && p <= 47) {
      bg_ = kAnsiToPc[p - 40];
    } else if (p == 49) {
      bg_ = 0;
    } else if (p == 38 || p == 48) {
      // Extended colours: skip their arguments so they are not read as attributes.
      if (i + 1 < count && params[i + 1] == 5) {
        i += 2;
      } else if (i + 1 < count && params[i + 1] == 2) {
        i += 4;
      } else {
        break;
      }
    }
    // Blink (5, 6, 25) and everything else: no effect.
  }
  const int bright = bold_ ? 8 : 0;
  const int fg = (inverse_ ? bg_ : fg_) | bright;
  const int bg = inverse_ ? fg_ : bg_;
  penAttr_ = fg + 16 * bg;
  console_.SetAttr(static_cast<uint8_t>(penAttr_));
}

void AnsiInterpreter::MoveTo(int row, int col) {
  console_.SetCursor(std::clamp(row, console_.WindowTop(), console_.WindowBottom()),
                     std::clamp(col, 1, Console::kCols));
}

void AnsiInterpreter::SaveCursor() {
  savedRow_ = console_.CursorRow();
  savedCol_ = console_.CursorCol();
}

void AnsiInterpreter::RestoreCursor() { MoveTo(savedRow_, savedCol_); }

}  // namespace kv
