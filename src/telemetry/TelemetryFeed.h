// What telemetry publishes, taken from the polling as it goes: it looks at
// every answer of the lines it is attached to (TDevList::WatchAnswers, only
// looking, never sending), keeps each drive's monitored values that the
// answer carried, and takes the drive's state and fault as the link decided
// them. Each round gives every drive's values read since the last round
// (a value not read again is not sent again); a change of state or fault
// is given at once as an event. An answer the link marked doubtful (it may
// be another request's) gives nothing.
//
// Whether a drive answers is the link's word (commChanged): it goes out as
// "LINE/STATION/comm" {"online", "since"}. The state and fault payloads
// carry "quality" as OPC UA names it: "Good" while the drive answers; when
// it stops, both are sent again as they last stood with
// "Bad_NoCommunication", and they are "Good" again only once the drive has
// reported them anew.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/MonitorValues.h"

namespace kelvara {

class ListWatches;
class TDevList;
class TDeviceClass;
struct LinkAnswer;
struct DriveStateChange;

class TelemetryFeed {
 public:
  // The monitored values of a drive type (MonitorValuesOf), asked once a type.
  using ValuesOfType = std::function<std::vector<MonitorValue>(const QString& type)>;
  // Milliseconds since the epoch, UTC: the time stamps of what is sent.
  using WallClock = std::function<int64_t()>;
  // A topic below the prefix ("2/5/values") and its JSON payload.
  using Send = std::function<void(const QString& topic, const QByteArray& payload)>;

  TelemetryFeed(ValuesOfType valuesOf, WallClock clock);
  ~TelemetryFeed();
  TelemetryFeed(const TelemetryFeed&) = delete;
  TelemetryFeed& operator=(const TelemetryFeed&) = delete;

  // Looks at the answers and state decisions of `list`, the installation's
  // line `line`, and takes up the states the link knew before. A list may
  // go before the feed: its watch ends with it.
  void attach(TDevList& list, int line);
  void detachAll();

  // Each drive's values read since the last round, through sendValues.
  // Returns how many drives were sent.
  int publishRound();

  Send sendValues;
  Send sendEvent;  // "LINE/STATION/state", "LINE/STATION/fault" and "LINE/STATION/comm"

  // The time stamp of the payloads: ISO 8601, UTC, with milliseconds.
  static QString TimeText(int64_t msSinceEpoch);

  // Seen so far (for the benchmark and tests).
  int drivesSeen() const { return static_cast<int>(FDrives.size()); }

 private:
  struct Drive;
  void answered(int line, const TDeviceClass& device, const LinkAnswer& answer);
  Drive& driveFor(int line, const TDeviceClass& device);
  void stateChanged(int line, const TDeviceClass& device, const DriveStateChange& change);
  void commChanged(int line, const TDeviceClass& device, bool answering);
  void sendState(Drive& d, const TDeviceClass& device, const QString& time, bool good);
  void sendFault(Drive& d, const TDeviceClass& device, int fault, const QString& time, bool good);
  // State and fault sent as bad are sent as good once reported anew.
  void refreshQuality(Drive& d, const TDeviceClass& device);
  QString nowText() const;
  const std::vector<MonitorValue>& valuesOf(const QString& type);

  ValuesOfType FValuesOf;
  WallClock FClock;
  std::map<QString, std::vector<MonitorValue>> FTypes;
  std::map<std::pair<int, int>, std::unique_ptr<Drive>> FDrives;
  std::unique_ptr<ListWatches> FLists;  // the lists it is attached to
};

}  // namespace kelvara
