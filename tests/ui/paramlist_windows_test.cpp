// The parameter list and the definition editor on the demo drives, as a
// technician uses them: read-all fills every row with the drive's own
// values while the list is the active window and sends nothing else, the
// export marks follow the boxes and are kept for the next run, and a
// definition added, changed or deleted in the editor is in the database
// file afterwards; every refusal says why and changes nothing.
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <set>

#include "app/ui/MainWindow.h"
#include "device/DeviceClass.h"
#include "link/ValueFormat.h"
#include "paramlist/ui/DefinitionEditor.h"
#include "paramlist/ui/ParameterListWindow.h"
#include "sim/VirtualDrive.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::ModalAnswer;

namespace {

constexpr uint16_t kAccelTime = 0xF011;   // P0.17 加速时间1, default 10.0 s
constexpr uint16_t kRatedPower = 0xF201;  // P2.01, model dependent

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
    QTimer::singleShot(0, [this, text] { poll(text, 200); });
  }
  QString shown;

 private:
  void poll(const QString& text, int triesLeft) {
    if (auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
      shown = box->textValue();
      box->setTextValue(text);
      box->accept();
      return;
    }
    if (triesLeft > 0) QTimer::singleShot(10, [this, text, triesLeft] { poll(text, triesLeft - 1); });
  }
};

// The right button on a grid: the press, and the menu request it makes.
void rightClick(QTableView* grid, QPoint at) {
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
  QApplication::sendEvent(grid->viewport(), &menu);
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
    w.show();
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
      QTRY_VERIFY(!list->readAllActive());
      // (rows the panel's own reads concern fill meanwhile: the drive's values all the same)
      QTest::qWait(1000);
      const int before = list->list().readCount();
      QTest::qWait(1000);
      QCOMPARE(list->list().readCount(), before);
      QVERIFY(before < total);
      QVERIFY2(!w.SBar1[6]->text().contains(QStringLiteral("Cmd_Addr")), qPrintable(w.SBar1[6]->text()));
      delete other;
      list->activateWindow();
      QTRY_VERIFY(list->readAllActive());

      QTRY_COMPARE_WITH_TIMEOUT(list->Lab_Read->text(), QStringLiteral("读取数：%1").arg(total), 30000);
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
      QTRY_COMPARE_WITH_TIMEOUT(list->list().readCount(), list->list().total, 30000);
      sim::VirtualDrive* drive = test::simDrive(w, 2);
      for (int r = 1; r <= list->list().total; ++r)
        QCOMPARE(list->cell(r, ParamCol::Value), FormatValue(drive->value(list->cell(r, ParamCol::Address).toUShort()),
                                                             list->cell(r, ParamCol::Dot).toUShort()));
    });
    list->showFor(pump);
  }

  void popupActsOnTheRowItWasOpenedOn() {
    Home home(true);
    TMainF w(home.folder());
    w.show();
    TSerialF* list = w.parameterList();
    whileOpen(list, [&] {
      const int total = list->list().total;
      list->setCurrentRow(2);
      const QString fifth = list->cell(5, ParamCol::Code), sixth = list->cell(6, ParamCol::Code);
      const QModelIndex name = list->Grid->model()->index(4, ParamCol::Name);
      rightClick(list->Grid, list->Grid->visualRect(name).center());
      QTRY_VERIFY(list->PopM->isVisible());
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
      QTest::qWait(50);
      QVERIFY(!list->PopM->isVisible());
    });
    list->showFor(drive1(w));
  }

  void marksFollowTheBoxesAndAreKept() {
    Home home(true);
    {
      TMainF w(home.folder());
      w.show();
      test::simDrive(w, 1)->set(kAccelTime, 150);
      TSerialF* list = w.parameterList();
      whileOpen(list, [&] {
        QTRY_COMPARE_WITH_TIMEOUT(list->list().readCount(), list->list().total, 30000);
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
    w.show();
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
    w.show();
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
    w.show();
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
    w.show();
    TSerialF* list = w.parameterList();
    TTabelF* editor = w.definitionEditor();
    whileOpen(list, [&] {
      QCOMPARE(list->windowTitle(),
               QStringLiteral("V7111X General drive When Read numbuer is less than the total, please wait"));
      QCOMPARE(list->Btn_out->text(), QStringLiteral("Output Txt"));
      QCOMPARE(list->N2->text(), QStringLiteral("Output bin format"));
      QTRY_COMPARE_WITH_TIMEOUT(list->list().readCount(), list->list().total, 30000);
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
};

int runParamListWindowsTests(int argc, char** argv) {
  ParamListWindowsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "paramlist_windows_test.moc"
