// The clock the window tests run on: real time moves nothing; stepping it
// runs the link's ticks, delivers the drives' answers when the line would,
// runs the drives' ramps and our windows' timers, all on simulated time, so
// two runs of the same steps see the same traffic.
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cmath>

#include "app/ui/MainWindow.h"
#include "device/DeviceClass.h"
#include "sim/VirtualDrive.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::UiClock;

namespace kelvara::test {

// A window of our own with a timer, as the tool windows have; it notes the
// simulated time of each timeout.
class PacedWindow : public QWidget {
  Q_OBJECT
 public:
  explicit PacedWindow(UiClock& clock) : timer(new QTimer(this)) {
    connect(timer, &QTimer::timeout, this, [this, &clock] { fired << clock.nowMs(); });
  }
  QTimer* timer;
  QList<int64_t> fired;
};

}  // namespace kelvara::test

namespace {

constexpr uint16_t kAccelTime = 0xF011;  // P0.17, 0.1 s to the maximum frequency
constexpr uint16_t kRunFreq = 0x7000;    // 0.01 Hz
constexpr uint16_t kSetFreq = 0x7001;

// The link's traffic with the simulated time of each frame since the
// first one sent: "ms S bytes" for a frame sent, "ms R bytes" for an answer
// taken. (How long the window took to start in real time decides at which
// whole tick the clock takes the link over: the first frame is the origin
// that is the same in every run.)
struct Traffic {
  Traffic(TMainF& w, UiClock& clock) {
    w.session().devices->OnSendEvent = [this, &clock](const std::array<uint8_t, 256>& b) {
      if (sent.empty()) start = clock.nowMs();
      sent.push_back({clock.nowUs(), b[CommLayer::kSendLength]});
      log << QStringLiteral("%1 S %2")
                 .arg(clock.nowMs() - start)
                 .arg(QByteArray(reinterpret_cast<const char*>(b.data()), 6).toHex());
    };
    w.session().devices->OnTrace = [this, &clock](TraceKind kind, const uint8_t* bytes, int count) {
      if (kind != TraceKind::Frame) return;
      answers.push_back({clock.nowUs(), count});
      log << QStringLiteral("%1 R %2")
                 .arg(clock.nowMs() - start)
                 .arg(QByteArray(reinterpret_cast<const char*>(bytes), count).toHex());
    };
  }
  int64_t start = 0;
  std::vector<std::pair<int64_t, int>> sent, answers;  // time in us, length
  QStringList log;
};

QStringList demoTraffic(int ms) {
  Home home(true);
  TMainF w(home.folder());
  UiClock clock(w);
  Traffic traffic(w, clock);
  w.show();
  test::waitForPanels(w);
  clock.step(ms);
  return traffic.log;
}

}  // namespace

