// Batch modification apart from its widgets: the rows of an exported
// parameter file (text file or workbook), the read cycle that fetches what
// the drive holds for every row, the write cycle that sends every value
// that differs, one request per tick, and what each answer fills in. The
// grid is a plain table (row 0 the header) that the window mirrors.
//
// What a row writes is decided in one place (WriteOf), so the count the
// user confirms is the number of writes the cycle makes: a value the
// parameter cannot take is refused on its row and neither counted nor sent.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "app/GridLayout.h"
#include "link/Exchange.h"
#include "paramedit/DriveSettings.h"
#include "paramlist/ParamFile.h"

namespace kelvara {

class CommLayer;
class TDeviceClass;

// Columns of the batch grid: ten shown, two kept for the cycle.
namespace BatchCol {
enum : int {
  Code = 0,           // function code (P0.08)
  Name = 1,           // parameter name from the file
  Command = 2,        // request function: "06", "10"
  Write = 3,          // value to write, as shown
  Value = 4,          // value the drive holds, or the value written once confirmed
  Default = 5,        // default value
  State = 6,          // "read", "write", "OK", "over", "Fail", "×" or why a row is not written
  Max = 7,            // upper limit
  Min = 8,            // lower limit
  Address = 9,        // register, decimal
  Raw = 10,           // text file rows: the register value of the file, decimal (hidden)
  FileCommand = 11,   // the command as the file has it (hidden)
  FileRegister = 12,  // a damaged record's register, when its digits are whole (hidden)
  Held = 13           // "1": a guarded row the user did not confirm (hidden)
};
constexpr int kShown = 10;
constexpr int kCount = 14;
}  // namespace BatchCol

// Texts of the state column.
namespace BatchState {
constexpr QLatin1String kRead("read");
constexpr QLatin1String kWrite("write");
constexpr QLatin1String kOK("OK");
constexpr QLatin1String kOver("over");
constexpr QLatin1String kFail("Fail");
const QString kMark = QStringLiteral("×");
}  // namespace BatchState

// The ten column headers in the chosen language.
QStringList BatchHeaders(bool english);
// What the words of the state column mean, one line.
QString BatchStateLegend(bool english);
// A state the cycles set (read, write, OK, over, Fail, ×) or none, as
// opposed to why a row is not written.
bool IsBatchStateWord(const QString& state);

// Which reader a file name asks for (ParamFileKindOf).
using BatchFileKind = ParamFileKind;
inline BatchFileKind BatchFileKindOf(const QString& path) {
  return ParamFileKindOf(path);
}

// What a row writes, or why it writes nothing.
struct BatchWrite {
  enum class Kind {
    NoAddress,  // no register to write to
    Same,       // the drive holds the value already
    Refused,    // the value cannot be written (why in `refusal`)
    Skipped,    // a communication setting, left out unless asked for
    Write
  };
  GuardedKind guard = GuardedKind::None;  // what the register is to the drive
  Kind kind = Kind::NoAddress;
  uint8_t function = 0x06;  // 0x06, or 0x10 for a 32-bit value in two registers
  uint16_t reg = 0;
  uint32_t value = 0;  // 16 bits for 0x06 (two's complement for a signed value)
  QString refusal;
};

// One tick of a cycle.
struct BatchStep {
  bool finished = false;    // past the last row: the cycle ends
  int row = 0;              // the row reached (0: none)
  bool queued = false;      // a request went into the command queue
  std::vector<int> marked;  // rows whose state column was set on the way
};

// One row as Execute's question names it.
struct BatchPlanRow {
  int row = 0;
  QString code;  // the parameter's code, or the file's name without one
  QString from;  // what the drive holds ("-.-" when not read)
  QString to;    // what the row writes
  QString why;   // refused rows: "20 > 16", or the refusal
  GuardedKind guard = GuardedKind::None;
};

// What Execute finds.
struct BatchCount {
  bool illegal = false;                  // a data row has no register
  int writes = 0;                        // requests the write cycle will make
  std::vector<int> refused;              // rows marked with why they are not written
  std::vector<BatchPlanRow> toWrite;     // every row the cycle writes, in order
  std::vector<BatchPlanRow> notWritten;  // refused rows with a register
  std::vector<BatchPlanRow> skipped;     // communication settings left out
  // The rows of toWrite that need a question of their own.
  std::vector<BatchPlanRow> guarded() const;
};

// Execute's question: the counts and the refused rows ("5 to write, 1
// refused: P109 = 20 > 16"), what will change ("3 parameters will change:
// P0.08 50.00→12.50, …"), the communication settings left out, and the
// question itself. `summary` is the first lines, `list` what may be long.
struct BatchQuestion {
  QString summary;
  QStringList list;
  QString question;
};
BatchQuestion BatchQuestionOf(const BatchCount& count, bool english);
// The second, separate question for communication settings, parameter
// initialisation and passwords among the writes.
BatchQuestion BatchGuardedQuestionOf(const BatchCount& count, bool english);

class BatchModify {
 public:
  BatchModify();

