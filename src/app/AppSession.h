// The running system as the main window builds it at start and takes it
// down at close: settings, device types, the device list with its scheduler
// and the parameter database. The window calls these steps in order and
// does its own (windows, pictures, fonts) in between.
#pragma once

#include <functional>
#include <memory>

#include "app/DatabaseNames.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/LineSettings.h"
#include "app/ParamDatabase.h"
#include "app/SysSettings.h"
#include "device/DeviceClass.h"
#include "device/FaultRecords.h"
#include "journal/JournalRecorder.h"
#include "journal/JournalWriter.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/PortKeeper.h"
#include "link/RequestEngine.h"

namespace kelvara {

// One line of the installation as the program polls it: its own port,
// queues, counters, scheduler with its drives, and request engine. Lines
// share nothing on the wire; a slow or failed one holds up no other.
struct SessionLine {
  LineSettings settings;
  // False for a number that drives name but the settings lack: its drives
  // are listed (greyed) and kept in the file, never polled.
  bool present = true;
  CommLayer comm;
  std::unique_ptr<TDevList> devices;
  std::unique_ptr<RequestEngine> requests;
  std::unique_ptr<DatabaseNames> frameNames;
  // Opens the line's port again after a failure (the window makes it).
  std::unique_ptr<PortKeeper> keeper;
  // The journal's entry of a write held back until it is on the disk, and
  // of the write on the line.
  struct JournalOpen {
    uint64_t token = 0;
    uint8_t station = 0;
    uint8_t function = 0;
    uint16_t reg = 0;
    uint32_t value = 0;
    QString origin;
  };
  std::optional<JournalOpen> leaving, onLine;

  int number() const { return settings.number; }
  // The line stands: its port is open and not being brought back.
  bool stands() const { return comm.isPortOpen() && !(keeper && keeper->keeping()); }
};

class AppSession {
 public:
  // " -V" and the program's version, behind the title in the caption.
  static const char* const kVersionSuffix;
  static constexpr int kCloseCountdown = 20;

  // `programFolder` holds Lst/ and Data/ (with a trailing "/").
  explicit AppSession(QString programFolder);
  ~AppSession();

  // --- start-up steps, in this order ---
  // 1-2: countdown, program folder, settings file.
  void openSettings();
  // 3: language and the main window caption; 16: the values kept in memory.
  void readStartupValues();
  // 5: the device-type list (messages for bad lines), and the families of
  // the imported types, by which their drives are made.
  void readDeviceTypes();
  // 6: the device list with its scheduler (loads Lst/dJSON.dll), and the
  // request engine that tells requesters how their requests ended.
  void createDeviceList();
  // 7: type names applied to the drives; enabled drives' polling queued.
  void applyDeviceTypes();
  // 9: serial settings into each line's link, timing into its scheduler.
  void applySerialSettings();
  // 21 is the window's (open the port); 22: the one read after opening.
  // Any well-formed answer, the drive's data or its refusal, shows that the
  // line and the station work; only silence (or bytes that answer nothing)
  // gives a message, in words.
  void queueStartupRead();
  // The same on one line (every present line's at start; lineCheck() is
  // line 1's).
  void queueStartupRead(SessionLine& line);
  enum class LineCheck { NotAsked, Waiting, Answered, Silent };
  LineCheck lineCheck() const { return FLineCheck; }

  // The journal of every write that reaches a drive (Data/journal/journal.db),
  // kept as the settings' [Journal] KeepDays and MaxEntries say. A journal
  // that cannot be opened or written is said once in the message list; the
  // writes go on. Every write's end comes through the one subscription to
  // the link's OnCommandEnd (createDeviceList).
  bool openJournal();
  // The same without waiting for the disk: a file that cannot be opened is
  // said once it is known (the window's start).
  void openJournalInBackground();
  // How long the program's journal waits for a file another program holds
  // before it keeps the entry in memory.
  static constexpr int kJournalBusyMs = 200;

  // Runs 1-3, 5-7, 9, 16 and opens the journal for callers without windows.
  void startLogic();

  // A background picture that failed to load is forgotten at once.
  void clearBackground();

