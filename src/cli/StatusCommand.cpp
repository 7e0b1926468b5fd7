#include "cli/StatusCommand.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "app/SysSettings.h"
#include "cli/CliLink.h"
#include "cli/CliRunner.h"
#include "cli/LinesCommand.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/PortFactory.h"
#include "link/Texts.h"

namespace kelvara::cli {

namespace {

QString linePrefix(int line, bool english) {
  return ZhEn(english, "线路 %1：", "line %1: ").arg(line);
}

// How a round's drive was read: its record, or the port failing under it.
struct LineRound {
  std::vector<StatusRecord> records;
  QString portProblem;  // not empty: the line could not be used, no record is printed
};

// What of a type's polling list status sends: its reads of a count one
// request can carry, nothing that writes.
std::vector<TypeCommand> readsOf(const std::vector<TypeCommand>& list) {
  std::vector<TypeCommand> reads;
  for (const TypeCommand& c : list)
    if (c.function == 0x03 && c.value >= 1 && c.value <= kMaxReadCount) reads.push_back(c);
  return reads;
}

// The format of the panel's grid item that shows the running value; the
// drive's units (hundredths, tenths for the K pump) when no item shows it.
uint16_t frequencyFormatOf(ParamDatabase& db, const QString& type, const DriveTraits& traits, bool english) {
  std::vector<GridRow> rows = db.GridRows(type);
  if (rows.empty()) rows = db.GridRows(PanelFallbackType(english));
  for (const GridRow& row : rows)
    if (row.Ind == traits.runRegister) return static_cast<uint16_t>(row.dot);
  return traits.pumpK ? 1 : 2;
}

// One line's link on a thread of its own. The port, the link and the drives
// are made, used and destroyed on that thread; the rounds are asked for and
// handed back under a lock.
class LineWorker {
 public:
  LineWorker(const StatusLine& plan, QString lstFolder, QString programFolder, std::mutex& mutex,
             std::condition_variable& changed)
      : FPlan(plan),
        FLstFolder(std::move(lstFolder)),
        FProgramFolder(std::move(programFolder)),
        FMutex(mutex),
        FChanged(changed) {}
  ~LineWorker() { finish(); }
  LineWorker(const LineWorker&) = delete;
  LineWorker& operator=(const LineWorker&) = delete;

  void start() {
    FThread.reset(QThread::create([this] { run(); }));
    FThread->start();
  }
  // Called with the lock held.
  void beginRound() {
    FDone = false;
    FGo = true;
  }
  bool done() const { return FDone; }  // with the lock held
  const LineRound& result() const { return FResult; }
  void finish() {
    FQuit = true;
    if (FThread) FThread->wait();
    FThread.reset();
  }

 private:
  void run() {
    MessageList messages;
    ParamDatabase db(QDir(FLstFolder).filePath(QStringLiteral("InverterD.jpg")), messages);
    FDb = &db;
    while (waitForRound()) {
      LineRound round = readRound();
      if (FQuit) break;  // a round cut short is not shown
      const std::lock_guard<std::mutex> lock(FMutex);
      FResult = std::move(round);
      FDone = true;
      FChanged.notify_all();
    }
    closeLink();
    FDb = nullptr;
  }

  // Keeps the link's event loop turning (late bytes are taken and
  // dropped) until a round is asked for; false when the run ends.
  bool waitForRound() {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (FQuit || FGo) loop.quit();
    });
    check.start(TDevList::kTickMs);
    if (!FQuit && !FGo) loop.exec();
    FGo = false;
    return !FQuit;
  }

  bool openLink(QString* problem) {
    FComm = std::make_unique<CommLayer>(CreateSerialPort(FPlan.request.serial.portName, FProgramFolder));
    QString text;
    QTextStream said(&text);
    if (!OpenCliPort(*FComm, FPlan.request, said)) {
      said.flush();
      text = text.trimmed();
      text.remove(0, text.startsWith(QLatin1String("kelvara-cli: ")) ? 13 : 0);
      *problem = linePrefix(FPlan.line.number, FPlan.request.english) + text;
      FComm.reset();
      return false;
    }
    FLink = std::make_unique<TDevList>(*FComm, QString(), FPlan.request.english);
    FCli = std::make_unique<CliLink>(*FComm, *FLink, FPlan.request);
    // Faults are named as the installation's panels name them.
    UseDatabaseFaultNames(*FComm, *FDb);
    // The drives are the link's: it stores their answers and decides their
    // state, as it does for the window.
    for (const StatusDrive& d : FPlan.drives) {
      auto drive = std::make_unique<TDeviceClass>(*FComm, d.entry.name, d.entry.data);
      drive->setsType(d.type);
      FDrives.push_back(FLink->AddDevice(std::move(drive)));
    }
    return true;
  }

  void closeLink() {
    if (FCli && !FCli->portFailed()) FCli->settle();
    FDrives.clear();
    FCli.reset();
    FLink.reset();
    if (FComm) {
      FComm->faultNames = nullptr;
      if (FComm->port()) FComm->port()->close();
    }
    FComm.reset();
  }

