// Drives behind Ethernet, end to end: kelvara-cli against the virtual
// drives over Modbus TCP and RTU over TCP, mbpoll against the same drives,
// kelvara-cli against a Modbus TCP server no one here wrote (pymodbus), and
// lines that break and come back (a TCP connection, a serial port whose
// pseudo-terminal goes away), checked on the wire.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include "support/cli_process.h"
#include "support/drivesim_process.h"
#include "support/wire_tap.h"

namespace kelvara::test {
namespace {

const QString kPyModbusServer = QStringLiteral(KELVARA_E2E_DIR "/pymodbus_server.py");

QStringList simArgs(const char* transport, const QString& port = QStringLiteral("0")) {
  return {QLatin1String(transport),    port,
          QStringLiteral("--station"), QStringLiteral("1"),
          QStringLiteral("--station"), QStringLiteral("2"),
          QStringLiteral("--reg"),     QStringLiteral("0x5000=0"),
          QStringLiteral("--reg"),     QStringLiteral("0x5001=0")};
}

// Waits for a condition of other processes; the deadline only ends a test
// that would otherwise hang.
bool waitFor(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

// Gathers what `p` says on standard error into `err` until it holds `text`.
bool waitForError(QProcess& p, QString& err, const QString& text, int ms) {
  return waitFor(
      [&] {
        err += QString::fromUtf8(p.readAllStandardError());
        return err.contains(text);
      },
      ms);
}

QStringList lines(const QString& text) {
  return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// kelvara-cli poll of station 1's 0xF002 on `port`, running beside the test.
bool startPoll(QProcess& poller, const QString& port, int times, int periodMs) {
  poller.start(QStringLiteral(KELVARA_CLI),
               {QStringLiteral("poll"), port, QStringLiteral("1"), QStringLiteral("0xF002"), QStringLiteral("--times"),
                QString::number(times), QStringLiteral("--period-ms"), QString::number(periodMs)});
  return poller.waitForStarted();
}

struct Transport {
  const char* option;
  const char* scheme;
};
const Transport kTransports[] = {{"--tcp", "tcp://"}, {"--rtu-tcp", "rtu+tcp://"}};

TEST(CliOverTcp, ReadWriteAndWrite32OverBothTransports) {
  for (const Transport& t : kTransports) {
    SCOPED_TRACE(t.option);
    DriveSim sim(simArgs(t.option));
    ASSERT_TRUE(sim.path.startsWith(QLatin1String(t.scheme))) << sim.path.toStdString();
    CliRun r = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("0xF002 2\n"));
    r = RunCli({QStringLiteral("write32"), sim.path, QStringLiteral("2"), QStringLiteral("0x5000"),
                QStringLiteral("305419896")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Another client, after the first has left: the same drives.
    r = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("2"), QStringLiteral("0x5000"), QStringLiteral("2")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("0x5000 22136\n0x5001 4660\n"));
    // A station nobody answers for: a timeout, not a value.
    r = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("9"), QStringLiteral("0xF002"),
                QStringLiteral("--period-ms"), QStringLiteral("60")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.isEmpty());
    // The drive's refusal comes back as it would on the serial line.
    r = RunCli({QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0x7777"), QStringLiteral("1")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("寄存器地址非法"))) << r.err.toStdString();
  }
}

// The simulator's faults over both transports: what kelvara-cli prints is
// the drive's value, or nothing and exit 1; never another request's.
TEST(CliOverTcp, UnderEveryFaultAValueIsTheDrivesOrNoneAtAll) {
  struct Fault {
    const char* control;
    int periodMs;
    int retries;
    // No answer ever comes. A late one may still be in time on a busy
    // machine, whose timers run late too: which answer is taken is the
    // link tests' question, on a stepped clock.
    bool alwaysFails;
  };
  const Fault faults[] = {{"silent on", 50, 0, true},  {"drop 0.5", 100, 2, false}, {"badcrc 0.5", 100, 2, false},
                          {"late 130", 100, 1, false}, {"split on", 100, 1, false}, {"garbage 5", 100, 1, false}};
  for (const Transport& t : kTransports) {
    DriveSim sim(simArgs(t.option));
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(t.option) + " " + f.control);
      ASSERT_EQ(sim.control(QStringLiteral("clear")), QStringLiteral("ok"));
      ASSERT_EQ(sim.control(QLatin1String(f.control)), QStringLiteral("ok"));
      int answered = 0;
      for (int run = 0; run < 3; ++run) {
        const CliRun r = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002"),
                                 QStringLiteral("--period-ms"), QString::number(f.periodMs),
                                 QStringLiteral("--retries"), QString::number(f.retries)});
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
}

TEST(CliOverTcp, NamesThatCannotBeOpenedAreSaid) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const QString closed = QStringLiteral("tcp://127.0.0.1:%1").arg(probe.serverPort());
  probe.close();
  // In the installation's language (Chinese), the system's text beside.
  CliRun r = RunCli({QStringLiteral("read"), closed, QStringLiteral("1"), QStringLiteral("0xF002")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            QStringLiteral("kelvara-cli: 无法打开 %1：连接被拒绝：对方在这个端口上没有服务（Connection refused）\n")
                .arg(closed));
  r = RunCli(
      {QStringLiteral("read"), closed, QStringLiteral("1"), QStringLiteral("0xF002"), QStringLiteral("--english")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, QStringLiteral("kelvara-cli: cannot open %1: the connection was refused: nothing listens on that "
                                  "port (Connection refused)\n")
                       .arg(closed));
  r = RunCli({QStringLiteral("read"), QStringLiteral("rtu+tcp://127.0.0.1"), QStringLiteral("1"), QStringLiteral("1")});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("needs its port"))) << r.err.toStdString();
}

TEST(CliOverTcp, SeveralClientsTakeTurnsOnTheLine) {
  DriveSim sim(simArgs("--tcp"));
  QProcess poller;
  ASSERT_TRUE(startPoll(poller, sim.path, 15, 40));
  ASSERT_TRUE(waitFor([&] { return poller.canReadLine(); }, 10000));
  // A second client while the first polls: its request takes its turn.
  const CliRun r = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("2"), QStringLiteral("0xF002")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("0xF002 2\n"));
  ASSERT_TRUE(poller.waitForFinished(20000));
  EXPECT_EQ(poller.exitCode(), 0) << poller.readAllStandardError().toStdString();
  EXPECT_EQ(lines(QString::fromUtf8(poller.readAllStandardOutput())).size(), 15);
}

TEST(CliOverTcp, MbpollReadsTheVirtualDrives) {
  // scripts/setup.sh installs mbpoll: without it this fails, never skips.
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty())
      << "mbpoll not installed (scripts/setup.sh)";
  DriveSim sim(simArgs("--tcp"));
  const QString port = sim.path.section(QLatin1Char(':'), -1);
  ASSERT_TRUE(
      RunCli({QStringLiteral("write"), sim.path, QStringLiteral("2"), QStringLiteral("0x5001"), QStringLiteral("4321")})
          .code == 0);
  QProcess mb;
  mb.start(QStringLiteral("mbpoll"),
           {QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-p"), port, QStringLiteral("-a"),
            QStringLiteral("2"), QStringLiteral("-0"), QStringLiteral("-r"), QString::number(0x5000),
            QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-1"), QStringLiteral("127.0.0.1")});
  ASSERT_TRUE(mb.waitForFinished(10000));
  const QString out = QString::fromUtf8(mb.readAllStandardOutput());
  EXPECT_EQ(mb.exitCode(), 0) << out.toStdString() << mb.readAllStandardError().toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("[20480]: \t0"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("[20481]: \t4321"))) << out.toStdString();
}

TEST(CliOverTcp, ReadsAndWritesAServerNoOneHereWrote) {
  // scripts/setup.sh installs python3-pymodbus and the serial modules its
  // servers import: a server that cannot start fails the test.
  ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/python3"))) << "no /usr/bin/python3 (scripts/setup.sh)";
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  QProcess server;
  server.start(QStringLiteral("/usr/bin/python3"), {kPyModbusServer, QString::number(port)});
  ASSERT_TRUE(server.waitForStarted());
  ASSERT_TRUE(waitFor([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 15000));
  const QString ready = QString::fromUtf8(server.readLine()).trimmed();
  ASSERT_FALSE(ready.isEmpty()) << "the pymodbus server did not start (scripts/setup.sh installs python3-pymodbus, "
                                   "python3-serial and python3-serial-asyncio): "
                                << server.readAllStandardError().toStdString();
  ASSERT_EQ(ready, QStringLiteral("ready %1").arg(port));

  const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
  CliRun r = RunCli({QStringLiteral("read"), name, QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("3")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("0x0005 1005\n0x0006 1006\n0x0007 1007\n"));
  r = RunCli({QStringLiteral("write"), name, QStringLiteral("1"), QStringLiteral("6"), QStringLiteral("777")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  r = RunCli({QStringLiteral("write32"), name, QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("70000")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  r = RunCli({QStringLiteral("poll"), name, QStringLiteral("1"), QStringLiteral("6"), QStringLiteral("1"),
              QStringLiteral("--times"), QStringLiteral("3"), QStringLiteral("--fast")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(lines(r.out).size(), 3);
  EXPECT_TRUE(r.out.contains(QStringLiteral("0x0006=777")));
  r = RunCli({QStringLiteral("read"), name, QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("2")});
  EXPECT_EQ(r.out, QStringLiteral("0x000A 4464\n0x000B 1\n"));  // 70000, low word first
  // Past its 100 registers the server refuses; the refusal is said.
  r = RunCli({QStringLiteral("read"), name, QStringLiteral("1"), QStringLiteral("200")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.isEmpty());
  server.kill();
  server.waitForFinished(3000);
}

// A poll whose connection breaks: said on standard error, tried again every
// second, and the polling goes on once the server takes it again.
TEST(CliOverTcp, APollGoesOnWhenABrokenConnectionComesBack) {
  DriveSim sim(simArgs("--tcp"));
  QProcess poller;
  ASSERT_TRUE(startPoll(poller, sim.path, 30, 50));
  QString out;
  ASSERT_TRUE(waitFor(
      [&] {
        out += QString::fromUtf8(poller.readAllStandardOutput());
        return lines(out).size() >= 5;
      },
      10000));
  // The connection breaks; the server takes the next one at once.
  EXPECT_EQ(sim.control(QStringLiteral("kick")), QStringLiteral("ok"));
  QString err;
  ASSERT_TRUE(waitForError(poller, err, QStringLiteral("已恢复"), 10000)) << err.toStdString();
  // The server goes away for a while: refused connections, a try a second,
  // until it listens on its port again.
  const QString port = sim.path.section(QLatin1Char(':'), -1);
  sim.stop();
  ASSERT_TRUE(waitForError(poller, err, QStringLiteral(" 第 2 次重试："), 10000)) << err.toStdString();
  out += QString::fromUtf8(poller.readAllStandardOutput());
  const int before = static_cast<int>(lines(out).size());
  DriveSim again(simArgs("--tcp", port));
  ASSERT_EQ(again.path, sim.path);
  ASSERT_TRUE(poller.waitForFinished(30000));
  out += QString::fromUtf8(poller.readAllStandardOutput());
  err += QString::fromUtf8(poller.readAllStandardError());
  EXPECT_GT(lines(out).size(), before + 5) << err.toStdString();
  EXPECT_EQ(err.count(QStringLiteral("的连接已恢复")), 2) << err.toStdString();
  // A refused connection in words, the system's text beside; no advice
  // about a baud rate on a socket.
  EXPECT_TRUE(err.contains(QStringLiteral("连接被拒绝：对方在这个端口上没有服务（Connection refused）")))
      << err.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("波特率"))) << err.toStdString();
  EXPECT_EQ(poller.exitCode(), 1);  // a period was lost, and that is said
  EXPECT_TRUE(err.contains(QStringLiteral("个没有应答"))) << err.toStdString();
}

// The adapter is pulled out (its pseudo-terminal goes away) and plugged in
// again: the poll goes on within two seconds of its return, and nothing but
// the poll's own reads was on the wire, each once.
TEST(CliOverPtyThatComesBack, PollingResumesAndNothingIsSentLate) {
  DriveSim sim({QStringLiteral("--station"), QStringLiteral("1")});
  ASSERT_TRUE(sim.path.startsWith(QLatin1Char('/')));
  QTemporaryDir dir;
  const QString link = dir.filePath(QStringLiteral("ttyUSB0"));
  auto tap = std::make_unique<WireTap>(sim.path);
  ASSERT_FALSE(tap->path.isEmpty());
  ASSERT_TRUE(QFile::link(tap->path, link));

  QProcess poller;
  ASSERT_TRUE(startPoll(poller, link, 60, 50));
  ASSERT_TRUE(waitFor([&] { return tap->requests().size() >= 5; }, 10000));
  tap->unplug();
  ASSERT_TRUE(waitFor([&] { return tap->cut(); }, 2000));
  QFile::remove(link);
  const auto before = tap->requests();
  // The adapter stays out for a while: two tries of the poll fail.
  QString err;
  ASSERT_TRUE(waitForError(poller, err, QStringLiteral(" 第 2 次重试："), 10000)) << err.toStdString();
  auto tap2 = std::make_unique<WireTap>(sim.path);
  ASSERT_TRUE(QFile::link(tap2->path, link));
  QElapsedTimer back;
  back.start();
  ASSERT_TRUE(waitFor([&] { return !tap2->requests().empty(); }, 5000));
  const qint64 resumedMs = back.elapsed();
  EXPECT_LE(resumedMs, 2000);
  ASSERT_TRUE(poller.waitForFinished(30000));
  err += QString::fromUtf8(poller.readAllStandardError());
  EXPECT_TRUE(err.contains(QStringLiteral("串口 %1 已恢复").arg(link))) << err.toStdString();
  // On the wire: only the poll's read, once per period, before and after.
  const std::vector<uint8_t> read = before.front();
  for (const auto& q : before) EXPECT_EQ(q, read);
  for (const auto& q : tap2->requests()) EXPECT_EQ(q, read);
  EXPECT_GE(tap2->requests().size(), 10u);
  std::fprintf(stderr, "polling resumed %lld ms after the port returned\n", static_cast<long long>(resumedMs));
}

}  // namespace
}  // namespace kelvara::test
