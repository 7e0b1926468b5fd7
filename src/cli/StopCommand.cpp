#include "cli/StopCommand.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>

#include "app/AppSession.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/LineSettings.h"
#include "app/ProgramFolder.h"
#include "app/SysSettings.h"
#include "cli/CliLink.h"
#include "cli/CliRunner.h"
#include "cli/LinesCommand.h"
#include "cli/StatusCommand.h"
#include "device/DeviceClass.h"
#include "device/DeviceListFile.h"
#include "journal/Journal.h"
#include "journal/JournalRecorder.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/PortFactory.h"
#include "link/Texts.h"

namespace kelvara::cli {

namespace {

struct StopDrive {
  int station = 0;
  QString name;
  QString type;
};

// One line's stops: its port and setting, its drives.
struct StopLine {
  int number = 0;  // 0: a port that is no line of the installation
  CliRequest request;
  std::vector<StopDrive> drives;
};

struct StopPlan {
  std::vector<StopLine> lines;
  QStringList problems;  // drives that cannot be reached, the installation not read whole
  bool complete = true;
  bool english = false;
};

int stationOf(const DeviceListEntry& e) {
  CommLayer comm;
  return TDeviceClass(comm, e.name, e.data).DevID();
}

// stop --all: every line's drives, as status reads them.
bool planAll(const CliRequest& request, const QString& lstFolder, StopPlan& plan, QString* usage) {
  StatusPlan status;
  if (!PlanStatus(request, lstFolder, status, usage)) return false;
  plan.english = status.english;
  plan.problems = status.problems;
  plan.complete = status.complete;
  for (const StatusLine& sl : status.lines) {
    StopLine l;
    l.number = sl.line.number;
    l.request = sl.request;
    for (const StatusDrive& d : sl.drives) l.drives.push_back({stationOf(d.entry), d.entry.name, d.type});
    plan.lines.push_back(std::move(l));
  }
  return true;
}

// stop PORT STATION [TYPE], or --line N STATION: the drive the installation
// lists there gives its name and, where TYPE is not given, its type.
bool planOne(const CliRequest& request, const QString& lstFolder, StopPlan& plan, QString* usage) {
  StopLine l;
  l.request = request;
  const QDir folder(lstFolder);
  IniFile ini(folder.filePath(QStringLiteral("SysSet.dll")));
  SysSettings settings;
  const bool loaded = ini.load();
  if (loaded) ReadStartupSettings(ini, settings);
  plan.english = request.english || settings.English;
  l.request.english = plan.english;
  if (loaded) {
    const std::vector<LineSettings> lines = ReadLines(ini, plan.english);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const LineSettings& s) {
      return request.line != 0 ? s.number == request.line : SamePort(s.COM, request.serial.portName);
    });
    if (line == lines.end() && request.line != 0) {
      if (usage) *usage = QStringLiteral("line %1 is not in the installation (kelvara-cli lines)").arg(request.line);
      return false;
    }
    if (line != lines.end()) {
      l.number = line->number;
      TakeLinePort(l.request, *line);
      std::vector<DeviceListEntry> entries;
      const QString listFile = folder.filePath(QLatin1String(kDeviceListFileName));
      QString why;
      if (QFileInfo::exists(listFile)) ReadDeviceList(listFile, entries, &why, plan.english);
      CommLayer comm;
      const DeviceTypeList types = ReadDeviceTypes(ini, comm);
      for (const DeviceListEntry& e : entries) {
        if (e.line != l.number || stationOf(e) != request.station) continue;
        l.drives.push_back({request.station, e.name, TypeOfEntry(types, comm, e)});
        break;
      }
    }
  }
  if (l.drives.empty()) l.drives.push_back({request.station, QString(), QString()});
  // The type the command names wins: it is the drive the user means.
  if (!request.typeKey.isEmpty()) l.drives.front().type = request.typeKey;
  if (l.drives.front().type.isEmpty()) {
    if (usage)
      *usage = QStringLiteral("station %1 is not listed on %2: give its TYPE (the stop value depends on it)")
                   .arg(request.station)
                   .arg(request.serial.portName);
    return false;
  }
  plan.lines.push_back(std::move(l));
  return true;
}

// Each stop into the journal as it leaves, completed with its outcome: a
// run killed at any moment leaves every stop that reached the line there.
class StopJournal {
 public:
  StopJournal(const StopLine& line, QString programFolder) : L(line), FProgramFolder(std::move(programFolder)) {}

