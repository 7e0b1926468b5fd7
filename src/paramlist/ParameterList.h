// The parameter list: which parameters it lists and their row texts, what
// read-all asks for next, which rows an answer fills, and how a row is
// marked for export.
#pragma once

#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <optional>

#include "app/GridLayout.h"
#include "link/CommLayer.h"

namespace kelvara {

class TDeviceClass;
struct TValRec;

// Columns of the parameter grid; row 0 is the header row.
namespace ParamCol {
enum : int {
  No = 0,    // row number
  Code = 1,  // function code
  Name = 2,
  Value = 3,  // current value, "-.-" until read
  Default = 4,
  Unit = 5,
  Max = 6,
  Min = 7,
  Property = 8,  // write property text
  Class = 9,     // class text (model dependent, study, factory corrected)
  Export = 10,   // "√", "×" or empty until decided
  Address = 11,  // register in decimal; rows ascend by it
  Dot = 12,      // format code in decimal
  Count = 13,
};
}

// The value text of a row not read yet.
inline QString UnreadText() {
  return QStringLiteral("-.-");
}
inline QString ExportYes() {
  return QStringLiteral("√");
}
inline QString ExportNo() {
  return QStringLiteral("×");
}

QStringList ParamListHeaders(bool english);

// The four export boxes of the window.
struct ExportBoxes {
  bool notAll = true;   // only values that differ from their default
  bool study = true;    // study parameters may be exported
  bool factory = true;  // factory-corrected parameters may be exported
  bool power = true;    // model-dependent parameters may be exported
};

// Listed are the parameters (write property below 16) that have a code;
// monitoring and write-only values are not.
bool IsListed(const TValRec& entry);

// The value (or default) text of value-list entry `index`, as the value
// list formats it, or `unread`. A 32-bit value is shown only when its high
// word, the next register, is in the list and read: its low word alone
// would be a wrong number.
QString ParamValueText(TDeviceClass& device, int index, const QString& unread);
QString ParamDefaultText(TDeviceClass& device, int index);

// The export mark of a row from its class text, value and default texts and
// the boxes; `current` stays for a class the marking does not know (a
// monitoring value).
QString ExportMark(const QString& category, const QString& value, const QString& def, const ExportBoxes& boxes,
                   const QString& current);

// A row is drawn red when its answered value differs from its default and
// the default is a number (or an "H." code).
bool IsRedRow(const QString& value, const QString& def);

// The first value-list entry with no value, a write property below 16 and
// no answer or timeout yet (receive stamp 0); kNotFound when there is none.
int FirstUnreadIndex(const TDeviceClass& device);

// One read of read-all: `count` registers from `reg`.
struct ReadBlock {
  uint16_t reg = 0;
  int count = 0;
};
// The block read-all asks for next: from the first unread entry, the
// registers consecutive in the value list, at most `maxLen`. None when
// everything has been answered once.
std::optional<ReadBlock> NextReadBlock(TDeviceClass& device, int maxLen);
// "12:00:00 Cmd_Addr f00a Len 12" for the status bar.
QString ReadBlockText(const ReadBlock& block, const QTime& time);

// Read-all's requests: when the next block goes out. Without fast send one
// block a 200 ms tick. With fast send (the installation's FaseSend) the next
// block is queued as soon as the previous one is answered, and the link
// sends it at once; the tick stays, to retry a block whose answer never
// came. The other drives' polling still gets the line: once a cyclic read
// is due (CyclicTurnMs) the next block waits for that read's answer.
class ReadAll {
 public:
  // Each drive's polling comes round within this time while read-all runs,
  // so that no panel or label looks stale (they do after 3 s).
  static constexpr int kPollingRoundMs = 2500;
  // How often a cyclic read gets its turn for `cyclicItems` queued polls.
  static int CyclicTurnMs(int cyclicItems);

  explicit ReadAll(CommLayer& comm) : FComm(&comm) {}
  // The drive's line, for a window shown for drives of several lines: what
  // was queued on the old line is forgotten.
  void useLine(CommLayer& comm) {
    if (FComm == &comm) return;
    FComm = &comm;
    FQueued.reset();
  }

  // The 200 ms tick: queues the next block of `device` (the command queue
  // refuses it while the same read waits). The block queued, or none.
  std::optional<ReadBlock> tick(TDeviceClass& device, int maxLen, int64_t nowMs);
  // An answer the link dispatched (the receive event), values stored. With
  // `fastSend`, the answer to read-all's block queues the next one at once
  // unless a cyclic read is due; then the answer to that read does, as does
  // any answer once read-all's block was lost or refused. The block
  // queued, or none.
  std::optional<ReadBlock> answered(TDeviceClass& device, const LinkAnswer& answer, int maxLen, bool fastSend,
                                    int64_t nowMs);

 private:
  std::optional<ReadBlock> queueNext(TDeviceClass& device, int maxLen);
  bool waiting(uint8_t station, const ReadBlock& block) const;

  CommLayer* FComm;
  std::optional<ReadBlock> FQueued;  // read-all's block in the command queue or on the line
  bool FTurnGiven = false;           // a cyclic read goes before the next block
  int64_t FLastTurn = 0;             // when the polling last had its turn
};

// Parameters of each class among the listed ones.
struct CategoryCounts {
  int model = 0;    // write property 8..15
  int study = 0;    // 4..7
  int factory = 0;  // 2..3
};

// The grid of the parameter list and what read-all does to it.
class ParameterList {
 public:
  ParameterList();

  // FillParamGrid: one row per listed entry of the device, in register
  // order; answered rows are marked. False when nothing is listed: the grid
  // keeps one empty row and the counts stay as they were.
  bool fill(TDeviceClass& device, bool english, const ExportBoxes& boxes);

  // The rows an answer of `count` registers from `reg` concerns: the first
  // and last row whose register lies in reg .. reg + count - 1; none when
  // no row does. Rows emptied by deleting or clearing concern nothing.
  std::optional<std::pair<int, int>> rowsForResponse(uint16_t reg, int count) const;
  // Takes the answered values of those rows from the device's value list
  // and marks them. Rows whose register still has no value stay as they
  // are. Returns the rows concerned (for the window to repaint).
  std::optional<std::pair<int, int>> takeResponse(TDeviceClass& device, uint16_t reg, int count,
                                                  const ExportBoxes& boxes);
  // Writes the definition and value of `entry` (value-list index) into row
  // `row`, as the fill does, keeping the row number.
  void setRow(int row, TDeviceClass& device, int index, bool english, const ExportBoxes& boxes);

  // MarkExport of one row; every answered row (an export box changed).
  void markExport(int row, const ExportBoxes& boxes);
  void markAnswered(const ExportBoxes& boxes);
  // The mark's double click: "√" becomes "×", anything else "√".
  void toggleExport(int row);
  bool isRedRow(int row) const;
  // The register of a row, or nothing for an empty row.
  std::optional<uint16_t> registerOf(int row) const;
  // Rows showing a value read from the drive.
  int readCount() const;

  GridTable grid;
  // Listed parameters at the last fill (the total the read counter aims at).
  int total = 0;
  CategoryCounts counts;
};

}  // namespace kelvara
