// A week of one value in the history trend window, on the offscreen
// platform: the chart drawing 2,000 points of 5-minute steps (means with
// their min/max band, a gap, a few events) beside a bare QCustomPlot
// replotting the same means as one line, in the same run; and the whole
// window from choosing "7 days" to the week drawn (the read on the loader's
// thread from a reader in memory, handed back, drawn). Goal: a week drawn
// within 200 ms.
//
//   build/bin/trend_bench              (offscreen unless QT_QPA_PLATFORM says otherwise)
//   KELVARA_SCREENSHOTS=DIR build/bin/trend_bench --benchmark_filter=Window   (and DIR/trend-week.png)
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <memory>

#include "history/ui/TrendChart.h"
#include "history/ui/TrendWindow.h"
#include "support/fake_history.h"

using namespace kelvara;

namespace {

constexpr int64_t kNow = 1765152000000;
constexpr int kPoints = 2000;
constexpr int64_t kStep = 5 * kMinuteMs;  // 2,016 steps a week: the last 2,000

// A pump's pressure sagging over the week, a daily swing and noise, with
// an hour of nothing kept in the middle.
TrendSeriesData week() {
  TrendSeriesData d;
  d.series = test::seriesOf(1, 3, 0x3010, "泵A", "出口压力", "Outlet pressure", "bar", 2);
  d.stepMs = kStep;
  uint32_t noise = 12345;
  for (int i = 0; i < kPoints; ++i) {
    const int64_t t = kNow - (kPoints - i) * kStep;
    if (i >= 1000 && i < 1012) continue;
    noise = noise * 1103515245u + 12345u;
    const double n = static_cast<double>(noise >> 16 & 0x7FFF) / 32768.0;
    const double mean = 5.0 - 0.4 * i / kPoints + 0.15 * std::sin(static_cast<double>(t % kDayMs) / kDayMs * 6.2832);
    d.points.push_back({t, mean - 0.05 - 0.1 * n, mean + 0.02 * (n - 0.5), mean + 0.05 + 0.1 * n, 300});
  }
  return d;
}

// A current that swings hard within every step: the means zig-zag over
// the whole height and so do the band's edges (the hardest band to fill).
TrendSeriesData noisyWeek() {
  TrendSeriesData d = week();
  for (size_t i = 0; i < d.points.size(); ++i) {
    HistoryPoint& p = d.points[i];
    const double swing = static_cast<double>(i % 5);
    p.min = 10 + swing * 0.2;
    p.max = 14 - swing * 0.2;
    p.mean = i % 2 ? 10.5 : 13.5;
  }
  return d;
}

std::vector<HistoryEvent> events() {
  return {{kNow - 3 * kDayMs, 1, 3, HistoryEventKind::Fault, 7, QStringLiteral("欠压"), QStringLiteral("undervoltage")},
          {kNow - 3 * kDayMs + kHourMs, 1, 3, HistoryEventKind::FaultCleared, 0, QString(), QString()},
          {kNow - kDayMs, 1, 3, HistoryEventKind::Journal, 0xF008, QStringLiteral("P0.08"), QStringLiteral("P0.08")}};
}

}  // namespace

static void BM_TrendChartDrawsAWeek(benchmark::State& state) {
  QWidget host;
  host.resize(1000, 520);
  TrendChart chart(&host, false);
  chart.Chart->setGeometry(0, 0, 1000, 520);
  host.show();
  if (!QTest::qWaitForWindowExposed(&host)) {
    state.SkipWithError("the window was not shown");
    return;
  }
  const std::vector<TrendSeriesData> data{week()};
  const std::vector<HistoryEvent> marks = events();
  const TrendRange range{kNow - 7 * kDayMs, kNow};
  for (auto _ : state) chart.draw(data, marks, range);
  state.counters["points"] = static_cast<double>(data.front().points.size());
}
BENCHMARK(BM_TrendChartDrawsAWeek)->Unit(benchmark::kMillisecond)->MinTime(2);

static void BM_TrendChartDrawsANoisyWeek(benchmark::State& state) {
  QWidget host;
  host.resize(1000, 520);
  TrendChart chart(&host, false);
  chart.Chart->setGeometry(0, 0, 1000, 520);
  host.show();
  if (!QTest::qWaitForWindowExposed(&host)) {
    state.SkipWithError("the window was not shown");
    return;
  }
  const std::vector<TrendSeriesData> data{noisyWeek()};
  const TrendRange range{kNow - 7 * kDayMs, kNow};
  for (auto _ : state) chart.draw(data, {}, range);
}
BENCHMARK(BM_TrendChartDrawsANoisyWeek)->Unit(benchmark::kMillisecond)->MinTime(2);

// The peer: the same means as one line on a bare QCustomPlot of the same
// size, the data set and replotted.
static void BM_BareQCustomPlotReplot(benchmark::State& state) {
  QCustomPlot plot;
  plot.resize(1000, 520);
  plot.show();
  if (!QTest::qWaitForWindowExposed(&plot)) {
    state.SkipWithError("the window was not shown");
    return;
  }
  const TrendSeriesData d = week();
  QVector<double> keys, values;
  for (const HistoryPoint& p : d.points) {
    keys << static_cast<double>(p.ms) / 1000.0;
    values << p.mean;
  }
  QCPGraph* g = plot.addGraph();
  plot.xAxis->setRange(keys.front(), keys.back());
  plot.yAxis->setRange(4, 5.5);
  for (auto _ : state) {
    g->setData(keys, values, true);
    plot.replot();
  }
}
BENCHMARK(BM_BareQCustomPlotReplot)->Unit(benchmark::kMillisecond)->MinTime(2);

// The window: "7 days" chosen, read on the loader's thread, drawn.
static void BM_TrendWindowShowsAWeek(benchmark::State& state) {
  auto reader = std::make_unique<test::FakeHistoryReader>();
  TrendSeriesData d = week();
  reader->keepAsIs(d.series, d.points, kStep);
  for (const HistoryEvent& e : events()) reader->addEvent(e);
  TTrendF w([&](QString*) { return std::unique_ptr<HistoryReader>(std::move(reader)); }, QString(), false, nullptr);
  int64_t now = kNow;
  w.now = [&now] { return now; };
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) {
    state.SkipWithError("the window was not shown");
    return;
  }
  if (!QTest::qWaitFor([&] { return w.seriesLoaded() && !w.loading(); })) {
    state.SkipWithError("the series were not read");
    return;
  }
  w.choose(d.series.key);
  for (auto _ : state) {
    // A millisecond later each time: a new range, read again.
    ++now;
    w.choosePreset(TrendPreset::Days7);
    while (w.loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  state.counters["points"] = static_cast<double>(w.shown().series.front().points.size());
  // KELVARA_SCREENSHOTS=DIR: the week as it was drawn, to look at.
  if (const QByteArray dir = qgetenv("KELVARA_SCREENSHOTS"); !dir.isEmpty())
    w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/trend-week.png"));
}
BENCHMARK(BM_TrendWindowShowsAWeek)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
