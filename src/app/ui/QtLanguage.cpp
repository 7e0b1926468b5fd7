/*
 * Switches Qt's built-in texts between English and Chinese by installing or removing one
 * process-wide translator. The translator is made on first use and loads the Chinese file from
 * Qt's translations folder only once.
 */
#include "app/ui/QtLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace kelvara {

namespace {

QTranslator* chineseTranslator() {
  static QTranslator* translator = nullptr;
  // The application object owns the translator, so one must exist before the first call.
  if (!translator) translator = new QTranslator(QCoreApplication::instance());
  return translator;
}

}  // namespace

QString QtChineseTranslationFile() {
  return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_zh_CN.qm"));
}

bool UseQtLanguage(bool english, QString* error) {
  QTranslator* t = chineseTranslator();
  if (english) {
    QCoreApplication::removeTranslator(t);
    return true;
  }
  // Only an empty translator loads the file; after a failed load it stays empty, so the next
  // Chinese request tries again.
  if (t->isEmpty()) {
    const QString file = QtChineseTranslationFile();
    if (!t->load(file)) {
      if (error)
        *error = QFileInfo::exists(file)
                     ? QStringLiteral("cannot read %1: not a Qt translation file").arg(file)
                     : QStringLiteral("cannot read %1: No such file (package qt6-translations-l10n)").arg(file);
      return false;
    }
  }
  QCoreApplication::removeTranslator(t);  // installed once, however often asked
  return QCoreApplication::installTranslator(t);
}

}  // namespace kelvara
