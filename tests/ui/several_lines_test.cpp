// An installation of several lines in the window: each line polled on its
// own port at the same time, station numbers repeating from line to line,
// a command reaching only its own drive's line, the tree's line nodes, a
// drive of a line the settings lack, and the lines dialog's decisions
// applied to the running links. The demo lines (SIM, SIM2) answer in
// process; the last case puts two pseudo-terminals of the simulator
// process behind wire taps.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <tuple>

#include "app/DeviceTree.h"
#include "app/LineSettings.h"
#include "app/ui/MainWindow.h"
#include "desktop/ui/DesktopLabels.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/LabelsDialog.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "device/DeviceListFile.h"
#include "link/ValueFormat.h"
#include "report/ui/ReportWindow.h"
#include "scope/ChannelChoice.h"
#include "scope/ui/ChannelDialog.h"
#include "scope/ui/OscilloscopeWindow.h"
#include "sim/SimSerialPort.h"
#include "sim/VirtualDrive.h"
#include "support/drivesim_process.h"
#include "support/ui_clock.h"
#include "support/ui_support.h"
#include "support/wire_tap.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::record;

namespace {

constexpr uint16_t kControl = TDeviceClass::kControlRegister;

// The shipped settings (drive types and their polling) with line 1 on
// `first`, and line 2 on `second` unless it is empty.
void useLines(Home& home, const QString& first, const QString& second) {
  QString ini = QString::fromUtf8(home.read(QStringLiteral("SysSet.dll")));
  ini.replace(QStringLiteral("COM=SIM"), QStringLiteral("COM=") + first);
  ini.replace(QStringLiteral("ShowTree=0"), QStringLiteral("ShowTree=1"));
  if (!second.isEmpty()) ini += QStringLiteral("\r\n[Line2]\r\nCOM=%1\r\nName=水泵房 RS-485\r\n").arg(second);
  home.write(QStringLiteral("SysSet.dll"), ini.toUtf8());
}

// A device list of (name, station, line) with every panel open and polled;
// line 1 writes no "Line" key, as the program does.
QByteArray drivesOnLines(const std::vector<std::tuple<QString, int, int>>& drives) {
  QStringList entries;
  for (const auto& [name, station, line] : drives) {
    QString e = QStringLiteral("{\"Name\":\"%1\",\"Data\":\"%2\"").arg(name, record(station, 2, 0x81, 0));
    if (line != 1) e += QStringLiteral(",\"Line\":%1").arg(line);
    entries << e + QLatin1Char('}');
  }
  return (QStringLiteral("{\"Devs\":[") + entries.join(QLatin1Char(',')) + QStringLiteral("]}")).toUtf8();
}

// What reached the demo drives of one line, on that line's wire.
class SimWrites {
 public:
  explicit SimWrites(SerialPort* port) : FLine(nullptr) {
    if (auto* p = dynamic_cast<sim::SimSerialPort*>(port)) FLine = &p->line();
    if (!FLine) return;
    FLine->onRequest = [this](const uint8_t* f, std::size_t n) {
      ++FRequests;
      if (n >= 6 && (f[1] == 0x06 || f[1] == 0x10)) FWrites.push_back({f[0], static_cast<uint16_t>(f[2] << 8 | f[3])});
    };
  }
  ~SimWrites() {
    if (FLine) FLine->onRequest = nullptr;
  }
  SimWrites(const SimWrites&) = delete;
  SimWrites& operator=(const SimWrites&) = delete;
  bool attached() const { return FLine != nullptr; }
  int requests() const { return FRequests; }
  int writes(uint8_t station, uint16_t reg) const {
    return int(std::count(FWrites.begin(), FWrites.end(), std::pair<uint8_t, uint16_t>{station, reg}));
  }

 private:
  sim::SimLine* FLine;
  int FRequests = 0;
  std::vector<std::pair<uint8_t, uint16_t>> FWrites;
};

TPanelEx* panelOf(TMainF& w, int line, int station) {
  return w.FindDevicePanel(w.deviceAt(line, station));
}

}  // namespace

