// The [Telemetry] section of the settings file: where the drives' values,
// states and faults are published, as whom, under which topic prefix and
// how often; and the broker address read from its URL.
#pragma once

#include <QString>

namespace kelvara {

class IniFile;

struct TelemetrySettings {
  bool enabled = false;
  QString broker;  // mqtt://host:1883 or mqtts://host:8883
  QString caFile;  // the CA certificates a mqtts:// broker is checked against
  QString user;
  QString password;
  QString prefix = QStringLiteral("kelvara");
  int periodMs = 1000;  // how often each drive's fresh values go out

  static constexpr int kMinPeriodMs = 100;
  static constexpr int kMaxPeriodMs = 3600 * 1000;
};

// Missing keys keep their defaults; a period out of range is brought into it.
TelemetrySettings ReadTelemetrySettings(const IniFile& ini);
void WriteTelemetrySettings(IniFile& ini, const TelemetrySettings& s);

struct BrokerAddress {
  bool tls = false;
  QString host;
  int port = 1883;
};

// "mqtt://host[:port]" (1883 unless given) or "mqtts://host[:port]" (8883).
// False with `error` set, in the language chosen, for anything else.
bool ParseBrokerUrl(const QString& url, BrokerAddress& address, QString* error = nullptr, bool english = true);

// The URL as it may be shown: a password in it ("mqtt://user:pass@host")
// reads "****". Anything else is given back as it is.
QString MaskedBrokerUrl(const QString& url);

// A topic prefix a broker publishes as the start of a topic: not empty, no
// wildcard (+ #), not the broker's own ("$SYS/…" or any level beginning
// with "$" first), no empty level, no control character, and short enough
// to leave room for the drive's levels. False with `error` saying which.
constexpr int kMaxPrefixBytes = 1024;
bool CheckTopicPrefix(const QString& prefix, QString* error = nullptr, bool english = true);

}  // namespace kelvara
