#include "link/CommLayer.h"

#include <algorithm>
#include <cstring>

#include "link/Crc16.h"

namespace kelvara {

CommLayer::CommLayer(std::unique_ptr<SerialPort> port) {
  // Nothing has been sent yet, yet the link starts as if a response were due:
  // the first period after the port opens counts as a timeout.
  recvBuf[kAwaitingFlag] = 1;
  setPort(std::move(port));
}

CommLayer::~CommLayer() {
  if (FPort) {
    FPort->onDataArrived = nullptr;
    FPort->onFailure = nullptr;
  }
}

void CommLayer::ResetCounters() {
  const uint16_t second = counters.second;
  counters = {};
  counters.second = second;
}

void CommLayer::setPort(std::unique_ptr<SerialPort> port) {
  if (FPort) {
    FPort->onDataArrived = nullptr;
    FPort->onFailure = nullptr;
    FPort->close();
  }
  FPort = std::move(port);
  if (!FPort) return;
  FPort->onDataArrived = [this](const uint8_t* d, uint16_t n) {
    if (receiveHandler) receiveHandler(d, n);
  };
  FPort->onFailure = [this](const QString& why) {
    if (portFailureHandler) portFailureHandler(why);
  };
}

bool CommLayer::commandQueueFullOrHas(uint8_t station, uint16_t reg, const uint8_t* function) const {
  if (commandQueue.size() > static_cast<size_t>(kCommandQueueLimit - 1)) return true;
  return std::any_of(commandQueue.begin(), commandQueue.end(), [&](const CommandItem& it) {
    return it.station() == station && it.reg() == reg && (!function || it.function() == *function);
  });
}

CommandItem CommandItem::Single(uint8_t station, uint8_t function, uint16_t reg, uint16_t value, uint8_t tag) {
  CommandItem item;
  item.size = 7;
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
  if (tag < kFirstCyclicTag && commandQueueFullOrHas(station, reg, &function)) return false;
  const CommandItem item = CommandItem::Single(station, function, reg, value, tag);
  if (tag < kFirstCyclicTag)
    commandQueue.push_back(item);
  else
    cyclicQueue.push_back(item);
  return true;
}

bool CommLayer::QueueTicketed(const CommandItem& item) {
  if (commandQueue.size() >= static_cast<size_t>(kCommandQueueLimit) || item.tag() >= kFirstCyclicTag) return false;
  commandQueue.push_back(item);
  return true;
}

bool CommLayer::WithdrawTicketed(uint32_t ticket) {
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
  if (commandQueue.size() + writes.size() > static_cast<size_t>(kCommandQueueLimit)) return refuse(writes.front().reg);
  const uint8_t function = 0x06;
  for (auto w = writes.begin(); w != writes.end(); ++w) {
    // A register named twice would be refused half-way by the duplicate check.
    const bool repeated =
        std::any_of(writes.begin(), w, [&](const RegisterWrite& earlier) { return earlier.reg == w->reg; });
    if (repeated || commandQueueFullOrHas(station, w->reg, &function)) return refuse(w->reg);
  }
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
  if (reg == kRemoveAllCyclic) {
    removed = !cyclicQueue.empty();
    cyclicQueue.clear();
  } else {
    for (auto it = cyclicQueue.rbegin(); it != cyclicQueue.rend(); ++it) {
      if (it->station() == station && it->function() == function && it->reg() == reg) {
        cyclicQueue.erase(std::next(it).base());
        removed = true;
        break;
      }
    }
  }
  cyclicCursor = 0;
  return removed;
}

bool CommLayer::KeepOnlyCyclic(uint8_t station, uint8_t function, uint16_t reg) {
  const auto before = cyclicQueue.size();
  std::erase_if(cyclicQueue, [&](const CommandItem& it) {
    return it.station() != station || it.function() != function || it.reg() != reg;
  });
  cyclicCursor = 0;
  return cyclicQueue.size() != before;
}

void CommLayer::BuildFrame(const CommandItem& item) {
  // The item's size, not its function byte, tells the two forms apart, so a
  // seven-byte item that happens to carry 0x10 never reads past its end.
  const uint8_t body = item.isWrite32() ? 11 : 6;
  std::memcpy(sendBuf.data(), item.bytes.data(), body);
  sendBuf[kSendTag] = item.tag();
  AppendCrc(body);
}

void CommLayer::AppendCrc(uint8_t n) {
  const uint16_t crc = Crc16(sendBuf.data(), n);
  sendBuf[n] = static_cast<uint8_t>(crc & 0xFF);
  sendBuf[n + 1] = static_cast<uint8_t>(crc >> 8);
  sendBuf[kSendLength] = static_cast<uint8_t>(n + 2);
}

bool CommLayer::CheckResponseCrc(uint8_t length) {
  if (length < 3) return false;
  const uint16_t crc = Crc16(recvBuf.data(), length - 2);
  const uint8_t lo = crc & 0xFF, hi = crc >> 8;
  if (recvBuf[length - 2] == lo && recvBuf[length - 1] == hi) return true;
  // Leave the expected CRC behind the frame so a dump of the buffer shows it.
  if (length + 1 < kAwaitingFlag) {
    recvBuf[length] = lo;
    recvBuf[length + 1] = hi;
  }
  return false;
}

void CommLayer::AppendReceived(const uint8_t* data, int count) {
  const int c = recvBuf[kAssembledCount];
  if (c + count <= kReceiveCapacity) {
    std::memcpy(recvBuf.data() + c, data, static_cast<size_t>(count));
    recvBuf[kAssembledCount] = static_cast<uint8_t>(c + count);
  } else if (count <= kReceiveCapacity - 1) {
    std::memcpy(recvBuf.data(), data, static_cast<size_t>(count));
    recvBuf[kAssembledCount] = static_cast<uint8_t>(count);
  } else {
    recvBuf[kAssembledCount] = 0;
  }
}

namespace {

// Length of the answer frame starting at `p`, read from its own bytes: -1
// while too few bytes are here to tell, 0 when no answer starts like this.
int AnswerLength(const uint8_t* p, int avail) {
  if (avail < 2) return -1;
  const uint8_t f = p[1];
  if (f & 0x80) return 5;  // exception: station, function | 0x80, code, CRC
  if (f == 0x06 || f == 0x10) return 8;
  if (f != 0x03) return 0;
  if (avail < 3) return -1;
  // A byte count of 128 or more cannot answer any read the link sends.
  return p[2] < 128 ? p[2] + 5 : 0;
}

bool CrcMatches(const uint8_t* p, int length) {
  const uint16_t crc = Crc16(p, static_cast<std::size_t>(length - 2));
  return p[length - 2] == (crc & 0xFF) && p[length - 1] == (crc >> 8);
}

}  // namespace

CommLayer::ScanResult CommLayer::ScanReceived(uint8_t station, uint8_t function) const {
  const int c = assembledCount();
  const uint8_t* b = recvBuf.data();
  ScanResult bad{Scan::Noise, 0, 0};
  bool pending = false;
  for (int o = 0; o < c; ++o) {
    const int avail = c - o;
    const int length = AnswerLength(b + o, avail);
    if (length == 0) continue;
    // Only a start of this station's answer is worth waiting for; anything
    // else that is incomplete is noise, or the tail of one.
    const bool ours = b[o] == station && (avail < 2 || (b[o + 1] & 0x7F) == function);
    if (length < 0 || length > avail) {
      pending = pending || ours;
      continue;
    }
    if (CrcMatches(b + o, length)) return {Scan::Frame, o, length};
    if (ours && bad.kind == Scan::Noise) bad = {Scan::BadCrc, o, length};
  }
  if (pending) return {Scan::Incomplete, 0, 0};
  return bad;
}

void CommLayer::DropReceived(int n) {
  const int c = assembledCount();
  n = std::clamp(n, 0, c);
  std::memmove(recvBuf.data(), recvBuf.data() + n, static_cast<std::size_t>(c - n));
  recvBuf[kAssembledCount] = static_cast<uint8_t>(c - n);
}

}  // namespace kelvara
