// kelvara: the commissioning and monitoring program.
#include <QApplication>
#include <QFontDatabase>

#include "app/ProgramFolder.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtLanguage.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Kelvara"));
  // Chinese texts need a font with CJK glyphs; prefer the one we install.
  if (QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei"))) {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSize(app.font().pointSize());
    app.setFont(f);
  }
  kelvara::TMainF w(kelvara::ProgramFolder());
  // One language: in Chinese mode Qt's own buttons and dialogs speak Chinese too.
  QString why;
  if (!kelvara::UseQtLanguage(w.english(), &why)) qWarning("%s", qPrintable(why));
  w.show();
  return app.exec();
}
