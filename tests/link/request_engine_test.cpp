// The request engine on the link, tick by tick, against a drive on a faulty
// line: each request gets exactly the tries it was given, the answer it
// reports is its own, and a failure says what went wrong.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <optional>

#include "link/RequestEngine.h"
#include "support/faulty_line.h"

using namespace kelvara;
using kelvara::test::FaultyLine;
using kelvara::test::withCrc;

namespace {

constexpr uint16_t kRefused = 0x4444;  // answered with exception 2

// What the line does to the answer of try `index`: deliver it after a delay
// in ticks, or -1 (it delivers something itself, or nothing).
using LineFault = std::function<int(FaultyLine& l, int index, const std::vector<uint8_t>& request)>;

int badCrc(FaultyLine& l, const std::vector<uint8_t>& q) {
  std::vector<uint8_t> a = l.answer(q);
  a.back() ^= 0x5A;
  l.due.emplace_back(l.now + 2, a);
  return -1;
}
// Another station's answer, a whole frame with a good CRC.
std::vector<uint8_t> strayFrame() {
  return withCrc({0x02, 0x03, 0x04, 0x00, 0x09, 0x00, 0x09});
}

const LineFault kAnswers = [](FaultyLine&, int, const std::vector<uint8_t>&) { return 2; };
const LineFault kNoAnswer = [](FaultyLine&, int, const std::vector<uint8_t>&) { return -1; };
const LineFault kNoAnswerOnce = [](FaultyLine&, int i, const std::vector<uint8_t>&) { return i == 0 ? -1 : 2; };
// Past the period of 8 ticks, within the settling period after it.
const LineFault kLate = [](FaultyLine&, int, const std::vector<uint8_t>&) { return 11; };
const LineFault kLateOnce = [](FaultyLine&, int i, const std::vector<uint8_t>&) { return i == 0 ? 11 : 2; };
const LineFault kBadCrc = [](FaultyLine& l, int, const std::vector<uint8_t>& q) { return badCrc(l, q); };
const LineFault kBadCrcOnce = [](FaultyLine& l, int i, const std::vector<uint8_t>& q) {
  return i == 0 ? badCrc(l, q) : 2;
};
const LineFault kStrayFirst = [](FaultyLine& l, int, const std::vector<uint8_t>&) {
  l.due.emplace_back(l.now + 1, strayFrame());
  return 2;
};
const LineFault kStrayOnly = [](FaultyLine& l, int, const std::vector<uint8_t>&) {
  l.due.emplace_back(l.now + 1, strayFrame());
  return -1;
};
const LineFault kPortGoes = [](FaultyLine& l, int, const std::vector<uint8_t>&) {
  l.at(l.now + 1, [&l] { l.port->unplug(); });
  return -1;
};

struct Case {
  const char* name;
  LinkRequest request;
  int retries;
  LineFault line;
  LinkOutcome outcome;
  std::vector<uint16_t> words;  // a read's words; for a hand frame, the answer's bytes
  int sent;                     // times the request went out, all told
  const char* error;            // part of the failure's line
};

const LinkRequest kRead = LinkRequest::read(1, 0x1000, 2);
const LinkRequest kWrite = LinkRequest::write(1, 0x2000, 5);
const std::vector<uint16_t> kWords{0x1111, 0x2222};
const std::vector<uint8_t> kHandRead = withCrc({0x01, 0x03, 0x10, 0x00, 0x00, 0x01});

std::vector<uint16_t> bytesAsWords(const std::vector<uint8_t>& b) {
  return {b.begin(), b.end()};
}

const Case kCases[] = {
    {"answered", kRead, 0, kAnswers, LinkOutcome::Answered, kWords, 1, ""},
    {"no answer", kRead, 0, kNoAnswer, LinkOutcome::Timeout, {}, 1, "timeout: no answer from station 1 within 80 ms"},
    {"no answer, then a try", kRead, 1, kNoAnswerOnce, LinkOutcome::Answered, kWords, 2, ""},
    {"no answer to any try", kRead, 2, kNoAnswer, LinkOutcome::Timeout, {}, 3, "timeout"},
    {"late answer", kRead, 0, kLate, LinkOutcome::Timeout, {}, 1, "timeout"},
    {"late answer, then a try", kRead, 1, kLateOnce, LinkOutcome::Answered, kWords, 2, ""},
    {"bad CRC, no try left", kRead, 0, kBadCrc, LinkOutcome::BadCrc, {}, 1, "bad CRC in answer: 01 03 04 11 11 22 22"},
    {"bad CRC, then a try", kRead, 1, kBadCrcOnce, LinkOutcome::Answered, kWords, 2, ""},
    {"bad CRC on a write", kWrite, 2, kBadCrc, LinkOutcome::BadCrc, {}, 1, "the write may have been carried out"},
    {"write lost, then a try", kWrite, 1, kNoAnswerOnce, LinkOutcome::Answered, {}, 2, ""},
    {"stray frame before the answer", kRead, 0, kStrayFirst, LinkOutcome::Answered, kWords, 1, ""},
    {"stray frame alone",
     kRead,
     0,
     kStrayOnly,
     LinkOutcome::Unexpected,
     {},
     1,
     "unexpected answer: 02 03 04 00 09 00 09"},
    {"refused",
     LinkRequest::read(1, kRefused, 1),
     2,
     kAnswers,
     LinkOutcome::Refused,
     {},
     1,
     "exception 2 (illegal data address)"},
    {"port goes away", kRead, 3, kPortGoes, LinkOutcome::PortFailed, {}, 1, "COM2 failed: device removed"},
    {"32-bit write", LinkRequest::write32(1, 0x2000, 0x12345678), 0, kAnswers, LinkOutcome::Answered, {}, 1, ""},
    {"hand frame", LinkRequest::hand(kHandRead), 0, kAnswers, LinkOutcome::Answered,
     bytesAsWords(withCrc({0x01, 0x03, 0x02, 0x11, 0x11})), 1, ""},
    {"hand frame, bad CRC, then a try", LinkRequest::hand(kHandRead), 1, kBadCrcOnce, LinkOutcome::Answered,
     bytesAsWords(withCrc({0x01, 0x03, 0x02, 0x11, 0x11})), 2, ""},
};

}  // namespace

