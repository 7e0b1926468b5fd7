// TKeyboardF: the keyboard parameter browser, non-modal. Pages through a
// drive's parameters group by group like the drive's keypad, keeps the
// shown values live while it is the active window, searches the parameter
// table, and opens the single parameter editor, the definition editor and
// the parameter list. What it computes is KeyboardBrowse's.
#pragma once

#include <QDialog>
#include <optional>

#include "link/ReceiveLease.h"
#include "paramedit/KeyboardBrowse.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TKeyboardF : public QDialog {
  Q_OBJECT
 public:
  TKeyboardF(DesktopHost& host, QWidget* parent);

  // Shows the browser for the device, non-modally.
  void showFor(TDeviceClass& device);

  // Operations, named as in the rest of the program.
  void ShowGroup(const QString& code);
  void LoadGroupList();
  void Search();
  void ReadTick();
  void RecPro(TDeviceClass* device, const LinkAnswer& answer);
  // Double click on a grid cell (grid rows from 1, as the logic counts).
  void cellDoubleClicked(int row, int column);
  // "修改参数▼2": the definition editor on the current row.
  void EditDefinition();
  void pageGroup(int step);

  TDeviceClass* DevK = nullptr;
  QString s_DevClass;
  KeyboardBrowse browse;

  QComboBox* ComboBox1;  // groups
  QPushButton* BtnPrev;  // "<<<"
  QPushButton* BtnNext;  // ">>>"
  QLabel* LabFind;
  QComboBox* CBFind;  // search field
  QLineEdit* EdFind;
  QPushButton* BtnFind;
  QPushButton* BtnExport;  // "导出参数"
  QTableWidget* Grid1;
  QMenu* PMenu;
  QTimer* Timer1;

 protected:
  void done(int r) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void firstShowing();
  // Mirrors the logic's grid into the widget; the red rule on every row.
  void refreshGrid();
  void refreshRow(int row);
  void startReading();
  QString currentGroupCode() const;
  void markLayoutChanged();
  void storeLayout();
  void popupAt(const QPoint& pos);
  // Borrows the receive event while shown; in front again when activated.
  void borrowReceiveEvent();

  DesktopHost& FHost;
  bool FShownOnce = false;
  bool FApplyingWidths = false;
  int FGroupTag = 0;                // the group to select after the list is filled
  TDeviceClass* FRowsOf = nullptr;  // the device whose rows the grid shows
  std::optional<ReceiveLease> FLease;
};

}  // namespace kelvara
