// TDebugF: batch parameter modification, modal. Loads the values of an
// exported parameter file (text file or workbook), reads what the drive
// holds for every row, and on the user's confirmation writes every value
// that differs, one request per tick, checking each answer. What it
// computes is BatchModify's.
#pragma once

#include <QDialog>
#include <optional>

#include "link/ReceiveLease.h"
#include "paramedit/BatchModify.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TDebugF : public QDialog {
  Q_OBJECT
 public:
  TDebugF(DesktopHost& host, QWidget* parent);

  // Shows the window for the device, modally.
  void showFor(TDeviceClass& device);

  // Operations, named as in the rest of the program.
  // Reads the file as the open-file button does after its dialog: by the
  // name's extension, a text file or a workbook, then the read cycle.
  void openFile(const QString& path);
  void BtnOpenClick();     // "打开文件": the dialog, then openFile
  void BtnExecuteClick();  // "执 行"
  bool StartCycle(QChar mode);
  void ClearGridResult();
  void CycleTick();
  void OnResponse(TDeviceClass* device, const LinkAnswer& answer);
  void OnLost(const SentRequest& lost);
  void DeleteRowClick();   // "删除一条▼3"
  void ClearGridClick();   // "清空全部"
  void RepeatReadClick();  // "复位重读▼5"
  // Double click on a grid cell (grid rows from 1, as the logic counts).
  void cellDoubleClicked(int row, int column);
  // The row the menu and the cycle act on (from 1; 0: none).
  int currentRow() const;
  bool cycleRunning() const;

  TDeviceClass* D7 = nullptr;
  BatchModify batch;

  QLabel* LabInterval;
  // What the last file's reading must tell without stopping the user: no
  // drive type named, rows left unread, parameters named twice.
  QLabel* LabNotice;
  QLineEdit* EdInterval;
  QPushButton* BtnExecute;
  QPushButton* BtnOpen;
  QPushButton* BtnMenu;  // "▼"
  // Communication settings are written only when this is ticked; off at
  // every showing.
  QCheckBox* CBComm;
  QTableWidget* Grid1;
  QLabel* LabLegend;  // what the state column's words mean
  QMenu* PMenu;
  QAction* N1;  // delete row
  QAction* N2;  // clear grid
  QAction* N3;  // repeat read
  QTimer* Timer1;

 protected:
  void done(int r) override;

 private:
  void firstShowing();
  void refreshGrid();
  void refreshRow(int row);
  void refreshRows(const std::vector<int>& rows);
  void selectRow(int row);
  // Widens the state column to the reasons shown in it; never narrows it.
  void fitStateColumn();
  void popupAt(const QPoint& pos);
  void markLayoutChanged();
  void storeLayout();
  QString deviceCaption() const;
  // A message on top of this modal window (a box of the main window would
  // be blocked by it).
  void tell(const QString& text);
  void showNotes(const QStringList& notes);
  bool ask(const QString& text);
  // A question with a list that scrolls when long; `yesFirst` false makes
  // No the button Enter presses.
  bool askWithList(const QString& summary, const QStringList& list, const QString& question, bool yesFirst);
  // The header texts are never cut.
  void fitHeaders();
  void markRefusals();

  DesktopHost& FHost;
  bool FShownOnce = false;
  bool FApplyingWidths = false;
  std::optional<ReceiveLease> FLease;  // the receive and timeout events, while shown
};

}  // namespace kelvara
