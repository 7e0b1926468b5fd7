/*
 * Owns the history file on a thread of its own. Each call from the owner's side (start, add,
 * flush, close) queues a lambda onto a QObject moved to that thread, so the store is made, written
 * and closed only there. Problems travel back as lambdas queued onto FOwner, which stays on the
 * owner's thread. A batch is dropped and counted when kMaxQueued are already waiting, when no
 * store is open, or when the write fails. A damaged file is renamed aside with its WAL and a new
 * one is opened; a file that would not open is tried again only after kReopenMs.
 */
#include "history/HistoryWriter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include "link/Texts.h"

namespace kelvara {

namespace {
// A clock started on first use that only counts elapsed time, so the reopen wait does not depend
// on the store's clock.
int64_t monotonicMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}
}  // namespace

HistoryWriter::HistoryWriter(QString folder, HistoryLimits limits, bool english)
    : FFolder(std::move(folder)),
      FPath(HistoryFilePath(FFolder)),
      FLimits(limits),
      FEnglish(english),
      FWorker(new QObject) {
  FThread.setObjectName(QStringLiteral("history"));
  // Once moved, the worker's lambdas run on FThread; deleteLater on finished deletes the worker on
  // that thread.
  FWorker->moveToThread(&FThread);
  QObject::connect(&FThread, &QThread::finished, FWorker, &QObject::deleteLater);
}

HistoryWriter::~HistoryWriter() {
  // This is read before close(), because close() ends the thread; a thread that ran and finished
  // has already queued the worker's deleteLater.
  const bool ran = FThread.isRunning() || FThread.isFinished();
  close();
  // A thread that never ran never deletes its worker.
  if (!ran) delete FWorker;
}

void HistoryWriter::start() {
  // A closed writer is never started again.
  if (FThread.isRunning() || FClosed) return;
  FThread.start(QThread::LowPriority);
  // The open is queued ahead of any batch, and the worker takes its queue in order, so every write
  // finds the open already tried.
  QMetaObject::invokeMethod(
      FWorker, [this] { openStore(); }, Qt::QueuedConnection);
}

bool HistoryWriter::add(HistoryBatch batch) {
  if (FClosed || !FThread.isRunning()) return false;
  // FQueued goes up here and down on the worker after each write, so it counts the batches that
  // are queued but not yet written.
  if (FQueued.load() >= kMaxQueued) {
    // The file is behind: the polling never waits for it.
    drop(batch.samples.size());
    tellOnce(FToldBacklog, ZhEn(FEnglish, "历史记录跟不上轮询：部分数据未记录",
                                "the history cannot keep up with the polling: some values are not kept"));
    return false;
  }
  ++FQueued;
  QMetaObject::invokeMethod(
      FWorker,
      [this, b = std::move(batch)] {
        write(b);
        --FQueued;
      },
      Qt::QueuedConnection);
  return true;
}

void HistoryWriter::flush() {
  if (!FThread.isRunning()) return;
  // An empty lambda waited on returns only once everything queued before it has run.
  QMetaObject::invokeMethod(
      FWorker, [] {}, Qt::BlockingQueuedConnection);
}

void HistoryWriter::close() {
  if (FClosed) return;
  // Set first, so add() refuses new batches from here on; a second close() returns at once.
  FClosed = true;
  if (!FThread.isRunning()) return;
  // Blocking: batches queued earlier are written, then the store packs and closes on its own
  // thread before the thread is asked to quit.
  QMetaObject::invokeMethod(
      FWorker,
      [this] {
        if (FStore) {
          QString why;
          if (!FStore->close(&why) && !FToldUnwritable.exchange(true))
            tell(why + ZhEn(FEnglish, "；历史不再记录", "; the history is not kept"));
          FStore.reset();
        }
      },
      Qt::BlockingQueuedConnection);
  FThread.quit();
  FThread.wait();
}

void HistoryWriter::tell(const QString& text) {
  // Called on the worker; onProblem is run on the owner's thread through FOwner.
  QMetaObject::invokeMethod(
      &FOwner,
      [this, text] {
        if (onProblem) onProblem(text);
      },
      Qt::QueuedConnection);
}

