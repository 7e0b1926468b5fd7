#include "history/HistoryBlocks.h"

#include <algorithm>
#include <bit>

namespace kelvara {

namespace {

constexpr char kPlain = 1;
constexpr char kPacked = 2;  // the plain form through zlib, when that is smaller
// Frames and registers a block may claim: far above what the writer makes,
// so a damaged count cannot make the decoder reserve the memory it names.
constexpr uint64_t kMaxFrames = 1u << 22;

// Most a stored value may be from zero: any two such values are apart by
// less than int64_t can hold, so the encoder's differences never wrap.
constexpr int64_t kMaxValue = int64_t{1} << 62;

// Differences in the encoder wrap rather than overflow: whatever a caller
// hands over, encoding is defined; the decoder refuses what does not fit.
int64_t minus(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

uint64_t allOf(size_t n) {
  return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

}  // namespace

void PutVarint(QByteArray& out, uint64_t v) {
  while (v >= 0x80) {
    out.append(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.append(static_cast<char>(v));
}

bool GetVarint(const char*& p, const char* end, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    const auto b = static_cast<uint8_t>(*p++);
    // The tenth byte holds the 64th bit only; more is no 64-bit number.
    if (shift == 63 && b > 1) return false;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

int HistoryBlock::column(uint16_t reg) const {
  const auto it = std::find(regs.begin(), regs.end(), reg);
  return it == regs.end() ? -1 : static_cast<int>(it - regs.begin());
}

const HistoryAggregate* HistoryBlock::cell(const HistoryFrame& frame, int col) {
  if (col < 0 || !(frame.present >> col & 1)) return nullptr;
  // The cells hold the present columns only: count those before it.
  const uint64_t before = col == 0 ? 0 : frame.present & allOf(static_cast<size_t>(col));
  const auto index = static_cast<size_t>(std::popcount(before));
  return index < frame.cells.size() ? &frame.cells[index] : nullptr;
}

QByteArray EncodeHistoryBlock(const HistoryBlock& block) {
  QByteArray body;
  const size_t roughly = 16 + block.frames.size() * (2 + block.regs.size() * 2);
  body.reserve(static_cast<qsizetype>(roughly));
  const bool raw = block.stepMs == 0;
  const int64_t unit = raw ? 1 : block.stepMs;
  PutVarint(body, static_cast<uint64_t>(block.stepMs));
  PutVarint(body, block.regs.size());
  for (const uint16_t r : block.regs) PutVarint(body, r);
  PutVarint(body, block.frames.size());
  std::vector<int64_t> prev(block.regs.size(), 0);
  uint64_t prevMask = allOf(block.regs.size());
  int64_t prevTime = 0, prevDelta = 0;
  bool first = true;
  for (const HistoryFrame& f : block.frames) {
    const int64_t t = f.ms / unit;
    if (first) {
      PutVarint(body, Zigzag(t));
    } else {
      const int64_t delta = minus(t, prevTime);
      PutVarint(body, Zigzag(minus(delta, prevDelta)));
      prevDelta = delta;
    }
    prevTime = t;
    first = false;
    PutVarint(body, f.present == prevMask ? 0 : f.present + 1);
    prevMask = f.present;
    size_t k = 0;
    for (size_t col = 0; col < block.regs.size(); ++col) {
      if (!(f.present >> col & 1)) continue;
      const HistoryAggregate& a = f.cells[k++];
      if (!raw) PutVarint(body, static_cast<uint64_t>(a.count));
      PutVarint(body, Zigzag(minus(a.min, prev[col])));
      prev[col] = a.min;
      if (!raw && a.count > 1) {
        PutVarint(body, static_cast<uint64_t>(minus(a.max, a.min)));
        PutVarint(body, static_cast<uint64_t>(a.sum) - static_cast<uint64_t>(a.min) * static_cast<uint64_t>(a.count));
      }
    }
  }
  QByteArray packed = qCompress(body, 6);
  if (packed.size() + 1 < body.size() + 1) return packed.prepend(kPacked);
  return body.prepend(kPlain);
}

namespace {

// The body of a packed block, or empty when its size prefix is a lie that
// would make qUncompress allocate more than the block can hold.
QByteArray unpacked(const QByteArray& bytes) {
  const qsizetype packedSize = bytes.size() - 1;
  if (packedSize < 5) return {};
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + 1);
  // qUncompress's own prefix: the unpacked size, 4 bytes big-endian.
  const int64_t claimed =
      (int64_t{p[0]} << 24) | (int64_t{p[1]} << 16) | (int64_t{p[2]} << 8) | static_cast<int64_t>(p[3]);
  const int64_t most = std::min<int64_t>(kHistoryMaxBlockBody, int64_t{packedSize - 4} * kHistoryMaxInflateRatio);
  if (claimed == 0 || claimed > most) return {};
  return qUncompress(p, packedSize);
}

bool timeFits(int64_t ms) {
  return ms >= 0 && ms <= kHistoryLatestMs;
}

}  // namespace

bool DecodeHistoryBlock(const QByteArray& bytes, HistoryBlock& block) {
  block = HistoryBlock{};
  const auto refuse = [&block] {
    block = HistoryBlock{};
    return false;
  };
  if (bytes.isEmpty()) return false;
  QByteArray body;
  if (bytes[0] == kPacked) {
    body = unpacked(bytes);
    if (body.isEmpty()) return false;
  } else if (bytes[0] == kPlain) {
    body = bytes.mid(1);
  } else {
    return false;
  }
  const char* p = body.constData();
  const char* end = p + body.size();
  uint64_t v = 0;
  if (!GetVarint(p, end, v) || v > static_cast<uint64_t>(kHistoryLatestMs)) return refuse();
  block.stepMs = static_cast<int64_t>(v);
  const bool raw = block.stepMs == 0;
  const int64_t unit = raw ? 1 : block.stepMs;
  if (!GetVarint(p, end, v) || v > HistoryBlock::kMaxRegisters) return refuse();
  block.regs.resize(v);
  for (uint16_t& r : block.regs) {
    if (!GetVarint(p, end, v) || v > 0xFFFF) return refuse();
    r = static_cast<uint16_t>(v);
  }
  uint64_t frames = 0;
  // Every frame takes at least two bytes: the claim cannot reserve more
  // than the body's own size in frames.
  if (!GetVarint(p, end, frames) || frames > kMaxFrames || frames > static_cast<uint64_t>(end - p) / 2) return refuse();
  block.frames.reserve(frames);
  std::vector<int64_t> prev(block.regs.size(), 0);
  const uint64_t all = allOf(block.regs.size());
  uint64_t prevMask = all;
  int64_t prevTime = 0, prevDelta = 0;
  for (uint64_t i = 0; i < frames; ++i) {
    HistoryFrame f;
    if (!GetVarint(p, end, v)) return refuse();
    int64_t t = 0;
    // Times stay within [0, kHistoryLatestMs] and ascend, so every step
    // below is checked before it could leave the range of int64_t.
    if (i == 0) {
      t = Unzigzag(v);
    } else {
      if (__builtin_add_overflow(prevDelta, Unzigzag(v), &prevDelta) || prevDelta <= 0 ||
          __builtin_add_overflow(prevTime, prevDelta, &t))
        return refuse();
    }
    if (!timeFits(t)) return refuse();
    prevTime = t;
    if (__builtin_mul_overflow(t, unit, &f.ms) || !timeFits(f.ms)) return refuse();
    if (!GetVarint(p, end, v)) return refuse();
    f.present = v == 0 ? prevMask : v - 1;
    if (f.present & ~all) return refuse();
    prevMask = f.present;
    f.cells.reserve(static_cast<size_t>(std::popcount(f.present)));
    for (size_t col = 0; col < block.regs.size(); ++col) {
      if (!(f.present >> col & 1)) continue;
      HistoryAggregate a;
      a.count = 1;
      if (!raw) {
        if (!GetVarint(p, end, v) || v == 0 || v > static_cast<uint64_t>(INT64_MAX)) return refuse();
        a.count = static_cast<int64_t>(v);
      }
      if (!GetVarint(p, end, v) || __builtin_add_overflow(prev[col], Unzigzag(v), &a.min) || a.min > kMaxValue ||
          a.min < -kMaxValue)
        return refuse();
      prev[col] = a.min;
      a.max = a.min;
      if (__builtin_mul_overflow(a.min, a.count, &a.sum)) return refuse();
      if (!raw && a.count > 1) {
        const int64_t least = a.sum;
        if (!GetVarint(p, end, v) || v > static_cast<uint64_t>(INT64_MAX) ||
            __builtin_add_overflow(a.min, static_cast<int64_t>(v), &a.max) || a.max > kMaxValue)
          return refuse();
        if (!GetVarint(p, end, v) || v > static_cast<uint64_t>(INT64_MAX) ||
            __builtin_add_overflow(least, static_cast<int64_t>(v), &a.sum))
          return refuse();
        // The mean lies between the least and the greatest sample.
        int64_t most = 0;
        if (!__builtin_mul_overflow(a.max, a.count, &most) && a.sum > most) return refuse();
      }
      f.cells.push_back(a);
    }
    block.frames.push_back(std::move(f));
  }
  if (p != end) return refuse();
  return true;
}

}  // namespace kelvara
