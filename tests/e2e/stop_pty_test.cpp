// A drive's stop end to end: the program's link on a real serial port, a
// wire tap that keeps every frame written, the simulator process. Run and
// Stop given at once never leave a Run after the Stop; a Stop given while
// the port is gone goes out first when it is back; kelvara-cli stop and
// stop --all say, by their records and exit status, whether every stop was
// echoed, on serial lines and over TCP.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/Exchange.h"
#include "link/PortKeeper.h"
#include "link/SerialPortQt.h"
#include "support/cli_process.h"
#include "support/drivesim_process.h"
#include "support/wire_tap.h"

using namespace kelvara;
using kelvara::test::CliRun;
using kelvara::test::DriveSim;
using kelvara::test::RunCli;
using kelvara::test::WireTap;

namespace {

constexpr uint16_t kControl = TDeviceClass::kControlRegister;

bool spinUntil(const std::function<bool()>& done, int ms, const std::function<void()>& each = {}) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (each) each();
  }
  return done();
}

// The values written to the control register of `station`, in order.
std::vector<uint16_t> controlWrites(const WireTap& tap, uint8_t station = 1) {
  std::vector<uint16_t> values;
  for (const auto& w : tap.writes())
    if (w.size() >= 6 && w[0] == station && w[1] == 0x06 && (w[2] << 8 | w[3]) == kControl)
      values.push_back(static_cast<uint16_t>(w[4] << 8 | w[5]));
  return values;
}

// The program's link on `path`, with a V7111 at station 1 polled as the
// installation polls it.
struct LinkOnPort {
  explicit LinkOnPort(const QString& path) : comm(std::make_unique<SerialPortQt>()) {
    SerialSettings s;
    s.portName = path;
    comm.serialSettings = s;
    opened = comm.port()->open(s);
    link.setSendMs(80);
    drive = link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("Fan"), QStringLiteral("01")));
    drive->setsType(QStringLiteral("V7111"));
    comm.QueueCommand(1, 0x03, 0x7000, 1, 89);
    comm.QueueCommand(1, 0x03, 0x3000, 1, 89);
    link.OnReceiveMainEvent = [this](TDeviceClass*, uint16_t) { ++answers; };
  }
  bool answersFromNow(int n) {
    const int until = answers + n;
    return spinUntil([&] { return answers >= until; }, 15000);
  }
  bool running() const { return drive->RunHz() > 0; }

  CommLayer comm;
  TDevList link{comm};
  TDeviceClass* drive = nullptr;
  bool opened = false;
  int answers = 0;
};

}  // namespace

// FWD then STOP at once, 20 times, against a drive that answers 50 ms late,
// at every phase of the polling: each time a stop on the wire, never a Run
// after it, and the drive stopped.
TEST(StopPty, RunThenStopAtOnceEndsStoppedEveryTime) {
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--late"), QStringLiteral("50")});
  ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start";
  WireTap tap(sim.path);
  ASSERT_FALSE(tap.path.isEmpty());
  LinkOnPort p(tap.path);
  ASSERT_TRUE(p.opened);
  ASSERT_TRUE(p.answersFromNow(4));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Somewhere in the polling: on the wire, its answer coming, or at rest.
    ASSERT_TRUE(p.answersFromNow(1 + round % 3));
    if (round % 2) spinUntil([] { return false; }, 7 * (round % 5));
    tap.clear();
    ASSERT_TRUE(p.drive->Run().queued());
    ASSERT_TRUE(p.drive->Stop().queued());
    ASSERT_TRUE(spinUntil([&] { return p.link.stopPhase(1) == StopPhase::Confirmed; }, 5000));
    // Stopped as the drive itself says: its state read after the stop.
    ASSERT_TRUE(spinUntil([&] { return !p.running() && p.drive->State() == 3; }, 15000));
    ASSERT_TRUE(p.answersFromNow(4));
    EXPECT_FALSE(p.running());
    const std::vector<uint16_t> wire = controlWrites(tap);
    EXPECT_TRUE(wire == std::vector<uint16_t>{6} || wire == (std::vector<uint16_t>{1, 6}))
        << ::testing::PrintToString(wire);
  }
}

