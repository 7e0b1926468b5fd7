// TDevList: the list of drives and the polling scheduler of the one serial
// line. Each period (the send period after a request, or the settling after
// a lost one) ends exactly at its deadline, by a single-shot timer on the
// link's clock: the next request leaves then (the previous one declared lost
// if it was not answered). A 10 ms tick keeps the second counter and sends
// what was queued while the line stood idle. Received bytes
// are assembled, checked by the line's framing, matched to the request in
// flight, decoded once (answer()) and handed to the answering drive and the
// receive events.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "device/DeviceListFile.h"
#include "link/CommLayer.h"
#include "link/DriveStops.h"
#include "link/Exchange.h"
#include "link/FrameWords.h"
#include "link/WholeFile.h"

namespace kelvara {

class TDeviceClass;
class ReceiveLease;
struct DriveStateChange;

// What the link did with the bytes of one exchange; a diagnostic hook beside
// the receive events, which only fire for known drives. It is raised after
// the queues have advanced, so a handler may queue a request again.
enum class TraceKind {
  Frame,        // the answer to the request in flight, with a correct CRC
  Exception,    // the drive refused the request in flight (function | 0x80)
  CrcError,     // an answer was taken and failed its CRC check
  NotAFrame,    // bytes that answer nothing in flight were discarded
  Timeout,      // the send period ended without an answer
  LineFailure,  // the port failed, or a write could not be started
  Dropped,      // bytes dropped as they came: another exchange's answer, no frame of a framed line
};

class TDevList {
 public:
  using SendEvent = std::function<void(const std::array<uint8_t, 256>& sendBuffer)>;
  using ReceiveEvent = std::function<void(TDeviceClass* device, uint16_t reg)>;
  using PlainEvent = std::function<void()>;
  using TraceEvent = std::function<void(TraceKind kind, const uint8_t* bytes, int count)>;
  using CommandEndEvent = std::function<bool(const RequestEnd& end)>;

  static constexpr int kTickMs = 10;

  // Loads the drives from `deviceFile` (the device list file) when given;
  // saveDeviceFile() writes it back when SaveData() is set. Destruction
  // writes nothing. The file's messages are in English unless `english` is
  // false.
  explicit TDevList(CommLayer& comm, const QString& deviceFile = QString(), bool english = true);
  ~TDevList();
  TDevList(const TDevList&) = delete;
  TDevList& operator=(const TDevList&) = delete;

  // One 10 ms step; the timer calls it, tests call it directly. A test
  // that only ticks counts the periods in these steps; where the deadlines
  // are served (the link's own timers, or a test that calls
  // reachDeadline()) the clock says when a period has ended.
  void tick();
  // When the running period ends, on nowMs()'s clock: the link's own
  // single-shot timer fires then; a test that steps the time calls
  // reachDeadline() then. -1 while no period runs or the timer is off.
  int64_t deadlineMs() const;
  // The period's deadline has come: ends it as the tick would (a timeout,
  // the end of the settling, the next request). Does nothing before it.
  void reachDeadline();
  // The link's clock in milliseconds, for what paces itself beside the
  // link (read-all's turns for the polling, a recording's sample
  // interval): real time, or the stepped clock.
  int64_t nowMs() const;
  // A test that steps time itself: the 10 ms timer and the deadline timer
  // stay off, nowMs() reads `clock`, and the test calls tick() every 10 ms
  // and reachDeadline() at deadlineMs() while TimeEnable(). An empty clock
  // gives the link its timers and real time back.
  void setSteppedClock(std::function<int64_t()> clock);
  // Sends the next request now; false when nothing was sent.
  bool sendCmd();
  // Handles a request that was not answered within the send period.
  void outTimePro();
  // The data-arrived handler of the serial port.
  void ReceiveData(const uint8_t* data, uint16_t count);
  // Writes a frame typed by hand, whole, as the request in flight; its
  // answer advances no queue. The send buffer keeps its head (up to 18
  // bytes: station, function, register, count), which is all an answer is
  // matched by.
  bool sendHandFrame(const std::vector<uint8_t>& frame);
  // A hand frame of the request engine, sent by the scheduler when its turn
  // comes (before the command queue), once, as the request in flight. False
  // when one is already waiting.
  bool queueHandFrame(const std::vector<uint8_t>& frame, uint32_t ticket);
  // Takes the waiting hand frame with this ticket back; false when it has
  // gone out (or was never queued).
  bool withdrawHandFrame(uint32_t ticket);
  // Takes a single-register item of the program's own (no ticket) out of
  // the command queue before it went out; false when it is not waiting
  // there (in flight, gone, or never queued). A stop is never taken back.
  bool withdrawCommand(uint8_t station, uint8_t function, uint16_t reg, uint16_t value);

