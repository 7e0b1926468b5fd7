// Hold-to-run jogging on a virtual drive, tick by tick: every way a jog ends
// puts exactly one stop on the wire, a jog goes out at most once, and a
// stop owed while the line is down goes out as soon as it is back.
#include <gtest/gtest.h>

#include <memory>

#include "app/ParamDatabase.h"
#include "desktop/JogControl.h"
#include "device/DeviceClass.h"
#include "link/Exchange.h"
#include "link/PortKeeper.h"
#include "sim/DriveLoader.h"
#include "support/link_internals.h"
#include "support/stepped_line.h"

using namespace kelvara;

namespace {

constexpr uint8_t kStation = 1;
constexpr uint16_t kJogForward = 3, kJogReverse = 4, kStop = 6;

class Jog : public ::testing::Test {
 protected:
  Jog() {
    // The panel's drive is polled, as the settings file has it.
    line.comm->QueueCommand(kStation, 0x03, 0x7000, 4, 100);
    EXPECT_TRUE(line.open());
    line.link->OnSendEvent = [this](const std::array<uint8_t, 256>& b) {
      if (b[1] == 0x06 && (b[2] << 8 | b[3]) == TDeviceClass::kControlRegister) control.push_back(b[4] << 8 | b[5]);
    };
    line.link->OnCommandEnd = [this](const RequestEnd& end) {
      jog.onCommandEnd(end);
      return false;
    };
    line.link->OnPortFailure = [this](const QString& why) { keeper.lineFailed(why); };
    jog.lineUp = [this] { return line.comm->isPortOpen() && !keeper.keeping(); };
    step(500);  // the line settles and the drive has answered
  }

  // Moves the line on, as the panel's poll follows the scheduler.
  void step(int ms) {
    for (int t = 0; t < ms; t += 10) {
      line.step(10);
      keeper.tick();
      jog.poll();
    }
  }
  bool until(const std::function<bool()>& done, int ms) {
    for (int t = 0; t < ms; t += 10) {
      if (done()) return true;
      step(10);
    }
    return done();
  }
  void pullThePlug() {
    line.port->close();
    line.port->onFailure(QStringLiteral("device removed"));
  }
  int count(uint16_t value) const { return static_cast<int>(std::count(control.begin(), control.end(), value)); }
  bool drivesJog() { return drive->running(); }

  // The virtual drive on the line and the program's drive for it.
  sim::VirtualDrive* addDrive() {
    return line.port->line().add(sim::MakeDrive({kStation, QStringLiteral("V7111")}, params.of(QStringLiteral("V7111")),
                                                [this] { return line.nowMs(); }));
  }
  TDeviceClass* addDevice() {
    auto d = std::make_unique<TDeviceClass>(*line.comm, QStringLiteral("1号变频器"), QStringLiteral("01"));
    d->setsType(QStringLiteral("V7111"));
    return line.link->AddDevice(std::move(d));
  }

  test::SteppedLine line;
  ParamDatabase db{QStringLiteral(KELVARA_SHIPPED_DB), line.comm->messages};
  sim::TypeParams params{db};
  sim::VirtualDrive* drive = addDrive();
  TDeviceClass* device = addDevice();
  PortKeeper keeper{*line.comm, *line.link};
  JogControl jog{*device, *line.link};
  std::vector<uint16_t> control;  // values written to the control register, as sent
};

}  // namespace

TEST_F(Jog, ReleasedItStopsWithOneStop) {
  ASSERT_EQ(jog.press(JogDirection::Forward), JogControl::Press::Started);
  EXPECT_TRUE(jog.jogging());
  ASSERT_TRUE(until([&] { return drivesJog(); }, 2000));
  // Held: nothing more goes out, and a second press sends no second jog.
  step(1000);
  EXPECT_EQ(jog.press(JogDirection::Forward), JogControl::Press::AlreadyJogging);
  EXPECT_EQ(jog.press(JogDirection::Reverse), JogControl::Press::AlreadyJogging);
  step(1000);
  EXPECT_EQ(control, std::vector<uint16_t>{kJogForward});
  EXPECT_TRUE(drivesJog());

  jog.letGo();
  jog.letGo();  // the pointer left and the window lost its focus as well
  ASSERT_TRUE(until([&] { return jog.state() == JogControl::State::Idle; }, 1000));
  step(3000);
  EXPECT_EQ(control, (std::vector<uint16_t>{kJogForward, kStop}));
  EXPECT_EQ(jog.note(), JogControl::Note::None);
  EXPECT_TRUE(until([&] { return !drivesJog(); }, 5000));
}

