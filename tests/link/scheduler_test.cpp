#include <gtest/gtest.h>

#include "link/HexText.h"
#include "support/frames.h"
#include "support/link_fixture.h"
#include "support/link_internals.h"

using namespace kelvara;
using kelvara::test::hexOf;
using kelvara::test::withCrc;

namespace {

class Scheduler : public kelvara::test::LinkFixture {
 protected:
  std::string lastWritten() const { return port->written.empty() ? "" : hexOf(port->written.back()); }
};

const std::vector<uint8_t> kRead1 = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};

}  // namespace

TEST_F(Scheduler, FirstPeriodSettlesTheLineAndDropsNothing) {
  comm->QueueCommand(1, 3, 0, 1, 0);
  comm->QueueCommand(1, 3, 1, 1, 0);
  port->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x07}));  // left on the line from before
  ticks(7);
  EXPECT_TRUE(port->written.empty());
  ticks(1);
  EXPECT_EQ(comm->counters().timeout, 0);  // nothing was sent, so nothing was lost
  EXPECT_EQ(comm->counters().frame, 0);
  ASSERT_EQ(port->written.size(), 1u);
  EXPECT_EQ(lastWritten(), hexOf(kRead1));  // the first item, not dropped unsent
  EXPECT_EQ(comm->queuedCommands().size(), 2u);
}

TEST_F(Scheduler, AnsweredRequestPacesTheNextBySendPeriod) {
  passStartupPeriod();
  comm->QueueCommand(1, 3, 0, 1, 0);
  comm->QueueCommand(1, 3, 1, 1, 0);
  ticks(1);
  ASSERT_EQ(port->written.size(), 1u);
  ticks(3);  // 30 ms later the answer arrives
  port->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x07}));
  EXPECT_FALSE(comm->awaitingResponse());
  EXPECT_EQ(comm->queuedCommands().size(), 1u);
  ticks(4);
  EXPECT_EQ(port->written.size(), 1u);  // 70 ms after the send
  ticks(1);
  EXPECT_EQ(port->written.size(), 2u);  // 80 ms after the send
  EXPECT_EQ(comm->counters().timeout, 0);
}

TEST_F(Scheduler, FastSendGoesOutAsSoonAsTheAnswerIsComplete) {
  passStartupPeriod();
  link->setFaseSend(true);
  comm->QueueCommand(1, 3, 0, 1, 0);
  comm->QueueCommand(1, 3, 1, 1, 0);
  ticks(1);
  const auto answer = withCrc({0x01, 0x03, 0x02, 0x00, 0x07});
  port->feed({answer.begin(), answer.begin() + 4});
  EXPECT_EQ(port->written.size(), 1u);  // not while bytes are still assembled
  port->feed({answer.begin() + 4, answer.end()});
  EXPECT_EQ(port->written.size(), 2u);

  link->setTimeEnable(false);  // a stopped scheduler sends nothing, fast or not
  port->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x08}));
  EXPECT_EQ(port->written.size(), 2u);
}

