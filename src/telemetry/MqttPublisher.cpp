#include "telemetry/MqttPublisher.h"

#include <fcntl.h>
#include <mosquitto.h>

#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <mutex>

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

// `why`: the system's reason, taken on the thread that saw MOSQ_ERR_ERRNO.
QString LibraryWords(const MqttModule& lib, int rc, const QString& why, bool english) {
  switch (rc) {
    case MOSQ_ERR_CONN_LOST: return ZhEn(english, "连接中断", "connection lost");
    case MOSQ_ERR_NO_CONN: return ZhEn(english, "未连接", "not connected");
    case MOSQ_ERR_KEEPALIVE: return ZhEn(english, "服务器长时间无响应", "the broker stopped answering");
    case MOSQ_ERR_TLS: return ZhEn(english, "TLS 握手失败", "TLS handshake failed");
    case MOSQ_ERR_ERRNO: return ZhEn(english, "无法连接服务器（%1）", "cannot reach the broker (%1)").arg(why);
    default: return ZhEn(english, "连接失败（%1）", "connection failed (%1)").arg(QString::fromUtf8(lib.strerror(rc)));
  }
}

}  // namespace

QString TelemetryStatus::text(bool english) const {
  switch (state) {
    case TelemetryState::Disabled: return ZhEn(english, "遥测：关闭", "Telemetry: off");
    case TelemetryState::Connecting:
      return ZhEn(english, "遥测：正在连接 %1", "Telemetry: connecting to %1").arg(broker);
    case TelemetryState::Connected:
      return queued > 0 ? ZhEn(english, "遥测：已连接 %1，%2 个事件待确认",
                               "Telemetry: connected to %1, %2 events unconfirmed")
                              .arg(broker)
                              .arg(queued)
                        : ZhEn(english, "遥测：已连接 %1", "Telemetry: connected to %1").arg(broker);
    case TelemetryState::Down:
      // Short enough for the status bar: the broker is named while connecting.
      return queued > 0 ? ZhEn(english, "遥测：断开（%1），%2 个事件待发", "Telemetry: down (%1), %2 events waiting")
                              .arg(reason)
                              .arg(queued)
                        : ZhEn(english, "遥测：断开（%1）", "Telemetry: down (%1)").arg(reason);
  }
  return {};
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
  QMetaObject::invokeMethod(FContext.get(), std::move(work), Qt::QueuedConnection);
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
  const QString why = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno)) : QString();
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
  const bool en = FOptions.english;
  const auto fail = [&](const QString& why) {
    if (error) *error = why;
    setStatus(TelemetryState::Down, why);
    return false;
  };
  if (FMosq) return true;
  QString queueProblem;
  if (!FQueue.load(&queueProblem) && problem) problem(queueProblem);
  FStatus.queued = FQueue.size();
  QString moduleProblem;
  FLib = LoadMqttModule(&moduleProblem, en);
  if (!FLib) return fail(moduleProblem);
  FMosq = FLib->make(nullptr, true, this);
  if (!FMosq) return fail(ZhEn(en, "无法创建MQTT客户端", "cannot make the MQTT client"));
  FLib->int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  FLib->connect_callback_set(FMosq, &MqttPublisher::onConnect);
  FLib->disconnect_callback_set(FMosq, &MqttPublisher::onDisconnect);
  FLib->publish_callback_set(FMosq, &MqttPublisher::onPublish);
  FLib->reconnect_delay_set(FMosq, 1, 30, true);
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
  setStatus(TelemetryState::Connecting);
  // Looking the broker's name up may wait on the network: never on the
  // owner's thread. A broker that is not there yet is tried again by the
  // network thread.
  FStarter = std::thread([this, host = FOptions.broker.host.toUtf8()] {
    const int rc = FLib->connect_async(FMosq, host.constData(), FOptions.broker.port, FOptions.keepAliveSeconds);
    const QString why = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno)) : QString();
    const int loop = FLib->loop_start(FMosq);
    FLoopRunning = loop == MOSQ_ERR_SUCCESS;
    post([this, rc, why, loop] { started(rc, why, loop); });
  });
  return true;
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
  if (rc != MOSQ_ERR_SUCCESS && !FConnected)
    setStatus(TelemetryState::Down, LibraryWords(*FLib, rc, why, FOptions.english));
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
  const bool ok = FLib->publish(FMosq, nullptr, t.constData(), static_cast<int>(payload.size()), payload.constData(), 0,
                                false) == MOSQ_ERR_SUCCESS;
  ++(ok ? FValuesSent : FValuesDropped);
  return ok;
}

void MqttPublisher::publishEvent(const QString& topic, const QByteArray& payload) {
  if (FQueue.push(topic, payload)) {
    if (!FDropSaid && problem)
      problem(ZhEn(FOptions.english, "遥测事件队列已满（%1 条）：最早的事件被丢弃",
                   "the telemetry event queue is full (%1 events): the oldest are dropped")
                  .arg(FQueue.bound()));
    FDropSaid = true;
  }
  if (FConnected) handOver();
  if (FStatus.queued != FQueue.size()) setStatus(FStatus.state, FStatus.reason);
}

void MqttPublisher::handOver() {
  for (EventQueue::Event& e : FQueue.events()) {
    if (e.mid != 0) continue;
    const QByteArray t = e.topic.toUtf8();
    int mid = 0;
    if (FLib->publish(FMosq, &mid, t.constData(), static_cast<int>(e.payload.size()), e.payload.constData(), 1, true) !=
        MOSQ_ERR_SUCCESS)
      break;  // the rest keep their order: tried again on the next connect
    e.mid = mid;
  }
}

void MqttPublisher::connected(int rc) {
  if (!FMosq) return;
  if (rc != 0) {
    FConnected = false;
    setStatus(TelemetryState::Down, ConnectWords(rc, FOptions.english));
    return;
  }
  FConnected = true;
  const QByteArray online("online");
  const QByteArray topic = statusTopic().toUtf8();
  FLib->publish(FMosq, nullptr, topic.constData(), static_cast<int>(online.size()), online.constData(), 1, true);
  // Events handed over before the connection dropped are sent again by the
  // client itself; the others follow them in order.
  handOver();
  setStatus(TelemetryState::Connected);
}

void MqttPublisher::disconnected(int rc, const QString& why) {
  if (!FMosq) return;
  FConnected = false;
  setStatus(TelemetryState::Down, LibraryWords(*FLib, rc == 0 ? MOSQ_ERR_CONN_LOST : rc, why, FOptions.english));
}

void MqttPublisher::published(int mid) {
  if (!FQueue.acknowledged(mid)) return;
  if (FQueue.size() == 0) FDropSaid = false;
  setStatus(FStatus.state, FStatus.reason);
}

void MqttPublisher::checkQueueFile() {
  if (const QString why = FQueue.takeSaveProblem(); !why.isEmpty() && problem) problem(why);
}

void MqttPublisher::setStatus(TelemetryState state, const QString& reason) {
  TelemetryStatus next = FStatus;
  next.state = state;
  next.reason = state == TelemetryState::Down ? reason : QString();
  next.queued = FQueue.size();
  const bool changed = next.state != FStatus.state || next.reason != FStatus.reason || next.queued != FStatus.queued;
  FStatus = next;
  if (changed && statusChanged) statusChanged(FStatus);
}

}  // namespace kelvara
