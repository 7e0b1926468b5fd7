// The program's link over a real pseudo-terminal against virtual drives in
// the simulator process: commands move motors, faults trip and are recorded,
// line trouble reaches the message list and the counters.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/SerialPortQt.h"
#include "support/drivesim_process.h"
#include "support/link_internals.h"

using namespace kelvara;
using kelvara::test::DriveSim;

namespace {

// Turns the Qt event loop in 5 ms slices until `done` holds or `ms` have passed; `done` is asked
// once more at the end, so a condition met during the last slice still counts.
bool spin(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

// The link on the simulator's pseudo-terminal with drives 1 (V7111) and
// 2 (MV411X) polled as the shipped installation polls them.
class OverPty : public ::testing::Test {
 protected:
  // `sim` is built with the fixture, before SetUp runs, so its terminal path is known here. The
  // port is opened before the TDevList is made on it, and the polls are queued only once both
  // drives are added.
  void SetUp() override {
    ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start";
    comm = std::make_unique<CommLayer>(std::make_unique<SerialPortQt>());
    SerialSettings s;
    s.portName = sim.path;
    ASSERT_TRUE(comm->port()->open(s)) << comm->port()->errorString().toStdString();
    link = std::make_unique<TDevList>(*comm);
    link->setSendMs(50);
    v7111 = link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("V7111"), QStringLiteral("01")));
    pump = link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("Pump"), QStringLiteral("02")));
    pump->setsType(QStringLiteral("MV411X"));
    // Five polls: station 1 reads 12 registers from 0x7000 and one each at 0x3000 and 0x8000;
    // station 2 reads 11 from register 1 and 10 from register 19. The first tuple's explicit type
    // fixes the element type of the braced list.
    for (auto [station, reg, count] :
         {std::tuple{1, 0x7000, 12}, {1, 0x3000, 1}, {1, 0x8000, 1}, {2, 1, 11}, {2, 19, 10}})
      comm->QueueCommand(static_cast<uint8_t>(station), 0x03, static_cast<uint16_t>(reg), static_cast<uint16_t>(count),
                         89);
    // What a device panel does with every answer.
    link->OnReceiveMainEvent = [](TDeviceClass* d, uint16_t reg) { d->findStateChange(reg); };
  }
  // A prefix match over the link's message list, so a message naming its details still counts,
  // e.g. "CMD 01 06 ..." matched by its opening bytes.
  bool hasMessage(const QString& name) const {
    for (int i = 0; i < comm->messages.Count(); ++i)
      if (comm->messages.GetMessage(i)->sName.startsWith(name)) return true;
    return false;
  }

  // Drive 1 is a V7111 and drive 2 an MV411X in the simulator, matching the types given to the two
  // TDeviceClass objects.
  DriveSim sim{
      {QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--drive"), QStringLiteral("2:MV411X")}};
  std::unique_ptr<CommLayer> comm;
  std::unique_ptr<TDevList> link;
  TDeviceClass* v7111 = nullptr;
  TDeviceClass* pump = nullptr;
};

}  // namespace

TEST_F(OverPty, RunCommandsMoveTheMotorsAndTheirState) {
  // Waits for the first poll answers; these state codes are the ones both drives show as "Stop"
  // below.
  ASSERT_TRUE(spin([&] { return v7111->State() == 3 && pump->State() == 1; }, 5000));
  EXPECT_EQ(v7111->getState(true), QStringLiteral("Stop"));
  EXPECT_EQ(pump->getState(true), QStringLiteral("Stop"));

  comm->QueueCommand(1, 0x03, 0xF002, 12, 0);  // as the panel does when shown
  comm->QueueCommand(1, 0x06, 0xF011, 5, 0);   // 0.5 s ramps
  comm->QueueCommand(1, 0x06, 0xF012, 5, 0);
  comm->QueueCommand(2, 0x06, 106, 5, 0);
  comm->QueueCommand(2, 0x03, 101, 5, 0);
  // The read of 5 registers from 101 covers 102, so both values come from the answers to the
  // commands queued above.
  ASSERT_TRUE(spin([&] { return v7111->getvLVal(0xF002) == 2 && pump->getvLVal(102) == 2; }, 3000));
  EXPECT_EQ(v7111->Run().hint, QString());
  EXPECT_EQ(pump->Run().hint, QString());
  // Allows 15 s for both drives to reach their running frequency before the check fails.
  ASSERT_TRUE(spin([&] { return v7111->RunHz() == 2500 && pump->RunHz() == 3500; }, 15000))
      << v7111->RunHz() << " " << pump->RunHz();
  // The state registers are read by other polls than the frequency: on a
  // busy machine their answer may come a round later.
  EXPECT_TRUE(spin([&] { return v7111->getState(false) == QStringLiteral("运行"); }, 3000))
      << v7111->getState(true).toStdString();
  EXPECT_TRUE(spin([&] { return pump->getState(false) == QStringLiteral("正转"); }, 3000))
      << pump->getState(true).toStdString();

  ASSERT_TRUE(v7111->Stop());
  // Both the frequency and the state must return before "Stop" is checked, since they come from
  // different polls.
  ASSERT_TRUE(spin([&] { return v7111->RunHz() == 0 && v7111->State() == 3; }, 5000));
  EXPECT_EQ(v7111->getState(true), QStringLiteral("Stop"));
}

