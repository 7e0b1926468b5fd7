// The process-wide list of problems and drive faults shown one after another
// in the main window's banner. Repeated reports refresh one entry instead of
// piling up; an entry is shown `bType` more times unless it is permanent.
// Problems of the link keep their words beside the raw text, and repeats of
// one kind for one drive are counted in one entry.
#pragma once

#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kelvara {

// How many times the banner shows a message (TMess::bType), named for what
// is reported; from kShowPermanent on an entry stays until it is cleared.
enum MessageShows : uint8_t {
  kShowHint = 15,         // a hint for the user: where a drive takes its commands from
  kShowLine = 19,         // line trouble: port closed, write failed, lost answer, dropped bytes
  kShowError = 20,        // a bad frame, a port that failed or would not open
  kShowUnexpected = 25,   // bytes that answer nothing in flight, or the drive's refusal
  kShowReadLength = 30,   // a read answer whose length is not the one asked for
  kShowPassing = 5,       // news that passes: the line is back
  kShowPermanent = 100,   // failures of files, the database and the program
  kShowDriveFault = 101,  // a fault record read from a drive
};

// Who reports a message (TMess::sName). These texts are what the fault log
// lists and what a message is refreshed by, so they never change.
namespace MessageSource {
inline constexpr QLatin1String Port{"spcomm"};  // the serial port: closed, write failed, failed
inline constexpr QLatin1String PortOpen{"Creat"};
inline constexpr QLatin1String Timeout{"outTimePro"};
inline constexpr QLatin1String EmptyDelivery{"Recs"};
inline constexpr QLatin1String BadCrc{"CRCErr"};
inline constexpr QLatin1String Dispatch{"UartRece"};
inline constexpr QLatin1String LateBytes{"Late"};
// A command dropped because the line broke before it went out.
inline constexpr QLatin1String LineDown{"LineDown"};
inline constexpr QLatin1String Noise{"Noise"};
// An answer set aside: it may be another request's (a repeated or late one).
inline constexpr QLatin1String Doubtful{"Doubt"};
inline constexpr QLatin1String DeviceListRead{"GetJSON"};
inline constexpr QLatin1String DeviceListWrite{"SaveJSON"};
inline constexpr QLatin1String Settings{"SysSet"};
inline constexpr QLatin1String FaultName{"GetFaultStr"};
inline constexpr QLatin1String Hint{"parameter"};
inline constexpr QLatin1String Jog{"Jog"};             // a jog the program ended, or whose stop was not confirmed
inline constexpr QLatin1String StartupCheck{"Probe"};  // the start-up read found no drive answering
inline constexpr QLatin1String Journal{"Journal"};     // the journal of writes cannot be written, or was full
inline constexpr QLatin1String History{"History"};     // the history cannot be written, was damaged or is full
// Telemetry cannot start, its event queue cannot be kept, or dropped events.
inline constexpr QLatin1String Telemetry{"Telemetry"};
// Reports without a source of their own (database, settings lines).
inline constexpr QLatin1String None{""};
// An answer that is not the request's: "CMD " and the request's first six
// bytes in hex.
QString UnexpectedAnswer(const uint8_t* request);
// A read answer of the wrong length for the register asked for.
QString ReadLength(uint16_t reg);
}  // namespace MessageSource

// What kind of problem of the link an entry reports: repeats of one kind
// for one drive are one entry, counted.
enum class LinkProblem : uint8_t {
  None,         // not a problem of the link: entries are found by their texts
  PortClosed,   // nothing sent: the port is not open
  WriteFailed,  // the port did not take a frame
  PortFailed,   // the port failed while open
  Lost,         // no answer within the send period
  Refused,      // the drive's exception answer
  BadCrc,       // an answer with a wrong CRC
  NotAnAnswer,  // bytes that answer nothing in flight
  LateBytes,    // bytes dropped while the line settled after a timeout
  Noise,        // bytes skipped in front of an answer
  LineKept,     // the line failed and is opened again by itself (its words count the tries)
  Doubtful,     // an answer that may be another request's, set aside
};

