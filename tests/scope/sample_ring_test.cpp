#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "scope/SampleRing.h"

using namespace kelvara;

// Counts every allocation of this test program, so that a test can tell
// that sampling allocates nothing. Every form of the global operators is
// replaced, and all of them take from and give back to malloc/free: a
// replaced form beside the library's own would pair one allocator's memory
// with the other's release, which a sanitizer rightly reports.
namespace {
std::atomic<long> gAllocations{0};

void* counted(std::size_t n, std::size_t align = 0) noexcept {
  ++gAllocations;
  if (n == 0) n = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(n);
  // aligned_alloc wants a size that is a multiple of the alignment.
  return std::aligned_alloc(align, (n + align - 1) / align * align);
}
void* countedOrThrow(std::size_t n, std::size_t align = 0) {
  if (void* p = counted(n, align)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) {
  return countedOrThrow(n);
}
void* operator new[](std::size_t n) {
  return countedOrThrow(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return counted(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return counted(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return countedOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return countedOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

constexpr std::array<bool, kScopeChannels> kAll{true, true, true, true};

// Sample k of a recording: channel c records k + 1000 c (low 16 bits).
void recordSamples(SampleRing& ring, int from, int count, const std::array<bool, kScopeChannels>& shown = kAll) {
  for (int k = from; k < from + count; ++k)
    ring.record(shown, {static_cast<uint16_t>(k), static_cast<uint16_t>(k + 1000), static_cast<uint16_t>(k + 2000),
                        static_cast<uint16_t>(k + 3000)});
}

}  // namespace

TEST(SampleRing, AllocatesOnceAndSamplesWithoutAllocating) {
  const long before = gAllocations;
  SampleRing ring;
  EXPECT_EQ(gAllocations - before, 1);
  ring.startRecording(0);
  const long recording = gAllocations;
  recordSamples(ring, 0, kRingSamples + 10);
  EXPECT_EQ(gAllocations - recording, 0);
}

TEST(SampleRing, RecordsShownChannelsIntoTheWriteSlot) {
  SampleRing ring;
  ring.startRecording(0);
  recordSamples(ring, 0, 3);
  // CH2 hidden from the fourth sample on: its slot keeps what it held.
  ring.set(1, 3, 777);
  recordSamples(ring, 3, 2, {true, false, true, true});
  EXPECT_EQ(ring.w, 5);
  EXPECT_EQ(ring.counter, 5);
  EXPECT_EQ(ring.at(0, 3), 3);
  EXPECT_EQ(ring.at(1, 2), 1002);
  EXPECT_EQ(ring.at(1, 3), 777);
  EXPECT_EQ(ring.at(1, 4), 0);
  EXPECT_EQ(ring.at(3, 4), 3004);
  EXPECT_EQ(ring.state, RingState::Growing);
}

TEST(SampleRing, WriteIndexWrapsAfterTheLastSlot) {
  SampleRing ring;
  ring.startRecording(0);
  recordSamples(ring, 0, kRingSamples - 1);
  EXPECT_EQ(ring.w, kRingSamples - 1);
  EXPECT_FALSE(ring.wrappedOnce);
  recordSamples(ring, kRingSamples - 1, 1);  // the 170000th sample
  EXPECT_EQ(ring.at(0, kRingSamples - 1), static_cast<uint16_t>(kRingSamples - 1));
  EXPECT_EQ(ring.w, 0);
  EXPECT_EQ(ring.state, RingState::Wrapped);
  EXPECT_TRUE(ring.wrappedOnce);
  recordSamples(ring, kRingSamples, 1);
  EXPECT_EQ(ring.at(0, 0), static_cast<uint16_t>(kRingSamples));
  EXPECT_EQ(ring.w, 1);
  EXPECT_EQ(ring.counter, kRingSamples + 1);
}

TEST(SampleRing, StartingARecordingResetsTheWindowAndTheWrap) {
  SampleRing ring;
  ring.startRecording(0);
  recordSamples(ring, 0, kRingSamples + 5);
  ring.s = 40;
  ring.interval = 41.5f;
  ring.stepFlag = false;
  ring.startRecording(9000);
  EXPECT_EQ(ring.w, 0);
  EXPECT_EQ(ring.s, 0);
  EXPECT_EQ(ring.counter, 0);
  EXPECT_EQ(ring.startMs, 9000);
  EXPECT_EQ(ring.state, RingState::Growing);
  EXPECT_FALSE(ring.wrappedOnce);
  EXPECT_TRUE(ring.stepFlag);
  EXPECT_FLOAT_EQ(ring.interval, 41.5f);  // kept until measured again
  EXPECT_EQ(ring.recordedCount(), 0);
}

TEST(SampleRing, PlanRefreshGrowsThenScrolls) {
  struct Case {
    int w, n;
    RingState state;
    RefreshMode mode;
    RingState after;
    int s;  // -1: s unchanged (7)
  };
  const Case cases[] = {
      {50, 100, RingState::Growing, RefreshMode::Append, RingState::Growing, -1},
      {100, 100, RingState::Growing, RefreshMode::Append, RingState::Full, -1},
      {150, 100, RingState::Growing, RefreshMode::Append, RingState::Full, -1},
      {150, 100, RingState::Full, RefreshMode::Rewrite, RingState::Full, 50},
      {150, 100, RingState::Wrapped, RefreshMode::Rewrite, RingState::Wrapped, 50},
      {30, 100, RingState::Full, RefreshMode::Rewrite, RingState::Wrapped, 169930},
      {30, 100, RingState::Wrapped, RefreshMode::Rewrite, RingState::Wrapped, 169930},
  };
  for (const Case& c : cases) {
    SampleRing ring;
    ring.w = c.w;
    ring.N = c.n;
    ring.state = c.state;
    ring.s = 7;
    EXPECT_EQ(ring.planRefresh(), c.mode) << c.w << " " << int(c.state);
    EXPECT_EQ(ring.state, c.after) << c.w << " " << int(c.state);
    EXPECT_EQ(ring.s, c.s < 0 ? 7 : c.s) << c.w << " " << int(c.state);
  }
}

TEST(SampleRing, TicksOfARecordingAppendThenRewriteFromTheNewest) {
  SampleRing ring;
  ring.startRecording(0);
  recordSamples(ring, 0, 150);
  EXPECT_EQ(ring.planRefresh(), RefreshMode::Append);
  EXPECT_EQ(ring.state, RingState::Full);
  recordSamples(ring, 150, 3);
  EXPECT_EQ(ring.planRefresh(), RefreshMode::Rewrite);
  EXPECT_EQ(ring.s, 53);
  EXPECT_EQ(ring.slotOfPoint(99), 152);
}

TEST(SampleRing, IntervalIsMeasuredAboveHundredSamples) {
  struct Case {
    int64_t samples, elapsed;
    float interval;
    bool restarted;
  };
  const Case cases[] = {
      {100, 5000, 32.0f, false},  // not above 100: not measured yet
      {101, 400, 30.0f, true},    // 3.96 ms: too fast to be real
      {200, 6000, 30.0f, false}, {1000, 6000, 6.0f, false},
      {1000, 5999, 30.0f, true}, {500, -100, 30.0f, true},  // the clock went back
  };
  for (const Case& c : cases) {
    SampleRing ring;
    ring.startRecording(1000);
    ring.counter = c.samples;
    EXPECT_EQ(ring.updateInterval(1000 + c.elapsed), c.elapsed) << c.samples << " in " << c.elapsed;
    EXPECT_FLOAT_EQ(ring.interval, c.interval) << c.samples << " in " << c.elapsed;
    EXPECT_EQ(ring.counter, c.restarted ? 0 : c.samples) << c.samples << " in " << c.elapsed;
    EXPECT_EQ(ring.startMs, c.restarted ? 1000 + c.elapsed : 1000) << c.samples << " in " << c.elapsed;
  }
}

TEST(SampleRing, OldestFirstBeforeAndAfterTheWrap) {
  SampleRing ring;
  ring.startRecording(0);
  recordSamples(ring, 0, 5);
  EXPECT_EQ(ring.oldestFirst(2), (std::vector<uint16_t>{2000, 2001, 2002, 2003, 2004}));
  EXPECT_EQ(ring.recordedCount(), 5);

  recordSamples(ring, 5, kRingSamples);  // w = 5 again, one lap later
  const std::vector<uint16_t> all = ring.oldestFirst(0);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kRingSamples));
  EXPECT_EQ(all.front(), 5);  // the sample at the write index is the oldest
  EXPECT_EQ(all.back(), static_cast<uint16_t>(kRingSamples + 4));
  for (std::size_t i = 1; i < all.size(); ++i) ASSERT_EQ(static_cast<uint16_t>(all[i] - all[i - 1]), 1) << i;
}

// A zoom-out sets the state back to Growing; the ring has still wrapped,
// and saving, moving and the cursor times must still see all of it.
TEST(SampleRing, AWrapIsNotForgottenWhenTheStateGoesBackToGrowing) {
  SampleRing ring;
  ring.startRecording(0);
  recordSamples(ring, 0, kRingSamples + 300);
  ring.s = 200;
  ring.state = RingState::Growing;
  EXPECT_EQ(ring.recordedCount(), kRingSamples);
  EXPECT_EQ(ring.oldestFirst(1).size(), static_cast<std::size_t>(kRingSamples));
  EXPECT_EQ(ring.oldestFirst(1).front(), 1300);
  EXPECT_EQ(ring.cursorBase(), kRingSamples - 100);
}

TEST(SampleRing, CursorBaseIsTheDistanceFromTheOldestSample) {
  struct Case {
    bool wrapped;
    int w, s, base;
  };
  const Case cases[] = {
      {false, 500, 120, 120},    {true, 500, 800, 300},  // s in the older lap
      {true, 500, 500, 0},                               // s at the oldest
      {true, 500, 100, 169600},                          // s among the newest
      {true, 0, 169900, 169900},                         // wrapped exactly at the end
  };
  for (const Case& c : cases) {
    SampleRing ring;
    ring.wrappedOnce = c.wrapped;
    ring.w = c.w;
    ring.s = c.s;
    EXPECT_EQ(ring.cursorBase(), c.base) << c.w << " " << c.s;
  }
}

// A capture's cursor times count from its trigger sample.
TEST(SampleRing, CursorBaseOfACaptureIsFromItsTrigger) {
  SampleRing ring;
  ring.w = 200;
  ring.trigger = 40;
  ring.s = 0;
  EXPECT_EQ(ring.cursorBase(), -40);
  ring.s = 60;
  EXPECT_EQ(ring.cursorBase(), 20);
  ring.startRecording(0);
  EXPECT_EQ(ring.trigger, -1) << "a new recording has no trigger";
}

TEST(SampleRing, RecordAfterAFullFileStaysInsideTheRing) {
  SampleRing ring;
  ring.w = kRingSamples;  // what reading a file of 170000 samples leaves
  recordSamples(ring, 42, 1);
  EXPECT_EQ(ring.at(0, 0), 42);
  EXPECT_EQ(ring.w, 1);
}
