/*
 * Serves a set of Modbus slaves on a pseudo-terminal of its own. open creates the master side in
 * raw mode and keeps a handle on the slave side, and makeLink gives that side a stable path. serve
 * polls and reads the master side and feeds the framer, which calls answer for each whole request.
 * answer offers the frame to every slave and writes back every answer that is not empty. The
 * silent and corruptCrc flags change what the client receives.
 */
#include "sim/PtyLine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kelvara::sim {

namespace {

void makeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

PtyLine::~PtyLine() {
  if (!FLink.empty()) ::unlink(FLink.c_str());
  if (FSlaveKeep >= 0) ::close(FSlaveKeep);
  if (FMaster >= 0) ::close(FMaster);
}

bool PtyLine::open(std::string& error) {
  FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ::ptsname(FMaster);
  if (!name) {
    error = "ptsname failed";
    return false;
  }
  FPath = name;
  makeRaw(FMaster);
  // Holding the slave side open keeps reads on the master from failing while no client has it
  // open.
  FSlaveKeep = ::open(FPath.c_str(), O_RDWR | O_NOCTTY);
  if (FSlaveKeep >= 0) makeRaw(FSlaveKeep);
  return true;
}

bool PtyLine::makeLink(const std::string& link, std::string& error) {
  ::unlink(link.c_str());
  if (::symlink(FPath.c_str(), link.c_str()) != 0) {
    error = "cannot create " + link + ": " + std::strerror(errno);
    return false;
  }
  FLink = link;
  return true;
}

void PtyLine::answer(const uint8_t* frame, std::size_t count) {
  // While silent, frames never reach the slaves, so writes in them are not applied either.
  if (silent) return;
  for (ModbusSlave* s : FSlaves) {
    std::vector<uint8_t> out = s->handle(frame, count);
    if (out.empty()) continue;
    // Flipping every bit of the CRC's high byte makes the answer fail the client's check.
    if (corruptCrc) out.back() ^= 0xFF;
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(FMaster, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A failed write drops the rest of this answer and the answers of any later slaves.
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
}

void PtyLine::serve(const volatile std::sig_atomic_t& stop) {
  const auto onFrame = [this](const uint8_t* f, std::size_t n) { answer(f, n); };
  uint8_t buf[512];
  while (!stop) {
    pollfd p{FMaster, POLLIN, 0};
    // While a request is being assembled, a short quiet spell ends it.
    const int r = ::poll(&p, 1, FFramer.empty() ? 100 : 5);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (r == 0) {
      // A timeout with bytes buffered passes them on as one frame.
      if (!FFramer.empty()) FFramer.silence(onFrame);
      continue;
    }
    const ssize_t n = ::read(FMaster, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // Nobody holds the other side: wait instead of spinning.
      ::usleep(20000);
      continue;
    }
    FFramer.feed(buf, static_cast<std::size_t>(n), onFrame);
  }
}

}  // namespace kelvara::sim