TEST_F(Scheduler, LostAnswersCountOnceEachAndDropTheHead) {
  passStartupPeriod();
  std::vector<std::string> order;
  link->OnOutTimeEvent = [&] { order.push_back("tool"); };
  link->OnOutTimeMainEvent = [&] { order.push_back("main"); };
  comm->QueueCommand(1, 3, 0, 1, 0);
  comm->QueueCommand(1, 3, 1, 1, 0);
  ticks(1);
  ticks(8);  // period ends: the first request is lost
  EXPECT_EQ(comm->counters().timeout, 1);
  EXPECT_EQ(comm->queuedCommands().size(), 1u);
  EXPECT_EQ(order, (std::vector<std::string>{"tool", "main"}));
  const TMess* m = message(QStringLiteral("outTimePro"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sInfo, QStringLiteral("01 03 00 00 00 01 84 0A "));
  EXPECT_EQ(m->bType, 19);
  // In words: which drive, what was asked, how long the link waited.
  EXPECT_EQ(m->sWords, QStringLiteral("no answer from station 1 within 80 ms to the read of 0x0000; no bytes came at "
                                      "all: check the wiring, the station, the baud rate and the parity"));
  EXPECT_EQ(m->problem, LinkProblem::Lost);
  EXPECT_EQ(m->station, 1);
  EXPECT_TRUE(link->settling());
  ticks(7);
  EXPECT_EQ(port->written.size(), 1u);  // a late answer may still come: the line settles
  ticks(1);
  EXPECT_EQ(port->written.size(), 2u);  // one period after the timeout the second leaves
  ticks(8);
  EXPECT_EQ(comm->counters().timeout, 2);
  EXPECT_TRUE(comm->queuedCommands().empty());
  // The same drive's second lost answer is counted in the same entry.
  int lostEntries = 0;
  for (int i = 0; i < comm->messages.Count(); ++i) lostEntries += comm->messages.GetMessage(i)->sName == "outTimePro";
  EXPECT_EQ(lostEntries, 1);
  EXPECT_EQ(m->sInfo, QStringLiteral("01 03 00 01 00 01 D5 CA "));
  EXPECT_EQ(comm->messages.RecentCount(*m), 2);
  ticks(50);  // nothing in flight: idle periods are no timeouts
  EXPECT_EQ(comm->counters().timeout, 2);
  EXPECT_EQ(port->written.size(), 2u);  // each request was tried once
}

TEST_F(Scheduler, LostAnswerGoesToTheVisibleMonitorInsteadOfTheMessages) {
  passStartupPeriod();
  comm->messages.ClearMessages();
  std::vector<QString> lines, said;
  link->OnMonitorLine = [&](const QString& l, const QString& words) {
    lines.push_back(l);
    said.push_back(words);
    return true;
  };
  comm->QueueCommand(1, 3, 0, 1, 0);
  ticks(1);
  port->feed({0x01, 0x03});  // a partial answer stays assembled
  ticks(8);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], QStringLiteral("out time buf255=2 buf254=0,80Ms,01 03 00 00 00 01 84 0A "));
  EXPECT_EQ(said[0], QStringLiteral("no answer from station 1 within 80 ms to the read of 0x0000; 2 bytes came but no "
                                    "whole answer: the start of the answer of station 1, broken off: 01 03"));
  EXPECT_EQ(message(QStringLiteral("outTimePro")), nullptr);
  // A requester still learns what happened.
  EXPECT_EQ(link->lastReport().words, said[0]);
}

