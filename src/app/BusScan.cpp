#include "app/BusScan.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/DeviceManagement.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "device/DriveTraits.h"
#include "device/FaultCodes.h"
#include "device/Identification.h"
#include "link/CommLayer.h"
#include "link/Crc16.h"
#include "link/DevListClass.h"
#include "link/RequestEngine.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

QString ParityWord(Parity p) {
  switch (p) {
    case Parity::None: return QStringLiteral("none");
    case Parity::Odd: return QStringLiteral("odd");
    case Parity::Even: return QStringLiteral("even");
  }
  return QString();
}

QString ParityWords(Parity p, bool english) {
  switch (p) {
    case Parity::None: return ZhEn(english, "无校验", "none");
    case Parity::Odd: return ZhEn(english, "奇校验", "odd");
    case Parity::Even: return ZhEn(english, "偶校验", "even");
  }
  return QString();
}

std::optional<Parity> ParityOfWord(const QString& word) {
  for (Parity p : {Parity::None, Parity::Odd, Parity::Even})
    if (word.compare(ParityWord(p), Qt::CaseInsensitive) == 0) return p;
  return std::nullopt;
}

QString ScanSettingText(const ScanSetting& s) {
  return ScanSettingText(s, true);
}

QString ScanSettingText(const ScanSetting& s, bool english) {
  if (s.baud <= 0) return ZhEn(english, "端口原样", "as opened");
  return QString::number(s.baud) + QLatin1Char(' ') + ParityWords(s.parity, english);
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
  // The link ends a period exactly at its deadline: only the millisecond
  // is rounded up.
  const double ms = std::ceil(ProbeMinimumMs(s, turnaroundMs, answerBytes) - 1e-9);
  return static_cast<uint16_t>(std::clamp(ms, 1.0, 60000.0));
}

int TypeProfile::registers() const {
  int n = 0;
  for (const auto& r : reads) n += r.second;
  return n;
}

