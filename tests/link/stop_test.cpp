// A drive's stop on the link, tick by tick on an in-memory line: it is never
// refused, takes the place of the control writes not yet sent, goes out
// next on the line, is kept while the line is down and is repeated until
// the drive echoes it or reports itself stopped.
#include <gtest/gtest.h>

#include "device/DeviceClass.h"
#include "link/PortKeeper.h"
#include "link/RequestEngine.h"
#include "support/frames.h"
#include "support/link_fixture.h"
#include "support/link_internals.h"

using namespace kelvara;
using kelvara::test::withCrc;

namespace {

constexpr uint16_t kControl = TDeviceClass::kControlRegister;
constexpr uint16_t kRun = 1, kStopValue = 6;

std::vector<uint8_t> readAnswer(uint8_t station, uint16_t value) {
  return withCrc({station, 0x03, 0x02, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)});
}

class Stops : public kelvara::test::LinkFixture {
 protected:
  Stops() {
    for (uint8_t station : {1, 2}) {
      auto d = std::make_unique<TDeviceClass>(*comm, QStringLiteral("drive %1").arg(station),
                                              QStringLiteral("%1").arg(station, 2, 16, QLatin1Char('0')));
      drives.push_back(link->AddDevice(std::move(d)));
    }
    link->OnCommandEnd = [this](const RequestEnd& end) {
      if (end.end == CommandEnd::Withdrawn) withdrawn.push_back(describe(end.request));
      return false;
    };
    TDevList::AnswerWatch watch;
    watch.stopChanged = [this](uint8_t station, StopPhase phase) { told.emplace_back(station, phase); };
    link->WatchAnswers(std::move(watch));
    passStartupPeriod();
  }

  static std::string describe(const SentRequest& r) {
    char s[32];
    if (r.function == 0x03)
      std::snprintf(s, sizeof s, "%u:R%04X", r.station, r.reg);
    else
      std::snprintf(s, sizeof s, "%u:W%04X=%u", r.station, r.reg, r.value);
    return s;
  }
  // Every frame written so far, in words.
  std::vector<std::string> wire() const {
    std::vector<std::string> out;
    for (const auto& f : port->written) {
      SentRequest r;
      DecodeRequest(f[0], f.data() + 1, static_cast<int>(f.size()) - 3, r);
      out.push_back(describe(r));
    }
    return out;
  }
  int stopsSent() const {
    int n = 0;
    for (const std::string& w : wire()) n += w == "1:W2000=6";
    return n;
  }
  // The drive answers the frame written last: a read with `value`, a write
  // with its echo.
  void answer(uint16_t value = 0) {
    const std::vector<uint8_t>& f = port->written.back();
    port->feed(f[1] == 0x03 ? readAnswer(f[0], value) : f);
  }
  StopPhase phase(uint8_t station = 1) const { return link->stopPhase(station); }

  std::vector<TDeviceClass*> drives;
  std::vector<std::string> withdrawn;
  std::vector<std::pair<uint8_t, StopPhase>> told;
};

}  // namespace

