// The simulator's request handling: what a Modbus master sends to the
// virtual drives of the shipped installation, whole frames or a byte stream
// cut into requests, while their clock runs and faults trip. The input is a
// script of steps. Checked on every answer: it comes from the station
// asked, carries a correct CRC, and is the answer the request calls for
// (the data of the count read, the echo of a write, or a refusal with
// code 1 to 3); broadcasts, damaged frames and other stations get none.
#include <memory>

#include "FuzzSupport.h"
#include "app/ParamDatabase.h"
#include "link/Crc16.h"
#include "link/MessageList.h"
#include "sim/DriveLoader.h"
#include "sim/ModbusSlave.h"
#include "sim/VirtualDrive.h"

using namespace kelvara;
using namespace kelvara::sim;
using Bytes = std::vector<uint8_t>;

namespace {

const char* const kTypes[] = {"V7111", "MV411X", "RW911X", "K8111DJX"};

// The parameters of each type, read from the database once.
const std::vector<std::vector<ParamSpec>>& typeParams() {
  static const std::vector<std::vector<ParamSpec>> params = [] {
    MessageList messages;
    ParamDatabase db(QStringLiteral(KELVARA_SHIPPED_DB), messages);
    FUZZ_CHECK(db.ISConnect(), "cannot open the parameter database %s", KELVARA_SHIPPED_DB);
    std::vector<std::vector<ParamSpec>> all;
    for (const char* type : kTypes) all.push_back(ParamsOfType(db, QLatin1String(type)));
    return all;
  }();
  return params;
}

bool crcOk(const Bytes& b) {
  if (b.size() < 3) return false;
  const uint16_t crc = Crc16(b.data(), b.size() - 2);
  return b[b.size() - 2] == (crc & 0xFF) && b[b.size() - 1] == (crc >> 8);
}

void appendCrcTo(Bytes& b) {
  appendCrc(b);
}

class Line {
 public:
  explicit Line(fuzz::Input& in) : FIn(in) {
    const auto& params = typeParams();
    for (std::size_t i = 0; i < params.size(); ++i) {
      const uint8_t station = static_cast<uint8_t>(i + 1);
      const Family family = FamilyOfType(QLatin1String(kTypes[i]));
      FDrives.push_back(std::make_unique<VirtualDrive>(station, family, params[i], [this] { return FNow; }));
    }
  }

  void run() {
    while (!FIn.empty()) {
      switch (FIn.below(7)) {
        case 0: request(); break;
        case 1: raw(); break;
        case 2: FNow += FIn.below(256) * 20; break;
        case 3: drive().trip(FIn.word()); break;
        case 4: drive().resetFault(); break;
        case 5: stream(); break;
        case 6: {
          VirtualDrive& d = drive();
          d.running();
          d.stateCode();
          d.describe();
          break;
        }
      }
    }
  }

 private:
  VirtualDrive& drive() { return *FDrives[static_cast<std::size_t>(FIn.below(static_cast<int>(FDrives.size())))]; }

  uint8_t station() {
    const int pick = FIn.below(8);
    return pick < 5 ? static_cast<uint8_t>(pick) : FIn.byte();  // 0 is the broadcast
  }

  // A request as a master builds it: read, single write, multiple write or
  // another function, mostly with a correct CRC.
  void request() {
    const uint8_t st = station();
    const int kind = FIn.below(4);
    const uint8_t function = kind == 0 ? 0x03 : kind == 1 ? 0x06 : kind == 2 ? 0x10 : FIn.byte();
    Bytes f{st, function};
    const uint16_t reg = FIn.word();
    f.push_back(static_cast<uint8_t>(reg >> 8));
    f.push_back(static_cast<uint8_t>(reg));
    if (function == 0x10) {
      const int n = FIn.below(8);
      f.push_back(0);
      f.push_back(static_cast<uint8_t>(n));
      f.push_back(static_cast<uint8_t>(FIn.below(8) == 0 ? FIn.byte() : 2 * n));
      const Bytes data = FIn.bytes(static_cast<std::size_t>(2 * n));
      f.insert(f.end(), data.begin(), data.end());
    } else {
      const uint16_t value = function == 0x03 ? static_cast<uint16_t>(FIn.below(40)) : FIn.word();
      f.push_back(static_cast<uint8_t>(value >> 8));
      f.push_back(static_cast<uint8_t>(value));
    }
    appendCrcTo(f);
    if (FIn.below(8) == 0) f[f.size() - 1] ^= 0x01;  // damaged on the line
    deliver(f);
  }

