// Hold-to-run jogging of one drive. A jog starts when the user presses and
// ends with the family's stop however the press ends: released, the pointer
// gone, the window's focus lost, the panel hidden. A jog the program cannot
// keep watching (the line broke, the drive stopped answering) is ended by
// the program: its stop is queued as soon as the line takes it, and the
// panel says so. A stop is always safe to send late; a jog is never sent
// again by itself.
//
// The window calls press()/letGo() from the button, poll() often (and after
// each tick in tests) and onCommandEnd() with every end of a request.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace kelvara {

class TDevList;
class TDeviceClass;
struct RequestEnd;

enum class JogDirection { Forward, Reverse };

class JogControl {
 public:
  enum class State {
    Idle,      // no jog, no stop owed
    Jogging,   // the jog is queued or on its way; the user holds on
    StopOwed,  // the jog is over but its stop waits: for the queue (the jog
               // still in flight) or for the line to come back
    Stopping,  // the stop is queued; waiting for it to go out
  };
  enum class Press {
    Started,
    AlreadyJogging,  // the jog runs: no second one
    NotOffered,      // the drive's family has no jog command
    LineDown,        // the line is down: nothing queued
    NoAnswer,        // the drive does not answer: a jog could not be watched
    Refused,         // the command queue did not take it: nothing queued
    StopWaiting,     // the last jog's stop has not gone out yet
  };
  // What the panel says after a jog; none while all went as asked.
  enum class Note {
    None,
    LineBroke,     // the program ended the jog: the line broke
    NoAnswer,      // the program ended the jog: the drive stopped answering
    JogRefused,    // the drive refused the jog
    StopNotHeard,  // the stop went out but the drive did not confirm it
  };

  JogControl(TDeviceClass& device, TDevList& link);

  Press press(JogDirection direction);
  // Every way of letting go: one stop for a running jog, nothing otherwise.
  void letGo();
  // Watches the line and the drive while jogging, and queues an owed stop
  // once the queue and the line take it.
  void poll();
  // An end of a request of the command queue (TDevList::OnCommandEnd).
  void onCommandEnd(const RequestEnd& end);
  // The drive is no longer shown (deleted, station changed): nothing more
  // is owed by this panel.
  void forget();

  State state() const { return FState; }
  bool jogging() const { return FState == State::Jogging; }
  bool busy() const { return FState != State::Idle; }
  Note note() const { return FNote; }

  // The line stands: the port is open and not being brought back. Default:
  // the port is open.
  std::function<bool()> lineUp;
  // Told whenever state() or note() changed.
  std::function<void()> onChanged;

  // The panel's words: "点动中" / "jogging", what a press that sent nothing
  // met, and the note after a jog (empty for Note::None); `stopOwed` says
  // whether the stop still waits.
  static QString JoggingText(bool english);
  static QString PressText(Press press, bool english);
  static QString NotSentText(bool english);  // "点动未发送" beside the full text
  static QString NoteText(Note note, bool stopOwed, bool english);
  // The same in two or three words, for the panel's narrow status bar.
  static QString ShortNoteText(Note note, bool english);
  // The hold-to-run window of the popup menu's jog entries.
  static QString HoldTitle(JogDirection direction, bool english);
  static QString HoldHint(bool english);
  static QString HoldButton(JogDirection direction, bool english);

 private:
  bool isUp() const;
  bool ourWrite(const RequestEnd& end, uint16_t value) const;
  bool stopQueued() const;
  void owe(Note why);
  void queueStop();
  void set(State s, Note n);

  TDeviceClass& FDevice;
  TDevList& FLink;
  State FState = State::Idle;
  Note FNote = Note::None;
  uint16_t FJog = 0;        // the control value of the running jog
  uint16_t FStop = 0;       // of the stop owed or queued
  bool FLineBroke = false;  // the line broke while the stop waited in the queue
};

}  // namespace kelvara
