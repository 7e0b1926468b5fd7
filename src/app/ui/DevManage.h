// TDevManageF: the device dialog, modal. Adds, modifies and deletes the
// drives of the device list one at a time and sets how each appears on the
// desktop: its panel's buttons and its animation. A drive added is polled
// at once; a drive deleted leaves the desktop, the tree and the polling at
// once; the device list file is written when the program closes. With
// several lines a line box chooses the line the drive is on: stations are
// checked, and drives added, moved and deleted, on that line alone. What is
// checked and written is DeviceManagement's.
#pragma once

#include <QDialog>
#include <array>

#include "app/DeviceManagement.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvara {

class TDeviceClass;
class TMainF;
struct SessionLine;

class TDevManageF : public QDialog {
  Q_OBJECT
 public:
  TDevManageF(TMainF& main, QWidget* parent);

  // Shows the dialog modally for the main window's current device.
  void showModal();
  // What showing does: the current device becomes the dialog's device and
  // fills the fields; without one the name and station are emptied.
  void showing();

  // The buttons.
  void AddClick();     // "添加"
  void ModifyClick();  // "修改"
  void DeleteClick();  // "删 除"
  void NextClick();    // "下一条"
  void DebugClick();   // "调试参数"

  TDeviceClass* dialogDevice() const { return FDevice; }
  DeviceFields fields() const;
  void setFields(const DeviceFields& f);

  QLineEdit* EdName;
  QLineEdit* EdStation;
  // The installation's lines, shown when there is more than one.
  QLabel* LabLine;
  QComboBox* CbLine;
  QComboBox* CbType;
  QCheckBox* CbEnabled;
  QComboBox* CbAnimation;
  QLineEdit* EdLeft;
  QLineEdit* EdTop;
  QLineEdit* EdHeight;
  QLineEdit* EdWidth;
  QCheckBox* CbReverse;
  QCheckBox* CbReverseJog;
  QCheckBox* CbForwardJog;
  QCheckBox* CbFreeStop;
  QCheckBox* CbSetFrequency;
  QCheckBox* CbDrag;
  QLabel* LabHint;
  QPushButton* BtnAdd;
  QPushButton* BtnModify;
  QPushButton* BtnDelete;
  QPushButton* BtnNext;
  QPushButton* BtnDebug;

 private:
  void fillFrom(TDeviceClass* device);
  // The line box again from the installation's lines now (the lines dialog
  // may have changed them); a drive's line the settings lack is listed too.
  void fillLines(int extraLine = 0);
  void selectLine(int number);
  // The line the fields name, when the installation polls it; said when not.
  SessionLine* chosenLine(const DeviceFields& f);
  // Panels, animations and the current device of the drives renumbered.
  void placeAnimations(const std::vector<TDeviceClass*>& drives);
  // The question's line, on a line of its own; empty with one line.
  QString lineText(const SessionLine& line) const;
  // A drive changes the polling and the desktop at once; while a tool window
  // that reads or shows a drive is open, that would pull the drive from
  // under it (or undo the oscilloscope's narrowed polling): refused.
  bool refusedWhileToolWindowsOpen();
  bool checked(DeviceCheck check, const QString& badField);
  void inform(const QString& text);
  bool ask(const QString& question);

  TMainF& FMain;
  TDeviceClass* FDevice = nullptr;
  QStringList FTypeItems;
};

}  // namespace kelvara