  // --- stops (DriveStops.h) ---
  // A drive's stop (CommLayer::QueueStop comes here): every write to its
  // register that has not left yet is withdrawn (its requester told
  // CommandEnd::Withdrawn), and the stop goes first in line, behind the
  // request in flight and the stops already waiting, as soon as the line is
  // free. Never refused; kept while the line is down. It goes out again
  // until the drive echoes it or reports itself stopped, unless the user
  // gives the drive another command meanwhile.
  void queueStop(const CommandItem& stop);
  // How far the drive's stop has come; None when none is owed.
  StopPhase stopPhase(uint8_t station) const;
  // The drive's stop, or none.
  const OwedStop* owedStop(uint8_t station) const;
  // Nothing more is owed the drive (it left the list): a stop already in
  // the queue still goes out once.
  void forgetStop(uint8_t station);
  // Asks for the next request to leave as soon as the line is free instead
  // of at the next period: at once when nothing is in flight, the line is not
  // settling and either the last answer was accepted or a period has passed
  // since the last send; else at the first such moment after a tick or a
  // delivery. Called from a handler of the link's events, it waits until the
  // link has finished with that event. Nothing is sent while the timer is
  // off.
  void sendSoon();
  // The owner has let the line rest as long as it needs (kelvara-cli after
  // opening the port): the settling ends now, as if a whole period had
  // passed, and the next request may leave at once.
  void lineRested();
  // Whether the port had finished the previous write when the last frame
  // was handed to it.
  bool portIdleBeforeLastSend() const { return FIdleBeforeSend; }

  // --- problems in words ---
  // Where the words of the link's messages take drive and parameter names
  // from (none: the drives' value lists and codes); not owned.
  void setFrameNames(const FrameNames* names) { FNames = names ? names : &FOwnNames; }
  const FrameNames& frameNames() const { return *FNames; }
  // In the language chosen, with the advice of the kind of line the port is.
  FrameWords words() const;
  // The language of the words from now on (kelvara-cli's report follows
  // the installation's).
  void setEnglish(bool english) { FEnglish = english; }
  // The last problem of a request or of the port the link reported (or
  // showed in the monitor), with its words: what a requester tells when its
  // request failed. Late and stray bytes on the line are not among them.
  const LinkReport& lastReport() const { return FLastReport; }
  // The last frame written, whole.
  Bytes lastSent() const { return FAnswer.request.wire; }
  // What the port said last of the bytes it dropped (TraceKind::Dropped).
  const QString& lastDropWords() const { return FLastDropWords; }

  // --- a line that is being brought back ---
  // The owner (PortKeeper) opens a failed port again by itself: meanwhile a
  // closed port is its to say, once a try, not the link's each period.
  void setLineKept(bool kept);
  bool lineKept() const { return FLineKept; }
  // The port failed while the request in flight waited (said as such).
  bool lostWithLine() const { return FLostWithLine; }

  // --- properties ---
  uint16_t SendMs() const { return FSendMs; }
  // A change applies to the running period at once: its deadline moves.
  void setSendMs(uint16_t ms);
  bool FaseSend() const { return FFaseSend; }
  void setFaseSend(bool on) { FFaseSend = on; }
  bool TimeEnable() const;
  void setTimeEnable(bool on);
  bool SaveData() const { return FSaveData; }
  void setSaveData(bool on) { FSaveData = on; }
  uint16_t idleCount() const { return IdleCount; }
  InFlight inFlight() const { return FInFlight; }
  // The request engine's ticket of the request in flight; 0 when nothing is
  // in flight or it is one of the program's own.
  uint32_t inFlightTicket() const { return FInFlight == InFlight::Nothing ? 0 : FAnswer.request.ticket; }
  // The last request written, decoded (valid until the next one leaves):
  // what a timeout handler reports as lost.
  const SentRequest& request() const { return FAnswer.request; }
  // The answer being handed on, decoded once: station, function, the
  // register it answers, the words read or the write's echo, or the drive's
  // exception, with the request it answers. Valid during the receive events
  // and OnCommandEnd; the buffers are the link's own.
  const LinkAnswer& answer() const { return FAnswer; }
  // After a timeout the line settles: whatever arrives then is a late
  // answer and is dropped, and nothing is sent. It settles for one send
  // period, or, once late answers were seen, until the latest of them
  // would have come (plus a period) after the request that timed out.
  bool settling() const { return FSettling; }

