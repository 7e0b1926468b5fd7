#include "app/AppSession.h"

#include <QTime>

#include "app/DeviceManagement.h"
#include "app/ProgramFolder.h"
#include "device/DeviceClass.h"
#include "kelvara/Version.h"
#include "link/Texts.h"

namespace kelvara {

const char* const AppSession::kVersionSuffix = " -V" KELVARA_VERSION;

AppSession::AppSession(QString programFolder)
    : database(programFolder + QStringLiteral("Lst/InverterD.jpg"), comm.messages),
      FProgramFolder(std::move(programFolder)) {
  UseDatabaseFaultNames(comm, database);
}

// Closing is an explicit step (destroyDeviceList and the others) so that a
// file that cannot be written is still told; going away writes nothing.
AppSession::~AppSession() {
  comm.faultNames = nullptr;
  requests.reset();
  devices.reset();
  frameNames.reset();
}

JournalLimits ReadJournalLimits(const IniFile& ini) {
  JournalLimits limits;
  const int keep = ini.readInt(QStringLiteral("Journal"), QStringLiteral("KeepDays"), limits.keepDays);
  const int most = ini.readInt(QStringLiteral("Journal"), QStringLiteral("MaxEntries"), limits.maxEntries);
  if (keep > 0) limits.keepDays = keep;
  if (most > 0) limits.maxEntries = most;
  return limits;
}

std::vector<ParamName> JournalDefinitions(ParamDatabase& database, const QString& type) {
  std::vector<ParamName> out;
  for (const ParamRow& r : database.SearchParams(type))
    out.push_back({static_cast<uint16_t>(r.ID), r.FunctNo, r.Name, r.Unit, static_cast<uint16_t>(r.DotPosition)});
  return out;
}

bool AppSession::openJournal() {
  journalRecorder.setEnglish(settings.English);
  journalRecorder.setDefinitions([this](const QString& type) { return JournalDefinitions(database, type); });
  journal.onFailure = [this](const QString& why) { journalProblem(why); };
  journal.onFull = [this](int) {
    if (FFullTold) return;
    FFullTold = true;
    comm.messages.AddMessage(
        ZhEn(settings.English, "修改记录已满：最早的记录被删除以腾出空间（设置 [Journal] MaxEntries）",
             "The journal is full: its oldest entries are removed to make room ([Journal] MaxEntries)"),
        MessageSource::Journal, 0, kShowPermanent);
  };
  QString why;
  if (journal.open(JournalPath(FProgramFolder), ReadJournalLimits(settingsFile()), &why, settings.English)) return true;
  journalProblem(why);
  return false;
}

void AppSession::journalProblem(const QString& text) {
  if (FJournalTold) return;
  FJournalTold = true;
  comm.messages.AddMessage(text + ZhEn(settings.English, "；修改不再记录", "; changes are not recorded"),
                           MessageSource::Journal, 0, kShowPermanent);
}

void AppSession::recordWrite(const RequestEnd& end) {
  // The request engine's requesters journal their own writes, with the
  // outcome of all their tries.
  if (!journal.isOpen() || end.request.ticket != 0) return;
  const std::optional<EndedWrite> w = EndedWriteOf(end, settings.English);
  if (!w) return;
  const TDeviceClass* drive = devices ? devices->GetDeviceInd(w->station) : nullptr;
  journal.add(journalRecorder.entry(*w, drive, JournalSource::Window, writeOrigin ? writeOrigin() : QString()));
}

IniFile& AppSession::settingsFile() {
  if (!FSettingsHeld) {
    FSettings.setFileName(lstPath(QStringLiteral("SysSet.dll")));
    FSettingsUnread.clear();
    if (!FSettings.load(&FSettingsUnread, settings.English))
      comm.messages.AddMessage(FSettingsUnread, MessageSource::Settings, 0, kShowPermanent);
    FSettingsHeld = true;
    closeCountdown = kCloseCountdown;
  }
  return FSettings;
}

void AppSession::openSettings() {
  closeCountdown = kCloseCountdown;
  settingsFile();
}

void AppSession::readStartupValues() {
  ReadStartupSettings(settingsFile(), settings);
  titleText = settings.English ? settings.CompanyE : settings.Company;
  caption = titleText + QLatin1String(kVersionSuffix);
  comm.FunPrefix = settings.FunPrefix;
}

void AppSession::readDeviceTypes() {
  types = ReadDeviceTypes(settingsFile(), comm);
}

void AppSession::createDeviceList() {
  requests.reset();
  devices = std::make_unique<TDevList>(comm, lstPath(QLatin1String(kDeviceListFileName)), settings.English);
  frameNames = std::make_unique<DatabaseNames>(*devices, database);
  devices->setFrameNames(frameNames.get());
  requests = std::make_unique<RequestEngine>(*devices);
  devices->OnCommandEnd = [this](const RequestEnd& end) {
    // Every write's end, whoever queued it, goes into the journal here.
    recordWrite(end);
    if (commandEnded) commandEnded(end);
    return requests->take(end);
  };
}

void AppSession::applyDeviceTypes() {
  if (!types.exists() || !devices) return;
  for (int i = 0; i < devices->DeviceCount(); ++i) {
    TDeviceClass* d = devices->Device(i);
    const int index = d->typeIndex();
    if (index >= types.typeNames.size()) continue;
    d->setsType(types.typeNames[index]);
    StartPolling(settingsFile(), comm, *d);
  }
}

void AppSession::applySerialSettings() {
  comm.serialSettings.portName = settings.COM;
  comm.serialSettings.baudRate = settings.BandRate;
  comm.serialSettings.parity = ParityFromText(settings.Parity);
  comm.serialSettings.stopBits = StopBitsFromText(settings.StopBits);
  comm.serialSettings.readIntervalMs = settings.OutTimeMs;
  if (devices) {
    devices->setSendMs(static_cast<uint16_t>(std::clamp(settings.TimeMs, 0, 65535)));
    devices->setFaseSend(settings.FaseSend);
  }
}

void AppSession::queueStartupRead() {
  constexpr uint8_t kStation = 1;
  constexpr uint16_t kRegister = 1;
  if (!requests || !comm.QueueCommand(kStation, 0x03, kRegister, 1, 0)) return;
  FLineCheck = LineCheck::Waiting;
  requests->watch(kStation, 0x03, kRegister, [this](const RequestEnd& e) {
    // A drive without register 1 refuses it, as it should: that is an
    // answer, and no problem of the line.
    if (e.end == CommandEnd::Answered || e.end == CommandEnd::Refused) {
      FLineCheck = LineCheck::Answered;
      return true;
    }
    FLineCheck = LineCheck::Silent;
    const QString port = comm.serialSettings.portName;
    comm.messages.AddMessage(
        settings.English
            ? QStringLiteral("No drive answered at start (station %1 on %2, %3 baud): check the port, the wiring, "
                             "the station and the baud rate")
                  .arg(kStation)
                  .arg(port)
                  .arg(comm.serialSettings.baudRate)
            : QStringLiteral("启动时没有变频器应答（%2 上的站号 %1，波特率 %3）：请检查串口、接线、站号和波特率")
                  .arg(kStation)
                  .arg(port)
                  .arg(comm.serialSettings.baudRate),
        MessageSource::StartupCheck, 0, kShowLine);
    return false;
  });
}

void AppSession::startLogic() {
  openSettings();
  readStartupValues();
  readDeviceTypes();
  createDeviceList();
  applyDeviceTypes();
  applySerialSettings();
  openJournal();
}

void AppSession::clearBackground() {
  settings.Background.clear();
  IniFile& ini = settingsFile();
  ini.writeString(QStringLiteral("SYS"), QStringLiteral("Background"), QString());
  QString error;
  if (!saveSettings(ini, &error)) comm.messages.AddMessage(error, MessageSource::Settings, 0, kShowPermanent);
}

bool AppSession::saveSettings(const IniFile& ini, QString* error) const {
  // A file we could not read would be replaced by only the keys we wrote.
  if (!FSettingsUnread.isEmpty()) {
    if (error)
      *error = FSettingsUnread + ZhEn(settings.English, "；修改没有写入，文件保持原样",
                                      "; changes not written, the file is kept as it was");
    return false;
  }
  return !ini.modified() || ini.save(error, settings.English);
}

bool AppSession::writeChangedSettings(const SettingsFileHooks& hooks, QString* error) {
  if (SettingsChanged == 0) return true;
  // The keyboard browser switches the code prefix while the program runs;
  // the next start begins with the one in use.
  settings.FunPrefix = comm.FunPrefix;
  // Read the file again so that keys changed by others since start survive.
  FSettingsHeld = false;
  IniFile& ini = settingsFile();
  WriteSettingsGroups(ini, settings, SettingsChanged, hooks);
  QString why;
  const bool ok = saveSettings(ini, &why);
  FSettingsHeld = false;
  if (!ok) {
    comm.messages.AddMessage(why, MessageSource::Settings, 0, kShowPermanent);
    FCloseFailures << why;
    if (error) *error = why;
  }
  return ok;
}

void AppSession::storeTreeExpansion(const std::function<bool(const TDeviceClass&)>& expanded) {
  if (!devices) return;
  for (int i = 0; i < devices->DeviceCount(); ++i) {
    TDeviceClass* d = devices->Device(i);
    if (d->setTreeExpanded(expanded(*d))) devices->setSaveData(true);
  }
}

QString AppSession::destroyDeviceList() {
  if (!devices) return {};
  QString why;
  if (!devices->saveDeviceFile(&why)) FCloseFailures << why;
  requests.reset();
  devices.reset();
  frameNames.reset();
  return why;
}

QString AppSession::tickSecond() {
  if (!FSettingsHeld) return {};
  if (--closeCountdown > 0) return {};
  FSettingsHeld = false;
  closeCountdown = kCloseCountdown;
  return QStringLiteral("SysSet file Close ") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace kelvara
