// The bus scan end to end: the real serial port at other settings over
// pseudo-terminals, the simulator serving its drives at one setting (and
// hearing garbage at any other), kelvara-cli scan with a wire tap between.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "app/BusScan.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "device/DeviceClass.h"
#include "device/DeviceListFile.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/SerialPortQt.h"
#include "sim/PtyHost.h"
#include "support/cli_process.h"
#include "support/drivesim_process.h"
#include "support/wire_tap.h"

using namespace kelvara;
using kelvara::test::CliRun;
using kelvara::test::DriveSim;
using sim::LineSetting;

namespace {

// A pseudo-terminal of our own: the far end reads what the client chose.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    path = QString::fromLocal8Bit(::ptsname(master));
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  int master = -1;
  QString path;
};

// A copy of the shipped settings (device types, polling lists) and an empty
// device list, as a program folder.
void makeHome(const QTemporaryDir& home) {
  QDir(home.path()).mkpath(QStringLiteral("Lst"));
  QFile::copy(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll"), home.filePath(QStringLiteral("Lst/SysSet.dll")));
  QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), home.filePath(QStringLiteral("Lst/InverterD.jpg")));
}

QStringList threeDrives(const char* baud, const char* parity) {
  return {QStringLiteral("--drive"),   QStringLiteral("3:V7111"), QStringLiteral("--drive"),
          QStringLiteral("17:MV411X"), QStringLiteral("--drive"), QStringLiteral("200:RW911X"),
          QStringLiteral("--baud"),    QLatin1String(baud),       QStringLiteral("--parity"),
          QLatin1String(parity)};
}

// The simulator's three drives at a setting, and a program folder of the
// shipped settings with an empty device list.
class ScanCli : public ::testing::Test {
 protected:
  void serve(const char* baud, const char* parity) {
    makeHome(home);
    sim = std::make_unique<DriveSim>(threeDrives(baud, parity));
    ASSERT_TRUE(sim->path.startsWith('/'));
  }
  // kelvara-cli scan of stations 1..20 (short runs: a setting takes about a
  // second) on `port` with `options`.
  CliRun scan(const QString& port, const QStringList& options) {
    return test::RunCli(
        QStringList{QStringLiteral("scan"), port, QStringLiteral("--to"), QStringLiteral("20")} + options, 60000,
        home.path());
  }
  QTemporaryDir home;
  std::unique_ptr<DriveSim> sim;
};

}  // namespace

// The port opens a pseudo-terminal with parity (the kernel's terminal has no
// parity bit, which Qt's own setter takes for a refusal), and the far end
// sees the setting chosen.
TEST(ScanPty, PortOpensAPseudoTerminalAtEveryParity) {
  Pty pty;
  ASSERT_FALSE(pty.path.isEmpty());
  struct Case {
    int baud;
    Parity parity;
    LineSetting::Parity seen;
  };
  SerialPortQt port;
  for (const Case& c :
       {Case{19200, Parity::Even, LineSetting::Parity::Even}, Case{9600, Parity::Odd, LineSetting::Parity::Odd},
        Case{115200, Parity::None, LineSetting::Parity::None}, Case{38400, Parity::Even, LineSetting::Parity::Even}}) {
    SerialSettings s;
    s.portName = pty.path;
    s.baudRate = c.baud;
    s.parity = c.parity;
    ASSERT_TRUE(port.open(s)) << port.errorString().toStdString();
    const auto seen = sim::SettingOfTerminal(pty.master);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->baud, c.baud);
    EXPECT_EQ(seen->parity, c.seen) << c.baud;
  }
  port.close();
}

TEST(ScanPty, ParityStillRefusedWhereItCannotBeSet) {
  // Not a terminal at all: the error is the port's own, not papered over.
  SerialPortQt port;
  SerialSettings s;
  s.portName = QStringLiteral("/dev/null");
  s.parity = Parity::Even;
  EXPECT_FALSE(port.open(s));
  EXPECT_FALSE(port.errorString().isEmpty());
}

// kelvara-cli scan finds the drives, their setting and family; the wire
// carries nothing but reads. Four settings come before 19200 even.
TEST_F(ScanCli, FindsTheDrivesAndTheirSetting) {
  serve("19200", "even");
  test::WireTap tap(sim->path);
  ASSERT_FALSE(tap.path.isEmpty());
  const CliRun r = scan(tap.path, {"--baud", "auto", "--parity", "auto"});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("3 19200 even V7111\n17 19200 even MV411X\n")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("scan: 9600 none (1 of 21)"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("scan: 2 stations found"))) << r.err.toStdString();
  // The search stopped at the fifth of 21 settings, and says so.
  EXPECT_TRUE(r.err.contains(QStringLiteral("16 settings were not tried"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("scan: station 17 answered in "))) << r.err.toStdString();
  EXPECT_FALSE(tap.requests().empty());
  EXPECT_TRUE(tap.writes().empty());
}

