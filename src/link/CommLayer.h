// The link's process-wide state: the two command queues, the send and receive
// buffers, the traffic counters, the message list and the serial port. The
// program creates one; tests create as many fresh ones as they like.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "link/Exchange.h"
#include "link/Framing.h"
#include "link/MessageList.h"
#include "link/SerialPort.h"

namespace kelvara {

class TDeviceClass;
class TDevList;
namespace test {
struct LinkInternals;
}

// One queued request. Seven bytes for every function but 0x10
// (station, function, register hi/lo, value hi/lo, tag); twelve bytes for a
// 32-bit write (station, 0x10, register hi/lo, 00 02, 04, low word hi/lo,
// high word hi/lo, tag).
struct CommandItem {
  std::array<uint8_t, 12> bytes{};
  uint8_t size = 7;
  // The request engine's number for a request it waits on (0: an item of
  // the program's own); not part of the frame.
  uint32_t ticket = 0;
  // A drive's stop or free stop (QueueStop): never refused, first in line,
  // and not counted against the queue's room.
  bool stop = false;

  // A seven-byte item: read (0x03), single write (0x06) or any other
  // function with a 16-bit value.
  static CommandItem Single(uint8_t station, uint8_t function, uint16_t reg, uint16_t value, uint8_t tag);
  // A twelve-byte item: one 32-bit value into two registers, low word first.
  static CommandItem Write32(uint8_t station, uint16_t reg, uint32_t value, uint8_t tag);

  uint8_t station() const { return bytes[0]; }
  uint8_t function() const { return bytes[1]; }
  uint16_t reg() const { return static_cast<uint16_t>(bytes[2] << 8 | bytes[3]); }
  uint8_t tag() const { return bytes[size - 1]; }
  bool isWrite32() const { return size == 12; }
};

// Tags below this go to the command queue and are sent once.
constexpr uint8_t kFirstCyclicTag = 89;
// Tags from this on are sent only every (tag - 100)th round.
constexpr uint8_t kFirstSkippingTag = 102;
// RemoveCyclic with this register empties the whole cyclic queue.
constexpr uint16_t kRemoveAllCyclic = 19997;

// Seconds from the second-counter value `then` to `now`, across its 16-bit wrap.
inline uint16_t SecondsSince(uint16_t now, uint16_t then) {
  return now >= then ? static_cast<uint16_t>(now - then) : static_cast<uint16_t>(0xFFFF - then + now);
}

// Traffic counters; 16 bits, wrapping.
struct LinkCounters {
  uint16_t second = 0;     // about once a second; the clock of value time stamps
  uint16_t send = 0;       // frames handed to the port
  uint16_t frame = 0;      // response frames taken for checking
  uint16_t goodFrame = 0;  // taken frames with a correct CRC
  uint16_t timeout = 0;    // send periods that ended without an answer
};

// One function-0x06 write: a register and the value it is to hold.
struct RegisterWrite {
  uint16_t reg = 0;
  uint16_t value = 0;
};

class CommLayer {
 public:
  static constexpr int kCommandQueueLimit = 10;
  // Receive buffer: bytes 0..250 hold the assembled bytes.
  static constexpr int kReceiveCapacity = 251;
  static constexpr int kAwaitingFlag = 253;  // 1 while a response is expected
  static constexpr int kLastFrameLength = 254;
  static constexpr int kAssembledCount = 255;
  // Send buffer: bytes from 0 hold the frame in flight.
  static constexpr int kSendTag = 18;
  static constexpr int kSendLength = 19;

  explicit CommLayer(std::unique_ptr<SerialPort> port = nullptr);
  ~CommLayer();
  CommLayer(const CommLayer&) = delete;
  CommLayer& operator=(const CommLayer&) = delete;

  // --- queues ---
  // A request of the program's own. A one-shot request (tag below 89) is
  // refused when the queue holds its limit of them, or a request to the
  // same station, function and register (a stop excepted) is still queued
  // or in flight: timers and repeated clicks cannot flood the line.
  bool QueueCommand(uint8_t station, uint8_t function, uint16_t reg, uint16_t value, uint8_t tag);
  // A drive's stop or free stop: `value` written with function 0x06 to its
  // control register `reg`. Never refused: the scheduler withdraws every
  // write to that register not yet sent, puts the stop ahead of everything
  // else on the line and sends it until the drive confirms it
  // (TDevList::queueStop). Without a scheduler it goes to the front.
  void QueueStop(uint8_t station, uint16_t reg, uint16_t value, uint8_t tag);
  // A command other than a stop went to a drive's control register: a stop
  // given before it is not sent again (the user asked for something newer).
  void CommandGiven(uint8_t station);
  bool QueueWrite32(uint8_t station, uint16_t reg, uint32_t value, uint8_t tag);
  // Queues function-0x06 writes (register, value) to one station all
  // together or none of them: a sequence such as a password and the code it
  // unlocks must never go out in part. False with `refusedReg` set to the
  // first register the command queue would refuse.
  bool QueueWriteSequence(uint8_t station, const std::vector<RegisterWrite>& writes, uint8_t tag,
                          uint16_t* refusedReg = nullptr);
  // Queues a request of the request engine (its ticket set) into the command
  // queue. Only a full queue refuses it: the engine keeps one request queued
  // at a time and answers for its repeats itself, so the duplicate check,
  // which keeps timers from flooding the queue, does not apply.
  bool QueueTicketed(const CommandItem& item);
  // Takes the engine's item with this ticket out of the command queue; false
  // when it is not there (already sent and retired).
  bool WithdrawTicketed(uint32_t ticket);
  bool RemoveCyclic(uint8_t station, uint8_t function, uint16_t reg);
  bool KeepOnlyCyclic(uint8_t station, uint8_t function, uint16_t reg);
  // Keeps the cyclic items `keep` picks (in their order) and restarts the
  // round; true when any went.
  bool KeepOnlyCyclic(const std::function<bool(const CommandItem& item)>& keep);
  // Takes out of the command queue, front to back, every item `drop` picks
  // (`first`: the item at the front when the call began, the one that may be
  // in flight), calling `dropped` for each; answers how many went.
  int DropCommands(const std::function<bool(const CommandItem& item, bool first)>& drop,
                   const std::function<void(const CommandItem& item)>& dropped = {});

