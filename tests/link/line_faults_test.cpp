// The link against a drive on a faulty line, tick by tick: late answers,
// late refusals, noise and hand-typed frames. Whatever the line does, an
// answer is taken only for the request it answers, every queued command
// goes out once, and a value shown is the value of its own register.
#include <gtest/gtest.h>

#include "link/ValueFormat.h"
#include "support/faulty_line.h"
#include "support/frames.h"

using namespace kelvara;
using kelvara::test::hexOf;
using kelvara::test::withCrc;

using kelvara::test::FaultyLine;
using kelvara::test::kFault;
using kelvara::test::kState;

// One burst of late answers with fast send on: afterwards every request
// goes out once and gets its own answer again.
TEST(LineFaults, FastSendAfterALateBurstSendsEachRequestOnce) {
  FaultyLine l;
  l.link->setFaseSend(true);
  l.pollStateAndFault();
  l.delayOf = [&l](int, const std::vector<uint8_t>&) { return l.now >= 100 && l.now < 115 ? 12 : 2; };
  l.run(400, [&l] { l.expectHealthyValues(); });
  // The line has been healthy since tick 130: count what the next 200 ticks
  // carry.
  const size_t before = l.requests.size();
  const uint16_t goodBefore = l.comm->counters().goodFrame, framesBefore = l.comm->counters().frame;
  l.run(200, [&l] { l.expectHealthyValues(); });
  const int sent = static_cast<int>(l.requests.size() - before);
  const int taken = l.comm->counters().goodFrame - goodBefore;
  EXPECT_GT(taken, 50);  // fast: an exchange every two ticks or so
  EXPECT_LE(sent, taken + 1) << "requests went out twice";
  EXPECT_EQ(l.comm->counters().frame - framesBefore, taken);
  EXPECT_EQ(l.message(QStringLiteral("CMD 01 03 30 00 00 01 ")), nullptr) << "answers were refused";
  EXPECT_EQ(l.message(QStringLiteral("CMD 01 03 80 00 00 01 ")), nullptr) << "answers were refused";
  EXPECT_GE(l.comm->counters().timeout, 1);
  EXPECT_LE(l.comm->counters().timeout, 2);  // the burst cost a period or two, no more
  EXPECT_EQ(l.drive->getvLVal(kState), 3);
  EXPECT_EQ(l.drive->getvLVal(kFault), 0);
  EXPECT_EQ(l.wrongShows, 0) << l.firstWrong;
}

// A read times out and its refusal arrives while the next command is in
// flight: no command may be retired by an answer that is not its own.
TEST(LineFaults, LateRefusalRetiresNoOtherCommand) {
  FaultyLine l;
  l.run(8);  // the start-up period
  l.refuse = {0x1000};
  l.delayOf = [](int index, const std::vector<uint8_t>&) { return index == 0 ? 10 : 2; };
  l.comm->QueueCommand(1, 0x03, 0x1000, 1, 0);  // A: refused, late
  l.comm->QueueCommand(1, 0x06, 0x2000, 1, 0);  // B
  l.comm->QueueCommand(1, 0x03, 0x1001, 1, 0);  // C
  l.comm->QueueCommand(1, 0x06, 0x2001, 1, 0);  // D
  l.run(100);
  EXPECT_EQ(l.requests.size(), 4u);
  EXPECT_EQ(l.sentTo(0x1000, 0x03), 1);
  EXPECT_EQ(l.sentTo(0x2000, 0x06), 1);
  EXPECT_EQ(l.sentTo(0x1001, 0x03), 1) << "C was retired unsent";
  EXPECT_EQ(l.sentTo(0x2001, 0x06), 1);
  EXPECT_EQ(l.regs[0x2000], 1);
  EXPECT_EQ(l.regs[0x2001], 1);
  EXPECT_EQ(l.drive->getvLVal(0x1001), 0x2222);
  EXPECT_TRUE(l.comm->queuedCommands().empty());
  EXPECT_EQ(l.comm->counters().goodFrame, 3);
}

