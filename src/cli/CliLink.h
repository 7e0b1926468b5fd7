// kelvara-cli's requests on the link's request engine: one at a time, each
// waited for in an event loop (the link's timer keeps running there), with
// the send period, the retries and the deadline of the command line.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cli/CliArgs.h"
#include "link/LineTiming.h"
#include "link/RequestEngine.h"

namespace kelvara {
class CommLayer;
class TDevList;
}  // namespace kelvara

namespace kelvara::cli {

// "0xF002": a register as kelvara-cli prints it.
QString regText(uint32_t reg);
// What a failed read says on standard error: the link's words for it
// (which drive, what was asked, what went wrong), or the short text where
// there are none (a port that failed).
QString failureWords(const LinkResult& r);

// The line's quiet between frames: 3.5 characters of its setting, to the
// nearest millisecond, at least 2 (Modbus RTU's 1.75 ms above 19200 baud).
int LineQuietMs(const SerialSettings& settings);

class CliLink;
class OwedAnswers;
// Why what was read is not taken: answers came late, as late as the line
// showed, so a value read may be another register's.
QString LateAnswersWords(CliLink& cli);

class CliLink {
 public:
  // Sets the link's send period from the command line. On a line that may
  // carry an answer of an earlier run, waits until the line has been quiet
  // for 3.5 characters, dropping what arrives (for a period at most).
  // A run killed while a request waited leaves the time its answer may
  // still come (OwedAnswers): the line rests until then first.
  CliLink(CommLayer& comm, TDevList& link, const CliRequest& request);
  ~CliLink();
  CliLink(const CliLink&) = delete;
  CliLink& operator=(const CliLink&) = delete;

  // One request with the command line's retries, sent as soon as the line
  // is free; returns its outcome. A write to a command register goes out
  // once whatever the retries.
  LinkResult run(const LinkRequest& request);
  LinkResult run(const LinkRequest& request, const RequestOptions& options);
  RequestOptions options() const;
  // Whether a write of `request` is a command (of the drive type asked
  // for, or of any family when none is).
  bool isCommand(const LinkRequest& request) const;
  // One more register whose writes are commands (the self-learning command
  // of the type, where the parameter database places it).
  void addCommandRegister(uint16_t reg) { FExtraCommands.push_back(reg); }

  // Being sure of what was read. An RTU answer names no request: one that
  // came late may have been taken for a later read of the same length.
  // mark() before reading; confirm() after: it waits until any answer still
  // owed would have come, and is true when nothing came meanwhile that
  // could have taken a read's place (false: read again, or print nothing).
  // On a line where nothing unexplained came since it was opened nothing is
  // owed, and confirm() does not wait, unless the answer came sooner than
  // the line could have carried request and answer.
  struct Mark {
    uint32_t doubts = 0;
  };
  Mark mark() const;
  bool confirm(const Mark& since);
  // Whether an answer came late since `since` (no wait).
  bool doubted(const Mark& since) const;

  // Waits while the link settles (the first period after the start, or the
  // period after a lost answer) or still has a request out: late bytes are
  // dropped meanwhile. Before the port is closed this keeps a late answer
  // from waiting on the line for the next program that opens it.
  void settle();
  // A request ended because the port failed or closed: nothing more can go.
  bool portFailed() const { return FPortFailed; }
  // The line is back (a poll that kept it): requests may go again.
  void clearPortFailed() { FPortFailed = false; }

  CommLayer& comm() { return FComm; }
  TDevList& link() { return FLink; }
  RequestEngine& engine() { return FEngine; }

  // Every write's outcome (a request that went out), once: the journal.
  std::function<void(const LinkRequest& request, const LinkResult& result)> onWriteEnded;

 private:
  CommLayer& FComm;
  TDevList& FLink;
  const CliRequest& R;
  RequestEngine FEngine;
  bool FPortFailed = false;
  bool FNumbered = false;  // Modbus TCP: each answer carries its request's number
  int FQuietMs = 2;
  int FOpeningBytes = 0;               // bytes that arrived while the line rested after opening
  std::unique_ptr<OwedAnswers> FOwed;  // a serial line's: answers owed at the end
  std::function<void(const std::array<uint8_t, 256>&)> FNextSend;
  void restAfterOpening();
  void clearOwedWhenDone();
  std::vector<uint16_t> FExtraCommands;
};

}  // namespace kelvara::cli