class SeveralLinesTest : public QObject {
  Q_OBJECT
 private slots:
  void bothLinesArePolledAndACommandReachesOnlyItsOwnLine() {
    Home home(true);
    useLines(home, QStringLiteral("SIM"), QStringLiteral("SIM2"));
    home.write(QStringLiteral("dJSON.dll"),
               drivesOnLines({{QStringLiteral("Fan"), 1, 1}, {QStringLiteral("Pump"), 1, 2}}));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    AppSession& s = w.session();
    QCOMPARE(int(s.lines.size()), 2);
    TDeviceClass* fan = w.deviceAt(1, 1);
    TDeviceClass* pump = w.deviceAt(2, 1);
    QVERIFY(fan && pump && fan != pump);
    QCOMPARE(&s.lineOf(*pump), s.line(2));
    QVERIFY(s.line(2)->comm.isPortOpen());
    SimWrites one(s.line(1)->comm.port()), two(s.line(2)->comm.port());
    QVERIFY(one.attached() && two.attached());

    // Both live at once: each line's drive answers its own polling.
    CLOCK_VERIFY(clock, one.requests() > 10 && two.requests() > 10, 5000);
    QVERIFY(s.line(1)->comm.counters().goodFrame > 5);
    QVERIFY(s.line(2)->comm.counters().goodFrame > 5);
    QCOMPARE(int(w.panels.size()), 2);

    // The stop button of line 2's panel: one write, on line 2 only.
    TPanelEx* pumpPanel = panelOf(w, 2, 1);
    QVERIFY(pumpPanel && pumpPanel != panelOf(w, 1, 1));
    QTest::mouseClick(pumpPanel->DisplayFr1->Button2, Qt::LeftButton);
    CLOCK_COMPARE(clock, two.writes(1, kControl), 1, 5000);
    clock.step(500);
    QCOMPARE(two.writes(1, kControl), 1);
    QCOMPARE(one.writes(1, kControl), 0);

    // The tree: a node per line, the line's name in it, its drive beneath.
    QVERIFY(test::waitForTree(w));
    QCOMPARE(w.Tree1->topLevelItemCount(), 2);
    QCOMPARE(w.Tree1->topLevelItem(1)->text(0), QStringLiteral("线路 2：水泵房 RS-485 (SIM2, 9600)"));
    QCOMPARE(w.Tree1->topLevelItem(1)->child(0)->text(0), QStringLiteral("Pump_1"));
    // Selecting a line's drive selects that line's drive, not the other station 1.
    w.Tree1->setCurrentItem(w.Tree1->topLevelItem(1)->child(0));
    QCOMPARE(w.currentDevice(), pump);
    w.Tree1->setCurrentItem(w.Tree1->topLevelItem(0)->child(0));
    QCOMPARE(w.currentDevice(), fan);
    test::screenshot(w, "two-lines-zh.png");
  }

  // Every drive keeps its line through the close's writes, a missing line's
  // too (line 1's drives first, then each further line's).
  void theFilesKeepEveryDrivesLine() {
    Home home(true);
    useLines(home, QStringLiteral("SIM"), QStringLiteral("SIM2"));
    const QByteArray list =
        drivesOnLines({{QStringLiteral("Fan"), 1, 1}, {QStringLiteral("Pump"), 1, 2}, {QStringLiteral("Lost"), 3, 5}});
    home.write(QStringLiteral("dJSON.dll"), list);
    {
      TMainF w(home.folder());
      w.show();
      QVERIFY(test::waitForPanels(w));
      w.close();
    }
    const auto linesInFile = [&] {
      std::vector<DeviceListEntry> entries;
      ReadDeviceList(home.lst(QStringLiteral("dJSON.dll")), entries);
      std::vector<std::pair<QString, int>> out;
      for (const DeviceListEntry& e : entries) out.push_back({e.name, e.line});
      return out;
    };
    const std::vector<std::pair<QString, int>> expected{
        {QStringLiteral("Fan"), 1}, {QStringLiteral("Pump"), 2}, {QStringLiteral("Lost"), 5}};
    // The close wrote the panels' state; every drive kept its line.
    QCOMPARE(linesInFile(), expected);
    {
      TMainF w(home.folder());
      w.show();
      QVERIFY(test::waitForPanels(w));
      // A panel dragged elsewhere: the list is written.
      TPanelEx* p = panelOf(w, 2, 1);
      QVERIFY(p);
      p->move(p->pos() + QPoint(40, 30));
      w.close();
    }
    QCOMPARE(linesInFile(), expected);
  }

