// Answers the link cannot place for sure, on the stepped clock: an RTU
// answer names no request, so a late or repeated answer that fits the
// request in flight looks just like its own. The link marks such an answer
// doubtful and nobody takes a value, state or fault from it: not the
// drive's value list, not the state decision, not a looker. And the one
// decision that a drive does not answer, told once each way.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "device/DeviceClass.h"
#include "support/faulty_line.h"

using namespace kelvara;
using kelvara::test::FaultyLine;
using kelvara::test::kFault;
using kelvara::test::kState;

namespace {

// The V7111 polled for its state (3, stopped) and fault (0), a tick 10 ms
// of the link's clock, the period 8 ticks. What the link handed on is
// gathered as a looker sees it.
struct WatchedLine : FaultyLine {
  WatchedLine() {
    link->setSteppedClock([this] { return int64_t{now} * 10; });
    TDevList::AnswerWatch w;
    w.answered = [this](const TDeviceClass&, const LinkAnswer& a) {
      ++answers;
      doubtful += a.doubtful();
    };
    w.stateChanged = [this](const TDeviceClass& d, const DriveStateChange&) {
      if (d.reportedFault() != 0 || (d.stateKnown() && d.State() != 3))
        phantoms.push_back("state " + std::to_string(d.State()) + " fault " + std::to_string(d.reportedFault()) +
                           " at tick " + std::to_string(now));
    };
    w.commChanged = [this](const TDeviceClass& d, bool answering) {
      told.push_back(answering);
      toldAtLost.push_back(d.communicationLost());
    };
    link->WatchAnswers(std::move(w));
  }
  void runChecked(int ticks) {
    run(ticks, [this] { expectHealthyValues(); });
  }

  int answers = 0;
  int doubtful = 0;
  std::vector<std::string> phantoms;
  std::vector<bool> told;
  std::vector<bool> toldAtLost;
};

}  // namespace