TEST(RequestEngine, LineFaults) {
  for (const Case& c : kCases) {
    FaultyLine l;
    l.refuse = {kRefused};
    l.delayOf = [&](int i, const std::vector<uint8_t>& q) { return c.line(l, i, q); };
    RequestEngine engine(*l.link);
    std::optional<LinkResult> got;
    int calls = 0;
    RequestOptions o;
    o.retries = c.retries;
    engine.submit(c.request, o, [&](const LinkResult& r) {
      got = r;
      ++calls;
    });
    for (int t = 0; t < 300 && !got; ++t) l.run(1);
    ASSERT_TRUE(got) << c.name;
    // Nothing more goes out for it afterwards, and nothing of it is left.
    l.run(60);
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(got->outcome, c.outcome) << c.name << ": " << got->error.toStdString();
    EXPECT_EQ(static_cast<int>(l.requests.size()), c.sent) << c.name;
    EXPECT_EQ(got->tries, c.sent) << c.name;
    for (const auto& q : l.requests) EXPECT_EQ(q, l.requests.front()) << c.name << ": each try is the same request";
    EXPECT_TRUE(l.comm->queuedCommands().empty()) << c.name;
    if (c.request.kind == LinkRequest::Kind::Hand)
      EXPECT_EQ(bytesAsWords(got->answer), c.words) << c.name;
    else
      EXPECT_EQ(got->words, c.words) << c.name;
    EXPECT_TRUE(got->error.contains(QLatin1String(c.error))) << c.name << ": " << got->error.toStdString();
    EXPECT_EQ(got->error.isEmpty(), c.outcome == LinkOutcome::Answered) << c.name;
  }
}

