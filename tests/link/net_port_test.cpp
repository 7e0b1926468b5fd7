// Lines over Ethernet: port names, MBAP frames, and the TCP port against
// an in-process server on loopback (bytes carried as they are, failures
// told once), with the link on it (transaction matching, what is dropped).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <optional>

#include "link/CommLayer.h"
#include "link/Crc16.h"
#include "link/DevListClass.h"
#include "link/FrameWords.h"
#include "link/Mbap.h"
#include "link/MessageList.h"
#include "link/NetAddress.h"
#include "link/RequestEngine.h"
#include "link/TcpPort.h"

namespace kelvara {
namespace {

struct NameCase {
  const char* name;
  bool ok;
  NetFraming framing;
  const char* host;
  int port;
  const char* error;  // a piece of the message when refused
};

TEST(NetAddress, ReadsNamesAndRefusesBadOnesWithAReason) {
  const NameCase cases[] = {
      {"tcp://192.168.1.20", true, NetFraming::ModbusTcp, "192.168.1.20", 502, ""},
      {"tcp://plc.local:1502", true, NetFraming::ModbusTcp, "plc.local", 1502, ""},
      {"  TCP://Gw:502 ", true, NetFraming::ModbusTcp, "Gw", 502, ""},
      {"rtu+tcp://10.0.0.7:4001", true, NetFraming::RtuOverTcp, "10.0.0.7", 4001, ""},
      {"tcp://[::1]:5020", true, NetFraming::ModbusTcp, "::1", 5020, ""},
      {"tcp://[fe80::1]", true, NetFraming::ModbusTcp, "fe80::1", 502, ""},
      {"udp://10.0.0.9", true, NetFraming::ModbusUdp, "10.0.0.9", 502, ""},
      {"UDP://[::1]:1502", true, NetFraming::ModbusUdp, "::1", 1502, ""},
      {"udp://", false, NetFraming::ModbusUdp, "", 0, "no host"},
      {"udp://h:70000", false, NetFraming::ModbusUdp, "", 0, "1 to 65535"},
      {"rtu+tcp://10.0.0.7", false, NetFraming::RtuOverTcp, "", 0, "needs its port"},
      {"tcp://", false, NetFraming::ModbusTcp, "", 0, "no host"},
      {"tcp://:502", false, NetFraming::ModbusTcp, "", 0, "no host"},
      {"tcp://h:0", false, NetFraming::ModbusTcp, "", 0, "1 to 65535"},
      {"tcp://h:65536", false, NetFraming::ModbusTcp, "", 0, "1 to 65535"},
      {"tcp://h:50x", false, NetFraming::ModbusTcp, "", 0, "1 to 65535"},
      {"tcp://h:", false, NetFraming::ModbusTcp, "", 0, "1 to 65535"},
      {"tcp://::1:502", false, NetFraming::ModbusTcp, "", 0, "brackets"},
      {"tcp://[::1", false, NetFraming::ModbusTcp, "", 0, "']'"},
      {"tcp://h/x", false, NetFraming::ModbusTcp, "", 0, "in the host"},
      {"/dev/ttyUSB0", false, NetFraming::ModbusTcp, "", 0, "not a network port"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    NetAddress a;
    a.host = QStringLiteral("untouched");
    QString error;
    ASSERT_EQ(ParseNetAddress(QString::fromUtf8(c.name), a, &error), c.ok) << error.toStdString();
    if (c.ok) {
      EXPECT_EQ(a.framing, c.framing);
      EXPECT_EQ(a.host, QString::fromUtf8(c.host));
      EXPECT_EQ(a.port, c.port);
      // The name written back reads the same.
      NetAddress again;
      ASSERT_TRUE(ParseNetAddress(NetPortName(a), again));
      EXPECT_EQ(again.host, a.host);
      EXPECT_EQ(again.port, a.port);
      EXPECT_EQ(again.framing, a.framing);
    } else {
      EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
      EXPECT_EQ(a.host, QStringLiteral("untouched"));  // nothing half-read
    }
  }
  EXPECT_TRUE(IsNetPortName(QStringLiteral("Rtu+Tcp://x:1")));
  EXPECT_TRUE(IsNetPortName(QStringLiteral("udp://x")));
  EXPECT_FALSE(IsNetPortName(QStringLiteral("COM3")));
  EXPECT_FALSE(IsNetPortName(QStringLiteral("SIM")));
}

TEST(Mbap, FramesAreCutByTheirLengthAndABrokenStreamIsSaid) {
  const uint8_t pdu[] = {0x03, 0x10, 0x00, 0x00, 0x02};
  uint8_t out[32];
  const int n = MbapEncode(0x1234, 7, pdu, sizeof pdu, out, sizeof out);
  const uint8_t expected[] = {0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0x10, 0x00, 0x00, 0x02};
  ASSERT_EQ(n, static_cast<int>(sizeof expected));
  EXPECT_TRUE(std::equal(expected, expected + n, out));

  for (int cut = 0; cut < n; ++cut) EXPECT_EQ(MbapFrame(out, cut), 0) << cut;  // a frame in pieces waits
  MbapUnit u;
  ASSERT_EQ(MbapFrame(out, n, &u), n);
  EXPECT_EQ(u.transaction, 0x1234);
  EXPECT_EQ(u.unit, 7);
  ASSERT_EQ(u.pduLength, 5);
  EXPECT_EQ(u.pdu[0], 0x03);

  uint8_t bad[12];
  std::copy(out, out + n, bad);
  bad[3] = 1;  // protocol 1: not Modbus
  EXPECT_EQ(MbapFrame(bad, n), -1);
  bad[3] = 0;
  bad[5] = 1;  // a length that holds no PDU
  EXPECT_EQ(MbapFrame(bad, n), -1);
  bad[4] = 0x01;  // 257 bytes: longer than any PDU
  EXPECT_EQ(MbapFrame(bad, n), -1);

  EXPECT_EQ(MbapEncode(1, 1, pdu, 0, out, sizeof out), 0);
  EXPECT_EQ(MbapEncode(1, 1, pdu, sizeof pdu, out, 8), 0);  // does not fit
}

// Waits for a condition of the sockets, never for a time: the deadline
// only ends a test that would otherwise hang.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

std::vector<uint8_t> rtu(std::vector<uint8_t> body) {
  const uint16_t crc = Crc16(body.data(), body.size());
  body.push_back(static_cast<uint8_t>(crc & 0xFF));
  body.push_back(static_cast<uint8_t>(crc >> 8));
  return body;
}

class TcpPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      peer = server.nextPendingConnection();
      QObject::connect(peer, &QTcpSocket::readyRead, [this] { got += peer->readAll(); });
    });
    port.onDataArrived = [this](const uint8_t* d, uint16_t n) { delivered.emplace_back(d, d + n); };
    port.onFailure = [this](const QString& why) { failures << why; };
  }
  void connectAs(const char* scheme) {
    SerialSettings s;
    s.portName = QLatin1String(scheme) + QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    ASSERT_TRUE(port.open(s)) << port.errorString().toStdString();
    ASSERT_TRUE(waitFor([this] { return port.isOpen() && peer; }));
  }
  void answer(const std::vector<uint8_t>& bytes) {
    peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    peer->flush();
  }

  QTcpServer server;
  QTcpSocket* peer = nullptr;
  QByteArray got;
  TcpPort port;
  std::vector<std::vector<uint8_t>> delivered;
  QStringList failures;
};

