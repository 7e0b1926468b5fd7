// The keyboard browser apart from its widgets: the group list, the rows of
// one group (registers base .. base + 99, like the drive's keypad), the
// search over the parameter table, the block reads that keep the shown
// values live, and which rows an answer fills. The grid is a plain table
// (row 0 the header); the window mirrors it.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "app/GridLayout.h"
#include "app/ParamDatabase.h"
#include "link/Exchange.h"
#include "paramlist/DefinitionEdit.h"

namespace kelvara {

class CommLayer;
class TDeviceClass;

// Columns of the browser's grid.
namespace KeyCol {
enum : int {
  Code = 0,
  Name = 1,
  Value = 2,
  Unit = 3,
  Default = 4,
  Max = 5,
  Min = 6,
  Property = 7,
  Class = 8,
  Dot = 9,       // format code, decimal (hidden)
  Register = 10  // register address, decimal (hidden)
};
constexpr int kCount = 11;
}  // namespace KeyCol

// The nine visible column headers in the chosen language.
QStringList KeyboardHeaders(bool english);

// Group box items: "P0 基本功能" from the group rows, in their order.
QStringList GroupItems(const std::vector<GroupRow>& groups);
// The item to select after the list was filled: the remembered one when it
// exists, else the first; -1 for an empty list.
int GroupToSelect(int remembered, int count);

// The search field box: its items, and the filter each stands for.
QStringList SearchFieldItems(bool english);
ParamFilter SearchFilterOf(int item);
// The text filters need a text; the property filters search without one.
bool SearchAllowed(ParamFilter filter, const QString& text);

// The shown value of a register from the value list: "-.-" while it has
// none. A 32-bit value needs both of its registers read.
QString RegisterValueText(TDeviceClass& device, uint16_t reg, uint16_t dot);
// The factory default of entry `index` as shown; empty for write-only and
// read-only values, which have none.
QString DefaultValueText(const TDeviceClass& device, int index);

// Red rule: the row shows a value read from the drive that differs from the
// factory default, for a parameter that is no calibration, study,
// model-dependent or monitoring value.
bool IsChangedValueRow(const GridTable& grid, int row);

// Where the next block read goes.
struct BlockRead {
  bool rowsWithAddress = false;  // false: nothing in the grid can be read; stop reading
  bool queued = false;           // the command queue took the read
  uint16_t reg = 0;
  int count = 0;
};

class KeyboardBrowse {
 public:
  enum class GroupShown { Unknown, Empty, Listed };

  KeyboardBrowse();

  // Fills the grid with the listed entries of the group `code` (two
  // characters): registers base .. base + 99, entries without a code left
  // out; for a type whose codes are its table's own, the entries whose code
  // begins with the group's, in register order. Unknown code: nothing changes. Empty: one empty row; reading stops.
  // Listed: the caller runs one read tick and starts the timer, then calls
  // restartPass().
  GroupShown ShowGroup(TDeviceClass& device, const QString& code, bool english);
  // Fills the grid from search rows; no rows give one empty row.
  void ShowSearchResult(const std::vector<ParamRow>& rows, bool english);
  // The search of the search button: the condition from the field box item,
  // the text bound as '%text%' (never pasted into the statement). False when
  // the item and text ask for no search; `error` set when the database failed.
  bool Search(ParamDatabase& db, const QString& type, int fieldItem, const QString& text, bool english,
              QString* error = nullptr);

  // One read tick: the next row with an address not below readAddr (a new
  // pass after the last row), and a read of as many consecutive registers
  // from there as the value list has, at most maxLen.
  BlockRead ReadTick(TDeviceClass& device, int maxLen);
  void restartPass() {
    nextRow = 0;
    readAddr = 0;
  }
  // One empty row: nothing shown, nothing to read.
  void Clear();

  // An answer the link dispatched: fills the value column of the rows the
  // answer covers when it is the device's read of a shown register. Returns
  // the grid rows whose value text was set.
  std::vector<int> RecPro(TDeviceClass& device, const LinkAnswer& answer);

  GridTable grid;
  uint16_t nextRow = 0;   // grid row of the last read request (0: none yet)
  uint16_t readAddr = 0;  // register just past the last block requested in this pass
};

// After the definition editor closed on `reg` of the browser's device:
// whether the group is shown again before what the editor did is written to
// the parameter table (SaveDefinitionEdit). A changed definition whose
// register has left the value list is neither shown nor written.
bool DefinitionEditShowsGroup(DefinitionEdit edit, TDeviceClass& device, uint16_t reg);

// The parameter definitions of the device's type into its value list, for
// the windows that show parameters.
struct DefinitionLoad {
  bool loaded = false;  // rows were read now
  QString status;       // for the status bar after a load
  QString problem;      // the database cannot be used at all
};
DefinitionLoad LoadDefinitions(ParamDatabase& db, TDeviceClass& device, bool english);

}  // namespace kelvara