// A quick click: let go while the jog waits in the queue, or while it is on
// its way and the queue holds back a second request to the same register.
TEST_F(Jog, LetGoBeforeTheJogIsAnsweredStillStopsOnce) {
  struct Case {
    const char* name;
    int heldMs;  // line time between press and let go
    std::vector<uint16_t> wire;
  };
  const Case cases[] = {
      {"still queued: the jog never leaves", 0, {kStop}},
      {"in flight: the stop follows its answer", 12, {kJogReverse, kStop}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control.clear();
    // The jog goes out at the next send period.
    ASSERT_TRUE(until([&] { return line.link->inFlight() == InFlight::Nothing; }, 1000));
    ASSERT_EQ(jog.press(JogDirection::Reverse), JogControl::Press::Started);
    if (c.heldMs > 0) {
      ASSERT_TRUE(until([&] { return !control.empty(); }, 1000));
      ASSERT_EQ(line.link->inFlight(), InFlight::Command);
    }
    jog.letGo();
    ASSERT_TRUE(until([&] { return jog.state() == JogControl::State::Idle; }, 2000));
    step(2000);
    EXPECT_EQ(control, c.wire);
    EXPECT_FALSE(drivesJog());
  }
}

TEST_F(Jog, LineBreakEndsTheJogAndTheStopGoesOutWhenItIsBack) {
  struct Case {
    const char* name;
    bool letGoWhileDown;
  };
  for (const Case& c : {Case{"let go while the line is down", true}, Case{"held on throughout", false}}) {
    SCOPED_TRACE(c.name);
    control.clear();
    ASSERT_EQ(jog.press(JogDirection::Forward), JogControl::Press::Started);
    ASSERT_TRUE(until([&] { return drivesJog(); }, 2000));
    pullThePlug();
    step(10);
    EXPECT_EQ(jog.state(), JogControl::State::StopOwed);
    EXPECT_EQ(jog.note(), JogControl::Note::LineBroke);
    // While it is down nothing is queued for later (the keeper would drop
    // it), and a press sends nothing.
    EXPECT_EQ(jog.press(JogDirection::Forward), JogControl::Press::StopWaiting);
    if (c.letGoWhileDown) jog.letGo();
    // (The jog in flight when it broke stays at the head until the link
    // ends it as lost; it is never sent again.)
    for (const CommandItem& it : line.comm->queuedCommands()) EXPECT_NE(it.bytes[4] << 8 | it.bytes[5], kStop);
    ASSERT_TRUE(until([&] { return jog.state() == JogControl::State::Idle; }, 5000));
    step(2000);
    EXPECT_EQ(control, (std::vector<uint16_t>{kJogForward, kStop}));
    EXPECT_EQ(jog.note(), JogControl::Note::LineBroke);
    EXPECT_FALSE(JogControl::NoteText(jog.note(), false, false).isEmpty());
    EXPECT_TRUE(until([&] { return !drivesJog(); }, 5000));
    jog.letGo();  // the user lets go at last: the stop went already
    step(1000);
    EXPECT_EQ(count(kStop), 1);
  }
}

// A stop queued just before the line broke was dropped unsent: it is owed
// again, once.
TEST_F(Jog, StopDroppedByABrokenLineIsSentWhenItIsBack) {
  ASSERT_EQ(jog.press(JogDirection::Forward), JogControl::Press::Started);
  ASSERT_TRUE(until([&] { return drivesJog(); }, 2000));
  // A read of another window waits first, so the stop is still queued.
  ASSERT_TRUE(until([&] { return line.link->inFlight() == InFlight::Nothing; }, 1000));
  ASSERT_TRUE(line.comm->QueueCommand(kStation, 0x03, 0xF000, 1, 0));
  jog.letGo();
  ASSERT_EQ(jog.state(), JogControl::State::Stopping);
  pullThePlug();
  ASSERT_TRUE(until([&] { return jog.state() == JogControl::State::Idle; }, 5000));
  step(2000);
  EXPECT_EQ(control, (std::vector<uint16_t>{kJogForward, kStop}));
  EXPECT_FALSE(drivesJog());
}

TEST_F(Jog, ADriveThatStopsAnsweringEndsTheJog) {
  ASSERT_EQ(jog.press(JogDirection::Forward), JogControl::Press::Started);
  ASSERT_TRUE(until([&] { return drivesJog(); }, 2000));
  line.port->line().faults.silent = true;
  ASSERT_TRUE(until([&] { return jog.state() != JogControl::State::Jogging; }, 6000));
  EXPECT_EQ(jog.note(), JogControl::Note::NoAnswer);
  ASSERT_TRUE(until([&] { return !jog.busy(); }, 2000));
  // The stop went out; the silent drive did not confirm it, and says so.
  EXPECT_EQ(control, (std::vector<uint16_t>{kJogForward, kStop}));
  EXPECT_EQ(jog.note(), JogControl::Note::StopNotHeard);
  jog.letGo();
  step(1000);
  EXPECT_EQ(count(kStop), 1);
  // No jog is started on a drive that does not answer.
  EXPECT_EQ(jog.press(JogDirection::Forward), JogControl::Press::NoAnswer);
  step(500);
  EXPECT_EQ(count(kJogForward), 1);
}

TEST_F(Jog, PressesThatSendNothingSayWhy) {
  // A full command queue refuses the jog.
  for (int r = 0; r < 10; ++r) ASSERT_TRUE(line.comm->QueueCommand(kStation, 0x03, 0xF100 + r, 1, 0));
  EXPECT_EQ(jog.press(JogDirection::Forward), JogControl::Press::Refused);
  EXPECT_FALSE(jog.busy());
  test::LinkInternals::commandQueue(*line.comm).clear();
  // A line that is down: nothing queued for later.
  pullThePlug();
  EXPECT_EQ(jog.press(JogDirection::Forward), JogControl::Press::LineDown);
  EXPECT_TRUE(line.comm->queuedCommands().empty());
  // Drives whose family has no jog command.
  TDeviceClass pump(*line.comm, QStringLiteral("2号水泵"), QStringLiteral("02"));
  pump.setsType(QStringLiteral("MV411X"));
  JogControl pumpJog(pump, *line.link);
  EXPECT_EQ(pumpJog.press(JogDirection::Forward), JogControl::Press::NotOffered);
  step(2000);
  EXPECT_TRUE(control.empty());
  // Each refusal is said in both languages.
  for (auto p : {JogControl::Press::NotOffered, JogControl::Press::LineDown, JogControl::Press::NoAnswer,
                 JogControl::Press::Refused, JogControl::Press::StopWaiting})
    for (bool en : {false, true}) EXPECT_FALSE(JogControl::PressText(p, en).isEmpty());
  EXPECT_EQ(JogControl::JoggingText(false), QStringLiteral("点动中"));
  EXPECT_EQ(JogControl::JoggingText(true), QStringLiteral("jogging"));
}
