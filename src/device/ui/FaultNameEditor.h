// TFaultDataF: the fault-name editor, modal. Adds or corrects the name of
// one fault code in the parameter database's fault table for a table key
// ("V7111", "MV411X" ...); the device panels then show the new name.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvara {

class DesktopHost;

class TFaultDataF : public QDialog {
  Q_OBJECT
 public:
  TFaultDataF(DesktopHost& host, QWidget* parent);

  // Shows the editor, emptied, on the fault table `type`; true when a name
  // was inserted or updated.
  bool editFor(const QString& type);
  // "保存" / "save".
  void Save();

  const QString& type() const { return FType; }

  QLabel* LabType;
  QLineEdit* EdCode;
  QLineEdit* EdName;
  QPushButton* BtnSave;
  QLabel* LabState;

 private:
  void tell(const QString& text);

  DesktopHost& FHost;
  QString FType;
};

}  // namespace kelvara
