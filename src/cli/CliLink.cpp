#include "cli/CliLink.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "cli/OwedAnswers.h"
#include "device/DriveTraits.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/NetAddress.h"
#include "link/SerialPortQt.h"
#include "link/Texts.h"

namespace kelvara::cli {

QString regText(uint32_t reg) {
  return QStringLiteral("0x") + QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString failureWords(const LinkResult& r) {
  return r.said.isEmpty() ? r.error : r.said;
}

QString LateAnswersWords(CliLink& cli) {
  const int late = cli.link().lateMs();
  const bool en = cli.link().words().english();
  if (late == 0)
    return ZhEn(en, "线路上出现了没有请求能解释的应答（重复或迟到），读到的值可能是其他寄存器的",
                "answers came on the line that no request explains (repeated or late), so a value read "
                "may be another register's");
  return ZhEn(en, "线路上的应答来迟了（最多在请求之后 %1 毫秒），读到的值可能是其他寄存器的",
              "answers came late on the line (up to %1 ms after their request), so a value read may be "
              "another register's")
      .arg(late);
}

namespace {

// How long the line may keep the port busy after it is opened: bytes
// arriving then (an answer to a run that was killed) are dropped until the
// line is quiet, for no longer than this (or a period, when longer).
constexpr int kOpeningRestMs = 100;
// The longest rest for an answer another run left owed (its period, as
// that run set it); a clock set back or a damaged file cannot hold a
// command longer.
constexpr int64_t kLongestOwedRestMs = 10000;
// The link's clock counts whole milliseconds, and each end of an exchange
// may lose up to one.
constexpr int kClockSlackMs = 2;

// Waits `ms` in an event loop, so that what arrives meanwhile is handed on.
void waitMs(int ms) {
  if (ms <= 0) return;
  QEventLoop loop;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(ms);
  loop.exec();
}

}  // namespace

int LineQuietMs(const SerialSettings& s) {
  // Modbus RTU fixes the quiet at 1.75 ms above 19200 baud.
  if (s.baudRate > 19200) return 2;
  // The timer counts whole milliseconds: the nearest (4 ms for 4.01 at 9600
  // baud with two stop bits) rather than a whole one more.
  return std::max(2, static_cast<int>(std::lround(3.5 * CharMs(s))));
}

CliLink::CliLink(CommLayer& comm, TDevList& link, const CliRequest& request)
    : FComm(comm), FLink(link), R(request), FEngine(link), FQuietMs(LineQuietMs(request.serial)) {
  FLink.setSendMs(request.periodMs);
  // A Modbus TCP connection or UDP socket is new: nothing of an earlier run
  // can come on it (and answers carry their request's number anyway). A
  // gateway's serial side, like a serial port, may still carry a late answer.
  NetAddress address;
  const bool fresh = ParseNetAddress(request.serial.portName, address) && address.framing != NetFraming::RtuOverTcp;
  FNumbered = fresh;
  // Only a real serial port is shared with other runs; the in-process lines
  // (the demo's, the tests') are not.
  if (!fresh && dynamic_cast<SerialPortQt*>(FComm.port()) != nullptr)
    FOwed = std::make_unique<OwedAnswers>(request.serial.portName);
  if (!fresh) restAfterOpening();
  if (FOwed) {
    // Each request leaves the time its answer may take behind it, for the
    // next run should this one be killed meanwhile.
    FNextSend = FLink.OnSendEvent;
    FLink.OnSendEvent = [this](const std::array<uint8_t, 256>& sent) {
      FOwed->owe(QDateTime::currentMSecsSinceEpoch() + std::max<int>(R.periodMs, FLink.lateMs()) + FQuietMs);
      if (FNextSend) FNextSend(sent);
    };
  }
  FLink.lineRested();
}

CliLink::~CliLink() {
  if (FOwed) FLink.OnSendEvent = FNextSend;
  clearOwedWhenDone();
}

void CliLink::clearOwedWhenDone() {
  if (FOwed && FLink.inFlight() == InFlight::Nothing && !FLink.settling()) FOwed->clear();
}

void CliLink::restAfterOpening() {
  // What waited in the port is gone (the port drops it as it opens, and
  // again here); what is still arriving is an answer to another run's
  // request: the line rests until it has been quiet for 3.5 characters.
  SerialPort* port = FComm.port();
  if (!port || !port->isOpen()) return;
  // A run killed while its request waited: its answer may still come.
  const int64_t owed = FOwed ? FOwed->owedUntilMs() - QDateTime::currentMSecsSinceEpoch() : 0;
  if (owed > 0) waitMs(static_cast<int>(std::min(owed, kLongestOwedRestMs)));
  QElapsedTimer rest;
  rest.start();
  const int most = std::max<int>(R.periodMs, kOpeningRestMs);
  int seen = port->drainInput();
  for (;;) {
    const uint32_t before = FLink.lateBytes();
    waitMs(FQuietMs);
    const int drained = port->isOpen() ? port->drainInput() : 0;
    seen += drained;
    const bool came = drained > 0 || FLink.lateBytes() != before;
    if (!came || rest.elapsed() >= most || !port->isOpen()) break;
  }
  FOpeningBytes = seen;
  FOpeningBytes += static_cast<int>(FLink.lateBytes());
}

RequestOptions CliLink::options() const {
  RequestOptions o;
  o.retries = R.retries;
  return o;
}

bool CliLink::isCommand(const LinkRequest& request) const {
  uint16_t reg = request.reg;
  if (request.kind == LinkRequest::Kind::Hand) {
    const std::vector<uint8_t>& f = request.frame;
    if (f.size() < 4 || (f[1] != 0x06 && f[1] != 0x10)) return false;
    reg = static_cast<uint16_t>(f[2] << 8 | f[3]);
  } else if (request.readsOnly()) {
    return false;
  }
  if (std::find(FExtraCommands.begin(), FExtraCommands.end(), reg) != FExtraCommands.end()) return true;
  return R.typeKey.isEmpty() ? DriveTraits::CommandRegisterOfAnyFamily(reg)
                             : DriveTraits::Of(R.typeKey).isCommandRegister(reg);
}

LinkResult CliLink::run(const LinkRequest& request) {
  return run(request, options());
}

CliLink::Mark CliLink::mark() const {
  return {FLink.doubts()};
}

bool CliLink::doubted(const Mark& since) const {
  return !FNumbered && FLink.doubts() != since.doubts;
}

bool CliLink::confirm(const Mark& since) {
  // Modbus TCP numbers its exchanges: a late answer is never taken.
  if (FNumbered || !FComm.isPortOpen()) return true;
  // Nothing came on this line that its requests do not explain, and the
  // line was quiet before the first request left: nothing is owed, and an
  // answer of another run would have had to start after that quiet. (A
  // drive leaves 3.5 characters between its frames, so waiting as long
  // again after the answer would not tell one of them from the next.)
  // An answer whole sooner than its request and itself take on the line
  // was on its way before the request left: another run's, and ours is
  // still owed.
  const TDevList::ExchangeTime x = FLink.lastExchange();
  const bool inTime =
      x.ms >= 0 && static_cast<double>(x.ms + kClockSlackMs) >= (x.requestBytes + x.answerBytes) * CharMs(R.serial);
  if (FOpeningBytes == 0 && inTime && FLink.lineClean() && FLink.inFlight() == InFlight::Nothing && !FLink.settling())
    return FLink.doubts() == since.doubts;
  QEventLoop loop;
  QTimer check;
  const auto quiet = [this] {
    return !FComm.isPortOpen() ||
           (!FLink.settling() && FLink.inFlight() == InFlight::Nothing && FLink.nowMs() >= FLink.quietUntil());
  };
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (quiet()) loop.quit();
  });
  if (!quiet()) {
    check.start(TDevList::kTickMs);
    // However late answers came, the wait ends.
    QTimer::singleShot(static_cast<int>(std::clamp<int64_t>(FLink.quietUntil() - FLink.nowMs(), 0, 60000)) +
                           2 * FLink.settleMs() + 1000,
                       &loop, &QEventLoop::quit);
    loop.exec();
  }
  // What was owed has come or will not now.
  FLink.forgetLosses();
  return FLink.doubts() == since.doubts;
}

