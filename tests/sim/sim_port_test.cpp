// The in-process demo line under the program's own link.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "app/AppSession.h"
#include "app/IniFile.h"
#include "app/LineSettings.h"
#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/PortFactory.h"
#include "sim/DriveLoader.h"
#include "sim/SimSerialPort.h"
#include "support/frames.h"
#include "support/shipped_home.h"
#include "support/stepped_line.h"

using namespace kelvara;

namespace {

// A copy of the shipped installation to run against.
class SimPort : public ::testing::Test {
 protected:
  SimPort() { test::CopyShippedInstallation(home); }
  QString folder() const { return home.path() + QLatin1Char('/'); }
  // Runs the event loop until `done` or the time is up.
  static bool spin(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }
  QTemporaryDir home;
};

}  // namespace

TEST_F(SimPort, ServesTheInstallationsDrives) {
  sim::RegisterSimPort();
  auto port = CreateSerialPort(QStringLiteral("sim"), folder());
  auto* simPort = dynamic_cast<sim::SimSerialPort*>(port.get());
  ASSERT_NE(simPort, nullptr);
  ASSERT_TRUE(port->open(SerialSettings{}));
  ASSERT_EQ(simPort->line().drives().size(), 3u);
  EXPECT_EQ(simPort->line().drive(2)->family(), sim::Family::Pump);
  EXPECT_EQ(simPort->line().drive(3)->family(), sim::Family::Compressor);
  EXPECT_EQ(dynamic_cast<sim::SimSerialPort*>(CreateSerialPort(QStringLiteral("/dev/ttyUSB0"), folder()).get()),
            nullptr);
  EXPECT_TRUE(AvailablePorts().contains(
      QStringLiteral("SIM\tdemo drives of the installation's line 1 (in-process); SIM2 … SIM16: its other lines, "
                     "nobody answering on a line without drives")));
}

// An answer whose time has come but whose turn in the event loop has not
// is what a request leaving now must not take for its own: draining drops
// it, and what is still on its way stays. Closing forgets both.
TEST_F(SimPort, DrainingDropsOnlyWhatHasArrived) {
  sim::SimSerialPort port(folder());
  ASSERT_TRUE(port.open(SerialSettings{}));
  std::vector<uint8_t> got;
  port.onDataArrived = [&](const uint8_t* d, uint16_t n) { got.insert(got.end(), d, d + n); };
  const auto read = kelvara::test::withCrc({0x01, 0x03, 0x30, 0x00, 0x00, 0x01});
  // The exchange takes about 20 ms at 9600 baud; the event loop does not
  // turn while the time passes.
  const auto sendAndLetArrive = [&] {
    ASSERT_TRUE(port.write(read.data(), static_cast<int>(read.size())));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60) {
    }
  };
  sendAndLetArrive();
  EXPECT_EQ(port.drainInput(), 7);
  EXPECT_FALSE(spin([&] { return !got.empty(); }, 100));

  sendAndLetArrive();
  port.close();
  ASSERT_TRUE(port.open(SerialSettings{}));
  EXPECT_FALSE(spin([&] { return !got.empty(); }, 100));

  port.line().faults.lateMs = 60000;  // on its way for a minute
  ASSERT_TRUE(port.write(read.data(), static_cast<int>(read.size())));
  EXPECT_EQ(port.drainInput(), 0);
}

TEST_F(SimPort, MissingInstallationCannotOpen) {
  sim::SimSerialPort port(folder() + QStringLiteral("nowhere/"));
  EXPECT_FALSE(port.open(SerialSettings{}));
  EXPECT_TRUE(port.errorString().startsWith(QStringLiteral("SIM: ")));
}

