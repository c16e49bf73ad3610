#include "platform/console_renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "platform/signals.h"

namespace kv {
namespace {
extern bool g_inChild;
}  // namespace
}  // namespace kv

extern "C" int __lsan_is_turned_off() { return kv::g_inChild ? 1 : 0; }

namespace kv {
namespace {

constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Ends what a test takes from the terminal; never part of a frame (not UTF-8).
const std::string kMarker = "\xff\xfe<taken>\xfe\xff";

// Held by a collector while it reads and stores (and so allocates), and by RunChild around
// fork(): a child must never start with the allocator's lock taken by a thread it has not got.
std::mutex g_forkGate;

// A forked child's exit runs no leak check: the check locks the whole allocator, and the
// parent's other thread may have held part of it at the fork.
bool g_inChild = false;

// Collects everything written to an fd's far end on a thread of its own, so that a
// large frame never blocks the writer.
class Collector {
 public:
  // slowBytes > 0: read that many bytes at a time with a breath in between.
  explicit Collector(int readFd, size_t slowBytes = 0) : fd_(readFd), slow_(slowBytes) {
    thread_ = std::thread([this] { Loop(); });
    // Until the thread runs its loop it may be setting itself up (and allocating) outside
    // the fork gate.
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return started_; });
  }
  ~Collector() {
    stop_ = true;
    thread_.join();
  }

  // Waits until `marker` has come through (the caller wrote it after what it wants),
  // returns what came before it and forgets both.
  std::string TakeUntil(const std::string& marker) {
    std::unique_lock<std::mutex> lock(mu_);
    const bool seen = cv_.wait_for(lock, std::chrono::seconds(20),
                                   [&] { return data_.find(marker) != std::string::npos; });
    if (!seen) {
      ADD_FAILURE() << "the terminal never received the marker";
      return std::exchange(data_, {});
    }
    const size_t at = data_.find(marker);
    std::string before = data_.substr(0, at);
    data_.erase(0, at + marker.size());
    return before;
  }

  // Everything up to the far end closing.
  std::string TakeAllUntilClosed() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return closed_; });
    return std::exchange(data_, {});
  }

 private:
  void Loop() {
    char buf[4096];
    {
      std::lock_guard<std::mutex> gate(g_forkGate);
      std::lock_guard<std::mutex> lock(mu_);
      started_ = true;
      cv_.notify_all();
    }
    while (!stop_) {
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      std::lock_guard<std::mutex> gate(g_forkGate);
      ssize_t n = read(fd_, buf, slow_ ? std::min(slow_, sizeof buf) : sizeof buf);
      std::lock_guard<std::mutex> lock(mu_);
      if (n <= 0) {
        closed_ = true;
        cv_.notify_all();
        if (n == 0 || errno != EINTR) return;
        continue;
      }
      data_.append(buf, static_cast<size_t>(n));
      cv_.notify_all();
      if (slow_) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  int fd_;
  size_t slow_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::string data_;
  bool closed_ = false;
  bool started_ = false;
  std::thread thread_;
};

// A pseudo-terminal of 80 x 25: the renderer writes to the slave, the test reads the master.
class Pty {
 public:
  explicit Pty(int rows = 25, int cols = 80) {
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty failed";
    tcgetattr(slave_, &original_);
    collector_.emplace(master_);
  }
  ~Pty() {
    collector_.reset();
    close(slave_);
    close(master_);
  }
  int Slave() const { return slave_; }
  const struct termios& Original() const { return original_; }

  // All the renderer wrote since the last Take.
  std::string Take() {
    (void)!write(slave_, kMarker.data(), kMarker.size());
    return collector_->TakeUntil(kMarker);
  }

 private:
  int master_ = -1, slave_ = -1;
  struct termios original_ {};
  std::optional<Collector> collector_;
};

// libvterm's idea of the screen the renderer drew.
class Screen {
 public:
  explicit Screen(int rows = 25, int cols = 80) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<Screen*>(user)->cursorVisible_ = val->boolean;
      return 1;
    };
    callbacks_.bell = [](void* user) {
      ++static_cast<Screen*>(user)->bells_;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }

  void Push(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  VTermScreenCell CellAt(int row, int col) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    return cell;
  }
  int CursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
  }
  int CursorCol() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
  }
  bool CursorVisible() const { return cursorVisible_; }
  int Bells() const { return bells_; }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_ = {};
  bool cursorVisible_ = true;
  int bells_ = 0;
};

