// The oscilloscope window on the demo drives, as a technician uses it: it
// opens from the tree for the selected drive, records the run-up of a
// drive while the polling is narrowed to that drive's main block, grows and
// then scrolls its curves, measures between two cursor lines in the drive's
// units, keeps a recording in a wave file and reads it back, exports CSV and
// PNG files written whole, refuses what must be refused (closing while
// recording, bad dialog input, a broken file) and keeps its layout in the
// settings file. The recordings come from the virtual drives behind the
// in-process port, at 115200 baud and a 20 ms send period.
#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <memory>

#include "app/IniFile.h"
#include "app/ui/MainWindow.h"
#include "device/DeviceClass.h"
#include "link/ReceiveLease.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramedit/ui/KeyboardBrowser.h"
#include "scope/ShownWave.h"
#include "scope/TriggerFile.h"
#include "scope/ui/ChannelDialog.h"
#include "scope/ui/OscilloscopeWindow.h"
#include "sim/VirtualDrive.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::ModalAnswer;

namespace {

constexpr uint16_t kAccelTime = 0xF011;  // P0.17, 0.1 s
constexpr uint16_t kRunFreq = 0x7000;    // running frequency, 0.01 Hz
constexpr uint16_t kSetFreq = 0x7001;    // set frequency, 0.01 Hz
constexpr int kRunning = 0;              // definitions of the demo file: 运行频率
constexpr int kCurrent = 4;              // 输出电流

// The demo installation with the oscilloscope's definitions, a fast line and
// the CHART lines given; the main window shown on it.
struct Bench {
  explicit Bench(const QByteArray& chart = {}, bool english = false) : home(true) {
    home.copy(QStringLiteral(KELVARA_LST_SOURCE "/OscillRec.dll"), QStringLiteral("OscillRec.dll"));
    if (english) test::makeEnglish(home);
    QByteArray ini = home.read(QStringLiteral("SysSet.dll"));
    ini.replace("BandRate=9600", "BandRate=115200").replace("TimeMs=80", "TimeMs=20");
    if (!chart.isEmpty()) ini += "\r\n[CHART]\r\n" + chart;
    home.write(QStringLiteral("SysSet.dll"), ini);
    start();
  }
  void start() {
    w = std::make_unique<TMainF>(home.folder());
    clock.attach(*w);
    w->show();
    test::waitForPanels(*w);
  }
  // Closes the program as the user does: the close steps write the files.
  void closeProgram() {
    w->close();
    w.reset();
  }
  AppSession& session() { return w->session(); }
  TDeviceClass& drive(int station) { return *session().devices->GetDeviceInd(static_cast<uint8_t>(station)); }
  std::vector<std::pair<uint8_t, uint16_t>> cyclic() {
    std::vector<std::pair<uint8_t, uint16_t>> out;
    for (const CommandItem& it : session().comm.cyclicItems()) out.push_back({it.station(), it.reg()});
    return out;
  }
  QString dataPath(const QString& name) {
    QDir().mkpath(home.folder() + QStringLiteral("Data"));
    return home.folder() + QStringLiteral("Data/") + name;
  }

  Home home;
  std::unique_ptr<TMainF> w;
  test::UiClock clock;
};

// The plot area's middle height, for presses on vertical cursor lines.
int midY(TOscillF* s) {
  return s->Chart->axisRect()->rect().center().y();
}

// A drag on the chart with the left button: press, one move, release.
void drag(TOscillF* s, QPoint from, QPoint to) {
  QTest::mousePress(s->Chart, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), s->Chart->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(s->Chart, &move);
  QTest::mouseRelease(s->Chart, Qt::LeftButton, {}, to);
}

int pixelOf(TOscillF* s, double point) {
  return static_cast<int>(std::lround(s->Chart->xAxis->coordToPixel(point)));
}

// A value of 0.01 units as the grid shows it, worked out here.
QString hundredths(double raw) {
  return QString::number(static_cast<double>(RoundHalfEven(raw)) / 100.0, 'f', 2);
}

// Fills the ring as the receive event would: `count` samples of the shown
// channels, CH1 counting up from `first`, CH2 = 2 x CH1.
void record(TOscillF* s, int count, int first = 0) {
  const std::array<bool, kScopeChannels> shown{true, true, false, false};
  for (int i = 0; i < count; ++i) {
    const uint16_t v = static_cast<uint16_t>(first + i);
    s->ring().record(shown, {v, static_cast<uint16_t>(2 * v), 0, 0});
  }
}

// The drive's answer to a read of its main block (12 registers from the
// running frequency), with the values its list holds, as the link decodes it.
LinkAnswer mainBlock(TDeviceClass& drive) {
  LinkAnswer a;
  a.request.what = InFlight::Cyclic;
  a.request.station = a.station = drive.DevID();
  a.request.function = a.function = 0x03;
  a.request.reg = a.reg = kRunFreq;
  a.request.value = 12;
  a.request.named = 6;
  for (uint16_t r = kRunFreq; r < kRunFreq + 12; ++r) a.words.push_back(drive.getvLVal(r));
  return a;
}

// Runs `body` in the channel dialog's own event loop when the dialog for
// grid row `row` is shown; closes it afterwards unless the body did.
void whileDialogOpen(TOscillF* s, int row, const std::function<void(TOscillSetF*)>& body) {
  TOscillSetF* d = s->setDialog();
  QTimer::singleShot(0, d, [d, body] {
    body(d);
    if (d->isVisible()) d->reject();
  });
  s->cellDoubleClicked(row, TOscillF::ColName);
}

// The rows of a test run in Chinese and in English.
void bothLanguages() {
  QTest::addColumn<bool>("english");
  QTest::newRow("zh") << false;
  QTest::newRow("en") << true;
}

const QByteArray kTwoChannels = "Osci_Val1=0\r\nOsci_Val2=4\r\nOsciCB_CH3=0\r\nOsciCB_CH4=0\r\n";

}  // namespace

class ScopeWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void recordsARunUpMeasuresItAndKeepsItInAWaveFile() {
    // 500 points: the whole run-up stays in view while it is recorded.
    Bench b(kTwoChannels + "MaxX=500\r\nMaxY=600000\r\nMinY=-10000\r\n");
    test::simDrive(*b.w, 1)->set(kAccelTime, 15);  // 1.5 s to the maximum frequency
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    QVERIFY(s && s->isVisible());
    QVERIFY(b.w->ShowDlg);
    QCOMPARE(s->device(), &b.drive(1));
    QVERIFY(b.session().devices->OnReceiveEvent);
    QCOMPARE(s->windowTitle(), QStringLiteral("示波器  1号变频器 V7111 类型:V7111 通用变频器  地址=1"));
    const QStringList channelRows[] = {
        {"√CH1", "运行频率", "Hz"}, {"√CH2", "输出电流", "A"}, {"CH3", "运行频率", "Hz"}};
    for (int r = 0; r < 3; ++r) {
      QCOMPARE(s->cell(r + 1, TOscillF::ColCh), channelRows[r][0]);
      QCOMPARE(s->cell(r + 1, TOscillF::ColName), channelRows[r][1]);
      QCOMPARE(s->cell(r + 1, TOscillF::ColUnit), channelRows[r][2]);
    }
    // While the oscilloscope is open the tree opens no other tool window.
    QTreeWidgetItem* node = b.w->Tree1->topLevelItem(0);
    b.w->Tree1->setCurrentItem(node->child(1));
    emit b.w->Tree1->itemDoubleClicked(node->child(1), 0);  // "参数列表"
    QVERIFY(!b.w->keyboardBrowser()->isVisible());

    // The recording grows while the drive runs up (once the drive's values
    // are in: before, a sample is the no-value marker).
    CLOCK_VERIFY(b.clock, b.drive(1).getvLVal(0x7004) != kNoSample, 3000);
    QCOMPARE(s->BtnStart->text(), QStringLiteral("开始"));
    QTest::mouseClick(s->BtnStart, Qt::LeftButton);
    QCOMPARE(s->BtnStart->text(), QStringLiteral("停止"));
    QVERIFY(s->recording());
    CLOCK_VERIFY(b.clock, s->curvePoints(0) > 5, 3000);
    sim::VirtualDrive* sim = test::simDrive(*b.w, 1);
    QVERIFY(b.drive(1).Run().hint.isEmpty());
    // Up to the set frequency, and shown there.
    CLOCK_VERIFY(b.clock, sim->value(kRunFreq) > 0 && sim->value(kRunFreq) == sim->value(kSetFreq), 8000);
    const double target = sim->value(kSetFreq) / 100.0;  // the curve reads in Hz
    CLOCK_VERIFY(b.clock, !s->curveValues(0).empty() && s->curveValues(0).back() == target, 3000);
    std::vector<int> growth;
    for (int t = 0; t < 3; ++t) {
      growth.push_back(s->curvePoints(0));
      b.clock.step(s->OsciTimer->interval() + 50);
    }
    QVERIFY2(growth[0] < growth[1] && growth[1] < growth[2], "the curves grow at every refresh");
    QVERIFY(s->curvePoints(0) < 500);
    QVERIFY(s->LabTime->text().endsWith(QLatin1Char('s')));
    QTest::mouseClick(s->BtnStart, Qt::LeftButton);
    QCOMPARE(s->BtnStart->text(), QStringLiteral("开始"));
    QVERIFY(!s->recording());
    const int points = s->curvePoints(0);
    b.clock.step(s->OsciTimer->interval() + 100);
    QCOMPARE(s->curvePoints(0), points);  // stopped: nothing more is drawn