TEST_F(ScanCli, NothingFoundAtTheSettingsGiven) {
  serve("19200", "even");
  const CliRun r = scan(sim->path, {"--from", "1", "--baud", "9600,19200", "--parity", "none"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("scan: 0 stations found"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("19200 none (2 of 2)"))) << r.err.toStdString();
}

TEST_F(ScanCli, AddWritesTheDeviceListOnce) {
  serve("9600", "none");
  const QStringList options{"--baud", "9600", "--parity", "none", "--add"};
  const CliRun r = scan(sim->path, options);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("added V7111 3 (station 3)"))) << r.err.toStdString();
  const CliRun list = test::RunCli({QStringLiteral("devices")}, 10000, home.path());
  EXPECT_EQ(list.out, QStringLiteral("3\tV7111 3\t0\t1\n17\tMV411X 17\t1\t1\n")) << list.err.toStdString();
  // A second run finds them in the list and adds nothing.
  const CliRun again = scan(sim->path, options);
  EXPECT_EQ(again.code, 0) << again.err.toStdString();
  EXPECT_TRUE(again.err.contains(QStringLiteral("station 17 is already in the device list")))
      << again.err.toStdString();
  EXPECT_EQ(test::RunCli({QStringLiteral("devices")}, 10000, home.path()).out, list.out);
}

TEST(ScanCliArgs, BadScanArguments) {
  for (const QStringList& args :
       {QStringList{QStringLiteral("scan")},
        QStringList{QStringLiteral("scan"), QStringLiteral("p"), QStringLiteral("--from"), QStringLiteral("0")},
        QStringList{QStringLiteral("scan"), QStringLiteral("p"), QStringLiteral("--from"), QStringLiteral("30"),
                    QStringLiteral("--to"), QStringLiteral("20")},
        QStringList{QStringLiteral("scan"), QStringLiteral("p"), QStringLiteral("--parity"), QStringLiteral("mark")},
        QStringList{QStringLiteral("scan"), QStringLiteral("p"), QStringLiteral("--baud"), QStringLiteral("9600,x")},
        QStringList{QStringLiteral("read"), QStringLiteral("p"), QStringLiteral("1"), QStringLiteral("0"),
                    QStringLiteral("--add")}}) {
    const CliRun r = test::RunCli(args);
    EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
  }
}

// Answers that come after the probe's wait: the drives are found at their
// own setting (the scan waits longer once it has seen late answers), and
// the end says how late they came and what to scan with.
TEST_F(ScanCli, LateAnswersAreFoundAtTheirOwnSetting) {
  makeHome(home);
  QStringList args = threeDrives("9600", "none");
  args << QStringLiteral("--late") << QStringLiteral("120");
  sim = std::make_unique<DriveSim>(args);
  ASSERT_TRUE(sim->path.startsWith('/'));
  const CliRun r = scan(sim->path, {"--baud", "19200,9600", "--parity", "none"});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("3 9600 none V7111\n17 9600 none MV411X\n")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("came late"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("--turnaround-ms"))) << r.err.toStdString();
}

// Over Modbus TCP: one pass over the connection, no baud rate or parity.
TEST_F(ScanCli, ScansANetworkPortOnce) {
  makeHome(home);
  sim = std::make_unique<DriveSim>(QStringList{"--tcp", "0", "--drive", "4:V7111", "--drive", "6:MV411X"});
  ASSERT_TRUE(sim->path.startsWith(QStringLiteral("tcp://"))) << sim->path.toStdString();
  const CliRun r = test::RunCli({QStringLiteral("scan"), sim->path, QStringLiteral("--from"), QStringLiteral("4"),
                                 QStringLiteral("--to"), QStringLiteral("6")},
                                60000, home.path());
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("4 - - V7111\n6 - - MV411X\n")) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral(" of 21"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("scan: 2 stations found"))) << r.err.toStdString();
}