  // --- files ---
  // One row per record of a text file or row of a workbook, as read by
  // ReadParamFile. Text file: the register value as its parameter shows it,
  // a damaged record (RecordProblem) without a register and with why, so
  // that it is never read or written. Workbook: A function code, B name,
  // C value, D default, J register; a value that is its default is marked.
  // No records: one empty row.
  void ShowFile(TDeviceClass& device, const ParamFile& file, bool english);
  // ReadParamFile, then ShowFile; the rows stay as they were when the file
  // cannot be read or holds nothing.
  bool ReadFile(TDeviceClass& device, const QString& path, bool english, QString* error = nullptr);
  // Puts the rows in the device's terms: a text file's register value as
  // its parameter shows it, a workbook's text as the parameter takes it
  // ("50" for a two-decimal parameter shows as "50.00"), the request
  // function the parameter is written with. Rows without a definition stay
  // as the file has them.
  void ApplyDefinitions(TDeviceClass& device);

  // --- cycles ---
  // Only when row 1 has a register and a name.
  bool StartCycle(QChar mode);
  // Empties the current values and the states of every data row.
  void ClearResult();
  // Read step: the next row without a current value and with a register;
  // a read of as many consecutive registers as the value list has from
  // there, at most maxLen. Past the last row the cycle ends once its
  // requests have left the command queue (answered or lost), or after
  // queueTries ticks: until then a count or a second cycle would not know
  // what the drive holds.
  BatchStep ReadStep(TDeviceClass& device, CommLayer& comm, int maxLen);
  // Write step: the next row WriteOf says to write; refused rows met on
  // the way show why. Ends as the read step does.
  BatchStep WriteStep(TDeviceClass& device, CommLayer& comm, bool english);
  // What `row` writes. A row whose register a later row names again writes
  // nothing: a file's last value for a parameter is the one it means. A
  // register with a definition takes the value in its parameter's form
  // (signed, hexadecimal, 32-bit with 0x10), inside its limits and not
  // read-only (nor stop-only while the drive runs); one without takes the
  // text without its points, digits only, with the file's command.
  BatchWrite WriteOf(TDeviceClass& device, int row, bool english) const;
  // Execute's count; rows that will not be written are marked with why.
  // Forgets which rows the user held back last time.
  BatchCount CountWrites(TDeviceClass& device, bool english);
  // Marks the rows that will not be written with why (limits, format,
  // communication settings left out), and clears such a mark from a row
  // that is no longer refused; the states of the cycles stay. Returns the
  // rows changed. Called at load, after a read and when the box changes.
  std::vector<int> MarkRefusals(TDeviceClass& device, bool english);
  // The guarded rows the user did not confirm: the write cycle leaves them.
  void HoldRows(const std::vector<BatchPlanRow>& rows);

  // Communication settings are written only when this is set (the
  // window's box, off by default).
  bool includeComm = false;

  // --- answers ---
  // An answer the link dispatched, of the drive `device` or another one: a
  // read fills every row whose register it covers; a write's confirmation
  // marks its row "OK" (or "over" for a register without definition), one
  // that does not confirm it "Fail". Returns the rows changed.
  std::vector<int> Response(TDeviceClass& device, const LinkAnswer& answer);
  // The request `lost` got no answer, or the drive's refusal: a write of
  // this cycle shows "Fail". Returns the rows changed.
  std::vector<int> Lost(TDeviceClass& device, const SentRequest& lost);

  // --- rows ---
  void DeleteRow(int row);
  void ClearRows();
  void ToggleMark(int row);
  // The register of a row; false when it has none.
  bool RowRegister(int row, uint16_t& reg) const;
  bool HasAddress(int row) const { return !grid.cell(row, BatchCol::Address).trimmed().isEmpty(); }

  GridTable grid;
  QChar rORw = QLatin1Char('R');  // the cycle in progress
  int iRow = 0;                   // the row handled last by the cycle
  // Ticks a request the command queue refuses is tried again before its
  // row shows that it failed, and the end of a cycle waits for its answers.
  int queueTries = 10;

 private:
  // The value and function of a row, limits aside.
  struct Planned {
    bool ok = false;
    uint8_t function = 0x06;
    uint32_t value = 0;
    QString refusal;
  };
  Planned plannedValue(TDeviceClass& device, int row, bool english) const;
  // A request the queue refused: the step tries the row again, or gives up.
  bool retryRefused(int row);
  // Past the last row: true while a request of the cycle still waits.
  bool waitForAnswers(const CommLayer& comm, uint8_t station, bool writes);
  void markConfirmed(TDeviceClass& device, int row, std::vector<int>& changed);
  // For every row from 1 (at index row - 1), the last row naming its
  // register (LastOfEachRegister); -1 without a register.
  std::vector<int> lastRows() const;
  // WriteOf, with `last` from lastRows().
  BatchWrite writeOf(TDeviceClass& device, int row, bool english, const std::vector<int>& last) const;
  BatchPlanRow planRow(TDeviceClass& device, int row, const BatchWrite& w) const;

  int FRefusals = 0;
};

}  // namespace kelvara
