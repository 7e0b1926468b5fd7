// THelpF: the help window — the installation's help picture across the top
// and a help text below it, read from the Lst folder.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace kelvara {

class THelpF : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kPictureHeight = 105;

  // `lstFolder` ends with "/"; Lst/help.jpg is shown when it can be read.
  THelpF(const QString& lstFolder, bool english, const QFont& face, QWidget* parent = nullptr);

  // Shows Lst/<name> in the text area, or "not find help file". The same
  // name as last time leaves the text as it is.
  void LoadFile(const QString& name);
  // How often a text file was read (for the tests: the same name is not read twice).
  int filesRead() const { return FFilesRead; }

  QLabel* ImgHelp;
  QPlainTextEdit* MemoHelp;

 private:
  QString FLst;
  QString FLastName;
  int FFilesRead = 0;
};

}  // namespace kelvara