LinkResult CliLink::run(const LinkRequest& request, const RequestOptions& given) {
  QEventLoop loop;
  LinkResult result;
  bool finished = false;
  RequestOptions options = given;
  options.sendOnce = options.sendOnce || isCommand(request);
  FEngine.submit(request, options, [&](const LinkResult& r) {
    result = r;
    finished = true;
    loop.quit();
  });
  if (!finished) loop.exec();
  clearOwedWhenDone();
  if (result.outcome == LinkOutcome::PortFailed) FPortFailed = true;
  // On a line that answers late, "no answer" is only half of it.
  if (result.outcome == LinkOutcome::Timeout && FLink.lateMs() > 0) {
    const QString hint = ZhEn(FLink.words().english(),
                              "；线路上的应答来迟了，最多在请求之后 %1 毫秒（--period-ms 大于这个值就能等到它们）",
                              "; answers came late on the line, up to %1 ms after their request (a "
                              "--period-ms above that waits for them)")
                             .arg(FLink.lateMs());
    result.error += hint;
    if (!result.said.isEmpty()) result.said += hint;
  }
  if (onWriteEnded && !request.readsOnly()) onWriteEnded(request, result);
  return result;
}

void CliLink::settle() {
  if (!FComm.isPortOpen()) return;
  const auto busy = [this] { return FLink.settling() || FLink.inFlight() != InFlight::Nothing; };
  if (!busy()) return;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (!busy() || !FComm.isPortOpen()) loop.quit();
  });
  check.start(TDevList::kTickMs);
  // A request out takes a period to be lost and a rest to settle; a link
  // whose timer stopped would take for ever.
  QTimer::singleShot(R.periodMs + FLink.settleMs() + 1000, &loop, &QEventLoop::quit);
  loop.exec();
  clearOwedWhenDone();
}

}  // namespace kelvara::cli