  // A drive on a line the settings lack is said, greyed in the tree and
  // never polled: nothing goes to its station on any line.
  void aDriveOfAMissingLineIsGreyedAndNotPolled() {
    Home home(true);
    useLines(home, QStringLiteral("SIM"), QStringLiteral("SIM2"));
    home.write(QStringLiteral("dJSON.dll"),
               drivesOnLines({{QStringLiteral("Fan"), 1, 1}, {QStringLiteral("Lost"), 7, 5}}));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    AppSession& s = w.session();
    SessionLine* missing = s.line(5);
    QVERIFY(missing && !missing->present);
    QVERIFY(!missing->comm.isPortOpen());
    QVERIFY(w.deviceAt(5, 7));
    // Only line 1's drive has a panel.
    QCOMPARE(int(w.panels.size()), 1);
    bool said = false;
    for (int i = 0; i < s.comm.messages.Count(); ++i)
      said |= s.comm.messages.GetMessage(i)->sInfo.contains(QStringLiteral("Lost"));
    QVERIFY(said);
    SimWrites one(s.line(1)->comm.port());
    clock.step(1000);
    QCOMPARE(missing->comm.counters().send, uint16_t(0));
    QVERIFY(test::waitForTree(w));
    QTreeWidgetItem* node = w.Tree1->topLevelItem(w.Tree1->topLevelItemCount() - 1);
    QCOMPARE(node->text(0), MissingLineText(5, false));
    QVERIFY(!(node->flags() & Qt::ItemIsEnabled));
    QVERIFY(!(node->child(0)->flags() & Qt::ItemIsEnabled));
  }