TEST_F(SimPort, TheProgramRunsADemoDrive) {
  AppSession s(folder());
  s.startLogic();
  s.comm.setPort(std::make_unique<sim::SimSerialPort>(folder()));
  s.comm.serialSettings.baudRate = 115200;
  ASSERT_TRUE(s.comm.port()->open(s.comm.serialSettings));
  s.devices->setSendMs(20);
  TDeviceClass* v7111 = s.devices->GetDeviceInd(1);
  ASSERT_NE(v7111, nullptr);
  // What a device panel does with every answer.
  s.devices->OnReceiveMainEvent = [](TDeviceClass* d, uint16_t reg) { d->findStateChange(reg); };

  ASSERT_TRUE(spin([&] { return v7111->getvLVal(0x3000) == 3; }, 3000)) << "polling never reached the drive";
  EXPECT_EQ(v7111->getState(true), QStringLiteral("Stop"));
  // The panel reads the command and frequency sources when it is shown.
  s.comm.QueueCommand(1, 0x03, 0xF002, 12, 0);
  ASSERT_TRUE(spin([&] { return v7111->getvLVal(0xF002) == 2; }, 3000));
  s.comm.QueueCommand(1, 0x06, 0xF011, 5, 0);  // 0.5 s ramp
  EXPECT_EQ(v7111->Run().hint, QString());     // takes its command from the link
  ASSERT_TRUE(spin([&] { return v7111->RunHz() == 2500; }, 5000)) << v7111->RunHz();
  EXPECT_EQ(v7111->getState(false), QStringLiteral("运行"));
  EXPECT_EQ(s.comm.counters().timeout, 0);  // every request was answered
}

// Drives of one type share its parameters, read from the database once;
// a type without rows of its own borrows its family's.
TEST_F(SimPort, EachTypesParametersAreReadOnce) {
  MessageList messages;
  ParamDatabase db(QStringLiteral(KELVARA_SHIPPED_DB), messages);
  sim::TypeParams params(db);
  const std::vector<sim::ParamSpec>& v1 = params.of(QStringLiteral("V7111"));
  const std::vector<sim::ParamSpec>& v2 = params.of(QStringLiteral("V7111"));
  EXPECT_EQ(&v1, &v2);
  EXPECT_EQ(params.typesRead(), 1);
  EXPECT_GT(v1.size(), 100u);
  EXPECT_EQ(params.of(QStringLiteral("MV411X")).size(), sim::ParamsOfType(db, QStringLiteral("MV411X")).size());
  EXPECT_EQ(params.of(QStringLiteral("V9999")).size(), v1.size());  // unknown: the general family's
  EXPECT_EQ(params.typesRead(), 3);
  // The drives built from them answer with their type's defaults.
  const auto drive = sim::MakeDrive({5, QStringLiteral("V7111")}, params.of(QStringLiteral("V7111")), [] { return 0; });
  EXPECT_EQ(drive->value(v1.front().reg), v1.front().def);
}

namespace {

// The shipped installation with more lines: line 2 (SIM2) holds a pump at
// station 1, beside line 1's V7111 at station 1; line 3 holds no drive;
// one drive names line 7, which the settings lack.
class SimLines : public SimPort {
 protected:
  SimLines() {
    IniFile ini(folder() + QStringLiteral("Lst/SysSet.dll"));
    EXPECT_TRUE(ini.load());
    for (int n : {2, 3}) {
      LineSettings l;
      l.number = n;
      l.COM = QStringLiteral("SIM%1").arg(n);
      EXPECT_TRUE(WriteLine(ini, l));
    }
    EXPECT_TRUE(ini.save());
    const QString list = folder() + QStringLiteral("Lst/dJSON.dll");
    std::vector<DeviceListEntry> entries;
    EXPECT_TRUE(ReadDeviceList(list, entries));
    DeviceListEntry pump = entries.at(1);
    pump.data.replace(0, 2, QStringLiteral("01"));
    pump.line = 2;
    DeviceListEntry lost = entries.at(0);
    lost.name = QStringLiteral("lost");
    lost.line = 7;
    entries.push_back(pump);
    entries.push_back(lost);
    EXPECT_TRUE(WriteDeviceList(list, entries));
  }
};

}  // namespace