    // What the curves show is what the drive answered: from standstill up
    // to the set frequency, with the current rising with it; nothing on CH3.
    const std::vector<double> hz = s->curveValues(0), amps = s->curveValues(1);
    QCOMPARE(hz.front(), 0.0);
    QCOMPARE(hz.back(), target);
    QVERIFY(std::is_sorted(hz.begin(), hz.end()));
    QCOMPARE(amps.front(), 0.0);
    QVERIFY(amps.back() > 0);
    // CH3 grows with the others, hidden, from slots never sampled.
    QVERIFY(!s->Curves[2]->visible());
    const std::vector<double> ch3 = s->curveValues(2);
    QVERIFY(std::all_of(ch3.begin(), ch3.end(), [](double v) { return v == 0; }));

    // Cursor 1 onto the standstill, cursor 2 onto the last point: the grid
    // reads both in the drive's units, their difference and the statistics.
    QVERIFY(s->Panel->isVisible());
    QCOMPARE(s->b_cursor, int(TOscillF::Vertical));
    const int last = points - 2;
    drag(s, {s->X1, midY(s)}, {pixelOf(s, 2), midY(s)});
    drag(s, {s->X2, midY(s)}, {pixelOf(s, last), midY(s)});
    QVERIFY(std::abs(s->idx1 - 2) <= 1);
    QVERIFY(std::abs(s->idx2 - last) <= 1);
    QCOMPARE(s->X1, pixelOf(s, 2));
    QCOMPARE(s->X2, pixelOf(s, last));
    const int i1 = s->idx1, i2 = std::min(s->idx2, last);
    QCOMPARE(s->idx2, i2);
    const auto stats = [&](const std::vector<double>& y) {
      double mx = y[i1], mn = y[i1], sum = 0;
      for (int i = i1; i <= i2; ++i) {
        mx = std::max(mx, y[i]);
        mn = std::min(mn, y[i]);
        sum += y[i];
      }
      return QStringList{hundredths(100 * y[i1]), hundredths(100 * y[i2]), hundredths(100 * (y[i2] - y[i1])),
                         hundredths(100 * mx),    hundredths(100 * mn),    hundredths(100 * sum / (i2 - i1 + 1))};
    };
    const QStringList hzRow = stats(hz), ampRow = stats(amps);
    for (int c = 0; c < 6; ++c) {
      QCOMPARE(s->cell(1, TOscillF::ColLine1 + c), hzRow[c]);
      QCOMPARE(s->cell(2, TOscillF::ColLine1 + c), ampRow[c]);
    }
    QCOMPARE(s->cell(1, TOscillF::ColLine1), QStringLiteral("0.00"));
    QCOMPARE(s->cell(1, TOscillF::ColLine1 + 1), hundredths(100 * target));
    QCOMPARE(s->cell(3, TOscillF::ColLine1), QString());  // hidden channels are not measured
    const float interval = s->ring().interval;
    QCOMPARE(s->LabCursor->text(),
             QString::asprintf("△t=%.0fms L1=%.0fms L2=%.0fms", (i2 - i1) * interval, i1 * interval, i2 * interval));
    QCOMPARE(b.w->SBar1[6]->text(), QString::number(i2));
    test::screenshot(*s, "scope-recording-zh.png");