  // Station 1 on line 1 and station 1 on line 2 are two drives: a desktop
  // label shows its own line's drive, and goes grey when that line goes
  // silent while the other line's label stays live. A label of a line the
  // settings lack is kept, greyed. The labels dialog's line box chooses the
  // line; the file names it for further lines only.
  void aDesktopLabelShowsTheDriveOfItsOwnLine() {
    Home home(true);
    useLines(home, QStringLiteral("SIM"), QStringLiteral("SIM2"));
    home.write(QStringLiteral("dJSON.dll"),
               drivesOnLines({{QStringLiteral("Fan"), 1, 1}, {QStringLiteral("Pump"), 1, 2}}));
    // Set frequency (0x7001, 0.01 Hz) of station 1 on lines 1, 2 and 3.
    const auto label = [](const char* name, int line, int top) {
      QByteArray l = QStringLiteral(R"({"name1":"%1","Addr":"28673","dot":"2","AddNo":"1","Left":"500","Top":"%2",)"
                                    R"("Color":"0","Size":"12","Styl":"0")")
                         .arg(QString::fromUtf8(name))
                         .arg(top)
                         .toUtf8();
      return l + (line == 1 ? QByteArray("}") : ",\"Line\":" + QByteArray::number(line) + '}');
    };
    home.write(QStringLiteral("DisplayLab.dll"), "\xEF\xBB\xBF{\"Devs\":[" + label("Hz 风机", 1, 300) + ',' +
                                                     label("Hz 水泵", 2, 330) + ',' + label("Hz 无此线路", 3, 360) +
                                                     "]}");
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    std::vector<TDesktopLabel*>& labels = w.Labels->dynamics;
    QCOMPARE(int(labels.size()), 3);
    QCOMPARE(labels[1]->record().line, 2);
    QCOMPARE(labels[2]->record().line, 3);
    sim::VirtualDrive* fan = test::simLineOf(w, 1)->drive(1);
    sim::VirtualDrive* pump = test::simLineOf(w, 2)->drive(1);
    QVERIFY(fan && pump);
    // The demo drives take their set frequency from the link (1/10000 of the
    // maximum frequency).
    fan->set(0x1000, 8000);
    pump->set(0x1000, 5000);
    CLOCK_VERIFY(clock, fan->value(0x7001) != pump->value(0x7001) && pump->value(0x7001) != 0, 5000);
    const QString fanText = FormatValue(fan->value(0x7001), 2) + QStringLiteral(" Hz");
    const QString pumpText = FormatValue(pump->value(0x7001), 2) + QStringLiteral(" Hz");
    CLOCK_VERIFY(clock, labels[0]->text() == fanText && labels[1]->text() == pumpText, 10000);
    // Answers of both station 1s keep coming: each label stays with its own.
    for (int i = 0; i < 15; ++i) {
      clock.step(100);
      QCOMPARE(labels[0]->text(), fanText);
      QCOMPARE(labels[1]->text(), pumpText);
    }
    QVERIFY(!labels[0]->stale() && !labels[1]->stale());
    QVERIFY(labels[2]->stale());
    QCOMPARE(labels[2]->text(), QStringLiteral("-.- Hz"));

    // Line 2 falls silent: its label greys, line 1's does not.
    test::simLineOf(w, 2)->faults.silent = true;
    CLOCK_VERIFY(clock, labels[1]->stale(), 10000);
    QVERIFY(!labels[0]->stale());
    QCOMPARE(labels[1]->text(), pumpText);  // the last value, marked
    test::simLineOf(w, 2)->faults.silent = false;
    CLOCK_VERIFY(clock, !labels[1]->stale(), 10000);

    // The dialog: a line box with the installation's lines, the chosen
    // label's line in it, a line the settings lack named as such.
    bool ran = false;
    test::whenModal<TLabelsF>([&](TLabelsF* d) {
      ran = true;
      QVERIFY(!d->CbLine->isHidden() && !d->LabLine->isHidden());
      QCOMPARE(d->LabLine->text(), QStringLiteral("线路:"));
      QCOMPARE(d->CbLine->count(), 2);
      QCOMPARE(d->CbLine->itemText(1), QStringLiteral("线路 2：水泵房 RS-485 (SIM2, 9600)"));
      d->ListBox1->setCurrentRow(1);
      QCOMPARE(d->CbLine->currentData().toInt(), 2);
      test::screenshot(*d, "labels-dialog-lines-zh.png");
      d->ListBox1->setCurrentRow(2);
      QCOMPARE(d->CbLine->count(), 3);
      QCOMPARE(d->CbLine->currentText(), QStringLiteral("线路 3（设置中没有这条线路）"));
      d->ListBox1->setCurrentRow(0);
      QCOMPARE(d->CbLine->count(), 2);
      QCOMPARE(d->CbLine->currentData().toInt(), 1);
      // A new label of line 2's station 1: the pump's value, not the fan's.
      d->Ed_Name->setText(QStringLiteral("Hz 新"));
      d->Ed_Top->setText(QStringLiteral("390"));
      d->CbLine->setCurrentIndex(1);
      test::ModalAnswer yes(QMessageBox::Yes);
      QTest::mouseClick(d->Button1, Qt::LeftButton);
      QVERIFY(yes.answered);
    });
    w.Labels->showDialog();
    QVERIFY(ran);
    QCOMPARE(int(labels.size()), 4);
    QCOMPARE(labels[3]->record().line, 2);
    CLOCK_COMPARE(clock, labels[3]->text(), pumpText, 10000);

    // The close writes the file: "Line" for the labels of further lines only.
    w.close();
    const QByteArray file = home.read(QStringLiteral("DisplayLab.dll"));
    QCOMPARE(file.count("\"Line\":2}"), 2);
    QCOMPARE(file.count("\"Line\":3}"), 1);
    QCOMPARE(file.count("\"Line\""), 3);
  }

