/*
 * Picks the program folder and, when that folder must be filled from a shipped one, copies in the
 * files it lacks. ChooseProgramFolder makes the decision through a FolderProbe, so the decision
 * can be tested without a real file system. Resolve supplies the real environment, executable and
 * user-data paths, and runs FillProgramFolder at most once per chosen folder per process, under a
 * mutex. The result of each fill stays in gFilled, so later calls report the same failure, and the
 * warning output hears of it only once. ProgramFolder, LstFolder and DataFolder all go through
 * Resolve.
 */
#include "app/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "link/WholeFile.h"

namespace kelvara {

namespace {

// Both "a/b" and "a/b/" give "a/b/"; a root "/" already ends in a slash and stays "/".
QString WithSlash(const QString& path) {
  QString folder = QDir::cleanPath(path);
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// create_directories succeeds on a folder that already exists. The isDir check catches a path that
// exists as a file, which is reported as "not a folder".
bool MakeFolder(const QString& path, QString* error) {
  std::error_code ec;
  std::filesystem::create_directories(path.toStdString(), ec);
  if (!ec && QFileInfo(path).isDir()) return true;
  *error = QStringLiteral("cannot create folder %1: %2")
               .arg(path, ec ? QString::fromLocal8Bit(ec.message().c_str()) : QStringLiteral("not a folder"));
  return false;
}

// Whole or not at all: a copy cut short leaves no half file that a later
// start would take for the user's own. The copy gets the usual permissions
// of a new file, not the read-only ones a shipped file may have.
bool CopyWhole(const QString& from, const QString& to, QString* error) {
  FileReader in(from);
  QString why;
  if (!in.open(&why)) {
    *error = QStringLiteral("cannot copy %1: %2").arg(from, why);
    return false;
  }
  WholeFileWriter out(to);
  // Copies in 64 KiB chunks by offset, the last one cut to what remains: a 70000-byte file takes
  // 65536 and then 4464 bytes. A failed open, read or write ends the loop, and commit is then not
  // reached.
  QByteArray chunk(1 << 16, Qt::Uninitialized);
  bool ok = out.open(&why);
  for (qint64 at = 0; ok && at < in.size(); at += chunk.size()) {
    const qint64 n = std::min<qint64>(chunk.size(), in.size() - at);
    ok = in.readAt(at, chunk.data(), n, &why) && out.write(chunk.constData(), n, &why);
  }
  if (!ok || !out.commit(&why)) {
    *error = QStringLiteral("cannot copy %1: %2").arg(from, why);
    return false;
  }
  return true;
}

// What the process has filled, and whether someone was told of a failure.
struct FillRecord {
  // Empty when the fill succeeded.
  QString error;
  // Set once the failure has reached a caller's error or the warning output.
  bool told = false;
};
QMutex gFillMutex;
// Keyed by the chosen folder, so each folder is filled at most once per process.
QHash<QString, FillRecord> gFilled;

bool Resolve(QString* folder, QString* error, bool warn) {
  QString home = qEnvironmentVariable("KELVARA_HOME");
  // A relative KELVARA_HOME is made absolute against the current directory.
  if (!home.isEmpty()) home = QDir(home).absolutePath();
  QString userData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // Left empty when the system names no data location; ChooseProgramFolder then uses the shipped
  // folder as it is.
  if (!userData.isEmpty()) userData += QStringLiteral("/kelvara");
  const FolderProbe probe{[](const QString& p) { return QFileInfo(p).isDir(); },
                          [](const QString& p) { return QFileInfo(p).isWritable(); }};
  const ProgramFolderChoice choice = ChooseProgramFolder(home, QCoreApplication::applicationDirPath(), userData, probe);
  if (folder) *folder = choice.folder;
  // No shipped folder means nothing to fill, so no lock is taken.
  if (choice.shipped.isEmpty()) return true;

  QMutexLocker lock(&gFillMutex);
  auto it = gFilled.find(choice.folder);
  // The fill runs while the lock is held, so a concurrent caller waits and then reads the stored
  // result instead of copying again.
  if (it == gFilled.end()) {
    FillRecord record;
    FillProgramFolder(choice.shipped, choice.folder, &record.error);
    it = gFilled.insert(choice.folder, record);
  }
  if (it->error.isEmpty()) return true;
  // A caller that asks for the error gets it on every call; only the warning is limited to once.
  if (error) {
    *error = it->error;
    it->told = true;
  } else if (warn && !it->told) {
    qWarning("%s", qPrintable(it->error));
    it->told = true;
  }
  return false;
}

}  // namespace

ProgramFolderChoice ChooseProgramFolder(const QString& home, const QString& executableDir, const QString& userDataDir,
                                        const FolderProbe& probe) {
  if (!home.isEmpty()) return {WithSlash(home), {}};
  const QString beside = WithSlash(executableDir);
  QString shipped;
  if (probe.isDir(beside + QStringLiteral("Lst"))) {
    // Lst beside the executable and writable there: used in place, nothing to fill.
    if (probe.isWritable(beside) && probe.isWritable(beside + QStringLiteral("Lst"))) return {beside, {}};
    shipped = beside;
  } else {
    // cleanPath resolves the "..": an executable in /opt/k/bin gives /opt/k/share/kelvara/.
    const QString installed = WithSlash(beside + QStringLiteral("../share/kelvara"));
    // Neither folder has Lst: the executable's folder as it is, with nothing to fill.
    if (!probe.isDir(installed + QStringLiteral("Lst"))) return {beside, {}};
    shipped = installed;
  }
  if (userDataDir.isEmpty()) return {shipped, {}};
  return {WithSlash(userDataDir), shipped};
}

bool FillProgramFolder(const QString& shipped, const QString& folder, QString* error) {
  QString first;
  int failures = 0;
  auto fail = [&](const QString& why) {
    if (failures++ == 0) first = why;
  };
  for (const char* sub : {"Lst", "Data"}) {
    const QString from = WithSlash(shipped) + QLatin1String(sub);
    // A shipped folder without Lst or Data skips that part without counting a failure.
    if (!QFileInfo(from).isDir()) continue;
    const QString to = WithSlash(folder) + QLatin1String(sub);
    QString why;
    if (!MakeFolder(to, &why)) {
      fail(why);
      continue;
    }
    const QDir fromDir(from);
    // Hidden and System include dotfiles and special entries; Subdirectories walks the whole tree.
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString source = it.next();
      const QString target = to + QLatin1Char('/') + fromDir.relativeFilePath(source);
      const QFileInfo sourceInfo = it.fileInfo();
      if (sourceInfo.isDir()) {
        if (!MakeFolder(target, &why)) fail(why);
        continue;
      }
      const QFileInfo targetInfo(target);
      // isSymLink also catches a dangling link, for which exists() is false.
      if (targetInfo.exists() || targetInfo.isSymLink()) continue;  // the user's, kept as it is
      // The parent is made here too, so a file does not depend on its folder having been visited
      // first.
      if (!MakeFolder(targetInfo.absolutePath(), &why) || !CopyWhole(source, target, &why)) fail(why);
    }
  }
  if (failures == 0) return true;
  if (error)
    *error = failures == 1 ? first : QStringLiteral("%1 (and %2 more files not copied)").arg(first).arg(failures - 1);
  return false;
}

bool ResolveProgramFolder(QString* folder, QString* error) {
  return Resolve(folder, error, false);
}

// The returned folder is valid even when the fill failed.
QString ProgramFolder() {
  QString folder;
  Resolve(&folder, nullptr, true);
  return folder;
}

QString LstFolder() {
  return ProgramFolder() + QStringLiteral("Lst/");
}

QString DataFolder() {
  return ProgramFolder() + QStringLiteral("Data/");
}

}  // namespace kelvara
