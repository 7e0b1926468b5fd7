// The program's way into the journal: entries are handed over at once and
// written by a thread of their own, each synced to the disk, so that the
// window that made the write never waits for the disk. Problems (a file
// that cannot take entries, a full journal making room) come back on the
// owner's thread.
#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

#include "journal/Journal.h"

namespace kelvara {

class JournalWriter {
 public:
  JournalWriter();
  // Writes what is still handed over, then stops the thread.
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Opens the file in the writer's thread and waits for it (an open is
  // quick). False with `error` set as Journal::open does.
  bool open(const QString& path, const JournalLimits& limits, QString* error = nullptr, bool english = true);
  bool isOpen() const { return FOpen; }
  const QString& path() const { return FPath; }

  // Hands the entry over; returns at once.
  void add(JournalEntry entry);
  // Waits until every entry handed over is in the file (tests, closing).
  void flush();

  // A failed entry (the text says why), or room made in a full journal
  // (`madeRoom` entries removed); called on the owner's thread.
  std::function<void(const QString& error)> onFailure;
  std::function<void(int madeRoom)> onFull;

 private:
  QThread FThread;
  QObject* FWorker;                   // lives in FThread
  QObject FOwner;                     // lives in the owner's thread
  std::unique_ptr<Journal> FJournal;  // used in FThread only
  QString FPath;
  bool FOpen = false;
};

}  // namespace kelvara
