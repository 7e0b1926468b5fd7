// Reading every parameter on the virtual line with the timing of a real
// one: the link with fast send must take every block, none lost; the time
// beside the line's limit for the same blocks is printed and recorded, not
// asserted (the machines are shared). The polling rates themselves are
// measured by bench/throughput_bench.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/SerialPortQt.h"
#include "sim/SimLine.h"
#include "support/drivesim_process.h"
#include "support/line_limit.h"

using namespace kelvara;
using kelvara::test::DriveSim;

namespace {

using kelvara::test::Block;

// The blocks a read of every parameter of the type asks for: consecutive
// registers, at most `maxLen` a block, as the parameter list reads them.
std::vector<Block> everyParameter(const QString& type, int maxLen) {
  MessageList messages;
  ParamDatabase db(QStringLiteral(KELVARA_SHIPPED_DB), messages);
  CommLayer comm;
  TDeviceClass drive(comm, QStringLiteral("bench"), QStringLiteral("01"));
  drive.setsType(type);
  db.LoadParamList(drive);
  std::vector<Block> blocks;
  for (size_t i = 0; i < drive.vL.size();) {
    const uint16_t reg = drive.vL[i].a;
    const int n = drive.getSendLen(maxLen, reg);
    if (n <= 0) break;
    blocks.push_back({reg, n});
    i += static_cast<size_t>(n);
  }
  return blocks;
}

// Seconds the link takes with fast send, each block queued as the one
// before it is answered; -1 when a block was lost.
double linkSeconds(const QString& path, int baud, const std::vector<Block>& blocks) {
  CommLayer comm(std::make_unique<SerialPortQt>());
  SerialSettings s;
  s.portName = path;
  s.baudRate = baud;
  if (!comm.port()->open(s)) return -1;
  TDevList link(comm);
  link.setSendMs(500);
  link.setFaseSend(true);
  size_t next = 0, answered = 0;
  bool lost = false;
  const auto queueNext = [&] {
    if (next < blocks.size()) comm.QueueCommand(1, 0x03, blocks[next].reg, blocks[next].count, 0), ++next;
  };
  link.OnTrace = [&](TraceKind kind, const uint8_t*, int) {
    if (kind == TraceKind::Frame) ++answered;
    if (kind == TraceKind::Timeout || kind == TraceKind::Exception || kind == TraceKind::CrcError) lost = true;
    queueNext();
  };
  QElapsedTimer t;
  t.start();
  queueNext();
  link.sendCmd();  // at once, as the line is idle
  while (answered < blocks.size() && !lost && t.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  link.OnTrace = nullptr;
  return lost || answered < blocks.size() ? -1 : static_cast<double>(t.nsecsElapsed()) / 1e9;
}

}  // namespace

// Every parameter of a V7111 drive (about 200 in blocks of at most 12) over
// the emulated 9600-baud line: the link with fast send against the line's
// limit for the same blocks.
TEST(Throughput, ReadEveryParameter) {
  const std::vector<Block> blocks = everyParameter(QStringLiteral("V7111"), 12);
  ASSERT_GT(blocks.size(), 10u);
  int registers = 0;
  for (const Block& b : blocks) registers += b.count;
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--line-timing"),
                QStringLiteral("--baud"), QStringLiteral("9600")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  const double limit = test::BackToBackSeconds(sim.path, blocks);
  const double link = linkSeconds(sim.path, 9600, blocks);
  ASSERT_GT(limit, 0) << "the line did not answer a back-to-back client";
  ASSERT_GT(link, 0) << "the link lost a block";
  // The same from the line's own timing: both frames, the gaps, the drive's
  // turnaround; the back-to-back client above is this plus the machine's own latency.
  sim::SimLine line(nullptr);
  line.timing.baud = 9600;
  double ideal = 0;
  for (const Block& b : blocks) ideal += (line.idealExchangeMs(8, 5 + 2 * b.count) + line.timing.turnaroundMs) / 1000.0;
  std::printf(
      "read every parameter, V7111, 9600 baud: %d registers in %zu blocks; line limit %.2f s (timing alone "
      "%.2f s), link with fast send %.2f s = %.1f%% of the limit\n",
      registers, blocks.size(), limit, ideal, link, 100.0 * limit / link);
  RecordProperty("read_all_ratio_9600", QString::number(limit / link, 'f', 3).toStdString());
}
