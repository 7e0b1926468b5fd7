// A hold-to-run jog end to end: the program's link on a real serial port,
// a wire tap, the simulator process. A press and its release put exactly
// one jog and one stop on the wire, and the drive jogs only in between.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

#include "desktop/JogControl.h"
#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/Exchange.h"
#include "link/SerialPortQt.h"
#include "support/drivesim_process.h"
#include "support/wire_tap.h"

using namespace kelvara;
using kelvara::test::DriveSim;

namespace {

bool spinUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

std::vector<uint16_t> controlWrites(const test::WireTap& tap) {
  std::vector<uint16_t> values;
  for (const auto& w : tap.writes())
    if (w.size() >= 6 && w[1] == 0x06 && (w[2] << 8 | w[3]) == TDeviceClass::kControlRegister)
      values.push_back(static_cast<uint16_t>(w[4] << 8 | w[5]));
  return values;
}

}  // namespace

TEST(JogPty, PressAndReleaseSendOneJogAndOneStop) {
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111")});
  ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start";
  test::WireTap tap(sim.path);
  ASSERT_FALSE(tap.path.isEmpty());
  CommLayer comm(std::make_unique<SerialPortQt>());
  SerialSettings s;
  s.portName = tap.path;
  ASSERT_TRUE(comm.port()->open(s)) << comm.port()->errorString().toStdString();
  TDevList link(comm);
  link.setSendMs(50);
  TDeviceClass* drive =
      link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("V7111"), QStringLiteral("01")));
  drive->setsType(QStringLiteral("V7111"));
  JogControl jog(*drive, link);
  link.OnCommandEnd = [&jog](const RequestEnd& end) {
    jog.onCommandEnd(end);
    return false;
  };
  int answers = 0;
  link.OnReceiveMainEvent = [&answers](TDeviceClass*, uint16_t) { ++answers; };
  // The running frequency, polled as the installation does.
  comm.QueueCommand(1, 0x03, 0x7000, 1, 89);
  const auto running = [&] { return drive->getvLVal(0x7000) != kNoValue && drive->getvLVal(0x7000) > 0; };
  const auto answersFromNow = [&](int n) {
    const int until = answers + n;
    return spinUntil([&] { return answers >= until; }, 10000);
  };
  ASSERT_TRUE(answersFromNow(3));
  ASSERT_FALSE(running());

  ASSERT_EQ(jog.press(JogDirection::Forward), JogControl::Press::Started);
  ASSERT_TRUE(spinUntil(running, 10000));
  // Held for a while of polling: nothing more goes out.
  EXPECT_EQ(jog.press(JogDirection::Forward), JogControl::Press::AlreadyJogging);
  ASSERT_TRUE(answersFromNow(20));
  EXPECT_TRUE(running());
  EXPECT_EQ(controlWrites(tap), std::vector<uint16_t>{3});

  jog.letGo();
  jog.letGo();
  ASSERT_TRUE(spinUntil([&] { return !jog.busy(); }, 10000));
  EXPECT_EQ(jog.note(), JogControl::Note::None);
  ASSERT_TRUE(spinUntil([&] { return drive->getvLVal(0x7000) == 0; }, 15000));
  ASSERT_TRUE(answersFromNow(10));
  EXPECT_EQ(controlWrites(tap), (std::vector<uint16_t>{3, 6}));
  link.OnCommandEnd = nullptr;
}