// A plain pipe either way: what the link writes goes as it is, what comes
// is handed on as it came; the framing is the link's, by the port's kind.
TEST(TcpPort, CarriesBytesAsTheyAreAndFramesByItsKind) {
  struct Kind {
    const char* scheme;
    NetFraming framing;
    bool numbered;  // MBAP
  };
  const Kind kinds[] = {{"tcp://", NetFraming::ModbusTcp, true}, {"rtu+tcp://", NetFraming::RtuOverTcp, false}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.scheme);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* peer = nullptr;
    QByteArray got;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      peer = server.nextPendingConnection();
      QObject::connect(peer, &QTcpSocket::readyRead, [&] { got += peer->readAll(); });
    });
    TcpPort port(k.framing);
    EXPECT_EQ(port.makeFraming()->numbersExchanges(), k.numbered);
    std::vector<uint8_t> delivered;
    port.onDataArrived = [&](const uint8_t* d, uint16_t n) { delivered.insert(delivered.end(), d, d + n); };
    SerialSettings s;
    s.portName = QLatin1String(k.scheme) + QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    ASSERT_TRUE(port.open(s)) << port.errorString().toStdString();
    ASSERT_TRUE(waitFor([&] { return port.isOpen() && peer; }));
    const std::vector<uint8_t> bytes = rtu({0x02, 0x03, 0x00, 0x10, 0x00, 0x01});
    ASSERT_TRUE(port.write(bytes.data(), static_cast<int>(bytes.size())));
    ASSERT_TRUE(waitFor([&] { return got.size() >= 8; }));
    EXPECT_EQ(got, QByteArray(reinterpret_cast<const char*>(bytes.data()), 8));
    peer->write(QByteArray::fromHex("AA02"));  // noise and a piece: the link's framing sorts them out
    ASSERT_TRUE(waitFor([&] { return delivered.size() >= 2; }));
    EXPECT_EQ(delivered, (std::vector<uint8_t>{0xAA, 0x02}));
    // The link took this port's framing when it was made: a name of the
    // other kind is refused, never framed wrongly.
    s.portName =
        QLatin1String(k.numbered ? "rtu+tcp://" : "tcp://") + QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    EXPECT_FALSE(port.open(s));
    EXPECT_FALSE(port.isOpen());
  }
}