class UiClockTest : public QObject {
  Q_OBJECT
 private slots:
  void realTimeMovesNothing() {
    Home home(true);
    TMainF w(home.folder());
    UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    const CommLayer& comm = w.session().comm;
    const QDeadlineTimer spin(100);
    while (!spin.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCOMPARE(comm.counters().send, uint16_t(0));
    QVERIFY(w.session().devices->TimeEnable());
    clock.step(200);
    QVERIFY(comm.counters().send > 0);
  }

  // The demo line, 9600 baud, 80 ms send period: a request leaves every
  // period, and its answer is in when its bytes, the quiet time and the
  // drive's turnaround have passed on the line, not before.
  void requestsAndAnswersKeepTheLinesTimes() {
    Home home(true);
    TMainF w(home.folder());
    UiClock clock(w);
    Traffic traffic(w, clock);
    w.show();
    test::waitForPanels(w);
    clock.step(2000);
    QVERIFY(traffic.sent.size() > 20);
    for (size_t i = 2; i < traffic.sent.size(); ++i)
      QCOMPARE(traffic.sent[i].first - traffic.sent[i - 1].first, int64_t(80000));
    QVERIFY(traffic.answers.size() > 20);
    const double charUs = 1e6 * 10 / 9600;
    for (const auto& [at, length] : traffic.answers) {
      const auto request = std::prev(std::upper_bound(traffic.sent.begin(), traffic.sent.end(), std::make_pair(at, 0)));
      const int64_t took = at - request->first;
      QCOMPARE(took, std::llround((request->second + 3.5 + length) * charUs + 1000));
    }
  }

  void twoRunsSeeTheSameTraffic() {
    const QStringList first = demoTraffic(1500);
    QVERIFY(first.size() > 30);
    QCOMPARE(demoTraffic(1500), first);
  }

  // A 1.0 s ramp to the maximum of 50 Hz: a quarter of a second after the
  // run command reached the drive it turns at 12.5 Hz, whatever real time
  // the steps took.
  void theDrivesRampOnTheClock() {
    Home home(true);
    TMainF w(home.folder());
    UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    drive->set(kAccelTime, 10);
    bool commanded = false;
    w.session().devices->OnSendEvent = [&](const std::array<uint8_t, 256>& b) {
      commanded |= b[1] == 0x06 && b[2] == 0x20 && b[3] == 0x00;
    };
    w.session().devices->GetDeviceInd(1)->Run();
    const auto hz = [drive] {
      drive->running();  // brought up to the clock's time
      return drive->value(kRunFreq);
    };
    CLOCK_VERIFY(clock, commanded, 1000);
    QCOMPARE(hz(), uint16_t(0));
    clock.step(250);
    QCOMPARE(hz(), uint16_t(1250));
    clock.step(250);
    QCOMPARE(hz(), uint16_t(2500));  // the set 25.00 Hz, reached
    QCOMPARE(drive->value(kSetFreq), uint16_t(2500));
  }

  // Another port chosen: the new SIM port is on the clock too.
  void aPortOpenedLaterIsOnTheClock() {
    Home home(true);
    TMainF w(home.folder());
    UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    clock.step(500);
    QVERIFY(w.ConncetSerial());
    auto* port = dynamic_cast<sim::SimSerialPort*>(w.session().comm.port());
    QVERIFY(port);
    const uint16_t good = w.session().comm.counters().goodFrame;
    clock.step(500);
    QCOMPARE(port->scheduler(), &clock);
    QVERIFY(w.session().comm.counters().goodFrame > good);
  }

  // Our windows' timers fire at their simulated times and follow what the
  // window does with them.
  void windowTimersFollowStartStopAndRestart_data() {
    QTest::addColumn<QString>("script");  // "at ms: action", actions start N, stop, single N, interval N
    QTest::addColumn<QList<int64_t>>("fired");
    QTest::newRow("repeating") << QStringLiteral("0:start 200") << QList<int64_t>{200, 400, 600, 800, 1000};
    QTest::newRow("restarted") << QStringLiteral("0:start 200,150:start 200") << QList<int64_t>{350, 550, 750, 950};
    QTest::newRow("stopped") << QStringLiteral("0:start 200,450:stop") << QList<int64_t>{200, 400};
    QTest::newRow("single shot") << QStringLiteral("0:single 300") << QList<int64_t>{300};
    QTest::newRow("interval changed while running")
        << QStringLiteral("0:start 200,50:interval 300") << QList<int64_t>{350, 650, 950};
  }
  void windowTimersFollowStartStopAndRestart() {
    QFETCH(QString, script);
    QFETCH(QList<int64_t>, fired);
    UiClock clock;
    test::PacedWindow window(clock);
    const int64_t start = clock.nowMs();
    int64_t at = 0;
    for (const QString& line : script.split(QLatin1Char(','))) {
      const int next = line.section(QLatin1Char(':'), 0, 0).toInt();
      clock.step(static_cast<int>(next - at));
      at = next;
      const QString action = line.section(QLatin1Char(':'), 1);
      const int ms = action.section(QLatin1Char(' '), 1).toInt();
      if (action.startsWith(QLatin1String("start"))) {
        window.timer->setSingleShot(false);
        window.timer->start(ms);
      } else if (action.startsWith(QLatin1String("single"))) {
        window.timer->setSingleShot(true);
        window.timer->start(ms);
      } else if (action.startsWith(QLatin1String("interval"))) {
        window.timer->setInterval(ms);
      } else {
        window.timer->stop();
      }
    }
    clock.step(static_cast<int>(1000 - at));
    for (int64_t& t : window.fired) t -= start;
    QCOMPARE(window.fired, fired);
  }
};

int runUiClockTests(int argc, char** argv) {
  UiClockTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "ui_clock_test.moc"