// Each line fault either puts an answer that is not the request's in its
// place or does not; where it does, the answer is marked, and the drive
// never shows another register's value, nor a state or fault it did not
// report.
TEST(DoubtfulAnswers, NoValueStateOrFaultIsTakenFromOne) {
  const struct {
    const char* name;
    bool fastSend;
    bool lineTime;  // the port delivers no sooner than a 9600 baud line
    std::function<int(WatchedLine& l, int index, const std::vector<uint8_t>& q)> line;
    bool doubts;  // some answer fits a request it does not answer
  } cases[] = {
      {"healthy line", true, true, [](WatchedLine&, int, const std::vector<uint8_t>&) { return 2; }, false},
      {"the state read's answer comes after the fault read left", false, false,
       [](WatchedLine&, int i, const std::vector<uint8_t>&) { return i == 0 ? 17 : 2; }, true},
      {"each answer again 10 ms later, fast send", true, true,
       [](WatchedLine& l, int, const std::vector<uint8_t>& q) {
         l.due.emplace_back(l.now + 3, l.answer(q));
         return 2;
       },
       true},
      // The copies come while nothing is asked, but the line has shown that
      // it brings answers no request explains: none is trusted while it does.
      {"each answer again 50 ms later, no fast send", false, true,
       [](WatchedLine& l, int, const std::vector<uint8_t>& q) {
         l.due.emplace_back(l.now + 7, l.answer(q));
         return 2;
       },
       true},
      {"another station's frame before each answer", false, false,
       [](WatchedLine& l, int, const std::vector<uint8_t>&) {
         l.due.emplace_back(l.now + 1, test::withCrc({0x02, 0x03, 0x02, 0x00, 0x03}));
         return 2;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedLine l;
    l.port->lineTime = c.lineTime;
    l.link->setFaseSend(c.fastSend);
    l.pollStateAndFault();
    l.delayOf = [&](int i, const std::vector<uint8_t>& q) { return c.line(l, i, q); };
    l.runChecked(300);
    EXPECT_EQ(l.wrongShows, 0) << l.firstWrong;
    EXPECT_TRUE(l.phantoms.empty()) << l.phantoms.front();
    EXPECT_GT(l.answers, 10) << "the drive was hardly polled";
    EXPECT_EQ(l.doubtful > 0, c.doubts) << l.doubtful << " doubtful of " << l.answers;
    EXPECT_EQ(l.link->doubtfulAnswers(), static_cast<uint32_t>(l.doubtful));
    // Whatever was set aside is said, with the drive it came from.
    if (c.doubts) {
      const TMess* m = l.message(MessageSource::Doubtful);
      ASSERT_NE(m, nullptr);
      EXPECT_TRUE(m->sWords.contains(QStringLiteral("set aside"))) << m->sWords.toStdString();
    }
  }
}

// The same register read again after its read was lost: its late answer
// would bring that register's own value, so nothing is in doubt.
TEST(DoubtfulAnswers, TheSameRegisterReadAgainIsNotInDoubt) {
  WatchedLine l;
  l.comm->QueueCommand(1, 0x03, kState, 1, 89);
  l.delayOf = [](int i, const std::vector<uint8_t>&) { return i == 0 ? -1 : 2; };
  l.runChecked(100);
  EXPECT_GT(l.answers, 3);
  EXPECT_EQ(l.doubtful, 0);
  EXPECT_EQ(l.drive->getvLVal(kState), 3);
}

// A drive is told answering when first heard; when it stops answering it
// is told once, as its silence reaches the panels' "No communication" (the
// link's word is the drive's own decision at that moment), and once when
// it answers again. While a bus scan has the line nothing is told: the
// drive is not asked.
TEST(DoubtfulAnswers, NotAnsweringIsToldOnceEachWay) {
  WatchedLine l;
  bool silent = false;
  l.pollStateAndFault();
  l.delayOf = [&](int, const std::vector<uint8_t>&) { return silent ? -1 : 2; };
  l.runChecked(100);
  EXPECT_EQ(l.told, std::vector<bool>{true});
  EXPECT_EQ(l.link->answering(*l.drive), std::optional<bool>(true));
  silent = true;
  l.run(200);
  EXPECT_FALSE(l.drive->communicationLost());
  EXPECT_EQ(l.told.size(), 1u) << "told before the drive's own decision";
  l.run(300);
  ASSERT_EQ(l.told, (std::vector<bool>{true, false}));
  EXPECT_EQ(l.toldAtLost, (std::vector<bool>{false, true}));
  EXPECT_EQ(l.link->answering(*l.drive), std::optional<bool>(false));
  l.run(500);
  EXPECT_EQ(l.told.size(), 2u) << "told again while still silent";
  // Back: its first answers may still be the late ones of the reads lost
  // while it was silent, which the link waits out (at most 3 s).
  silent = false;
  l.run(400);
  EXPECT_EQ(l.told, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(l.toldAtLost, (std::vector<bool>{false, true, false}));

  // Polling paused: the silence says nothing.
  const CommLayer::PausedPolling paused = l.comm->pausePolling();
  l.run(600);
  EXPECT_EQ(l.told.size(), 3u);
  l.comm->resumePolling(paused);
  l.run(100);
  EXPECT_EQ(l.told.size(), 3u);
}

// Answers set aside do not count as the drive answering: a line that only
// brings doubtful answers leaves the drive not answering.
TEST(DoubtfulAnswers, DoubtfulAnswersAreNoCommunication) {
  WatchedLine l;
  l.port->lineTime = true;
  l.link->setFaseSend(true);
  l.pollStateAndFault();
  bool repeating = false;
  l.delayOf = [&](int, const std::vector<uint8_t>& q) {
    if (repeating) l.due.emplace_back(l.now + 3, l.answer(q));
    return 2;
  };
  l.runChecked(100);
  repeating = true;
  l.runChecked(600);
  EXPECT_GT(l.doubtful, 0);
  EXPECT_EQ(l.told, (std::vector<bool>{true, false}));
}
