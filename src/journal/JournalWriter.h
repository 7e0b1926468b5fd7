// The program's way into the journal: entries are handed over at once and
// written by a thread of their own, each synced to the disk, so that the
// window that made the write never waits for the disk. Problems (a file
// that cannot take entries, a full journal making room) come back on the
// owner's thread.
//
// A write is recorded before its frame leaves: begin() hands its entry
// over (outcome Sent) and the link holds the frame until settled() says the
// entry is on the disk (or cannot be: then the problem is told and the
// write goes all the same); complete() gives it its outcome. An entry the
// file could not take because another program held it is kept and written
// when the file is free again; meanwhile onHeld says how many wait.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "journal/Journal.h"

class QTimer;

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
  // Opens the file in the writer's thread and returns at once, so that a
  // window's start never waits for the disk: entries handed over meanwhile
  // are written once it is open. A file that cannot be opened is told
  // through onFailure; the entries handed over until then go unrecorded and
  // their writes are not held.
  void openInBackground(const QString& path, const JournalLimits& limits, bool english = true);
  // Holds the thread's start, so that what is handed over (a background
  // open first) waits in its queue until startThread(): a window's start
  // leaves the disk and the database driver to the turns after its first
  // paint. A write's entry (begin), open(), flush() and closing start it.
  void holdThread();
  // Starts the thread (at once unless held, at the first work handed over).
  void startThread();
  bool threadStarted() const { return FThread.isRunning(); }
  // Open, or opening in the background; after flush() the open's outcome.
  bool isOpen() const { return FOpen; }
  const QString& path() const { return FPath; }

  // Hands the entry over; returns at once.
  void add(JournalEntry entry);
  // Hands over the entry of a write about to leave; returns its token at once.
  uint64_t begin(JournalEntry entry);
  // Whether the entry of `token` is settled: in the file, kept until the
  // file is free, or failed (told through onFailure). Any thread.
  bool settled(uint64_t token) const;
  // The entry of `token` with its outcome, in place of the one begun.
  void complete(uint64_t token, JournalEntry entry);
  // The write of `token` never left: its entry goes.
  void cancel(uint64_t token);
  // Waits until every entry handed over is in the file, or kept waiting
  // for it (tests, closing).
  void flush();
  // Entries kept while another program holds the file.
  int waiting() const;

  // How long a held file is left before the kept entries are tried again.
  static constexpr int kRetryMs = 500;

  // A failed entry (the text says why), or room made in a full journal
  // (`madeRoom` entries removed); called on the owner's thread.
  std::function<void(const QString& error)> onFailure;
  std::function<void(int madeRoom)> onFull;
  // Another program holds the file: `waiting` entries are kept (0: all of
  // them are written now). Called on the owner's thread when it changes.
  std::function<void(int waiting, const QString& why)> onHeld;
  // Every entry with its outcome as it is handed over (add, complete), on
  // the owner's thread, whether or not the file takes it: the history
  // keeps the writes beside the values.
  std::function<void(const JournalEntry& entry)> onEntry;

 private:
  struct Op {
    enum class Kind { Add, Update, Remove } kind = Kind::Add;
    uint64_t token = 0;  // 0: a plain add
    JournalEntry entry;
  };
  // In the writer's thread.
  void enqueue(Op op);
  void drain();
  void settle(uint64_t token);
  // Tells the owner how many entries wait, when that changed.
  void noteWaiting();
  void tell(bool ok, const QString& why, int madeRoom);
  // Work was handed over: the thread starts unless held.
  void wake();

  QThread FThread;
  QObject* FWorker;                   // lives in FThread
  QObject FOwner;                     // lives in the owner's thread
  std::unique_ptr<Journal> FJournal;  // used in FThread only
  QTimer* FRetry = nullptr;           // lives in FThread
  bool FHeld = false;                 // owner's thread only
  std::deque<Op> FOps;                // FThread only: waiting while the file is held
  std::map<uint64_t, int64_t> FRows;  // FThread only: token → the entry's id
  QString FHeldWhy;                   // FThread only: why the file could not be written
  uint64_t FNextToken = 0;            // owner's thread
  mutable std::mutex FMutex;
  std::set<uint64_t> FSettled;  // under FMutex
  int FWaiting = 0;             // under FMutex
  QString FPath;
  std::atomic<bool> FOpen{false};  // set in the writer's thread when a background open fails
};

}  // namespace kelvara