// Reads of the same shape (one register of the same drive) whose answers
// are sometimes late, by less than two periods: no value ever changes.
TEST(LineFaults, LateAnswersOfTheSameShapeNeverSwapValues) {
  FaultyLine l;
  l.pollStateAndFault();
  // 2 ticks is on time; 9 to 15 are late by less than two periods of 8.
  const int delays[] = {2, 9, 2, 2, 11, 2, 13, 2, 15, 2, 2, 9, 9, 2};
  l.delayOf = [&](int index, const std::vector<uint8_t>&) {
    return delays[static_cast<size_t>(index) % std::size(delays)];
  };
  l.run(3000, [&l] { l.expectHealthyValues(); });
  EXPECT_EQ(l.drive->getvLVal(kState), 3);
  EXPECT_EQ(l.drive->getvLVal(kFault), 0);
  EXPECT_GT(l.comm->counters().timeout, 100);
  EXPECT_GT(l.comm->counters().goodFrame, 100);
  // Each late answer (7 bytes) was dropped, and the message list counts them.
  const TMess* late = l.message(QStringLiteral("Late"));
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->sInfo, QStringLiteral("late answers: %1 bytes dropped").arg(7 * l.comm->counters().timeout));
}

// Noise before every answer: each answer is still found behind it.
TEST(LineFaults, NoiseBeforeEachAnswerCostsNoAnswer) {
  FaultyLine l;
  l.pollStateAndFault();
  l.noise = {0x93, 0xC4, 0xFE};
  l.run(400, [&l] { l.expectHealthyValues(); });
  EXPECT_EQ(l.comm->counters().timeout, 0);
  const int answered = l.comm->counters().goodFrame;
  EXPECT_EQ(answered + (l.link->inFlight() != InFlight::Nothing ? 1 : 0), static_cast<int>(l.requests.size()));
  EXPECT_EQ(l.drive->getvLVal(kState), 3);
  EXPECT_EQ(l.wrongShows, 0) << l.firstWrong;
  const TMess* m = l.message(QStringLiteral("Noise"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sInfo, QStringLiteral("line noise: %1 bytes skipped").arg(3 * answered));
}

// A burst of noise in place of an answer, or a partial answer that never
// completes, costs that answer and nothing after it.
TEST(LineFaults, BrokenAnswerCostsOnlyItself) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"noise burst", {0x81, 0x83, 0x01, 0x03, 0x02}},
      {"noise alone", {0x81, 0x83, 0x93}},
      {"partial answer", {0x01, 0x03, 0x02, 0x00}},
      {"station byte alone", {0x01}},
  };
  for (const Case& c : cases) {
    FaultyLine l;
    l.pollStateAndFault();
    // The 20th request gets the broken bytes instead of its answer.
    l.delayOf = [&l, &c](int index, const std::vector<uint8_t>&) {
      if (index != 20) return 2;
      l.due.emplace_back(l.now + 2, c.bytes);
      return -1;
    };
    l.run(400, [&l] { l.expectHealthyValues(); });
    const int inFlight = l.link->inFlight() != InFlight::Nothing ? 1 : 0;
    EXPECT_EQ(l.comm->counters().timeout, 1) << c.what;
    EXPECT_EQ(l.comm->counters().goodFrame + 1 + inFlight, static_cast<int>(l.requests.size())) << c.what;
    EXPECT_EQ(l.drive->getvLVal(kState), 3) << c.what;
    EXPECT_EQ(l.drive->getvLVal(kFault), 0) << c.what;
    EXPECT_EQ(l.wrongShows, 0) << c.what << ": " << l.firstWrong;
  }
}

