// TUpdateParamF: the single parameter editor.
#pragma once

#include <QDialog>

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

 private:
  DesktopHost& FHost;
};

}  // namespace kelvara
