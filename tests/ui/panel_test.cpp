// Device panels on the demo drives, as a technician uses them: what reaches
// a drive is what the user set, the grid widths follow the user, panels do
// not hide each other, stale values look stale, and a broken database is
// said once.
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>

#include "app/GridLayout.h"
#include "app/ui/MainWindow.h"
#include "desktop/DisplayLogic.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "sim/SimSerialPort.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;

namespace {

// Frequency set points written to any drive: "station:register=value".
struct SetPointWrites {
  explicit SetPointWrites(TMainF& w) {
    w.session().devices->OnSendEvent = [this](const std::array<uint8_t, 256>& b) {
      const int reg = b[2] << 8 | b[3];
      if (b[1] == 0x06 && (reg == 0x1000 || reg == 0x000A || reg == 0x0008 || reg == 0x2001 || reg == 0x0064))
        seen << QStringLiteral("%1:%2=%3").arg(b[0]).arg(reg, 4, 16, QLatin1Char('0')).arg(b[4] << 8 | b[5]);
    };
  }
  QStringList seen;
};

// Writes to the control register of any drive, as they go out:
// "station:2000=value".
struct ControlWrites {
  explicit ControlWrites(TMainF& w) {
    w.session().devices->OnSendEvent = [this](const std::array<uint8_t, 256>& b) {
      if (b[1] == 0x06 && (b[2] << 8 | b[3]) == 0x2000)
        seen << QStringLiteral("%1:2000=%2").arg(b[0]).arg(b[4] << 8 | b[5]);
    };
  }
  QStringList seen;
};

QRect placeOf(const TPanelEx* p) {
  return p->geometry();
}

}  // namespace

class PanelTest : public QObject {
  Q_OBJECT
 private slots:
  void onlyWhatTheUserSetReachesTheDrive() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    SetPointWrites writes(w);
    w.show();
    test::waitForPanels(w);
    TDisplayFr* v7111 = w.panels[0]->DisplayFr1;
    // Filling the empty fields and placing the sliders at start sends nothing.
    CLOCK_COMPARE(clock, v7111->Ed_Hz->text(), QStringLiteral("25.00"), 5000);
    CLOCK_COMPARE(clock, v7111->D5->maxFrequency(), 5000, 5000);
    clock.step(2000);
    QCOMPARE(writes.seen, QStringList());

    // A typed value is written as typed, once: 33.33 of 50.00 Hz in 0.01 %.
    v7111->Ed_Hz->setText(QStringLiteral("33.33"));
    QTest::mouseClick(v7111->But_Hz, Qt::LeftButton);
    clock.step(1500);
    QCOMPARE(writes.seen, QStringList{QStringLiteral("1:1000=6666")});
    QCOMPARE(v7111->Ed_Hz->text(), QStringLiteral("33.33"));
    QCOMPARE(v7111->TrackBar1->value(), 67);

    // Above the maximum: refused with a message, and nothing written later.
    v7111->Ed_Hz->setText(QStringLiteral("80"));
    QTest::mouseClick(v7111->But_Hz, Qt::LeftButton);
    QCOMPARE(w.noticeText(), QStringLiteral("频率超出范围：0 ～ 50.00 Hz"));
    if (auto* box = w.findChild<QMessageBox*>()) test::screenshot(*box, "notice-out-of-range-zh.png");
    clock.step(1500);
    QCOMPARE(writes.seen.size(), 1);

