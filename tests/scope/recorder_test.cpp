// The oscilloscope's recorder on virtual drives, tick by tick: it narrows
// the polling to the recorded drive's main block and gives it back, takes a
// sample of the shown channels from each of that drive's answers with the
// time the answer came in, and keeps kelvara-cli's rounds with their wide
// values and their gaps.
#include "scope/Recorder.h"

#include <gtest/gtest.h>

#include "scope/scope_line.h"

using namespace kelvara;
using kelvara::test::ScopeLine;

namespace {

constexpr uint16_t kRunFreq = 0x7000;  // running frequency, 0.01 Hz
constexpr uint16_t kCurrent = 0x7004;  // output current, 0.01 A
constexpr uint16_t kAccelTime = 0xF011;

// CH1 the running frequency, CH2 the current, CH3 hidden, CH4 a definition
// the list does not hold.
void twoChannels(ScopeRecorder& rec) {
  rec.definitions() = {{QStringLiteral("运行频率"), QStringLiteral("Hz"), 2, kRunFreq, 1, 2},
                       {QStringLiteral("输出电流"), QStringLiteral("A"), 2, kCurrent, 1, 2}};
  ScopeChannels channels;
  channels.shown = {true, true, false, true};
  channels.defIndex = {0, 1, 0, 7};
  rec.setChannels(channels);
}

}  // namespace

