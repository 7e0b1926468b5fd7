// How a requester learns the end of its request, for every requester of one
// link: the engine holds the link's end-of-request report (OnCommandEnd)
// and tells each one.
//
// Two ways to ask. submit(): the engine carries the request on the link's
// own queues and scheduler, with its tries, the deadline of all of them, a
// port that fails, and the answer decoded for the caller (kelvara-cli, a bus
// scan). watch(): a window queued a request itself (QueueCommand,
// QueueWriteSequence: refused at once when the queue cannot take it, a
// sequence all together or not at all) and is told how it ended. Both are
// asynchronous: a window asks and goes on; kelvara-cli waits in an event
// loop, where the link's timer keeps running.
//
// Which answer is a request's is the link's rule (the request in flight,
// matched by station, function and count or echo); a late answer is dropped
// by the link while it settles after a timeout. The engine adds the tries:
// a request is sent again only while it has one left, and only the engine
// sends it again (the link retires an engine request whatever its outcome).
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "link/DevListClass.h"
#include "link/FrameWords.h"

namespace kelvara {

// What is asked of a drive; how it travels is the link's business.
struct LinkRequest {
  enum class Kind : uint8_t {
    Read,     // `count` registers from `reg`
    Write,    // the low 16 bits of `value` into `reg`
    Write32,  // `value` into `reg` and the next register, low word first
    Hand,     // `frame` as typed by hand (CRC included), sent as it stands
  };
  Kind kind = Kind::Read;
  uint8_t station = 1;
  uint16_t reg = 0;
  uint16_t count = 1;
  uint32_t value = 0;
  std::vector<uint8_t> frame;

  static LinkRequest read(uint8_t station, uint16_t reg, uint16_t count) {
    return {Kind::Read, station, reg, count, 0, {}};
  }
  static LinkRequest write(uint8_t station, uint16_t reg, uint16_t value) {
    return {Kind::Write, station, reg, 1, value, {}};
  }
  static LinkRequest write32(uint8_t station, uint16_t reg, uint32_t value) {
    return {Kind::Write32, station, reg, 2, value, {}};
  }
  static LinkRequest hand(std::vector<uint8_t> frame);

  // Whether the request only reads. A read is asked again after an answer
  // that failed its CRC; a write is not, as the drive that answered most
  // likely carried it out.
  bool readsOnly() const;
  uint8_t stationAsked() const;
};

struct RequestOptions {
  int retries = 0;  // further tries after a lost (or, for a read, broken) answer
  // Leave as soon as the line is free (after the answer before it); else at
  // the next send period, as polling does.
  bool atOnce = true;
  // Added to the time of the tries left (a period each and the rest after
  // a timeout): the deadline of the whole request, renewed at each try.
  int deadlineSlackMs = 1000;
  // The caller expects refusals (a bus scan telling stations apart): a
  // refusal is only its outcome, kept out of the program's banner.
  bool refusalExpected = false;
  // A command (run, stop, reset, factory reset, self-learning): it goes out
  // once whatever `retries` says; a lost echo is told, never sent again.
  bool sendOnce = false;
};

enum class LinkOutcome {
  Answered,    // the drive's answer: the words read, or the echo of a write
  Refused,     // the drive's exception answer
  Timeout,     // no answer within the send period, on every try
  BadCrc,      // the last answer failed its CRC check
  Unexpected,  // only bytes that answer nothing came, on the last try
  PortFailed,  // the port failed or closed; nothing more goes over it
  Deadline,    // no result within the deadline (the link stopped)
  Withdrawn,   // never sent: a stop of the drive took its place
};

struct LinkResult {
  LinkOutcome outcome = LinkOutcome::Timeout;
  std::vector<uint16_t> words;  // Read: the registers from `reg` on, in order
  uint8_t exception = 0;        // Refused: the drive's exception code
  std::vector<uint8_t> answer;  // Hand: the answer frame as it came, CRC included
  // One line saying what went wrong ("timeout: no answer from station 7
  // within 80 ms", "exception 2 (illegal data address)", "/dev/ttyUSB0
  // failed: …"); empty when answered.
  QString error;
  // The same in the words of the banner: which drive, what was asked and
  // what went wrong ("no answer from station 7 within 80 ms to the read of
  // 0xF008 (P0.08 …); no bytes came at all: …"); empty when answered or
  // when the port failed (`error` says it).
  QString said;
  int tries = 0;  // how many times the request went out
  bool ok() const { return outcome == LinkOutcome::Answered; }
};

// One engine per link, living no longer than the link: it holds the link's
// OnCommandEnd (an owner that must see the reports too wraps take()).
class RequestEngine {
 public:
  using Done = std::function<void(const LinkResult&)>;
  // Returns true when the requester tells the user how the request ended
  // (a refusal then stays out of the banner and counts no timeout).
  using Watcher = std::function<bool(const RequestEnd& end)>;