// Where the stop goes: behind the request on the wire, ahead of the rest;
// a Run not yet sent never leaves after it.
TEST_F(Stops, GoNextOnTheLineAndTakeTheControlWritesPlace) {
  struct Case {
    const char* name;
    bool runOnTheWire;  // the Run left before the stop was given
    std::vector<std::string> wire;
  };
  const Case cases[] = {
      {"Run still queued: it never leaves", false, {"1:R7000", "1:W2000=6", "1:R7001"}},
      {"Run on the wire: the stop follows its echo", true, {"1:W2000=1", "1:W2000=6", "1:R7000", "1:R7001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port->written.clear();
    withdrawn.clear();
    ticks(10);
    if (c.runOnTheWire) {
      ASSERT_TRUE(drives[0]->Run().queued());
      ticks(1);
      ASSERT_EQ(link->inFlight(), InFlight::Command);
      ASSERT_TRUE(comm->QueueCommand(1, 0x03, 0x7000, 1, 0));
    } else {
      ASSERT_TRUE(comm->QueueCommand(1, 0x03, 0x7000, 1, 0));
      ticks(1);  // the read is on the wire
      ASSERT_TRUE(drives[0]->Run().queued());
    }
    ASSERT_TRUE(comm->QueueCommand(1, 0x03, 0x7001, 1, 0));
    ASSERT_TRUE(drives[0]->Stop().queued());
    EXPECT_EQ(phase(), StopPhase::Queued);
    EXPECT_EQ(withdrawn, c.runOnTheWire ? std::vector<std::string>{} : std::vector<std::string>{"1:W2000=1"});
    // Each answer comes 20 ms after its request; the stop leaves right
    // after the answer before it, not at the end of the period.
    for (size_t i = 0; i < c.wire.size(); ++i) {
      ASSERT_EQ(port->written.size(), i + 1) << "frame " << i;
      ticks(2);
      answer();
      if (i + 1 < c.wire.size() && wire()[i + 1] != "1:W2000=6") ticks(8);
    }
    EXPECT_EQ(wire(), c.wire);
    EXPECT_EQ(phase(), StopPhase::Confirmed);
  }
}

TEST_F(Stops, AFullQueueNeverRefusesOneAndStopsKeepTheirOrder) {
  ticks(10);
  ASSERT_TRUE(comm->QueueCommand(2, 0x03, 0x7000, 1, 0));
  ticks(1);  // on the wire
  for (uint16_t reg = 0x100; comm->commandQueueSize() < static_cast<size_t>(CommLayer::kCommandQueueLimit); ++reg)
    ASSERT_TRUE(comm->QueueCommand(2, 0x03, reg, 1, 0));
  EXPECT_FALSE(comm->QueueCommand(2, 0x03, 0x200, 1, 0));
  EXPECT_TRUE(drives[0]->Stop().queued());
  EXPECT_TRUE(drives[1]->StopFree().queued());
  // Stops have room of their own: the commands' room is as it was.
  EXPECT_FALSE(comm->QueueCommand(2, 0x03, 0x200, 1, 0));
  ticks(2);
  answer();
  ticks(2);
  answer();
  ticks(2);
  const std::vector<std::string> w = wire();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[1], "1:W2000=6");
  EXPECT_EQ(w[2], "2:W2000=5");  // in the order they were given
}

// A stop the drive does not echo goes again: at once, up to three tries,
// then as soon as the drive answers anything (a second after the last
// try), or every few seconds while it stays silent; its echo ends it.
TEST_F(Stops, RepeatedUntilTheDriveEchoesIt) {
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;  // to each try; empty: silence
  };
  const Case cases[] = {
      {"no answer", {}},
      {"refused", withCrc({0x01, 0x86, 0x04})},
      {"damaged echo", {0x01, 0x06, 0x20, 0x00, 0x00, 0x06, 0x00, 0x00}},
      {"not its echo", withCrc({0x01, 0x06, 0x20, 0x00, 0x00, 0x07})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port->written.clear();
    link->forgetStop(1);
    ticks(30);
    ASSERT_TRUE(drives[0]->Stop().queued());
    for (int t = 0; t < 600 && stopsSent() < OwedStop::kQuickTries; ++t) {
      if (!c.reply.empty() && port->written.size() > 0 && comm->awaitingResponse() &&
          link->inFlight() != InFlight::Nothing)
        port->feed(c.reply);
      ticks(1);
    }
    EXPECT_EQ(stopsSent(), OwedStop::kQuickTries);
    ticks(30);  // the last try ends
    EXPECT_EQ(phase(), StopPhase::Unconfirmed);
    // Silent: the next try waits.
    ticks(OwedStop::kHeardRetryMs / TDevList::kTickMs);
    EXPECT_EQ(stopsSent(), OwedStop::kQuickTries);
    // The drive answers a read: it hears the line again, and the stop goes.
    ASSERT_TRUE(comm->QueueCommand(1, 0x03, 0x7000, 1, 0));
    ticks(1);
    answer(500);
    ticks(1);
    EXPECT_EQ(stopsSent(), OwedStop::kQuickTries + 1);
    ticks(2);
    answer();  // echoed at last
    EXPECT_EQ(phase(), StopPhase::Confirmed);
    ticks(OwedStop::kSilentRetryMs / TDevList::kTickMs * 2);
    EXPECT_EQ(stopsSent(), OwedStop::kQuickTries + 1);
  }
}

TEST_F(Stops, ASilentDriveIsAskedAgainEveryFewSeconds) {
  ticks(30);
  ASSERT_TRUE(drives[0]->Stop().queued());
  ticks(100);
  ASSERT_EQ(stopsSent(), OwedStop::kQuickTries);
  const size_t before = port->written.size();
  ticks(OwedStop::kSilentRetryMs / TDevList::kTickMs + 30);
  EXPECT_EQ(stopsSent(), OwedStop::kQuickTries + 1);
  // Nothing else was held off meanwhile: the line was free for the others.
  EXPECT_EQ(port->written.size(), before + 1);
}

// The echo was lost, but the drive says itself that it stands: its state
// and running value, read after the stop left.
TEST_F(Stops, ConfirmedByTheDrivesOwnReportTakenAfterIt) {
  const auto read = [&](uint16_t reg, uint16_t value) {
    ticks(30);
    ASSERT_TRUE(comm->QueueCommand(1, 0x03, reg, 1, 0));
    ticks(1);
    answer(value);
  };
  // Stopped already before the stop was given: that report does not count.
  read(0x3000, 3);
  read(0x7000, 0);
  ticks(30);
  ASSERT_TRUE(drives[0]->Stop().queued());
  ticks(100);  // its tries go unanswered
  ASSERT_EQ(phase(), StopPhase::Unconfirmed);
  read(0x3000, 1);  // running
  read(0x7000, 0);
  EXPECT_EQ(phase(), StopPhase::Unconfirmed);
  read(0x3000, 3);  // stopped
  EXPECT_EQ(phase(), StopPhase::Confirmed);
  const int sent = stopsSent();
  ticks(OwedStop::kSilentRetryMs / TDevList::kTickMs * 2);
  EXPECT_EQ(stopsSent(), sent);
}

// A late answer the line cannot explain came after the stop left: a report
// read since may be another request's, and confirms nothing. The echo
// still does.
TEST_F(Stops, AReportTakenOnADoubtfulLineConfirmsNothing) {
  const auto read = [&](uint16_t reg, uint16_t value) {
    ticks(30);
    ASSERT_TRUE(comm->QueueCommand(1, 0x03, reg, 1, 0));
    ticks(1);
    answer(value);
  };
  ticks(30);
  ASSERT_TRUE(drives[0]->Stop().queued());
  ticks(100);  // its tries go unanswered
  ASSERT_EQ(phase(), StopPhase::Unconfirmed);
  read(0x7000, 0);
  const uint32_t doubts = link->doubts();
  ticks(5);
  port->feed(readAnswer(1, 3));  // a read's answer nobody asked for now
  ASSERT_GT(link->doubts(), doubts);
  read(0x3000, 3);
  read(0x7000, 0);
  EXPECT_EQ(phase(), StopPhase::Unconfirmed);
  // Heard: the stop goes again, and its echo confirms it.
  const int sent = stopsSent();
  for (int t = 0; t < 200 && stopsSent() == sent; ++t) ticks(1);
  ASSERT_EQ(wire().back(), "1:W2000=6");
  answer();
  EXPECT_EQ(phase(), StopPhase::Confirmed);
}

// A drive that leaves the list (deleted, or moved to another line) is sent
// no more repeats of its stop.
TEST_F(Stops, NoRepeatReachesADriveNoLongerListed) {
  ticks(30);
  ASSERT_TRUE(drives[1]->Stop().queued());
  ticks(100);
  ASSERT_EQ(phase(2), StopPhase::Unconfirmed);
  const auto moved = link->TakeDevice(drives[1]);
  ASSERT_TRUE(moved);
  EXPECT_EQ(phase(2), StopPhase::None);
  const size_t sent = port->written.size();
  ticks(OwedStop::kSilentRetryMs / TDevList::kTickMs * 2);
  for (size_t i = sent; i < port->written.size(); ++i) EXPECT_NE(port->written[i][0], 2);
}

// The user runs the drive again: the stop given before is not repeated
// over that.
TEST_F(Stops, ANewerCommandOfTheUserEndsTheRepeats) {
  ticks(30);
  ASSERT_TRUE(drives[0]->Stop().queued());
  ticks(100);
  ASSERT_EQ(phase(), StopPhase::Unconfirmed);
  ASSERT_TRUE(drives[0]->Run().queued());
  EXPECT_EQ(phase(), StopPhase::None);
  ticks(2);
  answer();  // the Run's echo
  const int sent = stopsSent();
  ticks(OwedStop::kSilentRetryMs / TDevList::kTickMs * 2);
  EXPECT_EQ(stopsSent(), sent);
  EXPECT_EQ(wire().back(), "1:W2000=1");
}

// Down, the line keeps the stop; back, the stop is its first frame, before
// any polling, and the commands queued meanwhile are dropped.
TEST_F(Stops, KeptWhileTheLineIsDownAndFirstWhenItIsBack) {
  // The keeper tries again on the link's clock: a stepped one.
  int64_t now = 0;
  link->setSteppedClock([&] { return now; });
  const auto step = [&](int n) {
    for (int i = 0; i < n; ++i) {
      now += TDevList::kTickMs;
      link->tick();
      if (link->deadlineMs() >= 0 && now >= link->deadlineMs()) link->reachDeadline();
    }
  };
  PortKeeper keeper(*comm, *link);
  link->OnPortFailure = [&](const QString& why) { keeper.lineFailed(why); };
  ASSERT_TRUE(comm->QueueCommand(1, 0x03, 0x7000, 2, 100));  // polling
  step(30);
  port->close();
  port->onFailure(QStringLiteral("device removed"));
  port->written.clear();
  ASSERT_TRUE(drives[0]->Run().queued());
  ASSERT_TRUE(drives[1]->Stop().queued());
  ASSERT_TRUE(drives[0]->Stop().queued());  // takes the Run's place
  EXPECT_EQ(phase(1), StopPhase::WaitingLine);
  EXPECT_EQ(phase(2), StopPhase::WaitingLine);
  step(150);
  EXPECT_TRUE(port->written.empty());
  // The adapter is plugged in again; the keeper's next try opens it.
  port->failOpen = false;
  for (int t = 0; t < 300 && port->written.empty(); ++t) {
    step(1);
    keeper.tick();
  }
  ASSERT_FALSE(keeper.keeping());
  step(2);
  answer();
  step(2);
  answer();
  step(20);
  const std::vector<std::string> w = wire();
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(w[0], "2:W2000=6");
  EXPECT_EQ(w[1], "1:W2000=6");
  EXPECT_EQ(w[2], "1:R7000");
  EXPECT_EQ(std::count(w.begin(), w.end(), "1:W2000=1"), 0);
  EXPECT_EQ(phase(1), StopPhase::Confirmed);
  EXPECT_EQ(phase(2), StopPhase::Confirmed);
}

// A write of the request engine to the control register that has not left
// is taken back, and its requester learns why.
TEST_F(Stops, TheEnginesWriteTakenBackIsToldSo) {
  RequestEngine engine(*link);
  ticks(30);
  ASSERT_TRUE(comm->QueueCommand(1, 0x03, 0x7000, 1, 0));
  ticks(1);  // a read on the wire
  std::optional<LinkResult> result;
  engine.submit(LinkRequest::write(1, kControl, kRun), {}, [&](const LinkResult& r) { result = r; });
  ASSERT_TRUE(drives[0]->Stop().queued());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, LinkOutcome::Withdrawn);
  EXPECT_EQ(result->tries, 0);
  ticks(2);
  answer();
  ticks(2);
  answer();
  ticks(20);
  EXPECT_EQ(wire(), (std::vector<std::string>{"1:R7000", "1:W2000=6"}));
}