TEST_F(TcpPortTest, ABrokenConnectionIsToldOnceAndNothingIsWrittenAfter) {
  connectAs("tcp://");
  peer->abort();
  ASSERT_TRUE(waitFor([this] { return !failures.isEmpty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(failures.size(), 1);
  EXPECT_FALSE(port.isOpen());
  const std::vector<uint8_t> request = rtu({0x01, 0x03, 0x10, 0x00, 0x00, 0x01});
  EXPECT_FALSE(port.write(request.data(), static_cast<int>(request.size())));
  // A close the owner asks for is no failure.
  connectAs("tcp://");
  port.close();
  QCoreApplication::processEvents();
  EXPECT_EQ(failures.size(), 1);
}

TEST_F(TcpPortTest, ARefusedConnectionIsAFailureAndABadNameIsRefusedAtOnce) {
  const quint16 free = server.serverPort();
  server.close();
  SerialSettings s;
  s.portName = QStringLiteral("tcp://127.0.0.1:%1").arg(free);
  ASSERT_TRUE(port.open(s));  // connecting takes its time: never blocks
  ASSERT_TRUE(waitFor([this] { return !failures.isEmpty(); }));
  EXPECT_FALSE(port.isOpen());
  EXPECT_FALSE(port.opening());
  EXPECT_TRUE(failures[0].contains(s.portName)) << failures[0].toStdString();

  s.portName = QStringLiteral("rtu+tcp://127.0.0.1");
  EXPECT_FALSE(port.open(s));
  EXPECT_TRUE(port.errorString().contains(QStringLiteral("port"))) << port.errorString().toStdString();
  EXPECT_EQ(failures.size(), 1);
}

// The link on a Modbus TCP port, its clock stepped by hand: a read whose
// answer comes late, after its timeout and its retry went out, takes the
// retry's answer and never the late one, which carries the same station,
// function and length.
TEST_F(TcpPortTest, TheLinkNeverTakesALateAnswerForTheNextRequest) {
  CommLayer comm(std::make_unique<TcpPort>());
  SerialSettings s;
  s.portName = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
  ASSERT_TRUE(comm.port()->open(s));
  ASSERT_TRUE(waitFor([&] { return comm.isPortOpen() && peer; }));
  int64_t now = 0;
  TDevList link(comm);
  link.setSteppedClock([&] { return now; });
  link.setSendMs(80);
  link.lineRested();
  int lateAnswers = 0;
  link.OnTrace = [&](TraceKind kind, const uint8_t*, int) { lateAnswers += kind == TraceKind::Dropped; };
  RequestEngine engine(link);
  std::optional<LinkResult> result;
  RequestOptions o;
  o.retries = 1;
  engine.submit(LinkRequest::read(5, 0x1000, 1), o, [&](const LinkResult& r) { result = r; });
  // Steps the link until `done`, letting the sockets work between ticks.
  const auto stepUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
      now += TDevList::kTickMs;
      link.tick();
      waitFor(done, 2);
    }
    return done();
  };
  ASSERT_TRUE(stepUntil([&] { return got.size() >= 12; }));
  EXPECT_EQ(got.left(2).toHex(), QByteArray("0001"));
  // No answer within the period: the retry goes out with the next number.
  ASSERT_TRUE(stepUntil([&] { return got.size() >= 24; }));
  EXPECT_EQ(got.mid(12, 2).toHex(), QByteArray("0002"));
  EXPECT_FALSE(result);
  answer({0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x05, 0x03, 0x02, 0x11, 0x11,    // the first try's, late
          0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x05, 0x03, 0x02, 0x22, 0x22});  // the retry's
  ASSERT_TRUE(stepUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(result->ok()) << result->error.toStdString();
  EXPECT_EQ(result->words, std::vector<uint16_t>{0x2222});
  EXPECT_EQ(result->tries, 2);
  EXPECT_EQ(lateAnswers, 1);
}

// What the link drops on a Modbus TCP line is counted, said and shown as it came:
// bytes that are no MBAP frame, a late answer, an answer cut too short
// (never handed on with a CRC made up for it). The words of the lost
// request say what came, and advise on the unit and the network, never
// on a baud rate. A Chinese link, its clock stepped by hand.
TEST_F(TcpPortTest, DroppedAnswersAreCountedSaidAndShown) {
  CommLayer comm(std::make_unique<TcpPort>());
  comm.serialSettings.portName = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
  ASSERT_TRUE(comm.port()->open(comm.serialSettings));
  ASSERT_TRUE(waitFor([&] { return comm.isPortOpen() && peer; }));
  int64_t now = 0;
  TDevList link(comm, QString(), false);
  link.setSteppedClock([&] { return now; });
  link.setSendMs(200);
  link.lineRested();
  std::vector<std::vector<uint8_t>> dropped;
  link.OnTrace = [&](TraceKind kind, const uint8_t* b, int n) {
    if (kind == TraceKind::Dropped) dropped.emplace_back(b, b + n);
  };
  const auto step = [&](int ticks) {
    for (int i = 0; i < ticks; ++i) {
      now += TDevList::kTickMs;
      link.tick();
      waitFor([] { return false; }, 1);
    }
  };
  const auto text = [&](LinkProblem problem) {
    for (int i = 0; i < comm.messages.Count(); ++i)
      if (comm.messages.GetMessage(i)->problem == problem) return comm.messages.GetMessage(i)->sWords;
    return QString();
  };
  comm.QueueCommand(5, 0x03, 0x1000, 1, 1);
  step(1);
  ASSERT_TRUE(waitFor([&] { return got.size() >= 12; }));
  const QByteArray transaction = got.left(2);
  // An answer with the number of another request, a frame too short for
  // any answer, then bytes that are no Modbus TCP at all.
  answer({0x7F, 0x7F, 0x00, 0x00, 0x00, 0x05, 0x05, 0x03, 0x02, 0x11, 0x11});
  answer(
      {static_cast<uint8_t>(transaction[0]), static_cast<uint8_t>(transaction[1]), 0x00, 0x00, 0x00, 0x02, 0x05, 0x03});
  ASSERT_TRUE(waitFor([&] { return dropped.size() >= 2; }));
  answer({'H', 'T', 'T', 'P', '/', '1', '.', '1'});
  ASSERT_TRUE(waitFor([&] { return dropped.size() >= 3; }));
  // Shown as they came: the short frame with its MBAP header, no CRC.
  ASSERT_EQ(dropped.size(), 3u);
  EXPECT_EQ(
      WireHex(dropped[1]),
      QStringLiteral("[%1 %2 00 00 00 02 05] 03")
          .arg(
              QString::number(static_cast<uint8_t>(transaction[0]), 16).toUpper().rightJustified(2, QLatin1Char('0')),
              QString::number(static_cast<uint8_t>(transaction[1]), 16).toUpper().rightJustified(2, QLatin1Char('0'))));
  EXPECT_TRUE(text(LinkProblem::LateBytes).contains(QStringLiteral("已丢弃 1 个迟到的应答")))
      << text(LinkProblem::LateBytes).toStdString();
  EXPECT_TRUE(text(LinkProblem::Noise).contains(QStringLiteral("已丢弃 16 个不成完整 Modbus TCP 应答的字节")))
      << text(LinkProblem::Noise).toStdString();
  EXPECT_TRUE(text(LinkProblem::Noise).contains(QStringLiteral("48 54 54 50 2F 31 2E 31")))
      << text(LinkProblem::Noise).toStdString();

  step(25);  // the period ends without an answer
  const QString lost = text(LinkProblem::Lost);
  EXPECT_TRUE(lost.contains(QStringLiteral("收到 1 个之前请求的迟到应答"))) << lost.toStdString();
  EXPECT_TRUE(lost.contains(QStringLiteral("收到 16 个不成完整 Modbus TCP 应答的字节"))) << lost.toStdString();
  EXPECT_FALSE(lost.contains(QStringLiteral("一个字节也没有收到"))) << lost.toStdString();
  EXPECT_FALSE(lost.contains(QStringLiteral("CRC"))) << lost.toStdString();
  for (int i = 0; i < comm.messages.Count(); ++i) {
    const QString w = comm.messages.GetMessage(i)->sWords;
    EXPECT_FALSE(w.contains(QStringLiteral("波特率")) || w.contains(QStringLiteral("校验"))) << w.toStdString();
  }
  EXPECT_EQ(comm.counters().goodFrame, 0);

  // The next read gets nothing at all: advice on the unit and the network.
  comm.QueueCommand(5, 0x03, 0x1001, 1, 1);
  step(50);
  const QString silent = text(LinkProblem::Lost);
  EXPECT_TRUE(silent.contains(QStringLiteral("单元标识（站号 5）"))) << silent.toStdString();
  EXPECT_FALSE(silent.contains(QStringLiteral("波特率"))) << silent.toStdString();
}

}  // namespace
}  // namespace kelvara
