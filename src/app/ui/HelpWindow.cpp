#include "app/ui/HelpWindow.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "link/Texts.h"

namespace kelvara {

namespace {

// Help texts are small; a file this big is not one, and reading it whole
// would hold up the window.
constexpr qint64 kLargestHelpText = 4 * 1024 * 1024;

}  // namespace

THelpF::THelpF(const QString& lstFolder, bool english, const QFont& face, QWidget* parent)
    : QDialog(parent), FLst(lstFolder) {
  setWindowTitle(ZhEn(english, "帮助", "Help"));
  resize(511, 440);
  QFont f = font();
  f.setFamily(face.family());
  setFont(f);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ImgHelp = new QLabel(this);
  ImgHelp->setFixedHeight(kPictureHeight);
  // Stretched to the window: a large picture must not widen the window.
  ImgHelp->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  ImgHelp->setScaledContents(true);
  const QPixmap picture(FLst + QStringLiteral("help.jpg"));
  if (picture.isNull())
    ImgHelp->hide();  // the window opens without it
  else
    ImgHelp->setPixmap(picture);
  layout->addWidget(ImgHelp);
  MemoHelp = new QPlainTextEdit(this);
  MemoHelp->setReadOnly(true);
  MemoHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoHelp->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);  // long paths too: no sideways scrolling
  layout->addWidget(MemoHelp, 1);
}

void THelpF::LoadFile(const QString& name) {
  if (name == FLastName) return;
  FLastName = name;
  ++FFilesRead;
  QFile file(FLst + name);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestHelpText) {
    MemoHelp->setPlainText(QStringLiteral("not find help file"));
    return;
  }
  QString text = QString::fromUtf8(file.readAll());
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  MemoHelp->setPlainText(text);
}

}  // namespace kelvara
