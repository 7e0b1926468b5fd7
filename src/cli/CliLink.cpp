#include "cli/CliLink.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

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
  // A Modbus TCP connection is new: nothing of an earlier run can come on
  // it (and answers carry their request's number anyway). A gateway's
  // serial side, like a serial port, may still carry a late answer.
  NetAddress address;
  const bool fresh = ParseNetAddress(request.serial.portName, address) && address.framing == NetFraming::ModbusTcp;
  if (!fresh) waitMs(std::min<int>(request.periodMs, kOpeningRestMs));
  FLink.lineRested();
}

RequestOptions CliLink::options() const {
  RequestOptions o;
  o.retries = R.retries;
  return o;
}

LinkResult CliLink::run(const LinkRequest& request) {
  return run(request, options());
}

LinkResult CliLink::run(const LinkRequest& request, const RequestOptions& options) {
  QEventLoop loop;
  LinkResult result;
  bool finished = false;
  FEngine.submit(request, options, [&](const LinkResult& r) {
    result = r;
    finished = true;
    loop.quit();
  });
  if (!finished) loop.exec();
  if (result.outcome == LinkOutcome::PortFailed) FPortFailed = true;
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
  // A request out takes a period to be lost and another to settle; a link
  // whose timer stopped would take for ever.
  QTimer::singleShot(2 * R.periodMs + 1000, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace kelvara::cli
