// The receive path: whatever comes in from the serial port, with requests
// in flight and scheduler ticks between deliveries. The input is a script
// of steps (ticks, answers built from a request on the line and then bent,
// raw bytes, queued commands, hand frames, a failing port), run on the link
// over the in-memory port with three drives behind it.
//
// Checked from the frames themselves, not from the link's own state:
//  - every frame the link accepts, or takes as a refusal, answers the
//    request it wrote last, which was neither answered nor timed out yet;
//  - a drive holds exactly the values of the answers accepted for its
//    registers (a value shown is its own register's);
//  - the handlers of an answer find that answer in the receive buffer;
//  - every frame written was asked for (a queued item or a hand frame),
//    and a write goes out at most once for each time it was queued.
#include <map>
#include <memory>
#include <set>

#include "FuzzSupport.h"
#include "device/DeviceClass.h"
#include "link/Crc16.h"
#include "link/DevListClass.h"
#include "link/HexText.h"
#include "link/MemorySerialPort.h"
#include "link/ValueFormat.h"
#include "support/link_internals.h"

namespace {

using namespace kelvara;
using fuzz::Input;
using Bytes = std::vector<uint8_t>;

Bytes withCrc(Bytes f) {
  const uint16_t crc = Crc16(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

bool crcOk(const uint8_t* p, int n) {
  if (n < 3) return false;
  const uint16_t crc = Crc16(p, static_cast<std::size_t>(n - 2));
  return p[n - 2] == (crc & 0xFF) && p[n - 1] == (crc >> 8);
}

// Frames as text for the failure report; a few may be in one message.
const char* hex(const uint8_t* p, int n) {
  static QByteArray texts[4];
  static int next = 0;
  QByteArray& text = texts[next++ % 4];
  text = BytesToHexSpaced(p, static_cast<std::size_t>(std::max(n, 0))).toLatin1();
  return text.constData();
}

const char* hex(const Bytes& b) {
  return hex(b.data(), static_cast<int>(b.size()));
}

// Whether the n bytes at `a` answer request `q` as the drive would: same
// station; the refusal of its function (5 bytes); or a read's data of the
// count asked for, a single write's echo, a double write's register and
// count. A request too short to name a register and a count or value
// cannot be answered at all.
bool answers(const Bytes& q, const uint8_t* a, int n, bool refusal) {
  if (q.size() < 2 || n < 5 || !crcOk(a, n) || a[0] != q[0]) return false;
  if (refusal) return n == 5 && a[1] == (q[1] | 0x80);
  if (a[1] != q[1] || q.size() < 6) return false;
  const int count = q[4] << 8 | q[5];
  switch (q[1]) {
    case 0x03: return a[2] == 2 * count && n == 2 * count + 5;
    case 0x06: return n == 8 && std::equal(a, a + 6, q.begin());
    case 0x10: return n == 8 && std::equal(a + 2, a + 6, q.begin() + 2);
    default: return false;
  }
}

// Stations of the drives behind the line, and their models.
struct DriveSetup {
  uint8_t station;
  const char* model;
  std::vector<uint16_t> known;  // registers of its value list before any answer
};

const DriveSetup kDrives[] = {
    {1, "V7111", {0x1000, 0x3000, 0x7000, 0x7001, 0x7002, 0x7003, 0x8000, 0xF002, 0xF00C}},
    {2, "MV411X", {0, 1, 2, 27, 28, 100, 101}},
    {3, "RW911X", {0, 1, 2, 10, 14}},
};

class Script {
 public:
  explicit Script(Input& in) : FIn(in) {
    auto p = std::make_unique<MemorySerialPort>();
    FPort = p.get();
    FComm = std::make_unique<CommLayer>(std::move(p));
    FPort->open({});
    FLink = std::make_unique<TDevList>(*FComm);
    FLink->setSendMs(static_cast<uint16_t>(10 * (2 + in.below(16))));
    const uint8_t options = in.byte();
    FLink->setFaseSend(options & 1);
    FToolQueues = options & 2;  // a tool window queues its next read from the answer
    for (const DriveSetup& d : kDrives) {
      auto device = std::make_unique<TDeviceClass>(*FComm, QString::fromLatin1(d.model),
                                                   BytesToHex(&d.station, 1) + QStringLiteral("00"));
      device->setsType(QString::fromLatin1(d.model));
      for (uint16_t reg : d.known) device->updateVL(reg, kNoValue, 0);
      FLink->AddDevice(std::move(device));
    }
    FPort->onWritten = [this](const uint8_t* data, int count) { written(Bytes(data, data + count)); };
    FLink->OnTrace = [this](TraceKind kind, const uint8_t* bytes, int count) { traced(kind, bytes, count); };
    FLink->OnReceiveMainEvent = [this](TDeviceClass* device, uint16_t reg) { received(device, reg); };
    FLink->OnReceiveEvent = [this](TDeviceClass* device, uint16_t reg) { borrowed(device, reg); };
  }

  ~Script() {
    // The link lets go of the port's handlers before the port goes.
    FLink.reset();
    FComm.reset();
  }

  void run() {
    while (!FIn.empty()) {
      step();
      checkValues();
    }
  }

 private:
  void step() {
    switch (FIn.below(12)) {
      case 0: ticks(1 + FIn.below(16)); break;
      case 1: {
        const uint8_t function = FIn.below(3) == 0 ? 0x06 : 0x03;
        queueCommand(function, static_cast<uint8_t>(FIn.below(kFirstCyclicTag)));
        break;
      }
      case 2: queueWrite32(); break;
      case 3: answer(); break;
      case 4: feed(FIn.bytes(FIn.below(64))); break;
      case 5: feed(withCrc(FIn.bytes(FIn.below(40)))); break;
      case 6: handFrame(); break;
      case 7: {
        const uint8_t function = FIn.below(4) == 0 ? FIn.byte() : 0x03;
        queueCommand(function, static_cast<uint8_t>(kFirstCyclicTag + FIn.below(256 - kFirstCyclicTag)));
        break;
      }
      case 8: pruneCyclic(); break;
      case 9: port(); break;
      case 10: FLink->setTimeEnable(!FLink->TimeEnable()); break;
      case 11: FLink->sendCmd(); break;
    }
  }

  void ticks(int n) {
    for (int i = 0; i < n; ++i) FLink->tick();
  }

  uint8_t station() {
    const int pick = FIn.below(5);
    return pick < 3 ? kDrives[pick].station : FIn.byte();
  }

  void queueCommand(uint8_t function, uint8_t tag) {
    const uint8_t st = station();
    const uint16_t reg = FIn.word();
    const uint16_t value = function == 0x03 ? static_cast<uint16_t>(FIn.below(70)) : FIn.word();
    if (!FComm->QueueCommand(st, function, reg, value, tag)) return;
    const Bytes body{st,
                     function,
                     static_cast<uint8_t>(reg >> 8),
                     static_cast<uint8_t>(reg),
                     static_cast<uint8_t>(value >> 8),
                     static_cast<uint8_t>(value)};
    if (tag >= kFirstCyclicTag)
      FCyclic.insert(body);
    else
      ++FQueued[body];
  }

  void queueWrite32() {
    const uint8_t st = station();
    const uint16_t reg = FIn.word();
    const uint32_t value = FIn.dword();
    if (!FComm->QueueWrite32(st, reg, value, 0)) return;
    ++FQueued[Bytes{st, 0x10, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), 0x00, 0x02, 0x04,
                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 24),
                    static_cast<uint8_t>(value >> 16)}];
  }

  // An answer to one of the last requests written, usually the one in
  // flight, as a drive would give it or bent one way, behind some noise and
  // cut into pieces with ticks between them.
  void answer() {
    if (FHistory.empty()) return;
    // A copy: answering may send the next request, which moves the history.
    const std::size_t back = FIn.flag() ? 0 : static_cast<std::size_t>(FIn.below(4)) % FHistory.size();
    const Bytes q = FHistory[FHistory.size() - 1 - back];
    if (q.size() < 2) return;
    const int mode = FIn.below(8);
    Bytes a;
    const bool read = q[1] == 0x03 && q.size() >= 6;
    if (mode == 1 || !(read || q[1] == 0x06 || q[1] == 0x10)) {
      a = {q[0], static_cast<uint8_t>(q[1] | 0x80), static_cast<uint8_t>(1 + FIn.below(4))};
    } else if (read) {
      int count = q[4] << 8 | q[5];
      if (mode == 3) count += FIn.flag() ? 1 : -1;
      count = std::clamp(count, 0, 125);
      a = {q[0], 0x03, static_cast<uint8_t>(2 * count)};
      const Bytes data = FIn.bytes(static_cast<std::size_t>(2 * count));
      a.insert(a.end(), data.begin(), data.end());
      a.resize(static_cast<std::size_t>(3 + 2 * count), 0);
    } else {
      a.assign(q.begin(), q.begin() + std::min<std::size_t>(6, q.size()));
      a.resize(6, 0);
      if (mode == 4) {
        const int at = 2 + FIn.below(4);
        a[static_cast<std::size_t>(at)] ^= static_cast<uint8_t>(1 + FIn.below(255));
      }
    }
    if (mode == 2) a[0] = station();
    if (mode == 7) a[1] = FIn.byte();
    a = withCrc(a);
    if (mode == 6) a[a.size() - 1 - FIn.below(2)] ^= 0x5A;
    Bytes line = FIn.bytes(FIn.below(4));  // noise in front
    line.insert(line.end(), a.begin(), a.end());
    const int pieces = 1 + FIn.below(3);
    std::size_t at = 0;
    for (int k = 0; k < pieces && at < line.size(); ++k) {
      const std::size_t n = k + 1 == pieces ? line.size() - at : 1 + FIn.below(static_cast<int>(line.size() - at));
      feed(Bytes(line.begin() + static_cast<std::ptrdiff_t>(at), line.begin() + static_cast<std::ptrdiff_t>(at + n)));
      at += n;
      ticks(FIn.below(3));
    }
  }

  void feed(const Bytes& bytes) { FPort->feed(bytes); }

  void handFrame() {
    Bytes frame = FIn.bytes(1 + FIn.below(20));
    if (FIn.flag()) frame = withCrc(frame);
    FHand = frame;
    FHandPending = true;
    FLink->sendHandFrame(frame);
    FHandPending = false;
  }

  void pruneCyclic() {
    const bool all = FIn.flag();
    const uint8_t st = station(), function = FIn.flag() ? 0x03 : FIn.byte();
    const uint16_t reg = all ? kRemoveAllCyclic : FIn.word();
    if (FIn.flag())
      FComm->RemoveCyclic(st, function, reg);
    else
      FComm->KeepOnlyCyclic(st, function, reg);
  }

  void port() {
    switch (FIn.below(4)) {
      case 0: FPort->failWrite = !FPort->failWrite; break;
      case 1: FPort->unplug(); break;
      case 2: FPort->open({}); break;
      case 3: FPort->stallWrites = !FPort->stallWrites; break;
    }
  }

  // --- what the link does ---

  void written(const Bytes& frame) {
    if (FHandPending) {
      FUZZ_CHECK(frame == FHand, "hand frame %s written as %s", hex(FHand), hex(frame));
      FHandPending = false;
    } else {
      FUZZ_CHECK((frame.size() == 8 || frame.size() == 13) && crcOk(frame.data(), static_cast<int>(frame.size())),
                 "malformed frame written: %s", hex(frame));
      const Bytes body(frame.begin(), frame.end() - 2);
      if (!FCyclic.count(body)) {
        auto it = FQueued.find(body);
        FUZZ_CHECK(it != FQueued.end(), "frame written that nobody queued: %s", hex(frame));
        // A read may go again after a damaged answer; anything else goes
        // out once for each time it was queued.
        if (body[1] != 0x03) {
          FUZZ_CHECK(it->second > 0, "write sent more often than queued: %s", hex(frame));
          --it->second;
        }
      }
    }
    FRequest = frame;
    FOpen = true;
    FHistory.push_back(frame);
    if (FHistory.size() > 4) FHistory.erase(FHistory.begin());
  }

  void traced(TraceKind kind, const uint8_t* bytes, int count) {
    switch (kind) {
      case TraceKind::Frame:
        FUZZ_CHECK(FOpen, "answer %s accepted with nothing in flight (last request %s)", hex(bytes, count),
                   hex(FRequest));
        FUZZ_CHECK(answers(FRequest, bytes, count, false), "answer %s accepted for request %s", hex(bytes, count),
                   hex(FRequest));
        FOpen = false;
        take(Bytes(bytes, bytes + count));
        break;
      case TraceKind::Exception:
        FUZZ_CHECK(FOpen && answers(FRequest, bytes, count, true), "refusal %s taken for request %s (%s)",
                   hex(bytes, count), hex(FRequest), FOpen ? "in flight" : "not in flight");
        FOpen = false;
        break;
      case TraceKind::CrcError:
        FUZZ_CHECK(count >= 3 && !crcOk(bytes, count), "frame %s reported with a bad CRC", hex(bytes, count));
        break;
      case TraceKind::Timeout: FOpen = false; break;
      case TraceKind::NotAFrame:
      case TraceKind::LineFailure:
      case TraceKind::Dropped: break;
    }
  }

  // An accepted answer: what the drive of its station must hold from now on.
  void take(const Bytes& frame) {
    FTaken = frame;
    FTakenReg = static_cast<uint16_t>(FRequest[2] << 8 | FRequest[3]);
    FEventsDue = deviceOf(frame[0]) != nullptr;
    // Long frames (oscilloscope blocks) are the handlers' to read; an
    // answer the link doubts (it may be another request's) stores nothing.
    if (frame[1] != 0x03 || frame.size() >= 99 || !FEventsDue || FLink->answer().doubtful()) return;
    auto& values = FValues[frame[0]];
    for (int k = 0; k < frame[2] / 2; ++k)
      values[static_cast<uint16_t>(FTakenReg + k)] = static_cast<uint16_t>(frame[3 + 2 * k] << 8 | frame[4 + 2 * k]);
  }

  TDeviceClass* deviceOf(uint8_t st) const {
    for (int i = 0; i < FLink->DeviceCount(); ++i)
      if (FLink->Device(i)->DevID() == st) return FLink->Device(i);
    return nullptr;
  }

  void received(TDeviceClass* device, uint16_t reg) {
    FUZZ_CHECK(FEventsDue, "receive event without an accepted answer");
    FUZZ_CHECK(device && device->DevID() == FTaken[0], "answer of station %d given to station %d", FTaken[0],
               device ? device->DevID() : -1);
    FUZZ_CHECK(reg == FTakenReg, "answer for register %04X raised for %04X", FTakenReg, reg);
    const auto& rb = test::LinkInternals::recvBuf(*FComm);
    FUZZ_CHECK(rb[CommLayer::kLastFrameLength] == FTaken.size() && std::equal(FTaken.begin(), FTaken.end(), rb.begin()),
               "receive buffer holds %s, not the answer %s", hex(rb.data(), static_cast<int>(FTaken.size())),
               hex(FTaken));
    // The link decided the drive's state from this answer already: deciding
    // again changes nothing. (From a doubtful answer it decides nothing.)
    FUZZ_CHECK(FLink->answer().doubtful() || device->findStateChange(reg) == 0,
               "the link left the state of station %d undecided after %04X", device->DevID(), reg);
    checkValues();
    // A doubtful answer reaches no tool window.
    if (FLink->answer().doubtful()) FEventsDue = false;
  }

  void borrowed(TDeviceClass* device, uint16_t reg) {
    FUZZ_CHECK(FEventsDue, "tool window's receive event without an accepted answer");
    FEventsDue = false;
    if (FToolQueues) queueCommandFromTool(device->DevID(), static_cast<uint16_t>(reg + 1));
  }

  void queueCommandFromTool(uint8_t st, uint16_t reg) {
    if (FComm->QueueCommand(st, 0x03, reg, 1, 0))
      ++FQueued[Bytes{st, 0x03, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), 0, 1}];
  }

