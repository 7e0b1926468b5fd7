// The compact form in which the history keeps a drive's samples: one block
// holds a stretch of one drive's monitored values. The values one answer
// brought share one time; times are kept as the change of the step between
// samples (a steady polling round costs a byte) and each value as its
// change from the value before (a quiet value costs a byte), all as
// variable-length integers. An aggregate block keeps per step the count,
// minimum, maximum and sum of a value's raw numbers, so that its mean is
// exact and steps merge without loss.
#pragma once

#include <QByteArray>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace kelvara {

// One value's samples of a step (a raw sample: count 1, min == max == sum).
struct HistoryAggregate {
  int64_t min = 0;
  int64_t max = 0;
  int64_t sum = 0;
  int64_t count = 0;

  void add(int64_t raw) { merge({raw, raw, raw, 1}); }
  // Sums and counts stop at the ends of their range rather than wrap: a
  // year of steps of a damaged file must still give a number, never
  // undefined behaviour.
  void merge(const HistoryAggregate& other) {
    if (other.count == 0) return;
    if (count == 0) {
      *this = other;
      return;
    }
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    sum = SaturatingAdd(sum, other.sum);
    count = SaturatingAdd(count, other.count);
  }
  static int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? INT64_MAX : INT64_MIN;
  }
  friend bool operator==(const HistoryAggregate&, const HistoryAggregate&) = default;
};

// The values of one time: those of the block's registers it holds.
struct HistoryFrame {
  int64_t ms = 0;                       // the sample's time, or its step's start
  uint64_t present = 0;                 // bit i: the block's register i has a value
  std::vector<HistoryAggregate> cells;  // one per present register, in register order

  friend bool operator==(const HistoryFrame&, const HistoryFrame&) = default;
};

struct HistoryBlock {
  static constexpr int kMaxRegisters = 64;

  int64_t stepMs = 0;                // 0: raw samples
  std::vector<uint16_t> regs;        // at most kMaxRegisters, each once
  std::vector<HistoryFrame> frames;  // oldest first; a time at most once

  int64_t firstMs() const { return frames.empty() ? 0 : frames.front().ms; }
  int64_t lastMs() const { return frames.empty() ? 0 : frames.back().ms; }
  // The column of `reg`, or -1.
  int column(uint16_t reg) const;
  // The value of column `col` in `frame`, or null when it has none.
  static const HistoryAggregate* cell(const HistoryFrame& frame, int col);
};

// Times a block may hold: from 1970 to the end of the year 9999. Anything
// else is a damaged file, and keeping times in this range keeps every sum
// of a time and a step far from the ends of int64_t.
constexpr int64_t kHistoryLatestMs = 253402300799999;
// Most bytes a packed block may unpack to: zlib's own limit is about 1032
// times its input, and no block the writer makes comes near 64 MiB. A block
// whose size prefix claims more is refused before anything is allocated.
constexpr int64_t kHistoryMaxInflateRatio = 1032;
constexpr int64_t kHistoryMaxBlockBody = int64_t{64} * 1024 * 1024;

// The block as bytes; steps of an aggregate block must be multiples of its
// step, and frames must be ascending.
QByteArray EncodeHistoryBlock(const HistoryBlock& block);
// False for bytes that are no block (damaged or of a later program). Total
// on any input: no arithmetic overflows, and memory at most a small
// multiple of the unpacked size, itself capped as above. A block that
// decodes has frames strictly ascending within [0, kHistoryLatestMs], one
// cell a present register, and aggregates with count >= 1, min <= max and
// min * count <= sum <= max * count.
bool DecodeHistoryBlock(const QByteArray& bytes, HistoryBlock& block);

// Variable-length integers (7 bits a byte, low first) and the zigzag form
// of signed ones; shared with the batch form of the writer.
void PutVarint(QByteArray& out, uint64_t v);
// False when the bytes end first or the number does not fit 64 bits.
bool GetVarint(const char*& p, const char* end, uint64_t& v);
inline uint64_t Zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
inline int64_t Unzigzag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

}  // namespace kelvara