TEST_F(Scheduler, BadCrcRepeatsTheSameRequest) {
  passStartupPeriod();
  comm->QueueCommand(1, 3, 0, 1, 0);
  ticks(1);
  auto answer = withCrc({0x01, 0x03, 0x02, 0x00, 0x07});
  answer.back() ^= 0x55;
  port->feed(answer);
  EXPECT_EQ(comm->counters().frame, 1);
  EXPECT_EQ(comm->counters().goodFrame, 0);
  EXPECT_EQ(comm->queuedCommands().size(), 1u);
  const TMess* m = message(QStringLiteral("CRCErr"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sInfo, QString::fromStdString(hexOf(answer) + " "));
  EXPECT_EQ(m->bType, 20);
  ticks(8);
  EXPECT_EQ(comm->counters().timeout, 0);  // an answer came, though a bad one
  ASSERT_EQ(port->written.size(), 2u);
  EXPECT_EQ(port->written[0], port->written[1]);
}

TEST_F(Scheduler, AnswerFromUnknownStationAdvancesWithoutEvents) {
  passStartupPeriod();
  int events = 0;
  link->OnReceiveMainEvent = [&](TDeviceClass*, uint16_t) { ++events; };
  link->OnReceiveEvent = [&](TDeviceClass*, uint16_t) { ++events; };
  comm->QueueCommand(9, 3, 0, 1, 0);
  ticks(1);
  port->feed(withCrc({0x09, 0x03, 0x02, 0x00, 0x07}));
  EXPECT_EQ(comm->counters().goodFrame, 1);
  EXPECT_TRUE(comm->queuedCommands().empty());
  EXPECT_EQ(events, 0);
}

TEST_F(Scheduler, ExceptionAnswerIsReportedThenTimesOut) {
  passStartupPeriod();
  comm->QueueCommand(1, 6, 0x2000, 1, 0);
  comm->QueueCommand(1, 3, 0x3000, 1, 0);
  ticks(1);
  const auto ex = withCrc({0x01, 0x86, 0x02});
  port->feed(ex);
  const TMess* m = message(QStringLiteral("CMD 01 06 20 00 00 01 "));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sInfo, QString::fromStdString(hexOf(ex) + " "));
  EXPECT_EQ(m->bType, 25);
  EXPECT_EQ(m->sWords, QStringLiteral("station 1 refused the write of 1 to 0x2000: exception 2 (illegal data address) "
                                      "— the drive has no such register, or the range runs past its last one"));
  EXPECT_EQ(test::LinkInternals::recvBuf(*comm)[CommLayer::kLastFrameLength], 5);
  EXPECT_EQ(comm->assembledCount(), 0);
  EXPECT_EQ(comm->queuedCommands().size(), 1u);  // the write was dropped
  ticks(8);
  EXPECT_EQ(comm->counters().timeout, 1);
  EXPECT_EQ(comm->counters().frame, 0);
  // The drive did answer: its period ends, but no lost answer is told.
  EXPECT_EQ(message(QStringLiteral("outTimePro")), nullptr);
  // The timeout does not also drop the read that was never sent.
  EXPECT_EQ(lastWritten(), hexOf(withCrc({0x01, 0x03, 0x30, 0x00, 0x00, 0x01})));
  EXPECT_EQ(comm->queuedCommands().size(), 1u);
}

TEST_F(Scheduler, CyclicTagsSkipRounds) {
  passStartupPeriod();
  comm->QueueCommand(1, 3, 0x1000, 1, 89);
  comm->QueueCommand(1, 3, 0x2000, 1, 105);  // every fifth round
  std::vector<uint16_t> sent;
  std::vector<uint16_t> rounds;
  link->OnSendEvent = [&](const std::array<uint8_t, 256>& b) {
    sent.push_back(static_cast<uint16_t>(b[2] << 8 | b[3]));
    rounds.push_back(link->idleCount());
  };
  for (int i = 0; i < 12; ++i) {
    ticks(8);
    port->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x00}));
  }
  // Rounds 0, 5, 10 ... send the tag-105 item.
  std::vector<uint16_t> taggedRounds;
  for (size_t i = 0; i < sent.size(); ++i)
    if (sent[i] == 0x2000) taggedRounds.push_back(rounds[i]);
  EXPECT_EQ(taggedRounds, (std::vector<uint16_t>{0, 5}));
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x1000), 10);
}

TEST_F(Scheduler, RoundNumberWrapsFrom10000To1) {
  passStartupPeriod();
  comm->QueueCommand(1, 3, 0x1000, 1, 89);
  // Each period is answered, so the single item completes one round per send.
  while (link->idleCount() < 10000) {
    ticks(8);
    port->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x00}));
  }
  ticks(8);
  port->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x00}));
  EXPECT_EQ(link->idleCount(), 1);
}

