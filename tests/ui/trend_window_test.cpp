// The history trend window as a technician uses it, on a kept history in
// memory: values of two drives with the same station on two lines are
// picked, a range is chosen, the chart draws raw samples as lines and steps
// as means with their band, broken where the polling paused, with the
// drives' fault and journal write marked; the cursors read each series
// (nothing in the pause), the mouse zooms, moves and drags a cursor, and
// what is shown is exported. The reads run on the window's loader thread,
// so the tests wait for them by condition. Opened from the main window's
// menu, and looked at in Chinese and English.
#include <qcustomplot.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <future>
#include <memory>

#include "app/ui/MainWindow.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "history/ui/TrendChart.h"
#include "history/ui/TrendWindow.h"
#include "support/fake_history.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::FakeHistoryReader;
using kelvara::test::Home;

namespace {

// 2025-12-08 12:00:00 UTC: the window's now.
constexpr int64_t T0 = 1765152000000 + 12 * kHourMs;
// Line 1's pump paused from 7 to 4 minutes before now.
constexpr int64_t kPauseFrom = T0 - 7 * kMinuteMs;
constexpr int64_t kPauseTo = T0 - 4 * kMinuteMs;
constexpr int64_t kFaultAt = T0 - 30 * kMinuteMs;
constexpr int64_t kWriteAt = T0 - 50 * kMinuteMs;

const HistoryKey kPump{1, 3, 0x3000};
const HistoryKey kFan{2, 3, 0x3004};
const HistoryKey kMixer{1, 1, 0x3000};

double pumpAt(int64_t t) {
  return 45 + 5 * std::sin(static_cast<double>(t % 600000) / 600000.0 * 6.283185307179586);
}
double fanAt(int64_t t) {
  return 10 + static_cast<double>(t / 2000 % 5);
}

// Two hours kept: the pump every second (paused), the fan every 2 s, the
// mixer every 10 s; a fault of the fan, a write to the pump and a fault of
// the mixer, which is not chosen.
std::unique_ptr<FakeHistoryReader> keptHistory() {
  auto r = std::make_unique<FakeHistoryReader>();
  std::vector<std::pair<int64_t, double>> pump, fan, mixer;
  for (int64_t t = T0 - 2 * kHourMs; t <= T0; t += 1000) {
    if (t < kPauseFrom || t >= kPauseTo) pump.push_back({t, pumpAt(t)});
    if (t % 2000 == 0) fan.push_back({t, fanAt(t)});
    if (t % 10000 == 0) mixer.push_back({t, 3});
  }
  r->keep(test::seriesOf(1, 3, 0x3000, "泵A", "输出频率", "Output frequency", "Hz", 2), pump);
  r->keep(test::seriesOf(2, 3, 0x3004, "风机", "输出电流", "Output current", "A", 1), fan);
  r->keep(test::seriesOf(1, 1, 0x3000, "搅拌", "输出频率", "Output frequency", "Hz", 2), mixer);
  r->addEvent({kFaultAt, 2, 3, HistoryEventKind::Fault, 7, QStringLiteral("欠压"), QStringLiteral("undervoltage")});
  r->addEvent({kWriteAt, 1, 3, HistoryEventKind::Journal, 0xF008, QStringLiteral("P0.08 50.00→45.00"),
               QStringLiteral("P0.08 50.00→45.00")});
  r->addEvent(
      {T0 - 40 * kMinuteMs, 1, 1, HistoryEventKind::Fault, 2, QStringLiteral("过流"), QStringLiteral("overcurrent")});
  return r;
}

// The window on a kept history; `held` makes the reader wait in its
// first points() until release().
struct Bench {
  explicit Bench(bool english = false, std::unique_ptr<FakeHistoryReader> kept = keptHistory(), bool held = false)
      : reader(std::move(kept)), fake(reader.get()) {
    if (held) {
      fake->onPoints = [this](const HistoryKey&) {
        if (holds++ == 0) released.wait();
      };
    }
    w = std::make_unique<TTrendF>([this](QString*) { return std::unique_ptr<HistoryReader>(std::move(reader)); },
                                  dir.path() + QLatin1Char('/'), english, nullptr);
    w->now = [] { return T0; };
    w->show();
  }
  ~Bench() {
    release();
    w.reset();
  }
  void release() {
    if (!releasedOnce) gate.set_value();
    releasedOnce = true;
  }
  // Waits for the read asked for last to be drawn.
  bool settled() {
    return QTest::qWaitFor([this] { return !w->loading() && w->seriesLoaded(); }, 10000);
  }
  QString cell(int row, int column) const {
    const QTableWidgetItem* i = w->GridReadings->item(row, column);
    return i ? i->text() : QString();
  }
  TrendChart& chart() { return *w->chart(); }

