/*
 * Turns what the link's watches report into telemetry. answered() copies the register words a read
 * carried into each drive's value slots and marks them fresh; publishRound() sends the fresh ones
 * and clears them; stateChanged() and commChanged() send state, fault and comm events at once
 * through sendEvent. Each drive gets a record per (line, station) on its first report, and that
 * record remembers what was last sent, so an unchanged state, fault or comm word is not sent
 * again. A bad mark set when a drive goes silent is cleared by refreshQuality() once the drive's
 * report counters have moved past those noted at the loss.
 */
#include "telemetry/TelemetryFeed.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/ListWatches.h"
#include "link/Texts.h"

namespace kelvara {

namespace {
// The drives report 1024 when nothing is wrong, as 0.
int NoFaultAsZero(uint16_t code) {
  // Example: a drive reporting 1024 gives 0, and one reporting 7 gives 7.
  return code == 1024 ? 0 : code;
}
}  // namespace

// One drive's record. words and fresh run parallel to *values, with one slot per monitored value.
// values points into FTypes, a std::map whose entries stay put as others are added. sentState and
// sentFault stay -1 until something is sent.
struct TelemetryFeed::Drive {
  int line = 0;
  int station = 0;
  QString type;
  QString paramsType;
  const std::vector<MonitorValue>* values = nullptr;
  std::vector<uint16_t> words;
  std::vector<char> fresh;
  bool anyFresh = false;
  int64_t readAt = 0;  // the last answer that refreshed a value
  int sentState = -1;
  bool sentRunning = false;
  int sentFault = -1;
  // Sent as they last stood, marked bad: the drive stopped answering. The
  // reports counted then tell when it has reported them anew.
  bool stateBad = false;
  bool faultBad = false;
  uint32_t stateReportsAtLoss = 0;
  uint32_t faultReportsAtLoss = 0;
  int online = -1;  // the comm topic sent: -1 none yet, 0 offline, 1 online

