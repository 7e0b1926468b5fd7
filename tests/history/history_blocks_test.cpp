// The compact blocks: what goes in comes out exactly, and bytes that are
// no block are refused rather than read as values.
#include <gtest/gtest.h>

#include <QtEndian>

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

// Bytes of a block's body put together by hand, as a damaged or hostile
// file may hold them.
QByteArray body(char kind, std::initializer_list<uint64_t> varints) {
  QByteArray out(1, kind);
  for (const uint64_t v : varints) PutVarint(out, v);
  return out;
}

// Numbers that lie: each is refused as a whole (never read as values that
// wrapped round), and the block handed in comes back empty.
TEST(HistoryBlocks, LyingNumbersAreRefusedWithoutOverflow) {
  const uint64_t huge = ~uint64_t{0};
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"a time step that overflows", body(1, {0, 1, 0, 2, Zigzag(kHistoryLatestMs), 0, 0, Zigzag(INT64_MAX), 0, 0})},
      {"a time past the year 9999", body(1, {0, 1, 0, 1, Zigzag(kHistoryLatestMs + 1), 0, 0})},
      {"a time before 1970", body(1, {0, 1, 0, 1, Zigzag(-5), 0, 0})},
      {"times that do not ascend", body(1, {0, 1, 0, 2, Zigzag(1000), 0, 0, Zigzag(0), 0, 0})},
      {"a step times a time past the end", body(1, {60000, 1, 0, 1, Zigzag(INT64_MAX / 1000), 0, 1, 0})},
      {"a value that overflows", body(1, {0, 1, 0, 2, 0, 0, Zigzag(INT64_MAX), 1, 0, Zigzag(INT64_MAX)})},
      {"a count times a value that overflows",
       body(1, {1000, 1, 0, 1, 0, 0, uint64_t{1} << 62, Zigzag(1 << 20), 0, 0})},
      {"a sum past its maximum", body(1, {1000, 1, 0, 1, 0, 0, 2, Zigzag(5), 0, 11})},
      {"a spread that overflows", body(1, {1000, 1, 0, 1, 0, 0, 2, Zigzag(5), huge, 0})},
      {"a count of zero", body(1, {1000, 1, 0, 1, 0, 0, 0, Zigzag(5)})},
      {"more frames than bytes", body(1, {0, 1, 0, 1000000, 0, 0, 0})},
      {"a varint of eleven bytes",
       QByteArray("\x01\x00\x01\x00\x01\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01\x00\x00", 18)},
      {"a tenth byte above one",
       QByteArray("\x01\x00\x01\x00\x01\x80\x80\x80\x80\x80\x80\x80\x80\x80\x02\x00\x00", 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryBlock back;
    back.regs = {1};
    EXPECT_FALSE(DecodeHistoryBlock(c.bytes, back)) << c.bytes.toHex().toStdString();
    EXPECT_TRUE(back.regs.empty() && back.frames.empty());
  }
  // The same shapes with honest numbers decode: the checks above are no
  // stricter than the blocks the writer makes.
  HistoryBlock ok;
  ASSERT_TRUE(DecodeHistoryBlock(body(1, {1000, 1, 0, 1, 0, 0, 2, Zigzag(5), 3, 6}), ok));
  EXPECT_EQ(ok.frames.at(0).cells.at(0), (HistoryAggregate{5, 8, 16, 2}));
}

// A packed block whose size prefix claims more than zlib can make of its
// bytes is refused before anything is allocated: the old reading took the
// prefix at its word and asked for 2.7 GB.
TEST(HistoryBlocks, PackedSizeBeyondWhatTheBytesCanHoldIsRefused) {
  HistoryBlock b = rawBlock({0x7000});
  for (int i = 0; i < 2000; ++i) b.frames.push_back(rawFrame(1765700000000 + i * 1000, {500}));
  const QByteArray packed = EncodeHistoryBlock(b);
  ASSERT_EQ(packed[0], '\x02');
  HistoryBlock back;
  ASSERT_TRUE(DecodeHistoryBlock(packed, back));
  struct Case {
    const char* what;
    uint32_t claimed;
    bool taken;
  };
  const auto realSize = static_cast<uint32_t>(qFromBigEndian<quint32>(packed.constData() + 1));
  const Case cases[] = {
      {"2.7 GB", 0xA0000000u, false},
      {"just past zlib's limit", static_cast<uint32_t>((packed.size() - 5) * 1032 + 1), false},
      {"zero", 0, false},
      {"a little more than it is", realSize + 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray lying = packed;
    qToBigEndian<quint32>(c.claimed, lying.data() + 1);
    EXPECT_EQ(DecodeHistoryBlock(lying, back), c.taken);
  }
}

// A recent batch's bytes: all of a row or nothing, and numbers that do not
// fit a sample are refused rather than cut.
TEST(HistorySamples, DamagedRowsAddNothing) {
  const std::vector<HistorySample> good = {{1765700000000, 1, 3, 0x7000, -5}, {1765700001000, 2, 3, 0xFFFF, 70000}};
  std::vector<HistorySample> out;
  ASSERT_TRUE(DecodeHistorySamples(EncodeHistorySamples(good), out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].raw, 70000);
  EXPECT_EQ(out[1].reg, 0xFFFF);
  const auto row = [](std::initializer_list<uint64_t> varints) {
    QByteArray out;
    for (const uint64_t v : varints) PutVarint(out, v);
    return out;
  };
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"a time that overflows", row({2, Zigzag(INT64_MAX), 2, 2, 0, 0, Zigzag(INT64_MAX), 2, 2, 0, 0})},
      {"a time before 1970", row({1, Zigzag(-1), 2, 2, 0, 0})},
      {"a register past 16 bits", row({1, 0, 2, 2, 0x10000, 0})},
      {"a value past 32 bits", row({1, 0, 2, 2, 0, Zigzag(int64_t{1} << 31)})},
      {"a line past int", row({1, 0, Zigzag(int64_t{1} << 40), 2, 0, 0})},
      {"more samples than bytes", row({1000, 0, 2, 2, 0, 0})},
      {"the second sample cut", EncodeHistorySamples(good).chopped(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HistorySample> into = good;
    EXPECT_FALSE(DecodeHistorySamples(c.bytes, into));
    EXPECT_EQ(into.size(), good.size());
  }
}

}  // namespace