  // --- close steps ---
  // A step that cannot write its file says so in closeFailures(); the window
  // shows those texts before it goes, or the user's changes vanish unseen.
  // 1: writes the changed groups back (nothing when no flag is set), with the
  // code prefix in use. False with `error` set when the settings file could
  // not be written, or could not be read again and is kept as it was.
  bool writeChangedSettings(const SettingsFileHooks& hooks = {}, QString* error = nullptr);
  // 2: the tree's expanded state into each drive's record.
  void storeTreeExpansion(const std::function<bool(const TDeviceClass&)>& expanded);
  // 3: stops the scheduler and saves the device list when marked. Returns
  // why the device list file was not written, or an empty text.
  QString destroyDeviceList();
  // One text per file the close steps could not write, naming the file and
  // the reason: "cannot write /opt/kelvara/Lst/SysSet.dll: Permission denied".
  const QStringList& closeFailures() const { return FCloseFailures; }

  // The one-second timer: counts down while the settings are held in
  // memory and releases them at 0. Returns the status text when released.
  QString tickSecond();

  // --- state ---
  const QString& programFolder() const { return FProgramFolder; }
  QString lstPath(const QString& name) const { return FProgramFolder + QStringLiteral("Lst/") + name; }
  // The settings file, read again from disk after it was released.
  IniFile& settingsFile();
  bool settingsHeld() const { return FSettingsHeld; }
  // The settings file as it is on the disk now, for a step that changes
  // and saves it at once (the device-types dialog); none, with `error`,
  // when it could not be read, as it must then not be written.
  IniFile* settingsFromDisk(QString* error = nullptr);

  // The installation's lines in number order; the first is line 1 (the
  // settings' [Device]) and is always there. Lines that drives name but the
  // settings lack come last (present false).
  std::vector<std::unique_ptr<SessionLine>> lines;
  // Line 1's link: the only one of most installations, and the one whose
  // message list the banner shows (every line reports into it).
  CommLayer& comm;
  // The line of a number, or none.
  SessionLine* line(int number) const;
  // The line a drive is polled on, by the number it names (line 1 for a
  // number of no line).
  SessionLine& lineOf(const TDeviceClass& device) const;
  TDevList& devicesOf(const TDeviceClass& device) const { return *lineOf(device).devices; }
  RequestEngine& requestsOf(const TDeviceClass& device) const { return *lineOf(device).requests; }
  // Whether any line's polling is paused (a manual test in the serial
  // monitor): drive commands are refused meanwhile, but a stop.
  bool anyLinePaused() const;
  // A drive's stop (`coast`: its free stop), as its panel, the panel's menu
  // and "Stop all" give it: never refused, first in line on the drive's
  // line, kept while the line is down and sent until the drive confirms it
  // (TDevList::queueStop). A line paused for a manual test takes up its
  // traffic again, so that the stop goes out now. NotOffered when the
  // drive's line is not in the settings (no port to send it on) or a
  // generic drive's table gives it no such command.
  CommandResult stopDrive(TDeviceClass& device, bool coast = false);
  // "全部停止" / "Stop all": every listed drive of every line.
  struct StopAllResult {
    int stopped = 0;                           // stops given
    std::vector<const TDeviceClass*> notSent;  // no line to send on, or no stop command
  };
  StopAllResult stopAll();
  // Told when a stop took up a line paused for a manual test (the serial
  // monitor says so).
  std::function<void(const SessionLine& line)> pauseEndedForStop;
  // More than one line to show (a further line, or drives of a missing one).
  bool severalLines() const { return lines.size() > 1; }
  // Every drive of every line, in line order.
  std::vector<TDeviceClass*> allDevices() const;
  // The drive with this station on this line (present or not), or none.
  TDeviceClass* deviceAt(int line, int station) const;
  // The installation's lines as the settings hold them now (line 1 with
  // the window's port settings).
  std::vector<LineSettings> lineSettings() const;
  // The lines dialog's result: the settings file is written (only the
  // sections that changed), then the links follow: a new line is made, a
  // changed one takes its settings, a removed one keeps its drives, greyed
  // and no longer polled (its port closed). `changed` receives the lines
  // whose port the window opens again. False with `error` set, and nothing
  // changed, when the file could not be written.
  bool applyLines(const std::vector<LineSettings>& after, std::vector<SessionLine*>* changed, QString* error);
  // Writes one line's section into the settings file as it is on the disk
  // now (the serial monitor saves a further line this way; line 1 is the
  // window's [Device], written at close). Nothing else of the file changes.
  // False with `error` set, and the file kept as it was, when it could not
  // be written.
  bool saveLine(const LineSettings& line, QString* error);
  // Moves a drive to another line's list (made when the settings lack it):
  // the same record, polled there from now on. The drive object is made
  // anew; the pointer returned replaces `device`, which is gone.
  TDeviceClass* moveToLine(TDeviceClass* device, int number);
  // The drives' faults as their panels saw them, kept in the message list
  // through every clearing.
  LiveFaults liveFaults{comm.messages};
  // The journal's file and what turns a write's end into its entry;
  // `writeOrigin` names the window a write came from (the main window
  // tells), empty when none is known.
  JournalWriter journal;
  JournalRecorder journalRecorder;
  std::function<QString()> writeOrigin;
  // Told every end of a request of the command queue, before the request
  // engine (the panels' jogs follow their jog and stop writes here).
  // `line` is the line the request went out on.
  std::function<void(const SessionLine& line, const RequestEnd& end)> commandEnded;
  // Told every state decision of the link, on every line, after the fault
  // log and the banner took it (LiveFaults): the window's panels and its
  // attention to trips.
  std::function<void(const SessionLine& line, const TDeviceClass& device, const DriveStateChange& change)>
      driveStateChanged;
  // Told every change of a drive's stop phase, on every line.
  std::function<void(const SessionLine& line, uint8_t station, StopPhase phase)> stopChanged;
  // The link's request engine (the report's reads; windows that wait for
  // the ends of their own requests watch them there).
  RequestEngine& requestEngine() { return *requests; }
  SysSettings settings;
  DeviceTypeList types;
  // Line 1's scheduler with its drives (further lines' are in `lines`).
  std::unique_ptr<TDevList>& devices;
  // Line 1's request engine: windows that wait for the ends of their
  // requests watch them on their drive's line (lineOf(d).requests).
  std::unique_ptr<RequestEngine>& requests;
  ParamDatabase database;
  // The names the link's words give drives and parameters on line 1: the
  // drives of its list with their types' definitions from the database.
  std::unique_ptr<DatabaseNames>& frameNames;
  uint16_t SettingsChanged = 0;
  int closeCountdown = kCloseCountdown;
  QString titleText;
  QString caption;