int IndexOf(const VTermColor& c) { return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1; }

// The terminal shows every cell's glyph and colours, and the cursor, as the model has them.
void ExpectSameAs(const Console& console, const Screen& screen, bool colour = true) {
  int mismatches = 0;
  for (int r = 1; r <= Console::kRows; ++r) {
    for (int c = 1; c <= Console::kCols; ++c) {
      const Cell want = console.At(r, c);
      const VTermScreenCell got = screen.CellAt(r, c);
      const uint32_t ch = got.chars[0] == 0 ? U' ' : got.chars[0];
      bool ok = ch == Cp437ToUnicode(want.ch) && got.width == 1;
      if (colour) {
        const int fg = want.attr & 15;
        ok = ok && IndexOf(got.fg) == kPcToAnsi[fg & 7] + (fg & 8);
        ok = ok && IndexOf(got.bg) == kPcToAnsi[(want.attr >> 4) & 7];
      }
      if (!ok && ++mismatches <= 5) {
        ADD_FAILURE() << "cell " << r << "," << c << ": want code " << int(want.ch) << " attr "
                      << int(want.attr) << ", terminal has U+" << std::hex << ch << std::dec
                      << " width " << int(got.width) << " fg " << IndexOf(got.fg) << " bg "
                      << IndexOf(got.bg);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(screen.CursorRow(), console.CursorRow());
  EXPECT_EQ(screen.CursorCol(), console.CursorCol());
  EXPECT_EQ(screen.CursorVisible(), console.CursorVisible());
}

// Something like the game's screens: the menu frame, the suits, every colour pair and
// the status rows.
void DrawSample(Console& c) {
  c.SetAttr(4);
  c.SetCursor(5, 21);
  c.Write(std::string(39, '\xdc'));
  c.SetCursor(6, 21);
  c.Write("\xdb");
  c.SetAttr(12);
  c.Write("\xdb\xdf");
  c.SetAttr(4);
  c.Write(std::string(33, '\xd0'));
  c.SetCursor(7, 23);
  c.SetAttr(15);
  c.Write("\xd2\xd2\xb7 \xd6\xc4\xb7 \xd6\xd2\xb7");
  c.SetCursor(9, 2);
  c.SetAttr(15 + 16 * 2);
  c.Write(" 10\x03  K\x04  A\x05  7\x06 ");
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      c.Set(12 + bg, 1 + fg * 3, Cell{'A', static_cast<uint8_t>(fg + 16 * bg)});
      c.Set(12 + bg, 2 + fg * 3, Cell{0xB1, static_cast<uint8_t>(fg + 16 * bg)});
    }
  }
  c.SetWindow(1, 25);
  c.SetAttr(0x70);
  c.Fill(24, 1, 25, 80, 0x70);
  c.SetCursor(24, 2);
  c.Write("Baud: 38400 / Node 1");
  c.SetCursor(25, 71);
  c.Write("[F10]=BBS");
  c.SetWindow(1, 23);
  c.SetAttr(7);
  c.SetCursor(21, 40);
}

TEST(ConsoleRenderer, FirstRefreshDrawsEverything) {
  Pty pty;
  Screen screen;
  Console console;
  DrawSample(console);
  ConsoleRenderer r(pty.Slave(), true);
  r.Refresh(console);
  const std::string frame = pty.Take();
  screen.Push(frame);
  ExpectSameAs(console, screen);
  EXPECT_GT(frame.size(), 2000u);
}

TEST(ConsoleRenderer, EveryGlyphShowsInOneColumn) {
  Pty pty;
  Screen screen;
  Console console;
  for (int code = 0; code < 256; ++code) {
    console.Set(2 + code / 64, 1 + code % 64, Cell{static_cast<uint8_t>(code), 7});
  }
  ConsoleRenderer r(pty.Slave(), true);
  r.Refresh(console);
  screen.Push(pty.Take());
  ExpectSameAs(console, screen);
}

TEST(ConsoleRenderer, OneChangedCellSendsOnlyAFewBytes) {
  Pty pty;
  Screen screen;
  Console console;
  DrawSample(console);
  ConsoleRenderer r(pty.Slave(), true);
  r.Refresh(console);
  screen.Push(pty.Take());

  console.Set(15, 33, Cell{'\x06', 0x1E});
  r.Refresh(console);
  const std::string delta = pty.Take();
  screen.Push(delta);
  ExpectSameAs(console, screen);
  // Hide, place, colour, glyph, cursor back, show.
  EXPECT_LE(delta.size(), 40u) << delta;

  console.SetCursorVisible(false);
  r.Refresh(console);
  screen.Push(pty.Take());
  console.Set(3, 3, Cell{'x', 0x07});
  r.Refresh(console);
  const std::string hiddenDelta = pty.Take();
  screen.Push(hiddenDelta);
  ExpectSameAs(console, screen);
  EXPECT_EQ(hiddenDelta.find("?25"), std::string::npos) << "the cursor was hidden already";
}

TEST(ConsoleRenderer, NothingChangedWritesNothing) {
  Pty pty;
  Console console;
  DrawSample(console);
  ConsoleRenderer r(pty.Slave(), true);
  r.Refresh(console);
  pty.Take();
  r.Refresh(console);
  EXPECT_EQ(pty.Take(), "");
  // Calls that change nothing, and a change taken back before the refresh.
  console.SetCursor(console.CursorRow(), console.CursorCol());
  console.SetAttr(console.Attr());
  const Cell old = console.At(5, 5);
  console.Set(5, 5, Cell{'!', 0x4F});
  console.Set(5, 5, old);
  r.Refresh(console);
  EXPECT_EQ(pty.Take(), "");
}

TEST(ConsoleRenderer, CursorFollowsTheModel) {
  Pty pty;
  Screen screen;
  Console console;
  ConsoleRenderer r(pty.Slave(), true);
  r.Refresh(console);
  screen.Push(pty.Take());
  ExpectSameAs(console, screen);

  console.SetCursor(21, 37);
  r.Refresh(console);
  const std::string move = pty.Take();
  EXPECT_EQ(move, "\x1b[21;37H");
  screen.Push(move);
  console.SetCursorVisible(false);
  r.Refresh(console);
  screen.Push(pty.Take());
  ExpectSameAs(console, screen);
  console.SetCursorVisible(true);
  console.SetCursor(1, 80);
  r.Refresh(console);
  screen.Push(pty.Take());
  ExpectSameAs(console, screen);
}

TEST(ConsoleRenderer, GlyphInColumnEightyDoesNotMoveTheCursorOff) {
  Pty pty;
  Screen screen;
  Console console;
  ConsoleRenderer r(pty.Slave(), true);
  r.Refresh(console);
  screen.Push(pty.Take());
  console.SetCursor(25, 79);
  console.Write("ab");  // the last cell of the screen, wrap pending
  console.SetCursor(10, 80);
  console.Write("c");
  r.Refresh(console);
  screen.Push(pty.Take());
  ExpectSameAs(console, screen);
}

TEST(ConsoleRenderer, BellsAreRung) {
  Pty pty;
  Screen screen;
  Console console;
  ConsoleRenderer r(pty.Slave(), true);
  r.Refresh(console);
  screen.Push(pty.Take());
  console.Put(7);
  r.Refresh(console);
  const std::string one = pty.Take();
  EXPECT_EQ(one, "\a");
  screen.Push(one);
  EXPECT_EQ(screen.Bells(), 1);
  for (int i = 0; i < 10; ++i) console.Put(7);
  r.Refresh(console);
  EXPECT_EQ(pty.Take(), "\a\a\a");  // a burst is not rung ten times
  r.Refresh(console);
  EXPECT_EQ(pty.Take(), "");
}

TEST(ConsoleRenderer, WithoutColourNoColourSequences) {
  Pty pty;
  Screen screen;
  Console console;
  DrawSample(console);
  ConsoleRenderer r(pty.Slave(), false);
  r.Refresh(console);
  std::string all = pty.Take();
  console.Set(12, 12, Cell{'Q', 0x4E});
  console.SetAttr(0x1F);
  console.Write("more");
  r.Refresh(console);
  all += pty.Take();
  screen.Push(all);
  r.Detach();
  all += pty.Take();
  EXPECT_FALSE(std::regex_search(all, std::regex("\x1b\\[[0-9;]*m"))) << all;
  for (int r2 = 1; r2 <= 25; ++r2) {
    for (int c = 1; c <= 80; ++c) {
      const uint32_t ch = screen.CellAt(r2, c).chars[0];
      ASSERT_EQ(ch == 0 ? U' ' : ch, Cp437ToUnicode(console.At(r2, c).ch)) << r2 << "," << c;
    }
  }
}

TEST(ConsoleRenderer, ManyRandomChangesStayInStep) {
  Pty pty;
  Screen screen;
  Console console;
  DrawSample(console);
  ConsoleRenderer r(pty.Slave(), true);
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 60; ++round) {
    const int changes = pick(0, 40);
    for (int i = 0; i < changes; ++i) {
      switch (pick(0, 4)) {
        case 0:
          console.Set(pick(1, 25), pick(1, 80),
                      Cell{static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 127))});
          break;
        case 1:
          console.SetAttr(static_cast<uint8_t>(pick(0, 127)));
          console.SetCursor(pick(1, 23), pick(1, 80));
          console.Write(
              std::string(static_cast<size_t>(pick(1, 12)), static_cast<char>(pick(32, 255))));
          break;
        case 2: {
          const int top = pick(1, 23), left = pick(1, 80);
          console.ScrollUp(top, left, pick(top, 23), pick(left, 80),
                           static_cast<uint8_t>(pick(0, 127)));
          break;
        }
        case 3:
          console.SetCursorVisible(pick(0, 1) == 1);
          break;
        default:
          console.SetCursor(pick(1, 25), pick(1, 80));
          break;
      }
    }
    r.Refresh(console);
    screen.Push(pty.Take());
    ExpectSameAs(console, screen);
    if (HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
}