  QString topic(const char* what) const {
    return QStringLiteral("%1/%2/%3").arg(line).arg(station).arg(QLatin1String(what));
  }
};

TelemetryFeed::TelemetryFeed(ValuesOfType valuesOf, WallClock clock)
    : FValuesOf(std::move(valuesOf)), FClock(std::move(clock)), FLists(std::make_unique<ListWatches>()) {}

TelemetryFeed::~TelemetryFeed() {
  detachAll();
}

void TelemetryFeed::attach(TDevList& list, int line) {
  TDevList::AnswerWatch watch;
  // Each watch captures this; the destructor's detachAll() removes the watches, so no callback
  // reaches a destroyed feed.
  watch.answered = [this, line](const TDeviceClass& device, const LinkAnswer& answer) {
    answered(line, device, answer);
  };
  watch.stateChanged = [this, line](const TDeviceClass& device, const DriveStateChange& change) {
    stateChanged(line, device, change);
  };
  watch.commChanged = [this, line](const TDeviceClass& device, bool answering) {
    commChanged(line, device, answering);
  };
  FLists->add(list, std::move(watch));
  // A state the link decided before telemetry looked is sent as it stands,
  // and so is whether the drive answers.
  for (int i = 0; i < list.DeviceCount(); ++i) {
    const TDeviceClass* d = list.Device(i);
    if (!d) continue;
    // Replayed through stateChanged(), so the same checks against what was sent apply, and the
    // drive's record is made before any answer.
    if (d->knownState().any()) stateChanged(line, *d, d->knownState());
    // An empty optional means the link has no word on this drive yet, and no comm event goes out.
    if (const std::optional<bool> answering = list.answering(*d)) commChanged(line, *d, *answering);
  }
}

void TelemetryFeed::detachAll() {
  FLists->clear();
}

QString TelemetryFeed::nowText() const {
  return TimeText(FClock ? FClock() : QDateTime::currentMSecsSinceEpoch());
}

QString TelemetryFeed::TimeText(int64_t msSinceEpoch) {
  return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
}

// FValuesOf is asked once per type and the result is cached, even an empty one. Without FValuesOf,
// every type gets an empty list, so its answers fill nothing.
const std::vector<MonitorValue>& TelemetryFeed::valuesOf(const QString& type) {
  auto it = FTypes.find(type);
  if (it == FTypes.end()) it = FTypes.emplace(type, FValuesOf ? FValuesOf(type) : std::vector<MonitorValue>{}).first;
  return it->second;
}

TelemetryFeed::Drive& TelemetryFeed::driveFor(int line, const TDeviceClass& device) {
  // operator[] makes an empty slot for a new (line, station), which is filled just below.
  auto& slot = FDrives[{line, device.DevID()}];
  if (!slot) {
    slot = std::make_unique<Drive>();
    slot->line = line;
    slot->station = device.DevID();
  }
  Drive& d = *slot;
  // A change of ParamsLoadedType alone is only recorded: words and fresh marks stay, since the
  // list is taken by type. A type change resizes words and fresh to the new list and drops reads
  // not yet sent.
  if (!d.values || d.type != device.sType() || d.paramsType != device.ParamsLoadedType) {
    // A new drive, or one whose type or value list changed: its values are
    // followed anew, what was sent stays the reference.
    if (!d.values || d.type != device.sType()) {
      d.type = device.sType();
      d.values = &valuesOf(d.type);
      d.words.assign(d.values->size(), 0);
      d.fresh.assign(d.values->size(), 0);
      d.anyFresh = false;
    }
    d.paramsType = device.ParamsLoadedType;
  }
  return d;
}

void TelemetryFeed::answered(int line, const TDeviceClass& device, const LinkAnswer& answer) {
  // An answer that may be another request's holds nothing of this drive.
  if (answer.doubtful()) return;
  // refreshQuality() runs before the read checks, so any answer that is not doubtful, read or not,
  // can clear a bad mark.
  Drive& d = driveFor(line, device);
  refreshQuality(d, device);
  // Only a whole read is used: the word count must match request.value, so a short answer fills
  // nothing.
  if (!answer.isRead() || answer.words.empty() || answer.words.size() != answer.request.value) return;
  const int64_t now = FClock ? FClock() : QDateTime::currentMSecsSinceEpoch();
  // The words cover registers [first, end). Example: reg 100 with 4 words covers 100 to 103, and a
  // value at 102 takes answer.words[2].
  const uint32_t first = answer.reg, end = first + static_cast<uint32_t>(answer.words.size());
  for (size_t i = 0; i < d.values->size(); ++i) {
    const uint16_t reg = (*d.values)[i].reg;
    if (reg < first || reg >= end) continue;
    d.words[i] = answer.words[reg - first];
    d.fresh[i] = 1;
    d.anyFresh = true;
    // readAt moves only when the answer held one of this drive's values.
    d.readAt = now;
  }
}

void TelemetryFeed::stateChanged(int line, const TDeviceClass& device, const DriveStateChange& change) {
  Drive& d = driveFor(line, device);
  const QString time = nowText();
  const bool running = device.RunHz() > 0;
  // A state event needs news in the change, and then either a difference from what was sent or a
  // bad mark to clear.
  const bool stateNews = (change.flags & (kStateChanged | kRunStopChanged)) || change.stateNewlyKnown;
  if (stateNews && (d.stateBad || d.sentState != device.State() || d.sentRunning != running))
    sendState(d, device, time, true);
  // Only what the drive reported: never a fault the program assumed gone.
  if (!(change.flags & kFaultChanged) && !change.faultNewlyKnown) return;
  const int fault = NoFaultAsZero(device.reportedFault());
  // The same code already sent as good is not sent again; a bad one is resent as good even when
  // unchanged.
  if (fault == d.sentFault && !d.faultBad) return;
  sendFault(d, device, fault, time, true);
}

void TelemetryFeed::sendState(Drive& d, const TDeviceClass& device, const QString& time, bool good) {
  const bool running = device.RunHz() > 0;
  // What is sent is recorded even when sendEvent is unset, and the next change is compared against
  // it.
  d.sentState = device.State();
  d.sentRunning = running;
  d.stateBad = !good;
  const QJsonObject o{
      {QStringLiteral("value"), device.State()},
      {QStringLiteral("textZh"), device.getState(false)},
      {QStringLiteral("textEn"), device.getState(true)},
      {QStringLiteral("running"), running},
      {QStringLiteral("time"), time},
      {QStringLiteral("quality"), good ? QStringLiteral("Good") : QStringLiteral("Bad_NoCommunication")}};
  if (sendEvent) sendEvent(d.topic("state"), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void TelemetryFeed::sendFault(Drive& d, const TDeviceClass& device, int fault, const QString& time, bool good) {
  d.sentFault = fault;
  d.faultBad = !good;
  const QJsonObject o{
      {QStringLiteral("code"), fault},
      {QStringLiteral("textZh"), fault == 0 ? QStringLiteral("无故障") : device.FaultName(fault, false)},
      {QStringLiteral("textEn"), fault == 0 ? QStringLiteral("no fault") : device.FaultName(fault, true)},
      {QStringLiteral("time"), time},
      {QStringLiteral("quality"), good ? QStringLiteral("Good") : QStringLiteral("Bad_NoCommunication")}};
  if (sendEvent) sendEvent(d.topic("fault"), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void TelemetryFeed::commChanged(int line, const TDeviceClass& device, bool answering) {
  Drive& d = driveFor(line, device);
  // online starts at -1, so the first report, true or false, is always sent, and a repeat of the
  // last one is dropped.
  if (d.online == static_cast<int>(answering)) return;
  d.online = answering;
  const QString time = nowText();
  const QJsonObject o{{QStringLiteral("online"), answering}, {QStringLiteral("since"), time}};
  if (sendEvent) sendEvent(d.topic("comm"), QJsonDocument(o).toJson(QJsonDocument::Compact));
  // Coming back only runs refreshQuality(): a bad state or fault stays bad until the drive has
  // reported it anew.
  if (answering) {
    refreshQuality(d, device);
    return;
  }
  // What stays retained of a silent drive says it is no reading now.
  d.stateReportsAtLoss = device.stateReports();
  d.faultReportsAtLoss = device.faultReports();
  if (d.sentState >= 0 && !d.stateBad) sendState(d, device, time, false);
  if (d.sentFault >= 0 && !d.faultBad) sendFault(d, device, d.sentFault, time, false);
}

void TelemetryFeed::refreshQuality(Drive& d, const TDeviceClass& device) {
  // While the link says the drive is silent (0), nothing turns good; -1, meaning no comm word yet,
  // allows it.
  if (d.online == 0) return;
  if (d.stateBad && device.stateReports() > d.stateReportsAtLoss) sendState(d, device, nowText(), true);
  if (d.faultBad && device.faultReports() > d.faultReportsAtLoss)
    sendFault(d, device, NoFaultAsZero(device.reportedFault()), nowText(), true);
}

int TelemetryFeed::publishRound() {
  int sent = 0;
  // Drives are sent in (line, station) order.
  for (auto& [key, slot] : FDrives) {
    Drive& d = *slot;
    if (!d.anyFresh) continue;
    QJsonArray list;
    for (size_t i = 0; i < d.values->size(); ++i) {
      if (!d.fresh[i]) continue;
      const MonitorValue& v = (*d.values)[i];
      list.append(QJsonObject{{QStringLiteral("reg"), v.reg},
                              {QStringLiteral("name"), v.nameEn},
                              {QStringLiteral("nameZh"), v.nameZh},
                              {QStringLiteral("unit"), v.unit},
                              {QStringLiteral("number"), v.number(d.words[i])}});
      // The fresh marks are cleared, and the drive counted, even when sendValues is unset.
      d.fresh[i] = 0;
    }
    d.anyFresh = false;
    // The time stamp is the last read that refreshed a value, not the time of the round.
    const QJsonObject o{{QStringLiteral("time"), TimeText(d.readAt)}, {QStringLiteral("values"), list}};
    if (sendValues) sendValues(d.topic("values"), QJsonDocument(o).toJson(QJsonDocument::Compact));
    ++sent;
  }
  return sent;
}

}  // namespace kelvara
