// The publisher against a real mosquitto, watched by mosquitto_sub: the
// status topic and the last will, values only while connected, events in
// order and once across a broker that is killed and started again, the
// bounded queue kept in its file while no broker is there; an event that
// waits for its acknowledgement while the message numbers come round, and
// events the library or the broker will not take, set aside.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

#include "support/mqtt_broker.h"
#include "telemetry/MqttPublisher.h"

using namespace kelvara;
using kelvara::test::MqttBroker;
using kelvara::test::SpinUntil;
using kelvara::test::Subscriber;

namespace {

// Between the client and a real broker: passes everything on but the
// broker's PUBACKs, as a broker that never acknowledges would.
class NoAckRelay {
 public:
  explicit NoAckRelay(int brokerPort) {
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [this, brokerPort] {
      QTcpSocket* client = server.nextPendingConnection();
      auto* upstream = new QTcpSocket(client);
      auto pending = std::make_shared<QByteArray>();
      upstream->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(brokerPort));
      QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
        if (upstream->state() == QAbstractSocket::ConnectedState) upstream->write(client->readAll());
      });
      QObject::connect(upstream, &QTcpSocket::connected, client,
                       [client, upstream] { upstream->write(client->readAll()); });
      QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream, pending] {
        *pending += upstream->readAll();
        // Whole packets only: a type byte, the remaining length (1-4 bytes
        // of 7 bits each), then that many bytes.
        for (;;) {
          qsizetype at = 1;
          int length = 0, shift = 0;
          bool whole = false;
          while (at < pending->size() && at <= 4) {
            const auto b = static_cast<uint8_t>((*pending)[at++]);
            length |= (b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80)) {
              whole = true;
              break;
            }
          }
          if (!whole || pending->size() < at + length) return;
          if ((static_cast<uint8_t>((*pending)[0]) & 0xF0) == 0x40)
            ++pubacksDropped;
          else
            client->write(pending->left(at + length));
          pending->remove(0, at + length);
        }
      });
      QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    });
  }
  int port() const { return server.serverPort(); }

  QTcpServer server;
  int pubacksDropped = 0;
};

class Publisher : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(broker.up) << "mosquitto did not start:\n" << broker.log().toStdString(); }

  MqttPublisher::Options options(const QString& prefix, int bound = EventQueue::kDefaultBound, int port = 0) {
    MqttPublisher::Options o;
    o.broker.host = QStringLiteral("127.0.0.1");
    o.broker.port = port ? port : broker.port;
    o.prefix = prefix;
    o.queueFile = dir.filePath(QStringLiteral("Data/telemetry/events.json"));
    o.queueBound = bound;
    return o;
  }
  std::unique_ptr<MqttPublisher> make(const QString& prefix, int bound = EventQueue::kDefaultBound, int port = 0) {
    return make(options(prefix, bound, port));
  }
  std::unique_ptr<MqttPublisher> make(const MqttPublisher::Options& o) {
    auto p = std::make_unique<MqttPublisher>(o);
    p->problem = [this](const QString& text) { problems << text; };
    p->statusChanged = [this](const TelemetryStatus& s) { states.push_back(s.state); };
    return p;
  }
  static bool connected(const MqttPublisher& p) { return p.status().state == TelemetryState::Connected; }
  static auto startsWith(const QString& head) {
    return [head](const QString& m) { return m.startsWith(head); };
  }

  MqttBroker broker;
  QTemporaryDir dir;
  QStringList problems;
  std::vector<TelemetryState> states;
};

}  // namespace

