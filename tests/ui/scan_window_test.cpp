// The bus scan window on the demo installation, as a technician uses it on a
// line whose drives were set to 19200 baud, even parity, while the program
// still talks at 9600 without parity: the scan finds them, says which are
// in the device list already, adds the new one (polled at once) and sets
// the port to the drives' setting when asked. All on the stepped clock.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "app/DeviceManagement.h"
#include "app/ParamDatabase.h"
#include "app/ui/DevManage.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtLanguage.h"
#include "app/ui/ScanBus.h"
#include "desktop/Labels.h"
#include "desktop/ui/DesktopLabels.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/LabelsDialog.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "link/ui/SerialMonitorPanel.h"
#include "sim/DriveLoader.h"
#include "sim/VirtualDrive.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::screenshot;

namespace {

// A plain Modbus device, no drive: its registers hold 100 + their address.
class PlainDevice : public sim::VirtualDrive {
 public:
  PlainDevice(uint8_t station, std::function<int64_t()> clock)
      : VirtualDrive(station, sim::Family::General, {}, std::move(clock)) {
    for (uint32_t base : {0x0000u, 0x1000u, 0x3000u, 0x7000u, 0x8000u})
      for (uint32_t r = base; r < base + 40; ++r)
        define(static_cast<uint16_t>(r), {static_cast<uint16_t>(100 + r), false});
  }