 private:
  // Saves the settings file when changed, unless it could not be read.
  bool saveSettings(const IniFile& ini, QString* error) const;
  // A write about to leave: its entry goes to the journal first, and the
  // link holds the frame until the entry is on the disk (false meanwhile).
  bool journalLeaving(SessionLine& line, const SentRequest& request);
  // A write's end into the journal: the entry begun as it left gets its
  // outcome.
  void recordWrite(SessionLine& line, const RequestEnd& end);
  // The further lines of the settings, and of the drives' "Line" keys.
  void createFurtherLines();
  SessionLine& addLine(const LineSettings& settings, bool present);
  TDeviceClass* moveDrive(TDeviceClass* device, int number, bool withPolling);
  // Line 1's list writes every line's drives: line 1's into its file, each
  // further line's into a file of its own.
  void tellFellows();
  // A device list read in the one-file layout is written line by line at
  // once; a failure is said and the file kept as it was.
  void splitDeviceList();
  void wireLine(SessionLine& line);
  void prepareJournal();
  JournalLimits journalLimits();
  void journalProblem(const QString& text);
  void journalHeld(int waiting, const QString& why);

  QString FProgramFolder;
  IniFile FSettings;
  bool FSettingsHeld = false;
  QString FSettingsUnread;  // why the settings file in memory could not be read; empty when it was
  QStringList FCloseFailures;
  LineCheck FLineCheck = LineCheck::NotAsked;
  bool FJournalTold = false;  // a journal problem is said once a run
  QString FHeldText;          // the banner's words while entries wait for the file
  bool FFullTold = false;
};

// The status bar's traffic counters: line 1's as they always were, or with
// several lines their sums and, for the tooltip, one row per line.
struct LineCountsText {
  QString send, good, timeout;
  QString perLine;  // empty with one line
};
LineCountsText LineCounts(const AppSession& session, bool english);

// The journal's bounds from the settings file: [Journal] KeepDays (365) and
// MaxEntries (100000); a value below 1 is taken as the default.
JournalLimits ReadJournalLimits(const IniFile& ini);
// The definitions of a drive type as the journal names parameters.
std::vector<ParamName> JournalDefinitions(ParamDatabase& database, const QString& type);

}  // namespace kelvara
