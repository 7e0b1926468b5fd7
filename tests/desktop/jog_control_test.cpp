// Hold-to-run jogging on a virtual drive, tick by tick: every way a jog ends
// puts a stop on the wire (one, when the drive echoes it), a jog goes out at
// most once, and a stop given while the line is down goes out as soon as it
// is back.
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
    EXPECT_EQ(jog.state(), JogControl::State::Stopping);
    EXPECT_EQ(jog.note(), JogControl::Note::LineBroke);
    // The stop waits for the line (behind the request that was on the
    // wire when it broke, which is never sent again), and a press sends
    // nothing.
    EXPECT_EQ(line.link->stopPhase(kStation), StopPhase::WaitingLine);
    const auto& q = line.comm->queuedCommands();
    EXPECT_EQ(std::count_if(q.begin(), q.end(), [](const CommandItem& it) { return it.stop; }), 1);
    EXPECT_EQ(jog.press(JogDirection::Forward), JogControl::Press::StopWaiting);
    if (c.letGoWhileDown) jog.letGo();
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

// A stop queued behind a request on the wire when the line broke is kept
// through the break and goes out first when the line is back; the
// requests queued behind it do not go at all.
TEST_F(Jog, StopQueuedWhenTheLineBreaksIsSentWhenItIsBack) {
  ASSERT_EQ(jog.press(JogDirection::Forward), JogControl::Press::Started);
  ASSERT_TRUE(until([&] { return drivesJog(); }, 2000));
  ASSERT_TRUE(until([&] { return line.link->inFlight() == InFlight::Nothing; }, 1000));
  // A read of another window is on the wire, another waits.
  ASSERT_TRUE(line.comm->QueueCommand(kStation, 0x03, 0xF000, 1, 0));
  ASSERT_TRUE(line.comm->QueueCommand(kStation, 0x03, 0xF001, 1, 0));
  ASSERT_TRUE(until([&] { return line.link->inFlight() == InFlight::Command; }, 1000));
  jog.letGo();
  ASSERT_EQ(jog.state(), JogControl::State::Stopping);
  // The stop goes right behind the read on the wire, ahead of the other.
  ASSERT_EQ(line.comm->commandQueueSize(), 3u);
  EXPECT_TRUE(line.comm->queuedCommands()[1].stop);
  std::vector<uint16_t> sentRegs;
  const auto sendEvent = line.link->OnSendEvent;
  line.link->OnSendEvent = [&](const std::array<uint8_t, 256>& b) {
    sendEvent(b);
    sentRegs.push_back(static_cast<uint16_t>(b[2] << 8 | b[3]));
  };
  pullThePlug();
  ASSERT_TRUE(until([&] { return jog.state() == JogControl::State::Idle; }, 5000));
  step(2000);
  EXPECT_EQ(control, (std::vector<uint16_t>{kJogForward, kStop}));
  ASSERT_FALSE(sentRegs.empty());
  EXPECT_EQ(sentRegs.front(), TDeviceClass::kControlRegister) << "the stop is the first frame on the line";
  for (const uint16_t reg : {0xF000, 0xF001}) EXPECT_EQ(std::count(sentRegs.begin(), sentRegs.end(), reg), 0);
  EXPECT_EQ(line.link->stopPhase(kStation), StopPhase::Confirmed);
  EXPECT_FALSE(drivesJog());
}

TEST_F(Jog, ADriveThatStopsAnsweringEndsTheJog) {
  ASSERT_EQ(jog.press(JogDirection::Forward), JogControl::Press::Started);
  ASSERT_TRUE(until([&] { return drivesJog(); }, 2000));
  line.port->line().faults.silent = true;
  ASSERT_TRUE(until([&] { return jog.state() != JogControl::State::Jogging; }, 6000));
  EXPECT_EQ(jog.note(), JogControl::Note::NoAnswer);
  ASSERT_TRUE(until([&] { return !jog.busy(); }, 2000));
  // The silent drive does not confirm the stop: it goes again, and the
  // panel says so.
  ASSERT_TRUE(until([&] { return count(kStop) >= OwedStop::kQuickTries; }, 2000));
  EXPECT_EQ(line.link->stopPhase(kStation), StopPhase::Unconfirmed);
  EXPECT_EQ(JogControl::Status(jog.state(), jog.note(), StopPhase::Unconfirmed, false).text,
            QStringLiteral("停止未确认"));
  jog.letGo();  // nothing more from the jog itself
  // No jog is started on a drive that does not answer.
  EXPECT_EQ(jog.press(JogDirection::Forward), JogControl::Press::NoAnswer);
  step(500);
  EXPECT_EQ(count(kJogForward), 1);
  // Answering again, the drive hears the stop at last and echoes it: the
  // repeats end there.
  line.port->line().faults.silent = false;
  ASSERT_TRUE(until([&] { return line.link->stopPhase(kStation) == StopPhase::Confirmed; }, 8000));
  const int stops = count(kStop);
  step(8000);
  EXPECT_EQ(count(kStop), stops);
  EXPECT_FALSE(drivesJog());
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