  // Every value of every drive is the last one an accepted answer brought
  // for its register, or none for a register no answer brought.
  void checkValues() {
    for (int i = 0; i < FLink->DeviceCount(); ++i) {
      const TDeviceClass* d = FLink->Device(i);
      const auto& expected = FValues[d->DevID()];
      std::size_t answered = 0;
      for (std::size_t k = 0; k < d->vL.size(); ++k) {
        const TValRec& r = d->vL[k];
        if (k > 0) FUZZ_CHECK(d->vL[k - 1].a < r.a, "value list of station %d out of order", d->DevID());
        const auto it = expected.find(r.a);
        const uint16_t want = it == expected.end() ? kNoValue : it->second;
        answered += it != expected.end();
        FUZZ_CHECK(r.v == want, "station %d register %04X holds %u, answers brought %u", d->DevID(), r.a, r.v, want);
      }
      FUZZ_CHECK(answered == expected.size(), "station %d lacks registers it was answered for", d->DevID());
    }
    FUZZ_CHECK(FComm->queuedCommands().size() <= static_cast<std::size_t>(CommLayer::kCommandQueueLimit),
               "command queue holds %zu items", FComm->queuedCommands().size());
    FUZZ_CHECK(FComm->assembledCount() <= CommLayer::kReceiveCapacity, "%d bytes assembled", FComm->assembledCount());
  }

  Input& FIn;
  MemorySerialPort* FPort = nullptr;
  std::unique_ptr<CommLayer> FComm;
  std::unique_ptr<TDevList> FLink;
  bool FToolQueues = false;

  Bytes FRequest;               // the frame written last
  bool FOpen = false;           // ... and neither answered nor timed out
  std::vector<Bytes> FHistory;  // the last frames written, oldest first
  Bytes FHand;                  // the hand frame being sent
  bool FHandPending = false;
  std::map<Bytes, int> FQueued;  // bodies of queued commands: sends still due
  std::set<Bytes> FCyclic;       // bodies of cyclic items, sent any number of times
  Bytes FTaken;                  // the answer accepted last
  uint16_t FTakenReg = 0;
  bool FEventsDue = false;
  std::map<uint8_t, std::map<uint16_t, uint16_t>> FValues;  // station -> register -> value answered
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  Input in(data, size);
  Script script(in);
  script.run();
  return 0;
}
