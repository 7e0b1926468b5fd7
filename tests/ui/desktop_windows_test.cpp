// The desktop around the panels, as a technician uses it: labels with fixed
// texts and live drive values, the labels dialog, dragging in layout mode,
// the drives' animation images moving with their motors, the background,
// and the monitor-grid row editor, on the demo drives behind the in-process
// port. What the user set up comes back after a restart; a broken label
// file is said, never fatal.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/DeviceManagement.h"
#include "app/IniFile.h"
#include "app/ui/DevManage.h"
#include "app/ui/MainWindow.h"
#include "desktop/ui/AnimationImages.h"
#include "desktop/ui/DesktopLabels.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/LabelsDialog.h"
#include "desktop/ui/PanelEx.h"
#include "desktop/ui/RowEditor.h"
#include "device/DeviceClass.h"
#include "link/ValueFormat.h"
#include "sim/VirtualDrive.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::ModalAnswer;

namespace {

// Register addresses on the simulated drive. They are used both to preset the drive through
// sim().set and as the register a dynamic label reads. The labels dialog takes registers in
// decimal, so kRunFreq is typed there as 28672.
constexpr uint16_t kRunFreq = 0x7000;    // running frequency, 0.01 Hz (polled)
// Written as 10 by the tests, which in these 0.1 s units is a 1.0 s ramp, short enough for the
// polled waits.
constexpr uint16_t kAccelTime = 0xF011;  // P0.17, 0.1 s
constexpr uint16_t kDecelTime = 0xF012;  // P0.18, 0.1 s

// Two frames of 4 x 4 pixels, looping: the smallest animation there is.
const QByteArray kTinyGif = QByteArray::fromHex(
    "47494638396104000400f00000ff000000000021f904000a00000021ff0b4e45545343415045322e3003010000002c000000000400040000"
    "0204848f09050021f904000a0000002c0000000004000400800000ff0000000204848f0905003b");

// Builds one fixed-text entry of the label file, with every field a string as the file stores
// them. Color 255 comes out as QColor(255, 0, 0), so the low byte is red; Size 14 becomes the
// point size; Styl 1 makes it bold. `extra` is pasted raw after Styl, so it must begin with a
// comma.
QByteArray staticLabel(const char* text, int left, int top, const char* extra = "") {
  return QStringLiteral(
             R"({"name1":"%1","Addr":"65535","Left":"%2","Top":"%3","Color":"255","Size":"14","Styl":"1"%4})")
      .arg(QString::fromUtf8(text))
      .arg(left)
      .arg(top)
      .arg(QString::fromUtf8(extra))
      .toUtf8();
}

// The arguments fill the placeholders out of parameter order: Addr gets the register, dot the
// format and AddNo the station. For example, ("Hz 运行频率", 1, 2, kRunFreq, …) writes Addr "28672",
// dot "2" and AddNo "1". The tests show the name's first word as the unit after the value, as in
// "0.00 Hz".
QByteArray dynamicLabel(const char* name, int station, int format, int reg, int left, int top) {
  return QStringLiteral(R"({"name1":"%1","Addr":"%2","dot":"%3","AddNo":"%4","Left":"%5","Top":"%6",)"
                        R"("Color":"0","Size":"12","Styl":"0"})")
      .arg(QString::fromUtf8(name))
      .arg(reg)
      .arg(format)
      .arg(station)
      .arg(left)
      .arg(top)
      .toUtf8();
}

QByteArray labelFile(const QList<QByteArray>& labels) {
  // The file starts with a UTF-8 byte-order mark, and its labels are joined with commas inside
  // {"Devs":[…]}.
  return "\xEF\xBB\xBF{\"Devs\":[" + labels.join(',') + "]}";
}

// Changes bytes of a drive's settings record in the home's device list.
void patchRecord(Home& home, int station, const std::function<void(QByteArray&)>& change) {
  // The device list is read and its byte-order mark removed before parsing. The mark is put back
  // on write, so the file keeps the shape the program reads.
  QByteArray text = home.read(QStringLiteral("dJSON.dll"));
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  QJsonObject doc = QJsonDocument::fromJson(text).object();
  QJsonArray devs = doc.value(QStringLiteral("Devs")).toArray();
  for (qsizetype i = 0; i < devs.size(); ++i) {
    QJsonObject d = devs[i].toObject();
    // Each record's Data is a hex string of the settings bytes, and byte 0 is the station. Records
    // with no data are skipped. Every record of the station is changed, not just the first.
    QByteArray bytes = QByteArray::fromHex(d.value(QStringLiteral("Data")).toString().toLatin1());
    if (bytes.isEmpty() || bytes[0] != station) continue;
    change(bytes);
    // Written back as upper-case hex, replacing the record in the array, which is itself a copy
    // that must be reinserted.
    d.insert(QStringLiteral("Data"), QString::fromLatin1(bytes.toHex().toUpper()));
    devs[i] = d;
  }
  doc.insert(QStringLiteral("Devs"), devs);
  // The whole document is rewritten compactly with the mark in front.
  home.write(QStringLiteral("dJSON.dll"), "\xEF\xBB\xBF" + QJsonDocument(doc).toJson(QJsonDocument::Compact));
}

// Stores a 16-bit value low byte first: 700 (0x02BC) becomes 0xBC at `at` and 0x02 at `at` + 1.
void setWord(QByteArray& bytes, int at, int value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// The demo installation on a fast line; `prepare` changes its files first.
struct Bench {
  // The order matters. The language is switched first. The serial settings are then sped up, and
  // each replace only acts if the file holds exactly that text. Next the two small GIFs are
  // written as pictures 1 and 2. `prepare` runs last so it can overwrite any of these, and only
  // then does the program start and read the files.
  explicit Bench(const std::function<void(Home&)>& prepare = {}, bool english = false) : home(true) {
    if (english) test::makeEnglish(home);
    QByteArray ini = home.read(QStringLiteral("SysSet.dll"));
    ini.replace("BandRate=9600", "BandRate=115200").replace("TimeMs=80", "TimeMs=20");
    home.write(QStringLiteral("SysSet.dll"), ini);
    for (const char* name : {"animat1.gif", "animat2.gif"}) home.write(QLatin1String(name), kTinyGif);
    if (prepare) prepare(home);
    start();
  }
  void start() {
    // Each start opens the same home folder. The clock is attached before the window shows, and
    // the call returns only after waitForPanels.
    w = std::make_unique<TMainF>(home.folder());
    clock.attach(*w);
    w->show();
    test::waitForPanels(*w);
  }
  // Closes the program as the user does and starts it again.
  void restart() {
    // Closing the window as the user does comes before the reset. The restart tests show that
    // labels, places and grid rows survive it, so the old window is gone before a new one reads
    // the folder.
    w->close();
    w.reset();
    start();
  }
  AppSession& session() { return w->session(); }
  // Dereferences without a check, so it is only for stations that exist.
  TDeviceClass& drive(int station) { return *session().devices->GetDeviceInd(station); }
  sim::VirtualDrive& sim(int station) { return *test::simDrive(*w, static_cast<uint8_t>(station)); }
  TDisplayFr* panel(int station) {
    // Null when deviceAt(1, station) has no panel; otherwise the panel's display frame.
    TPanelEx* p = w->FindDevicePanel(w->deviceAt(1, station));
    return p ? p->DisplayFr1 : nullptr;
  }
  std::vector<TDesktopLabel*>& statics() { return w->Labels->statics; }
  std::vector<TDesktopLabel*>& dynamics() { return w->Labels->dynamics; }
  // Collects the name of every message the session holds, so a test can assert that a notice such
  // as "GetJSON=0" was raised.
  QStringList messageNames() {
    QStringList out;
    for (int i = 0; i < session().comm.messages.Count(); ++i) out << session().comm.messages.GetMessage(i)->sName;
    return out;
  }
  // Looks one level deep into each top-level menu and matches the action's text exactly. Returns
  // null when no entry has that text, which the tests use to check the language of the menus.
  QAction* menuEntry(const QString& text) {
    for (QAction* menu : w->menuBar()->actions())
      for (QAction* a : menu->menu()->actions())
        if (a->text() == text) return a;
    return nullptr;
  }

  Home home;
  std::unique_ptr<TMainF> w;
  test::UiClock clock;
};

// Runs `body` once the modal dialog `d` shows; closes it afterwards unless
// the body did. `open` opens it.
template <class Dialog>
void whileOpen(Dialog* d, const std::function<void()>& open, const std::function<void(Dialog*)>& body) {
  // The zero-delay timer is queued before `open` because opening a modal dialog blocks in its own
  // event loop. The timer then fires inside that loop, once the dialog is showing. Using `d` as
  // the context object drops the call if the dialog is destroyed.
  bool ran = false;
  QTimer::singleShot(0, d, [d, body, &ran] {
    ran = true;
    body(d);
    // A body that closed the dialog itself, for example by saving, is left alone; otherwise reject
    // ends the modal loop so `open` can return.
    if (d->isVisible()) d->reject();
  });
  open();
  // Fails with the dialog's class name when the body never ran, meaning the dialog never showed.
  QVERIFY2(ran, d->metaObject()->className());
}

// A press, one move and a release with the left button on `w`.
void drag(QWidget* w, QPoint by) {
  // The drag starts inside the widget at (3, 3). With `by` of {120, 50}, a label at (520, 330)
  // ends at (640, 380) when moving is allowed.
  const QPoint from(3, 3), to = from + by;
  QTest::mousePress(w, Qt::LeftButton, {}, from);
  // The move event is built by hand so it carries the held left button in its buttons, as a real
  // drag does.
  QMouseEvent move(QEvent::MouseMove, QPointF(to), w->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

// A double click on a cell of a panel's grid, as the mouse gives it.
void doubleClickCell(TDisplayFr* panel, int row, int column) {
  // Clicks the centre of the cell in viewport coordinates. The single click comes first, as a
  // mouse sends one before a double click.
  const QPoint at = panel->RGrid->visualItemRect(panel->RGrid->item(row, column)).center();
  QTest::mouseClick(panel->RGrid->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(panel->RGrid->viewport(), Qt::LeftButton, {}, at);
}

// Formats a raw register value with two decimals, the same way a format-2 label shows it, so the
// expected text is built from the simulated value.
QString hundredths(uint16_t v) {
  return FormatValue(v, 2);
}

// Title, register and format of a row of inf_Grid in the home's database.
QStringList gridRow(const Home& home, const QString& type, int id) {
  // The connection is named so it cannot clash with the program's own connection to the same file.
  QStringList out;
  const QString connection = QStringLiteral("desktop-test-check");
  {
    // The database object lives only in this block so it is destroyed before removeDatabase; Qt
    // warns when a connection is removed while still in use.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(home.lst(QStringLiteral("InverterD.jpg")));
    if (db.open()) {
      QSqlQuery q(db);
      q.prepare(QStringLiteral("SELECT Name,Ind,dot FROM inf_Grid WHERE sType=:t AND ID=:id"));
      q.bindValue(QStringLiteral(":t"), type);
      q.bindValue(QStringLiteral(":id"), id);
      // The result stays empty when the file does not open or no row matches.
      if (q.exec() && q.next())
        for (int c = 0; c < 3; ++c) out << q.value(c).toString();
    }
  }
  QSqlDatabase::removeDatabase(connection);
  return out;
}

}  // namespace

class DesktopWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  // Label file has one fixed text and three live labels: station 1's running frequency, a station
  // that does not exist, and station 2's register 1.
  void labelsShowTheDrivesValuesLiveAndSaySoWhenTheyStop() {
    Bench b([](Home& home) {
      home.write(QStringLiteral("DisplayLab.dll"),
                 labelFile({staticLabel("1号泵房", 520, 330), dynamicLabel("Hz 运行频率", 1, 2, kRunFreq, 520, 360),
                            dynamicLabel("Hz 无此设备", 9, 2, kRunFreq, 520, 390),
                            dynamicLabel("rpm 2号", 2, 0, 0x0001, 520, 420)}));
    });
    // The fixed text, whose Addr is 65535, is sorted into the static list, and the three with a
    // station into the dynamic one.
    QCOMPARE(int(b.statics().size()), 1);
    QCOMPARE(int(b.dynamics().size()), 3);
    TDesktopLabel* room = b.statics()[0];
    TDesktopLabel* running = b.dynamics()[0];
    TDesktopLabel* nobody = b.dynamics()[1];
    QCOMPARE(room->text(), QStringLiteral("1号泵房"));
    QVERIFY(room->font().bold());
    QCOMPARE(room->font().pointSize(), 14);
    // Color 255 read from the file shows as pure red.
    QCOMPARE(room->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(room->pos(), QPoint(520, 330));
    QCOMPARE(nobody->text(), QStringLiteral("-.- Hz"));  // no value until one is read
    // No drive has station 9: its label is grey from the start.
    QVERIFY(nobody->stale());
    QCOMPARE(nobody->palette().color(QPalette::WindowText), QColor(0x90, 0x90, 0x90));
    QCOMPARE(running->toolTip(), QStringLiteral("Hz 运行频率"));
    QVERIFY(running->isVisible());
    // Panels lie above the labels, the labels above the background.
    const QObjectList order = b.w->DetailPan->children();
    // Siblings paint in child order, so an earlier index lies below a later one.
    QVERIFY(order.indexOf(b.w->Img_BK) < order.indexOf(room));
    QVERIFY(order.indexOf(room) < order.indexOf(b.w->panels[0]));

    // The label follows the drive's running frequency up to the set one.
    b.sim(1).set(kAccelTime, 10);
    // At standstill the format-2 label reads zero with two decimals.
    CLOCK_COMPARE(b.clock, running->text(), QStringLiteral("0.00 Hz"), 10000);
    b.drive(1).Run();
    // Waits until the drive runs and its running frequency equals register 0x7001, so the value
    // the label shows has settled.
    CLOCK_VERIFY(b.clock, b.sim(1).value(kRunFreq) > 0 && b.sim(1).value(kRunFreq) == b.sim(1).value(0x7001), 10000);
    CLOCK_COMPARE(b.clock, running->text(), hundredths(b.sim(1).value(kRunFreq)) + QStringLiteral(" Hz"), 10000);
    QVERIFY(!running->stale());
    // The missing station still has no value after the others were read.
    QCOMPARE(nobody->text(), QStringLiteral("-.- Hz"));
    // Station 2's register 1 is its own, not station 1's.
    CLOCK_COMPARE(b.clock, b.dynamics()[2]->text(), QString::number(b.sim(2).value(0x0001)) + QStringLiteral(" rpm"),
                  10000);

    // A value that stops coming is greyed, and comes back with the line.
    test::simLine(*b.w)->faults.silent = true;
    CLOCK_VERIFY(b.clock, running->stale(), 10000);
    QCOMPARE(running->palette().color(QPalette::WindowText), QColor(0x90, 0x90, 0x90));
    QVERIFY(!room->stale());
    test::screenshot(*b.w, "desktop-labels-stale-zh.png");
    test::simLine(*b.w)->faults.silent = false;
    // Once answers come back the label leaves the grey state and returns to its file colour, 0 =
    // black.
    CLOCK_VERIFY(b.clock, !running->stale(), 10000);
    QCOMPARE(running->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    // Stops the drive so the next test does not begin with it running.
    b.drive(1).Stop();
  }

  // A drive deleted in the device dialog: its label keeps its last value,
  // greyed as a value that stopped coming, and stays grey.
  void theLabelOfADeletedDriveGreys() {
    // A single live label on station 2, which is then deleted through the device dialog.
    Bench b([](Home& home) {
      home.write(QStringLiteral("DisplayLab.dll"), labelFile({dynamicLabel("rpm 2号", 2, 0, 0x0001, 520, 420)}));
    });
    TDesktopLabel* label = b.dynamics()[0];
    // The label must first show a real value, so that `last` is something the deletion could have
    // cleared.
    CLOCK_VERIFY(b.clock, !label->stale() && label->text().endsWith(QStringLiteral(" rpm")), 10000);
    const QString last = label->text();
    TDevManageF* d = b.w->devManage();
    d->EdStation->setText(QStringLiteral("2"));
    {
      // The confirmation is answered Yes while the delete runs; the answer's scope ends right
      // after.
      ModalAnswer yes(QMessageBox::Yes);
      d->DeleteClick();
    }
    QVERIFY(!b.session().devices->GetDeviceInd(2));
    // Greying waits for the label refresh, hence the short timeout.
    CLOCK_VERIFY(b.clock, label->stale(), 3000);  // the next second's refresh
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x90, 0x90, 0x90));
    QCOMPARE(label->text(), last);
    // Another refresh later the label is still grey and still holds the last value.
    b.clock.step(1200);
    QVERIFY(label->stale());
  }

  void aBrokenLabelFileIsSaidAndTheProgramRuns_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("kept");
    // An empty file value means nothing is written, so the label file is absent.
    QTest::newRow("missing") << QByteArray() << QStringLiteral("GetJSON=0") << 0;
    QTest::newRow("not JSON") << QByteArray("{\"Devs\":[{\"name1\":") << QStringLiteral("GetJSON=0") << 0;
    // The second entry lacks AddNo, its station. Reading stops there: the first label is kept and
    // the third, "never read", is not.
    QTest::newRow("second lacks its station")
        << labelFile(
               {staticLabel("ok", 1, 1),
                R"({"name1":"Hz x","Addr":"1","dot":"2","Left":"1","Top":"1","Color":"0","Size":"12","Styl":"0"})",
                staticLabel("never read", 1, 1)})
        << QStringLiteral("GetJSON=1") << 1;
  }
  // Whatever the file, the window must start, say what went wrong through a message and keep
  // polling.
  void aBrokenLabelFileIsSaidAndTheProgramRuns() {
    QFETCH(QByteArray, file);
    QFETCH(QString, source);
    QFETCH(int, kept);
    Bench b([&](Home& home) {
      if (!file.isEmpty()) home.write(QStringLiteral("DisplayLab.dll"), file);
    });
    // Counts labels of both kinds together against the row's `kept`.
    QCOMPARE(int(b.statics().size() + b.dynamics().size()), kept);
    // On failure, prints every message name so the unexpected one can be seen.
    QVERIFY2(b.messageNames().contains(source), qPrintable(b.messageNames().join(QLatin1Char(','))));
    // The banner says it; the drives are polled as ever.
    CLOCK_VERIFY(b.clock, b.w->Panel3->isVisible(), 10000);
    // The drive's status bar still fills in, so polling runs despite the label file.
    CLOCK_COMPARE(b.clock, b.panel(1)->SBar[1]->text(), QStringLiteral("停机"), 10000);
    // A file nobody changed is not written at close.
    const QByteArray before = b.home.read(QStringLiteral("DisplayLab.dll"));
    b.w->close();
    QCOMPARE(b.home.read(QStringLiteral("DisplayLab.dll")), before);
  }

  // Covers the labels dialog from the menu: refused input, add, update and delete, then the same
  // labels after a restart.
  void theLabelsDialogAddsUpdatesAndDeletesAndTheLabelsStay() {
    Bench b;
    QAction* entry = b.menuEntry(QStringLiteral("桌面数据显示"));
    QVERIFY(entry);
    // The dialog object exists before it is opened, so whileOpen can queue its body on it.
    TLabelsF* d = b.w->Labels->dialog();
    QPointer<TDesktopLabel> deleted;
    whileOpen<TLabelsF>(
        d, [&] { entry->trigger(); },
        [&](TLabelsF* d) {
          QCOMPARE(d->windowTitle(), QStringLiteral("桌面监视数据显示管理"));
          QVERIFY(d->RB_d->isChecked());
          // Defaults a new label starts from: left 200, top 120, size 12, station 1.
          QCOMPARE(d->Ed_Left->text(), QStringLiteral("200"));
          QCOMPARE(d->Ed_Top->text(), QStringLiteral("120"));
          QCOMPARE(d->Ed_Size->text(), QStringLiteral("12"));
          QCOMPARE(d->Ed_Addr->text(), QStringLiteral("1"));
          QVERIFY(!d->CheckBox1->isChecked());
          // One line: no line box, the dialog as it always was.
          QVERIFY(d->CbLine->isHidden() && d->LabLine->isHidden());

          // Refusals: nothing is added or changed.
          const std::pair<QLineEdit*, const char*> bad[] = {
              {d->Ed_Name, ""}, {d->Ed_Left, "12a"}, {d->Ed_Size, "0"}, {d->Ed_CMDA, "0x7000"}, {d->Ed_Addr, "300"}};
          // All fields are reset to valid values on each pass, so each refusal comes from its own
          // field only.
          for (auto [field, text] : bad) {
            d->Ed_Name->setText(QStringLiteral("Hz 运行频率"));
            d->Ed_Left->setText(QStringLiteral("300"));
            d->Ed_Size->setText(QStringLiteral("12"));
            d->Ed_CMDA->setText(QStringLiteral("28672"));
            d->Ed_Addr->setText(QStringLiteral("1"));
            field->setText(QString::fromUtf8(text));
            ModalAnswer ok(QMessageBox::Ok);
            QTest::mouseClick(d->Button1, Qt::LeftButton);
            QCOMPARE(ok.text, QStringLiteral("输入不合法！"));
          }
          // The last bad pair left the station at 300; it is reset so the adds below are valid.
          d->Ed_Addr->setText(QStringLiteral("1"));
          {
            ModalAnswer ok(QMessageBox::Ok);
            // Update with no label chosen.
            QTest::mouseClick(d->Button3, Qt::LeftButton);
            QCOMPARE(ok.text, QStringLiteral("no find the label"));
          }
          {
            ModalAnswer ok(QMessageBox::Ok);
            // Delete with no label chosen.
            QTest::mouseClick(d->Button2, Qt::LeftButton);
            QCOMPARE(ok.text, QStringLiteral("Please select the displayed label"));
          }
          {
            // Answering No to the add question cancels it.
            ModalAnswer no(QMessageBox::No);
            QTest::mouseClick(d->Button1, Qt::LeftButton);
            QCOMPARE(no.text, QStringLiteral("确定要将当前的信息加入一个新的数据显示框吗？"));
          }
          // After all the refusals and the No, no label exists and the labels settings group is
          // still unchanged.
          QVERIFY(b.dynamics().empty());
          QVERIFY(!(b.session().SettingsChanged & SettingsGroup::Labels));

          // A dynamic label: station 1's running frequency.
          d->Ed_Dot->setText(QStringLiteral("2"));
          // 0x0000C0 comes out as QColor(0xC0, 0, 0): the low byte is red, as in the label file.
          d->setColour(0x0000C0);
          d->CB_Style->setCurrentIndex(kStyleBold);
          {
            ModalAnswer yes(QMessageBox::Yes);
            QTest::mouseClick(d->Button1, Qt::LeftButton);
            QVERIFY(yes.answered);
          }
          QCOMPARE(int(b.dynamics().size()), 1);
          QCOMPARE(d->ListBox1->count(), 1);
          QCOMPARE(d->ListBox1->item(0)->text(), QStringLiteral("Hz 运行频率"));
          TDesktopLabel* added = b.dynamics()[0];
          // Left 300 comes from the last reset in the loop, top 120 from the default.
          QCOMPARE(added->pos(), QPoint(300, 120));
          QVERIFY(added->font().bold());
          QCOMPARE(added->palette().color(QPalette::WindowText), QColor(0xC0, 0, 0));
          QVERIFY(added->text().endsWith(QStringLiteral(" Hz")));

          // A fixed text: the register field empty makes it static, even here.
          d->Ed_Name->setText(QStringLiteral("1号泵房"));
          d->Ed_CMDA->clear();
          d->Ed_Top->setText(QStringLiteral("60"));
          d->CB_Style->setCurrentIndex(kStyleNormal);
          {
            ModalAnswer yes(QMessageBox::Yes);
            QTest::mouseClick(d->Button1, Qt::LeftButton);
          }
          QCOMPARE(int(b.dynamics().size()), 2);
          QCOMPARE(b.dynamics()[1]->text(), QStringLiteral("1号泵房"));
          QVERIFY(!b.dynamics()[1]->font().bold());
          // Its tag makes it a fixed text: it is never refreshed.
          b.clock.step(300);
          QCOMPARE(b.dynamics()[1]->text(), QStringLiteral("1号泵房"));
          test::screenshot(*d, "labels-dialog-zh.png");

          // Choosing a line fills the fields; Update changes that label.
          d->ListBox1->setCurrentRow(0);
          QCOMPARE(d->Lab6, added);
          QCOMPARE(d->Ed_CMDA->text(), QStringLiteral("28672"));
          QCOMPARE(d->CB_Style->currentIndex(), int(kStyleBold));
          d->Ed_Name->setText(QStringLiteral("A 输出电流"));
          // 28676 is 0x7004, the register the screenshot setup labels as the output current.
          d->Ed_CMDA->setText(QStringLiteral("28676"));
          d->Ed_Left->setText(QStringLiteral("500"));
          {
            ModalAnswer ok(QMessageBox::Ok);
            QTest::mouseClick(d->Button3, Qt::LeftButton);
            QCOMPARE(ok.text, QStringLiteral("Modified successfully"));
          }
          QCOMPARE(added->pos(), QPoint(500, 120));
          QCOMPARE(d->ListBox1->item(0)->text(), QStringLiteral("A 输出电流"));
          // Waits until the renamed label shows a value with its new unit A rather than the "-.-"
          // placeholder.
          CLOCK_VERIFY(b.clock, added->text().endsWith(QStringLiteral(" A")) && !added->text().startsWith('-'), 10000);

          // Delete asks, then the label goes from the list and the desktop.
          d->ListBox1->setCurrentRow(1);
          deleted = b.dynamics()[1];
          {
            ModalAnswer yes(QMessageBox::Yes);
            QTest::mouseClick(d->Button2, Qt::LeftButton);
            QCOMPARE(yes.text, QStringLiteral("确实要删除这个设备吗？"));
          }
          QCOMPARE(int(b.dynamics().size()), 1);
          QCOMPARE(d->Lab6, nullptr);
          QCOMPARE(d->ListBox1->count(), 1);
          // Hidden right away; the QPointer check after the dialog closes sees it destroyed.
          QVERIFY(deleted->isHidden());  // off the desktop at once, destroyed soon after

          // The static list is empty; a text added there is static.
          QTest::mouseClick(d->RB_s, Qt::LeftButton);
          QVERIFY(!d->Ed_CMDA->isEnabled());
          QCOMPARE(d->ListBox1->count(), 0);
          d->Ed_Name->setText(QStringLiteral("Kelvara"));
          {
            ModalAnswer yes(QMessageBox::Yes);
            QTest::mouseClick(d->Button1, Qt::LeftButton);
          }
          QCOMPARE(int(b.statics().size()), 1);
        });
    // The deleted label must be gone within a few seconds of clock time.
    CLOCK_VERIFY(b.clock, deleted.isNull(), 5000);
    QVERIFY(b.session().SettingsChanged & SettingsGroup::Labels);

    // After a restart: the same labels, the static one in the static list.
    b.restart();
    QCOMPARE(int(b.statics().size()), 1);
    QCOMPARE(int(b.dynamics().size()), 1);
    QCOMPARE(b.statics()[0]->text(), QStringLiteral("Kelvara"));
    const LabelRecord r = b.dynamics()[0]->record();
    QCOMPARE(r.name, QStringLiteral("A 输出电流"));
    QCOMPARE(r.reg(), uint16_t(28676));
    // Format 2 and station 1 are the dialog values kept through Update; left 500 is from Update,
    // top 120 from the first add.
    QCOMPARE(r.format(), uint8_t(2));
    QCOMPARE(r.station(), uint8_t(1));
    QCOMPARE(QPoint(r.left, r.top), QPoint(500, 120));
    QCOMPARE(r.color, 0x0000C0);
    QVERIFY(r.bold);
  }

  // Starts with one static and one live label, outside layout mode.
  void labelsMoveOnlyInLayoutModeAndStayWhereTheyWereDropped() {
    Bench b([](Home& home) {
      home.write(QStringLiteral("DisplayLab.dll"),
                 labelFile({staticLabel("泵房", 520, 330), dynamicLabel("Hz 运行频率", 1, 2, kRunFreq, 520, 360)}));
    });
    TDesktopLabel* room = b.statics()[0];
    // Outside layout mode a drag neither moves the label nor marks the labels settings as changed.
    drag(room, {120, 50});
    QCOMPARE(room->pos(), QPoint(520, 330));
    QVERIFY(!(b.session().SettingsChanged & SettingsGroup::Labels));
    // Outside layout mode a double click opens nothing.
    QTest::mouseDClick(room, Qt::LeftButton);
    QVERIFY(!b.w->Labels->dialog()->isVisible());

    // The dialog's box switches layout mode.
    whileOpen<TLabelsF>(
        b.w->Labels->dialog(), [&] { b.w->Labels->showDialog(); },
        [](TLabelsF* d) { QTest::mouseClick(d->CheckBox1, Qt::LeftButton); });
    QVERIFY(b.w->UpdateLayout);
    drag(room, {120, 50});
    // 520 + 120 and 330 + 50: the label follows the drag and the change is flagged for saving.
    QCOMPARE(room->pos(), QPoint(640, 380));
    QVERIFY(b.session().SettingsChanged & SettingsGroup::Labels);

    // A double click opens the dialog on that label and its list.
    TDesktopLabel* running = b.dynamics()[0];
    // Double-clicking a live label opens the dialog with the live list chosen and that label
    // selected.
    whileOpen<TLabelsF>(
        b.w->Labels->dialog(), [&] { QTest::mouseDClick(running, Qt::LeftButton); },
        [&](TLabelsF* d) {
          QCOMPARE(d->Lab6, running);
          QVERIFY(d->RB_d->isChecked());
          QCOMPARE(d->ListBox1->currentRow(), 0);
          QCOMPARE(d->Ed_Name->text(), QStringLiteral("Hz 运行频率"));
          QCOMPARE(d->Ed_CMDA->text(), QString::number(kRunFreq));
          // The checkbox mirrors layout mode being on.
          QVERIFY(d->CheckBox1->isChecked());
        });
    whileOpen<TLabelsF>(
        b.w->Labels->dialog(), [&] { QTest::mouseDClick(room, Qt::LeftButton); },
        [&](TLabelsF* d) {
          // A static label opens the static list, with an empty, disabled register field.
          QCOMPARE(d->Lab6, room);
          QVERIFY(d->RB_s->isChecked());
          QCOMPARE(d->Ed_Name->text(), QStringLiteral("泵房"));
          QCOMPARE(d->Ed_CMDA->text(), QString());
          QVERIFY(!d->Ed_CMDA->isEnabled());
        });

    b.restart();
    // The dropped place was saved, but layout mode starts off again.
    QVERIFY(!b.w->UpdateLayout);  // off at each start
    QCOMPARE(b.statics()[0]->pos(), QPoint(640, 380));

    // Deleting the label whose double click opened the dialog.
    b.w->setLayoutMode(true);
    // Guarded because the delete below destroys the label while the pointer is still held.
    const QPointer<TDesktopLabel> moved = b.statics()[0];
    whileOpen<TLabelsF>(
        b.w->Labels->dialog(), [&] { QTest::mouseDClick(moved, Qt::LeftButton); },
        [](TLabelsF* d) {
          ModalAnswer yes(QMessageBox::Yes);
          QTest::mouseClick(d->Button2, Qt::LeftButton);
          QVERIFY(yes.answered);
        });
    // The list drops it at once; the object goes within the wait below.
    QVERIFY(b.statics().empty());
    CLOCK_VERIFY(b.clock, moved.isNull(), 5000);
  }

  void animationsMoveWithTheirDrivesMotor() {
    Bench b([](Home& home) {
      // The animation byte picks the picture number. Picture 1 was written by the bench.
      patchRecord(home, 1, [](QByteArray& r) { r[kAnimationByte] = 1; });
      // No animat6.gif exists, so station 2 gets no image and a message naming the missing file.
      patchRecord(home, 2, [](QByteArray& r) { r[kAnimationByte] = 6; });  // there is no sixth picture
      patchRecord(home, 3, [](QByteArray& r) {
        r[kAnimationByte] = 2;
        setWord(r, kAnimationLeftWord, 700);
        // For station 3 the left is set to 700, the top to 1 and the width to 60. The place below,
        // QRect(700, 460, 60, 105), keeps the default top 460 and height 105.
        setWord(r, kAnimationTopWord, 1);  // the default top
        setWord(r, kAnimationWidthWord, 60);
      });
    });
    TAnimationImages* images = b.w->Animations;
    QLabel* fan = images->image(b.drive(1));
    QVERIFY(fan && fan->isVisible());
    // Drive 1's default place is a 105 x 105 square at (120, 460), and the movie is scaled to fill
    // it.
    QCOMPARE(fan->geometry(), QRect(120, 460, 105, 105));
    QCOMPARE(fan->movie()->scaledSize(), QSize(105, 105));
    QCOMPARE(images->image(b.drive(2)), nullptr);
    QVERIFY(b.messageNames().contains(QStringLiteral("Lst/animat6.gif")));
    QCOMPARE(images->place(b.drive(3)), QRect(700, 460, 60, 105));
    // Above the background, under the panels.
    const QObjectList order = b.w->DetailPan->children();
    QVERIFY(order.indexOf(b.w->Img_BK) < order.indexOf(fan));
    QVERIFY(order.indexOf(fan) < order.indexOf(b.w->panels[0]));

    // Short ramps both ways keep the run and stop waits within the timeouts.
    b.sim(1).set(kAccelTime, 10);
    b.sim(1).set(kDecelTime, 10);
    CLOCK_COMPARE(b.clock, b.panel(1)->SBar[1]->text(), QStringLiteral("停机"), 10000);
    // The image only moves once the drive runs.
    QVERIFY(!images->moving(b.drive(1)));
    QTest::mouseClick(b.panel(1)->Button1, Qt::LeftButton);  // 正转
    CLOCK_VERIFY(b.clock, images->moving(b.drive(1)), 10000);
    // While moving, the movie plays at speed 200.
    QCOMPARE(fan->movie()->speed(), 200);
    // Drive 3's image stays still because only drive 1 runs.
    QVERIFY(!images->moving(b.drive(3)));
    const int frame = fan->movie()->currentFrameNumber();
    // The movie's frames follow Qt's own timer, in real time.
    QTRY_VERIFY_WITH_TIMEOUT(fan->movie()->currentFrameNumber() != frame, 10000);
    QTest::mouseClick(b.panel(1)->Button2, Qt::LeftButton);  // 停止
    // The image stops only after the frequency reaches zero; both are waited for in turn.
    CLOCK_VERIFY(b.clock, b.sim(1).value(kRunFreq) == 0, 10000);
    CLOCK_VERIFY(b.clock, !images->moving(b.drive(1)), 10000);

    // A drive that stops answering stands still.
    QTest::mouseClick(b.panel(1)->Button1, Qt::LeftButton);
    CLOCK_VERIFY(b.clock, images->moving(b.drive(1)), 10000);
    // Without answers from the drive its image stands still, and it moves again when answers
    // return.
    test::simLine(*b.w)->faults.silent = true;
    CLOCK_VERIFY(b.clock, !images->moving(b.drive(1)), 10000);
    test::simLine(*b.w)->faults.silent = false;
    CLOCK_VERIFY(b.clock, images->moving(b.drive(1)), 10000);
    // Stops drive 1 so it is not left running.
    b.drive(1).Stop();
  }

  void animationImagesInLayoutModeOpenTheDeviceDialogAndKeepTheirPlace() {
    // Station 2 shows picture 2 at its default place.
    Bench b([](Home& home) { patchRecord(home, 2, [](QByteArray& r) { r[kAnimationByte] = 2; }); });
    QLabel* pump = b.w->Animations->image(b.drive(2));
    QVERIFY(pump);
    // Drive 2's default place is (245, 460), beside drive 1's (120, 460).
    QCOMPARE(pump->pos(), QPoint(245, 460));
    TDevManageF* dialog = b.w->devManage();
    // Outside layout mode: no dialog, no move.
    QTest::mouseDClick(pump, Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    // Outside layout mode a double click opens no dialog and a drag leaves the image where it is.
    drag(pump, {100, -100});
    QCOMPARE(pump->pos(), QPoint(245, 460));

    b.w->setLayoutMode(true);
    drag(pump, {100, -100});
    // 245 + 100 and 460 − 100. Moving an image sets the same Labels settings flag as moving a
    // label.
    QCOMPARE(pump->pos(), QPoint(345, 360));
    QVERIFY(b.session().SettingsChanged & SettingsGroup::Labels);
    bool shown = false;
    whileOpen<TDevManageF>(
        dialog, [&] { QTest::mouseDClick(pump, Qt::LeftButton); },
        [&](TDevManageF* d) {
          shown = true;
          // The dialog opens on drive 2 and shows the dropped place and the default width 105.
          QCOMPARE(d->dialogDevice(), &b.drive(2));
          QCOMPARE(d->EdLeft->text(), QStringLiteral("345"));
          QCOMPARE(d->EdTop->text(), QStringLiteral("360"));
          QCOMPARE(d->EdWidth->text(), QStringLiteral("105"));
        });
    QVERIFY(shown);
    // Opening through the image also makes drive 2 the current device.
    QCOMPARE(b.w->currentDevice(), &b.drive(2));

    // The dropped place comes back after a restart.
    b.restart();
    // The dropped place and the default 105 size are restored from the saved record.
    QCOMPARE(b.w->Animations->place(b.drive(2)), QRect(345, 360, 105, 105));

    // The drive deleted from the dialog its own image opened: the image goes.
    b.w->setLayoutMode(true);
    // Guarded because deleting the drive destroys its image while the dialog is still open.
    const QPointer<QLabel> image = b.w->Animations->image(b.drive(2));
    whileOpen<TDevManageF>(
        b.w->devManage(), [&] { QTest::mouseDClick(image, Qt::LeftButton); },
        [](TDevManageF* d) {
          // The dialog is filled with the image's station, so DeleteClick deletes that drive.
          QCOMPARE(d->EdStation->text(), QStringLiteral("2"));
          ModalAnswer yes(QMessageBox::Yes);
          d->DeleteClick();
          QVERIFY(yes.answered);
        });
    // The drive is gone from the device list, and its image is destroyed soon after.
    QVERIFY(!b.session().devices->GetDeviceInd(2));
    CLOCK_VERIFY(b.clock, image.isNull(), 5000);
  }

  void theDeviceDialogChangesAnImageAtOnce() {
    Bench b([](Home& home) { patchRecord(home, 1, [](QByteArray& r) { r[kAnimationByte] = 1; }); });
    TAnimationImages* images = b.w->Animations;
    TDeviceClass& d = b.drive(1);
    // Changes made as the device dialog makes them take effect on placeAnimation, without a
    // restart.
    d.setAnimationNumber(2);
    d.setAnimationBox({600, 0, 50, 0});
    b.w->placeAnimation(d);
    // From the box {600, 0, 50, 0} the left 600 is kept, and the top comes out at the default 460.
    // The image is 105 wide and 50 high, and the movie is scaled to that size.
    QCOMPARE(images->place(d), QRect(600, 460, 105, 50));
    QCOMPARE(images->image(d)->movie()->scaledSize(), QSize(105, 50));
    // Picture 0 removes the image; setting picture 1 again creates a new one.
    d.setAnimationNumber(0);
    b.w->placeAnimation(d);
    QCOMPARE(images->image(d), nullptr);
    d.setAnimationNumber(1);
    b.w->placeAnimation(d);
    QVERIFY(images->image(d));
    // A deleted drive takes its image with it.
    const QPointer<QLabel> image = images->image(d);
    // forgetDevice drops the image from the map at once and hides it before it is destroyed.
    b.w->forgetDevice(&d);
    QCOMPARE(images->image(d), nullptr);
    QVERIFY(image->isHidden());
    CLOCK_VERIFY(b.clock, image.isNull(), 5000);
  }

  // Each row sets the background file name and colour, then gives the expected picture visibility
  // and desktop colour.
  void backgroundPictureOrColour_data() {
    QTest::addColumn<QString>("background");
    QTest::addColumn<int>("colorBG");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QColor>("desktop");
    const QColor silver(0xC0, 0xC0, 0xC0);
    // colorBG 0x0000FF shows as red, the low byte being red. A colour of 0 leaves the default
    // silver.
    QTest::newRow("a colour") << QString() << 0x0000FF << false << QColor(255, 0, 0);
    QTest::newRow("colour 0 leaves silver") << QString() << 0 << false << silver;
    // With a picture that loads, the picture is shown and the desktop colour stays silver.
    QTest::newRow("a picture") << QStringLiteral("bk.png") << 0x0000FF << true << silver;
    // A missing picture shows nothing and does not bring the colour back.
    QTest::newRow("a picture that is missing") << QStringLiteral("gone.jpg") << 0x0000FF << false << silver;
  }
  void backgroundPictureOrColour() {
    QFETCH(QString, background);
    QFETCH(int, colorBG);
    QFETCH(bool, picture);
    QFETCH(QColor, desktop);
    Bench b([&](Home& home) {
      // bk.png is written in every row; only rows that name it use it.
      QImage img(40, 30, QImage::Format_RGB32);
      img.fill(Qt::darkCyan);
      img.save(home.lst(QStringLiteral("bk.png")), "PNG");
      QByteArray ini = home.read(QStringLiteral("SysSet.dll"));
      // Each replace only acts if the settings file holds exactly that text: Background with an
      // empty value, and the white colorBG.
      ini.replace("Background=", "Background=" + background.toUtf8());
      ini.replace("colorBG=16777215", "colorBG=" + QByteArray::number(colorBG));
      home.write(QStringLiteral("SysSet.dll"), ini);
    });
    QCOMPARE(b.w->Img_BK->isVisible(), picture);
    // A loaded picture covers the whole desktop panel.
    if (picture) QCOMPARE(b.w->Img_BK->geometry(), b.w->DetailPan->rect());
    QCOMPARE(b.w->DetailPan->palette().color(QPalette::Window), desktop);
    // A picture that does not load is forgotten in the settings at once.
    IniFile ini(b.home.lst(QStringLiteral("SysSet.dll")));
    QVERIFY(ini.load());
    QCOMPARE(ini.readString(QStringLiteral("SYS"), QStringLiteral("Background"), QStringLiteral("?")),
             background == QStringLiteral("gone.jpg") ? QString() : background);
    // A colour chosen in the layout window shows at the next showing.
    b.session().settings.colorBG = 0x00FF00;
    b.w->hide();
    b.w->show();
    test::waitForPanels(*b.w);
    QCOMPARE(b.w->DetailPan->palette().color(QPalette::Window), QColor(0, 255, 0));
  }

  // Edits a row of the monitor grid, checks the grid table in the database, the panel and its
  // value after a restart.
  void aGridRowChangedInTheEditorShowsOnThePanel() {
    Bench b;
    TDisplayFr* panel = b.panel(1);
    CLOCK_COMPARE(b.clock, panel->SBar[1]->text(), QStringLiteral("停机"), 10000);
    // Row 1, column 2 holds the title before the edit.
    QCOMPARE(panel->RGrid->item(1, 2)->text(), QStringLiteral("输出电压(V)"));
    // Without "Set monitor grid" a double click edits nothing.
    doubleClickCell(panel, 1, 3);
    QVERIFY(!b.w->findChild<TDisplayParaF*>());

    b.w->MonitorGridEdit = true;
    // The editor is fetched first so whileOpen can queue its body on it.
    TDisplayParaF* editor = TDisplayParaF::of(*b.w);
    whileOpen<TDisplayParaF>(
        editor, [&] { doubleClickCell(panel, 1, 3); },
        [&](TDisplayParaF* e) {
          QCOMPARE(e->windowTitle(), QStringLiteral("修改参数"));
          QCOMPARE(e->invType, QStringLiteral("V7111"));
          QCOMPARE(e->Edit1->text(), QStringLiteral("输出电压(V)"));
          // 28675 is 0x7003; format 0 means no decimals.
          QCOMPARE(e->Ed_addr->text(), QStringLiteral("28675"));
          QCOMPARE(e->Ed_dot->text(), QStringLiteral("0"));
          test::screenshot(*e, "row-editor-zh.png");
          // A register that is not a number saves nothing.
          e->Ed_addr->setText(QStringLiteral("7002h"));
          QTest::mouseClick(e->Button1, Qt::LeftButton);
          QVERIFY(e->isVisible());
          QCOMPARE(e->lastProblem(), QString());
          // Name with spaces, register 28674 (0x7002) and one decimal; Return in the register
          // field saves and closes.
          e->Edit1->setText(QStringLiteral(" 母线电压(V) "));
          e->Ed_addr->setText(QStringLiteral("28674"));
          e->Ed_dot->setText(QStringLiteral("1"));
          QTest::keyClick(e->Ed_addr, Qt::Key_Return);
          QVERIFY(!e->isVisible());
        });
    // The item with ID 4 of the type holds it, as typed; the panel shows it.
    QCOMPARE(gridRow(b.home, QStringLiteral("V7111"), 4),
             (QStringList{QStringLiteral(" 母线电压(V) "), QStringLiteral("28674"), QStringLiteral("1")}));
    // The ID 3 row still holds 28676, so the save changed only its own row.
    QCOMPARE(gridRow(b.home, QStringLiteral("V7111"), 3).value(1), QStringLiteral("28676"));
    // The panel shows the title trimmed.
    QCOMPARE(panel->RGrid->item(1, 2)->text(), QStringLiteral("母线电压(V)"));
    // The value is read from the new register with one decimal, so it contains a point.
    CLOCK_COMPARE(b.clock, panel->RGrid->item(1, 3)->text(), FormatValue(b.sim(1).value(0x7002), 1), 10000);
    QVERIFY(panel->RGrid->item(1, 3)->text().contains(QLatin1Char('.')));
    // Every panel of the type reads it at its next start.
    b.restart();
    QCOMPARE(b.panel(1)->RGrid->item(1, 2)->text(), QStringLiteral("母线电压(V)"));
  }

  void desktopScreenshots_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("zh") << false;
    QTest::newRow("en") << true;
  }
  void desktopScreenshots() {
    QFETCH(bool, english);
    Bench b(
        [](Home& home) {
          // The installation's own pictures where they are made already.
          for (int n = 1; n <= 3; ++n) {
            // The picture shipped with the sources is copied over the tiny GIF when it exists, so
            // each picture is present either way.
            const QString shipped = QStringLiteral(KELVARA_LST_SOURCE "/animat%1.gif").arg(n);
            home.write(QStringLiteral("animat%1.gif").arg(n), kTinyGif);
            if (QFile::exists(shipped)) home.copy(shipped, QStringLiteral("animat%1.gif").arg(n));
          }
          for (int station = 1; station <= 3; ++station)
            patchRecord(home, station, [station](QByteArray& r) {
              r[kAnimationByte] = static_cast<char>(station);
              setWord(r, kAnimationLeftWord, 700 + 130 * (station - 1));
              setWord(r, kAnimationTopWord, 470);
            });
          // Labels sit left of the pictures: one fixed text, then station 1's frequency and
          // current and station 3's register 0.
          home.write(QStringLiteral("DisplayLab.dll"),
                     labelFile({staticLabel("1号泵房  Pump house 1", 700, 330),
                                dynamicLabel("Hz 运行频率 running", 1, 2, kRunFreq, 700, 370),
                                dynamicLabel("A 输出电流 current", 1, 2, 0x7004, 700, 400),
                                dynamicLabel("MPa 压力 pressure", 3, 2, 0x0000, 700, 430)}));
        },
        english);
    b.sim(1).set(kAccelTime, 10);
    b.drive(1).Run();
    CLOCK_VERIFY(b.clock, b.w->Animations->moving(b.drive(1)), 10000);
    // The third live label, station 3's, must show a value before the picture is taken.
    CLOCK_VERIFY(b.clock, !b.dynamics()[2]->text().startsWith(QLatin1Char('-')), 10000);
    // One more refresh passes so every label and picture has settled.
    b.clock.step(1200);
    test::screenshot(*b.w, english ? "desktop-en.png" : "desktop-zh.png");
    // Stops the drive after the screenshot.
    b.drive(1).Stop();
  }

  // With the English setup, checks the menu entry, the labels dialog's texts and its refusal
  // message, and the grid editor's title.
  void englishWindowsAndScreenshots() {
    Bench b(
        [](Home& home) {
          patchRecord(home, 1, [](QByteArray& r) { r[kAnimationByte] = 1; });
          home.write(QStringLiteral("DisplayLab.dll"),
                     labelFile({staticLabel("Pump house 1", 520, 330),
                                dynamicLabel("Hz running frequency", 1, 2, kRunFreq, 520, 360)}));
        },
        true);
    QVERIFY(b.menuEntry(QStringLiteral("Desktop Data Display")));
    // With the drive standing still, the English label shows the same zero value.
    CLOCK_VERIFY(b.clock, b.dynamics()[0]->text() == QStringLiteral("0.00 Hz"), 10000);
    whileOpen<TLabelsF>(
        b.w->Labels->dialog(), [&] { b.menuEntry(QStringLiteral("Desktop Data Display"))->trigger(); },
        [](TLabelsF* d) {
          QCOMPARE(d->windowTitle(), QStringLiteral("Desktop Label of inverter display management"));
          QCOMPARE(d->RB_d->text(), QStringLiteral("var label"));
          QCOMPARE(d->RB_s->text(), QStringLiteral("label"));
          QCOMPARE(d->Button1->text(), QStringLiteral("Add"));
          QCOMPARE(d->Button2->text(), QStringLiteral("Delete"));
          QCOMPARE(d->Button3->text(), QStringLiteral("Update"));
          QCOMPARE(d->CheckBox1->text(), QStringLiteral("move location"));
          QCOMPARE(d->But_Color->text(), QStringLiteral("font color"));
          d->ListBox1->setCurrentRow(0);
          test::screenshot(*d, "labels-dialog-en.png");
          ModalAnswer ok(QMessageBox::Ok);
          // An empty name is refused with the English message.
          d->Ed_Name->clear();
          QTest::mouseClick(d->Button1, Qt::LeftButton);
          QCOMPARE(ok.text, QStringLiteral("Illegal input!"));
        });
    b.w->MonitorGridEdit = true;
    TDisplayFr* panel = b.panel(1);
    // Waits until the panel's status text appears before double-clicking its grid.
    CLOCK_VERIFY(b.clock, !panel->SBar[1]->text().isEmpty(), 10000);
    whileOpen<TDisplayParaF>(
        TDisplayParaF::of(*b.w), [&] { doubleClickCell(panel, 0, 0); },
        [](TDisplayParaF* e) {
          QCOMPARE(e->windowTitle(), QStringLiteral("update monitor parameter"));
          QCOMPARE(e->Button1->text(), QStringLiteral("Save"));
          // With the English setup the first drive's type reads V7111X, not V7111.
          QCOMPARE(e->invType, QStringLiteral("V7111X"));
          test::screenshot(*e, "row-editor-en.png");
        });
  }
};

// Runs every test slot above with the given arguments. The result is nonzero when any test fails.
int runDesktopWindowsTests(int argc, char** argv) {
  DesktopWindowsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "desktop_windows_test.moc"
