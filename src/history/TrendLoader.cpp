/*
 * Runs the trend window's reads on a thread of its own, where the reader is made through the
 * factory at first use and then kept. Each load takes a new id from FLatest. The read compares its
 * id with FLatest before each series and before each drive's events, and stops once a newer id has
 * come. On the owner's side, a result whose id is no longer the latest is dropped. Results are
 * built in shared pointers captured by the queued lambdas and are moved out on the owner's thread.
 */
#include "history/TrendLoader.h"

#include <algorithm>
#include <set>
#include <utility>

#include "link/Texts.h"

namespace kelvara {

TrendLoader::TrendLoader(ReaderFactory factory, bool english)
    : FWorker(new QObject), FFactory(std::move(factory)), FEnglish(english) {
  FThread.setObjectName(QStringLiteral("trend"));
  FWorker->moveToThread(&FThread);
  QObject::connect(&FThread, &QThread::finished, FWorker, &QObject::deleteLater);
  // Started here, so loads can be queued as soon as the loader exists.
  FThread.start();
}

TrendLoader::~TrendLoader() {
  // Whatever waits is skipped; the reader's connection belongs to the
  // thread and is closed there.
  ++FLatest;
  QMetaObject::invokeMethod(
      FWorker, [this] { FReader.reset(); }, Qt::BlockingQueuedConnection);
  FThread.quit();
  FThread.wait();
}

bool TrendLoader::haveReader(QString* error) {
  if (FReader) return true;
  QString why;
  // While there is no reader, each later read calls the factory again; with no factory there is
  // never a reader.
  FReader = FFactory ? FFactory(&why) : nullptr;
  if (FReader) return true;
  // A factory that fails without saying why gets the generic text.
  if (error) *error = why.isEmpty() ? ZhEn(FEnglish, "没有历史记录", "no history is kept") : why;
  return false;
}

void TrendLoader::loadSeries() {
  QMetaObject::invokeMethod(
      FWorker,
      [this] {
        auto found = std::make_shared<std::vector<HistorySeries>>();
        QString why;
        const bool ok = haveReader(&why) && FReader->series(*found, &why);
        if (!ok) found->clear();
        QMetaObject::invokeMethod(
            &FOwner,
            [this, ok, why, found] {
              if (onSeries) onSeries(ok, why, std::move(*found));
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

uint64_t TrendLoader::load(TrendQuery query) {
  // Pre-increment makes the first id 1; FDelivered starts at 0, so loading() is false until the
  // first load.
  const uint64_t id = ++FLatest;
  QMetaObject::invokeMethod(
      FWorker, [this, id, q = std::make_shared<TrendQuery>(std::move(query))] { read(id, *q); }, Qt::QueuedConnection);
  return id;
}

void TrendLoader::read(uint64_t id, const TrendQuery& query) {
  // A newer load came before this one began: it is the one to read.
  const auto superseded = [this, id] { return id != FLatest; };
  if (superseded()) return;
  auto result = std::make_shared<TrendResult>();
  result->id = id;
  result->range = query.range;
  QString why;
  const bool open = haveReader(&why);
  // Without a reader a result still comes back: every series carries the error and no points, and
  // no events are read.
  if (!open) result->error = why;
  std::set<std::pair<int, int>> drives;
  for (const HistorySeries& s : query.series) {
    if (superseded()) return;
    TrendSeriesData d;
    d.series = s;
    // A set, so each drive's events are read once however many of its series are shown, in
    // line-then-station order.
    drives.insert({s.key.line, s.key.station});
    if (!open) {
      d.error = why;
    } else {
      QString pointsWhy;
      if (!FReader->points(s.key, query.range.fromMs, query.range.toMs, query.stepMs, query.maxPoints, d.points,
                           &d.stepMs, &pointsWhy)) {
        // A failed series keeps its place in the query's order, with no points and an error of its
        // own.
        d.points.clear();
        d.error = pointsWhy;
      }
    }
    result->series.push_back(std::move(d));
  }
  // The events of the drives shown, not of every drive kept.
  if (open) {
    for (const auto& [line, station] : drives) {
      if (superseded()) return;
      std::vector<HistoryEvent> found;
      QString eventsWhy;
      if (FReader->events(query.range.fromMs, query.range.toMs, line, station, found, &eventsWhy))
        result->events.insert(result->events.end(), found.begin(), found.end());
      else if (result->error.isEmpty())
        result->error = eventsWhy;
    }
    // Drives' events are read one after another; the stable sort orders them by time and keeps
    // read order for equal times.
    std::stable_sort(result->events.begin(), result->events.end(),
                     [](const HistoryEvent& a, const HistoryEvent& b) { return a.ms < b.ms; });
  }
  QMetaObject::invokeMethod(
      &FOwner,
      [this, result] {
        // An older load's result never replaces what a newer one asked for.
        if (result->id != FLatest) return;
        // Only the latest load's result is recorded as delivered, which turns loading() false.
        FDelivered = result->id;
        if (onResult) onResult(std::move(*result));
      },
      Qt::QueuedConnection);
}

}  // namespace kelvara
