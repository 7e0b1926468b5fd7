// kelvara-cli and the link's real serial port over pseudo-terminals, against
// the simulator process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

#include "link/DevListClass.h"
#include "link/SerialPortQt.h"
#include "support/drivesim_process.h"
#include "support/wire_tap.h"

using namespace kelvara;

namespace {

using kelvara::test::DriveSim;
using kelvara::test::WireTap;

// Outcome of one kelvara-cli run; code stays -1 when the process did not finish within its time,
// and is set to -2 when it crashed rather than exiting.
struct CliResult {
  int code = -1;
  QString out, err;
};

// Runs kelvara-cli with the given arguments and waits up to 20 s; on a timeout the process is
// killed and the result keeps code -1 with empty output.
CliResult cli(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(KELVARA_CLI), args);
  CliResult r;
  if (!p.waitForFinished(20000)) {
    p.kill();
    return r;
  }
  // Exit code 1 is what the tests expect from a failed operation and 2 from wrong usage, such as a
  // bad argument count or an unknown parameter code.
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Each test gets its own simulator process; its path is the pseudo-terminal the CLI opens as its
// serial port.
class CliOverPty : public ::testing::Test {
 protected:
  // An absolute device path is the only sign that the simulator came up; without it every run
  // below would fail for a reason unrelated to the CLI.
  void SetUp() override { ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start"; }
  // Two stations, so writes to one can be checked against the other, and registers 0x5000 and
  // 0x5001 created at zero so that write32 has a register pair to land in.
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

  // The baud option is given here to show it is accepted on a write; the simulator answers at that
  // rate too.
  r = cli({QStringLiteral("write32"), sim.path, QStringLiteral("2"), QStringLiteral("0x5000"),
           QStringLiteral("0x12345678"), QStringLiteral("--baud"), QStringLiteral("115200")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();

  // A count of 2 reads two consecutive registers; 0xF012 still holds 100, that is 10.0 s at the
  // same one-decimal scale as the 55 written above.
  r = cli({QStringLiteral("read"), sim.path, QStringLiteral("2"), QStringLiteral("0xF011"), QStringLiteral("2")});
  EXPECT_EQ(r.out, QStringLiteral("0xF011 55\n0xF012 100\n"));
  r = cli({QStringLiteral("read"), sim.path, QStringLiteral("2"), QStringLiteral("0x5000"), QStringLiteral("2")});
  // 0x12345678 split into words: 0x5000 gets 0x5678 (22136) and 0x5001 gets 0x1234 (4660).
  EXPECT_EQ(r.out, QStringLiteral("0x5000 %1\n0x5001 %2\n").arg(0x5678).arg(0x1234));  // low word first
  // Station 1 kept its own registers.
  r = cli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF011")});
  EXPECT_EQ(r.out, QStringLiteral("0xF011 100\n"));
  // A value outside the parameter's limits is refused (0..6500.0 s), said
  // in the installation's language (Chinese) as every failure is.
  r = cli({QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0xF011"), QStringLiteral("65001")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("异常码 3（数据值非法）"))) << r.err.toStdString();
  r = cli({QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0xF011"), QStringLiteral("65001"),
           QStringLiteral("--english")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("exception 3 (illegal data value)"))) << r.err.toStdString();
}

TEST_F(CliOverPty, RawFrame) {
  // Modbus function 3 reads one holding register at 0xF00C from station 1; the CLI appends the CRC
  // itself.
  const CliResult r = cli({QStringLiteral("raw"), sim.path, QStringLiteral("01 03 F0 0C 00 01")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  // The answer is station, function, byte count 2, then the value 0x1388; the trailing two CRC
  // bytes are not compared.
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("01 03 02 13 88 "))) << r.out.toStdString();  // 5000
}

TEST_F(CliOverPty, Failures) {
  struct Case {
    QStringList args;
    int code;
    QString error;
  };
  // The same refusal appears once in English and once in Chinese, so both the wording and the
  // language switch are checked.
  const Case cases[] = {
      {{QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0x3000"), QStringLiteral("1")},
       1,
       QStringLiteral("异常码 2（寄存器地址非法）")},
      {{QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0x4000"), QStringLiteral("--english")},
       1,
       QStringLiteral("station 1 refused the read of 0x4000: exception 2 (illegal data address)")},
      {{QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0x4000")},
       1,
       QStringLiteral("站号 1 拒绝了「读 0x4000」：异常码 2")},
      {{QStringLiteral("read"), sim.path, QStringLiteral("7"), QStringLiteral("0xF002"), QStringLiteral("--period-ms"),
        QStringLiteral("100"), QStringLiteral("--english")},
       1,
       QStringLiteral("no answer from station 7 within 100 ms to the read of 0xF002; no bytes came at all")},
      {{QStringLiteral("read"), QStringLiteral("/dev/kelvara-no-such-port"), QStringLiteral("1"), QStringLiteral("0")},
       1,
       QStringLiteral(
           "无法打开 /dev/kelvara-no-such-port：端口不存在（适配器没有插上，或端口名写错了）（No such file or "
           "directory）")},
      {{QStringLiteral("read"), sim.path, QStringLiteral("1")}, 2, QStringLiteral("wrong number of arguments")},
  };
  // Every failure must be a single line on standard error with nothing on standard output, so
  // scripts can tell a result from a message.
  for (const Case& c : cases) {
    const CliResult r = cli(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(c.error)) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
}

// The simulator corrupts the CRC of its answers, so the CLI must report a damaged answer with its
// length instead of a value.
TEST(CliOverPtyFaults, BadCrcAnswer) {
  DriveSim sim({QStringLiteral("--bad-crc")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  const CliResult r = cli(
      {QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002"), QStringLiteral("--english")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(
      r.err.contains(QStringLiteral("the answer of station 1 to the read of 0xF002 came damaged: 7 bytes, CRC")))
      << r.err.toStdString();
}

TEST(LinkOverPty, PortThatDiesWhileOpenIsClosedAndReported) {
  DriveSim sim;
  ASSERT_TRUE(sim.path.startsWith('/'));
  // The link layer is driven directly here, without the CLI, to see how it reacts when its port
  // disappears under it.
  CommLayer comm(std::make_unique<SerialPortQt>());
  SerialSettings s;
  s.portName = sim.path;
  ASSERT_TRUE(comm.port()->open(s)) << comm.port()->errorString().toStdString();
  TDevList link(comm);
  link.setSendMs(50);
  // Queues a repeating read of 0xF002 on station 1 so that frames keep flowing before the far end
  // is stopped.
  comm.QueueCommand(1, 3, 0xF002, 1, 89);

  QElapsedTimer t;
  t.start();
  // Waits for three good frames, up to 5 s, to be sure polling really runs before the port is
  // taken away.
  while (comm.counters().goodFrame < 3 && t.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_GE(comm.counters().goodFrame, 3);

  sim.stop();  // the far end vanishes, as a pulled USB adapter does
  t.restart();
  while (comm.isPortOpen() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(comm.isPortOpen());
  bool reported = false, connectFail = false;
  t.restart();
  while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  for (int i = 0; i < comm.messages.Count(); ++i) {
    const TMess* m = comm.messages.GetMessage(i);
    // Both a message from the "spcomm" source with that type and a "comm Connected fail" entry
    // must be present; either alone fails the test.
    reported |= m->sName == QStringLiteral("spcomm") && m->bType == 20;
    connectFail |= m->sInfo == QStringLiteral("comm Connected fail");
  }
  EXPECT_TRUE(reported);
  EXPECT_TRUE(connectFail);
}

// A port that Kelvara itself holds (a poll running beside) is said as such,
// to kelvara-cli and to the window's port, with Qt's text beside; never
// only "Permission error while locking the device".
TEST(PortHeld, APortKelvaraHoldsIsSaidAsSuch) {
  DriveSim sim;
  ASSERT_TRUE(sim.path.startsWith('/'));
  QProcess poller;
  // A running poll holds the port's lock; waiting for its first output line makes sure the lock is
  // taken before the second open is tried.
  poller.start(QStringLiteral(KELVARA_CLI),
               {QStringLiteral("poll"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002"),
                QStringLiteral("--period-ms"), QStringLiteral("100")});
  ASSERT_TRUE(poller.waitForStarted());
  QElapsedTimer t;
  t.start();
  while (!poller.canReadLine() && t.elapsed() < 10000) poller.waitForReadyRead(100);
  ASSERT_TRUE(poller.canReadLine()) << poller.readAllStandardError().toStdString();

  SerialPortQt port;
  SerialSettings s;
  s.portName = sim.path;
  ASSERT_FALSE(port.open(s));
  // The lock holder must name the poller's own process id and recognise it as a Kelvara process;
  // the error string is printed to help when it is missing.
  const auto holder = SerialPortQt::lockHolder(sim.path);
  ASSERT_TRUE(holder.has_value()) << port.errorString().toStdString();
  EXPECT_EQ(holder->pid, poller.processId());
  EXPECT_TRUE(holder->kelvara) << holder->name.toStdString();
  EXPECT_TRUE(port.errorWords(false).startsWith(QStringLiteral("端口正被 Kelvara 使用")))
      << port.errorWords(false).toStdString();
  EXPECT_TRUE(port.errorWords(true).startsWith(QStringLiteral("the port is in use by Kelvara")))
      << port.errorWords(true).toStdString();
  // The English wording must keep Qt's own error text in parentheses beside Kelvara's explanation.
  EXPECT_TRUE(port.errorWords(true).contains(QStringLiteral("(") + port.errorString() + QStringLiteral(")")));

  const CliResult r = cli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("端口正被 Kelvara 使用"))) << r.err.toStdString();
  // After the poller ends, the lock file must be gone, so a later open finds no holder.
  poller.terminate();
  poller.waitForFinished(5000);
  // Free again: no holder to name.
  EXPECT_FALSE(SerialPortQt::lockHolder(sim.path).has_value());
}

// Parameters by code, as a technician scripts a commissioning.
TEST(CliParamsOverPty, SetThenGet) {
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  // Inserts the port, station 1 and type V7111 after the command word, the order every parameter
  // command takes.
  const auto run = [&sim](QStringList args) {
    args.insert(1, sim.path);
    args.insert(2, QStringLiteral("1"));
    args.insert(3, QStringLiteral("V7111"));
    return cli(args);
  };
  CliResult r = run({QStringLiteral("set"), QStringLiteral("P0.08"), QStringLiteral("12.5")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  // Output columns are code, value in the parameter's format, unit and name; 12.5 is shown as
  // 12.50 because P0.08 has two decimals.
  EXPECT_EQ(r.out, QStringLiteral("P0.08\t12.50\tHz\t预置频率\n"));
  // The lower-case code p3.13 is accepted, giving the second of the two expected lines.
  r = run({QStringLiteral("get"), QStringLiteral("P0.08"), QStringLiteral("p3.13")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("P0.08\t12.50\tHz\t"))) << r.out.toStdString();
  EXPECT_EQ(r.out.count('\n'), 2);

  // Signed and hexadecimal codes; a hex code is one register, the next one
  // keeps its value.
  r = run({QStringLiteral("set"), QStringLiteral("P3.13"), QStringLiteral("-12.5")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("P3.13\t-12.5\t"))) << r.out.toStdString();
  // The value of P6.11 is taken before the hex write to P6.10 so it can be compared afterwards; a
  // change would mean the write spilled into the next register.
  const QString next = run({QStringLiteral("get"), QStringLiteral("P6.11")}).out;
  r = run({QStringLiteral("set"), QStringLiteral("P6.10"), QStringLiteral("H.1A2B")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("P6.10\tH.1A2B\t"))) << r.out.toStdString();
  EXPECT_EQ(run({QStringLiteral("get"), QStringLiteral("P6.11")}).out, next);

  struct Refused {
    QStringList args;
    int code;
    const char* reason;
  };
  // A value above the limit, a value far above it, a read-only parameter, a non-numeric value and
  // an unknown code; only the unknown code is a usage error with exit 2.
  const Refused refused[] = {
      {{QStringLiteral("set"), QStringLiteral("P0.08"), QStringLiteral("320.01")},
       1,
       "P0.08: Outside the limits 0.00 to 320.00"},
      {{QStringLiteral("set"), QStringLiteral("P0.08"), QStringLiteral("999")}, 1, "(limits 0.00 to 320.00)"},
      {{QStringLiteral("set"), QStringLiteral("D0.00"), QStringLiteral("1")}, 1, "Read-only parameter"},
      {{QStringLiteral("set"), QStringLiteral("P0.08"), QStringLiteral("fast")}, 1, "Illegal input value"},
      {{QStringLiteral("get"), QStringLiteral("P9.99")}, 2, "no parameter P9.99 for type V7111"},
  };
  for (const Refused& c : refused) {
    r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
  // None of the refused sets may have changed P0.08; it still holds the 12.50 written first.
  EXPECT_TRUE(run({QStringLiteral("get"), QStringLiteral("P0.08")}).out.startsWith(QStringLiteral("P0.08\t12.50")));

  // A stop-only parameter while the motor runs: the drive refuses it.
  ASSERT_EQ(
      cli({QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0x2000"), QStringLiteral("1")}).code,
      0);
  r = run({QStringLiteral("set"), QStringLiteral("P0.03"), QStringLiteral("2")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("异常码 3"))) << r.err.toStdString();
}

// Settings saved, the drive reset to its factory values, the file written
// back: nothing differs from the file any more, in either file format.
class CliBackupOverPty : public ::testing::TestWithParam<const char*> {};

TEST_P(CliBackupOverPty, BackupFactoryResetRestore) {
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("drive1") + QLatin1String(GetParam()));
  const auto run = [&sim](QStringList args) {
    args.insert(1, sim.path);
    args.insert(2, QStringLiteral("1"));
    args.insert(3, QStringLiteral("V7111"));
    return cli(args);
  };
  // A decimal, a bit pattern and a 32-bit setting away from their defaults.
  const char* changed[][2] = {{"P0.08", "12.5"}, {"P6.02", "1 0000 0000 0101"}, {"P7.16", "123456"}};
  for (const auto& c : changed)
    ASSERT_EQ(run({QStringLiteral("set"), QLatin1String(c[0]), QLatin1String(c[1])}).code, 0) << c[0];
  const QString differences = QStringLiteral(
      "P0.08\t预置频率\t12.50\t50.00\tHz\n"
      "P6.02\t停机显示选择\t1 0000 0000 0101 \t0 0000 0011 0011 \t\n"
      "P7.16\t计数到达值\t123456\t0\t\n");  // one line: its high word is part of it
  CliResult r = run({QStringLiteral("diff")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, differences);

  r = run({QStringLiteral("backup"), file});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("saved "))) << r.err.toStdString();

  // Factory reset: every setting back to its default.
  ASSERT_EQ(
      cli({QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0x1F01"), QStringLiteral("1")}).code,
      0);
  // Plain diff compares the drive with its defaults; empty output proves the reset undid all three
  // changes.
  EXPECT_EQ(run({QStringLiteral("diff")}).out, QString());

  // Without --yes a restore lists what it would write, and writes nothing.
  r = run({QStringLiteral("restore"), file});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  // Three listed lines, one per changed setting, match the count on standard error.
  EXPECT_EQ(r.out.count('\n'), 3) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("3 settings differ"))) << r.err.toStdString();
  EXPECT_EQ(run({QStringLiteral("diff")}).out, QString());

  r = run({QStringLiteral("restore"), file, QStringLiteral("--yes")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("wrote 3 of 3"))) << r.err.toStdString();
  // Against the file nothing differs any more, while against the defaults the three original
  // changes are back.
  r = run({QStringLiteral("diff"), file});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QString());
  EXPECT_EQ(run({QStringLiteral("diff")}).out, differences);
}

// The same backup, reset and restore cycle runs once for each file format the CLI writes.
INSTANTIATE_TEST_SUITE_P(Formats, CliBackupOverPty, ::testing::Values(".txt", ".xlsx", ".bin"));

TEST(CliRestoreOverPty, RecordsThatCannotBeWrittenAreReportedTheRestWritten) {
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("hand.txt"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Value 0x1005 for register 0xF602 is binary 1 0000 0000 0101, the pattern the get at the end of
  // the test expects.
  f.write(QStringLiteral("[SYS]\r\nModeType=V7111\r\n[Record]\r\n"
                         "预置频率=06F0087D01\r\n"       // 320.01 Hz: above the limit
                         "上限频率=06F00A1863C\r\n"      // wider than a register
                         "nothing=06EEEE0001\r\n"        // no parameter there
                         "停机显示选择=06F6021005\r\n")  // fine
              .toUtf8());
  f.close();
  const CliResult r = cli({QStringLiteral("restore"), sim.path, QStringLiteral("1"), QStringLiteral("V7111"), file,
                           QStringLiteral("--yes")});
  // Exit 1 because three records were refused, even though the one writable record was written.
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("P0.08: Outside the limits"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("does not fit one register"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("no parameter at register 0xEEEE"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("wrote 1 of 1"))) << r.err.toStdString();
  EXPECT_TRUE(
      cli({QStringLiteral("get"), sim.path, QStringLiteral("1"), QStringLiteral("V7111"), QStringLiteral("P6.02")})
          .out.startsWith(QStringLiteral("P6.02\t1 0000 0000 0101 ")));

  // Files that are not parameter files: a message, never a crash.
  QFile broken(dir.filePath(QStringLiteral("broken.xlsx")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  // Starts with the ZIP signature that xlsx files carry but holds nothing else, so the workbook
  // reader must fail cleanly.
  broken.write("PK\x03\x04 not really a workbook");
  broken.close();
  for (const QString& bad : {broken.fileName(), dir.filePath(QStringLiteral("missing.txt"))}) {
    const CliResult b = cli({QStringLiteral("restore"), sim.path, QStringLiteral("1"), QStringLiteral("V7111"), bad});
    EXPECT_EQ(b.code, 1) << bad.toStdString();
    // Each error is prefixed with the program name, for the unreadable workbook and for the
    // missing file alike.
    EXPECT_TRUE(b.err.startsWith(QStringLiteral("kelvara-cli: "))) << b.err.toStdString();
    EXPECT_TRUE(b.out.isEmpty());
  }
}

// Drive 1's settings cloned onto station 5: everything but the drive's own
// communication settings goes out; its address and baud rate are left
// alone on the wire and named, unless --include-comm asks for them.
TEST(CliRestoreOverPty, CloningLeavesTheCommunicationSettingsAlone) {
  DriveSim sim(
      {QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--drive"), QStringLiteral("5:V7111")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("drive1.txt"));
  // Builds a command for a given station, optionally through another port such as the wire tap
  // instead of the simulator itself.
  const auto on = [&sim](const char* station, QStringList args, const QString& port = QString()) {
    args.insert(1, port.isEmpty() ? sim.path : port);
    args.insert(2, QLatin1String(station));
    return cli(args);
  };
  // Station 5 set up as its own: address 5, 19200 baud (PA.00 = 4).
  const char* own[][2] = {{"0xFA02", "5"}, {"0xFA00", "4"}};
  for (const auto& w : own)
    ASSERT_EQ(on("5", {QStringLiteral("write"), QLatin1String(w[0]), QLatin1String(w[1])}).code, 0) << w[0];
  // Drive 1 differs from its defaults only in P0.08, so its backup has one setting to carry over
  // besides the communication group.
  ASSERT_EQ(
      on("1", {QStringLiteral("set"), QStringLiteral("V7111"), QStringLiteral("P0.08"), QStringLiteral("12.5")}).code,
      0);
  ASSERT_EQ(on("1", {QStringLiteral("backup"), QStringLiteral("V7111"), file}).code, 0);

  // The tap sits between the CLI and the simulator and records the request frames it passes on.
  WireTap tap(sim.path);
  ASSERT_FALSE(tap.path.isEmpty());
  CliResult r = on("5", {QStringLiteral("restore"), QStringLiteral("V7111"), file, QStringLiteral("--yes")}, tap.path);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("wrote 1 of 1"))) << r.err.toStdString();
  // The file carries drive 1's baud rate 3 and address 1, while station 5 holds 4 and 5; both are
  // named as skipped.
  for (const char* skipped :
       {"skipped PA.00 波特率: 4 on the drive, 3 in ", "skipped PA.02 本机地址: 5 on the drive, 1 in "})
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(skipped))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("--include-comm writes it"))) << r.err.toStdString();
  const auto writes = tap.writes();
  ASSERT_EQ(writes.size(), 1u);
  // In each recorded frame byte 0 is the station address and bytes 2 and 3 the register address,
  // high byte first.
  EXPECT_EQ(writes[0][0], 5);
  EXPECT_EQ(writes[0][2] << 8 | writes[0][3], 0xF008);  // P0.08, nothing of group PA
  // Read through the tap too: it holds the simulator's end and relays the answers.
  EXPECT_EQ(on("5", {QStringLiteral("get"), QStringLiteral("V7111"), QStringLiteral("PA.02")}, tap.path)
                .out.section('\t', 1, 1),
            QStringLiteral("5"));

  // Asked for: the address and the baud rate go out, once each.
  tap.clear();
  // With --include-comm the two communication registers are written as well; P0.08 no longer
  // differs and so is not written again.
  r = on("5",
         {QStringLiteral("restore"), QStringLiteral("V7111"), file, QStringLiteral("--yes"),
          QStringLiteral("--include-comm")},
         tap.path);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("skipped PA."))) << r.err.toStdString();
  std::vector<uint16_t> regs;
  for (const auto& w : tap.writes()) regs.push_back(static_cast<uint16_t>(w[2] << 8 | w[3]));
  // Exactly these two registers, in this order, each once: the baud rate register first, then the
  // address.
  EXPECT_EQ(regs, (std::vector<uint16_t>{0xFA00, 0xFA02})) << r.err.toStdString();
}

// A recording: one CSV line per round with the time its answers came in and
// each value as the editor shows it; to standard output or to a file.
TEST(CliRecordOverPty, RecordsARunUpAsCsv) {
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  ASSERT_EQ(
      cli({QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0x2000"), QStringLiteral("1")}).code,
      0);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("run.csv"));
  // Records three values for one second; the extra arguments choose between standard output and a
  // CSV file.
  const auto record = [&sim](QStringList more) {
    return cli(QStringList{QStringLiteral("record"), sim.path, QStringLiteral("1"), QStringLiteral("V7111"),
                           QStringLiteral("D0.00"), QStringLiteral("D0.04"), QStringLiteral("P7.16"),
                           QStringLiteral("--seconds"), QStringLiteral("1")} +
               more);
  };
  for (const bool toFile : {false, true}) {
    const CliResult r = record(toFile ? QStringList{QStringLiteral("--csv"), file} : QStringList{});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("recorded "))) << r.err.toStdString();
    QString text = r.out;
    if (toFile) {
      EXPECT_TRUE(r.out.isEmpty());
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      text = QString::fromUtf8(f.readAll());
    }
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 10) << text.toStdString();
    // The header names time_ms and each code with its unit in parentheses; P7.16 has no unit, so
    // nothing is added.
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("time_ms,D0.00 (Hz),D0.04 (A),P7.16"));
    double before = -1, firstHz = -1, lastHz = -1;
    for (const QString& line : lines) {
      const QStringList cells = line.split(QLatin1Char(','));
      ASSERT_EQ(cells.size(), 4) << line.toStdString();
      const double t = cells[0].toDouble();
      EXPECT_GT(t, before) << line.toStdString();  // in the order the answers came
      before = t;
      // Frequency cells keep the parameter's two decimals, so 50 Hz appears as 50.00, never as 50.
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d$")).match(cells[1]).hasMatch())
          << line.toStdString();
      lastHz = cells[1].toDouble();
      if (firstHz < 0) firstHz = lastHz;
    }
    // Times are milliseconds from the start, so a one-second recording must end by 1500 ms.
    EXPECT_LE(before, 1500.0);
    if (!toFile) {
      // The ramp is compared only on the first run, which starts soonest after the motor was
      // started.
      EXPECT_GT(lastHz, firstHz);  // the motor ramps up
    }
  }

  const CliResult unknown = cli({QStringLiteral("record"), sim.path, QStringLiteral("1"), QStringLiteral("V7111"),
                                 QStringLiteral("P9.99"), QStringLiteral("--seconds"), QStringLiteral("1")});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_TRUE(unknown.err.contains(QStringLiteral("no parameter P9.99"))) << unknown.err.toStdString();
}

// Ctrl-C ends a long recording early and keeps the file whole.
TEST(CliRecordOverPty, InterruptedRecordingKeepsItsFile) {
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("long.csv"));
  QProcess p;
  p.start(QStringLiteral(KELVARA_CLI),
          {QStringLiteral("record"), sim.path, QStringLiteral("1"), QStringLiteral("V7111"), QStringLiteral("D0.00"),
           QStringLiteral("--seconds"), QStringLiteral("600"), QStringLiteral("--csv"), file,
           QStringLiteral("--period-ms"), QStringLiteral("300")});
  ASSERT_TRUE(p.waitForStarted(5000));
  // Under way once it says how far it got (each second, samples counted).
  p.setReadChannel(QProcess::StandardError);
  QByteArray progress;
  QElapsedTimer t;
  t.start();
  while (!progress.contains("recording: ") && t.elapsed() < 10000) {
    p.waitForReadyRead(100);
    progress += p.readAllStandardError();
  }
  ASSERT_TRUE(progress.contains("recording: ")) << progress.toStdString();
  EXPECT_FALSE(QFile::exists(file));  // not there until it is whole
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(5000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << (progress + p.readAllStandardError()).toStdString();
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  // The file starts with its header, and more than three lines show that the samples taken before
  // the interrupt were kept.
  EXPECT_EQ(lines.front(), QByteArray("time_ms,D0.00 (Hz)"));
  EXPECT_GT(lines.size(), 3);
}

// ---------------------------------------------------------------- fault records and factory reset

namespace {

// A long answer timeout: a busy machine must not turn a slow answer into a
// lost one (a write is not tried again: it may have been carried out).
const QStringList kPatient{QStringLiteral("--period-ms"), QStringLiteral("300")};

// Runs the faults command for a station and type; kPatient is appended last so every call waits
// the same 300 ms.
CliResult faults(const DriveSim& sim, const char* station, const char* type, QStringList more = {}) {
  return cli(QStringList{QStringLiteral("faults"), sim.path, QLatin1String(station), QLatin1String(type)} + more +
             kPatient);
}

CliResult write(const DriveSim& sim, const char* reg, const char* value) {
  return cli(
      QStringList{QStringLiteral("write"), sim.path, QStringLiteral("1"), QLatin1String(reg), QLatin1String(value)} +
      kPatient);
}

CliResult read(const DriveSim& sim, const char* reg) {
  return cli(QStringList{QStringLiteral("read"), sim.path, QStringLiteral("1"), QLatin1String(reg)} + kPatient);
}

}  // namespace

TEST(CliFaultsOverPty, RecordsLatestFirstWithTheMomentOfTheTrip) {
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--drive"),
                QStringLiteral("2:MV411X"), QStringLiteral("--trip"), QStringLiteral("1:14")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  // Tripped at start, standing still.
  CliResult r = faults(sim, "1", "V7111");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // Named as the installation's fault table names it, as the windows do.
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("1\t14\t功率模块过热\t0.00\t0.0\t"))) << r.out.toStdString();
  EXPECT_EQ(r.out.count('\n'), 1) << r.out.toStdString();

  // Reset, run at 50 Hz, trip again while running.
  for (const auto& [reg, value] : {std::pair{"0x2000", "7"}, {"0xF011", "0"}, {"0x1000", "10000"}, {"0x2000", "1"}})
    ASSERT_EQ(write(sim, reg, value).code, 0) << reg;
  QElapsedTimer t;
  t.start();
  while (read(sim, "0x7000").out != QStringLiteral("0x7000 5000\n") && t.elapsed() < 5000) QThread::msleep(50);
  ASSERT_EQ(sim.control(QStringLiteral("trip 1 14")), QStringLiteral("ok"));

  r = faults(sim, "1", "V7111", {QStringLiteral("--english")});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
  const QStringList latest = lines[0].split(QLatin1Char('\t'));
  // Each record line has nine tab-separated fields; the first four are compared exactly, the
  // others by range.
  ASSERT_EQ(latest.size(), 9) << lines[0].toStdString();
  EXPECT_EQ(latest.mid(0, 4), (QStringList{"1", "14", "Power module overheated", "50.00"}));
  EXPECT_GT(latest[4].toDouble(), 1.0);        // amperes while running
  EXPECT_NEAR(latest[5].toDouble(), 537, 15);  // bus volts
  EXPECT_EQ(latest[6], QStringLiteral("1"));   // it was running forward
  // The earlier trip at standstill moves to record 2, behind the one taken while running.
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2\t14\tPower module overheated\t0.00\t"))) << lines[1].toStdString();
}

TEST(CliFaultsOverPty, NoFaultNoLineAndFailures) {
  DriveSim sim(
      {QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--drive"), QStringLiteral("2:MV411X")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  // A drive without a trip prints nothing and still exits 0.
  CliResult r = faults(sim, "1", "V7111");
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QString());

  const struct {
    const char* station;
    const char* type;
    int code;
    const char* reason;
  } failures[] = {
      {"7", "V7111", 1, "超时：站号 7 在 300 毫秒内没有应答"},
      {"2", "V7111", 1, "异常码 2（寄存器地址非法）"},  // the pump drive has no such records
      {"2", "MV411X", 2, "MV411X 的故障记录格式无法解读"},
  };
  for (const auto& f : failures) {
    r = faults(sim, f.station, f.type);
    EXPECT_EQ(r.code, f.code) << f.station << " " << f.type;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(f.reason))) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
  }
}

TEST(CliFactoryResetOverPty, PasswordThenCodeRestoresTheDefault) {
  DriveSim sim(
      {QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--password"), QStringLiteral("1234")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  const auto accel = [&sim] { return read(sim, "0xF011").out; };
  ASSERT_EQ(write(sim, "0xF011", "55").code, 0);
  ASSERT_EQ(accel(), QStringLiteral("0xF011 55\n"));

  // The simulator requires the password at 0x1F00 before it accepts the reset; without it,
  // exception 3.
  CliResult r = write(sim, "0x1F01", "1");  // no password entered
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("异常码 3"))) << r.err.toStdString();
  // A wrong password is refused, and the acceleration time keeping 55 shows that no reset slipped
  // through.
  r = write(sim, "0x1F00", "4321");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(accel(), QStringLiteral("0xF011 55\n"));

  ASSERT_EQ(write(sim, "0x1F00", "1234").code, 0);
  ASSERT_EQ(write(sim, "0x1F01", "1").code, 0);
  EXPECT_EQ(accel(), QStringLiteral("0xF011 100\n"));  // 10.0 s, the default
}
