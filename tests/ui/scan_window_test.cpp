// The bus scan window on the demo installation, as a technician uses it on a
// line whose drives were set to 19200 baud, even parity, while the program
// still talks at 9600 without parity: the scan finds them, says which are
// in the device list already, adds the new one (polled at once) and sets
// the port to the drives' setting when asked. All on the stepped clock.
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "app/ParamDatabase.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtLanguage.h"
#include "app/ui/ScanBus.h"
#include "device/DeviceClass.h"
#include "link/ui/SerialMonitorPanel.h"
#include "sim/DriveLoader.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::screenshot;

namespace {

struct ScanBench {
  explicit ScanBench(bool english) : home(true) {
    if (english) test::makeEnglish(home);
    w = std::make_unique<TMainF>(home.folder());
    clock.attach(*w);
    UseQtLanguage(w->english());
    w->show();
    clock.step(500);
    // The drives were set up for 19200 even; two more were wired in at 17
    // and 200.
    MessageList messages;
    ParamDatabase db(home.lst(QStringLiteral("InverterD.jpg")), messages);
    test::simLine(*w)->add(sim::MakeDrive({17, QStringLiteral("MV411X")}, db, [this] { return clock.nowMs(); }));
    test::simLine(*w)->add(sim::MakeDrive({200, QStringLiteral("RW911X")}, db, [this] { return clock.nowMs(); }));
    test::simLine(*w)->served = sim::LineSetting{19200, sim::LineSetting::Parity::Even};
  }
  AppSession& session() { return w->session(); }
  TScanBusF* dialog() {
    TScanBusF* d = w->scanBus();
    d->ask = [this](const QString& q) {
      questions << q;
      return true;
    };
    return d;
  }
  QStringList column(QTableWidget* g, int c) const {
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r) out << g->item(r, c)->text();
    return out;
  }

  Home home;
  std::unique_ptr<TMainF> w;
  test::UiClock clock;
  QStringList questions;
};

}  // namespace

class ScanWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanupTestCase() { UseQtLanguage(true); }

  void menuEntryOpensTheWindow() {
    ScanBench b(false);
    QAction* entry = nullptr;
    for (QAction* menu : b.w->menuBar()->actions())
      for (QAction* a : menu->menu() ? menu->menu()->actions() : QList<QAction*>{})
        if (a->text() == QStringLiteral("扫描总线")) entry = a;
    QVERIFY(entry);
    QCOMPARE(b.w->scanBus()->windowTitle(), QStringLiteral("扫描总线"));
  }

  void findsAddsAndSetsThePort() {
    ScanBench b(false);
    TScanBusF* d = b.dialog();
    d->show();
    d->StartClick();
    QVERIFY(d->scanning());
    QCOMPARE(b.w->SBar1[6]->text(), QStringLiteral("轮询已暂停（扫描总线）"));
    b.clock.step(4000);
    screenshot(*d, "scan_running_zh.png");
    QVERIFY(b.clock.until([&] { return !d->scanning(); }, 120000));

    QCOMPARE(b.column(d->Grid, 0), (QStringList{"1", "2", "3", "17", "200"}));
    QCOMPARE(b.column(d->Grid, 1), QStringList(5, QStringLiteral("19200")));
    QCOMPARE(b.column(d->Grid, 2), QStringList(5, QStringLiteral("偶校验")));
    QCOMPARE(b.column(d->Grid, 3),
             (QStringList{"V7111 通用变频器", "MV411X 恒压供水", "RW911X 空压机", "MV411X 恒压供水", "RW911X 空压机"}));
    QCOMPARE(d->Grid->item(0, 4)->text(), QStringLiteral("0x7000×12 0x3000×1 0x8000×1"));
    // The demo's three drives are in the list: marked, not offered.
    for (int r = 0; r < 3; ++r) {
      QCOMPARE(d->Grid->item(r, 5)->text(), QStringLiteral("已在设备列表中"));
      QVERIFY(!(d->Grid->item(r, 0)->flags() & Qt::ItemIsEnabled));
    }
    QCOMPARE(d->Grid->item(3, 0)->checkState(), Qt::Checked);
    QCOMPARE(d->Grid->item(4, 0)->checkState(), Qt::Checked);
    QVERIFY(b.w->SBar1[6]->text().isEmpty());

    // Asked, the port takes the drives' setting, kept for the next start.
    QCOMPARE(b.questions.size(), 1);
    QVERIFY(b.questions[0].contains(QStringLiteral("19200 even")));
    QCOMPARE(b.session().comm.serialSettings.baudRate, 19200);
    QCOMPARE(b.session().comm.serialSettings.parity, Parity::Even);
    QCOMPARE(b.session().settings.BandRate, 19200);
    QVERIFY(b.session().SettingsChanged & SettingsGroup::Serial);
    QCOMPARE(b.w->Pa_Debug->ComboBox2->currentText(), QStringLiteral("19200"));
    QCOMPARE(b.w->Pa_Debug->ComboBox4->currentText(), QStringLiteral("Even parity"));
    screenshot(*d, "scan_found_zh.png");

    d->AddClick();
    QCOMPARE(d->Grid->item(3, 5)->text(), QStringLiteral("已添加"));
    QCOMPARE(d->Grid->item(4, 5)->text(), QStringLiteral("已添加"));
    TDeviceClass* pump = b.session().devices->GetDeviceInd(17);
    TDeviceClass* compressor = b.session().devices->GetDeviceInd(200);
    QVERIFY(pump && compressor);
    QCOMPARE(pump->DevName(), QStringLiteral("MV411X 17"));
    QCOMPARE(compressor->sType(), QStringLiteral("RW911X"));
    QVERIFY(b.session().devices->SaveData());
    // The program polls them: their values come in at the new setting.
    QVERIFY(b.clock.until([&] { return pump->LastReceive() != 0 && compressor->LastReceive() != 0; }, 5000));
    // Adding again adds nothing.
    d->AddClick();
    QCOMPARE(b.session().devices->DeviceCount(), 5);
  }

  void stopAndCloseGiveTheLineBack() {
    ScanBench b(true);
    TScanBusF* d = b.dialog();
    const auto sendMs = b.session().devices->SendMs();
    const auto cyclic = b.session().comm.cyclicQueue.size();
    d->show();
    d->StartClick();
    QCOMPARE(b.w->SBar1[6]->text(), QStringLiteral("Polling paused (bus scan)"));
    b.clock.step(3000);
    screenshot(*d, "scan_running_en.png");
    QVERIFY(d->scanning());
    QVERIFY(b.session().comm.cyclicQueue.empty());
    d->StopClick();
    QVERIFY(!d->scanning());
    QVERIFY(d->LabProgress->text().startsWith(QStringLiteral("Scan stopped")));
    QCOMPARE(b.session().devices->SendMs(), sendMs);
    QCOMPARE(b.session().comm.cyclicQueue.size(), cyclic);
    QCOMPARE(b.session().comm.serialSettings.baudRate, 9600);
    QVERIFY(b.questions.isEmpty());
    // Again, to the end, then closed while another one runs.
    d->EdTo->setValue(5);
    d->StartClick();
    QVERIFY(b.clock.until([&] { return !d->scanning(); }, 120000));
    screenshot(*d, "scan_found_en.png");
    QCOMPARE(d->Grid->rowCount(), 3);
    QCOMPARE(d->Grid->item(0, 5)->text(), QStringLiteral("already in the device list"));
    d->StartClick();
    b.clock.step(200);
    d->BtnClose->click();
    QVERIFY(!d->scanning());
    QCOMPARE(b.session().comm.cyclicQueue.size(), cyclic);
  }
};

int runScanWindowTests(int argc, char** argv) {
  ScanWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "scan_window_test.moc"