  // --- late answers: what the line taught ---
  // An RTU answer names no request: one that comes after its request's
  // timeout looks just like the answer to the next read of the same
  // length. The link learns how late answers come and rests that long
  // after a timeout; what it cannot rule out it counts as a doubt.
  // The longest a late answer came after its request was sent (0: none
  // seen yet), in ms.
  int lateMs() const { return FLateMs; }
  // How long the line rests after a timeout now, in ms.
  int settleMs() const;
  // Late bytes that no lost request explains, or that came after an
  // answer was taken while a lost request's answer was still owed: an
  // answer taken since may have been another request's. Only grows.
  uint32_t doubts() const { return FDoubts; }
  // The moment (nowMs) by which an answer still owed would have come, as
  // far as the line has shown: whoever must be sure of what it read waits
  // until then with the line quiet, and looks at doubts().
  int64_t quietUntil() const;
  // The owner waited for quietUntil(): the answers of lost requests will
  // not come now.
  void forgetLosses();
  // Nothing on the line so far that a request of this link does not
  // explain: no request lost, no late, stray or noise bytes, no doubt. An
  // answer taken on such a line owes nothing more than the line's quiet.
  bool lineClean() const;
  // Bytes dropped as late so far (while settling or with nothing asked).
  uint32_t lateBytes() const { return FLateBytes; }
  // The last answer taken: how long after its request left it was whole
  // (ms, -1 before any), and the bytes of request and answer on the wire.
  struct ExchangeTime {
    int64_t ms = -1;
    int requestBytes = 0;
    int answerBytes = 0;
  };
  ExchangeTime lastExchange() const { return FLastExchange; }

  // --- drives on the line (the device list) ---
  // Appends the drives of the file, up to the first fault (with a "GetJSON"
  // message). A file that exists but was not read whole is remembered and
  // never written over: writing it would lose the drives after the fault.
  void LoadDevFromJSON(const QString& aFileName);
  // Writes the drives to the file; an empty list leaves it as it is. False
  // with `error` set (and a "SaveJSON" message) when the write failed, or
  // when the file was not read whole and is therefore kept as it was.
  bool SaveDevToJSON(const QString& aFileName, QString* error = nullptr);
  // The close step: saves the device file when SaveData() is set, and then
  // clears it. True when there was nothing to save or it was saved; false
  // with `error` set as SaveDevToJSON does (SaveData() stays set).
  bool saveDeviceFile(QString* error = nullptr);
  // False when the device file exists but could not be read whole; a missing
  // file counts as an empty list, read whole.
  bool deviceFileReadWhole() const { return !FUnreadFile.isSet(); }
  // First drive with this station, or none. The last drive looked at is
  // remembered and tried first next time.
  TDeviceClass* GetDeviceInd(int h);
  TDeviceClass* GetDeviceInd(const QString& DName);
  // The drive after the one with station h; the first one after the last
  // drive or for an unknown station; none for an empty list.
  TDeviceClass* GetNext(int h);
  bool DeleDeviceInd(uint8_t DevID);
  // Hands a drive over to another line's list: it leaves this one without
  // counting as deleted. None when it is not in this list.
  std::unique_ptr<TDeviceClass> TakeDevice(const TDeviceClass* device);
  // The lists of the installation's further lines: their drives are written
  // into this list's device file after its own, and a change in any of them
  // (SaveData(), a deletion) makes saveDeviceFile() write. Not owned.
  void setFellowLists(std::vector<TDevList*> fellows) { FFellows = std::move(fellows); }
  // Takes ownership of a new drive at the end of the list.
  TDeviceClass* AddDevice(std::unique_ptr<TDeviceClass> device);
  int DeviceCount() const { return static_cast<int>(FDeviceDatas.size()); }
  TDeviceClass* Device(int index) const;
  // Seconds from the second-counter value wTime to now (16-bit wrap).
  uint16_t GetIntervalSecond(uint16_t wTime) const;

