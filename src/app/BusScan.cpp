#include "app/BusScan.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/DeviceManagement.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/RequestEngine.h"

namespace kelvara {

QString ParityWord(Parity p) {
  switch (p) {
    case Parity::None: return QStringLiteral("none");
    case Parity::Odd: return QStringLiteral("odd");
    case Parity::Even: return QStringLiteral("even");
  }
  return QString();
}

std::optional<Parity> ParityOfWord(const QString& word) {
  for (Parity p : {Parity::None, Parity::Odd, Parity::Even})
    if (word.compare(ParityWord(p), Qt::CaseInsensitive) == 0) return p;
  return std::nullopt;
}

QString ScanSettingText(const ScanSetting& s) {
  if (s.baud <= 0) return QStringLiteral("as opened");
  return QString::number(s.baud) + QLatin1Char(' ') + ParityWord(s.parity);
}

const std::vector<int>& ScanBaudRates() {
  // Most likely first: the drives' default, then the usual faster rates,
  // then the slow ones.
  static const std::vector<int> rates{9600, 19200, 38400, 115200, 57600, 4800, 2400};
  return rates;
}

std::vector<ScanSetting> ScanOrder(const std::vector<int>& bauds, const std::vector<Parity>& parities) {
  // Rank of a setting: its baud rate's place among the likely ones, plus a
  // step for even parity and a long one for odd, which few lines use.
  const auto rank = [](const ScanSetting& s) {
    const auto& likely = ScanBaudRates();
    const auto it = std::find(likely.begin(), likely.end(), s.baud);
    const double baudRank = it == likely.end() ? static_cast<double>(likely.size()) : it - likely.begin();
    const double parityRank = s.parity == Parity::None ? 0.0 : s.parity == Parity::Even ? 1.5 : 7.0;
    return baudRank + parityRank;
  };
  std::vector<ScanSetting> out;
  for (int b : bauds)
    for (Parity p : parities)
      if (std::find(out.begin(), out.end(), ScanSetting{b, p}) == out.end()) out.push_back({b, p});
  std::stable_sort(out.begin(), out.end(),
                   [&](const ScanSetting& a, const ScanSetting& b) { return rank(a) < rank(b); });
  return out;
}

double ProbeMinimumMs(const ScanSetting& s, double turnaroundMs, int answerBytes) {
  const int baud = s.baud > 0 ? s.baud : 9600;
  const double charMs = 1000.0 * (s.parity == Parity::None ? 10 : 11) / baud;
  constexpr int kRequestBytes = 8;
  return (kRequestBytes + 3.5 + answerBytes + 3.5) * charMs + std::max(0.0, turnaroundMs);
}

uint16_t ProbePeriodMs(const ScanSetting& s, double turnaroundMs, int answerBytes) {
  const double ms = std::ceil(ProbeMinimumMs(s, turnaroundMs, answerBytes) / TDevList::kTickMs) * TDevList::kTickMs;
  return static_cast<uint16_t>(std::clamp(ms, static_cast<double>(TDevList::kTickMs), 60000.0));
}

int TypeProfile::registers() const {
  int n = 0;
  for (const auto& r : reads) n += r.second;
  return n;
}

std::vector<TypeProfile> TypeProfiles(const IniFile& ini, const DeviceTypeList& types) {
  std::vector<TypeProfile> out;
  for (int i = 0; i < types.typeNames.size(); ++i) {
    TypeProfile p;
    p.typeIndex = i;
    p.typeName = types.typeNames[i];
    p.displayName = types.displayNames.value(i);
    for (const TypeCommand& c : TypeCommandList(ini, p.typeName))
      if (c.function == 0x03 && c.value > 0) p.reads.emplace_back(c.reg, c.value);
    if (!p.reads.empty()) out.push_back(std::move(p));
  }
  return out;
}

QString FoundStation::answeredText(bool answeredOnly) const {
  QStringList items;
  for (const ProbeRead& r : reads) {
    if (answeredOnly && !r.answered) continue;
    QString item = QStringLiteral("0x%1×%2").arg(r.reg, 4, 16, QLatin1Char('0')).arg(r.count).toUpper();
    item.replace(QLatin1String("0X"), QLatin1String("0x"));
    if (r.exception)
      item += QStringLiteral(":ex%1").arg(r.exception);
    else if (!r.answered)
      item += QStringLiteral(":-");
    items << item;
  }
  return items.join(QLatin1Char(' '));
}

std::optional<TypeProfile> ProposeType(const std::vector<TypeProfile>& types, const std::vector<ProbeRead>& reads) {
  const auto answered = [&](const std::pair<uint16_t, uint16_t>& q) {
    return std::any_of(reads.begin(), reads.end(),
                       [&](const ProbeRead& r) { return r.answered && r.reg == q.first && r.count == q.second; });
  };
  const TypeProfile* best = nullptr;
  for (const TypeProfile& t : types) {
    if (!std::all_of(t.reads.begin(), t.reads.end(), answered)) continue;
    if (!best || t.registers() > best->registers()) best = &t;
  }
  if (!best) return std::nullopt;
  return *best;
}

// What the scan takes from the line, given back as it was.
struct BusScan::Borrowed {
  std::vector<CommandItem> cyclic;
  int32_t cursor = 0;
  uint16_t sendMs = 0;
  bool faseSend = false;
  SerialSettings serial;
  bool portWasOpen = false;
  bool reopened = false;  // the port was opened at another setting
  std::function<bool(const QString&, const QString&)> monitorLine;
};

BusScan::BusScan(CommLayer& comm, TDevList& link, RequestEngine& engine, std::vector<TypeProfile> types)
    : FComm(comm), FLink(link), FEngine(engine), FTypes(std::move(types)), FAlive(std::make_shared<bool>(true)) {
  for (const TypeProfile& t : FTypes)
    for (const auto& q : t.reads)
      if (std::find(FReads.begin(), FReads.end(), q) == FReads.end()) FReads.push_back(q);
}

BusScan::~BusScan() {
  *FAlive = false;
  if (FRunning) {
    onFinished = nullptr;
    finish(ScanEnd::Stopped);
  }
}

QString BusScan::cannotStart(const ScanOptions& o) const {
  if (FRunning) return QStringLiteral("a scan is already running");
  if (o.settings.empty()) return QStringLiteral("no line setting to try");
  if (o.from < kFirstStation || o.to > kLastStation || o.from > o.to)
    return QStringLiteral("stations %1..%2 expected within %3..%4")
        .arg(o.from)
        .arg(o.to)
        .arg(kFirstStation)
        .arg(kLastStation);
  if (!FLink.TimeEnable()) return QStringLiteral("the line is paused (a manual test in the serial monitor)");
  // A request of the program's own still waiting would go out at a setting
  // of the scan's, or be lost.
  const auto own = std::count_if(FComm.commandQueue.begin(), FComm.commandQueue.end(),
                                 [](const CommandItem& i) { return i.ticket == 0; });
  if (own > 0 || FEngine.pending() > 0)
    return QStringLiteral("%1 requests are still waiting to be sent").arg(own + FEngine.pending());
  return QString();
}

bool BusScan::start(const ScanOptions& options, QString* error) {
  const QString why = cannotStart(options);
  if (!why.isEmpty()) {
    if (error) *error = why;
    return false;
  }
  FOptions = options;
  FFound.clear();
  FExchanges = 0;
  FSetting = 0;
  FRunning = true;

  FBorrowed = std::make_unique<Borrowed>();
  Borrowed& b = *FBorrowed;
  // The polling pauses: the scan's reads alone go out.
  b.cyclic = FComm.cyclicQueue;
  b.cursor = FComm.cyclicCursor;
  FComm.cyclicQueue.clear();
  FComm.cyclicCursor = 0;
  b.sendMs = FLink.SendMs();
  b.faseSend = FLink.FaseSend();
  FLink.setFaseSend(false);
  b.serial = FComm.serialSettings;
  b.portWasOpen = FComm.isPortOpen();
  // Stations that do not answer are what a scan expects: their timeouts
  // reach the serial monitor when it is shown, never the message list.
  b.monitorLine = FLink.OnMonitorLine;
  FLink.OnMonitorLine = [show = b.monitorLine](const QString& line, const QString& words) {
    if (show) show(line, words);
    return true;
  };

  std::weak_ptr<bool> alive = FAlive;
  QTimer::singleShot(0, [this, alive] {
    if (alive.expired() || !FRunning) return;
    if (openSetting()) probeNext();
  });
  return true;
}

void BusScan::stop() {
  finish(ScanEnd::Stopped);
}

bool BusScan::openSetting() {
  const ScanSetting& s = FOptions.settings[static_cast<size_t>(FSetting)];
  FStation = FOptions.from;
  FFoundHere = 0;
  FToIdentify.clear();
  FRetried = false;
  SerialPort* port = FComm.port();
  if (!port) {
    finish(ScanEnd::PortFailed, QStringLiteral("no port"));
    return false;
  }
  if (s.baud > 0) {
    FComm.serialSettings.baudRate = s.baud;
    FComm.serialSettings.parity = s.parity;
    FBorrowed->reopened = true;
    if (!port->open(FComm.serialSettings)) {
      finish(ScanEnd::PortFailed, QStringLiteral("cannot open %1 at %2: %3")
                                      .arg(FComm.serialSettings.portName, ScanSettingText(s), port->errorString()));
      return false;
    }
    FLink.setSendMs(ProbePeriodMs(s, FOptions.turnaroundMs));
  } else if (!port->isOpen() && !port->open(FComm.serialSettings)) {
    finish(ScanEnd::PortFailed,
           QStringLiteral("cannot open %1: %2").arg(FComm.serialSettings.portName, port->errorString()));
    return false;
  }
  // The reopened port holds nothing old: the first probe need not wait.
  FLink.lineRested();
  return true;
}

void BusScan::progress() {
  if (!onProgress) return;
  ScanProgress p;
  p.settingIndex = FSetting;
  p.settingCount = static_cast<int>(FOptions.settings.size());
  p.setting = FOptions.settings[static_cast<size_t>(FSetting)];
  p.station = FStation <= FOptions.to ? FStation : 0;
  p.stationsTotal = FOptions.to - FOptions.from + 1;
  p.stationsDone = std::min(FStation, FOptions.to + 1) - FOptions.from;
  p.found = static_cast<int>(FFound.size()) + static_cast<int>(FToIdentify.size() - FIdentifyStation);
  onProgress(p);
}

void BusScan::submitRead(uint16_t reg, uint16_t count, std::function<void(const LinkResult&)> done) {
  RequestOptions o;
  o.retries = 0;
  o.refusalExpected = true;  // a refusal proves a station, or rules a type out
  // Each read leaves at the start of a period, so that the whole period is
  // its time to answer.
  o.atOnce = false;
  const uint8_t station = static_cast<uint8_t>(FStation <= FOptions.to ? FStation : FToIdentify[FIdentifyStation]);
  std::weak_ptr<bool> alive = FAlive;
  ++FExchanges;
  FPending = FEngine.submit(LinkRequest::read(station, reg, count), o,
                            [this, alive, done = std::move(done)](const LinkResult& r) {
                              if (alive.expired() || !FRunning) return;
                              FPending = 0;
                              done(r);
                            });
}

void BusScan::probeNext() {
  if (!FRunning) return;
  if (FStation > FOptions.to) {
    FIdentifyStation = 0;
    FIdentifyRead = 0;
    FReadsDone.clear();
    identifyNext();
    return;
  }
  progress();
  submitRead(FOptions.probeReg, 1, [this](const LinkResult& r) { onProbe(r); });
}

void BusScan::onProbe(const LinkResult& r) {
  switch (r.outcome) {
    case LinkOutcome::Answered:
    case LinkOutcome::Refused:  // a refusal proves the station as well as an answer
      FToIdentify.push_back(FStation);
      ++FFoundHere;
      break;
    case LinkOutcome::BadCrc:
      // Something answered, broken: ask once more before moving on.
      if (!FRetried) {
        FRetried = true;
        submitRead(FOptions.probeReg, 1, [this](const LinkResult& again) { onProbe(again); });
        return;
      }
      break;
    case LinkOutcome::PortFailed:
    case LinkOutcome::Deadline: finish(ScanEnd::PortFailed, r.error); return;
    case LinkOutcome::Timeout:
    case LinkOutcome::Unexpected:
      // The station is silent: the next one may follow at once, at the tick
      // that ended this period, instead of a settling period later. A late
      // answer cannot be taken for it, being from another station.
      FLink.lineRested();
      break;
  }
  FRetried = false;
  ++FStation;
  probeNext();
}

void BusScan::identifyNext() {
  if (!FRunning) return;
  if (FIdentifyStation >= FToIdentify.size()) {
    nextSetting();
    return;
  }
  if (FIdentifyRead >= FReads.size()) {
    FoundStation f;
    f.station = FToIdentify[FIdentifyStation];
    f.setting = FOptions.settings[static_cast<size_t>(FSetting)];
    f.reads = FReadsDone;
    if (const auto t = ProposeType(FTypes, f.reads)) {
      f.typeIndex = t->typeIndex;
      f.typeName = t->typeName;
      f.displayName = t->displayName;
    }
    FFound.push_back(f);
    ++FIdentifyStation;
    FIdentifyRead = 0;
    FReadsDone.clear();
    if (onFound) onFound(FFound.back());
    identifyNext();
    return;
  }
  if (FIdentifyRead == 0) progress();
  const auto [reg, count] = FReads[FIdentifyRead];
  const ScanSetting& s = FOptions.settings[static_cast<size_t>(FSetting)];
  if (s.baud > 0) FLink.setSendMs(ProbePeriodMs(s, FOptions.turnaroundMs, 5 + 2 * count));
  submitRead(reg, count, [this](const LinkResult& r) { onIdentify(r); });
}

void BusScan::onIdentify(const LinkResult& r) {
  if (r.outcome == LinkOutcome::PortFailed || r.outcome == LinkOutcome::Deadline) {
    finish(ScanEnd::PortFailed, r.error);
    return;
  }
  if (r.outcome == LinkOutcome::Timeout || r.outcome == LinkOutcome::Unexpected) FLink.lineRested();
  ProbeRead read;
  read.reg = FReads[FIdentifyRead].first;
  read.count = FReads[FIdentifyRead].second;
  read.answered = r.ok() && r.words.size() == read.count;
  read.exception = r.outcome == LinkOutcome::Refused ? std::max<uint8_t>(1, r.exception) : 0;
  FReadsDone.push_back(read);
  ++FIdentifyRead;
  identifyNext();
}

void BusScan::nextSetting() {
  if (FOptions.stopAtFirstFound && FFoundHere > 0) {
    finish(ScanEnd::Finished);
    return;
  }
  if (++FSetting >= static_cast<int>(FOptions.settings.size())) {
    FSetting = static_cast<int>(FOptions.settings.size()) - 1;
    finish(ScanEnd::Finished);
    return;
  }
  if (openSetting()) probeNext();
}

void BusScan::finish(ScanEnd end, const QString& error) {
  if (!FRunning) return;
  FRunning = false;
  if (FPending) FEngine.cancel(FPending);
  FPending = 0;
  giveBack();
  if (onFinished) onFinished(end, error);
}

void BusScan::giveBack() {
  if (!FBorrowed) return;
  Borrowed& b = *FBorrowed;
  FLink.setSendMs(b.sendMs);
  FLink.setFaseSend(b.faseSend);
  FLink.OnMonitorLine = b.monitorLine;
  FComm.serialSettings = b.serial;
  if (SerialPort* port = FComm.port()) {
    if (b.portWasOpen && (b.reopened || !port->isOpen()))
      port->open(b.serial);  // a failure shows as the link's own port messages
    else if (!b.portWasOpen && port->isOpen())
      port->close();
  }
  // Polling items added meanwhile (a drive added from the found ones) stay
  // behind the ones that were paused.
  std::vector<CommandItem> added;
  added.swap(FComm.cyclicQueue);
  FComm.cyclicQueue = b.cyclic;
  FComm.cyclicQueue.insert(FComm.cyclicQueue.end(), added.begin(), added.end());
  FComm.cyclicCursor = b.cyclic.empty() ? 0 : std::min<int32_t>(b.cursor, static_cast<int32_t>(b.cyclic.size()) - 1);
  FBorrowed.reset();
}

// --- adding ---

QString ProposedName(const FoundStation& f, const QStringList& taken) {
  const QString base =
      (f.known() ? f.typeName : QStringLiteral("Modbus")) + QLatin1Char(' ') + QString::number(f.station);
  QString name = base;
  for (int n = 2; taken.contains(name); ++n) name = base + QLatin1Char('-') + QString::number(n);
  return name;
}

bool StationInList(TDevList& devices, int station) {
  for (int i = 0; i < devices.DeviceCount(); ++i)
    if (devices.Device(i)->DevID() == station) return true;
  return false;
}

AddOutcome AddFoundDrives(const std::vector<FoundStation>& found, TDevList& devices, CommLayer& comm,
                          const IniFile& settings, const DeviceTypeList& types, bool startPolling) {
  AddOutcome out;
  const QStringList box = TypeBoxItems(types);
  QStringList taken;
  for (int i = 0; i < devices.DeviceCount(); ++i) taken << devices.Device(i)->DevName();
  for (const FoundStation& f : found) {
    if (StationInList(devices, f.station)) {
      out.skipped.push_back(f.station);
      continue;
    }
    DeviceFields fields;
    fields.name = ProposedName(f, taken);
    fields.station = QString::number(f.station);
    fields.typeIndex = f.known() && f.typeIndex < box.size() ? f.typeIndex : 0;
    const DeviceCheck check = CheckAdd(fields, devices);
    if (check != DeviceCheck::Ok) {
      out.errors << QStringLiteral("station %1: %2").arg(f.station).arg(DeviceCheckMessage(check, true));
      continue;
    }
    TDeviceClass* d = devices.AddDevice(NewDevice(comm, fields, types, box, devices.DeviceCount() + 1));
    taken << fields.name;
    devices.setSaveData(true);
    if (startPolling) StartPolling(settings, comm, *d);
    out.added.push_back(d);
  }
  return out;
}

}  // namespace kelvara