// The adapter is pulled out while the drive runs, Stop is pressed while
// the port is gone, and the port comes back: the stop is the first frame
// on the new wire, and the drive stops.
TEST(StopPty, AStopGivenWhileThePortIsGoneGoesOutWhenItIsBack) {
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111")});
  ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start";
  QTemporaryDir dir;
  const QString port = dir.filePath(QStringLiteral("ttyUSB0"));
  auto tap = std::make_unique<WireTap>(sim.path);
  ASSERT_TRUE(QFile::link(tap->path, port));
  LinkOnPort p(port);
  ASSERT_TRUE(p.opened);
  PortKeeper keeper(p.comm, p.link);
  p.link.OnPortFailure = [&](const QString& why) { keeper.lineFailed(why); };
  const auto keep = [&] { keeper.tick(); };
  ASSERT_TRUE(p.answersFromNow(3));
  ASSERT_TRUE(p.drive->Run().queued());
  ASSERT_TRUE(spinUntil([&] { return p.running(); }, 10000));

  tap->unplug();
  ASSERT_TRUE(spinUntil([&] { return keeper.keeping(); }, 5000, keep));
  ASSERT_TRUE(p.drive->Stop().queued());
  EXPECT_EQ(p.link.stopPhase(1), StopPhase::WaitingLine);
  // While it is gone, nothing goes anywhere; the keeper tries and fails.
  ASSERT_TRUE(spinUntil([&] { return keeper.tries() >= 1; }, 5000, keep));
  EXPECT_TRUE(keeper.keeping());
  EXPECT_EQ(p.link.stopPhase(1), StopPhase::WaitingLine);

  // The same path again, on a new terminal.
  auto back = std::make_unique<WireTap>(sim.path);
  ASSERT_TRUE(QFile::remove(port));
  ASSERT_TRUE(QFile::link(back->path, port));
  ASSERT_TRUE(spinUntil([&] { return !back->requests().empty(); }, 10000, keep));
  const std::vector<uint8_t> first = back->requests().front();
  ASSERT_GE(first.size(), 6u);
  EXPECT_EQ(first[1], 0x06);
  EXPECT_EQ(first[2] << 8 | first[3], kControl);
  EXPECT_EQ(first[4] << 8 | first[5], 6) << "the stop is the first frame when the line is back";
  ASSERT_TRUE(spinUntil([&] { return p.link.stopPhase(1) == StopPhase::Confirmed; }, 5000, keep));
  ASSERT_TRUE(spinUntil([&] { return !p.running(); }, 15000, keep));
  p.link.OnPortFailure = nullptr;
}

namespace {

// The program's shipped installation with its lines on the given ports
// (line 1 first) and its drives listed as (name, station, type index, line).
class Installation {
 public:
  Installation(const QStringList& ports, const std::vector<std::tuple<QString, int, int, int>>& drives) {
    const QString bin = QFileInfo(QStringLiteral(KELVARA_CLI)).absolutePath();
    QDir().mkpath(home.filePath(QStringLiteral("Lst")));
    for (const QString& name : QDir(bin + QStringLiteral("/Lst")).entryList(QDir::Files))
      QFile::copy(bin + QStringLiteral("/Lst/") + name, home.filePath(QStringLiteral("Lst/") + name));
    QFile settings(home.filePath(QStringLiteral("Lst/SysSet.dll")));
    settings.open(QIODevice::ReadOnly);
    QByteArray text = settings.readAll();
    settings.close();
    text.replace("COM=SIM", "COM=" + ports[0].toUtf8());
    for (int i = 1; i < ports.size(); ++i)
      text += QStringLiteral("\n[Line%1]\nCOM=%2\nBandRate=9600\nParity=NO check\nStopBits=1\nTimeMs=80\n")
                  .arg(i + 1)
                  .arg(ports[i])
                  .toUtf8();
    settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
    settings.write(text);
    settings.close();
    QStringList entries;
    for (const auto& [name, station, type, line] : drives) {
      QString e = QStringLiteral(R"({"Name":"%1","Data":"%2")")
                      .arg(name, QString::asprintf("%02X0300009F%02X", station, type) + QString(108, QLatin1Char('0')));
      if (line != 1) e += QStringLiteral(",\"Line\":%1").arg(line);
      entries << e + QLatin1Char('}');
    }
    QFile list(home.filePath(QStringLiteral("Lst/dJSON.dll")));
    list.open(QIODevice::WriteOnly | QIODevice::Truncate);
    list.write((QStringLiteral("{\"Devs\":[") + entries.join(QLatin1Char(',')) + QStringLiteral("]}")).toUtf8());
  }
  CliRun cli(QStringList args) {
    args << QStringLiteral("--english");
    return RunCli(args, 60000, home.path());
  }
  QTemporaryDir home;
};

}  // namespace

