#include "cli/ScanCommand.h"

#include <QDir>
#include <QEventLoop>

#include "app/BusScan.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/ProgramFolder.h"
#include "cli/CliLink.h"
#include "cli/CliRunner.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"

namespace kelvara::cli {

namespace {

// The found drives into the installation's device list file, written whole
// or not at all; a file that was not read whole is left as it is.
int addToDeviceList(const std::vector<FoundStation>& found, const IniFile& settings, const DeviceTypeList& types,
                    QTextStream& err) {
  const QString file = QDir(LstFolder()).filePath(QLatin1String(kDeviceListFileName));
  CommLayer comm;
  TDevList devices(comm, file);
  if (!devices.deviceFileReadWhole()) {
    err << "kelvara-cli: " << file << " was not read whole; nothing added" << Qt::endl;
    return kExitCommFailure;
  }
  std::vector<FoundStation> known;
  for (const FoundStation& f : found) {
    if (f.known())
      known.push_back(f);
    else
      err << "kelvara-cli: station " << f.station << " is of no known type: not added" << Qt::endl;
  }
  const AddOutcome added = AddFoundDrives(known, devices, comm, settings, types, false);
  for (int station : added.skipped)
    err << "kelvara-cli: station " << station << " is already in the device list" << Qt::endl;
  for (const QString& e : added.errors) err << "kelvara-cli: " << e << Qt::endl;
  if (added.added.empty()) return added.errors.isEmpty() ? kExitOk : kExitCommFailure;
  QString error;
  if (!devices.SaveDevToJSON(file, &error)) {
    err << "kelvara-cli: " << error << "; nothing added" << Qt::endl;
    return kExitCommFailure;
  }
  for (const TDeviceClass* d : added.added)
    err << "kelvara-cli: added " << d->DevName() << " (station " << d->DevID() << ")" << Qt::endl;
  return added.errors.isEmpty() ? kExitOk : kExitCommFailure;
}

}  // namespace

int RunScanCommand(const CliRequest& r, CliLink& cli, QTextStream& out, QTextStream& err) {
  IniFile settings(LstFolder() + QStringLiteral("SysSet.dll"));
  QString iniError;
  if (!settings.load(&iniError))
    err << "kelvara-cli: " << iniError << "; found stations are listed as unknown" << Qt::endl;
  const DeviceTypeList types = ReadDeviceTypes(settings, cli.comm());

  ScanOptions o;
  o.from = r.from;
  o.to = r.to;
  o.turnaroundMs = r.turnaroundMs;
  const bool autoBaud = r.scanBauds.empty(), autoParity = r.scanParities.empty();
  o.settings = ScanOrder(autoBaud ? ScanBaudRates() : r.scanBauds,
                         autoParity ? std::vector<Parity>{Parity::None, Parity::Even, Parity::Odd} : r.scanParities);
  o.stopAtFirstFound = autoBaud || autoParity;

  BusScan scan(cli.comm(), cli.link(), cli.engine(), TypeProfiles(settings, types));
  int lastSetting = -1;
  scan.onProgress = [&](const ScanProgress& p) {
    if (p.settingIndex == lastSetting) return;
    lastSetting = p.settingIndex;
    err << "scan: " << ScanSettingText(p.setting) << " (" << p.settingIndex + 1 << " of " << p.settingCount
        << "), stations " << o.from << ".." << o.to << Qt::endl;
  };
  scan.onFound = [&](const FoundStation& f) {
    out << f.station << ' ' << f.setting.baud << ' ' << ParityWord(f.setting.parity) << ' '
        << (f.known() ? f.typeName : QStringLiteral("unknown"));
    if (!f.known()) out << ' ' << f.answeredText().replace(QLatin1Char(' '), QLatin1Char(','));
    out << Qt::endl;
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
  if (!scan.start(o, &why)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  loop.exec();
  const auto& found = scan.found();
  if (end == ScanEnd::PortFailed) {
    err << "kelvara-cli: " << error << "; the scan did not finish" << Qt::endl;
    return kExitCommFailure;
  }
  err << "scan: " << found.size() << (found.size() == 1 ? " station" : " stations") << " found" << Qt::endl;
  if (found.empty()) return kExitCommFailure;
  if (r.add) return addToDeviceList(found, settings, types, err);
  return kExitOk;
}

}  // namespace kelvara::cli
