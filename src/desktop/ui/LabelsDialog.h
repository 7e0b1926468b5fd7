// TLabelsF: the labels dialog — the static or the dynamic labels in a list,
// the fields of the chosen one, and adding, changing and deleting labels;
// its box switches layout mode, in which labels and images can be dragged.
#pragma once

#include <QDialog>
#include <vector>

#include "desktop/Labels.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace kelvara {

class DesktopHost;
class TDesktopLabel;
class TDesktopLabels;

class TLabelsF : public QDialog {
  Q_OBJECT
 public:
  TLabelsF(DesktopHost& host, TDesktopLabels& labels, QWidget* parent);

  // Shows the dialog modally; with a label, that label is chosen and its
  // list shown.
  void showFor(TDesktopLabel* label);
  // Shows `list` (it becomes the current list and its button is ticked), or
  // without one the list of the ticked button.
  void FlashList(std::vector<TDesktopLabel*>* list = nullptr);
  // The fields show the chosen label.
  void FlashLab();
  void AddClick();
  void UpdateClick();
  void DeleteClick();

  // The colour chooser's colour, as a label's colour value.
  int32_t colour() const { return FColour; }
  void setColour(int32_t value);
  // The list shown now.
  const std::vector<TDesktopLabel*>* currentList() const { return FCurrent; }

  TDesktopLabel* Lab6 = nullptr;  // the chosen label; none at first

  QRadioButton* RB_d;
  QRadioButton* RB_s;
  QListWidget* ListBox1;
  QPushButton* Button1;  // add
  QPushButton* Button2;  // delete
  QPushButton* Button3;  // update
  QCheckBox* CheckBox1;  // layout mode
  QLineEdit* Ed_Name;
  QLineEdit* Ed_Left;
  QLineEdit* Ed_Top;
  QLineEdit* Ed_Size;
  QComboBox* CB_Style;
  QPushButton* But_Color;
  QLineEdit* Ed_CMDA;
  QLineEdit* Ed_Dot;
  QLineEdit* Ed_Addr;
  // The station's line, shown when the installation has more than one (or
  // the chosen label names a line the settings lack).
  QLabel* LabLine;
  QComboBox* CbLine;

 private:
  LabelFields fields() const;
  // The line box's entries: the installation's lines, and `extraLine` when
  // the settings lack it.
  void fillLines(int extraLine = 0);
  void selectLine(int number);
  void listRowChosen(int row);
  void chooseColour();
  void inform(const QString& text);
  bool ask(const QString& text);

  DesktopHost& FHost;
  TDesktopLabels& FLabels;
  std::vector<TDesktopLabel*>* FCurrent;
  int32_t FColour = 0;
};

}  // namespace kelvara
