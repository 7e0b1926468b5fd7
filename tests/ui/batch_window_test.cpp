// The batch window on the demo drives, as a technician uses it: a file
// exported earlier (text file or workbook) is opened, the read cycle shows
// what the drive holds beside every value, Execute asks once with the
// number of writes and then writes exactly the differing rows, each once,
// in the form its parameter takes (a negative signed value, a hexadecimal
// value, a 32-bit value with 0x10); a value the parameter cannot take is
// refused on its row and neither counted nor sent; a write the drive does
// not confirm shows "Fail"; a wrong or broken file is a message.
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/ui/MainWindow.h"
#include "device/DeviceClass.h"
#include "link/Crc16.h"
#include "paramedit/ui/BatchWindow.h"
#include "paramlist/ParamFile.h"
#include "paramlist/ParamTextFile.h"
#include "paramlist/Workbook.h"
#include "paramlist/ui/ParameterListWindow.h"
#include "sim/VirtualDrive.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::ModalAnswer;

namespace {

constexpr uint16_t kPresetFreq = 0xF008;   // P0.08 预置频率, 50.00 Hz
constexpr uint16_t kAccelTime = 0xF011;    // P0.17 加速时间1, 10.0 s
constexpr uint16_t kTorque = 0xF30D;       // P3.13, signed, -200.0 .. 200.0
constexpr uint16_t kRunDisplay = 0xF60A;   // P6.10, hexadecimal, H.001F
constexpr uint16_t kCountTarget = 0xF710;  // P7.16, 32-bit, high word at 0xF711
constexpr uint16_t kRunFreq = 0x7000;      // D0.00, read-only

// Every frame written to station 1, by function and register.
struct SentFrames {
  explicit SentFrames(TMainF& w) {
    w.session().devices->OnSendEvent = [this](const std::array<uint8_t, 256>& b) {
      if (b[0] == 1) frames.push_back({b[1], static_cast<uint16_t>(b[2] << 8 | b[3])});
    };
  }
  int count(uint8_t function, uint16_t reg) const {
    int n = 0;
    for (const auto& [f, r] : frames) n += f == function && r == reg;
    return n;
  }
  int writes() const {
    int n = 0;
    for (const auto& [f, r] : frames) n += f == 0x06 || f == 0x10;
    return n;
  }
  std::vector<std::pair<uint8_t, uint16_t>> frames;
};

TDeviceClass& drive1(TMainF& w) {
  return *w.session().devices->GetDeviceInd(1);
}

// Runs `body` inside the modal window's own event loop once it is shown,
// and closes the window afterwards unless the body did.
void whileOpen(TMainF& w, std::function<void(TDebugF*)> body) {
  TDebugF* b = w.batchWindow();
  QTimer::singleShot(0, b, [b, body] {
    body(b);
    if (b->isVisible()) b->reject();
  });
  b->showFor(drive1(w));
}

QString dataFolder(const Home& home) {
  QDir().mkpath(home.folder() + QStringLiteral("Data"));
  return home.folder() + QStringLiteral("Data/");
}

// A text file as the parameter list exports it.
QString textFile(const Home& home, const std::vector<ExportRow>& rows, const QString& type = QStringLiteral("V7111"),
                 const QString& name = QStringLiteral("paramet_test.txt")) {
  const QString path = dataFolder(home) + name;
  QString error;
  if (!WriteParamTextFile(path, type, QDateTime::currentDateTime(), rows, &error)) qWarning("%s", qPrintable(error));
  return path;
}

// A workbook from the installation's template: per row code, name, value,
// default and register in columns A, B, C, D and J from row 4; the last
// row written is the sheet's last used row; a row without a name is left
// blank. The drive type in the title rows when given.
struct SheetRow {
  const char* code;
  const char* name;
  const char* value;
  const char* def;
  uint16_t reg;
};
QString workbook(Home& home, const QString& name, const std::vector<SheetRow>& rows, const QString& type = QString()) {
  home.copy(QStringLiteral(KELVARA_SHIPPED_DB)
                .replace(QStringLiteral("InverterD.jpg"), QStringLiteral("parametersStyle.bin")),
            QStringLiteral("parametersStyle.bin"));
  std::vector<SheetCell> cells;
  int r = 4;
  for (const SheetRow& s : rows) {
    cells.push_back({r, 1, QString::fromUtf8(s.code)});
    if (*s.name) cells.push_back({r, 2, QString::fromUtf8(s.name)});
    cells.push_back({r, 3, QString::fromUtf8(s.value)});
    cells.push_back({r, 4, QString::fromUtf8(s.def)});
    cells.push_back({r, 10, QString::number(s.reg)});
    ++r;
  }
  if (!type.isEmpty())
    for (const SheetCell& c : WorkbookTypeCells(type)) cells.push_back(c);
  const QString path = dataFolder(home) + name;
  QString error;
  if (!WriteWorkbook(home.lst(QStringLiteral("parametersStyle.bin")), path, cells, &error))
    qWarning("%s", qPrintable(error));
  return path;
}

// Grid row (from 1) of a register; -1 when not listed.
int rowOf(const TDebugF* b, uint16_t reg) {
  for (int r = 1; r < b->batch.grid.rowCount(); ++r)
    if (b->batch.grid.cell(r, BatchCol::Address) == QString::number(reg)) return r;
  return -1;
}

// A cell as the window shows it.
QString shown(const TDebugF* b, uint16_t reg, int column) {
  const int r = rowOf(b, reg);
  if (r < 1 || r > b->Grid1->rowCount() || !b->Grid1->item(r - 1, column)) return QStringLiteral("(not shown)");
  return b->Grid1->item(r - 1, column)->text();
}

void doubleClick(TDebugF* b, int row, int column) {
  const QRect cell = b->Grid1->visualItemRect(b->Grid1->item(row - 1, column));
  QTest::mouseClick(b->Grid1->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(b->Grid1->viewport(), Qt::LeftButton, {}, cell.center());
}

// The right button on a grid: the press, and the menu request it makes.
void rightClick(TDebugF* b, QPoint at) {
  QTest::mouseClick(b->Grid1->viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, b->Grid1->viewport()->mapToGlobal(at));
  QApplication::sendEvent(b->Grid1->viewport(), &menu);
}

bool cycleDone(const TDebugF* b) {
  return !b->cycleRunning();
}

// Answers the batch window's next questions (its own boxes, with a list),
// one answer each, and keeps what they said. With `byEnter` the answer is
// the Enter key: the button that is the box's default.
class Questions {
 public:
  explicit Questions(std::vector<bool> answers, bool byEnter = false, const char* shot = nullptr)
      : FAnswers(std::move(answers)), FByEnter(byEnter), FShot(shot) {
    next(1000);
  }
  ~Questions() { *FAlive = false; }
  Questions(const Questions&) = delete;
  Questions& operator=(const Questions&) = delete;
  bool answered() const { return !summaries.isEmpty(); }
  QStringList summaries, lists, questions;

 private:
  void next(int triesLeft) {
    QTimer::singleShot(triesLeft == 1000 ? 0 : 10, qApp, [this, alive = FAlive, triesLeft] {
      if (!*alive) return;
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!box || box->objectName() != QLatin1String("batchQuestion")) {
        if (triesLeft > 0) next(triesLeft - 1);
        return;
      }
      summaries << box->findChild<QLabel*>(QStringLiteral("summary"))->text();
      lists << box->findChild<QPlainTextEdit*>(QStringLiteral("list"))->toPlainText();
      questions << box->findChild<QLabel*>(QStringLiteral("question"))->text();
      if (FShot && summaries.size() == 1) test::screenshot(*box, FShot);
      const bool yes = FAnswers[static_cast<size_t>(summaries.size() - 1)];
      if (FByEnter) {
        QTest::keyClick(box, Qt::Key_Return);
      } else {
        auto* buttons = box->findChild<QDialogButtonBox*>();
        buttons->button(yes ? QDialogButtonBox::Yes : QDialogButtonBox::No)->click();
      }
      if (static_cast<size_t>(summaries.size()) < FAnswers.size()) next(1000);
    });
  }
  std::vector<bool> FAnswers;
  bool FByEnter;
  const char* FShot;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace

class BatchWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void textFileIsReadAndTheDifferingValuesWrittenOnce() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    drive->set(kAccelTime, 150);  // 15.0 s: the value of the file
    const QString path = textFile(home, {{QStringLiteral("预置频率"), QStringLiteral("40.00"), kPresetFreq, 2},
                                         {QStringLiteral("加速时间1"), QStringLiteral("15.0"), kAccelTime, 1},
                                         {QStringLiteral("转矩数字给定"), QStringLiteral("-12.5"), kTorque, 91},
                                         {QStringLiteral("运行显示选择"), QStringLiteral("H.1A2B"), kRunDisplay, 70},
                                         {QStringLiteral("计数到达值"), QStringLiteral("70000"), kCountTarget, 50}});
    SentFrames sent(w);
    whileOpen(w, [&](TDebugF* b) {
      QCOMPARE(b->windowTitle(), QStringLiteral("批量修改变频器参数：1号变频器 V7111 类型:V7111 通用变频器  地址=1"));
      QCOMPARE(b->EdInterval->text(), QStringLiteral("200"));
      b->openFile(path);
      QCOMPARE(b->windowTitle(),
               QStringLiteral("批量修改变频器参数：1号变频器 V7111 类型:V7111 通用变频器  地址=1  paramet_test.txt"));
      QCOMPARE(b->Grid1->rowCount(), 5);
      QCOMPARE(shown(b, kTorque, BatchCol::Write), QStringLiteral("-12.5"));
      QCOMPARE(shown(b, kRunDisplay, BatchCol::Write), QStringLiteral("H.1A2B"));
      QCOMPARE(shown(b, kCountTarget, BatchCol::Command), QStringLiteral("10"));

      // The read cycle puts what the drive holds beside every value.
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      const std::pair<uint16_t, const char*> held[] = {{kPresetFreq, "50.00"},
                                                       {kAccelTime, "15.0"},
                                                       {kTorque, "100.0"},
                                                       {kRunDisplay, "H.001F"},
                                                       {kCountTarget, "0"}};
      for (const auto& [reg, value] : held) QCOMPARE(shown(b, reg, BatchCol::Value), QString::fromUtf8(value));
      QCOMPARE(shown(b, kPresetFreq, BatchCol::Code), QStringLiteral("P0.08"));
      QCOMPARE(shown(b, kTorque, BatchCol::Min), QStringLiteral("-200.0"));
      QCOMPARE(sent.writes(), 0);
      test::screenshot(*b, "batch-read-zh.png");

      // One question with the number of writes and what changes, answered
      // by Enter, then each differing row once; Enter again sends nothing.
      Questions yes({true}, true, "batch-question-zh.png");
      QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
      QVERIFY(yes.answered());
      QCOMPARE(yes.questions, QStringList{QStringLiteral("总共有《4》个参数需要修改  确定要改吗？")});
      QCOMPARE(yes.summaries, QStringList{QStringLiteral("4 个写入\n将修改 4 个参数：")});
      QCOMPARE(yes.lists, QStringList{QStringLiteral("P0.08 50.00→40.00\nP3.13 100.0→-12.5\nP6.10 H.001F→H.1A2B\n"
                                                     "P7.16 0→70000")});
      // A box opened by these Enters (a second Execute) would be caught here.
      bool boxed = false;
      test::whenModal<QMessageBox>([&boxed](QMessageBox*) { boxed = true; }, 20);
      QTest::keyClick(b, Qt::Key_Return);
      QTest::keyClick(b->BtnExecute, Qt::Key_Return);
      QVERIFY(!boxed);
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      for (uint16_t reg : {kPresetFreq, kTorque, kRunDisplay, kCountTarget})
        CLOCK_COMPARE(clock, shown(b, reg, BatchCol::State), QStringLiteral("OK"), 2000);
      QCOMPARE(drive->value(kPresetFreq), uint16_t(4000));
      QCOMPARE(drive->value(kTorque), uint16_t(0xFF83));
      QCOMPARE(drive->value(kRunDisplay), uint16_t(0x1A2B));
      QCOMPARE(drive->value(kCountTarget), uint16_t(70000 & 0xFFFF));
      QCOMPARE(drive->value(kCountTarget + 1), uint16_t(70000 >> 16));
      QCOMPARE(sent.count(0x06, kPresetFreq), 1);
      QCOMPARE(sent.count(0x06, kTorque), 1);
      QCOMPARE(sent.count(0x06, kRunDisplay), 1);
      QCOMPARE(sent.count(0x10, kCountTarget), 1);
      QCOMPARE(sent.writes(), 4);
      QCOMPARE(shown(b, kTorque, BatchCol::Value), QStringLiteral("-12.5"));
      test::screenshot(*b, "batch-written-zh.png");

      // Read again, nothing differs: nothing to ask, nothing sent.
      b->N3->trigger();
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      QCOMPARE(shown(b, kCountTarget, BatchCol::Value), QStringLiteral("70000"));
      ModalAnswer ok(QMessageBox::Ok);
      QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
      QCOMPARE(ok.text, QStringLiteral("没有需要修改的参数！"));
      QCOMPARE(sent.writes(), 4);
    });
    // Closing lets go of the link.
    QVERIFY(!w.session().devices->OnReceiveEvent);
    QVERIFY(!w.session().devices->OnOutTimeEvent);
    QVERIFY(!w.batchWindow()->cycleRunning());
    // Shown again, the rows are still there and read anew.
    whileOpen(w, [&](TDebugF* b) {
      QCOMPARE(b->Grid1->rowCount(), 5);
      QCOMPARE(shown(b, kTorque, BatchCol::State), QString());
      CLOCK_COMPARE(clock, shown(b, kTorque, BatchCol::Value), QStringLiteral("-12.5"), 5000);
    });
    QCOMPARE(sent.writes(), 4);
  }

