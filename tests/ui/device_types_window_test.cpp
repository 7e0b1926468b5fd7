// The device-types dialog on the demo installation, as a technician uses
// it: a workbook imported is listed and offered by the device dialog at
// once; importing it again asks before replacing; a broken workbook lists
// its problems and changes nothing; a type exported reads back as its
// workbook; only an imported type no drive's type depends on is removed,
// after asking.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "app/ui/DevManage.h"
#include "app/ui/DeviceTypesWindow.h"
#include "app/ui/MainWindow.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "drivetype/DriveTypeFiles.h"
#include "drivetype/DriveTypeStore.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::ModalAnswer;
using kelvara::test::screenshot;

namespace {

// The demo installation (three drives on the first three types of the
// list) and the main window on it.
struct Bench {
  explicit Bench(bool english = false) : home(true) {
    if (english) test::makeEnglish(home);
    w = std::make_unique<TMainF>(home.folder());
    clock.attach(*w);
    w->show();
    test::waitForPanels(*w);
  }
  AppSession& session() { return w->session(); }
  QString database() const { return home.lst(QStringLiteral("InverterD.jpg")); }
  QString file(const char* name) const { return home.dir.filePath(QLatin1String(name)); }

  // A new type made from the shipped V7111: its parameters, panel values
  // and faults under another key and names.
  DriveTypeBook newType(const char* key) {
    DriveTypeBook b;
    QString error;
    if (!BookOfType(database(), session().settingsFile(), QStringLiteral("V7111"), b, &error))
      qWarning("%s", qPrintable(error));
    b.type = QLatin1String(key);
    b.nameZh = b.type + QStringLiteral(" 泵控制器");
    b.nameEn = b.type + QStringLiteral(" pump controller");
    return b;
  }
  // The book as a workbook file; `change` edits its sheets first.
  QString workbook(const DriveTypeBook& b, const char* name,
                   const std::function<void(std::vector<SheetToWrite>&)>& change = {}) {
    std::vector<SheetToWrite> sheets = DriveTypeSheets(b);
    if (change) change(sheets);
    QString error;
    if (!WriteSheets(file(name), sheets, &error)) qWarning("%s", qPrintable(error));
    return file(name);
  }
  // The types of the settings file on the disk.
  QStringList listed() const {
    IniFile ini(home.lst(QStringLiteral("SysSet.dll")));
    ini.load();
    return ini.readSectionValues(QStringLiteral("DevType"));
  }
  int parametersOf(const QString& type) {
    std::vector<TypeListing> types;
    ListDriveTypes(database(), session().settingsFile(), types);
    for (const TypeListing& t : types)
      if (t.key == type) return t.parameters;
    return -1;
  }

  Home home;
  std::unique_ptr<TMainF> w;
  test::UiClock clock;
};

QStringList column(const TDeviceTypesF& d, int c) {
  QStringList out;
  for (int r = 0; r < d.Grid->rowCount(); ++r) out << d.Grid->item(r, c)->text();
  return out;
}

QStringList problemLines(const TDeviceTypesF& d) {
  QStringList out;
  for (int i = 0; i < d.Problems->count(); ++i) out << d.Problems->item(i)->text();
  return out;
}

// The cell of a sheet under the header `header`, in `row`.
void setCell(std::vector<SheetToWrite>& sheets, const QString& sheet, int row, const char* header,
             const QString& text) {
  for (SheetToWrite& s : sheets) {
    if (s.name != sheet) continue;
    int col = 0;
    for (const SheetCell& c : s.cells)
      if (c.row == 1 && c.text == QLatin1String(header)) col = c.col;
    s.cells.push_back({row, col, text});
  }
}

}  // namespace