  // The start's one read goes out on every line: a line where nothing
  // answers it is said, named by its line; line 1's answer is its own.
  void aSilentLineIsSaidAtStartByItsLine() {
    Home home(true);
    useLines(home, QStringLiteral("SIM"), QStringLiteral("SIM2"));
    home.write(QStringLiteral("dJSON.dll"),
               drivesOnLines({{QStringLiteral("Fan"), 1, 1}, {QStringLiteral("Pump"), 4, 2}}));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    const MessageList& list = w.session().comm.messages;
    const auto startupChecks = [&] {
      QStringList out;
      for (int i = 0; i < list.Count(); ++i)
        if (list.GetMessage(i)->sName == MessageSource::StartupCheck) out << list.GetMessage(i)->sInfo;
      return out;
    };
    CLOCK_COMPARE(clock, startupChecks().size(), 1, 10000);
    clock.step(2000);
    QCOMPARE(w.session().lineCheck(), AppSession::LineCheck::Answered);
    QCOMPARE(startupChecks().size(), 1);
    QVERIFY2(startupChecks().front().startsWith(QStringLiteral("线路 2：启动时没有变频器应答（SIM2 上的站号 1")),
             qPrintable(startupChecks().front()));
  }

  // The lines dialog's result: a line added is polled at once; removed,
  // its drives stay listed, greyed, with their panels closed and their
  // port closed; the settings file holds what was decided.
  void theLinesDialogsDecisionsReachTheRunningLinks() {
    Home home(true);
    useLines(home, QStringLiteral("SIM"), QString());
    home.write(QStringLiteral("dJSON.dll"),
               drivesOnLines({{QStringLiteral("Fan"), 1, 1}, {QStringLiteral("Pump"), 1, 2}}));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    AppSession& s = w.session();
    QVERIFY(s.line(2) && !s.line(2)->present);

    std::vector<LineSettings> lines = s.lineSettings();
    LineSettings second;
    second.number = 2;
    second.COM = QStringLiteral("SIM2");
    lines.push_back(second);
    QVERIFY(w.applyLines(lines));
    QVERIFY(s.line(2)->present);
    QVERIFY(s.line(2)->comm.isPortOpen());
    const QString ini = QString::fromUtf8(home.read(QStringLiteral("SysSet.dll")));
    QVERIFY2(ini.contains(QStringLiteral("[Line2]")) &&
                 ini.section(QStringLiteral("[Line2]"), 1).contains(QStringLiteral("COM=SIM2")),
             qPrintable(ini));
    CLOCK_VERIFY(clock, s.line(2)->comm.counters().goodFrame > 3, 5000);

    lines.pop_back();
    QVERIFY(w.applyLines(lines));
    QVERIFY(!s.line(2)->present);
    QVERIFY(!s.line(2)->comm.isPortOpen());
    QVERIFY(!panelOf(w, 2, 1));
    QVERIFY(w.deviceAt(2, 1));
    QVERIFY(!QString::fromUtf8(home.read(QStringLiteral("SysSet.dll"))).contains(QStringLiteral("[Line2]")));
    const uint16_t sent = s.line(2)->comm.counters().send;
    clock.step(1000);
    QCOMPARE(s.line(2)->comm.counters().send, sent);
  }

