// Telemetry as the window and kelvara-cli publish run it: the publisher on
// the broker of the settings, the feed on the installation's lines, and the
// round timer that sends the drives' fresh values every period.
#pragma once

#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "telemetry/MqttPublisher.h"
#include "telemetry/TelemetryFeed.h"
#include "telemetry/TelemetrySettings.h"

namespace kelvara {

class ParamDatabase;
class TDevList;

class TelemetryService {
 public:
  // `queueFile`: where the events waiting for the broker are kept
  // (TelemetryQueueFile); the texts are in the language chosen.
  TelemetryService(ParamDatabase& database, QString queueFile, bool english);
  ~TelemetryService();
  TelemetryService(const TelemetryService&) = delete;
  TelemetryService& operator=(const TelemetryService&) = delete;

  // Checks the settings (broker URL, prefix) and starts publishing; false
  // with `error` set, nothing started, when they cannot be used.
  bool start(const TelemetrySettings& settings, QString* error = nullptr);
  // Looks at a line's answers; lines may be attached before or after start.
  void attach(TDevList& list, int line);
  void detachAll();
  // "offline", disconnect, the queue written; the feed stops looking.
  void stop(int waitMs = 2000);

  bool running() const { return FPublisher != nullptr; }
  TelemetryStatus status() const;
  TelemetryFeed& feed() { return FFeed; }
  MqttPublisher* publisher() { return FPublisher.get(); }
  // One round now (the timer's work), for tests that step it themselves.
  void round();
  // The timer is off: rounds are made by calling round().
  void setSteppedRounds(bool stepped) { FStepped = stepped; }

  std::function<void(const TelemetryStatus&)> statusChanged;
  std::function<void(const QString& text)> problem;

 private:
  QString FQueueFile;
  bool FEnglish;
  bool FStepped = false;
  TelemetryFeed FFeed;
  std::unique_ptr<MqttPublisher> FPublisher;
  QTimer FTimer;
};

// Data/telemetry/events.json under the program folder (with its "/").
QString TelemetryQueueFile(const QString& programFolder);

}  // namespace kelvara
