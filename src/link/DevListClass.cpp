#include "link/DevListClass.h"

#include <algorithm>
#include <exception>

#include "device/DeviceClass.h"
#include "device/DeviceListFile.h"
#include "link/Crc16.h"
#include "link/HexText.h"
#include "link/LineTiming.h"
#include "link/ProbeTag.h"
#include "link/ReceiveLease.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

QString failureText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return QString::fromUtf8(ex.what());
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

// A request of the engine's whose answer is its requester's alone (a bus
// scan's read, ProbeTag.h): no drive's values, no receive events, no
// timeout counted.
bool forNoDrive(const SentRequest& r) {
  return r.ticket != 0 && r.tag == kProbeTag;
}

// Pieces of one late answer come close together: they are one arrival.
constexpr int64_t kSameArrivalMs = 5;
// Lost requests kept for learning how late answers come.
constexpr size_t kMostLossesKept = 64;
// Room for a hand frame as it goes out: the longest typed, and a header.
constexpr int kMaxHandWire = 256 + 8;

// The name of the message about an answer to the request in flight: its
// head (station, function, register, count or value). The send buffer
// holds it in front on an RTU line; behind a header elsewhere.
QString unexpectedSource(const CommLayer& comm, const SentRequest& r) {
  if (!comm.framing().numbersExchanges()) return MessageSource::UnexpectedAnswer(comm.builtFrame().data());
  const uint8_t head[6] = {r.station,
                           r.function,
                           static_cast<uint8_t>(r.reg >> 8),
                           static_cast<uint8_t>(r.reg & 0xFF),
                           static_cast<uint8_t>(r.value >> 8),
                           static_cast<uint8_t>(r.value & 0xFF)};
  return MessageSource::UnexpectedAnswer(head);
}

template <typename Event, typename... Args>
void raise(const Event& event, Args&&... args) {
  // A handler may replace or detach its own event; call a copy.
  if (!event) return;
  Event copy = event;
  copy(std::forward<Args>(args)...);
}

}  // namespace

// While the link works on a tick or a delivery, the handlers of its events
// run in the middle of that work: a request to send soon waits until the
// work is done and is served on the way out.
struct TDevList::BusyScope {
  explicit BusyScope(TDevList& link) : L(link) { ++L.FBusy; }
  ~BusyScope() {
    if (--L.FBusy == 0) L.sendIfFree();
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  TDevList& L;
};

TDevList::TDevList(CommLayer& comm, const QString& deviceFile, bool english)
    : FComm(comm), FDeviceFile(deviceFile), FEnglish(english) {
  if (!FDeviceFile.isEmpty()) LoadDevFromJSON(FDeviceFile);
  TimerInt.setInterval(kTickMs);
  TimerInt.setTimerType(Qt::PreciseTimer);
  QObject::connect(&TimerInt, &QTimer::timeout, &TimerInt, [this] { step(true); });
  FDeadlineTimer.setSingleShot(true);
  FDeadlineTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FDeadlineTimer, &QTimer::timeout, &FDeadlineTimer, [this] {
    FTimerPaced = true;
    deadlineCame();
  });
  FComm.receiveHandler = [this](const uint8_t* d, uint16_t n) { ReceiveData(d, n); };
  FComm.portFailureHandler = [this](const QString& why) { portFailed(why); };
  FComm.droppedHandler = [this](SerialPort::Dropped kind, const uint8_t* d, int n) { portDropped(kind, d, n); };
  FComm.stopHandler = [this](const CommandItem& stop) { queueStop(stop); };
  FComm.commandHandler = [this](uint8_t station) { commandGiven(station); };
  // Nothing has been sent: no period may end in a timeout until something
  // is. The first period lets the line settle instead (FSettling), so bytes
  // left on it from before are not taken for an answer.
  FComm.recvBuf[CommLayer::kAwaitingFlag] = 0;
  FComm.recvBuf[CommLayer::kAssembledCount] = 0;
  FStarted.start();
  FPeriodOpen = true;
  runTimer();
}

TDevList::~TDevList() {
  TimerInt.stop();
  FDeadlineTimer.stop();
  // Windows outlive the link at close: their leases have nothing to give back.
  for (ReceiveLease* lease : FLeases) lease->FLink = nullptr;
  FComm.receiveHandler = nullptr;
  FComm.portFailureHandler = nullptr;
  FComm.droppedHandler = nullptr;
  FComm.stopHandler = nullptr;
  FComm.commandHandler = nullptr;
  // Lookers that outlive the list learn it is gone, so that none of them
  // unwatches it (or mistakes a list made later at the same address for it).
  for (const auto& [id, watch] : std::exchange(FWatches, {})) raise(watch.gone);
  // The device file is written by the explicit close step (saveDeviceFile),
  // where a failure can still be told; never from here.
}

FrameWords TDevList::words() const {
  return FrameWords(*FNames, FEnglish, LineKindOf(FComm.serialSettings.portName));
}

void TDevList::portFailed(const QString& why) {
  const SerialPort* port = FComm.port();
  const QString said = port ? port->errorWords(FEnglish) : PortErrorWords(why, FEnglish);
  // A try of the keeper's that failed is the keeper's to say, with its tries.
  if (!FLineKept) report({LinkProblem::PortFailed, 0, MessageSource::Port, why, words().portFailed(said), kShowError});
  loseWithLine();
  lineFailed();
  raise(OnPortFailure, why);
}

void TDevList::loseWithLine() {
  // The request waiting for its answer is lost with the port, not by a
  // timeout: said now, and its period ends without one when the port is
  // back.
  if (FInFlight == InFlight::Nothing || FLostWithLine) return;
  FLostWithLine = true;
  report({LinkProblem::Lost, FAnswer.request.station, MessageSource::Timeout,
          BytesToHexSpaced(FAnswer.request.wire.data(), FAnswer.request.wire.size()),
          words().lostWithLine(FAnswer.request.wire), kShowLine});
}

void TDevList::portDropped(SerialPort::Dropped kind, const uint8_t* bytes, int count) {
  if (count <= 0) return;
  const Bytes b(bytes, static_cast<size_t>(count));
  const bool waiting = FInFlight != InFlight::Nothing && !FSettling;
  if (kind == SerialPort::Dropped::LateAnswer) {
    ++FStaleAnswers;
    if (waiting) ++FDrops.staleAnswers;
    FLastDropWords = words().staleAnswers(FStaleAnswers);
    report({LinkProblem::LateBytes, 0, MessageSource::LateBytes,
            QStringLiteral("late answers: %1 dropped").arg(FStaleAnswers), FLastDropWords, kShowLine});
  } else {
    FPortNoise += static_cast<uint32_t>(count);
    if (waiting) {
      FDrops.noiseBytes += count;
      const size_t room = 64 - std::min<size_t>(64, FDrops.shown.size());
      FDrops.shown.insert(FDrops.shown.end(), b.begin(),
                          b.begin() + static_cast<std::ptrdiff_t>(std::min(room, b.size())));
    }
    FLastDropWords = words().tcpNoise(FPortNoise, b);
    report({LinkProblem::Noise, 0, MessageSource::Noise, QStringLiteral("line noise: %1 bytes dropped").arg(FPortNoise),
            FLastDropWords, kShowLine});
  }
  trace(TraceKind::Dropped, bytes, count);
}

bool TDevList::TimeEnable() const {
  return FTimeEnable;
}

void TDevList::setTimeEnable(bool on) {
  if (on == FTimeEnable) return;
  FTimeEnable = on;
  runTimer();
}

int64_t TDevList::nowMs() const {
  return FSteppedClock ? FSteppedClock() : FStarted.elapsed();
}

int64_t TDevList::nowUs() const {
  // Real time to the microsecond: a deadline rounded to the millisecond
  // could cut a period short by almost one.
  return FSteppedClock ? 1000 * FSteppedClock() : FStarted.nsecsElapsed() / 1000;
}

