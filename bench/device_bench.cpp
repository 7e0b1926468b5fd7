// Value list hot paths: storing a read answer and walking consecutive
// registers, on a list of 2000 entries.
#include <benchmark/benchmark.h>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"

using namespace kelvara;

namespace {

void fill(TDeviceClass& d, int n) {
  d.vL.clear();
  for (int i = 0; i < n; ++i) {
    TValRec r;
    r.a = static_cast<uint16_t>(0xF000 + i);
    d.vL.push_back(r);
  }
}

}  // namespace

// A 12-register read answer stored by RecePro in the middle of the list.
static void BM_Store12RegisterAnswer(benchmark::State& state) {
  CommLayer comm;
  TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
  fill(d, 2000);
  auto& rb = comm.recvBuf;
  rb[0] = 1;
  rb[1] = 3;
  rb[2] = 24;
  for (int i = 0; i < 24; ++i) rb[3 + i] = static_cast<uint8_t>(i);
  rb[CommLayer::kLastFrameLength] = 29;
  uint16_t start = 0xF000 + 1000;
  for (auto _ : state) {
    d.RecePro(start);
    start = static_cast<uint16_t>(start == 0xF000 + 1000 ? 0xF000 + 500 : 0xF000 + 1000);  // defeat the cursor
  }
  state.counters["ns_per_register"] = benchmark::Counter(static_cast<double>(state.iterations()) * 12,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Store12RegisterAnswer);

// 2000 lookups of consecutive registers, as a grid refresh does.
static void BM_Lookup2000Consecutive(benchmark::State& state) {
  CommLayer comm;
  TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
  fill(d, 2000);
  for (auto _ : state) {
    for (uint16_t a = 0xF000; a < 0xF000 + 2000; ++a) benchmark::DoNotOptimize(d.getvLVal(a));
  }
  state.counters["ns_per_lookup"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2000,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Lookup2000Consecutive);

// The same lookups in a scattered order: one binary search each.
static void BM_Lookup2000Scattered(benchmark::State& state) {
  CommLayer comm;
  TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
  fill(d, 2000);
  for (auto _ : state) {
    for (uint32_t i = 0; i < 2000; ++i)
      benchmark::DoNotOptimize(d.getvLVal(static_cast<uint16_t>(0xF000 + (i * 7919u) % 2000u)));
  }
  state.counters["ns_per_lookup"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2000,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Lookup2000Scattered);

BENCHMARK_MAIN();