// A frame typed in the serial monitor is answered: that answer advances no
// queue, and the command that waited goes out afterwards, once.
TEST(LineFaults, AnswerToAHandFrameRetiresNoQueuedCommand) {
  FaultyLine l;
  l.pollStateAndFault();
  l.run(40);
  // A one-shot read goes out and is answered; before the next period ends
  // a write is queued and the scheduler stopped for a hand frame.
  l.comm->QueueCommand(1, 0x03, 0x1000, 1, 0);
  while (l.sentTo(0x1000, 0x03) == 0) l.run(1);
  l.run(3);
  ASSERT_EQ(l.drive->getvLVal(0x1000), 0x1111);
  l.comm->QueueCommand(1, 0x06, 0x2000, 1, 0);  // queued, not yet sent
  l.link->setTimeEnable(false);                 // as the monitor does for a hand frame
  const uint16_t sentBefore = l.comm->counters().send;
  ASSERT_TRUE(l.link->sendHandFrame(withCrc({0x01, 0x03, 0x30, 0x00, 0x00, 0x01})));
  EXPECT_EQ(l.comm->counters().send, sentBefore + 1);
  EXPECT_EQ(l.link->inFlight(), InFlight::Hand);
  l.now += 2;
  l.deliverDue();  // its answer, and a cyclic read's that was on its way
  EXPECT_EQ(l.link->inFlight(), InFlight::Nothing);
  EXPECT_EQ(l.comm->queuedCommands().size(), 1u) << "the hand frame's answer retired the queued write";
  EXPECT_EQ(l.sentTo(0x2000, 0x06), 0);
  l.link->setTimeEnable(true);
  l.run(40, [&l] { l.expectHealthyValues(); });
  EXPECT_EQ(l.sentTo(0x2000, 0x06), 1);
  EXPECT_EQ(l.regs[0x2000], 1);
  EXPECT_TRUE(l.comm->queuedCommands().empty());
  EXPECT_EQ(l.wrongShows, 0) << l.firstWrong;
}

// A hand frame too short to name a register and a count or value (the
// serial monitor or kelvara-cli raw can send one) asks for no answer: the
// send buffer's bytes behind it are left from an earlier frame, and an
// "answer" made of them must not be taken. The drive's refusal of its
// station and function still is.
TEST(LineFaults, ShortHandFrameTakesOnlyARefusal) {
  const std::vector<uint8_t> twoBytes = withCrc({0x01, 0x06});  // 01 06 + CRC
  struct Case {
    const char* what;
    std::vector<uint8_t> frame, answer;
    TraceKind taken;
  };
  const Case cases[] = {
      {"an echo completed by the earlier frame's value", twoBytes,
       withCrc({0x01, 0x06, twoBytes[2], twoBytes[3], 0x00, 0x07}), TraceKind::NotAFrame},
      {"a read of five bytes, its count from the earlier frame",
       {0x01, 0x03, 0xF0, 0x0C, 0x00},
       withCrc({0x01, 0x03, 0x0E, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7}),
       TraceKind::NotAFrame},
      {"the drive's refusal", twoBytes, withCrc({0x01, 0x86, 0x01}), TraceKind::Exception},
      {"a refusal of the earlier frame's function to a lone station byte",
       {0x01},
       withCrc({0x01, 0x86, 0x01}),
       TraceKind::NotAFrame},
      {"six bytes name what they ask",
       {0x01, 0x03, 0xF0, 0x0C, 0x00, 0x01},
       withCrc({0x01, 0x03, 0x02, 0x13, 0x88}),
       TraceKind::Frame},
  };
  for (const Case& c : cases) {
    kelvara::test::MemoryLink l;
    l.ticks(8);
    std::vector<TraceKind> kinds;
    l.link->OnTrace = [&kinds](TraceKind k, const uint8_t*, int) { kinds.push_back(k); };
    // An earlier hand frame, answered: its bytes stay in the send buffer.
    ASSERT_TRUE(l.link->sendHandFrame(withCrc({0x01, 0x06, twoBytes[2], twoBytes[3], 0x00, 0x07})));
    l.port->feed(withCrc({0x01, 0x06, twoBytes[2], twoBytes[3], 0x00, 0x07}));
    ASSERT_EQ(kinds, std::vector<TraceKind>{TraceKind::Frame});
    kinds.clear();
    ASSERT_TRUE(l.link->sendHandFrame(c.frame));
    l.port->feed(c.answer);
    EXPECT_EQ(kinds, std::vector<TraceKind>{c.taken}) << c.what;
    EXPECT_EQ(l.comm->counters().goodFrame, c.taken == TraceKind::Frame ? 2 : 1) << c.what;
  }
}