std::vector<TypeProfile> TypeProfiles(const IniFile& ini, const DeviceTypeList& types, ParamDatabase* database) {
  std::vector<TypeProfile> out;
  for (int i = 0; i < types.typeNames.size(); ++i) {
    TypeProfile p;
    p.typeIndex = i;
    p.typeName = types.typeNames[i];
    p.displayName = types.displayNames.value(i);
    for (const TypeCommand& c : TypeCommandList(ini, p.typeName))
      if (c.function == 0x03 && c.value > 0) p.reads.emplace_back(c.reg, c.value);
    if (database) p.identification = IdentificationParams(database->TypeDefinitions(p.typeName));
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

QString FoundStation::doubtText(bool english) const {
  if (known()) return QString();
  if (late) return ZhEn(english, "应答迟到，无法识别类型", "answers late: its type was not told");
  if (doubtType.isEmpty()) return QString();
  const QString reg = QString::number(doubtReg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
  switch (doubt) {
    case Doubt::Refused:
      return ZhEn(english, "不像 %1：拒绝读 0x%2（异常 %3）", "unlike a %1: refuses 0x%2 (exception %3)")
          .arg(doubtType, reg)
          .arg(doubtValue);
    case Doubt::Silent:
      return ZhEn(english, "不像 %1：读 0x%2 无应答", "unlike a %1: no answer to 0x%2").arg(doubtType, reg);
    case Doubt::Value: break;
  }
  return ZhEn(english, "读数不像 %1：0x%2 = %3", "answers unlike a %1: 0x%2 = %3").arg(doubtType, reg).arg(doubtValue);
}

QString FoundStation::identificationText() const {
  QStringList items;
  for (const Identity& i : identification)
    items
        << (i.name + QLatin1Char(' ') + i.value + (i.unit.isEmpty() ? QString() : QLatin1Char(' ') + i.unit)).trimmed();
  return items.join(QStringLiteral(", "));
}

namespace {

// The value of register `reg` among the words read, if a read covered it.
std::optional<uint16_t> valueRead(const std::vector<ProbeRead>& reads, uint16_t reg) {
  for (const ProbeRead& r : reads)
    if (r.answered && reg >= r.reg && reg - r.reg < static_cast<int>(r.words.size())) return r.words[reg - r.reg];
  return std::nullopt;
}

bool stateOfFamily(const DriveTraits& t, uint16_t v) {
  // A generic drive shows the states its table names.
  if (t.generic) return t.generic->stateOf(v) != nullptr;
  const auto in = [v](std::initializer_list<int> codes) {
    return std::find(codes.begin(), codes.end(), v) != codes.end();
  };
  if (t.compressor) return in({0, 1, 2, 3, 4, 9, 10, 11, 12});
  if (t.pumpK) return in({0, 1, 2, 8});
  if (t.readyStates) return in({0, 1, 2, 3});
  return in({0, 1, 2, 3, 8});
}

// Highest running value a drive shows: 600.00 Hz in hundredths.
constexpr uint16_t kMaxRunningValue = 60000;

}  // namespace

bool PlausibleFor(const TypeProfile& type, const std::vector<ProbeRead>& reads, uint16_t* reg, uint16_t* value,
                  FoundStation::Doubt* doubt) {
  const DriveTraits t = DriveTraits::Of(type.typeName);
  // Where the family shows its state: beside the fault in the monitor block
  // (the compressor eight registers after the running value), else 0x3000.
  const uint16_t stateReg = t.generic               ? t.generic->stateRegister
                            : t.compressor          ? static_cast<uint16_t>(t.runRegister + 8)
                            : t.faultRegister == 27 ? static_cast<uint16_t>(28)
                                                    : static_cast<uint16_t>(0x3000);
  struct Check {
    uint16_t reg;
    std::function<bool(uint16_t)> ok;
  };
  const std::vector<Check> checks{
      {stateReg, [&](uint16_t v) { return stateOfFamily(t, v); }},
      // A generic drive's fault codes are its table's, kept in the database.
      {t.faultRegister, [&](uint16_t v) { return t.generic || KnownFaultCode(t, v); }},
      {t.runRegister, [](uint16_t v) { return v <= kMaxRunningValue; }},
  };
  for (const Check& c : checks) {
    const auto v = valueRead(reads, c.reg);
    if (v && !c.ok(*v)) {
      if (reg) *reg = c.reg;
      if (value) *value = *v;
      if (doubt) *doubt = FoundStation::Doubt::Value;
      return false;
    }
  }
  // A drive of the type has its version and rating registers: a device that
  // refuses them, or stays silent, is something else.
  for (const TValRec& e : type.identification) {
    const auto read = std::find_if(reads.begin(), reads.end(), [&](const ProbeRead& r) { return r.reg == e.a; });
    if (read == reads.end() || read->answered) continue;
    if (reg) *reg = e.a;
    if (value) *value = read->exception;
    if (doubt) *doubt = read->exception ? FoundStation::Doubt::Refused : FoundStation::Doubt::Silent;
    return false;
  }
  return true;
}

bool AnsweredAll(const TypeProfile& type, const std::vector<ProbeRead>& reads) {
  const auto answered = [&](const std::pair<uint16_t, uint16_t>& q) {
    return std::any_of(reads.begin(), reads.end(),
                       [&](const ProbeRead& r) { return r.answered && r.reg == q.first && r.count == q.second; });
  };
  return std::all_of(type.reads.begin(), type.reads.end(), answered);
}

std::optional<TypeProfile> ProposeType(const std::vector<TypeProfile>& types, const std::vector<ProbeRead>& reads,
                                       FoundStation* doubt) {
  const TypeProfile* best = nullptr;
  for (const TypeProfile& t : types) {
    if (!AnsweredAll(t, reads)) continue;
    uint16_t reg = 0, value = 0;
    FoundStation::Doubt kind = FoundStation::Doubt::Value;
    if (!PlausibleFor(t, reads, &reg, &value, &kind)) {
      if (doubt && doubt->doubtType.isEmpty()) {
        doubt->doubtType = t.typeName;
        doubt->doubtReg = reg;
        doubt->doubtValue = value;
        doubt->doubt = kind;
      }
      continue;
    }
    if (!best || t.registers() > best->registers()) best = &t;
  }
  if (!best) return std::nullopt;
  return *best;
}

int ScanLate::suggestedTurnaroundMs() const {
  // What was seen and a margin, in whole tens.
  return ((std::max(latestMs, waitedMs) + 20 + 9) / 10) * 10;
}

QString ScanLateText(const ScanLate& late, bool english, bool commandLine) {
  if (!late.any()) return QString();
  QString text = ZhEn(english, "有 %1 个字节迟到（%2 次），最迟在请求后 %3 ms 才到。",
                      "%1 bytes came late (%2 times), up to %3 ms after their request.")
                     .arg(late.bytes)
                     .arg(late.arrivals)
                     .arg(late.latestMs);
  if (!late.unheard.empty()) {
    QStringList stations;
    for (int s : late.unheard) stations << QString::number(s);
    text += ZhEn(english, "站号 %1 只有迟到的应答，未列出。", " Stations %1 answered only late and are not listed.")
                .arg(stations.join(QStringLiteral(", ")));
  }
  const int ms = late.suggestedTurnaroundMs();
  text += commandLine
              ? ZhEn(english, "请用 --turnaround-ms %1 再扫描。", " Scan again with --turnaround-ms %1.").arg(ms)
              : ZhEn(english, "请把应答允许时间加大到 %1 ms 再扫描。",
                     " Widen the answer allowance to %1 ms and scan again.")
                    .arg(ms);
  return text;
}

// What the scan takes from the line, given back as it was.
struct BusScan::Borrowed {
  CommLayer::PausedPolling polling;
  uint16_t sendMs = 0;
  bool faseSend = false;
  SerialSettings serial;
  bool portWasOpen = false;
  bool reopened = false;  // the port was opened at another setting
  std::function<bool(const QString&, const QString&)> monitorLine;
  std::function<void(const uint8_t*, uint16_t)> receive;
  TDevList::SendEvent send;
  TDevList::TraceEvent trace;
};

namespace {

// How long a network port may take to connect before the scan gives up.
constexpr int kConnectWaitMs = 4000;
// A gateway's or network's own delay, beside the serial line's timing.
constexpr double kNetworkAllowanceMs = 40;
// Longest wait for a drive's turnaround the scan learns from late answers.
constexpr double kLongestTurnaroundMs = 5000;

}  // namespace

BusScan::BusScan(CommLayer& comm, TDevList& link, RequestEngine& engine, std::vector<TypeProfile> types)
    : FComm(comm), FLink(link), FEngine(engine), FTypes(std::move(types)), FAlive(std::make_shared<bool>(true)) {
  const auto ask = [this](std::pair<uint16_t, uint16_t> q) {
    if (std::find(FReads.begin(), FReads.end(), q) == FReads.end()) FReads.push_back(q);
  };
  for (const TypeProfile& t : FTypes) {
    for (const auto& q : t.reads) ask(q);
    for (const TValRec& e : t.identification) ask({e.a, static_cast<uint16_t>(Is32BitCode(e.dot) ? 2 : 1)});
  }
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
  const auto own = std::count_if(FComm.queuedCommands().begin(), FComm.queuedCommands().end(),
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
  FLate = ScanLate();
  FTurnaroundMs = std::clamp(options.turnaroundMs, 0.0, kLongestTurnaroundMs);
  FLate.waitedMs = static_cast<int>(std::lround(FTurnaroundMs));
  FWaitingForConnection = false;
  FNextSetting = 1;
  FRepeats.assign(options.settings.size(), 0);
  FLateBack.assign(options.settings.size(), false);
  FLateHere = FLateMark = 0;
  FSentMs = FLastLostMs = -1;
  FAsked.assign(kLastStation + 1, Asked());
  FRunning = true;

  FBorrowed = std::make_unique<Borrowed>();
  Borrowed& b = *FBorrowed;
  // The polling pauses: the scan's reads alone go out.
  b.polling = FComm.pausePolling();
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
  // The tap: when each request left and what arrived that answered none,
  // each handed on to whoever held it.
  b.receive = FComm.receiveHandler;
  FComm.receiveHandler = [this, next = b.receive](const uint8_t* d, uint16_t n) {
    tapReceived(d, n);
    if (next) next(d, n);
  };
  b.send = FLink.OnSendEvent;
  FLink.OnSendEvent = [this, next = b.send](const std::array<uint8_t, 256>& buf) {
    tapSent();
    if (next) next(buf);
  };
  b.trace = FLink.OnTrace;
  FLink.OnTrace = [this, next = b.trace](TraceKind kind, const uint8_t* bytes, int count) {
    tapTrace(static_cast<int>(kind), bytes, count);
    if (next) next(kind, bytes, count);
  };

  std::weak_ptr<bool> alive = FAlive;
  QTimer::singleShot(0, [this, alive] {
    if (alive.expired() || !FRunning) return;
    if (openSetting()) startPass();
  });
  return true;
}

void BusScan::stop() {
  finish(ScanEnd::Stopped);
}

int BusScan::settingsNotTried() const {
  if (FRunning || FOptions.settings.empty()) return 0;
  return std::max(0, static_cast<int>(FOptions.settings.size()) - FNextSetting);
}

uint16_t BusScan::periodFor(int answerBytes) const {
  if (!network()) return ProbePeriodMs(setting(), FTurnaroundMs, answerBytes);
  // Behind a gateway the serial side's timing is unknown: 9600 baud's, and
  // the network's own delay.
  const double ms = ProbeMinimumMs({9600, Parity::None}, FTurnaroundMs, answerBytes) + kNetworkAllowanceMs;
  return static_cast<uint16_t>(std::clamp(std::ceil(ms), 1.0, 60000.0));
}

bool BusScan::openSetting() {
  const ScanSetting& s = setting();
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
  } else if (!port->isOpen()) {
    // A network port connects in the background: the scan waits for the
    // connection instead of probing a port that is not there yet.
    if (!FWaitingForConnection && !port->open(FComm.serialSettings)) {
      finish(ScanEnd::PortFailed,
             QStringLiteral("cannot open %1: %2").arg(FComm.serialSettings.portName, port->errorString()));
      return false;
    }
    if (!FWaitingForConnection) {
      FWaitingForConnection = true;
      auto waited = std::make_shared<int>(0);
      auto* timer = new QTimer();
      timer->setInterval(TDevList::kTickMs);
      std::weak_ptr<bool> alive = FAlive;
      QObject::connect(timer, &QTimer::timeout, timer, [this, alive, timer, waited] {
        *waited += TDevList::kTickMs;
        if (alive.expired() || !FRunning) {
          timer->deleteLater();
          return;
        }
        SerialPort* p = FComm.port();
        const bool up = p && p->isOpen();
        if (!up && *waited < kConnectWaitMs) return;
        timer->deleteLater();
        FWaitingForConnection = false;
        if (!up) {
          finish(ScanEnd::PortFailed,
                 QStringLiteral("cannot connect to %1: %2")
                     .arg(FComm.serialSettings.portName,
                          p && !p->errorString().isEmpty() ? p->errorString() : QStringLiteral("no connection")));
          return;
        }
        if (openSetting()) startPass();
      });
      timer->start();
    }
    return false;
  }
  // Answers to the last setting's probes may still be on their way: the
  // first probe waits a whole period more (as long as the late answers
  // seen took), and what comes meanwhile is dropped and counted.
  FQuietFirst = true;
  return true;
}

void BusScan::startPass() {
  FStation = FOptions.from;
  FFoundHere = 0;
  FToIdentify.clear();
  FResponseMs.clear();
  FLateMark = FLateHere;
  probeNext();
}

void BusScan::setPeriod(uint16_t ms) {
  // A request that follows late answers, or another setting, leaves a whole
  // period later than it would, the line quiet meanwhile.
  FLink.setSendMs(static_cast<uint16_t>(FQuietFirst ? std::min(2 * ms, 60000) : ms));
  FLeaveAtOnce = !FQuietFirst;
  FQuietFirst = false;
}

void BusScan::progress() {
  if (!onProgress) return;
  ScanProgress p;
  p.settingIndex = FSetting;
  p.settingCount = static_cast<int>(FOptions.settings.size());
  p.setting = setting();
  p.station = FStation <= FOptions.to ? FStation : 0;
  p.stationsTotal = FOptions.to - FOptions.from + 1;
  p.stationsDone = std::min(FStation, FOptions.to + 1) - FOptions.from;
  const size_t waiting = FStation <= FOptions.to ? FToIdentify.size() : FToIdentify.size() - FIdentifyStation;
  p.found = static_cast<int>(FFound.size() + waiting);
  p.repeat = FRepeats[static_cast<size_t>(FSetting)];
  p.turnaroundMs = static_cast<int>(std::lround(FTurnaroundMs));
  onProgress(p);
}

void BusScan::submitRead(uint16_t reg, uint16_t count, std::function<void(const LinkResult&)> done) {
  RequestOptions o;
  o.retries = 0;
  // A refusal proves a station, or rules a type out; and the answers are
  // the scan's alone (a listed drive at that station may be another device).
  o.refusalExpected = true;
  // Each read has a whole period from its send to answer (the link ends a
  // period at its deadline), so it leaves as soon as the line is free; the
  // first one after late answers or another setting waits for the quiet
  // period instead.
  o.atOnce = FLeaveAtOnce;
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

// --- the tap ---

void BusScan::tapSent() {
  FSentMs = FLink.nowMs();
  const int station = FLink.request().station;
  if (station >= 0 && station < static_cast<int>(FAsked.size()) && FAsked[static_cast<size_t>(station)].ms < 0)
    FAsked[static_cast<size_t>(station)] = {FSentMs, FSetting};
}

void BusScan::answeredBy(int station) {
  if (station >= 0 && station < static_cast<int>(FAsked.size())) FAsked[static_cast<size_t>(station)] = Asked();
}

namespace {

// The station of a whole RTU frame with a correct CRC, or -1.
int stationOfFrame(const uint8_t* bytes, int count) {
  if (count < 5) return -1;
  const uint16_t crc = Crc16(bytes, static_cast<size_t>(count - 2));
  if (bytes[count - 2] != (crc & 0xFF) || bytes[count - 1] != (crc >> 8)) return -1;
  return bytes[0];
}

}  // namespace

void BusScan::tapReceived(const uint8_t* data, uint16_t count) {
  // What comes while the line settles after a lost request, or while
  // nothing is asked, the link drops as late: the scan counts it.
  if (!FLink.settling() && FLink.inFlight() != InFlight::Nothing) return;
  const int station = network() ? -1 : stationOfFrame(data, count);
  if (station >= 1)
    noteLateFrame(station, count);
  else
    noteLate(count, FLastLostMs >= 0 ? FLastLostMs : FSentMs);
}

void BusScan::tapTrace(int kind, const uint8_t* bytes, int count) {
  // Only a whole frame is an answer; other bytes are noise, not lateness.
  if (static_cast<TraceKind>(kind) != TraceKind::NotAFrame) return;
  const int station = network() ? -1 : stationOfFrame(bytes, count);
  if (station >= 1) noteLateFrame(station, count);
}

void BusScan::noteLate(int bytes, int64_t sentMs) {
  if (bytes <= 0) return;
  FLate.bytes += bytes;
  ++FLate.arrivals;
  FLateHere += bytes;
  if (sentMs >= 0) FLate.latestMs = std::max<int>(FLate.latestMs, static_cast<int>(FLink.nowMs() - sentMs));
}

void BusScan::noteLateFrame(int station, int bytes) {
  // The answer of the station's oldest request still unanswered: how late
  // it came, and the setting it was asked at, which is done again.
  const Asked asked = station < static_cast<int>(FAsked.size()) ? FAsked[static_cast<size_t>(station)] : Asked();
  if (std::find(FLate.unheard.begin(), FLate.unheard.end(), station) == FLate.unheard.end())
    FLate.unheard.push_back(station);
  if (asked.ms < 0 || asked.setting == FSetting) {
    noteLate(bytes, asked.ms >= 0 ? asked.ms : FLastLostMs);
  } else {
    FLate.bytes += bytes;
    ++FLate.arrivals;
    FLate.latestMs = std::max<int>(FLate.latestMs, static_cast<int>(FLink.nowMs() - asked.ms));
    FLateBack[static_cast<size_t>(asked.setting)] = true;
  }
  answeredBy(station);
}

void BusScan::widenWait() {
  // As long as the late answers took, and a margin; doubled when no time
  // could be told.
  const double seen = FLate.latestMs > 0 ? FLate.latestMs + 20.0 : 2.0 * std::max(FTurnaroundMs, 20.0);
  FTurnaroundMs = std::min(kLongestTurnaroundMs, std::max(FTurnaroundMs * 1.5, seen));
  FLate.waitedMs = static_cast<int>(std::lround(FTurnaroundMs));
}

// --- probing ---

void BusScan::probeNext() {
  if (!FRunning) return;
  if (FStation > FOptions.to) {
    passDone();
    return;
  }
  progress();
  // The first probe of a pass waited for the line to settle; the rest
  // follow at the probe's own period.
  setPeriod(periodFor(7));
  submitRead(FOptions.probeReg, 1, [this](const LinkResult& r) { onProbe(r); });
}

void BusScan::onProbe(const LinkResult& r) {
  switch (r.outcome) {
    case LinkOutcome::Answered:
    case LinkOutcome::Refused:  // a refusal proves the station as well as an answer
      answeredBy(FStation);
      FToIdentify.push_back(FStation);
      FResponseMs.push_back(FSentMs >= 0 ? static_cast<int>(FLink.nowMs() - FSentMs) : 0);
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
    case LinkOutcome::Withdrawn:  // only writes are taken back for a stop
      // The station is silent: the next one may follow at once. Should its
      // answer only be late, it comes during another station's probe and
      // is told apart by its station (and counted as late).
      FLastLostMs = FSentMs;
      FLink.lineRested();
      break;
  }
  FRetried = false;
  ++FStation;
  probeNext();
}

void BusScan::passDone() {
  if (FLateHere > FLateMark) {
    // Answers came after their wait: the pass is done again, waiting as
    // long as they took, and what it found so far is not trusted.
    if (FRepeats[static_cast<size_t>(FSetting)] < FOptions.lateRepeats) {
      ++FRepeats[static_cast<size_t>(FSetting)];
      widenWait();
      if (openSetting()) startPass();
      return;
    }
    for (int station : FToIdentify)
      if (std::find(FLate.unheard.begin(), FLate.unheard.end(), station) == FLate.unheard.end())
        FLate.unheard.push_back(station);
    FToIdentify.clear();
    FResponseMs.clear();
    FFoundHere = 0;
  }
  // A station is found once: a setting done again after the scan moved on
  // finds the ones it had already.
  for (size_t i = FToIdentify.size(); i-- > 0;)
    if (std::any_of(FFound.begin(), FFound.end(), [&](const FoundStation& f) { return f.station == FToIdentify[i]; })) {
      FToIdentify.erase(FToIdentify.begin() + static_cast<std::ptrdiff_t>(i));
      FResponseMs.erase(FResponseMs.begin() + static_cast<std::ptrdiff_t>(i));
    }
  FIdentifyStation = 0;
  FIdentifyRead = 0;
  FIdentifyRepeat = 0;
  FReadsDone.clear();
  FLateMark = FLateHere;
  identifyNext();
}

// --- telling the stations apart ---

void BusScan::identifyNext() {
  if (!FRunning) return;
  if (FIdentifyStation >= FToIdentify.size()) {
    nextSetting();
    return;
  }
  if (FIdentifyRead >= FReads.size()) {
    stationIdentified();
    return;
  }
  if (FIdentifyRead == 0) progress();
  const auto [reg, count] = FReads[FIdentifyRead];
  setPeriod(periodFor(5 + 2 * count));
  submitRead(reg, count, [this](const LinkResult& r) { onIdentify(r); });
}

void BusScan::onIdentify(const LinkResult& r) {
  if (r.outcome == LinkOutcome::PortFailed || r.outcome == LinkOutcome::Deadline) {
    finish(ScanEnd::PortFailed, r.error);
    return;
  }
  // A read that got no answer is followed by a settling period (the link's
  // own): its answer, should it come late, is dropped then and counted,
  // rather than taken for the next read's (a refusal names no register).
  if (r.outcome == LinkOutcome::Timeout || r.outcome == LinkOutcome::Unexpected) FLastLostMs = FSentMs;
  ProbeRead read;
  read.reg = FReads[FIdentifyRead].first;
  read.count = FReads[FIdentifyRead].second;
  read.answered = r.ok() && r.words.size() == read.count;
  if (r.ok() || r.outcome == LinkOutcome::Refused) answeredBy(FToIdentify[FIdentifyStation]);
  if (read.answered) read.words = r.words;
  read.exception = r.outcome == LinkOutcome::Refused ? std::max<uint8_t>(1, r.exception) : 0;
  FReadsDone.push_back(read);
  ++FIdentifyRead;
  identifyNext();
}

void BusScan::stationIdentified() {
  const bool untied = FLateHere > FLateMark;
  if (untied && FIdentifyRepeat < FOptions.lateRepeats) {
    // Late answers came while this station was asked: its reads again,
    // after a settling wait as long as they took.
    ++FIdentifyRepeat;
    widenWait();
    FIdentifyRead = 0;
    FReadsDone.clear();
    FLateMark = FLateHere;
    FQuietFirst = true;
    identifyNext();
    return;
  }
  FoundStation f;
  f.station = FToIdentify[FIdentifyStation];
  f.setting = setting();
  f.reads = FReadsDone;
  f.responseMs = FResponseMs[FIdentifyStation];
  f.late = untied;
  if (!untied)
    if (const auto t = ProposeType(FTypes, f.reads, &f)) {
      f.typeIndex = t->typeIndex;
      f.typeName = t->typeName;
      f.displayName = t->displayName;
      for (const TValRec& e : t->identification)
        for (const ProbeRead& r : f.reads)
          if (r.answered && r.reg == e.a && !r.words.empty()) {
            // 32-bit values come low word first.
            const int32_t raw = r.words.size() > 1 ? static_cast<int32_t>(uint32_t(r.words[1]) << 16 | r.words[0])
                                                   : static_cast<int32_t>(r.words[0]);
            f.identification.push_back({e.a, e.nam, FormatValue(raw, e.dot), e.uni});
            break;
          }
    }
  FFound.push_back(f);
  ++FIdentifyStation;
  FIdentifyRead = 0;
  FIdentifyRepeat = 0;
  FReadsDone.clear();
  FLateMark = FLateHere;
  if (onFound) onFound(FFound.back());
  identifyNext();
}

void BusScan::nextSetting() {
  if (FOptions.stopAtFirstFound && FFoundHere > 0) {
    finish(ScanEnd::Finished);
    return;
  }
  // A setting whose answers came only after the scan had moved on is done
  // again, waiting as long as they took.
  for (int k = 0; k < FNextSetting; ++k)
    if (FLateBack[static_cast<size_t>(k)] && FRepeats[static_cast<size_t>(k)] < FOptions.lateRepeats) {
      FLateBack[static_cast<size_t>(k)] = false;
      ++FRepeats[static_cast<size_t>(k)];
      widenWait();
      FSetting = k;
      if (openSetting()) startPass();
      return;
    }
  if (FNextSetting >= static_cast<int>(FOptions.settings.size())) {
    finish(ScanEnd::Finished);
    return;
  }
  FSetting = FNextSetting++;
  if (openSetting()) startPass();
}

void BusScan::finish(ScanEnd end, const QString& error) {
  if (!FRunning) return;
  FRunning = false;
  if (FPending) FEngine.cancel(FPending);
  FPending = 0;
  // Stations heard only late but found at last are not unheard.
  std::erase_if(FLate.unheard, [this](int station) {
    return std::any_of(FFound.begin(), FFound.end(), [station](const FoundStation& f) { return f.station == station; });
  });
  std::sort(FLate.unheard.begin(), FLate.unheard.end());
  giveBack();
  if (onFinished) onFinished(end, error);
}

void BusScan::giveBack() {
  if (!FBorrowed) return;
  Borrowed& b = *FBorrowed;
  FLink.setSendMs(b.sendMs);
  FLink.setFaseSend(b.faseSend);
  FLink.OnMonitorLine = b.monitorLine;
  FComm.receiveHandler = b.receive;
  FLink.OnSendEvent = b.send;
  FLink.OnTrace = b.trace;
  FComm.serialSettings = b.serial;
  if (SerialPort* port = FComm.port()) {
    if (b.portWasOpen && (b.reopened || !port->isOpen()))
      port->open(b.serial);  // a failure shows as the link's own port messages
    else if (!b.portWasOpen && port->isOpen())
      port->close();
  }
  // Polling items added meanwhile (a drive added from the found ones) stay
  // behind the ones that were paused.
  FComm.resumePolling(std::move(b.polling));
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

QString ListedAsOther(const FoundStation& f, TDevList& devices, const std::vector<TypeProfile>& types) {
  const TDeviceClass* d = devices.GetDeviceInd(f.station);
  if (!d || (f.known() && d->sType() == f.typeName)) return QString();
  for (const TypeProfile& t : types)
    if (t.typeName == d->sType() && !f.late && AnsweredAll(t, f.reads) && PlausibleFor(t, f.reads)) return QString();
  return d->sType();
}

AddOutcome AddFoundDrives(const std::vector<FoundStation>& found, TDevList& devices, CommLayer& comm,
                          const IniFile& settings, const DeviceTypeList& types, bool startPolling, int line) {
  AddOutcome out;
  const QStringList box = TypeBoxItems(types);
  QStringList taken;
  for (int i = 0; i < devices.DeviceCount(); ++i)
    if (devices.Device(i)->line() == line) taken << devices.Device(i)->DevName();
  const auto onLine = [&](int station) {
    for (int i = 0; i < devices.DeviceCount(); ++i)
      if (devices.Device(i)->line() == line && devices.Device(i)->DevID() == station) return true;
    return false;
  };
  for (const FoundStation& f : found) {
    if (onLine(f.station)) {
      out.skipped.push_back(f.station);
      continue;
    }
    DeviceFields fields;
    fields.line = line;
    fields.name = ProposedName(f, taken);
    fields.station = QString::number(f.station);
    fields.typeIndex = f.known() && f.typeIndex < box.size() ? f.typeIndex : 0;
    const DeviceCheck check = CheckAdd(fields, devices);
    if (check != DeviceCheck::Ok) {
      out.errors << QStringLiteral("station %1: %2").arg(f.station).arg(DeviceCheckMessage(check, true));
      continue;
    }
    TDeviceClass* d = devices.AddDevice(NewDevice(comm, fields, types, box, devices.DeviceCount() + 1));
    d->setLine(line);
    taken << fields.name;
    devices.setSaveData(true);
    if (startPolling) StartPolling(settings, comm, *d);
    out.added.push_back(d);
  }
  return out;
}

}  // namespace kelvara