TEST(ConsoleRenderer, WipeStepsStayInStep) {
  Pty pty;
  Screen screen;
  Console console;
  DrawSample(console);
  ConsoleRenderer r(pty.Slave(), true);
  r.Refresh(console);
  screen.Push(pty.Take());
  for (int pass = 0; pass < 12; ++pass) {
    for (int block = 0; block < 5; ++block) {
      const int left = 1 + block * 16, right = left + 15;
      if (block % 2 == 0) {
        console.ScrollDown(1, left, 12, right, 7);
        console.ScrollUp(13, left, 23, right, 7);
      } else {
        console.ScrollUp(1, left, 12, right, 7);
        console.ScrollDown(13, left, 23, right, 7);
      }
    }
    r.Refresh(console);
    screen.Push(pty.Take());
  }
  ExpectSameAs(console, screen);
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(screen.CellAt(row, 40).chars[0] | 0x20, 0x20u) << row;
}

bool SameTermios(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

struct termios Current(int fd) {
  struct termios t {};
  tcgetattr(fd, &t);
  return t;
}

TEST(ConsoleRenderer, RawWhileAttachedAndRestoredOnDetach) {
  Pty pty;
  Screen screen;
  Console console;
  DrawSample(console);
  console.SetCursorVisible(false);
  console.SetAttr(0x4E);
  ConsoleRenderer r(pty.Slave(), true);
  const struct termios raw = Current(pty.Slave());
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  r.Refresh(console);
  screen.Push(pty.Take());

  r.Detach();
  EXPECT_TRUE(SameTermios(Current(pty.Slave()), pty.Original()));
  const std::string leave = pty.Take();
  screen.Push(leave);
  EXPECT_TRUE(screen.CursorVisible());
  // The sample fills row 25: the picture scrolls up one line so the prompt comes below it.
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorCol(), 1);
  EXPECT_EQ(screen.CellAt(23, 2).chars[0], U'B');
  screen.Push("x");
  const VTermScreenCell after = screen.CellAt(25, 1);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&after.fg));
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&after.bg));

  r.Detach();
  console.Write("after");
  r.Refresh(console);
  EXPECT_EQ(pty.Take(), "");
}