  // --- events; each has one subscriber, assigning replaces it ---
  SendEvent OnSendEvent;
  ReceiveEvent OnReceiveMainEvent;
  // The two borrowed events. A tool window borrows them with a
  // ReceiveLease (ReceiveLease.h), which gives them back when it goes.
  ReceiveEvent OnReceiveEvent;
  PlainEvent OnOutTimeEvent;
  PlainEvent OnOutTimeMainEvent;
  TraceEvent OnTrace;
  // The end-of-request report: raised once for every request of the
  // command queue (the program's own and the request engine's) and every
  // hand frame of the engine, after its answer reached the drive's values
  // and the receive events; also when the line fails (LineFailed). The
  // session's RequestEngine holds it and tells each requester. The handler
  // returns true when the requester tells the user itself: a refusal then
  // stays out of the message list, and its period ends without counting a
  // timeout (the next request still waits for the period's end).
  CommandEndEvent OnCommandEnd;
  // A write (function 0x06 or 0x10) of the command queue is about to
  // leave: returning false holds it back (nothing else is sent) and it is
  // offered again at the next tick. The journal records the write here
  // before its frame goes out.
  std::function<bool(const SentRequest& request)> OnWriteLeaving;
  // The port failed while open (adapter pulled out) and closed itself.
  std::function<void(const QString& reason)> OnPortFailure;
  // Shows a line in the serial monitor panel, with its words; returns false
  // when the panel is hidden (the caller then uses the message list instead).
  std::function<bool(const QString& line, const QString& words)> OnMonitorLine;

  // Lookers at the polling: history and telemetry see every answer a
  // listed drive gave (after its value list took it) and every request
  // that went unanswered. They only look: nothing they do may send, and
  // several may watch at once. The returned number unwatches.
  // The drive's state as the link decided it after an answer (the one
  // place it is decided: every looker takes it from here, never from a
  // copy of its own), and each change of a stop's phase.
  // An answer that may be another request's comes with doubtful() set:
  // a looker takes no value, state or fault from it (the link decides no
  // state from it either). commChanged tells when a listed drive stops
  // answering (TDeviceClass::communicationLost, the panels' "No
  // communication") and when it answers again, once each.
  struct AnswerWatch {
    std::function<void(const TDeviceClass& device, const LinkAnswer& answer)> answered;
    std::function<void(const SentRequest& lost)> lost;
    std::function<void(const TDeviceClass& device, const DriveStateChange& change)> stateChanged = {};
    std::function<void(uint8_t station, StopPhase phase)> stopChanged = {};
    std::function<void(const TDeviceClass& device, bool answering)> commChanged = {};
    // The list is going away: its watches end with it, and nothing of it may
    // be touched any more.
    std::function<void()> gone = {};
  };
  int WatchAnswers(AnswerWatch watch);
  void UnwatchAnswers(int id);
  // What the link last told of the drive's answering (commChanged): none
  // before it answered or was found silent.
  std::optional<bool> answering(const TDeviceClass& device) const;
  // Answers set aside as doubtful so far.
  uint32_t doubtfulAnswers() const { return FDoubtfulAnswers; }

  CommLayer& comm() { return FComm; }

