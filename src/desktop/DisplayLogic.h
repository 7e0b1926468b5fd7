// What a device panel computes, apart from its widgets: the twelve grid
// items from the monitor-grid table, the cell texts, the frequency field and
// slider arithmetic, and the Set step that turns a typed frequency into the
// write each drive family expects.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "device/DeviceClass.h"
#include "link/ValueFormat.h"

namespace kelvara {

class CommLayer;
class ParamDatabase;
class TDeviceClass;
struct GridRow;

// Register and format code of the twelve grid items: item k (1..12) has its
// register in GDa[2k-2] and its format in GDa[2k-1]; items 2r-1 and 2r are
// the left and right halves of grid row r.
struct PanelGrid {
  std::array<uint16_t, 24> GDa{};
  std::array<QString, 12> titles;
  // Items that were ever read from the table; the others show nothing
  // rather than the value of register 0.
  std::array<bool, 12> used{};

  // Register, format and title of item k (1..12).
  uint16_t reg(int k) const { return GDa[static_cast<size_t>(2 * k - 2)]; }
  uint16_t dot(int k) const { return GDa[static_cast<size_t>(2 * k - 1)]; }
  // findDot: the format (retDot) or slot 2k-2 of the first item showing iCMDA.
  bool findDot(uint16_t iCMDA, bool retDot, int& iVal) const;
  // The value text of item k for the device's current value; empty for an
  // item no table row has filled.
  QString valueText(TDeviceClass& device, int k) const;
};

// The monitor-grid rows of each drive type as first read: the panels of one
// type share one query however many there are. The row editor's save
// forgets the type it wrote, so the next load reads it again.
class GridRowCache {
 public:
  // The rows of `type`, read from `db` the first time. A failed read sets
  // `error` and is not kept: the next call asks the database again.
  std::vector<GridRow> rows(ParamDatabase& db, const QString& type, QString* error);
  void forget(const QString& type);

 private:
  std::map<QString, std::vector<GridRow>> FRows;
};

// Reads the grid rows of type `TypeS` (falling back once to "V7111" or, in
// English mode, "V7111X"), through `cache` when given. Items beyond the rows
// read keep what they held. Returns a message for the user when the table
// cannot be used.
struct GridLoad {
  bool loaded = false;
  QString message;  // e.g. "inf_Grid table record length =13"
  // The database cannot be used at all: the message names the file and the
  // reason, and is worth saying once, not once per panel.
  bool databaseFailed = false;
};
GridLoad LoadGridRows(ParamDatabase& db, QString& TypeS, bool english, PanelGrid& grid, GridRowCache* cache = nullptr);

// The frequency row of a panel: field text, slider (0..100 % of the
// maximum) and the Set step.
class FrequencySetter {
 public:
  struct Result {
    bool inputError = false;           // the field holds no number
    QString refused;                   // why nothing was written: out of range, maximum unknown
    QString statusMax;                 // "MAX HZ 5000 12:00:00"
    QString statusSend;                // "Send CMD 373" (empty when the step ended early)
    std::optional<QString> fieldText;  // new field text
    std::optional<int> slider;         // new slider position
  };

  // Runs the Set step for the typed `field`; queues the write (if any). A
  // frequency below 0, above the drive's maximum or beyond what its register
  // holds is refused (Result::refused) and nothing is written.
  Result SetStep(const QString& field, TDeviceClass& device, CommLayer& comm, bool english = false);
  // The field text for slider position p of maximum m.
  static QString SliderText(uint16_t m, int p, const QString& type);
  // The slider position for f Hz of maximum m; none for m <= 1.
  // A generic drive's table names no maximum: its panel has no slider
  // (PanelHasSlider).
  static std::optional<int> SliderPosition(double f, uint16_t m);

  int last = 0;  // the frequency sent last, in the drive's units
  int HzSource = kNoValue;
};

// The text the frequency field takes when it is empty: the value of the
// first grid item showing 0x7001, else 0x1000, else 0x0001, or "50.00"; for
// a generic drive its set-point register's value, or nothing before it came.
QString AutoFrequencyText(const PanelGrid& grid, TDeviceClass& device);
bool PanelHasSlider(const TDeviceClass& device);

// The read a panel queues when it is shown: the frequency source block of
// the drive's family. For most families it starts at kPanelReadStart and
// takes in the drive's maximum frequency, kMaxFrequencyRegister; a generic
// drive's is its set-point register.
void QueuePanelShowRead(const TDeviceClass& device);
constexpr uint16_t kPanelReadStart = 0xF002;
constexpr uint16_t kMaxFrequencyRegister = 0xF00C;

// After an answer to a read from kPanelReadStart: the maximum frequency the
// drive reported becomes its record's, which the frequency row scales by.
// A register that holds no value leaves the record's as it was.
void TakeMaxFrequency(TDeviceClass& device);

// Where panel `index` (0, 1, ...) goes on a desktop: side by side, row under
// row, while whole panels fit; after that the same places again, shifted by
// 30 pixels a round, so that no panel ever hides another completely.
QPoint PanelPlace(int index, QSize panel, QSize desktop);

// A drive that has not answered for this many seconds shows its values as
// stale ("No communication") until the next good answer.
// (The drive's own decision, which the link tells history and telemetry.)
constexpr uint16_t kStaleAfterSeconds = TDeviceClass::kNoAnswerSeconds;
bool CommunicationLost(const TDeviceClass& device);

// A panel command or frequency write the command queue refused (full, or a
// request to the same register still waiting): nothing was sent.
QString CommandRefusedText(bool english);

}  // namespace kelvara
