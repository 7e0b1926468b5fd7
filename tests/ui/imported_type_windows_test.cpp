// A drive of a type imported from its table, walked through every tool
// window as a technician commissions it: the parameter list, the keypad
// browser, the single editor, the batch window, the oscilloscope, the
// fault log and the report each work from the type's own rows (its names
// in the chosen language, its registers, its limits, its fault table),
// never from a built-in family's. The type is a generic pump controller no
// built-in table knows; a V7111 shares the line, so a window that fell back
// to the built-in rows would show them.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "app/ui/MainWindow.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "device/FaultRecords.h"
#include "device/ui/FaultLogWindow.h"
#include "drivetype/DriveTypeStore.h"
#include "link/Texts.h"
#include "paramedit/ui/BatchWindow.h"
#include "paramedit/ui/KeyboardBrowser.h"
#include "paramedit/ui/ParameterEditor.h"
#include "paramlist/ParamTextFile.h"
#include "paramlist/ui/ParameterListWindow.h"
#include "report/ui/ReportWindow.h"
#include "scope/ui/ChannelDialog.h"
#include "scope/ui/OscilloscopeWindow.h"
#include "sim/VirtualDrive.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::ModalAnswer;

namespace {

constexpr uint8_t kPump = 2;  // the generic drive's station; the V7111 is at 1
constexpr uint16_t kCommand = 0x2100;
constexpr uint16_t kSetPoint = 0x2101;  // F0.00, 0.00..50.00 Hz, 30.00
constexpr uint16_t kAccel = 0x2102;     // F0.01, 0.1..600.0 s, 10.0
constexpr uint16_t kPower = 0x2103;     // F0.02, written only while stopped
constexpr uint16_t kPressure = 0x2110;  // F1.00, 0.00..16.00 bar, 5.00
constexpr uint16_t kRunFreq = 0x3002;   // D0.00, read only
constexpr uint16_t kCurrent = 0x3003;   // D0.01, read only
constexpr uint16_t kDryRun = 2;         // fault code: 水泵干转

TypeParameter parameter(const char* code, uint16_t reg, const char* zh, const char* en, const char* unit, int decimals,
                        const char* min, const char* max, uint16_t def, int flags, const char* group) {
  TypeParameter p;
  p.code = QLatin1String(code);
  p.reg = reg;
  p.nameZh = QString::fromUtf8(zh);
  p.nameEn = QLatin1String(en);
  p.unit = QLatin1String(unit);
  p.format = decimals;
  p.min = QLatin1String(min);
  p.max = QLatin1String(max);
  p.def = def;
  p.flags = flags;
  p.group = QLatin1String(group);
  return p;
}

// A pump controller described only by its table.
DriveTypeBook pumpController() {
  DriveTypeBook g;
  g.type = QStringLiteral("ZX200");
  g.nameZh = QStringLiteral("ZX200 泵控制器");
  g.nameEn = QStringLiteral("ZX200 pump controller");
  g.family = TypeFamily::Generic;
  g.control.stateRegister = 0x3000;
  g.control.faultRegister = 0x3001;
  g.control.commandRegister = kCommand;
  g.control.run = 1;
  g.control.stop = 5;
  g.control.reset = 7;
  g.control.frequencyRegister = kSetPoint;
  g.control.runningFrequencyRegister = kRunFreq;
  g.parameters = {
      parameter("F0.00", kSetPoint, "设定频率", "Set frequency", "Hz", 2, "0.00", "50.00", 3000, 0, "F0"),
      parameter("F0.01", kAccel, "加速时间", "Acceleration time", "s", 1, "0.1", "600.0", 100, 0, "F0"),
      parameter("F0.02", kPower, "电机功率", "Motor power", "kW", 1, "0.1", "100.0", 75, 1, "F0"),
      parameter("F1.00", kPressure, "压力设定", "Pressure set point", "bar", 2, "0.00", "16.00", 500, 0, "F1"),
      parameter("D0.00", kRunFreq, "运行频率", "Running frequency", "Hz", 2, "", "", 0, 32, "D0"),
      parameter("D0.01", kCurrent, "泵电流", "Pump current", "A", 1, "", "", 0, 32, "D0")};
  g.monitor = {{kRunFreq, QStringLiteral("泵转速"), QStringLiteral("Pump speed"), QStringLiteral("Hz"), 2, 0},
               {kCurrent, QStringLiteral("泵电流"), QStringLiteral("Pump current"), QStringLiteral("A"), 1, 0}};
  g.faults = {{1, QStringLiteral("过流"), QStringLiteral("Overcurrent"), 0},
              {kDryRun, QStringLiteral("水泵干转"), QStringLiteral("Pump running dry"), 0}};
  g.states = {{0, QStringLiteral("待机"), QStringLiteral("Standby"), false, 0},
              {1, QStringLiteral("供水中"), QStringLiteral("Supplying"), true, 0},
              {2, QStringLiteral("故障"), QStringLiteral("Fault"), false, 0}};
  g.groups = {{QStringLiteral("F0"), QStringLiteral("基本参数"), QStringLiteral("Basic settings"), true, 0},
              {QStringLiteral("F1"), QStringLiteral("压力控制"), QStringLiteral("Pressure control"), true, 0},
              {QStringLiteral("D0"), QStringLiteral("监视参数"), QStringLiteral("Monitoring"), true, 0}};
  return g;
}

// The demo installation with the pump controller imported before the
// program starts: a V7111 at station 1 and a ZX200 at station 2 of the SIM
// line, in Chinese or in English (the English key ZX200X then).
struct Bench {
  explicit Bench(bool english = false) : english(english), home(true) {
    home.copy(QStringLiteral(KELVARA_LST_SOURCE "/OscillRec.dll"), QStringLiteral("OscillRec.dll"));
    {
      IniFile settings(home.lst(QStringLiteral("SysSet.dll")));
      if (!settings.load()) qWarning("settings not read");
      QString error;
      if (ImportDriveType(home.lst(QStringLiteral("InverterD.jpg")), settings, pumpController(), false, &error) !=
          ImportOutcome::Imported)
        qWarning("import: %s", qPrintable(error));
    }
    QByteArray ini = home.read(QStringLiteral("SysSet.dll"));
    if (english) ini.replace("English=0", "English=1");
    home.write(QStringLiteral("SysSet.dll"), ini);
    test::makeFastLine(home);
    // Types 0/5: V7111/V7111X; 6/7: ZX200/ZX200X, the first after the shipped six.
    home.write(QStringLiteral("dJSON.dll"),
               test::deviceList({{QStringLiteral("1号变频器"), test::record(1, 2, 0x81, english ? 5 : 0)},
                                 {QStringLiteral("泵站"), test::record(kPump, 2, 0x81, english ? 7 : 6)}}));
    w = std::make_unique<TMainF>(home.folder());
    clock.attach(*w);
    w->show();
    test::waitForPanels(*w);
  }
  TDeviceClass& pump() { return *w->deviceAt(1, kPump); }
  sim::VirtualDrive& sim() { return *test::simDrive(*w, kPump); }
  TDisplayFr* panel() { return w->FindDevicePanel(&pump())->DisplayFr1; }
  QString zhEn(const char* zh, const char* en) const { return ZhEn(english, zh, en); }
  QString dataPath(const QString& name) {
    QDir().mkpath(home.folder() + QStringLiteral("Data"));
    return home.folder() + QStringLiteral("Data/") + name;
  }

