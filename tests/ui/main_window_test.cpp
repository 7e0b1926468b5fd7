// The main window with its tree, device panels and serial monitor, on a copy
// of an installation; the demo drives answer through the in-process port.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>

#include "app/PanelPlace.h"
#include "app/ui/MainWindow.h"
#include "app/ui/StartFont.h"
#include "app/ui/StartStyle.h"
#include "desktop/ui/DesktopLabels.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "link/ui/SerialMonitorPanel.h"
#include "sim/SimSerialPort.h"
#include "support/full_disk.h"
#include "support/ui_support.h"

using namespace kelvara;

using kelvara::test::Home;
using kelvara::test::record;
using kelvara::test::screenshot;
using kelvara::test::simDrive;
using kelvara::test::simLine;

class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void startsFromAnEmptySettingsFile() {
    Home home(false);
    TMainF w(home.folder());
    QCOMPARE(w.windowTitle(), QStringLiteral("远程监控 -V1.5.3"));
    QCOMPARE(w.size(), QSize(1100, 800));
    QVERIFY(w.Tree1->isHidden());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.menuBar()->actions().first()->text(), QStringLiteral("设置"));
    QCOMPARE(w.SBar1[0]->text(), QStringLiteral("串口发送"));
    // COM2 cannot be opened here: the monitor panel shows so another port can be chosen.
    QVERIFY(!w.serialMonitor()->isHidden());
    const MessageList& messages = w.session().comm.messages;
    bool reported = false;
    for (int i = 0; i < messages.Count(); ++i)
      reported |= messages.GetMessage(i)->sName == QStringLiteral("Creat") &&
                  messages.GetMessage(i)->sInfo == QStringLiteral("串口打开失败！请检查接线或重新设置");
    QVERIFY(reported);
    w.close();
    QVERIFY(!QFile::exists(home.lst(QStringLiteral("SysSet.dll"))));  // nothing changed, nothing written
  }

  // The demo as shipped, at its own 9600 baud: the start-up read of
  // station 1, register 1 is refused by the V7111 (it has no register 1),
  // which shows the line working. Nothing goes into the banner or the
  // fault log for it, or for anything else at start.
  void aDemoStartShowsNoError() {
    Home home(true);
    for (const char* f : {"DisplayLab.dll", "OscillRec.dll", "animat1.gif", "animat2.gif", "animat3.gif", "animat4.gif",
                          "animat5.gif", "help.txt", "helpE.txt", "help.jpg"})
      home.copy(QStringLiteral(KELVARA_LST_SOURCE "/") + QLatin1String(f), QLatin1String(f));
    int refusals = 0;
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.session().devices->OnTrace = [&](TraceKind kind, const uint8_t*, int) {
      refusals += kind == TraceKind::Exception;
    };
    w.show();
    test::waitForPanels(w);
    CLOCK_COMPARE(clock, w.session().lineCheck(), AppSession::LineCheck::Answered, 10000);
    QCOMPARE(refusals, 1);  // the drive did refuse it
    clock.step(2500);       // the banner turns once a second
    const MessageList& messages = w.session().comm.messages;
    QStringList listed;
    for (int i = 0; i < messages.Count(); ++i)
      listed << messages.GetMessage(i)->sName + QLatin1Char(':') + messages.GetMessage(i)->sInfo;
    QVERIFY2(listed.isEmpty(), qPrintable(listed.join(QStringLiteral(" | "))));
    QVERIFY(w.Panel3->isHidden());
    QCOMPARE(w.session().comm.counters().timeout, uint16_t(0));
    screenshot(w, "demo-start-zh.png");
  }

  void englishCaptions() {
    Home home(false);
    home.write(QStringLiteral("SysSet.dll"), "[SYS]\r\nEnglish=1\r\n[Device]\r\nCOM=SIM\r\n");
    home.write(QStringLiteral("dJSON.dll"), "{\"Devs\":[]}");
    TMainF w(home.folder());
    QCOMPARE(w.windowTitle(), QStringLiteral("Remote monitoring -V1.5.3"));
    QCOMPARE(w.menuBar()->actions().first()->text(), QStringLiteral("Settings"));
    QCOMPARE(w.SBar1[4]->text(), QStringLiteral("serial overtime"));
    QVERIFY(!w.builtSerialMonitor());  // the port opened: the monitor is made when first wanted
    QCOMPARE(w.serialMonitor()->ButSend->text(), QStringLiteral("Send"));
    QVERIFY(w.serialMonitor()->isHidden());
  }

  void treeEntriesSelectionAndExpansion() {
    Home home(true);
    home.write(QStringLiteral("SysSet.dll"),
               "[SYS]\r\nShowTree=1\r\ninParam=0\r\nkeyBoard=0\r\noscill=0\r\nfault=0\r\n[Device]\r\nCOM=SIM\r\n");
    home.write(QStringLiteral("dJSON.dll"), ("{\"Devs\":[{\"Name\":\"Pump\",\"Data\":\"" + record(1, 0, 0x81, 0) +
                                             "\"},{\"Name\":\"A_B\",\"Data\":\"" + record(12, 1, 0x81, 0) +
                                             "\"},{\"Name\":\"Fan\",\"Data\":\"" + record(3, 0, 0x81, 0) + "\"}]}")
                                                .toUtf8());
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    QCOMPARE(w.Tree1->topLevelItemCount(), 3);
    QTreeWidgetItem* ab = w.Tree1->topLevelItem(1);
    QCOMPARE(ab->text(0), QStringLiteral("A_B_12"));
    QCOMPARE(ab->childCount(), 2);
    QVERIFY(!w.Tree1->topLevelItem(0)->isExpanded());
    QVERIFY(ab->isExpanded());
    QVERIFY(!w.Tree1->topLevelItem(2)->isExpanded());
    w.Tree1->setCurrentItem(ab->child(1));
    QVERIFY(w.currentDevice());
    QCOMPARE(int(w.currentDevice()->DevID()), 12);
    QVERIFY(w.panels.empty());                         // no panel was open at the last exit
    emit w.Tree1->itemDoubleClicked(ab->child(0), 0);  // "实时监控"
    QCOMPARE(int(w.panels.size()), 1);
    QVERIFY(w.panels[0]->isVisible());

    // Hiding and showing the tree rebuilds it once and brings back the open panel.
    w.ActTree->trigger();
    QVERIFY(w.Tree1->isHidden());
    w.ActTree->trigger();
    QCOMPARE(w.Tree1->topLevelItemCount(), 3);
    QCOMPARE(int(w.panels.size()), 1);
  }

  void livePanelsRunAndSetFrequency() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    QCOMPARE(int(w.panels.size()), 3);  // all three were open at the last exit
    TDisplayFr* v7111 = w.panels[0]->DisplayFr1;
    TDisplayFr* pump = w.panels[1]->DisplayFr1;
    QCOMPARE(v7111->RGrid->item(0, 0)->text(), QStringLiteral("运行频率(Hz)"));
    CLOCK_COMPARE(clock, v7111->RGrid->item(5, 1)->text(), QStringLiteral("3"), 5000);  // run state: stopped
    CLOCK_COMPARE(clock, v7111->SBar[1]->text(), QStringLiteral("停机"), 5000);
    CLOCK_COMPARE(clock, v7111->Ed_Hz->text(), QStringLiteral("25.00"), 5000);  // from the set frequency row

    // Forward: the drive ramps and the panel shows it running.
    simDrive(w, 1)->define(0xF011, sim::SlaveRegister{5, true, 0, 65000});  // 0.5 s ramp
    QTest::mouseClick(v7111->Button1, Qt::LeftButton);
    CLOCK_COMPARE(clock, v7111->SBar[1]->text(), QStringLiteral("运行"), 5000);
    CLOCK_COMPARE(clock, v7111->RGrid->item(0, 1)->text(), QStringLiteral("25.00"), 8000);
    screenshot(w, "main-window-zh.png");

    // The pump takes its frequency at 0x2001; the same frequency twice is sent once.
    int writes = 0;
    w.session().devices->OnSendEvent = [&](const std::array<uint8_t, 256>& b) {
      if (b[1] == 0x06 && b[2] == 0x20 && b[3] == 0x01) ++writes;
    };
    CLOCK_VERIFY(clock, pump->D5->getvLVal(0x0065) == 5, 5000);
    clock.step(1500);  // let the automatic fill of the field settle
    writes = 0;
    pump->Ed_Hz->setText(QStringLiteral("30.00"));
    QTest::mouseClick(pump->But_Hz, Qt::LeftButton);
    QTest::mouseClick(pump->But_Hz, Qt::LeftButton);
    CLOCK_COMPARE(clock, simDrive(w, 2)->value(0x2001), uint16_t(3000), 3000);
    QCOMPARE(pump->TrackBar1->value(), 60);
    clock.step(1200);  // the debounced step after the slider move sends nothing new
    QCOMPARE(writes, 1);
    QCOMPARE(w.SBar1[6]->text(), QStringLiteral("Send CMD 3000"));
  }

  void monitorRefusesWhatItCannotSend() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    w.ActMonitor->trigger();
    TSerialMonitorPanel* m = w.serialMonitor();
    QVERIFY(m->isVisible());
    const auto lastLine = [m] { return m->logLines().empty() ? QString() : m->logLines().back().first; };
    const auto lastWords = [m] { return m->logLines().empty() ? QString() : m->logLines().back().second; };
    QTest::keyClicks(m->EdSend, QStringLiteral("01 05 00 00 FF 00"));
    QVERIFY(!w.session().devices->TimeEnable());  // typing a request stops the polling
    QTest::mouseClick(m->ButSend, Qt::LeftButton);
    QCOMPARE(lastLine(), QStringLiteral("input error 01 05 00 00 FF 00 "));
    // What the frame would have asked, and why it did not go.
    QVERIFY2(lastWords().startsWith(QStringLiteral("没有发送")), qPrintable(lastWords()));
    QVERIFY2(lastWords().endsWith(QStringLiteral("——站号 1（1号变频器 V7111）：功能码 5（写单个线圈，变频器不使用）")),
             qPrintable(lastWords()));
    m->EdSend->setText(QStringLiteral("01 03 zz"));
    QTest::mouseClick(m->ButSend, Qt::LeftButton);
    QCOMPARE(lastLine(), QStringLiteral("input error char"));
    m->EdSend->setText(QStringLiteral("01 03 F0 0C 00 01"));
    CommLayer& comm = w.session().comm;
    const uint16_t sent = comm.counters().send;
    const size_t queued = comm.queuedCommands().size();
    QTest::mouseClick(m->ButSend, Qt::LeftButton);
    QCOMPARE(comm.counters().send, static_cast<uint16_t>(sent + 1));  // counted once, by the link
    QCOMPARE(w.session().devices->inFlight(), InFlight::Hand);
    CLOCK_COMPARE(clock, lastLine(), QStringLiteral("01 03 02 13 88 B5 12 "), 3000);  // the answer, raw
    QCOMPARE(comm.queuedCommands().size(), queued);                                   // which retired no queued request
    // Beside the hex, the answer read against the request: the drive, the parameter, the value.
    QVERIFY2(lastWords().contains(QStringLiteral("P0.12")), qPrintable(lastWords()));
    QVERIFY2(m->Memo1->document()->lastBlock().text().endsWith(lastWords()), qPrintable(lastWords()));
    screenshot(w, "serial-monitor.png");
    QTest::mouseClick(m->ButClose, Qt::LeftButton);
    QVERIFY(w.session().devices->TimeEnable());  // polling resumes
  }

  void panelsAreDraggedInsideTheDesktop() {
    Home home(true);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    TPanelEx* panel = w.panels[0];
    const QPoint start = panel->pos();
    QTest::mousePress(panel->La_Tital, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(45, 25), panel->La_Tital->mapToGlobal(QPointF(45, 25)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel->La_Tital, &move);
    QTest::mouseRelease(panel->La_Tital, Qt::LeftButton, {}, QPoint(45, 25));
    QCOMPARE(panel->pos(), start + QPoint(40, 20));

    w.ActMonitor->trigger();
    QTest::mousePress(w.serialMonitor(), Qt::LeftButton, {}, QPoint(3, 3));
    QMouseEvent far(QEvent::MouseMove, QPointF(-5000, -5000), w.serialMonitor()->mapToGlobal(QPointF(-5000, -5000)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.serialMonitor(), &far);
    QCOMPARE(w.serialMonitor()->pos(), QPoint(0, 0));  // kept inside the desktop
    QVERIFY(w.session().SettingsChanged & SettingsGroup::Layout);
  }

  void closeWritesOnlyTheChangedGroups() {
    Home home(true);
    const QByteArray before = home.read(QStringLiteral("SysSet.dll"));
    {
      TMainF w(home.folder());
      w.show();
      test::waitForPanels(w);
      w.ActTree->trigger();  // hide the tree
      w.close();
    }
    const QStringList was = QString::fromUtf8(before).split(QStringLiteral("\r\n"));
    const QStringList now = QString::fromUtf8(home.read(QStringLiteral("SysSet.dll"))).split(QStringLiteral("\r\n"));
    QStringList changed;
    for (const QString& line : now)
      if (!was.contains(line)) changed << line.section(QLatin1Char('='), 0, 0);
    changed.sort();
    // Only keys of the tree and window group, and of them only what differs.
    const QStringList group = {QStringLiteral("FormHeight"), QStringLiteral("FormWidth"), QStringLiteral("FunPrefix"),
                               QStringLiteral("PanelLeft"),  QStringLiteral("PanelTop"),  QStringLiteral("ShowTree"),
                               QStringLiteral("TreeWidth")};
    for (const QString& key : changed) QVERIFY2(group.contains(key), qPrintable(key));
    QVERIFY(changed.contains(QStringLiteral("ShowTree")));
    QVERIFY(now.contains(QStringLiteral("ShowTree=0")));
    QCOMPARE(now.size(), was.size() + 2);  // PanelLeft and PanelTop were not in the file
  }

  void closeSaysWhatCouldNotBeSaved() {
    Home home(true);
    QByteArray list = home.read(QStringLiteral("dJSON.dll"));
    const qsizetype second = list.indexOf("\"Data\"", list.indexOf("\"Data\"") + 1);
    list.replace(second, 6, "\"Dat\"");  // drive 2's record cannot be read
    home.write(QStringLiteral("dJSON.dll"), list);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    QCOMPARE(int(w.panels.size()), 1);                     // drive 1 only
    QTest::mouseClick(w.panels[0]->But1, Qt::LeftButton);  // closing its panel changes the file
    kelvara::test::ModalAnswer answer(QMessageBox::Ok);
    w.close();
    QVERIFY(answer.answered);
    QVERIFY2(answer.text.contains(home.lst(QStringLiteral("dJSON.dll"))), qPrintable(answer.text));
    QVERIFY2(answer.text.contains(QStringLiteral("未能完整读取")), qPrintable(answer.text));
    QCOMPARE(home.read(QStringLiteral("dJSON.dll")), list);  // the other drives are still in it
  }

  // One bad label in Lst/DisplayLab.dll: the labels before it show, the
  // file is not written over at the close (the labels after the fault would
  // be lost), and the close says so.
  void aLabelFileNotReadWholeIsKeptAndTheCloseSaysSo() {
    Home home(true);
    const QByteArray good = R"({"name1":"ok","Addr":"65535","Left":"1","Top":"1","Color":"0","Size":"12","Styl":"0"})";
    const QByteArray labels = "{\"Devs\":[" + good + ",{\"name1\":5}," + good + "]}";
    home.write(QStringLiteral("DisplayLab.dll"), labels);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    QCOMPARE(int(w.Labels->statics.size()), 1);
    w.session().SettingsChanged |= SettingsGroup::Labels;  // a label moved
    kelvara::test::ModalAnswer answer(QMessageBox::Ok);
    w.close();
    QVERIFY(answer.answered);
    QVERIFY2(answer.text.contains(home.lst(QStringLiteral("DisplayLab.dll"))), qPrintable(answer.text));
    QVERIFY2(answer.text.contains(QStringLiteral("未能完整读取")), qPrintable(answer.text));
    QCOMPARE(home.read(QStringLiteral("DisplayLab.dll")), labels);
  }

  // The program's close on a full disk: the device list file as it was, so
  // that every drive is there at the next start, and the close says so.
  void closeOnAFullDiskKeepsTheDeviceListAndSaysSo_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("zh") << false;
    QTest::newRow("en") << true;
  }
  void closeOnAFullDiskKeepsTheDeviceListAndSaysSo() {
    QFETCH(bool, english);
    Home shipped(true);
    if (english) kelvara::test::makeEnglish(shipped);
    kelvara::test::FullDisk disk(8 << 20);
    disk.mkpath(QStringLiteral("Lst"));
    for (const char* name : {"SysSet.dll", "dJSON.dll", "InverterD.jpg"})
      QVERIFY(QFile::copy(shipped.lst(QLatin1String(name)), disk.path(QStringLiteral("Lst/") + QLatin1String(name))));
    const QByteArray list = disk.read(QStringLiteral("Lst/dJSON.dll"));
    TMainF w(disk.folder());
    w.show();
    test::waitForPanels(w);
    QVERIFY(!w.panels.empty());
    QTest::mouseClick(w.panels[0]->But1, Qt::LeftButton);  // closing a panel changes the device list
    disk.fill();
    kelvara::test::ModalAnswer answer(QMessageBox::Ok, english ? "close-full-disk-en.png" : "close-full-disk-zh.png");
    w.close();
    disk.release();
    QVERIFY(answer.answered);
    const QString file = disk.path(QStringLiteral("Lst/dJSON.dll"));
    QVERIFY2(answer.text.contains(disk.cannotWrite(file, english)), qPrintable(answer.text));
    QCOMPARE(disk.read(QStringLiteral("Lst/dJSON.dll")), list);
  }

  // The panels open at the last exit are built after the window's first
  // paint, one a turn here: those on the desktop first, each showing its
  // drive's values as they are when it stands, and each once.
  void panelsAreBuiltAfterTheFirstPaint() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.setPanelsPerTurn(1);
    // Drive 1's panel last stood beyond the desktop's right edge.
    StorePanelPlace(*w.session().devices->GetDeviceInd(1), QPoint(5000, 0));
    clock.step(1500);  // the drives answer before any panel stands
    TDeviceClass* v7111 = w.session().devices->GetDeviceInd(1);
    QCOMPARE(v7111->getvLVal(0x3000), uint16_t(3));  // stopped
    w.show();
    QVERIFY(w.panels.empty());                  // nothing was built before the window showed
    QCOMPARE(w.Tree1->topLevelItemCount(), 0);  // nor the tree
    QVERIFY(w.panelsPending());
    QVERIFY(test::waitForTree(w));
    QCOMPARE(w.Tree1->topLevelItemCount(), 3);
    QVERIFY(w.panels.empty());  // the tree takes a turn of its own
    QStringList order;
    while (w.panelsPending()) {
      const size_t built = w.panels.size();
      QVERIFY(clock.until([&] { return w.panels.size() > built; }, 1000));
      QCOMPARE(w.panels.size(), built + 1);  // one a turn
      order << w.panels.back()->FTName;
    }
    QCOMPARE(order, (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")}));
    TPanelEx* last = w.FindDevicePanel(w.deviceAt(1, 1));
    QCOMPARE(last->pos(), QPoint(5000, 0));
    QVERIFY(last->isVisible());
    QCOMPARE(last->DisplayFr1->RGrid->item(5, 1)->text(), QStringLiteral("3"));  // at once, not at the next answer
    clock.step(2000);
    QCOMPARE(int(w.panels.size()), 3);
    // Beyond the edge its state waited; dragged into sight, it shows it.
    last->move(0, 0);
    last->raise();
    CLOCK_COMPARE(clock, last->DisplayFr1->SBar[1]->text(), QStringLiteral("停机"), 100);
  }

  // The journal's file and its database driver are no part of the first
  // paint: its thread starts with the tree, in the first turn after it.
  void theJournalOpensAfterTheFirstPaint() {
    Home home(true);
    TMainF w(home.folder());
    QVERIFY(w.session().journal.isOpen());  // entries are taken meanwhile
    QVERIFY(!w.session().journal.threadStarted());
    w.show();
    QVERIFY(!w.session().journal.threadStarted());
    QVERIFY(test::waitForTree(w));
    QVERIFY(w.session().journal.threadStarted());
    w.session().journal.flush();
    QVERIFY(w.session().journal.isOpen());
    QVERIFY(QFile::exists(w.session().journal.path()));
  }

  // The program's style gives the platform style's icons: the menu bar's
  // overflow icons too, made when first drawn rather than when asked for.
  void theStartStyleGivesThePlatformsIcons() {
    TStartStyle start;
    const QStyle* platform = start.baseStyle();
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
          QStyle::SP_MessageBoxWarning, QStyle::SP_DialogOkButton}) {
      const QIcon icon = start.standardIcon(which);
      const QIcon expected = platform->standardIcon(which);
      QVERIFY(!expected.pixmap(16).isNull());
      QCOMPARE(icon.isNull(), expected.isNull());
      for (const int side : {16, 32}) QCOMPARE(icon.pixmap(side).toImage(), expected.pixmap(side).toImage());
    }
  }

  // The program's font is drawn as the system's font configuration says:
  // the rule WenQuanYi Micro Hei's package installs turns its hinting off,
  // which Qt by itself would not follow; a font without such a rule stays
  // hinted as the platform likes.
  void theProgramFontIsHintedAsTheSystemSays() {
    QVERIFY(!SystemHintsFont(kProgramFontFamily));
    QVERIFY(SystemHintsFont("DejaVu Sans"));
    const QFont platform = QApplication::font();
    const std::optional<QFont> unhinted = ProgramFont(platform, kProgramFontFamily, false);
    QVERIFY(unhinted);
    QCOMPARE(unhinted->family(), QString::fromUtf8(kProgramFontFamily));
    QCOMPARE(unhinted->pointSize(), platform.pointSize());
    QCOMPARE(unhinted->hintingPreference(), QFont::PreferNoHinting);
    const std::optional<QFont> hinted = ProgramFont(platform, kProgramFontFamily, true);
    QVERIFY(hinted);
    QCOMPARE(hinted->hintingPreference(), QFont::PreferDefaultHinting);
    QVERIFY(!ProgramFont(platform, "No Such Family", true));
  }

  // What the tree asks of a drive whose panel is still to be built acts on
  // the panel itself: it is built then and there, and not again later.
  void theTreeShowsAPanelStillToBeBuiltAtOnce() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.setPanelsPerTurn(1);
    w.show();
    QVERIFY(test::waitForTree(w));
    QVERIFY(w.panels.empty());
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < w.Tree1->topLevelItemCount(); ++i)
      if (w.Tree1->topLevelItem(i)->text(0).endsWith(QStringLiteral("_3"))) node = w.Tree1->topLevelItem(i);
    QVERIFY(node);
    w.Tree1->setCurrentItem(node->child(0));
    emit w.Tree1->itemDoubleClicked(node->child(0), 0);  // "实时监控"
    QCOMPARE(int(w.panels.size()), 1);
    QCOMPARE(w.panels[0]->FTName, QStringLiteral("3"));
    QVERIFY(w.panels[0]->isVisible());
    const QPoint placed = w.panels[0]->pos();
    QVERIFY(test::waitForPanels(w));
    QStringList stations;
    for (const TPanelEx* p : w.panels) stations << p->FTName;
    stations.sort();
    QCOMPARE(stations, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    QCOMPARE(w.FindDevicePanel(w.deviceAt(1, 3))->pos(), placed);
    // No two panels share a place.
    QVERIFY(w.panels[0]->pos() != w.panels[1]->pos() && w.panels[1]->pos() != w.panels[2]->pos() &&
            w.panels[0]->pos() != w.panels[2]->pos());
  }

  // Closed before every panel stood, the program opens them all again at
  // the next start, the one that stood where it stood.
  void panelsStillToBeBuiltAtCloseComeBack() {
    Home home(true);
    QString first;
    QPoint stood;
    {
      TMainF w(home.folder());
      test::UiClock clock(w);
      w.setPanelsPerTurn(1);
      w.show();
      QVERIFY(clock.until([&] { return !w.panels.empty(); }, 1000));
      QVERIFY(w.panelsPending());
      first = w.panels[0]->FTName;
      w.panels[0]->move(40, 50);
      stood = w.panels[0]->pos();
      w.close();
    }
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    QVERIFY(test::waitForPanels(w));
    QCOMPARE(int(w.panels.size()), 3);
    QCOMPARE(w.FindDevicePanel(w.deviceAt(1, first.toInt()))->pos(), stood);
  }

  void englishScreenshot() {
    if (qgetenv("KELVARA_SCREENSHOTS").isEmpty()) QSKIP("screenshots only on request");
    Home home(true);
    kelvara::test::makeEnglish(home);  // drive 1 as V7111X, with English texts
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    TDisplayFr* v7111 = w.panels[0]->DisplayFr1;
    CLOCK_COMPARE(clock, v7111->SBar[1]->text(), QStringLiteral("Stop"), 5000);
    QTest::mouseClick(v7111->Button1, Qt::LeftButton);
    clock.step(3000);
    screenshot(w, "main-window-en.png");
    // A manual test in the monitor, said in the status bar; a command refused.
    w.ActMonitor->trigger();
    QTest::keyClicks(w.serialMonitor()->EdSend, QStringLiteral("01 03 F0 0C 00 01"));
    w.Timer1Timer();
    QTest::mouseClick(v7111->Button2, Qt::LeftButton);
    QCOMPARE(w.noticeText(),
             QStringLiteral("Polling is paused for a manual test in the serial monitor: command not sent"));
    screenshot(w, "monitor-paused-en.png");
    if (auto* box = w.findChild<QMessageBox*>()) screenshot(*box, "notice-paused-en.png");
    w.ActMonitor->trigger();
    v7111->Ed_Hz->setText(QStringLiteral("99"));
    QTest::mouseClick(v7111->But_Hz, Qt::LeftButton);
    if (auto* box = w.findChild<QMessageBox*>()) screenshot(*box, "notice-out-of-range-en.png");
    simLine(w)->faults.silent = true;
    CLOCK_COMPARE(clock, v7111->SBar[1]->text(), QStringLiteral("No communication"), 7000);
    screenshot(w, "panels-no-communication-en.png");
  }
};

int runMainWindowTests(int argc, char** argv) {
  MainWindowTest t;
  return QTest::qExec(&t, argc, argv);
}
#include "main_window_test.moc"