  QTemporaryDir dir;
  std::unique_ptr<FakeHistoryReader> reader;
  FakeHistoryReader* fake;
  std::promise<void> gate;
  std::shared_future<void> released = gate.get_future().share();
  bool releasedOnce = false;
  std::atomic<int> holds{0};
  std::unique_ptr<TTrendF> w;
};

// The values of a graph, in order.
std::vector<double> valuesOf(const QCPGraph* g) {
  std::vector<double> out;
  for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) out.push_back(it->value);
  return out;
}

int gapsIn(const QCPGraph* g) {
  int n = 0;
  for (const double v : valuesOf(g)) n += std::isnan(v) ? 1 : 0;
  return n;
}

void mouse(QWidget* on, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), QPointF(on->mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(on, &e);
}

}  // namespace

class TrendWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void picksTwoLinesReadsThemAndExportsWhatIsShown() {
    for (const bool en : {false, true}) {
      Bench b(en);
      QCOMPARE(b.w->windowTitle(), en ? QStringLiteral("History trend") : QStringLiteral("历史趋势"));
      QVERIFY(b.settled());
      // The drives by line and station, the same station on both lines.
      QTreeWidget* tree = b.w->TreeSeries;
      QCOMPARE(tree->topLevelItemCount(), 2);
      QCOMPARE(tree->topLevelItem(0)->text(0), en ? QStringLiteral("Line 1") : QStringLiteral("线路1"));
      QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
      QCOMPARE(tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("#3 泵A"));
      QCOMPARE(tree->topLevelItem(1)->child(0)->child(0)->text(0),
               en ? QStringLiteral("Output current (A)") : QStringLiteral("输出电流 (A)"));
      QVERIFY(b.w->LabEmpty->isVisible());  // nothing chosen yet

      QVERIFY(b.w->choose(kPump));
      QVERIFY(b.w->choose(kFan));
      b.w->choosePreset(TrendPreset::Minutes10);
      QVERIFY(b.settled());
      QVERIFY(!b.w->LabEmpty->isVisible());
      const TrendRange tenMinutes{T0 - 10 * kMinuteMs, T0};
      QCOMPARE(b.w->range(), tenMinutes);
      QCOMPARE(b.w->shown().range, tenMinutes);
      QCOMPARE(b.w->CbPreset->currentText(), PresetText(TrendPreset::Minutes10, en));
      // Ten minutes fit as raw samples: lines without a band; the pump's
      // line breaks once, in its pause.
      // A point a pixel of the plot as it was drawn when asked (a second
      // unit's axis takes some of it since).
      const auto& asked = b.fake->asked();
      QVERIFY(std::abs(asked.back().maxPoints - b.chart().plotWidth()) < 100);
      QCOMPARE(asked.back().stepMs, int64_t(0));
      QCOMPARE(b.w->shown().series.size(), size_t(2));
      QCOMPARE(b.w->shown().series[0].series.key, kPump);
      QCOMPARE(b.w->shown().series[0].stepMs, int64_t(0));
      QCOMPARE(b.chart().drawn.size(), size_t(2));
      const QCPGraph* pump = b.chart().drawn[0].line;
      QVERIFY(!b.chart().drawn[0].band);
      QCOMPARE(pump->dataCount(), static_cast<int>(b.w->shown().series[0].points.size()) + 1);
      QCOMPARE(gapsIn(pump), 1);
      QCOMPARE(gapsIn(b.chart().drawn[1].line), 0);
      QCOMPARE(b.chart().Chart->xAxis->range().lower, (T0 - 10 * kMinuteMs) / 1000.0);
      QCOMPARE(b.chart().Chart->xAxis->range().upper, T0 / 1000.0);

      // Cursor 1 on a sample of both, cursor 2 in the pump's pause.
      const int64_t c1 = T0 - 8 * kMinuteMs, c2 = T0 - 5 * kMinuteMs;
      b.w->setCursor(0, c1);
      b.w->setCursor(1, c2);
      const QTimeZone zone = QTimeZone::systemTimeZone();
      QCOMPARE(b.cell(0, TTrendF::ColName), TrendSeriesLabel(b.w->shown().series[0].series, en));
      QCOMPARE(b.cell(0, TTrendF::ColCursor1),
               TrendNumberText(pumpAt(c1), 2) + QStringLiteral(" @ ") + TrendTimeText(c1, zone, false));
      QCOMPARE(b.cell(0, TTrendF::ColCursor2), en ? QStringLiteral("no data") : QStringLiteral("无数据"));
      QCOMPARE(b.cell(0, TTrendF::ColDiff), QString());
      QCOMPARE(b.cell(1, TTrendF::ColCursor2),
               TrendNumberText(fanAt(c2), 1) + QStringLiteral(" @ ") + TrendTimeText(c2, zone, false));
      QCOMPARE(b.cell(1, TTrendF::ColDiff),
               TrendDifferenceText(HistoryPoint{c1, fanAt(c1), fanAt(c1), fanAt(c1), 1},
                                   HistoryPoint{c2, fanAt(c2), fanAt(c2), fanAt(c2), 1}, b.w->shown().series[1]));
      QCOMPARE(b.cell(1, TTrendF::ColUnit), QStringLiteral("A"));
      QVERIFY(b.w->LabCursors->text().contains(TrendDurationText(3 * kMinuteMs, en)));

      // An hour: steps drawn as means in their band, the pause a gap; the
      // fan's fault and the pump's write marked, not the mixer's fault.
      b.w->choosePreset(TrendPreset::Hour);
      QVERIFY(b.settled());
      const int64_t step = TrendStepMs(kHourMs, b.fake->asked().back().maxPoints);
      QVERIFY(step > 0);
      QCOMPARE(b.w->shown().series[0].stepMs, step);
      QCOMPARE(b.fake->asked().back().stepMs, step);
      for (const TrendChart::Drawn& d : b.chart().drawn) {
        QVERIFY(d.band);
        QCOMPARE(d.band->dataPlottable(), d.line);
        QCOMPARE(d.band->dataCount(), d.line->dataCount());
      }
      QCOMPARE(gapsIn(b.chart().drawn[0].line), 1);
      // The band reaches from each step's min to its max.
      const HistoryPoint& first = b.w->shown().series[1].points.front();
      const QCPErrorBars* band = b.chart().drawn[1].band;
      QCOMPARE(band->data()->at(0).errorMinus, first.mean - first.min);
      QCOMPARE(band->data()->at(0).errorPlus, first.max - first.mean);
      QCOMPARE(b.chart().marks[0]->dataCount(), 1);
      QCOMPARE(b.chart().marks[0]->data()->constBegin()->key, kFaultAt / 1000.0);
      QCOMPARE(b.chart().marks[3]->dataCount(), 1);
      QCOMPARE(b.chart().marks[1]->dataCount() + b.chart().marks[2]->dataCount(), 0);
      b.chart().Chart->replot();
      const QString tip = b.chart().eventTipAt(QPoint(b.chart().pixelOf(kFaultAt), b.chart().markRow()));
      QCOMPARE(tip,
               TrendTimeText(kFaultAt, zone) + QLatin1Char(' ') +
                   (en ? QStringLiteral("Line 2 #3 fault 7: undervoltage") : QStringLiteral("线路2 #3 故障 7：欠压")));
      QVERIFY(b.chart().eventTipAt(QPoint(b.chart().pixelOf(kFaultAt), b.chart().markRow() - 40)).isEmpty());
      // A cursor inside a step reads the step's mean with its min and max.
      b.w->setCursor(0, T0 - 45 * kMinuteMs);
      QVERIFY(b.cell(0, TTrendF::ColCursor1).contains(QStringLiteral(" … ")));
      test::screenshot(*b.w, en ? "trend-en.png" : "trend-zh.png");

      const QString file = b.dir.filePath(QStringLiteral("hour.csv"));
      b.w->exportCsv(file, true);
      QTRY_VERIFY_WITH_TIMEOUT(!b.w->exporting(), 10000);
      QVERIFY2(b.w->lastExportError().isEmpty(), qPrintable(b.w->lastExportError()));
      QFile f(file);
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QByteArray bytes = f.readAll();
      QCOMPARE(bytes, TrendCsv(b.w->shown().series, b.w->shown().events, b.w->shown().range, zone, en));
      const QByteArray header = bytes.left(bytes.indexOf('\n'));
      QVERIFY(header.contains((en ? QStringLiteral("Line 1 #3 泵A Output frequency mean (Hz)")
                                  : QStringLiteral("线路1 #3 泵A 输出频率 平均 (Hz)"))
                                  .toUtf8()));
      QVERIFY(bytes.contains(TrendEventText(b.w->shown().events.front(), en).toUtf8()));
      QVERIFY(b.w->LabState->text().contains(file));
    }
  }

  void theMouseZoomsMovesAndDragsACursor() {
    Bench b;
    QVERIFY(b.settled());
    QVERIFY(b.w->choose(kFan));
    b.w->choosePreset(TrendPreset::Minutes10);
    QVERIFY(b.settled());
    QCustomPlot* plot = b.chart().Chart;
    const int y = plot->axisRect()->center().y();

    // Cursor 1 taken at its line and dragged 100 pixels on.
    const int x1 = b.chart().pixelOf(b.chart().cursorMs(0));
    mouse(plot, QEvent::MouseButtonPress, {x1 + 2, y}, Qt::LeftButton, Qt::LeftButton);
    mouse(plot, QEvent::MouseMove, {x1 + 100, y}, Qt::NoButton, Qt::LeftButton);
    mouse(plot, QEvent::MouseButtonRelease, {x1 + 100, y}, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(b.chart().cursorMs(0), b.chart().msAt(x1 + 100));
    QCOMPARE(b.w->range(), (TrendRange{T0 - 10 * kMinuteMs, T0}));  // a cursor's drag moves nothing else
    const std::optional<HistoryPoint> read = TrendReadingAt(b.w->shown().series[0], b.chart().cursorMs(0));
    QVERIFY(read);
    QVERIFY(b.cell(0, TTrendF::ColCursor1).startsWith(TrendNumberText(read->mean, 1) + QStringLiteral(" @ ")));

    // The chart dragged 100 pixels to the right shows earlier times.
    const int free = plot->axisRect()->left() + 20;
    const int64_t perPixel = 10 * kMinuteMs / b.chart().plotWidth();
    mouse(plot, QEvent::MouseButtonPress, {free, y}, Qt::LeftButton, Qt::LeftButton);
    mouse(plot, QEvent::MouseMove, {free + 100, y}, Qt::NoButton, Qt::LeftButton);
    mouse(plot, QEvent::MouseButtonRelease, {free + 100, y}, Qt::LeftButton, Qt::NoButton);
    QVERIFY(std::llabs(b.w->range().toMs - (T0 - 100 * perPixel)) <= perPixel);
    QCOMPARE(b.w->range().spanMs(), 10 * kMinuteMs);
    QCOMPARE(b.w->preset(), TrendPreset::Custom);
    QVERIFY(b.settled());
    QCOMPARE(b.w->shown().range, b.w->range());

    // A wheel notch up zooms in around the pointer.
    const TrendRange before = b.w->range();
    const QPoint at(plot->axisRect()->center().x(), y);
    const int64_t under = b.chart().msAt(at.x());
    QWheelEvent wheel(QPointF(at), QPointF(plot->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    QCOMPARE(b.w->range(), ZoomRange(before, 0.8, under, {T0 - 2 * kHourMs, T0}));
    QVERIFY(b.settled());

    // Buttons: on past now stops at now; out past what is kept stops there.
    for (int i = 0; i < 10; ++i) QTest::mouseClick(b.w->BtnRight, Qt::LeftButton);
    QCOMPARE(b.w->range().toMs, T0);
    for (int i = 0; i < 10; ++i) QTest::mouseClick(b.w->BtnZoomOut, Qt::LeftButton);
    QCOMPARE(b.w->range(), (TrendRange{T0 - 2 * kHourMs, T0}));
    QVERIFY(b.settled());
  }

  // The user asks for a year and, while the reader is still at it, for an
  // hour: the window stays with the user, and only the hour is drawn.
  void aNewerRangeSupersedesARead() {
    Bench b(false, keptHistory(), true);
    QVERIFY(b.settled());
    b.w->choosePreset(TrendPreset::Year);
    QVERIFY(b.w->choose(kPump));
    QTRY_COMPARE(b.holds.load(), 1);
    b.w->choosePreset(TrendPreset::Hour);
    QVERIFY(b.w->loading());
    QVERIFY(b.w->LabState->text().contains(QStringLiteral("正在读取……")));
    QCOMPARE(b.w->range(), (TrendRange{T0 - kHourMs, T0}));
    b.release();
    QVERIFY(b.settled());
    QCOMPARE(b.w->shown().range, (TrendRange{T0 - kHourMs, T0}));
    const auto asked = b.fake->asked();
    QCOMPARE(asked.size(), size_t(2));
    QCOMPARE(asked[0].fromMs, T0 - kYearMs);
    QCOMPARE(asked[1].fromMs, T0 - kHourMs);
    QVERIFY(!b.fake->calledOn(QThread::currentThread()));
  }

  void rangesTypedOrRefusedAndNoMoreThanEightValues() {
    auto kept = std::make_unique<FakeHistoryReader>();
    for (int s = 1; s <= 9; ++s)
      kept->keep(test::seriesOf(3, s, 0x3000, "", "频率", "Frequency", "Hz", 1), {{T0 - 1000, s}});
    Bench b(false, std::move(kept));
    QVERIFY(b.settled());
    for (int s = 1; s <= 8; ++s) QVERIFY(b.w->choose({3, s, 0x3000}));
    QVERIFY(!b.w->choose({3, 9, 0x3000}));
    QCOMPARE(b.w->chosen().size(), size_t(8));
    QVERIFY(b.w->LabState->text().contains(QStringLiteral("最多同时显示8个数值")));

    b.w->EdFrom->setDateTime(QDateTime::fromMSecsSinceEpoch(T0 - kHourMs));
    b.w->EdTo->setDateTime(QDateTime::fromMSecsSinceEpoch(T0 - 2 * kHourMs));
    QTest::mouseClick(b.w->BtnApply, Qt::LeftButton);
    QVERIFY(b.w->LabState->text().contains(QStringLiteral("起始时间须早于结束时间")));
    QCOMPARE(b.w->range(), (TrendRange{T0 - kDayMs, T0}));  // the shown range stays
    b.w->EdTo->setDateTime(QDateTime::fromMSecsSinceEpoch(T0 + kHourMs));
    QTest::mouseClick(b.w->BtnApply, Qt::LeftButton);
    QCOMPARE(b.w->range(), (TrendRange{T0 - kHourMs, T0}));  // an end after now is now
    QCOMPARE(b.w->CbPreset->currentText(), QStringLiteral("自定义"));
    QVERIFY(b.settled());
    QCOMPARE(b.w->shown().series.size(), size_t(8));
    QCOMPARE(b.w->GridReadings->rowCount(), 8);
  }

  void aHistoryThatCannotBeOpenedIsSaid() {
    for (const bool en : {true, false}) {
      QTemporaryDir dir;
      TTrendF w(
          [](QString* error) {
            *error = QStringLiteral("cannot read /plant/Data/history/: file is not a database");
            return std::unique_ptr<HistoryReader>();
          },
          dir.path(), en, nullptr);
      w.now = [] { return T0; };
      w.show();
      QTRY_VERIFY(w.seriesLoaded() && !w.loading());
      QVERIFY(w.LabEmpty->isVisible());
      QCOMPARE(w.LabEmpty->text(),
               (en ? QStringLiteral("The history cannot be opened") : QStringLiteral("无法打开历史记录")) +
                   QStringLiteral("\ncannot read /plant/Data/history/: file is not a database"));
      QVERIFY(w.LabState->text().startsWith(en ? QStringLiteral("The history cannot be opened: cannot read")
                                               : QStringLiteral("无法打开历史记录：cannot read")));
      QCOMPARE(w.TreeSeries->topLevelItemCount(), 0);
      test::screenshot(w, en ? "trend-none-en.png" : "trend-none-zh.png");
    }
  }

  // On a history file the writer kept (not a reader in memory): a drive's
  // values and its trip, drawn at their times from the real reader.
  void aKeptFileShowsTheValuesAndTheTripAtTheirTimes() {
    QTemporaryDir home;
    const QString folder = HistoryFolder(home.path() + QLatin1Char('/'));
    const int64_t start = T0 - 5 * kMinuteMs, trip = T0 - 2 * kMinuteMs;
    const HistoryKey freq{2, 7, 0x7000};
    {
      HistoryWriter writer(folder);
      writer.start();
      HistoryBatch batch;
      batch.series.push_back({freq, QStringLiteral("泵B"), QStringLiteral("运行频率"), QStringLiteral("Run frequency"),
                              QStringLiteral("Hz"), 2});
      // Every 500 ms a value rising by 0.01 Hz; none after the trip.
      for (int64_t t = start; t < trip; t += 500)
        batch.samples.push_back({t, 2, 7, 0x7000, static_cast<int32_t>(4000 + (t - start) / 500)});
      batch.events.push_back(
          {trip, 2, 7, HistoryEventKind::Fault, 14, QStringLiteral("过热"), QStringLiteral("Overheat")});
      QVERIFY(writer.add(std::move(batch)));
      writer.close();
    }
    TTrendF w([folder](QString* error) { return OpenHistoryReader(folder, error); }, home.path() + QLatin1Char('/'),
              true, nullptr);
    w.now = [] { return T0; };
    w.show();
    QTRY_VERIFY(w.seriesLoaded() && !w.loading());
    QVERIFY(w.choose(freq));
    w.choosePreset(TrendPreset::Minutes10);
    QTRY_VERIFY(!w.loading() && w.shown().series.size() == 1);
    const TrendSeriesData& shown = w.shown().series[0];
    QCOMPARE(shown.stepMs, int64_t(0));  // raw samples, as kept
    QCOMPARE(shown.points.size(), size_t((trip - start) / 500));
    QCOMPARE(shown.points.front().ms, start);
    QCOMPARE(shown.points.front().mean, 40.00);
    QCOMPARE(shown.points.back().mean, 40.00 + 0.01 * double((trip - start) / 500 - 1));
    // The trip is marked at its time, with its words.
    const QCPGraph* faults = w.chart()->marks[0];
    QVERIFY(faults);
    QCOMPARE(faults->dataCount(), 1);
    QCOMPARE(faults->data()->constBegin()->key, trip / 1000.0);
    w.setCursor(0, start + 60 * 1000);
    QCOMPARE(w.GridReadings->item(0, TTrendF::ColCursor1)->text().left(5), QStringLiteral("41.20"));
    w.close();
  }

  void opensFromTheWindowMenu() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    QAction* entry = nullptr;
    for (QAction* menu : w.menuBar()->actions())
      if (menu->text() == QStringLiteral("窗口"))
        for (QAction* a : menu->menu()->actions())
          if (a->text() == QStringLiteral("历史趋势")) entry = a;
    QVERIFY(entry);
    entry->trigger();
    auto* t = qobject_cast<TTrendF*>(w.trendWindow());
    QVERIFY(t->isVisible());
    QCOMPARE(t->windowTitle(), QStringLiteral("历史趋势"));
    // Whatever the folder holds, the window says what it found.
    QTRY_VERIFY(t->seriesLoaded() && !t->loading());
    QVERIFY(t->LabEmpty->isVisible());
    t->close();
  }
};

int runTrendWindowTests(int argc, char** argv) {
  TrendWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "trend_window_test.moc"
