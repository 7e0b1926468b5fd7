// Brings a line back by itself: after the port fails (a USB adapter pulled
// out, a TCP connection broken or refused) it is opened again every second
// with the same settings until it stands; the scheduler then resumes the
// cyclic polling by itself, since it sends whenever the port is open.
//
// Nothing queued before the line came back goes out, but a stop: a command
// waiting when it broke, or queued while it was down, is dropped and said in
// the message list by what it was and for which drive, never sent later
// without the user. A drive's stop is kept and goes out first when the line
// is back (a stop is always safe to send late). Requests of the request engine are failed by the engine itself when
// the line fails. While it keeps the line, the banner says that it is lost
// and tried again (one entry, counting the tries), not that the port is
// closed each period.
//
// The owner calls tick() as often as it likes (the main window each second,
// kelvara-cli while it waits); the tries follow the link's clock, so a test
// steps the clock instead of waiting.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace kelvara {

class CommLayer;
class TDevList;

class PortKeeper {
 public:
  static constexpr int kRetryMs = 1000;

  enum class State {
    Idle,     // the line stands, or the user closed it
    Waiting,  // it failed; the next try is due at nextTryMs()
    Opening,  // a try started a connection that has not stood yet
  };

  PortKeeper(CommLayer& comm, TDevList& link);

  // The port failed, or a try to open it failed: the commands queued are
  // dropped (said) and the next try is a second from now.
  void lineFailed(const QString& reason);
  // The user opened or closed the port: the keeping ends.
  void stop();
  // Tries again when a try is due; true when the line came back in this
  // call (the commands queued while it was down have been dropped).
  bool tick();

  State state() const { return FState; }
  bool keeping() const { return FState != State::Idle; }
  int tries() const { return FTries; }
  int64_t nextTryMs() const { return FNextTry; }
  const QString& reason() const { return FReason; }
  // The same in the link's language, the original text beside it.
  const QString& reasonWords() const { return FReasonWords; }
  // One line for the status bar: what the keeper is doing; empty while the
  // line stands and nothing has happened to it.
  QString statusText(bool english) const;

  // Told whenever state() or tries() changed (for the status bar).
  std::function<void()> onChanged;

 private:
  // Drops the command queue's own commands (not the engine's, not the
  // stops), each said.
  int dropQueued(bool whileDown);
  void changed();
  // The banner's one entry while the line is kept: lost, tried again.
  void tellKeeping();

  CommLayer& FComm;
  TDevList& FLink;
  State FState = State::Idle;
  int FTries = 0;
  int64_t FNextTry = 0;
  QString FReason;
  QString FReasonWords;
  bool FCameBack = false;  // the last keeping ended with the line back
};

}  // namespace kelvara