TEST(RequestEngine, WritesCarryTheirValue) {
  FaultyLine l;
  RequestEngine engine(*l.link);
  int done = 0;
  engine.submit(LinkRequest::write32(1, 0x2000, 0x12345678), {}, [&](const LinkResult& r) { done += r.ok(); });
  engine.submit(LinkRequest::write(1, 0x1000, 0xBEEF), {}, [&](const LinkResult& r) { done += r.ok(); });
  l.run(40);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(l.regs[0x2000], 0x5678);  // low word first
  EXPECT_EQ(l.regs[0x2001], 0x1234);
  EXPECT_EQ(l.regs[0x1000], 0xBEEF);
}

// Requests of the same shape one after another, some answered late: each
// result holds its own register's value, in the order asked.
TEST(RequestEngine, RequestsRunInOrderEachWithItsOwnAnswer) {
  FaultyLine l;
  l.regs[0x1002] = 0x3333;
  const int delays[] = {2, 11, 2, 13, 2, 2, 9, 2};
  l.delayOf = [&](int i, const std::vector<uint8_t>&) { return delays[static_cast<size_t>(i) % std::size(delays)]; };
  RequestEngine engine(*l.link);
  std::vector<std::pair<uint16_t, LinkResult>> results;
  RequestOptions o;
  o.retries = 3;
  for (int round = 0; round < 4; ++round)
    for (const uint16_t reg : {0x1000, 0x1001, 0x1002})
      engine.submit(LinkRequest::read(1, reg, 1), o,
                    [&results, reg](const LinkResult& r) { results.emplace_back(reg, r); });
  l.run(600);
  ASSERT_EQ(results.size(), 12u);
  const uint16_t asked[] = {0x1000, 0x1001, 0x1002};
  for (size_t k = 0; k < results.size(); ++k) {
    const auto& [reg, r] = results[k];
    EXPECT_EQ(reg, asked[k % 3]);
    ASSERT_TRUE(r.ok()) << k << ": " << r.error.toStdString();
    EXPECT_EQ(r.words, std::vector<uint16_t>{l.regs[reg]}) << k;
  }
  EXPECT_EQ(engine.pending(), 0);
}

// The engine shares the line with the program's polling: its answers are
// its own and the polled values stay the drive's.
TEST(RequestEngine, SharesTheLineWithPolling) {
  FaultyLine l;
  l.pollStateAndFault();
  l.delayOf = [&](int i, const std::vector<uint8_t>&) { return i % 5 == 3 ? 10 : 2; };
  RequestEngine engine(*l.link);
  int answered = 0, wrong = 0;
  RequestOptions o;
  o.retries = 2;
  for (int k = 0; k < 10; ++k)
    engine.submit(LinkRequest::read(1, k % 2 ? 0x1001 : 0x1000, 1), o, [&, k](const LinkResult& r) {
      if (!r.ok()) return;
      ++answered;
      wrong += r.words != std::vector<uint16_t>{k % 2 ? uint16_t{0x2222} : uint16_t{0x1111}};
    });
  l.run(800, [&l] { l.expectHealthyValues(); });
  EXPECT_EQ(answered, 10);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(l.wrongShows, 0) << l.firstWrong;
  EXPECT_EQ(l.drive->getvLVal(kelvara::test::kState), 3);
}

