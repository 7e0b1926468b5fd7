// Answers that come later than the link waits for, on the stepped clock:
// an RTU answer names no request, so a late one looks just like the answer
// to the next read of the same length. The link learns how late the line
// answers and rests that long after a timeout; what it cannot rule out it
// counts as a doubt, which a requester that must be sure waits for
// (quietUntil) and looks at; a write's late echo, which does name its
// request, confirms the write instead of letting it go out again.
#include <gtest/gtest.h>

#include <optional>

#include "link/RequestEngine.h"
#include "support/faulty_line.h"

using namespace kelvara;
using kelvara::test::FaultyLine;

namespace {

// A V7111 with four registers of the same shape, on the stepped clock (a
// tick is 10 ms; the period is 8 ticks).
struct LateLine : FaultyLine {
  LateLine() {
    for (uint16_t k = 0; k < 4; ++k) regs[static_cast<uint16_t>(0x1000 + k)] = static_cast<uint16_t>(0x1111 * (k + 1));
    link->setSteppedClock([this] { return int64_t{now} * 10; });
  }

  struct Read {
    uint16_t reg;
    std::optional<LinkResult> result;
  };

  // Reads the four registers one after another, as kelvara-cli does, then
  // waits until any answer still owed would have come. True when the link
  // counted no doubt meanwhile.
  bool readAll(std::vector<Read>& reads, int retries = 0) {
    const uint32_t doubts = link->doubts();
    reads.clear();
    for (uint16_t k = 0; k < 4; ++k) reads.push_back({static_cast<uint16_t>(0x1000 + k), std::nullopt});
    RequestEngine engine(*link);
    RequestOptions o;
    o.retries = retries;
    for (Read& r : reads)
      engine.submit(LinkRequest::read(1, r.reg, 1), o, [&r](const LinkResult& got) { r.result = got; });
    for (int t = 0; t < 2000 && engine.pending() > 0; ++t) run(1);
    EXPECT_EQ(engine.pending(), 0);
    for (int t = 0; t < 2000 && (link->settling() || int64_t{now} * 10 < link->quietUntil()); ++t) run(1);
    link->forgetLosses();
    return link->doubts() == doubts;
  }
  // Results that hold another register's value.
  int wrong(const std::vector<Read>& reads) {
    int n = 0;
    for (const Read& r : reads)
      n += r.result && r.result->ok() && r.result->words != std::vector<uint16_t>{regs[r.reg]};
    return n;
  }
};

}  // namespace

// Answers later than a timeout and its rest. The first time, a late answer
// fits a later read (nothing told them apart yet): the link sets it aside
// as doubtful, since a lost read of that station is still owed, and counts
// the doubt; the link has learned how late the line answers, and from then
// on nothing is in doubt. No read ever holds another's value, whether
// answered or lost.
TEST(LateAnswers, AreLearnedAndNeverTakenForAnotherReadAgain) {
  const struct {
    const char* name;
    int lateTicks;
    int retries;
  } cases[] = {
      {"330 ms late", 33, 0},
      {"170 ms late, two retries", 17, 2},
      {"230 ms late, one retry", 23, 1},
  };
  for (const auto& c : cases) {
    LateLine l;
    l.delayOf = [&](int, const std::vector<uint8_t>&) { return c.lateTicks; };
    std::vector<LateLine::Read> first;
    const bool sure = l.readAll(first, c.retries);
    EXPECT_FALSE(sure) << c.name << ": late answers were taken and not counted";
    EXPECT_GT(l.link->doubtfulAnswers(), 0u) << c.name << ": no late answer fitted a later read";
    EXPECT_EQ(l.wrong(first), 0) << c.name;
    EXPECT_GE(l.link->lateMs(), c.lateTicks * 10 - 10) << c.name;
    // Read again: what it got is right or not there, and nothing is in doubt.
    for (int round = 0; round < 3; ++round) {
      std::vector<LateLine::Read> again;
      EXPECT_TRUE(l.readAll(again, c.retries)) << c.name << " round " << round;
      EXPECT_EQ(l.wrong(again), 0) << c.name << " round " << round;
    }
  }
}

// Late by less than the rest after a timeout, and healthy lines: nothing
// is learned that slows the polling, and no doubt is counted.
TEST(LateAnswers, WithinTheRestOrOnTimeNothingIsInDoubt) {
  for (const int late : {2, 11, 15}) {
    LateLine l;
    l.delayOf = [&](int, const std::vector<uint8_t>&) { return late; };
    std::vector<LateLine::Read> reads;
    EXPECT_TRUE(l.readAll(reads)) << late;
    EXPECT_EQ(l.wrong(reads), 0) << late;
    EXPECT_EQ(l.link->settleMs(), late <= 8 ? 80 : std::max(80, late * 10)) << late;
  }
}

// A line that repeats each answer 30 ms later: the copy looks like the
// next read's answer. It is counted as a doubt; the reads are not sure.
TEST(LateAnswers, ARepeatedAnswerIsADoubt) {
  LateLine l;
  l.delayOf = [&](int, const std::vector<uint8_t>& q) {
    l.due.emplace_back(l.now + 5, l.answer(q));  // the copy
    return 2;
  };
  std::vector<LateLine::Read> reads;
  EXPECT_FALSE(l.readAll(reads));
}

// A write whose echo comes after its timeout, within the rest: the echo
// names the write, so it is confirmed and not sent again, whatever the
// retries. A command whose echo does not come at all goes out once too.
TEST(LateAnswers, AWriteWithALateEchoGoesOutOnce) {
  const struct {
    const char* name;
    int delay;  // ticks; -1: no echo
    bool command;
    int retries;
    LinkOutcome outcome;
    int sent;
  } cases[] = {
      {"late echo, setting", 12, false, 2, LinkOutcome::Answered, 1},
      {"late echo, command", 12, true, 2, LinkOutcome::Answered, 1},
      {"echo on time", 2, true, 2, LinkOutcome::Answered, 1},
      {"no echo, command", -1, true, 2, LinkOutcome::Timeout, 1},
      {"no echo, setting", -1, false, 2, LinkOutcome::Timeout, 3},
  };
  for (const auto& c : cases) {
    LateLine l;
    l.delayOf = [&](int, const std::vector<uint8_t>&) { return c.delay; };
    RequestEngine engine(*l.link);
    RequestOptions o;
    o.retries = c.retries;
    o.sendOnce = c.command;
    std::optional<LinkResult> got;
    engine.submit(LinkRequest::write(1, 0x2000, 1), o, [&](const LinkResult& r) { got = r; });
    for (int t = 0; t < 300 && !got; ++t) l.run(1);
    l.run(100);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->outcome, c.outcome) << c.name << ": " << got->error.toStdString();
    EXPECT_EQ(static_cast<int>(l.requests.size()), c.sent) << c.name;
    if (c.command && c.outcome != LinkOutcome::Answered) {
      EXPECT_TRUE(got->error.contains(QStringLiteral("a command goes out once"))) << got->error.toStdString();
    }
  }
}
