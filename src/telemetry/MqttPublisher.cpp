#include "telemetry/MqttPublisher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "link/Texts.h"
#include "telemetry/MqttModule.h"

namespace kelvara {

namespace {

// Why the broker is not reachable, in the language chosen.
QString ConnectWords(int rc, bool english) {
  switch (rc) {
    case 1: return ZhEn(english, "服务器不支持此协议版本", "the broker refused the protocol version");
    case 2: return ZhEn(english, "服务器拒绝了客户端标识", "the broker refused the client id");
    case 3: return ZhEn(english, "服务器暂不可用", "the broker is unavailable");
    case 4:
    case 5: return ZhEn(english, "用户名或密码被拒绝", "user name or password refused");
    default: return ZhEn(english, "服务器拒绝连接（%1）", "the broker refused the connection (%1)").arg(rc);
  }
}

// The system's reason for `errorNumber`, taken on the thread that saw it
// fail; empty when it says nothing (0: a stale or cleared errno would
// read "Success").
QString ErrnoWords(int errorNumber) {
  return errorNumber == 0 ? QString() : QString::fromLocal8Bit(strerror(errorNumber));
}

// Why looking `host` up failed, as the resolver says it.
QString LookupWords(const QByteArray& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.constData(), nullptr, &hints, &found);
  if (found) freeaddrinfo(found);
  if (rc == 0) return {};
  return QString::fromLocal8Bit(rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc));
}

// `why`: the system's or the resolver's reason, when there is one.
QString LibraryWords(const MqttModule& lib, int rc, const QString& why, const QString& host, bool english) {
  switch (rc) {
    case MOSQ_ERR_CONN_LOST: return ZhEn(english, "连接中断", "connection lost");
    case MOSQ_ERR_NO_CONN: return ZhEn(english, "未连接", "not connected");
    case MOSQ_ERR_KEEPALIVE: return ZhEn(english, "服务器长时间无响应", "the broker stopped answering");
    case MOSQ_ERR_TLS: return ZhEn(english, "TLS 握手失败", "TLS handshake failed");
    case MOSQ_ERR_EAI: {
      const QString text =
          ZhEn(english, "找不到服务器主机名 %1，将定时重试", "cannot find the broker's host name %1, tried again")
              .arg(host);
      return why.isEmpty() ? text : text + ZhEn(english, "（%1）", " (%1)").arg(why);
    }
    case MOSQ_ERR_ERRNO:
      return why.isEmpty() ? ZhEn(english, "无法连接服务器", "cannot reach the broker")
                           : ZhEn(english, "无法连接服务器（%1）", "cannot reach the broker (%1)").arg(why);
    default: return ZhEn(english, "连接失败（%1）", "connection failed (%1)").arg(QString::fromUtf8(lib.strerror(rc)));
  }
}

// A topic as messages show it: a topic so long that the library refuses it
// would fill the screen.
QString ShownTopic(const QString& topic) {
  constexpr qsizetype kShown = 120;
  return topic.size() <= kShown ? topic : topic.left(kShown) + QStringLiteral("…");
}

// A refusal of the message itself: the client library will refuse it the
// same way every time, whatever the connection does.
bool RefusesTheMessage(int rc) {
  switch (rc) {
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_OVERSIZE_PACKET:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
    case MOSQ_ERR_RETAIN_NOT_SUPPORTED:
    case MOSQ_ERR_NOT_SUPPORTED: return true;
    default: return false;
  }
}

}  // namespace

