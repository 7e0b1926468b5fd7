#include "telemetry/TelemetryFeed.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/Texts.h"

namespace kelvara {

namespace {
// A fault code no drive reports: the shadow's fault before the drive told its own.
constexpr uint16_t kFaultUnknown = 0xFFFF;
// The drives report 1024 when nothing is wrong, as 0.
int NoFaultAsZero(uint16_t code) {
  return code == 1024 ? 0 : code;
}
}  // namespace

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
  // A copy of the drive that follows its state and fault by the family's
  // rules, as the panel's does, without touching the drive.
  std::unique_ptr<TDeviceClass> shadow;
  bool stateKnown = false;
  int sentState = -1;
  bool sentRunning = false;
  int sentFault = -1;

  QString topic(const char* what) const {
    return QStringLiteral("%1/%2/%3").arg(line).arg(station).arg(QLatin1String(what));
  }
};

TelemetryFeed::TelemetryFeed(ValuesOfType valuesOf, WallClock clock)
    : FValuesOf(std::move(valuesOf)), FClock(std::move(clock)) {}

TelemetryFeed::~TelemetryFeed() {
  detachAll();
}

void TelemetryFeed::attach(TDevList& list, int line) {
  TDevList::AnswerWatch watch;
  watch.answered = [this, line](const TDeviceClass& device, const LinkAnswer& answer) {
    answered(line, device, answer);
  };
  FWatches.emplace_back(&list, list.WatchAnswers(std::move(watch)));
}

void TelemetryFeed::detachAll() {
  for (auto& [list, id] : FWatches) list->UnwatchAnswers(id);
  FWatches.clear();
}

QString TelemetryFeed::TimeText(int64_t msSinceEpoch) {
  return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
}

const std::vector<MonitorValue>& TelemetryFeed::valuesOf(const QString& type) {
  auto it = FTypes.find(type);
  if (it == FTypes.end()) it = FTypes.emplace(type, FValuesOf ? FValuesOf(type) : std::vector<MonitorValue>{}).first;
  return it->second;
}

TelemetryFeed::Drive& TelemetryFeed::driveFor(int line, const TDeviceClass& device) {
  auto& slot = FDrives[{line, device.DevID()}];
  if (!slot) {
    slot = std::make_unique<Drive>();
    slot->line = line;
    slot->station = device.DevID();
  }
  Drive& d = *slot;
  if (!d.shadow || d.type != device.sType() || d.paramsType != device.ParamsLoadedType) {
    // A new drive, or one whose type or value list changed: its values and
    // state are followed anew, what was sent stays the reference.
    if (d.type != device.sType()) {
      d.type = device.sType();
      d.values = &valuesOf(d.type);
      d.words.assign(d.values->size(), 0);
      d.fresh.assign(d.values->size(), 0);
      d.anyFresh = false;
      d.stateKnown = false;
    }
    d.paramsType = device.ParamsLoadedType;
    d.shadow = std::make_unique<TDeviceClass>(device);
    d.shadow->setFault(kFaultUnknown);
  }
  return d;
}

void TelemetryFeed::answered(int line, const TDeviceClass& device, const LinkAnswer& answer) {
  if (!answer.isRead() || answer.words.empty() || answer.words.size() != answer.request.value) return;
  Drive& d = driveFor(line, device);
  const int64_t now = FClock ? FClock() : QDateTime::currentMSecsSinceEpoch();
  const uint32_t first = answer.reg, end = first + static_cast<uint32_t>(answer.words.size());
  for (size_t i = 0; i < d.values->size(); ++i) {
    const uint16_t reg = (*d.values)[i].reg;
    if (reg < first || reg >= end) continue;
    d.words[i] = answer.words[reg - first];
    d.fresh[i] = 1;
    d.anyFresh = true;
    d.readAt = now;
  }
  followState(d, device, answer, now);
}

void TelemetryFeed::followState(Drive& d, const TDeviceClass& device, const LinkAnswer& answer, int64_t now) {
  TDeviceClass& s = *d.shadow;
  for (size_t k = 0; k < answer.words.size(); ++k)
    s.updateVL(static_cast<uint16_t>(answer.reg + k), answer.words[k], device.LastReceive());
  const int flags = s.findStateChange(answer.reg);
  if (flags & (kStateChanged | kRunStopChanged)) d.stateKnown = true;
  const QString time = TimeText(now);
  const bool running = s.RunHz() > 0;
  if (d.stateKnown && (d.sentState != s.State() || d.sentRunning != running)) {
    d.sentState = s.State();
    d.sentRunning = running;
    const QJsonObject o{{QStringLiteral("value"), s.State()},
                        {QStringLiteral("textZh"), s.getState(false)},
                        {QStringLiteral("textEn"), s.getState(true)},
                        {QStringLiteral("running"), running},
                        {QStringLiteral("time"), time}};
    if (sendEvent) sendEvent(d.topic("state"), QJsonDocument(o).toJson(QJsonDocument::Compact));
  }
  if (s.Fault() == kFaultUnknown) return;
  const int fault = NoFaultAsZero(s.Fault());
  if (fault == d.sentFault) return;
  d.sentFault = fault;
  const QJsonObject o{{QStringLiteral("code"), fault},
                      {QStringLiteral("textZh"), fault == 0 ? QStringLiteral("无故障") : s.FaultName(fault, false)},
                      {QStringLiteral("textEn"), fault == 0 ? QStringLiteral("no fault") : s.FaultName(fault, true)},
                      {QStringLiteral("time"), time}};
  if (sendEvent) sendEvent(d.topic("fault"), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

int TelemetryFeed::publishRound() {
  int sent = 0;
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
      d.fresh[i] = 0;
    }
    d.anyFresh = false;
    const QJsonObject o{{QStringLiteral("time"), TimeText(d.readAt)}, {QStringLiteral("values"), list}};
    if (sendValues) sendValues(d.topic("values"), QJsonDocument(o).toJson(QJsonDocument::Compact));
    ++sent;
  }
  return sent;
}

}  // namespace kelvara
