// Each period of the link ends exactly at its deadline on the link's clock,
// not at the next 10 ms tick: a wait shorter than a tick, or one that began
// between two ticks, is neither cut short nor stretched, and an answer that
// comes after the deadline is never taken for the next request.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/frames.h"
#include "support/link_fixture.h"

using namespace kelvara;
using kelvara::test::withCrc;

namespace {

// A link on an in-memory line whose clock moves a millisecond at a time:
// the answers due, then the link's deadline, then its tick every 10 ms.
struct DeadlineLine : test::MemoryLink {
  DeadlineLine() {
    link->setSteppedClock([this] { return now; });
    port->onWritten = [this](const uint8_t* d, int n) { sent.push_back({now, std::vector<uint8_t>(d, d + n)}); };
    link->OnOutTimeMainEvent = [this] { timeouts.push_back(now); };
  }

  void runTo(int64_t until) {
    while (now < until) {
      ++now;
      for (auto it = due.begin(); it != due.end() && it->first <= now; it = due.erase(it)) port->feed(it->second);
      for (int guard = 0; guard < 4 && link->deadlineMs() >= 0 && link->deadlineMs() <= now; ++guard)
        link->reachDeadline();
      if (now % TDevList::kTickMs == 0 && link->TimeEnable()) link->tick();
    }
  }
  // The answer of a read of `count` registers, each holding `value`.
  static std::vector<uint8_t> readAnswer(int count, uint8_t value) {
    std::vector<uint8_t> a{0x01, 0x03, static_cast<uint8_t>(2 * count)};
    for (int k = 0; k < count; ++k) a.insert(a.end(), {0x00, value});
    return withCrc(a);
  }

  int64_t now = 0;
  struct Sent {
    int64_t at;
    std::vector<uint8_t> frame;
  };
  std::vector<Sent> sent;
  std::vector<int64_t> timeouts;
  std::multimap<int64_t, std::vector<uint8_t>> due;
};

}  // namespace

// The first request is answered `firstAnswerMs` after it left (-1: never),
// the second never: when each period ends and what became of the answer.
TEST(Deadlines, APeriodEndsExactlyAtItsDeadline) {
  struct Case {
    const char* name;
    uint16_t sendMs;
    bool fastSend;
    int firstAnswerMs;
    bool firstTaken;
  };
  const Case cases[] = {
      // 17 ms: the old tick would have waited 20.
      {"a period shorter than two ticks", 17, false, -1, false},
      // The second request leaves 3 ms after a tick; the tick would have
      // ended its period 3 ms early, before its answer could come.
      {"a request sent between two ticks", 80, true, 3, true},
      {"an answer in the last millisecond", 17, false, 16, true},
      {"an answer a millisecond late", 17, false, 18, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeadlineLine l;
    l.link->setSendMs(c.sendMs);
    l.link->setFaseSend(c.fastSend);
    l.comm->QueueCommand(1, 0x03, 0x1000, 2, 0);
    l.comm->QueueCommand(1, 0x03, 0x1001, 2, 0);
    l.runTo(c.sendMs);  // the line settles; the first request leaves at its end
    ASSERT_EQ(l.sent.size(), 1u);
    EXPECT_EQ(l.sent[0].at, c.sendMs);
    if (c.firstAnswerMs >= 0) l.due.emplace(l.sent[0].at + c.firstAnswerMs, DeadlineLine::readAnswer(2, 0x11));
    l.runTo(l.sent[0].at + 4 * c.sendMs + 10);

    EXPECT_EQ(l.comm->counters().goodFrame, c.firstTaken ? 1 : 0);
    if (!c.firstTaken) {
      // Lost at its deadline exactly; the line settles a period before the
      // next request, and a late answer is dropped meanwhile.
      ASSERT_FALSE(l.timeouts.empty());
      EXPECT_EQ(l.timeouts[0], l.sent[0].at + c.sendMs);
      ASSERT_GE(l.sent.size(), 2u);
      EXPECT_EQ(l.sent[1].at, l.timeouts[0] + c.sendMs);
      continue;
    }
    // The second request: lost exactly a period after it left, wherever
    // that falls between the ticks.
    ASSERT_GE(l.sent.size(), 2u);
    if (c.fastSend) {
      EXPECT_EQ(l.sent[1].at, l.sent[0].at + c.firstAnswerMs);
    }
    ASSERT_FALSE(l.timeouts.empty());
    EXPECT_EQ(l.timeouts[0], l.sent[1].at + c.sendMs);
  }
}

// What the deadline is while nothing is sent, the timer is off, or the
// period is shortened from outside.
TEST(Deadlines, FollowsThePeriodAndTheTimer) {
  DeadlineLine l;
  l.link->setSendMs(50);
  l.runTo(50);
  EXPECT_EQ(l.link->deadlineMs(), -1) << "nothing was sent: no period runs";
  l.comm->QueueCommand(1, 0x03, 0x1000, 1, 0);
  l.runTo(60);  // the next tick sends it
  ASSERT_EQ(l.sent.size(), 1u);
  EXPECT_EQ(l.link->deadlineMs(), 110);
  l.link->setSendMs(30);
  EXPECT_EQ(l.link->deadlineMs(), 90) << "a shorter period moves the deadline";
  l.link->setTimeEnable(false);
  EXPECT_EQ(l.link->deadlineMs(), -1);
  l.runTo(100);
  EXPECT_TRUE(l.timeouts.empty()) << "a stopped link declares nothing lost";
  l.link->setTimeEnable(true);
  l.runTo(101);
  EXPECT_EQ(l.timeouts, std::vector<int64_t>{101});
  // Reached before its time, a deadline does nothing.
  l.comm->QueueCommand(1, 0x03, 0x1000, 1, 0);
  l.runTo(140);
  ASSERT_EQ(l.sent.size(), 2u);
  l.link->reachDeadline();
  EXPECT_EQ(l.timeouts.size(), 1u);
}
