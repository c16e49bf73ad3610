#include "platform/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/door_error.h"
#include "platform/signals.h"

namespace kv {

namespace {

// A caller who holds our output back (XOFF, a full socket) for longer than the game's
// inactivity limit is gone.
constexpr double kSendStallSeconds = 300;
// Unread input beyond this stays in the kernel until the program catches up.
constexpr size_t kInputCap = 64 * 1024;
// Writes to a descriptor we may not make non-blocking go in pieces a poll can vouch for.
constexpr size_t kBlockingChunk = 512;
// Collected output beyond this is written without waiting for the next flush (a whole
// screen is a few kilobytes).
constexpr size_t kFlushAt = 16 * 1024;

// --- terminals to restore at exit and on a fatal signal ---

struct SavedTerminal {
  int fd = -1;
  termios mode{};
  volatile sig_atomic_t active = 0;
};
SavedTerminal savedTerminals[4];

void RestoreSavedTerminals() {  // async-signal-safe
  for (SavedTerminal& s : savedTerminals) {
    if (s.active) {
      tcsetattr(s.fd, TCSANOW, &s.mode);
      s.active = 0;
    }
  }
}

int RememberTerminal(int fd, const termios& mode) {
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit(RestoreSavedTerminals);
    AddRestoreHook(RestoreSavedTerminals);
  }
  for (int i = 0; i < 4; ++i) {
    if (!savedTerminals[i].active) {
      savedTerminals[i].fd = fd;
      savedTerminals[i].mode = mode;
      savedTerminals[i].active = 1;
      return i;
    }
  }
  return -1;
}

void ForgetTerminal(int slot) {
  if (slot >= 0) savedTerminals[slot].active = 0;
}

// Raw bytes with both kinds of flow control; speed, character size and parity stay as
// the BBS left them.
void MakeRaw(termios& t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | IMAXBEL);
  t.c_iflag |= IXON | IXOFF;
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD | CRTSCTS;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// A non-blocking open file description of our own for a pipe or terminal that came
// blocking (a door's standard output): O_NONBLOCK on the inherited one would change it for
// the BBS too. -1 when the system does not allow it (no /proc, an exclusive terminal).
int ReopenNonBlocking(int fd, const struct stat& st) {
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) return -1;  // never a regular file
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat mine{};
  if (fstat(own, &mine) != 0 || mine.st_dev != st.st_dev || mine.st_ino != st.st_ino ||
      mine.st_rdev != st.st_rdev) {
    close(own);
    return -1;
  }
  return own;
}

void IgnoreSigpipe() {
  struct sigaction old{};
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    signal(SIGPIPE, SIG_IGN);
  }
}

// --- telnet ---

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

// Folds a caller's Enter, CR NUL or CR LF as telnet clients send it, into CR: a NUL or LF
// right after a CR is dropped.
class EnterFold {
 public:
  // Whether the received byte b is kept.
  bool Keep(uint8_t b) {
    const bool restOfEnter = afterCr_ && (b == 0 || b == '\n');
    afterCr_ = b == '\r';
    return !restOfEnter;
  }

 private:
  bool afterCr_ = false;
};

// Removes negotiation from a telnet stream and folds the caller's CR NUL / CR LF into CR.
class TelnetFilter {
 public:
  void Take(uint8_t b, std::string& out) {
    switch (state_) {
      case kData:
        if (!fold_.Keep(b)) return;
        if (b == kIac) {
          state_ = kCommand;
        } else {
          out.push_back(static_cast<char>(b));
        }
        return;
      case kCommand:
        if (b == kIac) {
          out.push_back(static_cast<char>(kIac));
          state_ = kData;
        } else if (b >= kWill && b <= kDont) {
          state_ = kOption;
        } else if (b == kSb) {
          state_ = kSub;
        } else {
          state_ = kData;  // NOP, GA, AYT and the rest: nothing to do
        }
        return;
      case kOption:
        state_ = kData;  // we answer nothing: what was not offered stays off
        return;
      case kSub:
        if (b == kIac) state_ = kSubIac;
        return;
      case kSubIac:
        if (b == kSe) {
          state_ = kData;
        } else if (b == kIac) {
          state_ = kSub;  // an escaped 255 inside the subnegotiation
        } else {
          state_ = kCommand;  // unterminated: treat as a new command
          Take(b, out);
        }
        return;
    }
  }

 private:
  enum State { kData, kCommand, kOption, kSub, kSubIac } state_ = kData;
  EnterFold fold_;
};

// --- the line over descriptors ---

class FdLine : public SerialLine {
 public:
  struct Options {
    int inFd = -1;
    int outFd = -1;
    bool ownsFd = false;  // close on Close (a device we opened)
    bool telnet = false;
    bool foldEnter = false;  // CR NUL and CR LF are one Enter (always so with telnet)
  };