  void workbookRowsThatCannotBeWrittenAreShownAndNotCounted() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    const uint16_t accel = drive->value(kAccelTime), torque = drive->value(kTorque);
    // The last row is the sheet's last used row: it is read and written too.
    const QString path = workbook(home, QStringLiteral("parameters_test.bin"),
                                  {{"P0.08", "预置频率", "45.00", "50.00", kPresetFreq},
                                   {"P0.17", "加速时间1", "-5.0", "10.0", kAccelTime},
                                   {"P3.13", "转矩数字给定", "250.0", "100.0", kTorque},
                                   {"D0.00", "运行频率", "1.00", "", kRunFreq},
                                   {"P6.10", "运行显示选择", "H.00FF", "H.001F", kRunDisplay},
                                   {"P7.16", "计数到达值", "123456", "0", kCountTarget}});
    SentFrames sent(w);
    whileOpen(w, [&](TDebugF* b) {
      b->openFile(path);
      QCOMPARE(b->Grid1->rowCount(), 6);
      QCOMPARE(shown(b, kCountTarget, BatchCol::Write), QStringLiteral("123456"));
      CLOCK_VERIFY(clock, cycleDone(b), 5000);

      // Refused where the user sees it, and why, before anything is asked.
      QCOMPARE(shown(b, kAccelTime, BatchCol::State), QStringLiteral("数值超出参数范围"));
      QCOMPARE(shown(b, kTorque, BatchCol::State), QStringLiteral("超出范围 -200.0 ～ 200.0"));
      Questions yes({true});
      QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
      QCOMPARE(yes.questions, QStringList{QStringLiteral("总共有《3》个参数需要修改  确定要改吗？")});
      QCOMPARE(yes.summaries.value(0).section(QLatin1Char('\n'), 0, 0),
               QStringLiteral("3 个写入，3 个拒绝：P0.17 = -5.0 < 0.0, P3.13 = 250.0 > 200.0, D0.00 = 1.00 "
                              "监视参数，不能修改"));
      QCOMPARE(shown(b, kAccelTime, BatchCol::State), QStringLiteral("数值超出参数范围"));
      QCOMPARE(shown(b, kTorque, BatchCol::State), QStringLiteral("超出范围 -200.0 ～ 200.0"));
      QCOMPARE(shown(b, kRunFreq, BatchCol::State), QStringLiteral("监视参数，不能修改"));
      QCOMPARE(b->Grid1->item(rowOf(b, kTorque) - 1, BatchCol::State)->foreground().color(), QColor(Qt::red));
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      for (uint16_t reg : {kPresetFreq, kRunDisplay, kCountTarget})
        CLOCK_COMPARE(clock, shown(b, reg, BatchCol::State), QStringLiteral("OK"), 2000);
      test::screenshot(*b, "batch-workbook-refusals-zh.png");
      QCOMPARE(drive->value(kPresetFreq), uint16_t(4500));
      QCOMPARE(drive->value(kRunDisplay), uint16_t(0x00FF));
      QCOMPARE(drive->value(kCountTarget), uint16_t(123456 & 0xFFFF));
      QCOMPARE(drive->value(kCountTarget + 1), uint16_t(123456 >> 16));
      QCOMPARE(sent.writes(), 3);
      QCOMPARE(drive->value(kAccelTime), accel);
      QCOMPARE(drive->value(kTorque), torque);
    });
  }

  // The whole round trip a technician makes before swapping a drive, in both
  // file formats: the parameter list exports the changed settings, the drive
  // is reset to its factory values, the batch window loads the file and
  // Execute brings every value back (decimal, signed negative, hexadecimal,
  // 32-bit).
  void exportResetAndBatchLoadBringsEveryValueBack() {
    Home home(true);
    home.copy(QStringLiteral(KELVARA_SHIPPED_DB)
                  .replace(QStringLiteral("InverterD.jpg"), QStringLiteral("parametersStyle.bin")),
              QStringLiteral("parametersStyle.bin"));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    const std::pair<uint16_t, uint16_t> changed[] = {{kPresetFreq, 4000},
                                                     {kTorque, 0xFF83},  // -12.5
                                                     {kRunDisplay, 0x1A2B},
                                                     {kCountTarget, 0x1170},  // 70000, low word
                                                     {kCountTarget + 1, 0x0001}};
    for (const auto& [reg, value] : changed) drive->set(reg, value);

    const QString text = dataFolder(home) + QStringLiteral("swap"), book = dataFolder(home) + QStringLiteral("swap");
    TSerialF* list = w.parameterList();
    QTimer::singleShot(0, list, [&] {
      CLOCK_COMPARE(clock, list->list().readCount(), list->list().total, 30000);
      QVERIFY(list->exportText(text));
      QVERIFY(list->exportWorkbook(book));
      list->reject();
    });
    list->showFor(drive1(w));
    if (QTest::currentTestFailed()) return;

    for (const QString& file : {text + QStringLiteral(".txt"), book + QStringLiteral(".bin")}) {
      // Factory reset, as the drive's own parameter-initialisation code does it.
      uint8_t reset[8] = {1, 0x06, 0x1F, 0x01, 0x00, 0x01};
      const uint16_t crc = Crc16(reset, 6);
      reset[6] = static_cast<uint8_t>(crc & 0xFF);
      reset[7] = static_cast<uint8_t>(crc >> 8);
      QVERIFY(!drive->handle(reset, sizeof reset).empty());
      for (const auto& [reg, value] : changed) QVERIFY2(drive->value(reg) != value, qPrintable(file));

      SentFrames sent(w);
      whileOpen(w, [&](TDebugF* b) {
        b->openFile(file);
        CLOCK_VERIFY(clock, cycleDone(b), 5000);
        Questions yes({true});
        QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
        QVERIFY2(yes.answered(), qPrintable(file));
        CLOCK_VERIFY(clock, cycleDone(b), 5000);
      });
      for (const auto& [reg, value] : changed)
        QVERIFY2(drive->value(reg) == value, qPrintable(QStringLiteral("%1: register %2 is %3, not %4")
                                                            .arg(file)
                                                            .arg(reg, 0, 16)
                                                            .arg(drive->value(reg))
                                                            .arg(value)));
      QCOMPARE(sent.count(0x10, kCountTarget), 1);
    }
  }

  void aWriteTheDriveDoesNotConfirmFails() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    const QString path = textFile(home, {{QStringLiteral("预置频率"), QStringLiteral("40.00"), kPresetFreq, 2}});
    SentFrames sent(w);
    whileOpen(w, [&](TDebugF* b) {
      b->openFile(path);
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      QCOMPARE(shown(b, kPresetFreq, BatchCol::Value), QStringLiteral("50.00"));
      test::simLine(w)->faults.silent = true;  // the cable is pulled
      Questions yes({true});
      QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
      CLOCK_COMPARE(clock, shown(b, kPresetFreq, BatchCol::State), QStringLiteral("Fail"), 3000);
      clock.step(500);
      QCOMPARE(sent.count(0x06, kPresetFreq), 1);  // not repeated
    });
  }

  void nothingIsWrittenWhileTheLineCannotCarryIt() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    const QString path = textFile(home, {{QStringLiteral("预置频率"), QStringLiteral("40.00"), kPresetFreq, 2}});
    SentFrames sent(w);
    whileOpen(w, [&](TDebugF* b) {
      b->openFile(path);
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      struct Case {
        const char* what;
        std::function<void()> cut, mend;
        QString message;
      };
      TDevList& devices = *w.session().devices;
      CommLayer& comm = w.session().comm;
      const Case cases[] = {
          {"polling paused for a manual test", [&] { devices.setTimeEnable(false); },
           [&] { devices.setTimeEnable(true); }, QStringLiteral("串口监视正在手动测试，轮询已暂停：命令未发送")},
          {"port closed", [&] { comm.port()->close(); }, [&] { comm.port()->open(comm.serialSettings); },
           QStringLiteral("串口未打开：命令未发送")},
      };
      for (const Case& c : cases) {
        c.cut();
        ModalAnswer ok(QMessageBox::Ok);
        QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
        QVERIFY2(ok.text == c.message, c.what);
        QVERIFY2(!b->cycleRunning(), c.what);
        for (const CommandItem& i : w.session().comm.queuedCommands()) QVERIFY2(i.function() == 0x03, c.what);
        c.mend();
      }
      clock.step(300);
      QCOMPARE(sent.writes(), 0);
    });
  }

  void wrongAndBrokenFilesGiveAMessage() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    const QString good = textFile(home, {{QStringLiteral("预置频率"), QStringLiteral("40.00"), kPresetFreq, 2}});
    QFile broken(dataFolder(home) + QStringLiteral("broken.xls"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("PK\x03\x04 this is no workbook");
    broken.close();
    whileOpen(w, [&](TDebugF* b) {
      b->openFile(good);
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      struct Case {
        QString file;
        QString message;  // start of the message
      };
      const Case cases[] = {
          {dataFolder(home) + QStringLiteral("notes.doc"), QStringLiteral("Illegal file!")},
          {dataFolder(home) + QStringLiteral("PARAMET.TXT"), QStringLiteral("Illegal file!")},
          {broken.fileName(), QStringLiteral("异常类名称：")},
          {dataFolder(home) + QStringLiteral("missing.txt"), QStringLiteral("无法读取")},  // in the window's language
      };
      for (const Case& c : cases) {
        ModalAnswer ok(QMessageBox::Ok);
        b->openFile(c.file);
        QVERIFY2(ok.text.startsWith(c.message), qPrintable(c.file + QStringLiteral(": ") + ok.text));
        // The rows of the last file stay as they were.
        QCOMPARE(b->Grid1->rowCount(), 1);
        QCOMPARE(shown(b, kPresetFreq, BatchCol::Value), QStringLiteral("50.00"));
        QVERIFY(!b->cycleRunning());
      }
      ModalAnswer ok(QMessageBox::Ok);
      b->openFile(broken.fileName());
      QVERIFY(ok.text.contains(QStringLiteral("\n异常信息：")));
    });
  }

  // A file of another drive type is asked about before anything of it is
  // shown; the drive's own type, also as the window's export names it, is
  // not.
  void aFileOfAnotherDriveTypeIsAskedAboutFirst() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    const std::vector<ExportRow> rows = {{QStringLiteral("预置频率"), QStringLiteral("40.00"), kPresetFreq, 2}};
    const QString own = textFile(home, rows, QStringLiteral("V7111 通用变频器"), QStringLiteral("own.txt"));
    const QString compressor = textFile(home, {{QStringLiteral("Load pressure"), QStringLiteral("1"), 0xF301, 0}},
                                        QStringLiteral("RW911X"), QStringLiteral("compressor.txt"));
    const QString pump = workbook(home, QStringLiteral("pump.xlsx"), {{"P301", "DI1 function", "1", "0", 301}},
                                  QStringLiteral("MV411X 恒压供水"));
    SentFrames sent(w);
    whileOpen(w, [&](TDebugF* b) {
      // A box, had one come, is refused and noted.
      auto asked = std::make_shared<QString>();
      QTimer::singleShot(0, [asked] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          *asked = box->text();
          box->reject();
        }
      });
      b->openFile(own);
      QCoreApplication::processEvents();  // the check runs now, with no box open
      QVERIFY2(asked->isEmpty(), qPrintable(*asked));
      QCOMPARE(shown(b, kPresetFreq, BatchCol::Name), QStringLiteral("预置频率"));
      QVERIFY(b->LabNotice->isHidden());
      for (const QString& file : {compressor, pump}) {
        ModalAnswer no(QMessageBox::No);
        b->openFile(file);
        QVERIFY(no.answered);
        QVERIFY2(no.text.contains(QStringLiteral("类型变频器的参数，本变频器是 V7111 通用变频器 类型")),
                 qPrintable(no.text));
        QVERIFY2(no.text.contains(QStringLiteral("RW911X")) || no.text.contains(QStringLiteral("MV411X 恒压供水")),
                 qPrintable(no.text));
        // Nothing of it: the rows of the file before stay.
        QCOMPARE(b->Grid1->rowCount(), 1);
        QCOMPARE(shown(b, kPresetFreq, BatchCol::Name), QStringLiteral("预置频率"));
      }
      ModalAnswer yes(QMessageBox::Yes);
      b->openFile(compressor);
      QVERIFY(yes.answered);
      QCOMPARE(b->batch.grid.cell(1, BatchCol::Name), QStringLiteral("Load pressure"));
      QVERIFY(b->LabNotice->isVisible());
      QCOMPARE(b->LabNotice->text(),
               QStringLiteral("文件是 RW911X 类型变频器的参数，已按要求加载到本变频器（V7111 通用变频器）"));
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
    });
    QCOMPARE(sent.writes(), 0);
  }

  // What the reader had to pass over is told above the grid, and a
  // parameter named twice goes out once, with the later value.
  void notesTellWhatTheFileLacksAndATwiceNamedValueGoesOutOnce() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    // No type (an older file), P0.08 twice, a blank row with two rows after it.
    const QString path = workbook(home, QStringLiteral("old.xlsx"),
                                  {{"P0.08", "预置频率", "45.00", "50.00", kPresetFreq},
                                   {"P0.17", "加速时间1", "15.0", "10.0", kAccelTime},
                                   {"P0.08", "预置频率", "40.00", "50.00", kPresetFreq},
                                   {"", "", "", "", 0},
                                   {"P3.13", "转矩数字给定", "-12.5", "100.0", kTorque},
                                   {"P6.10", "运行显示选择", "H.1A2B", "H.001F", kRunDisplay}});
    SentFrames sent(w);
    whileOpen(w, [&](TDebugF* b) {
      b->openFile(path);
      QCOMPARE(b->Grid1->rowCount(), 3);
      QCOMPARE(b->LabNotice->text(), QStringLiteral("文件未注明变频器类型（较早的文件），按本变频器的类型读取\n"
                                                    "第 7 行没有名称，读取到此为止：其后 2 行未读取\n"
                                                    "P0.08 预置频率 在文件中出现 2 次（第 4、6 行）：只取最后一个"));
      QVERIFY(b->LabNotice->isVisible());
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      test::screenshot(*b, "batch-notes-zh.png");

      Questions yes({true});
      QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
      QCOMPARE(yes.questions, QStringList{QStringLiteral("总共有《2》个参数需要修改  确定要改吗？")});
      QCOMPARE(b->batch.grid.cell(1, BatchCol::State), QStringLiteral("后面有同一参数，不写入"));
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      CLOCK_COMPARE(clock, b->batch.grid.cell(3, BatchCol::State), QStringLiteral("OK"), 2000);
      test::screenshot(*b, "batch-notes-written-zh.png");
    });
    QCOMPARE(drive->value(kPresetFreq), uint16_t(4000));
    QCOMPARE(drive->value(kAccelTime), uint16_t(150));
    QCOMPARE(sent.count(0x06, kPresetFreq), 1);
    QCOMPARE(sent.writes(), 2);
    // Clear grid takes the notes with the rows.
    whileOpen(w, [&](TDebugF* b) {
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      QVERIFY(b->LabNotice->isVisible());
      b->N2->trigger();
      QVERIFY(b->LabNotice->isHidden());
    });
  }

  // Files with nothing to read are a message with the reason; the rows
  // shown stay.
  void filesWithNothingReadableGiveTheReason() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    const QString good = textFile(home, {{QStringLiteral("预置频率"), QStringLiteral("40.00"), kPresetFreq, 2}});
    const QString data = dataFolder(home);
    const auto put = [&data](const char* name, const QByteArray& bytes) {
      QFile f(data + QLatin1String(name));
      f.open(QIODevice::WriteOnly);
      f.write(bytes);
    };
    put("utf16.txt", QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(
                         QStringLiteral("[SYS]\r\nModeType=V7111\r\n[Record]\r\n预置频率=06F0080FA0\r\n")));
    put("sys-only.txt", "[SYS]\r\nModeType=V7111\r\n");
    const QString notes = workbook(home, QStringLiteral("notes.xlsx"), {{"Notes on pump 3", "", "", "", 0}});
    whileOpen(w, [&](TDebugF* b) {
      b->openFile(good);
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      const std::pair<QString, QString> cases[] = {
          {data + QStringLiteral("utf16.txt"), QStringLiteral("是 UTF-16 文本")},
          {data + QStringLiteral("sys-only.txt"), QStringLiteral("没有 [Record] 段")},
          {notes, QStringLiteral("的第一个工作表没有参数行")},
      };
      for (const auto& [file, reason] : cases) {
        ModalAnswer ok(QMessageBox::Ok);
        b->openFile(file);
        QVERIFY2(ok.text.contains(reason), qPrintable(ok.text));
        QVERIFY2(!ok.text.startsWith(QStringLiteral("异常类名称")), qPrintable(ok.text));
        QCOMPARE(b->Grid1->rowCount(), 1);
        QCOMPARE(shown(b, kPresetFreq, BatchCol::Value), QStringLiteral("50.00"));
        QVERIFY(!b->cycleRunning());
      }
    });
  }

  void menuDoubleClicksAndTheWaitWhileACycleRuns() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    const QString path = textFile(home, {{QStringLiteral("预置频率"), QStringLiteral("40.00"), kPresetFreq, 2},
                                         {QStringLiteral("加速时间1"), QStringLiteral("15.0"), kAccelTime, 1},
                                         {QStringLiteral("转矩数字给定"), QStringLiteral("-12.5"), kTorque, 91}});
    SentFrames sent(w);
    whileOpen(w, [&](TDebugF* b) {
      b->EdInterval->setText(QStringLiteral("3000"));  // a cycle long enough to act in
      b->openFile(path);
      QVERIFY(b->cycleRunning());
      QCOMPARE(b->batch.rORw, QLatin1Char('R'));
      for (QAction* refusedWhileRunning : {static_cast<QAction*>(nullptr), b->N2}) {
        ModalAnswer ok(QMessageBox::Ok);
        if (refusedWhileRunning)
          refusedWhileRunning->trigger();
        else
          QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
        QCOMPARE(ok.text, QStringLiteral("Please wait for operation end！"));
      }
      QCOMPARE(b->Grid1->rowCount(), 3);

      // "▼" opens the menu just below the button, its left edge 138 pixels
      // left of the button's (the window within the screen, so the menu is
      // not pushed back onto it).
      b->resize(700, 400);
      b->move(0, 0);
      QTest::mouseClick(b->BtnMenu, Qt::LeftButton);
      CLOCK_VERIFY(clock, b->PMenu->isVisible(), 5000);
      const QPoint button = b->BtnMenu->mapToGlobal(QPoint(0, 0));
      QCOMPARE(b->PMenu->pos(), QPoint(button.x() - 138, button.y() + b->BtnMenu->height()));
      QCOMPARE(b->PMenu->actions().at(0)->text(), QStringLiteral("删除一条▼3"));
      QCOMPARE(b->PMenu->actions().at(2)->text(), QStringLiteral("复位重读▼5"));
      b->PMenu->hide();
      // The right button opens it on a row with a register, nowhere else.
      rightClick(b, b->Grid1->visualItemRect(b->Grid1->item(2, BatchCol::Name)).center());
      CLOCK_VERIFY(clock, b->PMenu->isVisible(), 5000);
      QCOMPARE(b->currentRow(), 3);
      b->PMenu->hide();
      rightClick(b, QPoint(5, b->Grid1->viewport()->height() - 5));
      clock.step(50);
      QVERIFY(!b->PMenu->isVisible());

      // Double clicks: the state column marks, the command column deletes
      // the row (also while a cycle runs).
      doubleClick(b, 2, BatchCol::State);
      QCOMPARE(shown(b, kAccelTime, BatchCol::State), QStringLiteral("×"));
      doubleClick(b, 2, BatchCol::State);
      QCOMPARE(shown(b, kAccelTime, BatchCol::State), QString());
      QCOMPARE(w.SBar1[6]->text(), QStringLiteral("Row 2"));
      doubleClick(b, 2, BatchCol::Command);
      QCOMPARE(b->Grid1->rowCount(), 2);
      QCOMPARE(rowOf(b, kAccelTime), -1);
      QCOMPARE(rowOf(b, kTorque), 2);

      b->EdInterval->setText(QStringLiteral("50"));
      doubleClick(b, 1, BatchCol::Value);  // "Repeat read" at the typed interval
      QCOMPARE(b->Timer1->interval(), 50);
      CLOCK_VERIFY(clock, cycleDone(b), 3000);
      QCOMPARE(shown(b, kTorque, BatchCol::Value), QStringLiteral("100.0"));

      // Clear grid once the cycle is over: nothing left to write.
      b->N2->trigger();
      QCOMPARE(b->batch.grid.cell(1, BatchCol::Name), QString());
      ModalAnswer ok(QMessageBox::Ok);
      QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
      QCOMPARE(ok.text, QStringLiteral("数据不合法，请检查输入的参数信息！"));
    });
    QCOMPARE(sent.writes(), 0);
  }

  // Another drive's station address and baud rate in a file are left out
  // unless the box asks for them; ticked, they are asked about apart, where
  // Enter answers No; each goes out once when confirmed.
  void communicationSettingsAreLeftOutUnlessAsked() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    sim::VirtualDrive* drive = test::simDrive(w, 1);
    constexpr uint16_t kBaud = 0xFA00, kAddress = 0xFA02;
    const QString path = textFile(home, {{QStringLiteral("预置频率"), QStringLiteral("40.00"), kPresetFreq, 2},
                                         {QStringLiteral("本机地址"), QStringLiteral("7"), kAddress, 0},
                                         {QStringLiteral("波特率"), QStringLiteral("4"), kBaud, 0}});
    const QString leftOut = QStringLiteral("通讯参数：未勾选“写入通讯参数”，不写入");
    test::LineWrites line(w);
    whileOpen(w, [&](TDebugF* b) {
      QVERIFY(!b->CBComm->isChecked());
      b->openFile(path);
      QCOMPARE(shown(b, kAddress, BatchCol::State), leftOut);  // at load
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      QCOMPARE(shown(b, kAddress, BatchCol::State), leftOut);
      QCOMPARE(shown(b, kBaud, BatchCol::Value), QStringLiteral("3"));
      {
        Questions yes({true});
        QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
        QCOMPARE(yes.summaries,
                 QStringList{QStringLiteral("1 个写入\n2 个通讯参数不写入（勾选“写入通讯参数”才写入）：PA.02 1→7, "
                                            "PA.00 3→4\n将修改 1 个参数：")});
        CLOCK_VERIFY(clock, cycleDone(b), 5000);
      }
      CLOCK_COMPARE(clock, drive->value(kPresetFreq), uint16_t(4000), 3000);
      QCOMPARE(line.count(1, kAddress), 0);
      QCOMPARE(line.count(1, kBaud), 0);
      QCOMPARE(line.count(1, kPresetFreq), 1);

      // Ticked, the second question's Enter is No: nothing of them goes.
      b->CBComm->setChecked(true);
      QCOMPARE(shown(b, kAddress, BatchCol::State), QString());
      {
        Questions enter({true, false}, true);
        QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
        QCOMPARE(enter.summaries.size(), 2);
        QCOMPARE(enter.lists.value(1), QStringLiteral("PA.02 1→7（通讯参数）\nPA.00 3→4（通讯参数）"));
      }
      clock.step(1000);
      QVERIFY(!b->cycleRunning());
      QCOMPARE(line.count(1, kAddress), 0);
      QCOMPARE(shown(b, kAddress, BatchCol::State), QStringLiteral("未确认，不写入"));
      // Yes to both questions: each once.
      {
        Questions yes({true, true}, false, nullptr);
        QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
        QCOMPARE(yes.summaries.size(), 2);
        CLOCK_VERIFY(clock, cycleDone(b), 5000);
      }
      CLOCK_COMPARE(clock, drive->value(kAddress), uint16_t(7), 3000);
      clock.step(500);
      QCOMPARE(line.count(1, kAddress), 1);
      QCOMPARE(line.count(1, kBaud), 1);
      QCOMPARE(line.count(1, kPresetFreq), 1);
      test::screenshot(*b, "batch-comm-zh.png");
    });
    // Shown again, the box is off.
    whileOpen(w, [&](TDebugF* b) { QVERIFY(!b->CBComm->isChecked()); });
  }

  void sizeIntervalAndColumnsAreKeptUnderDebug() {
    Home home(true);
    {
      TMainF w(home.folder());
      test::UiClock clock(w);
      w.show();
      test::waitForPanels(w);
      whileOpen(w, [&](TDebugF* b) {
        // The shipped layout: the default widths, the register column one pixel.
        QCOMPARE(b->Grid1->columnWidth(BatchCol::Name), 330);
        QCOMPARE(b->Grid1->columnWidth(BatchCol::Address), 1);
        b->Grid1->horizontalHeader()->resizeSection(BatchCol::Name, 222);
        b->EdInterval->clear();
        QTest::keyClicks(b->EdInterval, QStringLiteral("300"));
      });
      QVERIFY(w.session().SettingsChanged & SettingsGroup::Batch);
      w.close();
    }
    const QString ini = QString::fromUtf8(home.read(QStringLiteral("SysSet.dll")));
    QVERIFY2(ini.contains(QStringLiteral("DebugTime=300")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("DebugGrid=004B00DE")), qPrintable(ini));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    whileOpen(w, [&](TDebugF* b) {
      QCOMPARE(b->Grid1->columnWidth(BatchCol::Name), 222);
      QCOMPARE(b->EdInterval->text(), QStringLiteral("300"));
    });
  }

  void englishScreenshots() {
    if (qgetenv("KELVARA_SCREENSHOTS").isEmpty()) QSKIP("screenshots only on request");
    Home home(true);
    test::makeEnglish(home);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    const QString path = workbook(home, QStringLiteral("parameters_en.xls"),
                                  {{"P0.08", "Preset frequency", "45.00", "50.00", kPresetFreq},
                                   {"P0.17", "Acceleration time 1", "-5.0", "10.0", kAccelTime},
                                   {"P3.13", "Torque setpoint", "-12.5", "100.0", kTorque},
                                   {"P6.10", "Run display selection", "H.001F", "H.001F", kRunDisplay}});
    whileOpen(w, [&](TDebugF* b) {
      QVERIFY(b->windowTitle().startsWith(QStringLiteral("Batch modification parameters：")));
      b->openFile(path);
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      Questions yes({true}, false, "batch-question-en.png");
      QTest::mouseClick(b->BtnExecute, Qt::LeftButton);
      QCOMPARE(yes.questions, QStringList{QStringLiteral("2 parameters need to modified. you sure to change?")});
      QCOMPARE(yes.summaries.value(0),
               QStringLiteral("2 to write, 1 refused: P0.17 = -5.0 < 0.0\n2 parameters will change:"));
      CLOCK_VERIFY(clock, cycleDone(b), 5000);
      CLOCK_COMPARE(clock, shown(b, kTorque, BatchCol::State), QStringLiteral("OK"), 2000);
      test::screenshot(*b, "batch-en.png");
    });
  }
};

int runBatchWindowTests(int argc, char** argv) {
  BatchWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "batch_window_test.moc"
