// The history's writer: a thread that owns the file. The polling's thread
// hands batches over by value and never waits: while the file is behind by
// kMaxQueued batches, or cannot be written, a batch is dropped and counted.
// Each kind of problem (a file that cannot be written, the backlog, the
// cap reached, values dated after the clock set aside) is said once a run
// through onProblem; a damaged file is set aside and a new one started,
// said each time.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "history/HistoryStore.h"

namespace kelvara {

class HistoryWriter {
 public:
  HistoryWriter(QString folder, HistoryLimits limits = {}, bool english = true);
  // Closes as close() does.
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // The store's clock (the wall clock by default); set before start(). It
  // is called on the writer's thread.
  void setClock(HistoryClock clock) { FClock = std::move(clock); }
  // Starts the thread; the file is opened there.
  void start();
  // Hands the batch over; false when it was dropped. Returns at once.
  bool add(HistoryBatch batch);
  // Waits until every batch handed over is written (tests).
  void flush();
  // Writes what is handed over, packs it and closes the file; waits for it.
  void close();

  // Batches dropped since the start, and the samples they held.
  int64_t droppedBatches() const { return FDroppedBatches; }
  int64_t droppedSamples() const { return FDroppedSamples; }
  const QString& path() const { return FPath; }

  // Most batches waiting for the file before new ones are dropped.
  static constexpr int kMaxQueued = 30;
  // How long a file that could not be opened is left before it is tried again.
  static constexpr int kReopenMs = 30000;

  // A problem, in the chosen language, on the owner's thread.
  std::function<void(const QString& text)> onProblem;

 private:
  // In the writer's thread.
  void openStore();
  void write(const HistoryBatch& batch);
  bool setAside(const QString& why);
  void tell(const QString& text);
  void tellOnce(std::atomic<bool>& told, const QString& text);
  void drop(size_t samples);
  void tellNotice();

  QString FFolder;
  QString FPath;
  HistoryLimits FLimits;
  bool FEnglish;
  HistoryClock FClock = HistoryWallClock;
  QThread FThread;
  QObject* FWorker;                      // lives in FThread
  QObject FOwner;                        // lives in the owner's thread
  std::unique_ptr<HistoryStore> FStore;  // FThread only
  int64_t FLastOpenTry = 0;              // FThread only: monotonic ms
  bool FClosed = false;
  std::atomic<int> FQueued{0};
  std::atomic<int64_t> FDroppedBatches{0};
  std::atomic<int64_t> FDroppedSamples{0};
  std::atomic<bool> FToldUnwritable{false};
  std::atomic<bool> FToldBacklog{false};
  std::atomic<bool> FToldCap{false};
  std::atomic<bool> FToldAside{false};
};

}  // namespace kelvara
