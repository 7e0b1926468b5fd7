// The parameter list and the definition editor on the demo drives, as a
// technician uses them: read-all fills every row with the drive's own
// values while the list is the active window and sends nothing else, the
// export marks follow the boxes and are kept for the next run, the exports
// write what the list shows and read back so, and a definition added,
// changed or deleted in the editor is in the database file afterwards;
// every refusal says why and changes nothing.
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>
#include <set>

#include "app/ui/MainWindow.h"
#include "device/DeviceClass.h"
#include "link/ValueFormat.h"
#include "paramlist/ParamTextFile.h"
#include "paramlist/Workbook.h"
#include "paramlist/ui/DefinitionEditor.h"
#include "paramlist/ui/ParameterListWindow.h"
#include "sim/VirtualDrive.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::ModalAnswer;

namespace {

constexpr uint16_t kAccelTime = 0xF011;    // P0.17 加速时间1, default 10.0 s
constexpr uint16_t kDecelTime = 0xF012;    // P0.18 减速时间1, default 10.0 s
constexpr uint16_t kRatedPower = 0xF201;   // P2.01, model dependent
constexpr uint16_t kTorque = 0xF30D;       // P3.13 转矩数字给定, signed (format 91)
constexpr uint16_t kRunDisplay = 0xF60A;   // P6.10 运行显示选择, hexadecimal (format 70)
constexpr uint16_t kCountTarget = 0xF710;  // P7.16 计数到达值, 32-bit, high word P7.17 at 0xF711

// Runs `body` inside the modal window's own event loop once it is shown,
// and closes the window afterwards unless the body closed it: a failed
// check in the body must not leave the test waiting for ever.
void whileOpen(QDialog* dialog, std::function<void()> body) {
  QTimer::singleShot(0, dialog, [dialog, body] {
    body();
    if (dialog->isVisible()) dialog->reject();
  });
}

// Frames written to any drive, by function.
struct SentFunctions {
  explicit SentFunctions(TMainF& w) {
    w.session().devices->OnSendEvent = [this](const std::array<uint8_t, 256>& b) { seen.insert(b[1]); };
  }
  std::set<int> seen;
};

int rowOf(const TSerialF* list, uint16_t reg) {
  for (int r = 1; r < list->list().grid.rowCount(); ++r)
    if (list->cell(r, ParamCol::Address) == QString::number(reg)) return r;
  return -1;
}

// Answers the next input box with `text` and keeps the text it showed.
class InputAnswer {
 public:
  explicit InputAnswer(const QString& text) {
    test::whenModal<QInputDialog>([this, alive = FAlive, text](QInputDialog* box) {
      if (*alive) shown = box->textValue();
      box->setTextValue(text);
      box->accept();
    });
  }
  ~InputAnswer() { *FAlive = false; }
  InputAnswer(const InputAnswer&) = delete;
  InputAnswer& operator=(const InputAnswer&) = delete;
  QString shown;

 private:
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The right button on a grid: the press, and the menu request it makes.
void rightClick(QTableView* grid, QPoint at) {
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
  QApplication::sendEvent(grid->viewport(), &menu);
}

// A double click on a cell of the list (an item view takes a double click
// only after the press of its first click).
void doubleClickCell(TSerialF* list, int row, int column) {
  const QModelIndex cell = list->Grid->model()->index(row - 1, column);
  list->Grid->scrollTo(cell);
  const QPoint at = list->Grid->visualRect(cell).center();
  QTest::mouseClick(list->Grid->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->Grid->viewport(), Qt::LeftButton, {}, at);
}

// Answers every message box that opens while it lives with `button` and
// keeps the texts: an unexpected refusal fails a check instead of leaving
// the test waiting on a box.
class BoxAnswers {
 public:
  explicit BoxAnswers(QMessageBox::StandardButton button, const char* shot = nullptr) {
    QObject::connect(&FTimer, &QTimer::timeout, [this, button, shot] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      texts << box->text();
      if (shot) test::screenshot(*box, shot);
      if (QAbstractButton* b = box->button(button))
        b->click();
      else
        box->reject();
    });
    FTimer.start(10);
  }
  QStringList texts;

 private:
  QTimer FTimer;
};

// Answers the next save dialog, accepting the name it proposes or
// cancelling, and keeps what it showed.
class SaveDialogAnswer {
 public:
  explicit SaveDialogAnswer(bool accept) {
    QObject::connect(&FTimer, &QTimer::timeout, [this, accept] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      FTimer.stop();
      folder = dialog->directory().canonicalPath();
      filters = dialog->nameFilters();
      const QStringList files = dialog->selectedFiles();
      proposed = files.isEmpty() ? QString() : QFileInfo(files.front()).fileName();
      if (accept)
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the Save button does
      else
        dialog->reject();
    });
    FTimer.start(10);
  }
  QString folder, proposed;
  QStringList filters;

 private:
  QTimer FTimer;
};

// The template workbook the build makes, in the home's Lst folder.
void copyTemplate(Home& home) {
  home.copy(QStringLiteral(KELVARA_SHIPPED_DB)
                .replace(QStringLiteral("InverterD.jpg"), QStringLiteral("parametersStyle.bin")),
            QStringLiteral("parametersStyle.bin"));
}

// Renames a parameter of `type` in the home's database file.
void renameParameter(const Home& home, const QString& type, int id, const QString& name) {
  const QString connection = QStringLiteral("ui-test-rename");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(home.lst(QStringLiteral("InverterD.jpg")));
    QVERIFY(db.open());
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE V7111 SET Name=:n WHERE DevType=:t AND ID=:id"));
    q.bindValue(QStringLiteral(":n"), name);
    q.bindValue(QStringLiteral(":t"), type);
    q.bindValue(QStringLiteral(":id"), id);
    QVERIFY(q.exec());
    QCOMPARE(q.numRowsAffected(), 1);
  }
  QSqlDatabase::removeDatabase(connection);
}

// Adds `line` at the top of `section` of the home's settings file.
void addSetting(Home& home, const QByteArray& section, const QByteArray& line) {
  QByteArray ini = home.read(QStringLiteral("SysSet.dll"));
  ini.replace("[" + section + "]\r\n", "[" + section + "]\r\n" + line + "\r\n");
  home.write(QStringLiteral("SysSet.dll"), ini);
}

