// A copy of the shipped installation in a folder of its own: the settings,
// the device list (station 1 a V7111 drive, 2 a pump, 3 a compressor) and
// the parameter database, as a first start leaves them.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace kelvara::test {

inline void CopyShippedInstallation(const QTemporaryDir& home) {
  QDir(home.path()).mkpath(QStringLiteral("Lst"));
  for (const char* f : {"SysSet.dll", "dJSON.dll"})
    QFile::copy(QStringLiteral(KELVARA_LST_SOURCE "/") + QLatin1String(f),
                home.filePath(QStringLiteral("Lst/") + QLatin1String(f)));
  QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), home.filePath(QStringLiteral("Lst/InverterD.jpg")));
}

}  // namespace kelvara::test
