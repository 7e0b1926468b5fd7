// Hold-to-run jogging of one drive. A jog starts when the user presses and
// ends with the family's stop however the press ends: released, the pointer
// gone, the window's focus lost, the panel hidden. A jog the program cannot
// keep watching (the line broke, the drive stopped answering) is ended by
// the program, and the panel says so. The stop is the link's like any
// other (TDevList::queueStop): it takes the jog's place if that has not
// left, goes out next on the line, is kept while the line is down and is
// repeated until the drive confirms it. A jog is never sent again by
// itself.
//
// The window calls press()/letGo() from the button, poll() often (and after
// each tick in tests) and onCommandEnd() with every end of a request.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "link/DriveStops.h"

namespace kelvara {

class TDevList;
class TDeviceClass;
struct RequestEnd;

enum class JogDirection { Forward, Reverse };

// What a panel's command label says about the drive's jog and stop: the
// jog while it runs, else the stop the link owes the drive, else how the
// last jog ended.
struct CommandStatus {
  enum class Tone { Hidden, Busy, Warning, Done };
  QString text;  // two or three words
  QString tip;   // the whole of it
  Tone tone = Tone::Hidden;
};

class JogControl {
 public:
  enum class State {
    Idle,      // no jog; the stop of the last one has gone out
    Jogging,   // the jog is queued or on its way; the user holds on
    Stopping,  // the jog is over; its stop has not gone out yet (behind the
               // request in flight, or waiting for the line)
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
  // What the panel says after a jog; none while all went as asked. What
  // becomes of the stop is the link's stop phase (TDevList::stopPhase).
  enum class Note {
    None,
    LineBroke,   // the program ended the jog: the line broke
    NoAnswer,    // the program ended the jog: the drive stopped answering
    JogRefused,  // the drive refused the jog
  };

  JogControl(TDeviceClass& device, TDevList& link);

  Press press(JogDirection direction);
  // Every way of letting go: one stop for a running jog, nothing otherwise.
  void letGo();
  // Watches the line and the drive while jogging, and the stop until it
  // has gone out.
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
  // The panel's command label for a jog in `state` with `note`, and the
  // drive's stop in `phase`.
  static CommandStatus Status(State state, Note note, StopPhase phase, bool english);
  // The hold-to-run window of the popup menu's jog entries.
  static QString HoldTitle(JogDirection direction, bool english);
  static QString HoldHint(bool english);
  static QString HoldButton(JogDirection direction, bool english);

 private:
  bool isUp() const;
  bool ourWrite(const RequestEnd& end, uint16_t value) const;
  // Ends the jog: `stop` gives the family's stop (not when another's stop
  // took the jog's place already).
  void finish(Note why, bool stop = true);
  // Stopping until the link has sent the stop.
  void followStop();
  void set(State s, Note n);

  TDeviceClass& FDevice;
  TDevList& FLink;
  State FState = State::Idle;
  Note FNote = Note::None;
  uint16_t FJog = 0;  // the control value of the running jog
};

}  // namespace kelvara