QString TelemetryStatus::text(bool english) const {
  QString head;
  switch (state) {
    case TelemetryState::Disabled: return ZhEn(english, "遥测：关闭", "Telemetry: off");
    case TelemetryState::Connecting:
      head = reason.isEmpty()
                 ? ZhEn(english, "遥测：正在连接 %1", "Telemetry: connecting to %1").arg(broker)
                 : ZhEn(english, "遥测：正在连接 %1（%2）", "Telemetry: connecting to %1 (%2)").arg(broker, reason);
      break;
    case TelemetryState::Connected:
      head = queued > 0 ? ZhEn(english, "遥测：已连接 %1，%2 个事件待确认",
                               "Telemetry: connected to %1, %2 events unconfirmed")
                              .arg(broker)
                              .arg(queued)
                        : ZhEn(english, "遥测：已连接 %1", "Telemetry: connected to %1").arg(broker);
      if (!unconfirmedWhy.isEmpty()) head += ZhEn(english, "（%1）", " (%1)").arg(unconfirmedWhy);
      break;
    case TelemetryState::Down:
      // Short enough for the status bar: the broker is named while connecting.
      head = queued > 0 ? ZhEn(english, "遥测：断开（%1），%2 个事件待发", "Telemetry: down (%1), %2 events waiting")
                              .arg(reason)
                              .arg(queued)
                        : ZhEn(english, "遥测：断开（%1）", "Telemetry: down (%1)").arg(reason);
      break;
  }
  if (setAside > 0)
    head += ZhEn(english, "；%1 个事件被搁置：%2", "; %1 events set aside: %2").arg(setAside).arg(setAsideReason);
  return head;
}

MqttPublisher::MqttPublisher(Options options)
    : FOptions(std::move(options)),
      FQueue(FOptions.queueFile, FOptions.queueBound, FOptions.english),
      FContext(std::make_unique<QObject>()) {
  FStatus.broker = QStringLiteral("%1:%2").arg(FOptions.broker.host).arg(FOptions.broker.port);
}

MqttPublisher::~MqttPublisher() {
  if (FStarter.joinable()) FStarter.join();
  if (FMosq) {
    // The thread ends before the receiver goes: nothing is posted to it after.
    if (FLoopRunning) FLib->loop_stop(FMosq, true);
    FLib->destroy(FMosq);
  }
  FContext.reset();
}

void MqttPublisher::post(std::function<void()> work) {
  const unsigned generation = FClientGeneration.load();
  QMetaObject::invokeMethod(
      FContext.get(),
      [this, generation, work = std::move(work)] {
        if (generation == FClientGeneration.load()) work();
      },
      Qt::QueuedConnection);
}

void MqttPublisher::onConnect(mosquitto* mosq, void* self, int rc) {
  auto* p = static_cast<MqttPublisher*>(self);
  // A program the owner starts later must not inherit the connection: it
  // would keep it open after we are gone, and the broker would tell the
  // last will only when the keep-alive runs out.
  if (const int fd = p->FLib->socket(mosq); fd >= 0) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  p->post([p, rc] { p->connected(rc); });
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc) {
  auto* p = static_cast<MqttPublisher*>(self);
  const QString why = rc == MOSQ_ERR_ERRNO ? ErrnoWords(errno) : QString();
  p->post([p, rc, why] { p->disconnected(rc, why); });
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
  auto* p = static_cast<MqttPublisher*>(self);
  {
    // stop() holds the lock from its publish until it waits: its number is
    // known here by then.
    std::lock_guard lock(p->FStopMutex);
    if (mid == p->FOfflineMid.load()) {
      p->FOfflineDone = true;
      p->FStopAcked.notify_all();
      return;
    }
  }
  p->post([p, mid] { p->published(mid); });
}

bool MqttPublisher::start(QString* error) {
  if (FMosq) return true;
  QString queueProblem;
  if (!FQueue.load(&queueProblem) && problem) problem(queueProblem);
  FStatus.queued = FQueue.size();
  QString moduleProblem;
  FLib = LoadMqttModule(&moduleProblem, FOptions.english);
  if (!FLib) {
    if (error) *error = moduleProblem;
    setStatus(TelemetryState::Down, moduleProblem);
    return false;
  }
  return makeClient(error);
}

