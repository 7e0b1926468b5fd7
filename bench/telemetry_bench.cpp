// The processor time telemetry costs: 247 V7111 drives on one in-process
// line (stepped clock, fast send), each polled for its 12 monitored values
// (0x7000, 12 registers), its state (0x3000) and its fault (0x8000), the
// feed looking at every answer, and each round's 247 value messages
// published at QoS 0 to a real local mosquitto (started here, as in the
// tests). Measured apart from the polling it rides on:
//
//   - the owner thread's time inside the feed (its answer watch, timed by
//     watches registered around it) and inside each publishing round;
//   - every other thread of the process meanwhile (libmosquitto's network
//     thread, the event queue's writer), which do nothing but telemetry.
//
// Printed per round (247 drives published) and as a share of one core when
// a round is published every second (the default period), which is more
// often than one line can poll 247 drives.
//
//   build/bin/telemetry_bench [--rounds N]
#include <sys/resource.h>
#include <time.h>

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <cstring>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/MessageList.h"
#include "sim/DriveLoader.h"
#include "support/mqtt_broker.h"
#include "support/stepped_line.h"
#include "telemetry/MqttPublisher.h"
#include "telemetry/TelemetryFeed.h"

using namespace kelvara;

namespace {

constexpr int kDrives = 247;

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double usageMs(int who) {
  rusage u{};
  getrusage(who, &u);
  const auto ms = [](const timeval& v) {
    return static_cast<double>(v.tv_sec) * 1000.0 + static_cast<double>(v.tv_usec) / 1000.0;
  };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rounds = 20;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));

  test::MqttBroker broker;
  if (!broker.up) {
    std::fprintf(stderr, "mosquitto did not start\n%s", broker.log().toLocal8Bit().constData());
    return 1;
  }

  MessageList messages;
  ParamDatabase db(QStringLiteral(KELVARA_SHIPPED_DB), messages);
  sim::TypeParams params(db);
  test::SteppedLine line;
  for (int st = 1; st <= kDrives; ++st) {
    const auto station = static_cast<uint8_t>(st);
    line.port->line().add(sim::MakeDrive({station, QStringLiteral("V7111")}, params.of(QStringLiteral("V7111")),
                                         [&line] { return line.nowMs(); }));
    auto d = std::make_unique<TDeviceClass>(*line.comm, QStringLiteral("D%1").arg(st),
                                            QStringLiteral("%1").arg(st, 2, 16, QLatin1Char('0')));
    d->setsType(QStringLiteral("V7111"));
    line.link->AddDevice(std::move(d));
    line.comm->QueueCommand(station, 0x03, 0x7000, 12, 100);
    line.comm->QueueCommand(station, 0x03, 0x3000, 1, 100);
    line.comm->QueueCommand(station, 0x03, 0x8000, 1, 100);
  }
  line.link->setFaseSend(true);
  if (!line.open()) {
    std::fprintf(stderr, "the in-process line did not open\n");
    return 1;
  }

  MqttPublisher::Options o;
  o.broker.host = QStringLiteral("127.0.0.1");
  o.broker.port = broker.port;
  o.prefix = QStringLiteral("bench");
  QTemporaryDir dir;
  o.queueFile = dir.filePath(QStringLiteral("events.json"));
  MqttPublisher publisher(o);
  if (!publisher.start() || !test::SpinUntil([&] { return publisher.status().state == TelemetryState::Connected; })) {
    std::fprintf(stderr, "no connection to the broker\n");
    return 1;
  }

  // The feed's own time on the owner thread: watches on either side of it.
  double feedMs = 0, openedAt = 0;
  TDevList::AnswerWatch before, after;
  before.answered = [&](const TDeviceClass&, const LinkAnswer&) { openedAt = threadCpuMs(); };
  after.answered = [&](const TDeviceClass&, const LinkAnswer&) { feedMs += threadCpuMs() - openedAt; };
  line.link->WatchAnswers(before);
  TelemetryFeed feed([&db](const QString& type) { return MonitorValuesOf(db, type); },
                     [] { return QDateTime::currentMSecsSinceEpoch(); });
  feed.attach(*line.link, 1);
  line.link->WatchAnswers(after);
  const QString prefix = QStringLiteral("bench/");
  feed.sendValues = [&](const QString& t, const QByteArray& p) { publisher.publishValues(prefix + t, p); };
  feed.sendEvent = [&](const QString& t, const QByteArray& p) { publisher.publishEvent(prefix + t, p); };

  // A first round outside the measure: types looked up, shadows made.
  const auto pollRound = [&] {
    std::vector<char> seen(kDrives + 1, 0);
    int left = kDrives;
    TDevList::AnswerWatch count;
    count.answered = [&](const TDeviceClass& d, const LinkAnswer& a) {
      if (a.reg == 0x8000 && !seen[d.DevID()]) {
        seen[d.DevID()] = 1;
        --left;
      }
    };
    const int id = line.link->WatchAnswers(count);
    const int64_t start = line.nowMs();
    line.until([&] { return left == 0; }, 600000);
    line.link->UnwatchAnswers(id);
    return line.nowMs() - start;
  };
  pollRound();
  feed.publishRound();
  test::SpinUntil([&] { return publisher.queue().size() == 0; });

  feedMs = 0;
  double roundMs = 0;
  int64_t lineMs = 0;
  int published = 0;
  const uint64_t sentBefore = publisher.valuesSent();
  const double othersBefore = usageMs(RUSAGE_SELF) - usageMs(RUSAGE_THREAD);
  for (int r = 0; r < rounds; ++r) {
    lineMs += pollRound();
    const double t0 = threadCpuMs();
    published += feed.publishRound();
    roundMs += threadCpuMs() - t0;
  }
  // What the network thread still has to send of the last round.
  QCoreApplication::processEvents();
  const double othersMs = usageMs(RUSAGE_SELF) - usageMs(RUSAGE_THREAD) - othersBefore;
  const uint64_t sent = publisher.valuesSent() - sentBefore;
  publisher.stop();

  const double perRound = (feedMs + roundMs + othersMs) / rounds;
  std::printf("telemetry of %d drives x 12 values, %d rounds (%d drive messages, %llu sent, %llu dropped)\n", kDrives,
              rounds, published, static_cast<unsigned long long>(sent),
              static_cast<unsigned long long>(publisher.valuesDropped()));
  std::printf("  feed on the answers     %8.2f ms a round\n", feedMs / rounds);
  std::printf("  publishing round        %8.2f ms a round\n", roundMs / rounds);
  std::printf("  network and other threads %6.2f ms a round\n", othersMs / rounds);
  std::printf("  together                %8.2f ms a round\n", perRound);
  std::printf("  one round a second      %8.2f %% of one core\n", perRound / 10.0);
  std::printf("  one round a line round  %8.2f %% of one core (the line polled a round in %.0f ms)\n",
              perRound * 100.0 / (static_cast<double>(lineMs) / rounds), static_cast<double>(lineMs) / rounds);
  return published == rounds * kDrives ? 0 : 1;
}
