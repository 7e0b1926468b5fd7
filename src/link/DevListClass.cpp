#include "link/DevListClass.h"

#include "device/DeviceClass.h"
#include "device/DeviceListFile.h"
#include "link/HexText.h"
#include "link/ValueFormat.h"

#include <exception>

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

template <typename Event, typename... Args>
void raise(const Event& event, Args&&... args) {
  // A handler may replace or detach its own event; call a copy.
  if (!event) return;
  Event copy = event;
  copy(std::forward<Args>(args)...);
}

}  // namespace

TDevList::TDevList(CommLayer& comm, const QString& deviceFile) : FComm(comm), FDeviceFile(deviceFile) {
  if (!FDeviceFile.isEmpty()) LoadDevFromJSON(FDeviceFile);
  TimerInt.setInterval(kTickMs);
  TimerInt.setTimerType(Qt::PreciseTimer);
  QObject::connect(&TimerInt, &QTimer::timeout, &TimerInt, [this] { tick(); });
  FComm.receiveHandler = [this](const uint8_t* d, uint16_t n) { ReceiveData(d, n); };
  FComm.portFailureHandler = [this](const QString& why) {
    FComm.messages.AddMessage(why, QStringLiteral("spcomm"), 0, 20);
  };
  FComm.recvBuf[CommLayer::kAwaitingFlag] = 1;
  TimerInt.start();
}

TDevList::~TDevList() {
  TimerInt.stop();
  FComm.receiveHandler = nullptr;
  FComm.portFailureHandler = nullptr;
  if (FSaveData && !FDeviceFile.isEmpty()) SaveDevToJSON(FDeviceFile);
}

bool TDevList::TimeEnable() const { return TimerInt.isActive(); }

void TDevList::setTimeEnable(bool on) {
  if (on == TimerInt.isActive()) return;
  if (on)
    TimerInt.start();
  else
    TimerInt.stop();
}

void TDevList::tick() {
  if (FTimerTag > 98) {
    FTimerTag = 0;
    ++FComm.counters.second;
  } else {
    ++FTimerTag;
  }
  w_SendMs = static_cast<uint16_t>(w_SendMs + kTickMs);
  if (w_SendMs < FSendMs) return;
  if (FComm.awaitingResponse()) outTimePro();
  sendCmd();
}

