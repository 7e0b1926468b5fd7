// Link hot paths: the CRC and one read response from first byte to dispatch.
#include "link/Crc16.h"
#include "link/DevListClass.h"
#include "link/MemorySerialPort.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace kelvara;

static void BM_Crc256(benchmark::State& state) {
  uint8_t frame[256];
  for (int i = 0; i < 256; ++i) frame[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) benchmark::DoNotOptimize(Crc16(frame, sizeof frame));
  state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Crc256);

// A 12-register read answer (29 bytes) delivered in one piece, assembled,
// CRC-checked, matched to its request and dispatched.
static void BM_Assemble29ByteResponse(benchmark::State& state) {
  auto port = std::make_unique<MemorySerialPort>();
  MemorySerialPort* p = port.get();
  CommLayer comm(std::move(port));
  p->open({});
  TDevList link(comm);
  link.setTimeEnable(false);
  comm.QueueCommand(1, 3, 0x7000, 12, 89);
  comm.BuildFrame(comm.cyclicQueue.front());

  uint8_t answer[29] = {0x01, 0x03, 24};
  for (int i = 0; i < 24; ++i) answer[3 + i] = static_cast<uint8_t>(i);
  const uint16_t crc = Crc16(answer, 27);
  answer[27] = crc & 0xFF;
  answer[28] = crc >> 8;
  for (auto _ : state) {
    comm.recvBuf[CommLayer::kAwaitingFlag] = 1;
    link.ReceiveData(answer, sizeof answer);
  }
  if (comm.counters.goodFrame == 0) state.SkipWithError("answer was not taken");
}
BENCHMARK(BM_Assemble29ByteResponse);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