// At once: the next request leaves as soon as the answer before it is in.
// Paced: at the next send period, as polling does.
TEST(RequestEngine, NextRequestLeavesWhenTheLineIsFree) {
  for (const bool atOnce : {true, false}) {
    FaultyLine l;
    std::vector<int> sentAt;
    l.delayOf = [&](int, const std::vector<uint8_t>&) {
      sentAt.push_back(l.now);
      return 2;
    };
    RequestEngine engine(*l.link);
    RequestOptions o;
    o.atOnce = atOnce;
    int done = 0;
    engine.submit(kRead, o, [&](const LinkResult&) {
      ++done;
      engine.submit(kRead, o, [&](const LinkResult&) { ++done; });
    });
    l.run(60);
    ASSERT_EQ(done, 2);
    ASSERT_EQ(sentAt.size(), 2u);
    EXPECT_EQ(sentAt[0], 7) << "the first period after the start lets the line settle";
    EXPECT_EQ(sentAt[1] - sentAt[0], atOnce ? 2 : 8) << (atOnce ? "at once" : "paced");
  }
}

// A full command queue: the engine's request waits for a place, and every
// request in the queue goes out once.
TEST(RequestEngine, WaitsForRoomInAFullCommandQueue) {
  FaultyLine l;
  for (uint16_t k = 0; k < CommLayer::kCommandQueueLimit; ++k)
    ASSERT_TRUE(l.comm->QueueCommand(1, 0x03, static_cast<uint16_t>(0x1100 + k), 1, 0));
  RequestEngine engine(*l.link);
  std::optional<LinkResult> got;
  engine.submit(kRead, {}, [&](const LinkResult& r) { got = r; });
  l.run(300);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->ok()) << got->error.toStdString();
  EXPECT_EQ(got->words, kWords);
  EXPECT_EQ(l.requests.size(), 11u);
  EXPECT_EQ(l.sentTo(0x1000, 0x03), 1);
}

TEST(RequestEngine, CancelledRequestsNeverGoOut) {
  FaultyLine l;
  RequestEngine engine(*l.link);
  int calls = 0;
  const uint32_t first = engine.submit(kRead, {}, [&](const LinkResult&) { ++calls; });
  const uint32_t second = engine.submit(kWrite, {}, [&](const LinkResult&) { ++calls; });
  engine.cancel(second);
  engine.cancel(first);  // still waiting for the first period to end
  l.run(60);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(l.requests.empty());
  EXPECT_TRUE(l.comm->queuedCommands().empty());
  EXPECT_EQ(engine.pending(), 0);
}

// A write that cannot be started fails every request waiting, told from the
// event loop rather than from inside submit().
TEST(RequestEngine, PortThatCannotWriteFailsTheRequests) {
  FaultyLine l;
  RequestEngine engine(*l.link);
  std::optional<LinkResult> warmUp;
  engine.submit(kRead, {}, [&](const LinkResult& r) { warmUp = r; });
  l.run(12);
  ASSERT_TRUE(warmUp && warmUp->ok());
  l.port->failWrite = true;
  std::vector<LinkResult> results;
  engine.submit(kRead, {}, [&](const LinkResult& r) { results.push_back(r); });
  engine.submit(kWrite, {}, [&](const LinkResult& r) { results.push_back(r); });
  EXPECT_TRUE(results.empty()) << "told from inside submit()";
  QCoreApplication::processEvents();
  ASSERT_EQ(results.size(), 2u);
  for (const LinkResult& r : results) {
    EXPECT_EQ(r.outcome, LinkOutcome::PortFailed);
    EXPECT_EQ(r.error, QStringLiteral("COM2 failed: write failed"));
    EXPECT_EQ(r.tries, 0);
  }
  EXPECT_TRUE(l.comm->queuedCommands().empty());
}

// A link that does not send (its timer stopped) cannot keep a request for
// ever: the deadline ends it and takes it back out of the queue.
TEST(RequestEngine, DeadlineEndsARequestTheLinkDoesNotSend) {
  FaultyLine l;
  l.link->setTimeEnable(false);
  RequestEngine engine(*l.link);
  std::optional<LinkResult> got;
  RequestOptions o;
  o.deadlineSlackMs = 40;  // two periods of 80 ms and this
  engine.submit(kRead, o, [&](const LinkResult& r) { got = r; });
  QElapsedTimer t;
  t.start();
  while (!got && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->outcome, LinkOutcome::Deadline);
  EXPECT_EQ(got->error, QStringLiteral("no result within 200 ms"));
  EXPECT_TRUE(l.comm->queuedCommands().empty());
  EXPECT_TRUE(l.requests.empty());
}

