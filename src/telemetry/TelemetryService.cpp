/*
 * Joins the feed to an MQTT publisher. start() checks the settings, builds and starts a publisher,
 * and only then points the feed's senders at it with the prefix and "/" in front. It also starts
 * the round timer unless FStepped is set. Each round sends the feed's fresh values and has the
 * publisher check its queue file. stop() cuts the feed off before it stops and releases the
 * publisher.
 */
#include "telemetry/TelemetryService.h"

#include <QDateTime>

#include "app/ParamDatabase.h"
#include "link/Texts.h"

namespace kelvara {

QString TelemetryQueueFile(const QString& programFolder) {
  // programFolder is joined as given, so it must end with a separator: "/opt/app/" gives
  // "/opt/app/Data/telemetry/events.json".
  return programFolder + QStringLiteral("Data/telemetry/events.json");
}

TelemetryService::TelemetryService(ParamDatabase& database, QString queueFile, bool english)
    : FQueueFile(std::move(queueFile)),
      FEnglish(english),
      FFeed([&database](const QString& type) { return MonitorValuesOf(database, type); },
            [] { return QDateTime::currentMSecsSinceEpoch(); }) {
  QObject::connect(&FTimer, &QTimer::timeout, [this] { round(); });
}

TelemetryService::~TelemetryService() {
  FFeed.detachAll();
}

bool TelemetryService::start(const TelemetrySettings& settings, QString* error) {
  // A second start while running keeps the publisher already running and ignores the new settings.
  if (FPublisher) return true;
  MqttPublisher::Options o;
  if (!ParseBrokerUrl(settings.broker, o.broker, error, FEnglish)) return false;
  if (!CheckTopicPrefix(settings.prefix, error, FEnglish)) return false;
  o.caFile = settings.caFile;
  o.user = settings.user;
  o.password = settings.password;
  o.prefix = settings.prefix;
  o.queueFile = FQueueFile;
  o.english = FEnglish;
  auto publisher = std::make_unique<MqttPublisher>(o);
  publisher->statusChanged = [this](const TelemetryStatus& s) {
    if (statusChanged) statusChanged(s);
  };
  publisher->problem = [this](const QString& text) {
    if (problem) problem(text);
  };
  // If start fails, the new publisher is destroyed here; FPublisher stays empty and the feed gets
  // no senders.
  if (!publisher->start(error)) return false;
  FPublisher = std::move(publisher);
  const QString prefix = settings.prefix + QLatin1Char('/');
  FFeed.sendValues = [this, prefix](const QString& topic, const QByteArray& payload) {
    FPublisher->publishValues(prefix + topic, payload);
  };
  FFeed.sendEvent = [this, prefix](const QString& topic, const QByteArray& payload) {
    FPublisher->publishEvent(prefix + topic, payload);
  };
  if (!FStepped) FTimer.start(settings.periodMs);
  return true;
}

void TelemetryService::attach(TDevList& list, int line) {
  FFeed.attach(list, line);
}

void TelemetryService::detachAll() {
  FFeed.detachAll();
}

void TelemetryService::round() {
  if (!FPublisher) return;
  FFeed.publishRound();
  FPublisher->checkQueueFile();
}

void TelemetryService::stop(int waitMs) {
  FTimer.stop();
  // The feed goes first, so no event reaches the publisher while it stops.
  FFeed.detachAll();
  FFeed.sendValues = nullptr;
  FFeed.sendEvent = nullptr;
  if (!FPublisher) return;
  FPublisher->stop(waitMs);
  FPublisher.reset();
  // With FPublisher gone, status() gives the default status, Disabled.
  if (statusChanged) statusChanged(status());
}

TelemetryStatus TelemetryService::status() const {
  return FPublisher ? FPublisher->status() : TelemetryStatus{};
}

}  // namespace kelvara
