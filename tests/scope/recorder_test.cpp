// The oscilloscope's recorder on virtual drives, tick by tick: it narrows
// the polling to the recorded drive's main block and gives it back, takes a
// sample of the shown channels from each of that drive's answers (the
// words of that answer, never the drive's value list) with the time the
// answer came in, and keeps kelvara-cli's rounds with their wide values and
// their gaps.
#include "scope/Recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "device/DriveTraits.h"
#include "scope/scope_line.h"

using namespace kelvara;
using kelvara::test::ScopeLine;

namespace {

constexpr uint16_t kRunFreq = 0x7000;  // running frequency, 0.01 Hz
constexpr uint16_t kCurrent = 0x7004;  // output current, 0.01 A
constexpr uint16_t kAccelTime = 0xF011;
// The reads of a drive whose fault read is kept beside its main block come
// round within 60 ms at a 20 ms send period.
constexpr int64_t kRoundUs = 60000;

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

// A run-up recorded from the drive's answers: one sample per read the
// recorded drive answered, each at the time its answer came in; another
// drive's answer and the run command's echo are no samples; a hidden
// channel keeps its slots; a channel without a definition records the
// no-value marker.
TEST(Recorder, SamplesEachAnswerOfItsDriveAtItsReceiveTime) {
  ScopeLine line;
  TDeviceClass& drive = line.addDrive(1, "V7111");
  line.addDrive(2, "V7111");
  ScopeRecorder rec([&line] { return line.nowUs; });
  twoChannels(rec);
  rec.setDevice(&drive);
  std::vector<int64_t> answeredAt;  // receive times of drive 1's answers while recording
  line.devices().OnReceiveEvent = [&](TDeviceClass* d, uint16_t) {
    if (rec.recording() && d == &drive && line.devices().answer().isRead()) answeredAt.push_back(line.nowUs);
    rec.takeAnswer(d, line.devices().answer());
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

namespace {

// A drive's answer to a read of `count` registers from `reg`, as the link
// decodes it; `words` may come short of the count.
LinkAnswer readAnswer(uint8_t station, uint16_t reg, uint16_t count, std::vector<uint16_t> words) {
  LinkAnswer a;
  a.request.what = InFlight::Cyclic;
  a.request.station = station;
  a.request.function = 0x03;
  a.request.reg = reg;
  a.request.value = count;
  a.request.named = 6;
  a.station = station;
  a.function = 0x03;
  a.reg = reg;
  a.words = std::move(words);
  return a;
}

}  // namespace

// Each answer handed in by hand, while the drive's value list holds other
// values: a sample holds the words of its own answer and nothing of the
// list; a channel whose register the answer did not bring has no value in
// that sample; what brings no channel's register is no sample.
TEST(Recorder, SamplesTheAnswerItselfNeverTheValueList) {
  ScopeLine line;
  TDeviceClass& drive = line.addDrive(1, "V7111");
  TDeviceClass& other = line.addDrive(2, "V7111");
  ASSERT_TRUE(line.stepUntil([&] { return drive.getvLVal(kCurrent) != kNoValue; }, 2000));
  ScopeRecorder rec([&line] { return line.nowUs; });
  twoChannels(rec);
  rec.setDevice(&drive);
  rec.start();
  ASSERT_NE(drive.getvLVal(kRunFreq), 4321) << "the list holds other values than the answers";
  ASSERT_NE(drive.getvLVal(kCurrent), 765);

  LinkAnswer write;
  write.request = readAnswer(1, kRunFreq, 1, {}).request;
  write.request.function = write.function = 0x06;
  write.station = 1;
  write.reg = kRunFreq;
  write.value = 4000;
  LinkAnswer refused = readAnswer(1, kRunFreq, 5, {});
  refused.refused = true;
  refused.exception = 2;

  const struct {
    const char* what;
    TDeviceClass* from;
    LinkAnswer answer;
    bool sample;
    uint16_t ch1, ch2;  // the sample's words (kNoSample: no value)
  } cases[] = {
      {"the main block", &drive, readAnswer(1, kRunFreq, 5, {4321, 1, 2, 3, 765}), true, 4321, 765},
      {"CH1's register alone", &drive, readAnswer(1, kRunFreq, 1, {4322}), true, 4322, kNoSample},
      {"CH2's register in the middle", &drive, readAnswer(1, 0x7003, 3, {9, 766, 9}), true, kNoSample, 766},
      {"a block without a channel", &drive, readAnswer(1, 0x8000, 2, {0, 0}), false, 0, 0},
      {"a read that came short", &drive, readAnswer(1, kRunFreq, 5, {4323, 1}), false, 0, 0},
      {"a write's echo", &drive, write, false, 0, 0},
      {"a refusal", &drive, refused, false, 0, 0},
      {"another drive's read", &other, readAnswer(2, kRunFreq, 5, {1111, 1, 2, 3, 222}), false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    line.nowUs += 7000;
    const int64_t taken = rec.taken();
    rec.takeAnswer(c.from, c.answer);
    ASSERT_EQ(rec.taken(), taken + (c.sample ? 1 : 0));
    if (!c.sample) continue;
    const int slot = rec.lastSlot();
    EXPECT_EQ(rec.timeAt(slot), line.nowUs) << "the time the answer was handed in";
    EXPECT_EQ(rec.ring().at(0, slot), c.ch1);
    EXPECT_EQ(rec.ring().at(1, slot), c.ch2);
    EXPECT_EQ(rec.missingAt(0, slot), c.ch1 == kNoSample);
    EXPECT_EQ(rec.missingAt(1, slot), c.ch2 == kNoSample);
    EXPECT_TRUE(rec.missingAt(3, slot)) << "CH4 has no definition";
  }
}

// On the line: a read of another register the recorded drive answers
// meanwhile (a parameter read while recording) updates the value list, and
// is a sample of that register alone; the main block's samples never show
// it, nor the main block's values it.
TEST(Recorder, AnotherReadOfTheDriveDoesNotLeakIntoTheSamples) {
  ScopeLine line;
  TDeviceClass& drive = line.addDrive(1, "V7111");
  ScopeRecorder rec([&line] { return line.nowUs; });
  twoChannels(rec);
  rec.definitions()[1] = {QStringLiteral("加速时间"), QStringLiteral("s"), 1, kAccelTime, 1, 2};
  rec.setDevice(&drive);
  int64_t accelAnsweredAt = -1;
  line.devices().OnReceiveEvent = [&](TDeviceClass* d, uint16_t) {
    if (line.devices().answer().reg == kAccelTime) accelAnsweredAt = line.nowUs;
    rec.takeAnswer(d, line.devices().answer());
  };
  ASSERT_TRUE(line.stepUntil([&] { return drive.getvLVal(kCurrent) != kNoValue; }, 2000));
  line.drive(1).set(kAccelTime, 37);
  rec.start(&line.comm());
  ASSERT_TRUE(rec.narrowed());
  line.step(200);
  line.comm().QueueCommand(1, 0x03, kAccelTime, 1, 0);
  ASSERT_TRUE(line.stepUntil([&] { return accelAnsweredAt >= 0; }, 500));
  line.step(200);
  ASSERT_EQ(drive.getvLVal(kAccelTime), 37) << "the read reached the value list";

  int accelSamples = 0;
  for (int k = 0; k < rec.ring().w; ++k) {
    SCOPED_TRACE(k);
    if (rec.timeAt(k) == accelAnsweredAt) {
      ++accelSamples;
      EXPECT_EQ(rec.ring().at(1, k), 37);
      EXPECT_TRUE(rec.missingAt(0, k)) << "the running frequency was not in that answer";
    } else {
      EXPECT_EQ(rec.ring().at(1, k), kNoSample) << "the main block does not bring the acceleration time";
      EXPECT_TRUE(rec.missingAt(1, k));
      EXPECT_FALSE(rec.missingAt(0, k));
    }
  }
  EXPECT_EQ(accelSamples, 1);
  EXPECT_GT(rec.ring().w, 15);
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

// ---------------------------------------------------------------- triggers

namespace {

TriggerSettings singleTrigger(TriggerSource source, int pre) {
  TriggerSettings t;
  t.mode = TriggerMode::Single;
  t.source = source;
  t.prePercent = pre;
  return t;
}

// Waits for the drive to be polled, then lets the run commands come over
// the link with 1 s to the maximum frequency.
void readyToRun(ScopeLine& line, TDeviceClass& drive) {
  ASSERT_TRUE(line.stepUntil([&] { return drive.getvLVal(kCurrent) != kNoValue; }, 2000));
  line.drive(1).set(kAccelTime, 10);
  line.drive(1).set(0xF002, 2);
}

// A V7111 polled as start-up polls it, the recorder on its answers (CH1
// the running frequency, CH2 the current) and the captures it made.
struct TriggeredRun {
  TriggeredRun() : drive(line.addDrive(1, "V7111")), polled(line.cyclic()), rec([this] { return line.nowUs; }) {
    twoChannels(rec);
    rec.setDevice(&drive);
    line.devices().OnReceiveEvent = [this](TDeviceClass* d, uint16_t) { rec.takeAnswer(d, line.devices().answer()); };
    rec.onCapture = [this](const ScopeCapture& c) { captures.push_back(c); };
  }
  // What the tests name: auto [line, drive, rec, captures] = run.parts();
  auto parts() { return std::tie(line, drive, rec, captures); }

  ScopeLine line;
  TDeviceClass& drive;
  std::vector<std::pair<uint8_t, uint16_t>> polled;
  ScopeRecorder rec;
  std::vector<ScopeCapture> captures;
};

// Times from the trigger go up, the trigger sample's is 0 or just after it.
void expectTimesAroundTrigger(const ScopeCapture& c, int64_t slackUs) {
  ASSERT_EQ(static_cast<int>(c.timesUs.size()), c.size());
  for (int k = 1; k < c.size(); ++k) EXPECT_LT(c.timesUs[k - 1], c.timesUs[k]) << k;
  EXPECT_GE(c.timesUs[static_cast<size_t>(c.triggerIndex)], 0);
  EXPECT_LE(c.timesUs[static_cast<size_t>(c.triggerIndex)], slackUs);
  if (c.triggerIndex > 0) {
    EXPECT_LT(c.timesUs[static_cast<size_t>(c.triggerIndex - 1)], 0);
  }
}

}  // namespace

// A run-up to 25 Hz crossing 20 Hz: the capture holds the 10 samples before the
// first one above the level and that one at time 0, taken when its answer
// came in; a single capture ends the recording.
TEST(RecorderTrigger, RunUpCrossingALevel) {
  TriggeredRun run;
  auto [line, drive, rec, captures] = run.parts();
  readyToRun(line, drive);

  TriggerSettings t = singleTrigger(TriggerSource::Level, 25);
  t.level = 20.0;  // Hz, CH1's unit
  rec.setTrigger(t);
  rec.setCaptureLength(40);
  rec.start(&line.comm());
  EXPECT_EQ(rec.triggerState(), TriggerState::Armed);
  line.step(300);
  EXPECT_EQ(rec.triggerState(), TriggerState::Waiting) << "the pre-trigger share is in";
  drive.Run();
  ASSERT_TRUE(line.stepUntil([&] { return !captures.empty(); }, 3000));

  const ScopeCapture& c = captures.front();
  EXPECT_EQ(c.number, 1);
  EXPECT_TRUE(c.complete);
  ASSERT_EQ(c.size(), 40);
  ASSERT_EQ(c.triggerIndex, 10);
  EXPECT_LE(c.low[0][9], 2000);
  EXPECT_GT(c.low[0][10], 2000);
  EXPECT_EQ(c.timesUs[10], 0) << "the trigger instant is the receive time of the first sample past the level";
  expectTimesAroundTrigger(c, 0);
  EXPECT_NEAR(c.intervalMs(), 20.0, 0.5);
  EXPECT_TRUE(c.low[2].empty()) << "a hidden channel has no samples";
  EXPECT_EQ(c.low[1].size(), 40u);
  EXPECT_FALSE(rec.recording());
  EXPECT_EQ(rec.triggerState(), TriggerState::Captured);
  const int64_t taken = rec.taken();
  line.step(500);
  EXPECT_EQ(rec.taken(), taken);
  EXPECT_EQ(captures.size(), 1u);
}

// A trip mid-run, watched on the fault read kept beside the main block: the
// capture holds the run before it (20 % of it) and the stop after it, the
// first sample after the fault's answer at time 0 plus at most one interval.
// The main block may show the stop before the fault read shows the fault:
// by no more than one round of the reads.
TEST(RecorderTrigger, TripMidRunWithItsPreHistory) {
  TriggeredRun run;
  auto [line, drive, rec, captures] = run.parts();
  const auto polled = run.polled;
  readyToRun(line, drive);

  rec.setTrigger(singleTrigger(TriggerSource::Fault, 20));
  rec.setCaptureLength(50);
  rec.start(&line.comm());
  EXPECT_EQ(line.cyclic(), (std::vector<std::pair<uint8_t, uint16_t>>{{1, 0x7000}, {1, 0x8000}}))
      << "the fault read stays beside the main block";
  drive.Run();
  line.step(1500);
  ASSERT_TRUE(captures.empty());
  const int64_t trippedAt = line.nowUs;
  line.drive(1).trip(14);
  ASSERT_TRUE(line.stepUntil([&] { return !captures.empty(); }, 5000));

  const ScopeCapture& c = captures.front();
  ASSERT_EQ(c.size(), 50);
  ASSERT_EQ(c.triggerIndex, 10);
  EXPECT_GE(c.triggerAtUs, trippedAt);
  EXPECT_LE(c.triggerAtUs, trippedAt + kRoundUs) << "one round of the reads";
  // The fault read's answers are no samples: more than a send period apart.
  EXPECT_GT(c.intervalMs(), 20.0);
  EXPECT_LT(c.intervalMs(), 40.0);
  expectTimesAroundTrigger(c, kRoundUs);
  const auto stop = std::find(c.low[0].begin(), c.low[0].end(), 0);
  const auto stoppedAt = static_cast<size_t>(stop - c.low[0].begin());
  ASSERT_LE(stoppedAt, 10u);
  EXPECT_GE(stoppedAt, 7u) << "running before the trip";
  EXPECT_GE(c.timesUs[stoppedAt], -kRoundUs);
  EXPECT_TRUE(std::all_of(stop, c.low[0].end(), [](uint16_t v) { return v == 0; })) << "stopped from the trip on";

  rec.restorePolling(line.comm(), line.devices(), line.settings);
  EXPECT_EQ(line.cyclic(), polled);
}

// Normal mode re-arms after each capture: three trips, three captures,
// each with its own pre-history, and the recording goes on.
TEST(RecorderTrigger, NormalModeCapturesThreeTrips) {
  TriggeredRun run;
  auto [line, drive, rec, captures] = run.parts();
  readyToRun(line, drive);

  TriggerSettings t = singleTrigger(TriggerSource::Fault, 50);
  t.mode = TriggerMode::Normal;
  rec.setTrigger(t);
  rec.setCaptureLength(20);
  rec.start(&line.comm());
  for (uint16_t trip = 1; trip <= 3; ++trip) {
    SCOPED_TRACE(trip);
    line.drive(1).resetFault();
    drive.Run();
    line.step(1000);
    line.drive(1).trip(static_cast<uint16_t>(10 + trip));
    ASSERT_TRUE(line.stepUntil([&] { return captures.size() == trip; }, 3000));
    const ScopeCapture& c = captures.back();
    EXPECT_EQ(c.number, trip);
    ASSERT_EQ(c.size(), 20);
    EXPECT_EQ(c.triggerIndex, 10);
    EXPECT_GT(c.low[0][6], 0) << "running before the trip";
    EXPECT_EQ(c.low[0][10], 0);
    expectTimesAroundTrigger(c, kRoundUs);
    EXPECT_TRUE(rec.recording());
    EXPECT_EQ(rec.triggerState(), TriggerState::Waiting);
  }
  EXPECT_EQ(rec.captures(), 3);
  EXPECT_LT(captures[0].triggerAtUs, captures[1].triggerAtUs);
  EXPECT_LT(captures[1].triggerAtUs, captures[2].triggerAtUs);
}

// Samples handed in one by one: the pre-trigger share comes across the
// ring's wrap; a trigger soon after the start has the samples there are
// before it; a first sample past the level does not fire; a recording
// ended mid-capture gives what there is, marked incomplete.
TEST(RecorderTrigger, PreHistoryAcrossTheWrapAndShortStarts) {
  int64_t now = 0;
  ScopeRecorder rec([&now] { return now; });
  rec.definitions() = {{QStringLiteral("P"), {}, 0, 10, 1, 2}};
  ScopeChannels channels;
  channels.shown = {true, false, false, false};
  rec.setChannels(channels);
  std::vector<ScopeCapture> captures;
  rec.onCapture = [&](const ScopeCapture& c) { captures.push_back(c); };
  TriggerSettings t = singleTrigger(TriggerSource::Level, 50);
  t.level = 100;
  rec.setTrigger(t);
  rec.setCaptureLength(100);
  const auto take = [&](uint16_t v) {
    now += 20000;
    ScopeSample s;
    s.low[0] = v;
    rec.take(s);
  };

  rec.start();
  for (int k = 0; k < kRingSamples + 30; ++k) take(static_cast<uint16_t>(k % 50));
  ASSERT_TRUE(rec.ring().wrappedOnce);
  take(200);
  for (int k = 0; k < 49; ++k) take(7);
  ASSERT_EQ(captures.size(), 1u);
  const ScopeCapture& wrapped = captures[0];
  ASSERT_EQ(wrapped.size(), 100);
  ASSERT_EQ(wrapped.triggerIndex, 50);
  for (int k = 0; k < 50; ++k)
    EXPECT_EQ(wrapped.low[0][static_cast<size_t>(k)], (kRingSamples + 30 - 50 + k) % 50) << k;
  EXPECT_EQ(wrapped.low[0][50], 200);
  EXPECT_EQ(wrapped.timesUs.front(), -50 * 20000);
  EXPECT_EQ(wrapped.timesUs.back(), 49 * 20000);

  captures.clear();
  rec.start();
  take(200);  // where the value is, no crossing
  take(50);
  EXPECT_TRUE(captures.empty());
  take(200);
  EXPECT_EQ(rec.triggerState(), TriggerState::Triggered);
  take(60);
  rec.stop();
  const std::optional<ScopeCapture> cut = rec.cutShort();
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->complete);
  EXPECT_EQ(cut->triggerIndex, 2) << "only two samples came before it";
  EXPECT_EQ(cut->low[0], (std::vector<uint16_t>{200, 50, 200, 60}));
  EXPECT_EQ(cut->timesUs, (std::vector<int64_t>{-40000, -20000, 0, 20000}));
  EXPECT_FALSE(rec.cutShort()) << "nothing left to cut";
}

// Channels of two drives, answers handed in by hand on the stepped clock:
// each answer of either drive is a sample at its own receive time; the
// channels of the drive that answered take its words, the other drive's
// channel holds what its own drive last sent (marked held), and has no
// value once its drive has been silent longer than the hold. The first
// sample waits until each sampled drive has answered. A drive no channel
// samples makes no sample.
TEST(Recorder, ChannelsOfSeveralDrivesEachTakeTheirOwnDrivesAnswers) {
  ScopeLine line;
  TDeviceClass& drive = line.addDrive(1, "V7111");
  TDeviceClass& other = line.addDrive(2, "V7111");
  TDeviceClass& third = line.addDrive(3, "V7111");
  ScopeRecorder rec([&line] { return line.nowUs; });
  twoChannels(rec);
  rec.setDevice(&drive);
  rec.setChannelDevice(1, &other);
  EXPECT_EQ(rec.channelDevice(0), &drive);
  EXPECT_EQ(rec.channelDevice(1), &other);
  EXPECT_TRUE(rec.severalDrives());
  rec.start();

  const struct {
    const char* what;
    int64_t afterUs;  // clock step before the answer
    TDeviceClass* from;
    LinkAnswer answer;
    bool sample;
    uint16_t ch1, ch2;
    bool held1, held2;
  } cases[] = {
      {"the recorded drive first: no sample before CH2's drive answered", 7000, &drive,
       readAnswer(1, kRunFreq, 5, {4321, 1, 2, 3, 765}), false, 0, 0, false, false},
      {"CH2's drive: its current; CH1 holds", 7000, &other, readAnswer(2, kRunFreq, 5, {1111, 1, 2, 3, 222}), true,
       4321, 222, true, false},
      {"the recorded drive again: CH2 holds", 7000, &drive, readAnswer(1, kRunFreq, 5, {4400, 1, 2, 3, 766}), true,
       4400, 222, false, true},
      {"a third drive samples nothing", 7000, &third, readAnswer(3, kRunFreq, 5, {9, 9, 9, 9, 9}), false, 0, 0, false,
       false},
      {"CH2's drive silent past the hold: no value", ScopeRecorder::kHoldUs, &drive,
       readAnswer(1, kRunFreq, 5, {4500, 1, 2, 3, 767}), true, 4500, kNoSample, false, false},
      {"CH2's drive back", 7000, &other, readAnswer(2, kRunFreq, 5, {1112, 1, 2, 3, 223}), true, 4500, 223, true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    line.nowUs += c.afterUs;
    const int64_t taken = rec.taken();
    rec.takeAnswer(c.from, c.answer);
    ASSERT_EQ(rec.taken(), taken + (c.sample ? 1 : 0));
    if (!c.sample) continue;
    const int slot = rec.lastSlot();
    EXPECT_EQ(rec.timeAt(slot), line.nowUs);
    EXPECT_EQ(rec.ring().at(0, slot), c.ch1);
    EXPECT_EQ(rec.ring().at(1, slot), c.ch2);
    EXPECT_EQ(rec.heldAt(0, slot), c.held1);
    EXPECT_EQ(rec.heldAt(1, slot), c.held2);
    EXPECT_EQ(rec.missingAt(1, slot), c.ch2 == kNoSample);
  }

  // A new recording whose other drive never answers: it is waited for no
  // longer than the hold, then the samples come without its value.
  rec.start();
  line.nowUs += 7000;
  rec.takeAnswer(&drive, readAnswer(1, kRunFreq, 5, {4600, 1, 2, 3, 768}));
  EXPECT_EQ(rec.taken(), 0);
  line.nowUs += ScopeRecorder::kHoldUs;
  rec.takeAnswer(&drive, readAnswer(1, kRunFreq, 5, {4601, 1, 2, 3, 769}));
  ASSERT_EQ(rec.taken(), 1);
  EXPECT_EQ(rec.ring().at(0, rec.lastSlot()), 4601);
  EXPECT_TRUE(rec.missingAt(1, rec.lastSlot()));

  // A drive that goes away: its channel follows the recorded drive again.
  rec.forgetDevice(&other);
  EXPECT_EQ(rec.channelDevice(1), &drive);
  EXPECT_FALSE(rec.severalDrives());
}

// A level trigger on the other drive's channel sees that drive's answers
// only: the values it holds while the recorded drive answers are no new
// values, so the crossing fires at the answer that brought it.
TEST(Recorder, ALevelTriggerOnAnotherDrivesChannelFiresAtThatDrivesAnswer) {
  ScopeLine line;
  TDeviceClass& drive = line.addDrive(1, "V7111");
  TDeviceClass& other = line.addDrive(2, "V7111");
  ScopeRecorder rec([&line] { return line.nowUs; });
  twoChannels(rec);
  rec.setDevice(&drive);
  rec.setChannelDevice(1, &other);
  TriggerSettings trigger;
  trigger.mode = TriggerMode::Single;
  trigger.source = TriggerSource::Level;
  trigger.channel = 1;
  trigger.edge = TriggerEdge::Rising;
  trigger.level = 5.0;  // 500 raw: two decimals
  trigger.prePercent = 50;
  rec.setTrigger(trigger);
  rec.setCaptureLength(4);
  rec.start();
  int64_t firedAt = -1;
  rec.onCapture = [&](const ScopeCapture& c) { firedAt = c.triggerAtUs; };
  const auto answer = [&](TDeviceClass* d, uint16_t current) {
    line.nowUs += 5000;
    rec.takeAnswer(d, readAnswer(d->DevID(), kRunFreq, 5, {0, 0, 0, 0, current}));
  };
  answer(&other, 100);  // below: arms
  answer(&drive, 900);  // the recorded drive's own current is not CH2
  answer(&other, 200);
  answer(&drive, 900);
  const int64_t crossing = line.nowUs + 5000;
  answer(&other, 700);  // the crossing
  for (int i = 0; i < 3; ++i) answer(&drive, 900);
  EXPECT_EQ(firedAt, crossing);
}

namespace {

// Two lines on one stepped clock: the recorder reads line A's.
struct TwoLines {
  ScopeLine a, b;
  void step(int ms) {
    for (int i = 0; i < ms; ++i) {
      a.step(1);
      b.step(1);
    }
  }
  TDevList* listOf(const CommLayer& comm) {
    if (&comm == &a.comm()) return &a.devices();
    if (&comm == &b.comm()) return &b.devices();
    return nullptr;
  }
};

}  // namespace

// Station 1 on each of two lines, one running and one standing: a channel
// of each. Each line's polling is narrowed to its own sampled drives and
// given back; every fresh value of a channel is its own line's drive's,
// never the other line's station 1.
TEST(Recorder, ChannelsOnTwoLinesNarrowEachLineAndNeverMixTheirStations) {
  TwoLines lines;
  TDeviceClass& standing = lines.a.addDrive(1, "V7111");
  lines.a.addDrive(2, "V7111");
  lines.a.addDrive(3, "V7111");
  TDeviceClass& running = lines.b.addDrive(1, "V7111");
  lines.b.addDrive(2, "V7111");
  const auto polledA = lines.a.cyclic();
  const auto polledB = lines.b.cyclic();
  ScopeRecorder rec([&lines] { return lines.a.nowUs; });
  rec.definitions() = {{QStringLiteral("运行频率"), QStringLiteral("Hz"), 2, kRunFreq, 1, 2}};
  ScopeChannels channels;
  channels.shown = {true, true, false, false};
  channels.defIndex = {0, 0, 0, 0};
  rec.setChannels(channels);
  rec.setDevice(&standing);
  rec.setChannelDevice(1, &running);
  for (ScopeLine* l : {&lines.a, &lines.b})
    l->devices().OnReceiveEvent = [&rec, l](TDeviceClass* d, uint16_t) { rec.takeAnswer(d, l->devices().answer()); };
  lines.b.drive(1).set(kAccelTime, 10);
  lines.b.drive(1).set(0xF002, 2);
  running.Run();
  lines.step(1500);
  ASSERT_GT(lines.b.drive(1).value(kRunFreq), 0);
  ASSERT_EQ(lines.a.drive(1).value(kRunFreq), 0);

  rec.start(&lines.a.comm());
  EXPECT_TRUE(rec.narrowed());
  EXPECT_EQ(lines.a.cyclic(), (std::vector<std::pair<uint8_t, uint16_t>>{{1, kRunFreq}}));
  EXPECT_EQ(lines.b.cyclic(), (std::vector<std::pair<uint8_t, uint16_t>>{{1, kRunFreq}}));
  lines.step(1000);
  rec.stop();

  int fromA = 0, fromB = 0;
  for (int k = 0; k < rec.ring().w; ++k) {
    if (rec.missingAt(0, k) || rec.missingAt(1, k)) continue;
    if (!rec.heldAt(0, k)) {
      ++fromA;
      EXPECT_EQ(rec.ring().at(0, k), 0) << "line A's station 1 stands, slot " << k;
    }
    if (!rec.heldAt(1, k)) {
      ++fromB;
      EXPECT_GT(rec.ring().at(1, k), 0) << "line B's station 1 runs, slot " << k;
    }
    if (k > 0) {
      EXPECT_GE(rec.timeAt(k), rec.timeAt(k - 1));
    }
  }
  EXPECT_GT(fromA, 20);
  EXPECT_GT(fromB, 20);

  rec.restorePolling([&lines](const CommLayer& comm) { return lines.listOf(comm); }, lines.a.settings);
  EXPECT_FALSE(rec.narrowed());
  EXPECT_EQ(lines.a.cyclic(), polledA);
  EXPECT_EQ(lines.b.cyclic(), polledB);
}

// Two drives of one line: the narrowing keeps both main blocks.
TEST(Recorder, NarrowingKeepsTheMainBlockOfEachSampledDriveOfALine) {
  ScopeLine line;
  TDeviceClass& pump = line.addDrive(1, "MV411X");
  TDeviceClass& fan = line.addDrive(2, "V7111");
  line.addDrive(3, "V7111");
  const auto polled = line.cyclic();
  ScopeRecorder rec([&line] { return line.nowUs; });
  twoChannels(rec);
  rec.setDevice(&pump);
  rec.setChannelDevice(1, &fan);
  rec.start(&line.comm());
  EXPECT_EQ(line.cyclic(), (std::vector<std::pair<uint8_t, uint16_t>>{{1, 0x0001}, {2, kRunFreq}}));
  rec.stop();
  rec.restorePolling(line.comm(), line.devices(), line.settings);
  EXPECT_EQ(line.cyclic(), polled);
}

// A generic drive is polled only for what its table names, from its own
// registers: narrowing keeps all of its reads (no family block starts
// there) beside the other drives' main blocks.
TEST(Recorder, NarrowingKeepsEveryReadOfAGenericDrive) {
  auto g = std::make_shared<GenericDrive>();
  g->stateRegister = 0x3000;
  g->faultRegister = 0x3001;
  g->runningFrequencyRegister = 0x3002;
  g->commandRegister = 0x2100;
  DriveTraits::SetImportedTypes({{QStringLiteral("ZX200"), {QStringLiteral("V7111"), g}}});
  ScopeLine line;
  TDeviceClass& fan = line.addDrive(1, "V7111");
  line.addDrive(2, "V7111");
  const QString record = QStringLiteral("0300000001") + QString(110, QLatin1Char('0'));
  auto device = std::make_unique<TDeviceClass>(line.comm(), QStringLiteral("pump"), record);
  device->setsType(QStringLiteral("ZX200"));
  TDeviceClass& pump = *line.devices().AddDevice(std::move(device));
  ASSERT_TRUE(pump.traits().generic);
  ASSERT_TRUE(line.comm().QueueCommand(3, 0x03, 0x3000, 4, kFirstCyclicTag));
  ASSERT_TRUE(line.comm().QueueCommand(3, 0x03, 0x3040, 2, kFirstCyclicTag));
  ScopeRecorder rec([&line] { return line.nowUs; });
  twoChannels(rec);
  rec.setDevice(&pump);
  rec.setChannelDevice(1, &fan);
  rec.start(&line.comm());
  EXPECT_TRUE(rec.narrowed());
  EXPECT_EQ(line.cyclic(), (std::vector<std::pair<uint8_t, uint16_t>>{{1, kRunFreq}, {3, 0x3000}, {3, 0x3040}}));
  rec.stop();
  DriveTraits::SetImportedTypes({});
}
