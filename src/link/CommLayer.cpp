/*
 * Holds the link's queues and buffers and the operations that change them. One-shot requests wait
 * in a deque whose front may already be on the line; polling requests sit in a vector walked by
 * cyclicCursor; stops jump ahead and pull back any unsent write to the same control register. The
 * scheduler, a friend, takes items from the queues, frames them into the send buffer with
 * BuildFrame and gathers answers with AppendReceived, ScanReceived and DropReceived. The port's
 * callbacks forward to handler members read at call time, so handlers may be installed after the
 * port.
 */
#include "link/CommLayer.h"

#include <algorithm>
#include <cstring>

namespace kelvara {

CommLayer::CommLayer(std::unique_ptr<SerialPort> port) {
  // Nothing has been sent yet, yet the link starts as if a response were due:
  // the first period after the port opens counts as a timeout.
  recvBuf[kAwaitingFlag] = 1;
  setPort(std::move(port));
}

// The port's callbacks capture this; clearing them first keeps anything the port does while it is
// destroyed from reaching a layer being torn down.
CommLayer::~CommLayer() {
  if (FPort) {
    FPort->onDataArrived = nullptr;
    FPort->onFailure = nullptr;
    FPort->onDropped = nullptr;
  }
}

// Zeroes every counter except second, which value time stamps are measured against.
void CommLayer::ResetCounters() {
  const uint16_t second = FCounters.second;
  FCounters = {};
  FCounters.second = second;
}

void CommLayer::setPort(std::unique_ptr<SerialPort> port) {
  // The old port's callbacks are cleared before close, so nothing it reports while closing reaches
  // the handlers.
  if (FPort) {
    FPort->onDataArrived = nullptr;
    FPort->onFailure = nullptr;
    FPort->onDropped = nullptr;
    FPort->close();
  }
  FPort = std::move(port);
  // Without a port the framing falls back to RTU, so framing() always has an object to return.
  FFraming = FPort ? FPort->makeFraming() : std::make_unique<RtuFraming>();
  if (!FPort) return;
  // Each callback looks up its handler when data or a failure arrives, so handlers set after
  // setPort still receive them.
  FPort->onDataArrived = [this](const uint8_t* d, uint16_t n) {
    if (receiveHandler) receiveHandler(d, n);
  };
  FPort->onFailure = [this](const QString& why) {
    if (portFailureHandler) portFailureHandler(why);
  };
  FPort->onDropped = [this](SerialPort::Dropped kind, const uint8_t* d, int n) {
    if (droppedHandler) droppedHandler(kind, d, n);
  };
}

size_t CommLayer::commandsHeld() const {
  // Stops have room of their own: a queue full of commands never keeps one
  // out, and stops never take the room of the commands.
  return static_cast<size_t>(
      std::count_if(commandQueue.begin(), commandQueue.end(), [](const CommandItem& it) { return !it.stop; }));
}

bool CommLayer::commandQueueFullOrHas(uint8_t station, uint16_t reg, const uint8_t* function) const {
  // With 10 one-shot items held (held > 9) every new one is refused; with 9 held one more may
  // pass.
  if (commandsHeld() > static_cast<size_t>(kCommandQueueLimit - 1)) return true;
  // A stop waiting is no reason to refuse what the user asks after it: that
  // goes out behind the stop.
  return std::any_of(commandQueue.begin(), commandQueue.end(), [&](const CommandItem& it) {
    // A null function matches any function, so a 32-bit write is refused while anything to that
    // station and register waits; the front item, possibly in flight, is included.
    return !it.stop && it.station() == station && it.reg() == reg && (!function || it.function() == *function);
  });
}

void CommLayer::QueueStop(uint8_t station, uint16_t reg, uint16_t value, uint8_t tag) {
  CommandItem item = CommandItem::Single(station, 0x06, reg, value, tag);
  item.stop = true;
  // With a scheduler installed, the scheduler decides the placement; otherwise placeStop runs as
  // if nothing were in flight and the withdrawn writes are discarded.
  if (stopHandler)
    stopHandler(item);
  else
    placeStop(item, false);
}

std::vector<CommandItem> CommLayer::placeStop(const CommandItem& stop, bool frontInFlight) {
  // Whatever would reach the drive's control register after the stop is
  // taken back unsent: a Run clicked just before a Stop never leaves after
  // it. The request in flight has left already; the stop follows it.
  std::vector<CommandItem> withdrawn;
  const uint16_t reg = stop.reg();
  auto it = commandQueue.begin();
  if (frontInFlight && it != commandQueue.end()) ++it;
  while (it != commandQueue.end()) {
    // A 32-bit write covers reg and reg + 1, so one starting at reg or reg - 1 touches the control
    // register: for reg 0x2000 a pair at 0x1FFF is withdrawn. Reads and writes to other registers
    // stay.
    const bool single = !it->isWrite32() && it->function() == 0x06 && it->reg() == reg;
    const bool pair = it->isWrite32() && (it->reg() == reg || it->reg() + 1 == reg);
    if (it->station() == stop.station() && (single || pair)) {
      withdrawn.push_back(*it);
      it = commandQueue.erase(it);
    } else {
      ++it;
    }
  }
  // Behind the request in flight (its answer or timeout ends it first) and
  // behind the stops already waiting, in the order they were given; ahead
  // of everything else.
  auto at = commandQueue.begin();
  if (frontInFlight && at != commandQueue.end()) ++at;
  while (at != commandQueue.end() && at->stop) ++at;
  commandQueue.insert(at, stop);
  return withdrawn;
}

void CommLayer::CommandGiven(uint8_t station) {
  if (commandHandler) commandHandler(station);
}

CommandItem CommandItem::Single(uint8_t station, uint8_t function, uint16_t reg, uint16_t value, uint8_t tag) {
  CommandItem item;
  item.size = 7;
  // The tag is the last byte in both layouts; tag() reads bytes[size - 1].
  item.bytes = {station,
                function,
                static_cast<uint8_t>(reg >> 8),
                static_cast<uint8_t>(reg & 0xFF),
                static_cast<uint8_t>(value >> 8),
                static_cast<uint8_t>(value & 0xFF),
                tag};
  return item;
}

CommandItem CommandItem::Write32(uint8_t station, uint16_t reg, uint32_t value, uint8_t tag) {
  CommandItem item;
  item.size = 12;
  // Low word first, each word high byte first.
  item.bytes = {station,
                0x10,
                static_cast<uint8_t>(reg >> 8),
                static_cast<uint8_t>(reg & 0xFF),
                0x00,
                0x02,
                0x04,
                static_cast<uint8_t>(value >> 8 & 0xFF),
                static_cast<uint8_t>(value & 0xFF),
                static_cast<uint8_t>(value >> 24 & 0xFF),
                static_cast<uint8_t>(value >> 16 & 0xFF),
                tag};
  return item;
}

bool CommLayer::QueueCommand(uint8_t station, uint8_t function, uint16_t reg, uint16_t value, uint8_t tag) {
  // Tags from kFirstCyclicTag skip both checks: duplicates and any number of them go to the cyclic
  // queue.
  if (tag < kFirstCyclicTag && commandQueueFullOrHas(station, reg, &function)) return false;
  const CommandItem item = CommandItem::Single(station, function, reg, value, tag);
  if (tag < kFirstCyclicTag)
    commandQueue.push_back(item);
  else
    cyclicQueue.push_back(item);
  return true;
}

bool CommLayer::QueueTicketed(const CommandItem& item) {
  // Same room rule as commandQueueFullOrHas (10 held refuses), but with no duplicate check; cyclic
  // tags are refused outright.
  if (commandsHeld() >= static_cast<size_t>(kCommandQueueLimit) || item.tag() >= kFirstCyclicTag) return false;
  commandQueue.push_back(item);
  return true;
}

bool CommLayer::WithdrawTicketed(uint32_t ticket) {
  // Ticket 0 marks the program's own items, so it never matches; every item carrying the ticket is
  // removed.
  if (ticket == 0) return false;
  return std::erase_if(commandQueue, [ticket](const CommandItem& it) { return it.ticket == ticket; }) > 0;
}

bool CommLayer::QueueWriteSequence(uint8_t station, const std::vector<RegisterWrite>& writes, uint8_t tag,
                                   uint16_t* refusedReg) {
  const auto refuse = [refusedReg](uint16_t reg) {
    if (refusedReg) *refusedReg = reg;
    return false;
  };
  if (writes.empty()) return true;
  // Room for the whole set is checked first: 7 held plus 4 writes is 11 > 10, refused at the first
  // register.
  if (commandsHeld() + writes.size() > static_cast<size_t>(kCommandQueueLimit)) return refuse(writes.front().reg);
  const uint8_t function = 0x06;
  for (auto w = writes.begin(); w != writes.end(); ++w) {
    // A register named twice would be refused half-way by the duplicate check.
    const bool repeated =
        std::any_of(writes.begin(), w, [&](const RegisterWrite& earlier) { return earlier.reg == w->reg; });
    if (repeated || commandQueueFullOrHas(station, w->reg, &function)) return refuse(w->reg);
  }
  // Every write passed the checks above, so none of these calls is refused and the set goes in
  // together.
  for (const RegisterWrite& w : writes) QueueCommand(station, function, w.reg, w.value, tag);
  return true;
}

bool CommLayer::QueueWrite32(uint8_t station, uint16_t reg, uint32_t value, uint8_t tag) {
  if (commandQueueFullOrHas(station, reg, nullptr)) return false;
  commandQueue.push_back(CommandItem::Write32(station, reg, value, tag));
  return true;
}

bool CommLayer::RemoveCyclic(uint8_t station, uint8_t function, uint16_t reg) {
  bool removed = false;
  // kRemoveAllCyclic empties the queue whatever the station and function; removed is true only if
  // it held anything.
  if (reg == kRemoveAllCyclic) {
    removed = !cyclicQueue.empty();
    cyclicQueue.clear();
  } else {
    // Searching from the back removes only the last matching item; std::next(it).base() is the
    // forward iterator to that element.
    for (auto it = cyclicQueue.rbegin(); it != cyclicQueue.rend(); ++it) {
      if (it->station() == station && it->function() == function && it->reg() == reg) {
        cyclicQueue.erase(std::next(it).base());
        removed = true;
        break;
      }
    }
  }
  // The cursor restarts at 0 on every call, removal or not, since indices behind a removed item
  // shift.
  cyclicCursor = 0;
  return removed;
}

bool CommLayer::KeepOnlyCyclic(uint8_t station, uint8_t function, uint16_t reg) {
  return KeepOnlyCyclic(
      [&](const CommandItem& it) { return it.station() == station && it.function() == function && it.reg() == reg; });
}

bool CommLayer::KeepOnlyCyclic(const std::function<bool(const CommandItem& item)>& keep) {
  const auto before = cyclicQueue.size();
  std::erase_if(cyclicQueue, [&](const CommandItem& it) { return !keep(it); });
  cyclicCursor = 0;
  return cyclicQueue.size() != before;
}

int CommLayer::DropCommands(const std::function<bool(const CommandItem& item, bool first)>& drop,
                            const std::function<void(const CommandItem& item)>& dropped) {
  int n = 0;
  bool first = true;
  for (auto it = commandQueue.begin(); it != commandQueue.end();) {
    // first is true only for the item at the front when the call began, dropped or not; an item
    // that later becomes the front gets false.
    const bool front = first;
    first = false;
    if (!drop(*it, front)) {
      ++it;
      continue;
    }
    if (dropped) dropped(*it);
    it = commandQueue.erase(it);
    ++n;
  }
  return n;
}

CommLayer::PausedPolling CommLayer::pausePolling() {
  // The moved-from vector is cleared so the queue is surely empty; items queued while paused land
  // in it.
  PausedPolling paused{std::move(cyclicQueue), cyclicCursor};
  cyclicQueue.clear();
  cyclicCursor = 0;
  FPollingPaused = true;
  return paused;
}

void CommLayer::resumePolling(PausedPolling paused) {
  FPollingPaused = false;
  std::vector<CommandItem> added;
  added.swap(cyclicQueue);
  const auto kept = static_cast<int32_t>(paused.cyclic.size());
  cyclicQueue = std::move(paused.cyclic);
  cyclicQueue.insert(cyclicQueue.end(), added.begin(), added.end());
  // The cursor is clamped to the last kept item: with 4 kept and a cursor of 6 the round resumes
  // at index 3; with none kept, at 0.
  cyclicCursor = kept == 0 ? 0 : std::min<int32_t>(paused.cursor, kept - 1);
}

void CommLayer::BuildFrame(const CommandItem& item, uint16_t transaction) {
  uint8_t pdu[kMaxItemPdu];
  const int n = ItemPdu(item, pdu);
  const int length = FFraming->encode(item.station(), pdu, n, transaction, sendBuf.data(), kSendTag);
  // The framing writes the frame from byte 0 of the send buffer; the tag and length then go to
  // their fixed bytes 18 and 19.
  sendBuf[kSendTag] = item.tag();
  sendBuf[kSendLength] = static_cast<uint8_t>(length);
}

void CommLayer::AppendReceived(const uint8_t* data, int count) {
  const int c = recvBuf[kAssembledCount];
  // Fits behind what is assembled: 200 held plus 40 gives 240.
  if (c + count <= kReceiveCapacity) {
    std::memcpy(recvBuf.data() + c, data, static_cast<size_t>(count));
    recvBuf[kAssembledCount] = static_cast<uint8_t>(c + count);
  } else if (count <= kReceiveCapacity - 1) {
    std::memcpy(recvBuf.data(), data, static_cast<size_t>(count));
    recvBuf[kAssembledCount] = static_cast<uint8_t>(count);
  } else {
    // A delivery of 251 bytes or more that does not fit behind the assembled bytes clears the
    // buffer and is lost.
    recvBuf[kAssembledCount] = 0;
  }
}

CommLayer::ScanResult CommLayer::ScanReceived(const SentRequest& request) const {
  return FFraming->scan(recvBuf.data(), assembledCount(), request);
}

void CommLayer::DropReceived(int n) {
  const int c = assembledCount();
  // n is clamped to 0..count: asking for 40 of 30 bytes leaves none.
  n = std::clamp(n, 0, c);
  // memmove, because the source and destination ranges overlap.
  std::memmove(recvBuf.data(), recvBuf.data() + n, static_cast<std::size_t>(c - n));
  recvBuf[kAssembledCount] = static_cast<uint8_t>(c - n);
}

}  // namespace kelvara