class DeviceTypesWindowTest : public QObject {
  Q_OBJECT
 private slots:
  // A generic drive no one here wrote, imported before the window starts
  // and listed at station 1: the demo line serves it as its table says, the
  // panel shows its monitor names and state texts, and its run and stop
  // buttons write its own values to its own command register.
  void aGenericTypeIsPolledWithItsOwnNamesAndRuns() {
    Home home(true);
    {
      std::vector<NamedSheet> sheets;
      DriveTypeBook g;
      g.type = QStringLiteral("ZX200");
      g.nameZh = QStringLiteral("ZX200 泵控制器");
      g.nameEn = QStringLiteral("ZX200 pump controller");
      g.family = TypeFamily::Generic;
      g.control.stateRegister = 0x3000;
      g.control.faultRegister = 0x3001;
      g.control.commandRegister = 0x2100;
      g.control.run = 1;
      g.control.stop = 5;
      g.control.reset = 7;
      g.control.frequencyRegister = 0x2101;
      g.control.runningFrequencyRegister = 0x3002;
      g.parameters = {{QStringLiteral("F0.00"),
                       0x2101,
                       QStringLiteral("设定频率"),
                       QStringLiteral("Set frequency"),
                       QStringLiteral("Hz"),
                       2,
                       QStringLiteral("0.00"),
                       QStringLiteral("50.00"),
                       3000,
                       0,
                       {},
                       {},
                       {},
                       0},
                      {QStringLiteral("D0.00"),
                       0x3002,
                       QStringLiteral("运行频率"),
                       QStringLiteral("Running frequency"),
                       QStringLiteral("Hz"),
                       2,
                       {},
                       {},
                       0,
                       32,
                       {},
                       {},
                       {},
                       0}};
      g.monitor = {{0x3002, QStringLiteral("泵转速"), QStringLiteral("Pump speed"), QStringLiteral("Hz"), 2, 0}};
      g.states = {{0, QStringLiteral("待机"), QStringLiteral("Standby"), false, 0},
                  {1, QStringLiteral("供水中"), QStringLiteral("Supplying"), true, 0}};
      IniFile settings(home.lst(QStringLiteral("SysSet.dll")));
      QVERIFY(settings.load());
      QString error;
      QCOMPARE(ImportDriveType(home.lst(QStringLiteral("InverterD.jpg")), settings, g, false, &error),
               ImportOutcome::Imported);
      QVERIFY2(error.isEmpty(), qPrintable(error));
      // Type index 6: the first after the six shipped ones.
      home.write(QStringLiteral("dJSON.dll"),
                 test::deviceList({{QStringLiteral("泵站"), test::record(1, 2, 0x81, 6)}}));
    }
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    TDeviceClass* pump = w.deviceAt(1, 1);
    QVERIFY(pump);
    QCOMPARE(pump->sType(), QStringLiteral("ZX200"));
    QVERIFY(pump->traits().generic);
    TDisplayFr* panel = w.FindDevicePanel(pump)->DisplayFr1;
    QCOMPARE(panel->RGrid->item(0, 0)->text(), QStringLiteral("泵转速(Hz)"));
    CLOCK_COMPARE(clock, panel->SBar[1]->text(), QStringLiteral("待机"), 5000);
    // The field starts from the drive's own set point, not a guess; with no
    // maximum in its table there is no slider to scale.
    CLOCK_COMPARE(clock, panel->Ed_Hz->text(), QStringLiteral("30.00"), 5000);
    QVERIFY(panel->TrackBar1->isHidden());

    test::LineWrites writes(w);
    QTest::mouseClick(panel->Button1, Qt::LeftButton);
    CLOCK_COMPARE(clock, panel->SBar[1]->text(), QStringLiteral("供水中"), 5000);
    CLOCK_VERIFY(clock, pump->RunHz() == 3000, 20000);
    CLOCK_COMPARE(clock, panel->RGrid->item(0, 1)->text(), QStringLiteral("30.00"), 5000);
    QCOMPARE(writes.count(1, 0x2100), 1);
    QCOMPARE(writes.count(1, TDeviceClass::kControlRegister), 0);

    // A new set point goes to its own register once, with its decimals.
    panel->Ed_Hz->setText(QStringLiteral("40.5"));
    QTest::mouseClick(panel->But_Hz, Qt::LeftButton);
    CLOCK_VERIFY(clock, pump->RunHz() == 4050, 20000);
    QCOMPARE(writes.count(1, 0x2101), 1);
    QCOMPARE(panel->Ed_Hz->text(), QStringLiteral("40.50"));
    test::screenshot(*w.FindDevicePanel(pump), "generic-panel-zh.png");
  }

