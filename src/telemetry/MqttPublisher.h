// The connection to the MQTT broker, on libmosquitto with its own network
// thread: it connects and reconnects by itself, leaves "offline" as its
// last will on PREFIX/status and says "online" there on every connect.
// Values go out at QoS 0 only while connected (a value is never sent late);
// fault and state events go through the persisted event queue at QoS 1,
// retained, and leave it only on their own acknowledgement by the broker
// (EventAcks). An event the client library refuses, or one the broker drops
// the connection on every time it is sent, is set aside with the reason
// and the events after it go on.
//
// Whatever libmosquitto reports on its thread is handed to the owner's
// thread through its event loop; every member is the owner thread's.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "telemetry/EventQueue.h"
#include "telemetry/TelemetrySettings.h"

struct mosquitto;
class QObject;

namespace kelvara {

struct MqttModule;

enum class TelemetryState {
  Disabled,    // not configured or switched off
  Connecting,  // first connection under way
  Connected,
  Down,  // was connected or could not connect; tries again by itself
};

struct TelemetryStatus {
  TelemetryState state = TelemetryState::Disabled;
  QString broker;          // host:port
  QString reason;          // Down: why; Connecting: what is under way. In the language chosen
  int queued = 0;          // events waiting for the broker
  QString unconfirmedWhy;  // Connected: why the oldest event is still unconfirmed, when it is no usual wait
  int setAside = 0;        // events set aside by this run, never sent again
  QString setAsideReason;  // why the last of them was
  // For the status bar: "遥测：已连接 host:1883" / "Telemetry: connected to host:1883".
  QString text(bool english) const;
};

class MqttPublisher {
 public:
  struct Options {
    BrokerAddress broker;
    QString caFile;
    QString user, password;
    QString prefix = QStringLiteral("kelvara");
    QString queueFile;  // empty: events kept in memory only
    int queueBound = EventQueue::kDefaultBound;
    int keepAliveSeconds = 10;
    // The longest wait between two tries to connect (it doubles from 1 s).
    int reconnectDelayMaxSeconds = 30;
    // Connects an event may be sent again on without an acknowledgement
    // before it is set aside.
    int resendLimit = 3;
    bool english = true;
  };

  explicit MqttPublisher(Options options);
  // Ends the network thread without a word to the broker: the broker then
  // tells the last will. stop() first for a clean end.
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Takes the events a previous run left, and starts connecting (on a
  // thread of its own: the broker's name may take long to look up). False
  // with `error` set when the client could not be set up (the MQTT module
  // missing, a CA file that cannot be read, a library failure); a broker
  // that does not answer is no error: it is tried again and told in
  // status().
  bool start(QString* error = nullptr);
  // Says "offline" (waiting up to `waitMs` for the broker to take it),
  // disconnects, ends the network thread and writes the event queue.
  void stop(int waitMs = 2000);

  // One drive's values: sent now when connected, else dropped.
  bool publishValues(const QString& topic, const QByteArray& payload);
  // A state or fault event: queued, and handed to the broker at once when
  // connected, after every event before it. An event that says what the
  // last one on its topic (queued, or acknowledged in this run or an
  // earlier one) said, its time aside, is not queued again: false.
  bool publishEvent(const QString& topic, const QByteArray& payload);

  TelemetryStatus status() const { return FStatus; }
  const QString& prefix() const { return FOptions.prefix; }
  const EventQueue& queue() const { return FQueue; }
  const EventAcks& acks() const { return FAcks; }
  // Values sent and dropped (not connected) so far.
  uint64_t valuesSent() const { return FValuesSent; }
  uint64_t valuesDropped() const { return FValuesDropped; }

  // Told on the owner's thread when status() changed.
  std::function<void(const TelemetryStatus&)> statusChanged;
  // Problems to tell once: the queue file, events dropped from a full queue.
  std::function<void(const QString& text)> problem;

  // For the owner's periodic check: tells a queue-file problem, if any.
  void checkQueueFile();

 private:
  static void onConnect(mosquitto*, void* self, int rc);
  static void onDisconnect(mosquitto*, void* self, int rc);
  static void onPublish(mosquitto*, void* self, int mid);
  // Runs `work` on the owner's thread unless the client that reported it
  // has been replaced since.
  void post(std::function<void()> work);
  bool makeClient(QString* error);
  void dropClient();
  void connected(int rc);
  void disconnected(int rc, const QString& why);
  void started(int rc, const QString& why, int loop);
  void published(int mid);
  void handOver();
  void setAside(uint64_t seq, const QString& reason);
  void setStatus(TelemetryState state, const QString& reason = QString());
  QString statusTopic() const { return FOptions.prefix + QStringLiteral("/status"); }

  const Options FOptions;
  EventQueue FQueue;
  const MqttModule* FLib = nullptr;  // the client library, loaded by start()
  mosquitto* FMosq = nullptr;
  std::unique_ptr<QObject> FContext;  // the owner thread's receiver of what the network thread reports
  std::thread FStarter;               // connects and starts the network thread
  std::atomic<bool> FLoopRunning{false};
  std::atomic<unsigned> FClientGeneration{0};  // which client's reports are taken
  EventAcks FAcks;
  bool FConnected = false;
  QString FLastDown;  // the last reason the connection dropped
  bool FDropSaid = false;
  TelemetryStatus FStatus;
  uint64_t FValuesSent = 0, FValuesDropped = 0;

  // The "offline" of stop(), waited for on the owner's thread.
  std::mutex FStopMutex;
  std::condition_variable FStopAcked;
  std::atomic<int> FOfflineMid{-1};
  bool FOfflineDone = false;
};

}  // namespace kelvara
