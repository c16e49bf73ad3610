#include "platform/console_renderer.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/signals.h"

namespace kv {
namespace {

constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// A waiting terminal gets this long per write before the frame is given up.
constexpr int kWriteWaitMs = 2000;
// Up to this many unchanged cells between two changed ones are re-sent rather than
// jumped over: shorter than a cursor position sequence.
constexpr int kMaxGap = 4;
// Bells of one refresh beyond this many are not rung (a burst sounds as one anyway).
constexpr uint64_t kMaxBells = 3;

// Writes everything, waiting while the terminal is full. Async-signal-safe.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p = {fd, POLLOUT, 0};
      int r;
      do {
        r = poll(&p, 1, kWriteWaitMs);
      } while (r < 0 && errno == EINTR);
      if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
      continue;
    }
    return false;
  }
  return true;
}

// The sequence that leaves the terminal, kept up to date by every refresh so that the exit
// and signal paths need neither the heap nor the picture.
struct LeaveText {
  char bytes[32] = {};
  size_t size = 0;
};

// What the exit and signal paths need to put the terminal back, without the heap.
struct RestoreSlot {
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t drawn = 0;
  const void* owner = nullptr;
  int fd = -1;
  bool haveTermios = false;
  struct termios saved {};
  LeaveText leave[2];              // written in turn: the hook reads the one not being written
  volatile sig_atomic_t current = 0;
};
RestoreSlot g_slot;

// CAN first ends any sequence a signal may have cut in half. Then the colours are reset,
// the cursor shown and put at the start of `row` (the one below the last row that shows
// anything) with the rest of the screen cleared; below a full screen a line feed scrolls.
LeaveText MakeLeaveText(bool colour, int row, int terminalRows) {
  std::string out = "\x18";
  if (colour) out += "\x1b[0m";
  out += "\x1b[?25h";
  if (row > terminalRows) {
    out += "\x1b[" + std::to_string(terminalRows) + ";1H\r\n";
  } else {
    out += "\x1b[" + std::to_string(row) + ";1H\x1b[J";
  }
  LeaveText text;
  text.size = std::min(out.size(), sizeof text.bytes);
  std::memcpy(text.bytes, out.data(), text.size);
  return text;
}

void Leave(int fd, const LeaveText* text, bool haveTermios, const struct termios& saved) {
  if (text != nullptr) WriteAll(fd, text->bytes, text->size);
  // The drain waits for the terminal: a signal meanwhile must not leave it raw.
  while (haveTermios && tcsetattr(fd, TCSADRAIN, &saved) != 0 && errno == EINTR) {
  }
}

// The restore hook of the exit and fatal-signal paths. Async-signal-safe.
void RestoreFromHook() {
  if (!g_slot.active) return;
  g_slot.active = 0;
  int savedErrno = errno;
  Leave(g_slot.fd, g_slot.drawn ? &g_slot.leave[g_slot.current] : nullptr, g_slot.haveTermios, g_slot.saved);
  errno = savedErrno;
}

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

struct ConsoleRenderer::Impl {
  int fd = -1;
  bool colour = false;
  bool haveTermios = false;
  struct termios saved {};
  bool attached = true;
  bool drawn = false;   // something was sent (so leaving has something to undo)
  bool valid = false;   // the shadow is what the terminal shows
  bool broken = false;  // the terminal is gone: send nothing more
  Cell shadow[Console::kRows][Console::kCols];
  uint64_t version = 0;
  uint64_t bells = 0;
  // The terminal's state as the last frame left it; row 0 means unknown (after a glyph
  // in column 80 the terminal has a wrap pending and the next glyph would go elsewhere).
  int row = 0, col = 0;
  bool cursorVisible = true;
  int attr = -1;
  int termRows = Console::kRows, termCols = Console::kCols;
  LeaveText leave;

  // The terminal row that shows console row r, 0 when none does.
  int TermRow(int r) const {
    if (termRows >= Console::kRows) return r;
    if (r < termRows) return r;
    return r == Console::kRows - 1 ? termRows : 0;
  }

  void AppendPosition(std::string& out, int r, int c) const {
    out += "\x1b[";
    AppendNumber(out, std::max(TermRow(r), 1));
    out += ';';
    AppendNumber(out, std::min(c, termCols));
    out += 'H';
  }

  // The row below the last one that shows a character or a background, on the terminal.
  int RowBelowPicture() const {
    for (int r = Console::kRows; r >= 1; --r) {
      if (TermRow(r) == 0) continue;
      for (int c = 1; c <= std::min(termCols, Console::kCols); ++c) {
        const Cell cell = shadow[r - 1][c - 1];
        const bool blank = cell.ch == ' ' || cell.ch == 0 || cell.ch == 255;
        if (!blank || (cell.attr & 0x70) != 0) return TermRow(r) + 1;
      }
    }
    return 1;
  }

  void AppendAttr(std::string& out, uint8_t a) {
    if (!colour || a == attr) return;
    const int fg = a & 15;
    const int bg = (a >> 4) & 7;
    out += "\x1b[";
    AppendNumber(out, (fg < 8 ? 30 : 90) + kPcToAnsi[fg & 7]);
    out += ';';
    AppendNumber(out, 40 + kPcToAnsi[bg]);
    out += 'm';
    attr = a;
  }

  void AppendCell(std::string& out, int r, int c, Cell cell) {
    if (row != r || col != c) AppendPosition(out, r, c);
    AppendAttr(out, cell.attr);
    out += Cp437ToUtf8(cell.ch);
    shadow[r - 1][c - 1] = cell;
    row = c >= termCols ? 0 : r;
    col = c + 1;
  }