  void leaving(const SentRequest& r) {
    if (!r.stop || !open()) return;
    const std::optional<EndedWrite> w = LeavingWriteOf(r);
    if (!w) return;
    JournalEntry e = entry(*w);
    QString why;
    if (FJournal->add(e, &why))
      FOpen[r.station] = e.id;
    else
      fail(why);
  }
  void ended(const RequestEnd& end) {
    if (!end.request.stop || !FJournal) return;
    const std::optional<EndedWrite> w = EndedWriteOf(end, true);
    const auto open = FOpen.find(end.request.station);
    if (!w || open == FOpen.end()) return;
    JournalEntry e = entry(*w);
    e.id = open->second;
    FOpen.erase(open);
    QString why;
    if (!FJournal->update(e, &why)) fail(why);
  }
  // Why a stop that went out could not be journaled; empty when all were.
  const QString& problem() const { return FProblem; }

 private:
  bool open() {
    if (FTried) return FJournal != nullptr;
    FTried = true;
    IniFile ini(LstFolder() + QStringLiteral("SysSet.dll"));
    ini.load();
    auto journal = std::make_unique<Journal>();
    QString why;
    if (!journal->open(JournalPath(FProgramFolder), Journal::Mode::ReadWrite, ReadJournalLimits(ini), &why)) {
      fail(why);
      return false;
    }
    FJournal = std::move(journal);
    return true;
  }
  JournalEntry entry(const EndedWrite& w) {
    const auto d =
        std::find_if(L.drives.begin(), L.drives.end(), [&](const StopDrive& x) { return x.station == w.station; });
    JournalEntry e =
        FRecorder.entry(w, nullptr, d != L.drives.end() ? d->name : QString(),
                        d != L.drives.end() ? d->type : QString(), JournalSource::Command, QStringLiteral("stop"));
    e.port = L.request.serial.portName;
    return e;
  }
  void fail(const QString& why) {
    if (FProblem.isEmpty()) FProblem = why;
  }

  const StopLine& L;
  const QString FProgramFolder;
  std::unique_ptr<Journal> FJournal;
  bool FTried = false;
  JournalRecorder FRecorder{true};
  std::map<uint8_t, int64_t> FOpen;  // the entry of each stop on its way
  QString FProblem;
};

// Whether the link is done with the drive's stop: echoed, or not echoed
// after its quick tries (the link would go on asking; this command ends).
bool settled(const TDevList& link, uint8_t station) {
  const OwedStop* s = link.owedStop(station);
  if (!s) return true;
  // After the quick tries the link waits before it asks again: nothing is
  // on its way then.
  return s->phase == StopPhase::Confirmed || (s->phase == StopPhase::Unconfirmed && s->tries >= OwedStop::kQuickTries);
}

// One line's stops, on the calling thread: the port opened, every drive's
// stop given at once, and waited for.
std::vector<StopRecord> stopLine(const StopLine& l, const QString& programFolder, QString& journalProblem) {
  const bool en = l.request.english;
  std::vector<StopRecord> records;
  for (const StopDrive& d : l.drives) records.push_back({l.number, d.station, d.name, false, {}});
  const auto all = [&](const QString& why) {
    for (StopRecord& r : records)
      if (!r.echoed && r.said.isEmpty()) r.said = why;
  };
  CommLayer comm(CreateSerialPort(l.request.serial.portName, programFolder));
  QString opened;
  QTextStream openSaid(&opened);
  if (!OpenCliPort(comm, l.request, openSaid)) {
    openSaid.flush();
    all(ZhEn(en, "未停止：", "not stopped: ") + opened.trimmed().remove(QStringLiteral("kelvara-cli: ")));
    return records;
  }
  TDevList link(comm, QString(), en);
  CliLink cli(comm, link, l.request);
  StopJournal journal(l, programFolder);
  link.OnWriteLeaving = [&journal](const SentRequest& r) {
    journal.leaving(r);
    return true;
  };
  const auto engineEnds = link.OnCommandEnd;
  link.OnCommandEnd = [&journal, engineEnds](const RequestEnd& end) {
    journal.ended(end);
    return engineEnds ? engineEnds(end) : false;
  };
  std::vector<TDeviceClass*> drives;
  for (const StopDrive& d : l.drives) {
    auto device = std::make_unique<TDeviceClass>(comm, d.name, QString::asprintf("%02X", d.station));
    device->setsType(d.type);
    drives.push_back(link.AddDevice(std::move(device)));
  }
  // All at once: they leave one behind the other, ahead of anything else.
  for (size_t i = 0; i < drives.size(); ++i)
    if (!drives[i]->Stop().queued())
      records[i].said =
          ZhEn(en, "未停止：类型 %1 的表中没有停止命令", "not stopped: type %1 has no stop command in its table")
              .arg(l.drives[i].type);
  const int tryMs = link.SendMs() + link.settleMs();
  const int deadlineMs = std::max(5000, static_cast<int>(drives.size()) * OwedStop::kQuickTries * tryMs + 2000);
  QElapsedTimer waited;
  waited.start();
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    const bool done =
        std::all_of(drives.begin(), drives.end(), [&](const TDeviceClass* d) { return settled(link, d->DevID()); });
    if (done || !comm.isPortOpen() || waited.elapsed() > deadlineMs) loop.quit();
  });
  check.start(TDevList::kTickMs);
  loop.exec();
  check.stop();
  for (size_t i = 0; i < drives.size(); ++i) {
    StopRecord& r = records[i];
    if (!r.said.isEmpty()) continue;
    const OwedStop* s = link.owedStop(drives[i]->DevID());
    r.echoed = s && s->phase == StopPhase::Confirmed;
    if (r.echoed)
      r.said = StopPhaseText(StopPhase::Confirmed, en);
    else if (!comm.isPortOpen())
      r.said = ZhEn(en, "未确认：线路中断", "not confirmed: the line failed");
    else if (!s || s->tries == 0)
      r.said = ZhEn(en, "未发出：线路一直忙", "not sent: the line stayed busy");
    else
      r.said = ZhEn(en, "未确认：发送 %1 次，变频器没有回显", "not confirmed: sent %1 times, the drive did not echo it")
                   .arg(s->tries);
  }
  if (comm.isPortOpen()) cli.settle();
  journalProblem = journal.problem();
  link.OnWriteLeaving = nullptr;
  link.OnCommandEnd = engineEnds;
  return records;
}

}  // namespace

