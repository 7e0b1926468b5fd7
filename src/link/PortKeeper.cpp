#include "link/PortKeeper.h"

#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/HexText.h"

namespace kelvara {

PortKeeper::PortKeeper(CommLayer& comm, TDevList& link) : FComm(comm), FLink(link) {}

void PortKeeper::lineFailed(const QString& reason) {
  FReason = reason;
  dropQueued("line broke");
  if (FState == State::Idle) FTries = 0;
  FState = State::Waiting;
  FCameBack = false;
  FNextTry = FLink.nowMs() + kRetryMs;
  changed();
}

void PortKeeper::stop() {
  if (FState == State::Idle && !FCameBack) return;
  FState = State::Idle;
  FCameBack = false;
  FTries = 0;
  changed();
}

bool PortKeeper::tick() {
  if (FState == State::Idle) return false;
  SerialPort* port = FComm.port();
  if (!port) return false;
  if (FState == State::Opening && !port->isOpen()) {
    // A connection still being made: its failure comes through
    // lineFailed; one that neither stands nor fails is tried afresh.
    if (FLink.nowMs() < FNextTry) return false;
    port->close();
    FState = State::Waiting;
  }
  if (FState == State::Waiting) {
    if (FLink.nowMs() < FNextTry) return false;
    ++FTries;
    FNextTry = FLink.nowMs() + kRetryMs;
    if (!port->open(FComm.serialSettings)) {
      FReason = port->errorString();
      changed();
      return false;
    }
    // A line over TCP stands only once its connection is made.
    FState = State::Opening;
    FNextTry = FLink.nowMs() + 5 * kRetryMs;
    if (!port->isOpen()) {
      changed();
      return false;
    }
  }
  if (FState != State::Opening || !port->isOpen()) return false;
  // Back. What was queued while it was down waited for a line the user saw
  // broken: it is not sent now without the user.
  dropQueued("queued while the line was down");
  FState = State::Idle;
  FCameBack = true;
  changed();
  return true;
}

QString PortKeeper::statusText(bool english) const {
  const QString name = FComm.serialSettings.portName;
  switch (FState) {
    case State::Idle:
      if (!FCameBack) return QString();
      return english ? QStringLiteral("%1 is back").arg(name) : QStringLiteral("%1 已恢复连接").arg(name);
    case State::Waiting:
    case State::Opening:
      if (FTries == 0)
        return english ? QStringLiteral("%1 lost, retry every second").arg(name)
                       : QStringLiteral("%1 已断开，每秒重试").arg(name);
      return english ? QStringLiteral("%1 lost, retry every second (%2)").arg(name).arg(FTries)
                     : QStringLiteral("%1 已断开，每秒重试（第 %2 次）").arg(name).arg(FTries);
  }
  return QString();
}

int PortKeeper::dropQueued(const char* why) {
  auto& q = FComm.commandQueue;
  int dropped = 0;
  for (auto it = q.begin(); it != q.end();) {
    // The engine's requests are its own to fail (it does when the line
    // fails). The one in flight when the line broke went out once already:
    // the link ends it as lost with its next send, and never sends it again.
    const bool inFlight = it == q.begin() && FLink.inFlight() == InFlight::Command;
    if (it->ticket != 0 || inFlight) {
      ++it;
      continue;
    }
    const int n = it->isWrite32() ? 11 : 6;
    FComm.messages.AddMessage(
        QStringLiteral("not sent, %1: %2").arg(QLatin1String(why), BytesToHexSpaced(it->bytes.data(), n)),
        MessageSource::LineDown, 0, kShowLine);
    it = q.erase(it);
    ++dropped;
  }
  return dropped;
}

void PortKeeper::changed() {
  if (onChanged) onChanged();
}

}  // namespace kelvara