  // One refresh's bytes for the terminal; the cursor is hidden before the first change.
  struct Frame {
    bool full = false;  // the whole screen is drawn again
    bool hidden = false;
    std::string out;
  };

  void HideCursor(Frame& f) {
    if (f.hidden) return;
    f.hidden = true;
    if (cursorVisible || f.full) f.out += "\x1b[?25l";
    cursorVisible = false;
  }

  // A full frame starts from a cleared terminal in plain colours.
  void StartFullFrame(Frame& f) {
    HideCursor(f);
    if (colour) f.out += "\x1b[0m";
    f.out += "\x1b[H\x1b[2J";
    attr = -1;
    row = 1;
    col = 1;
  }

  // Every cell that differs from the shadow (every cell of a full frame), row by row.
  void AppendChangedCells(Frame& f, const Console& console) {
    for (int r = 1; r <= Console::kRows; ++r) {
      if (TermRow(r) == 0) continue;
      for (int c = 1; c <= std::min(termCols, Console::kCols); ++c) {
        const Cell cell = console.At(r, c);
        if (!f.full && shadow[r - 1][c - 1] == cell) continue;
        HideCursor(f);
        ResendShortGap(f.out, r, c);
        AppendCell(f.out, r, c, cell);
      }
    }
  }

  // A short run of unchanged cells in the current colours since the last glyph costs less
  // to send again than to jump over.
  void ResendShortGap(std::string& out, int r, int c) {
    if (row != r || c <= col || c - col > kMaxGap) return;
    for (int g = col; g < c; ++g) {
      if (colour && shadow[r - 1][g - 1].attr != attr) return;
    }
    for (int g = col; g < c; ++g) out += Cp437ToUtf8(shadow[r - 1][g - 1].ch);
    col = c;
  }

  void AppendCursorAndBells(Frame& f, const Console& console) {
    const int wantRow = console.CursorRow();
    const int wantCol = console.CursorCol();
    if (row != wantRow || col != wantCol) {
      AppendPosition(f.out, wantRow, wantCol);
      row = wantRow;
      col = wantCol;
    }
    if (console.CursorVisible() != cursorVisible) {
      f.out += console.CursorVisible() ? "\x1b[?25h" : "\x1b[?25l";
      cursorVisible = console.CursorVisible();
    }
    if (console.Bells() > bells) f.out.append(static_cast<size_t>(std::min(console.Bells() - bells, kMaxBells)), '\a');
    bells = console.Bells();
  }

  // The shadow now stands for the terminal; the text that leaves it goes to the signal slot.
  void RememberFrame(const Console& console);
};

void ConsoleRenderer::Impl::RememberFrame(const Console& console) {
  version = console.Version();
  valid = true;
  leave = MakeLeaveText(colour, RowBelowPicture(), termRows);
  if (g_slot.owner == this) {
    const int next = 1 - g_slot.current;
    g_slot.leave[next] = leave;
    g_slot.current = next;
  }
}

ConsoleRenderer::ConsoleRenderer(int fd, bool colour) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.fd = fd;
  m.colour = colour;
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    m.termRows = size.ws_row;
    m.termCols = size.ws_col;
  }
  m.leave = MakeLeaveText(colour, 1, m.termRows);
  if (isatty(fd) && tcgetattr(fd, &m.saved) == 0) {
    m.haveTermios = true;
    struct termios raw = m.saved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
  }

  g_slot.active = 0;
  g_slot.owner = impl_.get();
  g_slot.fd = fd;
  g_slot.haveTermios = m.haveTermios;
  g_slot.saved = m.saved;
  g_slot.leave[0] = m.leave;
  g_slot.current = 0;
  g_slot.drawn = 0;
  g_slot.active = 1;
  SetTerminalRestoreHook(&RestoreFromHook);
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    atExitRegistered = true;
    std::atexit(&RestoreFromHook);
  }
}

ConsoleRenderer::~ConsoleRenderer() { Detach(); }

int ConsoleRenderer::Fd() const { return impl_->fd; }
int ConsoleRenderer::Rows() const { return impl_->termRows; }
int ConsoleRenderer::Cols() const { return impl_->termCols; }


void ConsoleRenderer::Refresh(const Console& console) {
  Impl& m = *impl_;
  if (!m.attached || m.broken) return;
  if (g_slot.owner == impl_.get() && !g_slot.active) return;  // restored at exit already
  if (m.valid && console.Version() == m.version && console.Bells() == m.bells) return;

  Impl::Frame f;
  f.full = !m.valid;
  if (f.full) m.StartFullFrame(f);
  m.AppendChangedCells(f, console);
  m.AppendCursorAndBells(f, console);
  m.RememberFrame(console);
  if (f.out.empty()) return;
  m.drawn = true;
  if (g_slot.owner == impl_.get()) g_slot.drawn = 1;
  if (!WriteAll(m.fd, f.out.data(), f.out.size())) {
    m.valid = false;  // the terminal holds part of a frame: redraw all next time
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) m.broken = true;
  }
}

void ConsoleRenderer::Detach() {
  Impl& m = *impl_;
  if (!m.attached) return;
  m.attached = false;
  bool restored = false;  // the exit path got there first (a static object's destructor)
  if (g_slot.owner == impl_.get()) {
    restored = !g_slot.active;
    g_slot.active = 0;
    g_slot.owner = nullptr;
  }
  if (!restored) Leave(m.fd, m.drawn && !m.broken ? &m.leave : nullptr, m.haveTermios, m.saved);
}

bool TerminalHasColour() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && noColour[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') return false;
  return std::strcmp(term, "dumb") != 0;
}

}  // namespace kv