TEST(ConsoleRenderer, DestructorRestores) {
  Pty pty;
  {
    Console console;
    ConsoleRenderer r(pty.Slave(), true);
    r.Refresh(console);
  }
  EXPECT_TRUE(SameTermios(Current(pty.Slave()), pty.Original()));
  EXPECT_NE(pty.Take().find("\x1b[?25h"), std::string::npos);
}

TEST(ConsoleRenderer, NeverDrawnLeavesWithoutNoise) {
  Pty pty;
  { ConsoleRenderer r(pty.Slave(), true); }
  EXPECT_TRUE(SameTermios(Current(pty.Slave()), pty.Original()));
  EXPECT_EQ(pty.Take(), "");
}

TEST(ConsoleRenderer, WritesToANonTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Collector collector(fds[0]);
  Console console;
  DrawSample(console);
  {
    ConsoleRenderer r(fds[1], true);
    r.Refresh(console);
    (void)!write(fds[1], kMarker.data(), kMarker.size());
    Screen screen;
    screen.Push(collector.TakeUntil(kMarker));
    ExpectSameAs(console, screen);
  }
  close(fds[1]);
  collector.TakeAllUntilClosed();
  close(fds[0]);
}

TEST(ConsoleRenderer, ASlowTerminalStillGetsWholeFrames) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);  // writes meet EAGAIN
  Collector collector(fds[0], 97);
  Console console;
  Screen screen;
  DrawSample(console);
  {
    ConsoleRenderer r(fds[1], true);
    r.Refresh(console);
    for (int i = 0; i < 3; ++i) {
      console.ScrollUp(1, 1, 23, 80, static_cast<uint8_t>(0x10 * i + 3));
      console.Write(std::string(200, static_cast<char>('\xb0' + i)));
      r.Refresh(console);
    }
  }
  close(fds[1]);
  screen.Push(collector.TakeAllUntilClosed());
  close(fds[0]);
  // The picture fills row 25, so Detach scrolled it up one line to put the cursor below
  // it; every cell must still be there, one row higher.
  for (int row = 1; row <= 24; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const uint32_t ch = screen.CellAt(row, col).chars[0];
      ASSERT_EQ(ch == 0 ? U' ' : ch, Cp437ToUnicode(console.At(row + 1, col).ch))
          << row + 1 << "," << col;
    }
  }
}