TEST_F(Scheduler, ClosedPortReportsEveryPeriodAndSendsNothing) {
  port->close();
  comm->QueueCommand(1, 3, 0, 1, 0);
  ticks(20);
  EXPECT_TRUE(port->written.empty());
  EXPECT_EQ(comm->counters().timeout, 0);
  const TMess* m = message(QStringLiteral("spcomm"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sInfo, QStringLiteral("comm Connected fail"));
  EXPECT_EQ(comm->messages.Count(), 1);  // refreshed, not piled up
  EXPECT_EQ(comm->queuedCommands().size(), 1u);
}

TEST_F(Scheduler, FailedWriteKeepsTheRequest) {
  passStartupPeriod();
  port->failWrite = true;
  comm->QueueCommand(1, 3, 0, 1, 0);
  ticks(1);
  EXPECT_EQ(comm->counters().send, 0);
  ASSERT_NE(message(QStringLiteral("spcomm")), nullptr);
  EXPECT_EQ(message(QStringLiteral("spcomm"))->sInfo, QStringLiteral("send comm fail"));
  port->failWrite = false;
  ticks(1);
  EXPECT_EQ(comm->counters().send, 1);
  EXPECT_EQ(lastWritten(), hexOf(kRead1));
}

TEST_F(Scheduler, UnpluggedPortIsClosedAndReported) {
  passStartupPeriod();
  comm->QueueCommand(1, 3, 0, 1, 89);
  ticks(1);
  port->unplug(QStringLiteral("No such device"));
  EXPECT_FALSE(comm->isPortOpen());
  const TMess* m = message(QStringLiteral("spcomm"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sInfo, QStringLiteral("No such device"));
  ticks(20);
  EXPECT_EQ(comm->counters().send, 1);
  bool connectFail = false;
  for (int i = 0; i < comm->messages.Count(); ++i)
    connectFail |= comm->messages.GetMessage(i)->sInfo == QStringLiteral("comm Connected fail");
  EXPECT_TRUE(connectFail);
}

TEST_F(Scheduler, EmptyDeliveryIsReported) {
  link->ReceiveData(nullptr, 0);
  const TMess* m = message(QStringLiteral("Recs"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sInfo, QStringLiteral("BufferLength=0"));
}

TEST_F(Scheduler, SendEventCarriesTheBufferAndCountersAdd) {
  passStartupPeriod();
  std::string seen;
  link->OnSendEvent = [&](const std::array<uint8_t, 256>& b) { seen = hexOf(b.data(), b[19]); };
  comm->QueueCommand(1, 3, 0, 1, 0);
  ticks(1);
  EXPECT_EQ(seen, hexOf(kRead1));
  EXPECT_EQ(comm->counters().send, 1);
  port->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x07}));
  EXPECT_EQ(comm->counters().frame, 1);
  EXPECT_EQ(comm->counters().goodFrame, 1);
}

TEST_F(Scheduler, SecondCounterAdvancesEveryHundredTicks) {
  ticks(99);
  EXPECT_EQ(comm->counters().second, 0);
  ticks(1);
  EXPECT_EQ(comm->counters().second, 1);
  ticks(100);
  EXPECT_EQ(comm->counters().second, 2);
  EXPECT_EQ(link->GetIntervalSecond(0), 2);
  EXPECT_EQ(link->GetIntervalSecond(0xFFF0), 0xFFFF - 0xFFF0 + 2);
}

TEST_F(Scheduler, HandlerMayReplaceItsOwnEvent) {
  passStartupPeriod();
  int calls = 0;
  link->OnOutTimeEvent = [&] {
    ++calls;
    link->OnOutTimeEvent = nullptr;  // a tool window detaching while called
  };
  comm->QueueCommand(1, 3, 0, 1, 89);
  ticks(1);
  ticks(16);
  EXPECT_EQ(calls, 1);
}

TEST_F(Scheduler, LateAnswerOfAnEarlierRequestIsNotTaken) {
  passStartupPeriod();
  comm->QueueCommand(1, 3, 0x7000, 12, 0);
  ticks(1);
  // The answer to an earlier one-register read arrives late, then the real one.
  port->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x03}));
  EXPECT_EQ(comm->counters().goodFrame, 0);
  EXPECT_EQ(comm->queuedCommands().size(), 1u);
  EXPECT_TRUE(comm->awaitingResponse());
  ASSERT_NE(message(QStringLiteral("CMD 01 03 70 00 00 0C ")), nullptr);
  std::vector<uint8_t> answer{0x01, 0x03, 24};
  answer.resize(27, 0x11);
  port->feed(withCrc(answer));
  EXPECT_EQ(comm->counters().goodFrame, 1);
  EXPECT_TRUE(comm->queuedCommands().empty());

  // An echo of another register, or from another station, is no answer either.
  comm->QueueCommand(1, 6, 0x2000, 1, 0);
  ticks(8);
  port->feed(withCrc({0x01, 0x06, 0x20, 0x01, 0x00, 0x01}));
  port->feed(withCrc({0x02, 0x06, 0x20, 0x00, 0x00, 0x01}));
  EXPECT_EQ(comm->counters().goodFrame, 1);
  port->feed(withCrc({0x01, 0x06, 0x20, 0x00, 0x00, 0x01}));
  EXPECT_EQ(comm->counters().goodFrame, 2);
}