void TDevList::setSteppedClock(std::function<int64_t()> clock) {
  FSteppedClock = std::move(clock);
  // The running period has lasted, on the new clock, what the ticks counted.
  FPeriodFromUs = nowUs() - 1000 * int64_t{w_SendMs};
  runTimer();
}

void TDevList::runTimer() {
  if (FTimeEnable && !FSteppedClock)
    TimerInt.start();
  else
    TimerInt.stop();
  armDeadline();
}

void TDevList::setSendMs(uint16_t ms) {
  FSendMs = ms;
  armDeadline();
}

void TDevList::tick() {
  step(false);
}

void TDevList::step(bool byTimer) {
  BusyScope busy(*this);
  FTimerPaced = byTimer;
  if (FTimerTag > 98) {
    FTimerTag = 0;
    ++FComm.FCounters.second;
    decideCommunication();
  } else {
    ++FTimerTag;
  }
  w_SendMs = static_cast<uint16_t>(std::min(w_SendMs + kTickMs, 65535));
  FTickedMs += kTickMs;
  serveStops();
  // The deadline ends a running period exactly; the tick ends it only when
  // nothing else could (a test that counts ticks), and sends what was
  // queued while the line stood idle.
  if (!periodPassed(periodMs())) return;
  periodEnd();
}

bool TDevList::periodPassed(int ms) const {
  if (!clockPaced()) return w_SendMs >= ms;
  return nowUs() >= FPeriodFromUs + 1000 * int64_t{ms};
}

int TDevList::periodRunMs() const {
  // On a clock the period lasted its length: a timer that fired late under
  // load added nothing the request was given.
  return clockPaced() ? periodMs() : w_SendMs;
}

void TDevList::startPeriod() {
  w_SendMs = 0;
  FPeriodFromUs = nowUs();
  FPeriodOpen = true;
  armDeadline();
}

int64_t TDevList::deadlineMs() const {
  if (!FPeriodOpen || !FTimeEnable) return -1;
  // Rounded up: a stepped clock moves in whole milliseconds.
  return (FPeriodFromUs + 1000 * int64_t{periodMs()} + 999) / 1000;
}

void TDevList::armDeadline() {
  if (FSteppedClock || !FTimeEnable || !FPeriodOpen) {
    FDeadlineTimer.stop();
    return;
  }
  const int64_t leftUs = FPeriodFromUs + 1000 * int64_t{periodMs()} - nowUs();
  FDeadlineTimer.start(static_cast<int>(std::clamp<int64_t>((leftUs + 999) / 1000, 0, 60000)));
}

void TDevList::reachDeadline() {
  // Whoever steps the time serves the deadlines: the ticks no longer count
  // the periods.
  FDeadlinesStepped = true;
  deadlineCame();
}

void TDevList::deadlineCame() {
  BusyScope busy(*this);
  if (!FPeriodOpen || !FTimeEnable) return;
  if (!periodPassed(periodMs())) {
    armDeadline();  // a timer that fired a little early
    return;
  }
  periodEnd();
}

void TDevList::periodEnd() {
  FPeriodOpen = false;
  FDeadlineTimer.stop();
  if (FSettling) {
    FSettling = false;
    releaseLostWrite();
  } else if (FComm.awaitingResponse()) {
    outTimePro();
    if (FSettling) return;  // the next request waits for the line to settle
  }
  sendCmd();
}

bool TDevList::sendCmd() {
  if (!FComm.isPortOpen()) {
    // While the line is brought back by itself, its keeper says so.
    if (!FLineKept)
      report({LinkProblem::PortClosed, 0, MessageSource::Port, QStringLiteral("comm Connected fail"),
              words().portClosed(FComm.serialSettings.portName), kShowLine});
    loseWithLine();
    lineFailed();
    return false;
  }
  releaseLostWrite();
  // A request still waiting is given up: it went out once, and its answer,
  // should it come now, no longer matches what is in flight.
  commandEnded(advanceInFlight(), CommandEnd::Lost);
  // A stop goes before everything, a hand frame of the engine included.
  const bool stopFirst = !FComm.commandQueue.empty() && FComm.commandQueue.front().stop;
  if (!FHandFrame.empty() && !stopFirst) {
    // Goes out once, whatever becomes of it: the engine asks again if it must.
    const std::vector<uint8_t> frame = std::move(FHandFrame);
    const uint32_t ticket = FHandTicket;
    FHandFrame.clear();
    FHandTicket = 0;
    return sendHand(frame, ticket);
  }
  const CommandItem* item = nullptr;
  InFlight what = InFlight::Command;
  if (!FComm.commandQueue.empty()) {
    item = &FComm.commandQueue.front();
  } else {
    auto& cyclic = FComm.cyclicQueue;
    if (cyclic.empty()) return false;
    what = InFlight::Cyclic;
    if (FComm.cyclicCursor < 0 || FComm.cyclicCursor >= static_cast<int32_t>(cyclic.size())) FComm.cyclicCursor = 0;
    // Ends within (largest divisor) rounds: the round number eventually
    // becomes a multiple of every item's divisor.
    for (;;) {
      const CommandItem& c = cyclic[static_cast<size_t>(FComm.cyclicCursor)];
      if (c.tag() < kFirstSkippingTag || IdleCount % (c.tag() - 100) == 0) {
        item = &c;
        break;
      }
      advanceCyclicCursor();
    }
  }
  const uint16_t transaction = static_cast<uint16_t>(FTransaction + 1);
  FComm.BuildFrame(*item, transaction);
  const CommandItem chosen = *item;
  SentRequest request = RequestOf(chosen, what);
  request.transaction = transaction;
  if (what == InFlight::Command && OnWriteLeaving && (request.function == 0x06 || request.function == 0x10)) {
    bool go = true;
    try {
      go = OnWriteLeaving(request);
    } catch (...) {
    }
    if (!go) return false;
  }
  if (!sendFrame(FComm.sendBuf.data(), FComm.sendBuf[CommLayer::kSendLength], std::move(request))) return false;
  FTransaction = transaction;
  FInFlightItem = chosen;
  if (chosen.stop) stopLeft(chosen.station());
  return true;
}

bool TDevList::sendHandFrame(const std::vector<uint8_t>& frame) {
  if (frame.empty()) return false;
  BusyScope busy(*this);
  releaseLostWrite();
  commandEnded(advanceInFlight(), CommandEnd::Lost);
  return sendHand(frame, 0);
}

bool TDevList::sendHand(const std::vector<uint8_t>& frame, uint32_t ticket) {
  const Framing& framing = FComm.framing();
  // Goes out as the line frames a typed frame: as typed on RTU, with a
  // header of the next exchange where the framing has one.
  const auto transaction = static_cast<uint16_t>(FTransaction + 1);
  std::array<uint8_t, kMaxHandWire> wire{};
  const int n = framing.encodeHand(frame.data(), static_cast<int>(frame.size()), transaction, wire.data(),
                                   static_cast<int>(wire.size()));
  if (n == 0) {
    report({LinkProblem::WriteFailed, frame[0], MessageSource::Port,
            QStringLiteral("a hand frame of %1 bytes does not fit the line's frame").arg(frame.size()),
            words().writeFailed(FComm.serialSettings.portName, Bytes(frame.data(), frame.size())), kShowLine});
    return false;
  }
  const int head = std::min(n, static_cast<int>(CommLayer::kSendTag));
  std::copy(wire.begin(), wire.begin() + head, FComm.sendBuf.begin());
  FComm.sendBuf[CommLayer::kSendTag] = 0;
  FComm.sendBuf[CommLayer::kSendLength] = static_cast<uint8_t>(head);
  // What it asks for is what its own typed bytes say.
  SentRequest request;
  const Framing::Unit unit = framing.unwrapRequest(frame.data(), static_cast<int>(frame.size()));
  DecodeRequest(unit.station, unit.pdu, unit.pduLength, request);
  request.what = InFlight::Hand;
  request.ticket = ticket;
  request.transaction = transaction;
  if (!sendFrame(wire.data(), n, std::move(request))) return false;
  FTransaction = transaction;
  return true;
}