namespace {

bool waitUntil(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace

// A Modbus server no one here wrote, whose registers hold 1000 + address:
// listed as unknown, with why; no drive type is proposed for it.
TEST_F(ScanCli, APlainModbusServerIsUnknown) {
  makeHome(home);
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  QProcess server;
  server.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(KELVARA_E2E_DIR "/pymodbus_server.py"), QString::number(port)});
  ASSERT_TRUE(server.waitForStarted());
  ASSERT_TRUE(waitUntil([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 15000));
  // scripts/setup.sh installs pymodbus and what it imports: a server that
  // cannot start is a failed install, not a reason to skip.
  ASSERT_EQ(QString::fromUtf8(server.readLine()).trimmed(), QStringLiteral("ready %1").arg(port))
      << server.readAllStandardError().toStdString();
  const CliRun r = test::RunCli({QStringLiteral("scan"), QStringLiteral("tcp://127.0.0.1:%1").arg(port),
                                 QStringLiteral("--to"), QStringLiteral("1")},
                                60000, home.path());
  server.kill();
  server.waitForFinished(3000);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("1 - - unknown "))) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("answers unlike"))) << r.err.toStdString();
}

// The window's add writes the device list at once, and kelvara-cli on the
// installation's port talks at its line setting without being told.
TEST_F(ScanCli, TheCliFindsADriveJustAddedAtTheInstallationsSetting) {
  serve("19200", "even");
  // The installation's port is the simulator's, at the drives' setting.
  IniFile ini(home.filePath(QStringLiteral("Lst/SysSet.dll")));
  ASSERT_TRUE(ini.load());
  ini.writeString(QStringLiteral("Device"), QStringLiteral("COM"), sim->path);
  ini.writeString(QStringLiteral("Device"), QStringLiteral("BandRate"), QStringLiteral("19200"));
  ini.writeString(QStringLiteral("Device"), QStringLiteral("Parity"), ParityText(Parity::Even));
  ASSERT_TRUE(ini.save());
  // What the scan window's add does: the drive into the list, written now.
  CommLayer comm;
  TDevList devices(comm, home.filePath(QStringLiteral("Lst/dJSON.dll")));
  FoundStation f;
  f.station = 17;
  f.setting = {19200, Parity::Even};
  const DeviceTypeList types = ReadDeviceTypes(ini, comm);
  f.typeIndex = static_cast<int>(types.typeNames.indexOf(QStringLiteral("MV411X")));
  ASSERT_GE(f.typeIndex, 0);
  f.typeName = QStringLiteral("MV411X");
  ASSERT_EQ(AddFoundDrives({f}, devices, comm, ini, types, false).added.size(), 1u);
  ASSERT_TRUE(devices.saveDeviceFile());

  const CliRun list = test::RunCli({QStringLiteral("devices")}, 10000, home.path());
  EXPECT_TRUE(list.out.contains(QStringLiteral("17\tMV411X 17"))) << list.out.toStdString();
  // No --baud, no --parity: the installation's.
  CliRun r =
      test::RunCli({QStringLiteral("read"), sim->path, QStringLiteral("17"), QStringLiteral("0")}, 20000, home.path());
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  // An option still says otherwise: 9600 is garbage to these drives.
  r = test::RunCli({QStringLiteral("read"), sim->path, QStringLiteral("17"), QStringLiteral("0"),
                    QStringLiteral("--baud"), QStringLiteral("9600")},
                   20000, home.path());
  EXPECT_EQ(r.code, 1) << r.out.toStdString();
}

// A scan of line 2 adds to line 2: station 3 of line 1 neither stops the
// drive at station 3 of line 2 being added nor is taken for it.
TEST_F(ScanCli, AddOnALineAddsToThatLineBesideTheSameStationOfAnother) {
  serve("9600", "none");
  QFile ini(home.filePath(QStringLiteral("Lst/SysSet.dll")));
  ASSERT_TRUE(ini.open(QIODevice::Append));
  ini.write(QStringLiteral("\r\n[Line2]\r\nCOM=%1\r\n").arg(sim->path).toUtf8());
  ini.close();
  QFile list(home.filePath(QStringLiteral("Lst/dJSON.dll")));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write("{\"Devs\":[{\"Name\":\"Old\",\"Data\":\"0300000081000000\"}]}");
  list.close();
  const CliRun r =
      test::RunCli({QStringLiteral("scan"), QStringLiteral("--line"), QStringLiteral("2"), QStringLiteral("--to"),
                    QStringLiteral("20"), QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--parity"),
                    QStringLiteral("none"), QStringLiteral("--add")},
                   60000, home.path());
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("added V7111 3 (station 3, line 2)"))) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("the device list has it as"))) << r.err.toStdString();
  std::vector<DeviceListEntry> entries;
  ASSERT_TRUE(ReadDeviceList(list.fileName(), entries));
  std::vector<std::pair<QString, int>> lines;
  for (const DeviceListEntry& e : entries) lines.push_back({e.name, e.line});
  EXPECT_EQ(lines, (std::vector<std::pair<QString, int>>{
                       {QStringLiteral("Old"), 1}, {QStringLiteral("V7111 3"), 2}, {QStringLiteral("MV411X 17"), 2}}));
}