// sendSoon: the next request leaves as soon as the line is free, never into
// an answer still due or a settling line, never from inside an event.
TEST_F(Scheduler, SendSoonWaitsForAFreeLine) {
  const auto answer = withCrc({0x01, 0x03, 0x02, 0x00, 0x07});
  // The first period after the start settles the line.
  comm->QueueCommand(1, 3, 0, 1, 0);
  link->sendSoon();
  ticks(7);
  EXPECT_TRUE(port->written.empty());
  ticks(1);
  ASSERT_EQ(port->written.size(), 1u);
  // Right after an accepted answer: at once.
  port->feed(answer);
  comm->QueueCommand(1, 3, 1, 1, 0);
  link->sendSoon();
  EXPECT_EQ(port->written.size(), 2u);
  // After a refusal the period runs out first.
  port->feed(withCrc({0x01, 0x83, 0x02}));
  comm->QueueCommand(1, 3, 2, 1, 0);
  link->sendSoon();
  ticks(7);
  EXPECT_EQ(port->written.size(), 2u);
  ticks(1);
  EXPECT_EQ(port->written.size(), 3u);
  // After a timeout the line settles for a period.
  ticks(8);
  ASSERT_TRUE(link->settling());
  // (Of another station: a late answer of station 1's lost read could look
  // like a read of station 1, and its answer would free nothing early.)
  comm->QueueCommand(2, 3, 3, 1, 0);
  link->sendSoon();
  EXPECT_EQ(port->written.size(), 3u);
  ticks(8);
  EXPECT_EQ(port->written.size(), 4u);
  // Asked from inside an answer's event, it waits until the link is done
  // with that answer, then goes.
  size_t writtenInHandler = 0;
  uint16_t regInHandler = 0;
  link->OnTrace = [&](TraceKind kind, const uint8_t*, int) {
    if (kind != TraceKind::Frame) return;
    comm->QueueCommand(1, 3, 4, 1, 0);
    link->sendSoon();
    writtenInHandler = port->written.size();
    regInHandler = static_cast<uint16_t>(comm->builtFrame()[2] << 8 | comm->builtFrame()[3]);
  };
  port->feed(withCrc({0x02, 0x03, 0x02, 0x00, 0x07}));
  link->OnTrace = nullptr;
  EXPECT_EQ(writtenInHandler, 4u);
  EXPECT_EQ(regInHandler, 3);
  EXPECT_EQ(port->written.size(), 5u);
  // Nothing leaves while the timer is off.
  port->feed(answer);
  link->setTimeEnable(false);
  comm->QueueCommand(1, 3, 5, 1, 0);
  link->sendSoon();
  EXPECT_EQ(port->written.size(), 5u);
}

// The owner may end the settling after the start early: the first request
// leaves at once, and what arrived before was dropped.
TEST_F(Scheduler, LineRestedEndsTheStartUpSettling) {
  port->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x07}));  // left on the line from before
  ticks(3);
  link->lineRested();
  EXPECT_FALSE(link->settling());
  comm->QueueCommand(1, 3, 0, 1, 0);
  link->sendSoon();
  ASSERT_EQ(port->written.size(), 1u);
  EXPECT_EQ(lastWritten(), hexOf(kRead1));
  EXPECT_EQ(comm->counters().frame, 0);  // the bytes from before were not taken
  port->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x07}));
  EXPECT_EQ(comm->counters().goodFrame, 1);
}