// Requests the program queued itself, watched beside one the engine
// carries: each watcher hears the end of its own request once, with what a
// listener needs (station, register, the value written, confirmed or
// refused); a watcher that tells a refusal keeps it out of the banner.
TEST(RequestEngine, WatchersHearTheEndOfTheirOwnRequest) {
  FaultyLine l;
  l.refuse = {kRefused};
  RequestEngine engine(*l.link);
  QStringList heard;
  const auto hear = [&heard](bool tells) {
    return [&heard, tells](const RequestEnd& e) {
      heard << QStringLiteral("%1 %2 %3=%4 end %5 exception %6")
                   .arg(e.request.station)
                   .arg(e.request.function)
                   .arg(e.request.reg, 0, 16)
                   .arg(e.request.value)
                   .arg(static_cast<int>(e.end))
                   .arg(e.answer ? e.answer->exception : 0);
      return tells;
    };
  };
  engine.watch(1, 0x06, 0x2000, hear(false));
  engine.watch(1, 0x03, kRefused, hear(true));
  engine.watch(1, 0x06, 0x2001, hear(false));  // never queued: never told
  std::optional<LinkResult> carried;
  engine.submit(kRead, {}, [&](const LinkResult& r) { carried = r; });
  ASSERT_TRUE(l.comm->QueueCommand(1, 0x03, 0x1001, 1, 0));  // nobody's
  ASSERT_TRUE(l.comm->QueueCommand(1, 0x06, 0x2000, 5, 0));
  ASSERT_TRUE(l.comm->QueueCommand(1, 0x03, kRefused, 1, 0));
  l.run(80);
  EXPECT_EQ(heard, (QStringList{QStringLiteral("1 6 2000=5 end 0 exception 0"),
                                QStringLiteral("1 3 4444=1 end 1 exception 2")}));
  EXPECT_EQ(engine.watching(), 1);
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->words, kWords);
  EXPECT_EQ(l.message(QStringLiteral("CMD 01 03 44 44 00 01 ")), nullptr);
  EXPECT_EQ(l.comm->counters().timeout, 0);
}

TEST(RequestEngine, RefusalsInWords) {
  EXPECT_EQ(ExceptionText(3, true), QStringLiteral("exception 3 (illegal data value)"));
  EXPECT_EQ(ExceptionText(2, false), QStringLiteral("异常码 2（寄存器地址非法）"));
  EXPECT_EQ(ExceptionText(11, true), QStringLiteral("exception 11 (gateway target device failed to respond)"));
  EXPECT_EQ(ExceptionText(77, true), QStringLiteral("exception 77"));
}

// A refusal its caller expected (a bus scan ruling a type out) is only its
// outcome: no raw frame in the banner, no timeout counted after it; one
// that was not expected is reported as the link always did.
TEST(RequestEngine, ExpectedRefusalStaysOutOfTheBanner) {
  for (const bool expected : {true, false}) {
    FaultyLine l;
    l.refuse = {kRefused};
    RequestEngine engine(*l.link);
    std::optional<LinkResult> got;
    RequestOptions o;
    o.refusalExpected = expected;
    engine.submit(LinkRequest::read(1, kRefused, 1), o, [&](const LinkResult& r) { got = r; });
    for (int t = 0; t < 300 && !got; ++t) l.run(1);
    ASSERT_TRUE(got) << expected;
    l.run(200);
    EXPECT_EQ(got->outcome, LinkOutcome::Refused) << expected;
    EXPECT_EQ(got->exception, 2) << expected;
    EXPECT_EQ(l.message(QStringLiteral("CMD 01 03 44 44 00 01 ")) == nullptr, expected);
    EXPECT_EQ(l.comm->counters().timeout == 0, expected);
  }
}
