// Device management, the layout window, help and About on the demo
// installation, as a technician uses them: a drive added in the dialog is
// polled at once and is in the device list after close; a deleted one
// leaves the desktop, the tree and the line at once; stations the bus does
// not have are refused; the layout window's read length, language and
// feature switches; dragged panels come back where they were put; Qt's own
// texts speak the program's language.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/LayoutSettings.h"
#include "app/PanelPlace.h"
#include "app/ParamDatabase.h"
#include "app/ui/AboutBox.h"
#include "app/ui/DevManage.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/LayoutWindow.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtLanguage.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "device/ui/DebugDumpWindow.h"
#include "kelvara/Version.h"
#include "link/ValueFormat.h"
#include "paramedit/ui/KeyboardBrowser.h"
#include "sim/DriveLoader.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::ModalAnswer;
using kelvara::test::screenshot;

namespace {

constexpr uint16_t kRunFrequency = 0x7000;  // V7111 monitoring block

// The demo installation (three drives, all panels open, the tree shown) and
// the main window on it; restart() closes the program as the user does and
// starts it again on the same folder.
struct Bench {
  explicit Bench(bool english = false) : home(true) {
    if (english) test::makeEnglish(home);
    start();
  }
  // With a second line (SIM2) whose drives come first.
  Bench(bool english, const std::vector<std::pair<QString, QString>>& lineTwo) : home(true) {
    if (english) test::makeEnglish(home);
    test::addSecondLine(home, lineTwo);
    start();
  }
  // As the program starts: Qt's own texts in the installation's language.
  void start() {
    w = std::make_unique<TMainF>(home.folder());
    clock.attach(*w);
    UseQtLanguage(w->english());
    w->show();
    test::waitForPanels(*w);
  }
  void restart() {
    w->close();
    w.reset();
    start();
  }
  AppSession& session() { return w->session(); }
  TDevList& devices() { return *session().devices; }
  QStringList treeNodes() const {
    QStringList out;
    for (int i = 0; i < w->Tree1->topLevelItemCount(); ++i) out << w->Tree1->topLevelItem(i)->text(0);
    return out;
  }
  void select(int station) {
    for (int i = 0; i < w->Tree1->topLevelItemCount(); ++i)
      if (w->Tree1->topLevelItem(i)->text(0).endsWith(QStringLiteral("_%1").arg(station)))
        w->Tree1->setCurrentItem(w->Tree1->topLevelItem(i));
  }
  int cyclicItemsOf(int station) const {
    int n = 0;
    for (const CommandItem& it : w->session().comm.cyclicItems()) n += it.station() == station;
    return n;
  }
  // A virtual drive wired into a line's in-process port.
  void wireDrive(int line, uint8_t station, const QString& type) {
    MessageList messages;
    ParamDatabase db(home.lst(QStringLiteral("InverterD.jpg")), messages);
    test::simLineOf(*w, line)->add(sim::MakeDrive({station, type}, db, [this] { return clock.nowMs(); }));
  }
  // The drives of a line, "name_station" each.
  QStringList drivesOf(int line) {
    QStringList out;
    const TDevList& list = *session().line(line)->devices;
    for (int i = 0; i < list.DeviceCount(); ++i)
      out << QStringLiteral("%1_%2").arg(list.Device(i)->DevName()).arg(list.Device(i)->DevID());
    return out;
  }
  // Selects the drive of (line, station) in the tree, as a click does.
  void selectOn(int line, int station) {
    for (QTreeWidgetItemIterator it(w->Tree1); *it; ++it)
      if ((*it)->data(0, Qt::UserRole).toInt() == line && (*it)->data(0, Qt::UserRole + 1).toInt() == station &&
          (*it)->text(0).endsWith(QStringLiteral("_%1").arg(station))) {
        w->Tree1->setCurrentItem(*it);
        return;
      }
    QFAIL("no such drive in the tree");
  }
  // The dialog as the menu shows it, for the drive selected in the tree.
  TDevManageF* dialog() {
    TDevManageF* d = w->devManage();
    d->showing();
    return d;
  }
  // A virtual drive at `station` on the in-process line, as if wired in.
  void wireDrive(uint8_t station, const QString& type) {
    MessageList messages;
    ParamDatabase db(home.lst(QStringLiteral("InverterD.jpg")), messages);
    test::simLine(*w)->add(sim::MakeDrive({station, type}, db, [this] { return clock.nowMs(); }));
  }

  Home home;
  std::unique_ptr<TMainF> w;
  test::UiClock clock;
};

// The modal message box that `action` opens: its title, text and button
// texts, answered with `button` (screenshot under `shot` when given). Polls
// only while `action` runs, so a box that never comes leaves nothing behind.
struct Box {
  QString title, text;
  QStringList buttons;
  bool shown = false;
};
Box answerBox(const std::function<void()>& action, QMessageBox::StandardButton button, const char* shot = nullptr) {
  Box box;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!m || box.shown) return;
    box.shown = true;
    box.title = m->windowTitle();
    box.text = m->text();
    for (QAbstractButton* b : m->buttons()) box.buttons << b->text();
    if (shot) screenshot(*m, shot);
    if (QAbstractButton* b = m->button(button))
      b->click();
    else
      m->reject();
  });
  poll.start();
  action();
  return box;
}

// The modal window `trigger` opens, closed again once seen; none when it
// opens none.
QWidget* modalOpenedBy(const std::function<void()>& trigger) {
  QPointer<QWidget> seen;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || seen) return;
    seen = modal;
    if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
  });
  poll.start();
  trigger();
  return seen.data();
}

QAction* menuEntry(TMainF& w, const QString& text) {
  for (QAction* menu : w.menuBar()->actions())
    for (QAction* a : menu->menu()->actions())
      if (a->text() == text) return a;
  return nullptr;
}

