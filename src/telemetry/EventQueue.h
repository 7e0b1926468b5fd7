// The fault and state events waiting for the broker's acknowledgement, in
// the order they happened, kept in a file of their own so that an event
// raised while the broker is away survives a restart of the program. The
// queue is bounded: when full, the oldest event is dropped. The file is
// written whole by a thread of its own, so that the owner's thread never
// waits for the disk.
//
// Beside the queue the file keeps what the broker last acknowledged on each
// topic (so that a restart does not queue a drive's unchanged state again)
// and the events set aside because the broker or the client library would
// not take them (kept for whoever wants to look, never sent again).
//
// EventAcks matches the client library's publish reports to the events in
// flight, apart from the library so that it can be tested with any
// sequence of reports.
#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kelvara {

class EventQueue {
 public:
  struct Event {
    uint64_t seq = 0;  // the order they happened in, from 1
    QString topic;     // the whole topic
    QByteArray payload;
  };
  struct SetAside {
    QString topic;
    QByteArray payload;
    QString reason;  // in the language chosen when it was set aside
  };

  static constexpr int kDefaultBound = 1000;
  // Larger than a full queue of large events: anything above is no file of ours.
  static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
  // The newest events set aside that the file keeps.
  static constexpr int kMaxSetAside = 100;
  // Topics whose last acknowledged event is remembered: far more than the
  // drives of an installation have topics.
  static constexpr int kMaxRemembered = 20000;

  // `file` empty: kept in memory only.
  EventQueue(QString file, int bound = kDefaultBound, bool english = true);
  ~EventQueue();  // the last snapshot handed over is written first
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Takes the events a previous run left in the file, numbered anew from 1
  // in the order the file lists them (the numbers in the file only order
  // them; whatever they say, the next event is numbered on from the last).
  // A missing file is an empty queue. Single events that cannot be taken
  // are left out and the file copied aside (".damaged"); a file that is no
  // queue at all is renamed aside and the queue starts anew. False with
  // `error` naming what was set aside.
  bool load(QString* error = nullptr);

  // Appends an event, saved at once. True when the oldest was dropped to
  // make room.
  bool push(const QString& topic, const QByteArray& payload);
  // True when `payload` says on `topic` what the newest event queued there
  // says, or (none queued) what the broker last acknowledged there: the
  // time stamp ("time") aside, it would tell a subscriber nothing new.
  bool isRepeat(const QString& topic, const QByteArray& payload) const;
  // The broker took event `seq`: it leaves the queue and is remembered as
  // its topic's last. False when it is no longer queued.
  bool acknowledged(uint64_t seq);
  // Event `seq` will never be taken: it leaves the queue for the list set
  // aside, with `reason`. False when it is no longer queued.
  bool setAside(uint64_t seq, const QString& reason);

  const std::deque<Event>& events() const { return FEvents; }
  const std::deque<SetAside>& setAsideEvents() const { return FSetAside; }
  int size() const { return static_cast<int>(FEvents.size()); }
  int bound() const { return FBound; }
  uint64_t nextSeq() const { return FNextSeq; }
  // Topics whose last acknowledged event is remembered.
  int remembered() const { return static_cast<int>(FLastAcknowledged.size()); }

  // Waits until the last snapshot is on the disk.
  void flush();
  // A write's failure since the last call, once; empty when none.
  QString takeSaveProblem();

  // The file's text for this queue (the format load reads).
  QByteArray serialize() const;
  // True when both payloads say the same apart from a top-level "time".
  static bool SameApartFromTime(const QByteArray& a, const QByteArray& b);

 private:
  void save();
  void writerLoop();
  void setFileAside(const QString& why, bool keepFile, QString* error);

  const QString FFile;
  const int FBound;
  const bool FEnglish;
  std::deque<Event> FEvents;
  std::deque<SetAside> FSetAside;
  std::map<QString, QByteArray> FLastAcknowledged;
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

// Which publish report of the client library acknowledges which event.
// libmosquitto numbers every publish of a client from one 16-bit counter
// (values and status messages included) and reports a QoS 0 message once
// it is written and a QoS 1 message on its PUBACK, by that number alone. A
// number therefore comes round again while an event still waits, and a
// report matches an event only when that event was handed over under that
// number and is still in flight; a report of a message that is no event
// is spent on that message first.
//
// Across a reconnect of the same client, libmosquitto keeps its QoS 1
// messages and sends them again under their own numbers, but throws away
// the QoS 0 messages it had not written yet (they are never reported): so
// a disconnect forgets those, and keeps the events in flight. Only a client
// that is gone (destroyed) loses its events in flight: they must be handed
// over again.
class EventAcks {
 public:
  // Event `seq` was handed over as message `mid`.
  void eventSent(uint64_t seq, int mid);
  // A message that is no event went out as `mid`; `qos` 0 or 1.
  void otherSent(int mid, int qos);
  // The library reported message `mid`: the event it acknowledges, if any.
  std::optional<uint64_t> reported(int mid);
  // The connection dropped: unwritten QoS 0 messages are gone.
  void disconnected();
  // A connection was made: the events in flight before it are sent again,
  // in the order they were handed over. The broker meets the oldest first,
  // so only it counts the connect as one more try: the events behind it had
  // no chance while the broker dropped the connection on it. Returns the
  // event sent again on `limit` connects without an acknowledgement (the
  // broker drops the connection on it), which is no longer in flight.
  std::vector<uint64_t> connected(int limit);
  // The client is gone: nothing is in flight any more.
  void clientGone();

  bool inFlight(uint64_t seq) const;
  int eventsInFlight() const { return static_cast<int>(FEvents.size()); }
  // Connects on which an event in flight was sent again; 0 when none.
  int resends(uint64_t seq) const;
  // Connects on which the oldest event in flight was sent again; 0 when none.
  int oldestResends() const { return FEvents.empty() ? 0 : FEvents.front().resends; }
  // Values (QoS 0 messages) not yet reported.
  int valuesUnreported() const;

 private:
  struct InFlight {
    uint64_t seq;
    int mid;
    int resends;
  };
  std::deque<InFlight> FEvents;  // in the order handed over
  std::map<int, int> FOthers0;   // QoS 0 messages not yet reported, by number
  std::map<int, int> FOthers1;   // QoS 1 messages that are no event
};

}  // namespace kelvara
