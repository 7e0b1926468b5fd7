/*
 * Runs a hold-to-run jog of one drive as three states (Idle, Jogging, Stopping) on top of the
 * link's command queue and stop tracking. press() queues the family's jog write and keeps its
 * control value. letGo(), poll() and onCommandEnd() end the jog through finish(), which queues the
 * stop and enters Stopping. followStop() asks the link for the drive's stop phase and falls back
 * to Idle once the stop is no longer queued or waiting for the line, so each entry point calls it
 * to move a pending stop on. set() is the one writer of state and note; the static functions turn
 * states, notes and stop phases into the panel's words.
 */
#include "desktop/JogControl.h"

#include "desktop/DisplayLogic.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/Exchange.h"
#include "link/Texts.h"

namespace kelvara {

namespace {
// Function code that ourWrite requires of an ended request before it is taken as the jog's own
// write.
constexpr uint8_t kWrite = 0x06;
}

JogControl::JogControl(TDeviceClass& device, TDevList& link) : FDevice(device), FLink(link) {}

bool JogControl::isUp() const {
  // When the lineUp hook is set it replaces the open-port test completely, so the window decides
  // what a standing line is.
  return lineUp ? lineUp() : FLink.comm().isPortOpen();
}

void JogControl::set(State s, Note n) {
  // Setting the same state and note again does nothing: onChanged fires only on a real change.
  if (s == FState && n == FNote) return;
  FState = s;
  FNote = n;
  if (onChanged) onChanged();
}

JogControl::Press JogControl::press(JogDirection direction) {
  if (FState == State::Jogging) return Press::AlreadyJogging;
  // A stop that has gone out since the last poll turns Stopping into Idle here, so a quick second
  // press is not refused; only a stop still queued or waiting for the line yields StopWaiting.
  followStop();
  if (FState != State::Idle) return Press::StopWaiting;
  const bool reverse = direction == JogDirection::Reverse;
  // Zero from jogValue means the family offers no jog that way. The value is kept in FJog so that
  // the write's end can be recognised later.
  const uint16_t value = FDevice.jogValue(reverse);
  if (value == 0) return Press::NotOffered;
  if (!isUp()) return Press::LineDown;
  // A jog nobody can watch is not started: its end could not be told.
  if (CommunicationLost(FDevice)) return Press::NoAnswer;
  // The family call queues the write; when it returns false the state stays Idle and nothing is
  // owed.
  if (!(reverse ? FDevice.REVJog() : FDevice.FWDJog())) return Press::Refused;
  FJog = value;
  set(State::Jogging, Note::None);
  return Press::Started;
}

void JogControl::letGo() {
  // Releases while Stopping or Idle are ignored, so several release events give at most one stop.
  // The current note is kept, so a JogRefused note stays visible after letting go.
  if (FState != State::Jogging) return;
  finish(FNote);
}

void JogControl::finish(Note why, bool stop) {
  // The stop takes the jog's place when that has not left yet, and follows
  // it on the line when it has; a line that is down keeps it.
  if (stop) FDevice.Stop();
  set(State::Stopping, why);
  // May reach Idle at once when the link already reports the stop as sent, or reports no stop at
  // all.
  followStop();
}

void JogControl::followStop() {
  if (FState != State::Stopping) return;
  // Idle is reached once the stop has left the queue. Its confirmation and repeats belong to the
  // link and show only through the phase passed to Status.
  switch (FLink.stopPhase(FDevice.DevID())) {
    case StopPhase::Queued:
    case StopPhase::WaitingLine: return;  // not gone out yet
    case StopPhase::None:                 // a newer command of the user's took over
    case StopPhase::Sent:
    case StopPhase::Unconfirmed:
    case StopPhase::Confirmed: set(State::Idle, FNote); return;
  }
}

void JogControl::poll() {
  switch (FState) {
    case State::Idle: return;
    case State::Jogging:
      // The line is tested first, so a broken line is reported as LineBroke rather than NoAnswer.
      if (!isUp())
        finish(Note::LineBroke);
      else if (CommunicationLost(FDevice))
        finish(Note::NoAnswer);
      return;
    case State::Stopping: followStop(); return;
  }
}

bool JogControl::ourWrite(const RequestEnd& end, uint16_t value) const {
  // Matches only the write that press() queued: ticket 0, this drive's station, the write function
  // on the control register, the jog's value, and not a stop.
  const SentRequest& r = end.request;
  return r.ticket == 0 && r.station == FDevice.DevID() && r.function == kWrite && r.reg == FDevice.controlRegister() &&
         r.value == value && !r.stop;
}

void JogControl::onCommandEnd(const RequestEnd& end) {
  // Any other end, or any end while not jogging, may mean the pending stop has gone out, so
  // Stopping is moved on.
  if (FState != State::Jogging || !ourWrite(end, FJog)) {
    followStop();
    return;
  }
  switch (end.end) {
    // A lost jog write ends the jog; the note separates a broken line from a silent drive.
    case CommandEnd::Lost: finish(isUp() ? Note::NoAnswer : Note::LineBroke); return;
    // The user still holds: letting go stops as ever.
    case CommandEnd::Refused: set(State::Jogging, Note::JogRefused); return;
    // Somebody stopped the drive before the jog left: that stop is the jog's.
    case CommandEnd::Withdrawn: finish(FNote, false); return;
    // These ends leave the jog running until the user lets go or poll() sees a failure.
    case CommandEnd::Answered:
    case CommandEnd::BadCrc:
    case CommandEnd::LineFailed: return;
  }
}

// Drops the tracking of any pending stop without sending anything; onChanged fires only if state
// or note changed.
void JogControl::forget() {
  set(State::Idle, Note::None);
}

// ---------------------------------------------------------------- words

QString JogControl::JoggingText(bool english) {
  return ZhEn(english, "点动中", "jogging");
}

QString JogControl::PressText(Press press, bool english) {
  switch (press) {
    case Press::Started:
    // Nothing is reported for a jog that started or was already running.
    case Press::AlreadyJogging: return {};
    case Press::NotOffered: return ZhEn(english, "本款变频器没有点动命令", "This drive has no jog command");
    case Press::LineDown: return ZhEn(english, "通讯线路中断：点动未发送", "The line is down: jog not sent");
    case Press::NoAnswer: return ZhEn(english, "变频器没有应答：点动未发送", "The drive does not answer: jog not sent");
    case Press::Refused:
      return ZhEn(english, "命令队列拒绝了点动（队列已满或已有相同的命令）：未发送",
                  "The command queue refused the jog (full, or the same command waiting): not sent");
    case Press::StopWaiting:
      return ZhEn(english, "上一次点动的停止命令尚未发出：点动未发送",
                  "The last jog's stop has not gone out yet: jog not sent");
  }
  return {};
}

QString JogControl::NotSentText(bool english) {
  return ZhEn(english, "点动未发送", "jog not sent");
}

QString JogControl::NoteText(Note note, bool stopOwed, bool english) {
  switch (note) {
    case Note::None: return {};
    case Note::LineBroke:
      // stopOwed chooses between "the stop will go out" and "the stop was sent" for the two
      // program-ended notes; JogRefused has a single wording.
      return stopOwed ? ZhEn(english, "点动已结束：通讯线路中断，线路恢复后立即发送停止",
                             "Jog ended: the line broke; the stop goes out as soon as the line is back")
                      : ZhEn(english, "点动已结束：通讯线路中断，已发送停止",
                             "Jog ended: the line broke; the stop was sent");
    case Note::NoAnswer:
      return stopOwed ? ZhEn(english, "点动已结束：变频器没有应答，正在发送停止",
                             "Jog ended: the drive stopped answering; sending the stop")
                      : ZhEn(english, "点动已结束：变频器没有应答，已发送停止",
                             "Jog ended: the drive stopped answering; the stop was sent");
    case Note::JogRefused: return ZhEn(english, "变频器拒绝了点动命令", "The drive refused the jog");
  }
  return {};
}

QString JogControl::ShortNoteText(Note note, bool english) {
  switch (note) {
    case Note::None: return {};
    case Note::LineBroke:
    case Note::NoAnswer: return ZhEn(english, "点动已结束", "jog ended");
    case Note::JogRefused: return ZhEn(english, "点动被拒绝", "jog refused");
  }
  return {};
}

CommandStatus JogControl::Status(State state, Note note, StopPhase phase, bool english) {
  using Tone = CommandStatus::Tone;
  // While jogging the stop phase is ignored. A note such as JogRefused makes the label a warning,
  // and its tip never says a stop is owed.
  if (state == State::Jogging) {
    if (note == Note::None) return {JoggingText(english), {}, Tone::Busy};
    return {ShortNoteText(note, english), NoteText(note, false, english), Tone::Warning};
  }
  // After the jog, a stop that the link still tracks decides text and tone: Confirmed is Done,
  // Unconfirmed or WaitingLine is a Warning, and the other phases are Busy.
  if (phase != StopPhase::None) {
    QString tip = StopPhaseExplained(phase, english);
    // Why the program ended the jog comes first.
    if (note != Note::None) tip = NoteText(note, state == State::Stopping, english) + QLatin1Char('\n') + tip;
    const Tone tone = phase == StopPhase::Confirmed                                        ? Tone::Done
                      : phase == StopPhase::Unconfirmed || phase == StopPhase::WaitingLine ? Tone::Warning
                                                                                           : Tone::Busy;
    return {StopPhaseText(phase, english), tip, tone};
  }
  // With no stop tracked only a note gives a label; otherwise the default CommandStatus is
  // returned: empty and Hidden.
  if (note != Note::None) return {ShortNoteText(note, english), NoteText(note, false, english), Tone::Warning};
  return {};
}

QString JogControl::HoldTitle(JogDirection direction, bool english) {
  return direction == JogDirection::Forward ? ZhEn(english, "正转点动", "Jog forward")
                                            : ZhEn(english, "反转点动", "Jog reverse");
}

QString JogControl::HoldHint(bool english) {
  return ZhEn(english, "按住下面的按钮点动，松开即停止。",
              "Hold the button below to jog; the drive stops when you let go.");
}

QString JogControl::HoldButton(JogDirection direction, bool english) {
  return direction == JogDirection::Forward ? ZhEn(english, "按住正转点动", "Hold to jog forward")
                                            : ZhEn(english, "按住反转点动", "Hold to jog reverse");
}

}  // namespace kelvara