bool TDevList::queueHandFrame(const std::vector<uint8_t>& frame, uint32_t ticket) {
  if (frame.empty() || !FHandFrame.empty()) return false;
  FHandFrame = frame;
  FHandTicket = ticket;
  return true;
}

bool TDevList::withdrawHandFrame(uint32_t ticket) {
  if (FHandFrame.empty() || FHandTicket != ticket) return false;
  FHandFrame.clear();
  FHandTicket = 0;
  return true;
}

bool TDevList::withdrawCommand(uint8_t station, uint8_t function, uint16_t reg, uint16_t value) {
  auto& q = FComm.commandQueue;
  for (auto it = q.begin(); it != q.end(); ++it) {
    // The head in flight went out already: only its answer can end it.
    if (it == q.begin() && FInFlight == InFlight::Command) continue;
    if (it->stop || it->ticket != 0 || it->isWrite32() || it->station() != station || it->function() != function ||
        it->reg() != reg || (it->bytes[4] << 8 | it->bytes[5]) != value)
      continue;
    q.erase(it);
    return true;
  }
  return false;
}

void TDevList::sendSoon() {
  FSendSoon = true;
  sendIfFree();
}

// ---------------------------------------------------------------- stops

void TDevList::queueStop(const CommandItem& stop) {
  BusyScope busy(*this);
  const uint8_t station = stop.station();
  OwedStop& owed = FStops[station];
  // A stop given again is told again, whatever the last one came to.
  owed = OwedStop{};
  owed.reg = stop.reg();
  owed.value = static_cast<uint16_t>(stop.bytes[4] << 8 | stop.bytes[5]);
  owed.tag = stop.tag();
  placeStop(stop);
  tellStop(station);
  sendSoon();
}

void TDevList::placeStop(const CommandItem& stop) {
  for (const CommandItem& w : FComm.placeStop(stop, FInFlight == InFlight::Command)) {
    const SentRequest r = RequestOf(w, InFlight::Command);
    raiseCommandEnd({r, CommandEnd::Withdrawn, nullptr, {}});
  }
}

void TDevList::commandGiven(uint8_t station) {
  const auto it = FStops.find(station);
  if (it == FStops.end()) return;
  // A newer command of the user's: the stop is not repeated over it. One
  // still queued goes out first, as it was given first.
  it->second.superseded = true;
  if (!stopWaiting(station) && !stopInFlight(station)) FStops.erase(it);
  tellStop(station);
}

void TDevList::stopLeft(uint8_t station) {
  const auto it = FStops.find(station);
  if (it == FStops.end()) return;
  OwedStop& s = it->second;
  if (s.tries == 0) {
    // Only the drive's reports after this can tell that it stopped.
    if (const TDeviceClass* d = GetDeviceInd(station)) {
      s.stateReportsAtFirst = d->stateReports();
      s.runReportsAtFirst = d->runReports();
    }
    s.doubtsAtFirst = FDoubts;
  }
  ++s.tries;
  s.lastSentMs = stopClockMs();
  s.heardSinceTry = false;
  if (s.phase == StopPhase::Queued) s.phase = StopPhase::Sent;
  tellStop(station);
}

void TDevList::stopEnded(uint8_t station, CommandEnd end) {
  const auto it = FStops.find(station);
  // Forgotten, or an earlier stop of a drive given another since: the one
  // queued decides.
  if (it == FStops.end() || stopWaiting(station)) return;
  OwedStop& s = it->second;
  if (s.superseded) {
    FStops.erase(it);
    tellStop(station);
    return;
  }
  // Only the drive's echo confirms it: any other answer, a damaged one or
  // none leaves the drive's state unknown.
  s.phase = end == CommandEnd::Answered ? StopPhase::Confirmed : StopPhase::Unconfirmed;
  tellStop(station);
  if (s.repeatDue(stopClockMs()) && GetDeviceInd(station)) requeueStop(station, s);
}

void TDevList::stopHeard(const TDeviceClass& device) {
  const uint8_t station = device.DevID();
  const auto it = FStops.find(station);
  if (it == FStops.end() || FAnswer.request.stop) return;
  OwedStop& s = it->second;
  if (s.phase == StopPhase::Confirmed || s.superseded || s.tries == 0) return;
  s.heardSinceTry = true;
  // The drive says itself that its motor stands, in reports of state and
  // running value taken after the stop first left: confirmed, though its
  // echo was lost.
  if (FDoubts == s.doubtsAtFirst && device.stateReports() > s.stateReportsAtFirst &&
      device.runReports() > s.runReportsAtFirst && device.reportsStopped()) {
    withdrawStops(station);
    s.phase = StopPhase::Confirmed;
    tellStop(station);
  }
}

void TDevList::serveStops() {
  if (FStops.empty()) return;
  const int64_t now = stopClockMs();
  // Only to a drive still listed at that station: a repeat never reaches
  // a drive the user did not stop.
  for (auto& [station, s] : FStops)
    if (s.repeatDue(now) && !stopWaiting(station) && !stopInFlight(station) && GetDeviceInd(station))
      requeueStop(station, s);
}

void TDevList::requeueStop(uint8_t station, OwedStop& s) {
  CommandItem item = CommandItem::Single(station, 0x06, s.reg, s.value, s.tag);
  item.stop = true;
  placeStop(item);
  sendSoon();
}

bool TDevList::stopWaiting(uint8_t station) const {
  const auto& q = FComm.commandQueue;
  const bool frontOut = FInFlight == InFlight::Command;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (it == q.begin() && frontOut) continue;
    if (it->stop && it->station() == station) return true;
  }
  return false;
}

bool TDevList::stopInFlight(uint8_t station) const {
  return FInFlight == InFlight::Command && FAnswer.request.stop && FAnswer.request.station == station;
}

void TDevList::withdrawStops(uint8_t station) {
  auto& q = FComm.commandQueue;
  const bool frontOut = FInFlight == InFlight::Command;
  for (auto it = q.begin(); it != q.end();) {
    if ((it == q.begin() && frontOut) || !it->stop || it->station() != station) {
      ++it;
      continue;
    }
    const SentRequest r = RequestOf(*it, InFlight::Command);
    it = q.erase(it);
    raiseCommandEnd({r, CommandEnd::Withdrawn, nullptr, {}});
  }
}

StopPhase TDevList::stopPhase(uint8_t station) const {
  const auto it = FStops.find(station);
  if (it == FStops.end()) return StopPhase::None;
  const OwedStop& s = it->second;
  if (s.phase == StopPhase::Confirmed) return s.phase;
  if (s.superseded && !stopWaiting(station) && !stopInFlight(station)) return StopPhase::None;
  // Neither sent nor confirmed while the line is down: it leaves first when
  // the line is back.
  if (!lineUp()) return StopPhase::WaitingLine;
  return s.phase;
}

const OwedStop* TDevList::owedStop(uint8_t station) const {
  const auto it = FStops.find(station);
  return it == FStops.end() ? nullptr : &it->second;
}

void TDevList::forgetStop(uint8_t station) {
  if (FStops.erase(station) > 0) tellStop(station);
}

void TDevList::tellStop(uint8_t station) {
  const StopPhase phase = stopPhase(station);
  if (const auto it = FStops.find(station); it != FStops.end()) {
    if (it->second.told == phase) return;
    it->second.told = phase;
  }
  for (const auto& [id, watch] : std::vector(FWatches)) raise(watch.stopChanged, station, phase);
}

void TDevList::tellStops() {
  std::vector<uint8_t> stations;
  for (const auto& [station, s] : FStops) stations.push_back(station);
  for (const uint8_t station : stations) tellStop(station);
}

void TDevList::setLineKept(bool kept) {
  if (kept == FLineKept) return;
  FLineKept = kept;
  tellStops();
}

