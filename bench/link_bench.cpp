// Link hot paths: the CRC and one poll exchange from request to dispatch.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <vector>

#include "link/Crc16.h"
#include "link/DevListClass.h"
#include "link/MemorySerialPort.h"

using namespace kelvara;

static void BM_Crc256(benchmark::State& state) {
  uint8_t frame[256];
  for (int i = 0; i < 256; ++i) frame[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) benchmark::DoNotOptimize(Crc16(frame, sizeof frame));
  state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Crc256);

// A 12-register poll: the request built and written, its 29-byte answer
// delivered in one piece, assembled, CRC-checked, matched to the request
// and dispatched. With range(0) noise bytes in front of the answer, which
// the link skips to find it.
static void BM_PollExchange(benchmark::State& state) {
  auto port = std::make_unique<MemorySerialPort>();
  MemorySerialPort* p = port.get();
  CommLayer comm(std::move(port));
  p->open({});
  TDevList link(comm);
  link.setTimeEnable(false);
  comm.QueueCommand(1, 3, 0x7000, 12, 89);

  const int noise = static_cast<int>(state.range(0));
  std::vector<uint8_t> answer(static_cast<size_t>(noise), 0x93);
  const size_t at = answer.size();
  answer.resize(at + 29);
  answer[at] = 0x01;
  answer[at + 1] = 0x03;
  answer[at + 2] = 24;
  for (int i = 0; i < 24; ++i) answer[at + 3 + static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  const uint16_t crc = Crc16(answer.data() + at, 27);
  answer[at + 27] = crc & 0xFF;
  answer[at + 28] = crc >> 8;
  for (auto _ : state) {
    link.sendCmd();
    link.ReceiveData(answer.data(), static_cast<uint16_t>(answer.size()));
    if (p->written.size() > 1024) p->written.clear();
  }
  if (comm.counters().goodFrame == 0) state.SkipWithError("answer was not taken");
}
BENCHMARK(BM_PollExchange)->Arg(0)->Arg(3)->Arg(40);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
