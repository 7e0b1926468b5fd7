// The keyboard browser and the single parameter editor on the demo drives,
// as a technician uses them: a group comes up with the drive's live values,
// paging wraps, a search lists its matches and reads them, a typed value is
// written once in the form its parameter takes and the drive holds it, and
// whatever may not be written is refused where the user sees it, with
// nothing sent.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/GridLayout.h"
#include "app/ui/MainWindow.h"
#include "device/DeviceClass.h"
#include "paramedit/ui/KeyboardBrowser.h"
#include "paramedit/ui/ParameterEditor.h"
#include "paramlist/ui/DefinitionEditor.h"
#include "paramlist/ui/ParameterListWindow.h"
#include "sim/VirtualDrive.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;

namespace {

constexpr uint16_t kAccelTime = 0xF011;     // P0.17 加速时间1, 10.0 s by default
constexpr uint16_t kPresetFreq = 0xF008;    // P0.08 预置频率, 50.00 Hz
constexpr uint16_t kDcBrakeTime = 0xF105;   // P1.05, stop-only
constexpr uint16_t kRunDisplay = 0xF60A;    // P6.10, hexadecimal (format 70)
constexpr uint16_t kWriteProtect = 0xF609;  // P6.09

// Every frame written to station 1: function, register, value or count.
struct SentFrames {
  explicit SentFrames(TMainF& w) {
    w.session().devices->OnSendEvent = [this](const std::array<uint8_t, 256>& b) {
      if (b[0] == 1)
        frames.push_back({b[1], static_cast<uint16_t>(b[2] << 8 | b[3]), static_cast<uint16_t>(b[4] << 8 | b[5])});
    };
  }
  struct Frame {
    uint8_t function;
    uint16_t reg, value;
  };
  int count(uint8_t function, uint16_t reg = 0, bool anyReg = false) const {
    int n = 0;
    for (const Frame& f : frames) n += f.function == function && (anyReg || f.reg == reg);
    return n;
  }
  // Block reads of the browser over the group P0 (the panel reads single registers).
  int blockReads() const {
    int n = 0;
    for (const Frame& f : frames) n += f.function == 0x03 && f.reg >= 0xF000 && f.reg < 0xF064 && f.value > 1;
    return n;
  }
  std::vector<Frame> frames;
};

TDeviceClass& drive1(TMainF& w) {
  return *w.session().devices->GetDeviceInd(1);
}

TKeyboardF* openBrowser(TMainF& w) {
  w.setToolWindowOpen(true);  // as the tree does
  TKeyboardF* k = w.keyboardBrowser();
  k->showFor(drive1(w));
  k->activateWindow();
  if (!QTest::qWaitForWindowActive(k)) qWarning("browser not active");
  return k;
}

TUpdateParamF* openEditor(TMainF& w, const QString& code) {
  TUpdateParamF* e = w.parameterEditor();
  e->showFor(drive1(w));
  e->activateWindow();
  if (!QTest::qWaitForWindowActive(e)) qWarning("editor not active");
  e->EdCode->setText(code);
  QTest::keyClick(e->EdCode, Qt::Key_Return);
  return e;
}

// Grid row (from 1) of a parameter code in the browser; -1 when not shown.
int rowOf(const TKeyboardF* k, const QString& code) {
  for (int r = 1; r < k->browse.grid.rowCount(); ++r)
    if (k->browse.grid.cell(r, KeyCol::Code) == code) return r;
  return -1;
}

QString valueOf(const TKeyboardF* k, const QString& code) {
  const int r = rowOf(k, code);
  return r < 0 ? QStringLiteral("(not shown)") : k->Grid1->item(r - 1, KeyCol::Value)->text();
}

bool allValuesRead(const TKeyboardF* k) {
  for (int r = 0; r < k->Grid1->rowCount(); ++r) {
    const QString v = k->Grid1->item(r, KeyCol::Value)->text();
    if (v.isEmpty() || v == QStringLiteral("-.-")) return false;
  }
  return k->Grid1->rowCount() > 0;
}

bool isRed(const TKeyboardF* k, const QString& code) {
  return k->Grid1->item(rowOf(k, code) - 1, KeyCol::Name)->foreground().color() == QColor(Qt::red);
}

void doubleClickValue(TKeyboardF* k, const QString& code) {
  const QRect cell = k->Grid1->visualItemRect(k->Grid1->item(rowOf(k, code) - 1, KeyCol::Value));
  // The view takes a double click only on the cell the press went to.
  QTest::mouseClick(k->Grid1->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(k->Grid1->viewport(), Qt::LeftButton, {}, cell.center());
}

// Name of a V7111 parameter in the database file.
QString databaseName(const Home& home, int id) {
  return test::databaseRow(home, QStringLiteral("V7111"), id).value(1);
}

const QRegularExpression kTimeStamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));

}  // namespace

class ParamEditWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  void browserShowsTheGroupLiveAndPagesBothWays() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    test::simDrive(w, 1)->set(kAccelTime, 150);  // 15.0 s, not the factory 10.0
    TKeyboardF* k = openBrowser(w);
    QCOMPARE(k->windowTitle(), QStringLiteral("参数修改 1号变频器 V7111 类型:V7111 通用变频器  地址=1"));
    // The groups in code order; the first one is shown.
    // The groups in code order; the installation remembers P0 (index 1).
    QCOMPARE(k->ComboBox1->count(), 13);
    QCOMPARE(k->ComboBox1->currentText(), QStringLiteral("P0 基本功能"));
    QCOMPARE(k->Grid1->rowCount(), 20);
    QCOMPARE(k->Grid1->item(0, KeyCol::Code)->text(), QStringLiteral("P0.00"));
    // Live within a second (two blocks, 200 ms apart).
    const int64_t shown = clock.nowMs();
    CLOCK_VERIFY(clock, allValuesRead(k), 5000);
    QVERIFY2(clock.nowMs() - shown <= 1000, qPrintable(QString::number(clock.nowMs() - shown)));
    QCOMPARE(valueOf(k, QStringLiteral("P0.08")), QStringLiteral("50.00"));
    QCOMPARE(valueOf(k, QStringLiteral("P0.17")), QStringLiteral("15.0"));
    QVERIFY(isRed(k, QStringLiteral("P0.17")));
    QVERIFY(!isRed(k, QStringLiteral("P0.08")));
    test::screenshot(*k, "keyboard-browser-zh.png");

    // Values follow the drive while the browser is in front.
    test::simDrive(w, 1)->set(kPresetFreq, 4000);
    CLOCK_COMPARE(clock, valueOf(k, QStringLiteral("P0.08")), QStringLiteral("40.00"), 3000);
    QVERIFY(isRed(k, QStringLiteral("P0.08")));

    // Paging wraps both ways.
    QTest::mouseClick(k->BtnPrev, Qt::LeftButton);
    QTest::mouseClick(k->BtnPrev, Qt::LeftButton);
    QCOMPARE(k->ComboBox1->currentText(), QStringLiteral("PP 密码与初始化"));
    QCOMPARE(k->Grid1->item(0, KeyCol::Code)->text(), QStringLiteral("PP.00"));
    CLOCK_VERIFY(clock, allValuesRead(k), 3000);
    QTest::mouseClick(k->BtnNext, Qt::LeftButton);
    QCOMPARE(k->ComboBox1->currentText(), QStringLiteral("D0 监视参数"));
    QTest::mouseClick(k->BtnNext, Qt::LeftButton);
    QTest::mouseClick(k->BtnNext, Qt::LeftButton);
    QCOMPARE(k->ComboBox1->currentText(), QStringLiteral("P1 启动与停机"));
    QCOMPARE(k->Grid1->item(0, KeyCol::Code)->text(), QStringLiteral("P1.00"));
    CLOCK_VERIFY(clock, allValuesRead(k), 3000);

    // Closing lets go of the link; the rows and the group stay for the next time.
    k->close();
    QVERIFY(!w.session().devices->OnReceiveEvent);
    QVERIFY(!k->Timer1->isActive());
    QVERIFY(!w.ShowDlg);
    k = openBrowser(w);
    QCOMPARE(k->ComboBox1->currentText(), QStringLiteral("P1 启动与停机"));
    QCOMPARE(k->Grid1->item(0, KeyCol::Code)->text(), QStringLiteral("P1.00"));
    QVERIFY(k->Timer1->isActive());
    QVERIFY(w.session().devices->OnReceiveEvent);
  }

  void browserReadsOnlyWhileInFront() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TKeyboardF* k = openBrowser(w);  // on P0
    CLOCK_VERIFY(clock, allValuesRead(k), 3000);
    SentFrames sent(w);
    auto* other =
        new QMessageBox(QMessageBox::Information, QStringLiteral("other"), QStringLiteral("x"), QMessageBox::Ok, &w);
    other->setWindowModality(Qt::NonModal);
    other->show();
    other->activateWindow();
    CLOCK_VERIFY(clock, !k->isActiveWindow(), 5000);
    clock.step(400);  // what was queued before has gone out
    sent.frames.clear();
    clock.step(1000);
    QCOMPARE(sent.blockReads(), 0);
    delete other;
    k->activateWindow();
    CLOCK_VERIFY(clock, k->isActiveWindow(), 5000);
    CLOCK_VERIFY(clock, sent.blockReads() > 0, 2000);
  }

  void searchListsTheMatchesAndReadsThem() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TKeyboardF* k = openBrowser(w);
    const int notices = w.noticesShown();
    k->CBFind->setCurrentIndex(2);  // 单位
    k->EdFind->setText(QStringLiteral("Hz"));
    QTest::mouseClick(k->BtnFind, Qt::LeftButton);
    const auto expected =
        w.session().database.SearchParams(QStringLiteral("V7111"), ParamFilter::UnitLike, QStringLiteral("Hz"));
    QVERIFY(expected.size() > 10);
    QCOMPARE(k->Grid1->rowCount(), int(expected.size()));
    for (int r = 0; r < k->Grid1->rowCount(); ++r) {
      QCOMPARE(k->Grid1->item(r, KeyCol::Code)->text(), expected[size_t(r)].FunctNo);
      QVERIFY(k->Grid1->item(r, KeyCol::Unit)->text().contains(QStringLiteral("Hz")));
    }
    CLOCK_VERIFY(clock, allValuesRead(k), 8000);
    QCOMPARE(valueOf(k, QStringLiteral("P0.08")), QStringLiteral("50.00"));
    test::screenshot(*k, "keyboard-search-zh.png");

    // Monitoring values search without text; a name search needs one.
    k->CBFind->setCurrentIndex(6);
    k->EdFind->clear();
    QTest::keyClick(k->EdFind, Qt::Key_Return);
    QVERIFY(k->Grid1->rowCount() > 20);
    for (int r = 0; r < k->Grid1->rowCount(); ++r)
      QCOMPARE(k->Grid1->item(r, KeyCol::Property)->text(), QStringLiteral("只读"));
    const int shown = k->Grid1->rowCount();
    k->CBFind->setCurrentIndex(0);
    QTest::keyClick(k->EdFind, Qt::Key_Return);
    QCOMPARE(k->Grid1->rowCount(), shown);
    // A quote is looked for, not obeyed.
    k->EdFind->setText(QStringLiteral("' OR '1'='1"));
    QTest::keyClick(k->EdFind, Qt::Key_Return);
    QCOMPARE(k->Grid1->rowCount(), 1);
    QCOMPARE(k->Grid1->item(0, KeyCol::Code)->text(), QString());
    QCOMPARE(w.noticesShown(), notices);
    CLOCK_VERIFY(clock, !k->Timer1->isActive(), 5000);  // nothing left to read
  }

  void editorWritesAValueTheDriveThenHolds() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    SentFrames sent(w);
    TUpdateParamF* e = openEditor(w, QStringLiteral("P0.17"));
    QCOMPARE(e->windowTitle(), QStringLiteral("查看修改参数：1号变频器 V7111 类型:V7111 通用变频器  地址=1"));
    QCOMPARE(e->LabDrive->text(), QStringLiteral("变频器：%1，站号 1").arg(drive1(w).DevName()));
    QCOMPARE(e->SBar[0]->text(), QStringLiteral("加速时间1"));
    QCOMPARE(e->SBar[1]->text(), QStringLiteral("默认值：10.0"));
    QCOMPARE(e->EdMax->text(), QStringLiteral("6500.0"));
    QCOMPARE(e->LabUnit->text(), QStringLiteral("s"));
    QCOMPARE(e->LabMarker->text(), QStringLiteral("☆"));
    QVERIFY(!e->EdValue->isReadOnly());
    CLOCK_COMPARE(clock, e->EdValue->text(), QStringLiteral("10.0"), 3000);
    test::screenshot(*e, "parameter-editor-zh.png");

    e->EdValue->selectAll();
    QTest::keyClicks(e->EdValue, QStringLiteral("12.5"));
    QTest::mouseClick(e->BtnWrite, Qt::LeftButton);
    QCOMPARE(e->LabResult->text(), QStringLiteral("已发送到设备"));
    CLOCK_COMPARE(clock, test::simDrive(w, 1)->value(kAccelTime), uint16_t(125), 3000);
    CLOCK_VERIFY(clock, e->SBar[2]->text().startsWith(QStringLiteral("Success 01 06 F0 11 00 7D ")), 3000);
    QCOMPARE(sent.count(0x06, kAccelTime), 1);
    test::screenshot(*e, "parameter-editor-written-zh.png");

    // Stepping shows the next parameter with its own value, and back.
    QTest::mouseClick(e->BtnNext, Qt::LeftButton);
    QCOMPARE(e->EdCode->text(), QStringLiteral("P0.18"));
    CLOCK_COMPARE(clock, e->EdValue->text(), QStringLiteral("10.0"), 3000);
    QTest::mouseClick(e->BtnPrev, Qt::LeftButton);
    QCOMPARE(e->EdCode->text(), QStringLiteral("P0.17"));
    CLOCK_COMPARE(clock, e->EdValue->text(), QStringLiteral("12.5"), 3000);
    // The same value again is not sent.
    QTest::mouseClick(e->BtnWrite, Qt::LeftButton);
    QCOMPARE(e->LabResult->text(), QStringLiteral("Same number, not modified"));
    clock.step(300);
    QCOMPARE(sent.count(0x06, kAccelTime), 1);

    // Its definition edited from here is shown and kept.
    test::whenModal<TTabelF>([](TTabelF* t) {
      t->Ed_Name->setText(QStringLiteral("加速时间一"));
      test::ModalAnswer yes(QMessageBox::Yes);
      t->Button3Click();
    });
    QTest::mouseClick(e->BtnEditDb, Qt::LeftButton);
    QCOMPARE(e->SBar[0]->text(), QStringLiteral("加速时间一"));
    QCOMPARE(e->EdCode->text(), QStringLiteral("P0.17"));
    QCOMPARE(databaseName(home, kAccelTime), QStringLiteral("加速时间一"));

    e->close();
    QVERIFY(!w.session().devices->OnReceiveEvent);
  }

  // However the value is sent (Enter in the value box, the write button,
  // Enter again at once or after the answer, Enter wherever the focus went,
  // the button twice), one write reaches the drive on the line, and the
  // editor says so in its own status line, not in a box.
  void oneWritePerKey() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TUpdateParamF* e = openEditor(w, QStringLiteral("P0.17"));
    CLOCK_COMPARE(clock, e->EdValue->text(), QStringLiteral("10.0"), 3000);
    const int notices = w.noticesShown();
    // E: Enter in the value box; B: the write button; F: Enter to whatever
    // has the focus; W: the drive's answer in between.
    const struct {
      const char* keys;
      const char* value;
      uint16_t raw;
    } cases[] = {{"E", "11.5", 115},  {"EE", "12.5", 125},  {"EWE", "13.5", 135},
                 {"EF", "14.5", 145}, {"B", "15.5", 155},   {"BF", "16.5", 165},
                 {"BB", "17.5", 175}, {"BWE", "18.5", 185}, {"EFF", "19.5", 195}};
    for (const auto& c : cases) {
      test::LineWrites line(w);
      e->activateWindow();
      e->EdValue->setFocus();
      e->EdValue->selectAll();
      QTest::keyClicks(e->EdValue, QString::fromLatin1(c.value));
      for (const char* k = c.keys; *k; ++k) {
        switch (*k) {
          case 'E': QTest::keyClick(e->EdValue, Qt::Key_Return); break;
          case 'B': QTest::mouseClick(e->BtnWrite, Qt::LeftButton); break;
          case 'W': CLOCK_COMPARE(clock, test::simDrive(w, 1)->value(kAccelTime), c.raw, 3000); break;
          case 'F': {
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : static_cast<QWidget*>(e), Qt::Key_Return);
            break;
          }
        }
      }
      CLOCK_COMPARE(clock, test::simDrive(w, 1)->value(kAccelTime), c.raw, 3000);
      clock.step(1000);  // whatever else was queued has gone out
      QVERIFY2(line.count(1, kAccelTime) == 1,
               qPrintable(QStringLiteral("%1: %2 writes").arg(QLatin1String(c.keys)).arg(line.count(1, kAccelTime))));
      QCOMPARE(line.total(), 1);
      QVERIFY(e->isVisible());
      const QString said = e->LabResult->text();
      QVERIFY2(said == QStringLiteral("已发送到设备") || said == QStringLiteral("Same number, not modified"),
               qPrintable(said));
    }
    QCOMPARE(w.noticesShown(), notices);
    test::screenshot(*e, "parameter-editor-sent-zh.png");
  }

  // The editor says which drive it is on; shown for another drive, nothing
  // of the one before stays (code, limits, result), and a name search finds
  // a parameter by a part of its name.
  void editorSaysItsDriveAndFindsByName() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TUpdateParamF* e = openEditor(w, QStringLiteral("P0.17"));
    CLOCK_COMPARE(clock, e->EdValue->text(), QStringLiteral("10.0"), 3000);
    e->EdValue->selectAll();
    QTest::keyClicks(e->EdValue, QStringLiteral("abc"));
    QTest::keyClick(e->EdValue, Qt::Key_Return);
    QCOMPARE(e->LabResult->text(), QStringLiteral("输入值非法,不能修改"));
    TDeviceClass* other = w.session().devices->GetDeviceInd(2);
    QVERIFY(other);
    e->showFor(*other);
    QCOMPARE(e->LabDrive->text(), QStringLiteral("变频器：%1，站号 2").arg(other->DevName()));
    QVERIFY(e->LabResult->text().isEmpty());
    QVERIFY(e->SBar[2]->text().isEmpty());
    QVERIFY2(e->EdCode->text() != QStringLiteral("P0.17"), qPrintable(e->EdCode->text()));
    QCOMPARE(e->editor.sFun, e->EdCode->text());  // the other drive's first parameter, its own limits
    QCOMPARE(e->EdMax->text(), other->vL[other->Ind].max);

    e->showFor(drive1(w));
    e->EdFind->setText(QStringLiteral("预置频率"));
    QTest::keyClick(e->EdFind, Qt::Key_Return);
    QCOMPARE(e->EdCode->text(), QStringLiteral("P0.08"));
    CLOCK_COMPARE(clock, e->EdValue->text(), QStringLiteral("50.00"), 3000);
    e->EdFind->setText(QStringLiteral("加速时间"));
    QTest::mouseClick(e->BtnFind, Qt::LeftButton);
    QVERIFY(e->CBFound->isVisible());
    QVERIFY(e->CBFound->count() >= 2);
    QVERIFY(e->CBFound->findData(QStringLiteral("P0.17")) >= 0);
    const int second = 1;
    const QString code = e->CBFound->itemData(second).toString();
    emit e->CBFound->activated(second);
    QCOMPARE(e->EdCode->text(), code);
    test::screenshot(*e, "parameter-editor-search-zh.png");
    e->EdFind->setText(QStringLiteral("没有这个参数"));
    QTest::keyClick(e->EdFind, Qt::Key_Return);
    QCOMPARE(e->LabResult->text(), QStringLiteral("没有名称含“没有这个参数”的参数"));
  }

  void stopOnlyParametersAreRefusedWhileTheDriveRuns() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    SentFrames sent(w);
    TDeviceClass& d = drive1(w);
    TUpdateParamF* e = openEditor(w, QStringLiteral("P1.05"));
    QCOMPARE(e->LabMarker->text(), QStringLiteral("★"));
    QVERIFY(!e->EdValue->isReadOnly());
    CLOCK_COMPARE(clock, e->EdValue->text(), QStringLiteral("0.0"), 3000);
    d.Run();
    CLOCK_VERIFY(clock, d.RunHz() > 0, 8000);
    e->EdValue->selectAll();
    QTest::keyClicks(e->EdValue, QStringLiteral("5.0"));
    QTest::mouseClick(e->BtnWrite, Qt::LeftButton);
    QCOMPARE(e->LabResult->text(), QStringLiteral("设备停止时才可以修改"));
    clock.step(500);
    QCOMPARE(sent.count(0x06, kDcBrakeTime), 0);
    QCOMPARE(test::simDrive(w, 1)->value(kDcBrakeTime), uint16_t(0));
    // Shown again while running, it cannot be typed into.
    QTest::mouseClick(e->BtnNext, Qt::LeftButton);
    QTest::mouseClick(e->BtnPrev, Qt::LeftButton);
    QCOMPARE(e->EdCode->text(), QStringLiteral("P1.05"));
    QVERIFY(e->EdValue->isReadOnly());
    e->close();

    // The browser refuses the double click with the time, and opens nothing.
    TKeyboardF* k = openBrowser(w);
    struct Case {
      int group;
      const char* code;
      const char* refusal;
    };
    const Case cases[] = {{2, "P1.05", "设备停止时才可以修改"}, {7, "P6.04", "监视参数，不能修改"}};
    for (const Case& c : cases) {
      k->ComboBox1->setCurrentIndex(c.group);
      k->ShowGroup(k->ComboBox1->currentText().left(2));
      QCOMPARE(k->ComboBox1->currentText().left(2), QString::fromLatin1(c.code).left(2));
      doubleClickValue(k, QString::fromLatin1(c.code));
      const QString notice = w.noticeText();
      QVERIFY2(kTimeStamped.match(notice).hasMatch(), qPrintable(notice));
      QCOMPARE(notice.mid(9), QString::fromUtf8(c.refusal));
      QVERIFY(!e->isVisible());
    }
  }

  void hexParameterIsWrittenAsOneRegisterFromTheBrowser() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    SentFrames sent(w);
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    TKeyboardF* k = openBrowser(w);
    k->ComboBox1->setCurrentIndex(7);
    k->ShowGroup(QStringLiteral("P6"));
    CLOCK_COMPARE(clock, valueOf(k, QStringLiteral("P6.10")), QStringLiteral("H.001F"), 3000);
    const bool nextKnown = drive->has(kRunDisplay + 1);
    const uint16_t next = drive->value(kRunDisplay + 1);

    bool seen = false;
    test::whenModal<TUpdateParamF>([&](TUpdateParamF* e) {
      seen = true;
      QCOMPARE(e->EdCode->text(), QStringLiteral("P6.10"));
      QCOMPARE(e->EdValue->text(), QStringLiteral("H.001F"));
      e->EdValue->selectAll();
      QTest::keyClicks(e->EdValue, QStringLiteral("H.00FF"));
      QTest::mouseClick(e->BtnWrite, Qt::LeftButton);
    });
    doubleClickValue(k, QStringLiteral("P6.10"));
    QVERIFY(seen);
    QVERIFY(!w.parameterEditor()->isVisible());  // the write closed it
    QCOMPARE(valueOf(k, QStringLiteral("P6.10")), QStringLiteral("H.00FF"));
    CLOCK_COMPARE(clock, drive->value(kRunDisplay), uint16_t(0x00FF), 3000);
    QCOMPARE(sent.count(0x06, kRunDisplay), 1);
    QCOMPARE(sent.count(0x10, 0, true), 0);
    QCOMPARE(drive->has(kRunDisplay + 1), nextKnown);
    QCOMPARE(drive->value(kRunDisplay + 1), next);

    // The browser has its answers back and keeps reading.
    QVERIFY(k->isVisible());
    k->activateWindow();
    drive->set(kWriteProtect, 1);
    CLOCK_COMPARE(clock, valueOf(k, QStringLiteral("P6.09")), QStringLiteral("1"), 3000);

    // Without a write the browser's row keeps its text.
    test::whenModal<TUpdateParamF>([](TUpdateParamF* e) { e->reject(); });
    doubleClickValue(k, QStringLiteral("P6.10"));
    QCOMPARE(valueOf(k, QStringLiteral("P6.10")), QStringLiteral("H.00FF"));

    // Enter in the editor writes and closes it; Enter again, now in the
    // browser, sends nothing more.
    test::LineWrites line(w);
    test::whenModal<TUpdateParamF>([](TUpdateParamF* e) {
      e->EdValue->selectAll();
      QTest::keyClicks(e->EdValue, QStringLiteral("H.0011"));
      QTest::keyClick(e->EdValue, Qt::Key_Return);
    });
    doubleClickValue(k, QStringLiteral("P6.10"));
    QVERIFY(!w.parameterEditor()->isVisible());
    QTest::keyClick(k->Grid1, Qt::Key_Return);
    QTest::keyClick(k, Qt::Key_Return);
    CLOCK_COMPARE(clock, drive->value(kRunDisplay), uint16_t(0x0011), 3000);
    clock.step(1000);
    QCOMPARE(line.count(1, kRunDisplay), 1);
    QCOMPARE(line.total(), 1);
  }

  void browserOpensTheDefinitionEditorAndTheParameterList() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TKeyboardF* k = openBrowser(w);  // on P0
    CLOCK_VERIFY(clock, allValuesRead(k), 3000);

    // A double click beside the value edits the definition; a change is
    // shown at once and kept in the database.
    bool edited = false;
    test::whenModal<TTabelF>([&](TTabelF* t) {
      edited = true;
      QCOMPARE(t->Ed_Name->text(), QStringLiteral("预置频率"));
      t->Ed_Name->setText(QStringLiteral("预置频率A"));
      test::ModalAnswer yes(QMessageBox::Yes);
      t->Button3Click();
    });
    const QRect name = k->Grid1->visualItemRect(k->Grid1->item(rowOf(k, QStringLiteral("P0.08")) - 1, KeyCol::Name));
    QTest::mouseClick(k->Grid1->viewport(), Qt::LeftButton, {}, name.center());
    QTest::mouseDClick(k->Grid1->viewport(), Qt::LeftButton, {}, name.center());
    QVERIFY(edited);
    QCOMPARE(k->Grid1->item(rowOf(k, QStringLiteral("P0.08")) - 1, KeyCol::Name)->text(), QStringLiteral("预置频率A"));
    QCOMPARE(databaseName(home, kPresetFreq), QStringLiteral("预置频率A"));

    // The parameter list, and afterwards the browser reads on.
    bool listed = false;
    test::whenModal<TSerialF>([&](TSerialF*) { listed = true; });
    QTest::mouseClick(k->BtnExport, Qt::LeftButton);
    QVERIFY(listed);
    k->activateWindow();
    test::simDrive(w, 1)->set(kAccelTime, 222);
    CLOCK_COMPARE(clock, valueOf(k, QStringLiteral("P0.17")), QStringLiteral("22.2"), 3000);
  }

  void browserRemembersItsGroupAndColumns() {
    Home home(true);
    {
      TMainF w(home.folder());
      test::UiClock clock(w);
      w.show();
      test::waitForPanels(w);
      TKeyboardF* k = openBrowser(w);
      k->ComboBox1->setCurrentIndex(4);
      emit k->ComboBox1->activated(4);  // the user's choice
      QCOMPARE(k->Grid1->item(0, KeyCol::Code)->text(), QStringLiteral("P3.00"));
      QVERIFY2(w.SBar1[6]->text().endsWith(QStringLiteral("save UpdateKey")), qPrintable(w.SBar1[6]->text()));
      k->Grid1->horizontalHeader()->resizeSection(KeyCol::Name, 222);
      k->CBFind->setCurrentIndex(2);
      k->close();
      w.close();
    }
    const QString ini = QString::fromUtf8(home.read(QStringLiteral("SysSet.dll")));
    QVERIFY2(ini.contains(QStringLiteral("DlgInd=4")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("DlgFind=2")), qPrintable(ini));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TKeyboardF* k = openBrowser(w);
    QCOMPARE(k->ComboBox1->currentText().left(2), QStringLiteral("P3"));
    QCOMPARE(k->Grid1->item(0, KeyCol::Code)->text(), QStringLiteral("P3.00"));
    QCOMPARE(k->Grid1->columnWidth(KeyCol::Name), 222);
    QCOMPARE(k->CBFind->currentIndex(), 2);
  }

  void englishScreenshots() {
    if (qgetenv("KELVARA_SCREENSHOTS").isEmpty()) QSKIP("screenshots only on request");
    Home home(true);
    test::makeEnglish(home);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    test::simDrive(w, 1)->set(kAccelTime, 150);
    TKeyboardF* k = openBrowser(w);
    QCOMPARE(k->ComboBox1->currentText(), QStringLiteral("P0 Basic functions"));
    CLOCK_VERIFY(clock, allValuesRead(k), 3000);
    test::screenshot(*k, "keyboard-browser-en.png");
    k->CBFind->setCurrentIndex(0);
    k->EdFind->setText(QStringLiteral("time"));
    QTest::mouseClick(k->BtnFind, Qt::LeftButton);
    CLOCK_VERIFY(clock, allValuesRead(k), 8000);
    test::screenshot(*k, "keyboard-search-en.png");
    k->close();
    TUpdateParamF* e = openEditor(w, QStringLiteral("P0.17"));
    CLOCK_COMPARE(clock, e->EdValue->text(), QStringLiteral("15.0"), 3000);
    test::screenshot(*e, "parameter-editor-en.png");
    e->EdValue->selectAll();
    QTest::keyClicks(e->EdValue, QStringLiteral("abc"));
    QTest::mouseClick(e->BtnWrite, Qt::LeftButton);
    QCOMPARE(e->LabResult->text(), QStringLiteral("Illegal input value"));
    test::screenshot(*e, "parameter-editor-refusal-en.png");
  }
};

int runParamEditWindowsTests(int argc, char** argv) {
  ParamEditWindowsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "paramedit_windows_test.moc"
