// The feed on a line of virtual drives, on the stepped clock: each round
// carries the values read since the last one and nothing else; state and
// fault changes go out at once, once each, with the drive's words in both
// languages; a drive is told apart by its line and station.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "sim/DriveLoader.h"
#include "support/stepped_line.h"
#include "telemetry/TelemetryFeed.h"

using namespace kelvara;

namespace {

constexpr int64_t kEpochMs = 1765000000000;  // the wall clock when the line's clock is 0

// What a drive type shows: two values in the first polled block, one never polled.
std::vector<MonitorValue> Shown() {
  MonitorValue hz{0x7000, 0, 2, QStringLiteral("输出频率"), QStringLiteral("Output frequency"), QStringLiteral("Hz")};
  MonitorValue torque{0x7006, 91, 1, QStringLiteral("输出转矩"), QStringLiteral("Output torque"), QStringLiteral("%")};
  MonitorValue pid{0x700C, 0, 1, QStringLiteral("PID设定"), QStringLiteral("PID set point"), QString()};
  return {hz, torque, pid};
}

struct Sent {
  QString topic;
  QJsonObject json;
};

class FeedLine {
 public:
  FeedLine(ParamDatabase& db, sim::TypeParams& params, int station = 1) : station(static_cast<uint8_t>(station)) {
    drive = line.port->line().add(sim::MakeDrive({this->station, QStringLiteral("V7111")},
                                                 params.of(QStringLiteral("V7111")), [this] { return line.nowMs(); }));
    auto d = std::make_unique<TDeviceClass>(*line.comm, QStringLiteral("Fan"),
                                            QStringLiteral("%1").arg(station, 2, 16, QLatin1Char('0')));
    d->setsType(QStringLiteral("V7111"));
    device = line.link->AddDevice(std::move(d));
    (void)db;
    poll(0x7000, 8);
    poll(0x3000, 1);
    poll(0x8000, 1);
    EXPECT_TRUE(line.open());
  }
  void poll(uint16_t reg, uint16_t count) { line.comm->QueueCommand(station, 0x03, reg, count, 100); }

  uint8_t station;
  test::SteppedLine line;
  sim::VirtualDrive* drive = nullptr;
  TDeviceClass* device = nullptr;
};

class Feed : public ::testing::Test {
 protected:
  Feed() {
    feed.sendValues = [this](const QString& t, const QByteArray& p) { values.push_back({t, parse(p)}); };
    feed.sendEvent = [this](const QString& t, const QByteArray& p) { events.push_back({t, parse(p)}); };
    feed.attach(*one.line.link, 1);
  }
  static QJsonObject parse(const QByteArray& p) {
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(p, &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << p.toStdString();
    return d.object();
  }
  QStringList names(const Sent& s) const {
    QStringList out;
    for (const QJsonValue& v : s.json.value(QStringLiteral("values")).toArray())
      out << v.toObject().value(QStringLiteral("name")).toString();
    return out;
  }
  QStringList eventTopics() const {
    QStringList out;
    for (const Sent& s : events) out << s.topic;
    return out;
  }

  MessageList messages;
  ParamDatabase db{QStringLiteral(KELVARA_SHIPPED_DB), messages};
  sim::TypeParams params{db};
  FeedLine one{db, params};
  TelemetryFeed feed{[](const QString&) { return Shown(); }, [this] { return kEpochMs + one.line.nowMs(); }};
  std::vector<Sent> values, events;
};

}  // namespace

TEST_F(Feed, ARoundCarriesOnlyTheValuesReadSinceTheLastOne) {
  EXPECT_EQ(feed.publishRound(), 0) << "nothing read yet";
  one.line.step(1000);
  const int64_t before = kEpochMs + one.line.nowMs();
  one.line.step(500);
  ASSERT_EQ(feed.publishRound(), 1);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].topic, QStringLiteral("1/1/values"));
  // The register never read (PID set point) is not among them.
  EXPECT_EQ(names(values[0]), (QStringList{"Output frequency", "Output torque"}));
  const QJsonObject hz = values[0].json.value(QStringLiteral("values")).toArray()[0].toObject();
  EXPECT_EQ(hz.value(QStringLiteral("nameZh")).toString(), QStringLiteral("输出频率"));
  EXPECT_EQ(hz.value(QStringLiteral("unit")).toString(), QStringLiteral("Hz"));
  EXPECT_EQ(hz.value(QStringLiteral("reg")).toInt(), 0x7000);
  EXPECT_EQ(hz.value(QStringLiteral("number")).toDouble(), 0.0);
  // The time of the latest read, ISO 8601 in UTC with milliseconds.
  const QString time = values[0].json.value(QStringLiteral("time")).toString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")).match(time).hasMatch())
      << time.toStdString();
  const int64_t at = QDateTime::fromString(time, Qt::ISODateWithMs).toMSecsSinceEpoch();
  EXPECT_GE(at, before);
  EXPECT_LE(at, kEpochMs + one.line.nowMs());

  // Nothing read since: nothing sent, however often a round comes.
  EXPECT_EQ(feed.publishRound(), 0);

  // Running: the numbers follow the drive.
  ASSERT_TRUE(one.device->Run());
  one.line.step(3000);
  values.clear();
  ASSERT_EQ(feed.publishRound(), 1);
  EXPECT_GT(
      values[0].json.value(QStringLiteral("values")).toArray()[0].toObject().value(QStringLiteral("number")).toDouble(),
      0.0);

  // Only the torque is polled now: only the torque goes out, never the
  // frequency read before.
  ASSERT_TRUE(one.line.comm->RemoveCyclic(1, 0x03, 0x7000));
  one.poll(0x7006, 1);
  one.line.step(1000);
  feed.publishRound();  // what was read before the change
  values.clear();
  one.line.step(1000);
  ASSERT_EQ(feed.publishRound(), 1);
  EXPECT_EQ(names(values[0]), QStringList{"Output torque"});
}