void TDevList::lineRested() {
  FSettling = false;
  w_SendMs = std::max(w_SendMs, FSendMs);
  // The period ends now: the next request may leave at once.
  FPeriodFromUs = std::min(FPeriodFromUs, nowUs() - 1000 * int64_t{FSendMs});
  FPeriodOpen = true;
  armDeadline();
}

void TDevList::sendIfFree() {
  if (!FSendSoon || FBusy > 0) return;
  if (FInFlight != InFlight::Nothing || FSettling || !TimeEnable() || !FComm.isPortOpen()) return;
  // After an accepted answer the line is free at once. After anything else
  // (a refusal, a broken answer) the rest of it may still be on the line:
  // the period that began with the last send runs out first.
  if (!FAnswerTaken && !periodPassed(FSendMs)) return;
  FSendSoon = false;
  // A handler that asks again from inside this send waits for the next tick
  // or delivery; a line that keeps failing cannot recurse here.
  ++FBusy;
  sendCmd();
  --FBusy;
}

bool TDevList::sendFrame(const uint8_t* bytes, int length, SentRequest request) {
  SerialPort* port = FComm.port();
  const bool idle = port && !port->writePending();
  // Bytes that reached the port before this request leaves cannot be its
  // answer, even those a busy program was not handed yet: a late answer
  // to an earlier request looks just like this one's.
  if (const int undelivered = port && port->isOpen() ? port->drainInput() : 0; undelivered > 0) dropLate(undelivered);
  if (!port || !port->write(bytes, length)) {
    report({LinkProblem::WriteFailed, bytes[0], MessageSource::Port, QStringLiteral("send comm fail"),
            words().writeFailed(FComm.serialSettings.portName, Bytes(bytes, static_cast<size_t>(length))), kShowLine});
    lineFailed();
    return false;
  }
  FIdleBeforeSend = idle;
  FSentAt = nowMs();
  FCame.clear();
  FDrops = {};
  FLostWithLine = false;
  // Bytes assembled before this request left cannot be its answer.
  if (FComm.assembledCount() > 0) dropLate(FComm.assembledCount());
  FComm.recvBuf[CommLayer::kAssembledCount] = 0;
  // The request in flight, decoded once; its wire bytes reuse the room of
  // the last one's.
  std::vector<uint8_t> wire = std::move(FAnswer.request.wire);
  FAnswer.request = std::move(request);
  FAnswer.request.wire = std::move(wire);
  FAnswer.request.wire.assign(bytes, bytes + length);
  FAnswer.clearAnswer();
  FUnexpected.clear();
  FInFlight = FAnswer.request.what;
  FSettling = false;
  if (FAnswer.request.ticket != 0) FSendSoon = false;  // what was asked for is on its way
  FAnswerTaken = false;
  startPeriod();
  FComm.recvBuf[CommLayer::kAwaitingFlag] = 1;
  ++FComm.FCounters.send;
  raise(OnSendEvent, FComm.sendBuf);
  return true;
}

void TDevList::outTimePro() {
  if (!FComm.isPortOpen()) return;
  // Lost with the port, and said then: no timeout, and nothing heard since.
  const bool withLine = FLostWithLine;
  FLostWithLine = false;
  // A scan's silent stations are what it expects, not a fault of the line.
  if (!withLine && !forNoDrive(FAnswer.request)) ++FComm.FCounters.timeout;
  const int len = FComm.sendBuf[CommLayer::kSendLength];
  const QString frame = BytesToHexSpaced(FComm.sendBuf.data(), static_cast<size_t>(len));
  const QString line = QStringLiteral("out time buf255=%1 buf254=%2,%3Ms,%4")
                           .arg(FComm.recvBuf[CommLayer::kAssembledCount])
                           .arg(FComm.recvBuf[CommLayer::kLastFrameLength])
                           .arg(periodRunMs())
                           .arg(frame);
  // A request the drive refused was retired then; this period only ends,
  // and the refusal has been told: the drive did answer.
  const bool unanswered = FInFlight != InFlight::Nothing;
  const SentRequest lostRequest = FAnswer.request;
  // A framed line keeps a frame's start until it is whole: it came, too.
  if (FComm.framing().numbersExchanges()) noteCame(FComm.recvBuf.data(), FComm.assembledCount());
  const LinkReport silent{LinkProblem::Lost,
                          FAnswer.request.station,
                          MessageSource::Timeout,
                          frame,
                          unanswered ? words().lost(FAnswer.request.wire, periodRunMs(), FCame, FDrops) : QString(),
                          kShowLine};
  if (!withLine) {
    const bool shown = OnMonitorLine && OnMonitorLine(line, silent.words);
    if (unanswered) report(silent, !shown);
  }
  const bool lost = advanceInFlight();
  stampValues();
  // Until the next send nothing is in flight, so idle periods do not count
  // as further timeouts.
  FComm.recvBuf[CommLayer::kAwaitingFlag] = 0;
  // An answer that is only late would arrive now, looking just like the
  // answer to the next request: let it pass before anything is sent.
  if (unanswered) {
    pruneLosses();
    if (FOpenLosses.size() >= kMostLossesKept) FOpenLosses.pop_front();
    FOpenLosses.push_back({FSentAt, doubtClockMs(), lostRequest.station, lostRequest.function, lostRequest.reg,
                           lostRequest.value, lostRequest.namesHead()});
    FEverLost = true;
    startSettling();
    trace(TraceKind::Timeout, FComm.sendBuf.data(), len);
  }
  const uint8_t f = FAnswer.request.function;
  if (lost && unanswered && FAnswer.request.ticket != 0 && (f == 0x06 || f == 0x10) && FAnswer.request.namesHead())
    holdLostWrite();
  else
    commandEnded(lost, CommandEnd::Lost);
  raise(OnOutTimeEvent);
  raise(OnOutTimeMainEvent);
  if (unanswered && !withLine && !forNoDrive(lostRequest))
    for (const auto& [id, watch] : std::vector(FWatches)) raise(watch.lost, lostRequest);
}

namespace {

// The station of bytes that are one whole RTU frame with a correct CRC;
// -1 for anything else.
int WholeRtuFrameStation(const uint8_t* data, int count) {
  if (count < 5) return -1;
  const uint16_t crc = Crc16(data, static_cast<size_t>(count - 2));
  if (data[count - 2] != static_cast<uint8_t>(crc & 0xFF) || data[count - 1] != static_cast<uint8_t>(crc >> 8))
    return -1;
  return data[0];
}

}  // namespace

AnswerDoubt TDevList::doubtOf(const LinkAnswer& answer) const {
  // An answer that carries its exchange's number is that exchange's. A
  // scan's answer reaches no drive's values: the scan tells it by itself
  // (its probes go out at settings the lost ones of before did not).
  if (FComm.framing().numbersExchanges() || forNoDrive(answer.request)) return AnswerDoubt::None;
  // Bytes came a moment ago that no request explains: the line repeats or
  // delays answers, and one that fits this request may be such a copy.
  const int64_t now = doubtClockMs();
  if (now < FDoubtUntil) return AnswerDoubt::LineUnsure;
  if (const auto it = FDoubtUntilOf.find(answer.station); it != FDoubtUntilOf.end() && now < it->second)
    return AnswerDoubt::LineUnsure;
  // Whole sooner than request and answer take on the wire: it left the
  // drive before this request reached it. (The clock counts whole
  // milliseconds; each end may lose one.)
  if (const SerialPort* port = FComm.port(); port && port->carriesLineTime()) {
    const double lineMs =
        static_cast<double>(answer.request.wire.size() + answer.frame.size()) * CharMs(FComm.serialSettings);
    if (static_cast<double>(nowMs() - FSentAt + 2) < lineMs) return AnswerDoubt::TooSoon;
  }
  // A write's echo names its register and value: it is no other write's.
  if (answer.function != 0x03) return AnswerDoubt::None;
  // The late answer of a lost read names its station and byte count: an
  // answer of another station or length cannot be it, and one of the same
  // registers would bring their own values.
  for (const OpenLoss& loss : FOpenLosses) {
    if (loss.station != answer.station || loss.spent || now - loss.doubtAt > lossMemoryMs()) continue;
    if (!loss.namesHead) return AnswerDoubt::LostOwed;
    if (loss.function == 0x03 && loss.value == answer.request.value && loss.reg != answer.request.reg)
      return AnswerDoubt::LostOwed;
  }
  return AnswerDoubt::None;
}

