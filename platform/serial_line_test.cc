#include "platform/serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/door_error.h"
#include "platform/signals.h"

namespace kv {
namespace {

// Reads from fd until want bytes came or nothing more arrives for a while.
std::string ReadBytes(int fd, size_t want, int quietMs = 5000) {
  std::string out;
  char buf[4096];
  while (out.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) break;
    ssize_t n = read(fd, buf, std::min(sizeof buf, want - out.size()));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Nothing waits on fd right now.
bool Quiet(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 50) == 0;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Every byte the line has received, waiting until want of them came.
// What the door's wait does: one poll of the line's descriptor, its answer handed over.
void WaitOn(SerialLine& line, int ms) {
  if (line.PollFd() < 0) return;
  pollfd p{line.PollFd(), POLLIN, 0};
  line.Woke(poll(&p, 1, ms) > 0 ? p.revents : 0);
}

std::string Receive(SerialLine& line, size_t want) {
  std::string out;
  for (int tries = 0; out.size() < want && tries < 500; ++tries) {
    while (line.HasByte()) out.push_back(static_cast<char>(line.ReadByte()));
    if (out.size() < want) WaitOn(line, 10);
  }
  return out;
}

// Runs body in a child process; its exit status (or 128 + signal).
int InChild(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    termios t{};
    cfmakeraw(&t);  // start from a known mode, then make it cooked as a login would
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_cflag |= HUPCL;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    EXPECT_EQ(openpty(&master, &slave, nullptr, &t, nullptr), 0);
    path = ttyname(slave);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void HangUp() {
    close(master);
    master = -1;
  }
  termios Mode() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

// --- UART backend on a pseudo-terminal ---

TEST(UartLineTest, RawBytesBothWays) {
  Pty pty;
  auto line = OpenUartLine(0, pty.path);
  std::string out = "Hello\n\xff\x1b[0m\r";
  line->Send(out);
  EXPECT_TRUE(line->Flush());
  EXPECT_EQ(ReadBytes(pty.master, out.size()), out);  // no CR added before the LF
  EXPECT_TRUE(Quiet(pty.master));
  std::string in = std::string("ab\r\n\x03\x1a\x7f\0\xfe", 10);
  WriteAll(pty.master, in);
  EXPECT_EQ(Receive(*line, in.size()), in);  // no CR translation, no signals, no echo
  EXPECT_TRUE(Quiet(pty.master));
  EXPECT_FALSE(line->CarrierLost());
}

TEST(UartLineTest, NothingWaitingIsNoByte) {
  Pty pty;
  auto line = OpenUartLine(0, pty.path);
  EXPECT_FALSE(line->HasByte());
  EXPECT_EQ(line->ReadByte(), -1);
  EXPECT_GE(line->PollFd(), 0);
}

TEST(UartLineTest, LineSettingsAndTheirRestore) {
  Pty pty;
  termios before = pty.Mode();
  auto line = OpenUartLine(0, pty.path);
  termios open = pty.Mode();
  EXPECT_FALSE(open.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(open.c_oflag & OPOST);
  EXPECT_FALSE(open.c_iflag & ICRNL);
  EXPECT_TRUE(open.c_cflag & CRTSCTS);
  EXPECT_EQ(open.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(cfgetospeed(&open), cfgetospeed(&before));  // the speed the BBS set stays
  EXPECT_EQ(open.c_cflag & CSIZE, before.c_cflag & CSIZE);
  line->Close();
  termios after = pty.Mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  // A closed line is inert.
  line->Send("x");
  EXPECT_FALSE(line->HasByte());
  EXPECT_TRUE(line->CarrierLost());
  EXPECT_EQ(line->PollFd(), -1);
  line->Close();
}

TEST(UartLineTest, HangUpOfTheFarEndIsCarrierLoss) {
  Pty pty;
  auto line = OpenUartLine(0, pty.path);
  WriteAll(pty.master, "bye");
  EXPECT_EQ(Receive(*line, 3), "bye");
  EXPECT_FALSE(line->CarrierLost());  // no modem signals on a pty: present until hang-up
  pty.HangUp();
  EXPECT_FALSE(line->CarrierLost());  // nothing has looked yet
  WaitOn(*line, 1000);
  EXPECT_FALSE(line->HasByte());
  EXPECT_TRUE(line->CarrierLost());
  EXPECT_EQ(line->PollFd(), -1);
  line->Send("anyone there?");  // fails quietly
  line->Flush();
  EXPECT_TRUE(line->CarrierLost());
}

TEST(UartLineTest, LongOutputIsSentWhole) {
  Pty pty;
  auto line = OpenUartLine(0, pty.path);
  std::string big;
  for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>('A' + i % 26));
  std::string got;
  std::thread reader([&] { got = ReadBytes(pty.master, big.size()); });
  line->Send(big);
  line->Flush();
  reader.join();
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
  EXPECT_FALSE(line->CarrierLost());
}

TEST(UartLineTest, OpenFailuresAreCommErrors) {
  auto number = [](long port, const std::string& device) {
    try {
      OpenUartLine(port, device);
    } catch (const DoorError& e) {
      return e.Number();
    }
    return 0;
  };
  EXPECT_EQ(number(0, "/nonexistent/ttyS9"), 57);
  EXPECT_EQ(number(0, "/dev/null"), 57);  // opens, but is no serial line
  EXPECT_EQ(number(5, ""), 57);
  EXPECT_EQ(number(0x3F9, ""), 57);
}

TEST(UartLineTest, PortNumbersAndBaseAddresses) {
  struct {
    long port;
    const char* device;
  } table[] = {
      {1, "/dev/ttyS0"},     {2, "/dev/ttyS1"},     {3, "/dev/ttyS2"},     {4, "/dev/ttyS3"},
      {0x3F8, "/dev/ttyS0"}, {0x2F8, "/dev/ttyS1"}, {0x3E8, "/dev/ttyS2"}, {0x2E8, "/dev/ttyS3"},
      {0, ""},               {5, ""},               {-1, ""},              {0x3F0, ""},
  };
  for (const auto& row : table) EXPECT_EQ(UartDevicePath(row.port), row.device) << row.port;
}

// --- FOSSIL backend on standard input and output ---

TEST(FossilLineTest, StandardInputAndOutputArePassedThrough) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  WriteAll(in[1], "ping");  // the pipe holds it; the writer is gone before the line opens
  close(in[1]);
  int rc = InChild([&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(out[0]);
    auto line = OpenFossilLine();
    if (!line) return 1;
    line->Send("ready\xff");
    if (!line->Flush()) return 4;
    if (Receive(*line, 4) != "ping") return 2;
    // The writer has closed: end of input is the carrier gone.
    for (int i = 0; i < 500 && !line->CarrierLost(); ++i) {
      WaitOn(*line, 10);
      line->HasByte();
    }
    return line->CarrierLost() ? 0 : 3;
  });
  close(in[0]);
  close(out[1]);
  EXPECT_EQ(ReadBytes(out[0], 6), "ready\xff");
  close(out[0]);
  EXPECT_EQ(rc, 0);
}

// A BBS that relays a telnet caller to standard input passes Enter's CR NUL or CR LF as
// the client sent it: the NUL or LF right after a CR is Enter's, also when it comes in a
// later read; every other byte stays, telnet commands too (the BBS removes those).
TEST(FossilLineTest, EnterIsOneKeyHoweverTheClientEndsIt) {
  struct {
    std::string from;
    std::string later;  // written after the first part was read
    std::string got;
  } table[] = {
      {"\r", "", "\r"},
      {std::string("\r\0", 2), "", "\r"},
      {"\r\n", "", "\r"},
      {"\n", "", "\n"},
      {"\r\r\n", "", "\r\r"},
      {"\rA", "", "\rA"},
      {std::string("\r\0\0", 3), "", std::string("\r\0", 2)},
      {"10\r", std::string("\0", 1), "10\r"},
      {"\r", "\n\n", "\r\n"},
      {"\xff\xfd\x01", "", "\xff\xfd\x01"},
  };
  for (const auto& row : table) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    WriteAll(in[1], row.from);
    const int rc = InChild([&] {
      dup2(in[0], 0);
      auto line = OpenFossilLine();
      if (!line) return 1;
      std::string got = Receive(*line, row.from.size() > 0 ? 1 : 0);
      WriteAll(in[1], row.later + "#");
      while (got.empty() || got.back() != '#') {
        const std::string more = Receive(*line, 1);
        if (more.empty()) return 2;
        got += more;
      }
      return got == row.got + "#" ? 0 : 3;
    });
    close(in[0]);
    close(in[1]);
    EXPECT_EQ(rc, 0) << testing::PrintToString(row.from + row.later);
  }
}

TEST(FossilLineTest, UnusableStandardHandlesGiveNoLine) {
  int rc = InChild([] {
    close(0);
    auto line = OpenFossilLine();
    return !line ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  rc = InChild([] {
    int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 0);  // standard input that cannot be read
    auto line = OpenFossilLine();
    return !line ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
}

TEST(FossilLineTest, VanishedReaderIsCarrierLossNotDeath) {
  int rc = InChild([] {
    int out[2];
    if (pipe(out) != 0) return 9;
    close(out[0]);
    dup2(out[1], 1);
    auto line = OpenFossilLine();
    if (!line) return 1;
    line->Send("hello");
    if (line->Flush()) return 3;  // EPIPE, not SIGPIPE
    return line->CarrierLost() ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
}

TEST(FossilLineTest, TerminalOnStandardInputIsRawUntilClose) {
  Pty pty;
  termios before = pty.Mode();
  int rc = InChild([&] {
    dup2(pty.slave, 0);
    dup2(pty.slave, 1);
    auto line = OpenFossilLine();
    if (!line) return 1;
    termios t{};
    tcgetattr(0, &t);
    if (t.c_lflag & (ICANON | ECHO)) return 2;
    line->Close();
    tcgetattr(0, &t);
    return t.c_lflag == before.c_lflag && t.c_iflag == before.c_iflag ? 0 : 3;
  });
  EXPECT_EQ(rc, 0);
}

TEST(FossilLineTest, TerminalIsRestoredAtExitAndOnAFatalSignal) {
  for (int how : {0, SIGSEGV, SIGABRT}) {
    Pty pty;
    termios before = pty.Mode();
    int rc = InChild([&] {
      InstallSignalHandlers();
      dup2(pty.slave, 0);
      dup2(pty.slave, 1);
      // Never closed, on purpose; held in a static so that the leak checker sees it kept.
      static SerialLine* line = nullptr;
      line = OpenFossilLine().release();
      if (!line) return 1;
      termios t{};
      tcgetattr(0, &t);
      if (t.c_lflag & ICANON) return 2;
      if (how != 0) raise(how);
      std::exit(0);
    });
    EXPECT_EQ(rc, how == 0 ? 0 : 128 + how);
    termios after = pty.Mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "signal " << how;
    EXPECT_EQ(after.c_oflag, before.c_oflag) << "signal " << how;
  }
}

// --- descriptor lines (DOOR32.SYS) ---

struct SocketPair {
  int ours = -1, caller = -1;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ours = fds[0];
    caller = fds[1];
  }
  ~SocketPair() {
    if (ours >= 0) close(ours);
    if (caller >= 0) close(caller);
  }
  void CallerLeaves() {
    close(caller);
    caller = -1;
  }
};

// The BBS negotiated the session before the door started: the door offers nothing, and
// the caller's own negotiation gets no reply.
TEST(TelnetLineTest, SendsNoNegotiationOfItsOwn) {
  SocketPair s;
  auto line = OpenDescriptorLine(s.ours, true);
  EXPECT_TRUE(line->Flush());
  EXPECT_TRUE(Quiet(s.caller));
  WriteAll(s.caller, "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfb\x18x");
  EXPECT_EQ(Receive(*line, 1), "x");
  EXPECT_TRUE(Quiet(s.caller));
}

TEST(TelnetLineTest, NegotiationIsRemovedFromTheInput) {
  struct {
    std::string from;
    std::string got;
  } table[] = {
      {"abc", "abc"},
      {"\xff\xff", "\xff"},
      {"a\xff\xfd\x01" "b", "ab"},
      {"\xff\xfb\x1f" "c", "c"},
      {"\xff\xfe\x01\xff\xfc\x01" "d", "d"},
      {std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0" "e", 10), "e"},
      {"\xff\xfa\x18\xff\xff\x01\xff\xf0" "f", "f"},
      {"\xff\xf1\xff\xf9g", "g"},
      {std::string("\r\0", 2), "\r"},
      {"\r\n", "\r"},
      {"\r\r\n", "\r\r"},
      {"\rA", "\rA"},
      {"\n", "\n"},
      {"1\xff\xff" "2", "1\xff" "2"},
  };
  for (const auto& row : table) {
    SocketPair s;
    auto line = OpenDescriptorLine(s.ours, true);
    WriteAll(s.caller, row.from + "#");
    std::string got = Receive(*line, row.got.size() + 1);
    EXPECT_EQ(got, row.got + "#") << testing::PrintToString(row.from);
  }
}

TEST(TelnetLineTest, CommandsSplitAcrossReads) {
  SocketPair s;
  auto line = OpenDescriptorLine(s.ours, true);
  std::string pieces[] = {"\xff", "\xfd", "\x01", "q", "\xff", "\xfa", "\x1f", "\xff",
                          "\xf0", "r",    "\r",   "\n",  "s"};
  std::string got;
  for (const std::string& piece : pieces) {
    WriteAll(s.caller, piece);
    WaitOn(*line, 50);
    while (line->HasByte()) got.push_back(static_cast<char>(line->ReadByte()));
  }
  got += Receive(*line, 4 - got.size());
  EXPECT_EQ(got, "qr\rs");
}

// The line asks its descriptor nothing between waits: what a wait found (or a look asked
// for) is what HasByte reads.
TEST(TelnetLineTest, BytesAreReadWhenAWaitOrALookFoundThem) {
  SocketPair s;
  auto line = OpenDescriptorLine(s.ours, false);
  EXPECT_FALSE(line->HasByte());  // nothing known yet: it looks once, and finds nothing
  WriteAll(s.caller, "x");
  EXPECT_FALSE(line->HasByte());  // no wait since
  WaitOn(*line, 1000);
  ASSERT_TRUE(line->HasByte());
  EXPECT_EQ(line->ReadByte(), 'x');
  WriteAll(s.caller, "y");
  EXPECT_FALSE(line->HasByte());
  line->LookAgain();
  ASSERT_TRUE(line->HasByte());
  EXPECT_EQ(line->ReadByte(), 'y');
  EXPECT_FALSE(line->CarrierLost());
}

TEST(TelnetLineTest, ByteTwoFiftyFiveIsDoubledOnOutput) {
  SocketPair s;
  auto line = OpenDescriptorLine(s.ours, true);
  line->Send("a\xff" "b\xff\xff");
  line->Flush();
  EXPECT_EQ(ReadBytes(s.caller, 8), "a\xff\xff" "b\xff\xff\xff\xff");
}

TEST(TelnetLineTest, CallerLeavingIsCarrierLoss) {
  SocketPair s;
  auto line = OpenDescriptorLine(s.ours, true);
  WriteAll(s.caller, "bye");
  s.CallerLeaves();
  // One wait finds the bytes and the end together: the end counts at once, and what came
  // before it is still there.
  WaitOn(*line, 1000);
  EXPECT_TRUE(line->HasByte());
  EXPECT_TRUE(line->CarrierLost());
  EXPECT_EQ(Receive(*line, 3), "bye");
  line->Send("still here?");  // no SIGPIPE, no exception
  line->Flush();
  EXPECT_TRUE(line->CarrierLost());
  EXPECT_EQ(line->PollFd(), -1);
}

TEST(TelnetLineTest, LongOutputIsSentWhole) {
  SocketPair s;
  int small = 4096;
  setsockopt(s.ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  auto line = OpenDescriptorLine(s.ours, true);
  std::string big;
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>(i % 255));
  std::string got;
  std::thread reader([&] { got = ReadBytes(s.caller, big.size()); });
  line->Send(big);
  line->Flush();
  reader.join();
  EXPECT_TRUE(got == big);
}

TEST(DescriptorLineTest, PlainDescriptorPassesBytesAndStaysOpen) {
  SocketPair s;
  auto line = OpenDescriptorLine(s.ours, false);
  EXPECT_TRUE(Quiet(s.caller));  // no telnet offer
  line->Send("x\xffy");
  line->Flush();
  EXPECT_EQ(ReadBytes(s.caller, 3), "x\xffy");
  WriteAll(s.caller, std::string("\xff\xfd\x01\r\0", 5));
  EXPECT_EQ(Receive(*line, 5), std::string("\xff\xfd\x01\r\0", 5));
  line->Close();
  EXPECT_GE(fcntl(s.ours, F_GETFL), 0);  // the BBS's descriptor is not ours to close
}

TEST(DescriptorLineTest, SerialDescriptorIsMadeRaw) {
  Pty pty;
  termios before = pty.Mode();
  int fd = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  auto line = OpenDescriptorLine(fd, false);
  EXPECT_FALSE(pty.Mode().c_lflag & ICANON);
  line->Send("a\n");
  line->Flush();
  EXPECT_EQ(ReadBytes(pty.master, 2), "a\n");
  line->Close();
  EXPECT_EQ(pty.Mode().c_lflag, before.c_lflag);
  close(fd);
}

TEST(DescriptorLineTest, BadDescriptorsAreCommErrors) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int closedFd = dup(p[0]);
  close(closedFd);
  for (int fd : {-1, closedFd, p[0]}) {  // p[0] can only be read
    try {
      OpenDescriptorLine(fd, true);
      ADD_FAILURE() << "fd " << fd;
    } catch (const DoorError& e) {
      EXPECT_EQ(e.Number(), 57);
    }
  }
  close(p[0]);
  close(p[1]);
}

TEST(DescriptorLineTest, HangupSignalIsCarrierLoss) {
  int rc = InChild([] {
    InstallSignalHandlers();
    SocketPair s;
    auto line = OpenDescriptorLine(s.ours, true);
    if (line->CarrierLost()) return 1;
    raise(SIGHUP);
    return line->CarrierLost() ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
}

// --- collected output ---

// A pattern in which a lost or repeated piece shows at once.
std::string Pattern(size_t n) {
  std::string out;
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out.push_back(static_cast<char>(x >> 16));
  }
  return out;
}

// Sends bytes in pieces of many sizes, as the screens do.
void SendInPieces(SerialLine& line, const std::string& bytes) {
  size_t off = 0;
  for (size_t len = 1; off < bytes.size(); len = len % 97 + 1) {
    len = std::min(len, bytes.size() - off);
    line.Send(std::string_view(bytes).substr(off, len));
    off += len;
  }
}

// Every packet waiting on a SOCK_SEQPACKET socket: one per write of the line.
std::vector<std::string> Packets(int fd) {
  std::vector<std::string> out;
  std::vector<char> buf(1 << 20);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) return out;
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) return out;
    out.emplace_back(buf.data(), static_cast<size_t>(n));
  }
}

TEST(LineOutputTest, SentBytesWaitForTheFlushAndGoInOneWrite) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  auto line = OpenDescriptorLine(fds[0], false);
  const std::string screen = Pattern(7000);
  SendInPieces(*line, screen);
  EXPECT_TRUE(Quiet(fds[1]));
  EXPECT_TRUE(line->Flush());
  EXPECT_EQ(Packets(fds[1]), std::vector<std::string>{screen});
  EXPECT_TRUE(line->Flush());  // nothing left: nothing written
  EXPECT_TRUE(Quiet(fds[1]));
  line->Send("goodbye");
  line->Close();  // flushes first
  EXPECT_EQ(Packets(fds[1]), std::vector<std::string>{"goodbye"});
  close(fds[0]);
  close(fds[1]);
}

TEST(LineOutputTest, MuchCollectedOutputGoesWithoutAFlush) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  auto line = OpenDescriptorLine(fds[0], true);
  const std::string big = Pattern(100000);
  SendInPieces(*line, big);
  std::vector<std::string> early = Packets(fds[1]);
  EXPECT_FALSE(early.empty());
  EXPECT_LT(early.size(), 20u);  // in large writes, not piece by piece
  EXPECT_TRUE(line->Flush());
  std::string got;
  for (const auto& p : early) got += p;
  for (const auto& p : Packets(fds[1])) got += p;
  std::string escaped;  // telnet: every 255 doubled
  for (char c : big) {
    escaped.push_back(c);
    if (static_cast<uint8_t>(c) == 255) escaped.push_back(c);
  }
  EXPECT_TRUE(got == escaped);
  line->Close();
  close(fds[0]);
  close(fds[1]);
}

volatile sig_atomic_t interruptions = 0;
void CountInterruption(int) { interruptions = interruptions + 1; }

// SIGALRM every half millisecond, without SA_RESTART: writes and polls see EINTR.
void InterruptOften() {
  struct sigaction sa{};
  sa.sa_handler = CountInterruption;
  sigaction(SIGALRM, &sa, nullptr);
  itimerval every{{0, 500}, {0, 500}};
  setitimer(ITIMER_REAL, &every, nullptr);
}

// The far end of a line kind: where the test reads, and how the child opens the line.
struct LineKind {
  const char* name;
  int readFd;
  std::string prefilled;  // bytes already waiting in front of the line's
  std::function<std::unique_ptr<SerialLine>()> open;
};

// A child opens the line, sends 300,000 bytes in pieces and flushes, interrupted all the
// while; the test reads slowly, so the line meets full buffers and short writes.
void ExpectEveryByteOnce(const LineKind& kind) {
  const std::string bytes = Pattern(300000);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    auto line = kind.open();
    if (!line) _exit(1);
    InterruptOften();
    SendInPieces(*line, bytes);
    bool flushed = line->Flush();
    line->Close();
    _exit(flushed && interruptions > 0 ? 0 : 2);
  }
  usleep(100000);  // let every buffer on the way fill up
  std::string got;
  const size_t want = kind.prefilled.size() + bytes.size();
  char buf[1500];
  while (got.size() < want) {
    pollfd p{kind.readFd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    ssize_t n = read(kind.readFd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    usleep(200);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kind.name << ": status " << status;
  EXPECT_EQ(got.size(), want) << kind.name;
  EXPECT_TRUE(got == kind.prefilled + bytes) << kind.name << ": bytes lost, repeated or out of order";
  EXPECT_TRUE(Quiet(kind.readFd)) << kind.name;
}

TEST(LineOutputTest, ShortWritesFullBuffersAndInterruptionsLoseAndRepeatNothing) {
  {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int small = 4096;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ExpectEveryByteOnce({"socket pair with small buffers", fds[1], "",
                         [&] { return OpenDescriptorLine(fds[0], false); }});
    close(fds[0]);
    close(fds[1]);
  }
  {
    int out[2], in[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(in), 0);
    fcntl(out[0], F_SETPIPE_SZ, 4096);
    // The pipe is full before the line writes at all.
    std::string full;
    fcntl(out[1], F_SETFL, O_NONBLOCK);
    for (std::string block = Pattern(512); write(out[1], block.data(), block.size()) > 0;) full += block;
    fcntl(out[1], F_SETFL, 0);
    ExpectEveryByteOnce({"blocking pipe, full", out[0], full, [&] {
                           dup2(in[0], 0);
                           dup2(out[1], 1);
                                                return OpenFossilLine();
                         }});
    for (int fd : {out[0], out[1], in[0], in[1]}) close(fd);
  }
  {
    Pty pty;
    ExpectEveryByteOnce({"pseudo-terminal on standard output", pty.master, "", [&] {
                           dup2(pty.slave, 0);
                           dup2(pty.slave, 1);
                                                return OpenFossilLine();
                         }});
  }
  {
    Pty pty;
    ExpectEveryByteOnce({"serial device (a pty)", pty.master, "", [&] { return OpenUartLine(0, pty.path); }});
  }
}

TEST(LineOutputTest, CallerGoneWhileFlushingIsCarrierLoss) {
  for (bool socketLine : {true, false}) {
    int fds[2] = {-1, -1};
    Pty pty;
    if (socketLine) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    }
    const int farEnd = socketLine ? fds[1] : pty.master;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(farEnd);  // only the test's copy stays: its close is the caller leaving
      auto line = socketLine ? OpenDescriptorLine(fds[0], false) : OpenUartLine(0, pty.path);
      // Screens well past what the kernel holds: a flush waits for room until the far end goes.
      bool flushed = true;
      for (int i = 0; i < 100 && flushed; ++i) {
        line->Send(Pattern(10000));
        flushed = line->Flush();
      }
      _exit(!flushed && line->CarrierLost() ? 0 : 1);
    }
    ReadBytes(farEnd, 10000);
    if (socketLine) {
      close(fds[1]);
      fds[1] = -1;
    } else {
      pty.HangUp();
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (socketLine ? "socket" : "pty");
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
}

}  // namespace
}  // namespace kv
