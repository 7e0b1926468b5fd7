// The scheduler with drives on the line: answers reach the drive that sent
// them, lost requests stamp the values they asked for.
#include <gtest/gtest.h>

#include "device/DeviceClass.h"
#include "support/frames.h"
#include "support/link_fixture.h"
#include "support/link_internals.h"

using namespace kelvara;
using kelvara::test::withCrc;

namespace {

class Dispatch : public kelvara::test::LinkFixture {
 protected:
  Dispatch() {
    drive = link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("Pump"), QStringLiteral("01")));
    passStartupPeriod();
    ticks(1);  // nothing queued: the period is over, so the next request leaves at once
  }
  // Sends the head of the queue and lets 70 ms of the period pass.
  void sendOne() { ticks(8); }
  std::vector<uint8_t> readAnswer(int registers) {
    std::vector<uint8_t> f{0x01, 0x03, static_cast<uint8_t>(2 * registers)};
    for (int k = 0; k < registers; ++k) {
      f.push_back(0);
      f.push_back(static_cast<uint8_t>(k + 1));
    }
    return withCrc(f);
  }

  TDeviceClass* drive = nullptr;
};

}  // namespace

TEST_F(Dispatch, AnswerIsStoredThenOfferedToBothEvents) {
  std::vector<std::string> order;
  link->OnReceiveMainEvent = [&](TDeviceClass* d, uint16_t reg) {
    EXPECT_EQ(d, drive);
    EXPECT_EQ(reg, 0x7000);
    EXPECT_EQ(d->getvLVal(0x7001), 2);  // already stored
    order.push_back("main");
  };
  link->OnReceiveEvent = [&](TDeviceClass*, uint16_t) { order.push_back("tool"); };
  comm->QueueCommand(1, 3, 0x7000, 2, 0);
  sendOne();
  port->feed(readAnswer(2));
  EXPECT_EQ(order, (std::vector<std::string>{"main", "tool"}));
  EXPECT_EQ(drive->vL.size(), 2u);
}

TEST_F(Dispatch, LongFramesAreLeftToTheEvents) {
  int events = 0;
  link->OnReceiveMainEvent = [&](TDeviceClass*, uint16_t) { ++events; };
  link->OnReceiveEvent = [&](TDeviceClass*, uint16_t) { ++events; };
  comm->QueueCommand(1, 3, 0x7000, 50, 0);
  sendOne();
  port->feed(readAnswer(50));  // 105 bytes
  EXPECT_EQ(events, 2);
  EXPECT_TRUE(drive->vL.empty());
  EXPECT_EQ(comm->counters().goodFrame, 1);
}

TEST_F(Dispatch, LostReadStampsTheValuesItAskedFor) {
  for (uint16_t a : {0x1000, 0x1001, 0x1002, 0x1005, 0x2000}) drive->updateVL(a, 0, 0);
  test::LinkInternals::counters(*comm).second = 42;
  comm->QueueCommand(1, 3, 0x1000, 3, 0);
  sendOne();
  link->tick();  // the period ends without an answer
  EXPECT_EQ(comm->counters().timeout, 1);
  std::vector<uint16_t> stamps;
  for (const auto& r : drive->vL) stamps.push_back(r.s);
  EXPECT_EQ(stamps, (std::vector<uint16_t>{42, 42, 42, 0, 0}));
}

TEST_F(Dispatch, RejectedWriteStampsItsRegister) {
  drive->updateVL(0x2000, 0, 0);
  drive->updateVL(0x2001, 0, 0);
  test::LinkInternals::counters(*comm).second = 7;
  comm->QueueCommand(1, 6, 0x2000, 2, 0);
  sendOne();
  port->feed(withCrc({0x01, 0x86, 0x03}));
  EXPECT_EQ(drive->vL[0].s, 7);
  EXPECT_EQ(drive->vL[1].s, 0);  // a write covers one register only
}

TEST_F(Dispatch, TheLinkDecidesTheStateOnceAndTellsEveryLooker) {
  // Two lookers, none of which decides anything itself.
  std::vector<std::pair<int, int>> told;  // (looker, flags)
  for (int looker : {1, 2})
    link->WatchAnswers({{}, {}, [&, looker](const TDeviceClass& d, const DriveStateChange& c) {
                          EXPECT_EQ(&d, drive);
                          told.emplace_back(looker, c.flags);
                        }});
  const auto read = [&](uint16_t reg, uint16_t value) {
    comm->QueueCommand(1, 3, reg, 1, 0);
    sendOne();
    port->feed(withCrc({0x01, 0x03, 0x02, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)}));
    ticks(2);
  };
  read(0x7000, 500);
  EXPECT_EQ(drive->getState(true), QStringLiteral("Running"));
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{1, kRunStopChanged}, {2, kRunStopChanged}}));
  EXPECT_EQ(drive->findStateChange(0x7000), 0);  // already decided: nothing left to change
  told.clear();
  read(0x7000, 500);  // the same value again changes nothing and tells nobody
  EXPECT_TRUE(told.empty());
  read(0x8000, 14);  // a trip
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{1, kFaultChanged}, {2, kFaultChanged}}));
  EXPECT_EQ(drive->Fault(), 14);
}
