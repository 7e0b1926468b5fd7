// Read-all of the parameter list on the in-process virtual line with the
// timing of a real one, beside the line's limit for the same blocks in the
// same run: a client that sends each block the moment the previous answer
// is complete. Two drives: the demo V7111 at 9600 baud and a drive with
// 5,000 parameters at 115200 baud, each read while the installation's
// polling of the three demo drives goes on. Then the same read-all on the
// stepped clock (the link's ticks and deadlines and the drives' answers on
// one simulated clock): the link's own line time beside the line's timing
// alone, free of the machine's load. Prints ratios; asserts nothing.
//
//   build/bin/readall_bench [--slow]   (--slow also times one block a tick)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/ValueFormat.h"
#include "paramlist/ParameterList.h"
#include "sim/DriveLoader.h"
#include "sim/SimSerialPort.h"
#include "support/stepped_line.h"

using namespace kelvara;

namespace {

constexpr int kMaxLen = 12;
constexpr int kBigFirstRegister = 0xA000;  // clear of the control and monitoring registers

struct Drive {
  const char* what;
  QString type;  // of the parameter database; empty: the made-up 5,000
  int baud;
};

std::vector<sim::ParamSpec> bigParams() {
  std::vector<sim::ParamSpec> specs(5000);
  for (int k = 0; k < 5000; ++k) specs[static_cast<size_t>(k)].reg = static_cast<uint16_t>(kBigFirstRegister + k);
  return specs;
}

// The line of the three demo drives, drive 1 with `params`.
std::unique_ptr<sim::SimSerialPort> demoLine(ParamDatabase& db, const std::vector<sim::ParamSpec>& params, int baud) {
  auto port = std::make_unique<sim::SimSerialPort>(QString());
  QElapsedTimer* clock = new QElapsedTimer;  // lives as long as the bench
  clock->start();
  const auto ms = [clock] { return clock->elapsed(); };
  port->line().add(sim::MakeDrive({1, QStringLiteral("V7111")}, params, ms));
  port->line().add(sim::MakeDrive({2, QStringLiteral("MV411X")}, db, ms));
  port->line().add(sim::MakeDrive({3, QStringLiteral("RW911X")}, db, ms));
  SerialSettings s;
  s.baudRate = baud;
  port->open(s);
  return port;
}

void fillValueList(TDeviceClass& device, ParamDatabase& db, const Drive& d) {
  if (!d.type.isEmpty()) {
    device.setsType(d.type);
    db.LoadParamList(device);
    return;
  }
  for (int k = 0; k < 5000; ++k) {
    TValRec e;
    e.a = static_cast<uint16_t>(kBigFirstRegister + k);
    e.FNo = QStringLiteral("P%1").arg(k);
    device.vL.push_back(e);
  }
}

std::vector<ReadBlock> blocksOf(TDeviceClass& device) {
  std::vector<ReadBlock> blocks;
  for (size_t i = 0; i < device.vL.size();) {
    if (device.vL[i].Pro >= 16 || device.vL[i].FNo.isEmpty()) {
      ++i;
      continue;
    }
    const int n = device.getSendLen(kMaxLen, device.vL[i].a);
    if (n <= 0) break;
    blocks.push_back({device.vL[i].a, n});
    i += static_cast<size_t>(n);
  }
  return blocks;
}

// Seconds a client without pauses of its own takes for the blocks.
double lineLimit(sim::SimSerialPort& port, const std::vector<ReadBlock>& blocks) {
  CommLayer framing;  // only for the CRC of the requests
  size_t next = 0;
  int expected = 0, got = 0;
  const auto send = [&] {
    const ReadBlock& b = blocks[next++];
    CommandItem item;
    item.bytes = {
        1, 0x03, static_cast<uint8_t>(b.reg >> 8), static_cast<uint8_t>(b.reg), 0, static_cast<uint8_t>(b.count), 0};
    framing.BuildFrame(item);
    expected = 5 + 2 * b.count;
    got = 0;
    port.write(framing.builtFrame().data(), static_cast<int>(framing.builtFrame().size()));
  };
  bool done = false;
  port.onDataArrived = [&](const uint8_t*, uint16_t n) {
    got += n;
    if (got < expected) return;
    if (next < blocks.size())
      send();
    else
      done = true;
  };
  QElapsedTimer t;
  t.start();
  send();
  while (!done && t.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  port.onDataArrived = nullptr;
  return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

struct Run {
  double seconds = -1;
  int polls = 0;            // answers of the other drives during read-all
  qint64 longestGapMs = 0;  // between two of them
};

// Read-all as the window does it: ReadAll on the link, the 200 ms timer, the
// receive event, with the demo installation's polling in the cyclic queue.
Run readAll(std::unique_ptr<sim::SimSerialPort> port, ParamDatabase& db, const Drive& d, bool fast) {
  CommLayer comm(std::move(port));
  TDevList link(comm);
  link.setSendMs(d.baud >= 115200 ? 20 : 80);
  link.setFaseSend(fast);
  TDeviceClass* drive = link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("1"), QStringLiteral("01")));
  link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("2"), QStringLiteral("02")));
  link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("3"), QStringLiteral("03")));
  fillValueList(*drive, db, d);
  // The demo installation's polling lists (Lst/SysSet.dll).
  struct Poll {
    uint8_t station;
    uint16_t reg, count;
    uint8_t tag;
  };
  const Poll polls[] = {{1, 0x7000, 12, 89}, {1, 0x3000, 1, 89}, {1, 0x8000, 1, 102}, {2, 0x0000, 1, 89},
                        {2, 0x0001, 11, 89}, {3, 0x0000, 1, 89}, {3, 0x0001, 14, 89}};
  for (const Poll& p : polls) comm.QueueCommand(p.station, 0x03, p.reg, p.count, p.tag);
  // The line settles and every drive answers once before read-all starts.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

  ReadAll pacer(comm);
  Run run;
  qint64 lastPoll = 0;
  t.restart();
  link.OnReceiveEvent = [&](TDeviceClass*, uint16_t) {
    if (link.answer().request.what == InFlight::Cyclic) {
      ++run.polls;
      run.longestGapMs = std::max(run.longestGapMs, t.elapsed() - lastPoll);
      lastPoll = t.elapsed();
    }
    pacer.answered(*drive, link.answer(), kMaxLen, fast, t.elapsed());
  };
  QTimer tick;
  tick.setInterval(200);
  QObject::connect(&tick, &QTimer::timeout, [&] { pacer.tick(*drive, kMaxLen, t.elapsed()); });
  tick.start();
  pacer.tick(*drive, kMaxLen, 0);
  while (FirstUnreadIndex(*drive) != kNotFound && t.elapsed() < 600000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  run.seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
  link.OnReceiveEvent = nullptr;
  return run;
}