  LineRound readRound() {
    LineRound round;
    // A line whose port failed is opened again at the next round.
    if (!FComm && !openLink(&round.portProblem)) return round;
    // A drive's reads are sure once its own answers are in; an answer that
    // comes later (a repeated one, a second drive at the station) shows up
    // only during the next drive's reads, and may have taken the place of
    // the drive's last read. The round is shown once nothing unexplained
    // came during it; else it is read again.
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
      round.records.clear();
      const CliLink::Mark mark = FCli->mark();
      for (size_t i = 0; i < FPlan.drives.size() && !FQuit; ++i) {
        bool portFailed = false;
        round.records.push_back(readDrive(FPlan.drives[i], *FDrives[i], portFailed, round.portProblem));
        if (portFailed) {
          round.records.clear();
          closeLink();
          return round;
        }
      }
      if (FQuit || FCli->confirm(mark)) return round;
      if (attempt == kAttempts) break;
    }
    for (StatusRecord& rec : round.records)
      if (rec.answered) rec = doubted(rec);
    return round;
  }

  StatusRecord doubted(StatusRecord rec) {
    rec.answered = false;
    rec.state = RecordField(LateAnswersWords(*FCli));
    rec.frequency.clear();
    rec.fault.clear();
    return rec;
  }

  StatusRecord readDrive(const StatusDrive& plan, TDeviceClass& drive, bool& portFailed, QString& problem) {
    const bool en = FPlan.request.english;
    StatusRecord rec;
    rec.line = FPlan.line.number;
    rec.station = drive.DevID();
    rec.name = plan.entry.name;
    if (plan.reads.empty()) {
      rec.state = ZhEn(en, "类型 %1 没有轮询表，未读取", "type %1 has no polling list, not read").arg(plan.type);
      return rec;
    }
    // Printed once no late answer can have taken a read's place; else read again.
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      const CliLink::Mark mark = FCli->mark();
      for (const TypeCommand& c : plan.reads) {
        if (FQuit) return rec;
        const LinkResult res = FCli->run(LinkRequest::read(drive.DevID(), c.reg, c.value));
        if (res.outcome == LinkOutcome::PortFailed) {
          portFailed = true;
          problem = linePrefix(rec.line, en) + RecordField(failureWords(res));
          return rec;
        }
        if (!res.ok() || res.words.size() != c.value) {
          rec.state =
              res.outcome == LinkOutcome::Timeout ? ZhEn(en, "无应答", "no answer") : RecordField(failureWords(res));
          return rec;
        }
      }
      if (FCli->confirm(mark)) {
        rec.answered = true;
        rec.state = drive.getState(en);
        rec.frequency = FormatValue(drive.getvLVal(drive.traits().runRegister), plan.frequencyFormat);
        rec.fault = RecordField(drive.CurrentFaultName(en));
        return rec;
      }
    }
    return doubted(rec);
  }

  const StatusLine FPlan;
  const QString FLstFolder, FProgramFolder;
  std::mutex& FMutex;
  std::condition_variable& FChanged;
  std::unique_ptr<QThread> FThread;
  std::atomic<bool> FQuit{false}, FGo{false};
  bool FDone = false;
  LineRound FResult;
  ParamDatabase* FDb = nullptr;
  std::unique_ptr<CommLayer> FComm;
  std::unique_ptr<TDevList> FLink;
  std::unique_ptr<CliLink> FCli;
  std::vector<TDeviceClass*> FDrives;  // FLink's
};

bool stopped(const std::atomic<bool>* stop) {
  return stop && stop->load();
}

}  // namespace

QString StatusRecordText(const StatusRecord& r) {
  return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
      .arg(QString::number(r.line), QString::number(r.station), RecordField(r.name), r.state, r.frequency, r.fault);
}

