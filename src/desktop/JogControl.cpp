#include "desktop/JogControl.h"

#include "desktop/DisplayLogic.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/Exchange.h"
#include "link/Texts.h"

namespace kelvara {

namespace {
constexpr uint8_t kWrite = 0x06;
}

JogControl::JogControl(TDeviceClass& device, TDevList& link) : FDevice(device), FLink(link) {}

bool JogControl::isUp() const {
  return lineUp ? lineUp() : FLink.comm().isPortOpen();
}

void JogControl::set(State s, Note n) {
  if (s == FState && n == FNote) return;
  FState = s;
  FNote = n;
  if (onChanged) onChanged();
}

JogControl::Press JogControl::press(JogDirection direction) {
  if (FState == State::Jogging) return Press::AlreadyJogging;
  if (FState != State::Idle) return Press::StopWaiting;
  const bool reverse = direction == JogDirection::Reverse;
  const uint16_t value = FDevice.jogValue(reverse);
  if (value == 0) return Press::NotOffered;
  if (!isUp()) return Press::LineDown;
  // A jog nobody can watch is not started: its end could not be told.
  if (CommunicationLost(FDevice)) return Press::NoAnswer;
  if (!(reverse ? FDevice.REVJog() : FDevice.FWDJog())) return Press::Refused;
  FJog = value;
  FStop = FDevice.stopValue();
  set(State::Jogging, Note::None);
  return Press::Started;
}

void JogControl::letGo() {
  if (FState != State::Jogging) return;
  owe(FNote);
}

void JogControl::owe(Note why) {
  // A jog that has not left yet never leaves; the stop follows anyway, as
  // a stop can do no harm and the drive may have been told by an earlier
  // request of another window.
  FLink.withdrawCommand(FDevice.DevID(), kWrite, FDevice.controlRegister(), FJog);
  set(State::StopOwed, why);
  queueStop();
}

void JogControl::queueStop() {
  if (FState != State::StopOwed || !isUp()) return;
  // Refused while the jog is still in flight (the queue takes one request
  // per register): tried again at the next poll.
  if (FDevice.Stop()) {
    FLineBroke = false;
    set(State::Stopping, FNote);
  }
}

bool JogControl::stopQueued() const {
  for (const CommandItem& it : FLink.comm().queuedCommands())
    if (it.ticket == 0 && !it.isWrite32() && it.station() == FDevice.DevID() && it.function() == kWrite &&
        it.reg() == FDevice.controlRegister() && (it.bytes[4] << 8 | it.bytes[5]) == FStop)
      return true;
  return false;
}

void JogControl::poll() {
  switch (FState) {
    case State::Idle: return;
    case State::Jogging:
      if (!isUp())
        owe(Note::LineBroke);
      else if (CommunicationLost(FDevice))
        owe(Note::NoAnswer);
      return;
    case State::StopOwed: queueStop(); return;
    case State::Stopping:
      if (!isUp()) FLineBroke = true;
      if (stopQueued()) return;
      // Gone from the queue without an end. After a break of the line it
      // was dropped unsent, and is owed again; otherwise it went out.
      if (FLineBroke) {
        set(State::StopOwed, FNote == Note::None ? Note::LineBroke : FNote);
        queueStop();
      } else {
        set(State::Idle, FNote);
      }
      return;
  }
}

bool JogControl::ourWrite(const RequestEnd& end, uint16_t value) const {
  const SentRequest& r = end.request;
  return r.ticket == 0 && r.station == FDevice.DevID() && r.function == kWrite && r.reg == FDevice.controlRegister() &&
         r.value == value;
}

void JogControl::onCommandEnd(const RequestEnd& end) {
  if (end.end == CommandEnd::LineFailed) {
    // Whatever waits in the queue is dropped unsent.
    if (FState == State::Stopping) FLineBroke = true;
    return;
  }
  if (FState == State::Jogging && ourWrite(end, FJog)) {
    if (end.end == CommandEnd::Lost)
      owe(isUp() ? Note::NoAnswer : Note::LineBroke);
    else if (end.end == CommandEnd::Refused)
      set(State::Jogging, Note::JogRefused);  // the user still holds: letting go stops as ever
    return;
  }
  if (FState == State::Stopping && ourWrite(end, FStop)) {
    const bool heard = end.end == CommandEnd::Answered;
    set(State::Idle, heard ? FNote : Note::StopNotHeard);
  }
}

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
    case Note::StopNotHeard:
      return ZhEn(english, "停止命令已发出，但变频器没有确认：请检查变频器",
                  "The stop went out but the drive did not confirm it: check the drive");
  }
  return {};
}

QString JogControl::ShortNoteText(Note note, bool english) {
  switch (note) {
    case Note::None: return {};
    case Note::LineBroke:
    case Note::NoAnswer: return ZhEn(english, "点动已结束", "jog ended");
    case Note::JogRefused: return ZhEn(english, "点动被拒绝", "jog refused");
    case Note::StopNotHeard: return ZhEn(english, "停止未确认", "stop unconfirmed");
  }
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
