// The oscilloscope's data work: one scrolling refresh tick at the widest
// zoom, and wave files of a full wrapped ring saved and opened.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "scope/WaveFile.h"
#include "scope/WaveView.h"

using namespace kelvara;

namespace {

constexpr std::array<bool, kScopeChannels> kAll{true, true, true, true};

// A recording that has wrapped: 170000 + 1234 samples on every channel.
std::unique_ptr<SampleRing> wrappedRing() {
  auto ring = std::make_unique<SampleRing>();
  ring->startRecording(0);
  for (int k = 0; k < kRingSamples + 1234; ++k) {
    const auto v = static_cast<uint16_t>(k * 7);
    ring->record(kAll, {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v ^ 0x8000), 17779});
  }
  ring->interval = 30.0f;
  return ring;
}

std::vector<TOsc_Rec> definitions() {
  std::vector<TOsc_Rec> defs(4);
  defs[0].dot = 2;
  defs[1].dot = 1;
  defs[1].scale = 10;
  defs[2].dot = 91;
  defs[3].dot = 0;
  return defs;
}

ScopeChannels allShown() {
  ScopeChannels c;
  c.defIndex = {0, 1, 2, 3};
  return c;
}

}  // namespace

// What the window hands to the chart on one tick while scrolling: the plan,
// then four curves of 5000 points rewritten from s.
static void BM_ScrollingRefreshTick(benchmark::State& state) {
  auto ring = wrappedRing();
  ring->N = 5000;
  const std::vector<TOsc_Rec> defs = definitions();
  std::vector<double> y[kScopeChannels];
  for (auto _ : state) {
    ring->record(kAll, {1, 2, 3, 4});  // a new sample since the last tick
    const RefreshMode mode = ring->planRefresh();
    for (int ch = 0; ch < kScopeChannels; ++ch) FillCurve(*ring, mode, ch, defs[ch], y[ch]);
    benchmark::DoNotOptimize(y[3].data());
  }
  if (y[0].size() != 5000) state.SkipWithError("not a full rewrite");
  state.SetItemsProcessed(state.iterations() * kScopeChannels * 5000);
}
BENCHMARK(BM_ScrollingRefreshTick)->Unit(benchmark::kMicrosecond);

static void BM_SaveWaveFullRing(benchmark::State& state) {
  auto ring = wrappedRing();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("wave.dll"));
  for (auto _ : state) {
    if (!WriteWaveFile(path, *ring, allShown())) state.SkipWithError("not written");
  }
  state.SetBytesProcessed(state.iterations() * (72 + 4 * kRingSamples * 2));
}
BENCHMARK(BM_SaveWaveFullRing)->Unit(benchmark::kMillisecond);

static void BM_OpenWaveFullRing(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("wave.dll"));
  if (!WriteWaveFile(path, *wrappedRing(), allShown())) state.SkipWithError("not written");
  auto ring = std::make_unique<SampleRing>();
  for (auto _ : state) {
    ScopeChannels channels;
    WaveFileInfo info;
    if (!ReadWaveFile(path, 4, *ring, channels, info)) state.SkipWithError("not read");
  }
  state.SetBytesProcessed(state.iterations() * (72 + 4 * kRingSamples * 2));
}
BENCHMARK(BM_OpenWaveFullRing)->Unit(benchmark::kMillisecond);

// The CSV export of a full ring: 170000 lines of four values. Arg 0: the
// ring above, where three channels run through all 65536 values (the worst
// case: every text formatted); arg 1: drive-like curves of a few thousand
// distinct values.
static void BM_ExportCsvFullRing(benchmark::State& state) {
  auto ring = wrappedRing();
  if (state.range(0) == 1) {
    for (int k = 0; k < kRingSamples; ++k) {
      const auto v = static_cast<uint16_t>(5000 + 2000 * std::sin(k / 500.0));
      ring->record(kAll, {v, static_cast<uint16_t>(v / 2), static_cast<uint16_t>(v - 5000), 17779});
    }
  }
  const std::vector<TOsc_Rec> defs = definitions();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("wave.csv"));
  for (auto _ : state) {
    if (!WriteScopeCsv(path, *ring, allShown(), defs)) state.SkipWithError("not written");
  }
}
BENCHMARK(BM_ExportCsvFullRing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
