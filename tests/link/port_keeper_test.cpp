// A line that fails is opened again every second on the link's clock; when
// it is back the cyclic polling resumes by itself and no command queued
// before it came back goes out. The clock is stepped, never waited for.
#include <gtest/gtest.h>

#include "link/HexText.h"
#include "link/PortKeeper.h"
#include "support/link_fixture.h"
#include "support/link_internals.h"

namespace kelvara::test {
namespace {

class PortKeeperTest : public LinkFixture {
 protected:
  void SetUp() override {
    link->setSteppedClock([this] { return now; });
    link->setTimeEnable(true);
    keeper = std::make_unique<PortKeeper>(*comm, *link);
    keeper->onChanged = [this] { ++changes; };
    test::LinkInternals::cyclicQueue(*comm).push_back(CommandItem::Single(1, 0x03, 0x3000, 2, 90));  // the polling
    passStartupPeriod();
  }
  // Steps the clock by `ms`, ticking the link every 10 ms and the keeper
  // where the owner would.
  void step(int ms) {
    for (int t = 0; t < ms; t += TDevList::kTickMs) {
      now += TDevList::kTickMs;
      link->tick();
      if (keeper->tick()) backAt.push_back(now);
    }
  }
  // Every frame written from `from` on, as hex.
  QStringList wire(size_t from) const {
    QStringList out;
    for (size_t i = from; i < port->written.size(); ++i)
      out << BytesToHexSpaced(port->written[i].data(), port->written[i].size());
    return out;
  }
  int dropped() const {
    int n = 0;
    for (int i = 0; i < comm->messages.Count(); ++i)
      if (comm->messages.GetMessage(i)->sName == MessageSource::LineDown) ++n;
    return n;
  }

  int64_t now = 0;
  std::unique_ptr<PortKeeper> keeper;
  int changes = 0;
  std::vector<int64_t> backAt;
};

TEST_F(PortKeeperTest, TriesEverySecondAndPollingResumesWithoutTheCommandsOfBefore) {
  step(200);
  ASSERT_FALSE(port->written.empty());
  // A run command waits in the queue when the adapter is pulled out.
  ASSERT_TRUE(comm->QueueCommand(1, 0x06, 0x2000, 1, 2));
  port->failOpen = true;
  port->unplug();
  keeper->lineFailed(QStringLiteral("device removed"));
  EXPECT_EQ(dropped(), 1);
  EXPECT_TRUE(comm->queuedCommands().empty());
  EXPECT_TRUE(keeper->statusText(true).contains(QStringLiteral("lost, retry every second")));
  EXPECT_TRUE(keeper->statusText(false).contains(QStringLiteral("每秒重试")));

  // Queued while the line is down: waits for a line the user saw broken.
  ASSERT_TRUE(comm->QueueCommand(1, 0x06, 0x2000, 5, 2));
  const size_t before = port->written.size();
  step(990);
  EXPECT_EQ(keeper->tries(), 0);
  step(10);
  EXPECT_EQ(keeper->tries(), 1);
  step(1000);
  EXPECT_EQ(keeper->tries(), 2);
  EXPECT_TRUE(keeper->statusText(true).contains(QStringLiteral("(2)")));
  EXPECT_EQ(port->written.size(), before);

  port->failOpen = false;  // the adapter is plugged in again
  const int64_t returned = now;
  step(1000);
  ASSERT_EQ(backAt.size(), 1u);
  EXPECT_LE(backAt[0] - returned, 1000);
  EXPECT_FALSE(keeper->keeping());
  EXPECT_EQ(dropped(), 2);
  EXPECT_TRUE(keeper->statusText(true).contains(QStringLiteral("is back")));
  step(500);
  const QStringList sent = wire(before);
  ASSERT_FALSE(sent.isEmpty());
  for (const QString& frame : sent) EXPECT_TRUE(frame.startsWith(QStringLiteral("01 03 30 00"))) << frame.toStdString();
  EXPECT_GT(changes, 3);
}

TEST_F(PortKeeperTest, TheRequestInFlightWhenTheLineBrokeIsNeverSentAgain) {
  step(200);
  ASSERT_TRUE(comm->QueueCommand(1, 0x06, 0x2000, 1, 2));
  // Step until the write is the request in flight.
  for (int i = 0; i < 20 && link->inFlight() != InFlight::Command; ++i) step(10);
  ASSERT_EQ(link->inFlight(), InFlight::Command);
  const size_t before = port->written.size();
  port->unplug();
  keeper->lineFailed(QStringLiteral("device removed"));
  EXPECT_EQ(dropped(), 0);  // it went out; it is not "not sent"
  step(3000);
  ASSERT_EQ(backAt.size(), 1u);
  int writes = 0;
  for (const QString& frame : wire(before)) writes += frame.startsWith(QStringLiteral("01 06 20 00")) ? 1 : 0;
  EXPECT_EQ(writes, 0);
  EXPECT_TRUE(comm->queuedCommands().empty());
}

TEST_F(PortKeeperTest, StoppingEndsTheTries) {
  port->failOpen = true;
  port->unplug();
  keeper->lineFailed(QStringLiteral("device removed"));
  step(1500);
  EXPECT_EQ(keeper->tries(), 1);
  keeper->stop();
  port->failOpen = false;
  step(3000);
  EXPECT_EQ(keeper->tries(), 0);
  EXPECT_FALSE(port->isOpen());
  EXPECT_TRUE(backAt.empty());
  EXPECT_TRUE(keeper->statusText(true).isEmpty());
}

}  // namespace
}  // namespace kelvara::test
