// Faults and drive maintenance on the demo drives, as a technician meets
// them: a tripped drive shows its fault on its panel and in the banner, the
// banner opens the fault log, which reads the drive's three latest fault
// records with the values at each trip, switches entries out of the banner
// and clears; a reset from the panel clears the fault. Factory reset and
// motor self-learning send what the user chose, once, and nothing before
// the user has chosen or while a refusal stands; a fault name corrected in
// the editor shows on the panel; the debug dump prints the drive. The drives
// are the virtual drives behind the in-process port, on a fast line.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "app/GridLayout.h"
#include "app/ui/FactoryResetWindow.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SelfLearningWindow.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "device/ui/DebugDumpWindow.h"
#include "device/ui/FaultLogWindow.h"
#include "device/ui/FaultNameEditor.h"
#include "link/FrameWords.h"
#include "link/ui/SerialMonitorPanel.h"
#include "paramedit/ui/ParameterEditor.h"
#include "sim/SimLine.h"
#include "sim/VirtualDrive.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::ModalAnswer;

namespace {

constexpr uint16_t kAccelTime = 0xF011;     // P0.17, 10.0 s by default
constexpr uint16_t kRatedPower = 0xF201;    // P2.01, 0.1 kW
constexpr uint16_t kRatedCurrent = 0xF203;  // P2.03, 0.01 A
constexpr uint16_t kMotorType = 0xF200;     // P2.00
constexpr uint16_t kLearning = 0xF225;      // the learning command register
constexpr uint16_t kRunFreq = 0x7000;
constexpr uint16_t kSetFreq = 0x7001;
constexpr uint16_t kLatestCode = 0xF910;

// Panel menu entries, in menu order.
enum Entry { Reset = 0, FactoryValues = 1, SelfLearn = 6, DebugParams = 7 };

// The demo installation on a fast line, the main window shown on it.
struct Bench {
  explicit Bench(bool english = false) : home(true) {
    if (english) test::makeEnglish(home);
    test::makeFastLine(home);
    w = std::make_unique<TMainF>(home.folder());
    clock.attach(*w);
    w->show();
    test::waitForPanels(*w);
  }
  AppSession& session() { return w->session(); }
  TDeviceClass& drive(int station) { return *session().devices->GetDeviceInd(station); }
  sim::VirtualDrive& sim(int station) { return *test::simDrive(*w, static_cast<uint8_t>(station)); }
  TDisplayFr* panel(int station) {
    TPanelEx* p = w->FindDevicePanel(w->deviceAt(1, station));
    return p ? p->DisplayFr1 : nullptr;
  }
  // Selects the drive's node in the tree: the current device.
  void select(int station) {
    for (int i = 0; i < w->Tree1->topLevelItemCount(); ++i)
      if (w->Tree1->topLevelItem(i)->text(0).endsWith(QStringLiteral("_%1").arg(station)))
        w->Tree1->setCurrentItem(w->Tree1->topLevelItem(i));
  }
  QTreeWidgetItem* treeEntry(int station, const QString& text) {
    for (int i = 0; i < w->Tree1->topLevelItemCount(); ++i) {
      QTreeWidgetItem* node = w->Tree1->topLevelItem(i);
      if (!node->text(0).endsWith(QStringLiteral("_%1").arg(station))) continue;
      for (int c = 0; c < node->childCount(); ++c)
        if (node->child(c)->text(0) == text) return node->child(c);
    }
    return nullptr;
  }
  QStringList messageInfos() {
    QStringList out;
    for (int i = 0; i < session().comm.messages.Count(); ++i) out << session().comm.messages.GetMessage(i)->sInfo;
    return out;
  }

  Home home;
  std::unique_ptr<TMainF> w;
  test::UiClock clock;
};

// Function-0x06 writes that went out to a station, "register=value", in
// order; the control word too.
struct Writes {
  Writes(TMainF& w, uint8_t station) {
    w.session().devices->OnSendEvent = [this, station](const std::array<uint8_t, 256>& b) {
      if (b[0] == station && b[1] == 0x06)
        seen << QStringLiteral("%1=%2").arg(b[2] << 8 | b[3], 4, 16, QLatin1Char('0')).arg(b[4] << 8 | b[5]);
    };
  }
  QStringList seen;
};

// Runs the drive up to its set frequency and holds it there.
bool runSteady(Bench& b, int station) {
  b.sim(station).set(kAccelTime, 5);  // 0.5 s ramp
  b.drive(station).Run();
  return b.clock.until(
      [&] {
        sim::VirtualDrive& s = b.sim(station);
        return s.running() && s.value(kRunFreq) > 0 && s.value(kRunFreq) == s.value(kSetFreq);
      },
      8000);
}

bool bannerShows(Bench& b, const QString& text) {
  return b.clock.until([&] { return b.w->Panel3->isVisible() && b.w->La_Fault->text() == text; }, 9000);
}

// Other reports (a missing labels file, the drive's refusals) keep their
// own turns in the banner: only this text must not come up again once the
// banner has moved on (it turns once a second).
bool bannerNeverShows(Bench& b, const QString& text, int ms) {
  b.clock.step(1100);
  return !b.clock.until([&] { return b.w->Panel3->isVisible() && b.w->La_Fault->text() == text; }, ms);
}

const QString kTripped = QStringLiteral("1号变频器 V7111: 功率模块过热 (故障码 14)");

QString hundredths(uint16_t v) {
  return QString::number(v / 100.0, 'f', 2);
}
QString tenths(uint16_t v) {
  return QString::number(v / 10.0, 'f', 1);
}

}  // namespace

class MaintenanceWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  void trippedDriveIsSeenReadBackAndReset() {
    Bench b;
    TDisplayFr* panel = b.panel(1);
    sim::VirtualDrive& drive = b.sim(1);
    CLOCK_COMPARE(b.clock, panel->SBar[1]->text(), QStringLiteral("停机"), 10000);

    // Three faults: at standstill, while running at the set frequency, and
    // at standstill again; the drive is reset in between.
    drive.trip(5);
    CLOCK_COMPARE(b.clock, panel->SBar[3]->text(), QStringLiteral("加速中过电压"), 10000);
    drive.resetFault();
    CLOCK_COMPARE(b.clock, panel->SBar[3]->text(), QString(), 10000);
    QVERIFY(runSteady(b, 1));
    const uint16_t runningHz = drive.value(kSetFreq);
    drive.trip(2);
    CLOCK_COMPARE(b.clock, panel->SBar[3]->text(), QStringLiteral("加速中过电流"), 10000);
    drive.resetFault();
    CLOCK_COMPARE(b.clock, panel->SBar[3]->text(), QString(), 10000);
    CLOCK_VERIFY(b.clock, !drive.running(), 10000);
    drive.trip(14);

    // The panel names the fault, the banner says which drive has it.
    CLOCK_COMPARE(b.clock, panel->SBar[3]->text(), QStringLiteral("功率模块过热"), 10000);
    QCOMPARE(panel->SBar[2]->text(), QStringLiteral("当前故障"));
    QVERIFY(bannerShows(b, kTripped));
    b.clock.step(100);  // the banner laid out for its new text
    test::screenshot(*b.w, "faults-tripped-drive-zh.png");

