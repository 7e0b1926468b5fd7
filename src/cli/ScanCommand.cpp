/*
 * Finds the drives on one line by running a BusScan inside a local event loop, printing each found
 * station on standard output and progress, late answers and a summary on standard error.
 * RunScanCommand reads the installation settings and device types, and builds one pass for a
 * network port or an ordered list of baud and parity settings for a serial one. It keeps only the
 * scanned line's listed drives, so a listed station answering as another type can be flagged. The
 * callbacks are set before start; loop.exec returns once onFinished quits it. With --add,
 * addToDeviceList writes the found drives into the list file.
 */
#include "cli/ScanCommand.h"

#include <QDir>
#include <QEventLoop>

#include "app/BusScan.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/LineSettings.h"
#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "cli/CliLink.h"
#include "cli/CliRunner.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/MessageList.h"
#include "link/NetAddress.h"

namespace kelvara::cli {

namespace {

// The found drives into the installation's device list file, written whole
// or not at all; a file that was not read whole is left as it is.
int addToDeviceList(const std::vector<FoundStation>& found, int line, const IniFile& settings,
                    const DeviceTypeList& types, QTextStream& err) {
  const QString file = QDir(LstFolder()).filePath(QLatin1String(kDeviceListFileName));
  CommLayer comm;
  // This list has its own CommLayer and is read from the file; the drives are added to it and then
  // saved from it.
  TDevList devices(comm, file);
  // Saving a list that was only partly read would write back only the entries that were read.
  if (!devices.deviceFileReadWhole()) {
    err << "kelvara-cli: " << file << " was not read whole; nothing added" << Qt::endl;
    return kExitCommFailure;
  }
  // Stations of no known type are reported and kept out of AddFoundDrives.
  std::vector<FoundStation> known;
  for (const FoundStation& f : found) {
    if (f.known())
      known.push_back(f);
    else
      err << "kelvara-cli: station " << f.station << " is of no known type: not added" << Qt::endl;
  }
  const AddOutcome added = AddFoundDrives(known, devices, comm, settings, types, false, line);
  for (int station : added.skipped)
    err << "kelvara-cli: station " << station << " is already in the device list"
        << (line > 1 ? QStringLiteral(" on line %1").arg(line) : QString()) << Qt::endl;
  for (const QString& e : added.errors) err << "kelvara-cli: " << e << Qt::endl;
  // When nothing was added the file is not rewritten; the exit code is 1 only if a station gave an
  // error.
  if (added.added.empty()) return added.errors.isEmpty() ? kExitOk : kExitCommFailure;
  QString error;
  if (!devices.SaveDevToJSON(file, &error)) {
    err << "kelvara-cli: " << error << "; nothing added" << Qt::endl;
    return kExitCommFailure;
  }
  for (const TDeviceClass* d : added.added)
    err << "kelvara-cli: added " << d->DevName() << " (station " << d->DevID()
        << (line > 1 ? QStringLiteral(", line %1").arg(line) : QString()) << ")" << Qt::endl;
  // Errors from some stations still give exit 1, even though the others were saved.
  return added.errors.isEmpty() ? kExitOk : kExitCommFailure;
}

}  // namespace

int RunScanCommand(const CliRequest& r, CliLink& cli, QTextStream& out, QTextStream& err) {
  // A settings file that fails to load does not stop the scan; the types are read anyway, and
  // stations are then listed as unknown.
  IniFile settings(LstFolder() + QStringLiteral("SysSet.dll"));
  QString iniError;
  if (!settings.load(&iniError))
    err << "kelvara-cli: " << iniError << "; found stations are listed as unknown" << Qt::endl;
  const DeviceTypeList types = ReadDeviceTypes(settings, cli.comm());

  ScanOptions o;
  o.from = r.from;
  o.to = r.to;
  o.turnaroundMs = r.turnaroundMs;
  const bool network = IsNetPortName(r.serial.portName);
  const bool autoBaud = r.scanBauds.empty(), autoParity = r.scanParities.empty();
  if (network) {
    // Baud rate and parity are the gateway's business: one pass over the
    // connection as it stands.
    if (!autoBaud || !autoParity)
      err << "scan: " << r.serial.portName << " is a network port: --baud and --parity do not apply" << Qt::endl;
    // A single setting with baud 0 stands for the connection as it is.
    o.settings = {ScanSetting{0, Parity::None}};
  } else {
    o.settings = ScanOrder(autoBaud ? ScanBaudRates() : r.scanBauds,
                           autoParity ? std::vector<Parity>{Parity::None, Parity::Even, Parity::Odd} : r.scanParities);
  }
  // The scan stops at the first answering setting only when baud or parity was left automatic;
  // with both given, every setting is tried.
  o.stopAtFirstFound = !network && (autoBaud || autoParity);

  // The installation's drives, to flag a listed one that answers as another type.
  CommLayer listComm;
  TDevList listed(listComm, QDir(LstFolder()).filePath(QLatin1String(kDeviceListFileName)));
  listed.setTimeEnable(false);  // a list to look in, no line
  // Only the scanned line's drives: stations repeat from line to line.
  const int line = r.line > 0 ? r.line : kFirstLine;
  // The loop counts down because TakeDevice removes an entry and shifts the later indices.
  for (int i = listed.DeviceCount() - 1; i >= 0; --i)
    if (listed.Device(i)->line() != line) listed.TakeDevice(listed.Device(i));

  // The parameter database names each type's version and rating registers;
  // without it, types are told by their polling reads alone.
  MessageList dbMessages;
  ParamDatabase database(LstFolder() + QStringLiteral("InverterD.jpg"), dbMessages);
  const std::vector<TypeProfile> profiles = TypeProfiles(settings, types, &database);
  BusScan scan(cli.comm(), cli.link(), cli.engine(), profiles);
  int lastSetting = -1, lastRepeat = 0;
  scan.onProgress = [&](const ScanProgress& p) {
    // Progress is printed once for each setting and repeat pair; lastSetting starts at -1, so the
    // first report always prints.
    if (p.settingIndex == lastSetting && p.repeat == lastRepeat) return;
    lastSetting = p.settingIndex;
    lastRepeat = p.repeat;
    err << "scan: " << (network ? r.serial.portName : ScanSettingText(p.setting));
    if (!network) err << " (" << p.settingIndex + 1 << " of " << p.settingCount << ")";
    err << ", stations " << o.from << ".." << o.to;
    if (p.repeat > 0) err << ", again after late answers, waiting " << p.turnaroundMs << " ms for each";
    err << Qt::endl;
  };
  scan.onFound = [&](const FoundStation& f) {
    // Each found station prints one line of four columns. A network port prints "- -" for baud and
    // parity, and an unknown station's answered text has commas in place of spaces, so that spaces
    // still separate the columns.
    out << f.station << ' ';
    if (network)
      out << "- -";
    else
      out << f.setting.baud << ' ' << ParityWord(f.setting.parity);
    out << ' ' << (f.known() ? f.typeName : QStringLiteral("unknown"));
    if (!f.known()) out << ' ' << f.answeredText().replace(QLatin1Char(' '), QLatin1Char(','));
    out << Qt::endl;
    err << "scan: station " << f.station << " answered in " << f.responseMs << " ms";
    if (!f.identificationText().isEmpty()) err << "; " << f.identificationText();
    if (!f.known() && !f.doubtText(true).isEmpty()) err << "; " << f.doubtText(true);
    const QString other = ListedAsOther(f, listed, profiles);
    if (!other.isEmpty()) err << "; the device list has it as " << other;
    err << Qt::endl;
  };
  QEventLoop loop;
  ScanEnd end = ScanEnd::Finished;
  QString error;
  scan.onFinished = [&](ScanEnd e, const QString& why) {
    end = e;
    error = why;
    loop.quit();
  };
  QString why;
  // If start fails, the loop is never entered.
  if (!scan.start(o, &why)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  loop.exec();
  const auto& found = scan.found();
  const QString late = ScanLateText(scan.late(), true, true);
  if (!late.isEmpty()) err << "scan: " << late << Qt::endl;
  // A failed port gives exit 1 even if stations were found, and --add is not done.
  if (end == ScanEnd::PortFailed) {
    err << "kelvara-cli: " << error << "; the scan did not finish" << Qt::endl;
    return kExitCommFailure;
  }
  err << "scan: " << found.size() << (found.size() == 1 ? " station" : " stations") << " found" << Qt::endl;
  if (const int untried = scan.settingsNotTried(); untried > 0)
    err << "scan: the search ended at the first setting that answered; " << untried
        << (untried == 1 ? " setting was" : " settings were") << " not tried (--baud all --parity all tries every one)"
        << Qt::endl;
  // Stations heard only late leave the result incomplete.
  if (found.empty() || !scan.late().unheard.empty()) return kExitCommFailure;
  // The scanned line goes with the drives, so that they are added on that line.
  if (r.add) return addToDeviceList(found, line, settings, types, err);
  return kExitOk;
}

}  // namespace kelvara::cli