 private:
  friend class ReceiveLease;
  struct BusyScope;
  void runTimer();  // the timers run while enabled and nobody steps the time
  // The tick's work; `byTimer`: the link's own timer called it (real time).
  void step(bool byTimer);
  // Whether the running period has lasted `ms`: by the clock, or counted in
  // ticks where a test only ticks (no clock of its own, no timer).
  bool periodPassed(int ms) const;
  // How long the period that ends now was, in ms: what a lost request was
  // given.
  int periodRunMs() const;
  int periodMs() const { return FSettling && FSettleMs > 0 ? FSettleMs : FSendMs; }
  bool clockPaced() const { return FTimerPaced || FDeadlinesStepped; }
  void deadlineCame();
  // A period begins now: its deadline is armed.
  void startPeriod();
  void armDeadline();
  // The end of the period: a timeout or the end of the settling, and the
  // next request.
  void periodEnd();
  int64_t nowUs() const;
  bool sendFrame(const uint8_t* bytes, int length, SentRequest request);
  bool sendHand(const std::vector<uint8_t>& frame, uint32_t ticket);
  void sendIfFree();
  // Takes what the assembled bytes hold for the request in flight.
  void takeAssembled();
  // The frame at the start of the receive buffer, decoded into FAnswer, is
  // the answer to the request in flight.
  void dispatch(int length);
  void takeException(int length);
  // Counts a complete frame and ends the wait for it.
  void frameTaken(int length);
  void takeDamaged(int length);
  // Moves on past the request in flight: the command queue's head or the
  // cyclic cursor; nothing for a hand frame. Afterwards nothing is in flight.
  // True when a request somebody waits for ended: a command-queue item it
  // retired, or a hand frame of the request engine.
  bool advanceInFlight();
  // Raises OnCommandEnd for the request in flight; true when the requester
  // tells the user itself.
  bool commandEnded(bool ended, CommandEnd end, const LinkAnswer* answer = nullptr);
  void lineFailed();
  bool raiseCommandEnd(const RequestEnd& end);
  // The borrowed events go to the newest lease that handles each.
  void addLease(ReceiveLease* lease);
  void dropLease(ReceiveLease* lease);
  void installLeases();
  void advanceCyclicCursor();
  void stampValues();
  void startSettling();
  // Whether the answer decoded into FAnswer may be another request's.
  AnswerDoubt doubtOf(const LinkAnswer& answer) const;
  // A second has passed: a drive silent for too long is told as not
  // answering, once.
  void decideCommunication();
  void tellAnswering(const TDeviceClass& device, bool answering);
  void forgetAnswering(const TDeviceClass* device);
  // The clock doubts are timed by: the link's clock, or the ticks counted
  // where a test only ticks.
  int64_t doubtClockMs() const { return clockPaced() ? nowMs() : FTickedMs; }
  // `station`: the station of the bytes when they are one whole frame of
  // it, else -1 (whose they are is not known).
  void dropLate(int count, bool evidence = true, int station = -1);
  // Late bytes arrived: what they teach about the line.
  void noteLate(int station = -1);
  void pruneLosses();
  int64_t lossMemoryMs() const;
  // A write of the request engine that timed out: its end waits for the
  // settling, in which its echo may still come (the drive did carry it out).
  void holdLostWrite();
  bool takeLateEcho(const uint8_t* data, uint16_t count);
  // The lost write's echo came late: its requester learns it was answered.
  void echoCame(uint8_t station, uint8_t function, uint16_t value, const std::vector<uint8_t>& frame);
  // A whole frame of another exchange (a framing that numbers them).
  void lateFrame(const std::vector<uint8_t>& frame, int transaction);
  // Bytes that came while the request in flight waited, for its words.
  void noteCame(const uint8_t* data, int count);
  void releaseLostWrite();
  void skipNoise(int count);
  void reportUnexpected(int length);
  void trace(TraceKind kind, const uint8_t* bytes, int count);
  void report(const LinkReport& r, bool toList = true);
  void portFailed(const QString& why);
  void loseWithLine();
  void portDropped(SerialPort::Dropped kind, const uint8_t* bytes, int count);
  // Stops: where one goes in the queue, and what the link keeps of each.
  void placeStop(const CommandItem& stop);
  void commandGiven(uint8_t station);
  void stopLeft(uint8_t station);
  void stopEnded(uint8_t station, CommandEnd end);
  // The drive answered a request other than its stop: it hears the line,
  // and it may report itself stopped.
  void stopHeard(const TDeviceClass& device);
  void serveStops();
  void requeueStop(uint8_t station, OwedStop& stop);
  bool stopWaiting(uint8_t station) const;  // queued, not yet sent
  bool stopInFlight(uint8_t station) const;
  // Takes the drive's stops out of the queue (confirmed meanwhile).
  void withdrawStops(uint8_t station);
  void tellStop(uint8_t station);
  void tellStops();
  bool lineUp() const { return FComm.isPortOpen() && !FLineKept; }
  // The time stops are repeated by: the link's clock, or the ticks counted
  // where a test only ticks.
  int64_t stopClockMs() const { return clockPaced() ? nowMs() : FTickedMs; }