std::optional<bool> TDevList::answering(const TDeviceClass& device) const {
  for (const auto& [d, answers] : FAnswering)
    if (d == &device) return answers;
  return std::nullopt;
}

void TDevList::tellAnswering(const TDeviceClass& device, bool answers) {
  auto it = std::find_if(FAnswering.begin(), FAnswering.end(), [&](const auto& e) { return e.first == &device; });
  if (it != FAnswering.end() && it->second == answers) return;
  if (it == FAnswering.end())
    FAnswering.emplace_back(&device, answers);
  else
    it->second = answers;
  for (const auto& [id, watch] : std::vector(FWatches)) raise(watch.commChanged, device, answers);
}

void TDevList::forgetAnswering(const TDeviceClass* device) {
  std::erase_if(FAnswering, [device](const auto& e) { return e.first == device; });
}

void TDevList::decideCommunication() {
  // While a bus scan has the line the drives are not asked: their silence
  // says nothing, and what was told stands.
  if (FComm.pollingPaused()) return;
  for (const auto& d : FDeviceDatas)
    if (d->communicationLost()) tellAnswering(*d, false);
}

int TDevList::WatchAnswers(AnswerWatch watch) {
  FWatches.emplace_back(FNextWatch, std::move(watch));
  return FNextWatch++;
}

void TDevList::UnwatchAnswers(int id) {
  std::erase_if(FWatches, [id](const auto& w) { return w.first == id; });
}

void TDevList::ReceiveData(const uint8_t* data, uint16_t count) {
  BusyScope busy(*this);
  if (count == 0) {
    FComm.messages.AddMessage(QStringLiteral("BufferLength=0"), MessageSource::EmptyDelivery, 0, kShowLine);
    return;
  }
  // Answers that carry the number of their exchange are told apart by it
  // whenever they come: they are framed and sorted even while nothing waits.
  const bool numbered = FComm.framing().numbersExchanges();
  if (!numbered && (FSettling || FInFlight == InFlight::Nothing)) {
    if (FSettling && FLostWrite && takeLateEcho(data, count)) return;
    dropLate(count, true, WholeRtuFrameStation(data, count));
    return;
  }
  // What came for the request in flight, for the words of its end (whole
  // frames of another exchange are said as such instead).
  if (!numbered) noteCame(data, count);
  FComm.AppendReceived(data, count);
  // Assembling cannot fail; what the handlers of an answer do is guarded
  // where they are called (dispatch).
  takeAssembled();
}

void TDevList::takeAssembled() {
  using Scan = Framing::Scan;
  const Framing& framing = FComm.framing();
  auto& rb = FComm.recvBuf;
  for (;;) {
    if (FComm.assembledCount() == 0) return;
    const Framing::ScanResult scan = FComm.ScanReceived(FAnswer.request);
    const bool waiting = FInFlight != InFlight::Nothing && !FSettling;
    switch (scan.kind) {
      case Scan::Incomplete: return;
      case Scan::Unusable: {
        skipNoise(scan.offset);
        const std::vector<uint8_t> bytes(rb.data(), rb.data() + scan.length);
        FComm.DropReceived(scan.length);
        portDropped(SerialPort::Dropped::NoFrame, bytes.data(), scan.length);
        continue;
      }
      case Scan::Noise:
        // The request stays in flight: its answer may still come, else the
        // period ends in a timeout.
        reportUnexpected(FComm.assembledCount());
        rb[CommLayer::kLastFrameLength] = FComm.assembledCount();
        rb[CommLayer::kAssembledCount] = 0;
        return;
      case Scan::BadCrc:
        skipNoise(scan.offset);
        takeDamaged(scan.length);
        return;
      case Scan::Frame: {
        skipNoise(scan.offset);
        const Framing::Unit unit = framing.unwrapAnswer(rb.data(), scan.length);
        if (unit.transaction >= 0 && (!waiting || unit.transaction != FAnswer.request.transaction)) {
          // Another exchange's answer, whatever it holds.
          const std::vector<uint8_t> frame(rb.data(), rb.data() + scan.length);
          FComm.DropReceived(scan.length);
          lateFrame(frame, unit.transaction);
          continue;
        }
        if (FInFlight == InFlight::Nothing ||
            !AnswersRequest(unit.station, unit.pdu, unit.pduLength, FAnswer.request)) {
          if (unit.transaction >= 0) noteCame(rb.data(), scan.length);
          // A late answer to an earlier request, or another station's:
          // taking it would store its values under this request's registers.
          reportUnexpected(scan.length);
          noteLate(unit.station);
          FComm.DropReceived(scan.length);
          continue;
        }
        DecodeAnswer(unit.station, unit.pdu, unit.pduLength,
                     std::span<const uint8_t>(rb.data(), static_cast<size_t>(scan.length)), FAnswer);
        if (FAnswer.refused) {
          takeException(scan.length);
          return;
        }
        dispatch(scan.length);
        // Only an accepted answer frees the line early; after anything else
        // the request in flight, or its late answer, may still be on it. A
        // stop waiting goes at once, fast send or not.
        const bool stopNext = !FComm.commandQueue.empty() && FComm.commandQueue.front().stop;
        if (((FFaseSend && FAnswerTaken) || stopNext) && FInFlight == InFlight::Nothing && TimeEnable()) sendCmd();
        return;
      }
    }
  }
}

void TDevList::dispatch(int length) {
  const auto& rb = FComm.recvBuf;
  pruneLosses();
  if (!FOpenLosses.empty()) {
    // Taken while a lost request's answer may still come: were this that
    // answer, this request's own would come as much later.
    FAnsweredSinceLoss = true;
    FQuietUntil = std::max(FQuietUntil, FSentAt + (nowMs() - FOpenLosses.front().at) + FSendMs);
  }
  FAnswer.doubt = doubtOf(FAnswer);
  // One answer set aside is the lost request's late answer or it is not
  // coming within its time: either way the next one owes it nothing. A
  // line that goes on answering one behind shows as late bytes, which the
  // wait after a doubtful answer catches.
  if (FAnswer.doubt == AnswerDoubt::LostOwed)
    for (OpenLoss& loss : FOpenLosses)
      if (loss.station == FAnswer.station) loss.spent = true;
  FLastExchange = {nowMs() - FSentAt, static_cast<int>(FAnswer.request.wire.size()), length};
  frameTaken(length);
  ++FComm.FCounters.goodFrame;
  const bool answered = advanceInFlight();
  // Only an answer it could trust frees the line early: after a doubtful
  // one, this request's own answer may still be on its way.
  FAnswerTaken = !FAnswer.doubtful();
  trace(TraceKind::Frame, rb.data(), length);
  // A scan's answer is the scan's alone: a listed drive at that station may
  // be another device altogether.
  TDeviceClass* device = forNoDrive(FAnswer.request) ? nullptr : GetDeviceInd(FAnswer.station);
  if (FAnswer.doubtful()) {
    ++FDoubtfulAnswers;
    report({LinkProblem::Doubtful, FAnswer.station, MessageSource::Doubtful,
            BytesToHexSpaced(rb.data(), static_cast<size_t>(length)),
            words().doubtful(FAnswer.request.wire, FAnswer.frame, FAnswer.doubt), kShowLine});
  }
  if (device && FAnswer.doubtful()) {
    // Nothing in it is taken as the drive's word: its values, state and
    // fault stay as the last answer it could trust left them. The lookers
    // see it marked; a tool window's request counts it as unanswered, and
    // the serial monitor still shows what came.
    try {
      raise(OnReceiveMainEvent, device, FAnswer.reg);
      raise(OnOutTimeEvent);
      for (const auto& [id, watch] : std::vector(FWatches)) raise(watch.answered, *device, FAnswer);
      stopHeard(*device);
    } catch (...) {
      FComm.messages.AddMessage(failureText(std::current_exception()), MessageSource::Dispatch, 0, kShowPermanent);
    }
  } else if (device) {
    // The drive's value list and the windows' handlers: a failure there is
    // reported and the link goes on.
    try {
      // Long frames (oscilloscope blocks) are left to the event handlers.
      // The drive's state and fault are decided here, once an answer, for
      // everybody who looks at them.
      DriveStateChange change;
      if (length < 99) {
        device->RecePro(FAnswer);
        change = device->decideState(FAnswer.reg);
        // An answer it could trust: the drive answers (again), told before
        // what the answer brings.
        tellAnswering(*device, true);
      }
      raise(OnReceiveMainEvent, device, FAnswer.reg);
      raise(OnReceiveEvent, device, FAnswer.reg);
      for (const auto& [id, watch] : std::vector(FWatches)) {
        raise(watch.answered, *device, FAnswer);
        if (change.any()) raise(watch.stateChanged, *device, change);
      }
      stopHeard(*device);
    } catch (...) {
      FComm.messages.AddMessage(failureText(std::current_exception()), MessageSource::Dispatch, 0, kShowPermanent);
    }
  }
  commandEnded(answered, CommandEnd::Answered, &FAnswer);
}