  void raw() {
    Bytes f = FIn.bytes(FIn.below(48));
    if (FIn.flag()) appendCrcTo(f);
    deliver(f);
  }

  // Bytes as the line brings them, in pieces, cut into requests by their
  // length and, where that is unknown, by the silence after them.
  void stream() {
    RequestFramer framer;
    const Bytes bytes = FIn.bytes(FIn.below(96));
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t n = std::min(bytes.size() - at, static_cast<std::size_t>(1 + FIn.below(16)));
      framer.feed(bytes.data() + at, n, [this, &bytes](const uint8_t* frame, std::size_t count) {
        FUZZ_CHECK(count > 0 && count <= bytes.size(), "framer gave %zu bytes", count);
        deliver(Bytes(frame, frame + count));
      });
      at += n;
    }
    framer.silence([this](const uint8_t* frame, std::size_t count) {
      FUZZ_CHECK(count >= 4, "framer gave %zu bytes at the silence", count);
      deliver(Bytes(frame, frame + count));
    });
    FUZZ_CHECK(framer.empty(), "framer kept bytes after the silence");
  }

  // Every drive on the line hears the frame; at most the one addressed answers.
  void deliver(const Bytes& f) {
    int answered = 0;
    for (auto& d : FDrives) {
      const Bytes a = d->handle(f.data(), f.size());
      if (a.empty()) continue;
      ++answered;
      check(*d, f, a);
    }
    FUZZ_CHECK(answered <= 1, "%d drives answered one frame", answered);
  }

  static void check(const VirtualDrive& d, const Bytes& q, const Bytes& a) {
    FUZZ_CHECK(q.size() >= 4 && crcOk(q), "a damaged frame was answered");
    FUZZ_CHECK(q[0] != 0, "a broadcast was answered");
    FUZZ_CHECK(q[0] == d.station() && a[0] == d.station(), "station %d answered for station %d", a[0], q[0]);
    FUZZ_CHECK(crcOk(a), "answer with a bad CRC");
    const uint8_t f = q[1];
    if (a[1] & 0x80) {
      FUZZ_CHECK(a.size() == 5 && a[1] == (f | 0x80) && a[2] >= 1 && a[2] <= 3, "malformed refusal");
      return;
    }
    FUZZ_CHECK(a[1] == f, "answer with function %02X to %02X", a[1], f);
    switch (f) {
      case 0x03: {
        FUZZ_CHECK(q.size() == 8, "a read of %zu bytes answered", q.size());
        const int n = q[4] << 8 | q[5];
        FUZZ_CHECK(n >= 1 && a[2] == 2 * n && a.size() == static_cast<std::size_t>(5 + 2 * n),
                   "read of %d registers answered with %zu bytes", n, a.size());
        break;
      }
      case 0x06: FUZZ_CHECK(a == q, "a single write not echoed"); break;
      case 0x10: {
        const int n = q[4] << 8 | q[5];
        FUZZ_CHECK(n >= 1 && q[6] == 2 * n && q.size() == static_cast<std::size_t>(9 + 2 * n),
                   "a malformed multiple write was carried out");
        FUZZ_CHECK(a.size() == 8 && std::equal(a.begin(), a.begin() + 6, q.begin()), "a multiple write misanswered");
        break;
      }
      default: FUZZ_CHECK(false, "function %02X answered without a refusal", f);
    }
  }

  fuzz::Input& FIn;
  int64_t FNow = 0;
  std::vector<std::unique_ptr<VirtualDrive>> FDrives;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  fuzz::Input in(data, size);
  Line line(in);
  line.run();
  return 0;
}
