// TTrendF: the kept history of the drives' values (窗口 → 历史趋势 /
// Window → History trend). Values of drives on any line are picked in the
// tree, a range is chosen (presets from a year to a minute, or from/to), the
// chart draws them with the faults, state changes and journal writes of
// their drives, two cursors read every series, and what is shown is
// exported as CSV. Every read of the history runs on the loader's thread
// (history/TrendLoader.h); the window only draws what comes back.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "history/TrendLoader.h"
#include "history/TrendView.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;
class QThread;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvara {

class TrendChart;

class TTrendF : public QDialog {
  Q_OBJECT
 public:
  // `factory` makes the reader (on the loader's thread); exports are
  // proposed in `exportFolder`.
  TTrendF(TrendLoader::ReaderFactory factory, QString exportFolder, bool english, QWidget* parent);
  ~TTrendF() override;

  // The time now; the system's clock unless a test sets another.
  std::function<int64_t()> now;

  // The kept series again (also at the first showing), keeping the choice.
  void refreshSeries();
  // Chooses a preset range ending now (Custom applies the from/to fields).
  void choosePreset(TrendPreset preset);
  // The from/to fields as the range; false (said in the window) when they
  // make none.
  bool applyFields();
  // Checks or clears a value in the tree; false when the tree has no such
  // value (or it cannot be added: at most kMostSeries are shown).
  bool choose(const HistoryKey& key, bool on = true);
  void zoom(double factor, int64_t centreMs);
  void pan(int64_t deltaMs);
  void setCursor(int which, int64_t ms);
  // Writes what is shown to `file` on a thread of its own; the state line
  // says how it ended (a failure also in a message box unless `quiet`).
  void exportCsv(const QString& file, bool quiet = false);
  bool exporting() const { return FExport != nullptr; }
  const QString& lastExportError() const { return FExportError; }

  TrendRange range() const { return FRange; }
  TrendPreset preset() const { return FPreset; }
  // The chosen series, in the chart's order.
  const std::vector<HistorySeries>& chosen() const { return FChosen; }
  // What the chart shows: the last result handed back.
  const TrendResult& shown() const { return FShown; }
  // A read was asked for and has not come back.
  bool loading() const { return FLoader->loading(); }
  bool seriesLoaded() const { return FSeriesLoaded; }
  TrendChart* chart() const { return FChart; }

  static constexpr int kMostSeries = 8;
  // Columns of the readings.
  enum Col { ColName = 0, ColCursor1 = 1, ColCursor2 = 2, ColDiff = 3, ColUnit = 4, kColumns = 5 };

  QTreeWidget* TreeSeries;
  QComboBox* CbPreset;
  QDateTimeEdit* EdFrom;
  QDateTimeEdit* EdTo;
  QPushButton* BtnApply;
  QPushButton* BtnZoomIn;
  QPushButton* BtnZoomOut;
  QPushButton* BtnLeft;
  QPushButton* BtnRight;
  QPushButton* BtnRefresh;
  QPushButton* BtnExport;
  QLabel* LabEmpty;    // over the chart: why nothing is drawn
  QLabel* LabCursors;  // the cursors' times and their distance
  QTableWidget* GridReadings;
  QLabel* LabState;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void seriesArrived(bool ok, const QString& error, std::vector<HistorySeries> series);
  void resultArrived(TrendResult result);
  void itemChanged(QTreeWidgetItem* item);
  // A new range from zoom, pan or the fields: the preset becomes Custom.
  void setRange(const TrendRange& r, bool placeCursors);
  void load();
  void showReadings();
  void showState();
  void showFields();
  void placeEmptyNote();
  TrendBounds bounds() const;
  void chooseExport();

  bool FEnglish;
  QString FExportFolder;
  std::unique_ptr<TrendLoader> FLoader;
  TrendChart* FChart;
  QSplitter* FSplitter;
  std::vector<HistorySeries> FSeries;  // every kept series, as the reader listed them
  std::vector<HistorySeries> FChosen;
  bool FSeriesLoaded = false;
  QString FOpenError;  // the reader could not be opened: why
  QString FNote;       // a refusal or a range that cannot be: said once
  TrendPreset FPreset = TrendPreset::Day;
  TrendRange FRange;
  TrendResult FShown;
  bool FFilling = false;  // the tree is being filled: its changes are not the user's
  bool FShownOnce = false;
  QThread* FExport = nullptr;
  QString FExportError;
};

}  // namespace kelvara
