// The link's transport seam: a line of another kind is a port that frames
// its bytes its own way, and nothing else. Proved with a framing made here
// that numbers its exchanges as Modbus TCP's MBAP header does (transaction,
// protocol 0, length, unit), on an in-memory port: the link writes each
// request in it and takes only the answer of the request's own number.
// Also the port factory that makes ports by name.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "device/DeviceClass.h"
#include "link/PortFactory.h"
#include "link/SerialPortQt.h"
#include "support/frames.h"
#include "support/link_fixture.h"

using namespace kelvara;
using kelvara::test::hexOf;

namespace {

class NumberedFraming : public Framing {
 public:
  int encode(uint8_t station, const uint8_t* pdu, int pduLength, uint16_t transaction, uint8_t* out,
             int room) const override {
    const int length = 7 + pduLength;
    if (length > room) return 0;
    const uint8_t head[7] = {static_cast<uint8_t>(transaction >> 8),     static_cast<uint8_t>(transaction),   0,      0,
                             static_cast<uint8_t>((pduLength + 1) >> 8), static_cast<uint8_t>(pduLength + 1), station};
    std::memcpy(out, head, 7);
    std::memcpy(out + 7, pdu, static_cast<size_t>(pduLength));
    return length;
  }
  ScanResult scan(const uint8_t* b, int count, const SentRequest&) const override {
    if (count < 6) return {Scan::Incomplete, 0, 0};
    if (b[2] != 0 || b[3] != 0) return {Scan::Noise, 0, 0};
    const int length = 6 + (b[4] << 8 | b[5]);
    return length > count ? ScanResult{Scan::Incomplete, 0, 0} : ScanResult{Scan::Frame, 0, length};
  }
  Unit unwrapAnswer(const uint8_t* frame, int length) const override {
    return {frame[6], frame + 7, length - 7, frame[0] << 8 | frame[1]};
  }
  Unit unwrapRequest(const uint8_t* frame, int length) const override { return unwrapAnswer(frame, length); }
};

class NumberedPort : public MemorySerialPort {
 public:
  std::unique_ptr<Framing> makeFraming() const override { return std::make_unique<NumberedFraming>(); }
};

std::vector<uint8_t> mbap(uint16_t transaction, std::vector<uint8_t> unitAndPdu) {
  unitAndPdu.insert(unitAndPdu.begin(), {static_cast<uint8_t>(transaction >> 8), static_cast<uint8_t>(transaction), 0,
                                         0, 0, static_cast<uint8_t>(unitAndPdu.size())});
  return unitAndPdu;
}

}  // namespace

TEST(Transport, ALineOfAnotherKindIsAPortWithItsFraming) {
  auto p = std::make_unique<NumberedPort>();
  MemorySerialPort* port = p.get();
  CommLayer comm(std::move(p));
  port->open({});
  TDevList link(comm);
  link.setSendMs(80);
  TDeviceClass* drive =
      link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("V7111"), QStringLiteral("01")));
  const auto ticks = [&link](int n) {
    for (int i = 0; i < n; ++i) link.tick();
  };
  ticks(8);  // the line settles
  comm.QueueCommand(1, 0x03, 0x3000, 1, 0);
  comm.QueueCommand(1, 0x03, 0x8000, 1, 0);
  ticks(1);
  ASSERT_EQ(port->written.size(), 1u);
  const uint16_t first = static_cast<uint16_t>(port->written[0][0] << 8 | port->written[0][1]);
  EXPECT_EQ(hexOf(port->written[0]), hexOf(mbap(first, {0x01, 0x03, 0x30, 0x00, 0x00, 0x01})));
  // An answer of the same shape with another exchange's number is not this
  // request's, however alike.
  port->feed(mbap(static_cast<uint16_t>(first - 1), {0x01, 0x03, 0x02, 0x00, 0x09}));
  EXPECT_EQ(drive->getvLVal(0x3000), kNoValue);
  port->feed(mbap(first, {0x01, 0x03, 0x02, 0x00, 0x03}));
  EXPECT_EQ(drive->getvLVal(0x3000), 3);
  EXPECT_EQ(comm.counters().goodFrame, 1);
  ticks(8);
  ASSERT_EQ(port->written.size(), 2u);
  const uint16_t second = static_cast<uint16_t>(port->written[1][0] << 8 | port->written[1][1]);
  EXPECT_NE(second, first) << "each exchange has its own number";
  std::optional<LinkAnswer> seen;
  link.OnReceiveMainEvent = [&](TDeviceClass*, uint16_t) { seen = link.answer(); };
  port->feed(mbap(second, {0x01, 0x03, 0x02, 0x00, 0x00}));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->reg, 0x8000);
  EXPECT_EQ(seen->words, std::vector<uint16_t>{0});
  EXPECT_EQ(seen->request.transaction, second);
  EXPECT_EQ(drive->getvLVal(0x8000), 0);
}

TEST(Transport, PortsByName) {
  int made = 0;
  RegisterSerialPort(QStringLiteral("TESTLINE"), QStringLiteral("a line of the tests"),
                     [&made](const QString&, const QString&) -> std::unique_ptr<SerialPort> {
                       ++made;
                       return std::make_unique<MemorySerialPort>();
                     });
  QString asked;
  RegisterSerialPort(QStringLiteral("testnet:"), QStringLiteral("a gateway of the tests"),
                     [&asked](const QString& name, const QString&) -> std::unique_ptr<SerialPort> {
                       asked = name;
                       return std::make_unique<NumberedPort>();
                     });
  EXPECT_NE(dynamic_cast<MemorySerialPort*>(CreateSerialPort(QStringLiteral("testline"), QString()).get()), nullptr);
  EXPECT_EQ(made, 1);
  EXPECT_NE(dynamic_cast<NumberedPort*>(CreateSerialPort(QStringLiteral("TESTNET:10.0.0.7:502"), QString()).get()),
            nullptr);
  EXPECT_EQ(asked, QStringLiteral("TESTNET:10.0.0.7:502"));
  // Anything nobody claims is a real port or pseudo-terminal.
  EXPECT_NE(dynamic_cast<SerialPortQt*>(CreateSerialPort(QStringLiteral("/dev/ttyUSB0"), QString()).get()), nullptr);
  EXPECT_NE(dynamic_cast<SerialPortQt*>(CreateSerialPort(QStringLiteral("TESTLINE2"), QString()).get()), nullptr);
  // Whole names are offered in port lists; a prefix names no port.
  const QStringList offered = AvailablePorts();
  EXPECT_TRUE(offered.contains(QStringLiteral("TESTLINE\ta line of the tests")));
  EXPECT_FALSE(offered.join(QLatin1Char('\n')).contains(QStringLiteral("testnet:")));
  // A second registration of a name replaces the first.
  RegisterSerialPort(QStringLiteral("testline"), QStringLiteral("again"),
                     [](const QString&, const QString&) -> std::unique_ptr<SerialPort> { return nullptr; });
  EXPECT_NE(dynamic_cast<SerialPortQt*>(CreateSerialPort(QStringLiteral("TESTLINE"), QString()).get()), nullptr);
  EXPECT_EQ(made, 1);
}