bool TDevList::sendCmd() {
  if (!FComm.isPortOpen()) {
    FComm.messages.AddMessage(QStringLiteral("comm Connected fail"), QStringLiteral("spcomm"), 0, 19);
    return false;
  }
  const CommandItem* item = nullptr;
  if (!FComm.commandQueue.empty()) {
    item = &FComm.commandQueue.front();
  } else {
    auto& cyclic = FComm.cyclicQueue;
    if (cyclic.empty()) return false;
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
  FComm.BuildFrame(*item);
  return sendFrame(FComm.sendBuf[CommLayer::kSendLength]);
}

bool TDevList::sendFrame(int length) {
  SerialPort* port = FComm.port();
  if (!port || !port->write(FComm.sendBuf.data(), length)) {
    FComm.messages.AddMessage(QStringLiteral("send comm fail"), QStringLiteral("spcomm"), 0, 19);
    return false;
  }
  w_SendMs = 0;
  FRetired = false;
  FComm.recvBuf[CommLayer::kAwaitingFlag] = 1;
  ++FComm.counters.send;
  raise(OnSendEvent, FComm.sendBuf);
  return true;
}

void TDevList::outTimePro() {
  if (!FComm.isPortOpen()) return;
  ++FComm.counters.timeout;
  const int len = FComm.sendBuf[CommLayer::kSendLength];
  const QString frame = BytesToHexSpaced(FComm.sendBuf.data(), static_cast<size_t>(len));
  const QString line = QStringLiteral("out time buf255=%1 buf254=%2,%3Ms,%4")
                           .arg(FComm.recvBuf[CommLayer::kAssembledCount])
                           .arg(FComm.recvBuf[CommLayer::kLastFrameLength])
                           .arg(w_SendMs)
                           .arg(frame);
  if (!(OnMonitorLine && OnMonitorLine(line)))
    FComm.messages.AddMessage(frame, QStringLiteral("outTimePro"), 0, 19);
  // After discarded bytes the request was already retired; advancing again
  // would drop the next request before it was ever sent.
  if (!FRetired) advanceQueues();
  stampValues();
  // The lost request has been dealt with; until the next send nothing is in
  // flight, so idle periods do not count as further timeouts.
  FComm.recvBuf[CommLayer::kAwaitingFlag] = 0;
  trace(TraceKind::Timeout, FComm.sendBuf.data(), len);
  raise(OnOutTimeEvent);
  raise(OnOutTimeMainEvent);
}

void TDevList::ReceiveData(const uint8_t* data, uint16_t count) {
  if (count == 0) {
    FComm.messages.AddMessage(QStringLiteral("BufferLength=0"), QStringLiteral("Recs"), 0, 19);
    return;
  }
  try {
    FComm.AppendReceived(data, count);
    int length = 0;
    switch (FComm.CheckCompletion(length)) {
      case CommLayer::Completion::Frame:
        dispatch(length);
        break;
      case CommLayer::Completion::NotAFrame: {
        const int c = FComm.assembledCount();
        FComm.messages.AddMessage(BytesToHexSpaced(FComm.recvBuf.data(), static_cast<size_t>(c)),
                                  QStringLiteral("CMD ") + BytesToHexSpaced(FComm.sendBuf.data(), 6), 0, 25);
        stampValues();
        advanceQueues();
        FRetired = true;
        FComm.recvBuf[CommLayer::kLastFrameLength] = static_cast<uint8_t>(c);
        FComm.recvBuf[CommLayer::kAssembledCount] = 0;
        trace(TraceKind::NotAFrame, FComm.recvBuf.data(), c);
        // The awaiting flag stays set: the period still ends in a timeout.
        break;
      }
      case CommLayer::Completion::Incomplete:
        break;
    }
    if (FFaseSend && FComm.assembledCount() == 0 && TimeEnable()) sendCmd();
  } catch (...) {
    FComm.messages.AddMessage(failureText(std::current_exception()), QStringLiteral("ReceiveData"), 0, 20);
  }
}

void TDevList::dispatch(int length) {
  auto& rb = FComm.recvBuf;
  rb[CommLayer::kLastFrameLength] = static_cast<uint8_t>(length);
  rb[CommLayer::kAssembledCount] = 0;
  rb[CommLayer::kAwaitingFlag] = 0;
  ++FComm.counters.frame;
  try {
    if (!FComm.CheckResponseCrc(static_cast<uint8_t>(length))) {
      // The queues stay as they are: the same request goes out again.
      FComm.messages.AddMessage(BytesToHexSpaced(rb.data(), static_cast<size_t>(length)), QStringLiteral("CRCErr"), 0,
                                20);
      trace(TraceKind::CrcError, rb.data(), length);
      return;
    }
    if (!answersRequestInFlight(length)) {
      // A late answer to an earlier request (or another station's): taking
      // it would store its values under the registers of this request.
      FComm.messages.AddMessage(BytesToHexSpaced(rb.data(), static_cast<size_t>(length)),
                                QStringLiteral("CMD ") + BytesToHexSpaced(FComm.sendBuf.data(), 6), 0, 25);
      rb[CommLayer::kAwaitingFlag] = 1;  // this request still waits for its own answer
      trace(TraceKind::NotAFrame, rb.data(), length);
      return;
    }
    ++FComm.counters.goodFrame;
    advanceQueues();
    trace(TraceKind::Frame, rb.data(), length);
    TDeviceClass* device = GetDeviceInd(rb[0]);
    if (!device) return;
    const uint16_t reg = static_cast<uint16_t>(FComm.sendBuf[2] << 8 | FComm.sendBuf[3]);
    // Long frames (oscilloscope blocks) are left to the event handlers.
    if (length < 99) device->RecePro(reg);
    raise(OnReceiveMainEvent, device, reg);
    raise(OnReceiveEvent, device, reg);
  } catch (...) {
    FComm.messages.AddMessage(failureText(std::current_exception()), QStringLiteral("UartRece"), 0, 100);
  }
}

bool TDevList::answersRequestInFlight(int length) const {
  const auto& rb = FComm.recvBuf;
  const auto& sb = FComm.sendBuf;
  if (rb[0] != sb[0] || rb[1] != sb[1]) return false;
  if (rb[1] == 0x03) return rb[2] == 2 * (sb[4] << 8 | sb[5]) && length == rb[2] + 5;
  return rb[2] == sb[2] && rb[3] == sb[3];  // a write echoes its register
}

void TDevList::advanceQueues() {
  if (!FComm.commandQueue.empty() && FComm.sendBuf[CommLayer::kSendTag] < kFirstCyclicTag)
    FComm.commandQueue.pop_front();
  else
    advanceCyclicCursor();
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
  // of that attempt.
  TDeviceClass* device = GetDeviceInd(FComm.sendBuf[0]);
  if (!device) return;
  const uint16_t reg = static_cast<uint16_t>(FComm.sendBuf[2] << 8 | FComm.sendBuf[3]);
  const int first = device->getAddrInd(reg);
  if (first == kNotFound) return;
  auto& vL = device->vL;
  const uint16_t now = FComm.counters.second;
  vL[static_cast<size_t>(first)].s = now;
  const int count = FComm.sendBuf[5];
  if (FComm.sendBuf[1] != 0x03 || count < 2 || count > 27) return;
  const uint32_t end = static_cast<uint32_t>(reg) + static_cast<uint32_t>(count);
  for (size_t i = static_cast<size_t>(first) + 1; i < vL.size() && vL[i].a < end && i < static_cast<size_t>(first) + static_cast<size_t>(count); ++i)
    vL[i].s = now;
}

// ---------------------------------------------------------------- device list

void TDevList::LoadDevFromJSON(const QString& aFileName) {
  std::vector<DeviceListEntry> entries;
  QString error;
  const bool ok = ReadDeviceList(aFileName, entries, error);
  for (const DeviceListEntry& e : entries) {
    auto device = std::make_unique<TDeviceClass>(FComm, e.name, e.data);
    device->setDID(static_cast<uint8_t>(FDeviceDatas.size() + 1));
    DevRec = device.get();
    FDeviceDatas.push_back(std::move(device));
  }
  if (!ok) FComm.messages.AddMessage(error, QStringLiteral("GetJSON"), 0, 100);
}

void TDevList::SaveDevToJSON(const QString& aFileName) {
  // An empty list leaves the old file as it is.
  if (FDeviceDatas.empty()) return;
  std::vector<DeviceListEntry> entries;
  entries.reserve(FDeviceDatas.size());
  for (const auto& d : FDeviceDatas)
    entries.push_back({d->DevName(), BytesToHex(d->data().data(), TDeviceClass::kRecordSize)});
  QString error;
  if (!WriteDeviceList(aFileName, entries, error)) FComm.messages.AddMessage(error, QStringLiteral("SaveJSON"), 0, 100);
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
    if (DevRec == it->get()) DevRec = nullptr;
    FDeviceDatas.erase(it);
    return true;
  }
  return false;
}

TDeviceClass* TDevList::AddDevice(std::unique_ptr<TDeviceClass> device) {
  FDeviceDatas.push_back(std::move(device));
  return FDeviceDatas.back().get();
}

TDeviceClass* TDevList::Device(int index) const {
  return index >= 0 && index < DeviceCount() ? FDeviceDatas[static_cast<size_t>(index)].get() : nullptr;
}

uint16_t TDevList::GetIntervalSecond(uint16_t wTime) const {
  return SecondsSince(FComm.counters.second, wTime);
}

void TDevList::trace(TraceKind kind, const uint8_t* bytes, int count) {
  if (OnTrace) OnTrace(kind, bytes, count);
}

}  // namespace kelvara
