// SIGTERM and SIGINT as requests to close: a system shutdown, `kill` or
// Ctrl+C in the terminal that started the program would otherwise end it at
// once, without the close that saves the settings and the device list and
// closes the history and the journal (leaving their write-ahead logs
// unmerged).
// The signal handler only writes the signal's number into a pipe (write is
// async-signal-safe); the pipe's read end is watched by a QSocketNotifier,
// so `arrived` runs on the thread that made the object, from its event
// loop, with nothing of the program interrupted. A second signal of either
// kind while the first is still being answered ends the program at once,
// as it would have without this: a close that hangs can still be stopped.
// POSIX only; elsewhere nothing is installed (installed() is false).
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kelvara {

class TerminationSignals {
 public:
  // Installs the handlers; one object at a time. `arrived` gets the
  // signal's number (SIGTERM or SIGINT).
  explicit TerminationSignals(std::function<void(int signal)> arrived);
  // Puts back the handlers there were before.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // False when the handlers could not be installed; `error()` says why.
  bool installed() const { return FInstalled; }
  QString error() const { return FError; }

 private:
  void readPipe();

  std::function<void(int)> FArrived;
  std::unique_ptr<QSocketNotifier> FNotifier;
  bool FInstalled = false;
  bool FOwnsPipe = false;  // the pipe the handler writes into is this object's
  QString FError;
};

}  // namespace kelvara