bool MqttPublisher::makeClient(QString* error) {
  const bool en = FOptions.english;
  const auto fail = [&](const QString& why) {
    if (FMosq) FLib->destroy(FMosq);
    FMosq = nullptr;
    if (error) *error = why;
    setStatus(TelemetryState::Down, why);
    return false;
  };
  FMosq = FLib->make(nullptr, true, this);
  if (!FMosq) return fail(ZhEn(en, "无法创建MQTT客户端", "cannot make the MQTT client"));
  FLib->int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  FLib->connect_callback_set(FMosq, &MqttPublisher::onConnect);
  FLib->disconnect_callback_set(FMosq, &MqttPublisher::onDisconnect);
  FLib->publish_callback_set(FMosq, &MqttPublisher::onPublish);
  FLib->reconnect_delay_set(FMosq, 1, static_cast<unsigned>(std::max(1, FOptions.reconnectDelayMaxSeconds)), true);
  const QByteArray offline("offline");
  const QByteArray willTopic = statusTopic().toUtf8();
  if (FLib->will_set(FMosq, willTopic.constData(), static_cast<int>(offline.size()), offline.constData(), 1, true) !=
      MOSQ_ERR_SUCCESS)
    return fail(ZhEn(en, "无法设置遗嘱主题 %1", "cannot set the last will on %1").arg(statusTopic()));
  if (!FOptions.user.isEmpty()) {
    const QByteArray user = FOptions.user.toUtf8(), password = FOptions.password.toUtf8();
    FLib->username_pw_set(FMosq, user.constData(), FOptions.password.isEmpty() ? nullptr : password.constData());
  }
  if (FOptions.broker.tls) {
    if (!FOptions.caFile.isEmpty() && !QFileInfo(FOptions.caFile).isReadable())
      return fail(ZhEn(en, "无法读取CA文件 %1", "cannot read the CA file %1").arg(FOptions.caFile));
    const QByteArray ca = FOptions.caFile.toLocal8Bit();
    // Without a CA file the system's certificates vouch for the broker.
    const int rc = FOptions.caFile.isEmpty()
                       ? FLib->tls_set(FMosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                       : FLib->tls_set(FMosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS)
      return fail(ZhEn(en, "无法设置TLS（%1）", "cannot set up TLS (%1)").arg(QString::fromUtf8(FLib->strerror(rc))));
  }
  // A name is looked up first, which may take as long as the resolver
  // waits: the status says so rather than nothing.
  const QByteArray host = FOptions.broker.host.toUtf8();
  in6_addr address{};
  const bool named =
      inet_pton(AF_INET, host.constData(), &address) != 1 && inet_pton(AF_INET6, host.constData(), &address) != 1;
  setStatus(TelemetryState::Connecting, named ? ZhEn(en, "正在查找主机名", "looking up the host name") : QString());
  // Looking the broker's name up may wait on the network: never on the
  // owner's thread. A broker that is not there yet is tried again by the
  // network thread.
  FStarter = std::thread([this, host = FOptions.broker.host.toUtf8()] {
    const int rc = FLib->connect_async(FMosq, host.constData(), FOptions.broker.port, FOptions.keepAliveSeconds);
    // The reason is taken here, right after the call that failed.
    QString why = rc == MOSQ_ERR_ERRNO ? ErrnoWords(errno) : QString();
    if (rc == MOSQ_ERR_EAI) why = LookupWords(host);
    const int loop = FLib->loop_start(FMosq);
    FLoopRunning = loop == MOSQ_ERR_SUCCESS;
    post([this, rc, why, loop] { started(rc, why, loop); });
  });
  return true;
}

void MqttPublisher::dropClient() {
  if (FStarter.joinable()) FStarter.join();
  if (!FMosq) return;
  // A client at the broker says goodbye and its thread ends by itself; only
  // one that is not connected has its thread cancelled.
  const bool up = FLib->disconnect(FMosq) == MOSQ_ERR_SUCCESS;
  if (FLoopRunning) FLib->loop_stop(FMosq, !up);
  FLoopRunning = false;
  FLib->destroy(FMosq);
  FMosq = nullptr;
  FConnected = false;
  // Whatever the old client reported and is not yet taken is its own.
  ++FClientGeneration;
  FAcks.clientGone();
}

void MqttPublisher::started(int rc, const QString& why, int loop) {
  if (!FMosq) return;
  if (loop != MOSQ_ERR_SUCCESS) {
    const QString text =
        ZhEn(FOptions.english, "无法启动MQTT网络线程（%1）", "cannot start the MQTT network thread (%1)")
            .arg(QString::fromUtf8(FLib->strerror(loop)));
    setStatus(TelemetryState::Down, text);
    if (problem) problem(text);
    return;
  }
  // A connection made since by the network thread stands.
  if (FConnected) return;
  if (rc != MOSQ_ERR_SUCCESS)
    setStatus(TelemetryState::Down, LibraryWords(*FLib, rc, why, FOptions.broker.host, FOptions.english));
  else if (FStatus.state == TelemetryState::Connecting)
    setStatus(TelemetryState::Connecting);  // the name is found: the connection is under way
}

void MqttPublisher::stop(int waitMs) {
  if (!FMosq) return;
  if (FStarter.joinable()) FStarter.join();
  if (FConnected) {
    const QByteArray offline("offline");
    const QByteArray topic = statusTopic().toUtf8();
    int mid = 0;
    {
      std::lock_guard lock(FStopMutex);
      FOfflineDone = false;
    }
    std::unique_lock lock(FStopMutex);
    if (FLib->publish(FMosq, &mid, topic.constData(), static_cast<int>(offline.size()), offline.constData(), 1, true) ==
        MOSQ_ERR_SUCCESS) {
      FOfflineMid = mid;
      FStopAcked.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return FOfflineDone; });
    }
    lock.unlock();
    FLib->disconnect(FMosq);
  }
  if (FLoopRunning) FLib->loop_stop(FMosq, !FConnected);
  FLoopRunning = false;
  FConnected = false;
  FLib->destroy(FMosq);
  FMosq = nullptr;
  ++FClientGeneration;
  FAcks.clientGone();
  FQueue.flush();
  checkQueueFile();
  setStatus(TelemetryState::Disabled);
}