void dragTitle(TPanelEx* panel, QPoint by) {
  QTest::mousePress(panel->La_Tital, Qt::LeftButton, {}, QPoint(5, 5));
  const QPointF to = QPointF(5, 5) + by;
  QMouseEvent move(QEvent::MouseMove, to, panel->La_Tital->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(panel->La_Tital, &move);
  QTest::mouseRelease(panel->La_Tital, Qt::LeftButton, {}, to.toPoint());
}

}  // namespace

class ManageWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  // The suites after this one get Qt's English back.
  void cleanupTestCase() { UseQtLanguage(true); }

  void menuEntriesOpenTheirWindows() {
    Bench b;
    const struct {
      const char* entry;
      const char* className;
    } cases[] = {{"设备管理", "kelvara::TDevManageF"},
                 {"桌面布局设置", "kelvara::TLayoutF"},
                 {"帮助", "kelvara::THelpF"},
                 {"关于", "kelvara::TAboutF"}};
    for (const auto& c : cases) {
      QAction* a = menuEntry(*b.w, QString::fromUtf8(c.entry));
      QVERIFY2(a, c.entry);
      QWidget* opened = modalOpenedBy([a] { a->trigger(); });
      QVERIFY2(opened, c.entry);
      QCOMPARE(opened->metaObject()->className(), c.className);
    }
  }

  void addedDriveIsPolledAtOnceAndKept() {
    Bench b;
    b.wireDrive(4, QStringLiteral("V7111"));
    TDevManageF* d = b.dialog();
    QVERIFY(!d->dialogDevice());  // nothing selected in the tree
    QVERIFY(d->EdName->text().isEmpty());
    QVERIFY(!d->CbLine->isVisibleTo(d));  // one line: nothing to choose
    d->EdName->setText(QStringLiteral("4号变频器"));
    d->EdStation->setText(QStringLiteral("4"));
    d->CbType->setCurrentIndex(0);  // "V7111 通用变频器"
    d->CbEnabled->setChecked(true);
    d->CbReverse->setChecked(false);
    screenshot(*d, "device-dialog-zh.png");
    const Box asked = answerBox([d] { d->AddClick(); }, QMessageBox::Yes, "device-add-question-zh.png");
    QCOMPARE(asked.text, QStringLiteral("添加设备“4号变频器”（站号 4）？\n"
                                        "确定后立即生效：它出现在设备列表中，启用时立即开始轮询。"));
    QCOMPARE(asked.title, b.session().caption);

    TDeviceClass* added = b.devices().GetDeviceInd(4);
    QVERIFY(added);
    QCOMPARE(d->dialogDevice(), added);
    QCOMPARE(added->sType(), QStringLiteral("V7111"));
    QCOMPARE(int(added->deviceFlags()), 0x9D);                                 // enabled, no reverse button
    QVERIFY(b.cyclicItemsOf(4) > 0);                                           // polled as start-up polls
    CLOCK_VERIFY(b.clock, added->getvLVal(kRunFrequency) != kNoValue, 10000);  // and answered
    QCOMPARE(b.treeNodes().last(), QStringLiteral("4号变频器_4"));

    // In the device list file after close, and back at the next start.
    b.restart();
    QVERIFY(QString::fromUtf8(b.home.read(QStringLiteral("dJSON.dll"))).contains(QStringLiteral("4号变频器")));
    QCOMPARE(b.devices().DeviceCount(), 4);
    TDeviceClass* again = b.devices().GetDeviceInd(4);
    QVERIFY(again);
    QCOMPARE(again->DevName(), QStringLiteral("4号变频器"));
    QCOMPARE(int(again->deviceFlags()), 0x9D);
    QVERIFY(b.cyclicItemsOf(4) > 0);
  }

  // A drive deleted while its panel waits to be built gets none: nothing
  // is built later for a drive that is gone.
  void aDriveDeletedBeforeItsPanelStandsGetsNone() {
    Bench b;
    b.w->close();
    b.w = std::make_unique<TMainF>(b.home.folder());
    b.clock.attach(*b.w);
    b.w->setPanelsPerTurn(1);
    b.w->show();
    QVERIFY(test::waitForTree(*b.w));
    QVERIFY(b.w->panels.empty());
    b.select(2);
    TDevManageF* d = b.dialog();
    answerBox([d] { d->DeleteClick(); }, QMessageBox::Yes);
    QVERIFY(!b.devices().GetDeviceInd(2));
    QVERIFY(test::waitForPanels(*b.w));
    QCOMPARE(int(b.w->panels.size()), 2);
    QVERIFY(!b.w->FindDevicePanel(b.w->deviceAt(1, 2)));
    b.clock.step(1000);
    QCOMPARE(int(b.w->panels.size()), 2);
  }

  void deletedDriveIsGoneAtOnce() {
    Bench b;
    QCOMPARE(int(b.w->panels.size()), 3);
    QPointer<TPanelEx> panel = b.w->FindDevicePanel(b.w->deviceAt(1, 2));
    QVERIFY(panel && panel->isVisible());
    CLOCK_VERIFY(b.clock, b.session().comm.queuedCommands().empty() && b.session().comm.counters().goodFrame > 5,
                 10000);
    b.select(2);
    TDevManageF* d = b.dialog();
    QCOMPARE(d->EdStation->text(), QStringLiteral("2"));
    int reads = 0, writes = 0;
    b.session().devices->OnSendEvent = [&](const std::array<uint8_t, 256>& f) {
      if (f[0] == 2) (f[1] == 0x06 ? writes : reads)++;
    };
    // A stop the user gave just before still reaches the drive.
    QVERIFY(b.devices().GetDeviceInd(2)->Stop());
    const Box asked = answerBox([d] { d->DeleteClick(); }, QMessageBox::Yes);
    reads = 0;  // those went while the question waited for its answer
    QCOMPARE(asked.text, QStringLiteral("删除设备“2号水泵 MV411X”（站号 2）？\n"
                                        "确定后立即生效：停止轮询，它的面板和设备列表中的条目随即移除。"));

    QVERIFY(!b.devices().GetDeviceInd(2));
    QVERIFY(panel.isNull());  // the panel is gone, not hidden
    QVERIFY(!b.w->FindDevicePanel(b.w->deviceAt(1, 2)));
    QCOMPARE(int(b.w->panels.size()), 2);
    QCOMPARE(b.treeNodes(), QStringList({QStringLiteral("1号变频器 V7111_1"), QStringLiteral("3号空压机 RW911X_3")}));
    QVERIFY(!b.w->currentDevice());
    QVERIFY(!d->dialogDevice());
    QCOMPARE(b.cyclicItemsOf(2), 0);
    QCOMPARE(b.cyclicItemsOf(1), 3);  // the others are polled as before

    // Station 2 is not read any more, while the others are.
    int toOthers = 0;
    b.session().devices->OnTrace = [&](TraceKind kind, const uint8_t* bytes, int) {
      if (kind == TraceKind::Frame && bytes[0] != 2) ++toOthers;
    };
    b.clock.step(1500);
    QCOMPARE(reads, 0);
    QCOMPARE(writes, 1);
    QVERIFY(toOthers > 5);
    // Modify has no drive to work on now.
    d->EdName->setText(QStringLiteral("x"));
    d->ModifyClick();
    QCOMPARE(b.devices().DeviceCount(), 2);

    b.restart();
    QCOMPARE(b.devices().DeviceCount(), 2);
    QVERIFY(!b.devices().GetDeviceInd(2));
    QCOMPARE(int(b.w->panels.size()), 2);
  }

  void stationsOutsideTheBusAreRefused() {
    Bench b;
    b.restart();  // the first run keeps the panels' places in the device list
    b.select(3);
    TDevManageF* d = b.dialog();
    const QByteArray before = b.home.read(QStringLiteral("dJSON.dll"));
    // 257 and 259 keep 1 and 3 in their low byte: taken as bytes they would
    // duplicate or delete drives 1 and 3.
    for (const char* station : {"0", "248", "257", "259", "300"}) {
      d->EdStation->setText(QString::fromLatin1(station));
      d->EdName->setText(QStringLiteral("New"));
      QCOMPARE(answerBox([d] { d->AddClick(); }, QMessageBox::Ok).text, QStringLiteral("输入的内容不合法"));
      d->EdName->setText(QStringLiteral("3号空压机 RW911X"));
      QCOMPARE(answerBox([d] { d->ModifyClick(); }, QMessageBox::Ok).text, QStringLiteral("输入的内容不合法"));
      QCOMPARE(answerBox([d] { d->DeleteClick(); }, QMessageBox::Ok).text, QStringLiteral("输入的内容不合法"));
    }
    QCOMPARE(b.devices().DeviceCount(), 3);
    for (int station : {1, 2, 3}) QVERIFY(b.devices().GetDeviceInd(station));
    QCOMPARE(int(b.devices().GetDeviceInd(3)->GetToByte(0)), 3);
    // The other refusals, before anything is asked.
    struct Case {
      const char* name;
      const char* station;
      const char* message;
    };
    const Case adds[] = {{"", "9", "device name cannot be empty"},
                         {"New", "x9", "modbus Station No. Must be a integer"},
                         {"New", "2", "The same modbus Station No."},
                         {"1号变频器 V7111", "9", "The same device name"}};
    for (const Case& c : adds) {
      d->EdName->setText(QString::fromUtf8(c.name));
      d->EdStation->setText(QString::fromUtf8(c.station));
      QCOMPARE(answerBox([d] { d->AddClick(); }, QMessageBox::Ok).text, QString::fromUtf8(c.message));
    }
    // Modify onto another drive's station, and with a bad animation field:
    // refused whole, nothing written.
    d->EdName->setText(QStringLiteral("3号空压机 RW911X"));
    d->EdStation->setText(QStringLiteral("2"));
    QCOMPARE(answerBox([d] { d->ModifyClick(); }, QMessageBox::Ok).text, QStringLiteral("The same modbus Station No."));
    d->EdStation->setText(QStringLiteral("9"));
    d->EdTop->setText(QStringLiteral("abc"));
    QVERIFY(answerBox([d] { d->ModifyClick(); }, QMessageBox::Ok).text.contains(QStringLiteral("Top")));
    QCOMPARE(int(b.devices().GetDeviceInd(3)->DevID()), 3);
    QCOMPARE(b.devices().DeviceCount(), 3);
    b.restart();
    QCOMPARE(b.home.read(QStringLiteral("dJSON.dll")), before);
  }

  void modifyTakesEffectAtOnce() {
    Bench b;
    b.wireDrive(9, QStringLiteral("V7111"));
    CLOCK_VERIFY(b.clock, b.session().comm.queuedCommands().empty(), 10000);  // the start's one-shot reads are out
    b.select(1);
    TDevManageF* d = b.dialog();
    QCOMPARE(d->EdName->text(), QStringLiteral("1号变频器 V7111"));
    QCOMPARE(d->CbType->currentText(), QStringLiteral("V7111 通用变频器"));
    // The first panel: made again as the last one it would land elsewhere.
    const QPoint place = b.w->FindDevicePanel(b.w->deviceAt(1, 1))->pos();
    d->EdName->setText(QStringLiteral("变频器B"));
    d->EdStation->setText(QStringLiteral("9"));
    d->CbFreeStop->setChecked(false);
    QCOMPARE(
        answerBox([d] { d->ModifyClick(); }, QMessageBox::Yes).text,
        QStringLiteral("修改设备“1号变频器 V7111”（站号 1）？\n确定后立即生效：设备列表、轮询和面板都按新的设置。"));
    TDeviceClass* moved = b.devices().GetDeviceInd(9);
    QVERIFY(moved);
    QCOMPARE(b.cyclicItemsOf(1), 0);  // no reads to a station the drive left
    QVERIFY(b.cyclicItemsOf(9) > 0);
    QVERIFY(!b.w->FindDevicePanel(b.w->deviceAt(1, 1)));
    TPanelEx* panel = b.w->FindDevicePanel(b.w->deviceAt(1, 9));
    QVERIFY(panel && panel->isVisible());
    QCOMPARE(panel->GetText(), QStringLiteral("变频器B  Addr=9"));
    QCOMPARE(panel->pos(), place);  // the new panel where the old one was
    QVERIFY(!panel->DisplayFr1->Button7->isVisibleTo(panel));
    QVERIFY(b.treeNodes().contains(QStringLiteral("变频器B_9")));
    // The drive is read and answers at its new station; nothing is sent to
    // the old one (an answer to a request already on the line may come).
    int answers = 0, toOld = 0;
    b.session().devices->OnTrace = [&](TraceKind kind, const uint8_t* bytes, int) {
      if (kind == TraceKind::Frame && bytes[0] == 9) ++answers;
    };
    b.session().devices->OnSendEvent = [&](const std::array<uint8_t, 256>& f) { toOld += f[0] == 1; };
    CLOCK_VERIFY(b.clock, answers > 3, 10000);
    QCOMPARE(toOld, 0);
  }

  void nextStepsRoundAndDebugOpensTheDump() {
    Bench b;
    TDevManageF* d = b.dialog();
    QVERIFY(!d->dialogDevice());
    // Without a drive Modify and Debug do nothing; Next starts at the first.
    d->EdName->setText(QStringLiteral("x"));
    d->EdStation->setText(QStringLiteral("5"));
    QVERIFY(!answerBox([d] { d->ModifyClick(); }, QMessageBox::Yes).shown);
    QVERIFY(!modalOpenedBy([d] { d->DebugClick(); }));
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
      d->NextClick();
      seen << d->EdStation->text();
    }
    QCOMPARE(seen, QStringList({"1", "2", "3", "1"}));
    QWidget* dump = modalOpenedBy([d] { d->DebugClick(); });
    QVERIFY(qobject_cast<TDebugDataF*>(dump));
    QCOMPARE(qobject_cast<TDebugDataF*>(dump)->device(), b.devices().GetDeviceInd(1));
    // The drag box is the main window's layout mode, at once.
    d->CbDrag->click();
    QVERIFY(b.w->UpdateLayout);
  }

  // Line 2 holds its own station 1 beside line 1's: a drive added there at
  // line 1's station 2 is accepted, put on line 2 and polled there, and
  // line 1's drives are left as they were.
  void addOnTheSecondLine() {
    Bench b(false, {{QStringLiteral("远端水泵"), test::record(1, 0, 0x9F, 1)}});
    b.wireDrive(2, 2, QStringLiteral("V7111"));
    const std::vector<int> lineOnePolled = test::polledStations(*b.w, 1);
    const auto lineOneItems = b.session().line(1)->comm.cyclicItems().size();
    QCOMPARE(test::polledStations(*b.w, 2), std::vector<int>{1});
    TDevManageF* d = b.dialog();
    // The line box lists the installation's lines.
    QVERIFY(d->CbLine->isVisibleTo(d) && d->LabLine->isVisibleTo(d));
    QCOMPARE(d->CbLine->count(), 2);
    QCOMPARE(d->CbLine->itemText(0), LineLabel(b.session().lineSettings()[0], false));
    QCOMPARE(d->CbLine->itemText(1), QStringLiteral("线路 2 (SIM2, 9600)"));
    d->CbLine->setCurrentIndex(1);
    d->EdName->setText(QStringLiteral("远端风机"));
    d->EdStation->setText(QStringLiteral("1"));
    // Station 1 is taken on line 2 itself.
    QCOMPARE(answerBox([d] { d->AddClick(); }, QMessageBox::Ok).text, QStringLiteral("The same modbus Station No."));
    d->EdStation->setText(QStringLiteral("2"));
    d->CbType->setCurrentIndex(0);  // "V7111 通用变频器"
    screenshot(*d, "device-dialog-lines-zh.png");
    const Box asked = answerBox([d] { d->AddClick(); }, QMessageBox::Yes);
    QVERIFY2(asked.text.endsWith(QStringLiteral("\n线路：线路 2 (SIM2, 9600)")), qPrintable(asked.text));

    TDeviceClass* added = b.w->deviceAt(2, 2);
    QVERIFY(added);
    QCOMPARE(d->dialogDevice(), added);
    QCOMPARE(added->line(), 2);
    QCOMPARE(test::polledStations(*b.w, 2), (std::vector<int>{1, 2}));
    // Line 1's station 2 is another drive: its list and polling stay.
    QCOMPARE(b.drivesOf(1), (QStringList{"1号变频器 V7111_1", "2号水泵 MV411X_2", "3号空压机 RW911X_3"}));
    QCOMPARE(test::polledStations(*b.w, 1), lineOnePolled);
    QCOMPARE(b.session().line(1)->comm.cyclicItems().size(), lineOneItems);
    // It answers on line 2, and is in the file on line 2.
    CLOCK_VERIFY(b.clock, added->getvLVal(kRunFrequency) != kNoValue, 10000);
    b.restart();
    QCOMPARE(b.drivesOf(2), (QStringList{"远端水泵_1", "远端风机_2"}));
    QCOMPARE(b.drivesOf(1).size(), 3);
  }

  // Modify with line 2 chosen moves the drive: its panel, animation and the
  // current selection follow the drive made on line 2, which is polled
  // there alone, and the file keeps it on line 2.
  void modifyMovesTheDriveToTheOtherLine() {
    Bench b(false, {{QStringLiteral("远端水泵"), test::record(1, 0, 0x9F, 1)}});
    b.home.copy(QStringLiteral(KELVARA_LST_SOURCE "/animat1.gif"), QStringLiteral("animat1.gif"));
    b.wireDrive(2, 3, QStringLiteral("RW911X"));
    b.selectOn(1, 3);
    TDeviceClass* before = b.w->currentDevice();
    QVERIFY(before && before->DevID() == 3);
    TPanelEx* oldPanel = b.w->FindDevicePanel(before);
    QVERIFY(oldPanel && oldPanel->isVisible());
    const QPoint place = oldPanel->pos();
    TDevManageF* d = b.dialog();
    QCOMPARE(d->CbLine->currentData().toInt(), 1);  // the drive's line
    d->CbLine->setCurrentIndex(d->CbLine->findData(2));
    d->CbAnimation->setCurrentIndex(1);
    const Box asked = answerBox([d] { d->ModifyClick(); }, QMessageBox::Yes);
    QVERIFY2(asked.text.contains(QStringLiteral("它将移到 线路 2 (SIM2, 9600)")), qPrintable(asked.text));

    TDeviceClass* moved = b.w->deviceAt(2, 3);
    QVERIFY(moved);
    QVERIFY(!b.w->deviceAt(1, 3));
    QCOMPARE(moved->DevName(), QStringLiteral("3号空压机 RW911X"));
    QCOMPARE(d->dialogDevice(), moved);
    QCOMPARE(b.w->currentDevice(), moved);
    TPanelEx* panel = b.w->FindDevicePanel(moved);
    QVERIFY(panel && panel->isVisible());
    QCOMPARE(panel->pos(), place);
    QCOMPARE(int(b.w->panels.size()), 3);  // the old one gone, not left behind
    QVERIFY(b.w->animationPlace(*moved));
    QCOMPARE(test::polledStations(*b.w, 1), (std::vector<int>{1, 2}));
    QCOMPARE(test::polledStations(*b.w, 2), (std::vector<int>{1, 3}));
    CLOCK_VERIFY(b.clock, moved->LastReceive() != 0, 10000);
    // Written at once, the drive on line 2: in line 2's file, no longer in
    // the first one.
    const auto namesIn = [&b](const char* file) {
      QStringList names;
      for (const QJsonValue& v :
           QJsonDocument::fromJson(b.home.read(QString::fromLatin1(file)).mid(3))[u"Devs"].toArray())
        names << v[u"Name"].toString() + QLatin1Char(':') + QString::number(v[u"Line"].toInt(1));
      return names;
    };
    QVERIFY(namesIn("dJSON-Line2.dll").contains(moved->DevName() + QStringLiteral(":2")));
    QVERIFY(!namesIn("dJSON.dll").contains(moved->DevName() + QStringLiteral(":1")));
    b.restart();
    QCOMPARE(b.drivesOf(2), (QStringList{"远端水泵_1", "3号空压机 RW911X_3"}));
    QCOMPARE(b.drivesOf(1), (QStringList{"1号变频器 V7111_1", "2号水泵 MV411X_2"}));
  }

  // Delete acts on the line shown: line 2's station 1 goes, line 1's
  // station 1 stays with its panel and its polling. Next walks the drives
  // of both lines.
  void deleteAndNextOnTheLineShown() {
    Bench b(false, {{QStringLiteral("远端水泵"), test::record(1, 0, 0x9F, 1)}});
    TDevManageF* d = b.dialog();
    QStringList seen;
    for (int i = 0; i < 5; ++i) {
      d->NextClick();
      seen << QStringLiteral("%1/%2").arg(d->CbLine->currentData().toInt()).arg(d->EdStation->text());
    }
    QCOMPARE(seen, (QStringList{"1/1", "1/2", "1/3", "2/1", "1/1"}));

    TDeviceClass* lineOne = b.w->deviceAt(1, 1);
    QPointer<TPanelEx> lineOnePanel = b.w->FindDevicePanel(lineOne);
    QVERIFY(lineOnePanel);
    const auto lineOneItems = b.session().line(1)->comm.cyclicItems().size();
    b.selectOn(2, 1);
    d = b.dialog();
    QCOMPARE(d->CbLine->currentData().toInt(), 2);
    const Box asked = answerBox([d] { d->DeleteClick(); }, QMessageBox::Yes);
    QVERIFY2(asked.text.startsWith(QStringLiteral("删除设备“远端水泵”（站号 1）？")), qPrintable(asked.text));
    QVERIFY(!b.w->deviceAt(2, 1));
    QVERIFY(!b.w->currentDevice());
    QCOMPARE(b.w->deviceAt(1, 1), lineOne);
    QVERIFY(lineOnePanel && lineOnePanel->isVisible());
    QCOMPARE(b.session().line(1)->comm.cyclicItems().size(), lineOneItems);
    QVERIFY(test::polledStations(*b.w, 2).empty());
    // Nothing more on line 2 at station 1.
    QCOMPARE(answerBox([d] { d->DeleteClick(); }, QMessageBox::Ok).text,
             QStringLiteral("没有站号为 1 的设备，没有删除任何设备。\n线路：线路 2 (SIM2, 9600)"));
    b.restart();
    QVERIFY(b.drivesOf(2).isEmpty());
    QCOMPARE(b.drivesOf(1).size(), 3);
  }

  // A drive of a line the settings lack: the box names that line; the drive
  // may be changed there (unpolled) or moved onto a line there is, where it
  // is polled; nothing new goes onto the missing line.
  void aDriveOfAMissingLine() {
    Bench b(false, {{QStringLiteral("远端水泵"), test::record(1, 0, 0x9F, 1)}});
    b.w->close();
    b.w.reset();
    QByteArray list = b.home.read(QStringLiteral("dJSON.dll"));
    list.insert(
        list.lastIndexOf("]}"),
        QStringLiteral(",{\"Name\":\"失联\",\"Data\":\"%1\",\"Line\":7}").arg(test::record(9, 0, 0x9F, 0)).toUtf8());
    b.home.write(QStringLiteral("dJSON.dll"), list);
    b.start();
    QVERIFY(b.w->deviceAt(7, 9));
    // Its greyed node is not for choosing: Next comes to it, the last drive.
    TDevManageF* d = b.dialog();
    for (int i = 0; i < 5; ++i) d->NextClick();
    QCOMPARE(d->dialogDevice(), b.w->deviceAt(7, 9));
    QCOMPARE(d->CbLine->count(), 3);
    QCOMPARE(d->CbLine->currentText(), QStringLiteral("线路 7（设置中没有这条线路）"));
    d->EdName->setText(QStringLiteral("失联 B"));
    answerBox([d] { d->ModifyClick(); }, QMessageBox::Yes);
    QCOMPARE(b.w->deviceAt(7, 9)->DevName(), QStringLiteral("失联 B"));
    for (int line : {1, 2}) QVERIFY(!test::polledStations(*b.w, line).empty());
    for (int line : {1, 2}) {
      const std::vector<int> polled = test::polledStations(*b.w, line);
      QVERIFY(std::find(polled.begin(), polled.end(), 9) == polled.end());
    }
    d->EdName->setText(QStringLiteral("新"));
    d->EdStation->setText(QStringLiteral("10"));
    QCOMPARE(answerBox([d] { d->AddClick(); }, QMessageBox::Ok).text,
             QStringLiteral("设置中没有线路 7：不能把设备放到这条线路上。"));
    QCOMPARE(b.session().line(7)->devices->DeviceCount(), 1);
    // Onto line 2: polled there from now on.
    d->EdName->setText(QStringLiteral("失联 B"));
    d->EdStation->setText(QStringLiteral("9"));
    d->CbLine->setCurrentIndex(d->CbLine->findData(2));
    answerBox([d] { d->ModifyClick(); }, QMessageBox::Yes);
    QVERIFY(b.w->deviceAt(2, 9));
    QCOMPARE(b.session().line(7)->devices->DeviceCount(), 0);
    QCOMPARE(test::polledStations(*b.w, 2), (std::vector<int>{1, 9}));
  }

  void twoLinesDialogInEnglish() {
    Bench b(true, {{QStringLiteral("Far pump"), test::record(1, 0, 0x9F, 1)}});
    b.selectOn(2, 1);
    TDevManageF* d = b.dialog();
    QCOMPARE(d->LabLine->text(), QStringLiteral("Line"));
    QCOMPARE(d->CbLine->currentText(), QStringLiteral("Line 2 (SIM2, 9600)"));
    screenshot(*d, "device-dialog-lines-en.png");
  }

  void changesWaitForToolWindowsToClose() {
    Bench b;
    b.select(1);
    b.w->keyboardBrowser()->showFor(*b.devices().GetDeviceInd(1));
    b.w->setToolWindowOpen(true);
    TDevManageF* d = b.dialog();
    const Box refused = answerBox([d] { d->DeleteClick(); }, QMessageBox::Yes);
    QVERIFY(refused.text.startsWith(QStringLiteral("请先关闭")));
    QVERIFY(b.devices().GetDeviceInd(1));
    QCOMPARE(int(b.w->panels.size()), 3);
  }

  void layoutWindowReadLengthAndSwitches() {
    Bench b;
    TLayoutF* l = b.w->layoutWindow();
    l->fillFields();
    QCOMPARE(l->EdMaxLen->text(), QStringLiteral("12"));
    QVERIFY(l->CbFault->isChecked());
    l->show();
    screenshot(*l, "layout-window-zh.png");
    for (const char* bad : {"31", "0"}) {
      l->EdMaxLen->setText(QString::fromLatin1(bad));
      const Box box = answerBox([l] { l->readLengthEntered(); }, QMessageBox::Ok);
      QCOMPARE(box.text, QStringLiteral("number must 1-30"));
      QCOMPARE(box.title, b.session().caption);
      QCOMPARE(b.session().settings.MaxLen, 12);
      QCOMPARE(l->EdMaxLen->text(), QStringLiteral("12"));
    }
    QVERIFY(!(b.session().SettingsChanged & SettingsGroup::Options));
    l->EdMaxLen->setText(QStringLiteral("30"));
    QVERIFY(!answerBox([l] { l->readLengthEntered(); }, QMessageBox::Ok).shown);
    QCOMPARE(b.session().settings.MaxLen, 30);
    QVERIFY(b.session().SettingsChanged & SettingsGroup::Options);

    // The fault entries go when the tree is next built; the colour is kept
    // for the next start; layout mode and grid editing are for this run.
    l->CbFault->setChecked(false);
    l->chooseColour(QColor(0x20, 0x60, 0xA0));
    l->CbLayoutMode->setChecked(true);
    l->CbGridEdit->setChecked(true);
    QVERIFY(b.w->UpdateLayout && b.w->MonitorGridEdit);
    l->hide();
    b.w->ActTree->trigger();
    b.w->ActTree->trigger();
    QCOMPARE(b.w->Tree1->topLevelItem(0)->childCount(), 5);
    b.restart();
    QCOMPARE(b.session().settings.MaxLen, 30);
    QVERIFY(!b.session().settings.fault);
    QCOMPARE(b.w->Tree1->topLevelItem(0)->childCount(), 5);
    QCOMPARE(b.session().settings.colorBG, ColourValue(0x20, 0x60, 0xA0));
    QCOMPARE(b.w->DetailPan->palette().color(QPalette::Window), QColor(0x20, 0x60, 0xA0));
    QVERIFY(!b.w->UpdateLayout && !b.w->MonitorGridEdit);
  }

  void englishSwitchTakesTheNextStart() {
    Bench b;
    QCOMPARE(b.w->menuBar()->actions().first()->text(), QStringLiteral("设置"));
    TLayoutF* l = b.w->layoutWindow();
    l->fillFields();
    l->CbEnglish->setChecked(true);
    // A window made afterwards speaks English; the main window's menus
    // wait for the next start.
    QCOMPARE(b.w->aboutBox()->windowTitle(), QStringLiteral("About"));
    QCOMPARE(b.w->menuBar()->actions().first()->text(), QStringLiteral("设置"));
    b.restart();
    QVERIFY(b.session().settings.English);
    QStringList menus;
    for (QAction* a : b.w->menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, QStringList({"Settings", "Window", "Help"}));
    QVERIFY(menuEntry(*b.w, QStringLiteral("Device Management")));
    QCOMPARE(b.w->Tree1->topLevelItem(0)->child(0)->text(0), QStringLiteral("Real-time Monitoring"));
    QCOMPARE(b.w->windowTitle(), QStringLiteral("Remote monitoring -V" KELVARA_VERSION));
  }

  void helpShowsTheTextOnce() {
    Bench b;
    b.home.copy(QStringLiteral(KELVARA_LST_SOURCE "/help.txt"), QStringLiteral("help.txt"));
    QImage picture(511, 105, QImage::Format_RGB32);
    picture.fill(QColor(0x30, 0x70, 0xB0));
    QVERIFY(picture.save(b.home.lst(QStringLiteral("help.jpg")), "JPG"));
    THelpF* h = b.w->helpWindow();
    QCOMPARE(h->windowTitle(), QStringLiteral("帮助"));
    QVERIFY(!h->ImgHelp->isHidden());
    h->LoadFile(QStringLiteral("help.txt"));
    QVERIFY(h->MemoHelp->toPlainText().startsWith(QStringLiteral("Kelvara")));
    h->LoadFile(QStringLiteral("help.txt"));
    QCOMPARE(h->filesRead(), 1);
    h->show();
    screenshot(*h, "help-zh.png");
    h->hide();
    // A text that is not there says so; the window still opens.
    h->LoadFile(QStringLiteral("helpE.txt"));
    QCOMPARE(h->MemoHelp->toPlainText(), QStringLiteral("not find help file"));
    QCOMPARE(h->filesRead(), 2);
    // Without the picture the window opens without it.
    Bench bare;
    QFile::remove(bare.home.lst(QStringLiteral("help.jpg")));
    QVERIFY(bare.w->helpWindow()->ImgHelp->isHidden());
  }

  void aboutShowsTitleAndVersion() {
    Bench b;
    TAboutF* a = b.w->aboutBox();
    QCOMPARE(a->windowTitle(), QStringLiteral("关于"));
    QCOMPARE(a->LabTitle->text(), QStringLiteral("远程监控"));
    QCOMPARE(a->LabWhat->text(), QStringLiteral("调试监控软件"));
    QVERIFY(a->LabVersion->text().endsWith(QStringLiteral(KELVARA_VERSION)));
    QVERIFY(a->LabPhone->isHidden());
    QCOMPARE(a->size(), QSize(428, 188));
    a->show();
    screenshot(*a, "about-zh.png");
  }

  void englishWindowsScreenshots() {
    Bench b(true);
    b.home.copy(QStringLiteral(KELVARA_LST_SOURCE "/helpE.txt"), QStringLiteral("helpE.txt"));
    b.home.copy(QStringLiteral(KELVARA_LST_SOURCE "/help.jpg"), QStringLiteral("help.jpg"));
    b.select(1);
    TDevManageF* d = b.dialog();
    QCOMPARE(d->windowTitle(), QStringLiteral("Device Management"));
    QCOMPARE(d->BtnDebug->text(), QStringLiteral("Debug parameters"));
    d->show();
    screenshot(*d, "device-dialog-en.png");
    d->EdStation->setText(QStringLiteral("300"));
    QCOMPARE(answerBox([d] { d->DeleteClick(); }, QMessageBox::Ok, "device-illegal-input-en.png").text,
             QStringLiteral("Illegal input！"));
    d->EdStation->setText(QStringLiteral("1"));
    QCOMPARE(answerBox([d] { d->ModifyClick(); }, QMessageBox::No, "device-modify-question-en.png").text,
             QStringLiteral("Change the drive \"1号变频器 V7111\" (station 1)?\nThis takes effect at once: the device "
                            "tree, the polling and its panel follow the new settings."));
    d->hide();
    TLayoutF* l = b.w->layoutWindow();
    l->fillFields();
    QVERIFY(l->CbEnglish->isChecked());
    l->show();
    screenshot(*l, "layout-window-en.png");
    l->hide();
    b.w->helpWindow()->LoadFile(QStringLiteral("helpE.txt"));
    QVERIFY(!b.w->helpWindow()->MemoHelp->toPlainText().startsWith(QStringLiteral("not find")));
    b.w->helpWindow()->show();
    screenshot(*b.w->helpWindow(), "help-en.png");
    b.w->helpWindow()->hide();
    TAboutF* a = b.w->aboutBox();
    QCOMPARE(a->LabWhat->text(), QStringLiteral("Debugging monitoring software"));
    QCOMPARE(a->LabTitle->text(), QStringLiteral("Remote monitoring"));
    a->show();
    screenshot(*a, "about-en.png");
  }

  void qtTextsSpeakTheProgramsLanguage() {
    Bench b;
    QVERIFY2(UseQtLanguage(false), qPrintable(QtChineseTranslationFile()));
    const auto ask = [&b] {
      QMessageBox::question(b.w.get(), QString(), QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No);
    };
    QStringList zh = answerBox(ask, QMessageBox::No).buttons;
    zh.sort();
    QVERIFY2(zh.join(QLatin1Char(' ')).contains(QStringLiteral("是")) &&
                 zh.join(QLatin1Char(' ')).contains(QStringLiteral("否")),
             qPrintable(zh.join(QLatin1Char(' '))));
    // The device dialog's questions carry the program's caption.
    b.select(1);
    TDevManageF* d = b.dialog();
    const Box box = answerBox([d] { d->DeleteClick(); }, QMessageBox::No, "device-delete-question-zh.png");
    QCOMPARE(box.title, QStringLiteral("远程监控 -V" KELVARA_VERSION));
    QVERIFY(box.buttons.join(QLatin1Char(' ')).contains(QStringLiteral("是")));
    QVERIFY(UseQtLanguage(true));
    const QStringList en = answerBox(ask, QMessageBox::No).buttons;
    QVERIFY2(en.contains(QStringLiteral("&Yes")), qPrintable(en.join(QLatin1Char(' '))));
  }

  void draggedPanelsComeBackWhereTheyWerePut() {
    Bench b;
    const QPoint second = b.w->FindDevicePanel(b.w->deviceAt(1, 2))->pos();
    // The first run keeps every panel's place; a run that moves nothing
    // leaves the device list as it was.
    b.restart();
    QVERIFY(StoredPanelPlace(*b.devices().GetDeviceInd(2)));
    const QByteArray untouched = b.home.read(QStringLiteral("dJSON.dll"));
    b.restart();
    QCOMPARE(b.home.read(QStringLiteral("dJSON.dll")), untouched);

    TPanelEx* first = b.w->FindDevicePanel(b.w->deviceAt(1, 1));
    const QPoint start = first->pos();
    dragTitle(first, QPoint(60, 40));
    const QPoint dropped = first->pos();
    QCOMPARE(dropped, start + QPoint(60, 40));
    b.restart();
    QCOMPARE(b.w->FindDevicePanel(b.w->deviceAt(1, 1))->pos(), dropped);
    QCOMPARE(b.w->FindDevicePanel(b.w->deviceAt(1, 2))->pos(), second);  // not dragged: its usual place

    // Closed and opened again in the same run, it keeps the place too.
    TPanelEx* again = b.w->FindDevicePanel(b.w->deviceAt(1, 1));
    dragTitle(again, QPoint(-30, 10));
    const QPoint last = again->pos();
    QTest::mouseClick(again->But1, Qt::LeftButton);
    b.restart();
    QVERIFY(b.w->FindDevicePanel(b.w->deviceAt(1, 1)) == nullptr);  // closed at exit: not reopened
    b.w->ShowDevicePanel(b.devices().GetDeviceInd(1));
    QCOMPARE(b.w->FindDevicePanel(b.w->deviceAt(1, 1))->pos(), last);
  }

  // The user opens the panels in another order than the device list's (the
  // compressor first); the next start opens them in the list's order, and
  // each must still come back at its own place, not at the place of its turn.
  void panelsComeBackAtTheirOwnPlacesWhateverTheOrder() {
    Bench b;
    // A device list whose panels are all closed and never stood anywhere.
    b.w->close();
    b.w.reset();
    b.home.write(QStringLiteral("dJSON.dll"),
                 test::deviceList({{QStringLiteral("1号变频器 V7111"), test::record(1, 0x01, 0x9F, 0)},
                                   {QStringLiteral("2号水泵 MV411X"), test::record(2, 0x01, 0x9F, 1)},
                                   {QStringLiteral("3号空压机 RW911X"), test::record(3, 0x01, 0x9F, 2)}}));
    b.start();
    QVERIFY(b.w->panels.empty());
    std::map<int, QPoint> placed;
    for (int station : {3, 1, 2}) placed[station] = b.w->ShowDevicePanel(b.devices().GetDeviceInd(station))->pos();
    // One dragged as well, the others where they opened.
    dragTitle(b.w->FindDevicePanel(b.w->deviceAt(1, 1)), QPoint(40, 30));
    placed[1] = b.w->FindDevicePanel(b.w->deviceAt(1, 1))->pos();
    QCOMPARE(int(std::set<std::pair<int, int>>{
                 {placed[1].x(), placed[1].y()}, {placed[2].x(), placed[2].y()}, {placed[3].x(), placed[3].y()}}
                     .size()),
             3);
    for (int round = 0; round < 2; ++round) {
      b.restart();
      QCOMPARE(int(b.w->panels.size()), 3);
      for (const auto& [station, place] : placed)
        QCOMPARE(b.w->FindDevicePanel(b.w->deviceAt(1, station))->pos(), place);
    }
    test::screenshot(*b.w, "panels-back-at-their-places-zh.png");
  }
};

int runManageWindowsTests(int argc, char** argv) {
  ManageWindowsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "manage_windows_test.moc"