  explicit FdLine(const Options& o)
      : inFd_(o.inFd), outFd_(o.outFd), ownsFd_(o.ownsFd), telnet_(o.telnet), foldEnter_(o.foldEnter) {
    IgnoreSigpipe();
    struct stat st{};
    const bool known = fstat(outFd_, &st) == 0;
    isSocket_ = known && S_ISSOCK(st.st_mode);
    int fl = fcntl(outFd_, F_GETFL);
    nonBlocking_ = isSocket_ || (fl >= 0 && (fl & O_NONBLOCK));
    writeFd_ = outFd_;
    if (!nonBlocking_ && known) {
      ownWriteFd_ = ReopenNonBlocking(outFd_, st);
      if (ownWriteFd_ >= 0) {
        writeFd_ = ownWriteFd_;
        nonBlocking_ = true;
      }
    }
  }

  ~FdLine() override { Close(); }

  // Raw mode on a terminal, kept for the restore; false when the settings cannot be made.
  bool MakeTerminalRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    saved_ = t;
    MakeRaw(t);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
    ttyFd_ = fd;
    slot_ = RememberTerminal(fd, saved_);
    int bits = 0;
    modemSignals_ = ioctl(fd, TIOCMGET, &bits) == 0;
    return true;
  }

  void Send(std::string_view bytes) override {
    if (closed_ || lost_) return;
    if (telnet_) {
      for (char c : bytes) {
        out_.push_back(c);
        if (static_cast<uint8_t>(c) == kIac) out_.push_back(c);
      }
    } else {
      out_.append(bytes);
    }
    if (out_.size() >= kFlushAt) Flush();
  }

  bool Flush() override {
    if (out_.empty()) return true;
    const bool wasLost = lost_;
    if (!closed_ && !lost_) WriteAll(out_);
    out_.clear();
    return wasLost || !lost_;
  }

  bool HasByte() override {
    if (closed_) return false;
    if (pos_ == in_.size()) Fill();
    return pos_ < in_.size();
  }

  int ReadByte() override {
    if (!HasByte()) return -1;
    return static_cast<uint8_t>(in_[pos_++]);
  }

  bool CarrierLost() override {
    if (closed_) return true;
    if (lost_) return true;
    if (HangupReceived()) {
      lost_ = true;
      return true;
    }
    if (modemSignals_) {
      int bits = 0;
      if (ioctl(ttyFd_, TIOCMGET, &bits) != 0 || !(bits & TIOCM_CAR)) {
        lost_ = true;
        return true;
      }
    }
    return false;
  }

  void Woke(short revents) override { TakeEvents(revents); }

  void LookAgain() override {
    if (ready_ == Readiness::Empty) ready_ = Readiness::Unknown;
  }

  void Close() override {
    if (closed_) return;
    Flush();
    closed_ = true;
    if (ownWriteFd_ >= 0) {
      close(ownWriteFd_);
      ownWriteFd_ = -1;
    }
    writeFd_ = -1;
    if (ttyFd_ >= 0) {
      tcsetattr(ttyFd_, TCSANOW, &saved_);
      ForgetTerminal(slot_);
      ttyFd_ = -1;
    }
    if (ownsFd_) {
      close(inFd_);
      if (outFd_ != inFd_) close(outFd_);
    }
    in_.clear();
    pos_ = 0;
  }

  int PollFd() const override { return closed_ || lost_ ? -1 : inFd_; }

 private:
  // Writes all of bytes: short writes continue, EINTR repeats, EAGAIN waits for room.
  void WriteAll(std::string_view bytes) {
    size_t off = 0;
    double stallEnd = MonotonicSeconds() + kSendStallSeconds;
    while (off < bytes.size() && !lost_) {
      size_t len = bytes.size() - off;
      if (!nonBlocking_) {
        if (!WaitWritable(stallEnd)) break;
        len = std::min(len, kBlockingChunk);
      }
      ssize_t n = isSocket_ ? send(writeFd_, bytes.data() + off, len, MSG_NOSIGNAL | MSG_DONTWAIT)
                            : write(writeFd_, bytes.data() + off, len);
      if (n > 0) {
        off += static_cast<size_t>(n);
        stallEnd = MonotonicSeconds() + kSendStallSeconds;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitWritable(stallEnd)) break;
      } else {
        lost_ = true;
      }
    }
    if (off < bytes.size()) lost_ = true;
  }

  // Waits until the descriptor takes bytes; false on a hang-up or when the caller has
  // held the output back past stallEnd.
  bool WaitWritable(double stallEnd) {
    for (;;) {
      if (HangupReceived()) return false;
      double left = stallEnd - MonotonicSeconds();
      if (left <= 0) return false;
      pollfd p[2] = {{writeFd_, POLLOUT, 0}, {HangupFd(), POLLIN, 0}};
      int ms = static_cast<int>(left * 1000) + 1;
      int n = poll(p, 2, ms);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) continue;  // the loop checks the time
      if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
      if (p[0].revents & POLLOUT) return true;
      if (p[1].revents) return false;  // a hang-up signal
    }
  }

  // What poll said of the descriptor: bytes to read, or the far end gone.
  void TakeEvents(short revents) {
    if (revents & POLLNVAL) {
      lost_ = true;
    } else if (revents & POLLIN) {
      ready_ = Readiness::Readable;
      // Bytes and the end together: the reads go on to the end, so that the end counts
      // before the keys the caller sent last.
      endSeen_ = (revents & (POLLHUP | POLLERR)) != 0;
    } else if (revents & (POLLHUP | POLLERR)) {
      lost_ = true;
    } else {
      ready_ = Readiness::Empty;
    }
  }

  // Moves what the kernel holds into the buffer, without blocking: it reads only what a
  // wait or a look found, and asks the descriptor itself only when nothing is known.
  void Fill() {
    if (lost_ || inFd_ < 0) return;
    if (pos_ > 0 && pos_ == in_.size()) {
      in_.clear();
      pos_ = 0;
    }
    char chunk[4096];
    while (in_.size() - pos_ < kInputCap && ready_ != Readiness::Empty && !lost_) {
      if (ready_ == Readiness::Unknown) {
        pollfd p{inFd_, POLLIN, 0};
        int r = poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        TakeEvents(r > 0 ? p.revents : 0);
        continue;
      }
      ssize_t n = read(inFd_, chunk, sizeof chunk);
      if (n > 0) {
        if (telnet_) {
          for (ssize_t i = 0; i < n; ++i) filter_.Take(static_cast<uint8_t>(chunk[i]), in_);
        } else if (foldEnter_) {
          for (ssize_t i = 0; i < n; ++i) {
            if (fold_.Keep(static_cast<uint8_t>(chunk[i]))) in_.push_back(chunk[i]);
          }
        } else {
          in_.append(chunk, static_cast<size_t>(n));
        }
        // A short read took all the kernel had; after a full one more may wait.
        if (static_cast<size_t>(n) == sizeof chunk) {
          ready_ = Readiness::Unknown;
        } else if (!endSeen_) {
          ready_ = Readiness::Empty;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        ready_ = Readiness::Empty;
        return;
      }
      lost_ = true;  // end of input, or EIO after a hang-up
      return;
    }
  }

  int inFd_, outFd_;
  int writeFd_ = -1;     // outFd_, or our own non-blocking description of it
  int ownWriteFd_ = -1;  // that description, closed on Close
  std::string out_;      // sent and not yet written
  bool ownsFd_;
  bool telnet_;
  bool foldEnter_;
  bool isSocket_ = false;
  bool nonBlocking_ = false;
  bool lost_ = false;
  bool closed_ = false;
  std::string in_;
  size_t pos_ = 0;
  Readiness ready_ = Readiness::Unknown;  // what the descriptor holds beyond in_
  bool endSeen_ = false;                  // the last answer had the far end gone
  TelnetFilter filter_;
  EnterFold fold_;  // without telnet
  int ttyFd_ = -1;  // the terminal whose settings we changed
  termios saved_{};
  int slot_ = -1;
  bool modemSignals_ = false;
};