TEST(Recorder, NarrowsThePollingToTheMainBlockAndGivesItBack) {
  const struct {
    const char* type;
    uint16_t kept;
  } cases[] = {{"V7111", 0x7000}, {"MV411X", 0x0001}, {"RW911X", 0x0001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ScopeLine line;
    TDeviceClass& drive = line.addDrive(1, c.type);
    line.addDrive(2, "V7111");
    const auto polled = line.cyclic();
    ScopeRecorder rec([&line] { return line.nowUs; });
    rec.setDevice(&drive);
    rec.start(&line.comm());
    EXPECT_TRUE(rec.narrowed());
    EXPECT_EQ(line.cyclic(), (std::vector<std::pair<uint8_t, uint16_t>>{{1, c.kept}}));
    rec.stop();
    EXPECT_EQ(line.cyclic().size(), 1u) << "stopping keeps the narrowed polling";
    rec.restorePolling(line.comm(), line.devices(), line.settings);
    EXPECT_EQ(line.cyclic(), polled) << "every drive is polled again";
    EXPECT_FALSE(rec.narrowed());
  }
}

TEST(Recorder, LeavesAShortQueueAndPollingQueuedMeanwhile) {
  ScopeLine line;
  TDeviceClass& compressor = line.addDrive(1, "RW911X");  // two reads: nothing to narrow
  const auto two = line.cyclic();
  ASSERT_EQ(two.size(), 2u);
  ScopeRecorder rec([&line] { return line.nowUs; });
  rec.setDevice(&compressor);
  rec.start(&line.comm());
  EXPECT_FALSE(rec.narrowed());
  rec.restorePolling(line.comm(), line.devices(), line.settings);
  EXPECT_EQ(line.cyclic(), two);

  // Polling queued while the recording had it narrowed stays as it is:
  // nothing is queued twice.
  ScopeLine busy;
  busy.addDrive(1, "V7111");
  TDeviceClass& recorded = busy.addDrive(2, "V7111");
  ScopeRecorder other([&busy] { return busy.nowUs; });
  other.setDevice(&recorded);
  other.start(&busy.comm());
  ASSERT_TRUE(other.narrowed());
  busy.addDrive(3, "MV411X");
  const auto meanwhile = busy.cyclic();
  other.restorePolling(busy.comm(), busy.devices(), busy.settings);
  EXPECT_EQ(busy.cyclic(), meanwhile);
}

// A run-up recorded from the drive's answers: one sample per answer of the
// recorded drive, each at the time its answer came in; another drive's
// answer is no sample; a hidden channel keeps its slots; a channel without
// a definition records the no-value marker.
TEST(Recorder, SamplesEachAnswerOfItsDriveAtItsReceiveTime) {
  ScopeLine line;
  TDeviceClass& drive = line.addDrive(1, "V7111");
  line.addDrive(2, "V7111");
  ScopeRecorder rec([&line] { return line.nowUs; });
  twoChannels(rec);
  rec.setDevice(&drive);
  std::vector<int64_t> answeredAt;  // receive times of drive 1's answers while recording
  line.devices().OnReceiveEvent = [&](TDeviceClass* d, uint16_t reg) {
    if (rec.recording() && d == &drive) answeredAt.push_back(line.nowUs);
    rec.takeAnswer(d, reg);
  };
  ASSERT_TRUE(line.stepUntil([&] { return drive.getvLVal(kCurrent) != kNoValue; }, 2000));

  line.drive(1).set(kAccelTime, 10);  // 1 s to the maximum frequency
  line.drive(1).set(0xF002, 2);       // run commands come over the link
  rec.start(&line.comm());
  ASSERT_TRUE(rec.narrowed());
  EXPECT_EQ(rec.ring().w, 0);
  EXPECT_EQ(rec.taken(), 0);
  EXPECT_EQ(rec.startedAt(), line.nowUs);
  drive.Run();
  line.comm().QueueCommand(2, 0x03, kRunFreq, 12, 0);  // the other drive's answer comes in too
  line.step(1500);

  ASSERT_GT(rec.taken(), 50);
  ASSERT_EQ(static_cast<size_t>(rec.taken()), answeredAt.size());
  EXPECT_EQ(rec.ring().w, rec.taken());
  EXPECT_EQ(rec.lastSlot(), rec.ring().w - 1);
  for (int k = 0; k < rec.ring().w; ++k) EXPECT_EQ(rec.timeAt(k), answeredAt[static_cast<size_t>(k)]) << k;
  // Narrowed to one read, the answers come a send period apart.
  for (int k = 5; k < rec.ring().w; ++k) EXPECT_EQ(rec.timeAt(k) - rec.timeAt(k - 1), 20000) << k;
  uint16_t before = 0;
  for (int k = 0; k < rec.ring().w; ++k) {
    EXPECT_GE(rec.ring().at(0, k), before) << "the frequency ramps up";
    before = rec.ring().at(0, k);
    EXPECT_EQ(rec.ring().at(2, k), 0) << "a hidden channel is not sampled";
    EXPECT_EQ(rec.ring().at(3, k), kNoSample);
    EXPECT_TRUE(rec.missingAt(3, k));
    EXPECT_FALSE(rec.missingAt(0, k));
  }
  EXPECT_EQ(before, line.drive(1).value(kRunFreq));
  EXPECT_GT(before, 0);
  EXPECT_EQ(rec.ring().at(1, rec.lastSlot()), drive.getvLVal(kCurrent));

  // Stopped, the drive's answers are no samples.
  rec.stop();
  const int64_t taken = rec.taken();
  line.step(200);
  EXPECT_EQ(rec.taken(), taken);
}

// kelvara-cli's rounds: wide values keep both words, a value that was not
// read is marked, and the last slot follows the ring round its end.
TEST(Recorder, TakesRoundsWithWideValuesAndGaps) {
  int64_t now = 5000;
  ScopeRecorder rec([&now] { return now; });
  rec.definitions() = {{QStringLiteral("P"), {}, 0, 10, 1, 2}, {QStringLiteral("Q"), {}, 52, 20, 1, 2}};
  ScopeChannels channels;
  channels.shown = {true, true, false, false};
  channels.defIndex = {0, 1, 0, 0};
  rec.setChannels(channels);
  rec.setWide(1, true);
  rec.take({});  // not recording: nothing
  EXPECT_EQ(rec.taken(), 0);
  rec.start();
  EXPECT_FALSE(rec.narrowed());
  for (int k = 0; k < kRingSamples + 3; ++k) {
    now += 20;
    ScopeSample s;
    s.low = {static_cast<uint16_t>(k), 0x5678, 0, 0};
    s.high = {0, static_cast<uint16_t>(k % 7), 0, 0};
    if (k % 3 == 0) s.missing = 1;
    rec.take(s);
    ASSERT_EQ(rec.lastSlot(), k % kRingSamples);
    ASSERT_EQ(rec.timeAt(rec.lastSlot()), now);
  }
  EXPECT_EQ(rec.taken(), kRingSamples + 3);
  EXPECT_TRUE(rec.ring().wrappedOnce);
  const int last = rec.lastSlot();
  EXPECT_EQ(last, 2);
  EXPECT_EQ(rec.highAt(1, last), (kRingSamples + 2) % 7);
  EXPECT_EQ(rec.highAt(0, last), 0);
  EXPECT_EQ(rec.ring().at(1, last), 0x5678);
  EXPECT_EQ(rec.missingAt(0, last), (kRingSamples + 2) % 3 == 0);
  EXPECT_FALSE(rec.missingAt(1, last));
}
