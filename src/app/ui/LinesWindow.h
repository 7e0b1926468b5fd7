// TLinesF: the lines dialog (设置 → 线路 / Settings → Lines), modal. Lists
// the installation's lines with the drives each carries, and adds, edits
// and removes them in a form of the serial monitor's port choices; a line
// with drives is removed only after the user was told what becomes of
// them. The dialog writes nothing: after exec() == Accepted the caller
// takes lines(), writes them with ApplyLineEdits and applies them to the
// running links. What is checked is LineEdits'.
#pragma once

#include <QDialog>
#include <vector>

#include "app/LineEdits.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kelvara {

// The form of one line: a new line (its number chosen among the free ones)
// or the line edited (its number stays).
class TLineFormF : public QDialog {
  Q_OBJECT
 public:
  TLineFormF(const std::vector<LineSettings>& lines, const LineSettings* edited, const DrivesByLine& drives,
             bool english, QWidget* parent, int preferredNumber = 0);

  LineFields fields() const;
  // The line the form made; valid once the form was accepted.
  const LineSettings& line() const { return FLine; }
  // "确定": keeps the line when it passes the checks, else says why in
  // the form and stays open.
  void OkClick();

  QComboBox* CbNumber;
  QLineEdit* EdName;
  QComboBox* CbPort;
  QComboBox* CbBaud;
  QComboBox* CbStopBits;
  QComboBox* CbParity;
  QLineEdit* EdPeriod;
  QLineEdit* EdInterval;
  QCheckBox* CbFast;
  QLabel* LabAdvice;  // the period advice of the baud rate; empty for a network port
  QLabel* LabDrives;  // drives of the device list that a new line's number brings back
  QLabel* LabError;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;

 private:
  void portChanged();
  void numberChanged();
  void updateAdvice();
  void relayout();

  const std::vector<LineSettings>& FLines;
  const LineSettings* FEdited;
  const DrivesByLine& FDrives;
  bool FEnglish;
  LineSettings FLine;
};

class TLinesF : public QDialog {
  Q_OBJECT
 public:
  // `drivesByLine`: the drives of the device list by their line number,
  // numbers the installation lacks included (DrivesOnLines).
  TLinesF(std::vector<LineSettings> lines, DrivesByLine drivesByLine, bool english, QWidget* parent = nullptr);

  // The lines as the dialog left them, in number order.
  const std::vector<LineSettings>& lines() const { return FLines; }

  // The buttons.
  void AddClick();     // "增加": the form for a new line
  void EditClick();    // "修改": the form for the selected line
  void RemoveClick();  // "删除": the selected line, after asking when it has drives

  // The line number of the selected row; 0 when none is selected.
  int selectedNumber() const;
  void selectNumber(int number);

  QTableWidget* Grid;
  QLabel* LabHint;
  QPushButton* BtnAdd;
  QPushButton* BtnEdit;
  QPushButton* BtnRemove;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;

 private:
  void fillGrid();
  void selectionChanged();
  const LineSettings* selectedLine() const;
  void keep(const LineSettings& line);

  std::vector<LineSettings> FLines;
  DrivesByLine FDrives;
  bool FEnglish;
};

}  // namespace kelvara