QString StopRecordText(const StopRecord& r) {
  return QStringLiteral("%1\t%2\t%3\t%4")
      .arg(r.line == 0 ? QStringLiteral("-") : QString::number(r.line), QString::number(r.station), RecordField(r.name),
           RecordField(r.said));
}

int RunStop(const CliRequest& request, const QString& lstFolder, QTextStream& out, QTextStream& err) {
  StopPlan plan;
  QString usage;
  if (!(request.all ? planAll(request, lstFolder, plan, &usage) : planOne(request, lstFolder, plan, &usage))) {
    err << "kelvara-cli: " << usage << Qt::endl;
    return kExitUsage;
  }
  const bool en = plan.english;
  for (const QString& p : plan.problems) err << "kelvara-cli: " << p << Qt::endl;
  if (plan.lines.empty()) {
    err << "kelvara-cli: " << NoDriveListedText(request.line, en) << Qt::endl;
    return plan.complete ? kExitOk : kExitCommFailure;
  }
  // Every line at once: each its own thread, port and link.
  const QString programFolder = ProgramFolder();
  std::vector<std::vector<StopRecord>> results(plan.lines.size());
  std::vector<QString> journalProblems(plan.lines.size());
  std::vector<std::unique_ptr<QThread>> threads;
  for (size_t i = 0; i < plan.lines.size(); ++i) {
    threads.emplace_back(
        QThread::create([&, i] { results[i] = stopLine(plan.lines[i], programFolder, journalProblems[i]); }));
    threads.back()->start();
  }
  for (auto& t : threads) t->wait();
  bool allEchoed = plan.complete;
  QStringList notStopped;
  for (const auto& records : results)
    for (const StopRecord& r : records) {
      out << StopRecordText(r) << '\n';
      if (r.echoed) continue;
      allEchoed = false;
      notStopped << (r.line == 0 ? QString() : ZhEn(en, "线路 %1 ", "line %1 ").arg(r.line)) +
                        ZhEn(en, "站号 %1", "station %1").arg(r.station) +
                        (r.name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.name));
    }
  out.flush();
  // A stop that reached the line but not the journal: the run is no success.
  for (const QString& p : journalProblems) {
    if (p.isEmpty()) continue;
    err << "kelvara-cli: " << p << ZhEn(en, "；停止命令未记入修改记录", "; the stops are not in the journal")
        << Qt::endl;
    allEchoed = false;
  }
  if (!notStopped.isEmpty())
    err << "kelvara-cli: " << ZhEn(en, "没有确认停止：", "stop not confirmed by: ")
        << notStopped.join(QStringLiteral(", ")) << Qt::endl;
  return allEchoed ? kExitOk : kExitCommFailure;
}

}  // namespace kelvara::cli