// "online" retained on connect, the values and events as given, "offline"
// retained after a clean stop.
TEST_F(Publisher, StatusValuesAndEventsReachTheSubscriber) {
  auto p = make(QStringLiteral("plant"));
  ASSERT_TRUE(p->start());
  EXPECT_EQ(p->status().state, TelemetryState::Connecting);
  ASSERT_TRUE(SpinUntil([&] { return connected(*p); }));
  EXPECT_EQ(p->status().text(true), QStringLiteral("Telemetry: connected to 127.0.0.1:%1").arg(broker.port));
  EXPECT_EQ(p->status().text(false), QStringLiteral("遥测：已连接 127.0.0.1:%1").arg(broker.port));

  Subscriber sub(broker.port, QStringLiteral("plant/#"));
  ASSERT_TRUE(sub.ready());
  ASSERT_TRUE(sub.waitFor(QStringLiteral("plant/status online")));  // retained: there before we looked
  // Values are not retained: sent until the subscriber has one.
  ASSERT_TRUE(SpinUntil([&] {
    p->publishValues(QStringLiteral("plant/1/3/values"), R"({"n":1})");
    return sub.waitFor(QStringLiteral(R"(plant/1/3/values {"n":1})"), 200);
  }));
  p->publishEvent(QStringLiteral("plant/1/3/fault"), R"({"code":14})");
  p->publishEvent(QStringLiteral("plant/1/3/state"), R"({"value":1})");
  ASSERT_TRUE(sub.waitFor(QStringLiteral(R"(plant/1/3/state {"value":1})")));
  EXPECT_TRUE(SpinUntil([&] { return p->queue().size() == 0; })) << "the broker's acknowledgements empty the queue";
  const QStringList events = sub.messages.filter(QRegularExpression(QStringLiteral("/(fault|state) ")));
  EXPECT_EQ(events, (QStringList{QStringLiteral(R"(plant/1/3/fault {"code":14})"),
                                 QStringLiteral(R"(plant/1/3/state {"value":1})")}));

  p->stop();
  EXPECT_TRUE(sub.waitFor(QStringLiteral("plant/status offline")));
  EXPECT_EQ(p->status().state, TelemetryState::Disabled);
  // Retained: a subscriber that comes later learns it too, and the fault.
  Subscriber late(broker.port, QStringLiteral("plant/#"));
  ASSERT_TRUE(late.ready());
  EXPECT_TRUE(late.waitFor(QStringLiteral("plant/status offline")));
  EXPECT_TRUE(late.waitFor(QStringLiteral(R"(plant/1/3/fault {"code":14})")));
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

// A publisher that dies without a word: the broker tells its last will.
TEST_F(Publisher, TheBrokerSaysOfflineWhenThePublisherDies) {
  auto p = make(QStringLiteral("edge"));
  ASSERT_TRUE(p->start());
  ASSERT_TRUE(SpinUntil([&] { return connected(*p); }));
  Subscriber sub(broker.port, QStringLiteral("edge/status"), 30, 2);
  ASSERT_TRUE(sub.ready());
  ASSERT_TRUE(sub.waitFor(QStringLiteral("edge/status online")));
  p.reset();
  ASSERT_TRUE(sub.waitFor(QStringLiteral("edge/status offline")));
  EXPECT_EQ(sub.messages, (QStringList{QStringLiteral("edge/status online"), QStringLiteral("edge/status offline")}));
}

// The broker goes away mid-run: values are dropped meanwhile, events wait in
// the queue, and once it is back they arrive in order, each exactly once.
TEST_F(Publisher, EventsRaisedWhileTheBrokerIsDownArriveOnceInOrderWhenItIsBack) {
  auto p = make(QStringLiteral("line"));
  ASSERT_TRUE(p->start());
  ASSERT_TRUE(SpinUntil([&] { return connected(*p); }));

  broker.kill();
  ASSERT_TRUE(SpinUntil([&] { return p->status().state == TelemetryState::Down; }));
  EXPECT_FALSE(p->publishValues(QStringLiteral("line/1/1/values"), "{}"));
  p->publishEvent(QStringLiteral("line/1/1/fault"), R"({"code":14})");
  p->publishEvent(QStringLiteral("line/1/1/state"), R"({"value":0})");
  EXPECT_EQ(p->status().queued, 2);
  EXPECT_TRUE(p->status().text(true).startsWith(QStringLiteral("Telemetry: down (")));
  EXPECT_FALSE(p->status().reason.contains(QStringLiteral("Success"))) << p->status().reason.toStdString();
  EXPECT_TRUE(p->status().text(true).endsWith(QStringLiteral("), 2 events waiting")))
      << p->status().text(true).toStdString();

  ASSERT_TRUE(broker.start());
  // Nothing is kept by the broker: whatever it hands out now came anew.
  Subscriber sub(broker.port, QStringLiteral("line/#"));
  ASSERT_TRUE(sub.ready());
  ASSERT_TRUE(SpinUntil([&] { return connected(*p) && p->queue().size() == 0; }, 30000));
  // A later event on the same connection: a repeat of the earlier ones
  // would have come before it.
  p->publishEvent(QStringLiteral("line/1/1/state"), R"({"value":1})");
  ASSERT_TRUE(sub.waitFor(QStringLiteral(R"(line/1/1/state {"value":1})")));
  const QStringList events = sub.messages.filter(QRegularExpression(QStringLiteral("/(fault|state) ")));
  EXPECT_EQ(events, (QStringList{QStringLiteral(R"(line/1/1/fault {"code":14})"),
                                 QStringLiteral(R"(line/1/1/state {"value":0})"),
                                 QStringLiteral(R"(line/1/1/state {"value":1})")}));
  EXPECT_EQ(p->valuesDropped(), 1u);
}

// No broker at all: the queue keeps the newest events up to its bound,
// says once that it dropped the oldest, keeps them in its file, and a
// publisher started later sends them when a broker is there.
TEST_F(Publisher, AFullQueueDropsTheOldestOnceAndIsKeptForTheNextRun) {
  const int nobody = MqttBroker::FreePort();
  {
    auto p = make(QStringLiteral("q"), 3, nobody);
    ASSERT_TRUE(p->start());
    ASSERT_TRUE(SpinUntil([&] { return p->status().state == TelemetryState::Down; }));
    for (int i = 1; i <= 5; ++i) p->publishEvent(QStringLiteral("q/1/1/state"), QByteArray::number(i));
    EXPECT_EQ(p->queue().size(), 3);
    ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
    EXPECT_EQ(problems[0], QStringLiteral("the telemetry event queue is full (3 events): the oldest are dropped"));
    p->stop();
  }
  QFile file(dir.filePath(QStringLiteral("Data/telemetry/events.json")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains(R"("payload":"5")"));
  file.close();

  Subscriber sub(broker.port, QStringLiteral("q/#"));
  ASSERT_TRUE(sub.ready());
  auto next = make(QStringLiteral("q"), 3);
  ASSERT_TRUE(next->start());
  EXPECT_EQ(next->status().queued, 3);
  ASSERT_TRUE(sub.waitFor(QStringLiteral("q/1/1/state 5")));
  EXPECT_EQ(
      sub.messages.filter(QStringLiteral("q/1/1/state")),
      (QStringList{QStringLiteral("q/1/1/state 3"), QStringLiteral("q/1/1/state 4"), QStringLiteral("q/1/1/state 5")}));
  ASSERT_TRUE(SpinUntil([&] { return next->queue().size() == 0; }));
  next->stop();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Empty, and what the broker took last on the topic is remembered.
  EXPECT_EQ(file.readAll(), QByteArray(R"({"events":[],"sent":{"q/1/1/state":"5"}})"));
}

// The scenario that emptied the queue: the broker never acknowledges an
// event while 70,000 values go out, so every message number comes round
// again (some more than once) under a value. The event stays queued and in
// flight all along.
TEST_F(Publisher, AnEventWaitsForItsOwnAcknowledgementWhileTheNumbersComeRound) {
  NoAckRelay relay(broker.port);
  auto p = make(QStringLiteral("wrap"), EventQueue::kDefaultBound, relay.port());
  ASSERT_TRUE(p->start());
  ASSERT_TRUE(SpinUntil([&] { return connected(*p); }));
  ASSERT_TRUE(p->publishEvent(QStringLiteral("wrap/1/1/fault"), R"({"code":14})"));
  ASSERT_TRUE(p->acks().inFlight(p->queue().events().front().seq));
  for (int i = 0; i < 70000; ++i) {
    ASSERT_TRUE(p->publishValues(QStringLiteral("wrap/1/1/values"), "{}")) << i;
    // Now and then the reports are taken, as the window's loop would.
    if (i % 1000 == 999) QCoreApplication::processEvents();
  }
  ASSERT_TRUE(SpinUntil([&] { return p->acks().valuesUnreported() == 0; }, 60000))
      << p->acks().valuesUnreported() << " values not reported";
  EXPECT_GE(relay.pubacksDropped, 1) << "the relay held back the event's acknowledgement";
  ASSERT_EQ(p->queue().size(), 1);
  EXPECT_EQ(p->queue().events().front().topic, QStringLiteral("wrap/1/1/fault"));
  EXPECT_EQ(p->status().text(true),
            QStringLiteral("Telemetry: connected to 127.0.0.1:%1, 1 events unconfirmed").arg(relay.port()));
  p->stop(100);
}

// An event whose topic the client library refuses is set aside with the
// library's reason, said once, and the next event goes out after it.
TEST_F(Publisher, AnEventTheLibraryRefusesIsSetAsideAndTheQueueGoesOn) {
  const struct {
    const char* name;
    QString topic;
    QString shown;  // in the message
    QString reason;
  } cases[] = {
      {"a wildcard", QStringLiteral("poison/1/+/state"), QStringLiteral("poison/1/+/state"),
       QStringLiteral("Invalid function arguments provided.")},
      {"a multi-level wildcard", QStringLiteral("poison/1/#"), QStringLiteral("poison/1/#"),
       QStringLiteral("Invalid function arguments provided.")},
      {"longer than a topic may be", QStringLiteral("poison/") + QString(70000, QLatin1Char('x')),
       QStringLiteral("poison/") + QString(113, QLatin1Char('x')) + QStringLiteral("…"),
       QStringLiteral("Malformed UTF-8")},
  };
  Subscriber sub(broker.port, QStringLiteral("poison/#"));
  ASSERT_TRUE(sub.ready());
  auto p = make(QStringLiteral("poison"));
  ASSERT_TRUE(p->start());
  ASSERT_TRUE(SpinUntil([&] { return connected(*p); }));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    problems.clear();
    p->publishEvent(c.topic, "bad");
    const QString good = QStringLiteral("poison/1/1/state");
    p->publishEvent(good, QByteArray::number(++n));
    ASSERT_TRUE(sub.waitFor(QStringLiteral("poison/1/1/state %1").arg(n)));
    ASSERT_TRUE(SpinUntil([&] { return p->queue().size() == 0; }));
    ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
    EXPECT_EQ(
        problems[0],
        QStringLiteral("a telemetry event was set aside: the MQTT library refused %1 (%2)").arg(c.shown, c.reason));
    EXPECT_EQ(p->status().setAside, n);
    EXPECT_TRUE(p->status().text(true).contains(QStringLiteral("events set aside: the MQTT library refused")));
  }
  EXPECT_EQ(static_cast<int>(p->queue().setAsideEvents().size()), n);
  p->stop();
}

// A broker that drops the connection whenever one event comes (here: a
// packet larger than it takes): the event is sent again on each connect,
// then set aside with the reason, and the events after it are delivered.
TEST(PublisherPoison, AnEventTheBrokerDropsTheConnectionOnIsSetAsideAfterBoundedTries) {
  MqttBroker broker(QStringLiteral("max_packet_size 512"));
  ASSERT_TRUE(broker.up) << broker.log().toStdString();
  QTemporaryDir dir;
  MqttPublisher::Options o;
  o.broker.host = QStringLiteral("127.0.0.1");
  o.broker.port = broker.port;
  o.prefix = QStringLiteral("big");
  o.queueFile = dir.filePath(QStringLiteral("events.json"));
  o.reconnectDelayMaxSeconds = 1;
  MqttPublisher p(o);
  QStringList problems, said;
  p.problem = [&](const QString& text) { problems << text; };
  p.statusChanged = [&](const TelemetryStatus& s) { said << s.text(true); };
  Subscriber sub(broker.port, QStringLiteral("big/#"));
  ASSERT_TRUE(sub.ready());
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(SpinUntil([&] { return p.status().state == TelemetryState::Connected; }));
  p.publishEvent(QStringLiteral("big/1/1/fault"), QByteArray(2000, 'x'));
  p.publishEvent(QStringLiteral("big/1/1/state"), R"({"value":1})");
  ASSERT_TRUE(sub.waitFor(QStringLiteral(R"(big/1/1/state {"value":1})"), 30000)) << problems.join('\n').toStdString();
  ASSERT_TRUE(SpinUntil([&] { return p.queue().size() == 0; }));
  ASSERT_EQ(p.queue().setAsideEvents().size(), 1u);
  EXPECT_EQ(p.queue().setAsideEvents()[0].topic, QStringLiteral("big/1/1/fault"));
  ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
  EXPECT_TRUE(problems[0].startsWith(QStringLiteral(
      "a telemetry event was set aside: the broker dropped the connection each time big/1/1/fault was sent, 3 "
      "connects (")))
      << problems[0].toStdString();
  EXPECT_EQ(sub.count([](const QString& m) { return m.startsWith(QLatin1String("big/1/1/fault")); }), 0);
  // Before it was set aside, the status said why it stayed unconfirmed.
  EXPECT_TRUE(said.contains(QStringLiteral("Telemetry: connected to 127.0.0.1:%1, 2 events unconfirmed (the oldest was "
                                           "sent again on 2 connects without an "
                                           "acknowledgement; last drop: connection lost)")
                                .arg(broker.port)))
      << said.join('\n').toStdString();
  EXPECT_TRUE(
      said.last().endsWith(QStringLiteral("; 1 events set aside: ") + problems[0].section(QStringLiteral(": "), 1)))
      << said.join('\n').toStdString();
  p.stop();
}

// A broker name that cannot be found is said at once with the resolver's
// reason, never a bare "connecting".
TEST(PublisherPoison, AHostNameThatCannotBeFoundIsSaidAtOnce) {
  QTemporaryDir dir;
  MqttPublisher::Options o;
  o.broker.host = QStringLiteral("no-such-broker.invalid");
  o.broker.port = 1883;
  o.queueFile = dir.filePath(QStringLiteral("events.json"));
  o.reconnectDelayMaxSeconds = 1;
  MqttPublisher p(o);
  ASSERT_TRUE(p.start());
  EXPECT_EQ(p.status().text(true),
            QStringLiteral("Telemetry: connecting to no-such-broker.invalid:1883 (looking up the host name)"));
  ASSERT_TRUE(SpinUntil([&] { return p.status().state == TelemetryState::Down; }));
  EXPECT_TRUE(p.status().reason.startsWith(
      QStringLiteral("cannot find the broker's host name no-such-broker.invalid, tried again (")))
      << p.status().reason.toStdString();
  p.stop(0);
}

// Restarts with the broker away: each start offers the drives' state and
// fault again (new time stamps, nothing else new); the queue holds each
// once, and after the broker took them a further start queues nothing.
TEST_F(Publisher, RestartsDoNotQueueAnUnchangedStateAgain) {
  const int nobody = MqttBroker::FreePort();
  const auto offer = [](MqttPublisher& p, int run) {
    const QString time = QStringLiteral("2026-01-01T00:00:%1.000Z").arg(run, 2, 10, QLatin1Char('0'));
    p.publishEvent(QStringLiteral("r/1/1/state"), QStringLiteral(R"({"value":1,"time":"%1"})").arg(time).toUtf8());
    p.publishEvent(QStringLiteral("r/1/1/fault"), QStringLiteral(R"({"code":0,"time":"%1"})").arg(time).toUtf8());
  };
  for (int run = 0; run < 12; ++run) {
    auto p = make(QStringLiteral("r"), EventQueue::kDefaultBound, nobody);
    ASSERT_TRUE(p->start());
    offer(*p, run);
    EXPECT_EQ(p->queue().size(), 2) << "run " << run;
    p->stop(0);
  }
  Subscriber sub(broker.port, QStringLiteral("r/#"));
  ASSERT_TRUE(sub.ready());
  {
    auto p = make(QStringLiteral("r"));
    ASSERT_TRUE(p->start());
    ASSERT_TRUE(SpinUntil([&] { return connected(*p) && p->queue().size() == 0; }));
    p->stop();
  }
  auto p = make(QStringLiteral("r"));
  ASSERT_TRUE(p->start());
  ASSERT_TRUE(SpinUntil([&] { return connected(*p); }));
  offer(*p, 13);
  EXPECT_EQ(p->queue().size(), 0) << "what the broker holds is not sent again";
  p->publishEvent(QStringLiteral("r/1/1/state"), R"({"value":0,"time":"2026-01-01T00:01:00.000Z"})");
  ASSERT_TRUE(sub.waitFor([](const QString& m) { return m.startsWith(QLatin1String(R"(r/1/1/state {"value":0)")); }));
  EXPECT_EQ(sub.count([](const QString& m) { return m.startsWith(QLatin1String("r/1/1/state")); }), 2);
  EXPECT_EQ(sub.count([](const QString& m) { return m.startsWith(QLatin1String("r/1/1/fault")); }), 1);
  p->stop();
}
