// TDisplayFr: the inside of a device panel — the real-time grid, the state
// and fault bar, the run/stop/jog buttons and the frequency row.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "desktop/DisplayLogic.h"
#include "desktop/JogControl.h"

class QAction;
class QDialog;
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
struct RequestEnd;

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
  // Refresh after an answer for register SendA, at once.
  void FlashGrid(uint16_t SendA);
  // An answer for register SendA: its maximum frequency follows it now;
  // the widgets at showNoted(), once a frame. FlashGrid is the two in one.
  void noteAnswer(uint16_t SendA);
  // What the link decided of the drive's state (StateChangeFlags), shown
  // with the next frame.
  void noteState(int bits);
  // The label of the jog and the stop, after either changed.
  void showCommandStatus();
  void showNoted();
  bool answersNoted() const { return FNoted; }
  void LoadGridRows();
  // The status bar after the changes `bits` (the banner is told apart).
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
  // The hold-to-run jog of this panel's drive.
  JogControl* jog() const { return FJog.get(); }
  // Every end of a request of the command queue (the jog follows its own).
  void commandEnded(const RequestEnd& end);
  // The popup menu's jog entries: a small window with a button held to jog.
  QDialog* holdToJogWindow() const { return FHoldWindow; }
  QPushButton* holdToJogButton() const { return FHoldButton; }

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
  // "点动中" while a jog runs; else the drive's stop ("停止未确认", "已停止" …);
  // else how the last jog ended.
  QLabel* LabJog;
  QTimer* JogTimer;  // watches the line and the drive while a jog is busy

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
  // The drive's fault in the banner while it lasts.
  void reportFaultInBanner();
  // Hold-to-run: a press on a jog button starts, every way of letting go
  // stops.
  void jogPressed(JogDirection direction);
  void letGoJog();
  void jogChanged();
  // The drive's stop or free stop; false, said, when none could be given.
  bool stop(bool coast);
  void fitStatusBar();
  void openHoldToJog(JogDirection direction);
  // The button held to jog, and its direction: the panel's two and the
  // menu window's one.
  bool jogButton(QObject* watched, JogDirection* direction) const;

  DesktopHost& FHost;
  bool FSliderConnected = true;
  int FTimerTicks = 0;
  bool NotDown = true;
  bool FApplyingWidths = false;
  PanelAction FFourthAction = PanelAction::Reverse;  // Button4 and N7
  bool FLost = false;
  // Answers noted and not shown yet: whether any, the state bits they
  // changed, and whether one was not the panel's own read of the maximum.
  bool FNoted = false;
  int FNotedBits = 0;
  bool FNotedOther = false;
  bool FShowPosted = false;
  std::unique_ptr<JogControl> FJog;
  JogControl::Note FNoteSaid = JogControl::Note::None;  // in the banner already
  QDialog* FHoldWindow = nullptr;
  QPushButton* FHoldButton = nullptr;
  JogDirection FHoldDirection = JogDirection::Forward;
};

}  // namespace kelvara