  explicit RequestEngine(TDevList& link);
  ~RequestEngine();
  RequestEngine(const RequestEngine&) = delete;
  RequestEngine& operator=(const RequestEngine&) = delete;

  // Requests run one after another in the order given. `done` is called
  // once with the outcome, never from inside submit() (a failure found at
  // once is told from the event loop), and not after cancel(). The returned
  // id names the request for cancel(). `done` must not destroy the engine.
  uint32_t submit(LinkRequest request, const RequestOptions& options, Done done);
  // Forgets a request: it is taken back if it still waits in the link's
  // queue; an answer on its way is the link's to drop.
  void cancel(uint32_t id);
  void cancelAll();
  // Requests not yet finished, the one in progress included.
  int pending() const { return static_cast<int>(FJobs.size()); }

  // Tells `watcher` the next end of a request the program queued itself to
  // `station` with `function` at `reg`. The command queue holds at most one
  // such request at a time, so the first end that matches is its end. Each
  // watcher is called once; a failing line ends none (the request stays
  // queued).
  void watch(uint8_t station, uint8_t function, uint16_t reg, Watcher watcher);
  int watching() const { return static_cast<int>(FWatches.size()); }

  // The link's end-of-request report.
  bool take(const RequestEnd& end);

 private:
  struct Job {
    uint32_t id = 0;
    LinkRequest request;
    RequestOptions options;
    Done done;
    uint32_t ticket = 0;          // of the try now in the link; each try has its own
    int tries = 0;                // tries that ended (went out and came to an outcome)
    int failures = 0;             // of them, the ones that may be tried again
    bool waitingForRoom = false;  // the command queue was full: queued when a request ends
  };
  struct Watch {
    uint8_t station;
    uint8_t function;
    uint16_t reg;
    Watcher watcher;
  };

  void takeOwn(Job& job, const RequestEnd& end);
  bool takeWatched(const RequestEnd& end);
  void startHead();
  void queueTry(Job& job);
  void withdraw(const Job& job);
  void retryOrFail(Job& job, LinkOutcome outcome, const QString& error, const QString& said);
  void finishHead(LinkResult result);
  void failAll(LinkOutcome outcome, const QString& error);
  void deliver(Done done, LinkResult result);
  void deliverDeferred();
  QString portFailureText() const;
  // The same in the link's words: the try that was out lost with the port, or the port's failure.
  QString portFailureWords(bool inFlight) const;
  int deadlineMs(const Job& job) const;

  TDevList& FLink;
  std::deque<Job> FJobs;  // the head is in progress while FActive
  bool FActive = false;
  uint32_t FNextId = 0;
  uint32_t FNextTicket = 0;
  int FInSubmit = 0;
  std::vector<std::pair<Done, LinkResult>> FDeferred;
  std::vector<Watch> FWatches;
  QTimer FDeadline;
  QObject FGuard;  // ends deferred deliveries with the engine
};

}  // namespace kelvara