  // The report covers the line chosen: its drives, read on it, its port in
  // the header; with one line it shows no line box.
  void theReportCoversTheChosenLine() {
    Home home(true);
    useLines(home, QStringLiteral("SIM"), QStringLiteral("SIM2"));
    home.write(
        QStringLiteral("dJSON.dll"),
        drivesOnLines({{QStringLiteral("Fan"), 1, 1}, {QStringLiteral("Fan"), 2, 1}, {QStringLiteral("Pump"), 1, 2}}));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    w.showReport();
    TReportF* r = w.reportWindow();
    QVERIFY(r->CbLine->isVisible());
    QCOMPARE(r->CbLine->count(), 2);
    QCOMPARE(r->chosenStations(), (std::vector<uint8_t>{1, 2}));
    r->CbLine->setCurrentIndex(1);
    QCOMPARE(r->chosenStations(), std::vector<uint8_t>{1});
    test::screenshot(*r, "report-lines-zh.png");
    bool done = false, written = false;
    r->finished = [&](bool ok, const QString&) {
      done = true;
      written = ok;
    };
    const QString html = home.dir.filePath(QStringLiteral("report.html"));
    QVERIFY(r->make(html, TReportF::Format::Html));
    CLOCK_VERIFY(clock, done, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QVERIFY(written);
    QFile f(html);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.contains(QStringLiteral("Pump")));
    QVERIFY(!text.contains(QStringLiteral("Fan")));
    QVERIFY(text.contains(QStringLiteral("SIM2")));
    r->close();
  }

  // The oscilloscope on line 1's drive with CH2 on line 2's station 1: the
  // answers of both lines are recorded, each line narrowed to its own
  // drive and given back on closing; CH2's own values are the running
  // pump's, never the standing fan's of the same station on line 1.
  void theOscilloscopeRecordsDrivesOfTwoLines() {
    Home home(true);
    useLines(home, QStringLiteral("SIM"), QStringLiteral("SIM2"));
    home.copy(QStringLiteral(KELVARA_LST_SOURCE "/OscillRec.dll"), QStringLiteral("OscillRec.dll"));
    home.write(
        QStringLiteral("dJSON.dll"),
        drivesOnLines({{QStringLiteral("Fan"), 1, 1}, {QStringLiteral("Fan"), 2, 1}, {QStringLiteral("Pump"), 1, 2}}));
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    AppSession& s = w.session();
    TDeviceClass* fan = w.deviceAt(1, 1);
    TDeviceClass* pump = w.deviceAt(2, 1);
    QVERIFY(fan && pump);
    auto* simPort = dynamic_cast<sim::SimSerialPort*>(s.line(2)->comm.port());
    QVERIFY(simPort);
    simPort->line().drive(1)->set(0xF011, 10);  // 1 s to the maximum frequency
    simPort->line().drive(1)->set(0xF002, 2);   // run commands come over the link
    QVERIFY(pump->Run().queued());
    const auto polled1 = s.line(1)->comm.cyclicItems().size();
    const auto polled2 = s.line(2)->comm.cyclicItems().size();
    CLOCK_VERIFY(clock, pump->RunHz() > 0, 5000);

    w.setCurrentDevice(fan);
    w.ShowDlg = true;
    auto* scope = static_cast<TOscillF*>(w.oscilloscope());
    scope->showFor(*fan);
    ScopeRecorder& rec = scope->recorder();
    const int runFreq = DefinitionOf(rec.definitions(), 0x7000, 2);
    QVERIFY(runFreq >= 0);
    rec.setDefinitionIndex(0, runFreq);
    rec.setDefinitionIndex(1, runFreq);
    rec.setShown(2, false);
    rec.setShown(3, false);
    scope->chart().fillChannelColumns();
    TOscillSetF* d = scope->setDialog();
    QTimer::singleShot(0, d, [d] {
      QVERIFY(d->CBDrive->isVisible());
      QCOMPARE(d->CBDrive->count(), 3);
      const int pumpAt = d->CBDrive->findText(QStringLiteral("线路 2：Pump  地址=1"));
      QVERIFY(pumpAt >= 0);
      d->CBDrive->setCurrentIndex(pumpAt);
      test::screenshot(*d, "scope-channel-drive-zh.png");
      QVERIFY(d->Button2Click());
    });
    scope->cellDoubleClicked(2, TOscillF::ColName);
    QCOMPARE(rec.ownChannelDevice(1), pump);
    QVERIFY(scope->windowTitle().contains(QStringLiteral("CH2: 线路 2：Pump  地址=1")));

    scope->BtnStartClick();
    QVERIFY(rec.recording());
    // Each line keeps only its sampled drive's main block.
    QCOMPARE(int(s.line(1)->comm.cyclicItems().size()), 1);
    QCOMPARE(int(s.line(2)->comm.cyclicItems().size()), 1);
    QCOMPARE(int(s.line(2)->comm.cyclicItems().front().station()), 1);
    clock.step(1500);
    scope->BtnStartClick();
    test::screenshot(*scope, "scope-two-lines-zh.png");
    int fromFan = 0, fromPump = 0;
    for (int k = 0; k < rec.ring().w; ++k) {
      if (!rec.missingAt(0, k) && !rec.heldAt(0, k)) {
        ++fromFan;
        QCOMPARE(int(rec.ring().at(0, k)), 0);
      }
      if (!rec.missingAt(1, k) && !rec.heldAt(1, k)) {
        ++fromPump;
        QVERIFY2(rec.ring().at(1, k) > 0, qPrintable(QString::number(k)));
      }
    }
    QVERIFY2(fromFan > 10 && fromPump > 10, qPrintable(QStringLiteral("%1 %2").arg(fromFan).arg(fromPump)));

    // Closing without keeping the recording gives both lines their polling.
    test::ModalAnswer yes(QMessageBox::Yes);
    scope->close();
    QCOMPARE(s.line(1)->comm.cyclicItems().size(), polled1);
    QCOMPARE(s.line(2)->comm.cyclicItems().size(), polled2);
  }