  void anImportedTypeIsListedAndOfferedAtOnce() {
    Bench b;
    // The menu entry follows 线路.
    QStringList entries;
    for (QAction* a : b.w->menuBar()->actions().first()->menu()->actions()) entries << a->text();
    QCOMPARE(entries.indexOf(QStringLiteral("设备类型")), entries.indexOf(QStringLiteral("线路")) + 1);

    TDeviceTypesF d(b.session(), false, b.w.get());
    QCOMPARE(d.windowTitle(), QStringLiteral("设备类型"));
    QCOMPARE(column(d, 0), (QStringList{"V7111", "MV411X", "RW911X", "MV411", "RW911", "V7111X"}));
    QCOMPARE(column(d, 4), QStringList(6, QStringLiteral("内置")));
    const QString file = b.workbook(b.newType("ZX200"), "zx200.xlsx");
    QVERIFY(d.importFile(file));
    QVERIFY2(d.LabStatus->text().startsWith(QStringLiteral("类型 ZX200 和 ZX200X 已导入：")),
             qPrintable(d.LabStatus->text()));
    QVERIFY(d.Problems->isHidden());
    QVERIFY(d.changed());
    QCOMPARE(column(d, 0).mid(6), (QStringList{"ZX200", "ZX200X"}));
    QCOMPARE(column(d, 1).mid(6), (QStringList{"ZX200 泵控制器", "ZX200 pump controller"}));
    QCOMPARE(column(d, 2)[6], QStringLiteral("V7111"));
    QCOMPARE(column(d, 3)[6], QString::number(b.parametersOf(QStringLiteral("V7111"))));
    QCOMPARE(column(d, 4)[7], QStringLiteral("导入"));
    QCOMPARE(d.selectedKey(), QStringLiteral("ZX200"));
    // The session and the device dialog have it now, without a restart.
    QCOMPARE(b.session().types.typeNames.mid(6), (QStringList{"ZX200", "ZX200X"}));
    TDevManageF* manage = b.w->devManage();
    manage->showing();
    QCOMPARE(manage->CbType->count(), 8);
    QCOMPARE(manage->CbType->itemText(7), QStringLiteral("ZX200 pump controller"));
    d.show();
    screenshot(d, "device-types-zh.png");
  }

  void anExistingTypeIsReplacedOnlyOnYes() {
    Bench b;
    TDeviceTypesF d(b.session(), false, b.w.get());
    DriveTypeBook type = b.newType("ZX200");
    QVERIFY(d.importFile(b.workbook(type, "zx200.xlsx")));
    const int before = b.parametersOf(QStringLiteral("ZX200"));
    const QStringList listed = b.listed();
    type.parameters.pop_back();
    const QString smaller = b.workbook(type, "zx200-2.xlsx");
    {
      ModalAnswer no(QMessageBox::No);
      QVERIFY(!d.importFile(smaller));
      QCOMPARE(no.text, QStringLiteral("类型 ZX200 已经存在，要替换吗？"));
    }
    QCOMPARE(b.parametersOf(QStringLiteral("ZX200")), before);
    QVERIFY(d.LabStatus->text().contains(QStringLiteral("没有替换")));
    {
      ModalAnswer yes(QMessageBox::Yes);
      QVERIFY(d.importFile(smaller));
      QVERIFY(yes.answered);
    }
    QCOMPARE(b.parametersOf(QStringLiteral("ZX200")), before - 1);
    QCOMPARE(b.listed(), listed);  // replaced where it stood
    QVERIFY(!d.LabStatus->text().contains(QStringLiteral("重新启动")));
    // A drive of the type holds the old definitions until the next start: said.
    b.session().allDevices()[0]->setsType(QStringLiteral("ZX200X"));
    ModalAnswer yes(QMessageBox::Yes);
    QVERIFY(d.importFile(b.workbook(type, "zx200-3.xlsx")));
    QVERIFY2(d.LabStatus->text().endsWith(QStringLiteral("使用它的变频器在程序重新启动后才用上新的定义")),
             qPrintable(d.LabStatus->text()));
  }

