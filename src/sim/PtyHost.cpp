#include "sim/PtyHost.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace kelvara::sim {

namespace {

void makeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

int baudOf(speed_t s) {
  switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

}  // namespace

std::optional<LineSetting> SettingOfTerminal(int fd) {
  termios t{};
  if (fd < 0 || ::tcgetattr(fd, &t) != 0) return std::nullopt;
  LineSetting s;
  s.baud = baudOf(::cfgetospeed(&t));
  // The kernel clears PARENB on a pseudo-terminal; a client that asks for
  // parity leaves input checking (INPCK) on, and PARODD says which.
  const bool parity = (t.c_cflag & PARENB) != 0 || (t.c_iflag & INPCK) != 0;
  s.parity = !parity                ? LineSetting::Parity::None
             : (t.c_cflag & PARODD) ? LineSetting::Parity::Odd
                                    : LineSetting::Parity::Even;
  return s;
}

int64_t MonotonicMs() {
  return MonotonicUs() / 1000;
}

int64_t MonotonicUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

PtyHost::~PtyHost() {
  if (!FLink.empty()) ::unlink(FLink.c_str());
  if (FSlaveKeep >= 0) ::close(FSlaveKeep);
  if (FMaster >= 0) ::close(FMaster);
}

bool PtyHost::open(std::string* error) {
  FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) {
    if (error) *error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ::ptsname(FMaster);
  if (!name) {
    if (error) *error = "ptsname failed";
    return false;
  }
  FPath = name;
  makeRaw(FMaster);
  // Never blocks: one poll loop serves every line.
  ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
  FSlaveKeep = ::open(FPath.c_str(), O_RDWR | O_NOCTTY);
  if (FSlaveKeep >= 0) makeRaw(FSlaveKeep);
  return true;
}

bool PtyHost::makeLink(const std::string& link, std::string* error) {
  // An old link (of a simulator run before) is replaced; anything else at
  // the path is the user's and stays.
  struct stat there {};
  if (::lstat(link.c_str(), &there) == 0 && !S_ISLNK(there.st_mode)) {
    if (error) *error = "cannot create " + link + ": something that is not a link is there already";
    return false;
  }
  ::unlink(link.c_str());
  if (::symlink(FPath.c_str(), link.c_str()) != 0) {
    if (error) *error = "cannot create " + link + ": " + std::strerror(errno);
    return false;
  }
  FLink = link;
  return true;
}

void PtyHost::writeAll(const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(FMaster, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A terminal full of answers nobody reads loses the rest, as a UART
    // overruns: waiting for room would stop every line of the process.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void PtyHost::deliverDue(int64_t now) {
  // Deliveries are kept in time order; the due ones leave in that order.
  auto it = FPending.begin();
  while (it != FPending.end() && it->atUs <= now) {
    writeAll(it->bytes);
    ++it;
  }
  FPending.erase(FPending.begin(), it);
}

void PtyHost::serve(const volatile std::sig_atomic_t& stop, int controlIn, int controlOut) {
  ServePtys({this}, stop, controlIn, controlOut, [this](const std::string& l) { return FLine.control(l); });
}

int PtyHost::pollFd(int64_t nowUs) const {
  return FResumeAt >= 0 && nowUs < FResumeAt ? -1 : FMaster;
}

int64_t PtyHost::nextDueUs() const {
  int64_t next = FResumeAt;
  const auto sooner = [&next](int64_t at) {
    if (at >= 0 && (next < 0 || at < next)) next = at;
  };
  if (!FPending.empty()) sooner(FPending.front().atUs);
  sooner(FQuietAt);
  return next;
}

namespace {
bool byTime(const Delivery& a, const Delivery& b) {
  return a.atUs < b.atUs;
}
}  // namespace

void PtyHost::runDue(int64_t nowUs) {
  if (FResumeAt >= 0 && nowUs >= FResumeAt) FResumeAt = -1;
  deliverDue(nowUs);
  if (FQuietAt >= 0 && nowUs >= FQuietAt) {
    FQuietAt = -1;
    for (Delivery& d : FLine.lineQuiet()) FPending.push_back(std::move(d));
    std::stable_sort(FPending.begin(), FPending.end(), byTime);
    deliverDue(nowUs);
  }
}

void PtyHost::readClient(int64_t nowUs) {
  uint8_t buf[512];
  const ssize_t n = ::read(FMaster, buf, sizeof buf);
  if (n > 0) {
    // The client's side of the terminal holds the setting it chose.
    if (const auto setting = SettingOfTerminal(FMaster)) FLine.master = *setting;
    for (Delivery& d : FLine.receive(buf, static_cast<std::size_t>(n))) FPending.push_back(std::move(d));
    std::stable_sort(FPending.begin(), FPending.end(), byTime);
    FQuietAt = FLine.waitingForQuiet() ? MonotonicUs() + std::llround(1000.0 * FLine.quietMs()) : -1;
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // Nobody holds the other side: leave this terminal alone for a while
    // instead of spinning, without holding up the other lines.
    FResumeAt = nowUs + 20000;
  }
}

void ServePtys(const std::vector<PtyHost*>& hosts, const volatile std::sig_atomic_t& stop, int controlIn,
               int controlOut, const std::function<std::string(const std::string&)>& answer) {
  std::string controlLine;
  std::vector<pollfd> fds;
  std::vector<PtyHost*> polled;
  while (!stop) {
    int64_t now = MonotonicUs();
    int64_t waitUs = 100000;
    for (PtyHost* h : hosts) {
      h->runDue(now);
      if (const int64_t due = h->nextDueUs(); due >= 0) waitUs = std::min(waitUs, due - now);
    }
    fds.clear();
    polled.clear();
    for (PtyHost* h : hosts)
      if (const int fd = h->pollFd(now); fd >= 0) {
        fds.push_back({fd, POLLIN, 0});
        polled.push_back(h);
      }
    const bool control = ControlReadable(controlIn);
    if (control) fds.push_back({controlIn, POLLIN, 0});
    waitUs = std::max<int64_t>(0, waitUs);
    // ppoll waits to the microsecond, where poll rounds to milliseconds.
    const timespec wait{static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000) * 1000};
    const int r = ::ppoll(fds.data(), fds.size(), &wait, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (r == 0) continue;
    now = MonotonicUs();
    for (std::size_t i = 0; i < polled.size(); ++i)
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) polled[i]->readClient(now);
    if (control && (fds.back().revents & (POLLIN | POLLHUP))) ReadControl(controlIn, controlOut, controlLine, answer);
  }
}

int WaitForInput(pollfd (&fds)[2], int fd, int controlIn, int64_t waitUs) {
  waitUs = std::max<int64_t>(0, waitUs);
  fds[0] = {fd, POLLIN, 0};
  fds[1] = {controlIn, POLLIN, 0};
  // ppoll waits to the microsecond, where poll rounds to milliseconds.
  const timespec wait{static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000) * 1000};
  return ::ppoll(fds, ControlReadable(controlIn) ? 2 : 1, &wait, nullptr);
}

bool ControlReadable(int controlIn) {
  // A terminal is read only while we are in its foreground: a job in the
  // background must leave the user's typing to the shell.
  return controlIn >= 0 && (!::isatty(controlIn) || ::tcgetpgrp(controlIn) == ::getpgrp());
}

void ReadControl(int& controlIn, int& controlOut, std::string& pending,
                 const std::function<std::string(const std::string&)>& answer) {
  char buf[512];
  const ssize_t n = ::read(controlIn, buf, sizeof buf);
  if (n <= 0) {
    controlIn = -1;  // the control channel closed; keep serving
    return;
  }
  pending.append(buf, static_cast<std::size_t>(n));
  std::size_t eol;
  while ((eol = pending.find('\n')) != std::string::npos) {
    const std::string reply = answer(pending.substr(0, eol)) + "\n";
    pending.erase(0, eol + 1);
    if (controlOut >= 0 && ::write(controlOut, reply.data(), reply.size()) < 0) controlOut = -1;
  }
}

}  // namespace kelvara::sim