TEST_F(OverPty, TrippedFaultIsShownAndRecorded) {
  ASSERT_TRUE(spin([&] { return v7111->State() == 3; }, 5000));
  ASSERT_EQ(sim.control(QStringLiteral("trip 1 14")), QStringLiteral("ok"));
  // Waits for both the fault code and the fault state, which come from separate polls.
  ASSERT_TRUE(spin([&] { return v7111->Fault() == 14 && v7111->State() == 8; }, 5000));
  EXPECT_EQ(v7111->GetFaultStr(v7111->Fault(), true), QStringLiteral("Module overheating"));
  EXPECT_EQ(v7111->getState(true), QStringLiteral("fault"));

  // The fault log reads the records from 0xF90E.
  std::vector<uint16_t> record;
  // Decodes the raw answer: byte 2 is the byte count and the words follow big-endian from byte 3.
  // For 11 registers the count is 22, so k runs 0 to 10 and gives 11 words.
  link->OnReceiveEvent = [&](TDeviceClass*, uint16_t reg) {
    if (reg != 0xF90E) return;
    for (int k = 0; k < test::LinkInternals::recvBuf(*comm)[2] / 2; ++k)
      record.push_back(static_cast<uint16_t>(test::LinkInternals::recvBuf(*comm)[3 + 2 * k] << 8 |
                                             test::LinkInternals::recvBuf(*comm)[4 + 2 * k]));
  };
  // Queued only after the handler is set, so its answer cannot arrive unseen.
  comm->QueueCommand(1, 0x03, 0xF90E, 11, 0);
  ASSERT_TRUE(spin([&] { return !record.empty(); }, 3000));
  ASSERT_EQ(record.size(), 11u);
  EXPECT_EQ(record[2], 14);  // latest fault type

  ASSERT_TRUE(v7111->Reset());
  ASSERT_TRUE(spin([&] { return v7111->getvLVal(0x8000) == 0 && v7111->State() == 3; }, 5000));
}

TEST_F(OverPty, LineTroubleReachesTheMessagesAndCounters) {
  // More than five good frames first, so the polls are known to work before faults are injected.
  ASSERT_TRUE(spin([&] { return comm->counters().goodFrame > 5; }, 5000));
  ASSERT_EQ(sim.control(QStringLiteral("silent on")), QStringLiteral("ok"));
  const uint16_t timeouts = comm->counters().timeout;
  ASSERT_TRUE(spin([&] { return comm->counters().timeout >= timeouts + 3; }, 5000));
  EXPECT_TRUE(hasMessage(QStringLiteral("outTimePro")));

  ASSERT_EQ(sim.control(QStringLiteral("silent off")), QStringLiteral("ok"));
  ASSERT_EQ(sim.control(QStringLiteral("badcrc 1")), QStringLiteral("ok"));
  // Under badcrc the frame count rises while the good count stays fixed: every corrupted answer is
  // counted as a frame but rejected.
  const uint16_t frames = comm->counters().frame, good = comm->counters().goodFrame;
  ASSERT_TRUE(spin([&] { return comm->counters().frame >= frames + 3; }, 5000));
  EXPECT_EQ(comm->counters().goodFrame, good);
  EXPECT_TRUE(hasMessage(QStringLiteral("CRCErr")));

  ASSERT_EQ(sim.control(QStringLiteral("badcrc 0")), QStringLiteral("ok"));
  // The request appears in the message as its bytes: station 01, function 06, register 30 00,
  // value 00 01.
  comm->QueueCommand(1, 0x06, 0x3000, 1, 0);  // read-only: exception 2
  ASSERT_TRUE(spin([&] { return hasMessage(QStringLiteral("CMD 01 06 30 00 00 01")); }, 5000));

  ASSERT_EQ(sim.control(QStringLiteral("split on")), QStringLiteral("ok"));  // answers in pieces still arrive whole
  // Snapshot taken after split is turned on, so the five good frames counted next arrived split.
  const uint16_t beforeSplit = comm->counters().goodFrame;
  ASSERT_TRUE(spin([&] { return comm->counters().goodFrame >= beforeSplit + 5; }, 5000));
}

// A home holding the demo Lst files and the shipped database, named by KELVARA_HOME. The CLI reads
// register 102 of station 2 through "SIM" and prints it in hex (102 is 0x66) with its value.
TEST(CliOnSimPort, ReadsTheDemoInstallationInProcess) {
  QTemporaryDir home;
  QDir(home.path()).mkpath(QStringLiteral("Lst"));
  for (const char* f : {"SysSet.dll", "dJSON.dll"})
    QFile::copy(QStringLiteral(KELVARA_LST_SOURCE "/") + QLatin1String(f),
                home.filePath(QStringLiteral("Lst/") + QLatin1String(f)));
  QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), home.filePath(QStringLiteral("Lst/InverterD.jpg")));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KELVARA_HOME"), home.path());
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KELVARA_CLI),
          {QStringLiteral("read"), QStringLiteral("SIM"), QStringLiteral("2"), QStringLiteral("102")});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("0x0066 2\n"));
}
