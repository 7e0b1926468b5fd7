/*
 * Keeps, for each port, a small file holding a deadline in milliseconds. owe writes the deadline,
 * clear writes 0, and owedUntilMs reads it back. The file is opened read-write at its first write
 * and stays open.
 */
#include "cli/OwedAnswers.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kelvara::cli {

QString OwedAnswers::PathFor(const QString& portName) {
  // A symbolic link and its device share one file. An unresolvable path is used as given, and
  // non-alphanumerics become '_': "/dev/ttyUSB0" becomes "_dev_ttyUSB0".
  const QString canonical = QFileInfo(portName).canonicalFilePath();
  QString name = canonical.isEmpty() ? portName : canonical;
  for (QChar& c : name)
    if (!c.isLetterOrNumber()) c = QLatin1Char('_');
  QString user;
#ifdef Q_OS_UNIX
  user = QString::number(getuid()) + QLatin1Char('-');
#endif
  return QDir(QDir::tempPath()).filePath(QStringLiteral("kelvara-cli-owed-%1%2").arg(user, name));
}

OwedAnswers::OwedAnswers(const QString& portName) : FFile(PathFor(portName)) {}

int64_t OwedAnswers::owedUntilMs() const {
  QFile f(FFile.fileName());
  if (!f.open(QIODevice::ReadOnly)) return 0;
  bool ok = false;
  // 32 bytes hold the 20-character field write() makes.
  const qint64 until = f.read(32).trimmed().toLongLong(&ok);
  return ok && until > 0 ? until : 0;
}

bool OwedAnswers::write(int64_t value) {
  if (!FFile.isOpen() && !FFile.open(QIODevice::ReadWrite)) return false;
  // A fixed width, so that a shorter value leaves no digits of a longer one.
  const QByteArray text = QByteArray::number(static_cast<qint64>(value)).rightJustified(20, ' ');
  return FFile.seek(0) && FFile.write(text) == text.size() && FFile.flush();
}

void OwedAnswers::owe(int64_t untilMs) {
  write(untilMs);
}

void OwedAnswers::clear() {
  // Nothing was ever owed: no file to make.
  if (!FFile.isOpen() && !FFile.exists()) return;
  write(0);
}

}  // namespace kelvara::cli