    // The recording into a wave file and back.
    const std::vector<uint16_t> ch1 = s->ring().oldestFirst(0), ch2 = s->ring().oldestFirst(1);
    const int w = s->ring().w;
    const QString chosen = b.dataPath(QStringLiteral("runup"));
    QVERIFY(s->saveWave(chosen));
    QTRY_VERIFY(!s->waveSaving());  // written on a thread of its own
    QFile file(chosen + QStringLiteral(".dll"));
    QCOMPARE(file.size(), qint64(72 + 2 * 2 * w));
    record(s, 50, 7000);  // the ring holds something else meanwhile
    QVERIFY(s->openWave(chosen + QStringLiteral(".dll")));
    QCOMPARE(s->ring().w, w);
    QCOMPARE(s->ring().oldestFirst(0), ch1);
    QCOMPARE(s->ring().oldestFirst(1), ch2);
    QCOMPARE(s->channels().shown, (std::array<bool, kScopeChannels>{true, true, false, false}));
    QCOMPARE(s->channels().defIndex[1], kCurrent);
    QCOMPARE(s->cell(2, TOscillF::ColName), QStringLiteral("输出电流"));
    QCOMPARE(s->cell(1, TOscillF::ColLine1), QString());  // a new recording: the measurements are gone
    // The curves again: every sample of the file, those recorded after the
    // last refresh too.
    const std::vector<double> again = s->curveValues(0);
    QCOMPARE(static_cast<int>(again.size()), w);
    QVERIFY(std::equal(hz.begin(), hz.end(), again.begin()));
    for (int i = 0; i < w; ++i) QCOMPARE(again[i], ch1[i] / 100.0);
    QCOMPARE(s->curveValues(1).front(), amps.front());
    QCOMPARE(b.w->SBar1[6]->text(), QStringLiteral("Size=%1 Len= %2").arg(72 + 4 * w).arg(2 * w));
    QCOMPARE(s->LabTime->text(), QString::asprintf("%.1fs", w * s->ring().interval / 1000.0));
    QVERIFY(std::abs(s->ring().interval - interval) < 0.051f);  // kept in tenths of a millisecond
  }

  void curvesGrowThenScrollOverTheRing() {
    Bench b(kTwoChannels);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    QCOMPARE(s->ring().N, 100);
    s->OsciTimer->stop();  // the ticks are this test's
    s->BtnStartClick();
    // A tick without a sample draws nothing.
    s->RefreshTick();
    QCOMPARE(s->curvePoints(0), 0);
    struct Case {
      int samples;   // recorded before the tick
      int points;    // CH1's points after it
      double first;  // CH1's first and last value
      double last;
    };
    // Growing until the curves hold N points; then every tick scrolls to the
    // newest N samples (s = w - N), the same 100 points taking new values.
    // (The samples here come faster than 6 ms apart: the tick that finds
    // more than 100 restarts the interval measurement, and the next tick
    // needs a sample to draw.)
    const Case cases[] = {{60, 60, 0, 59}, {30, 90, 0, 89}, {60, 100, 0, 99}, {1, 100, 51, 150}, {25, 100, 76, 175}};
    int recorded = 0;
    for (const Case& c : cases) {
      record(s, c.samples, recorded);
      recorded += c.samples;
      s->RefreshTick();
      QCOMPARE(s->curvePoints(0), c.points);
      QCOMPARE(s->curveValues(0).front(), c.first / 100);  // 0.01 Hz a sample
      QCOMPARE(s->curveValues(0).back(), c.last / 100);
    }
    QCOMPARE(s->curveValues(1).back(), 2 * 175 / 100.0);
    QCOMPARE(s->curvePoints(2), 100);  // hidden channels grow with the others, from their old slots
    QVERIFY(!s->Curves[2]->visible());
    QVERIFY(s->Curves[1]->visible());

    // Stopped, "<" and ">" page through the ring and "⊙" shows more of it.
    s->BtnStartClick();
    s->BtnLeftClick();
    QCOMPARE(s->curveValues(0).front(), 66 / 100.0);
    s->BtnRightClick();
    QCOMPARE(s->curveValues(0).front(), 76 / 100.0);
    s->BtnZoomOutClick();
    QCOMPARE(s->ring().N, 150);
    QCOMPARE(s->curvePoints(0), 150);
    QCOMPARE(s->curveValues(0).front(), 26 / 100.0);
    QCOMPARE(s->curveValues(0).back(), 175 / 100.0);
    QCOMPARE(s->Chart->xAxis->range().upper, 150.0);
    s->BtnZoomInClick();
    QCOMPARE(s->ring().N, 90);
    QCOMPARE(s->curveValues(0)[0], 86 / 100.0);
    QCOMPARE(s->curveValues(0)[89], 175 / 100.0);
    QCOMPARE(s->idx1, 30);
    QCOMPARE(s->idx2, 60);
  }

  void startNarrowsThePollingAndCloseRestoresIt_data() {
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("kept");
    QTest::newRow("V7111 keeps its block at 0x7000") << 1 << 0x7000;
    QTest::newRow("MV411X keeps its block at register 1") << 2 << 0x0001;
    QTest::newRow("RW911X keeps its block at register 1") << 3 << 0x0001;
  }
  void startNarrowsThePollingAndCloseRestoresIt() {
    QFETCH(int, station);
    QFETCH(int, kept);
    Bench b(kTwoChannels);
    const auto polled = b.cyclic();
    QCOMPARE(polled.size(), size_t(8));  // three drives' polling lists
    TOscillF* s = test::openScopeFromTree(*b.w, station);
    QCOMPARE(s->device()->DevID(), station);
    QCOMPARE(b.cyclic(), polled);  // showing the window narrows nothing
    s->BtnStartClick();
    QCOMPARE(b.cyclic(), (std::vector<std::pair<uint8_t, uint16_t>>{{uint8_t(station), uint16_t(kept)}}));
    s->BtnStartClick();  // stopped: the narrowed polling stays
    QCOMPARE(b.cyclic().size(), size_t(1));
    // The serial monitor had stopped the scheduler; closing starts it again.
    b.session().devices->setTimeEnable(false);
    s->close();
    QVERIFY(!s->isVisible());
    QVERIFY(!b.w->ShowDlg);
    QVERIFY(!b.session().devices->OnReceiveEvent);
    QVERIFY(b.session().devices->TimeEnable());
    // Every drive polled at start is polled again, in the start-up order.
    QCOMPARE(b.cyclic(), polled);
  }

  void aQueueOfTwoIsNotNarrowedNorRestored() {
    Bench b(kTwoChannels);
    CommLayer& comm = b.session().comm;
    comm.KeepOnlyCyclic(1, 0x03, 0x7000);
    comm.QueueCommand(2, 0x03, 0x0001, 11, 0x59);
    const auto two = b.cyclic();
    QCOMPARE(two.size(), size_t(2));
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    s->BtnStartClick();
    QCOMPARE(b.cyclic(), two);
    s->BtnStartClick();
    s->close();
    QCOMPARE(b.cyclic(), two);
  }

  void channelsDefaultToFourValuesOfTheDrive() {
    // No channel chosen in the settings: each drive's own values, four
    // different ones its recording reads, following the drive shown.
    Bench b;
    TOscillF* s = test::openScopeFromTree(*b.w, 2);
    QVERIFY(!s->channelsChosen());
    const QStringList pump{"设定频率 P001", "运行频率 P002", "输出电流 P003", "输出电压 P004"};
    for (int r = 1; r <= kScopeChannels; ++r) QCOMPARE(s->cell(r, TOscillF::ColName), pump[r - 1]);
    s->close();
    QCOMPARE(test::openScopeFromTree(*b.w, 1), s);
    const QStringList general{"运行频率", "设定频率", "输出电流", "输出电压"};
    for (int r = 1; r <= kScopeChannels; ++r) QCOMPARE(s->cell(r, TOscillF::ColName), general[r - 1]);
    // Once one is chosen, the choice stays for every drive.
    whileDialogOpen(s, 4, [&](TOscillSetF* d) {
      d->CBName->setCurrentIndex(6);  // 输出转矩
      QVERIFY(d->Button2Click());
    });
    QVERIFY(s->channelsChosen());
    s->close();
    test::openScopeFromTree(*b.w, 2);
    QCOMPARE(s->cell(1, TOscillF::ColName), QStringLiteral("运行频率"));
    QCOMPARE(s->cell(4, TOscillF::ColName), QStringLiteral("输出转矩"));
    s->close();
  }

  void aChannelIsPickedByParameter_data() { bothLanguages(); }
  // The dialog's picker finds the drive's parameter by code, name or
  // register: one the list has a definition for selects it, another makes
  // a new definition that saving adds at the end of the list.
  void aChannelIsPickedByParameter() {
    QFETCH(bool, english);
    const char* lang = english ? "en" : "zh";
    Bench b(kTwoChannels, english);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    const size_t before = s->definitions().size();
    // The drive's parameter list speaks the installation's language.
    const QString preset = ZhEn(english, "预置频率", "Preset frequency");
    whileDialogOpen(s, 2, [&](TOscillSetF* d) {
      QCOMPARE(d->LabPick->text(), ZhEn(english, "按参数选择：", "Pick parameter"));
      // Several names match: said beside the picker, nothing taken.
      d->EdPick->setText(ZhEn(english, "频率", "frequency"));
      QVERIFY(!d->pickParameter(d->EdPick->text()));
      QVERIFY(d->LabPickResult->text().contains(ZhEn(english, "D0.00 运行频率", "D0.00 Running frequency")));
      QCOMPARE(d->remembered(), kCurrent);  // CH2's definition still
      test::screenshot(*d, qPrintable(QStringLiteral("scope-pick-refused-%1.png").arg(lang)));
      // By code: the torque has a definition.
      d->EdPick->setText(QStringLiteral("d0.06"));
      QTest::keyClick(d->EdPick, Qt::Key_Return);
      QCOMPARE(d->remembered(), 6);
      QVERIFY(!d->addingDefinition());
      QCOMPARE(d->nameText(), QStringLiteral("输出转矩"));  // the definition's name
      QCOMPARE(d->Edit2->text(), QStringLiteral("28678"));
      // By register, 0x hex: a parameter without a definition.
      d->EdPick->setText(QStringLiteral("0xF008"));
      QTest::mouseClick(d->BtnPick, Qt::LeftButton);
      QVERIFY(d->addingDefinition());
      QCOMPARE(d->nameText(), preset);
      QCOMPARE(d->Edit1->text(), QStringLiteral("2"));
      QCOMPARE(d->Edit2->text(), QStringLiteral("61448"));
      QCOMPARE(d->Ed_Unit->text(), QStringLiteral("Hz"));
      QCOMPARE(d->Edit3->text(), QStringLiteral("1"));
      test::screenshot(*d, qPrintable(QStringLiteral("scope-pick-%1.png").arg(lang)));
      QVERIFY(d->Button2Click());
    });
    QCOMPARE(s->definitions().size(), before + 1);
    QCOMPARE(s->definitions().back().Addr, uint16_t(0xF008));
    QCOMPARE(s->channels().defIndex[1], int(before));
    QCOMPARE(s->cell(2, TOscillF::ColName), preset);
    QCOMPARE(s->cell(2, TOscillF::ColUnit), QStringLiteral("Hz"));
    QCOMPARE(s->cell(1, TOscillF::ColName), QStringLiteral("运行频率"));  // CH1 keeps its own
    QVERIFY(b.session().SettingsChanged & SettingsGroup::ScopeFile);
    // By name, the same parameter again: its new definition, not another one.
    whileDialogOpen(s, 3, [&](TOscillSetF* d) {
      QVERIFY(d->pickParameter(preset));
      QCOMPARE(d->remembered(), int(before));
      QVERIFY(!d->addingDefinition());
      QVERIFY(d->Button2Click());
    });
    QCOMPARE(s->definitions().size(), before + 1);
    QCOMPARE(s->channels().defIndex[2], int(before));
    s->close();
    b.closeProgram();
    std::vector<TOsc_Rec> read;
    QVERIFY(ReadOscillDefinitions(b.home.lst(QStringLiteral("OscillRec.dll")), read));
    QCOMPARE(read.size(), before + 1);
    QCOMPARE(read.back().name1, preset);
  }

  void escapeAsksWhileRecordingOrWithARecordingNoFileHolds_data() { bothLanguages(); }
  // Escape (and the window's close) while recording, or with a recording on
  // the chart that is in no file: a question, and "No" keeps the window as
  // it was; once saved, Escape closes without one; "Yes" while recording
  // stops the recording and closes, the polling given back.
  void escapeAsksWhileRecordingOrWithARecordingNoFileHolds() {
    QFETCH(bool, english);
    // The boxes' screenshots: names that outlive the answers.
    const QByteArray recordingShot = english ? "scope-escape-recording-en.png" : "scope-escape-recording-zh.png";
    const QByteArray unsavedShot = english ? "scope-escape-unsaved-en.png" : "scope-escape-unsaved-zh.png";
    Bench b(kTwoChannels, english);
    const auto polled = b.cyclic();
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    CLOCK_VERIFY(b.clock, b.drive(1).getvLVal(0x7004) != kNoSample, 3000);
    s->BtnStartClick();
    CLOCK_VERIFY(b.clock, s->curvePoints(0) > 5, 3000);
    const QString whileRecording = CloseQuestionText(CloseQuestion::Recording, english);
    const QString notSaved = CloseQuestionText(CloseQuestion::Unsaved, english);
    {
      ModalAnswer no(QMessageBox::No, recordingShot.constData());
      QTest::keyClick(s, Qt::Key_Escape);
      QVERIFY(no.answered);
      QCOMPARE(no.text, whileRecording);
    }
    const auto stillRecording = [&] {
      QVERIFY(s->isVisible());
      QVERIFY(s->recording());
      QVERIFY(b.w->ShowDlg);
      QVERIFY(b.session().devices->OnReceiveEvent);
      QCOMPARE(b.cyclic().size(), size_t(1));
    };
    stillRecording();
    const int points = s->curvePoints(0);
    CLOCK_VERIFY(b.clock, s->curvePoints(0) > points, 3000);  // and it goes on recording
    {
      ModalAnswer no(QMessageBox::No);
      s->close();
      QCOMPARE(no.text, whileRecording);
    }
    stillRecording();
    // Opening a file would overwrite the recording in progress.
    {
      ModalAnswer ok(QMessageBox::Ok);
      QVERIFY(!s->openWave(b.dataPath(QStringLiteral("none.dll"))));
      QCOMPARE(ok.text, ZhEn(english, "停止当前录波，才可以打开波形文件！", "frist stop the recording wave!"));
    }

    // Stopped, the recording is on the chart and in no file.
    s->BtnStartClick();
    QVERIFY(s->shownWave().unsaved());
    const std::vector<double> shown = s->curveValues(0);
    {
      ModalAnswer no(QMessageBox::No, unsavedShot.constData());
      QTest::keyClick(s, Qt::Key_Escape);
      QCOMPARE(no.text, notSaved);
    }
    QVERIFY(s->isVisible());
    QCOMPARE(s->curveValues(0), shown);
    // Kept in a wave file: Escape closes at once.
    QVERIFY(s->saveWave(b.dataPath(QStringLiteral("kept"))));
    QTRY_VERIFY(!s->waveSaving());
    QVERIFY(!s->shownWave().unsaved());
    {
      ModalAnswer none(QMessageBox::Yes);
      QTest::keyClick(s, Qt::Key_Escape);
      QVERIFY(!none.answered);
    }
    QVERIFY(!s->isVisible());
    QVERIFY(!b.w->ShowDlg);
    QCOMPARE(b.cyclic(), polled);

    // Recording again: "Yes" stops it and closes.
    QCOMPARE(test::openScopeFromTree(*b.w, 1), s);
    s->BtnStartClick();
    CLOCK_VERIFY(b.clock, s->curvePoints(0) > 5, 3000);
    {
      ModalAnswer yes(QMessageBox::Yes);
      QTest::keyClick(s, Qt::Key_Escape);
      QCOMPARE(yes.text, whileRecording);
    }
    QVERIFY(!s->isVisible());
    QVERIFY(!s->recording());
    QVERIFY(!b.w->ShowDlg);
    QVERIFY(!b.session().devices->OnReceiveEvent);
    QCOMPARE(b.cyclic(), polled);
  }

  void receiveEventComesBackAfterAModalWindowBorrowedIt() {
    Bench b(kTwoChannels);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    s->BtnStartClick();
    // Coming to the front takes the event again: let that happen first.
    QTRY_VERIFY(s->isActiveWindow());
    {
      // The parameter list (opened from a panel) takes the event while shown.
      int borrowed = 0;
      ReceiveLease list(*b.session().devices, [&](TDeviceClass*, const LinkAnswer&) { ++borrowed; });
      const int before = s->ring().w;
      CLOCK_VERIFY(b.clock, borrowed > 3, 3000);
      QCOMPARE(s->ring().w, before);
    }
    QVERIFY(b.session().devices->OnReceiveEvent);
    const int before = s->ring().w;
    CLOCK_VERIFY(b.clock, s->ring().w > before + 3, 3000);
    s->BtnStartClick();
  }

  void channelsAreShownAndHiddenByDoubleClick() {
    Bench b(kTwoChannels);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    s->OsciTimer->stop();
    const uint16_t before = b.session().SettingsChanged;
    QVERIFY(!(before & SettingsGroup::Scope));
    s->cellDoubleClicked(2, TOscillF::ColCh);
    QCOMPARE(s->cell(2, TOscillF::ColCh), QStringLiteral("CH2"));
    QVERIFY(!s->Curves[1]->visible());
    QVERIFY(b.session().SettingsChanged & SettingsGroup::Scope);
    // A hidden channel keeps its slots; shown again, it is sampled again.
    s->BtnStartClick();
    for (int i = 0; i < 3; ++i) s->RecPro(&b.drive(1), mainBlock(b.drive(1)));
    QCOMPARE(s->ring().w, 3);
    // Another drive's answer is no sample of this one.
    s->RecPro(&b.drive(2), mainBlock(b.drive(2)));
    QCOMPARE(s->ring().w, 3);
    QCOMPARE(s->ring().at(1, 0), uint16_t(0));
    s->cellDoubleClicked(2, TOscillF::ColCh);
    QCOMPARE(s->cell(2, TOscillF::ColCh), QStringLiteral("√CH2"));
    s->RecPro(&b.drive(1), mainBlock(b.drive(1)));
    QCOMPARE(s->ring().at(1, 3), b.drive(1).getvLVal(0x7004));
    QCOMPARE(s->ring().at(2, 3), uint16_t(0));  // CH3 stays hidden and unsampled
    s->BtnStartClick();
    // The header row does nothing.
    s->cellDoubleClicked(0, TOscillF::ColCh);
    QCOMPARE(s->cell(1, TOscillF::ColCh), QStringLiteral("√CH1"));
  }

  void rawSampleLookUp() {
    Bench b(kTwoChannels);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    s->OsciTimer->stop();
    s->BtnStartClick();
    record(s, 20, 300);
    s->BtnStartClick();
    struct Case {
      const char* channel;
      const char* slot;
      const char* shown;  // row 2, column 5 afterwards
    };
    const Case cases[] = {{"1", "7", "614"},   {"0", "19", "319"}, {"4", "1", ""},
                          {"0", "170000", ""}, {"a", "1", ""},     {"0", "", ""}};
    for (const Case& c : cases) {
      s->setCell(2, TOscillF::ColMax, QString());
      s->setCell(1, TOscillF::ColMax, QString::fromLatin1(c.channel));
      s->setCell(1, TOscillF::ColMin, QString::fromLatin1(c.slot));
      s->cellDoubleClicked(1, TOscillF::ColMax);
      QCOMPARE(s->cell(2, TOscillF::ColMax), QString::fromLatin1(c.shown));
    }
  }

  void cursorsSwapWhenCrossedAndHorizontalLinesMeasure() {
    Bench b(kTwoChannels);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    s->OsciTimer->stop();
    s->BtnStartClick();
    record(s, 100, 1000);  // CH1 10.00 .. 10.99 Hz
    s->RefreshTick();
    s->BtnStartClick();
    s->cellDoubleClicked(2, TOscillF::ColCh);  // CH2 (20 A and more) hidden: the axis is CH1's alone
    s->BtnAutoClick();
    QCOMPARE(s->curvePoints(0), 100);
    drag(s, {s->X1, midY(s)}, {pixelOf(s, 20), midY(s)});
    drag(s, {s->X2, midY(s)}, {pixelOf(s, 60), midY(s)});
    QCOMPARE(s->cell(1, TOscillF::ColLine1), QStringLiteral("10.20"));
    QCOMPARE(s->cell(1, TOscillF::ColLine1 + 1), QStringLiteral("10.60"));
    // Cursor 1 dragged past cursor 2: the lines swap, each keeps its point.
    const int x2 = s->X2;
    drag(s, {s->X1, midY(s)}, {pixelOf(s, 80), midY(s)});
    QCOMPARE(s->X1, x2);
    QCOMPARE(s->X2, pixelOf(s, 80));
    QCOMPARE(s->idx1, 60);
    QCOMPARE(s->idx2, 80);
    QCOMPARE(s->cell(1, TOscillF::ColLine1), QStringLiteral("10.60"));
    QCOMPARE(s->cell(1, TOscillF::ColLine1 + 1), QStringLiteral("10.80"));
    QCOMPARE(s->cell(1, TOscillF::ColLine1 + 2), QStringLiteral("0.20"));
    QCOMPARE(s->cell(1, TOscillF::ColMax), QStringLiteral("10.80"));
    // A press away from the lines takes neither.
    drag(s, {s->X1 + 40, midY(s)}, {s->X1 + 60, midY(s)});
    QCOMPARE(s->X1, x2);

    // Horizontal lines read the left axis, both at once: the second one
    // shows what lies under it before it was ever moved. (Where the lines
    // start, a third and two thirds down the window, is put on the curve.)
    s->Y1 = static_cast<int>(std::lround(s->Chart->yAxis->coordToPixel(10.70)));
    s->Y2 = static_cast<int>(std::lround(s->Chart->yAxis->coordToPixel(10.30)));
    QTest::mouseClick(s->RBLevel, Qt::LeftButton);
    QCOMPARE(s->b_cursor, int(TOscillF::Horizontal));
    QCOMPARE(s->y1, s->Chart->yAxis->pixelToCoord(s->Y1));
    QCOMPARE(s->y2, s->Chart->yAxis->pixelToCoord(s->Y2));
    QVERIFY(std::abs(s->y2 - 10.30) < 0.02);
    QCOMPARE(s->cell(1, TOscillF::ColLine1), hundredths(100 * s->y1));
    QCOMPARE(s->cell(1, TOscillF::ColLine1 + 1), hundredths(100 * s->y2));
    QCOMPARE(s->LabCursor->text(), QStringLiteral("Y1=%1 Y2=%2 △Y=%3 Hz")
                                       .arg(QString::number(s->y1, 'f', 2), QString::number(s->y2, 'f', 2),
                                            QString::number(s->y2 - s->y1, 'f', 2)));
    const int top = static_cast<int>(std::lround(s->Chart->yAxis->coordToPixel(10.90)));
    const int low = static_cast<int>(std::lround(s->Chart->yAxis->coordToPixel(10.10)));
    const int cx = s->Chart->axisRect()->rect().center().x();
    drag(s, {cx, s->Y2}, {cx, top});
    drag(s, {cx, s->Y1}, {cx, low});
    QCOMPARE(s->Y1, low);
    QCOMPARE(s->Y2, top);
    QVERIFY(std::abs(s->y1 - 10.10) < 0.02);
    QVERIFY(std::abs(s->y2 - 10.90) < 0.02);
    QCOMPARE(s->cell(1, TOscillF::ColLine1), hundredths(100 * s->y1));
    QCOMPARE(s->cell(1, TOscillF::ColMax), QStringLiteral("10.99"));
    QCOMPARE(s->cell(1, TOscillF::ColMin), QStringLiteral("10.00"));
    QCOMPARE(b.w->SBar1[6]->text(), QStringLiteral("Y = %1 Hz").arg(QString::number(s->y1, 'f', 2)));

    // "X" hides the panel and the lines; "□" brings both back.
    QTest::mouseClick(s->BtnHide, Qt::LeftButton);
    QVERIFY(s->Panel->isHidden());
    QCOMPARE(s->b_cursor, int(TOscillF::NoCursor));
    QTest::mouseClick(s->BtnPanel, Qt::LeftButton);
    QVERIFY(s->Panel->isVisible());
    QCOMPARE(s->b_cursor, int(TOscillF::Horizontal));
  }

  // A run-up to 25 Hz on the shipped axis (1.00 .. 9.99): the first
  // recording widens the axis to show the whole curve; "※" fits it; the
  // labels read the drive's units (25.00 for 25.00 Hz) whatever the range.
  void theAxisShowsARunUpInTheChannelsUnits() {
    Bench b(kTwoChannels);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    s->OsciTimer->stop();
    s->BtnStartClick();
    QCOMPARE(s->yFollow(), YFollow::Grow);
    const std::array<bool, kScopeChannels> shown{true, true, false, false};
    for (int hz = 0; hz <= 2500; hz += 50) s->ring().record(shown, {uint16_t(hz), uint16_t(hz / 10), 0, 0});
    s->RefreshTick();
    const auto labels = [s] { return dynamic_cast<QCPAxisTickerText*>(s->Chart->yAxis->ticker().data())->ticks(); };
    QCPRange r = s->Chart->yAxis->range();
    QVERIFY2(r.lower <= 0 && r.upper >= 25.0, qPrintable(QStringLiteral("%1 .. %2").arg(r.lower).arg(r.upper)));
    QCOMPARE(labels().value(25.0), QStringLiteral("25.00"));
    test::screenshot(*s, "scope-runup-axis-zh.png");
    s->BtnStartClick();

    s->BtnAutoClick();
    QCOMPARE(s->yFollow(), YFollow::Fit);
    r = s->Chart->yAxis->range();
    QVERIFY(r.lower < 0 && r.lower > -2 && r.upper > 25 && r.upper < 27);
    QCOMPARE(labels().value(25.0), QStringLiteral("25.00"));
    for (const QString& t : labels().values()) QVERIFY2(t.toDouble() <= 26.25, qPrintable(t));  // no x 100

    // ∧ takes the range into the user's hands: it stays through moves.
    s->BtnUpClick();
    QCOMPARE(s->yFollow(), YFollow::Fixed);
    const QCPRange fixed = s->Chart->yAxis->range();
    s->BtnLeftClick();
    QCOMPARE(s->Chart->yAxis->range(), fixed);
  }

  void aSavedRangeAwayFromZeroHasLabels() {
    Bench b(kTwoChannels + "MaxY=2600\r\nMinY=2375\r\n");
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    QCOMPARE(s->Chart->yAxis->range().lower, 23.75);
    QCOMPARE(s->Chart->yAxis->range().upper, 26.0);
    auto* y = dynamic_cast<QCPAxisTickerText*>(s->Chart->yAxis->ticker().data());
    QCOMPARE(y->ticks().values(), QStringList({"24.00", "24.50", "25.00", "25.50", "26.00"}));
    test::screenshot(*s, "scope-saved-range-zh.png");
  }

  void axesButtons() {
    Bench b(kTwoChannels);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    // The shipped settings: 1.00 .. 9.99 Hz, labelled in CH1's digits.
    QCOMPARE(s->Chart->yAxis->range().lower, 1.0);
    QCOMPARE(s->Chart->yAxis->range().upper, 9.99);
    auto* y = dynamic_cast<QCPAxisTickerText*>(s->Chart->yAxis->ticker().data());
    QVERIFY(y);
    QCOMPARE(y->ticks().values(), QStringList({"2.00", "4.00", "6.00", "8.00"}));
    QCOMPARE(s->Chart->yAxis->label(), QStringLiteral("Hz / A"));
    auto* x = dynamic_cast<QCPAxisTickerText*>(s->Chart->xAxis->ticker().data());
    QCOMPARE(x->ticks().size(), 10);
    QCOMPARE(x->ticks().firstKey(), 10.0);
    QCOMPARE(x->ticks().lastKey(), 100.0);
    QTest::mouseClick(s->BtnUp, Qt::LeftButton);
    QVERIFY(std::abs(s->Chart->yAxis->range().upper - (9.99 + 0.899)) < 1e-9);
    QVERIFY(b.session().SettingsChanged & SettingsGroup::Scope);
    QTest::mouseClick(s->BtnDown, Qt::LeftButton);
    QVERIFY(s->Chart->yAxis->range().upper < 9.99 + 0.899);
    // Zoom limits.
    QTest::mouseClick(s->BtnZoomIn, Qt::LeftButton);
    QCOMPARE(s->ring().N, 100);
    const int steps[] = {150, 220, 330};
    for (int n : steps) {
      QTest::mouseClick(s->BtnZoomOut, Qt::LeftButton);
      QCOMPARE(s->ring().N, n);
    }
    // A rectangle dragged down to the right zooms into it; one dragged back
    // to the left returns to the whole display window.
    const QRect plot = s->Chart->axisRect()->rect();
    const QPoint from(plot.left() + 30, plot.top() + 30), to(plot.left() + 130, plot.top() + 130);
    QVERIFY(std::abs(from.x() - s->X1) > TOscillF::kGrab && std::abs(from.x() - s->X2) > TOscillF::kGrab);
    const QCPRange yBefore = s->Chart->yAxis->range();
    drag(s, from, to);
    QVERIFY(s->Chart->xAxis->range().upper < s->ring().N);
    QVERIFY(s->Chart->yAxis->range().size() < yBefore.size());
    drag(s, to, from);
    QCOMPARE(s->Chart->xAxis->range().upper, double(s->ring().N));
    QCOMPARE(s->Chart->yAxis->range().upper, yBefore.upper);
    // Moving before anything was recorded does nothing.
    QTest::mouseClick(s->BtnLeft, Qt::LeftButton);
    QCOMPARE(s->ring().s, 0);
    // The buttons sit where they belong on the chart.
    const int w = s->Chart->width(), h = s->Chart->height();
    QCOMPARE(s->BtnRight->pos(), QPoint(w - 26, h - 26));
    QCOMPARE(s->BtnZoomOut->pos(), QPoint(w / 2 - 50, h - 26));
    QCOMPARE(s->BtnZoomIn->pos(), QPoint(w / 2 + 45, h - 26));
    QCOMPARE(s->BtnDown->pos(), QPoint(0, h - 25));
    QCOMPARE(s->BtnAuto->pos(), QPoint(0, h / 2 - 22));
    QCOMPARE(s->BtnUp->pos(), QPoint(0, 0));
  }

  void theDefinitionDialog() {
    // CH3 on a definition the list does not hold: its row names none.
    Bench b(kTwoChannels + "Osci_Val3=60\r\n");
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    QCOMPARE(s->cell(3, TOscillF::ColName), QString());
    // Refusals: the dialog stays open and no definition changes. The first
    // use is on CH3, so that no name has been found yet.
    struct Refusal {
      int row;
      const char* name;
      const char* dot;
      const char* addr;
      const char* scale;
      const char* message;
    };
    const Refusal refusals[] = {{3, "no such name", "2", "28672", "1", "not find Name"},
                                {1, "运行频率", "x", "28672", "1", "Input Error"},
                                {1, "运行频率", "2", "", "1", "Input Error"},
                                {1, "运行频率", "2", "28672", "-1", "Input Error"},
                                {1, "运行频率", "2", "70000", "1", "Input Error"},
                                {1, "运行频率", "256", "28672", "1", "Input Error"},
                                {1, "", "2", "28672", "1", "Input Error"}};
    const std::vector<TOsc_Rec> defs = s->definitions();
    for (const Refusal& r : refusals) {
      whileDialogOpen(s, r.row, [&](TOscillSetF* d) {
        QVERIFY(d->isVisible());
        QCOMPARE(d->windowTitle(), QStringLiteral("参数设置"));
        QCOMPARE(d->Ed_TDraw->text(), QStringLiteral("500"));
        // The name box shows the channel's definition, the fields its values.
        if (r.row == 1) QCOMPARE(d->Edit2->text(), QStringLiteral("28672"));
        d->CBName->setEditText(QString::fromUtf8(r.name));
        d->Edit1->setText(QString::fromLatin1(r.dot));
        d->Edit2->setText(QString::fromLatin1(r.addr));
        d->Edit3->setText(QString::fromLatin1(r.scale));
        ModalAnswer ok(QMessageBox::Ok);
        QVERIFY(!d->Button2Click());
        QCOMPARE(ok.text, QString::fromLatin1(r.message));
        QVERIFY(d->isVisible());
      });
    }
    QCOMPARE(s->definitions().size(), defs.size());
    for (size_t i = 0; i < defs.size(); ++i) QCOMPARE(s->definitions()[i].Addr, defs[i].Addr);
    QVERIFY(!(b.session().SettingsChanged & SettingsGroup::ScopeFile));

    // CH1 takes "输出电流", with another unit, scale and level; the refresh
    // time changes at once.
    whileDialogOpen(s, 1, [&](TOscillSetF* d) {
      d->CBName->setCurrentIndex(kCurrent);
      QCOMPARE(d->remembered(), kCurrent);
      QCOMPARE(d->Edit2->text(), QStringLiteral("28676"));
      d->Ed_Unit->setText(QStringLiteral("安"));
      d->Edit3->setText(QStringLiteral("10"));
      d->Edit5->setText(QStringLiteral("5"));
      d->Ed_TDraw->setText(QStringLiteral("250"));
      d->Ed_TDrawExit();
      QCOMPARE(s->OsciTimer->interval(), 250);
      d->Ed_TDraw->setText(QStringLiteral("0"));  // faster than a chart can be drawn
      d->Ed_TDrawExit();
      QCOMPARE(s->OsciTimer->interval(), TOscillSetF::kShortestRefreshMs);
      QVERIFY(d->Button2Click());
    });
    QCOMPARE(s->channels().defIndex[0], kCurrent);
    QCOMPARE(s->cell(1, TOscillF::ColName), QStringLiteral("输出电流"));
    QCOMPARE(s->cell(1, TOscillF::ColUnit), QStringLiteral("安"));
    QCOMPARE(s->cell(2, TOscillF::ColUnit), QStringLiteral("安"));  // CH2 uses the same definition
    QCOMPARE(s->definitions()[kCurrent].scale, uint16_t(10));
    QVERIFY(b.session().SettingsChanged & SettingsGroup::ScopeFile);

    // A typed name renames the definition found last.
    whileDialogOpen(s, 2, [&](TOscillSetF* d) {
      d->CBName->setEditText(QStringLiteral("电流"));
      QCOMPARE(d->remembered(), kCurrent);
      QVERIFY(d->Button2Click());
    });
    QCOMPARE(s->cell(1, TOscillF::ColName), QStringLiteral("电流"));
    QCOMPARE(s->cell(2, TOscillF::ColName), QStringLiteral("电流"));
    // Cancelled: nothing changes.
    whileDialogOpen(s, 1, [&](TOscillSetF* d) {
      d->CBName->setCurrentIndex(kRunning);
      d->reject();
    });
    QCOMPARE(s->channels().defIndex[0], kCurrent);

    // The file is written at program end: read back with level 2.
    s->close();
    b.closeProgram();
    std::vector<TOsc_Rec> read;
    QVERIFY(ReadOscillDefinitions(b.home.lst(QStringLiteral("OscillRec.dll")), read));
    QCOMPARE(read.size(), defs.size());
    QCOMPARE(read[kCurrent].name1, QStringLiteral("电流"));
    QCOMPARE(read[kCurrent].unit1, QStringLiteral("安"));
    QCOMPARE(read[kCurrent].scale, uint16_t(10));
    QCOMPARE(read[kCurrent].level, uint8_t(2));
    QVERIFY(b.home.read(QStringLiteral("OscillRec.dll")).contains("\"level\":\"5\""));
    IniFile ini(b.home.lst(QStringLiteral("SysSet.dll")));
    QVERIFY(ini.load());
    QCOMPARE(ini.readInt(QStringLiteral("CHART"), QStringLiteral("OsciTimer"), 0), TOscillSetF::kShortestRefreshMs);
    QCOMPARE(ini.readInt(QStringLiteral("CHART"), QStringLiteral("Osci_Val1"), 0), kCurrent);
  }

  void aDefinitionFileThatCannotBeWrittenIsTold() {
    Bench b(kTwoChannels);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    whileDialogOpen(s, 1, [&](TOscillSetF* d) { QVERIFY(d->Button2Click()); });
    s->close();
    // A folder where the file should be: it cannot be replaced.
    QFile::remove(b.home.lst(QStringLiteral("OscillRec.dll")));
    QDir().mkpath(b.home.lst(QStringLiteral("OscillRec.dll")));
    ModalAnswer ok(QMessageBox::Ok);
    b.w->close();
    QVERIFY(ok.answered);
    QVERIFY(ok.text.contains(QStringLiteral("OscillRec.dll")));
    const MessageList& messages = b.session().comm.messages;
    bool reported = false;
    for (int i = 0; i < messages.Count(); ++i)
      reported |= messages.GetMessage(i)->sName == QStringLiteral("SaveJSON") &&
                  messages.GetMessage(i)->sInfo.contains(QStringLiteral("OscillRec.dll"));
    QVERIFY(reported);
  }

  void aMissingDefinitionFileIsAMessage() {
    Bench b(kTwoChannels);
    QFile::remove(b.home.lst(QStringLiteral("OscillRec.dll")));
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    QVERIFY(s->definitions().empty());
    QCOMPARE(s->cell(1, TOscillF::ColName), QString());
    const MessageList& messages = b.session().comm.messages;
    bool reported = false;
    for (int i = 0; i < messages.Count(); ++i) reported |= messages.GetMessage(i)->sName == QStringLiteral("GetJSON");
    QVERIFY(reported);
    // A channel without a definition records the no-value marker.
    s->BtnStartClick();
    s->RecPro(&b.drive(1), mainBlock(b.drive(1)));
    QCOMPARE(s->ring().at(0, 0), kNoSample);
    s->BtnStartClick();
  }

  void settingsAreKeptUnderChart() {
    Bench b(kTwoChannels + "MaxY=2000\r\nMinY=-500\r\n");
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    QCOMPARE(s->Chart->yAxis->range().lower, -5.0);
    QCOMPARE(s->Chart->yAxis->range().upper, 20.0);
    QCOMPARE(s->size(), QSize(950, 450));
    QCOMPARE(s->Panel->pos(), QPoint(390, 0));
    s->cellDoubleClicked(3, TOscillF::ColCh);  // CH3 shown
    s->BtnZoomOutClick();                      // 150 points
    s->resize(1000, 520);
    s->Grid->setColumnWidth(1, 130);
    s->Panel->move(120, 40);
    drag(s, {s->X1, midY(s)}, {s->X1 - 50, midY(s)});
    const int x1 = s->X1, x2 = s->X2;
    s->OsciTimer->setInterval(300);
    s->close();
    b.closeProgram();

    IniFile ini(b.home.lst(QStringLiteral("SysSet.dll")));
    QVERIFY(ini.load());
    const auto chart = [&](const char* key) { return ini.readString(QStringLiteral("CHART"), QLatin1String(key)); };
    QCOMPARE(chart("OsciWidth"), QStringLiteral("1000"));
    QCOMPARE(chart("OsciHeight"), QStringLiteral("520"));
    QCOMPARE(chart("OsciCB_CH3"), QStringLiteral("1"));
    QCOMPARE(chart("OsciCB_CH4"), QStringLiteral("0"));
    QCOMPARE(chart("Osci_Val2"), QStringLiteral("4"));
    QCOMPARE(chart("MaxX"), QStringLiteral("150"));
    QCOMPARE(chart("MaxY"), QStringLiteral("2000"));
    QCOMPARE(chart("MinY"), QStringLiteral("-500"));
    QCOMPARE(chart("OsciPanL"), QStringLiteral("120"));
    QCOMPARE(chart("OsciPanT"), QStringLiteral("40"));
    QCOMPARE(chart("OsciTimer"), QStringLiteral("300"));
    QCOMPARE(chart("X1Pos"), QString::number(x1));
    QCOMPARE(chart("X2Pos"), QString::number(x2));
    QCOMPARE(chart("OsciGrid").mid(4, 4), QStringLiteral("0082"));

    // The next run shows it all again.
    b.start();
    s = test::openScopeFromTree(*b.w, 1);
    QCOMPARE(s->size(), QSize(1000, 520));
    QCOMPARE(s->cell(3, TOscillF::ColCh), QStringLiteral("√CH3"));
    QCOMPARE(s->ring().N, 150);
    QCOMPARE(s->Chart->yAxis->range().upper, 20.0);
    QCOMPARE(s->Panel->pos(), QPoint(120, 40));
    QCOMPARE(s->OsciTimer->interval(), 300);
    QCOMPARE(s->Grid->columnWidth(1), 130);
    QCOMPARE(s->X1, x1);
    // Nothing changed this time: nothing is written.
    const QByteArray before = b.home.read(QStringLiteral("SysSet.dll"));
    s->close();
    b.closeProgram();
    QCOMPARE(b.home.read(QStringLiteral("SysSet.dll")), before);
  }

  void filesAreWrittenWholeOrRefused() {
    Bench b(kTwoChannels);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    s->OsciTimer->stop();
    // Nothing recorded: every file button refuses.
    const std::function<bool(const QString&)> writers[] = {[s](const QString& p) { return s->saveWave(p); },
                                                           [s](const QString& p) { return s->exportCsv(p); },
                                                           [s](const QString& p) { return s->savePicture(p); }};
    for (const auto& write : writers) {
      ModalAnswer ok(QMessageBox::Ok);
      QVERIFY(!write(b.dataPath(QStringLiteral("empty"))));
      QCOMPARE(ok.text, QStringLiteral("没有保存的波形！"));
    }
    QCOMPARE(QDir(b.home.folder() + QStringLiteral("Data")).entryList(QDir::Files).size(), 0);

    s->BtnStartClick();
    record(s, 250);
    s->RefreshTick();
    s->BtnStartClick();
    // ".dll" is always appended; ".csv" and ".png" only when missing.
    QVERIFY(s->saveWave(b.dataPath(QStringLiteral("w.dll"))));
    QTRY_VERIFY(!s->waveSaving());
    QCOMPARE(QFile(b.dataPath(QStringLiteral("w.dll.dll"))).size(), qint64(72 + 2 * 500));
    QVERIFY(s->exportCsv(b.dataPath(QStringLiteral("rec"))));
    QTRY_VERIFY(!s->csvExporting());  // written on a thread of its own, in real time
    QFile csv(b.dataPath(QStringLiteral("rec.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 251);
    QCOMPARE(lines[0].trimmed(),
             QByteArray("\xEF\xBB\xBFtime_ms,") + QStringLiteral("运行频率 (Hz),输出电流 (A)").toUtf8());
    QCOMPARE(lines[1].trimmed(), QByteArray("0.0,0.00,0.00"));
    QVERIFY(lines[250].trimmed().endsWith(",2.49,4.98"));
    QVERIFY(s->savePicture(b.dataPath(QStringLiteral("chart.png"))));
    const QImage picture(b.dataPath(QStringLiteral("chart.png")));
    QCOMPARE(picture.size(), s->Chart->size());
    // With the measurement panel hidden the files are the same.
    QTest::mouseClick(s->BtnHide, Qt::LeftButton);
    QVERIFY(s->exportCsv(b.dataPath(QStringLiteral("rec2.csv"))));
    QTRY_VERIFY(!s->csvExporting());
    QFile csv2(b.dataPath(QStringLiteral("rec2.csv")));
    QVERIFY(csv2.open(QIODevice::ReadOnly));
    csv.seek(0);
    QCOMPARE(csv2.readAll(), csv.readAll());
    QVERIFY(s->savePicture(b.dataPath(QStringLiteral("chart2"))));
    QCOMPARE(QImage(b.dataPath(QStringLiteral("chart2.png"))).size(), picture.size());

    // A folder that cannot take the file: told, and nothing is left behind.
    const QString missing = b.dataPath(QStringLiteral("no/such/folder/x"));
    for (const auto& write : writers) {
      ModalAnswer ok(QMessageBox::Ok);
      QVERIFY(!write(missing));
      QVERIFY(ok.text.contains(QStringLiteral("no/such/folder")));
    }
    const QStringList left = QDir(b.home.folder() + QStringLiteral("Data")).entryList(QDir::Files);
    QCOMPARE(left.size(), 5);
  }

  // A full ring is written from a copy on a thread of its own: the window
  // goes on (the recording may go on too), the button shows the progress,
  // and a second export waits for the first.
  void csvOfAFullRingIsWrittenWhileTheWindowGoesOn_data() { bothLanguages(); }
  void csvOfAFullRingIsWrittenWhileTheWindowGoesOn() {
    QFETCH(bool, english);
    Bench b(kTwoChannels, english);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    s->OsciTimer->stop();
    s->BtnStartClick();
    record(s, kRingSamples + 7);
    s->RefreshTick();
    s->BtnStartClick();
    const QString path = b.dataPath(QStringLiteral("full.csv"));
    QVERIFY(s->exportCsv(path));
    QVERIFY(s->csvExporting());
    QVERIFY(!s->BtnCsv->isEnabled());
    QVERIFY(s->BtnCsv->text().endsWith(QLatin1Char('%')));
    test::screenshot(*s, english ? "scope-csv-export-en.png" : "scope-csv-export-zh.png");
    record(s, 100, 60000);  // what comes after the copy is not in the file
    {
      ModalAnswer ok(QMessageBox::Ok);
      QVERIFY(!s->exportCsv(b.dataPath(QStringLiteral("second.csv"))));
      QCOMPARE(ok.text, english ? QStringLiteral("The previous CSV export is still being written")
                                : QStringLiteral("上一个CSV文件还在导出，请稍候"));
    }
    QTRY_VERIFY(!s->csvExporting());
    QVERIFY(s->BtnCsv->isEnabled());
    QCOMPARE(s->BtnCsv->text(), english ? QStringLiteral("export CSV") : QStringLiteral("导出CSV"));
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), kRingSamples + 2);  // header, every sample, nothing after the last line end
    // The oldest sample first (7 were overwritten), the newest before the copy last.
    QVERIFY2(lines[1].endsWith(QStringLiteral(",%1,%2\r").arg(hundredths(7), hundredths(14)).toLatin1()), lines[1]);
    const auto newest = static_cast<uint16_t>(kRingSamples + 6);  // the samples count in 16 bits
    QVERIFY2(lines[kRingSamples].endsWith(
                 QStringLiteral(",%1,%2\r").arg(hundredths(newest), hundredths(uint16_t(2 * newest))).toLatin1()),
             lines[kRingSamples]);
    QVERIFY(!QFile::exists(b.dataPath(QStringLiteral("second.csv"))));
  }

  // The wave file of a full ring is taken at once and written on a thread
  // of its own: the window goes on (so may the recording), the button waits
  // for the file, a second save is refused meanwhile, and the status bar
  // names the file once it is whole.
  void waveOfAFullRingIsSavedWhileTheWindowGoesOn_data() { bothLanguages(); }
  void waveOfAFullRingIsSavedWhileTheWindowGoesOn() {
    QFETCH(bool, english);
    Bench b(kTwoChannels, english);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    s->OsciTimer->stop();
    s->BtnStartClick();
    record(s, kRingSamples + 7);
    s->RefreshTick();
    s->BtnStartClick();
    const QString chosen = b.dataPath(QStringLiteral("full"));
    QVERIFY(s->saveWave(chosen));
    QVERIFY(s->waveSaving());
    QVERIFY(!s->BtnSaveWave->isEnabled());
    record(s, 100, 60000);  // what comes after the call is not in the file
    {
      ModalAnswer ok(QMessageBox::Ok);
      QVERIFY(!s->saveWave(b.dataPath(QStringLiteral("second"))));
      QCOMPARE(ok.text, english ? QStringLiteral("The previous wave file is still being saved")
                                : QStringLiteral("上一个波形文件还在保存，请稍候"));
    }
    QTRY_VERIFY(!s->waveSaving());
    QVERIFY(s->BtnSaveWave->isEnabled());
    const QString path = chosen + QStringLiteral(".dll");
    QCOMPARE(b.w->SBar1[6]->text(), QDir::toNativeSeparators(path));
    QVERIFY(!QFile::exists(b.dataPath(QStringLiteral("second.dll"))));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), 72 + 2 * 2 * kRingSamples);
    // CH1's block: the oldest sample first (7 were overwritten), the newest
    // before the call last.
    const auto sampleAt = [&bytes](int k) {
      return static_cast<uint16_t>(static_cast<uint8_t>(bytes[72 + 2 * k]) | static_cast<uint8_t>(bytes[72 + 2 * k + 1])
                                                                                 << 8);
    };
    QCOMPARE(sampleAt(0), uint16_t(7));
    QCOMPARE(sampleAt(kRingSamples - 1), static_cast<uint16_t>(kRingSamples + 6));
  }

  // One bad definition in Lst/OscillRec.dll: the definitions before it are
  // used, the file is not written over at the close, and the close says so.
  void aDefinitionFileNotReadWholeIsKeptAndTheCloseSaysSo() {
    Bench b(kTwoChannels);
    QByteArray file = b.home.read(QStringLiteral("OscillRec.dll"));
    const qsizetype third = file.indexOf("\"dot\":\"", file.indexOf("\"dot\":\"", file.indexOf("\"dot\":\"") + 1) + 1);
    file.replace(third, 7, "\"dot\":\"x");  // the third definition's format code is no number
    b.home.write(QStringLiteral("OscillRec.dll"), file);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    QCOMPARE(int(s->definitions().size()), 2);
    whileDialogOpen(s, 1, [&](TOscillSetF* d) { QVERIFY(d->Button2Click()); });  // a definition saved
    QVERIFY(b.session().SettingsChanged & SettingsGroup::ScopeFile);
    s->close();
    ModalAnswer ok(QMessageBox::Ok, "close-definitions-not-read-whole-zh.png");
    b.closeProgram();
    QVERIFY(ok.answered);
    QVERIFY2(ok.text.contains(b.home.lst(QStringLiteral("OscillRec.dll"))), qPrintable(ok.text));
    QVERIFY2(ok.text.contains(QStringLiteral("未能完整读取")), qPrintable(ok.text));
    QCOMPARE(b.home.read(QStringLiteral("OscillRec.dll")), file);
  }

  void brokenWaveFilesAreMessages_data() {
    QTest::addColumn<QByteArray>("bytes");
    QByteArray header(72, '\0');
    const auto record12 = [](const char* name, int value) {
      QByteArray r(12, '\0');
      r[0] = static_cast<char>(std::strlen(name));
      for (size_t i = 0; i < std::strlen(name); ++i) r[static_cast<int>(i) + 1] = name[i];
      r[8] = static_cast<char>(value & 0xFF);
      r[9] = static_cast<char>((value >> 8) & 0xFF);
      return r;
    };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("shorter than its header") << QByteArray(40, 'x');
    QTest::newRow("no channel shown") << record12("Time", 300) + record12("Type", 2000) + record12("CH1", 99) +
                                             record12("CH2", 99) + record12("CH3", 99) + record12("CH4", 99) +
                                             QByteArray(20, '\1');
    QTest::newRow("a definition the list does not hold")
        << record12("Time", 300) + record12("Type", 2000) + record12("CH1", 60) + record12("CH2", 99) +
               record12("CH3", 99) + record12("CH4", 99) + QByteArray(20, '\1');
  }
  void brokenWaveFilesAreMessages() {
    QFETCH(QByteArray, bytes);
    Bench b(kTwoChannels);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    s->OsciTimer->stop();
    s->BtnStartClick();
    record(s, 30, 500);
    s->RefreshTick();
    s->BtnStartClick();
    const std::vector<double> shown = s->curveValues(0);
    const QString path = b.dataPath(QStringLiteral("broken.dll"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ModalAnswer ok(QMessageBox::Ok);
    QVERIFY(!s->openWave(path));
    QVERIFY(ok.answered);
    QVERIFY(!ok.text.isEmpty());
    // The recording shown before is still there.
    QCOMPARE(s->curveValues(0), shown);
    QCOMPARE(s->ring().w, 30);
    QCOMPARE(s->cell(1, TOscillF::ColCh), QStringLiteral("√CH1"));
  }

  void englishWindowAndScreenshot() {
    Bench b(kTwoChannels + "MaxX=200\r\n", true);
    test::simDrive(*b.w, 1)->set(kAccelTime, 10);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    CLOCK_VERIFY(b.clock, b.drive(1).getvLVal(0x7004) != kNoSample, 3000);
    QVERIFY(s->windowTitle().startsWith(QStringLiteral("oscilloscope  ")));
    QCOMPARE(s->BtnStart->text(), QStringLiteral("Start"));
    QCOMPARE(s->BtnStart->toolTip(), QStringLiteral("Start/stopping wave recording"));
    QCOMPARE(s->BtnSaveWave->text(), QStringLiteral("save wave"));
    QCOMPARE(s->BtnOpenWave->text(), QStringLiteral("open wave"));
    QCOMPARE(s->RBVertical->text(), QStringLiteral("vertical"));
    QCOMPARE(s->RBLevel->text(), QStringLiteral("level"));
    QCOMPARE(s->BtnAuto->toolTip(), QStringLiteral("Y-axis automatic matching with appropriate size"));
    const QStringList headers{"CH▼", "Select channel▼", "Line1", "Line2", "L2-L1", "Max", "Min", "RMS", "Unit"};
    for (int c = 0; c < TOscillF::kColumns; ++c) QCOMPARE(s->cell(0, c), headers[c]);
    whileDialogOpen(s, 1, [](TOscillSetF* d) {
      QCOMPARE(d->windowTitle(), QStringLiteral("Parameter settings"));
      const std::pair<QLabel*, const char*> labels[] = {
          {d->LabName, "Select CH"},         {d->LabDot, "bit of dot"},         {d->LabAddr, "Array address"},
          {d->LabUnit, "Display unit"},      {d->LabScale, "Adjustable ratio"}, {d->LabLevel, "Horizontal position"},
          {d->LabTDraw, "Refresh time (ms)"}};
      for (const auto& [label, text] : labels) QCOMPARE(label->text(), QString::fromLatin1(text));
      QCOMPARE(d->Button2->text(), QStringLiteral("Save set"));
    });
    QTest::mouseClick(s->BtnStart, Qt::LeftButton);
    QCOMPARE(s->BtnStart->text(), QStringLiteral("Stop"));
    b.drive(1).Run();
    CLOCK_VERIFY(b.clock, s->curvePoints(0) > 120, 8000);
    {
      ModalAnswer no(QMessageBox::No);
      s->close();
      QCOMPARE(no.text, CloseQuestionText(CloseQuestion::Recording, true));
    }
    {
      ModalAnswer ok(QMessageBox::Ok);
      QVERIFY(!s->openWave(b.dataPath(QStringLiteral("x.dll"))));
      QCOMPARE(ok.text, QStringLiteral("frist stop the recording wave!"));
    }
    QTest::mouseClick(s->BtnStart, Qt::LeftButton);
    QTest::mouseClick(s->BtnAuto, Qt::LeftButton);
    drag(s, {s->X1, midY(s)}, {pixelOf(s, 20), midY(s)});
    drag(s, {s->X2, midY(s)}, {pixelOf(s, 110), midY(s)});
    QVERIFY(!s->cell(1, TOscillF::ColLine1).isEmpty());
    test::screenshot(*s, "scope-recording-en.png");
    QTest::mouseClick(s->RBLevel, Qt::LeftButton);
    test::screenshot(*s, "scope-horizontal-en.png");
  }
  void aTripIsCapturedWithItsPreHistory_data() { bothLanguages(); }
  // A single fault trigger with 20 % before it on a 200-point chart: the
  // window waits, the trip ends the recording, the capture is shown with
  // its fault's sample at time 0 and saved as a wave with its trigger file
  // beside it, which opens again with the mark.
  void aTripIsCapturedWithItsPreHistory() {
    QFETCH(bool, english);
    const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
    Bench b(kTwoChannels + "MaxX=200\r\n", english);
    sim::VirtualDrive* sim = test::simDrive(*b.w, 1);
    sim->set(kAccelTime, 10);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    CLOCK_VERIFY(b.clock, b.drive(1).getvLVal(0x7004) != kNoSample, 3000);
    QVERIFY2(!s->EdTrigPre->isEnabled(), "auto: nothing to set");
    TriggerSettings t;
    t.mode = TriggerMode::Single;
    t.source = TriggerSource::Fault;
    t.prePercent = 20;
    s->setTriggerSettings(t);
    QVERIFY(s->EdTrigPre->isEnabled());
    QVERIFY(s->EdTrigFault->isEnabled());
    QVERIFY(!s->EdTrigLevel->isEnabled());
    s->CKTrigSave->setChecked(true);
    QCOMPARE(s->triggerSettings(), t);

    QTest::mouseClick(s->BtnStart, Qt::LeftButton);
    QVERIFY2(!s->CBTrigMode->isEnabled(), "the trigger is fixed while recording");
    QVERIFY(b.drive(1).Run().hint.isEmpty());
    b.clock.step(600);
    QVERIFY2(s->LabTrigState->text().startsWith(english ? QStringLiteral("armed") : QStringLiteral("已布防")),
             qPrintable(s->LabTrigState->text()));
    b.clock.step(2500);
    QVERIFY(s->recording());
    QVERIFY2(s->LabTrigState->text().startsWith(english ? QStringLiteral("waiting") : QStringLiteral("等待触发")),
             qPrintable(s->LabTrigState->text()));
    test::screenshot(*s, qPrintable(QStringLiteral("scope-armed-%1.png").arg(lang)));

    sim->trip(14);
    CLOCK_VERIFY(b.clock, !s->recording(), 12000);
    b.clock.step(s->OsciTimer->interval() + 50);
    QCOMPARE(s->BtnStart->text(), english ? QStringLiteral("Start") : QStringLiteral("开始"));
    QVERIFY(s->CBTrigMode->isEnabled());
    QVERIFY(s->shownCapture().has_value());
    const ScopeCapture& c = *s->shownCapture();
    QCOMPARE(c.size(), 200);
    QCOMPARE(c.triggerIndex, 40);
    const int64_t interval = static_cast<int64_t>(c.intervalMs() * 1000);
    QVERIFY(c.timesUs[40] >= 0 && c.timesUs[40] <= interval);
    QVERIFY(c.timesUs[39] < 0);
    // The chart shows the capture: running before the trip, stopped from it.
    // The channels are read one after another, so the frequency may already
    // read 0 in the sample just before the one where the fault was seen.
    const std::vector<double> hz = s->curveValues(0);
    QCOMPARE(hz.size(), size_t(200));
    QVERIFY(hz[38] > 0);
    QCOMPARE(hz[40], 0.0);
    QCOMPARE(s->ring().trigger, 40);
    const auto ticks = qSharedPointerCast<QCPAxisTickerText>(s->Chart->xAxis->ticker())->ticks();
    QCOMPARE(ticks.value(40.0), QStringLiteral("0.0s"));
    QVERIFY(ticks.value(0.0).startsWith(QLatin1Char('-')));
    const QString state = s->LabTrigState->text();
    QVERIFY2(state.startsWith(english ? QStringLiteral("triggered") : QStringLiteral("已触发")), qPrintable(state));
    QVERIFY2(state.contains(english ? QStringLiteral("sampling interval") : QStringLiteral("采样间隔")),
             qPrintable(state));
    test::screenshot(*s, qPrintable(QStringLiteral("scope-triggered-%1.png").arg(lang)));
    // As CSV, each row at its measured time from the trigger.
    QVERIFY(s->exportCsv(b.dataPath(QStringLiteral("trip"))));
    QTRY_VERIFY(!s->csvExporting());  // written on a thread of its own, in real time
    QFile csv(b.dataPath(QStringLiteral("trip.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().trimmed().split('\n');
    QCOMPARE(rows.size(), 201);
    QVERIFY2(rows[41].startsWith(QByteArray::number(c.timesUs[40] / 1000.0, 'f', 3) + ','), rows[41].constData());
    QVERIFY2(rows[1].startsWith(QByteArray::number(c.timesUs[0] / 1000.0, 'f', 3) + ','), rows[1].constData());

    // Saved as Data/wave_…_trig.dll, the plain wave with its trigger beside it.
    QCOMPARE(s->savedCaptures().size(), 1);
    const QString wave = s->savedCaptures().front();
    QVERIFY(wave.startsWith(b.home.folder() + QStringLiteral("Data/wave_")));
    QVERIFY(wave.endsWith(QStringLiteral("_trig.dll")));
    QCOMPARE(QFileInfo(wave).size(), qint64(72 + 2 * 200 * 2));
    QVERIFY(QFileInfo::exists(TriggerFilePath(wave)));
    s->XPoints(500);
    QVERIFY(s->openWave(wave));
    QCOMPARE(s->ring().w, 200);
    QCOMPARE(s->ring().trigger, 40);
    QCOMPARE(s->curveValues(0), hz);
    // Without the file beside it, the same wave is a plain recording.
    QVERIFY(QFile::remove(TriggerFilePath(wave)));
    QVERIFY(s->openWave(wave));
    QCOMPARE(s->ring().trigger, -1);
  }

  // Normal mode re-arms after each capture: three trips of a running drive
  // are three waves of their own (names kept apart within one second); the
  // recording goes on until stopped, and then shows the last capture.
  void normalModeSavesEachTripAsItsOwnWave() {
    Bench b(kTwoChannels + "MaxX=100\r\n");
    sim::VirtualDrive* sim = test::simDrive(*b.w, 1);
    sim->set(kAccelTime, 10);
    TOscillF* s = test::openScopeFromTree(*b.w, 1);
    CLOCK_VERIFY(b.clock, b.drive(1).getvLVal(0x7004) != kNoSample, 3000);
    TriggerSettings t;
    t.mode = TriggerMode::Normal;
    t.source = TriggerSource::Fault;
    t.prePercent = 50;
    s->setTriggerSettings(t);
    s->CKTrigSave->setChecked(true);
    QTest::mouseClick(s->BtnStart, Qt::LeftButton);
    for (int trip = 1; trip <= 3; ++trip) {
      sim->resetFault();
      QVERIFY(b.drive(1).Run().hint.isEmpty());
      b.clock.step(3000);
      sim->trip(static_cast<uint16_t>(10 + trip));
      CLOCK_VERIFY(b.clock, s->savedCaptures().size() == trip, 8000);
      QVERIFY(s->recording());
    }
    QVERIFY2(s->LabTrigState->text().contains(QStringLiteral("已捕获 3 次")), qPrintable(s->LabTrigState->text()));
    const QStringList waves = s->savedCaptures();
    QCOMPARE(QSet<QString>(waves.begin(), waves.end()).size(), 3);
    for (const QString& wave : waves) {
      QCOMPARE(QFileInfo(wave).size(), qint64(72 + 2 * 100 * 2));
      QVERIFY(QFileInfo::exists(TriggerFilePath(wave)));
    }
    QTest::mouseClick(s->BtnStart, Qt::LeftButton);
    QVERIFY(!s->recording());
    QCOMPARE(s->ring().w, 100);
    QCOMPARE(s->ring().trigger, 50);
    QCOMPARE(s->curveValues(0)[50], 0.0);
    QVERIFY(s->curveValues(0)[40] > 0);
  }
};

int runScopeWindowTests(int argc, char** argv) {
  ScopeWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "scope_window_test.moc"
