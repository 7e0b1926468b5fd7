// TSerialF: the parameter list of one drive with read-all, export marks and
// the two exports (parameter text file, template workbook).
// Modal; created on first use and kept with its grid.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "link/ReceiveLease.h"
#include "paramlist/ParameterList.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;

namespace kelvara {

class DesktopHost;
class ParamGridModel;
class TDeviceClass;

class TSerialF : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kReadMs = 200;

  TSerialF(DesktopHost& host, QWidget* parent);

  // Lists the device's parameters, modally.
  void showFor(TDeviceClass& device);

  // --- what the window does, by the names the program knows them by ---
  void FillParamGrid();
  // The read-all timer's step: one block request while the window is active
  // (with fast send, the retry of a block whose answer never came).
  void Timer1Timer();
  // The receive event while the window is shown.
  void OnReadResponse(TDeviceClass* device, const LinkAnswer& answer);
  void MarkExport(int row);
  void N3Click();  // refresh
  void N4Click();  // delete the current row
  void N5Click();  // clear the grid
  void N6Click();  // edit the current row's definition
  // The exports of the rows marked "√": each asks for the file name with
  // the save dialog and appends its extension to the name chosen.
  void N1Click();  // the parameter text file
  void N2Click();  // the template workbook
  void Btn_outClick();

  // The same exports without the dialog, `chosen` standing for the name the
  // dialog gave: ".txt" or the workbook's extension is appended. True when
  // the file was written; every refusal and failure has told the user why.
  bool exportText(const QString& chosen);
  bool exportWorkbook(const QString& chosen);
  // ".xls" in the spreadsheet variant, else ".bin".
  QString workbookExtension() const;

  // --- for the opener and the tests ---
  const ParameterList& list() const { return FList; }
  QString cell(int row, int column) const { return FList.grid.cell(row, column); }
  int currentRow() const;
  void setCurrentRow(int row);
  ExportBoxes boxes() const;
  TDeviceClass* device() const { return D7; }
  // Whether read-all may ask now: the window is the active one.
  bool readAllActive() const;

  QLabel* Lab_SUM;
  QLabel* Lab_Read;
  QPushButton* Btn_out;
  QPushButton* BitBtn1;
  QCheckBox* CkB_NotAll;
  QCheckBox* CkB_Study;
  QCheckBox* CkB_factory;
  QCheckBox* CkB_power;
  QTableView* Grid;
  QTimer* Timer1;
  QMenu* PopM;
  QAction *N1, *N2, *N3, *N4, *N5, *N6;

 private:
  void setUpOnce();
  void restoreSettings();
  // Puts what the settings keep into the session's settings.
  void storeSettings();
  void markForSaving();
  void boxClicked();
  void updateLabels();
  void updateReadLabel();
  void gridDoubleClicked(int row, int column);
  void gridContextMenu(const QPoint& pos);
  void columnResized();
  void showRows(std::optional<std::pair<int, int>> rows);
  void showReadBlock(const ReadBlock& block);
  // A message while this modal window is open: a modal box on top of it
  // (a box of the main window would be blocked by this one).
  void tell(const QString& text);
  bool ask(const QString& text);
  bool runTextExport(const std::function<QString()>& chooseName);
  bool runWorkbookExport(const std::function<QString()>& chooseName);
  // The save dialog in the program's Data folder; empty when cancelled.
  QString askSaveName(const QString& base, const QString& filter);
  bool listEmpty() const;
  // The drive type the text file names.
  QString modeType();

  DesktopHost& FHost;
  ParameterList FList;
  ParamGridModel* FModel;
  TDeviceClass* D7 = nullptr;
  TDeviceClass* FFilledFor = nullptr;  // whose value list the grid shows
  bool FSetUp = false;                 // the first showing's setup is done
  bool FApplyingWidths = false;
  int FOutTag = 3582;                  // template layout of the export (SerialPrint)
  int FVariant = 0;                    // spreadsheet variant of the template export (lastName)
  ReadAll FReadAll;                    // paced by the link's clock
  std::optional<ReceiveLease> FLease;  // the receive event, while shown
};

}  // namespace kelvara
