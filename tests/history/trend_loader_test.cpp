// The trend window's reads on their own thread, with a reader in memory
// that a test can hold in a call. The reads run on a real thread, so the
// tests wait for what they need by condition, with a deadline.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <future>

#include "history/TrendLoader.h"
#include "support/fake_history.h"

using namespace kelvara;

namespace {

constexpr int64_t T0 = 1765152000000;

// Polls the condition and pumps this thread's event loop for up to 10 ms each round, so results
// that the loader's thread queues back here reach the handlers. It returns false once the deadline
// passes (10 s by default), so a hang fails the test instead of blocking it.
bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Station 3 on lines 1 and 2, and station 1 of line 1, a sample a second
// for ten minutes; events of each drive.
struct Kept {
  // Each of the three series gets 600 samples, one a second from T0 to T0 + 599000. The value is
  // station × 10 + i % 7, so a station-3 series starts at 30.0. The three events fall 4, 5 and 6
  // seconds after T0.
  Kept() {
    for (const auto& s : {a, b, c}) {
      std::vector<std::pair<int64_t, double>> samples;
      for (int i = 0; i < 600; ++i) samples.push_back({T0 + i * 1000, s.key.station * 10.0 + i % 7});
      reader->keep(s, samples);
    }
    reader->addEvent(
        {T0 + 5000, 2, 3, HistoryEventKind::Fault, 7, QStringLiteral("欠压"), QStringLiteral("undervoltage")});
    reader->addEvent({T0 + 4000, 1, 3, HistoryEventKind::State, 1, QStringLiteral("正转"), QStringLiteral("Running")});
    reader->addEvent({T0 + 6000, 1, 1, HistoryEventKind::Fault, 2, QString(), QStringLiteral("not shown")});
  }
  // The first call moves the fake out, so the loader owns it. Any later call finds reader empty
  // and gets nullptr.
  TrendLoader::ReaderFactory factory() {
    return [this](QString*) -> std::unique_ptr<HistoryReader> {
      if (!reader) return nullptr;
      return std::move(reader);
    };
  }
  HistorySeries a = test::seriesOf(1, 3, 0x3000, "Pump", "输出频率", "Output frequency", "Hz", 2);
  HistorySeries b = test::seriesOf(2, 3, 0x3000, "Fan", "输出频率", "Output frequency", "Hz", 2);
  HistorySeries c = test::seriesOf(1, 1, 0x3000, "Mixer", "输出频率", "Output frequency", "Hz", 2);
  std::unique_ptr<test::FakeHistoryReader> reader = std::make_unique<test::FakeHistoryReader>();
  // A raw pointer taken before ownership moves. It lets a test steer and inspect the fake after
  // the loader holds it, and stays valid only while the loader keeps the reader alive.
  test::FakeHistoryReader* fake = reader.get();
};

}  // namespace

TEST(TrendLoader, ReadsOnItsOwnThreadAndHandsBackByValue) {
  Kept kept;
  TrendLoader loader(kept.factory());
  std::optional<std::vector<HistorySeries>> series;
  loader.onSeries = [&](bool ok, const QString& why, std::vector<HistorySeries> s) {
    EXPECT_TRUE(ok) << why.toStdString();
    series = std::move(s);
  };
  std::vector<TrendResult> results;
  loader.onResult = [&](TrendResult r) { results.push_back(std::move(r)); };

  loader.loadSeries();
  ASSERT_TRUE(waitFor([&] { return series.has_value(); }));
  ASSERT_EQ(series->size(), 3u);
  EXPECT_EQ(series->at(0).key, (HistoryKey{1, 1, 0x3000})) << "ordered by line, station and register";
  EXPECT_EQ(series->at(2).key, (HistoryKey{2, 3, 0x3000}));
  // calledOn records which threads made the reads. The test thread must not appear among them.
  EXPECT_FALSE(kept.fake->calledOn(QThread::currentThread())) << "the window's thread never reads";

  // Two series, the range T0 to T0 + 60000, step 0 (the reader chooses) and at most 1000 points.
  const uint64_t id = loader.load({{kept.a, kept.b}, {T0, T0 + 60000}, 0, 1000});
  EXPECT_TRUE(loader.loading());
  ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
  EXPECT_FALSE(loader.loading());
  const TrendResult& r = results.front();
  EXPECT_EQ(r.id, id);
  EXPECT_EQ(r.range, (TrendRange{T0, T0 + 60000}));
  EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
  ASSERT_EQ(r.series.size(), 2u);
  EXPECT_EQ(r.series[0].series.key, kept.a.key) << "in the order asked";
  EXPECT_EQ(r.series[1].series.key, kept.b.key);
  // A sample a second from T0 through T0 + 60000 with both ends counted gives 61 points.
  EXPECT_EQ(r.series[0].points.size(), 61u);
  EXPECT_EQ(r.series[0].stepMs, 0);
  EXPECT_EQ(r.series[1].points.front().mean, 30.0);
  // The events of the two drives shown, oldest first; drive 1 of line 1
  // is not shown.
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].ms, T0 + 4000);
  EXPECT_EQ(r.events[1].ms, T0 + 5000);
  EXPECT_EQ(r.events[1].line, 2);

  const std::vector<test::FakeHistoryReader::Ask> asked = kept.fake->asked();
  // One ask per series, each carrying the load's range, step and point cap unchanged.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].stepMs, 0);
  EXPECT_EQ(asked[0].maxPoints, 1000);
  EXPECT_EQ(asked[0].fromMs, T0);
  EXPECT_EQ(asked[0].toMs, T0 + 60000);
}

