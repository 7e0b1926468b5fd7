// The trend window's reads of the kept history, on a thread of their own:
// a year of points may take the reader a while, and the window must never
// wait for it. The reader is made and used on that thread only; what it
// read comes back to the owner's thread by value. A newer load supersedes
// the ones before it: a load not yet begun is skipped, one under way stops
// before its next read, and the result of an older one is never handed on.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "history/HistoryReader.h"
#include "history/TrendView.h"

namespace kelvara {

// What to read: the chosen series over a range, at a step (see
// HistoryReader::points), and the events of their drives.
struct TrendQuery {
  std::vector<HistorySeries> series;
  TrendRange range;
  int64_t stepMs = 0;
  int maxPoints = kMaxPoints;
};

struct TrendResult {
  uint64_t id = 0;
  TrendRange range;
  std::vector<TrendSeriesData> series;  // in the query's order
  std::vector<HistoryEvent> events;     // oldest first
  QString error;                        // the reader could not be opened, or an event read failed
};

class TrendLoader {
 public:
  // Makes the reader on the loader's thread, at the first read and again
  // after it failed; null with `error` set when there is none.
  using ReaderFactory = std::function<std::unique_ptr<HistoryReader>(QString* error)>;

  explicit TrendLoader(ReaderFactory factory, bool english = true);
  // Waits for the read under way (a reader call cannot be broken off) and
  // drops what is still to come.
  ~TrendLoader();
  TrendLoader(const TrendLoader&) = delete;
  TrendLoader& operator=(const TrendLoader&) = delete;

  // Every kept series; `onSeries` gets them (ok false: `error` says why).
  void loadSeries();
  // Reads `query`; `onResult` gets it unless a later load came first.
  // Returns the load's id.
  uint64_t load(TrendQuery query);
  // A load was asked for whose result has not come yet.
  bool loading() const { return FDelivered != FLatest; }
  uint64_t latest() const { return FLatest; }

  // Called on the owner's thread.
  std::function<void(bool ok, const QString& error, std::vector<HistorySeries> series)> onSeries;
  std::function<void(TrendResult result)> onResult;

 private:
  // On the loader's thread.
  bool haveReader(QString* error);
  void read(uint64_t id, const TrendQuery& query);

  QThread FThread;
  QObject* FWorker;  // lives in FThread
  QObject FOwner;    // lives in the owner's thread
  ReaderFactory FFactory;
  bool FEnglish;
  std::unique_ptr<HistoryReader> FReader;  // FThread only
  std::atomic<uint64_t> FLatest{0};        // the newest load asked for
  uint64_t FDelivered = 0;                 // owner's thread: the newest load handed on
};

}  // namespace kelvara
