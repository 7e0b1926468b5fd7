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
  // Two answers alternating, so that the cursor is defeated.
  LinkAnswer answers[2];
  const uint16_t starts[2] = {0xF000 + 1000, 0xF000 + 500};
  for (int k = 0; k < 2; ++k) {
    const uint8_t request[] = {0x03, static_cast<uint8_t>(starts[k] >> 8), static_cast<uint8_t>(starts[k]), 0, 12};
    DecodeRequest(1, request, 5, answers[k].request);
    answers[k].request.what = InFlight::Command;
    std::vector<uint8_t> frame{1, 3, 24};
    for (int i = 0; i < 24; ++i) frame.push_back(static_cast<uint8_t>(i));
    DecodeAnswer(1, frame.data() + 1, static_cast<int>(frame.size()) - 1, frame, answers[k]);
  }
  int k = 0;
  for (auto _ : state) {
    d.RecePro(answers[k]);
    k ^= 1;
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
