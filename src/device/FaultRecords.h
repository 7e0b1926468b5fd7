// A drive's latest fault records: which registers hold them, the reads
// that fetch them one after another (the latest record first, the next
// only when the drive names a further fault), what each answer carries,
// and the fault log's grid over the message list.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/Exchange.h"

namespace kelvara {

class CommLayer;
class MessageList;
class TDeviceClass;
struct TMess;

// Fault record registers of the drives that number their parameters with
// four hexadecimal digits.
namespace FaultRegs {
inline constexpr uint16_t Codes = 0xF90E;   // third, second and latest code (low bytes)
inline constexpr uint16_t Latest = 0xF911;  // eight record words each
inline constexpr uint16_t Second = 0xF91B;
inline constexpr uint16_t Third = 0xF925;
inline constexpr uint16_t Last = 0xF92C;
// Drives with three-digit parameter codes keep theirs from register 10.
inline constexpr uint16_t ThreeDigitFirst = 10;
inline constexpr uint16_t ThreeDigitCount = 9;
}  // namespace FaultRegs

// Words 0..7 as the drive keeps them (running frequency 0.01 Hz, current
// 0.1 A, bus voltage 0.1 V, -, -, run state, power-on minutes, running
// time 0.1 min) and the fault code.
struct FaultRecord {
  uint16_t code = 0;
  std::array<uint16_t, 8> words{};
  // The nine words AddFaultArr takes (word 8 the code).
  std::array<uint16_t, 9> fault() const;
};

struct FaultRead {
  uint16_t reg = 0;
  uint16_t count = 0;
};

// The reading of one drive's records apart from the link: the first read,
// and for each answer the record it carries and the read that follows.
class FaultReadPlan {
 public:
  // The first read for a drive of this model (list-C drives: 9 registers
  // from 10, whose answer carries no record we can decode).
  static FaultRead First(const TDeviceClass& device);
  // Starts over for this drive: forgets the codes and any read it waited
  // for, and returns the first read. Only the answer to the read the plan
  // waits for is taken from then on.
  FaultRead start(const TDeviceClass& device);

  struct Step {
    std::optional<FaultRecord> record;  // the record this answer carries
    std::optional<FaultRead> next;      // the read to queue next
    bool ends = false;                  // the sequence is over after this answer
    bool ignored = true;                // the answer was for no read of the plan
  };
  // An answer to a read at `reg` holding `count` words. An answer for
  // another read than the one waited for (another register or length) is
  // ignored and changes nothing.
  Step take(uint16_t reg, const uint16_t* words, int count);

  // The three codes of the last code answer: latest, second, third.
  std::array<uint16_t, 3> codes() const { return FCodes; }
  // The read whose answer is awaited; none before start and after the end.
  std::optional<FaultRead> awaiting() const { return FAwaiting; }

 private:
  std::array<uint16_t, 3> FCodes{};
  std::optional<FaultRead> FAwaiting;
};

// The read sequence of the fault log over the scheduler: clears the message
// list, queues the first read, takes each answer of the drive's station
// with function 0x03, adds each record with AddFaultArr and queues the
// next read.
class FaultReadSequence {
 public:
  // False when no read could be queued (the command queue refused it); the
  // message list is cleared either way, as the user asked for what is read now.
  // A start while a sequence runs begins it again: answers to the earlier
  // reads are ignored, and the same first read still waiting in the queue
  // serves the new start.
  bool start(TDeviceClass& device, CommLayer& comm, bool english);
  // An answer the scheduler dispatched (OnReceiveEvent), decoded. True when
  // the sequence ended with it: the window gives the receive event back.
  // Answers of other drives, other functions, other registers or lengths
  // change nothing.
  bool onAnswer(TDeviceClass* device, CommLayer& comm, const LinkAnswer& answer);
  bool active() const { return FDevice != nullptr; }
  int recordsAdded() const { return FAdded; }
  // True when the drive named a further record but its read could not be
  // queued (the command queue was full): the list then lacks that record.
  bool cutShort() const { return FCutShort; }
  void stop() { FDevice = nullptr; }

 private:
  bool queue(CommLayer& comm, const FaultRead& read) const;

  TDeviceClass* FDevice = nullptr;
  bool FEnglish = false;
  FaultReadPlan FPlan;
  int FAdded = 0;
  bool FCutShort = false;
};

// The faults drives have now, as their panels saw them: each in the
// message list (and so in the banner and the fault log) for as long as it
// lasts, whatever clears the list meanwhile (reading the fault records,
// "清除全部故障", a full list): after any clearing each is back at once.
class LiveFaults {
 public:
  explicit LiveFaults(MessageList& list);
  ~LiveFaults();
  LiveFaults(const LiveFaults&) = delete;
  LiveFaults& operator=(const LiveFaults&) = delete;

  // The drive's fault as just read (0 and 1024: none), named with
  // TDeviceClass::FaultName in the language given. A fault that is over, or
  // named otherwise now, leaves the banner and stays in the fault log.
  void report(const TDeviceClass& device, bool english);
  // The drive is gone from the list of drives: its fault with it.
  void forget(const TDeviceClass* device);
  // The entry's source and text for a drive's live fault (empty: none).
  static QString Source(const TDeviceClass& device);
  static QString Info(const TDeviceClass& device, bool english);
  int count() const { return static_cast<int>(FLive.size()); }

 private:
  struct Live {
    const TDeviceClass* device;
    QString source, info;
    uint8_t code;
  };
  void put(const Live& live);
  void restore();

  MessageList& FList;
  std::vector<Live> FLive;
};

// --- the fault log's grid (row 0 the header) ---
namespace FaultCol {
enum : int {
  No = 0,
  Name = 1,   // the source, or the fault's name
  Words = 2,  // what happened, in words
  Info = 3,   // the raw text: frames in hex
  Start = 4,
  Shown = 5,
  Delay = 6,
  Refreshed = 7,
  RunHz = 8,
  Current = 9,
  BusVoltage = 10,
  State = 11,
  PowerOn = 12,
  RunTime = 13
};
constexpr int kFaultColumns = 14;
constexpr int kMessageColumns = 8;
}  // namespace FaultCol

QStringList FaultLogHeaders(bool english);
// One row per entry of the list, in list order: 14 cells for a drive fault
// (empty sInfo), 8 for any other message. The words are in the language
// asked for, a problem that came again counted over the last minute.
std::vector<QStringList> FaultLogRows(const MessageList& list, bool english);
// Toggles the shown flag of the entry of grid row `row` (from 1); the new
// cell text ("True"/"False"), empty when the row names no entry.
QString ToggleFaultLogEntry(MessageList& list, int row);

// Why the drive's fault records are not read, or empty when they are: a
// generic drive's table names a fault register and no record block, and
// the three-digit families keep theirs in a layout that is not decoded (read
// as records, other values would show as faults).
QString FaultRecordsUnread(const TDeviceClass& device, bool english);

// One line of `kelvara-cli faults`, tab-separated: position (1 latest),
// code, name in the language asked for, frequency Hz, current A, bus
// voltage V, run state, power-on minutes, running minutes.
QString FaultRecordLine(const TDeviceClass& device, int position, const FaultRecord& record, bool english);

}  // namespace kelvara
