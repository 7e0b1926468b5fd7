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
      const int64_t delta = t - prevTime;
      PutVarint(body, Zigzag(delta - prevDelta));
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
      PutVarint(body, Zigzag(a.min - prev[col]));
      prev[col] = a.min;
      if (!raw && a.count > 1) {
        PutVarint(body, static_cast<uint64_t>(a.max - a.min));
        PutVarint(body, static_cast<uint64_t>(a.sum - a.min * a.count));
      }
    }
  }
  QByteArray packed = qCompress(body, 6);
  if (packed.size() + 1 < body.size() + 1) return packed.prepend(kPacked);
  return body.prepend(kPlain);
}

bool DecodeHistoryBlock(const QByteArray& bytes, HistoryBlock& block) {
  block = HistoryBlock{};
  if (bytes.isEmpty()) return false;
  QByteArray body;
  if (bytes[0] == kPacked) {
    body = qUncompress(reinterpret_cast<const uchar*>(bytes.constData() + 1), bytes.size() - 1);
    if (body.isEmpty()) return false;
  } else if (bytes[0] == kPlain) {
    body = bytes.mid(1);
  } else {
    return false;
  }
  const char* p = body.constData();
  const char* end = p + body.size();
  uint64_t v = 0;
  if (!GetVarint(p, end, v) || v > uint64_t{1} << 40) return false;
  block.stepMs = static_cast<int64_t>(v);
  const bool raw = block.stepMs == 0;
  const int64_t unit = raw ? 1 : block.stepMs;
  if (!GetVarint(p, end, v) || v > HistoryBlock::kMaxRegisters) return false;
  block.regs.resize(v);
  for (uint16_t& r : block.regs) {
    if (!GetVarint(p, end, v) || v > 0xFFFF) return false;
    r = static_cast<uint16_t>(v);
  }
  uint64_t frames = 0;
  if (!GetVarint(p, end, frames) || frames > kMaxFrames) return false;
  block.frames.reserve(frames);
  std::vector<int64_t> prev(block.regs.size(), 0);
  const uint64_t all = allOf(block.regs.size());
  uint64_t prevMask = all;
  int64_t prevTime = 0, prevDelta = 0;
  for (uint64_t i = 0; i < frames; ++i) {
    HistoryFrame f;
    if (!GetVarint(p, end, v)) return false;
    int64_t t = 0;
    if (i == 0) {
      t = Unzigzag(v);
    } else {
      prevDelta += Unzigzag(v);
      t = prevTime + prevDelta;
    }
    prevTime = t;
    f.ms = t * unit;
    if (!GetVarint(p, end, v)) return false;
    f.present = v == 0 ? prevMask : v - 1;
    if (f.present & ~all) return false;
    prevMask = f.present;
    f.cells.reserve(static_cast<size_t>(std::popcount(f.present)));
    for (size_t col = 0; col < block.regs.size(); ++col) {
      if (!(f.present >> col & 1)) continue;
      HistoryAggregate a;
      a.count = 1;
      if (!raw) {
        if (!GetVarint(p, end, v) || v == 0) return false;
        a.count = static_cast<int64_t>(v);
      }
      if (!GetVarint(p, end, v)) return false;
      a.min = prev[col] + Unzigzag(v);
      prev[col] = a.min;
      a.max = a.min;
      a.sum = a.min * a.count;
      if (!raw && a.count > 1) {
        if (!GetVarint(p, end, v)) return false;
        a.max = a.min + static_cast<int64_t>(v);
        if (!GetVarint(p, end, v)) return false;
        a.sum = a.min * a.count + static_cast<int64_t>(v);
      }
      f.cells.push_back(a);
    }
    block.frames.push_back(std::move(f));
  }
  return p == end;
}

}  // namespace kelvara