 protected:
  void refresh() override {}
};

struct ScanBench {
  explicit ScanBench(bool english) : home(true) {
    if (english) test::makeEnglish(home);
    w = std::make_unique<TMainF>(home.folder());
    clock.attach(*w);
    UseQtLanguage(w->english());
    w->show();
    test::waitForPanels(*w);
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

// Two lines: line 1 the demo's three drives, answering as listed; line 2
// (SIM2) a listed pump at station 1 and, wired in but not listed, a V7111 at
// station 2 (line 1's station 2 is another drive) and a compressor at 5.
struct LinesBench {
  explicit LinesBench(bool english) : home(true) {
    if (english) test::makeEnglish(home);
    test::addSecondLine(home, {{QStringLiteral("远端水泵"), test::record(1, 0, 0x9F, 1)}});
    w = std::make_unique<TMainF>(home.folder());
    clock.attach(*w);
    UseQtLanguage(w->english());
    w->show();
    test::waitForPanels(*w);
    clock.step(500);
    MessageList messages;
    ParamDatabase db(home.lst(QStringLiteral("InverterD.jpg")), messages);
    test::simLineOf(*w, 2)->add(sim::MakeDrive({2, QStringLiteral("V7111")}, db, [this] { return clock.nowMs(); }));
    test::simLineOf(*w, 2)->add(sim::MakeDrive({5, QStringLiteral("RW911X")}, db, [this] { return clock.nowMs(); }));
  }
  AppSession& session() { return w->session(); }
  TScanBusF* dialog() {
    TScanBusF* d = w->scanBus();
    d->ask = [this](const QString& q) {
      questions << q;
      return true;
    };
    d->prepareToShow();
    d->show();
    return d;
  }
  // Line 2 chosen, stations 1..6 at the line's own setting.
  void chooseLineTwo(TScanBusF* d) {
    d->CbLine->setCurrentIndex(d->CbLine->findData(2));
    d->EdFrom->setValue(1);
    d->EdTo->setValue(6);
    d->CbBaud->setCurrentIndex(d->CbBaud->findData(9600));
    d->CbParity->setCurrentIndex(d->CbParity->findData(static_cast<int>(Parity::None)));
  }
  QStringList column(QTableWidget* g, int c) const {
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r) out << g->item(r, c)->text();
    return out;
  }
  QStringList drivesOf(int line) {
    QStringList out;
    const TDevList& list = *session().line(line)->devices;
    for (int i = 0; i < list.DeviceCount(); ++i)
      out << QStringLiteral("%1_%2").arg(list.Device(i)->DevName()).arg(list.Device(i)->DevID());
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
    // A listed drive's panel is open: while the scan has the line it says
    // so, rather than that the drive is lost.
    TPanelEx* panel = b.w->ShowDevicePanel(b.session().devices->GetDeviceInd(1));
    b.clock.step(500);  // the panel's first read goes out
    d->prepareToShow();
    d->show();
    // The window scans the port the program uses, and says so.
    QCOMPARE(d->CbPort->currentText(), b.session().comm.serialSettings.portName);
    QVERIFY(!d->CbLine->isVisibleTo(d));  // one line: nothing to choose
    const auto timeouts = b.session().comm.counters().timeout;
    d->StartClick();
    QVERIFY(d->scanning());
    QCOMPARE(b.w->SBar1[6]->text(), QStringLiteral("轮询已暂停（扫描总线）"));
    b.clock.step(4000);
    QCOMPARE(panel->DisplayFr1->SBar[1]->text(), QStringLiteral("扫描中，轮询暂停"));
    // The progress line says the parity in words.
    QVERIFY2(d->LabProgress->text().contains(QStringLiteral("无校验")), qPrintable(d->LabProgress->text()));
    screenshot(*d, "scan_running_zh.png");
    QVERIFY(b.clock.until([&] { return !d->scanning(); }, 120000));
    // Stations that did not answer are no timeouts of the line.
    QCOMPARE(b.session().comm.counters().timeout, timeouts);

    QCOMPARE(b.column(d->Grid, 0), (QStringList{"1", "2", "3", "17", "200"}));
    QCOMPARE(b.column(d->Grid, 1), QStringList(5, QStringLiteral("19200")));
    QCOMPARE(b.column(d->Grid, 2), QStringList(5, QStringLiteral("偶校验")));
    QCOMPARE(b.column(d->Grid, 3),
             (QStringList{"V7111 通用变频器", "MV411X 恒压供水", "RW911X 空压机", "MV411X 恒压供水", "RW911X 空压机"}));
    // What the V7111 answered: its polling reads and its software version.
    QCOMPARE(d->Grid->item(0, 5)->text(), QStringLiteral("0x7000×12 0x3000×1 0x8000×1 0xF606×1"));
    QVERIFY(d->Grid->item(0, 4)->text().endsWith(QStringLiteral(" ms")));
    // The demo's three drives are in the list: marked, not offered.
    for (int r = 0; r < 3; ++r) {
      QCOMPARE(d->Grid->item(r, 6)->text(), QStringLiteral("已在设备列表中"));
      QVERIFY(!(d->Grid->item(r, 0)->flags() & Qt::ItemIsEnabled));
    }
    QCOMPARE(d->Grid->item(3, 0)->checkState(), Qt::Checked);
    QCOMPARE(d->Grid->item(4, 0)->checkState(), Qt::Checked);
    // A drive offered for adding shows what identifies it, as read.
    for (int r : {3, 4})
      QVERIFY2(d->Grid->item(r, 6)->text().startsWith(QStringLiteral("Software version ")),
               qPrintable(d->Grid->item(r, 6)->text()));
    QVERIFY(b.w->SBar1[6]->text().isEmpty());

    // Asked, the port takes the drives' setting, kept for the next start.
    QCOMPARE(b.questions.size(), 1);
    QVERIFY2(b.questions[0].contains(QStringLiteral("19200 偶校验")), qPrintable(b.questions[0]));
    QCOMPARE(b.session().comm.serialSettings.baudRate, 19200);
    QCOMPARE(b.session().comm.serialSettings.parity, Parity::Even);
    QCOMPARE(b.session().settings.BandRate, 19200);
    QVERIFY(b.session().SettingsChanged & SettingsGroup::Serial);
    QCOMPARE(b.w->serialMonitor()->ComboBox2->currentText(), QStringLiteral("19200"));
    QCOMPARE(b.w->serialMonitor()->ComboBox4->currentText(), QStringLiteral("Even parity"));
    // kelvara-cli on this port talks at the new setting: it is in the file.
    QVERIFY(b.home.read(QStringLiteral("SysSet.dll")).contains("BandRate=19200"));
    screenshot(*d, "scan_found_zh.png");

    d->AddClick();
    QCOMPARE(d->Grid->item(3, 6)->text(), QStringLiteral("已添加"));
    QCOMPARE(d->Grid->item(4, 6)->text(), QStringLiteral("已添加"));
    TDeviceClass* pump = b.session().devices->GetDeviceInd(17);
    TDeviceClass* compressor = b.session().devices->GetDeviceInd(200);
    QVERIFY(pump && compressor);
    QCOMPARE(pump->DevName(), QStringLiteral("MV411X 17"));
    QCOMPARE(compressor->sType(), QStringLiteral("RW911X"));
    // Written at once: kelvara-cli finds them now, not after the program closes.
    const QByteArray list = b.home.read(QStringLiteral("dJSON.dll"));
    QVERIFY2(list.contains("MV411X 17") && list.contains("RW911X 200"), list.constData());
    // Their panels open.
    for (const char* station : {"17", "200"}) {
      TPanelEx* p = b.w->FindDevicePanel(b.w->deviceAt(1, QString(QLatin1String(station)).toInt()));
      QVERIFY(p && p->isVisible());
    }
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
    const auto cyclic = b.session().comm.cyclicItems().size();
    d->show();
    d->StartClick();
    QCOMPARE(b.w->SBar1[6]->text(), QStringLiteral("Polling paused (bus scan)"));
    b.clock.step(3000);
    screenshot(*d, "scan_running_en.png");
    QVERIFY(d->scanning());
    QVERIFY(b.session().comm.cyclicItems().empty());
    d->StopClick();
    QVERIFY(!d->scanning());
    QVERIFY(d->LabProgress->text().startsWith(QStringLiteral("Scan stopped")));
    QCOMPARE(b.session().devices->SendMs(), sendMs);
    QCOMPARE(b.session().comm.cyclicItems().size(), cyclic);
    QCOMPARE(b.session().comm.serialSettings.baudRate, 9600);
    QVERIFY(b.questions.isEmpty());
    // Again, to the end, then closed while another one runs.
    d->EdTo->setValue(5);
    d->StartClick();
    QVERIFY(b.clock.until([&] { return !d->scanning(); }, 120000));
    screenshot(*d, "scan_found_en.png");
    QCOMPARE(d->Grid->rowCount(), 3);
    QCOMPARE(d->Grid->item(0, 6)->text(), QStringLiteral("already in the device list"));
    QCOMPARE(d->Grid->item(0, 2)->text(), QStringLiteral("even"));
    // Opened again, or another port chosen: the old results go.
    d->prepareToShow();
    QCOMPARE(d->Grid->rowCount(), 0);
    d->StartClick();
    QVERIFY(b.clock.until([&] { return !d->scanning(); }, 120000));
    QCOMPARE(d->Grid->rowCount(), 3);
    d->CbPort->setEditText(QStringLiteral("tcp://127.0.0.1:1502"));
    QCOMPARE(d->Grid->rowCount(), 0);
    QVERIFY(!d->CbBaud->isEnabled());
    QVERIFY(!d->CbParity->isEnabled());
    QCOMPARE(d->options().settings.size(), size_t{1});
    QCOMPARE(d->options().settings[0].baud, 0);
    d->CbPort->setEditText(b.session().comm.serialSettings.portName);
    d->StartClick();
    b.clock.step(200);
    d->BtnClose->click();
    QVERIFY(!d->scanning());
    QCOMPARE(b.session().comm.cyclicItems().size(), cyclic);
  }

  // The demo's drives and labels go in one step, asked first; both files
  // are written at once.
  void emptyInstallationRemovesTheDemo() {
    ScanBench b(true);
    LabelRecord label;
    label.text = QStringLiteral("Pump house");
    TDesktopLabel* added = b.w->Labels->addLabel(label, true);
    // The labels dialog had it chosen last.
    TLabelsF* labels = b.w->Labels->dialog();
    labels->Lab6 = added;
    // The device dialog showed drive 1 last.
    b.w->setCurrentDevice(b.w->deviceAt(1, 1));
    TDevManageF* manage = b.w->devManage();
    manage->showing();
    QVERIFY(manage->dialogDevice());
    TScanBusF* d = b.dialog();
    QVERIFY(d->BtnEmpty->isEnabled());
    d->EmptyClick();
    QCOMPARE(b.questions.size(), 1);
    QVERIFY2(b.questions[0].contains(QStringLiteral("all 3 drives")), qPrintable(b.questions[0]));
    QCOMPARE(b.session().devices->DeviceCount(), 0);
    QVERIFY(b.w->Labels->statics.empty() && b.w->Labels->dynamics.empty());
    QVERIFY(!b.home.read(QStringLiteral("dJSON.dll")).contains("V7111"));
    QVERIFY(QFile::exists(b.home.lst(QStringLiteral("DisplayLab.dll"))));
    QVERIFY(!b.home.read(QStringLiteral("DisplayLab.dll")).contains("Pump house"));
    // Shown again, the labels dialog has no label chosen: Update finds none.
    QCOMPARE(labels->Lab6, nullptr);
    bool shown = false;
    test::whenModal<TLabelsF>([&](TLabelsF* l) {
      shown = true;
      l->Ed_Name->setText(QStringLiteral("Pump house 2"));
      test::ModalAnswer ok(QMessageBox::Ok);
      l->UpdateClick();
      QCOMPARE(ok.text, QStringLiteral("no find the label"));
    });
    b.w->Labels->showDialog();
    QVERIFY(shown);
    QVERIFY(b.session().comm.cyclicItems().empty());
    QVERIFY(!d->BtnEmpty->isEnabled());
    screenshot(*d, "scan_empty_en.png");
    // Shown again, the dialog holds no drive that is gone.
    QVERIFY(!b.w->currentDevice());
    manage->showing();
    QVERIFY(!manage->dialogDevice());
  }

  // A plain Modbus device answers where the list has a V7111: listed as
  // unknown and flagged; the listed drive's panel, fault and the banner's
  // messages stay untouched.
  void aPlainDeviceLeavesTheListedDriveAlone() {
    ScanBench b(true);
    test::simLine(*b.w)->add(std::make_unique<PlainDevice>(9, [&b] { return b.clock.nowMs(); }));
    DeviceFields listed;
    listed.name = QStringLiteral("9号变频器 V7111");
    listed.station = QStringLiteral("9");
    listed.typeIndex = 0;
    AppSession& s = b.session();
    TDeviceClass* drive =
        s.devices->AddDevice(NewDevice(s.comm, listed, s.types, TypeBoxItems(s.types), s.devices->DeviceCount() + 1));
    const auto values = drive->vL;
    const int messages = s.comm.messages.Count();
    TScanBusF* d = b.dialog();
    d->CheckAll->setChecked(false);
    d->CbBaud->setCurrentIndex(d->CbBaud->findData(19200));
    d->CbParity->setCurrentIndex(d->CbParity->findData(static_cast<int>(Parity::Even)));
    d->EdFrom->setValue(8);
    d->EdTo->setValue(10);
    d->StartClick();
    QVERIFY(b.clock.until([&] { return !d->scanning(); }, 60000));
    QCOMPARE(d->Grid->rowCount(), 1);
    QCOMPARE(d->Grid->item(0, 3)->text(), QStringLiteral("unknown"));
    QVERIFY2(d->Grid->item(0, 6)->text().contains(QStringLiteral("listed as V7111")),
             qPrintable(d->Grid->item(0, 6)->text()));
    QVERIFY(!(d->Grid->item(0, 0)->flags() & Qt::ItemIsEnabled));
    QCOMPARE(drive->Fault(), 0);
    QCOMPARE(drive->vL.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) QCOMPARE(drive->vL[i].v, values[i].v);
    QCOMPARE(s.comm.messages.Count(), messages);
    screenshot(*d, "scan_unknown_en.png");
  }

  // The scan of line 2 pauses line 2's polling only, finds SIM2's drives,
  // takes line 2's list for what is listed, and adds to line 2 alone.
  void scansAndAddsOnTheChosenLine() {
    LinesBench b(false);
    TScanBusF* d = b.dialog();
    QVERIFY(d->CbLine->isVisibleTo(d));
    QCOMPARE(d->CbLine->count(), 2);
    QCOMPARE(d->CbPort->currentText(), QStringLiteral("SIM"));
    b.chooseLineTwo(d);
    QCOMPARE(d->CbPort->currentText(), QStringLiteral("SIM2"));  // the line's own port
    const std::vector<int> lineOnePolled = test::polledStations(*b.w, 1);
    const auto lineOneItems = b.session().line(1)->comm.cyclicItems().size();
    TPanelEx* near = b.w->ShowDevicePanel(b.w->deviceAt(1, 1));
    TPanelEx* far = b.w->ShowDevicePanel(b.w->deviceAt(2, 1));
    b.clock.step(500);
    d->StartClick();
    QVERIFY(d->scanning());
    QCOMPARE(b.w->SBar1[6]->text(), QStringLiteral("线路 2 轮询已暂停（扫描总线）"));
    QVERIFY(test::polledStations(*b.w, 2).empty());
    QCOMPARE(b.session().line(1)->comm.cyclicItems().size(), lineOneItems);
    // Line 1 goes on being polled and answered meanwhile.
    const auto answers = b.session().line(1)->comm.counters().goodFrame;
    b.clock.step(1500);
    QVERIFY(b.session().line(1)->comm.counters().goodFrame > answers + 5);
    QCOMPARE(far->DisplayFr1->SBar[1]->text(), QStringLiteral("扫描中，轮询暂停"));
    QVERIFY(near->DisplayFr1->SBar[1]->text() != QStringLiteral("扫描中，轮询暂停"));
    screenshot(*d, "scan_lines_running_zh.png");
    QVERIFY(b.clock.until([&] { return !d->scanning(); }, 120000));
    QCOMPARE(test::polledStations(*b.w, 2), std::vector<int>{1});  // given back

    QCOMPARE(b.column(d->Grid, 0), (QStringList{"1", "2", "5"}));
    QCOMPARE(d->Grid->item(0, 6)->text(), QStringLiteral("已在设备列表中"));
    // Line 1 has a station 2, line 2 has not: offered.
    QCOMPARE(d->Grid->item(1, 0)->checkState(), Qt::Checked);
    QCOMPARE(d->Grid->item(2, 0)->checkState(), Qt::Checked);
    QVERIFY(b.questions.isEmpty());  // they answer at the line's setting
    screenshot(*d, "scan_lines_found_zh.png");
    d->AddClick();
    QCOMPARE(b.drivesOf(2), (QStringList{"远端水泵_1", "V7111 2_2", "RW911X 5_5"}));
    QCOMPARE(b.drivesOf(1), (QStringList{"1号变频器 V7111_1", "2号水泵 MV411X_2", "3号空压机 RW911X_3"}));
    QCOMPARE(test::polledStations(*b.w, 1), lineOnePolled);
    QCOMPARE(test::polledStations(*b.w, 2), (std::vector<int>{1, 2, 5}));
    TDeviceClass* added = b.w->deviceAt(2, 2);
    QCOMPARE(added->line(), 2);
    QVERIFY(b.clock.until([&] { return added->LastReceive() != 0; }, 5000));
    // In the file on line 2: the next start has them there.
    b.w->close();
    b.w.reset();
    b.w = std::make_unique<TMainF>(b.home.folder());
    QCOMPARE(b.drivesOf(2), (QStringList{"远端水泵_1", "V7111 2_2", "RW911X 5_5"}));
    QCOMPARE(b.drivesOf(1).size(), 3);
  }

  // Line 2's drives answer at 19200 even: asked, line 2's port takes that
  // setting, in its own section of the settings file; line 1 keeps its.
  void theSettingFoundIsTheScannedLines() {
    LinesBench b(false);
    test::simLineOf(*b.w, 2)->served = sim::LineSetting{19200, sim::LineSetting::Parity::Even};
    TScanBusF* d = b.dialog();
    b.chooseLineTwo(d);
    d->CbBaud->setCurrentIndex(0);  // auto
    d->CbParity->setCurrentIndex(0);
    d->StartClick();
    QVERIFY(b.clock.until([&] { return !d->scanning(); }, 120000));
    QCOMPARE(b.column(d->Grid, 0), (QStringList{"1", "2", "5"}));
    QCOMPARE(b.questions.size(), 1);
    const SerialSettings& two = b.session().line(2)->comm.serialSettings;
    QCOMPARE(two.baudRate, 19200);
    QCOMPARE(two.parity, Parity::Even);
    QCOMPARE(b.session().comm.serialSettings.baudRate, 9600);
    QCOMPARE(b.session().comm.serialSettings.parity, Parity::None);
    const QByteArray ini = b.home.read(QStringLiteral("SysSet.dll"));
    const QByteArray lineTwo = ini.mid(ini.indexOf("[Line2]"));
    QVERIFY2(lineTwo.contains("BandRate=19200\r\nParity=Even parity"), lineTwo.constData());
    QVERIFY(ini.mid(ini.indexOf("[Device]"), 60).contains("BandRate=9600"));
    // Line 2's pump answers again, at the new setting.
    TDeviceClass* pump = b.w->deviceAt(2, 1);
    const auto heard = pump->LastReceive();
    QVERIFY(b.clock.until([&] { return pump->LastReceive() != heard; }, 5000));
  }

  void twoLinesInEnglish() {
    LinesBench b(true);
    TScanBusF* d = b.dialog();
    QCOMPARE(d->LabLine->text(), QStringLiteral("Line"));
    b.chooseLineTwo(d);
    QCOMPARE(d->CbLine->currentText(), QStringLiteral("Line 2 (SIM2, 9600)"));
    d->StartClick();
    QCOMPARE(b.w->SBar1[6]->text(), QStringLiteral("Line 2: polling paused (bus scan)"));
    QVERIFY(b.clock.until([&] { return !d->scanning(); }, 120000));
    screenshot(*d, "scan_lines_found_en.png");
    // An empty installation has no drive on any line.
    d->EmptyClick();
    QCOMPARE(b.questions.size(), 1);
    QVERIFY2(b.questions[0].contains(QStringLiteral("all 4 drives")) &&
                 b.questions[0].contains(QStringLiteral("远端水泵 (line 2, station 1)")),
             qPrintable(b.questions[0]));
    QVERIFY(b.session().allDevices().empty());
    QVERIFY(test::polledStations(*b.w, 1).empty() && test::polledStations(*b.w, 2).empty());
    QVERIFY(!QString::fromUtf8(b.home.read(QStringLiteral("dJSON.dll"))).contains(QStringLiteral("远端水泵")));
  }

  void emptyInstallationAsksFirst() {
    ScanBench b(false);
    TScanBusF* d = b.dialog();
    d->ask = [](const QString&) { return false; };
    d->EmptyClick();
    QCOMPARE(b.session().devices->DeviceCount(), 3);
  }
};

int runScanWindowTests(int argc, char** argv) {
  ScanWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "scan_window_test.moc"