// One drive: its type from the installation's list, or given; none known
// is bad usage and nothing is sent; a drive that never echoes fails the
// run, named, after its tries.
TEST(CliStop, OneDriveAndWhatItsExitStatusSays) {
  DriveSim sim(
      {QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--drive"), QStringLiteral("2:MV411X")});
  ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start";
  WireTap tap(sim.path);
  Installation inst({tap.path}, {{QStringLiteral("Fan"), 1, 0, 1}});

  CliRun r = inst.cli({QStringLiteral("stop"), tap.path, QStringLiteral("1")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("1\t1\tFan\tstopped\n"));
  EXPECT_EQ(controlWrites(tap, 1), std::vector<uint16_t>{6});

  tap.clear();
  r = inst.cli({QStringLiteral("stop"), tap.path, QStringLiteral("2")});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("give its TYPE"))) << r.err.toStdString();
  EXPECT_TRUE(tap.requests().empty()) << "nothing is sent for a drive of no known type";

  r = inst.cli({QStringLiteral("stop"), tap.path, QStringLiteral("2"), QStringLiteral("MV411X")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(controlWrites(tap, 2), std::vector<uint16_t>{1}) << "the pump's own stop value";

  ASSERT_EQ(sim.control(QStringLiteral("silent on")), QStringLiteral("ok"));
  tap.clear();
  r = inst.cli({QStringLiteral("stop"), tap.path, QStringLiteral("1")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("1\t1\tFan\tnot confirmed"))) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("station 1 (Fan)"))) << r.err.toStdString();
  EXPECT_EQ(controlWrites(tap, 1), std::vector<uint16_t>(3, 6)) << "sent again until its tries are used";
  ASSERT_EQ(sim.control(QStringLiteral("silent off")), QStringLiteral("ok"));

  // Every stop that went out is in the journal, with its outcome.
  r = inst.cli({QStringLiteral("journal")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out.count(QStringLiteral("\tstop\tconfirmed")), 2) << r.out.toStdString();
  EXPECT_EQ(r.out.count(QStringLiteral("\tstop\tnot confirmed")), 3) << r.out.toStdString();
}

// Every listed drive of every line at once: two serial lines and one over
// Modbus TCP. Exit 0 only when every stop was echoed; a silent drive is
// named, the others are stopped all the same.
TEST(CliStop, AllStopsEveryLineAndSaysWhichDidNotEcho) {
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("ttyA")), b = dir.filePath(QStringLiteral("ttyB"));
  DriveSim serial({QStringLiteral("--line"), a, QStringLiteral("--drive"), QStringLiteral("1:V7111"),
                   QStringLiteral("--line"), b, QStringLiteral("--drive"), QStringLiteral("1:MV411X")});
  ASSERT_EQ(serial.path, a);
  ASSERT_EQ(serial.readLine(3000), b);
  DriveSim tcp({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--drive"), QStringLiteral("5:V7111")});
  ASSERT_TRUE(tcp.path.startsWith(QStringLiteral("tcp://"))) << tcp.path.toStdString();
  WireTap tapA(a), tapB(b);
  Installation inst(
      {tapA.path, tapB.path, tcp.path},
      {{QStringLiteral("Fan"), 1, 0, 1}, {QStringLiteral("Pump"), 1, 1, 2}, {QStringLiteral("Belt"), 5, 0, 3}});

  CliRun r = inst.cli({QStringLiteral("stop"), QStringLiteral("--all")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("1\t1\tFan\tstopped\n2\t1\tPump\tstopped\n3\t5\tBelt\tstopped\n"));
  EXPECT_EQ(controlWrites(tapA), std::vector<uint16_t>{6});
  EXPECT_EQ(controlWrites(tapB), std::vector<uint16_t>{1});

  ASSERT_EQ(tcp.control(QStringLiteral("silent on")), QStringLiteral("ok"));
  r = inst.cli({QStringLiteral("stop"), QStringLiteral("--all")});
  EXPECT_EQ(r.code, 1);
  const QStringList records = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(records.size(), 3) << r.out.toStdString();
  EXPECT_EQ(records[0], QStringLiteral("1\t1\tFan\tstopped"));
  EXPECT_EQ(records[1], QStringLiteral("2\t1\tPump\tstopped"));
  EXPECT_TRUE(records[2].startsWith(QStringLiteral("3\t5\tBelt\tnot confirmed"))) << records[2].toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("line 3 station 5 (Belt)"))) << r.err.toStdString();

  // One line only.
  r = inst.cli({QStringLiteral("stop"), QStringLiteral("--all"), QStringLiteral("--line"), QStringLiteral("2")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("2\t1\tPump\tstopped\n"));
}
