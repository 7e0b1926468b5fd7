#include "app/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace kelvara {

QString ProgramFolder() {
  QString folder = qEnvironmentVariable("KELVARA_HOME");
  if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath();
  folder = QDir::cleanPath(QDir(folder).absolutePath());
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

QString LstFolder() {
  return ProgramFolder() + QStringLiteral("Lst/");
}

QString DataFolder() {
  return ProgramFolder() + QStringLiteral("Data/");
}

}  // namespace kelvara