// The exit and signal paths run in a child, which shares the pty with the test.
int RunChild(const std::function<void()>& body) {
  fflush(nullptr);
  pid_t pid;
  {
    std::lock_guard<std::mutex> gate(g_forkGate);
    pid = fork();
  }
  if (pid == 0) {
    g_inChild = true;
    body();
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(ConsoleRenderer, ExitRestoresTheTerminal) {
  Pty pty;
  const int status = RunChild([&] {
    Console console;
    console.SetCursorVisible(false);
    auto* r = new ConsoleRenderer(pty.Slave(), true);  // never destroyed: exit must restore
    r->Refresh(console);
    std::exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameTermios(Current(pty.Slave()), pty.Original()));
  Screen screen;
  screen.Push(pty.Take());
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.CursorRow(), 1);  // nothing was shown: the prompt starts at the top
}

TEST(ConsoleRenderer, FatalSignalRestoresTheTerminal) {
  Pty pty;
  const int status = RunChild([&] {
    InstallSignalHandlers();
    Console console;
    console.SetCursorVisible(false);
    console.SetAttr(0x4F);
    console.Write("dying");
    ConsoleRenderer r(pty.Slave(), true);
    r.Refresh(console);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    raise(SIGABRT);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_TRUE(SameTermios(Current(pty.Slave()), pty.Original()));
  Screen screen;
  screen.Push(pty.Take());
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.CursorRow(), 2);  // below "dying"
  EXPECT_EQ(screen.CursorCol(), 1);
  screen.Push("x");
  const VTermScreenCell after = screen.CellAt(2, 1);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&after.fg));
}

// Leaving puts the prompt on the row below the last one that shows anything (a character
// or a background) and clears what the terminal had below it.
TEST(ConsoleRenderer, LeavesTheCursorBelowTheLastRowShown) {
  struct Case {
    int lastRow;        // the last row written (0: none)
    uint8_t attr;       // its colours
    const char* text;
    int wantRow;        // where the cursor ends up
  };
  const Case cases[] = {
      {0, 7, "", 1},
      {1, 7, "Closing", 2},
      {5, 7, "Please Wait...", 6},
      {12, 0x10, "   ", 13},  // blanks on blue show
      {23, 7, "x", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastRow);
    Pty pty;
    Screen screen;
    Console console;
    console.SetWindow(1, 25);
    console.Fill(24, 1, 25, 80, 0x70);
    console.SetCursor(24, 2);
    console.Write("Status");
    ConsoleRenderer r(pty.Slave(), true);
    r.Refresh(console);
    // The status area goes before the end, as the door's closing does.
    console.Fill(24, 1, 25, 80, 7);
    for (int col = 1; col <= 80; ++col) console.Set(24, col, Cell{' ', 7});
    for (int col = 1; col <= 80; ++col) console.Set(25, col, Cell{' ', 7});
    if (c.lastRow > 0) {
      console.SetAttr(c.attr);
      console.SetCursor(c.lastRow, 1);
      console.Write(c.text);
    }
    console.SetCursorVisible(false);
    r.Refresh(console);
    r.Detach();
    screen.Push(pty.Take());
    EXPECT_EQ(screen.CursorRow(), c.wantRow);
    EXPECT_EQ(screen.CursorCol(), 1);
    EXPECT_TRUE(screen.CursorVisible());
    for (int row = c.wantRow; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const VTermScreenCell cell = screen.CellAt(row, col);
        ASSERT_TRUE(cell.chars[0] == 0 || cell.chars[0] == U' ') << row << "," << col;
        ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) << row << "," << col;
      }
    }
  }
}