void TDevList::takeDamaged(int length) {
  auto& rb = FComm.recvBuf;
  frameTaken(length);
  // A dump of the buffer shows what the check expected behind the frame.
  FComm.framing().markDamaged(rb.data(), length, CommLayer::kAwaitingFlag);
  report({LinkProblem::BadCrc, FAnswer.request.station, MessageSource::BadCrc,
          BytesToHexSpaced(rb.data(), static_cast<size_t>(length)),
          words().badCrc(FAnswer.request.wire, Bytes(rb.data(), static_cast<size_t>(length))), kShowError});
  // Nothing in a damaged frame is the drive's word: only its bytes are kept.
  FAnswer.clearAnswer();
  FAnswer.frame.assign(rb.data(), rb.data() + length);
  // A read stays queued and goes out again at the next period. A write was
  // most likely carried out, as the drive answered: it is not repeated (the
  // message above tells). A request of the request engine is retired either
  // way: the engine counts its tries and asks again only while one is left.
  const uint8_t f = FAnswer.request.function;
  bool ended = false;
  if (f == 0x06 || f == 0x10 || FAnswer.request.ticket != 0)
    ended = advanceInFlight();
  else
    FInFlight = InFlight::Nothing;
  trace(TraceKind::CrcError, rb.data(), length);
  commandEnded(ended, CommandEnd::BadCrc, &FAnswer);
}

void TDevList::frameTaken(int length) {
  // The frame at the start of the buffer is the answer: nothing is awaited.
  auto& rb = FComm.recvBuf;
  rb[CommLayer::kLastFrameLength] = static_cast<uint8_t>(length);
  rb[CommLayer::kAssembledCount] = 0;
  rb[CommLayer::kAwaitingFlag] = 0;
  ++FComm.FCounters.frame;
}

void TDevList::takeException(int length) {
  auto& rb = FComm.recvBuf;
  pruneLosses();
  if (!FOpenLosses.empty()) FAnsweredSinceLoss = true;
  stampValues();
  const bool refused = advanceInFlight();
  rb[CommLayer::kLastFrameLength] = static_cast<uint8_t>(length);
  rb[CommLayer::kAssembledCount] = 0;
  // A requester that tells the refusal in its own words has its answer:
  // no raw frame in the banner, and its period ends without a timeout.
  if (commandEnded(refused, CommandEnd::Refused, &FAnswer)) {
    rb[CommLayer::kAwaitingFlag] = 0;
  } else {
    report({LinkProblem::Refused, FAnswer.request.station, unexpectedSource(FComm, FAnswer.request),
            BytesToHexSpaced(rb.data(), static_cast<size_t>(length)),
            words().refused(FAnswer.request.wire, Bytes(rb.data(), static_cast<size_t>(length))), kShowUnexpected});
    // The awaiting flag stays set: the period still ends in a timeout,
    // which finds nothing left to advance.
  }
  trace(TraceKind::Exception, rb.data(), length);
}

bool TDevList::advanceInFlight() {
  const InFlight what = FInFlight;
  FInFlight = InFlight::Nothing;
  if (what == InFlight::Command) {
    auto& q = FComm.commandQueue;
    if (!q.empty() && q.front().size == FInFlightItem.size && q.front().bytes == FInFlightItem.bytes &&
        q.front().ticket == FInFlightItem.ticket) {
      q.pop_front();
      return true;
    }
  } else if (what == InFlight::Cyclic) {
    advanceCyclicCursor();
  } else if (what == InFlight::Hand) {
    // The serial monitor's frames are nobody's request; the engine's are.
    return FAnswer.request.ticket != 0;
  }
  return false;
}

bool TDevList::commandEnded(bool ended, CommandEnd end, const LinkAnswer* answer) {
  if (!ended) return false;
  // A handler may send (a hand frame) and so replace the request decoded.
  const bool stop = FAnswer.request.stop;
  const uint8_t station = FAnswer.request.station;
  RequestEnd report{FAnswer.request, end, answer, {}};
  if (end == CommandEnd::Lost) report.unexpected = FUnexpected;
  const bool told = raiseCommandEnd(report);
  if (stop) stopEnded(station, end);
  return told;
}

void TDevList::lineFailed() {
  trace(TraceKind::LineFailure, nullptr, 0);
  // Stops owed now wait for the line.
  tellStops();
  FLostWrite.reset();  // its requester learns of the line below
  // Concerns the line, not one request: whoever waits learns that nothing
  // more goes out.
  static const SentRequest none;
  raiseCommandEnd({none, CommandEnd::LineFailed, nullptr, {}});
}

bool TDevList::raiseCommandEnd(const RequestEnd& end) {
  if (!OnCommandEnd) return false;
  // The requester's handler is not the link's: a failure there is reported
  // and the link goes on.
  try {
    CommandEndEvent copy = OnCommandEnd;
    return copy(end);
  } catch (...) {
    FComm.messages.AddMessage(failureText(std::current_exception()), MessageSource::Dispatch, 0, kShowPermanent);
  }
  return false;
}

void TDevList::advanceCyclicCursor() {
  if (FComm.cyclicCursor < static_cast<int32_t>(FComm.cyclicQueue.size()) - 1) {
    ++FComm.cyclicCursor;
  } else {
    FComm.cyclicCursor = 0;
    IdleCount = IdleCount >= 10000 ? 1 : static_cast<uint16_t>(IdleCount + 1);
  }
}

void TDevList::stampValues() {
  // The values a lost or rejected request asked for are marked with the time
  // of that attempt; a hand frame too short to name a register marks none.
  const SentRequest& r = FAnswer.request;
  if (r.named < 4 || forNoDrive(r)) return;
  TDeviceClass* device = GetDeviceInd(r.station);
  if (!device) return;
  const uint16_t reg = r.reg;
  const int first = device->getAddrInd(reg);
  if (first == kNotFound) return;
  auto& vL = device->vL;
  const uint16_t now = FComm.FCounters.second;
  vL[static_cast<size_t>(first)].s = now;
  const int count = r.value;
  if (r.function != 0x03 || count < 2 || count > 27) return;
  const uint32_t end = static_cast<uint32_t>(reg) + static_cast<uint32_t>(count);
  for (size_t i = static_cast<size_t>(first) + 1;
       i < vL.size() && vL[i].a < end && i < static_cast<size_t>(first) + static_cast<size_t>(count); ++i)
    vL[i].s = now;
}