  bool english;
  Home home;
  std::unique_ptr<TMainF> w;
  test::UiClock clock;
};

void bothLanguages() {
  QTest::addColumn<bool>("english");
  QTest::newRow("zh") << false;
  QTest::newRow("en") << true;
}

// Runs `body` once the modal window `dialog` is up, and closes it after.
void whileOpen(QDialog* dialog, const std::function<void()>& body) {
  QTimer::singleShot(0, dialog, [dialog, body] {
    body();
    if (dialog->isVisible()) dialog->reject();
  });
}

int listRowOf(const TSerialF* list, uint16_t reg) {
  for (int r = 1; r < list->list().grid.rowCount(); ++r)
    if (list->cell(r, ParamCol::Address) == QString::number(reg)) return r;
  return -1;
}

int keyRowOf(const TKeyboardF* k, const QString& code) {
  for (int r = 1; r < k->browse.grid.rowCount(); ++r)
    if (k->browse.grid.cell(r, KeyCol::Code) == code) return r;
  return -1;
}

QString keyValue(const TKeyboardF* k, const QString& code) {
  const int r = keyRowOf(k, code);
  return r < 0 ? QStringLiteral("(not shown)") : k->Grid1->item(r - 1, KeyCol::Value)->text();
}

int batchRowOf(const TDebugF* b, uint16_t reg) {
  for (int r = 1; r < b->batch.grid.rowCount(); ++r)
    if (b->batch.grid.cell(r, BatchCol::Address) == QString::number(reg)) return r;
  return -1;
}

QString batchCell(const TDebugF* b, uint16_t reg, int column) {
  const int r = batchRowOf(b, reg);
  if (r < 1 || r > b->Grid1->rowCount() || !b->Grid1->item(r - 1, column)) return QStringLiteral("(not shown)");
  return b->Grid1->item(r - 1, column)->text();
}

// Answers the batch window's question with Yes and keeps its list.
void answerBatchQuestion(QString* list) {
  test::whenModal<QDialog>([list](QDialog* box) {
    if (box->objectName() != QLatin1String("batchQuestion")) return;
    *list = box->findChild<QPlainTextEdit*>(QStringLiteral("list"))->toPlainText();
    box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
  });
}

}  // namespace

class ImportedTypeWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  void theParameterListShowsAndReadsTheTypesParameters_data() { bothLanguages(); }
  void theParameterListShowsAndReadsTheTypesParameters() {
    QFETCH(bool, english);
    Bench b(english);
    b.sim().set(kAccel, 155);  // 15.5 s, not the default
    TSerialF* list = b.w->parameterList();
    whileOpen(list, [&] {
      QCOMPARE(list->list().total, 4);  // the settings; the read-only values are not listed
      const int accel = listRowOf(list, kAccel);
      QVERIFY(accel > 0);
      QCOMPARE(list->cell(accel, ParamCol::Code), QStringLiteral("F0.01"));
      QCOMPARE(list->cell(accel, ParamCol::Name), b.zhEn("加速时间", "Acceleration time"));
      QCOMPARE(list->cell(accel, ParamCol::Default), QStringLiteral("10.0"));
      CLOCK_COMPARE(b.clock, list->list().readCount(), 4, 20000);
      QCOMPARE(list->cell(accel, ParamCol::Value), QStringLiteral("15.5"));
      QCOMPARE(list->cell(listRowOf(list, kPressure), ParamCol::Value), QStringLiteral("5.00"));
      test::screenshot(*list, english ? "imported-paramlist-en.png" : "imported-paramlist-zh.png");
    });
    list->showFor(b.pump());
  }

  void theKeypadBrowserStepsThroughTheTypesGroups_data() { bothLanguages(); }
  void theKeypadBrowserStepsThroughTheTypesGroups() {
    QFETCH(bool, english);
    Bench b(english);
    b.w->setToolWindowOpen(true);  // as the tree does
    TKeyboardF* k = b.w->keyboardBrowser();
    k->showFor(b.pump());
    k->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(k));
    QStringList groups;
    for (int i = 0; i < k->ComboBox1->count(); ++i) groups << k->ComboBox1->itemText(i);
    const QStringList expected = english ? QStringList{"D0 Monitoring", "F0 Basic settings", "F1 Pressure control"}
                                         : QStringList{"D0 监视参数", "F0 基本参数", "F1 压力控制"};
    QCOMPARE(groups, expected);
    k->ComboBox1->setCurrentIndex(1);
    emit k->ComboBox1->activated(1);
    QCOMPARE(k->Grid1->rowCount(), 3);
    QCOMPARE(k->Grid1->item(keyRowOf(k, QStringLiteral("F0.01")) - 1, KeyCol::Name)->text(),
             b.zhEn("加速时间", "Acceleration time"));
    CLOCK_COMPARE(b.clock, keyValue(k, QStringLiteral("F0.01")), QStringLiteral("10.0"), 5000);
    test::screenshot(*k, english ? "imported-keypad-en.png" : "imported-keypad-zh.png");
    QTest::mouseClick(k->BtnNext, Qt::LeftButton);
    QCOMPARE(k->Grid1->item(0, KeyCol::Code)->text(), QStringLiteral("F1.00"));
    CLOCK_COMPARE(b.clock, keyValue(k, QStringLiteral("F1.00")), QStringLiteral("5.00"), 5000);
    QTest::mouseClick(k->BtnNext, Qt::LeftButton);  // wraps to the first group
    QCOMPARE(k->Grid1->item(0, KeyCol::Code)->text(), QStringLiteral("D0.00"));
    k->close();
  }

  // The type's own limits are kept before anything reaches the wire; a
  // value inside them goes out once; its access (stop-only, read-only) too.
  void theSingleEditorKeepsToTheTypesLimitsAndAccess() {
    Bench b;
    TUpdateParamF* e = b.w->parameterEditor();
    e->showFor(b.pump());
    e->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e));
    const auto open = [&](const char* code) {
      e->EdCode->setText(QLatin1String(code));
      QTest::keyClick(e->EdCode, Qt::Key_Return);
    };
    const auto type = [&](const char* value) {
      e->EdValue->selectAll();
      QTest::keyClicks(e->EdValue, QLatin1String(value));
      QTest::mouseClick(e->BtnWrite, Qt::LeftButton);
    };
    open("F1.00");
    QCOMPARE(e->SBar[0]->text(), QStringLiteral("压力设定"));
    QCOMPARE(e->EdMax->text(), QStringLiteral("16.00"));
    CLOCK_COMPARE(b.clock, e->EdValue->text(), QStringLiteral("5.00"), 3000);
    test::LineWrites writes(*b.w);
    type("16.01");
    QCOMPARE(e->LabResult->text(), QStringLiteral("超出范围 0.00 ～ 16.00"));
    test::screenshot(*e, "imported-editor-refused-zh.png");
    b.clock.step(500);
    QCOMPARE(writes.total(), 0);
    type("12.5");
    QCOMPARE(e->LabResult->text(), QStringLiteral("已发送到设备"));
    CLOCK_COMPARE(b.clock, b.sim().value(kPressure), uint16_t(1250), 3000);
    b.clock.step(500);
    QCOMPARE(writes.count(kPump, kPressure), 1);
    QCOMPARE(writes.total(), 1);

    // The read-only value cannot be typed; the stop-only one is refused while it runs.
    open("D0.00");
    QCOMPARE(e->SBar[0]->text(), QStringLiteral("运行频率"));
    QVERIFY(e->EdValue->isReadOnly());
    QVERIFY(b.pump().Run().queued());
    CLOCK_VERIFY(b.clock, b.sim().running() && b.panel()->SBar[1]->text() == QStringLiteral("供水中"), 10000);
    open("F0.02");
    CLOCK_COMPARE(b.clock, e->EdValue->text(), QStringLiteral("7.5"), 3000);
    QVERIFY(e->EdValue->isReadOnly());  // ★ while it runs
    type("9.0");
    QVERIFY(e->LabResult->text() != QStringLiteral("已发送到设备"));
    b.clock.step(500);
    QCOMPARE(writes.count(kPump, kRunFreq), 0);
    QCOMPARE(writes.count(kPump, kPower), 0);
    QCOMPARE(b.sim().value(kPower), uint16_t(75));
    e->close();
  }

  // A parameter file of the type: the differing values written once each,
  // one beyond the type's limits refused on its row and never sent.
  void batchModificationWritesAParameterFilesValues() {
    Bench b;
    const QString path = b.dataPath(QStringLiteral("zx200.txt"));
    QString error;
    QVERIFY2(WriteParamTextFile(path, QStringLiteral("ZX200"), QDateTime::currentDateTime(),
                                {{QStringLiteral("加速时间"), QStringLiteral("20.0"), kAccel, 1},
                                 {QStringLiteral("压力设定"), QStringLiteral("8.00"), kPressure, 2},
                                 {QStringLiteral("设定频率"), QStringLiteral("60.00"), kSetPoint, 2}},
                                &error),
             qPrintable(error));
    test::LineWrites writes(*b.w);
    TDebugF* batch = b.w->batchWindow();
    QString asked;
    whileOpen(batch, [&] {
      batch->openFile(path);
      QCOMPARE(batch->Grid1->rowCount(), 3);
      CLOCK_VERIFY(b.clock, !batch->cycleRunning(), 5000);
      QCOMPARE(batchCell(batch, kAccel, BatchCol::Code), QStringLiteral("F0.01"));
      QCOMPARE(batchCell(batch, kAccel, BatchCol::Value), QStringLiteral("10.0"));
      QCOMPARE(batchCell(batch, kPressure, BatchCol::Max), QStringLiteral("16.00"));
      answerBatchQuestion(&asked);
      QTest::mouseClick(batch->BtnExecute, Qt::LeftButton);
      CLOCK_VERIFY(b.clock, !batch->cycleRunning(), 5000);
      CLOCK_COMPARE(b.clock, batchCell(batch, kPressure, BatchCol::State), QStringLiteral("OK"), 3000);
      test::screenshot(*batch, "imported-batch-zh.png");
    });
    batch->showFor(b.pump());
    QCOMPARE(asked, QStringLiteral("F0.01 10.0→20.0\nF1.00 5.00→8.00"));
    QCOMPARE(b.sim().value(kAccel), uint16_t(200));
    QCOMPARE(b.sim().value(kPressure), uint16_t(800));
    QCOMPARE(b.sim().value(kSetPoint), uint16_t(3000));
    QCOMPARE(writes.count(kPump, kAccel), 1);
    QCOMPARE(writes.count(kPump, kPressure), 1);
    QCOMPARE(writes.total(), 2);
  }

  // The type's value picked as a channel by its code, and recorded fresh
  // while the drive runs up: its polling is what the recording keeps.
  void theOscilloscopeRecordsTheTypesValue() {
    Bench b;
    b.sim().set(kAccel, 5);  // 0.5 s to the top
    TOscillF* s = test::openScopeFromTree(*b.w, kPump);
    QVERIFY(s && s->isVisible());
    QCOMPARE(s->device(), &b.pump());
    TOscillSetF* d = s->setDialog();
    QTimer::singleShot(0, d, [&] {
      d->EdPick->setText(QStringLiteral("D0.00"));
      if (d->pickParameter(d->EdPick->text()) && d->Edit2->text() == QString::number(kRunFreq)) d->Button2Click();
      if (d->isVisible()) d->reject();
    });
    s->cellDoubleClicked(1, TOscillF::ColName);
    // A new definition of the ZX200's register (the list has a V7111 one of that name).
    QCOMPARE(s->definitions()[static_cast<size_t>(s->channels().defIndex[0])].Addr, kRunFreq);
    QCOMPARE(s->cell(1, TOscillF::ColName), QStringLiteral("运行频率 D0.00"));
    QCOMPARE(s->cell(1, TOscillF::ColUnit), QStringLiteral("Hz"));
    QTest::mouseClick(s->BtnStart, Qt::LeftButton);
    QVERIFY(s->recording());
    QVERIFY(b.pump().Run().queued());
    CLOCK_VERIFY(b.clock, !s->curveValues(0).empty() && s->curveValues(0).back() == 30.0, 10000);
    QTest::mouseClick(s->BtnStart, Qt::LeftButton);
    const std::vector<double> hz = s->curveValues(0);
    QVERIFY(std::is_sorted(hz.begin(), hz.end()));
    QVERIFY(std::count_if(hz.begin(), hz.end(), [](double v) { return v > 0 && v < 30.0; }) > 0);
    test::screenshot(*s, "imported-scope-zh.png");
    // While it recorded, the ZX200's state was read too: the panel followed.
    QCOMPARE(b.panel()->SBar[1]->text(), QStringLiteral("供水中"));
    ModalAnswer yes(QMessageBox::Yes);  // a recording no file holds: closed all the same
    s->close();
  }

  void theFaultLogNamesTheFaultFromTheTypesTable_data() { bothLanguages(); }
  void theFaultLogNamesTheFaultFromTheTypesTable() {
    QFETCH(bool, english);
    Bench b(english);
    const QString dry = b.zhEn("水泵干转", "Pump running dry");
    b.sim().trip(kDryRun);
    CLOCK_COMPARE(b.clock, b.panel()->SBar[3]->text(), dry, 10000);
    bool opened = false;
    test::whenModal<TfaultF>([&](TfaultF* log) {
      opened = true;
      QStringList infos;
      for (int r = 1; r <= log->Grid1->rowCount(); ++r) infos << log->cell(r, FaultCol::Info);
      const QString tripped = english ? QStringLiteral("泵站: Pump running dry (fault code 2)")
                                      : QStringLiteral("泵站: 水泵干转 (故障码 2)");
      QVERIFY2(infos.contains(tripped), qPrintable(infos.join(QLatin1Char('\n'))));
      // Its table names a fault register and no record block: the read
      // button says so and asks the drive nothing.
      {
        ModalAnswer ok(QMessageBox::Ok);
        log->ReadFaults();
        QVERIFY2(ok.text.contains(b.zhEn("不保存故障记录", "keeps no fault records")), qPrintable(ok.text));
        QVERIFY(!log->reading());
      }
      log->resize(log->Grid1->horizontalHeader()->length() + 40, log->height());
      test::screenshot(*log, english ? "imported-faults-en.png" : "imported-faults-zh.png");
    });
    b.w->faultLog()->showFor(&b.pump());
    QVERIFY(opened);
  }

  // The report names the drive's type, lists the type's settings that
  // differ from its defaults as the drive holds them, and reads no fault
  // records the type's table does not have.
  void theReportNamesTheTypeAndItsParameters() {
    Bench b;
    b.sim().set(kPressure, 725);
    b.w->showReport();
    TReportF* r = b.w->reportWindow();
    QCOMPARE(r->chosenStations(), (std::vector<uint8_t>{1, kPump}));
    bool done = false, written = false;
    QString text;
    r->finished = [&](bool ok, const QString& t) {
      done = true;
      written = ok;
      text = t;
    };
    const QString html = b.dataPath(QStringLiteral("report.html"));
    QVERIFY(r->make(html, TReportF::Format::Html));
    CLOCK_VERIFY(b.clock, done, 60000);
    QVERIFY2(written, qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("不完整")), qPrintable(text));
    test::screenshot(*r, "imported-report-zh.png");
    QFile f(html);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(f.readAll());
    const qsizetype pump = page.indexOf(QStringLiteral("泵站（站号 2），ZX200"));
    QVERIFY2(pump >= 0, "the drive with its type");
    const QString section = page.mid(pump);
    QVERIFY(section.contains(QStringLiteral("F1.00")));
    QVERIFY(section.contains(QStringLiteral("压力设定")));
    QVERIFY(section.contains(QStringLiteral("7.25")));
    QVERIFY(section.contains(QStringLiteral("类型 ZX200 不保存故障记录。")));
    r->close();
  }
};

int runImportedTypeWindowsTests(int argc, char** argv) {
  ImportedTypeWindowsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "imported_type_windows_test.moc"