TEST_F(Feed, StateAndFaultChangesGoOutAtOnceAndOnce) {
  one.line.step(1500);
  // What the drive is in when first seen: answering, stopped, no fault.
  ASSERT_EQ(eventTopics(), (QStringList{"1/1/comm", "1/1/state", "1/1/fault"}));
  EXPECT_EQ(events[0].json.value(QStringLiteral("online")).toBool(false), true);
  EXPECT_EQ(events[1].json.value(QStringLiteral("running")).toBool(), false);
  EXPECT_EQ(events[1].json.value(QStringLiteral("quality")).toString(), QStringLiteral("Good"));
  EXPECT_EQ(events[2].json.value(QStringLiteral("code")).toInt(), 0);
  EXPECT_EQ(events[2].json.value(QStringLiteral("textEn")).toString(), QStringLiteral("no fault"));
  EXPECT_EQ(events[2].json.value(QStringLiteral("textZh")).toString(), QStringLiteral("无故障"));

  events.clear();
  ASSERT_TRUE(one.device->Run());
  one.line.step(3000);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().topic, QStringLiteral("1/1/state"));
  EXPECT_EQ(events.back().json.value(QStringLiteral("running")).toBool(), true);
  EXPECT_EQ(events.back().json.value(QStringLiteral("textEn")).toString(), QStringLiteral("Running"));
  EXPECT_EQ(events.back().json.value(QStringLiteral("textZh")).toString(), QStringLiteral("运行"));

  events.clear();
  one.drive->trip(14);
  one.line.step(3000);
  const auto faults = [&] {
    std::vector<QJsonObject> out;
    for (const Sent& s : events)
      if (s.topic == QLatin1String("1/1/fault")) out.push_back(s.json);
    return out;
  };
  ASSERT_EQ(faults().size(), 1u) << "one event for one trip, however often it is polled";
  EXPECT_EQ(faults()[0].value(QStringLiteral("code")).toInt(), 14);
  // The name the panel and the banner give it.
  EXPECT_EQ(faults()[0].value(QStringLiteral("textEn")).toString(), one.device->FaultName(14, true));
  EXPECT_EQ(faults()[0].value(QStringLiteral("textZh")).toString(), one.device->FaultName(14, false));
  EXPECT_NE(one.device->FaultName(14, true), TDeviceClass::UnknownFaultText(14, true));
  const int64_t at = QDateTime::fromString(faults()[0].value(QStringLiteral("time")).toString(), Qt::ISODateWithMs)
                         .toMSecsSinceEpoch();
  EXPECT_GE(at, kEpochMs + one.line.nowMs() - 3000);

  events.clear();
  one.drive->resetFault();
  one.line.step(2000);
  ASSERT_EQ(faults().size(), 1u);
  EXPECT_EQ(faults()[0].value(QStringLiteral("code")).toInt(), 0);
}

// The same station on two lines is two drives: each its own topics.
TEST_F(Feed, DrivesAreToldApartByLineAndStation) {
  FeedLine two{db, params};
  feed.attach(*two.line.link, 2);
  one.line.step(1000);
  two.line.step(1000);
  ASSERT_EQ(feed.publishRound(), 2);
  EXPECT_EQ(values[0].topic, QStringLiteral("1/1/values"));
  EXPECT_EQ(values[1].topic, QStringLiteral("2/1/values"));
  EXPECT_TRUE(eventTopics().contains(QStringLiteral("2/1/fault")));
  // Detached: the lines' answers are no longer looked at.
  feed.detachAll();
  values.clear();
  feed.publishRound();
  one.line.step(1000);
  EXPECT_EQ(feed.publishRound(), 0);
}