// A hand frame of the request engine waits behind a stop.
TEST_F(Stops, GoAheadOfAHandFrame) {
  ticks(30);
  ASSERT_TRUE(comm->QueueCommand(1, 0x03, 0x7000, 1, 0));
  ticks(1);
  ASSERT_TRUE(link->queueHandFrame(withCrc({0x02, 0x03, 0x00, 0x01, 0x00, 0x01}), 99));
  ASSERT_TRUE(drives[0]->Stop().queued());
  ticks(2);
  answer();
  EXPECT_EQ(wire().back(), "1:W2000=6");
}

TEST_F(Stops, EachPhaseIsToldOnce) {
  ticks(30);
  told.clear();
  ASSERT_TRUE(drives[0]->Stop().queued());  // leaves at once: the line is free
  ticks(2);
  answer();
  ticks(20);
  const std::vector<std::pair<uint8_t, StopPhase>> expected{
      {1, StopPhase::Queued}, {1, StopPhase::Sent}, {1, StopPhase::Confirmed}};
  EXPECT_EQ(told, expected);
  EXPECT_EQ(StopPhaseText(StopPhase::Unconfirmed, false), QStringLiteral("停止未确认"));
  EXPECT_EQ(StopPhaseText(StopPhase::Confirmed, true), QStringLiteral("stopped"));
  EXPECT_EQ(StopPhaseText(StopPhase::WaitingLine, false), QStringLiteral("停止待发送（线路中断）"));
}