// A terminal smaller than 80 x 25 shows the rows above its last in place and the status
// line (console row 24) on its bottom row; nothing is drawn over it.
TEST(ConsoleRenderer, ASmallTerminalKeepsTheStatusLineOnItsBottomRow) {
  struct Case {
    int rows, cols;
  };
  for (const Case& size : {Case{24, 80}, Case{20, 80}, Case{24, 60}}) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    Pty pty(size.rows, size.cols);
    Screen screen(size.rows, size.cols);
    Console console;
    DrawSample(console);  // row 24 begins " B", row 25 is the key row
    console.SetWindow(1, 25);
    console.SetAttr(0x70);
    console.SetCursor(25, 1);
    console.Write("KEYS");
    console.SetCursor(size.rows - 1, 1);
    console.SetAttr(7);
    console.Write("last game row shown");
    console.SetCursor(23, 70);
    console.Write("row23");
    ConsoleRenderer r(pty.Slave(), true);
    EXPECT_EQ(r.Rows(), size.rows);
    EXPECT_EQ(r.Cols(), size.cols);
    r.Refresh(console);
    console.SetCursor(1, 1);
    console.Write("again");  // a second, partial frame lands in the same places
    r.Refresh(console);
    screen.Push(pty.Take());
    EXPECT_EQ(screen.CellAt(1, 1).chars[0], U'a');
    EXPECT_EQ(screen.CellAt(size.rows - 1, 1).chars[0], U'l');
    for (int col = 1; col <= size.cols; ++col) {
      const uint32_t want = Cp437ToUnicode(console.At(24, col).ch);
      const uint32_t got = screen.CellAt(size.rows, col).chars[0];
      ASSERT_EQ(got == 0 ? U' ' : got, want) << "column " << col;
    }
    EXPECT_EQ(screen.CellAt(size.rows, 2).chars[0], U'B');
    // Row 25 (and rows 23 and beyond the bottom, on a shorter one) never overwrite it.
    for (int row = 1; row <= size.rows; ++row) {
      for (int col = 1; col + 3 <= size.cols; ++col) {
        ASSERT_FALSE(screen.CellAt(row, col).chars[0] == U'K' && screen.CellAt(row, col + 1).chars[0] == U'E')
            << row << "," << col;
      }
    }
  }
}

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  void Set(const char* value) {
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TerminalHasColour, FromTermAndNoColor) {
  struct Case {
    const char* term;
    const char* noColor;
    bool colour;
  };
  const Case cases[] = {
      {"xterm-256color", nullptr, true},
      {"linux", nullptr, true},
      {"vt100", nullptr, true},
      {nullptr, nullptr, false},
      {"", nullptr, false},
      {"dumb", nullptr, false},
      {"xterm", "1", false},
      {"xterm", "anything", false},
      {"xterm", "", true},  // an empty NO_COLOR does not count
  };
  EnvGuard term("TERM"), noColor("NO_COLOR");
  for (const Case& c : cases) {
    term.Set(c.term);
    noColor.Set(c.noColor);
    EXPECT_EQ(TerminalHasColour(), c.colour) << "TERM=" << (c.term ? c.term : "(unset)")
                                             << " NO_COLOR=" << (c.noColor ? c.noColor : "(unset)");
  }
}

}  // namespace
}  // namespace kv
