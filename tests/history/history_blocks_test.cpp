// The compact blocks: what goes in comes out exactly, and bytes that are
// no block are refused rather than read as values.
#include <gtest/gtest.h>

#include "history/HistoryBlocks.h"
#include "history/HistoryStore.h"

using namespace kelvara;

namespace {

HistoryFrame rawFrame(int64_t ms, std::vector<int64_t> values, uint64_t present = 0) {
  HistoryFrame f;
  f.ms = ms;
  f.present = present ? present : (uint64_t{1} << values.size()) - 1;
  for (int64_t v : values) f.cells.push_back({v, v, v, 1});
  return f;
}

HistoryBlock rawBlock(std::vector<uint16_t> regs) {
  HistoryBlock b;
  b.regs = std::move(regs);
  return b;
}

struct RoundTrip {
  const char* name;
  HistoryBlock block;
};

std::vector<RoundTrip> roundTrips() {
  std::vector<RoundTrip> cases;
  {
    // A steady round with jitter and quiet values.
    HistoryBlock b = rawBlock({0x7000, 0x7001, 0x7002});
    int64_t t = 1765700000123;
    for (int i = 0; i < 500; ++i) {
      t += 1500 + (i % 7) - 3;
      b.frames.push_back(rawFrame(t, {5000 + i % 3, 380, -(i % 50)}));
    }
    cases.push_back({"steady", b});
  }
  {
    // Answers that bring some of the registers only, and the extremes of a word.
    HistoryBlock b = rawBlock({1, 2, 3});
    b.frames.push_back(rawFrame(10, {65535, -32768}, 0b101));
    b.frames.push_back(rawFrame(11, {0}, 0b010));
    b.frames.push_back(rawFrame(5000000, {-1, 32767, 7}));
    b.frames.push_back(rawFrame(5000001, {-1, 32767, 7}));
    cases.push_back({"partial", b});
  }
  {
    // Aggregates: counts, spreads and exact sums; a gap of days between steps.
    HistoryBlock b = rawBlock({0x1000, 0x1001});
    b.stepMs = 1000;
    HistoryFrame f;
    f.ms = 1765700000000;
    f.present = 0b11;
    f.cells = {{-5, 17, 30, 4}, {100, 100, 100, 1}};
    b.frames.push_back(f);
    f.ms += 3 * 86400000;
    f.cells = {{0, 0, 0, 2}, {-7, 9000, 12000, 3}};
    b.frames.push_back(f);
    cases.push_back({"aggregates", b});
  }
  {
    // As many registers as a block holds.
    HistoryBlock b;
    for (uint16_t r = 0; r < HistoryBlock::kMaxRegisters; ++r) b.regs.push_back(static_cast<uint16_t>(0x3000 + r));
    std::vector<int64_t> v(HistoryBlock::kMaxRegisters);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int64_t>(i * 1000);
    b.frames.push_back(rawFrame(1, v, ~uint64_t{0}));
    b.frames.push_back(rawFrame(2, {42}, uint64_t{1} << 63));
    cases.push_back({"widest", b});
  }
  cases.push_back({"empty", rawBlock({5})});
  return cases;
}

TEST(HistoryBlocks, RoundTripExactly) {
  for (const RoundTrip& c : roundTrips()) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = EncodeHistoryBlock(c.block);
    HistoryBlock back;
    ASSERT_TRUE(DecodeHistoryBlock(bytes, back));
    EXPECT_EQ(back.stepMs, c.block.stepMs);
    EXPECT_EQ(back.regs, c.block.regs);
    EXPECT_EQ(back.frames, c.block.frames);
  }
}

// A steady polling round costs about a byte a value: what lets a day of a
// large installation fit its cap.
TEST(HistoryBlocks, SteadyRoundIsCompact) {
  HistoryBlock b = rawBlock({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  int64_t t = 0;
  for (int i = 0; i < 200; ++i) {
    t += 1480 + (i * 37) % 40;
    std::vector<int64_t> v;
    for (int k = 0; k < 12; ++k) v.push_back(1000 * k + (i * (k + 3)) % 9);
    b.frames.push_back(rawFrame(t, v));
  }
  EXPECT_LT(EncodeHistoryBlock(b).size(), 200 * 12 * 3 / 2);
}

TEST(HistoryBlocks, DamagedBytesAreRefused) {
  const QByteArray packed = EncodeHistoryBlock(roundTrips().front().block);
  const QByteArray plain = EncodeHistoryBlock(roundTrips()[1].block);
  ASSERT_EQ(packed[0], '\x02');
  ASSERT_EQ(plain[0], '\x01');
  HistoryBlock back;
  const QByteArray cases[] = {QByteArray(),
                              QByteArray("\x07garbage"),
                              packed.left(packed.size() / 2),
                              plain.chopped(1),
                              plain + QByteArray("\x01"),
                              QByteArray("\x02\x00\x00\x10\x00xyz", 8),
                              QByteArray("\x01\x00\x41", 3)};
  for (const QByteArray& bytes : cases) EXPECT_FALSE(DecodeHistoryBlock(bytes, back)) << bytes.toHex().toStdString();
}

// Blocks made from a drive's samples: one frame a time, the later answer's
// value where one time has two; aggregates merge exactly.
TEST(HistoryBlocks, SamplesIntoRawAndAggregateBlocks) {
  const std::vector<HistorySample> samples = {
      {1000, 1, 3, 0x7001, 20}, {1000, 1, 3, 0x7000, 10}, {1500, 1, 3, 0x7000, 12},
      {1500, 1, 3, 0x7000, 14}, {2100, 1, 3, 0x7001, -4}, {2900, 1, 3, 0x7000, 30},
  };
  const std::vector<HistoryBlock> raw = HistoryBlocksOf(samples, 0);
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].regs, (std::vector<uint16_t>{0x7000, 0x7001}));
  ASSERT_EQ(raw[0].frames.size(), 4u);
  EXPECT_EQ(raw[0].frames[1], rawFrame(1500, {14}, 0b01));
  const std::vector<HistoryBlock> sec = HistoryBlocksOf(samples, 1000);
  ASSERT_EQ(sec.size(), 1u);
  ASSERT_EQ(sec[0].frames.size(), 2u);
  EXPECT_EQ(sec[0].frames[0].cells[0], (HistoryAggregate{10, 14, 36, 3}));
  EXPECT_EQ(sec[0].frames[1].cells, (std::vector<HistoryAggregate>{{30, 30, 30, 1}, {-4, -4, -4, 1}}));
  // The same from the raw block, a step at a time.
  EXPECT_EQ(AggregateHistoryBlock(raw[0], 1000).frames[0].cells[0], (HistoryAggregate{10, 14, 24, 2}));
}

}  // namespace
