// kelvara-cli and the link's real serial port over pseudo-terminals, against
// the simulator process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include "link/DevListClass.h"
#include "link/SerialPortQt.h"
#include "support/drivesim_process.h"

using namespace kelvara;

namespace {

using kelvara::test::DriveSim;

struct CliResult {
  int code = -1;
  QString out, err;
};

CliResult cli(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(KELVARA_CLI), args);
  CliResult r;
  if (!p.waitForFinished(20000)) {
    p.kill();
    return r;
  }
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

class CliOverPty : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start"; }
  DriveSim sim{{QStringLiteral("--station"), QStringLiteral("1"), QStringLiteral("--station"), QStringLiteral("2"),
                QStringLiteral("--reg"), QStringLiteral("0x5000=0"), QStringLiteral("--reg"),
                QStringLiteral("0x5001=0")}};
};

}  // namespace

TEST_F(CliOverPty, ReadWriteAndWrite32) {
  CliResult r = cli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("0xF002 2\n"));

  // Acceleration time of station 2: 5.5 s.
  r = cli({QStringLiteral("write"), sim.path, QStringLiteral("2"), QStringLiteral("0xF011"), QStringLiteral("55")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("0xF011 55\n"));

  r = cli({QStringLiteral("write32"), sim.path, QStringLiteral("2"), QStringLiteral("0x5000"),
           QStringLiteral("0x12345678"), QStringLiteral("--baud"), QStringLiteral("115200")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();

  r = cli({QStringLiteral("read"), sim.path, QStringLiteral("2"), QStringLiteral("0xF011"), QStringLiteral("2")});
  EXPECT_EQ(r.out, QStringLiteral("0xF011 55\n0xF012 100\n"));
  r = cli({QStringLiteral("read"), sim.path, QStringLiteral("2"), QStringLiteral("0x5000"), QStringLiteral("2")});
  EXPECT_EQ(r.out, QStringLiteral("0x5000 %1\n0x5001 %2\n").arg(0x5678).arg(0x1234));  // low word first
  // Station 1 kept its own registers.
  r = cli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF011")});
  EXPECT_EQ(r.out, QStringLiteral("0xF011 100\n"));
  // A value outside the parameter's limits is refused (0..6500.0 s).
  r = cli({QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0xF011"), QStringLiteral("65001")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("exception 3 (illegal data value)"))) << r.err.toStdString();
}

TEST_F(CliOverPty, RawFrame) {
  const CliResult r = cli({QStringLiteral("raw"), sim.path, QStringLiteral("01 03 F0 0C 00 01")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("01 03 02 13 88 "))) << r.out.toStdString();  // 5000
}

TEST_F(CliOverPty, Failures) {
  struct Case {
    QStringList args;
    int code;
    QString error;
  };
  const Case cases[] = {
      {{QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0x3000"), QStringLiteral("1")},
       1,
       QStringLiteral("exception 2 (illegal data address)")},
      {{QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0x4000")},
       1,
       QStringLiteral("exception 2 (illegal data address)")},
      {{QStringLiteral("read"), sim.path, QStringLiteral("7"), QStringLiteral("0xF002"), QStringLiteral("--period-ms"),
        QStringLiteral("100")},
       1,
       QStringLiteral("timeout: no answer from station 7 within 100 ms")},
      {{QStringLiteral("read"), QStringLiteral("/dev/kelvara-no-such-port"), QStringLiteral("1"), QStringLiteral("0")},
       1,
       QStringLiteral("cannot open /dev/kelvara-no-such-port")},
      {{QStringLiteral("read"), sim.path, QStringLiteral("1")}, 2, QStringLiteral("wrong number of arguments")},
  };
  for (const Case& c : cases) {
    const CliResult r = cli(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(c.error)) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
}

TEST(CliOverPtyFaults, BadCrcAnswer) {
  DriveSim sim({QStringLiteral("--bad-crc")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  const CliResult r = cli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("bad CRC"))) << r.err.toStdString();
}

TEST(LinkOverPty, PortThatDiesWhileOpenIsClosedAndReported) {
  DriveSim sim;
  ASSERT_TRUE(sim.path.startsWith('/'));
  CommLayer comm(std::make_unique<SerialPortQt>());
  SerialSettings s;
  s.portName = sim.path;
  ASSERT_TRUE(comm.port()->open(s)) << comm.port()->errorString().toStdString();
  TDevList link(comm);
  link.setSendMs(50);
  comm.QueueCommand(1, 3, 0xF002, 1, 89);

  QElapsedTimer t;
  t.start();
  while (comm.counters.goodFrame < 3 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_GE(comm.counters.goodFrame, 3);

  sim.stop();  // the far end vanishes, as a pulled USB adapter does
  t.restart();
  while (comm.isPortOpen() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(comm.isPortOpen());
  bool reported = false, connectFail = false;
  t.restart();
  while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  for (int i = 0; i < comm.messages.Count(); ++i) {
    const TMess* m = comm.messages.GetMessage(i);
    reported |= m->sName == QStringLiteral("spcomm") && m->bType == 20;
    connectFail |= m->sInfo == QStringLiteral("comm Connected fail");
  }
  EXPECT_TRUE(reported);
  EXPECT_TRUE(connectFail);
}