  CommLayer& FComm;
  QString FDeviceFile;
  bool FEnglish = true;
  UnreadFile FUnreadFile;  // a device file not read whole: kept as it is
  // The file's order of "Name" and "Data", kept when it is written back.
  DeviceKeyOrder FKeyOrder = DeviceKeyOrder::NameFirst;
  std::vector<std::unique_ptr<TDeviceClass>> FDeviceDatas;
  TDeviceClass* DevRec = nullptr;  // last drive found by a lookup; not owned
  QTimer TimerInt;
  QTimer FDeadlineTimer;                   // single-shot, at the running period's deadline
  QElapsedTimer FStarted;                  // real time since creation
  std::function<int64_t()> FSteppedClock;  // set: a test steps the time
  bool FTimeEnable = true;                 // ticks run (by the timer or the stepper)
  int FTimerTag = 0;                       // counts ticks 0..99 for the second counter
  uint16_t w_SendMs = 0;                   // ticks since the period began, in ms
  int64_t FTickedMs = 0;                   // ticks since creation, in ms
  int64_t FPeriodFromUs = 0;               // nowUs() when the running period began
  bool FPeriodOpen = false;                // a period runs whose end has not been handled
  bool FTimerPaced = false;                // the last step came from the link's own timers
  bool FDeadlinesStepped = false;          // a test that steps the time calls reachDeadline()
  uint16_t FSendMs = 0;
  uint16_t IdleCount = 0;
  bool FFaseSend = false;
  bool FSaveData = false;
  bool FDeletedDevice = false;  // the user deleted a drive in this run
  std::vector<TDevList*> FFellows;
  InFlight FInFlight = InFlight::Nothing;
  CommandItem FInFlightItem;         // the command-queue item in flight, to retire only it
  LinkAnswer FAnswer;                // the last request sent and the answer being handed on
  uint16_t FTransaction = 0;         // the framing's number of the last exchange
  std::vector<uint8_t> FUnexpected;  // bytes that answered nothing while the request in flight waited
  std::vector<uint8_t> FHandFrame;   // the engine's hand frame waiting for its turn
  uint32_t FHandTicket = 0;
  bool FSendSoon = false;     // the next request leaves as soon as the line is free
  bool FAnswerTaken = false;  // the last frame sent got its answer; the line is free
  int FBusy = 0;              // inside a tick or a delivery
  bool FSettling = true;      // the first period lets the line settle, too
  bool FIdleBeforeSend = true;
  uint32_t FLateBytes = 0;   // dropped while settling or while nothing was asked
  uint32_t FNoiseBytes = 0;  // skipped before an answer
  LineNames FOwnNames{*this};
  const FrameNames* FNames = &FOwnNames;
  std::vector<uint8_t> FCame;  // bytes that came while the request in flight waited
  int64_t FSentAt = 0;         // nowMs() when the last frame went out
  // A lost request whose answer may still come: when it left, and what an
  // answer to it would look like.
  struct OpenLoss {
    int64_t at = 0;
    int64_t doubtAt = 0;  // doubtClockMs() when it was found lost
    uint8_t station = 0;
    uint8_t function = 0;
    uint16_t reg = 0;
    uint16_t value = 0;
    bool namesHead = false;
    bool spent = false;  // an answer was already set aside in its name
  };
  std::deque<OpenLoss> FOpenLosses;
  bool FAnsweredSinceLoss = false;  // an answer was taken while one of them was open
  int FLateMs = 0;
  uint32_t FDoubts = 0;
  // doubtClockMs() until which every answer is doubtful (bytes of no known
  // station came), and until which a station's answers are (a whole frame
  // of it came that no request explains).
  int64_t FDoubtUntil = 0;
  std::map<uint8_t, int64_t> FDoubtUntilOf;
  uint32_t FDoubtfulAnswers = 0;
  // What was last told of each listed drive's answering (commChanged).
  std::vector<std::pair<const TDeviceClass*, bool>> FAnswering;
  int64_t FQuietUntil = 0;
  int64_t FLastLateAt = 0;
  bool FEverLost = false;  // a request went unanswered in this link's life
  ExchangeTime FLastExchange;
  bool FLateSeen = false;
  int FSettleMs = 0;                      // of the settling now running; 0: one period
  std::optional<SentRequest> FLostWrite;  // held during the settling (holdLostWrite)
  std::vector<uint8_t> FLostWriteUnexpected;
  std::vector<uint8_t> FLateEchoBytes;
  TcpDrops FDrops;             // what the line dropped while it waited
  bool FLostWithLine = false;  // the port failed while it waited: said then, not as a timeout
  bool FLineKept = false;
  uint32_t FStaleAnswers = 0;  // answers of other exchanges dropped (a framing that numbers them)
  uint32_t FPortNoise = 0;     // bytes dropped as no frame of a framed line
  QString FLastDropWords;
  LinkReport FLastReport;
  // Borrowers of OnReceiveEvent/OnOutTimeEvent, oldest first, and what held
  // the events before the first of them.
  std::vector<ReceiveLease*> FLeases;
  std::vector<std::pair<int, AnswerWatch>> FWatches;
  std::map<uint8_t, OwedStop> FStops;  // by station
  int FNextWatch = 1;
  ReceiveEvent FPlainReceive;
  PlainEvent FPlainOutTime;
};

}  // namespace kelvara
