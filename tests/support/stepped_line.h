// The link and the in-process line of virtual drives on one simulated clock:
// the link's 10 ms tick, its deadlines and the drives' answers run in time
// order as a test
// (or a benchmark) moves the time on. Nothing sleeps, so a scan of a whole
// line runs in a moment of real time and its line time is exact.
//
//   test::SteppedLine line;
//   line.port->line().add(...);           // drives before the port opens
//   line.port->line().served = sim::LineSetting{19200, Even};
//   line.open();
//   ... start something on line.link ...
//   line.until([&] { return done; }, 120000);
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "sim/SimSerialPort.h"

namespace kelvara::test {

class SteppedLine : public sim::LineScheduler {
 public:
  static constexpr int64_t kTickUs = 1000 * TDevList::kTickMs;

  // `folder` is the installation whose drives (of its line `simLine`) the
  // port serves when no drive was added before open(); tests usually add
  // their own.
  explicit SteppedLine(const QString& folder = QStringLiteral("/nonexistent/"), int simLine = 1) {
    auto p = std::make_unique<sim::SimSerialPort>(folder, simLine);
    port = p.get();
    port->setScheduler(this);
    comm = std::make_unique<CommLayer>(std::move(p));
    link = std::make_unique<TDevList>(*comm);
    link->setSteppedClock([this] { return FNowUs / 1000; });
    link->setSendMs(80);
  }
  ~SteppedLine() override {
    link.reset();
    comm.reset();
  }

  bool open(const SerialSettings& settings = SerialSettings{}) {
    comm->serialSettings = settings;
    return port->open(settings);
  }

  int64_t nowUs() override { return FNowUs; }
  int64_t nowMs() const { return FNowUs / 1000; }
  void at(int64_t atUs, QObject* guard, std::function<void()> deliver) override {
    FDue.emplace(std::make_pair(std::max(atUs, FNowUs), FSeq++), Due{guard, std::move(deliver)});
  }

  // Runs ticks and deliveries in time order until `done` holds or `ms` of
  // line time have passed; whether it holds.
  bool until(const std::function<bool()>& done, int64_t ms) {
    const int64_t end = FNowUs + 1000 * ms;
    QCoreApplication::processEvents();
    while (!done()) {
      const int64_t nextTick = FLastTickUs + kTickUs;
      const bool delivery = !FDue.empty() && FDue.begin()->first.first <= nextTick;
      int64_t next = delivery ? FDue.begin()->first.first : nextTick;
      // The link's deadline comes after the answers due by then, before a
      // tick at the same time.
      const int64_t deadlineMs = link->deadlineMs();
      const int64_t deadlineUs = deadlineMs < 0 ? INT64_MAX : std::max(FNowUs, 1000 * deadlineMs);
      const bool deadline = deadlineUs < next || (deadlineUs == next && !delivery);
      if (deadline) next = deadlineUs;
      if (next > end) {
        FNowUs = end;
        return done();
      }
      FNowUs = next;
      if (deadline) {
        link->reachDeadline();
      } else if (delivery) {
        Due d = std::move(FDue.begin()->second);
        FDue.erase(FDue.begin());
        if (d.guard) d.deliver();
      } else {
        FLastTickUs = nextTick;
        if (link->TimeEnable()) link->tick();
      }
      // Zero-time timers the code under test posted (a deferred start).
      QCoreApplication::processEvents();
    }
    return true;
  }
  void step(int64_t ms) {
    until([] { return false; }, ms);
  }

  sim::SimSerialPort* port = nullptr;  // owned by comm
  std::unique_ptr<CommLayer> comm;
  std::unique_ptr<TDevList> link;

 private:
  struct Due {
    QPointer<QObject> guard;
    std::function<void()> deliver;
  };
  int64_t FNowUs = 0;
  int64_t FLastTickUs = 0;
  uint64_t FSeq = 0;
  std::map<std::pair<int64_t, uint64_t>, Due> FDue;
};

}  // namespace kelvara::test