  // What the rest of the program may see of the queues: read only, so that
  // every request goes in through the operations above and out once.
  const std::deque<CommandItem>& queuedCommands() const { return commandQueue; }
  size_t commandQueueSize() const { return commandQueue.size(); }
  const std::vector<CommandItem>& cyclicItems() const { return cyclicQueue; }

  // The polling stopped and kept aside (a bus scan's own reads alone go out
  // meanwhile), and put back: polling items added while it was paused stay
  // behind the kept ones, and the round goes on where it stood.
  struct PausedPolling {
    std::vector<CommandItem> cyclic;
    int32_t cursor = 0;
  };
  [[nodiscard]] PausedPolling pausePolling();
  void resumePolling(PausedPolling paused);
  // Between the two: the drives are not asked, so their silence says nothing.
  bool pollingPaused() const { return FPollingPaused; }

  // --- buffers and frames ---
  // The frame in the send buffer: the one BuildFrame made last, or the hand
  // frame the scheduler sent last.
  std::span<const uint8_t> builtFrame() const { return {sendBuf.data(), sendBuf[kSendLength]}; }

  // Frames the item for exchange `transaction` into the send buffer (the
  // frame from byte 0, its tag in byte 18, its length in byte 19). Bytes
  // behind the frame keep what an earlier one left there.
  void BuildFrame(const CommandItem& item, uint16_t transaction = 0);
  // Adds a delivery behind the assembled bytes; overlong deliveries restart or
  // clear the buffer so it never holds more than 251 bytes.
  void AppendReceived(const uint8_t* data, int count);

  // Where the assembled bytes stand for `request`, as the line's framing
  // reads them (Framing::scan): a frame at an offset, the start of this
  // station's answer still lacking bytes, a damaged answer, or noise.
  using Scan = Framing::Scan;
  using ScanResult = Framing::ScanResult;
  ScanResult ScanReceived(const SentRequest& request) const;
  // Drops the first `n` assembled bytes; the rest move to the front.
  void DropReceived(int n);

  uint8_t assembledCount() const { return recvBuf[kAssembledCount]; }
  bool awaitingResponse() const { return recvBuf[kAwaitingFlag] != 0; }

  // How requests and answers are framed on the line: the port's framing
  // (RTU unless the port says otherwise), changed with the port.
  const Framing& framing() const { return *FFraming; }

  // --- the rest of the shared state ---
  const LinkCounters& counters() const { return FCounters; }
  // The serial monitor's "Zero": the traffic counters start again; the
  // second counter, the clock of the value time stamps, goes on.
  void ResetCounters();
  MessageList messages;
  // Letter that starts the parameter codes of most drives (P0.02); shared by
  // every drive and changed by browsing a P or F group.
  QString FunPrefix = QStringLiteral("P");
  // The installation's own name of a drive's fault code (the parameter
  // database's fault table); none: the built-in tables name it
  // (TDeviceClass::FaultName).
  std::function<std::optional<QString>(const TDeviceClass& device, int code, bool english)> faultNames;

  SerialPort* port() const { return FPort.get(); }
  // Replaces the line (real port, pseudo-terminal, in-memory) and takes its
  // framing; received bytes and failures of the new port go to the same
  // handlers.
  void setPort(std::unique_ptr<SerialPort> port);
  SerialSettings serialSettings;
  bool isPortOpen() const { return FPort && FPort->isOpen(); }

  // Where received bytes, port failures, stops and commands go (installed
  // by the scheduler).
  std::function<void(const uint8_t*, uint16_t)> receiveHandler;
  std::function<void(const CommandItem& stop)> stopHandler;
  std::function<void(uint8_t station)> commandHandler;
  std::function<void(const QString&)> portFailureHandler;
  std::function<void(SerialPort::Dropped, const uint8_t*, int)> droppedHandler;

 private:
  // The scheduler sends from the queues, fills the buffers and counts the
  // traffic: it is the link's own half, in this layer.
  friend class TDevList;
  // Tests stand in for the scheduler (tests/support).
  friend struct test::LinkInternals;

  bool commandQueueFullOrHas(uint8_t station, uint16_t reg, const uint8_t* function) const;
  // One-shot requests queued or in flight, stops not counted.
  size_t commandsHeld() const;
  // Puts a stop first in line (behind the front item when it is in flight,
  // and behind the stops already waiting) and takes out every write to its
  // drive's register that has not left yet; returns those.
  std::vector<CommandItem> placeStop(const CommandItem& stop, bool frontInFlight);

  std::deque<CommandItem> commandQueue;
  std::vector<CommandItem> cyclicQueue;
  int32_t cyclicCursor = 0;
  bool FPollingPaused = false;
  std::array<uint8_t, 256> sendBuf{};
  std::array<uint8_t, 256> recvBuf{};
  LinkCounters FCounters;

  std::unique_ptr<SerialPort> FPort;
  std::unique_ptr<Framing> FFraming;
};

}  // namespace kelvara