// The user zooms three times while the first read is still in the reader:
// the second is never read, the first stops before its next series, and
// only the last one's result is handed on.
TEST(TrendLoader, ANewerLoadSupersedesTheOlderOnes) {
  Kept kept;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> held{0};
  // held counts the reads. Only the first read waits on the promise; every later one passes
  // straight through.
  kept.fake->onPoints = [&](const HistoryKey&) {
    if (held++ == 0) released.wait();
  };
  TrendLoader loader(kept.factory());
  std::vector<TrendResult> results;
  loader.onResult = [&](TrendResult r) { results.push_back(std::move(r)); };

  loader.load({{kept.a, kept.b}, {T0, T0 + 600000}, 0, 100});
  // Waits until the first read is inside the fake, so both newer loads arrive while it is held.
  ASSERT_TRUE(waitFor([&] { return held.load() == 1; }));
  loader.load({{kept.a}, {T0, T0 + 300000}, 0, 100});
  const uint64_t last = loader.load({{kept.b}, {T0, T0 + 60000}, 0, 100});
  // Freed only after the two newer loads are queued. The first load then finds itself superseded
  // before it reads series b.
  release.set_value();
  ASSERT_TRUE(waitFor([&] { return !loader.loading(); }));
  // Whatever else was queued has run by now: a read of the loader's thread
  // after the last one comes back after it.
  std::optional<std::vector<HistorySeries>> after;
  loader.onSeries = [&](bool, const QString&, std::vector<HistorySeries> s) { after = std::move(s); };
  // The series answer is queued behind whatever the loader's thread had already posted, so once it
  // arrives the results list is final.
  loader.loadSeries();
  ASSERT_TRUE(waitFor([&] { return after.has_value(); }));

  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].id, last);
  EXPECT_EQ(results[0].range, (TrendRange{T0, T0 + 60000}));
  ASSERT_EQ(results[0].series.size(), 1u);
  EXPECT_EQ(results[0].series[0].series.key, kept.b.key);
  const auto asked = kept.fake->asked();
  ASSERT_EQ(asked.size(), 2u) << "the first load's first series, then the last load";
  EXPECT_EQ(asked[0].toMs, T0 + 600000);
  EXPECT_EQ(asked[1].toMs, T0 + 60000);
}

TEST(TrendLoader, AReaderThatCannotBeOpenedIsSaidAndTriedAgain) {
  Kept kept;
  // The factory fails on its first call with a reason and hands over the reader on its second.
  // opens counts the calls.
  int opens = 0;
  TrendLoader loader(
      [&](QString* error) -> std::unique_ptr<HistoryReader> {
        if (++opens == 1) {
          *error = QStringLiteral("cannot read /x/Data/history/: damaged");
          return nullptr;
        }
        return std::move(kept.reader);
      },
      false);
  std::vector<std::pair<bool, QString>> told;
  loader.onSeries = [&](bool ok, const QString& why, std::vector<HistorySeries>) { told.push_back({ok, why}); };
  std::vector<TrendResult> results;
  loader.onResult = [&](TrendResult r) { results.push_back(std::move(r)); };

  loader.loadSeries();
  ASSERT_TRUE(waitFor([&] { return told.size() == 1; }));
  EXPECT_FALSE(told[0].first);
  EXPECT_EQ(told[0].second, QStringLiteral("cannot read /x/Data/history/: damaged"));

  loader.load({{kept.a}, {T0, T0 + 1000}, 0, 100});
  ASSERT_TRUE(waitFor([&] { return results.size() == 1; }));
  EXPECT_TRUE(results[0].error.isEmpty()) << "opened at the second try";
  // The range T0 to T0 + 1000 holds the samples at T0 and T0 + 1000.
  EXPECT_EQ(results[0].series[0].points.size(), 2u);
  EXPECT_EQ(opens, 2);

  // A factory that gives no reason still says something.
  TrendLoader none([](QString*) { return std::unique_ptr<HistoryReader>(); }, false);
  std::vector<TrendResult> nothing;
  none.onResult = [&](TrendResult r) { nothing.push_back(std::move(r)); };
  none.load({{kept.a}, {T0, T0 + 1000}, 0, 100});
  ASSERT_TRUE(waitFor([&] { return nothing.size() == 1; }));
  EXPECT_EQ(nothing[0].error, QStringLiteral("没有历史记录"));
  ASSERT_EQ(nothing[0].series.size(), 1u);
  EXPECT_EQ(nothing[0].series[0].error, QStringLiteral("没有历史记录"));
}

TEST(TrendLoader, AFailedSeriesOrEventReadIsSaidBesideTheOthers) {
  Kept kept;
  // Only series b fails. Series a is still read beside it, and the events' failure goes to the
  // result's own error, not to a series.
  kept.fake->failPoints[kept.b.key] = QStringLiteral("cannot read history.db: disk I/O error");
  kept.fake->failEvents = QStringLiteral("cannot read the events: locked");
  TrendLoader loader(kept.factory());
  std::vector<TrendResult> results;
  loader.onResult = [&](TrendResult r) { results.push_back(std::move(r)); };
  loader.load({{kept.a, kept.b}, {T0, T0 + 9999}, 0, 100});
  ASSERT_TRUE(waitFor([&] { return results.size() == 1; }));
  const TrendResult& r = results[0];
  EXPECT_TRUE(r.series[0].error.isEmpty());
  // T0 to T0 + 9999 holds the samples at T0 through T0 + 9000, ten in all.
  EXPECT_EQ(r.series[0].points.size(), 10u);
  EXPECT_EQ(r.series[1].error, QStringLiteral("cannot read history.db: disk I/O error"));
  EXPECT_TRUE(r.series[1].points.empty());
  EXPECT_EQ(r.error, QStringLiteral("cannot read the events: locked"));
  EXPECT_TRUE(r.events.empty());
}
