// The commissioning journal and report as a technician uses them on the
// demo drives: a value written in the single parameter editor and a run
// command from a panel are in the journal window once each, with the
// window they came from, filtered and exported; the report of the three
// drives is read (reads only) and written as a PDF. Both windows are
// looked at in Chinese and English.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/ui/MainWindow.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "journal/Journal.h"
#include "journal/JournalText.h"
#include "journal/ui/JournalWindow.h"
#include "link/MessageList.h"
#include "paramedit/ui/ParameterEditor.h"
#include "report/ui/ReportWindow.h"
#include "sim/VirtualDrive.h"
#include "support/ui_clock.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;

namespace {

constexpr uint16_t kPresetFreq = 0xF008;  // P0.08, 50.00 Hz by default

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
  TDeviceClass& drive(int station) { return *w->session().devices->GetDeviceInd(station); }
  sim::VirtualDrive& sim(int station) { return *test::simDrive(*w, static_cast<uint8_t>(station)); }
  // Entries in the journal's file with their outcome, once the writer has
  // written them: the end of a write is known when its outcome is there (a
  // write is in the file as sent before its frame leaves).
  int entries() {
    w->session().journal.flush();
    Journal j;
    if (!j.open(w->session().journal.path(), Journal::Mode::ReadOnly)) return -1;
    const std::vector<JournalEntry> all = j.query({});
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [](const JournalEntry& e) { return e.outcome != JournalOutcome::Sent; }));
  }
  // The grid's cells of a column, top to bottom.
  static QStringList column(const QTableWidget* g, int c) {
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r) out << (g->item(r, c) ? g->item(r, c)->text() : QString());
    return out;
  }

  Home home;
  std::unique_ptr<TMainF> w;
  test::UiClock clock;
};

// Column indexes of the journal's grid, as JournalHeaders names them.
enum Col { Station = 1, Register = 4, Code = 5, Before = 7, After = 8, Source = 10, By = 11, Result = 12, Line = 14 };

// The banner's live entries of the journal (shown, or still to be).
QStringList journalBanner(TMainF& w) {
  QStringList out;
  const MessageList& m = w.session().comm.messages;
  for (int i = 0; i < m.Count(); ++i)
    if (m.GetMessage(i)->sName == MessageSource::Journal && m.GetMessage(i)->ISShow) out << m.GetMessage(i)->sInfo;
  return out;
}

}  // namespace

class JournalWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  void writesFromWindowsAreJournaledOnceWithTheirWindow() {
    Bench b;
    // The single parameter editor reads P0.08 (50.00) and writes 12.5.
    TUpdateParamF* e = b.w->parameterEditor();
    e->showFor(b.drive(1));
    e->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e));
    e->EdCode->setText(QStringLiteral("P0.08"));
    QTest::keyClick(e->EdCode, Qt::Key_Return);
    CLOCK_COMPARE(b.clock, e->EdValue->text(), QStringLiteral("50.00"), 5000);
    e->EdValue->setText(QStringLiteral("12.5"));
    QTest::mouseClick(e->BtnWrite, Qt::LeftButton);
    CLOCK_COMPARE(b.clock, b.entries(), 1, 5000);
    QCOMPARE(b.sim(1).value(kPresetFreq), 1250);
    // Enter on the value just written sends nothing more, nor journals it.
    QTest::keyClick(e->EdValue, Qt::Key_Return);
    QTest::keyClick(e->EdValue, Qt::Key_Return);
    b.clock.step(1000);
    QCOMPARE(b.entries(), 1);
    e->close();
    // The panel's run button, in the main window.
    b.w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(b.w.get()));
    TPanelEx* panel = b.w->ShowDevicePanel(&b.drive(2));
    QVERIFY(panel);
    QTest::mouseClick(panel->DisplayFr1->Button1, Qt::LeftButton);
    CLOCK_COMPARE(b.clock, b.entries(), 2, 5000);
    QVERIFY(b.sim(2).running());

    b.w->showJournal();
    TJournalF* j = b.w->journalWindow();
    QVERIFY(j->isVisible());
    QCOMPARE(j->Grid->rowCount(), 2);
    // Newest first: the run command, then the editor's write.
    QCOMPARE(Bench::column(j->Grid, Station), (QStringList{QStringLiteral("2"), QStringLiteral("1")}));
    QCOMPARE(Bench::column(j->Grid, Register), (QStringList{QStringLiteral("0x2000"), QStringLiteral("0xF008")}));
    QCOMPARE(j->Grid->item(1, Code)->text(), QStringLiteral("P0.08"));
    QCOMPARE(j->Grid->item(1, Before)->text(), QStringLiteral("50.00"));
    QCOMPARE(j->Grid->item(1, After)->text(), QStringLiteral("12.50"));
    QCOMPARE(j->Grid->item(1, By)->text(), QStringLiteral("单参数修改"));
    QCOMPARE(j->Grid->item(0, By)->text(), QStringLiteral("设备面板"));
    for (int r = 0; r < 2; ++r) {
      QCOMPARE(j->Grid->item(r, Source)->text(), QStringLiteral("窗口"));
      QCOMPARE(j->Grid->item(r, Result)->text(), QStringLiteral("已确认"));
      // The line it went out on, shown beside the station.
      QCOMPARE(j->Grid->item(r, Line)->text(), b.w->session().comm.serialSettings.portName);
    }
    QCOMPARE(j->Grid->horizontalHeader()->visualIndex(Line), 1);
    test::screenshot(*j, "journal-zh.png");

    // Filters: by drive, by source.
    j->CbDrive->setCurrentIndex(j->CbDrive->findData(1));
    j->refresh();
    QCOMPARE(j->Grid->rowCount(), 1);
    j->CbDrive->setCurrentIndex(0);
    j->CbSource->setCurrentIndex(2);  // kelvara-cli's only
    j->refresh();
    QCOMPARE(j->Grid->rowCount(), 0);
    j->CbSource->setCurrentIndex(0);
    j->CkFrom->setChecked(true);
    j->EdFrom->setDateTime(QDateTime::currentDateTime().addSecs(3600));
    j->refresh();
    QCOMPARE(j->Grid->rowCount(), 0);
    j->CkFrom->setChecked(false);
    j->refresh();
    QCOMPARE(j->Grid->rowCount(), 2);

    // The CSV holds what the grid shows, as the grid shows it.
    const QString csv = b.home.dir.filePath(QStringLiteral("Data/changes.csv"));
    QString why;
    QVERIFY2(j->exportCsv(csv, &why), qPrintable(why));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[2].contains(QStringLiteral(",P0.08,预置频率,50.00,12.50,Hz,窗口,单参数修改,已确认,")),
             qPrintable(lines[2]));
    j->close();
  }

  // A kill at the moment a command reaches the drive must not lose it: the
  // panel's run is in the journal's file, as sent, before its frame leaves,
  // and is then completed with its answer.
  void aWriteIsInTheJournalBeforeItsFrameLeaves() {
    Bench b;
    sim::SimLine* line = test::simLine(*b.w);
    QVERIFY(line);
    int runsOnWire = 0, journaledFirst = 0;
    line->onRequest = [&](const uint8_t* f, std::size_t n) {
      if (n < 6 || f[0] != 2 || f[1] != 0x06 || (f[2] << 8 | f[3]) != 0x2000) return;
      ++runsOnWire;
      Journal j;
      if (!j.open(b.w->session().journal.path(), Journal::Mode::ReadOnly)) return;
      for (const JournalEntry& e : j.query({}))
        journaledFirst += e.station == 2 && e.reg == 0x2000 && e.outcome == JournalOutcome::Sent;
    };
    b.w->activateWindow();
    TPanelEx* panel = b.w->ShowDevicePanel(&b.drive(2));
    QVERIFY(panel);
    QTest::mouseClick(panel->DisplayFr1->Button1, Qt::LeftButton);
    CLOCK_COMPARE(b.clock, b.entries(), 1, 5000);
    line->onRequest = nullptr;
    QVERIFY(b.sim(2).running());
    QCOMPARE(runsOnWire, 1);
    QCOMPARE(journaledFirst, 1);
  }

  void journalWindowInEnglish() {
    Bench b(true);
    QVERIFY(b.w->session().comm.QueueCommand(1, 0x06, kPresetFreq, 1500, 0));
    CLOCK_COMPARE(b.clock, b.entries(), 1, 5000);
    b.w->showJournal();
    TJournalF* j = b.w->journalWindow();
    QCOMPARE(j->windowTitle(), QStringLiteral("Change journal"));
    QCOMPARE(j->Grid->rowCount(), 1);
    QCOMPARE(j->Grid->horizontalHeaderItem(Before)->text(), QStringLiteral("before"));
    QCOMPARE(j->Grid->item(0, After)->text(), QStringLiteral("15.00"));
    QCOMPARE(j->Grid->item(0, Result)->text(), QStringLiteral("confirmed"));
    test::screenshot(*j, "journal-en.png");
    j->close();
  }

  // Another program holds the journal: the write still goes, its entry
  // waits in memory and the banner says so; once the file is free the
  // entry is written and the banner says that instead.
  void entriesWaitWhileAnotherProgramHoldsTheJournal() {
    Bench b;
    QCOMPARE(b.entries(), 0);
    const QString path = b.w->session().journal.path();
    {
      QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
      other.setDatabaseName(path);
      QVERIFY(other.open());
      QSqlQuery q(other);
      QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
      QVERIFY(b.w->session().comm.QueueCommand(1, 0x06, kPresetFreq, 1750, 0));
      CLOCK_COMPARE(b.clock, b.sim(1).value(kPresetFreq), 1750, 5000);
      b.clock.step(200);  // the drive's answer comes in
      QTRY_VERIFY_WITH_TIMEOUT(b.w->session().journal.waiting() == 1, 10000);
      QTRY_VERIFY_WITH_TIMEOUT(journalBanner(*b.w).join(' ').contains(QStringLiteral("1 条修改暂存在内存中")), 10000);
      q.exec(QStringLiteral("COMMIT"));
      q.finish();
      other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    QTRY_VERIFY_WITH_TIMEOUT(b.w->session().journal.waiting() == 0, 10000);
    QCOMPARE(b.entries(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(journalBanner(*b.w), QStringList{QStringLiteral("修改记录已空闲：等待的修改都已写入")},
                              10000);
    Journal j;
    QVERIFY(j.open(path, Journal::Mode::ReadOnly));
    QCOMPARE(j.query({}).front().outcome, JournalOutcome::Confirmed);
  }

  // The report of the three demo drives: read, not written; a PDF.
  void reportOfTheDemoDrivesReadsOnlyAndWritesAPdf() {
    Bench b;
    QVERIFY(b.w->session().comm.QueueCommand(1, 0x06, kPresetFreq, 1250, 0));
    CLOCK_COMPARE(b.clock, b.sim(1).value(kPresetFreq), 1250, 5000);
    int writes = 0;
    b.w->session().devices->OnSendEvent = [&writes](const std::array<uint8_t, 256>& s) {
      writes += s[1] == 0x06 || s[1] == 0x10;
    };
    b.w->showReport();
    TReportF* r = b.w->reportWindow();
    QCOMPARE(r->chosenStations(), (std::vector<uint8_t>{1, 2, 3}));
    // Who and where, remembered in the settings for the next report.
    r->EdCustomer->setText(QStringLiteral("自来水公司"));
    r->EdSite->setText(QStringLiteral("二号泵房"));
    r->EdTechnician->setText(QStringLiteral("陈工"));
    r->EdNote->setText(QStringLiteral("已交付"));
    test::screenshot(*r, "report-zh.png");
    bool done = false, written = false;
    QString text;
    r->finished = [&](bool ok, const QString& t) {
      done = true;
      written = ok;
      text = t;
    };
    const QString pdf = b.home.dir.filePath(QStringLiteral("Data/report.pdf"));
    QVERIFY(r->make(pdf, TReportF::Format::Pdf));
    QVERIFY(!r->make(pdf, TReportF::Format::Pdf));  // one at a time
    // The drives are read on the link's clock; the pages are drawn in a
    // thread of their own, in real time, one report at a time still.
    const QString drawing = QStringLiteral("正在生成PDF…");
    CLOCK_VERIFY(b.clock, done || r->LabState->text() == drawing, 60000);
    QVERIFY(done || !r->make(pdf, TReportF::Format::Pdf));
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    QVERIFY2(written, qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("不完整")), qPrintable(text));
    QCOMPARE(writes, 0);
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(5) == "%PDF-");
    test::screenshot(*r, "report-done-zh.png");
    r->close();
    const SysSettings& s = b.w->session().settings;
    QCOMPARE(s.ReportCustomer, QStringLiteral("自来水公司"));
    QCOMPARE(s.ReportTechnician, QStringLiteral("陈工"));
    QVERIFY(b.w->session().SettingsChanged & SettingsGroup::Report);
    QVERIFY(b.w->session().writeChangedSettings());
    QVERIFY(b.home.read(QStringLiteral("SysSet.dll")).contains("ReportSite=二号泵房"));
  }

  // Stopped once a drive's section went to the drawing: nothing is written,
  // the window is free at once, and the next report is whole.
  void reportStoppedMidwayWritesNothingAndTheNextIsWhole() {
    Bench b;
    b.w->showReport();
    TReportF* r = b.w->reportWindow();
    bool done = false, written = false;
    QString text;
    r->finished = [&](bool ok, const QString& t) {
      done = true;
      written = ok;
      text = t;
    };
    const QString pdf = b.home.dir.filePath(QStringLiteral("Data/stopped.pdf"));
    QVERIFY(r->make(pdf, TReportF::Format::Pdf));
    // Past the first drive: the second one's share of the bar.
    CLOCK_VERIFY(b.clock, r->Progress->value() >= 33, 60000);
    QVERIFY(!done);
    r->BtnCancel->click();
    QVERIFY(!r->making());
    QCOMPARE(r->LabState->text(), QStringLiteral("已停止：没有写报告。"));
    b.clock.step(2000);
    QVERIFY(!done);
    QVERIFY(!QFile::exists(pdf));

    QVERIFY(r->make(pdf, TReportF::Format::Pdf));
    CLOCK_VERIFY(b.clock, done || r->LabState->text() == QStringLiteral("正在生成PDF…"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    QVERIFY2(written, qPrintable(text));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    r->close();
  }

  void reportWindowInEnglish() {
    Bench b(true);
    b.w->showReport();
    TReportF* r = b.w->reportWindow();
    QCOMPARE(r->windowTitle(), QStringLiteral("Commissioning report"));
    r->EdCustomer->setText(QStringLiteral("Acme Water"));
    test::screenshot(*r, "report-en.png");
    r->close();
  }
};

int runJournalWindowsTests(int argc, char** argv) {
  JournalWindowsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "journal_windows_test.moc"
