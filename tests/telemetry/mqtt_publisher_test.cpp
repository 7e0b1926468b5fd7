// The publisher against a real mosquitto, watched by mosquitto_sub: the
// status topic and the last will, values only while connected, events in
// order and once across a broker that is killed and started again, the
// bounded queue kept in its file while no broker is there.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/mqtt_broker.h"
#include "telemetry/MqttPublisher.h"

using namespace kelvara;
using kelvara::test::MqttBroker;
using kelvara::test::SpinUntil;
using kelvara::test::Subscriber;

namespace {

class Publisher : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(broker.up) << "mosquitto did not start:\n" << broker.log().toStdString(); }

  std::unique_ptr<MqttPublisher> make(const QString& prefix, int bound = EventQueue::kDefaultBound, int port = 0) {
    MqttPublisher::Options o;
    o.broker.host = QStringLiteral("127.0.0.1");
    o.broker.port = port ? port : broker.port;
    o.prefix = prefix;
    o.queueFile = dir.filePath(QStringLiteral("Data/telemetry/events.json"));
    o.queueBound = bound;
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
  EXPECT_EQ(file.readAll(), QByteArray(R"({"events":[]})"));
}
