// A wire tap between a program and the simulator: a pseudo-terminal the
// program opens, relayed byte for byte to the simulator's, keeping every
// request the program writes. It can also pull the plug: the line goes away
// when the program sends a write beyond a given number (that write never
// reaches the drive). The relay runs in a thread of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvara::test {

class WireTap {
 public:
  explicit WireTap(const QString& simPath) {
    // Close-on-exec throughout: a program started later must not hold the
    // tap's ends, or pulling the plug would not reach it.
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) return;
    ::fcntl(FMaster, F_SETFD, FD_CLOEXEC);
    const char* name = ::ptsname(FMaster);
    if (!name) return;
    makeRaw(FMaster);
    // Held open so that the master does not see a hang-up each time the
    // program closes its end.
    FSlaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FSlaveKeep >= 0) makeRaw(FSlaveKeep);
    FSim = ::open(simPath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FSim < 0) return;
    makeRaw(FSim);
    path = QString::fromLocal8Bit(name);
    FThread = std::thread([this] { relay(); });
  }
  ~WireTap() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
    for (int fd : {FSlaveKeep, FMaster, FSim})
      if (fd >= 0) ::close(fd);
  }
  WireTap(const WireTap&) = delete;
  WireTap& operator=(const WireTap&) = delete;

  // Every frame the program wrote, in order.
  std::vector<std::vector<uint8_t>> requests() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FRequests;
  }
  std::vector<std::vector<uint8_t>> writes() const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& q : requests())
      if (q.size() > 1 && (q[1] == 0x06 || q[1] == 0x10)) out.push_back(q);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(FMutex);
    FRequests.clear();
  }
  // The line goes away when the program sends write number n + 1.
  void cutAfterWrites(int n) { FCutAfter = n; }
  bool cut() const { return FCut; }
  // Pulls the plug now: the program's port hangs up and its path is gone.
  void unplug() { FUnplug = true; }

  QString path;  // what the program opens; empty when the tap could not be set up

 private:
  static void makeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  static void writeAll(int fd, const uint8_t* b, size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, b, n);
      if (w <= 0) return;
      b += w;
      n -= static_cast<size_t>(w);
    }
  }

  // Cuts the program's bytes into frames by their function: 0x10 carries
  // its byte count, every other request the link sends is 8 bytes.
  void takeRequestBytes(const uint8_t* b, size_t n) {
    FPending.insert(FPending.end(), b, b + n);
    for (;;) {
      if (FPending.size() < 2) return;
      size_t length = 8;
      if (FPending[1] == 0x10) {
        if (FPending.size() < 7) return;
        length = 9 + FPending[6];
      }
      if (FPending.size() < length) return;
      std::vector<uint8_t> frame(FPending.begin(), FPending.begin() + static_cast<long>(length));
      FPending.erase(FPending.begin(), FPending.begin() + static_cast<long>(length));
      const bool isWrite = frame[1] == 0x06 || frame[1] == 0x10;
      if (isWrite && FCutAfter >= 0 && FWritesPassed >= FCutAfter) {
        pullThePlug();
        return;
      }
      FWritesPassed += isWrite;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FRequests.push_back(frame);
      }
      writeAll(FSim, frame.data(), frame.size());
    }
  }

  // The simulator sees the baud rate and parity the program chose, as it
  // would without the tap between them.
  void passSetting() {
    termios program{}, sim{};
    if (::tcgetattr(FMaster, &program) != 0 || ::tcgetattr(FSim, &sim) != 0) return;
    const tcflag_t parity = PARENB | PARODD;
    if (::cfgetospeed(&program) == ::cfgetospeed(&sim) && (program.c_cflag & parity) == (sim.c_cflag & parity) &&
        (program.c_iflag & INPCK) == (sim.c_iflag & INPCK))
      return;
    ::cfsetspeed(&sim, ::cfgetospeed(&program));
    sim.c_cflag = (sim.c_cflag & ~parity) | (program.c_cflag & parity);
    sim.c_iflag = (sim.c_iflag & ~static_cast<tcflag_t>(INPCK)) | (program.c_iflag & INPCK);
    ::tcsetattr(FSim, TCSANOW, &sim);
  }

  void pullThePlug() {
    FCut = true;
    FPending.clear();
    // Both ends of the program's terminal go: it sees its port hang up.
    ::close(FSlaveKeep);
    FSlaveKeep = -1;
    ::close(FMaster);
    FMaster = -1;
  }

  void relay() {
    uint8_t buf[512];
    while (!FStop) {
      if (FUnplug.exchange(false) && FMaster >= 0) pullThePlug();
      if (FMaster < 0) {
        ::usleep(10000);
        continue;
      }
      pollfd fds[2] = {{FMaster, POLLIN, 0}, {FSim, POLLIN, 0}};
      if (::poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const ssize_t n = ::read(FMaster, buf, sizeof buf);
        if (n > 0) {
          passSetting();
          takeRequestBytes(buf, static_cast<size_t>(n));
        }
      }
      if (FMaster >= 0 && (fds[1].revents & POLLIN)) {
        const ssize_t n = ::read(FSim, buf, sizeof buf);
        if (n > 0) writeAll(FMaster, buf, static_cast<size_t>(n));
      }
    }
  }

  int FMaster = -1, FSlaveKeep = -1, FSim = -1;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FCut{false};
  std::atomic<bool> FUnplug{false};
  std::atomic<int> FCutAfter{-1};
  int FWritesPassed = 0;
  std::vector<uint8_t> FPending;
  mutable std::mutex FMutex;
  std::vector<std::vector<uint8_t>> FRequests;
};

}  // namespace kelvara::test
