// Simulated time for the window tests. The links' 10 ms tick and deadlines
// (every line's), the answers of the in-process ports, the virtual drives' motion and the windows' own
// timers (the main window's second, the panel's debounce, the tool
// windows' reads and redraws) all run on one clock that moves only when a
// test steps it: "step 80 ms" runs every tick, delivery and window timer
// due in those 80 ms in time order, each followed by the events it posted.
// A test then looks; nothing sleeps and nothing races the polling.
//
//   TMainF w(home.folder());
//   test::UiClock clock(w);
//   w.show();
//   CLOCK_COMPARE(clock, panel->SBar[1]->text(), QStringLiteral("停机"), 5000);
//   clock.step(1500);  // and nothing more was written meanwhile
//
// A window timer is one of our own windows' QTimers: its real timer events
// are eaten and its timeout comes at the simulated times instead, following
// start, stop, restart and interval changes. Qt's own timers (a movie's
// frames, a modal box's event loop) keep real time: a test waits for those
// by condition.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QProperty>
#include <QTimer>
#include <QTimerEvent>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "app/ui/MainWindow.h"
#include "sim/SimSerialPort.h"

namespace kelvara::test {

class UiClock : public QObject, public sim::LineScheduler {
 public:
  static constexpr int64_t kTickUs = 1000 * TDevList::kTickMs;

  UiClock() = default;
  explicit UiClock(TMainF& w) { attach(w); }
  ~UiClock() override { detach(); }
  UiClock(const UiClock&) = delete;
  UiClock& operator=(const UiClock&) = delete;

  // Takes over the time of `w`'s link, its SIM port and its windows' timers
  // (and gives the previous window's back).
  void attach(TMainF& w) {
    detach();
    FWindow = &w;
    // Whoever waits for the window (waitForPanels) finds its clock here.
    w.setProperty(kProperty, QVariant::fromValue(static_cast<void*>(this)));
    syncLink();
    syncPort();
    adoptTimers();
  }

  // The clock that times `w`, if any.
  static UiClock* of(const QObject& w) { return static_cast<UiClock*>(w.property(kProperty).value<void*>()); }

  int64_t nowUs() override { return FNowUs; }
  int64_t nowMs() const { return FNowUs / 1000; }
  void at(int64_t atUs, QObject* guard, std::function<void()> deliver) override {
    FDue.emplace(std::make_pair(std::max(atUs, FNowUs), FSeq++), Delivery{guard, std::move(deliver)});
  }

  // Moves the time on by `ms`, running everything due on the way.
  void step(int ms) { advance(FNowUs + 1000LL * ms, nullptr); }
  // Steps until `done` holds, for at most `ms`; whether it holds. The
  // condition is asked after each thing that ran.
  bool until(const std::function<bool()>& done, int ms) { return advance(FNowUs + 1000LL * ms, &done); }

 protected:
  // The real timer events of the adopted window timers are eaten: their
  // timeouts come from the clock.
  bool eventFilter(QObject* watched, QEvent* event) override {
    return event->type() == QEvent::Timer && watched->inherits("QTimer");
  }

 private:
  struct Delivery {
    QPointer<QObject> guard;
    std::function<void()> deliver;
  };
  struct Paced {
    QPointer<QTimer> timer;
    int64_t dueUs = -1;  // -1: not running
    QPropertyNotifier onActive, onInterval;
  };

  // Every line's link and port of the window (line 1 first).
  std::vector<TDevList*> links() const {
    std::vector<TDevList*> out;
    if (FWindow)
      for (const auto& l : FWindow->session().lines)
        if (l->devices) out.push_back(l->devices.get());
    return out;
  }
  std::vector<sim::SimSerialPort*> ports() const {
    std::vector<sim::SimSerialPort*> out;
    if (FWindow)
      for (const auto& l : FWindow->session().lines)
        if (auto* p = dynamic_cast<sim::SimSerialPort*>(l->comm.port())) out.push_back(p);
    return out;
  }

  // The links tick on this clock; the clock never runs behind the real
  // time a link had counted.
  void syncLink() {
    const std::vector<TDevList*> now = links();
    if (now == FLinks) return;
    for (TDevList* l : now) {
      if (std::find(FLinks.begin(), FLinks.end(), l) != FLinks.end()) continue;
      catchUp(1000 * l->nowMs());
      l->setSteppedClock([this] { return nowMs(); });
    }
    if (FLinks.empty() && !now.empty()) FNextTickUs = FNowUs + kTickUs;
    FLinks = now;
  }
  // A port opened since (another port chosen, another line) is timed by
  // the clock too.
  void syncPort() {
    for (sim::SimSerialPort* p : ports()) {
      if (p->scheduler() == this) continue;
      catchUp(p->nowUs());
      p->setScheduler(this);
    }
  }
  // Moves on to a whole tick at or after `us`: what happens after is the
  // same in every run, however long the start took in real time.
  void catchUp(int64_t us) {
    if (us > FNowUs) FNowUs = (us + kTickUs - 1) / kTickUs * kTickUs;
  }
  static constexpr char kProperty[] = "kelvaraTestClock";

  void detach() {
    if (FWindow) FWindow->setProperty(kProperty, QVariant());
    for (TDevList* l : links())
      if (std::find(FLinks.begin(), FLinks.end(), l) != FLinks.end()) l->setSteppedClock({});
    for (sim::SimSerialPort* p : ports())
      if (p->scheduler() == this) p->setScheduler(nullptr);
    for (Paced& p : FPaced)
      if (p.timer) p.timer->removeEventFilter(this);
    FPaced.clear();
    FWindow = nullptr;
    FLinks.clear();
  }

