// TUpdateParamF: the single parameter editor. Shows one parameter by its
// code with its name, limits, default and live value, steps through the
// codes like the drive's keypad and writes a typed value. What it computes
// is SingleEditor's.
#pragma once

#include <QDialog>
#include <array>
#include <optional>

#include "link/ReceiveLease.h"
#include "paramedit/SingleEditor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TUpdateParamF : public QDialog {
  Q_OBJECT
 public:
  TUpdateParamF(DesktopHost& host, QWidget* parent);

  // Non-modal, as the tree's "操作键盘" opens it.
  void showFor(TDeviceClass& device);
  // Modal on `code` showing `value`, closing after a write (the keyboard
  // browser's double click); true when a write closed it.
  bool editModal(TDeviceClass& device, const QString& code, QString& value);

  // Operations, named as in the rest of the program.
  void LookUp(const QString& text);
  void ReadTick();
  void Write();
  // "<<<" (back) and ">>>".
  void navigate(bool back);
  void EditDatabase();
  // The name search beside the code box: one match is shown at once,
  // several are offered in the list beside it.
  void FindByName();

  TDeviceClass* D2 = nullptr;
  SingleEditor editor;

  QLabel* LabDrive;  // which drive: name and station
  QLineEdit* EdCode;
  QLineEdit* EdFind;  // a part of a parameter's name
  QPushButton* BtnFind;
  QComboBox* CBFound;  // the parameters the search found
  QPushButton* BtnPrev;
  QPushButton* BtnNext;
  QLineEdit* EdValue;
  QLabel* LabMarker;
  QLabel* LabUnit;
  QPushButton* BtnWrite;  // "修改参数"
  QLineEdit* EdMax;
  QLineEdit* EdMin;
  QPushButton* BtnEditDb;  // "参数资料编辑"
  QPlainTextEdit* MemoDes;
  // What the last write or refusal came to: a line in the window, never a
  // box whose Enter would reach the value box again.
  QLabel* LabResult;
  std::array<QLabel*, 3> SBar{};  // name, default, the last write's outcome
  QTimer* Timer1;

 protected:
  void done(int r) override;
  void changeEvent(QEvent* e) override;

 private:
  void showing(TDeviceClass& device);
  // Another drive: nothing of the one before stays shown.
  void switchDrive(TDeviceClass& device);
  void showResult(const QString& text, bool sent);
  // Looks up `code` and reads it, as Enter in the code box does.
  void goTo(const QString& code);
  // Borrows the receive and timeout events while shown; in front again
  // when activated.
  void attachEvents();
  void showParameter(const ShownParameter& p);
  void receive(const LinkAnswer& answer);
  void timedOut(const SentRequest& lost);
  // The last write's outcome, with its frame.
  void showOutcome(const QString& text);

  DesktopHost& FHost;
  int FStation = -1;  // station of D2 when it was set
  // The user typed in the value box: no read overwrites it until the next
  // look-up.
  bool FUserEdited = false;
  std::optional<ReceiveLease> FLease;
};

}  // namespace kelvara
