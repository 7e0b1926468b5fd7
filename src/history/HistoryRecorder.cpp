#include "history/HistoryRecorder.h"

#include <QDateTime>
#include <algorithm>

#include "device/DeviceClass.h"
#include "journal/Journal.h"
#include "link/DevListClass.h"
#include "link/ListWatches.h"

namespace kelvara {

// A drive as the history last saw it: the names its series were sent with,
// and the state and fault its last events told.
struct HistoryRecorder::Drive {
  QString name;
  QString type;
  std::map<uint16_t, bool> sent;  // the series whose meaning the store has
  bool stateKnown = false;
  uint16_t state = 0;
  uint16_t fault = 0;
  bool silent = false;  // told as not answering
};

HistoryRecorder::HistoryRecorder(ValuesOf valuesOf, Clock clock)
    : FValuesOf(std::move(valuesOf)), FClock(std::move(clock)), FLists(std::make_unique<ListWatches>()) {
  if (!FClock) FClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

HistoryRecorder::~HistoryRecorder() {
  detachAll();
}

void HistoryRecorder::attach(TDevList& list, int line) {
  if (watches(list)) return;
  TDevList::AnswerWatch watch;
  watch.answered = [this, line](const TDeviceClass& drive, const LinkAnswer& answer) { take(line, drive, answer); };
  watch.stateChanged = [this, line](const TDeviceClass& drive, const DriveStateChange& change) {
    takeState(line, drive, change);
  };
  watch.commChanged = [this, line](const TDeviceClass& drive, bool answering) { takeComm(line, drive, answering); };
  FLists->add(list, std::move(watch));
  // What the link knew before the history looked is its first event.
  for (int i = 0; i < list.DeviceCount(); ++i) {
    const TDeviceClass* d = list.Device(i);
    if (!d) continue;
    if (d->knownState().any()) takeState(line, *d, d->knownState());
    if (list.answering(*d) == false) takeComm(line, *d, false);
  }
}

bool HistoryRecorder::watches(const TDevList& list) const {
  return FLists->holds(list);
}

void HistoryRecorder::detach(TDevList& list) {
  FLists->remove(list);
}

void HistoryRecorder::detachAll() {
  FLists->clear();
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
  }
  return *d;
}

void HistoryRecorder::take(int line, const TDeviceClass& drive, const LinkAnswer& answer) {
  // An answer that may be another request's holds no value of this drive.
  if (!answer.isRead() || answer.doubtful()) return;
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
}

void HistoryRecorder::takeState(int line, const TDeviceClass& drive, const DriveStateChange& change) {
  const int64_t now = FClock();
  Drive& d = driveOf(line, drive);
  const int station = drive.DevID();
  // From no fault and no state: what the drive shows first is its first event.
  if ((change.flags & kFaultChanged) || change.faultNewlyKnown) {
    const uint16_t before = d.fault;
    const uint16_t fault = drive.reportedFault();
    d.fault = fault;
    const bool nothing = fault == 0 || fault == 1024;
    if (fault == before) {
      // Told already.
    } else if (!nothing) {
      FBatch.events.push_back({now, line, station, HistoryEventKind::Fault, fault, drive.FaultName(fault, false),
                               drive.FaultName(fault, true)});
    } else if (before != 0 && before != 1024) {
      FBatch.events.push_back({now, line, station, HistoryEventKind::FaultCleared, before,
                               QStringLiteral("故障消除：") + drive.FaultName(before, false),
                               QStringLiteral("fault cleared: ") + drive.FaultName(before, true)});
    }
  }
  // A state shown differently is a change; the running value alone is not.
  const bool stateNews = (change.flags & (kStateChanged | kRunStopChanged)) || change.stateNewlyKnown;
  if (stateNews && (!d.stateKnown || drive.State() != d.state)) {
    d.stateKnown = true;
    d.state = drive.State();
    FBatch.events.push_back(
        {now, line, station, HistoryEventKind::State, drive.State(), drive.getState(false), drive.getState(true)});
  }
}

void HistoryRecorder::takeComm(int line, const TDeviceClass& drive, bool answering) {
  Drive& d = driveOf(line, drive);
  // A drive heard for the first time is no news; one that went silent and
  // answers again is.
  if (answering == !d.silent) return;
  d.silent = !answering;
  HistoryEvent e;
  e.ms = FClock();
  e.line = line;
  e.station = drive.DevID();
  e.kind = answering ? HistoryEventKind::CommBack : HistoryEventKind::NoComm;
  e.textZh = answering ? QStringLiteral("通讯恢复") : QStringLiteral("通讯中断");
  e.textEn = answering ? QStringLiteral("communication back") : QStringLiteral("no communication");
  FBatch.events.push_back(std::move(e));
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
