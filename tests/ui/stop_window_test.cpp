// A stop in the window, as a plant engineer tries it: Run and Stop clicked
// at once always end with the drive stopped and never with a Run after the
// Stop; a Stop pressed while the line is down goes out first when it is
// back; "Stop all" from the toolbar, the menu and its key in any window,
// on lines of every kind; a trip of a drive whose panel is closed reaches
// the banner, the fault log and the taskbar.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <random>

#include "app/ui/MainWindow.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "device/ui/FaultLogWindow.h"
#include "sim/SimSerialPort.h"
#include "sim/VirtualDrive.h"
#include "support/drivesim_process.h"
#include "support/ui_clock.h"
#include "support/ui_support.h"
#include "support/wire_tap.h"

using namespace kelvara;
using kelvara::test::Home;

namespace {

constexpr uint16_t kControl = TDeviceClass::kControlRegister;

// The control writes that reached the demo drives on the wire itself, in
// order: "station:value".
class WireControl {
 public:
  explicit WireControl(sim::SimLine* line) : FLine(line) {
    FLine->onRequest = [this](const uint8_t* f, std::size_t n) {
      if (n >= 6 && f[1] == 0x06 && (f[2] << 8 | f[3]) == kControl)
        seen << QStringLiteral("%1:%2").arg(f[0]).arg(f[4] << 8 | f[5]);
    };
  }
  ~WireControl() { FLine->onRequest = nullptr; }
  WireControl(const WireControl&) = delete;
  WireControl& operator=(const WireControl&) = delete;
  QStringList seen;

 private:
  sim::SimLine* FLine;
};

TDisplayFr* panelOf(TMainF& w, int station) {
  for (TPanelEx* p : w.panels)
    if (p->DisplayFr1->D5->DevID() == station) return p->DisplayFr1;
  return nullptr;
}

}  // namespace

class StopWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Run and Stop clicked at once, with the drive answering 50 ms late, at
  // every phase of the polling: each time a stop on the wire, no Run after
  // it, and the drive stopped.
  void runThenStopAtOnceEndsStoppedEveryTime() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    test::simLine(w)->faults.lateMs = 50;
    TDisplayFr* panel = panelOf(w, 1);
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    CLOCK_COMPARE(clock, panel->SBar[1]->text(), QStringLiteral("停机"), 5000);
    WireControl wire(test::simLine(w));
    TDevList& link = *w.session().devices;
    std::mt19937 phase(7);
    for (int round = 0; round < 20; ++round) {
      // Somewhere in the polling: a read on its way, its answer coming, or
      // a line at rest.
      clock.step(static_cast<int>(phase() % 97));
      wire.seen.clear();
      QTest::mouseClick(panel->Button1, Qt::LeftButton);  // 正转 / FWD
      QTest::mouseClick(panel->Button2, Qt::LeftButton);  // 停止 / Stop
      CLOCK_VERIFY(clock, link.stopPhase(1) == StopPhase::Confirmed, 3000);
      CLOCK_VERIFY(clock, !drive->running(), 10000);
      clock.step(1500);
      QVERIFY2(!drive->running(), qPrintable(QStringLiteral("round %1").arg(round)));
      // The Run was taken back unsent, or it went first and the stop after it.
      QVERIFY2(wire.seen == QStringList{QStringLiteral("1:6")} ||
                   wire.seen == (QStringList{QStringLiteral("1:1"), QStringLiteral("1:6")}),
               qPrintable(QStringLiteral("round %1: %2").arg(round).arg(wire.seen.join(QLatin1Char(' ')))));
      QCOMPARE(panel->LabJog->text(), QStringLiteral("已停止"));
    }
    test::screenshot(w, "panel-stopped-zh.png");
  }

  // The port is gone when Stop is pressed: the panel says the stop waits
  // for the line, whole, in either language, and it is the first frame
  // when the line is back.
  void aStopGivenWhileTheLineIsDownGoesFirstWhenItIsBack_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("zh") << false;
    QTest::newRow("en") << true;
  }
  void aStopGivenWhileTheLineIsDownGoesFirstWhenItIsBack() {
    QFETCH(bool, english);
    Home home(true);
    if (english) test::makeEnglish(home);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    TDisplayFr* panel = panelOf(w, 1);
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    QTest::mouseClick(panel->Button1, Qt::LeftButton);
    CLOCK_VERIFY(clock, drive->running(), 5000);
    SerialPort* port = w.session().comm.port();
    port->close();
    port->onFailure(QStringLiteral("device removed"));
    std::vector<std::vector<uint8_t>> frames;
    test::simLine(w)->onRequest = [&](const uint8_t* f, std::size_t n) { frames.emplace_back(f, f + n); };
    QTest::mouseClick(panel->Button2, Qt::LeftButton);
    QCOMPARE(w.noticesShown(), 0);  // not refused
    QCOMPARE(panel->LabJog->text(),
             english ? QStringLiteral("stop waiting for the line") : QStringLiteral("停止待发送（线路中断）"));
    clock.step(20);
    // Whole, beside the state.
    QVERIFY(panel->LabJog->geometry().right() < panel->SBarPanel->width());
    QVERIFY(panel->LabJog->width() >= panel->LabJog->sizeHint().width());
    test::screenshot(w, english ? "panel-stop-waiting-for-the-line-en.png" : "panel-stop-waiting-for-the-line-zh.png");
    // The keeper opens the port again within seconds.
    CLOCK_VERIFY(clock, !frames.empty(), 10000);
    QCOMPARE(frames.front()[1], uint8_t{0x06});
    QCOMPARE(frames.front()[2] << 8 | frames.front()[3], int{kControl});
    QCOMPARE(frames.front()[5], uint8_t{6});
    CLOCK_COMPARE(clock, panel->LabJog->text(), english ? QStringLiteral("stopped") : QStringLiteral("已停止"), 2000);
    CLOCK_VERIFY(clock, !drive->running(), 10000);
    test::simLine(w)->onRequest = nullptr;
  }

  // Stop all stops every drive, from the toolbar, the menu, and its key in
  // a modal window of the program; no question is asked.
  void stopAllStopsEveryDriveFromAnyWindow() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    QCOMPARE(w.StopAllButton->text(), QStringLiteral("全部停止"));
    QVERIFY(w.ActStopAll->text().startsWith(QStringLiteral("全部停止")));
    test::screenshot(w, "main-window-stop-all-zh.png");
    const std::vector<uint8_t> stations{1, 2, 3};
    const auto runAll = [&] {
      for (uint8_t s : stations) QVERIFY(w.session().devices->GetDeviceInd(s)->Run().queued());
      CLOCK_VERIFY(
          clock,
          std::all_of(stations.begin(), stations.end(), [&](uint8_t s) { return test::simDrive(w, s)->running(); }),
          10000);
    };
    const auto allStopped = [&] {
      return std::none_of(stations.begin(), stations.end(), [&](uint8_t s) { return test::simDrive(w, s)->running(); });
    };
    struct Way {
      const char* name;
      std::function<void()> press;
    };
    const Way ways[] = {
        {"toolbar", [&] { QTest::mouseClick(w.StopAllButton, Qt::LeftButton); }},
        {"menu", [&] { w.ActStopAll->trigger(); }},
        {"key in a modal window",
         [&] {
           bool pressed = false;
           test::whenModal<TfaultF>([&](TfaultF* log) {
             QTest::keyClick(log->windowHandle(), Qt::Key_F12);
             pressed = true;
             // Stopped while the modal window stands.
             CLOCK_VERIFY(clock, allStopped(), 20000);
             log->reject();
           });
           w.showFaultLog();
           QVERIFY(pressed);
         }},
    };
    for (const Way& way : ways) {
      runAll();
      const int notices = w.noticesShown();
      way.press();
      CLOCK_VERIFY(clock, allStopped(), 20000);
      for (uint8_t s : stations) CLOCK_VERIFY(clock, w.session().devices->stopPhase(s) == StopPhase::Confirmed, 3000);
      QCOMPARE(w.noticesShown(), notices);  // nothing asked, nothing to answer
      QVERIFY2(w.SBar1[6]->text().contains(QStringLiteral("3")), qPrintable(way.name));
    }
  }

  // Two serial lines and one over TCP, real processes and real time: every
  // drive's stop is echoed, and each serial wire carries its own.
  void stopAllReachesEveryLine() {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("ttyA")), b = dir.filePath(QStringLiteral("ttyB"));
    test::DriveSim serial({QStringLiteral("--db"), QStringLiteral(KELVARA_SHIPPED_DB), QStringLiteral("--line"), a,
                           QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--line"), b,
                           QStringLiteral("--drive"), QStringLiteral("1:MV411X")});
    QCOMPARE(serial.path, a);
    QCOMPARE(serial.readLine(3000), b);
    test::DriveSim tcp({QStringLiteral("--db"), QStringLiteral(KELVARA_SHIPPED_DB), QStringLiteral("--tcp"),
                        QStringLiteral("0"), QStringLiteral("--drive"), QStringLiteral("5:V7111")});
    const QString tcpPort = tcp.path.section(QLatin1Char(':'), -1);
    QVERIFY2(tcpPort.toInt() > 0, qPrintable(tcp.path));
    test::WireTap tapA(a), tapB(b);
    QVERIFY(!tapA.path.isEmpty() && !tapB.path.isEmpty());
    Home home(true);
    QString ini = QString::fromUtf8(home.read(QStringLiteral("SysSet.dll")));
    ini.replace(QStringLiteral("COM=SIM"), QStringLiteral("COM=") + tapA.path);
    ini += QStringLiteral("\r\n[Line2]\r\nCOM=%1\r\n[Line3]\r\nCOM=tcp://127.0.0.1:%2\r\n").arg(tapB.path, tcpPort);
    home.write(QStringLiteral("SysSet.dll"), ini.toUtf8());
    const auto entry = [](const char* name, int station, int type, int line) {
      QString e = QStringLiteral("{\"Name\":\"%1\",\"Data\":\"%2\"")
                      .arg(QString::fromUtf8(name), test::record(station, 2, 0x81, type));
      if (line != 1) e += QStringLiteral(",\"Line\":%1").arg(line);
      return e + QLatin1Char('}');
    };
    home.write(QStringLiteral("dJSON.dll"),
               (QStringLiteral("{\"Devs\":[") + entry("Fan", 1, 0, 1) + QLatin1Char(',') + entry("Pump", 1, 1, 2) +
                QLatin1Char(',') + entry("Belt", 5, 0, 3) + QStringLiteral("]}"))
                   .toUtf8());
    TMainF w(home.folder());
    w.show();
    QVERIFY(test::waitForPanels(w));
    AppSession& s = w.session();
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (int l : {1, 2, 3})
            if (!s.line(l) || s.line(l)->comm.counters().goodFrame < 3) return false;
          return true;
        },
        15000));
    const TMainF::StopAllDone done = w.stopAll();
    QCOMPARE(done.stopped, 3);
    QCOMPARE(done.notSent, 0);
    QVERIFY(QTest::qWaitFor(
        [&] {
          return s.line(1)->devices->stopPhase(1) == StopPhase::Confirmed &&
                 s.line(2)->devices->stopPhase(1) == StopPhase::Confirmed &&
                 s.line(3)->devices->stopPhase(5) == StopPhase::Confirmed;
        },
        10000));
    const auto stops = [](const test::WireTap& tap, int value) {
      int n = 0;
      for (const auto& f : tap.writes()) n += f.size() >= 6 && (f[2] << 8 | f[3]) == kControl && f[5] == value;
      return n;
    };
    QCOMPARE(stops(tapA, 6), 1);  // the V7111's stop
    QCOMPARE(stops(tapB, 1), 1);  // the pump's
    w.close();
  }

  // A drive whose panel was closed trips while the window is minimised:
  // the banner and the fault log have it, and the taskbar asks for the
  // user (no tray here: the alert alone). The notice brings the window up
  // on the drive's panel.
  void aTripNobodyWatchesReachesTheBannerTheFaultLogAndTheTaskbar() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    CLOCK_VERIFY(clock, w.session().devices->GetDeviceInd(1)->stateKnown(), 5000);
    // Its panel closed: nothing of the window looks at the drive any more.
    QTest::mouseClick(w.panels[0]->But1, Qt::LeftButton);
    QVERIFY(!w.panels[0]->isVisible());
    w.showMinimized();
    const int alerts = w.alertsRaised();
    test::simDrive(w, 1)->trip(14);
    TDeviceClass* d = w.session().devices->GetDeviceInd(1);
    const QString fault = d->FaultName(14, false);
    CLOCK_VERIFY(clock, w.La_Fault->toolTip().contains(fault) || w.La_Fault->text().contains(fault), 5000);
    QCOMPARE(w.alertsRaised(), alerts + 1);
    QCOMPARE(w.notificationsShown(), 0);
    QCOMPARE(w.lastNotice().title, QStringLiteral("变频器故障"));
    QVERIFY2(w.lastNotice().body.contains(fault) && w.lastNotice().body.contains(d->DevName()),
             qPrintable(w.lastNotice().body));
    QCOMPARE(w.lastNotice().station, 1);
    // The same trip polled again asks nothing more.
    clock.step(3000);
    QCOMPARE(w.alertsRaised(), alerts + 1);
    // In the fault log.
    bool listed = false;
    test::whenModal<TfaultF>([&](TfaultF* log) {
      for (int r = 1; r <= log->Grid1->rowCount() && !listed; ++r)
        listed = log->cell(r, 2).contains(fault) || log->cell(r, 3).contains(fault);
      log->reject();
    });
    w.showFaultLog();
    QVERIFY(listed);
    // Clicking the notice: the window comes up on the drive's panel.
    w.bringUp(w.lastNotice());
    QVERIFY(!w.isMinimized());
    QVERIFY(w.panels[0]->isVisible());
    CLOCK_COMPARE(clock, w.panels[0]->DisplayFr1->SBar[3]->text(), fault, 2000);
  }
};

int runStopWindowTests(int argc, char** argv) {
  StopWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "stop_window_test.moc"
