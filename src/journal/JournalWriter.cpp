#include "journal/JournalWriter.h"

namespace kelvara {

JournalWriter::JournalWriter() : FWorker(new QObject) {
  FThread.setObjectName(QStringLiteral("journal"));
  FWorker->moveToThread(&FThread);
  QObject::connect(&FThread, &QThread::finished, FWorker, &QObject::deleteLater);
  FThread.start();
}

JournalWriter::~JournalWriter() {
  flush();
  // The file's connection belongs to the thread: it is closed there.
  QMetaObject::invokeMethod(
      FWorker, [this] { FJournal.reset(); }, Qt::BlockingQueuedConnection);
  FThread.quit();
  FThread.wait();
}

bool JournalWriter::open(const QString& path, const JournalLimits& limits, QString* error, bool english) {
  bool ok = false;
  QString why;
  QMetaObject::invokeMethod(
      FWorker,
      [&] {
        FJournal = std::make_unique<Journal>();
        ok = FJournal->open(path, Journal::Mode::ReadWrite, limits, &why, english);
        if (!ok) FJournal.reset();
      },
      Qt::BlockingQueuedConnection);
  FPath = path;
  FOpen = ok;
  if (!ok && error) *error = why;
  return ok;
}

void JournalWriter::add(JournalEntry entry) {
  if (!FOpen) return;
  QMetaObject::invokeMethod(
      FWorker,
      [this, entry]() mutable {
        if (!FJournal) return;
        QString why;
        int madeRoom = 0;
        const bool ok = FJournal->add(entry, &why, &madeRoom);
        QMetaObject::invokeMethod(
            &FOwner,
            [this, ok, why, madeRoom] {
              if (!ok && onFailure) onFailure(why);
              if (madeRoom > 0 && onFull) onFull(madeRoom);
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void JournalWriter::flush() {
  if (!FThread.isRunning()) return;
  // Runs after every entry handed over before it.
  QMetaObject::invokeMethod(
      FWorker, [] {}, Qt::BlockingQueuedConnection);
}

}  // namespace kelvara