  // The same on real wires: two pseudo-terminals of the simulator process,
  // each with a V7111 at station 1, each behind a tap.
  void twoTerminalsEachWriteOnItsOwnWire() {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("ttyA")), b = dir.filePath(QStringLiteral("ttyB"));
    test::DriveSim sim({QStringLiteral("--db"), QStringLiteral(KELVARA_SHIPPED_DB), QStringLiteral("--line"), a,
                        QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--line"), b,
                        QStringLiteral("--drive"), QStringLiteral("1:V7111")});
    QCOMPARE(sim.path, a);
    QCOMPARE(sim.readLine(3000), b);
    test::WireTap tapA(a), tapB(b);
    QVERIFY(!tapA.path.isEmpty() && !tapB.path.isEmpty());
    Home home(true);
    useLines(home, tapA.path, tapB.path);
    home.write(QStringLiteral("dJSON.dll"),
               drivesOnLines({{QStringLiteral("Fan"), 1, 1}, {QStringLiteral("Pump"), 1, 2}}));
    TMainF w(home.folder());
    w.show();
    QVERIFY(test::waitForPanels(w));
    AppSession& s = w.session();
    QVERIFY(s.line(1)->comm.isPortOpen() && s.line(2)->comm.isPortOpen());
    // Both panels live: each line's drive answers.
    QVERIFY(QTest::qWaitFor(
        [&] { return s.line(1)->comm.counters().goodFrame > 5 && s.line(2)->comm.counters().goodFrame > 5; }, 10000));
    const auto controlWrites = [](const test::WireTap& tap) {
      int n = 0;
      for (const auto& f : tap.writes()) n += f.size() >= 6 && f[1] == 0x06 && (f[2] << 8 | f[3]) == kControl;
      return n;
    };
    QTest::mouseClick(panelOf(w, 1, 1)->DisplayFr1->Button2, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return controlWrites(tapA) == 1; }, 5000));
    // A few more rounds of both lines' polling: nothing else is written.
    const uint16_t then = s.line(2)->comm.counters().goodFrame;
    QVERIFY(QTest::qWaitFor([&] { return uint16_t(s.line(2)->comm.counters().goodFrame - then) >= 5; }, 5000));
    QCOMPARE(controlWrites(tapA), 1);
    QCOMPARE(controlWrites(tapB), 0);
    w.close();
  }
};

int runSeveralLinesTests(int argc, char** argv) {
  SeveralLinesTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "several_lines_test.moc"
