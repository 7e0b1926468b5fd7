// TTabelF: the parameter-definition editor ("修改数据库记录"), modal.
#pragma once

#include <QDialog>

#include "paramlist/DefinitionEdit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TTabelF : public QDialog {
  Q_OBJECT
 public:
  TTabelF(DesktopHost& host, QWidget* parent);

  // Shows the definition at `reg` of the device modally; what it did (see
  // DesktopHost::editDefinition).
  DefinitionEdit edit(TDeviceClass& device, uint16_t& reg, QString* code);

  // --- what the editor does, by the names the program knows them by ---
  void ShowDefinition();
  PropertyControls propertyControls() const;
  void PropertyToControls(uint16_t pro);
  uint16_t ControlsToProperty() const;
  void AutoFormatCode();
  void Button3Click();  // change or add
  void Button2Click();  // delete
  DefinitionFields fields() const;
  int formatCodeLock() const { return FDotLock; }

  QLineEdit* Ed_Input;
  QLineEdit* Ed_Name;
  QLineEdit* Ed_ID;
  QCheckBox* Ck_hex;
  QComboBox* CB_Unit;
  QLineEdit* Ed_Default;
  QLineEdit* Ed_dot;
  QLineEdit* Ed_Max;
  QLineEdit* Ed_Min;
  QRadioButton* Rad_RW[4];  // 读写, 停止写, 只读, 只写
  QCheckBox* Ck_study;
  QCheckBox* Ck_power;
  QCheckBox* Ck_factory;
  QPlainTextEdit* Memo1;
  QPushButton* Button3;
  QPushButton* Button2;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void codeKey();
  void hexToggled();
  void writeModeChosen(int mode);
  // Closes the editor with what it did.
  void finish(DefinitionEdit result);
  // A refusal while this modal editor is open: a modal box on top of it.
  void tell(const QString& text);
  bool ask(const QString& question);

  DesktopHost& FHost;
  TDeviceClass* D6 = nullptr;
  uint16_t w_CMDA = 0;
  int FDotLock = 0;  // keys typed in the format-code field since showing
  bool FFontTaken = false;
  DefinitionEdit FResult = DefinitionEdit::None;
};

}  // namespace kelvara