    // Double-clicking the banner opens the log for the drive of the tree.
    b.select(1);
    const uint16_t second[8] = {drive.value(0xF91B), drive.value(0xF91C), drive.value(0xF91D), drive.value(0xF91E),
                                drive.value(0xF91F), drive.value(0xF920), drive.value(0xF921), drive.value(0xF922)};
    bool opened = false;
    test::whenModal<TfaultF>([&](TfaultF* log) {
      opened = true;
      QCOMPARE(log->windowTitle(), QStringLiteral("故障查询"));
      QCOMPARE(log->device(), &b.drive(1));
      QVERIFY(log->LabDevice->text().contains(QStringLiteral("地址=1")));
      QTest::mouseClick(log->BtnRead, Qt::LeftButton);
      QVERIFY(b.session().devices->OnReceiveEvent);
      CLOCK_VERIFY(b.clock, !log->reading(), 10000);
      QCOMPARE(log->LabState->text(), QStringLiteral("已读取 3 条故障记录"));
      // The drive is still tripped: its live fault stays first, in the
      // banner too; the records follow it, latest first, each with the
      // values the drive kept at its trip and the same names the panel uses.
      QCOMPARE(log->Grid1->columnCount(), FaultCol::kFaultColumns);
      QCOMPARE(log->Grid1->rowCount(), 4);
      QCOMPARE(log->cell(1, FaultCol::Info), kTripped);
      QVERIFY(bannerShows(b, kTripped));
      const QStringList names{QStringLiteral("功率模块过热"), QStringLiteral("加速中过电流"),
                              QStringLiteral("加速中过电压")};
      const QStringList codes{QStringLiteral("fault code=14"), QStringLiteral("fault code=2"),
                              QStringLiteral("fault code=5")};
      for (int r = 2; r <= 4; ++r) {
        QCOMPARE(log->cell(r, FaultCol::No), QString::number(r));
        QCOMPARE(log->cell(r, FaultCol::Name), names[r - 2]);
        QCOMPARE(log->cell(r, FaultCol::Info), codes[r - 2]);
        QCOMPARE(log->cell(r, FaultCol::Shown), QStringLiteral("True"));
        QVERIFY(log->cell(r, FaultCol::Words).contains(QStringLiteral("1号变频器 V7111（站号 1），")));
      }
      QCOMPARE(log->cell(2, FaultCol::RunHz), QStringLiteral("0.00"));
      QCOMPARE(log->cell(3, FaultCol::RunHz), hundredths(runningHz));
      QCOMPARE(log->cell(3, FaultCol::Current), tenths(second[1]));
      QCOMPARE(log->cell(3, FaultCol::BusVoltage), tenths(second[2]));
      QCOMPARE(log->cell(3, FaultCol::State), QStringLiteral("1"));  // running forward
      QCOMPARE(log->cell(3, FaultCol::PowerOn), QString::number(second[6]));
      QCOMPARE(log->cell(3, FaultCol::RunTime), tenths(second[7]));
      QVERIFY(second[1] > 0);
      // The picture shows every column, as a screen wider than the test's does.
      log->resize(log->Grid1->horizontalHeader()->length() + 40, log->height());
      test::screenshot(*log, "faults-log-zh.png");
      // The read is over: the receive event is given back.
      QVERIFY(!b.session().devices->OnReceiveEvent);

      // The records take their turns in the banner, named with their drive.
      QVERIFY(bannerShows(b, QStringLiteral("故障记录：1号变频器 V7111（站号 1），加速中过电流（故障码 2）")));

      // Switching the latest record out of the banner, and back.
      log->cellDoubleClicked(2, FaultCol::Shown);
      QCOMPARE(log->cell(2, FaultCol::Shown), QStringLiteral("False"));
      QVERIFY(!b.session().comm.messages.GetMessage(1)->ISShow);
      QVERIFY(b.session().comm.messages.GetMessage(2)->ISShow);
      log->cellDoubleClicked(2, FaultCol::Name);  // another column toggles nothing
      QCOMPARE(log->cell(2, FaultCol::Shown), QStringLiteral("False"));
      log->cellDoubleClicked(2, FaultCol::Shown);
      QCOMPARE(log->cell(2, FaultCol::Shown), QStringLiteral("True"));

      // Clearing all faults clears everything but the fault the drive has now.
      QTest::mouseClick(log->BtnClear, Qt::LeftButton);
      QCOMPARE(b.session().comm.messages.Count(), 1);
      QCOMPARE(log->Grid1->rowCount(), 1);
      QCOMPARE(log->cell(1, FaultCol::Info), kTripped);
      QVERIFY(bannerShows(b, kTripped));
    });
    QTest::mouseDClick(b.w->La_Fault, Qt::LeftButton);
    QVERIFY(opened);