  // A settings file that could not be read is never written over: the
  // import is refused, the file and the database left as they were.
  void anUnreadSettingsFileIsNotWrittenOver() {
    Bench b;
    TDeviceTypesF d(b.session(), false, b.w.get());
    const QString file = b.workbook(b.newType("ZX200"), "zx200.xlsx");
    const QByteArray huge = b.home.read(QStringLiteral("SysSet.dll")) + QByteArray(IniFile::kMaxFileBytes, ';');
    b.home.write(QStringLiteral("SysSet.dll"), huge);
    QVERIFY(!d.importFile(file));
    QVERIFY2(d.LabStatus->text().contains(QStringLiteral("文件保持原样")), qPrintable(d.LabStatus->text()));
    QVERIFY(b.home.read(QStringLiteral("SysSet.dll")) == huge);
    QCOMPARE(b.parametersOf(QStringLiteral("ZX200")), -1);
    QVERIFY(test::databaseRow(b.home, QStringLiteral("ZX200"), b.newType("ZX200").parameters.front().reg).isEmpty());
  }

  void aBrokenFileListsItsProblemsAndChangesNothing() {
    Bench b;
    TDeviceTypesF d(b.session(), false, b.w.get());
    const QByteArray settings = b.home.read(QStringLiteral("SysSet.dll"));
    const QString broken = b.workbook(b.newType("ZX200"), "broken.xlsx", [](std::vector<SheetToWrite>& sheets) {
      setCell(sheets, book::kParameters, 2, "Register", QStringLiteral("0x1F0000"));
      setCell(sheets, book::kParameters, 3, "Access", QStringLiteral("WX"));
    });
    QVERIFY(!d.importFile(broken));
    const QStringList problems = problemLines(d);
    // One line each, in sheet order: the register, then the access (and
    // the flags that no longer agree with it).
    QVERIFY(problems.size() >= 2);
    QVERIFY2(problems[0].startsWith(QStringLiteral("Parameters 第 2 行, Register: ")), qPrintable(problems[0]));
    QVERIFY2(problems[1].startsWith(QStringLiteral("Parameters 第 3 行, Access: ")), qPrintable(problems[1]));
    QVERIFY(d.Problems->isVisibleTo(&d));
    QCOMPARE(d.LabStatus->text(), QStringLiteral("%1 处问题；什么都没有改变").arg(problems.size()));
    d.show();
    screenshot(d, "device-types-problems-zh.png");
    // A file that is no workbook at all.
    QFile junk(b.file("junk.xlsx"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a zip");
    junk.close();
    QVERIFY(!d.importFile(b.file("junk.xlsx")));
    QVERIFY(d.LabStatus->text().contains(QStringLiteral("junk.xlsx")));
    QVERIFY(d.Problems->isHidden());
    QCOMPARE(b.home.read(QStringLiteral("SysSet.dll")), settings);
    QCOMPARE(b.session().types.typeNames.size(), 6);
    QCOMPARE(d.Grid->rowCount(), 6);
  }

  void anExportedTypeReadsBack() {
    Bench b;
    TDeviceTypesF d(b.session(), false, b.w.get());
    QVERIFY(d.exportTo(QStringLiteral("MV411X"), b.file("pump.xlsx")));
    QVERIFY2(d.LabStatus->text().startsWith(QStringLiteral("类型 MV411 已导出到")), qPrintable(d.LabStatus->text()));
    std::vector<NamedSheet> sheets;
    QString error;
    QVERIFY2(ReadSheets(b.file("pump.xlsx"), sheets, &error), qPrintable(error));
    std::vector<BookProblem> problems;
    const DriveTypeBook read = CheckedDriveTypeBook(sheets, b.session().settingsFile(), problems);
    QVERIFY(problems.empty());
    QCOMPARE(read.type, QStringLiteral("MV411"));
    QCOMPARE(read.family, TypeFamily::MV411);
    QCOMPARE(static_cast<int>(read.parameters.size()), b.parametersOf(QStringLiteral("MV411")));
    // Its parameters as CSV.
    QVERIFY(d.exportTo(QStringLiteral("RW911"), b.file("air.csv")));
    QFile csv(b.file("air.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(
        csv.readLine().startsWith("\xEF\xBB\xBF"
                                  "Code,Register,"));
    // A folder that is not there: said, and no file.
    QVERIFY(!d.exportTo(QStringLiteral("V7111"), b.file("none/v.xlsx")));
    QVERIFY(d.LabStatus->styleSheet().contains(QStringLiteral("#b00000")));
    QVERIFY(!QFile::exists(b.file("none/v.xlsx")));
  }

  void onlyAnUnusedImportedTypeIsRemoved() {
    Bench b;
    TDeviceTypesF d(b.session(), false, b.w.get());
    const QStringList shipped = b.listed();
    QVERIFY(d.importFile(b.workbook(b.newType("ZX200"), "zx200.xlsx")));
    d.selectKey(QStringLiteral("V7111"));
    QVERIFY(!d.BtnRemove->isEnabled());
    QCOMPARE(d.BtnRemove->toolTip(), QStringLiteral("内置类型不能删除"));
    // A drive on it: disabled, the drive named.
    TDeviceClass* air = b.session().allDevices()[2];
    const uint8_t airIndex = air->typeIndex();
    air->setTypeIndex(7);
    d.selectKey(QStringLiteral("ZX200"));
    QVERIFY(!d.BtnRemove->isEnabled());
    QVERIFY2(d.BtnRemove->toolTip().contains(QStringLiteral("站号 3")) &&
                 d.BtnRemove->toolTip().endsWith(QStringLiteral("使用这个类型")),
             qPrintable(d.BtnRemove->toolTip()));
    QVERIFY(!d.removeType(QStringLiteral("ZX200")));
    // A drive on a type listed after it.
    QVERIFY(d.importFile(b.workbook(b.newType("ZX300"), "zx300.xlsx")));
    air->setTypeIndex(8);
    d.selectKey(QStringLiteral("ZX200X"));
    QVERIFY2(d.BtnRemove->toolTip().contains(QStringLiteral("排在它后面的类型 ZX300")),
             qPrintable(d.BtnRemove->toolTip()));
    d.selectKey(QStringLiteral("ZX300"));
    QVERIFY(!d.BtnRemove->isEnabled());
    air->setTypeIndex(airIndex);
    d.selectKey(QStringLiteral("ZX300X"));
    QVERIFY(d.BtnRemove->isEnabled());
    QVERIFY(d.BtnRemove->toolTip().isEmpty());
    {
      ModalAnswer no(QMessageBox::No);
      d.BtnRemove->click();
      QVERIFY(no.text.startsWith(QStringLiteral("要删除类型 ZX300 和 ZX300X 吗？")));
    }
    QCOMPARE(b.session().types.typeNames.size(), 10);
    {
      ModalAnswer yes(QMessageBox::Yes);
      QVERIFY(d.removeType(QStringLiteral("ZX300X")));
    }
    QCOMPARE(d.LabStatus->text(), QStringLiteral("类型 ZX300 和 ZX300X 已删除"));
    QCOMPARE(column(d, 0).mid(6), (QStringList{"ZX200", "ZX200X"}));
    QCOMPARE(b.session().types.typeNames.size(), 8);
    const int reg = b.newType("ZX300").parameters.front().reg;
    QVERIFY(test::databaseRow(b.home, QStringLiteral("ZX300"), reg).isEmpty());
    QVERIFY(test::databaseRow(b.home, QStringLiteral("ZX300X"), reg).isEmpty());
    QVERIFY(!test::databaseRow(b.home, QStringLiteral("ZX200"), reg).isEmpty());
    {
      ModalAnswer yes(QMessageBox::Yes);
      QVERIFY(d.removeType(QStringLiteral("ZX200")));
    }
    QCOMPARE(b.listed(), shipped);
    QCOMPARE(b.session().types.typeNames.size(), 6);
    TDevManageF* manage = b.w->devManage();
    manage->showing();
    QCOMPARE(manage->CbType->count(), 6);
  }

  void englishTextsAndACsvWithItsType() {
    Bench b(true);
    TDeviceTypesF d(b.session(), true, b.w.get());
    QCOMPARE(d.windowTitle(), QStringLiteral("Device types"));
    QStringList buttons;
    for (QPushButton* p : {d.BtnImport, d.BtnExport, d.BtnRemove, d.BtnClose}) buttons << p->text();
    QCOMPARE(buttons, (QStringList{"Import…", "Export…", "Remove", "Close"}));
    QCOMPARE(column(d, 4)[0], QStringLiteral("built-in"));
    QVERIFY(d.exportTo(QStringLiteral("MV411X"), b.file("pump.csv")));
    // A CSV: its type from the form; a form left unfilled says so and stays.
    bool formCame = false;
    test::whenModal<TTypeCsvFormF>([&](TTypeCsvFormF* f) {
      formCame = true;
      f->BtnOk->click();
      QVERIFY(f->isVisible());
      QCOMPARE(f->LabError->text(), QStringLiteral("Fill in the type key and both names"));
      f->EdType->setText(QStringLiteral("ZX500"));
      f->CbFamily->setCurrentIndex(f->CbFamily->findData(QStringLiteral("MV411")));
      f->EdNameZh->setText(QStringLiteral("ZX500 恒压供水"));
      f->EdNameEn->setText(QStringLiteral("ZX500 water supply"));
      screenshot(*f, "device-types-csv-form-en.png");
      f->BtnOk->click();
    });
    QVERIFY(d.importFile(b.file("pump.csv")));
    QVERIFY(formCame);
    QVERIFY2(d.LabStatus->text().startsWith(QStringLiteral("Types ZX500 and ZX500X imported: ")),
             qPrintable(d.LabStatus->text()));
    QCOMPARE(column(d, 2)[6], QStringLiteral("MV411"));
    QCOMPARE(column(d, 4)[6], QStringLiteral("imported"));
    d.selectKey(QStringLiteral("V7111"));
    QCOMPARE(d.BtnRemove->toolTip(), QStringLiteral("A built-in type cannot be removed"));
    d.selectKey(QStringLiteral("ZX500X"));
    d.show();
    screenshot(d, "device-types-en.png");
    ModalAnswer no(QMessageBox::No, "device-types-replace-en.png");
    test::whenModal<TTypeCsvFormF>([](TTypeCsvFormF* f) {
      f->EdType->setText(QStringLiteral("ZX500"));
      f->CbFamily->setCurrentIndex(f->CbFamily->findData(QStringLiteral("MV411")));
      f->EdNameZh->setText(QStringLiteral("ZX500 恒压供水"));
      f->EdNameEn->setText(QStringLiteral("ZX500 water supply"));
      f->BtnOk->click();
    });
    QVERIFY(!d.importFile(b.file("pump.csv")));
    QCOMPARE(no.text, QStringLiteral("Type ZX500 exists already. Replace it?"));
  }
};

int runDeviceTypesWindowTests(int argc, char** argv) {
  DeviceTypesWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "device_types_window_test.moc"
