// TDevList: the list of drives and the polling scheduler of the one serial
// line. A 10 ms tick sends the next request once the send period has passed
// (declaring the previous one lost if it was not answered); received bytes
// are assembled, CRC-checked, matched to the request by order and handed to
// the answering drive and the receive events.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "link/CommLayer.h"
#include "link/FrameWords.h"
#include "link/WholeFile.h"

namespace kelvara {

class TDeviceClass;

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
};

// What the last frame written asked for: the link advances exactly this
// once the answer, the drive's refusal or the timeout is in.
enum class InFlight { Nothing, Command, Cyclic, Hand };

// How a request of the command queue ended.
enum class CommandEnd {
  Answered,  // its answer came, with a correct CRC
  Refused,   // the drive answered with an exception (function | 0x80)
  BadCrc,    // a write's answer failed its CRC check; the write is not repeated
  Lost,      // no answer came (the period ended, or a hand frame took the line)
};

class TDevList {
 public:
  using SendEvent = std::function<void(const std::array<uint8_t, 256>& sendBuffer)>;
  using ReceiveEvent = std::function<void(TDeviceClass* device, uint16_t reg)>;
  using PlainEvent = std::function<void()>;
  using TraceEvent = std::function<void(TraceKind kind, const uint8_t* bytes, int count)>;
  using CommandEndEvent =
      std::function<bool(const CommandItem& item, CommandEnd end, const uint8_t* answer, int length)>;
  using ExchangeEvent = std::function<void(uint32_t ticket, TraceKind kind, const uint8_t* bytes, int count)>;

  static constexpr int kTickMs = 10;

  // Loads the drives from `deviceFile` (the device list file) when given;
  // saveDeviceFile() writes it back when SaveData() is set. Destruction
  // writes nothing. The file's messages are in English unless `english` is
  // false.
  explicit TDevList(CommLayer& comm, const QString& deviceFile = QString(), bool english = true);
  ~TDevList();
  TDevList(const TDevList&) = delete;
  TDevList& operator=(const TDevList&) = delete;

  // One 10 ms step; the timer calls it, tests call it directly.
  void tick();
  // The link's clock in milliseconds, for what paces itself beside the
  // link (read-all's turns for the polling, a recording's sample
  // interval): real time, or the stepped clock.
  int64_t nowMs() const;
  // A test that steps time itself: the 10 ms timer stays off, nowMs() reads
  // `clock`, and the test calls tick() every 10 ms while TimeEnable(). An
  // empty clock gives the link its timer and real time back.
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
  FrameWords words() const { return FrameWords(*FNames, FEnglish); }
  // The last problem of a request or of the port the link reported (or
  // showed in the monitor), with its words: what a requester tells when its
  // request failed. Late and stray bytes on the line are not among them.
  const LinkReport& lastReport() const { return FLastReport; }
  // The last frame written, whole.
  Bytes lastSent() const { return FSent; }

  // --- properties ---
  uint16_t SendMs() const { return FSendMs; }
  void setSendMs(uint16_t ms) { FSendMs = ms; }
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
  uint32_t inFlightTicket() const { return FInFlight == InFlight::Nothing ? 0 : FInFlightTicket; }
  // After a timeout the line settles for one send period: whatever arrives
  // then is a late answer and is dropped, and nothing is sent.
  bool settling() const { return FSettling; }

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
  // Takes ownership of a new drive at the end of the list.
  TDeviceClass* AddDevice(std::unique_ptr<TDeviceClass> device);
  int DeviceCount() const { return static_cast<int>(FDeviceDatas.size()); }
  TDeviceClass* Device(int index) const;
  // Seconds from the second-counter value wTime to now (16-bit wrap).
  uint16_t GetIntervalSecond(uint16_t wTime) const;