// The same on the stepped clock: line time in seconds.
Run steppedReadAll(ParamDatabase& db, const Drive& d, const std::vector<sim::ParamSpec>& params) {
  test::SteppedLine line;
  const auto ms = [&line] { return line.nowMs(); };
  line.port->line().add(sim::MakeDrive({1, QStringLiteral("V7111")}, params, ms));
  line.port->line().add(sim::MakeDrive({2, QStringLiteral("MV411X")}, db, ms));
  line.port->line().add(sim::MakeDrive({3, QStringLiteral("RW911X")}, db, ms));
  SerialSettings settings;
  settings.baudRate = d.baud;
  line.open(settings);
  TDevList& link = *line.link;
  CommLayer& comm = *line.comm;
  link.setSendMs(d.baud >= 115200 ? 20 : 80);
  link.setFaseSend(true);
  TDeviceClass* drive = link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("1"), QStringLiteral("01")));
  link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("2"), QStringLiteral("02")));
  link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("3"), QStringLiteral("03")));
  fillValueList(*drive, db, d);
  const struct {
    uint8_t station;
    uint16_t reg, count;
    uint8_t tag;
  } polls[] = {{1, 0x7000, 12, 89}, {1, 0x3000, 1, 89}, {1, 0x8000, 1, 102}, {2, 0x0000, 1, 89},
               {2, 0x0001, 11, 89}, {3, 0x0000, 1, 89}, {3, 0x0001, 14, 89}};
  for (const auto& p : polls) comm.QueueCommand(p.station, 0x03, p.reg, p.count, p.tag);
  line.step(1500);

  ReadAll pacer(comm);
  Run run;
  const int64_t started = line.nowMs();
  link.OnReceiveEvent = [&](TDeviceClass*, uint16_t) {
    if (link.answer().request.what == InFlight::Cyclic) ++run.polls;
    pacer.answered(*drive, link.answer(), kMaxLen, true, line.nowMs() - started);
  };
  int64_t nextTick = started;
  while (FirstUnreadIndex(*drive) != kNotFound && line.nowMs() - started < 600000) {
    // The window's 200 ms timer.
    if (line.nowMs() >= nextTick) {
      pacer.tick(*drive, kMaxLen, line.nowMs() - started);
      nextTick += 200;
    }
    line.until([&] { return FirstUnreadIndex(*drive) == kNotFound || line.nowMs() >= nextTick; }, 200);
  }
  run.seconds = static_cast<double>(line.nowMs() - started) / 1000.0;
  link.OnReceiveEvent = nullptr;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool slow = app.arguments().contains(QStringLiteral("--slow"));
  MessageList messages;
  ParamDatabase db(QStringLiteral(KELVARA_SHIPPED_DB), messages);
  if (!db.ISConnect()) {
    std::fprintf(stderr, "readall_bench: no parameter database at %s\n", KELVARA_SHIPPED_DB);
    return 1;
  }
  const Drive drives[] = {{"demo V7111 drive", QStringLiteral("V7111"), 9600},
                          {"drive with 5,000 parameters", QString(), 115200}};
  for (const Drive& d : drives) {
    const std::vector<sim::ParamSpec> params = d.type.isEmpty() ? bigParams() : sim::ParamsOfType(db, d.type);
    CommLayer scratch;
    TDeviceClass listed(scratch, QStringLiteral("x"), QStringLiteral("01"));
    fillValueList(listed, db, d);
    const std::vector<ReadBlock> blocks = blocksOf(listed);
    int registers = 0;
    for (const ReadBlock& b : blocks) registers += b.count;
    sim::SimLine timing(nullptr);
    timing.timing.baud = d.baud;
    double ideal = 0;
    for (const ReadBlock& b : blocks)
      ideal += (timing.idealExchangeMs(8, 5 + 2 * static_cast<size_t>(b.count)) + timing.timing.turnaroundMs) / 1000;

    const double limit = lineLimit(*demoLine(db, params, d.baud), blocks);
    const Run fast = readAll(demoLine(db, params, d.baud), db, d, true);
    std::printf("read-all, %s: %d registers in %zu blocks, %d baud, polling of 3 drives going on\n", d.what, registers,
                blocks.size(), d.baud);
    std::printf("  line limit (back-to-back client, same line)  %7.2f s   (timing alone %.2f s)\n", limit, ideal);
    std::printf(
        "  read-all with fast send                      %7.2f s = %5.1f %% of the limit, ratio %.2f (goal <= 1.2); "
        "%d cyclic polls answered meanwhile, at most %lld ms apart\n",
        fast.seconds, 100.0 * limit / fast.seconds, fast.seconds / limit, fast.polls,
        static_cast<long long>(fast.longestGapMs));
    const Run stepped = steppedReadAll(db, d, params);
    std::printf(
        "  read-all with fast send, stepped clock       %7.2f s of line time, ratio %.2f to the timing alone "
        "(goal <= 1.2); %d cyclic polls meanwhile\n",
        stepped.seconds, stepped.seconds / ideal, stepped.polls);
    if (slow || blocks.size() < 100) {
      const Run paced = readAll(demoLine(db, params, d.baud), db, d, false);
      std::printf("  read-all, one block a 200 ms tick            %7.2f s = %5.1f %% of the limit\n", paced.seconds,
                  100.0 * limit / paced.seconds);
    }
  }
  return 0;
}
