// Turns the end of a write into a journal entry: which drive, which
// parameter (code, name, unit, from the drive's value list or, for a
// register the list does not hold, from the definitions of its type), the
// value before when it is known and the value written, both as the
// parameter shows them, and how the drive answered. Reads end nowhere here.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "journal/Journal.h"
#include "link/DevListClass.h"

namespace kelvara {

class TDeviceClass;
struct LinkRequest;
struct LinkResult;

// A parameter as the journal names it.
struct ParamName {
  uint16_t reg = 0;
  QString code;
  QString name;
  QString unit;
  uint16_t dot = 0;  // format code
};

// One write as it ended.
struct EndedWrite {
  uint8_t station = 0;
  uint8_t function = 0x06;  // 0x06 or 0x10
  uint16_t reg = 0;
  uint32_t value = 0;  // 16 bits, or 32 (low word first on the wire) for 0x10
  JournalOutcome outcome = JournalOutcome::Confirmed;
  QString detail;
};

// The write a request of the command queue carried and how it ended (the
// link's end-of-request report); none for a read, for any request that
// writes nothing, and for a failing line, which ends no request.
std::optional<EndedWrite> EndedWriteOf(const RequestEnd& end, bool english);
// The same for a request of the request engine; none for a read, and for a
// write that never went out (the port was gone before it).
std::optional<EndedWrite> EndedWriteOf(const LinkRequest& request, const LinkResult& result, bool english);
// The write a frame about to leave carries, its outcome not known yet
// (JournalOutcome::Sent); none for a frame that writes nothing.
std::optional<EndedWrite> LeavingWriteOf(const SentRequest& request);

class JournalRecorder {
 public:
  // The definitions of a drive type, for registers a drive's value list
  // does not hold (its parameters were never loaded: a panel's drive).
  using Definitions = std::function<std::vector<ParamName>(const QString& type)>;

  explicit JournalRecorder(bool english = true) : FEnglish(english) {}

  void setDefinitions(Definitions definitions) { FDefinitions = std::move(definitions); }
  void setEnglish(bool english) { FEnglish = english; }

  // The entry of a write to `drive` (none: a station the installation does
  // not know; its name and type are then empty). The value before is the
  // one the drive's value list shows (read before), or the value this
  // recorder last saw written there when no read came in since. An entry
  // of a write still on its way (Sent) changes nothing the recorder knows:
  // the entry of its end, made the same way, gives the same value before.
  JournalEntry entry(const EndedWrite& write, const TDeviceClass* drive, JournalSource source, const QString& origin);
  // The same naming the drive by hand (kelvara-cli, where a drive of the
  // installation may be of another type than the command names).
  JournalEntry entry(const EndedWrite& write, const TDeviceClass* values, const QString& driveName,
                     const QString& driveType, JournalSource source, const QString& origin);

  // The parameter at `reg` for a drive: from its value list, else from the
  // definitions of its type; a bare register has only the register.
  ParamName nameOf(const TDeviceClass* values, const QString& type, uint16_t reg);

 private:
  struct Written {
    uint32_t value = 0;   // what was written and confirmed
    uint32_t listed = 0;  // what the value list showed then
    bool hadListed = false;
  };
  std::optional<uint32_t> listedValue(const TDeviceClass* values, const ParamName& p) const;

  bool FEnglish;
  Definitions FDefinitions;
  std::map<QString, std::map<uint16_t, ParamName>> FTypes;   // definitions asked for, by type
  std::map<std::pair<uint8_t, uint16_t>, Written> FWritten;  // last confirmed write by station, register
};

// A raw value as the parameter of format code `dot` shows it; a written
// 17779 is shown as the number it is.
QString JournalValueText(uint32_t raw, uint16_t dot);
// The texts of a register no parameter names: "0x2000".
QString RegisterText(uint16_t reg);

}  // namespace kelvara
