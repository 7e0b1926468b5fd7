// Serves a SimLine on a pseudo-terminal it creates itself: the program under
// test opens the slave side path like a real serial port. Control commands
// for the line (fault injection) are read from a second descriptor, one per
// line, and answered on a third. Several hosts, one per line, are served
// together by one poll loop (ServePtys), each on its own line's timing.
#pragma once

#include <poll.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimLine.h"

namespace kelvara::sim {

class PtyHost {
 public:
  explicit PtyHost(SimLine& line) : FLine(line) {}
  ~PtyHost();
  PtyHost(const PtyHost&) = delete;
  PtyHost& operator=(const PtyHost&) = delete;

  // Creates the pseudo-terminal; false with `error` set on failure.
  bool open(std::string* error = nullptr);
  // The path a serial-port client opens (/dev/pts/N).
  const std::string& path() const { return FPath; }
  // A stable symlink to the path; removed again on destruction.
  bool makeLink(const std::string& link, std::string* error = nullptr);

  // Serves until `stop` becomes non-zero. Control lines are read from
  // `controlIn` (-1: none) and replies written to `controlOut`.
  void serve(const volatile std::sig_atomic_t& stop, int controlIn = -1, int controlOut = -1);

  SimLine& line() const { return FLine; }

  // One turn of the poll loop, in three steps. The descriptor to wait on
  // for the client's bytes (-1: not now); when this host next has
  // something to do on its own (an answer due, the line falling quiet),
  // -1 for nothing; the work due at `nowUs`; the client's bytes once the
  // descriptor is readable. None of them blocks.
  int pollFd(int64_t nowUs) const;
  int64_t nextDueUs() const;
  void runDue(int64_t nowUs);
  void readClient(int64_t nowUs);

 private:
  void deliverDue(int64_t now);
  void writeAll(const std::vector<uint8_t>& bytes);

  SimLine& FLine;
  int FMaster = -1;
  int FSlaveKeep = -1;  // our own handle on the slave side, so the master never hangs up
  std::string FPath;
  std::string FLink;
  std::vector<Delivery> FPending;
  int64_t FQuietAt = -1;   // when the bytes of an unknown request count as whole
  int64_t FResumeAt = -1;  // a terminal that failed a read is left alone until then
};

// Serves every host at once from one poll loop until `stop` becomes
// non-zero: a host's answers leave at their own line's times whatever the
// other lines are doing. Control lines go to `answer`.
void ServePtys(const std::vector<PtyHost*>& hosts, const volatile std::sig_atomic_t& stop, int controlIn,
               int controlOut, const std::function<std::string(const std::string&)>& answer);

// The baud rate and parity a client gave its end of a pseudo-terminal, read
// on either end (Linux keeps one setting for both); nothing when it cannot
// be read.
std::optional<LineSetting> SettingOfTerminal(int fd);

// Whether the control channel may be read now (a terminal only while we are
// in its foreground).
bool ControlReadable(int controlIn);
// Waits up to `waitUs` for input on `fd` (fds[0]) and, while it may be
// read, on the control channel (fds[1]), to the microsecond. Returns
// ppoll's result; a channel not waited on has no events.
int WaitForInput(pollfd (&fds)[2], int fd, int controlIn, int64_t waitUs);
// Reads what is there of the control channel and answers every whole line
// with `answer`; a closed channel becomes -1 (and an unwritable reply
// channel too).
void ReadControl(int& controlIn, int& controlOut, std::string& pending,
                 const std::function<std::string(const std::string&)>& answer);

// A monotonic clock in milliseconds (the drives') and in microseconds (the
// line's): the clocks of the simulator process.
int64_t MonotonicMs();
int64_t MonotonicUs();

}  // namespace kelvara::sim
