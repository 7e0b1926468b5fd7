#include "history/HistoryRecorder.h"

#include <QDateTime>

#include "device/DeviceClass.h"
#include "journal/Journal.h"
#include "link/DevListClass.h"

namespace kelvara {

// A drive as the history last saw it: the names its series were sent with,
// and a copy of the drive on which its fault and state are followed as its
// panel follows them, apart from the panel (which may be closed).
struct HistoryRecorder::Drive {
  QString name;
  QString type;
  std::map<uint16_t, bool> sent;  // the series whose meaning the store has
  std::unique_ptr<TDeviceClass> shadow;
  bool stateKnown = false;
  uint16_t state = 0;
  uint16_t fault = 0;
};

HistoryRecorder::HistoryRecorder(ValuesOf valuesOf, Clock clock)
    : FValuesOf(std::move(valuesOf)), FClock(std::move(clock)) {
  if (!FClock) FClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

HistoryRecorder::~HistoryRecorder() {
  detachAll();
}

void HistoryRecorder::attach(TDevList& list, int line) {
  if (FWatched.count(&list)) return;
  FWatched[&list] = list.WatchAnswers(
      {[this, line](const TDeviceClass& drive, const LinkAnswer& answer) { take(line, drive, answer); }, {}});
}

void HistoryRecorder::detach(TDevList& list) {
  const auto it = FWatched.find(&list);
  if (it == FWatched.end()) return;
  list.UnwatchAnswers(it->second);
  FWatched.erase(it);
}

void HistoryRecorder::detachAll() {
  while (!FWatched.empty()) detach(*const_cast<TDevList*>(FWatched.begin()->first));
}

const std::vector<MonitorValue>& HistoryRecorder::valuesOf(const QString& type) {
  auto it = FTypes.find(type);
  if (it == FTypes.end()) it = FTypes.emplace(type, FValuesOf ? FValuesOf(type) : std::vector<MonitorValue>{}).first;
  return it->second;
}

HistoryRecorder::Drive& HistoryRecorder::driveOf(int line, const TDeviceClass& drive) {
  std::unique_ptr<Drive>& d = FDrives[{line, drive.DevID()}];
  if (!d) d = std::make_unique<Drive>();
  if (d->name != drive.DevName() || d->type != drive.sType()) {
    // Renamed or of another type: its series are sent again with the new names.
    d->name = drive.DevName();
    d->type = drive.sType();
    d->sent.clear();
    d->shadow.reset();
  }
  return *d;
}

void HistoryRecorder::take(int line, const TDeviceClass& drive, const LinkAnswer& answer) {
  if (!answer.isRead()) return;
  // An answer with other than the words asked for is no drive's values:
  // the value list refused it too.
  if (answer.words.size() != answer.request.value || answer.station != drive.DevID()) return;
  const int64_t now = FClock();
  Drive& d = driveOf(line, drive);
  const uint32_t first = answer.reg;
  const uint32_t end = first + static_cast<uint32_t>(answer.words.size());
  for (const MonitorValue& v : valuesOf(drive.sType())) {
    if (v.reg < first || v.reg >= end) continue;
    const uint16_t word = answer.words[v.reg - first];
    const bool isSigned = v.format >= 90 && v.format <= 94;
    const int32_t raw = isSigned ? static_cast<int16_t>(word) : static_cast<int32_t>(word);
    if (!d.sent[v.reg]) {
      d.sent[v.reg] = true;
      FBatch.series.push_back({{line, drive.DevID(), v.reg}, drive.DevName(), v.nameZh, v.nameEn, v.unit, v.decimals});
    }
    FBatch.samples.push_back({now, line, drive.DevID(), v.reg, raw});
  }
  followState(line, drive, answer, now);
}

void HistoryRecorder::followState(int line, const TDeviceClass& drive, const LinkAnswer& answer, int64_t now) {
  Drive& d = driveOf(line, drive);
  // The copy takes the answer's words (the drive's whole value list when
  // that changed shape) and works out state and fault from the state it had
  // before, as the drive's panel does on the drive itself.
  if (!d.shadow) {
    d.shadow = std::make_unique<TDeviceClass>(drive);
    // From no fault and no state: what the drive shows now is its first event.
    d.shadow->setFault(0);
    d.shadow->setState(9);
  } else if (d.shadow->vL.size() != drive.vL.size()) {
    d.shadow->vL = drive.vL;
  } else {
    for (size_t k = 0; k < answer.words.size(); ++k)
      d.shadow->updateVL(static_cast<uint16_t>(answer.reg + k), answer.words[k], 0);
  }
  TDeviceClass& s = *d.shadow;
  const int bits = s.findStateChange(answer.reg);
  const int station = drive.DevID();
  if ((bits & kFaultChanged) && s.Fault() != d.fault) {
    const uint16_t before = d.fault;
    d.fault = s.Fault();
    const bool nothing = d.fault == 0 || d.fault == 1024;
    if (!nothing) {
      FBatch.events.push_back({now, line, station, HistoryEventKind::Fault, d.fault, s.FaultName(d.fault, false),
                               s.FaultName(d.fault, true)});
    } else if (before != 0 && before != 1024) {
      FBatch.events.push_back({now, line, station, HistoryEventKind::FaultCleared, before,
                               QStringLiteral("故障消除：") + s.FaultName(before, false),
                               QStringLiteral("fault cleared: ") + s.FaultName(before, true)});
    }
  }
  // A state shown differently is a change; the running value alone is not.
  if ((bits & (kStateChanged | kRunStopChanged)) && (!d.stateKnown || s.State() != d.state)) {
    d.stateKnown = true;
    d.state = s.State();
    FBatch.events.push_back(
        {now, line, station, HistoryEventKind::State, s.State(), s.getState(false), s.getState(true)});
  }
}

void HistoryRecorder::takeJournal(int line, const JournalEntry& entry) {
  FBatch.events.push_back(JournalHistoryEvent(line, entry, FClock()));
}

HistoryBatch HistoryRecorder::takeBatch() {
  return std::exchange(FBatch, HistoryBatch{});
}

HistoryEvent JournalHistoryEvent(int line, const JournalEntry& e, int64_t ms) {
  const auto outcome = [&e](bool english) -> QString {
    switch (e.outcome) {
      case JournalOutcome::Confirmed: return english ? QStringLiteral("confirmed") : QStringLiteral("已确认");
      case JournalOutcome::Refused: return english ? QStringLiteral("refused") : QStringLiteral("被拒绝");
      case JournalOutcome::Unconfirmed: return english ? QStringLiteral("unconfirmed") : QStringLiteral("未确认");
      case JournalOutcome::Sent: return english ? QStringLiteral("sent") : QStringLiteral("已发送");
    }
    return {};
  };
  const QString what = (e.code.isEmpty() ? QStringLiteral("0x%1")
                                               .arg(e.reg, 4, 16, QLatin1Char('0'))
                                               .toUpper()
                                               .replace(QStringLiteral("0X"), QStringLiteral("0x"))
                                         : e.code) +
                       (e.name.isEmpty() ? QString() : QLatin1Char(' ') + e.name);
  const QString value = (e.beforeText.isEmpty() ? QString() : e.beforeText + QStringLiteral(" → ")) + e.afterText +
                        (e.unit.isEmpty() ? QString() : QLatin1Char(' ') + e.unit);
  HistoryEvent h;
  h.ms = e.time.isValid() ? e.time.toMSecsSinceEpoch() : ms;
  h.line = line;
  h.station = e.station;
  h.kind = HistoryEventKind::Journal;
  h.code = e.reg;
  h.textZh = QStringLiteral("写入 %1：%2（%3）").arg(what, value, outcome(false));
  h.textEn = QStringLiteral("write %1: %2 (%3)").arg(what, value, outcome(true));
  return h;
}

}  // namespace kelvara
