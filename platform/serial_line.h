// The caller's line: seven operations (open, carrier mode, send, test for a byte, read a
// byte, carrier lost, close) over three backends. FOSSIL: the program's standard input and
// output. UART: a termios device (/dev/ttyS0-3 for ports 1-4, or a device path), raw
// bytes with RTS/CTS and XON/XOFF, carrier = the modem's carrier detect (a device without
// modem signals counts as carrier present until the far end hangs up). Descriptor: a
// descriptor the BBS left open (DOOR32.SYS), a serial device or a telnet socket.
// Carrier is lost when carrier detect drops, when the far end closes (end of input,
// hang-up, a failed write) or when SIGHUP or SIGTERM arrives (see platform/signals.h).
// A terminal put in raw mode is restored on Close, at exit and on a fatal signal.
// Sent bytes are collected and written in as few calls as the line takes (a screen is one
// packet on a socket, one record over SSH, one piece for a relaying BBS): on Flush, on
// Close, and whenever much has been collected.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/wait.h"

namespace kv {

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Sends every byte, in order (collected until the next Flush). A failed write marks the
  // carrier lost; never throws.
  virtual void Send(std::string_view bytes) = 0;
  // Writes everything collected. False when the line was lost while writing (a failed
  // write, a hang-up, a caller holding the output back too long). Never throws.
  virtual bool Flush() { return true; }
  // Non-blocking: true when a received byte waits. The descriptor is read only when the
  // last wait (Woke) or look found something on it, or when nothing is known yet.
  virtual bool HasByte() = 0;
  // The next received byte, or -1 when none waits.
  virtual int ReadByte() = 0;
  // True once the caller is gone (carrier detect dropped, the far end closed as the last
  // wait or read found, a failed write, a hang-up signal). Asks nothing of the descriptor.
  virtual bool CarrierLost() = 0;
  // A wait's answer for PollFd(): poll's revents (0: nothing came).
  virtual void Woke(short revents) { (void)revents; }
  // Forgets what the last wait found, so that the next HasByte asks the descriptor once:
  // for the loops that take keys without waiting (a flush, the title's stop key).
  virtual void LookAgain() {}
  // Flushes, restores the terminal, and closes what the line opened.
  virtual void Close() = 0;
  // The descriptor to poll for received bytes and hang-ups, or -1 (also once the carrier
  // is lost or the line closed, so that a wait does not wake up again and again).
  virtual int PollFd() const = 0;
};

// FOSSIL backend on standard input / output; null when they are not usable as the
// caller's line (closed, or open for one direction only). A NUL or LF right after a CR is
// dropped, as on a telnet socket: CR NUL and CR LF are one Enter.
std::unique_ptr<SerialLine> OpenFossilLine();

// UART backend. port: 1-4 for /dev/ttyS0-3, or a standard base address (0x3F8, 0x2F8,
// 0x3E8, 0x2E8); device: when not empty, the device path itself (a line 1 beginning "/").
// Throws DoorError 57 when the line cannot be opened.
std::unique_ptr<SerialLine> OpenUartLine(long port, const std::string& device);

// A line over an already open descriptor (DOOR32.SYS comm type 1: serial, 2: telnet socket).
// With telnet, negotiation is removed from the input and 255 is escaped on output; the line
// sends no negotiation of its own. A terminal goes to raw mode
// as the UART does. The descriptor stays open on Close (the BBS owns it).
// Throws DoorError 57 when fd is not an open descriptor.
std::unique_ptr<SerialLine> OpenDescriptorLine(int fd, bool telnet);

// The device of a UART port number or base address; empty for any other number.
std::string UartDevicePath(long port);

}  // namespace kv
