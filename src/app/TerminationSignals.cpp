#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#endif

namespace kelvara {

#ifndef Q_OS_WIN

namespace {

// Shared with the handler, which may touch nothing but these.
int gPipe[2] = {-1, -1};
volatile sig_atomic_t gPending = 0;
struct sigaction gPrevious[2];
constexpr int kSignals[2] = {SIGTERM, SIGINT};

extern "C" void onTerminationSignal(int signal) {
  const int savedErrno = errno;
  if (gPending != 0) {
    // The first is still being answered: this one ends the program as
    // the signal's default does.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  } else {
    gPending = 1;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; nothing more to do.
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> arrived) : FArrived(std::move(arrived)) {
  if (gPipe[0] >= 0) {
    FError = QStringLiteral("termination signals are already watched");
    return;
  }
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    FError = QStringLiteral("cannot make a pipe for the termination signals: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(errno)));
    gPipe[0] = gPipe[1] = -1;
    return;
  }
  FOwnsPipe = true;
  gPending = 0;
  FNotifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [this] { readPipe(); });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) {
    if (::sigaction(kSignals[i], &action, &gPrevious[i]) != 0) {
      FError = QStringLiteral("cannot catch signal %1: %2")
                   .arg(kSignals[i])
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
      for (int k = 0; k < i; ++k) ::sigaction(kSignals[k], &gPrevious[k], nullptr);
      return;
    }
  }
  FInstalled = true;
}

TerminationSignals::~TerminationSignals() {
  if (FInstalled)
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  FNotifier.reset();
  if (FOwnsPipe) {
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
  }
}

void TerminationSignals::readPipe() {
  unsigned char bytes[16];
  for (;;) {
    const ssize_t n = ::read(gPipe[0], bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i)
      if (FArrived) FArrived(bytes[i]);
  }
}

#else

// Windows has neither signal: a console's Ctrl+C reaches a window program
// only through its console, which it does not have.
TerminationSignals::TerminationSignals(std::function<void(int)> arrived) : FArrived(std::move(arrived)) {
  FError = QStringLiteral("termination signals are not watched on this system");
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::readPipe() {}

#endif

}  // namespace kelvara