// A line that repeats every answer 30 ms later, with fast send: at 9600
// baud an exchange takes about 20 ms, so the copy of the state register's
// answer comes while the fault register's read, two further on, waits. The
// link sets such answers aside, and no fault goes out for a drive that
// never tripped, nor any state or value but its own.
TEST_F(Feed, RepeatedAnswersBringNoPhantomFault) {
  for (const uint16_t reg : {0x7000, 0x3000, 0x8000}) ASSERT_TRUE(one.line.comm->RemoveCyclic(1, 0x03, reg));
  one.poll(0x3000, 1);
  one.poll(0x7006, 1);
  one.poll(0x8000, 1);
  one.line.link->setFaseSend(true);
  one.line.port->line().faults.repeatMs = 30;
  one.line.step(12000);
  ASSERT_GT(one.line.link->doubtfulAnswers(), 0u) << "no copy fitted another read: the fault was not shown";
  for (const Sent& s : events) {
    if (s.topic == QLatin1String("1/1/fault")) {
      EXPECT_EQ(s.json.value(QStringLiteral("code")).toInt(), 0) << QJsonDocument(s.json).toJson().toStdString();
    } else if (s.topic == QLatin1String("1/1/state")) {
      EXPECT_EQ(s.json.value(QStringLiteral("value")).toInt(), 3) << QJsonDocument(s.json).toJson().toStdString();
    }
  }
  // The values sent are the drive's own: stopped, nothing turns.
  feed.publishRound();
  for (const Sent& v : values)
    for (const QJsonValue& x : v.json.value(QStringLiteral("values")).toArray())
      EXPECT_EQ(x.toObject().value(QStringLiteral("number")).toDouble(), 0.0)
          << QJsonDocument(v.json).toJson().toStdString();
}

// A drive that stops answering: its retained comm topic says so with the
// moment, and its retained state and fault are sent again as they stood
// with quality "Bad_NoCommunication" (every key a subscriber reads kept);
// when it answers again the comm topic says so and both are "Good" once
// the drive has reported them anew. Each once.
TEST_F(Feed, ASilentDriveIsToldAndItsStateMarkedBad) {
  one.line.step(1500);
  events.clear();
  one.line.port->line().faults.silent = true;
  one.line.step(6000);
  ASSERT_EQ(eventTopics(), (QStringList{"1/1/comm", "1/1/state", "1/1/fault"}));
  EXPECT_EQ(events[0].json.value(QStringLiteral("online")).toBool(true), false);
  const QString since = events[0].json.value(QStringLiteral("since")).toString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")).match(since).hasMatch())
      << since.toStdString();
  const QJsonObject state = events[1].json, fault = events[2].json;
  for (const QJsonObject& o : {state, fault})
    EXPECT_EQ(o.value(QStringLiteral("quality")).toString(), QStringLiteral("Bad_NoCommunication"));
  for (const char* key : {"value", "textZh", "textEn", "running", "time"})
    EXPECT_TRUE(state.contains(QLatin1String(key))) << key;
  EXPECT_EQ(state.value(QStringLiteral("value")).toInt(), 3);
  for (const char* key : {"code", "textZh", "textEn", "time"}) EXPECT_TRUE(fault.contains(QLatin1String(key))) << key;

  events.clear();
  one.line.port->line().faults.silent = false;
  one.line.step(6000);
  ASSERT_EQ(eventTopics(), (QStringList{"1/1/comm", "1/1/state", "1/1/fault"}));
  EXPECT_EQ(events[0].json.value(QStringLiteral("online")).toBool(false), true);
  EXPECT_EQ(events[1].json.value(QStringLiteral("quality")).toString(), QStringLiteral("Good"));
  EXPECT_EQ(events[2].json.value(QStringLiteral("quality")).toString(), QStringLiteral("Good"));
}

// A line that goes before the feed ends its watch: the feed never touches
// it again.
TEST_F(Feed, ALineThatGoesFirstIsNotTouchedAgain) {
  auto two = std::make_unique<FeedLine>(db, params);
  feed.attach(*two->line.link, 2);
  two->line.step(1000);
  two.reset();
  one.line.step(1000);
  EXPECT_EQ(feed.publishRound(), 2);
  feed.detachAll();
}
