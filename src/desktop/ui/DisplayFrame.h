// TDisplayFr: the inside of a device panel — the real-time grid, the state
// and fault bar, the run/stop/jog buttons and the frequency row.
#pragma once

#include <QWidget>
#include <vector>

#include "desktop/DisplayLogic.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QTableWidget;
class QTimer;

namespace kelvara {

class DesktopHost;
class TDeviceClass;

// What a panel's buttons and menu entries do.
enum class PanelAction {
  Run,
  Stop,
  Reverse,
  Load,  // compressors: the fourth button loads instead of reversing
  JogForward,
  JogReverse,
  FreeStop,
  Reset,
  FactoryValues,
  SelfLearning,
  DebugDump,  // the drive's debug dump, until device management opens it
};

class TDisplayFr : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 485;
  static constexpr int kHeight = 278;

  TDisplayFr(DesktopHost& host, TDeviceClass* device, QWidget* parent = nullptr);

  void ShowEx();
  void CloseEx();
  // Refresh after an answer for register SendA.
  void FlashGrid(uint16_t SendA);
  void LoadGridRows();
  void ShowStateAndFault(int bits);
  // The Set step, as the Set button and the debounce timer run it.
  void SetStep();
  // The value cell of the item in slot ind (0, 2, .. 22).
  QString GridCellStr(int ind) const;
  bool frequencyRowShown() const;
  QString columnWidthsText() const;
  // Takes widths another panel's user chose, without marking them again.
  void applyColumnWidths(const std::vector<int>& widths);
  // Greys the values and says "No communication" while the drive has not
  // answered for a while; back to normal with the next good answer.
  void refreshCommunication();
  bool communicationLost() const { return FLost; }

  TDeviceClass* D5;
  QString TypeS;
  PanelGrid grid;
  FrequencySetter setter;

  // Widgets, named as in the rest of the program.
  QTableWidget* RGrid;
  QLabel* SBar[4];
  QWidget* Panel1;
  QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7;
  QLabel* Label1;
  QLineEdit* Ed_Hz;
  QPushButton* But_Hz;
  QSlider* TrackBar1;
  QTimer* Timer1;
  QMenu* PMenu;
  QAction* N2;         // "恢复出厂设置": offered for the drives that have it
  QWidget* SBarPanel;  // the status bar; a double click edits fault names

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sliderChanged(int position);
  void debounceTick();
  void command(PanelAction action);
  void findFault();
  void gridMouseReleased();
  void setPanelOpenBit(bool open);
  // The program's own moves of the slider: they write nothing.
  void placeSlider(int position);
  // True (after telling the user) when polling is paused for a manual test.
  bool refusedWhilePaused();
  // The fault-name editor on the drive's fault table; the new name shows.
  void editFaultName();
  // The row editor on the grid item under (row, column), while the monitor
  // grid edit switch is on; the rows are read again after a save.
  void editGridRow(int row, int column);
  // The drive's fault in the banner while it lasts (`name` as the panel
  // shows it; empty: no fault).
  void reportFaultInBanner(const QString& name);

  DesktopHost& FHost;
  bool FSliderConnected = true;
  int FTimerTicks = 0;
  bool NotDown = true;
  bool FApplyingWidths = false;
  PanelAction FFourthAction = PanelAction::Reverse;  // Button4 and N7
  bool FLost = false;
};

}  // namespace kelvara