std::string Describe(const std::string& what, int err) { return what + ": " + std::strerror(err); }

}  // namespace

std::string UartDevicePath(long port) {
  switch (port) {
    case 1: case 0x3F8: return "/dev/ttyS0";
    case 2: case 0x2F8: return "/dev/ttyS1";
    case 3: case 0x3E8: return "/dev/ttyS2";
    case 4: case 0x2E8: return "/dev/ttyS3";
    default: return "";
  }
}

std::unique_ptr<SerialLine> OpenFossilLine() {
  int inFlags = fcntl(0, F_GETFL);
  int outFlags = fcntl(1, F_GETFL);
  if (inFlags < 0 || outFlags < 0) return nullptr;
  if ((inFlags & O_ACCMODE) == O_WRONLY || (outFlags & O_ACCMODE) == O_RDONLY) return nullptr;
  // Packages that relay a telnet caller to the door's standard input pass Enter's CR NUL or
  // CR LF through as they come.
  auto line = std::make_unique<FdLine>(FdLine::Options{.inFd = 0, .outFd = 1, .foldEnter = true});
  if (isatty(0)) line->MakeTerminalRaw(0);
  return line;
}

std::unique_ptr<SerialLine> OpenUartLine(long port, const std::string& device) {
  std::string path = device.empty() ? UartDevicePath(port) : device;
  if (path.empty()) {
    throw DoorError(kErrCommIo, "no serial port " + std::to_string(port));
  }
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw DoorError(kErrCommIo, Describe(path, errno));
  auto line = std::make_unique<FdLine>(FdLine::Options{fd, fd, true, false});
  if (!line->MakeTerminalRaw(fd)) {
    int err = errno;
    line->Close();
    throw DoorError(kErrCommIo, Describe(path + " is not a usable serial line", err));
  }
  return line;
}

std::unique_ptr<SerialLine> OpenDescriptorLine(int fd, bool telnet) {
  int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) {
    throw DoorError(kErrCommIo, "descriptor " + std::to_string(fd) + " is not an open line");
  }
  auto line = std::make_unique<FdLine>(FdLine::Options{fd, fd, false, telnet});
  if (isatty(fd) && !line->MakeTerminalRaw(fd)) {
    throw DoorError(kErrCommIo, Describe("descriptor " + std::to_string(fd), errno));
  }
  // No negotiation of our own: the BBS settled the session before it started the door, and
  // packages that pass a plain byte stream would show the bytes to the caller.
  return line;
}

}  // namespace kv