// Runs a Python snippet with openpyxl, an independent workbook reader; empty
// when it is not installed.
QString python(const QString& script) {
  const QString exe = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                        : QStandardPaths::findExecutable("python3");
  if (exe.isEmpty()) return {};
  QProcess p;
  p.start(exe, {QStringLiteral("-c"), script});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files);
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Grid rows marked for export, in order.
std::vector<int> markedRows(const TSerialF* list) {
  std::vector<int> rows;
  for (int r = 1; r < list->list().grid.rowCount(); ++r)
    if (list->cell(r, ParamCol::Export) == QStringLiteral("√")) rows.push_back(r);
  return rows;
}

TDeviceClass& drive1(TMainF& w) {
  return *w.session().devices->GetDeviceInd(1);
}

}  // namespace

class ParamListWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  void readAllFillsEveryRowWithTheDrivesValue() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    SentFunctions sent(w);
    test::simDrive(w, 1)->set(kAccelTime, 150);  // 15.0 s, not the default
    TSerialF* list = w.parameterList();
    TDeviceClass& d = drive1(w);
    whileOpen(list, [&] {
      QVERIFY(list->isVisible());
      QCOMPARE(list->windowTitle(), QStringLiteral("V7111 通用变频器 当读取数小于合计时，请等待"));
      const int total = list->list().total;
      QVERIFY2(total > 150, qPrintable(list->Lab_SUM->text()));
      QCOMPARE(list->Lab_SUM->text(), QStringLiteral("参数合计：%1").arg(total));

      // Another window active on top: read-all waits for the list.
      auto* other = new QMessageBox(QMessageBox::Information, QStringLiteral("other"), QStringLiteral("x"),
                                    QMessageBox::Ok, list);
      other->setWindowModality(Qt::NonModal);
      other->show();
      other->activateWindow();
      CLOCK_VERIFY(clock, !list->readAllActive(), 5000);
      // (rows the panel's own reads concern fill meanwhile: the drive's values all the same)
      clock.step(1000);
      const int before = list->list().readCount();
      clock.step(1000);
      QCOMPARE(list->list().readCount(), before);
      QVERIFY(before < total);
      QVERIFY2(!w.SBar1[6]->text().contains(QStringLiteral("Cmd_Addr")), qPrintable(w.SBar1[6]->text()));
      delete other;
      list->activateWindow();
      CLOCK_VERIFY(clock, list->readAllActive(), 5000);

      CLOCK_COMPARE(clock, list->Lab_Read->text(), QStringLiteral("读取数：%1").arg(total), 30000);
      QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d Cmd_Addr [0-9a-f]{4} Len \\d+$"))
                   .match(w.SBar1[6]->text())
                   .hasMatch(),
               qPrintable(w.SBar1[6]->text()));
      // Every row shows its own register's value, as the drive holds it.
      sim::VirtualDrive* drive = test::simDrive(w, 1);
      for (int r = 1; r <= total; ++r) {
        const uint16_t reg = static_cast<uint16_t>(list->cell(r, ParamCol::Address).toUInt());
        const uint16_t dot = static_cast<uint16_t>(list->cell(r, ParamCol::Dot).toUInt());
        QCOMPARE(list->cell(r, ParamCol::Value), FormatValue(drive->value(reg), dot));
      }
      const int accel = rowOf(list, kAccelTime);
      QCOMPARE(list->cell(accel, ParamCol::Value), QStringLiteral("15.0"));
      QCOMPARE(list->cell(accel, ParamCol::Default), QStringLiteral("10.0"));
      QVERIFY(list->list().isRedRow(accel));
      QCOMPARE(list->cell(accel, ParamCol::Export), QStringLiteral("√"));
      const int atDefault = rowOf(list, kAccelTime + 1);
      QCOMPARE(list->cell(atDefault, ParamCol::Export), QStringLiteral("×"));
      QVERIFY(!list->list().isRedRow(atDefault));
      list->setCurrentRow(1);
      test::screenshot(*list, "paramlist-zh.png");
    });
    list->showFor(d);
    if (QTest::currentTestFailed()) return;
    // Read-all reads and writes nothing: only the panels' and its own reads.
    QCOMPARE(sent.seen, std::set<int>{0x03});
    // The receive event is given back when the list closes.
    QVERIFY(!w.session().devices->OnReceiveEvent);

    // Opened for another drive, the list shows that drive's parameters.
    TDeviceClass& pump = *w.session().devices->GetDeviceInd(2);
    whileOpen(list, [&] {
      QCOMPARE(rowOf(list, kAccelTime), -1);
      const auto first = std::find_if(pump.vL.begin(), pump.vL.end(), IsListed);
      QCOMPARE(list->cell(1, ParamCol::Code), first->FNo);
      CLOCK_COMPARE(clock, list->list().readCount(), list->list().total, 30000);
      sim::VirtualDrive* drive = test::simDrive(w, 2);
      for (int r = 1; r <= list->list().total; ++r)
        QCOMPARE(list->cell(r, ParamCol::Value), FormatValue(drive->value(list->cell(r, ParamCol::Address).toUShort()),
                                                             list->cell(r, ParamCol::Dot).toUShort()));
    });
    list->showFor(pump);
  }

  // With fast send on, read-all follows the drive's answers; the other
  // drives' polling goes on meanwhile, and every block goes out once.
  void readAllWithFastSendKeepsThePollingGoing() {
    Home home(true);
    QByteArray ini = home.read(QStringLiteral("SysSet.dll"));
    home.write(QStringLiteral("SysSet.dll"), ini.replace("FaseSend=0", "FaseSend=1"));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    QVERIFY(w.session().devices->FaseSend());
    TSerialF* list = w.parameterList();
    std::map<uint16_t, int> blocks;  // register of a read of drive 1 outside its polling, times sent
    int others = 0;                  // reads of the other drives while the list reads
    w.session().devices->OnSendEvent = [&](const std::array<uint8_t, 256>& b) {
      if (!list->isVisible()) return;
      if (b[0] != 1)
        ++others;
      else if (b[CommLayer::kSendTag] < kFirstCyclicTag)
        ++blocks[static_cast<uint16_t>(b[2] << 8 | b[3])];
    };
    whileOpen(list, [&] {
      const int total = list->list().total;
      CLOCK_COMPARE(clock, list->list().readCount(), total, 30000);
      sim::VirtualDrive* drive = test::simDrive(w, 1);
      for (int r = 1; r <= total; ++r)
        QCOMPARE(list->cell(r, ParamCol::Value), FormatValue(drive->value(list->cell(r, ParamCol::Address).toUShort()),
                                                             list->cell(r, ParamCol::Dot).toUShort()));
    });
    list->showFor(drive1(w));
    if (QTest::currentTestFailed()) return;
    QVERIFY(blocks.size() > 10);
    for (const auto& [reg, times] : blocks) QVERIFY2(times == 1, qPrintable(QString::number(reg, 16)));
    QVERIFY2(others > 0, "the other drives were not polled while the list read");
  }

  void popupActsOnTheRowItWasOpenedOn() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TSerialF* list = w.parameterList();
    whileOpen(list, [&] {
      const int total = list->list().total;
      list->setCurrentRow(2);
      const QString fifth = list->cell(5, ParamCol::Code), sixth = list->cell(6, ParamCol::Code);
      const QModelIndex name = list->Grid->model()->index(4, ParamCol::Name);
      rightClick(list->Grid, list->Grid->visualRect(name).center());
      CLOCK_VERIFY(clock, list->PopM->isVisible(), 5000);
      QCOMPARE(list->currentRow(), 5);
      test::screenshot(*list, "paramlist-unread-zh.png");
      test::screenshot(*list->PopM, "paramlist-popup-zh.png");
      list->PopM->hide();
      list->N4->trigger();  // 删除一条
      QCOMPARE(list->cell(5, ParamCol::Code), sixth);
      QCOMPARE(list->list().grid.rowCount(), total);
      list->N3->trigger();  // 刷新
      QCOMPARE(list->cell(5, ParamCol::Code), fifth);
      QCOMPARE(list->list().grid.rowCount(), total + 1);
      list->N5->trigger();  // 清空全部
      QCOMPARE(list->cell(5, ParamCol::Code), QString());
      QCOMPARE(list->list().grid.rowCount(), total + 1);
      // No menu on an empty row.
      rightClick(list->Grid, list->Grid->visualRect(name).center());
      clock.step(50);
      QVERIFY(!list->PopM->isVisible());
    });
    list->showFor(drive1(w));
  }

  void marksFollowTheBoxesAndAreKept() {
    Home home(true);
    {
      TMainF w(home.folder());
      test::UiClock clock(w);
      w.show();
      test::waitForPanels(w);
      test::simDrive(w, 1)->set(kAccelTime, 150);
      TSerialF* list = w.parameterList();
      whileOpen(list, [&] {
        CLOCK_COMPARE(clock, list->list().readCount(), list->list().total, 30000);
        const int accel = rowOf(list, kAccelTime), atDefault = rowOf(list, kAccelTime + 1);
        const int power = rowOf(list, kRatedPower);
        QCOMPARE(list->cell(power, ParamCol::Class), QStringLiteral("机型确定"));
        QCOMPARE(list->cell(power, ParamCol::Export), QStringLiteral("×"));  // at its default
        // Values at their default are exported too.
        QTest::mouseClick(list->CkB_NotAll, Qt::LeftButton);
        QCOMPARE(list->cell(atDefault, ParamCol::Export), QStringLiteral("√"));
        QCOMPARE(list->cell(accel, ParamCol::Export), QStringLiteral("√"));
        QCOMPARE(list->cell(power, ParamCol::Export), QStringLiteral("√"));
        // No model-dependent parameters.
        QTest::mouseClick(list->CkB_power, Qt::LeftButton);
        QCOMPARE(list->cell(power, ParamCol::Export), QStringLiteral("×"));
        QCOMPARE(list->cell(atDefault, ParamCol::Export), QStringLiteral("√"));
        QVERIFY(w.session().SettingsChanged & SettingsGroup::ParamList);
        // A double click on the mark turns it; on the value it takes a typed number.
        const QModelIndex mark = list->Grid->model()->index(accel - 1, ParamCol::Export);
        list->Grid->scrollTo(mark);
        // (an item view takes a double click only after the press of its first click)
        QTest::mouseClick(list->Grid->viewport(), Qt::LeftButton, {}, list->Grid->visualRect(mark).center());
        QTest::mouseDClick(list->Grid->viewport(), Qt::LeftButton, {}, list->Grid->visualRect(mark).center());
        QCOMPARE(list->cell(accel, ParamCol::Export), QStringLiteral("×"));
        const QModelIndex value = list->Grid->model()->index(accel - 1, ParamCol::Value);
        for (const QString& typed : {QStringLiteral("abc"), QStringLiteral("16.5")}) {
          InputAnswer answer(typed);
          QTest::mouseClick(list->Grid->viewport(), Qt::LeftButton, {}, list->Grid->visualRect(value).center());
          QTest::mouseDClick(list->Grid->viewport(), Qt::LeftButton, {}, list->Grid->visualRect(value).center());
          QCOMPARE(answer.shown, QStringLiteral("15.0"));
        }
        QCOMPARE(list->cell(accel, ParamCol::Value), QStringLiteral("16.5"));  // "abc" was dropped
        QCOMPARE(list->cell(accel, ParamCol::Export), QStringLiteral("×"));    // the mark stays as set
        QCOMPARE(test::simDrive(w, 1)->value(kAccelTime), uint16_t(150));      // the drive keeps its value
        // The user widens the name column.
        list->Grid->horizontalHeader()->resizeSection(ParamCol::Name, 233);
      });
      list->showFor(drive1(w));
      if (QTest::currentTestFailed()) return;
      w.close();
    }
    const QString ini = QString::fromUtf8(home.read(QStringLiteral("SysSet.dll")));
    QVERIFY2(ini.contains(QStringLiteral("SerialShow=0")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("SerialPower=0")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("SerialStudy=1")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("SerialGrid=002C004000E9")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("SerialBut=导出文本格式")), qPrintable(ini));

    // The next run opens the list as it was left.
    TMainF w(home.folder());
    test::UiClock clock(w);
    TSerialF* list = w.parameterList();
    whileOpen(list, [&] {
      QVERIFY(!list->CkB_NotAll->isChecked());
      QVERIFY(!list->CkB_power->isChecked());
      QVERIFY(list->CkB_Study->isChecked());
      QCOMPARE(list->Grid->columnWidth(ParamCol::Name), 233);
      QVERIFY(list->Grid->isColumnHidden(ParamCol::Address));
    });
    list->showFor(drive1(w));
  }

  void editorChangesAddsAndDeletesDefinitions() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TSerialF* list = w.parameterList();
    TTabelF* editor = w.definitionEditor();
    TDeviceClass& d = drive1(w);
    const QString type = d.sType();
    whileOpen(list, [&] {
      // Change: the name of P0.17, from the popup's "修改参数 ▼3".
      const int accel = rowOf(list, kAccelTime);
      list->setCurrentRow(accel);
      whileOpen(editor, [&] {
        QCOMPARE(editor->Ed_Input->text(), QStringLiteral("P0.17"));
        QCOMPARE(editor->Ed_ID->text(), QStringLiteral("61457"));
        QCOMPARE(editor->Ed_Default->text(), QStringLiteral("10.0"));
        QCOMPARE(editor->Ed_dot->text(), QStringLiteral("1"));
        QVERIFY(editor->Rad_RW[0]->isChecked());
        test::screenshot(*editor, "definition-editor-zh.png");
        editor->Ed_Name->setText(QStringLiteral("加速时间A"));
        ModalAnswer yes(QMessageBox::Yes);
        QTest::mouseClick(editor->Button3, Qt::LeftButton);
        QCOMPARE(yes.text, QStringLiteral("确定要修改吗？"));
      });
      list->N6->trigger();
      QCOMPARE(list->cell(accel, ParamCol::Name), QStringLiteral("加速时间A"));
      QCOMPARE(test::databaseRow(home, type, kAccelTime), (QStringList{"P0.17", "加速时间A", "100", "1", "0"}));

      // Add: P0.25 typed and Enter fills its address; the default proposes
      // the format code.
      whileOpen(editor, [&] {
        editor->Ed_Input->clear();
        QTest::keyClicks(editor->Ed_Input, QStringLiteral("P0.25"));
        QTest::keyClick(editor->Ed_Input, Qt::Key_Return);
        QCOMPARE(editor->Ed_ID->text(), QStringLiteral("61465"));
        QVERIFY(editor->isVisible());  // Enter belongs to the code, not to a button
        editor->Ed_Name->setText(QStringLiteral("测试参数"));
        editor->Ed_Max->setText(QStringLiteral("10.0"));
        editor->Ed_Min->setText(QStringLiteral("0.0"));
        editor->Ed_Default->setText(QStringLiteral("1.5"));
        QCOMPARE(editor->Ed_dot->text(), QStringLiteral("1"));
        QTest::mouseClick(editor->Rad_RW[1], Qt::LeftButton);
        editor->Ck_factory->setChecked(false);
        editor->Ck_study->setChecked(true);
        ModalAnswer yes(QMessageBox::Yes);
        QTest::mouseClick(editor->Button3, Qt::LeftButton);
        QCOMPARE(yes.text, QStringLiteral("确定要添加录入的信息吗？"));
      });
      list->N6->trigger();
      QCOMPARE(test::databaseRow(home, type, 0xF019), (QStringList{"P0.25", "测试参数", "15", "1", "5"}));
      const int added = rowOf(list, 0xF019);
      QVERIFY(added > 0);  // listed at once
      QCOMPARE(list->cell(added, ParamCol::Code), QStringLiteral("P0.25"));
      QCOMPARE(list->cell(added, ParamCol::Default), QStringLiteral("1.5"));
      QCOMPARE(list->cell(added - 1, ParamCol::Code), QStringLiteral("P0.19"));

      // Delete it again.
      list->setCurrentRow(added);
      whileOpen(editor, [&] {
        QCOMPARE(editor->Ed_Input->text(), QStringLiteral("P0.25"));
        ModalAnswer yes(QMessageBox::Yes);
        QTest::mouseClick(editor->Button2, Qt::LeftButton);
        QCOMPARE(yes.text, QStringLiteral("谨慎操作！确定要删除本条吗？"));
      });
      list->N6->trigger();
      QVERIFY(test::databaseRow(home, type, 0xF019).isEmpty());
      QCOMPARE(rowOf(list, 0xF019), -1);
      QCOMPARE(d.getAddrInd(0xF019), kNotFound);

      // Answering No changes nothing.
      list->setCurrentRow(rowOf(list, kAccelTime));
      whileOpen(editor, [&] {
        ModalAnswer no(QMessageBox::No);
        QTest::mouseClick(editor->Button2, Qt::LeftButton);
        QVERIFY(no.answered);
        QVERIFY(editor->isVisible());
      });
      list->N6->trigger();
      QCOMPARE(test::databaseRow(home, type, kAccelTime).size(), 5);
    });
    list->showFor(d);
  }

  void editorRefusalsSayWhyAndChangeNothing() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TTabelF* editor = w.definitionEditor();
    TDeviceClass& d = drive1(w);
    QVERIFY(w.session().database.LoadParamList(d));
    const size_t entries = d.vL.size();
    struct Case {
      QString field;  // which field gets `text`
      QString text;
      QString message;
    };
    const QList<Case> cases = {
        {QStringLiteral("address"), QString(), QStringLiteral("Address not have")},
        {QStringLiteral("address"), QStringLiteral("61458"), QStringLiteral("CMD address same not add")},
        {QStringLiteral("code"), QStringLiteral("P0.18"), QStringLiteral("add paramt Function.NO same Not add P0.18")},
        {QStringLiteral("default"), QStringLiteral("1e3"), QStringLiteral("Default Value error")},
        {QStringLiteral("default"), QStringLiteral("-"),
         QStringLiteral("Default Value error: '-' is no whole number that fits the register (the points removed)")},
        {QStringLiteral("dot"), QStringLiteral("x"), QStringLiteral("decimal point error")},
        {QStringLiteral("name"), QStringLiteral(" 加速"),
         QStringLiteral("There are spaces or carriage return line feed")},
    };
    uint16_t reg = kAccelTime;
    whileOpen(editor, [&] {
      for (const Case& c : cases) {
        // A new address (an add) unless the case is about the address.
        editor->Ed_ID->setText(QStringLiteral("61465"));
        editor->Ed_Input->setText(QStringLiteral("P0.25"));
        editor->Ed_Name->setText(QStringLiteral("新参数"));
        editor->Ed_Default->setText(QStringLiteral("1"));
        editor->Ed_dot->setText(QStringLiteral("0"));
        QLineEdit* field = c.field == QLatin1String("address")   ? editor->Ed_ID
                           : c.field == QLatin1String("code")    ? editor->Ed_Input
                           : c.field == QLatin1String("default") ? editor->Ed_Default
                           : c.field == QLatin1String("dot")     ? editor->Ed_dot
                                                                 : editor->Ed_Name;
        field->setText(c.text);
        ModalAnswer ok(QMessageBox::Ok);
        QTest::mouseClick(editor->Button3, Qt::LeftButton);
        QCOMPARE(ok.text, c.message);
        QVERIFY(editor->isVisible());
        QCOMPARE(d.vL.size(), entries);
      }
      if (QTest::currentTestFailed()) return;
      ModalAnswer ok(QMessageBox::Ok);
      editor->Ed_ID->setText(QStringLiteral("zz"));
      editor->Ck_hex->setChecked(true);
      QTest::mouseClick(editor->Button3, Qt::LeftButton);
      QVERIFY2(ok.text.startsWith(QStringLiteral("Address error: 'zz'")), qPrintable(ok.text));
    });
    QCOMPARE(editor->edit(d, reg, nullptr), DefinitionEdit::None);
    QCOMPARE(reg, kAccelTime);
  }

  void editorFieldsFollowTheUser() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TTabelF* editor = w.definitionEditor();
    TDeviceClass& d = drive1(w);
    w.session().database.LoadParamList(d);
    uint16_t reg = kAccelTime;
    whileOpen(editor, [&] {
      // The hexadecimal switch shows the address in the other base.
      QTest::mouseClick(editor->Ck_hex, Qt::LeftButton);
      QCOMPARE(editor->Ed_ID->text(), QStringLiteral("f011"));
      editor->Ed_ID->setText(QStringLiteral("f019"));
      QTest::mouseClick(editor->Ck_hex, Qt::LeftButton);
      QCOMPARE(editor->Ed_ID->text(), QStringLiteral("61465"));  // what was typed, not the register shown
      // The format code follows the limits and the default until typed in.
      editor->Ed_Max->setText(QStringLiteral("100000"));
      editor->Ed_Default->setText(QStringLiteral("5"));
      QCOMPARE(editor->Ed_dot->text(), QStringLiteral("50"));
      editor->Ed_Max->setText(QStringLiteral("655.37"));
      editor->Ed_Default->setText(QStringLiteral("6"));
      QCOMPARE(editor->Ed_dot->text(), QStringLiteral("52"));
      editor->Ed_Max->setText(QStringLiteral("100"));
      editor->Ed_Min->setText(QStringLiteral("-10.5"));
      editor->Ed_Default->setText(QStringLiteral("7"));
      QCOMPARE(editor->Ed_dot->text(), QStringLiteral("91"));
      QTest::keyClick(editor->Ed_dot, Qt::Key_Tab);  // passing through is no typing
      QCOMPARE(editor->formatCodeLock(), 0);
      QTest::keyClick(editor->Ed_dot, Qt::Key_3);
      QCOMPARE(w.SBar1[6]->text(), QStringLiteral("locking Ed_dot<2 =1"));
      const QString typed = editor->Ed_dot->text();
      editor->Ed_Default->setText(QStringLiteral("1.25"));
      QCOMPARE(editor->Ed_dot->text(), typed);
      // A code of other than five characters is asked for.
      editor->Ed_Input->clear();
      QTest::keyClicks(editor->Ed_Input, QStringLiteral("P0"));
      QVERIFY2(w.SBar1[6]->text().startsWith(QStringLiteral("Enter 5 char  and press Enter ")),
               qPrintable(w.SBar1[6]->text()));
      // Read-only and write-only values have no class.
      editor->Ck_study->setChecked(true);
      QTest::mouseClick(editor->Rad_RW[2], Qt::LeftButton);
      QVERIFY(!editor->Ck_study->isChecked());
      QCOMPARE(editor->ControlsToProperty(), uint16_t(32));
    });
    QCOMPARE(editor->edit(d, reg, nullptr), DefinitionEdit::None);
    // Shown again: the definition as it is, the format code free again.
    QString code;
    whileOpen(editor, [&] {
      QCOMPARE(editor->Ed_dot->text(), QStringLiteral("1"));
      QCOMPARE(editor->formatCodeLock(), 0);
    });
    editor->edit(d, reg, &code);
    QCOMPARE(code, QStringLiteral("P0.17"));
  }

  void englishWindows() {
    Home home(true);
    test::makeEnglish(home);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TSerialF* list = w.parameterList();
    TTabelF* editor = w.definitionEditor();
    whileOpen(list, [&] {
      QCOMPARE(list->windowTitle(),
               QStringLiteral("V7111X General drive When Read numbuer is less than the total, please wait"));
      QCOMPARE(list->Btn_out->text(), QStringLiteral("Output Txt"));
      QCOMPARE(list->N2->text(), QStringLiteral("Output bin format"));
      CLOCK_COMPARE(clock, list->list().readCount(), list->list().total, 30000);
      QCOMPARE(list->Lab_Read->text(), QStringLiteral("Read number: %1").arg(list->list().total));
      const int power = rowOf(list, kRatedPower);
      QCOMPARE(list->cell(power, ParamCol::Class), QStringLiteral("model dependent"));
      list->setCurrentRow(power);
      test::screenshot(*list, "paramlist-en.png");
      whileOpen(editor, [&] {
        QCOMPARE(editor->windowTitle(), QStringLiteral("update database record"));
        QVERIFY(editor->Ck_power->isChecked());
        QVERIFY(editor->Rad_RW[1]->isChecked());
        test::screenshot(*editor, "definition-editor-en.png");
        // Refusals are the same texts in both languages.
        editor->Ed_Default->setText(QStringLiteral("x"));
        ModalAnswer ok(QMessageBox::Ok);
        QTest::mouseClick(editor->Button3, Qt::LeftButton);
        QCOMPARE(ok.text, QStringLiteral("Default Value error"));
      });
      list->N6->trigger();
    });
    list->showFor(drive1(w));
  }

  // The two exports of the rows the "only modified" box marks: the text
  // file's records and the workbook's cells are what the list shows, and
  // files already there are replaced whole.
  void exportsWriteWhatTheListShows() {
    Home home(true);
    copyTemplate(home);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    drive->set(kAccelTime, 150);                       // 15.0 s
    drive->set(kCountTarget, 0x1170);                  // 70000: low word ...
    drive->set(kCountTarget + 1, 0x0001);              // ... and high word
    drive->set(kTorque, static_cast<uint16_t>(-155));  // -15.5 %
    drive->set(kRunDisplay, 0x1A2B);
    QTemporaryDir out;
    const QString text = out.filePath(QStringLiteral("a.txt.txt")), book = out.filePath(QStringLiteral("p.bin"));
    // Files of an earlier export: nothing of them may survive.
    writeFile(text, "[SYS]\r\nModeType=old\r\n[Record]\r\nstale=06000A0001\r\n[Other]\r\nkept=1\r\n");
    writeFile(book, "not a workbook");
    TSerialF* list = w.parameterList();
    std::vector<int> marked;
    QString status;
    whileOpen(list, [&] {
      CLOCK_COMPARE(clock, list->list().readCount(), list->list().total, 30000);
      const std::pair<uint16_t, const char*> shown[] = {{kAccelTime, "15.0"},
                                                        {kCountTarget, "70000"},
                                                        {kCountTarget + 1, "1"},
                                                        {kTorque, "-15.5"},
                                                        {kRunDisplay, "H.1A2B"}};
      for (auto [reg, value] : shown) {
        const int r = rowOf(list, reg);
        QCOMPARE(list->cell(r, ParamCol::Value), QString::fromLatin1(value));
        QCOMPARE(list->cell(r, ParamCol::Export), QStringLiteral("√"));
      }
      marked = markedRows(list);
      BoxAnswers none(QMessageBox::Ok);
      QVERIFY(list->exportText(out.filePath(QStringLiteral("a.txt"))));  // ".txt" appended all the same
      QCOMPARE(list->Btn_out->text(), list->N1->text());
      QVERIFY(list->exportWorkbook(out.filePath(QStringLiteral("p"))));
      QCOMPARE(list->Btn_out->text(), list->N2->text());
      QCOMPARE(none.texts, QStringList());
      status = w.SBar1[7]->text();
      test::screenshot(*list, "paramlist-exported-zh.png");
    });
    list->showFor(drive1(w));
    if (QTest::currentTestFailed()) return;
    QVERIFY(w.session().SettingsChanged & SettingsGroup::ParamList);
    QCOMPARE(filesIn(out.path()), (QStringList{QStringLiteral("a.txt.txt"), QStringLiteral("p.bin")}));
    QCOMPARE(status, QStringLiteral("%1条记录存到 %2").arg(QString::number(marked.size()), book));

    // The text file: a new file with the drive type, the time and one
    // record per marked row, in grid order.
    const QString raw = QString::fromUtf8(fileBytes(text));
    QVERIFY2(!raw.contains(QStringLiteral("stale")) && !raw.contains(QStringLiteral("[Other]")), qPrintable(raw));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[SYS\\]\r\nModeType=V7111 通用变频器\r\n"
                                               "Date=\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n\\[Record\\]\r\n"))
                 .match(raw)
                 .hasMatch(),
             qPrintable(raw));
    std::vector<TextRecord> records;
    QString error;
    QVERIFY2(ReadParamTextFile(text, records, &error), qPrintable(error));
    QCOMPARE(records.size(), marked.size());
    for (size_t i = 0; i < records.size(); ++i) {
      const int r = marked[i];
      QCOMPARE(records[i].name, list->cell(r, ParamCol::Name));
      QCOMPARE(QString::number(records[i].reg), list->cell(r, ParamCol::Address));
      // What the drive will be given, shown as the list shows it.
      QCOMPARE(FormatValue(records[i].value, list->cell(r, ParamCol::Dot).toUShort()), list->cell(r, ParamCol::Value));
    }
    struct Expected {
      uint16_t reg;
      const char* command;
      int32_t value;
    };
    const Expected expected[] = {{kAccelTime, "06", 150},
                                 {kCountTarget, "10", 70000},  // both words in one record
                                 {kCountTarget + 1, "06", 1},
                                 {kTorque, "06", 0xFF65},
                                 {kRunDisplay, "06", 0x1A2B}};
    for (const Expected& e : expected) {
      const auto it =
          std::find_if(records.begin(), records.end(), [&](const TextRecord& rec) { return rec.reg == e.reg; });
      QVERIFY(it != records.end());
      QCOMPARE(it->command, QString::fromLatin1(e.command));
      QCOMPARE(it->value, e.value);
    }

    // The workbook: the template's header kept, from row 4 one row per
    // marked row, columns A..J the code .. register texts as shown.
    Sheet sheet;
    QVERIFY2(ReadFirstSheet(book, sheet, &error), qPrintable(error));
    QVERIFY(sheet.text(3, 1).contains(QStringLiteral("功能码")));
    QCOMPARE(sheet.usedRows(), 3 + static_cast<int>(marked.size()));
    const int columns[] = {ParamCol::Code, ParamCol::Name, ParamCol::Value,    ParamCol::Default, ParamCol::Unit,
                           ParamCol::Max,  ParamCol::Min,  ParamCol::Property, ParamCol::Export,  ParamCol::Address};
    QStringList lines;
    for (size_t i = 0; i < marked.size(); ++i) {
      QStringList line;
      for (int c = 0; c < 10; ++c) {
        const QString want = list->cell(marked[i], columns[c]);
        QCOMPARE(sheet.text(4 + static_cast<int>(i), c + 1), want);
        line << want;
      }
      lines << line.join(QLatin1Char('|'));
    }
    // scripts/setup.sh installs python3-openpyxl: without it this fails.
    QVERIFY2(python(QStringLiteral("import openpyxl; print('ok')")) == QLatin1String("ok"),
             "openpyxl not installed: no independent reader (scripts/setup.sh)");
    const QString seen = python(QStringLiteral("import openpyxl\n"
                                               "ws = openpyxl.load_workbook(open('%1', 'rb')).worksheets[0]\n"
                                               "for r in range(4, ws.max_row + 1):\n"
                                               "    print('|'.join('' if ws.cell(r, c).value is None else "
                                               "str(ws.cell(r, c).value) for c in range(1, 11)))")
                                    .arg(book));
    QCOMPARE(seen, lines.join(QLatin1Char('\n')));
  }

  // What stops an export says why, and nothing is written: names the file
  // cannot keep, values it cannot hold, a missing or broken template, an
  // empty list.
  void refusedExportsWriteNothing() {
    Home home(true);
    copyTemplate(home);
    renameParameter(home, QStringLiteral("V7111"), kDecelTime, QStringLiteral(" 减速时间1"));
    renameParameter(home, QStringLiteral("V7111"), kTorque, QStringLiteral("转矩=给定"));
    if (QTest::currentTestFailed()) return;
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    test::simLine(w)->faults.silent = true;  // nothing is read: every row shows "-.-"
    QTemporaryDir out;
    const QString chosen = out.filePath(QStringLiteral("x"));
    TSerialF* list = w.parameterList();
    whileOpen(list, [&] {
      const int decel = rowOf(list, kDecelTime), accel = rowOf(list, kAccelTime);
      const int count = rowOf(list, kCountTarget);
      // A marked row whose name the file cannot keep as a key.
      doubleClickCell(list, decel, ParamCol::Export);
      QCOMPARE(list->cell(decel, ParamCol::Export), QStringLiteral("√"));
      {
        BoxAnswers ok(QMessageBox::Ok, "paramlist-bad-name-zh.png");
        QVERIFY(!list->exportText(chosen));
        QCOMPARE(ok.texts, QStringList{QStringLiteral("%1行的名称前后有空格或中间有回车换行符！").arg(decel)});
      }
      doubleClickCell(list, decel, ParamCol::Export);
      QCOMPARE(list->cell(decel, ParamCol::Export), QStringLiteral("×"));
      // A name the reader would split at its "=".
      const int torque = rowOf(list, kTorque);
      doubleClickCell(list, torque, ParamCol::Export);
      {
        BoxAnswers ok(QMessageBox::Ok);
        QVERIFY(!list->exportText(chosen));
        QCOMPARE(ok.texts,
                 QStringList{QStringLiteral("第 %1 行的名称含有“=”或以“;”“#”开头，文本文件无法保存它！").arg(torque)});
      }
      doubleClickCell(list, torque, ParamCol::Export);

      // Values whose record would give the drive another value: one never
      // read, one typed without its decimal (15 would be 1.5 s).
      doubleClickCell(list, count, ParamCol::Export);
      {
        InputAnswer typed(QStringLiteral("15"));
        doubleClickCell(list, accel, ParamCol::Value);
      }
      QCOMPARE(list->cell(accel, ParamCol::Value), QStringLiteral("15"));
      doubleClickCell(list, accel, ParamCol::Export);
      {
        BoxAnswers ok(QMessageBox::Ok, "paramlist-unconvertible-zh.png");
        QVERIFY(!list->exportText(chosen));
        QCOMPARE(ok.texts.size(), 1);
        const QString t = ok.texts.value(0);
        QVERIFY2(t.startsWith(QStringLiteral("以下行的值不能转换为参数值，未保存：\n")), qPrintable(t));
        QVERIFY2(t.contains(QStringLiteral("第 %1 行 P0.17 加速时间1：15\n").arg(accel)), qPrintable(t));
        QVERIFY2(t.contains(QStringLiteral("第 %1 行 P7.16 计数到达值：-.-\n").arg(count)), qPrintable(t));
      }

      // The workbook without its template: missing, then broken.
      QFile::remove(home.lst(QStringLiteral("parametersStyle.bin")));
      for (const char* why : {"模板：无法读取", "不是工作簿"}) {
        BoxAnswers ok(QMessageBox::Ok);
        QVERIFY(!list->exportWorkbook(chosen));
        QCOMPARE(ok.texts.size(), 1);
        const QString t = ok.texts.value(0);
        QVERIFY2(t.startsWith(QStringLiteral("文件未能保存：")) && t.contains(QString::fromUtf8(why)) &&
                     t.contains(QStringLiteral("parametersStyle.bin")),
                 qPrintable(t));
        home.write(QStringLiteral("parametersStyle.bin"), QByteArray(3000, 'x'));
      }

      // An empty list.
      list->N5->trigger();
      for (bool asText : {true, false}) {
        BoxAnswers ok(QMessageBox::Ok);
        QVERIFY(!(asText ? list->exportText(chosen) : list->exportWorkbook(chosen)));
        QCOMPARE(ok.texts, QStringList{QStringLiteral("没有数据，不能保存！")});
      }
      // Refused before it starts, the workbook export leaves the button to the text export.
      QCOMPARE(list->Btn_out->text(), list->N1->text());
    });
    list->showFor(drive1(w));
    QCOMPARE(filesIn(out.path()), QStringList());
  }

  // Rows whose names differ only in letter case are asked about before the
  // text file is written: No writes nothing, Yes writes each row.
  void collidingNamesAreAskedAbout() {
    Home home(true);
    copyTemplate(home);
    renameParameter(home, QStringLiteral("V7111"), kAccelTime, QStringLiteral("Ramp time"));
    renameParameter(home, QStringLiteral("V7111"), kDecelTime, QStringLiteral("RAMP TIME"));
    if (QTest::currentTestFailed()) return;
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    test::simDrive(w, 1)->set(kAccelTime, 150);
    test::simDrive(w, 1)->set(kDecelTime, 200);
    QTemporaryDir out;
    const QString chosen = out.filePath(QStringLiteral("c"));
    TSerialF* list = w.parameterList();
    whileOpen(list, [&] {
      const int accel = rowOf(list, kAccelTime), decel = rowOf(list, kDecelTime);
      CLOCK_COMPARE(clock, list->cell(decel, ParamCol::Export), QStringLiteral("√"), 10000);
      QCOMPARE(list->cell(accel, ParamCol::Export), QStringLiteral("√"));
      {
        BoxAnswers no(QMessageBox::No, "paramlist-collision-zh.png");
        QVERIFY(!list->exportText(chosen));
        QCOMPARE(no.texts.size(), 1);
        const QString t = no.texts.value(0);
        QVERIFY2(
            t.contains(QStringLiteral("\n第 %1 行 P0.17 Ramp time\n第 %2 行 P0.18 RAMP TIME\n").arg(accel).arg(decel)),
            qPrintable(t));
      }
      QVERIFY(!QFile::exists(chosen + QStringLiteral(".txt")));
      {
        BoxAnswers yes(QMessageBox::Yes);
        QVERIFY(list->exportText(chosen));
        QCOMPARE(yes.texts.size(), 1);
      }
      {
        // A workbook has no keys: nothing to ask.
        BoxAnswers none(QMessageBox::Ok);
        QVERIFY(list->exportWorkbook(chosen));
        QCOMPARE(none.texts, QStringList());
      }
    });
    list->showFor(drive1(w));
    if (QTest::currentTestFailed()) return;
    std::vector<TextRecord> records;
    QVERIFY(ReadParamTextFile(chosen + QStringLiteral(".txt"), records));
    QStringList got;
    for (const TextRecord& r : records)
      if (r.reg == kAccelTime || r.reg == kDecelTime) got << QStringLiteral("%1=%2").arg(r.name).arg(r.value);
    QCOMPARE(got, (QStringList{QStringLiteral("Ramp time=150"), QStringLiteral("RAMP TIME=200")}));
  }

  // The click handlers: the save dialog proposes a name with the time in the
  // program's Data folder, the extension is appended, and the export button
  // repeats the export used last, also in the next run.
  void saveDialogAndTheExportButton() {
    Home home(true);
    copyTemplate(home);
    const QString data = home.folder() + QStringLiteral("Data");
    {
      TMainF w(home.folder());
      test::UiClock clock(w);
      w.show();
      test::waitForPanels(w);
      test::simLine(w)->faults.silent = true;
      TSerialF* list = w.parameterList();
      whileOpen(list, [&] {
        const QRegularExpression stamp(QStringLiteral("_\\d{6}_\\d{6}$"));
        SaveDialogAnswer text(true);
        list->N1->trigger();
        QVERIFY(QDir(data).exists());
        QCOMPARE(text.folder, QDir(data).canonicalPath());
        QCOMPARE(text.filters, QStringList{QStringLiteral("*.txt")});
        // The drive's name and station are in the name proposed.
        const QString drive =
            QStringLiteral("_%1_站号1_").arg(QString(drive1(w).DevName()).replace(QLatin1Char(' '), QLatin1Char('_')));
        QVERIFY2(text.proposed.startsWith(QStringLiteral("paramet") + drive) && stamp.match(text.proposed).hasMatch(),
                 qPrintable(text.proposed));
        QCOMPARE(filesIn(data), QStringList{text.proposed + QStringLiteral(".txt")});
        QCOMPARE(list->Btn_out->text(), list->N1->text());

        SaveDialogAnswer book(true);
        list->N2->trigger();
        QCOMPARE(book.filters, QStringList{QStringLiteral("*.bin")});
        QVERIFY2(
            book.proposed.startsWith(QStringLiteral("parameters") + drive) && stamp.match(book.proposed).hasMatch(),
            qPrintable(book.proposed));
        QVERIFY(filesIn(data).contains(book.proposed + QStringLiteral(".bin")));
        Sheet sheet;
        QVERIFY(ReadFirstSheet(data + QLatin1Char('/') + book.proposed + QStringLiteral(".bin"), sheet));
        QCOMPARE(list->Btn_out->text(), list->N2->text());

        // The button repeats the workbook export; cancelled, nothing is written.
        SaveDialogAnswer cancel(false);
        QTest::mouseClick(list->Btn_out, Qt::LeftButton);
        QCOMPARE(cancel.filters, QStringList{QStringLiteral("*.bin")});
        QCOMPARE(filesIn(data).size(), 2);
        // A workbook name typed with its extension is the file's name.
        QVERIFY(list->exportWorkbook(data + QStringLiteral("/pump9.xlsx")));
        QVERIFY2(filesIn(data).contains(QStringLiteral("pump9.xlsx")), qPrintable(filesIn(data).join(' ')));
        QCOMPARE(filesIn(data).size(), 3);
      });
      list->showFor(drive1(w));
      if (QTest::currentTestFailed()) return;
      w.close();
    }
    const QString ini = QString::fromUtf8(home.read(QStringLiteral("SysSet.dll")));
    QVERIFY2(ini.contains(QStringLiteral("SerialBut=导出专用格式")), qPrintable(ini));
  }

  // English texts, the spreadsheet variant (".xls") and a layout of the
  // settings file: code and name from row 5.
  void englishExportsAndTheSpreadsheetVariant() {
    Home home(true);
    copyTemplate(home);
    test::makeEnglish(home);
    addSetting(home, "SYS", "lastName=1");
    addSetting(home, "LayOut", "SerialPrint=" + QByteArray::number(0x00050006));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    test::simLine(w)->faults.silent = true;
    QTemporaryDir out;
    const QString chosen = out.filePath(QStringLiteral("e"));
    TSerialF* list = w.parameterList();
    QString accelName;
    whileOpen(list, [&] {
      QCOMPARE(list->N2->text(), QStringLiteral("Output excel"));
      QCOMPARE(list->workbookExtension(), QStringLiteral(".xls"));
      const int accel = rowOf(list, kAccelTime), count = rowOf(list, kCountTarget);
      accelName = list->cell(accel, ParamCol::Name);
      {
        InputAnswer typed(QStringLiteral("16.5"));
        doubleClickCell(list, accel, ParamCol::Value);
      }
      doubleClickCell(list, accel, ParamCol::Export);
      doubleClickCell(list, count, ParamCol::Export);
      {
        BoxAnswers ok(QMessageBox::Ok, "paramlist-unconvertible-en.png");
        QVERIFY(!list->exportText(chosen));
        QCOMPARE(ok.texts.size(), 1);
        const QString t = ok.texts.value(0);
        QVERIFY2(t.startsWith(QStringLiteral(
                     "The values of these rows cannot be converted into parameter values; nothing was saved:\n")) &&
                     t.contains(QStringLiteral("row %1 P7.16 Count target: -.-\n").arg(count)) &&
                     !t.contains(QStringLiteral("P0.17")),
                 qPrintable(t));
      }
      doubleClickCell(list, count, ParamCol::Export);
      {
        BoxAnswers none(QMessageBox::Ok);
        QVERIFY(list->exportText(chosen));
        QVERIFY(list->exportWorkbook(chosen));
        QCOMPARE(none.texts, QStringList());
      }
      test::screenshot(*list, "paramlist-exported-en.png");
      list->N5->trigger();
      {
        BoxAnswers ok(QMessageBox::Ok);
        QVERIFY(!list->exportText(chosen));
        QCOMPARE(ok.texts, QStringList{QStringLiteral("NULL can not save！")});
      }
    });
    list->showFor(drive1(w));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(filesIn(out.path()), (QStringList{QStringLiteral("e.txt"), QStringLiteral("e.xls")}));
    QVERIFY(QString::fromUtf8(fileBytes(chosen + QStringLiteral(".txt")))
                .contains(QStringLiteral("\r\nModeType=V7111X General drive\r\n")));
    std::vector<TextRecord> records;
    QVERIFY(ReadParamTextFile(chosen + QStringLiteral(".txt"), records));
    QCOMPARE(records.size(), size_t(1));
    QCOMPARE(records[0].name, accelName);
    QCOMPARE(records[0].reg, kAccelTime);
    QCOMPARE(records[0].value, 165);
    Sheet sheet;
    QVERIFY(ReadFirstSheet(chosen + QStringLiteral(".xls"), sheet));
    QCOMPARE(sheet.text(5, 1), QStringLiteral("P0.17"));
    QCOMPARE(sheet.text(5, 2), accelName);
    QCOMPARE(sheet.text(5, 3), QString());
    QCOMPARE(sheet.usedRows(), 5);
  }
};

int runParamListWindowsTests(int argc, char** argv) {
  ParamListWindowsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "paramlist_windows_test.moc"