struct TMess {
  QString sName;                    // reporting source, or the fault name for drive faults
  QString sInfo;                    // banner text; empty for drive-fault entries
  std::array<uint16_t, 8> w_Val{};  // the fault record words of a drive fault
  uint8_t bFault = 0;               // fault code; 0 for every other message
  uint8_t bType = 0;                // showings left; 100 and above never counts down
  QDateTime dTime;                  // created
  QDateTime eTime;                  // last created or refreshed
  bool ISShow = true;               // takes part in the banner rotation
  QString drive;                    // a fault record's drive (its name; `station` its station)
  // --- problems of the link ---
  QString sWords;  // which drive, what was asked, what went wrong; empty: sInfo says it
  LinkProblem problem = LinkProblem::None;
  uint8_t station = 0;          // the drive the problem concerns; 0: the line
  std::vector<qint64> repeats;  // when it was reported within the last minute (ms since the epoch)
  // The line it came from where an installation has several (0: the first,
  // or the only one); stations repeat from line to line.
  int line = 0;
};

// A problem of the link as it is reported: its kind and drive, the source,
// the raw text (frames in hex) and the words.
struct LinkReport {
  LinkProblem problem = LinkProblem::None;
  uint8_t station = 0;
  QString name;
  QString info;
  QString words;
  uint8_t shows = kShowLine;
  int line = 0;  // set by a further line's list as it passes the report on
};

// What a message of a further line begins with: "Line 2: " / "线路 2："; empty
// for line 1 (an installation of one line reads as it always did).
QString LineLead(int line, bool english);

// "×12 in the last minute" / "最近一分钟 ×12".
QString RepeatText(int times, bool english);
// What the banner and the fault log say of an entry: its words with how
// often it came in the last minute (`recent`), or its text; a drive's fault
// record by its name and code.
QString MessageText(const TMess& m, int recent, bool english);

class MessageList {
 public:
  static constexpr int kMaxEntries = 999;
  static constexpr uint8_t kPermanent = kShowPermanent;

  MessageList();

  // Adds an entry or refreshes the one with the same fault, name and info.
  // A full list is cleared instead (and the new message is lost).
  void AddMessage(const QString& info, const QString& name, uint8_t fault, uint8_t type);
  // A problem of the link: the entry of its kind for its drive takes the new
  // texts and counts the report; a full list is cleared as above.
  void Report(const LinkReport& report);
  // How often the entry was reported within the last minute.
  int RecentCount(const TMess& m) const;
  // A message in words with its raw text (frames in hex) beside them: the
  // entry with the same name and raw text takes the new words.
  void AddWorded(const QString& info, const QString& words, const QString& name, uint8_t type);
  // Appends a ready-made record (drive-fault entries); the entry limit does
  // not apply to these.
  void Append(TMess entry);
  bool ClearMessages();
  const TMess* GetMessage(int index) const;
  TMess* GetMessage(int index);
  // Advances the rotation; true when the entry at RotationIndex() is to be
  // shown now.
  bool NextMessage();

  uint16_t RotationIndex() const { return FRotation; }
  int Count() const { return static_cast<int>(FList.size()); }

  // A list of a further line: everything reported to it goes into `list`
  // (the one list the banner shows), marked with the line and its words
  // led by `prefix` ("Line 2: "); this list itself stays empty.
  void forwardTo(MessageList* list, int line, const QString& prefix);

  // Told after every clearing (the live faults of the drives come back).
  std::function<void()> onCleared;

  // Where "now" comes from; tests replace it.
  std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

 private:
  void addMessage(const QString& info, const QString& name, uint8_t fault, uint8_t type, int line,
                  const QString* words);

  std::vector<TMess> FList;
  uint16_t FRotation = 0;
  MessageList* FTo = nullptr;  // where a further line's reports go
  int FLine = 0;
  QString FPrefix;
};

}  // namespace kelvara
