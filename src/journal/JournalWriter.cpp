#include "journal/JournalWriter.h"

#include <QTimer>

#include "journal/HandOver.h"

namespace kelvara {

JournalWriter::JournalWriter() : FWorker(new QObject) {
  FThread.setObjectName(QStringLiteral("journal"));
  FWorker->moveToThread(&FThread);
  QObject::connect(&FThread, &QThread::finished, FWorker, &QObject::deleteLater);
  // Queued, not waited for: whatever is handed over later runs after it,
  // and the thread starts when there is work for it (startThread).
  PostCall(FWorker, [this] {
    FRetry = new QTimer(FWorker);
    FRetry->setSingleShot(true);
    FRetry->setInterval(kRetryMs);
    QObject::connect(FRetry, &QTimer::timeout, FWorker, [this] { drain(); });
  });
}

JournalWriter::~JournalWriter() {
  flush();
  // The file's connection belongs to the thread: it is closed there, after
  // a last try of what waits for it.
  CallAndWait(FWorker, [this] {
    drain();
    FJournal.reset();
  });
  FThread.quit();
  FThread.wait();
}

void JournalWriter::holdThread() {
  FHeld = true;
}

void JournalWriter::startThread() {
  FHeld = false;
  // Work handed over meanwhile waits in the thread's queue, in order.
  if (!FThread.isRunning()) FThread.start();
}

void JournalWriter::wake() {
  if (!FHeld) startThread();
}

bool JournalWriter::open(const QString& path, const JournalLimits& limits, QString* error, bool english) {
  startThread();
  bool ok = false;
  QString why;
  CallAndWait(FWorker, [&] {
    FJournal = std::make_unique<Journal>();
    ok = FJournal->open(path, Journal::Mode::ReadWrite, limits, &why, english);
    if (!ok) FJournal.reset();
  });
  FPath = path;
  FOpen = ok;
  if (!ok && error) *error = why;
  return ok;
}

void JournalWriter::openInBackground(const QString& path, const JournalLimits& limits, bool english) {
  FPath = path;
  FOpen = true;
  // Queued before any entry handed over from now on, so it runs first.
  PostCall(FWorker, [this, path, limits, english] {
    FJournal = std::make_unique<Journal>();
    QString why;
    if (FJournal->open(path, Journal::Mode::ReadWrite, limits, &why, english)) return;
    FJournal.reset();
    FOpen = false;
    tell(false, why, 0);
  });
  wake();
}

void JournalWriter::add(JournalEntry entry) {
  if (onEntry) onEntry(entry);
  if (!FOpen) return;
  Op op;
  op.entry = std::move(entry);
  PostCall(FWorker, [this, op = std::move(op)]() mutable { enqueue(std::move(op)); });
  wake();
}

uint64_t JournalWriter::begin(JournalEntry entry) {
  const uint64_t token = ++FNextToken;
  if (!FOpen) {
    settle(token);
    return token;
  }
  Op op;
  op.token = token;
  op.entry = std::move(entry);
  PostCall(FWorker, [this, op = std::move(op)]() mutable { enqueue(std::move(op)); });
  // Its write waits until the entry is settled: never for a held thread.
  startThread();
  return token;
}

bool JournalWriter::settled(uint64_t token) const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FSettled.count(token) > 0;
}

void JournalWriter::complete(uint64_t token, JournalEntry entry) {
  if (onEntry) onEntry(entry);
  if (!FOpen) return;
  Op op;
  op.kind = Op::Kind::Update;
  op.token = token;
  op.entry = std::move(entry);
  PostCall(FWorker, [this, op = std::move(op)]() mutable { enqueue(std::move(op)); });
  wake();
}

void JournalWriter::cancel(uint64_t token) {
  if (!FOpen) return;
  Op op;
  op.kind = Op::Kind::Remove;
  op.token = token;
  PostCall(FWorker, [this, op = std::move(op)]() mutable { enqueue(std::move(op)); });
  wake();
}

int JournalWriter::waiting() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FWaiting;
}

void JournalWriter::settle(uint64_t token) {
  if (token == 0) return;
  std::lock_guard<std::mutex> lock(FMutex);
  FSettled.insert(token);
  // Tokens the link has long taken are forgotten; a few are plenty.
  while (FSettled.size() > 64) FSettled.erase(FSettled.begin());
}

void JournalWriter::tell(bool ok, const QString& why, int madeRoom) {
  PostCall(&FOwner, [this, ok, why, madeRoom] {
    if (!ok && onFailure) onFailure(why);
    if (madeRoom > 0 && onFull) onFull(madeRoom);
  });
}

void JournalWriter::enqueue(Op op) {
  // An outcome for an entry that still waits for the file is merged into it.
  if (op.kind != Op::Kind::Add && op.token != 0)
    for (Op& waiting : FOps)
      if (waiting.kind == Op::Kind::Add && waiting.token == op.token) {
        if (op.kind == Op::Kind::Update)
          waiting.entry = std::move(op.entry);
        else
          waiting.kind = Op::Kind::Remove;
        return;
      }
  FOps.push_back(std::move(op));
  if (!FRetry->isActive()) {
    drain();
    return;
  }
  // The file is held: kept behind the others, and the write may go.
  settle(FOps.back().token);
  noteWaiting();
}

void JournalWriter::noteWaiting() {
  const int waitingNow = static_cast<int>(FOps.size());
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FWaiting == waitingNow) return;
    FWaiting = waitingNow;
  }
  const QString why = FHeldWhy;
  PostCall(&FOwner, [this, waitingNow, why] {
    if (onHeld) onHeld(waitingNow, why);
  });
}

void JournalWriter::drain() {
  while (!FOps.empty()) {
    Op& op = FOps.front();
    if (!FJournal) {
      settle(op.token);
      FOps.pop_front();
      continue;
    }
    QString why;
    int madeRoom = 0;
    bool ok = true;
    switch (op.kind) {
      case Op::Kind::Add:
        ok = FJournal->add(op.entry, &why, &madeRoom);
        if (ok && op.token != 0) FRows[op.token] = op.entry.id;
        break;
      case Op::Kind::Update: {
        const auto row = FRows.find(op.token);
        if (row == FRows.end()) {
          // Its first part never reached the file: the whole entry now.
          ok = FJournal->add(op.entry, &why, &madeRoom);
        } else {
          op.entry.id = row->second;
          ok = FJournal->update(op.entry, &why);
          if (ok) FRows.erase(row);
        }
        break;
      }
      case Op::Kind::Remove: {
        const auto row = FRows.find(op.token);
        if (row != FRows.end()) {
          ok = FJournal->remove(row->second, &why);
          if (ok) FRows.erase(row);
        }
        break;
      }
    }
    if (!ok && FJournal->lastFailureWasBusy()) {
      // Kept, in order, until the file is free; the writes themselves may go.
      FHeldWhy = why;
      for (const Op& o : FOps) settle(o.token);
      break;
    }
    settle(op.token);
    tell(ok, why, madeRoom);
    FOps.pop_front();
  }
  if (!FOps.empty()) FRetry->start();
  noteWaiting();
}

void JournalWriter::flush() {
  startThread();
  // Runs after every entry handed over before it.
  CallAndWait(FWorker, [] {});
}

}  // namespace kelvara
