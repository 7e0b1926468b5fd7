/*
 * Reads the installation's settings file and device list for two jobs: listing its lines, and
 * filling in a request given --line. ListLines prints one tab-separated record per line, with the
 * number of device-list drives on it. TakeLineDrive finds line N and copies its port settings
 * through TakeLinePort. For commands that take TYPE it also decodes the line's device-list entries
 * to find the station's type through TypeOfEntry.
 */
#include "cli/LinesCommand.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/LineSettings.h"
#include "app/ProgramFolder.h"
#include "app/SysSettings.h"
#include "cli/CliRunner.h"
#include "device/DeviceClass.h"
#include "device/DeviceListFile.h"
#include "link/CommLayer.h"
#include "link/NetAddress.h"
#include "link/SerialPort.h"

namespace kelvara::cli {

namespace {

// The words of the --parity option, for what the link takes the text as.
QString parityWord(const QString& text) {
  // Any value ParityFromText gives outside these three prints as "even".
  switch (ParityFromText(text)) {
    case Parity::None: return QStringLiteral("none");
    case Parity::Odd: return QStringLiteral("odd");
    case Parity::Even: return QStringLiteral("even");
  }
  return QStringLiteral("even");
}

}  // namespace

QString RecordField(QString text) {
  // Each character is replaced one for one, so the length is kept. Example: "A\tB\r\n" becomes "A
  // B  ".
  for (QChar& c : text)
    if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
  return text;
}

int ListLines(const QString& lstFolder, QTextStream& out, QTextStream& err) {
  const QDir folder(lstFolder);
  IniFile ini(folder.filePath(QStringLiteral("SysSet.dll")));
  SysSettings settings;  // without a file: the program's defaults, its language too
  QString why;
  // The file is unread here, so its failure is reported in the default settings' language.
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
  // With no list file the read counts as done and the entries stay empty, so every line shows 0
  // drives.
  const bool listRead = !QFileInfo::exists(listFile) || ReadDeviceList(listFile, entries, &listError, english);

  for (const LineSettings& l : lines) {
    const auto drives =
        std::count_if(entries.begin(), entries.end(), [&l](const DeviceListEntry& e) { return e.line == l.number; });
    out << l.number << '\t' << RecordField(l.Name) << '\t' << RecordField(l.COM) << '\t'
        << (IsNetPortName(l.COM) ? QString() : QString::number(l.BandRate)) << '\t' << parityWord(l.Parity) << '\t'
        << StopBitsText(StopBitsFromText(l.StopBits)) << '\t' << l.TimeMs << '\t' << l.OutTimeMs << '\t'
        << int(l.FaseSend) << '\t' << drives << '\n';
  }
  out.flush();
  // The notes come after the records. A device list that fails still lets the lines print before
  // the exit 1.
  notes << CheckEntryLines(entries, lines, english).messages;
  for (const QString& note : notes) err << "kelvara-cli: " << note << Qt::endl;
  if (listRead) return kExitOk;
  err << "kelvara-cli: " << listError << Qt::endl;
  return kExitCommFailure;
}

void TakeLinePort(CliRequest& r, const LineSettings& line) {
  r.serial.portName = line.COM;
  if (!r.baudGiven) r.serial.baudRate = line.BandRate;
  if (!r.parityGiven) r.serial.parity = ParityFromText(line.Parity);
  if (!r.stopGiven) r.serial.stopBits = StopBitsFromText(line.StopBits);
  // Clamped so the period fits uint16_t and stays usable: 0 becomes 10, 100000 becomes 60000.
  if (!r.periodGiven) r.periodMs = static_cast<uint16_t>(std::clamp(line.TimeMs, 10, 60000));
  // No option overrides the read interval; it always comes from the line.
  r.serial.readIntervalMs = line.OutTimeMs;
}

QString TypeOfEntry(const DeviceTypeList& types, CommLayer& comm, const DeviceListEntry& entry) {
  const TDeviceClass decoded(comm, entry.name, entry.data);
  return types.typeName(decoded.typeIndex(), decoded.sType());
}

bool TakeLineDrive(CliRequest& r, const QString& lstFolder, QString* why, bool* usage) {
  *usage = false;
  const QDir folder(lstFolder);
  IniFile ini(folder.filePath(QStringLiteral("SysSet.dll")));
  SysSettings settings;
  if (!ini.load(why, r.english || settings.English)) return false;
  ReadStartupSettings(ini, settings);
  const bool english = r.english || settings.English;
  const std::vector<LineSettings> lines = ReadLines(ini, english);
  const auto line =
      std::find_if(lines.begin(), lines.end(), [&r](const LineSettings& l) { return l.number == r.line; });
  if (line == lines.end()) {
    *usage = true;
    *why = QStringLiteral("line %1 is not in the installation (kelvara-cli lines)").arg(r.line);
    return false;
  }
  TakeLinePort(r, *line);
  // Only the commands that take TYPE take the drive's from its entry; the
  // others need none (read and write speak to any station, scan looks for them).
  if (r.command == Command::Report || r.command == Command::Read || r.command == Command::Poll ||
      r.command == Command::Write || r.command == Command::Write32 || r.command == Command::Scan)
    return true;
  // The drive's type comes from its entry: it must be listed on the line.
  std::vector<DeviceListEntry> entries;
  const QString listFile = folder.filePath(QLatin1String(kDeviceListFileName));
  // A missing list leaves no entries, so the request ends in the "not listed" usage error below.
  if (QFileInfo::exists(listFile) && !ReadDeviceList(listFile, entries, why, english)) return false;
  CommLayer comm;
  for (const DeviceListEntry& e : entries) {
    if (e.line != r.line) continue;
    const TDeviceClass decoded(comm, e.name, e.data);
    if (decoded.DevID() != r.station) continue;
    // The first entry on the line with this station wins.
    r.typeKey = TypeOfEntry(ReadDeviceTypes(ini, comm), comm, e);
    return true;
  }
  *usage = true;
  *why = QStringLiteral("station %1 is not listed on line %2 (kelvara-cli devices)").arg(r.station).arg(r.line);
  return false;
}

}  // namespace kelvara::cli