bool MqttPublisher::publishValues(const QString& topic, const QByteArray& payload) {
  if (!FConnected) {
    ++FValuesDropped;
    return false;
  }
  const QByteArray t = topic.toUtf8();
  int mid = 0;
  const bool ok = FLib->publish(FMosq, &mid, t.constData(), static_cast<int>(payload.size()), payload.constData(), 0,
                                false) == MOSQ_ERR_SUCCESS;
  // Its report must not be taken for an event's acknowledgement.
  if (ok) FAcks.otherSent(mid, 0);
  ++(ok ? FValuesSent : FValuesDropped);
  return ok;
}

bool MqttPublisher::publishEvent(const QString& topic, const QByteArray& payload) {
  if (FQueue.isRepeat(topic, payload)) return false;
  if (FQueue.push(topic, payload)) {
    if (!FDropSaid && problem)
      problem(ZhEn(FOptions.english, "遥测事件队列已满（%1 条）：最早的事件被丢弃",
                   "the telemetry event queue is full (%1 events): the oldest are dropped")
                  .arg(FQueue.bound()));
    FDropSaid = true;
  }
  if (FConnected) handOver();
  if (FStatus.queued != FQueue.size()) setStatus(FStatus.state, FStatus.reason);
  return true;
}

void MqttPublisher::handOver() {
  // By number: an event set aside leaves the queue while it is walked.
  std::vector<uint64_t> waiting;
  for (const EventQueue::Event& e : FQueue.events())
    if (!FAcks.inFlight(e.seq)) waiting.push_back(e.seq);
  for (const uint64_t seq : waiting) {
    const auto& events = FQueue.events();
    const auto it = std::find_if(events.begin(), events.end(), [seq](const auto& e) { return e.seq == seq; });
    if (it == events.end()) continue;
    const QByteArray t = it->topic.toUtf8();
    int mid = 0;
    const int rc = FLib->publish(FMosq, &mid, t.constData(), static_cast<int>(it->payload.size()),
                                 it->payload.constData(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS) {
      FAcks.eventSent(seq, mid);
      continue;
    }
    if (!RefusesTheMessage(rc)) break;  // the connection's fault: the rest keep their order for the next connect
    setAside(seq, ZhEn(FOptions.english, "MQTT库拒绝发送 %1（%2）", "the MQTT library refused %1 (%2)")
                      .arg(ShownTopic(it->topic), QString::fromUtf8(FLib->strerror(rc))));
  }
}

void MqttPublisher::setAside(uint64_t seq, const QString& reason) {
  if (!FQueue.setAside(seq, reason)) return;
  ++FStatus.setAside;
  FStatus.setAsideReason = reason;
  if (problem) problem(ZhEn(FOptions.english, "遥测事件被搁置：%1", "a telemetry event was set aside: %1").arg(reason));
  if (statusChanged) statusChanged(FStatus);
}

void MqttPublisher::connected(int rc) {
  if (!FMosq) return;
  if (rc != 0) {
    FConnected = false;
    setStatus(TelemetryState::Down, ConnectWords(rc, FOptions.english));
    return;
  }
  // Events handed over before the connection dropped are sent again by the
  // client itself under their own numbers. One sent again on every connect
  // and never acknowledged is one the broker drops the connection on: it
  // is set aside, and the client, which would go on sending it, replaced.
  const std::vector<uint64_t> poisoned = FAcks.connected(FOptions.resendLimit);
  if (!poisoned.empty()) {
    const QString why = FLastDown.isEmpty() ? ZhEn(FOptions.english, "连接中断", "connection lost") : FLastDown;
    for (const uint64_t seq : poisoned) {
      const auto& events = FQueue.events();
      const auto it = std::find_if(events.begin(), events.end(), [seq](const auto& e) { return e.seq == seq; });
      if (it == events.end()) continue;
      setAside(seq, ZhEn(FOptions.english, "服务器在 %1 次连接中都未确认 %2，每次都断开了连接（%3）",
                         "the broker dropped the connection each time %2 was sent, %1 connects (%3)")
                        .arg(FOptions.resendLimit)
                        .arg(ShownTopic(it->topic), why));
    }
    dropClient();
    QString error;
    if (!makeClient(&error) && problem) problem(error);
    return;
  }
  FConnected = true;
  const QByteArray online("online");
  const QByteArray topic = statusTopic().toUtf8();
  int mid = 0;
  if (FLib->publish(FMosq, &mid, topic.constData(), static_cast<int>(online.size()), online.constData(), 1, true) ==
      MOSQ_ERR_SUCCESS)
    FAcks.otherSent(mid, 1);
  handOver();
  setStatus(TelemetryState::Connected);
}

void MqttPublisher::disconnected(int rc, const QString& why) {
  if (!FMosq) return;
  FConnected = false;
  FAcks.disconnected();
  FLastDown = LibraryWords(*FLib, rc == 0 ? MOSQ_ERR_CONN_LOST : rc, why, FOptions.broker.host, FOptions.english);
  setStatus(TelemetryState::Down, FLastDown);
}

void MqttPublisher::published(int mid) {
  const std::optional<uint64_t> seq = FAcks.reported(mid);
  if (!seq || !FQueue.acknowledged(*seq)) return;
  if (FQueue.size() == 0) FDropSaid = false;
  setStatus(FStatus.state, FStatus.reason);
}

void MqttPublisher::checkQueueFile() {
  if (const QString why = FQueue.takeSaveProblem(); !why.isEmpty() && problem) problem(why);
}

void MqttPublisher::setStatus(TelemetryState state, const QString& reason) {
  TelemetryStatus next = FStatus;
  next.state = state;
  next.reason = state == TelemetryState::Down || state == TelemetryState::Connecting ? reason : QString();
  next.queued = FQueue.size();
  // Unconfirmed while connected is the usual wait for the broker, unless the
  // oldest has come round on connects before without its acknowledgement.
  const int resends = FAcks.oldestResends();
  next.unconfirmedWhy = state == TelemetryState::Connected && next.queued > 0 && resends > 0
                            ? ZhEn(FOptions.english, "最早的事件已在 %1 次重新连接后重发，仍未确认；上次断开：%2",
                                   "the oldest was sent again on %1 connects without an acknowledgement; last drop: %2")
                                  .arg(resends)
                                  .arg(FLastDown)
                            : QString();
  const bool changed = next.state != FStatus.state || next.reason != FStatus.reason || next.queued != FStatus.queued ||
                       next.unconfirmedWhy != FStatus.unconfirmedWhy;
  FStatus = next;
  if (changed && statusChanged) statusChanged(FStatus);
}

}  // namespace kelvara
