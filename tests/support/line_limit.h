// The line's limit for a run of reads: a client on the simulator's terminal
// that sends each request the moment the previous answer is complete, with
// no pause of its own. Benchmarks set the link and kelvara-cli beside it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QString>
#include <vector>

#include "support/frames.h"

namespace kelvara::test {

// One read of function 0x03 of station 1: `count` registers from `reg`.
struct Block {
  uint16_t reg = 0;
  int count = 0;
};

inline std::vector<uint8_t> ReadRequest(const Block& b) {
  return withCrc(
      {0x01, 0x03, static_cast<uint8_t>(b.reg >> 8), static_cast<uint8_t>(b.reg), 0, static_cast<uint8_t>(b.count)});
}

// The terminal at `path`, raw, at `baud` without parity (the simulator
// serving that setting hears nothing else), with nothing waiting in it; -1
// when it cannot be opened.
inline int OpenRawTerminal(const QString& path, int baud = 9600) {
  const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, baud == 115200  ? B115200
                 : baud == 57600 ? B57600
                 : baud == 38400 ? B38400
                 : baud == 19200 ? B19200
                                 : B9600);
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIFLUSH);
  return fd;
}

// Seconds the client takes for every block; -1 when the line stopped
// answering.
inline double BackToBackSeconds(const QString& path, const std::vector<Block>& blocks, int baud = 9600) {
  const int fd = OpenRawTerminal(path, baud);
  if (fd < 0) return -1;
  QElapsedTimer timer;
  timer.start();
  uint8_t buf[512];
  for (const Block& b : blocks) {
    const std::vector<uint8_t> q = ReadRequest(b);
    if (::write(fd, q.data(), q.size()) != static_cast<ssize_t>(q.size())) break;
    const size_t expected = 5 + 2 * static_cast<size_t>(b.count);
    size_t got = 0;
    while (got < expected) {
      pollfd p{fd, POLLIN, 0};
      const ssize_t n = ::poll(&p, 1, 2000) > 0 ? ::read(fd, buf + got, sizeof buf - got) : -1;
      if (n <= 0) {
        ::close(fd);
        return -1;
      }
      got += static_cast<size_t>(n);
    }
  }
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  ::close(fd);
  return seconds;
}

}  // namespace kelvara::test
