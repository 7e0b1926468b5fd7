// TAboutF: the About box — the installation's title, what the program is,
// and the version the build was made from.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelvara {

class TAboutF : public QDialog {
  Q_OBJECT
 public:
  // `titleText` is the settings' title (Company or CompanyE); the font face
  // is the main window's.
  TAboutF(const QString& titleText, bool english, const QFont& face, QWidget* parent = nullptr);

  QLabel* LabTitle;
  QLabel* LabWhat;
  QLabel* LabVersion;
  QLabel* LabPhone;  // service telephone: hidden, no number is known
  QPushButton* BtnOk;
};

}  // namespace kelvara
