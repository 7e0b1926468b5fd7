// Drives behind Modbus UDP, end to end: kelvara-cli against the virtual
// drives (kelvara-drivesim --udp) reading, writing, refused, under the
// line's faults, and with frames typed by hand; and against a Modbus UDP
// server no one here wrote (pymodbus).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUdpSocket>

#include "support/cli_process.h"
#include "support/drivesim_process.h"

namespace kelvara::test {
namespace {

const QString kPyModbusServer = QStringLiteral(KELVARA_E2E_DIR "/pymodbus_server.py");

QStringList udpSim() {
  return {QStringLiteral("--udp"),   QStringLiteral("0"),         QStringLiteral("--station"),
          QStringLiteral("1"),       QStringLiteral("--station"), QStringLiteral("2"),
          QStringLiteral("--reg"),   QStringLiteral("0x5000=0"),  QStringLiteral("--reg"),
          QStringLiteral("0x5001=0")};
}

TEST(CliOverUdp, ReadsWritesAndIsRefusedAsOnTheSerialLine) {
  DriveSim sim(udpSim());
  ASSERT_TRUE(sim.path.startsWith(QLatin1String("udp://127.0.0.1:"))) << sim.path.toStdString();
  CliRun r = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("0xF002 2\n"));
  r = RunCli({QStringLiteral("write32"), sim.path, QStringLiteral("2"), QStringLiteral("0x5000"),
              QStringLiteral("305419896")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  r = RunCli({QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0x5001"), QStringLiteral("77")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  r = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("2"), QStringLiteral("0x5000"), QStringLiteral("2")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("0x5000 22136\n0x5001 4660\n"));
  r = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0x5001")});
  EXPECT_EQ(r.out, QStringLiteral("0x5001 77\n"));
  // A station nobody answers for: a timeout, not a value.
  r = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("9"), QStringLiteral("0xF002"),
              QStringLiteral("--period-ms"), QStringLiteral("60")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.isEmpty());
  r = RunCli({QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0x7777"), QStringLiteral("1")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("寄存器地址非法"))) << r.err.toStdString();
}

// Over Modbus UDP (as TCP) a hand frame is the station and the PDU; the
// header is the program's, shown in brackets with the answer. A frame
// typed with a CRC behind it is refused before anything goes out.
TEST(CliOverUdp, HandFramesAreTypedAsStationAndPdu) {
  DriveSim sim(udpSim());
  CliRun r = RunCli({QStringLiteral("raw"), sim.path, QStringLiteral("01 06 50 01 00 2A")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  const QRegularExpression echo(QStringLiteral("^\\[[0-9A-F]{2} [0-9A-F]{2} 00 00 00 06 01\\] 06 50 01 00 2A\n$"));
  EXPECT_TRUE(echo.match(r.out).hasMatch()) << r.out.toStdString();
  r = RunCli({QStringLiteral("raw"), sim.path, QStringLiteral("01 03 50 01 00 01")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.endsWith(QStringLiteral("00 00 00 05 01] 03 02 00 2A\n"))) << r.out.toStdString();
  // A write typed with a CRC behind it, as on a serial line: refused, the
  // rule said, and the register keeps its value.
  r = RunCli({QStringLiteral("raw"), sim.path, QStringLiteral("01 06 50 01 00 07 D9 C8"), QStringLiteral("--english")});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.contains(QStringLiteral("station and the PDU only"))) << r.err.toStdString();
  r = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0x5001")});
  EXPECT_EQ(r.out, QStringLiteral("0x5001 42\n"));
}

// The simulator's faults: what kelvara-cli prints is the drive's value, or
// nothing and exit 1; never another request's.
TEST(CliOverUdp, UnderEveryFaultAValueIsTheDrivesOrNoneAtAll) {
  struct Fault {
    const char* control;
    int periodMs;
    int retries;
    bool alwaysFails;
  };
  const Fault faults[] = {{"silent on", 50, 0, true},  {"drop 0.5", 100, 2, false}, {"badcrc 0.5", 100, 2, false},
                          {"late 130", 100, 1, false}, {"split on", 100, 1, false}, {"garbage 5", 100, 1, false}};
  DriveSim sim(udpSim());
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.control);
    ASSERT_EQ(sim.control(QStringLiteral("clear")), QStringLiteral("ok"));
    ASSERT_EQ(sim.control(QLatin1String(f.control)), QStringLiteral("ok"));
    int answered = 0;
    for (int run = 0; run < 3; ++run) {
      const CliRun r = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002"),
                               QStringLiteral("--period-ms"), QString::number(f.periodMs), QStringLiteral("--retries"),
                               QString::number(f.retries)});
      if (r.code == 0) {
        EXPECT_EQ(r.out, QStringLiteral("0xF002 2\n"));
        ++answered;
      } else {
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
      }
    }
    if (f.alwaysFails) {
      EXPECT_EQ(answered, 0);
    }
  }
}

TEST(CliOverUdp, ReadsAndWritesAServerNoOneHereWrote) {
  // scripts/setup.sh installs python3-pymodbus: a server that cannot start
  // fails the test.
  ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/python3"))) << "no /usr/bin/python3 (scripts/setup.sh)";
  QUdpSocket probe;
  ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
  const quint16 port = probe.localPort();
  probe.close();
  QProcess server;
  server.start(QStringLiteral("/usr/bin/python3"), {kPyModbusServer, QString::number(port), QStringLiteral("udp")});
  ASSERT_TRUE(server.waitForStarted());
  ASSERT_TRUE(server.waitForReadyRead(15000)) << server.readAllStandardError().toStdString();
  while (!server.canReadLine() && server.waitForReadyRead(5000)) {
  }
  const QString ready = QString::fromUtf8(server.readLine()).trimmed();
  ASSERT_EQ(ready, QStringLiteral("ready %1").arg(port)) << server.readAllStandardError().toStdString();

  const QString name = QStringLiteral("udp://127.0.0.1:%1").arg(port);
  CliRun r = RunCli({QStringLiteral("read"), name, QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("3")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("0x0005 1005\n0x0006 1006\n0x0007 1007\n"));
  r = RunCli({QStringLiteral("write"), name, QStringLiteral("1"), QStringLiteral("6"), QStringLiteral("777")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  r = RunCli({QStringLiteral("write32"), name, QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("70000")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  r = RunCli({QStringLiteral("read"), name, QStringLiteral("1"), QStringLiteral("6")});
  EXPECT_EQ(r.out, QStringLiteral("0x0006 777\n"));
  r = RunCli({QStringLiteral("read"), name, QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("2")});
  EXPECT_EQ(r.out, QStringLiteral("0x000A 4464\n0x000B 1\n"));  // 70000, low word first
  r = RunCli({QStringLiteral("read"), name, QStringLiteral("1"), QStringLiteral("200")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.isEmpty());
  server.kill();
  server.waitForFinished(3000);
}

}  // namespace
}  // namespace kelvara::test