bool PlanStatus(const CliRequest& request, const QString& lstFolder, StatusPlan& plan, QString* usage) {
  const QDir folder(lstFolder);
  IniFile ini(folder.filePath(QStringLiteral("SysSet.dll")));
  SysSettings settings;
  QString why;
  const bool loaded = ini.load(&why, settings.English);
  if (loaded) ReadStartupSettings(ini, settings);
  plan.english = request.english || settings.English;
  if (!loaded) {
    plan.problems << why;
    plan.complete = false;
    return true;
  }
  const bool en = plan.english;
  const std::vector<LineSettings> lines = ReadLines(ini, en, &plan.problems);
  if (request.line != 0 &&
      std::none_of(lines.begin(), lines.end(), [&](const LineSettings& l) { return l.number == request.line; })) {
    if (usage) *usage = QStringLiteral("line %1 is not in the installation").arg(request.line);
    return false;
  }

  const QString listFile = folder.filePath(QLatin1String(kDeviceListFileName));
  std::vector<DeviceListEntry> entries;
  QString listError;
  if (QFileInfo::exists(listFile) && !ReadDeviceList(listFile, entries, &listError, en)) {
    // What came before the failure is still read; the rest is not known.
    plan.problems << listError;
    plan.complete = false;
  }
  const EntryLineCheck check = CheckEntryLines(entries, lines, en);
  if (request.line == 0 && !check.messages.isEmpty()) {
    // Drives on a line the settings lack cannot be reached: not read.
    plan.problems << check.messages;
    plan.complete = false;
  }

  CommLayer comm;  // for the type list's messages and the records' decoding
  MessageList messages;
  ParamDatabase db(folder.filePath(QStringLiteral("InverterD.jpg")), messages);
  const DeviceTypeList types = ReadDeviceTypes(ini, comm);
  // Read once for every drive of a type.
  std::map<QString, std::pair<std::vector<TypeCommand>, uint16_t>> ofType;
  for (const LineSettings& l : lines) {
    if (request.line != 0 && l.number != request.line) continue;
    StatusLine sl;
    sl.line = l;
    sl.request = request;
    sl.request.english = en;
    TakeLinePort(sl.request, l);
    for (const DeviceListEntry& e : entries) {
      if (e.line != l.number) continue;
      StatusDrive d;
      d.entry = e;
      d.type = TypeOfEntry(types, comm, e);
      auto known = ofType.find(d.type);
      if (known == ofType.end())
        known = ofType
                    .emplace(d.type, std::pair{readsOf(TypeCommandList(ini, d.type)),
                                               frequencyFormatOf(db, d.type, DriveTraits::Of(d.type), en)})
                    .first;
      d.reads = known->second.first;
      d.frequencyFormat = known->second.second;
      sl.drives.push_back(std::move(d));
    }
    if (!sl.drives.empty()) plan.lines.push_back(std::move(sl));
  }
  return true;
}

QString NoDriveListedText(int line, bool english) {
  return line != 0 ? ZhEn(english, "线路 %1 上没有列出设备", "no drive is listed on line %1").arg(line)
                   : ZhEn(english, "设备列表中没有设备", "no drive is listed");
}

int RunStatus(const CliRequest& request, const QString& lstFolder, QTextStream& out, QTextStream& err,
              const std::atomic<bool>* stop) {
  StatusPlan plan;
  QString usage;
  if (!PlanStatus(request, lstFolder, plan, &usage)) {
    err << "kelvara-cli: " << usage << " (kelvara-cli lines)" << Qt::endl;
    return kExitUsage;
  }
  for (const QString& p : plan.problems) err << "kelvara-cli: " << p << Qt::endl;
  const bool en = plan.english;
  if (plan.lines.empty()) {
    err << "kelvara-cli: " << NoDriveListedText(request.line, en) << Qt::endl;
    return plan.complete ? kExitOk : kExitCommFailure;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<LineWorker>> workers;
  const QString programFolder = ProgramFolder();
  for (const StatusLine& l : plan.lines) {
    workers.push_back(std::make_unique<LineWorker>(l, lstFolder, programFolder, mutex, changed));
    workers.back()->start();
  }

  constexpr int kWatchEveryMs = 1000;
  int code = kExitCommFailure;  // no whole round yet
  bool anyRound = false;
  for (int round = 1;; ++round) {
    QElapsedTimer started;
    started.start();
    std::unique_lock<std::mutex> lock(mutex);
    for (auto& w : workers) w->beginRound();
    const auto allDone = [&] {
      return std::all_of(workers.begin(), workers.end(), [](const auto& w) { return w->done(); });
    };
    // Looked at now and then for an interruption.
    while (!allDone() && !stopped(stop)) changed.wait_for(lock, std::chrono::milliseconds(50));
    if (!allDone()) break;  // interrupted: the round is not shown
    bool ok = plan.complete;
    if (request.watch) {
      if (anyRound) out << '\n';
      err << QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")) << ' '
          << ZhEn(en, "第 %1 轮", "round %1").arg(round) << Qt::endl;
    }
    for (const auto& w : workers) {
      const LineRound& r = w->result();
      if (!r.portProblem.isEmpty()) {
        err << "kelvara-cli: " << r.portProblem << Qt::endl;
        ok = false;
        continue;
      }
      for (const StatusRecord& rec : r.records) {
        out << StatusRecordText(rec) << '\n';
        ok = ok && rec.answered;
      }
    }
    out.flush();
    std::fflush(stdout);
    lock.unlock();
    code = ok ? kExitOk : kExitCommFailure;
    anyRound = true;
    if (!request.watch) break;
    while (!stopped(stop) && started.elapsed() < kWatchEveryMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (stopped(stop)) break;
  }
  for (auto& w : workers) w->finish();
  if (!anyRound)
    err << "kelvara-cli: " << ZhEn(en, "在第一轮读完之前被中断", "interrupted before a round was whole") << Qt::endl;
  return code;
}

}  // namespace kelvara::cli
