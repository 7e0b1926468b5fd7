#include "app/AppSession.h"

#include <QFileInfo>
#include <QTime>
#include <utility>

#include "app/DeviceManagement.h"
#include "app/LineEdits.h"
#include "app/ProgramFolder.h"
#include "device/DeviceClass.h"
#include "kelvara/Version.h"
#include "link/HexText.h"
#include "link/NetAddress.h"
#include "link/Texts.h"

namespace kelvara {

const char* const AppSession::kVersionSuffix = " -V" KELVARA_VERSION;

namespace {

std::vector<std::unique_ptr<SessionLine>> FirstLine() {
  std::vector<std::unique_ptr<SessionLine>> lines;
  lines.push_back(std::make_unique<SessionLine>());
  return lines;
}

}  // namespace

AppSession::AppSession(QString programFolder)
    : lines(FirstLine()),
      comm(lines.front()->comm),
      devices(lines.front()->devices),
      requests(lines.front()->requests),
      database(programFolder + QStringLiteral("Lst/InverterD.jpg"), comm.messages),
      frameNames(lines.front()->frameNames),
      FProgramFolder(std::move(programFolder)) {
  UseDatabaseFaultNames(comm, database);
}

// Closing is an explicit step (destroyDeviceList and the others) so that a
// file that cannot be written is still told; going away writes nothing.
AppSession::~AppSession() {
  for (auto& l : lines) {
    l->comm.faultNames = nullptr;
    l->keeper.reset();
    l->requests.reset();
    l->devices.reset();
    l->frameNames.reset();
  }
}

SessionLine* AppSession::line(int number) const {
  for (const auto& l : lines)
    if (l->number() == number) return l.get();
  return nullptr;
}

SessionLine& AppSession::lineOf(const TDeviceClass& device) const {
  // A drive is kept in the list of the line it names (moveToLine).
  SessionLine* l = line(device.line());
  return l ? *l : *lines.front();
}

bool AppSession::anyLinePaused() const {
  return std::any_of(lines.begin(), lines.end(),
                     [](const auto& l) { return l->present && l->devices && !l->devices->TimeEnable(); });
}

CommandResult AppSession::stopDrive(TDeviceClass& device, bool coast) {
  SessionLine& l = lineOf(device);
  if (!l.present || !l.devices) return {};
  if (!l.devices->TimeEnable()) {
    // A manual test in the serial monitor holds the line: a stop wins.
    l.devices->setTimeEnable(true);
    if (pauseEndedForStop) pauseEndedForStop(l);
  }
  return coast ? device.StopFree() : device.Stop();
}

AppSession::StopAllResult AppSession::stopAll() {
  StopAllResult r;
  for (const auto& l : lines) {
    if (!l->devices) continue;
    for (int i = 0; i < l->devices->DeviceCount(); ++i) {
      TDeviceClass* d = l->devices->Device(i);
      if (stopDrive(*d).queued())
        ++r.stopped;
      else
        r.notSent.push_back(d);
    }
  }
  return r;
}

std::vector<TDeviceClass*> AppSession::allDevices() const {
  std::vector<TDeviceClass*> out;
  for (const auto& l : lines)
    if (l->devices)
      for (int i = 0; i < l->devices->DeviceCount(); ++i) out.push_back(l->devices->Device(i));
  return out;
}

TDeviceClass* AppSession::deviceAt(int number, int station) const {
  const SessionLine* l = line(number);
  return l && l->devices && station >= 0 ? l->devices->GetDeviceInd(station) : nullptr;
}

LineCountsText LineCounts(const AppSession& session, bool english) {
  LineCountsText t;
  int64_t send = 0, good = 0, timeout = 0;
  QStringList rows;
  for (const auto& l : session.lines) {
    if (!l->present) continue;
    const LinkCounters& c = l->comm.counters();
    send += c.send;
    good += c.goodFrame;
    timeout += c.timeout;
    rows << (english ? QStringLiteral("Line %1: sent %2, answers %3, timeouts %4")
                     : QStringLiteral("线路 %1：发送 %2，正确接收 %3，超时 %4"))
                .arg(l->number())
                .arg(c.send)
                .arg(c.goodFrame)
                .arg(c.timeout);
  }
  t.send = QString::number(send);
  t.good = QString::number(good);
  t.timeout = QString::number(timeout);
  if (rows.size() > 1) t.perLine = rows.join(QLatin1Char('\n'));
  return t;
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

void AppSession::prepareJournal() {
  journalRecorder.setEnglish(settings.English);
  journalRecorder.setDefinitions([this](const QString& type) { return JournalDefinitions(database, type); });
  journal.onFailure = [this](const QString& why) { journalProblem(why); };
  journal.onHeld = [this](int waiting, const QString& why) { journalHeld(waiting, why); };
  journal.onFull = [this](int) {
    if (FFullTold) return;
    FFullTold = true;
    comm.messages.AddMessage(
        ZhEn(settings.English, "修改记录已满：最早的记录被删除以腾出空间（设置 [Journal] MaxEntries）",
             "The journal is full: its oldest entries are removed to make room ([Journal] MaxEntries)"),
        MessageSource::Journal, 0, kShowPermanent);
  };
}

bool AppSession::openJournal() {
  prepareJournal();
  QString why;
  if (journal.open(JournalPath(FProgramFolder), journalLimits(), &why, settings.English)) return true;
  journalProblem(why);
  return false;
}

void AppSession::openJournalInBackground() {
  prepareJournal();
  journal.openInBackground(JournalPath(FProgramFolder), journalLimits(), settings.English);
}

JournalLimits AppSession::journalLimits() {
  JournalLimits limits = ReadJournalLimits(settingsFile());
  // Entries wait in memory while another program holds the file: a short
  // wait for it is enough, and keeps a write from being held back long.
  limits.busyTimeoutMs = kJournalBusyMs;
  return limits;
}

void AppSession::journalProblem(const QString& text) {
  if (FJournalTold) return;
  FJournalTold = true;
  comm.messages.AddMessage(text + ZhEn(settings.English, "；修改不再记录", "; changes are not recorded"),
                           MessageSource::Journal, 0, kShowPermanent);
}

void AppSession::journalHeld(int waiting, const QString& why) {
  // The banner says what is so now: the last words of a wait withdrawn.
  for (int i = 0; i < comm.messages.Count(); ++i)
    if (TMess* m = comm.messages.GetMessage(i); m && m->sName == MessageSource::Journal && m->sInfo == FHeldText)
      m->ISShow = false;
  FHeldText = waiting > 0
                  ? (settings.English
                         ? QStringLiteral("The journal is held by another program (%1): %2 changes wait in memory and "
                                          "are written when it is free")
                               .arg(why)
                               .arg(waiting)
                         : QStringLiteral("修改记录被其他程序占用（%1）：%2 条修改暂存在内存中，空闲后写入")
                               .arg(why)
                               .arg(waiting))
                  : ZhEn(settings.English, "修改记录已空闲：等待的修改都已写入",
                         "The journal is free again: every waiting change is written");
  comm.messages.AddMessage(FHeldText, MessageSource::Journal, 0, waiting > 0 ? kShowPermanent : kShowLine);
}

bool AppSession::journalLeaving(SessionLine& line, const SentRequest& r) {
  std::optional<SessionLine::JournalOpen>& FLeaving = line.leaving;
  std::optional<SessionLine::JournalOpen>& FOnLine = line.onLine;
  // The request engine's requesters journal their own writes.
  if (!journal.isOpen() || r.ticket != 0) return true;
  const std::optional<EndedWrite> w = LeavingWriteOf(r);
  if (!w) return true;
  const auto same = [&](const std::optional<SessionLine::JournalOpen>& o) {
    return o && o->station == w->station && o->function == w->function && o->reg == w->reg && o->value == w->value;
  };
  if (same(FLeaving)) {
    if (!r.stop && !journal.settled(FLeaving->token)) return false;
    FOnLine = std::exchange(FLeaving, std::nullopt);
    return true;
  }
  // Another write comes first: the one held back never left.
  if (FLeaving) journal.cancel(FLeaving->token);
  const TDeviceClass* drive = line.devices ? line.devices->GetDeviceInd(w->station) : nullptr;
  const QString origin = writeOrigin ? writeOrigin() : QString();
  JournalEntry e = journalRecorder.entry(*w, drive, JournalSource::Window, origin);
  e.port = line.comm.serialSettings.portName;
  FLeaving = SessionLine::JournalOpen{journal.begin(std::move(e)), w->station, w->function, w->reg, w->value, origin};
  // A stop never waits for the disk: its entry follows it there.
  if (r.stop) {
    FOnLine = std::exchange(FLeaving, std::nullopt);
    return true;
  }
  return false;
}

void AppSession::recordWrite(SessionLine& line, const RequestEnd& end) {
  std::optional<SessionLine::JournalOpen>& FLeaving = line.leaving;
  std::optional<SessionLine::JournalOpen>& FOnLine = line.onLine;
  // The request engine's requesters journal their own writes, with the
  // outcome of all their tries.
  if (!journal.isOpen() || end.request.ticket != 0) return;
  const std::optional<EndedWrite> w = EndedWriteOf(end, settings.English);
  const auto same = [&](const std::optional<SessionLine::JournalOpen>& o) {
    const SentRequest& r = end.request;
    return o && o->station == r.station && o->function == r.function && o->reg == r.reg &&
           o->value == (r.function == 0x10 ? r.value32 : r.value);
  };
  if (!w) {
    // A write dropped while the line was down, or taken back for a stop,
    // never left.
    if ((end.end == CommandEnd::LineFailed || end.end == CommandEnd::Withdrawn) && same(FLeaving)) {
      journal.cancel(FLeaving->token);
      FLeaving.reset();
    }
    return;
  }
  const TDeviceClass* drive = line.devices ? line.devices->GetDeviceInd(w->station) : nullptr;
  const bool begun = same(FOnLine);
  const QString origin = begun ? FOnLine->origin : (writeOrigin ? writeOrigin() : QString());
  JournalEntry e = journalRecorder.entry(*w, drive, JournalSource::Window, origin);
  e.port = line.comm.serialSettings.portName;
  if (begun)
    journal.complete(std::exchange(FOnLine, std::nullopt)->token, std::move(e));
  else
    journal.add(std::move(e));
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

IniFile* AppSession::settingsFromDisk(QString* error) {
  FSettingsHeld = false;
  IniFile& ini = settingsFile();
  if (FSettingsUnread.isEmpty()) return &ini;
  if (error)
    *error = FSettingsUnread + ZhEn(settings.English, "；修改没有写入，文件保持原样",
                                    "; changes not written, the file is kept as it was");
  return nullptr;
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
  // Drives of imported types are made with their family's rules. The
  // database is first opened here, not when the session is made: the
  // window is built meanwhile.
  database.UseTypeFamilies();
  types = ReadDeviceTypes(settingsFile(), comm);
}

void AppSession::createDeviceList() {
  for (auto& l : lines) {
    l->keeper.reset();
    l->requests.reset();
  }
  lines.resize(1);
  SessionLine& first = *lines.front();
  first.settings = LineSettings{};
  first.settings.Name = settingsFile().readString(QStringLiteral("Device"), QStringLiteral("Name"), QString());
  devices = std::make_unique<TDevList>(comm, lstPath(QLatin1String(kDeviceListFileName)), settings.English);
  wireLine(first);
  createFurtherLines();
}

void AppSession::wireLine(SessionLine& line) {
  line.frameNames = std::make_unique<DatabaseNames>(*line.devices, database);
  line.devices->setFrameNames(line.frameNames.get());
  line.requests = std::make_unique<RequestEngine>(*line.devices);
  line.devices->OnWriteLeaving = [this, &line](const SentRequest& r) { return journalLeaving(line, r); };
  // The drives' faults reach the banner and the fault log as the link
  // decides them, whether a panel shows the drive or not.
  TDevList::AnswerWatch state;
  state.stateChanged = [this, &line](const TDeviceClass& d, const DriveStateChange& c) {
    if ((c.flags & kFaultChanged) || c.faultNewlyKnown) liveFaults.report(d, settings.English);
    if (driveStateChanged) driveStateChanged(line, d, c);
  };
  state.stopChanged = [this, &line](uint8_t station, StopPhase phase) {
    if (stopChanged) stopChanged(line, station, phase);
  };
  line.devices->WatchAnswers(std::move(state));
  line.devices->OnCommandEnd = [this, &line](const RequestEnd& end) {
    // Every write's end, whoever queued it, goes into the journal here.
    recordWrite(line, end);
    if (commandEnded) commandEnded(line, end);
    return line.requests->take(end);
  };
}

SessionLine& AppSession::addLine(const LineSettings& lineSettings, bool present) {
  auto made = std::make_unique<SessionLine>();
  SessionLine& line = *made;
  line.settings = lineSettings;
  line.present = present;
  line.comm.messages.forwardTo(&comm.messages, lineSettings.number, LineLead(lineSettings.number, settings.English));
  line.comm.FunPrefix = comm.FunPrefix;
  UseDatabaseFaultNames(line.comm, database);
  line.devices = std::make_unique<TDevList>(line.comm, QString(), settings.English);
  // A line the settings lack has no port to poll.
  if (!present) line.devices->setTimeEnable(false);
  wireLine(line);
  lines.push_back(std::move(made));
  return line;
}

TDeviceClass* AppSession::moveToLine(TDeviceClass* device, int number) {
  return moveDrive(device, number, true);
}

TDeviceClass* AppSession::moveDrive(TDeviceClass* device, int number, bool withPolling) {
  // The list that holds it now: at start a drive names the line it is
  // still to be sorted into.
  const auto holds = [device](const std::unique_ptr<SessionLine>& l) {
    for (int i = 0; i < l->devices->DeviceCount(); ++i)
      if (l->devices->Device(i) == device) return true;
    return false;
  };
  const auto held = std::find_if(lines.begin(), lines.end(), holds);
  if (held == lines.end()) return device;
  SessionLine& from = **held;
  SessionLine* to = line(number);
  if (!to) {
    LineSettings missing;
    missing.number = number;
    to = &addLine(missing, false);
    tellFellows();
  }
  if (to == &from) {
    device->setLine(number);
    return device;
  }
  std::unique_ptr<TDeviceClass> old = from.devices->TakeDevice(device);
  if (!old) return device;
  // A drive speaks through its line's link, fixed when it is made.
  auto moved = std::make_unique<TDeviceClass>(to->comm, old->DevName(),
                                              BytesToHex(old->data().data(), TDeviceClass::kRecordSize));
  moved->setLine(number);
  moved->setDID(old->DID());
  moved->setsType(old->sType());
  // Its polling moves with it (the sorting at start polls nothing yet).
  if (withPolling) {
    StopPolling(from.comm, old->DevID());
    if (to->present) StartPolling(settingsFile(), to->comm, *moved);
  }
  from.devices->setSaveData(true);
  to->devices->setSaveData(true);
  return to->devices->AddDevice(std::move(moved));
}

std::vector<LineSettings> AppSession::lineSettings() const {
  std::vector<LineSettings> out;
  for (const auto& l : lines) {
    if (!l->present) continue;
    LineSettings s = l->settings;
    if (l.get() == lines.front().get()) static_cast<LinePortSettings&>(s) = settings;
    out.push_back(s);
  }
  return out;
}

bool AppSession::applyLines(const std::vector<LineSettings>& after, std::vector<SessionLine*>* changed,
                            QString* error) {
  const std::vector<LineSettings> before = lineSettings();
  // The file as it is on the disk now, the keys others changed kept.
  FSettingsHeld = false;
  IniFile& ini = settingsFile();
  QString why;
  if (!ApplyLineEdits(ini, before, after, &why, settings.English) || !saveSettings(ini, &why)) {
    FSettingsHeld = false;
    if (error) *error = why;
    return false;
  }
  const auto findIn = [](const std::vector<LineSettings>& list, int number) -> const LineSettings* {
    for (const LineSettings& l : list)
      if (l.number == number) return &l;
    return nullptr;
  };
  for (const LineSettings& now : after) {
    const LineSettings* was = findIn(before, now.number);
    SessionLine* line = this->line(now.number);
    if (now.number == kFirstLine) {
      // Line 1's port is the window's settings ([Device]), written above.
      static_cast<LinePortSettings&>(settings) = now;
      line->settings.Name = now.Name;
      if (!was || static_cast<const LinePortSettings&>(*was) != static_cast<const LinePortSettings&>(now))
        if (changed) changed->push_back(line);
      continue;
    }
    if (!line) {
      line = &addLine(now, true);
      if (changed) changed->push_back(line);
      continue;
    }
    const bool portChanged = !line->present || !was ||
                             static_cast<const LinePortSettings&>(*was) != static_cast<const LinePortSettings&>(now);
    line->settings = now;
    if (!line->present) {
      // Drives waiting for this number are polled from now on.
      line->present = true;
      line->devices->setTimeEnable(true);
      for (int i = 0; i < line->devices->DeviceCount(); ++i) StartPolling(ini, line->comm, *line->devices->Device(i));
    }
    if (portChanged && changed) changed->push_back(line);
  }
  for (const LineSettings& old : before) {
    if (findIn(after, old.number)) continue;
    SessionLine* line = this->line(old.number);
    if (!line) continue;
    if (line->devices->DeviceCount() == 0) {
      line->keeper.reset();
      std::erase_if(lines, [line](const std::unique_ptr<SessionLine>& l) { return l.get() == line; });
      continue;
    }
    // Its drives stay, greyed and unpolled, until the number comes back.
    line->present = false;
    line->keeper.reset();
    line->devices->setTimeEnable(false);
    if (line->comm.port()) line->comm.port()->close();
  }
  tellFellows();
  applySerialSettings();
  return true;
}

bool AppSession::saveLine(const LineSettings& line, QString* error) {
  // The file as it is on the disk now, the keys others changed kept.
  FSettingsHeld = false;
  IniFile& ini = settingsFile();
  QString why;
  if (!WriteLine(ini, line, &why, settings.English) || !saveSettings(ini, &why)) {
    FSettingsHeld = false;  // what was written in memory is not kept
    if (error) *error = why;
    return false;
  }
  return true;
}

void AppSession::createFurtherLines() {
  QStringList problems;
  const std::vector<LineSettings> known = ReadLines(settingsFile(), settings.English, &problems);
  for (const QString& p : problems) comm.messages.AddMessage(p, MessageSource::Settings, 0, kShowPermanent);
  for (const LineSettings& l : known)
    if (l.number != kFirstLine) addLine(l, true);
  // Drives of further lines go to their line's list; those of a line the
  // settings lack are said, and kept apart, greyed and never polled.
  std::vector<DeviceListEntry> entries;
  std::vector<TDeviceClass*> drives;
  for (int i = 0; i < devices->DeviceCount(); ++i) {
    TDeviceClass* d = devices->Device(i);
    if (d->line() == kFirstLine) continue;
    drives.push_back(d);
    entries.push_back({d->DevName(), BytesToHex(d->data().data(), TDeviceClass::kRecordSize), d->line()});
  }
  const EntryLineCheck check = CheckEntryLines(entries, known, settings.English);
  for (const QString& m : check.messages) comm.messages.AddMessage(m, MessageSource::DeviceListRead, 0, kShowPermanent);
  for (TDeviceClass* d : drives) moveDrive(d, d->line(), false);
  // Sorting the drives into their lines changes nothing in the file.
  for (auto& l : lines) l->devices->setSaveData(false);
  tellFellows();
  splitDeviceList();
}

void AppSession::splitDeviceList() {
  // A list that still keeps further lines' drives in the first file is
  // written at once in a file per line: an older Kelvara opening the folder
  // meanwhile would take them for line 1's and save them there for good.
  const QString file = lstPath(QLatin1String(kDeviceListFileName));
  std::vector<DeviceListEntry> entries;
  bool linesInFirstFile = false;
  if (!devices->deviceFileReadWhole() ||
      !ReadDeviceList(file, entries, nullptr, settings.English, nullptr, &linesInFirstFile) || !linesInFirstFile)
    return;
  devices->setSaveData(true);
  QString why;
  // A failure keeps the file as it was, is in the messages (SaveDevToJSON)
  // and is tried again at close.
  if (!devices->saveDeviceFile(&why)) return;
  QStringList moved;
  for (const auto& lineFile : DeviceListLineFiles(file)) moved << QFileInfo(lineFile.second).fileName();
  comm.messages.AddMessage(ZhEn(settings.English, "设备列表已按线路分开保存：其他线路的设备现在在 %1 中",
                                "the device list is now kept line by line: the drives of further lines are in %1")
                               .arg(moved.join(QStringLiteral(", "))),
                           MessageSource::DeviceListWrite, 0, kShowPassing);
}

void AppSession::tellFellows() {
  std::vector<TDevList*> fellows;
  for (size_t i = 1; i < lines.size(); ++i) fellows.push_back(lines[i]->devices.get());
  devices->setFellowLists(fellows);
}

void AppSession::applyDeviceTypes() {
  if (!types.exists() || !devices) return;
  for (auto& l : lines) {
    for (int i = 0; i < l->devices->DeviceCount(); ++i) {
      TDeviceClass* d = l->devices->Device(i);
      const int index = d->typeIndex();
      if (index >= types.typeNames.size()) continue;
      d->setsType(types.typeNames[index]);
      if (l->present) StartPolling(settingsFile(), l->comm, *d);
    }
  }
}

void AppSession::applySerialSettings() {
  for (auto& l : lines) {
    LinePortSettings port = l->settings;
    if (l.get() == lines.front().get()) port = settings;  // line 1 is [Device], changed in the window
    l->comm.serialSettings.portName = port.COM;
    l->comm.serialSettings.baudRate = port.BandRate;
    l->comm.serialSettings.parity = ParityFromText(port.Parity);
    l->comm.serialSettings.stopBits = StopBitsFromText(port.StopBits);
    l->comm.serialSettings.readIntervalMs = port.OutTimeMs;
    if (l->devices) {
      l->devices->setSendMs(static_cast<uint16_t>(std::clamp(port.TimeMs, 0, 65535)));
      l->devices->setFaseSend(port.FaseSend);
    }
  }
}

void AppSession::queueStartupRead() {
  for (auto& l : lines)
    if (l->present) queueStartupRead(*l);
}

void AppSession::queueStartupRead(SessionLine& line) {
  constexpr uint8_t kStation = 1;
  constexpr uint16_t kRegister = 1;
  CommLayer& comm = line.comm;
  if (!line.requests || !comm.QueueCommand(kStation, 0x03, kRegister, 1, 0)) return;
  // lineCheck() tells line 1's; a further line's silence is said in its words.
  const bool first = &line == lines.front().get();
  if (first) FLineCheck = LineCheck::Waiting;
  line.requests->watch(kStation, 0x03, kRegister, [this, &comm, first](const RequestEnd& e) {
    // A drive without register 1 refuses it, as it should: that is an
    // answer, and no problem of the line.
    if (e.end == CommandEnd::Answered || e.end == CommandEnd::Refused) {
      if (first) FLineCheck = LineCheck::Answered;
      return true;
    }
    if (first) FLineCheck = LineCheck::Silent;
    const QString port = comm.serialSettings.portName;
    // A network line has no baud rate and no wiring of ours to check.
    const QString text =
        IsNetPortName(port)
            ? ZhEn(settings.English,
                   "启动时没有变频器应答（%2 上的站号 %1）：请检查地址、设备或网关是否开着、网络是否通和站号",
                   "No drive answered at start (station %1 on %2): check the address, that the device or gateway is "
                   "on and the network reaches it, and the station")
                  .arg(kStation)
                  .arg(port)
            : ZhEn(settings.English,
                   "启动时没有变频器应答（%2 上的站号 %1，波特率 %3）：请检查串口、接线、站号和波特率",
                   "No drive answered at start (station %1 on %2, %3 baud): check the port, the wiring, the station "
                   "and the baud rate")
                  .arg(kStation)
                  .arg(port)
                  .arg(comm.serialSettings.baudRate);
    comm.messages.AddMessage(text, MessageSource::StartupCheck, 0, kShowLine);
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
  for (auto& l : lines) {
    if (!l->devices) continue;
    for (int i = 0; i < l->devices->DeviceCount(); ++i) {
      TDeviceClass* d = l->devices->Device(i);
      if (d->setTreeExpanded(expanded(*d))) l->devices->setSaveData(true);
    }
  }
}

QString AppSession::destroyDeviceList() {
  if (!devices) return {};
  QString why;
  // Line 1's list writes every line's drives, a file per line.
  if (!devices->saveDeviceFile(&why)) FCloseFailures << why;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    (*it)->keeper.reset();
    (*it)->requests.reset();
    (*it)->devices.reset();
    (*it)->frameNames.reset();
  }
  lines.resize(1);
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