// An answer with a broken CRC: a read is asked again, a write is not
// repeated (the drive answered, so it most likely carried it out).
TEST(LineFaults, BadCrcRepeatsReadsButNotWrites) {
  FaultyLine l;
  l.run(8);
  l.delayOf = [&l](int index, const std::vector<uint8_t>& q) {
    if (index > 0 && q[1] != 0x06) return 2;
    auto a = l.answer(q);
    a.back() ^= 0x5A;
    l.due.emplace_back(l.now + 2, a);
    return -1;
  };
  l.comm->QueueCommand(1, 0x03, 0x1000, 1, 0);
  l.comm->QueueCommand(1, 0x06, 0x2000, 7, 0);
  l.run(60);
  EXPECT_EQ(l.sentTo(0x1000, 0x03), 2);
  EXPECT_EQ(l.sentTo(0x2000, 0x06), 1);
  EXPECT_EQ(l.regs[0x2000], 7);
  EXPECT_EQ(l.drive->getvLVal(0x1000), 0x1111);
  EXPECT_TRUE(l.comm->queuedCommands().empty());
  EXPECT_EQ(l.comm->counters().frame, 3);
  EXPECT_EQ(l.comm->counters().goodFrame, 1);
  EXPECT_NE(l.message(QStringLiteral("CRCErr")), nullptr);
}

// The request engine's read with a broken answer is retired like a write:
// the engine, not the link, decides whether it goes out again.
TEST(LineFaults, BadCrcRetiresAnEngineRequest) {
  FaultyLine l;
  l.run(8);
  l.delayOf = [&l](int, const std::vector<uint8_t>& q) {
    auto a = l.answer(q);
    a.back() ^= 0x5A;
    l.due.emplace_back(l.now + 2, a);
    return -1;
  };
  std::vector<std::pair<uint32_t, CommandEnd>> seen;
  l.link->OnCommandEnd = [&seen](const RequestEnd& e) {
    seen.emplace_back(e.request.ticket, e.end);
    return false;
  };
  CommandItem item = CommandItem::Single(1, 0x03, 0x1000, 1, 0);
  item.ticket = 7;
  ASSERT_TRUE(l.comm->QueueTicketed(item));
  l.run(60);
  EXPECT_EQ(l.sentTo(0x1000, 0x03), 1);
  EXPECT_TRUE(l.comm->queuedCommands().empty());
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, CommandEnd>>{{7, CommandEnd::BadCrc}}));
}

