// The fault and state events waiting for the broker's acknowledgement, in
// the order they happened, kept in a file of their own so that an event
// raised while the broker is away survives a restart of the program. The
// queue is bounded: when full, the oldest event is dropped. The file is
// written whole by a thread of its own, so that the owner's thread never
// waits for the disk.
#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace kelvara {

class EventQueue {
 public:
  struct Event {
    uint64_t seq = 0;  // the order they happened in
    QString topic;     // the whole topic
    QByteArray payload;
    int mid = 0;  // the client's message number once handed to it; 0: not yet
  };

  static constexpr int kDefaultBound = 1000;
  // Larger than a full queue of large events: anything above is no file of ours.
  static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

  // `file` empty: kept in memory only.
  EventQueue(QString file, int bound = kDefaultBound, bool english = true);
  ~EventQueue();  // the last snapshot handed over is written first
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Takes the events a previous run left in the file. A missing file is an
  // empty queue. A file that cannot be taken is renamed aside (".damaged")
  // so that the new queue does not write over it; false with `error`
  // naming it.
  bool load(QString* error = nullptr);

  // Appends an event, saved at once. True when the oldest was dropped to
  // make room.
  bool push(const QString& topic, const QByteArray& payload);
  // The broker took the event handed over as `mid`: it leaves the queue.
  bool acknowledged(int mid);
  // Every event counts as not handed over (the client that held them is gone).
  void forgetHandedOver();

  std::deque<Event>& events() { return FEvents; }
  const std::deque<Event>& events() const { return FEvents; }
  int size() const { return static_cast<int>(FEvents.size()); }
  int bound() const { return FBound; }

  // Waits until the last snapshot is on the disk.
  void flush();
  // A write's failure since the last call, once; empty when none.
  QString takeSaveProblem();

  // The file's text for these events (the format load reads).
  static QByteArray Serialize(const std::deque<Event>& events);

 private:
  void save();
  void writerLoop();

  const QString FFile;
  const int FBound;
  const bool FEnglish;
  std::deque<Event> FEvents;
  uint64_t FNextSeq = 1;

  std::mutex FMutex;
  std::condition_variable FWake, FIdle;
  std::optional<QByteArray> FPending;
  bool FWriting = false;
  bool FQuit = false;
  QString FSaveProblem;
  bool FSaveFailing = false;
  std::thread FWriter;
};

}  // namespace kelvara
