#include "link/PortKeeper.h"

#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/HexText.h"

namespace kelvara {

PortKeeper::PortKeeper(CommLayer& comm, TDevList& link) : FComm(comm), FLink(link) {}

void PortKeeper::lineFailed(const QString& reason) {
  FReason = reason;
  const SerialPort* port = FComm.port();
  const bool english = FLink.words().english();
  FReasonWords = port && port->errorString() == reason ? port->errorWords(english) : PortErrorWords(reason, english);
  dropQueued(false);
  if (FState == State::Idle) FTries = 0;
  FState = State::Waiting;
  FCameBack = false;
  FNextTry = FLink.nowMs() + kRetryMs;
  FLink.setLineKept(true);
  tellKeeping();
  changed();
}

void PortKeeper::stop() {
  FLink.setLineKept(false);
  if (FState == State::Idle && !FCameBack) return;
  // No try follows: the banner stops saying that one will.
  if (FState != State::Idle)
    for (int i = 0; i < FComm.messages.Count(); ++i)
      if (TMess* m = FComm.messages.GetMessage(i); m->problem == LinkProblem::LineKept) m->ISShow = false;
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
      FReasonWords = port->errorWords(FLink.words().english());
      tellKeeping();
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
  dropQueued(true);
  FState = State::Idle;
  FCameBack = true;
  FLink.setLineKept(false);
  const QString name = FComm.serialSettings.portName;
  FComm.messages.Report(
      {LinkProblem::LineKept, 0, MessageSource::Port, name, FLink.words().lineBack(name), kShowPassing});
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

void PortKeeper::tellKeeping() {
  const QString name = FComm.serialSettings.portName;
  FComm.messages.Report({LinkProblem::LineKept, 0, MessageSource::Port, name,
                         FLink.words().lineRetrying(name, FTries, FReasonWords), kShowError});
}

int PortKeeper::dropQueued(bool whileDown) {
  // The engine's requests are its own to fail (it does when the line fails).
  // The one in flight when the line broke went out once already: the link
  // ends it as lost with its next send, and never sends it again. A stop is
  // kept: it goes out first when the line is back.
  const bool frontInFlight = FLink.inFlight() == InFlight::Command;
  return FComm.DropCommands(
      [&](const CommandItem& it, bool first) { return it.ticket == 0 && !it.stop && !(first && frontInFlight); },
      [&](const CommandItem& it) {
        const Bytes request(it.bytes.data(), it.isWrite32() ? 11 : 6);
        FComm.messages.AddWorded(BytesToHexSpaced(request.data(), request.size()).trimmed(),
                                 FLink.words().notSent(request, whileDown), MessageSource::LineDown, kShowLine);
      });
}

void PortKeeper::changed() {
  if (onChanged) onChanged();
}

}  // namespace kelvara