  // --- events; each has one subscriber, assigning replaces it ---
  SendEvent OnSendEvent;
  ReceiveEvent OnReceiveMainEvent;
  ReceiveEvent OnReceiveEvent;
  PlainEvent OnOutTimeEvent;
  PlainEvent OnOutTimeMainEvent;
  TraceEvent OnTrace;
  // A request of the command queue has ended (one of the program's own: the
  // request engine's end through OnExchange), once per request, after its
  // answer reached the drive's values and the receive events; `answer`
  // holds the drive's frame (none when lost). A requester waits for this
  // instead of blocking. The handler returns true when the requester tells
  // the user itself: a refusal then stays out of the message list, and its
  // period ends without counting a timeout (the next request still waits
  // for the period's end).
  CommandEndEvent OnCommandEnd;
  // The same outcomes for the request engine, with the ticket of the request
  // they concern (0: one of the program's own items). LineFailure concerns
  // the whole line, whatever the ticket.
  ExchangeEvent OnExchange;
  // The port failed while open (adapter pulled out) and closed itself.
  std::function<void(const QString& reason)> OnPortFailure;
  // Shows a line in the serial monitor panel, with its words; returns false
  // when the panel is hidden (the caller then uses the message list instead).
  std::function<bool(const QString& line, const QString& words)> OnMonitorLine;

  CommLayer& comm() { return FComm; }

 private:
  struct BusyScope;
  void runTimer();  // the timer runs while enabled and nobody steps the time
  bool sendFrame(const uint8_t* bytes, int length, InFlight what, uint32_t ticket);
  bool sendHand(const std::vector<uint8_t>& frame, uint32_t ticket);
  void sendIfFree();
  // Takes what the assembled bytes hold for the request in flight.
  void takeAssembled();
  void dispatch(int length);
  void takeException(int length);
  // Whether the frame at the start of the receive buffer answers the request
  // in flight: same station, same function (or its exception), the count a
  // read asked for, the echo of a write.
  bool answersRequestInFlight(int length) const;
  // Moves on past the request in flight: the command queue's head or the
  // cyclic cursor; nothing for a hand frame. Afterwards nothing is in flight.
  // Returns the command-queue item it retired, if any.
  std::optional<CommandItem> advanceInFlight();
  // Raises OnCommandEnd; true when the requester tells the user itself.
  bool commandEnded(const std::optional<CommandItem>& item, CommandEnd end, const uint8_t* answer = nullptr,
                    int length = 0);
  void advanceCyclicCursor();
  void stampValues();
  void startSettling();
  void dropLate(int count);
  void skipNoise(int count);
  void reportUnexpected(int length);
  void trace(TraceKind kind, const uint8_t* bytes, int count);
  void report(const LinkReport& r, bool toList = true);

  CommLayer& FComm;
  QString FDeviceFile;
  bool FEnglish = true;
  UnreadFile FUnreadFile;  // a device file not read whole: kept as it is
  std::vector<std::unique_ptr<TDeviceClass>> FDeviceDatas;
  TDeviceClass* DevRec = nullptr;  // last drive found by a lookup; not owned
  QTimer TimerInt;
  QElapsedTimer FStarted;                  // real time since creation
  std::function<int64_t()> FSteppedClock;  // set: a test steps the time
  bool FTimeEnable = true;                 // ticks run (by the timer or the stepper)
  int FTimerTag = 0;                       // counts ticks 0..99 for the second counter
  uint16_t w_SendMs = 0;
  uint16_t FSendMs = 0;
  uint16_t IdleCount = 0;
  bool FFaseSend = false;
  bool FSaveData = false;
  bool FDeletedDevice = false;  // the user deleted a drive in this run
  InFlight FInFlight = InFlight::Nothing;
  CommandItem FInFlightItem;        // the command-queue item in flight, to retire only it
  uint32_t FInFlightTicket = 0;     // the engine's ticket of the last frame sent; 0 for the program's own
  std::vector<uint8_t> FHandFrame;  // the engine's hand frame waiting for its turn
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
  std::vector<uint8_t> FSent;  // the last frame written, whole
  std::vector<uint8_t> FCame;  // bytes that came while it was in flight
  LinkReport FLastReport;
};

}  // namespace kelvara
