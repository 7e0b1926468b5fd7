/*
 * Finds and loads the modules that are mapped only when first needed. ExecutableFolder gives the
 * folder to search from, ModulePlaces lists the candidate files in order, and LoadModule tries
 * them and resolves the entry symbol into a ModuleLoad. ModuleProblem turns a ModuleLoad that
 * cannot be used into one sentence for the user.
 */
#include "link/Modules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace kelvara {

QString ExecutableFolder(const char* argv0) {
#ifdef Q_OS_WIN
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // The check against MAX_PATH refuses a truncated path, since GetModuleFileNameW returns the
  // buffer size when the name did not fit.
  if (n > 0 && n < MAX_PATH) return QFileInfo(QString::fromWCharArray(path, static_cast<int>(n))).absolutePath();
#else
  // An empty target (no /proc, or not a link) falls through to argv0.
  const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  if (!self.isEmpty()) return QFileInfo(self).absolutePath();
#endif
  // Without argv0 the working directory stands in.
  return argv0 ? QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath() : QDir::currentPath();
}

QStringList ModulePlaces(const QString& executableFolder, const QString& fileName) {
  // The second place is relative to the executable's folder; cleanPath folds any '.' or '..' parts
  // of the joined path.
  return {executableFolder + QLatin1Char('/') + fileName,
          QDir::cleanPath(executableFolder + QStringLiteral("/" KELVARA_MODULE_DIR "/") + fileName)};
}

QString ModuleProblem(const ModuleLoad& load, const char* zh, const char* en, bool english) {
  const QString path = QDir::toNativeSeparators(load.path);
  const QString what = english ? QString::fromUtf8(en) : QString::fromUtf8(zh);
  // The order of the tests matters: a resolved entry means the file loaded and had its symbol, so
  // the only reason left is a version the entry refused.
  if (load.entry)
    return (english ? QStringLiteral("the %1 module %2 is of another version of Kelvara")
                    : QStringLiteral("%1模块 %2 属于另一个版本的 Kelvara"))
        .arg(what, path);
  if (load.found)
    return (english ? QStringLiteral("the %1 module %2 cannot be loaded: %3") : QStringLiteral("无法加载%1模块 %2：%3"))
        .arg(what, path, load.problem);
  return (english ? QStringLiteral("the %1 module %2 is missing; reinstall Kelvara")
                  : QStringLiteral("缺少%1模块 %2；请重新安装 Kelvara"))
      .arg(what, path);
}

ModuleLoad LoadModule(const QString& executableFolder, const QString& fileName, const char* entrySymbol) {
  ModuleLoad load;
  const QStringList places = ModulePlaces(executableFolder, fileName);
  // With nothing found, path names the first place, beside the executable.
  load.path = places.first();
  for (const QString& place : places) {
    if (!QFileInfo::exists(place)) continue;
    load.path = place;
    load.found = true;
    // The QLibrary goes out of scope without unload(), so the library stays mapped and the entry
    // stays callable.
    QLibrary library(place);
    load.entry = library.resolve(entrySymbol);
    if (!load.entry) load.problem = library.errorString();
    // Only the first place that exists is tried: if it fails to load, the later places are not
    // looked at.
    return load;
  }
  return load;
}

}  // namespace kelvara