void TDevList::startSettling() {
  FSettling = true;
  FSettleMs = settleMs();
  startPeriod();
  // The start of an answer that did not come whole in time: its rest, if
  // it comes, is the late arrival.
  // A framed line keeps it: the frame, once whole, says whose it is.
  if (FComm.framing().numbersExchanges()) return;
  if (FComm.assembledCount() > 0) dropLate(FComm.assembledCount(), false);
  FComm.recvBuf[CommLayer::kAssembledCount] = 0;
}

int TDevList::settleMs() const {
  // The timeout came a period after the send: resting max(period, late)
  // from it covers the latest answer seen, with a period to spare.
  return std::max<int>(FSendMs, FLateMs);
}

int64_t TDevList::quietUntil() const {
  return std::max(FQuietUntil, FSentAt + FLateMs + FSendMs);
}

void TDevList::forgetLosses() {
  FOpenLosses.clear();
  FAnsweredSinceLoss = false;
}

bool TDevList::lineClean() const {
  const LinkCounters& c = FComm.counters();
  return !FEverLost && FOpenLosses.empty() && !FLateSeen && FLateBytes == 0 && FNoiseBytes == 0 && FPortNoise == 0 &&
         FStaleAnswers == 0 && FDoubts == 0 && c.frame == c.goodFrame;
}

int64_t TDevList::lossMemoryMs() const {
  // A request lost longer ago than this is not waited for any more.
  return std::max<int64_t>(3000, 4 * int64_t{FSendMs});
}

void TDevList::pruneLosses() {
  const int64_t memory = lossMemoryMs();
  const int64_t now = nowMs();
  while (!FOpenLosses.empty() && now - FOpenLosses.front().at > memory) FOpenLosses.pop_front();
  if (FOpenLosses.empty()) FAnsweredSinceLoss = false;
}

void TDevList::noteLate(int station) {
  const int64_t now = nowMs();
  // Pieces of one arrival, on the clock doubts are timed by (a test that
  // only ticks delivers each arrival at a tick of its own).
  const int64_t at = doubtClockMs();
  if (FLateSeen && at - FLastLateAt <= kSameArrivalMs) {
    FLastLateAt = at;
    return;
  }
  FLateSeen = true;
  FLastLateAt = at;
  pruneLosses();
  // Late bytes are the answer of the oldest request lost: they tell how
  // late answers come. They are explained unless an answer was taken
  // while that one was owed (it may have been this answer's place), or no
  // lost request is left to explain them (a repeated answer, say).
  bool doubt = true;
  if (!FOpenLosses.empty()) {
    const int64_t late = std::min<int64_t>(now - FOpenLosses.front().at, 60000);
    FOpenLosses.pop_front();
    FLateMs = std::max(FLateMs, static_cast<int>(late));
    doubt = FAnsweredSinceLoss;
    if (FOpenLosses.empty()) FAnsweredSinceLoss = false;
  }
  if (!doubt) return;
  ++FDoubts;
  FQuietUntil = std::max(FQuietUntil, now + settleMs() + FSendMs);
  // Until the line has been quiet that long, an answer that fits a request
  // may be the copy of another's: an answer of that station, or any when
  // whose the bytes were is not known. Bytes before this link asked
  // anything are what an earlier program left on the line, no copy of an
  // answer of ours.
  if (FAnswer.request.wire.empty()) return;
  const int64_t until = doubtClockMs() + settleMs() + FSendMs;
  int64_t& mark = station >= 0 ? FDoubtUntilOf[static_cast<uint8_t>(station)] : FDoubtUntil;
  mark = std::max(mark, until);
}

void TDevList::holdLostWrite() {
  FLostWrite = FAnswer.request;
  FLostWriteUnexpected = FUnexpected;
  FLateEchoBytes.clear();
}

bool TDevList::takeLateEcho(const uint8_t* data, uint16_t count) {
  // A write's echo repeats its head (station, function, register, value or
  // count) with its CRC: unlike a read's answer it names what it answers.
  const std::vector<uint8_t>& wire = FLostWrite->wire;
  if (wire.size() < 6) return false;
  std::vector<uint8_t> echo(wire.begin(), wire.begin() + 6);
  const uint16_t crc = Crc16(echo.data(), echo.size());
  echo.push_back(static_cast<uint8_t>(crc & 0xFF));
  echo.push_back(static_cast<uint8_t>(crc >> 8));
  const size_t room = 256 - std::min<size_t>(256, FLateEchoBytes.size());
  FLateEchoBytes.insert(FLateEchoBytes.end(), data, data + std::min<size_t>(count, room));
  if (std::search(FLateEchoBytes.begin(), FLateEchoBytes.end(), echo.begin(), echo.end()) == FLateEchoBytes.end())
    return false;
  dropLate(count);
  echoCame(echo[0], echo[1], static_cast<uint16_t>(echo[4] << 8 | echo[5]), echo);
  return true;
}

void TDevList::echoCame(uint8_t station, uint8_t function, uint16_t value, const std::vector<uint8_t>& frame) {
  LinkAnswer a;
  a.request = std::move(*FLostWrite);
  FLostWrite.reset();
  FLateEchoBytes.clear();
  a.station = station;
  a.function = function;
  a.reg = a.request.reg;
  a.value = value;
  a.frame = frame;
  ++FComm.FCounters.frame;
  ++FComm.FCounters.goodFrame;
  raiseCommandEnd({a.request, CommandEnd::Answered, &a, {}});
}

void TDevList::lateFrame(const std::vector<uint8_t>& frame, int transaction) {
  const auto n = static_cast<int>(frame.size());
  if (!FSettling || transaction != FAnswer.request.transaction) {
    // An earlier exchange's, or a second answer to the last: no answer.
    portDropped(SerialPort::Dropped::LateAnswer, frame.data(), n);
    return;
  }
  // The answer of the request whose period ended: it tells how late
  // answers come, and a lost write's echo says the write was carried out.
  dropLate(n);
  if (!FLostWrite || FLostWrite->transaction != transaction) return;
  const Framing::Unit unit = FComm.framing().unwrapAnswer(frame.data(), n);
  if (unit.pduLength < 5 || (unit.pdu[0] & 0x80) ||
      !AnswersRequest(unit.station, unit.pdu, unit.pduLength, *FLostWrite))
    return;
  echoCame(unit.station, unit.pdu[0], static_cast<uint16_t>(unit.pdu[3] << 8 | unit.pdu[4]), frame);
}

void TDevList::noteCame(const uint8_t* data, int count) {
  const int room = std::max(0, 256 - static_cast<int>(FCame.size()));
  FCame.insert(FCame.end(), data, data + std::min(count, room));
}

void TDevList::releaseLostWrite() {
  if (!FLostWrite) return;
  const SentRequest request = std::move(*FLostWrite);
  FLostWrite.reset();
  FLateEchoBytes.clear();
  raiseCommandEnd({request, CommandEnd::Lost, nullptr, FLostWriteUnexpected});
}

void TDevList::dropLate(int count, bool evidence, int station) {
  if (evidence) noteLate(station);
  FLateBytes += static_cast<uint32_t>(count);
  report({LinkProblem::LateBytes, 0, MessageSource::LateBytes,
          QStringLiteral("late answers: %1 bytes dropped").arg(FLateBytes), words().lateBytes(FLateBytes, FSendMs),
          kShowLine});
}

void TDevList::skipNoise(int count) {
  if (count <= 0) return;
  FNoiseBytes += static_cast<uint32_t>(count);
  report({LinkProblem::Noise, 0, MessageSource::Noise, QStringLiteral("line noise: %1 bytes skipped").arg(FNoiseBytes),
          words().noise(FNoiseBytes), kShowLine});
  FComm.DropReceived(count);
}

void TDevList::reportUnexpected(int length) {
  const auto& rb = FComm.recvBuf;
  // Told with the request's loss, if no answer follows.
  FUnexpected.assign(rb.data(), rb.data() + length);
  const Bytes bytes(rb.data(), static_cast<size_t>(length));
  report({LinkProblem::NotAnAnswer, FAnswer.request.station, unexpectedSource(FComm, FAnswer.request),
          BytesToHexSpaced(rb.data(), static_cast<size_t>(length)),
          words().notAnswer(FInFlight == InFlight::Nothing ? Bytes() : Bytes(FAnswer.request.wire), bytes),
          kShowUnexpected});
  trace(TraceKind::NotAFrame, rb.data(), length);
}