    // A reset from the panel clears the fault on the drive and the panel.
    Writes writes(*b.w, 1);
    b.panel(1)->PMenu->actions()[Reset]->trigger();
    CLOCK_VERIFY(b.clock, !drive.faulted(), 10000);
    QCOMPARE(writes.seen, QStringList{QStringLiteral("2000=7")});
    // The panel learns it from the next poll of the fault register.
    CLOCK_COMPARE(b.clock, panel->SBar[3]->text(), QString(), 10000);
    b.clock.step(1500);
    QCOMPARE(panel->SBar[3]->text(), QString());
  }

  void bannerShowsAFaultWhileItLasts() {
    Bench b;
    TDisplayFr* panel = b.panel(1);
    CLOCK_COMPARE(b.clock, panel->SBar[1]->text(), QStringLiteral("停机"), 10000);
    b.sim(1).trip(14);
    QVERIFY(bannerShows(b, kTripped));
    // Reset: the fault leaves the banner, and stays listed, switched off.
    b.panel(1)->PMenu->actions()[Reset]->trigger();
    CLOCK_VERIFY(b.clock, !b.sim(1).faulted(), 10000);
    b.clock.step(300);  // a poll answered before the reset reached the drive is over
    QVERIFY(bannerNeverShows(b, kTripped, 5000));
    const int at = b.messageInfos().indexOf(kTripped);
    QVERIFY(at >= 0);
    QVERIFY(!b.session().comm.messages.GetMessage(at)->ISShow);
    // The same fault again comes back into the banner, as one entry.
    b.sim(1).trip(14);
    QVERIFY(bannerShows(b, kTripped));
    QCOMPARE(b.messageInfos().count(kTripped), 1);

    // Reset at the drive itself: the same.
    b.sim(1).resetFault();
    CLOCK_COMPARE(b.clock, panel->SBar[3]->text(), QString(), 10000);
    QVERIFY(bannerNeverShows(b, kTripped, 5000));
  }

  void linkProblemsAreSaidInWords_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("zh") << false;
    QTest::newRow("en") << true;
  }

  // A lost answer, a refusal and a damaged answer say, in the banner, the
  // fault log and the serial monitor, which drive, what was asked and what
  // went wrong, with the hex kept beside the words.
  void linkProblemsAreSaidInWords() {
    QFETCH(bool, english);
    Bench b(english);
    const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
    const auto zhEn = [english](const char* zh, const char* en) { return QString::fromUtf8(english ? en : zh); };
    const QString drive1 = zhEn("站号 1（1号变频器 V7111", "station 1 (1号变频器 V7111");
    const QString lost = zhEn("没有应答", "no answer from");
    const QString refused = ExceptionText(3, english);
    const QString damaged = zhEn("已损坏", "came damaged");
    CommLayer& comm = b.session().comm;
    sim::SimLine* line = test::simLine(*b.w);
    // The banner's label may be cut short; its tooltip holds the words whole.
    const auto bannerSays = [&](const QString& what) {
      return b.clock.until(
          [&] {
            const QString all = b.w->La_Fault->toolTip();
            return b.w->Panel3->isVisible() && all.contains(drive1) && all.contains(what);
          },
          9000);
    };
    // Beside the words the frame in hex, under how often it came.
    const auto rawFrame = [&] { return b.w->La_Raw->text().split(QLatin1Char('\n')).last(); };
    const auto shot = [&](QWidget& w, const QString& name) {
      test::screenshot(w, qPrintable(QStringLiteral("words-%1-%2.png").arg(name, lang)));
    };
    CLOCK_VERIFY(b.clock, comm.counters().goodFrame > 5, 5000);

    // Nobody answers: the lost answers of one drive are one entry, counted.
    line->faults.silent = true;
    QVERIFY(bannerSays(lost));
    QVERIFY2(rawFrame().startsWith(QStringLiteral("01 03 ")), qPrintable(b.w->La_Raw->text()));
    b.clock.step(3000);
    QVERIFY(bannerSays(zhEn("最近一分钟 ×", "in the last minute")));
    b.clock.step(100);
    shot(*b.w, QStringLiteral("lost"));
    line->faults.silent = false;
    const uint16_t answered = comm.counters().goodFrame;
    CLOCK_VERIFY(b.clock, comm.counters().goodFrame > answered + 3, 5000);

    // A value beyond the parameter's limits, refused: the parameter by its
    // code, the exception by its name.
    comm.QueueCommand(1, 0x06, 0xF008, 65000, 0);
    QVERIFY(bannerSays(refused));
    QVERIFY2(b.w->La_Fault->toolTip().contains(QStringLiteral("P0.08")), qPrintable(b.w->La_Fault->toolTip()));
    QVERIFY2(rawFrame().startsWith(QStringLiteral("01 86 03")), qPrintable(b.w->La_Raw->text()));
    b.clock.step(100);
    shot(*b.w, QStringLiteral("refused"));

    // Answers that come damaged.
    line->faults.badCrc = 1.0;
    QVERIFY(bannerSays(damaged));
    b.clock.step(100);
    shot(*b.w, QStringLiteral("damaged"));
    line->faults.badCrc = 0;

    // The fault log: the words in their column, the hex in the raw one.
    bool seen = false;
    test::whenModal<TfaultF>([&](TfaultF* log) {
      seen = true;
      QStringList said, raw;
      for (int r = 1; r <= log->Grid1->rowCount(); ++r) {
        said << log->cell(r, FaultCol::Words);
        raw << log->cell(r, FaultCol::Info);
      }
      for (const QString& what : {lost, refused, damaged}) {
        const auto it = std::find_if(said.begin(), said.end(),
                                     [&](const QString& w) { return w.contains(drive1) && w.contains(what); });
        QVERIFY2(it != said.end(), qPrintable(what + QLatin1Char('\n') + said.join(QLatin1Char('\n'))));
        QVERIFY(raw[static_cast<int>(it - said.begin())].startsWith(QStringLiteral("01 ")));
      }
      log->resize(log->Grid1->horizontalHeader()->length() + 40, log->height());
      shot(*log, QStringLiteral("faultlog"));
      // A counted entry takes each new report's frame: switching it out of
      // the banner still finds it.
      const int row =
          static_cast<int>(std::find_if(said.begin(), said.end(),
                                        [&](const QString& w) { return w.contains(drive1) && w.contains(lost); }) -
                           said.begin()) +
          1;
      const TMess* entry = comm.messages.GetMessage(row - 1);
      QCOMPARE(entry->problem, LinkProblem::Lost);
      comm.messages.Report({LinkProblem::Lost, 1, entry->sName, QStringLiteral("01 03 80 00 00 01 AD CA "),
                            entry->sWords, entry->bType});
      log->cellDoubleClicked(row, FaultCol::Shown);
      QVERIFY(!entry->ISShow);
      QCOMPARE(log->cell(row, FaultCol::Shown), QStringLiteral("False"));
    });
    b.w->showFaultLog();
    QVERIFY(seen);

    // The serial monitor: each frame's words beside its hex, the requests
    // sent, the answers and the problems alike.
    b.w->ActMonitor->trigger();
    TSerialMonitorPanel* m = b.w->serialMonitor();
    m->CheckSend->setChecked(true);
    m->CheckReceive->setChecked(true);
    const auto logged = [&](const QString& start, const QString& what) {
      return b.clock.until(
          [&] {
            for (const auto& [text, words] : m->logLines())
              if (text.startsWith(start) && words.contains(what)) return true;
            return false;
          },
          5000);
    };
    QVERIFY(logged(QStringLiteral("IS Empty "), zhEn("请求", "request to")));
    QVERIFY(logged(QStringLiteral("Empty "), zhEn("应答", "answer")));
    line->faults.silent = true;
    QVERIFY(logged(QStringLiteral("out time "), lost));
    line->faults.silent = false;
    line->faults.badCrc = 1.0;
    QVERIFY(logged(zhEn("出错 ", "Error "), damaged));
    line->faults.badCrc = 0;
    b.clock.step(500);
    comm.QueueCommand(1, 0x06, 0xF008, 65000, 0);
    QVERIFY(logged(zhEn("出错 ", "Error "), refused));
    b.clock.step(100);
    shot(*b.w, QStringLiteral("monitor"));
    // Below the hex (at first), beside it, or not at all: the log is laid
    // out again.
    const auto refusalLine = [&] {
      for (const QString& l : m->Memo1->toPlainText().split(QLatin1Char('\n')))
        if (l.contains(QStringLiteral("01 86 03"))) return l;
      return QString();
    };
    QVERIFY(m->Memo1->toPlainText().contains(QStringLiteral("01 86 03 02 61 \n    » ")));
    m->setWordsShown(TSerialMonitorPanel::WordsShown::Beside);
    QVERIFY2(refusalLine().contains(refused), qPrintable(refusalLine()));
    m->setWordsShown(TSerialMonitorPanel::WordsShown::Below);
    QVERIFY(!refusalLine().contains(refused));
    QVERIFY(m->Memo1->toPlainText().contains(QStringLiteral("01 86 03 02 61 \n    » ")));
    m->setWordsShown(TSerialMonitorPanel::WordsShown::Off);
    QVERIFY(!m->Memo1->toPlainText().contains(refused));
    QVERIFY(m->Memo1->toPlainText().contains(QStringLiteral("01 86 03")));
  }

  void faultLogOpensFromMenuAndTree() {
    Bench b;
    b.select(2);
    struct Opener {
      const char* name;
      std::function<void()> open;
    };
    const Opener openers[] = {
        {"menu",
         [&] {
           for (QAction* menu : b.w->menuBar()->actions())
             for (QAction* a : menu->menu()->actions())
               if (a->text() == QStringLiteral("显示故障信息")) a->trigger();
         }},
        {"tree",
         [&] {
           QTreeWidgetItem* e = b.treeEntry(3, QStringLiteral("故障记录"));
           b.w->Tree1->setCurrentItem(e);
           emit b.w->Tree1->itemDoubleClicked(e, 0);
         }},
    };
    const int stations[] = {2, 3};
    for (int i = 0; i < 2; ++i) {
      TDeviceClass* shown = nullptr;
      test::whenModal<TfaultF>([&](TfaultF* log) { shown = log->device(); });
      openers[i].open();
      QVERIFY2(shown == &b.drive(stations[i]), openers[i].name);
    }
  }

  void faultReadsThatEndWithoutRecords() {
    Bench b;
    CLOCK_COMPARE(b.clock, b.panel(1)->SBar[1]->text(), QStringLiteral("停机"), 10000);
    // No drive selected: said, nothing read.
    {
      QString said;
      test::whenModal<TfaultF>([&](TfaultF* log) {
        ModalAnswer answer(QMessageBox::Ok);
        QTest::mouseClick(log->BtnRead, Qt::LeftButton);
        said = answer.text;
        QVERIFY(!log->reading());
      });
      b.w->showFaultLog();
      QVERIFY2(said.startsWith(QStringLiteral("DevClass is NULL")), qPrintable(said));
    }
    const struct {
      const char* name;
      int station;
      std::function<void()> before;
      QString state;
    } cases[] = {
        {"no fault ever", 1, [] {}, QStringLiteral("变频器没有故障记录")},
        {"pump drive's records", 2, [] {}, QStringLiteral("本型号的故障记录无法解读，没有列出")},
        {"drive silent", 1, [&] { test::simLine(*b.w)->faults.silent = true; },
         QStringLiteral("变频器没有应答，读取中止")},
    };
    for (const auto& c : cases) {
      b.select(c.station);
      c.before();
      test::whenModal<TfaultF>([&](TfaultF* log) {
        QTest::mouseClick(log->BtnRead, Qt::LeftButton);
        CLOCK_VERIFY(b.clock, !log->reading(), 10000);
        QCOMPARE(log->LabState->text(), c.state);
        // Lost answers are listed; no fault record is.
        for (int r = 1; r <= log->Grid1->rowCount(); ++r)
          QVERIFY2(!log->cell(r, FaultCol::Info).startsWith(QStringLiteral("fault code=")), c.name);
        QVERIFY(!b.session().devices->OnReceiveEvent);
      });
      b.w->showFaultLog();
    }
    test::simLine(*b.w)->faults.silent = false;

    // Closing the log in the middle of a read gives the event back too.
    test::whenModal<TfaultF>([&](TfaultF* log) {
      test::simLine(*b.w)->faults.silent = true;
      QTest::mouseClick(log->BtnRead, Qt::LeftButton);
      QVERIFY(log->reading());
      log->reject();
    });
    b.w->showFaultLog();
    QVERIFY(!b.session().devices->OnReceiveEvent);
    QVERIFY(!b.session().devices->OnOutTimeEvent);
    test::simLine(*b.w)->faults.silent = false;
  }

  void faultLogKeepsItsLayout() {
    Bench b;
    QString widths;
    test::whenModal<TfaultF>([&](TfaultF* log) {
      log->Grid1->horizontalHeader()->resizeSection(FaultCol::Info, 222);
      widths = ColWidthsToText([log] {
        std::vector<int> w;
        for (int c = 0; c < FaultCol::kFaultColumns; ++c) w.push_back(log->Grid1->columnWidth(c));
        return w;
      }());
    });
    b.w->showFaultLog();
    b.w->close();
    b.w.reset();
    const QString ini = QString::fromUtf8(b.home.read(QStringLiteral("SysSet.dll")));
    QVERIFY2(ini.contains(QStringLiteral("faultGrid=") + widths), qPrintable(ini));
    // The next start opens the log as it was left.
    b.w = std::make_unique<TMainF>(b.home.folder());
    b.clock.attach(*b.w);
    b.w->show();
    test::waitForPanels(*b.w);
    int width = 0;
    test::whenModal<TfaultF>([&](TfaultF* log) { width = log->Grid1->columnWidth(FaultCol::Info); });
    b.w->showFaultLog();
    QCOMPARE(width, 222);
  }

  void factoryResetSendsWhatTheDriveNeeds_data() {
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("button");  // 0 restore, 1 clear records
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("V7111 restore") << 1 << 0 << QStringLiteral("1234")
                                   << QStringList{QStringLiteral("1f00=1234"), QStringLiteral("1f01=1")};
    QTest::newRow("V7111 clear records") << 1 << 1 << QStringLiteral("7")
                                         << QStringList{QStringLiteral("1f00=7"), QStringLiteral("1f01=2")};
    QTest::newRow("pump restore, no password") << 2 << 0 << QString() << QStringList{QStringLiteral("0075=8")};
    QTest::newRow("compressor clear, password ignored")
        << 3 << 1 << QStringLiteral("abc") << QStringList{QStringLiteral("0075=9")};
  }
  void factoryResetSendsWhatTheDriveNeeds() {
    QFETCH(int, station);
    QFETCH(int, button);
    QFETCH(QString, password);
    QFETCH(QStringList, sent);
    Bench b;
    sim::VirtualDrive& drive = b.sim(station);
    TDisplayFr* panel = b.panel(station);
    CLOCK_VERIFY(b.clock, !panel->SBar[1]->text().isEmpty(), 10000);
    // Something to restore and something to clear on the V7111.
    if (station == 1) {
      drive.set(kAccelTime, 321);
      drive.set(kRatedCurrent, 999);
      drive.trip(9);
      drive.resetFault();
    }
    Writes writes(*b.w, static_cast<uint8_t>(station));
    QString said;
    test::whenModal<TFactoryResetF>([&](TFactoryResetF* w) {
      QCOMPARE(w->windowTitle(), QStringLiteral("恢复出厂设置选项"));
      QCOMPARE(w->device(), &b.drive(station));
      QCOMPARE(w->EdPassword->isEnabled(), station == 1);
      w->EdPassword->setText(password);
      if (station == 1 && button == 0) test::screenshot(*w, "factory-reset-zh.png");
      QTest::mouseClick(button == 0 ? w->BtnRestore : w->BtnClearRecords, Qt::LeftButton);
      // The window stays open for the drive's answer, and says it.
      QVERIFY(w->isVisible());
      QVERIFY(w->waiting());
      QVERIFY(!w->BtnRestore->isEnabled());
      CLOCK_VERIFY(b.clock, !w->waiting(), 10000);
      said = w->LabState->text();
      QVERIFY(w->BtnRestore->isEnabled());
      if (station == 1 && button == 0) test::screenshot(*w, "factory-reset-done-zh.png");
    });
    panel->PMenu->actions()[FactoryValues]->trigger();
    QCOMPARE(said, button == 0 ? QStringLiteral("变频器已恢复出厂值（电机参数除外）。")
                               : QStringLiteral("变频器已清除记录信息。"));
    CLOCK_COMPARE(b.clock, writes.seen.size(), sent.size(), 10000);
    b.clock.step(500);
    QCOMPARE(writes.seen, sent);  // each once, in this order
    if (station != 1) return;
    if (button == 0) {
      QCOMPARE(drive.value(kAccelTime), uint16_t(100));     // back to its default
      QCOMPARE(drive.value(kRatedCurrent), uint16_t(999));  // the motor's nameplate stays
      QCOMPARE(drive.value(kLatestCode), uint16_t(9));
    } else {
      QCOMPARE(drive.value(kAccelTime), uint16_t(321));
      QCOMPARE(drive.value(kLatestCode), uint16_t(0));
    }
  }

  void factoryResetRefusals_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty") << QString() << false << QStringLiteral("类型或录入密码有误");
    QTest::newRow("letters") << QStringLiteral("12a4") << false << QStringLiteral("类型或录入密码有误");
    QTest::newRow("blank") << QStringLiteral(" ") << false << QStringLiteral("类型或录入密码有误");
    QTest::newRow("polling paused") << QStringLiteral("1234") << true
                                    << QStringLiteral("串口监视正在手动测试，轮询已暂停：命令未发送");
  }
  void factoryResetRefusals() {
    QFETCH(QString, password);
    QFETCH(bool, paused);
    QFETCH(QString, said);
    Bench b;
    TDisplayFr* panel = b.panel(1);
    CLOCK_COMPARE(b.clock, panel->SBar[1]->text(), QStringLiteral("停机"), 10000);
    if (paused) b.session().devices->setTimeEnable(false);
    const size_t queued = b.session().comm.queuedCommands().size();
    QString told;
    bool stayedOpen = false;
    test::whenModal<TFactoryResetF>([&](TFactoryResetF* w) {
      w->EdPassword->setText(password);
      ModalAnswer answer(QMessageBox::Ok);
      QTest::mouseClick(w->BtnRestore, Qt::LeftButton);
      told = answer.text;
      stayedOpen = w->isVisible();
      QCOMPARE(b.session().comm.queuedCommands().size(), queued);
      // Cancel sends nothing either.
      QTest::mouseClick(w->BtnCancel, Qt::LeftButton);
    });
    panel->PMenu->actions()[FactoryValues]->trigger();
    QCOMPARE(told, said);
    QVERIFY(stayedOpen);
    QCOMPARE(b.session().comm.queuedCommands().size(), queued);
    if (paused) b.session().devices->setTimeEnable(true);
  }

  void factoryResetRefusedByAFullQueueIsSaid() {
    Bench b;
    TDisplayFr* panel = b.panel(1);
    CLOCK_COMPARE(b.clock, panel->SBar[1]->text(), QStringLiteral("停机"), 10000);
    CommLayer& comm = b.session().comm;
    QString told;
    bool stayedOpen = false;
    test::whenModal<TFactoryResetF>([&](TFactoryResetF* w) {
      w->EdPassword->setText(QStringLiteral("55"));
      // Room for one write only: the password would go without its code.
      for (uint16_t reg = 0xF100; comm.queuedCommands().size() + 1 < static_cast<size_t>(CommLayer::kCommandQueueLimit);
           ++reg)
        QVERIFY(comm.QueueCommand(2, 0x03, reg, 1, 0));
      ModalAnswer answer(QMessageBox::Ok);
      QTest::mouseClick(w->BtnRestore, Qt::LeftButton);
      told = answer.text;
      stayedOpen = w->isVisible();
      for (const CommandItem& it : comm.queuedCommands()) QVERIFY(it.station() != 1);
    });
    panel->PMenu->actions()[FactoryValues]->trigger();
    QVERIFY2(told.contains(QStringLiteral("0x1F00")), qPrintable(told));
    QVERIFY(stayedOpen);
  }

  // A drive with a password refuses a wrong one, and the code after it:
  // the technician reads that, and why, in the window; the banner carries
  // no raw frames for it. The right password then resets the drive.
  void factoryResetWithAWrongPasswordIsRefusedInWords() {
    QFETCH(bool, english);
    Bench b(english);
    TDisplayFr* panel = b.panel(1);
    CLOCK_VERIFY(b.clock, !panel->SBar[1]->text().isEmpty(), 10000);
    sim::VirtualDrive& drive = b.sim(1);
    drive.setPassword(4321);
    drive.set(kAccelTime, 321);
    Writes writes(*b.w, 1);
    QString refused, restored;
    test::whenModal<TFactoryResetF>([&](TFactoryResetF* w) {
      w->EdPassword->setText(QStringLiteral("1111"));
      QTest::mouseClick(w->BtnRestore, Qt::LeftButton);
      CLOCK_VERIFY(b.clock, !w->waiting(), 10000);
      refused = w->LabState->text();
      QVERIFY(w->isVisible());
      QCOMPARE(w->EdPassword->selectedText(), QStringLiteral("1111"));  // ready to be typed again
      test::screenshot(*w, english ? "factory-reset-refused-en.png" : "factory-reset-refused-zh.png");
      w->EdPassword->setText(QStringLiteral("4321"));
      QTest::mouseClick(w->BtnRestore, Qt::LeftButton);
      CLOCK_VERIFY(b.clock, !w->waiting(), 10000);
      restored = w->LabState->text();
    });
    panel->PMenu->actions()[FactoryValues]->trigger();
    const QString why =
        english ? QStringLiteral("exception 3 (illegal data value)") : QStringLiteral("异常码 3（数据值非法）");
    QCOMPARE(refused, english ? QStringLiteral("The drive refused the factory reset: it did not accept the password "
                                               "(%1). Type the drive's password (PP.00) and try again.")
                                    .arg(why)
                              : QStringLiteral("变频器拒绝了恢复出厂设置：密码未被接受（%1）。请输入变频器的密码"
                                               "（PP.00）后重试。")
                                    .arg(why));
    QCOMPARE(restored, english
                           ? QStringLiteral("The drive restored its factory values (the motor parameters are kept).")
                           : QStringLiteral("变频器已恢复出厂值（电机参数除外）。"));
    QCOMPARE(drive.value(kAccelTime), uint16_t(100));
    QCOMPARE(writes.seen, QStringList({QStringLiteral("1f00=1111"), QStringLiteral("1f01=1"),
                                       QStringLiteral("1f00=4321"), QStringLiteral("1f01=1")}));
    for (const QString& info : b.messageInfos())
      QVERIFY2(!info.startsWith(QStringLiteral("01 86")) && !info.startsWith(QStringLiteral("01 06 1F")),
               qPrintable(info));
  }
  void factoryResetWithAWrongPasswordIsRefusedInWords_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("zh") << false;
    QTest::newRow("en") << true;
  }

  void selfLearningReadsTheNameplateAndLearnsOnRequest() {
    Bench b;
    TDisplayFr* panel = b.panel(1);
    sim::VirtualDrive& drive = b.sim(1);
    CLOCK_COMPARE(b.clock, panel->SBar[1]->text(), QStringLiteral("停机"), 10000);
    // What the drive holds, not the table's defaults.
    drive.set(kMotorType, 2);
    drive.set(kRatedPower, 75);
    drive.set(kRatedCurrent, 1525);
    Writes writes(*b.w, 1);
    bool checked = false;
    test::whenModal<TSelfLearningF>([&](TSelfLearningF* w) {
      QCOMPARE(w->windowTitle(), QStringLiteral("请确认自学习参数是否和电机一致"));
      QCOMPARE(w->base(), uint16_t(0xF200));
      CLOCK_COMPARE(b.clock, w->EdNameplate[0]->text(), QStringLiteral("7.5"), 10000);
      const QStringList shown{QStringLiteral("7.5"), QStringLiteral("380"), QStringLiteral("15.25"),
                              QStringLiteral("50.00"), QStringLiteral("1440")};
      for (int k = 0; k < 5; ++k) QCOMPARE(w->EdNameplate[static_cast<size_t>(k)]->text(), shown[k]);
      QCOMPARE(w->CBMotorType->currentText(), QStringLiteral("永磁同步电机"));
      test::screenshot(*w, "self-learning-zh.png");

      // Run before a mode is chosen: refused, nothing sent.
      {
        ModalAnswer answer(QMessageBox::Ok);
        QTest::mouseClick(w->BtnRun, Qt::LeftButton);
        QCOMPARE(answer.text, QStringLiteral("请先选择静态或动态自学习，再按运行键"));
      }
      // The question answered no: nothing.
      {
        ModalAnswer answer(QMessageBox::No);
        QTest::mouseClick(w->BtnRotate, Qt::LeftButton);
        QCOMPARE(answer.text, QStringLiteral("电机必须空载！确定要动态自学习吗？"));
      }
      b.clock.step(300);
      QCOMPARE(writes.seen, QStringList());
      QCOMPARE(w->mode(), LearningMode::None);
      // Yes: the learning register once, then Run starts the learning.
      {
        ModalAnswer answer(QMessageBox::Yes);
        QTest::mouseClick(w->BtnStatic, Qt::LeftButton);
        QCOMPARE(answer.text, QStringLiteral("变频器必须与电机相连！确定要静态自学习吗？"));
      }
      QCOMPARE(w->mode(), LearningMode::Static);
      CLOCK_COMPARE(b.clock, writes.seen, QStringList{QStringLiteral("f225=1")}, 10000);
      QCOMPARE(drive.value(kLearning), uint16_t(1));
      QTest::mouseClick(w->BtnRun, Qt::LeftButton);
      CLOCK_COMPARE(b.clock, writes.seen.size(), 2, 10000);
      QCOMPARE(writes.seen.last(), QStringLiteral("2000=1"));
      CLOCK_VERIFY(b.clock, drive.running(), 10000);
      checked = true;
    });
    panel->PMenu->actions()[SelfLearn]->trigger();
    QVERIFY(checked);
    QVERIFY(!b.session().devices->OnReceiveEvent);
    // Shown again: no mode chosen, the fields are this showing's.
    test::whenModal<TSelfLearningF>([&](TSelfLearningF* w) {
      QCOMPARE(w->mode(), LearningMode::None);
      ModalAnswer answer(QMessageBox::Ok);
      QTest::mouseClick(w->BtnRun, Qt::LeftButton);
      QCOMPARE(answer.text, QStringLiteral("请先选择静态或动态自学习，再按运行键"));
    });
    panel->PMenu->actions()[SelfLearn]->trigger();
    QCOMPARE(writes.seen.size(), 2);
  }

  void nameplateValueEditedInTheSingleEditor() {
    Bench b;
    TDisplayFr* panel = b.panel(1);
    CLOCK_COMPARE(b.clock, panel->SBar[1]->text(), QStringLiteral("停机"), 10000);
    QString editorCode;
    test::whenModal<TSelfLearningF>([&](TSelfLearningF* w) {
      CLOCK_COMPARE(b.clock, w->EdNameplate[2]->text(), QStringLiteral("11.60"), 10000);
      test::whenModal<TUpdateParamF>([&](TUpdateParamF* e) {
        editorCode = e->EdCode->text();
        CLOCK_VERIFY(b.clock, !e->EdValue->isReadOnly(), 10000);
        e->EdValue->setText(QStringLiteral("12.30"));
        e->Write();
      });
      QTest::mouseDClick(w->EdNameplate[2], Qt::LeftButton);
      QCOMPARE(w->EdNameplate[2]->text(), QStringLiteral("12.30"));
      // The window reads again after the editor closed.
      QVERIFY(b.session().devices->OnReceiveEvent);
    });
    panel->PMenu->actions()[SelfLearn]->trigger();
    QCOMPARE(editorCode, QStringLiteral("P2.03"));
    CLOCK_COMPARE(b.clock, b.sim(1).value(kRatedCurrent), uint16_t(1230), 10000);
  }

  void selfLearningRefusals() {
    Bench b;
    CLOCK_VERIFY(b.clock, !b.panel(2)->SBar[1]->text().isEmpty(), 10000);
    // A pump drive has none: said on the panel, no window.
    b.panel(2)->PMenu->actions()[SelfLearn]->trigger();
    QCOMPARE(b.w->noticeText(), QStringLiteral("本款变频器不支持电机自学习"));
    QVERIFY(!b.w->selfLearning()->isVisible());
    // While polling is paused a learning write is refused before the question.
    Writes writes(*b.w, 1);
    test::whenModal<TSelfLearningF>([&](TSelfLearningF* w) {
      b.session().devices->setTimeEnable(false);
      ModalAnswer answer(QMessageBox::Yes);
      QTest::mouseClick(w->BtnStatic, Qt::LeftButton);
      QCOMPARE(answer.text, QStringLiteral("串口监视正在手动测试，轮询已暂停：命令未发送"));
      QCOMPARE(w->mode(), LearningMode::None);
      b.session().devices->setTimeEnable(true);
    });
    b.panel(1)->PMenu->actions()[SelfLearn]->trigger();
    b.clock.step(300);
    QCOMPARE(writes.seen, QStringList());
  }

  // Factory reset and self-learning with the keyboard: the command's button,
  // Enter on its question (No for self-learning), Enter again wherever it
  // lands: each write goes out on the line once, or not at all.
  void enterSendsEachCommandOnce() {
    Bench b;
    TDisplayFr* panel = b.panel(1);
    CLOCK_COMPARE(b.clock, panel->SBar[1]->text(), QStringLiteral("停机"), 10000);
    test::LineWrites line(*b.w);
    test::whenModal<TFactoryResetF>([&](TFactoryResetF* w) {
      w->EdPassword->setText(QStringLiteral("0"));
      QTest::mouseClick(w->BtnRestore, Qt::LeftButton);
      QTest::keyClick(w->EdPassword, Qt::Key_Return);
      QTest::keyClick(w, Qt::Key_Return);
      CLOCK_VERIFY(b.clock, !w->waiting(), 10000);
      QTest::keyClick(w->EdPassword, Qt::Key_Return);
      QTest::keyClick(w, Qt::Key_Return);
      b.clock.step(1000);
    });
    panel->PMenu->actions()[FactoryValues]->trigger();
    QCOMPARE(line.count(1, 0x1F00), 1);
    QCOMPARE(line.count(1, 0x1F01), 1);

    test::whenModal<TSelfLearningF>([&](TSelfLearningF* w) {
      // Enter on the question answers No: nothing goes out.
      test::whenModal<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
      QTest::mouseClick(w->BtnStatic, Qt::LeftButton);
      QCOMPARE(w->mode(), LearningMode::None);
      {
        ModalAnswer yes(QMessageBox::Yes);
        QTest::mouseClick(w->BtnStatic, Qt::LeftButton);
      }
      QCOMPARE(w->mode(), LearningMode::Static);
      QTest::keyClick(w, Qt::Key_Return);
      CLOCK_COMPARE(b.clock, b.sim(1).value(kLearning), uint16_t(1), 10000);
      b.clock.step(1000);
    });
    panel->PMenu->actions()[SelfLearn]->trigger();
    QCOMPARE(line.count(1, kLearning), 1);
    QCOMPARE(line.count(1, 0x2000), 0);  // no run without its button
  }

  void correctedFaultNameShowsOnThePanel() {
    Bench b;
    TDisplayFr* panel = b.panel(1);
    b.sim(1).trip(14);
    CLOCK_COMPARE(b.clock, panel->SBar[3]->text(), QStringLiteral("功率模块过热"), 10000);
    // Only while the monitor-grid edit switch is on.
    // A window it opened would be up inside the double click: looked for at
    // the first turn of the event loop.
    QWidget* opened = nullptr;
    QTimer::singleShot(0, [&] {
      if ((opened = QApplication::activeModalWidget())) opened->close();
    });
    QTest::mouseDClick(panel->SBar[3], Qt::LeftButton);
    b.clock.step(400);
    QCOMPARE(opened, nullptr);
    b.w->MonitorGridEdit = true;
    test::whenModal<TFaultDataF>([&](TFaultDataF* e) {
      QCOMPARE(e->windowTitle(), QStringLiteral("故障信息"));
      QCOMPARE(e->type(), QStringLiteral("V7111"));
      QCOMPARE(e->EdCode->text(), QString());
      e->EdCode->setText(QStringLiteral("14"));
      e->EdName->setText(QStringLiteral("模块温度过高"));
      test::screenshot(*e, "fault-name-editor-zh.png");
      QTest::mouseClick(e->BtnSave, Qt::LeftButton);
    });
    QTest::mouseDClick(panel->SBar[3], Qt::LeftButton);
    QCOMPARE(panel->SBar[3]->text(), QStringLiteral("模块温度过高"));
    QCOMPARE(b.w->SBar1[6]->text(), QStringLiteral("UPDATE success"));
    // The banner names the fault as the panel does, once.
    QVERIFY(bannerShows(b, QStringLiteral("1号变频器 V7111: 模块温度过高 (故障码 14)")));
    const int old = b.messageInfos().indexOf(kTripped);
    QVERIFY(old < 0 || !b.session().comm.messages.GetMessage(old)->ISShow);
    // A new code is inserted.
    test::whenModal<TFaultDataF>([&](TFaultDataF* e) {
      e->EdCode->setText(QStringLiteral("99"));
      e->EdName->setText(QStringLiteral("  用户故障99 "));
      QTest::mouseClick(e->BtnSave, Qt::LeftButton);
    });
    QTest::mouseDClick(panel->SBar[2], Qt::LeftButton);
    QCOMPARE(b.w->SBar1[6]->text(), QStringLiteral("INSERT success"));
    b.session().database.ISConnect();
    QCOMPARE(b.session().database.FaultName(QStringLiteral("V7111"), 99).value_or(QString()),
             QStringLiteral("用户故障99"));
  }

  void faultNameEditorRefusals_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("said");  // empty: nothing said, the window stays
    QTest::newRow("no code") << QString() << QStringLiteral("名称") << QStringLiteral("input data illegal");
    QTest::newRow("letters in code") << QStringLiteral("1a") << QStringLiteral("名称")
                                     << QStringLiteral("input data illegal");
    QTest::newRow("code too large") << QStringLiteral("300") << QStringLiteral("名称")
                                    << QStringLiteral("input data illegal");
    QTest::newRow("no name") << QStringLiteral("14") << QStringLiteral("   ") << QStringLiteral("input data illegal");
    QTest::newRow("same name") << QStringLiteral("14") << QStringLiteral("功率模块过热") << QString();
  }
  void faultNameEditorRefusals() {
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, said);
    Bench b;
    b.w->SBar1[6]->setText(QStringLiteral("-"));
    QString told;
    bool stayedOpen = false;
    QString state;
    test::whenModal<TFaultDataF>([&](TFaultDataF* e) {
      e->EdCode->setText(code);
      e->EdName->setText(name);
      if (said.isEmpty()) {
        QTest::mouseClick(e->BtnSave, Qt::LeftButton);
      } else {
        ModalAnswer answer(QMessageBox::Ok);
        QTest::mouseClick(e->BtnSave, Qt::LeftButton);
        told = answer.text;
      }
      stayedOpen = e->isVisible();
      state = e->LabState->text();
    });
    b.w->editFaultName(QStringLiteral("V7111"));
    QCOMPARE(told, said);
    QVERIFY(stayedOpen);
    QCOMPARE(b.w->SBar1[6]->text(), QStringLiteral("-"));
    QCOMPARE(state.isEmpty(), !said.isEmpty());
    b.session().database.ISConnect();
    QCOMPARE(b.session().database.FaultName(QStringLiteral("V7111"), 14).value_or(QString()),
             QStringLiteral("功率模块过热"));
  }

  void faultNameDatabaseFailureIsSaid() {
    Bench b;
    b.session().database.ISConnect();
    // The table goes away behind the program's back.
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("drop-invfault"));
      db.setDatabaseName(b.home.lst(QStringLiteral("InverterD.jpg")));
      QVERIFY(db.open());
      QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP TABLE Invfault")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("drop-invfault"));
    QString told;
    test::whenModal<TFaultDataF>([&](TFaultDataF* e) {
      e->EdCode->setText(QStringLiteral("14"));
      e->EdName->setText(QStringLiteral("模块温度过高"));
      ModalAnswer answer(QMessageBox::Ok);
      QTest::mouseClick(e->BtnSave, Qt::LeftButton);
      told = answer.text;
    });
    QVERIFY(!b.w->editFaultName(QStringLiteral("V7111")));
    QVERIFY2(told.startsWith(QStringLiteral("故障名称没有保存：")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("InverterD.jpg")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("Invfault")), qPrintable(told));
  }

  void debugDumpPrintsTheDrive() {
    Bench b;
    TDisplayFr* panel = b.panel(1);
    CLOCK_COMPARE(b.clock, panel->SBar[1]->text(), QStringLiteral("停机"), 10000);
    TDeviceClass& d = b.drive(1);
    QCOMPARE(panel->PMenu->actions()[DebugParams]->text(), QStringLiteral("调试参数"));
    panel->PMenu->popup(panel->Button3->mapToGlobal(QPoint(0, panel->Button3->height())));
    b.clock.step(100);
    test::screenshot(*panel->PMenu, "panel-menu-zh.png");
    panel->PMenu->hide();
    bool checked = false;
    test::whenModal<TDebugDataF>([&](TDebugDataF* w) {
      QCOMPARE(w->windowTitle(), QStringLiteral("1号变频器 V7111 类型:V7111 通用变频器  地址=1"));
      const auto lines = [w] { return w->Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); };
      QTest::mouseClick(w->BtnValueList, Qt::LeftButton);
      QStringList l = lines();
      QCOMPARE(l.size(), 1 + static_cast<int>(d.vL.size()));
      QVERIFY2(l.first().startsWith(QStringLiteral("设备类型:V7111  站号:1  参数 ")), qPrintable(l.first()));
      QTest::mouseClick(w->BtnMainVariable, Qt::LeftButton);
      l = lines();
      QCOMPARE(l.at(l.size() - 3), QStringLiteral("Inveter DevName=1号变频器 V7111,Type=V7111,DevID=1"));
      QTest::mouseClick(w->BtnIdleSend, Qt::LeftButton);
      QCOMPARE(lines().size(), l.size() + static_cast<int>(b.session().comm.cyclicItems().size()));
      QVERIFY(lines().last().contains(QRegularExpression(QStringLiteral("^0[1-3] 03 "))));
      test::screenshot(*w, "debug-dump-zh.png");
      // The clean-up by hand: what it removed, then nothing.
      const QRegularExpression status(QStringLiteral("^(\\d+) deleteDuplicate \\d\\d:\\d\\d:\\d\\d$"));
      QTest::mouseClick(w->BtnDeleteDupl, Qt::LeftButton);
      QVERIFY2(status.match(b.w->SBar1[7]->text()).hasMatch(), qPrintable(b.w->SBar1[7]->text()));
      QTest::mouseClick(w->BtnDeleteDupl, Qt::LeftButton);
      QCOMPARE(status.match(b.w->SBar1[7]->text()).captured(1), QStringLiteral("0"));
      QTest::mouseClick(w->BtnClear, Qt::LeftButton);
      QCOMPARE(w->Memo1->toPlainText(), QString());
      checked = true;
    });
    panel->PMenu->actions()[DebugParams]->trigger();
    QVERIFY(checked);
  }

  // Every window in English, for a look at its captions.
  void windowsInEnglish() {
    Bench b(true);
    TDisplayFr* panel = b.panel(1);
    CLOCK_COMPARE(b.clock, panel->SBar[1]->text(), QStringLiteral("Stop"), 10000);
    b.sim(1).trip(14);
    CLOCK_VERIFY(b.clock, !panel->SBar[3]->text().isEmpty(), 10000);
    b.w->MonitorGridEdit = true;
    QVERIFY(bannerShows(b, QStringLiteral("1号变频器 V7111: %1 (fault code 14)").arg(panel->SBar[3]->text())));
    b.clock.step(100);  // the banner laid out for its new text
    test::screenshot(*b.w, "faults-tripped-drive-en.png");
    b.select(1);
    test::whenModal<TfaultF>([&](TfaultF* log) {
      QCOMPARE(log->windowTitle(), QStringLiteral("fault query"));
      QCOMPARE(log->BtnRead->text(), QStringLiteral("Read inverter faults"));
      QTest::mouseClick(log->BtnRead, Qt::LeftButton);
      CLOCK_VERIFY(b.clock, !log->reading(), 10000);
      // The live fault stays first; the record below it bears the panel's name.
      QCOMPARE(log->cell(1, FaultCol::Info),
               QStringLiteral("1号变频器 V7111: Power module overheated (fault code 14)"));
      QCOMPARE(log->cell(2, FaultCol::Name), panel->SBar[3]->text());
      QCOMPARE(log->cell(2, FaultCol::Words),
               QStringLiteral("Fault record: 1号变频器 V7111 (station 1), Power module overheated (fault code 14)"));
      log->resize(log->Grid1->horizontalHeader()->length() + 40, log->height());
      test::screenshot(*log, "faults-log-en.png");
    });
    b.w->showFaultLog();
    test::whenModal<TFaultDataF>([&](TFaultDataF* e) {
      QCOMPARE(e->type(), QStringLiteral("V7111X"));
      e->EdCode->setText(QStringLiteral("14"));
      e->EdName->setText(QStringLiteral("Module too hot"));
      test::screenshot(*e, "fault-name-editor-en.png");
    });
    QTest::mouseDClick(panel->SBar[1], Qt::LeftButton);
    test::whenModal<TFactoryResetF>([&](TFactoryResetF* w) {
      QCOMPARE(w->windowTitle(), QStringLiteral("Restore factory settings"));
      test::screenshot(*w, "factory-reset-en.png");
    });
    panel->PMenu->actions()[FactoryValues]->trigger();
    test::whenModal<TSelfLearningF>([&](TSelfLearningF* w) {
      QCOMPARE(w->windowTitle(), QStringLiteral("Please confirm parameters of motor"));
      CLOCK_VERIFY(b.clock, !w->EdNameplate[4]->text().isEmpty(), 10000);
      test::screenshot(*w, "self-learning-en.png");
    });
    panel->PMenu->actions()[SelfLearn]->trigger();
    test::whenModal<TDebugDataF>([&](TDebugDataF* w) {
      QCOMPARE(w->windowTitle(), QStringLiteral("1号变频器 V7111 device type:V7111X General drive  Address=1"));
      QTest::mouseClick(w->BtnMainVariable, Qt::LeftButton);
      QTest::mouseClick(w->BtnIdleSend, Qt::LeftButton);
      test::screenshot(*w, "debug-dump-en.png");
    });
    panel->PMenu->actions()[DebugParams]->trigger();
  }
};

int runMaintenanceWindowsTests(int argc, char** argv) {
  MaintenanceWindowsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "maintenance_windows_test.moc"
