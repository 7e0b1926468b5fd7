// The history file's stored bytes as its readers take them: a block of the
// `blocks` table and a batch of the `recent` table, from a damaged or
// hostile file. The input is the column's bytes, tried as both. Checked: a
// block that decodes keeps every promise of the decoder (times ascending
// within range, a cell a present register, aggregates whose sum lies
// between count × min and count × max) and encodes back to the same block;
// a refused one comes back empty; a batch decodes whole or adds nothing,
// and the blocks made of its samples read back exactly. Memory and
// undefined behaviour are the sanitizers' to catch.
#include <bit>

#include "FuzzSupport.h"
#include "history/HistoryBlocks.h"
#include "history/HistoryStore.h"

using namespace kelvara;

namespace {

void checkBlock(const HistoryBlock& b) {
  FUZZ_CHECK(b.regs.size() <= static_cast<size_t>(HistoryBlock::kMaxRegisters), "%zu registers", b.regs.size());
  int64_t before = -1;
  for (const HistoryFrame& f : b.frames) {
    FUZZ_CHECK(f.ms > before && f.ms <= kHistoryLatestMs, "time %lld after %lld", static_cast<long long>(f.ms),
               static_cast<long long>(before));
    before = f.ms;
    FUZZ_CHECK(f.cells.size() == static_cast<size_t>(std::popcount(f.present)), "%zu cells for mask %llx",
               f.cells.size(), static_cast<unsigned long long>(f.present));
    for (const HistoryAggregate& a : f.cells) {
      FUZZ_CHECK(a.count >= 1 && a.min <= a.max, "count %lld, min %lld, max %lld", static_cast<long long>(a.count),
                 static_cast<long long>(a.min), static_cast<long long>(a.max));
      const __int128 least = static_cast<__int128>(a.min) * a.count, most = static_cast<__int128>(a.max) * a.count;
      FUZZ_CHECK(a.sum >= least && a.sum <= most, "sum %lld out of its bounds", static_cast<long long>(a.sum));
      if (b.stepMs == 0) FUZZ_CHECK(a.count == 1 && a.sum == a.min, "a raw sample that is an aggregate");
    }
  }
}

void roundTrip(const HistoryBlock& b, const char* what) {
  HistoryBlock back;
  FUZZ_CHECK(DecodeHistoryBlock(EncodeHistoryBlock(b), back), "%s does not read back", what);
  FUZZ_CHECK(back.stepMs == b.stepMs && back.regs == b.regs && back.frames == b.frames, "%s reads back otherwise",
             what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  HistoryBlock block;
  block.regs = {1, 2};
  if (DecodeHistoryBlock(bytes, block)) {
    checkBlock(block);
    roundTrip(block, "a decoded block");
    // The roll-up's coarser steps of it: defined whatever the numbers, and
    // their frames still ascend.
    for (const int64_t step : {HistoryLimits::kSecondMs, HistoryLimits::kMinuteMs}) {
      const HistoryBlock coarser = AggregateHistoryBlock(block, step);
      int64_t before = -1;
      for (const HistoryFrame& f : coarser.frames) {
        FUZZ_CHECK(f.ms > before && f.ms % step == 0, "step %lld badly aligned", static_cast<long long>(f.ms));
        before = f.ms;
      }
      HistoryBlock back;
      DecodeHistoryBlock(EncodeHistoryBlock(coarser), back);
    }
  } else {
    FUZZ_CHECK(block.regs.empty() && block.frames.empty() && block.stepMs == 0, "a refused block left values");
  }

  const std::vector<HistorySample> earlier = {{1765700000000, 1, 1, 0x7000, 5}};
  std::vector<HistorySample> samples = earlier;
  if (DecodeHistorySamples(bytes, samples)) {
    std::vector<HistorySample> again;
    const std::vector<HistorySample> decoded(samples.begin() + 1, samples.end());
    FUZZ_CHECK(DecodeHistorySamples(EncodeHistorySamples(decoded), again) && again.size() == decoded.size(),
               "a decoded batch does not read back");
    // What the packing makes of them: blocks that read back exactly.
    for (const int64_t step : {int64_t{0}, HistoryLimits::kMinuteMs})
      for (const HistoryBlock& b : HistoryBlocksOf(decoded, step)) roundTrip(b, "a block of decoded samples");
  } else {
    FUZZ_CHECK(samples.size() == earlier.size(), "a refused batch added %zu samples", samples.size() - 1);
  }
  return 0;
}