    // The user's own slider move is written once the slider rests.
    v7111->TrackBar1->triggerAction(QAbstractSlider::SliderPageStepSub);  // 67 - 10
    QCOMPARE(v7111->Ed_Hz->text(), QStringLiteral("28.50"));
    CLOCK_COMPARE(clock, writes.seen.size(), 2, 2000);
    QCOMPARE(writes.seen.last(), QStringLiteral("1:1000=5700"));
  }

  // A panel command the command queue refuses is said where the user looks,
  // and never goes out later; pressed again once the queue has room, it goes
  // out once. A stop is never refused: it goes ahead of the full queue.
  void refusedPanelCommandsAreSaid_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("zh") << false;
    QTest::newRow("en") << true;
  }
  void refusedPanelCommandsAreSaid() {
    QFETCH(bool, english);
    Home home(true);
    if (english) test::makeEnglish(home);
    TMainF w(home.folder());
    test::UiClock clock(w);
    ControlWrites writes(w);
    w.show();
    test::waitForPanels(w);
    TDisplayFr* panel = w.panels[0]->DisplayFr1;
    CommLayer& comm = w.session().comm;
    const auto full = static_cast<size_t>(CommLayer::kCommandQueueLimit);
    for (uint16_t reg = 0x0300; comm.commandQueueSize() < full; ++reg) QVERIFY(comm.QueueCommand(1, 0x03, reg, 1, 0));
    const int shown = w.noticesShown();
    QTest::mouseClick(panel->Button1, Qt::LeftButton);  // Run
    QCOMPARE(w.noticesShown(), shown + 1);
    QCOMPARE(w.noticeText(), CommandRefusedText(english));
    QCOMPARE(comm.commandQueueSize(), full);
    if (auto* box = w.findChild<QMessageBox*>())
      test::screenshot(*box, english ? "notice-command-refused-en.png" : "notice-command-refused-zh.png");
    const QString stop = QStringLiteral("1:2000=%1").arg(panel->D5->stopValue());
    QTest::mouseClick(panel->Button2, Qt::LeftButton);  // Stop: no notice, first in line
    QCOMPARE(w.noticesShown(), shown + 1);
    QVERIFY(comm.queuedCommands().front().stop || comm.queuedCommands()[1].stop);
    CLOCK_VERIFY(clock, comm.commandQueueSize() == 0, 10000);
    clock.step(500);
    QCOMPARE(writes.seen, QStringList{stop});
    QTest::mouseClick(panel->Button1, Qt::LeftButton);
    CLOCK_COMPARE(clock, writes.seen.size(), 2, 5000);
    clock.step(500);
    QCOMPARE(writes.seen, (QStringList{stop, QStringLiteral("1:2000=1")}));
  }

  void gridWidthsFollowTheUser() {
    Home home(true);
    {
      TMainF w(home.folder());
      w.show();
      test::waitForPanels(w);
      QCOMPARE(int(w.panels.size()), 3);
      // The user widens a column of the middle panel, not the last one made.
      w.panels[1]->DisplayFr1->RGrid->horizontalHeader()->resizeSection(0, 181);
      for (TPanelEx* p : w.panels) QCOMPARE(p->DisplayFr1->RGrid->columnWidth(0), 181);
      w.close();
    }
    const QString ini = QString::fromUtf8(home.read(QStringLiteral("SysSet.dll")));
    QVERIFY2(ini.contains(QStringLiteral("DispGrid=") + ColWidthsToText({181, 98, 160, 93})), qPrintable(ini));
  }

  void panelsNeverCoverEachOther_data() {
    QTest::addColumn<int>("drives");
    QTest::newRow("3 drives") << 3;
    QTest::newRow("8 drives") << 8;
  }
  void panelsNeverCoverEachOther() {
    QFETCH(int, drives);
    Home home(true);
    home.write(QStringLiteral("SysSet.dll"),
               "[SYS]\r\nShowTree=1\r\nTreeWidth=150\r\nFormWidth=1100\r\nFormHeight=800\r\n[Device]\r\nCOM=SIM\r\n");
    std::vector<std::pair<QString, QString>> list;
    for (int i = 1; i <= drives; ++i) list.push_back({QStringLiteral("D%1").arg(i), test::record(i, 2, 0x81, 0)});
    home.write(QStringLiteral("dJSON.dll"), test::deviceList(list));
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    QCOMPARE(int(w.panels.size()), drives);
    for (size_t i = 0; i < w.panels.size(); ++i)
      for (size_t j = 0; j < w.panels.size(); ++j) {
        if (i == j) continue;
        QVERIFY2(placeOf(w.panels[i]) != placeOf(w.panels[j]),
                 qPrintable(QStringLiteral("panels %1 and %2").arg(i + 1).arg(j + 1)));
        QVERIFY2(!placeOf(w.panels[j]).contains(placeOf(w.panels[i])),
                 qPrintable(QStringLiteral("panel %1 hides panel %2").arg(j + 1).arg(i + 1)));
      }
    // While there is room (here one column of two), apart from each other.
    QVERIFY(!placeOf(w.panels[0]).intersects(placeOf(w.panels[1])));
  }

  // A jog runs while the button is held: every way of letting go puts one
  // stop on the wire, and holding or pressing again sends no second jog.
  void jogRunsWhileHeld_data() {
    QTest::addColumn<QString>("way");
    for (const char* way : {"released", "pointer left", "window lost focus", "panel closed", "panel hidden"})
      QTest::newRow(way) << QString::fromLatin1(way);
  }
  void jogRunsWhileHeld() {
    QFETCH(QString, way);
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    ControlWrites writes(w);
    w.show();
    test::waitForPanels(w);
    TDisplayFr* v7111 = w.panels[0]->DisplayFr1;
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    CLOCK_COMPARE(clock, v7111->SBar[1]->text(), QStringLiteral("停机"), 5000);
    QVERIFY(!v7111->LabJog->isVisible());

    QTest::mousePress(v7111->Button5, Qt::LeftButton);
    CLOCK_VERIFY(clock, drive->running(), 5000);
    QVERIFY(v7111->LabJog->isVisible());
    QCOMPARE(v7111->LabJog->text(), QStringLiteral("点动中"));
    if (way == QLatin1String("released")) test::screenshot(w, "panel-jogging-zh.png");
    clock.step(2000);
    QTest::mousePress(v7111->Button5, Qt::LeftButton);  // a second press while it runs
    clock.step(1000);
    QVERIFY(drive->running());
    QCOMPARE(writes.seen, QStringList{QStringLiteral("1:2000=3")});

    if (way == QLatin1String("released")) {
      QTest::mouseRelease(v7111->Button5, Qt::LeftButton);
    } else if (way == QLatin1String("pointer left")) {
      const QPoint outside(-20, v7111->Button5->height() / 2);
      QMouseEvent move(QEvent::MouseMove, outside, v7111->Button5->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(v7111->Button5, &move);
    } else if (way == QLatin1String("window lost focus")) {
      QEvent deactivate(QEvent::WindowDeactivate);
      QApplication::sendEvent(v7111->Button5, &deactivate);
    } else if (way == QLatin1String("panel closed")) {
      QTest::mouseClick(w.panels[0]->But1, Qt::LeftButton);
    } else {
      w.panels[0]->hide();  // as the desktop or the window going away hides it
    }
    CLOCK_VERIFY(clock, !drive->running(), 8000);
    if (v7111->Button5->isVisible()) QTest::mouseRelease(v7111->Button5, Qt::LeftButton);  // let go at last
    clock.step(2000);
    QCOMPARE(writes.seen, (QStringList{QStringLiteral("1:2000=3"), QStringLiteral("1:2000=6")}));
    // The drive echoed the stop.
    QVERIFY(v7111->LabJog->isVisibleTo(v7111));
    QCOMPARE(v7111->LabJog->text(), QStringLiteral("已停止"));
  }

  // The popup menu's jog entries cannot latch: they open a button that
  // jogs while held.
  void menuJogIsHoldToRunToo() {
    Home home(true);
    test::makeEnglish(home);
    TMainF w(home.folder());
    test::UiClock clock(w);
    ControlWrites writes(w);
    w.show();
    test::waitForPanels(w);
    TDisplayFr* v7111 = w.panels[0]->DisplayFr1;
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    CLOCK_COMPARE(clock, v7111->SBar[1]->text(), QStringLiteral("Stop"), 5000);
    bool opened = false;
    test::whenModal<QDialog>([&](QDialog* box) {
      opened = true;
      QCOMPARE(box, v7111->holdToJogWindow());
      QPushButton* hold = v7111->holdToJogButton();
      QCOMPARE(hold->text(), QStringLiteral("Hold to jog reverse"));
      clock.step(3000);
      QVERIFY(!drive->running());  // opening it sends nothing
      QTest::mousePress(hold, Qt::LeftButton);
      CLOCK_VERIFY(clock, drive->running(), 5000);
      QCOMPARE(v7111->LabJog->text(), QStringLiteral("jogging"));
      test::screenshot(*box, "panel-hold-to-jog-en.png");
      test::screenshot(w, "panel-jogging-en.png");
      QTest::mouseRelease(hold, Qt::LeftButton);
      CLOCK_VERIFY(clock, !drive->running(), 8000);
    });
    v7111->PMenu->actions()[5]->trigger();  // "Jog reverse"
    QVERIFY(opened);
    clock.step(2000);
    QCOMPARE(writes.seen, (QStringList{QStringLiteral("1:2000=4"), QStringLiteral("1:2000=6")}));
  }

  // The line breaks while the jog is held: the panel says the jog was
  // ended and its stop waits for the line, and the stop goes out as soon as
  // the line is back.
  void aBrokenLineEndsTheJog() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    ControlWrites writes(w);
    w.show();
    test::waitForPanels(w);
    TDisplayFr* v7111 = w.panels[0]->DisplayFr1;
    CLOCK_COMPARE(clock, v7111->SBar[1]->text(), QStringLiteral("停机"), 5000);
    QTest::mousePress(v7111->Button5, Qt::LeftButton);
    CLOCK_VERIFY(clock, test::simDrive(w, 1)->running(), 5000);
    SerialPort* port = w.session().comm.port();
    port->close();
    port->onFailure(QStringLiteral("device removed"));
    CLOCK_COMPARE(clock, v7111->LabJog->text(), QStringLiteral("停止待发送（线路中断）"), 2000);
    QVERIFY(v7111->LabJog->toolTip().contains(QStringLiteral("点动已结束：通讯线路中断，线路恢复后立即发送停止")));
    test::screenshot(w, "panel-jog-ended-zh.png");
    QTest::mouseRelease(v7111->Button5, Qt::LeftButton);
    // The keeper opens the port again within seconds; then the stop, once.
    CLOCK_VERIFY(clock, writes.seen.size() == 2, 10000);
    clock.step(3000);
    QCOMPARE(writes.seen, (QStringList{QStringLiteral("1:2000=3"), QStringLiteral("1:2000=6")}));
    CLOCK_VERIFY(clock, !test::simDrive(w, 1)->running(), 8000);
    QCOMPARE(v7111->LabJog->text(), QStringLiteral("已停止"));
    QVERIFY(v7111->LabJog->toolTip().contains(QStringLiteral("已发送停止")));
  }

  void staleValuesLookStale() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TDisplayFr* v7111 = w.panels[0]->DisplayFr1;
    CLOCK_COMPARE(clock, v7111->SBar[1]->text(), QStringLiteral("停机"), 5000);
    const QColor live = v7111->RGrid->item(5, 1)->foreground().color();
    test::simLine(w)->faults.silent = true;  // the cable is pulled
    CLOCK_COMPARE(clock, v7111->SBar[1]->text(), QStringLiteral("通讯中断"), 7000);
    QVERIFY(v7111->RGrid->item(5, 1)->foreground().color() != live);
    test::screenshot(w, "panels-no-communication-zh.png");
    QCOMPARE(v7111->RGrid->item(5, 1)->text(), QStringLiteral("3"));  // the last value, shown as stale
    test::simLine(w)->faults.silent = false;
    CLOCK_COMPARE(clock, v7111->SBar[1]->text(), QStringLiteral("停机"), 5000);
    QCOMPARE(v7111->RGrid->item(5, 1)->foreground().color(), live);
  }

  void unusableDatabaseIsSaidOnce_data() {
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("reason");
    QTest::newRow("broken") << false << QStringLiteral("file is not a database");
    QTest::newRow("missing") << true << QStringLiteral("file not found");
  }
  void unusableDatabaseIsSaidOnce() {
    QFETCH(bool, missing);
    QFETCH(QString, reason);
    Home home(true);
    if (missing)
      QFile::remove(home.lst(QStringLiteral("InverterD.jpg")));
    else
      home.write(QStringLiteral("InverterD.jpg"), QByteArray(4096, 'x'));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    QCOMPARE(int(w.panels.size()), 3);
    QCOMPARE(w.noticesShown(), 1);
    const QString notice = w.noticeText();
    QVERIFY2(notice.contains(QDir::toNativeSeparators(home.lst(QStringLiteral("InverterD.jpg")))), qPrintable(notice));
    QVERIFY2(notice.contains(reason), qPrintable(notice));
    // No row titles, and no cell showing some register's value instead.
    clock.step(1000);
    TDisplayFr* panel = w.panels[0]->DisplayFr1;
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 4; ++c) QCOMPARE(panel->RGrid->item(r, c)->text(), QString());
  }

  // Answers reach a panel's widgets once a frame, and only where they can be
  // seen; a panel under another keeps them, and once uncovered shows its
  // drive as it is now, not as it was when it was covered.
  void aCoveredPanelShowsTheDriveAsItIsOnceUncovered() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TDisplayFr* under = w.FindDevicePanel(w.deviceAt(1, 1))->DisplayFr1;
    TPanelEx* over = w.FindDevicePanel(w.deviceAt(1, 2));
    CLOCK_COMPARE(clock, under->RGrid->item(0, 1)->text(), QStringLiteral("0.00"), 5000);
    const QPoint away = over->pos();
    over->setGeometry(under->parentWidget()->geometry());
    over->raise();
    clock.step(100);
    test::simDrive(w, 1)->define(0xF011, sim::SlaveRegister{5, true, 0, 65000});  // 0.5 s ramp
    QVERIFY(under->D5->Run().queued());
    CLOCK_VERIFY(clock, under->D5->getvLVal(0x7000) == 2500, 8000);  // running at 25.00 Hz
    clock.step(500);
    // No answer comes after this one: the panel must not wait for one.
    test::simLine(w)->control("silent on");
    clock.step(200);
    over->move(away);
    clock.step(2 * TMainF::kFrameMs);
    QCOMPARE(under->RGrid->item(0, 1)->text(), QStringLiteral("25.00"));
    QCOMPARE(under->SBar[1]->text(), QStringLiteral("运行"));
  }
};

int runPanelTests(int argc, char** argv) {
  PanelTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "panel_test.moc"