TEST_F(SimLines, EachSimPortServesTheDrivesOfItsLine) {
  sim::RegisterSimPort();
  using F = sim::Family;
  const struct {
    const char* name;
    int line;
    std::vector<std::pair<int, F>> drives;  // station, family
  } cases[] = {
      {"SIM", 1, {{1, F::General}, {2, F::Pump}, {3, F::Compressor}}},
      {"sim1", 1, {{1, F::General}, {2, F::Pump}, {3, F::Compressor}}},
      {"SIM2", 2, {{1, F::Pump}}},
      {"sim2", 2, {{1, F::Pump}}},
      {"Sim3", 3, {}},  // the line is there, nobody answers on it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = CreateSerialPort(QLatin1String(c.name), folder());
    auto* simPort = dynamic_cast<sim::SimSerialPort*>(port.get());
    ASSERT_NE(simPort, nullptr);
    EXPECT_EQ(simPort->lineNumber(), c.line);
    ASSERT_TRUE(port->open(SerialSettings{})) << port->errorString().toStdString();
    ASSERT_EQ(simPort->line().drives().size(), c.drives.size());
    for (auto [station, family] : c.drives) {
      const sim::VirtualDrive* d = simPort->line().drive(static_cast<uint8_t>(station));
      ASSERT_NE(d, nullptr) << station;
      EXPECT_EQ(d->family(), family) << station;
    }
  }
  // Other names are no SIM line: they open as serial ports of that name.
  for (const char* name : {"SIM0", "SIM02", "SIMX", "SIM2a", "SIMULATOR", "XSIM2"})
    EXPECT_EQ(dynamic_cast<sim::SimSerialPort*>(CreateSerialPort(QLatin1String(name), folder()).get()), nullptr)
        << name;
}

// A drive on a line the settings lack is served on none: putting it on
// another line would set two drives of one station there.
TEST_F(SimLines, ALineTheSettingsLackIsNotServed) {
  std::vector<sim::InstallationLine> lines;
  QStringList unserved;
  ASSERT_TRUE(sim::InstallationLines(folder(), lines, &unserved));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].drives.size(), 3u);
  EXPECT_EQ(lines[1].drives.size(), 1u);
  EXPECT_EQ(lines[2].drives.size(), 0u);
  ASSERT_EQ(unserved.size(), 1);
  EXPECT_EQ(
      unserved[0],
      QStringLiteral("drive \"lost\" (station 1) is on line 7, which the settings file does not have: not served"));

  for (const char* name : {"SIM7", "SIM17"}) {
    sim::SimSerialPort port(folder(), sim::SimLineOfPortName(QLatin1String(name)));
    EXPECT_FALSE(port.open(SerialSettings{})) << name;
    EXPECT_TRUE(
        port.errorString().startsWith(QStringLiteral("%1: the installation has no line").arg(QLatin1String(name))))
        << port.errorString().toStdString();
  }
}

// The program's link on SIM2 polls line 2's pump at station 1 and runs
// it; on SIM3, a line without drives, every request times out.
TEST_F(SimLines, TheLinkPollsTheDrivesOfSim2) {
  test::SteppedLine two(folder(), 2);
  two.comm->QueueCommand(1, 0x03, 28, 1, 100);  // the pump's state
  ASSERT_TRUE(two.open());
  auto device = std::make_unique<TDeviceClass>(*two.comm, QStringLiteral("pump"), QStringLiteral("01"));
  device->setsType(QStringLiteral("MV411X"));
  TDeviceClass* pump = two.link->AddDevice(std::move(device));
  ASSERT_TRUE(two.until([&] { return pump->getvLVal(28) == 1; }, 2000));  // stopped
  ASSERT_TRUE(two.comm->QueueCommand(1, 0x06, 0x2000, 10, 0));            // run
  ASSERT_TRUE(two.until([&] { return pump->getvLVal(28) == 2; }, 2000));
  EXPECT_TRUE(two.port->line().drive(1)->running());
  EXPECT_EQ(two.comm->counters().timeout, 0);

  test::SteppedLine three(folder(), 3);
  three.comm->QueueCommand(1, 0x03, 0x3000, 1, 100);
  ASSERT_TRUE(three.open());
  three.link->AddDevice(std::make_unique<TDeviceClass>(*three.comm, QStringLiteral("none"), QStringLiteral("01")));
  ASSERT_TRUE(three.until([&] { return three.comm->counters().timeout >= 2; }, 5000));
  EXPECT_EQ(three.comm->counters().goodFrame, 0);
}