  // Every QTimer that one of our own objects owns, in any window.
  void adoptTimers() {
    FPaced.remove_if([](const Paced& p) { return !p.timer; });
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QTimer* t : top->findChildren<QTimer*>()) {
        if (!t->parent() || !QByteArray(t->parent()->metaObject()->className()).startsWith("kelvara::")) continue;
        if (std::any_of(FPaced.begin(), FPaced.end(), [t](const Paced& p) { return p.timer == t; })) continue;
        Paced& p = FPaced.emplace_back();
        p.timer = t;
        t->installEventFilter(this);
        const auto follow = [this, &p] {
          p.dueUs = p.timer && p.timer->isActive() ? FNowUs + 1000LL * std::max(1, p.timer->interval()) : -1;
        };
        follow();
        p.onActive = t->bindableActive().addNotifier(follow);
        p.onInterval = t->bindableInterval().addNotifier(follow);
      }
  }

  int64_t linkDeadlineUs(const TDevList* l) const {
    const int64_t ms = l->TimeEnable() ? l->deadlineMs() : -1;
    return ms < 0 ? INT64_MAX : std::max(FNowUs, 1000 * ms);
  }
  // The link whose deadline comes first, and when.
  std::pair<TDevList*, int64_t> firstDeadline() const {
    std::pair<TDevList*, int64_t> first{nullptr, INT64_MAX};
    for (TDevList* l : FLinks)
      if (const int64_t at = linkDeadlineUs(l); at < first.second) first = {l, at};
    return first;
  }
  int64_t nextDueUs() const {
    int64_t next = FDue.empty() ? INT64_MAX : FDue.begin()->first.first;
    if (!FLinks.empty()) next = std::min({next, FNextTickUs, firstDeadline().second});
    for (const Paced& p : FPaced)
      if (p.timer && p.dueUs >= 0) next = std::min(next, p.dueUs);
    return next;
  }

  // Runs the first thing due at FNowUs: a delivery, else the link's
  // deadline, else its tick, else a window timer.
  void runOneDue() {
    if (!FDue.empty() && FDue.begin()->first.first <= FNowUs) {
      Delivery d = std::move(FDue.begin()->second);
      FDue.erase(FDue.begin());
      if (d.guard) d.deliver();
      return;
    }
    if (const auto [l, at] = firstDeadline(); l && at <= FNowUs) {
      if (FWindow) FWindow->session().journal.flush();
      l->reachDeadline();
      return;
    }
    if (!FLinks.empty() && FNextTickUs <= FNowUs) {
      FNextTickUs += kTickUs;
      // The journal's disk work runs in real time beside the simulated
      // clock: a write the link holds until its entry is on the disk goes
      // at the first tick after it is, as it would in the program.
      if (FWindow) FWindow->session().journal.flush();
      for (TDevList* l : FLinks)
        if (l->TimeEnable()) l->tick();
      adoptTimers();  // windows opened meanwhile
      return;
    }
    for (Paced& p : FPaced) {
      if (!p.timer || p.dueUs < 0 || p.dueUs > FNowUs) continue;
      // The next period unless the handler stops or restarts the timer (a
      // single-shot timer stops itself).
      p.dueUs += 1000LL * std::max(1, p.timer->interval());
      QTimerEvent fired(p.timer->timerId());
      static_cast<QObject*>(p.timer.data())->event(&fired);
      return;
    }
  }

  // What the last thing posted (queued calls, repaints, deletions).
  void settle() {
    sync();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sync();
  }
  void sync() {
    if (!FWindow) {
      FLinks.clear();  // gone with its window
      return;
    }
    syncLink();
    syncPort();
  }

  bool advance(int64_t untilUs, const std::function<bool()>* done) {
    adoptTimers();
    settle();
    while (!(done && (*done)())) {
      const int64_t next = nextDueUs();
      if (next > untilUs) {
        FNowUs = std::max(FNowUs, untilUs);
        settle();
        return done ? (*done)() : true;
      }
      FNowUs = std::max(FNowUs, next);
      runOneDue();
      settle();
    }
    return true;
  }

  QPointer<TMainF> FWindow;
  std::vector<TDevList*> FLinks;  // the links ticked by this clock, one a line
  int64_t FNowUs = 0;
  int64_t FNextTickUs = kTickUs;
  uint64_t FSeq = 0;  // keeps deliveries due at the same time in order
  std::map<std::pair<int64_t, uint64_t>, Delivery> FDue;
  std::list<Paced> FPaced;  // a list: the notifiers hold references
};

// QTRY_VERIFY and QTRY_COMPARE on the clock: steps until the condition
// holds or `ms` simulated milliseconds have passed, then checks it.
#define CLOCK_VERIFY(clock, expr, ms)              \
  do {                                             \
    (clock).until([&] { return bool(expr); }, ms); \
    QVERIFY(expr);                                 \
  } while (false)
#define CLOCK_COMPARE(clock, actual, expected, ms)             \
  do {                                                         \
    (clock).until([&] { return (actual) == (expected); }, ms); \
    QCOMPARE(actual, expected);                                \
  } while (false)

}  // namespace kelvara::test
