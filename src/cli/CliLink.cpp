#include "cli/CliLink.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "device/DriveTraits.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/NetAddress.h"

namespace kelvara::cli {

QString regText(uint32_t reg) {
  return QStringLiteral("0x") + QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString failureWords(const LinkResult& r) {
  return r.said.isEmpty() ? r.error : r.said;
}

QString LateAnswersWords(CliLink& cli) {
  const int late = cli.link().lateMs();
  if (late == 0)
    return QStringLiteral(
        "answers came on the line that no request explains (repeated or late), so a value read "
        "may be another register's");
  return QStringLiteral(
             "answers came late on the line (up to %1 ms after their request), so a value read may be "
             "another register's")
      .arg(late);
}

namespace {

// How long the line rests after the port is opened: what arrives meanwhile
// (an answer to a run that was killed) is dropped. A whole long period
// would only delay the first request.
constexpr int kOpeningRestMs = 100;

void waitMs(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

CliLink::CliLink(CommLayer& comm, TDevList& link, const CliRequest& request)
    : FComm(comm), FLink(link), R(request), FEngine(link) {
  FLink.setSendMs(request.periodMs);
  // A Modbus TCP connection or UDP socket is new: nothing of an earlier run
  // can come on it (and answers carry their request's number anyway). A
  // gateway's serial side, like a serial port, may still carry a late answer.
  NetAddress address;
  const bool fresh = ParseNetAddress(request.serial.portName, address) && address.framing != NetFraming::RtuOverTcp;
  FNumbered = fresh;
  if (!fresh) waitMs(std::min<int>(request.periodMs, kOpeningRestMs));
  FLink.lineRested();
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
  if (result.outcome == LinkOutcome::PortFailed) FPortFailed = true;
  // On a line that answers late, "no answer" is only half of it.
  if (result.outcome == LinkOutcome::Timeout && FLink.lateMs() > 0) {
    const QString hint = QStringLiteral(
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
}

}  // namespace kelvara::cli
