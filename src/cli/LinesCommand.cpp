#include "cli/LinesCommand.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "app/IniFile.h"
#include "app/LineSettings.h"
#include "app/ProgramFolder.h"
#include "app/SysSettings.h"
#include "cli/CliRunner.h"
#include "device/DeviceListFile.h"
#include "link/NetAddress.h"
#include "link/SerialPort.h"

namespace kelvara::cli {

namespace {

// The words of the --parity option, for what the link takes the text as.
QString parityWord(const QString& text) {
  switch (ParityFromText(text)) {
    case Parity::None: return QStringLiteral("none");
    case Parity::Odd: return QStringLiteral("odd");
    case Parity::Even: return QStringLiteral("even");
  }
  return QStringLiteral("even");
}

// A tab in a user's text would split its field.
QString field(QString text) {
  return text.replace(QLatin1Char('\t'), QLatin1Char(' '));
}

}  // namespace

int ListLines(const QString& lstFolder, QTextStream& out, QTextStream& err) {
  const QDir folder(lstFolder);
  IniFile ini(folder.filePath(QStringLiteral("SysSet.dll")));
  SysSettings settings;  // without a file: the program's defaults, its language too
  QString why;
  if (!ini.load(&why, settings.English)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  ReadStartupSettings(ini, settings);
  const bool english = settings.English;
  QStringList notes;
  const std::vector<LineSettings> lines = ReadLines(ini, english, &notes);

  // No device list yet is an installation without drives.
  const QString listFile = folder.filePath(QLatin1String(kDeviceListFileName));
  std::vector<DeviceListEntry> entries;
  QString listError;
  const bool listRead = !QFileInfo::exists(listFile) || ReadDeviceList(listFile, entries, &listError, english);

  for (const LineSettings& l : lines) {
    const auto drives =
        std::count_if(entries.begin(), entries.end(), [&l](const DeviceListEntry& e) { return e.line == l.number; });
    out << l.number << '\t' << field(l.Name) << '\t' << field(l.COM) << '\t'
        << (IsNetPortName(l.COM) ? QString() : QString::number(l.BandRate)) << '\t' << parityWord(l.Parity) << '\t'
        << StopBitsText(StopBitsFromText(l.StopBits)) << '\t' << l.TimeMs << '\t' << l.OutTimeMs << '\t'
        << int(l.FaseSend) << '\t' << drives << '\n';
  }
  out.flush();
  notes << CheckEntryLines(entries, lines, english).messages;
  for (const QString& note : notes) err << "kelvara-cli: " << note << Qt::endl;
  if (listRead) return kExitOk;
  err << "kelvara-cli: " << listError << Qt::endl;
  return kExitCommFailure;
}

}  // namespace kelvara::cli
