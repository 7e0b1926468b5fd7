// What the link owes the drives it was told to stop. A stop is never
// refused and never lost: it goes out ahead of everything else on its line
// (right behind the request in flight), is kept while the line is down, and
// goes out again until the drive echoes it or reports itself stopped; a
// stop does no harm when repeated. The scheduler (TDevList) places the
// frames; this is what it keeps of each stop and when a repeat is due.
#pragma once

#include <QString>
#include <cstdint>

namespace kelvara {

// How far a drive's stop has come, as the panel and kelvara-cli tell it.
enum class StopPhase : uint8_t {
  None,         // no stop owed, or a newer command of the user took over
  Queued,       // first in line: it leaves as soon as the line is free
  WaitingLine,  // the line is down: it leaves first when the line is back
  Sent,         // on the wire, its echo awaited
  Unconfirmed,  // it went out but the drive did not confirm it: it goes again
  Confirmed,    // the drive echoed it, or reported itself stopped
};

// The phase in two or three words ("停止未确认" / "stop not confirmed"), for
// a panel's status bar and kelvara-cli; empty for None.
QString StopPhaseText(StopPhase phase, bool english);
// The same in a sentence, for a tooltip.
QString StopPhaseExplained(StopPhase phase, bool english);

// One drive's stop.
struct OwedStop {
  // Tries right after one another: a lost echo is most often one damaged
  // frame. After them the stop goes again once the drive answers anything
  // (it hears the line again), at most once a second, and every few
  // seconds while it stays silent, so that a silent drive does not take
  // the line from the others.
  static constexpr int kQuickTries = 3;
  static constexpr int kHeardRetryMs = 1000;
  static constexpr int kSilentRetryMs = 5000;

  uint16_t reg = 0;
  uint16_t value = 0;
  uint8_t tag = 0;
  StopPhase phase = StopPhase::Queued;
  int tries = 0;               // how often it went out
  int64_t lastSentMs = 0;      // the link's clock when it last went out
  bool heardSinceTry = false;  // the drive answered another request since
  // The user gave the drive another command since: it is not sent again.
  bool superseded = false;
  // The drive's own reports of its state and running value when the stop
  // first went out: only reports taken after it can say it stopped.
  uint32_t stateReportsAtFirst = 0;
  uint32_t runReportsAtFirst = 0;
  // The link's doubts then: a report taken after a late answer the line
  // could not explain may be another request's, and confirms nothing.
  uint32_t doubtsAtFirst = 0;
  // The phase the link last told its watchers (a change is told once).
  StopPhase told = StopPhase::None;

  // Whether an unconfirmed stop goes out again now.
  bool repeatDue(int64_t nowMs) const {
    if (phase != StopPhase::Unconfirmed || superseded) return false;
    if (tries < kQuickTries) return true;
    const int64_t since = nowMs - lastSentMs;
    return (heardSinceTry && since >= kHeardRetryMs) || since >= kSilentRetryMs;
  }
};

}  // namespace kelvara