// Every command-queue request tells its requester once how it ended: a read
// after its values are stored, a refusal with the drive's frame (kept out
// of the banner when the requester says it tells the user itself), a write
// whose answer came broken, a request that got no answer. Cyclic reads
// are nobody's request and tell nothing.
TEST(LineFaults, EachCommandTellsHowItEndedOnce) {
  FaultyLine l;
  l.run(8);
  l.pollStateAndFault();
  l.refuse = {0x1001, 0x2001};
  l.delayOf = [&l](int, const std::vector<uint8_t>& q) {
    const uint16_t reg = static_cast<uint16_t>(q[2] << 8 | q[3]);
    if (reg == 0x1000 && q[1] == 0x06) return -1;  // lost
    if (reg == 0x2000) {                           // broken on the way back
      auto a = l.answer(q);
      a.back() ^= 0x5A;
      l.due.emplace_back(l.now + 2, a);
      return -1;
    }
    return 2;
  };
  struct End {
    uint16_t reg;
    CommandEnd end;
    std::vector<uint8_t> answer;
    uint16_t valueThen;
  };
  std::vector<End> ends;
  l.link->OnCommandEnd = [&](const RequestEnd& e) {
    ends.push_back(
        {e.request.reg, e.end, e.answer ? e.answer->frame : std::vector<uint8_t>{}, l.drive->getvLVal(0x1000)});
    return e.request.reg == 0x2001;  // this requester tells its refusal itself
  };
  l.comm->QueueCommand(1, 0x03, 0x1000, 1, 0);
  l.comm->QueueCommand(1, 0x03, 0x1001, 1, 0);
  l.comm->QueueCommand(1, 0x06, 0x2001, 5, 0);
  l.comm->QueueCommand(1, 0x06, 0x2000, 7, 0);
  l.comm->QueueCommand(1, 0x06, 0x1000, 9, 0);
  l.run(120);

  ASSERT_EQ(ends.size(), 5u);
  EXPECT_EQ(ends[0].reg, 0x1000);
  EXPECT_EQ(ends[0].end, CommandEnd::Answered);
  EXPECT_EQ(ends[0].valueThen, 0x1111) << "told before the value was stored";
  EXPECT_EQ(ends[1].end, CommandEnd::Refused);
  EXPECT_EQ(hexOf(ends[1].answer), hexOf(withCrc({0x01, 0x83, 0x02})));
  EXPECT_EQ(ends[2].reg, 0x2001);
  EXPECT_EQ(ends[2].end, CommandEnd::Refused);
  EXPECT_EQ(ends[3].reg, 0x2000);
  EXPECT_EQ(ends[3].end, CommandEnd::BadCrc);
  EXPECT_EQ(ends[4].reg, 0x1000);
  EXPECT_EQ(ends[4].end, CommandEnd::Lost);
  EXPECT_TRUE(ends[4].answer.empty());
  // The refusal nobody told is in the list; the one its requester told is not.
  EXPECT_NE(l.message(QStringLiteral("CMD 01 03 10 01 00 01 ")), nullptr);
  EXPECT_EQ(l.message(QStringLiteral("CMD 01 06 20 01 00 05 ")), nullptr);
  EXPECT_TRUE(l.comm->queuedCommands().empty());
}

// A refusal its requester tells itself ends the period quietly: no timeout
// is counted, and the next request still waits for the period's end.
TEST(LineFaults, ToldRefusalCountsNoTimeout) {
  FaultyLine l;
  l.run(8);
  l.refuse = {0x1001};
  l.link->OnCommandEnd = [](const RequestEnd& e) { return e.end == CommandEnd::Refused; };
  l.comm->QueueCommand(1, 0x03, 0x1001, 1, 0);
  l.comm->QueueCommand(1, 0x03, 0x1000, 1, 0);
  l.run(4);  // the refusal is in after two ticks
  EXPECT_EQ(l.requests.size(), 1u) << "the next request went out before the period ended";
  l.run(30);
  EXPECT_EQ(l.requests.size(), 2u);
  EXPECT_EQ(l.comm->counters().timeout, 0);
  EXPECT_EQ(l.message(QStringLiteral("outTimePro")), nullptr);
  EXPECT_EQ(l.drive->getvLVal(0x1000), 0x1111);
}

// A late answer that reached the port during the settling, but that a busy
// program is handed only after the next request went out: two one-register
// reads of one station look alike on the wire, so it would pass for the
// next one's answer (the state's value stored as the fault's). The link
// drops what the port holds as a request leaves, counted as late.
TEST(LineFaults, LateAnswerHeldInThePortIsNotTakenByTheNextRequest) {
  FaultyLine l;
  l.run(8);
  l.pollStateAndFault();
  l.delayOf = [&l](int i, const std::vector<uint8_t>& q) {
    if (i != 0) return 2;
    // Arrives in the middle of the settling after its timeout.
    l.at(l.now + 12, [&l, a = l.answer(q)] { l.port->hold(a); });
    return -1;
  };
  // The program gets round to its input only after the tick that sent the
  // next request.
  size_t sent = 0;
  l.run(120, [&] {
    if (l.requests.size() != sent) l.port->deliverHeld();
    sent = l.requests.size();
    l.expectHealthyValues();
  });
  EXPECT_EQ(l.wrongShows, 0) << l.firstWrong;
  EXPECT_EQ(l.drive->getvLVal(kFault), 0);
  EXPECT_EQ(l.drive->getvLVal(kState), 3);
  EXPECT_EQ(l.comm->counters().timeout, 1);
  const TMess* late = l.message(MessageSource::LateBytes);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->sInfo, QStringLiteral("late answers: 7 bytes dropped"));
}
