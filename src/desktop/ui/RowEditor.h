// TDisplayParaF: the monitor-grid row editor — the title, register and
// format of one item of a drive type's real-time grid, written to the
// parameter database. Opened modally by a double click on a panel's grid
// while "Set monitor grid" is on; made on first use and kept.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvara {

class DesktopHost;

class TDisplayParaF : public QDialog {
  Q_OBJECT
 public:
  TDisplayParaF(DesktopHost& host, QWidget* parent);

  // The editor of the window `host` (made on first use), as the panels share it.
  static TDisplayParaF* of(DesktopHost& host);

  // Shows item `item` (1..12) of type `type` modally; true when it was
  // saved (the opener then reloads its rows).
  bool editRow(const QString& type, int item, const QString& title, uint16_t reg, uint16_t format);
  // Save, or Enter in the register field.
  void SaveClick();

  QString invType;
  QLineEdit* Edit1;  // title
  QLineEdit* Ed_addr;
  QLineEdit* Ed_dot;
  QPushButton* Button1;
  // Why the last save wrote nothing (shown to the user); empty after a save.
  QString lastProblem() const { return FProblem; }

 private:
  void markInvalid();

  DesktopHost& FHost;
  int FItem = 0;  // Edit1's tag: the row's ID
  QString FProblem;
};

}  // namespace kelvara