// ---------------------------------------------------------------- device list

void TDevList::LoadDevFromJSON(const QString& aFileName) {
  std::vector<DeviceListEntry> entries;
  QString error;
  const bool ok = ReadDeviceList(aFileName, entries, &error, FEnglish, &FKeyOrder);
  for (const DeviceListEntry& e : entries) {
    auto device = std::make_unique<TDeviceClass>(FComm, e.name, e.data);
    device->setLine(e.line);
    device->setDID(static_cast<uint8_t>(FDeviceDatas.size() + 1));
    DevRec = device.get();
    FDeviceDatas.push_back(std::move(device));
  }
  if (ok) return;
  FComm.messages.AddMessage(error, MessageSource::DeviceListRead, 0, kShowPermanent);
  // A missing file is an installation without drives yet and may be created;
  // one that is there but broken holds drives we could not read. The list is
  // written as a whole (a file per line), so any of its files that is there
  // stands for all: none of them is written over.
  FUnreadFile.remember(aFileName, error);
  if (!FUnreadFile.isSet())
    for (const auto& lineFile : DeviceListLineFiles(aFileName)) {
      FUnreadFile.remember(lineFile.second, error);
      if (FUnreadFile.isSet()) break;
    }
}

bool TDevList::SaveDevToJSON(const QString& aFileName, QString* error) {
  std::vector<const TDeviceClass*> drives;
  bool deleted = FDeletedDevice;
  for (const auto& d : FDeviceDatas) drives.push_back(d.get());
  for (const TDevList* other : FFellows) {
    for (const auto& d : other->FDeviceDatas) drives.push_back(d.get());
    deleted = deleted || other->FDeletedDevice;
  }
  // An empty list leaves the old file as it is, unless the user deleted the
  // last drives: they would come back at the next start.
  if (drives.empty() && !deleted) return true;
  QString why;
  bool mayWrite = FUnreadFile.mayWrite(aFileName, &why, FEnglish);
  for (const auto& lineFile : DeviceListLineFiles(aFileName))
    mayWrite = mayWrite && FUnreadFile.mayWrite(lineFile.second, &why, FEnglish);
  if (mayWrite) {
    std::vector<DeviceListEntry> entries;
    entries.reserve(drives.size());
    for (const TDeviceClass* d : drives)
      entries.push_back({d->DevName(), BytesToHex(d->data().data(), TDeviceClass::kRecordSize), d->line()});
    if (WriteDeviceList(aFileName, entries, &why, FEnglish, FKeyOrder)) return true;
  }
  FComm.messages.AddMessage(why, MessageSource::DeviceListWrite, 0, kShowPermanent);
  if (error) *error = why;
  return false;
}

bool TDevList::saveDeviceFile(QString* error) {
  const bool changed =
      FSaveData || std::any_of(FFellows.begin(), FFellows.end(), [](const TDevList* l) { return l->FSaveData; });
  if (!changed || FDeviceFile.isEmpty()) return true;
  if (!SaveDevToJSON(FDeviceFile, error)) return false;
  FSaveData = false;
  for (TDevList* other : FFellows) other->FSaveData = false;
  return true;
}

TDeviceClass* TDevList::GetDeviceInd(int h) {
  if (DevRec && DevRec->DevID() == h) return DevRec;
  for (const auto& d : FDeviceDatas) {
    DevRec = d.get();
    if (d->DevID() == h) return DevRec;
  }
  return nullptr;
}

TDeviceClass* TDevList::GetDeviceInd(const QString& DName) {
  if (DevRec && DevRec->DevName() == DName) return DevRec;
  for (const auto& d : FDeviceDatas) {
    DevRec = d.get();
    if (d->DevName() == DName) return DevRec;
  }
  return nullptr;
}

TDeviceClass* TDevList::GetNext(int h) {
  if (FDeviceDatas.empty()) return nullptr;
  for (size_t i = 0; i < FDeviceDatas.size(); ++i) {
    DevRec = FDeviceDatas[i].get();
    if (DevRec->DevID() == h) return FDeviceDatas[(i + 1) % FDeviceDatas.size()].get();
  }
  return FDeviceDatas.front().get();
}

bool TDevList::DeleDeviceInd(uint8_t DevID) {
  for (auto it = FDeviceDatas.begin(); it != FDeviceDatas.end(); ++it) {
    if ((*it)->DevID() != DevID) continue;
    forgetStop(DevID);
    forgetAnswering(it->get());
    if (DevRec == it->get()) DevRec = nullptr;
    FDeviceDatas.erase(it);
    FDeletedDevice = true;
    return true;
  }
  return false;
}

std::unique_ptr<TDeviceClass> TDevList::TakeDevice(const TDeviceClass* device) {
  const auto it = std::find_if(FDeviceDatas.begin(), FDeviceDatas.end(),
                               [device](const std::unique_ptr<TDeviceClass>& d) { return d.get() == device; });
  if (it == FDeviceDatas.end()) return nullptr;
  // Its stop stays with it: nothing more goes to its station here.
  forgetStop(device->DevID());
  forgetAnswering(device);
  if (DevRec == device) DevRec = nullptr;
  std::unique_ptr<TDeviceClass> taken = std::move(*it);
  FDeviceDatas.erase(it);
  return taken;
}

TDeviceClass* TDevList::AddDevice(std::unique_ptr<TDeviceClass> device) {
  FDeviceDatas.push_back(std::move(device));
  return FDeviceDatas.back().get();
}

TDeviceClass* TDevList::Device(int index) const {
  return index >= 0 && index < DeviceCount() ? FDeviceDatas[static_cast<size_t>(index)].get() : nullptr;
}

uint16_t TDevList::GetIntervalSecond(uint16_t wTime) const {
  return SecondsSince(FComm.FCounters.second, wTime);
}

void TDevList::report(const LinkReport& r, bool toList) {
  // Bytes dropped or skipped on the line are no request's end.
  if (r.problem != LinkProblem::LateBytes && r.problem != LinkProblem::Noise) FLastReport = r;
  if (toList) FComm.messages.Report(r);
}

void TDevList::trace(TraceKind kind, const uint8_t* bytes, int count) {
  raise(OnTrace, kind, bytes, count);
}

// ---------------------------------------------------------------- leases

void TDevList::addLease(ReceiveLease* lease) {
  // Under the first lease lies whatever held the events before.
  if (FLeases.empty()) {
    FPlainReceive = OnReceiveEvent;
    FPlainOutTime = OnOutTimeEvent;
  }
  FLeases.push_back(lease);
  installLeases();
}

void TDevList::dropLease(ReceiveLease* lease) {
  std::erase(FLeases, lease);
  installLeases();
  if (FLeases.empty()) {
    FPlainReceive = nullptr;
    FPlainOutTime = nullptr;
  }
}

void TDevList::installLeases() {
  OnReceiveEvent = FPlainReceive;
  OnOutTimeEvent = FPlainOutTime;
  // Each event goes to the newest lease that handles it; a lease without a
  // timeout handler leaves that event to the one under it. The handler is
  // copied into the event: a window may end its lease from inside it.
  const auto receiver = std::find_if(FLeases.rbegin(), FLeases.rend(), [](ReceiveLease* l) { return l->FOnAnswer; });
  if (receiver != FLeases.rend())
    OnReceiveEvent = [this, handler = (*receiver)->FOnAnswer](TDeviceClass* device, uint16_t) {
      handler(device, FAnswer);
    };
  const auto loser = std::find_if(FLeases.rbegin(), FLeases.rend(), [](ReceiveLease* l) { return l->FOnLost; });
  if (loser != FLeases.rend()) OnOutTimeEvent = [this, handler = (*loser)->FOnLost] { handler(FAnswer.request); };
}

}  // namespace kelvara
