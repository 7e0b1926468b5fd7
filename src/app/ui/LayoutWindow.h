// TLayoutF: the layout window, modal. The desktop's look (background
// picture or colour, stretching), the start-up options, the tree's entries,
// the language, the read length and the two switches of this run (layout
// mode, monitor-grid editing). Kept options are written at close; most take
// effect at the next start, as the window says. The rules are
// LayoutSettings'.
#pragma once

#include <QDialog>

class QCheckBox;
class QColor;
class QLineEdit;
class QPushButton;

namespace kelvara {

class TMainF;

class TLayoutF : public QDialog {
  Q_OBJECT
 public:
  TLayoutF(TMainF& main, QWidget* parent);

  // Fills the fields from the settings and shows the window modally.
  void showModal();
  void fillFields();
  // The colour button's choice (the colour dialog gives it).
  void chooseColour(const QColor& colour);
  // The read length field was left: takes a length 1..30.
  void readLengthEntered();

  QLineEdit* EdBackground;
  QCheckBox* CbStretch;
  QPushButton* BtnColour;
  QCheckBox* CbFormMax;
  QLineEdit* EdMaxLen;
  QCheckBox* CbEnglish;
  QCheckBox* CbGridEdit;
  QCheckBox* CbLayoutMode;
  QCheckBox* CbInParam;
  QCheckBox* CbKeyBoard;
  QCheckBox* CbOscill;
  QCheckBox* CbFault;

 protected:
  void done(int r) override;

 private:
  // A kept option changed: into the settings, marked for writing at close.
  void optionChanged();
  void showColour();

  TMainF& FMain;
  int FColour = 0xFFFFFF;
  bool FFilling = false;
  bool FCheckingLength = false;  // its message takes the focus from the field
};

}  // namespace kelvara