void HistoryWriter::tellOnce(std::atomic<bool>& told, const QString& text) {
  // exchange hands back the old value, so only the first caller for a flag tells.
  if (!told.exchange(true)) tell(text);
}

void HistoryWriter::drop(size_t samples) {
  ++FDroppedBatches;
  FDroppedSamples += static_cast<int64_t>(samples);
}

void HistoryWriter::tellNotice() {
  if (!FStore) return;
  const QString notice = FStore->takeNotice();
  // The flag keeps the notice to once a run, even when a reopened store gives it again.
  if (!notice.isEmpty()) tellOnce(FToldAside, notice);
}

void HistoryWriter::openStore() {
  // Stamped on every try, whether it succeeds or fails, so write() counts kReopenMs from the last
  // try.
  FLastOpenTry = monotonicMs();
  auto store = std::make_unique<HistoryStore>();
  store->setClock(FClock);
  QString why;
  if (store->open(FPath, FLimits, FEnglish, &why)) {
    FStore = std::move(store);
    tellNotice();
    return;
  }
  // Only a damaged file is moved aside, followed by one new try; any other failure leaves FStore
  // null until write() tries again.
  if (store->damaged()) {
    store.reset();
    if (setAside(why)) {
      store = std::make_unique<HistoryStore>();
      store->setClock(FClock);
      if (store->open(FPath, FLimits, FEnglish, &why)) {
        FStore = std::move(store);
        tellNotice();
        return;
      }
    }
  }
  tellOnce(FToldUnwritable, why + ZhEn(FEnglish, "；历史不再记录", "; the history is not kept"));
}

bool HistoryWriter::setAside(const QString& why) {
  const QString aside =
      FPath + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  // The file with its WAL: what SQLite has not copied in belongs to it.
  const bool moved = QFile::rename(FPath, aside);
  // The WAL and shm files follow the main file only when it moved; otherwise, or when they cannot
  // be renamed, they are deleted so a new file does not start with another file's WAL.
  for (const char* tail : {"-wal", "-shm"}) {
    const QString part = FPath + QLatin1String(tail);
    if (QFile::exists(part) && !(moved && QFile::rename(part, aside + QLatin1String(tail)))) QFile::remove(part);
  }
  if (!moved) return false;
  tell(FEnglish
           ? QStringLiteral("the history file was damaged (%1): set aside as %2, a new one is started").arg(why, aside)
           : QStringLiteral("历史记录文件已损坏（%1）：已移到 %2，新建了一个").arg(why, aside));
  return true;
}

void HistoryWriter::write(const HistoryBatch& batch) {
  // With no store, a new open is tried only after 30 s; until then every batch is dropped.
  if (!FStore && monotonicMs() - FLastOpenTry >= kReopenMs) openStore();
  if (!FStore) {
    drop(batch.samples.size());
    return;
  }
  QString why;
  int trimmed = 0;
  if (FStore->write(batch, &why, &trimmed)) {
    tellNotice();
    if (trimmed > 0)
      tellOnce(FToldCap,
               FEnglish
                   ? QStringLiteral("the history reached its cap of %1 MB: the oldest values are dropped")
                         .arg(FLimits.maxBytes / (1024 * 1024))
                   : QStringLiteral("历史记录达到上限 %1 MB：最早的数据被删除").arg(FLimits.maxBytes / (1024 * 1024)));
    return;
  }
  // Read before the reset destroys the store.
  const bool damaged = FStore->damaged();
  FStore.reset();
  // On a damaged file the same batch gets one more write into the new file; on any other failure
  // the store is given up and the reopen wait starts.
  if (damaged && setAside(why)) {
    openStore();
    if (FStore && FStore->write(batch, &why)) return;
  } else {
    tellOnce(FToldUnwritable, why + ZhEn(FEnglish, "；历史不再记录", "; the history is not kept"));
    FLastOpenTry = monotonicMs();
  }
  // Reached when the retry failed or no new store could be opened.
  drop(batch.samples.size());
}

}  // namespace kelvara
