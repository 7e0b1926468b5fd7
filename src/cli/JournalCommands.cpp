/*
 * Keeps the commissioning journal for the kelvara-cli commands that write, lists that journal, and
 * builds the commissioning report. CliJournal hooks into a CliLink in two steps. leaving adds an
 * entry just before a write's frame goes out. record then updates that same entry with the write's
 * outcome, or adds one when none is open. The journal file and an Installation are opened only at
 * the first write. RunJournalCommand opens the file read-only and prints the filtered entries,
 * oldest first. RunReportCommand reads the chosen drives in an event loop, adding each drive's
 * journal changes and PDF section as it arrives, then writes the HTML and/or PDF files.
 */
#include "cli/JournalCommands.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <utility>

#include "app/AppSession.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/LayoutSettings.h"
#include "app/LineSettings.h"
#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "app/SysSettings.h"
#include "cli/CliLink.h"
#include "cli/CliRunner.h"
#include "device/DeviceClass.h"
#include "journal/JournalText.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/Texts.h"
#include "link/WholeFile.h"
#include "report/ReportFiles.h"
#include "report/ReportReader.h"

namespace kelvara::cli {

namespace {

// The installation as the program folder describes it: its drives (named
// by the device-type list) and its settings.
struct Installation {
  CommLayer comm;  // the list's own: it never reaches the line
  IniFile ini;
  DeviceTypeList types;
  std::unique_ptr<TDevList> devices;
  SysSettings settings;
  bool settingsRead = false;

  // The ini is loaded first because the settings and the device types are both read from it.
  // settingsRead keeps whether the load worked; the steps after it run either way.
  Installation() : ini(LstFolder() + QStringLiteral("SysSet.dll")) {
    settingsRead = ini.load();
    ReadStartupSettings(ini, settings);
    types = ReadDeviceTypes(ini, comm);
    devices = std::make_unique<TDevList>(comm, LstFolder() + QLatin1String(kDeviceListFileName));
    devices->setTimeEnable(false);
  }
  // Stations repeat from line to line: the drive of `line`.
  const TDeviceClass* drive(uint8_t station, int line) {
    // A linear search in list order: with two entries for the same station and line, the first one
    // wins; null when none matches.
    for (int i = 0; i < devices->DeviceCount(); ++i)
      if (devices->Device(i)->DevID() == station && devices->Device(i)->line() == line) return devices->Device(i);
    return nullptr;
  }
  QString typeOf(const TDeviceClass& d) const { return types.typeName(d.typeIndex(), d.sType()); }
};

// The origin text of a journal entry; it is empty for commands this journal does not record.
const char* originOf(Command c) {
  switch (c) {
    case Command::Write: return "write";
    case Command::Write32: return "write32";
    case Command::Set: return "set";
    case Command::Restore: return "restore";
    default: return "";
  }
}

}  // namespace

// restore writes only with --yes; without it, it only compares. So `restore file` keeps no journal
// and `restore file --yes` does.
bool CommandWrites(const CliRequest& r) {
  return r.command == Command::Write || r.command == Command::Write32 || r.command == Command::Set ||
         (r.command == Command::Restore && r.yes);
}

CliJournal::CliJournal(const CliRequest& request, ParamDatabase& database, QTextStream& err)
    : R(request), FDatabase(database), Err(err), FRecorder(true) {
  // Each entry's definitions are looked up in the parameter database by the drive type that entry
  // names.
  FRecorder.setDefinitions([this](const QString& type) { return JournalDefinitions(FDatabase, type); });
}

CliJournal::~CliJournal() = default;

bool CliJournal::open() {
  // Tried only once: after a failed open, later writes get false straight away, and problem has
  // already reported why.
  if (FOpenTried) return FJournal != nullptr;
  FOpenTried = true;
  if (!CommandWrites(R)) return false;
  // Built only here, so the settings file and device list are read at the first write, not when
  // the command starts.
  Installation inst;
  // The drive as the installation names it, when the command went out on
  // the installation's line; the type the command names wins (the
  // parameters it writes are that type's).
  // With --line N the line's drive; on the first line's port, its drive.
  const TDeviceClass* d = R.line != 0                                      ? inst.drive(R.station, R.line)
                          : SamePort(R.serial.portName, inst.settings.COM) ? inst.drive(R.station, kFirstLine)
                                                                           : nullptr;
  // With no drive found, the entry names no drive; the type may still come from --type just below.
  if (d) {
    FDriveName = d->DevName();
    FDriveType = inst.typeOf(*d);
  }
  if (!R.typeKey.isEmpty()) FDriveType = R.typeKey;
  auto journal = std::make_unique<Journal>();
  QString why;
  // The size limits come from the installation's settings. On failure FJournal stays null and the
  // reason is reported once.
  if (!journal->open(JournalPath(ProgramFolder()), Journal::Mode::ReadWrite, ReadJournalLimits(inst.ini), &why)) {
    problem(why);
    return false;
  }
  FJournal = std::move(journal);
  return true;
}

void CliJournal::attach(CliLink& cli) {
  // Always answers true, so a journal that cannot be written never holds back a write.
  cli.link().OnWriteLeaving = [this](const SentRequest& r) {
    leaving(r);
    return true;  // in the journal already, or said that it cannot be
  };
  cli.onWriteEnded = [this](const LinkRequest& q, const LinkResult& r) { record(q, r); };
}

// The time is added to FCostNs on every call, including calls that record nothing.
void CliJournal::leaving(const SentRequest& r) {
  if (!CommandWrites(R)) return;
  QElapsedTimer cost;
  cost.start();
  const std::optional<EndedWrite> w = LeavingWriteOf(r);
  if (w && open()) {
    // A retry of the write on its way is the same write.
    if (!(FOpen && FOpen->station == w->station && FOpen->function == w->function && FOpen->reg == w->reg)) {
      JournalEntry e = FRecorder.entry(*w, FValues, FDriveName, FDriveType, JournalSource::Command,
                                       QString::fromLatin1(originOf(R.command)));
      e.port = R.serial.portName;
      QString why;
      int madeRoom = 0;
      // Only a successful add opens the entry that record later completes. After a failed add,
      // record adds a fresh entry instead.
      if (FJournal->add(e, &why, &madeRoom))
        FOpen = Open{e.id, w->station, w->function, w->reg};
      else
        problem(why);
      if (madeRoom > 0)
        Err << "kelvara-cli: the journal is full: its " << madeRoom
            << " oldest entries were removed to make room ([Journal] MaxEntries)" << Qt::endl;
    }
  }
  FCostNs += cost.nsecsElapsed();
}

// Only the first reason is printed; later failures are silent, but record still sets FFailed.
void CliJournal::problem(const QString& why) {
  if (FTold) return;
  FTold = true;
  Err << "kelvara-cli: " << why << "; changes are not recorded" << Qt::endl;
}

void CliJournal::record(const LinkRequest& q, const LinkResult& res) {
  if (!CommandWrites(R)) return;
  QElapsedTimer cost;
  cost.start();
  const std::optional<EndedWrite> w = EndedWriteOf(q, res, true);
  if (w && open()) {
    JournalEntry e = FRecorder.entry(*w, FValues, FDriveName, FDriveType, JournalSource::Command,
                                     QString::fromLatin1(originOf(R.command)));
    e.port = R.serial.portName;
    QString why;
    int madeRoom = 0;
    // Cleared in every case, so the next write never takes this write's entry.
    const std::optional<Open> open = std::exchange(FOpen, std::nullopt);
    bool recorded = false;
    // Same station, function and register: the "sent" entry is completed under its own id.
    // Otherwise, for example when leaving could not add it, a new entry is added.
    if (open && open->station == w->station && open->function == w->function && open->reg == w->reg) {
      e.id = open->id;
      recorded = FJournal->update(e, &why);
    } else {
      recorded = FJournal->add(e, &why, &madeRoom);
      if (madeRoom > 0)
        Err << "kelvara-cli: the journal is full: its " << madeRoom
            << " oldest entries were removed to make room ([Journal] MaxEntries)" << Qt::endl;
    }
    if (!recorded) {
      problem(why);
      FFailed = true;
    }
  } else if (w) {
    // It went out all the same: it is not in the journal.
    FFailed = true;
  }
  FCostNs += cost.nsecsElapsed();
}

int RunJournalCommand(const CliRequest& r, QTextStream& out, QTextStream& err) {
  const QString path = JournalPath(ProgramFolder());
  // No file is not an error: exit 0, and with --csv the CSV of no entries.
  if (!QFileInfo::exists(path)) {
    err << "kelvara-cli: no journal at " << path << ": nothing was written yet" << Qt::endl;
    if (r.csvOut) out << QString::fromUtf8(JournalCsv({}, true));
    return kExitOk;
  }
  Journal journal;
  QString why;
  if (!journal.open(path, Journal::Mode::ReadOnly, {}, &why)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  JournalFilter f;
  // A station of 0 and an empty port leave that filter off.
  if (r.journalStation) f.station = static_cast<uint8_t>(r.journalStation);
  if (!r.journalPort.isEmpty()) f.port = r.journalPort;
  f.from = r.since;
  f.newestFirst = false;
  const std::vector<JournalEntry> entries = journal.query(f, &why);
  // query reports a failure only by filling `why`.
  if (!why.isEmpty()) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  if (r.csvOut) {
    out << QString::fromUtf8(JournalCsv(entries, true));
  } else {
    for (const JournalEntry& e : entries) out << JournalLine(e, true) << '\n';
  }
  // The records are flushed before the notes go to err.
  out.flush();
  if (!journal.readNote().isEmpty()) err << "kelvara-cli: " << journal.readNote() << Qt::endl;
  if (const QString note = JournalTrimText(journal.trim(), true); !note.isEmpty())
    err << "kelvara-cli: " << note << Qt::endl;
  return kExitOk;
}

int RunReportCommand(const CliRequest& r, CliLink& cli, ParamDatabase& database, const PdfDrawer& drawPdf,
                     QTextStream& out, QTextStream& err) {
  Q_UNUSED(out);
  Installation inst;
  // The report is written in the installation's language; --english asks
  // for English. The link's words of a failure follow it.
  const bool english = r.english || inst.settings.English;
  const auto t = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  cli.link().setEnglish(english);
  Report report = NewReport(english ? inst.settings.CompanyE : inst.settings.Company, r.serial, r.periodMs,
                            *inst.devices, inst.types);
  report.handover = {r.customer, r.site, r.technician, r.note};
  if (r.line != 0) {
    // Stations repeat from line to line: the report covers line N's drives,
    // else a station would be read as another line's drive and type.
    std::vector<ReportInstallationDrive> own;
    for (int i = 0; i < inst.devices->DeviceCount(); ++i)
      if (inst.devices->Device(i)->line() == r.line) own.push_back(report.installation[static_cast<size_t>(i)]);
    report.installation = std::move(own);
  }
  std::vector<uint8_t> missing;
  // An unknown station is bad usage, reported before anything is read.
  const std::vector<ReportTarget> targets = ReportTargets(report, r.stations, &missing);
  if (!missing.empty()) {
    QStringList s;
    for (const uint8_t m : missing) s << QString::number(m);
    err << "kelvara-cli: no drive with station " << s.join(QLatin1Char(',')) << " in "
        << LstFolder() + QLatin1String(kDeviceListFileName) << ": nothing read" << Qt::endl;
    return kExitUsage;
  }
  // The database and the PDF module are checked before any reading, so a run that cannot finish
  // reads nothing.
  if (!database.ISConnect()) {
    err << "kelvara-cli: parameter database: " << database.lastError() << Qt::endl;
    return kExitCommFailure;
  }
  if (!r.pdfFile.isEmpty() && !drawPdf) {
    err << "kelvara-cli: "
        << t("无法生成PDF：没有绘图模块；未读取任何数据", "no PDF: the drawing module is missing; nothing read")
        << Qt::endl;
    return kExitCommFailure;
  }
  // The journal's changes of each drive go into its section as soon as the
  // drive is read; the section is then laid out while the next is read.
  report.changesFrom = r.since;
  // The report shows the journal's changes from --since up to the moment the report was made.
  report.changesTo = report.made;
  Journal journal;
  bool journalOpen = false;
  // With no journal file the report shows no changes and no problem. A file that will not open is
  // noted in the report.
  if (const QString path = JournalPath(ProgramFolder()); QFileInfo::exists(path)) {
    QString why;
    journalOpen = journal.open(path, Journal::Mode::ReadOnly, {}, &why, english);
    if (!journalOpen) report.journalProblem = why;
  }
  ReportPdfDrawing pdf;
  if (!r.pdfFile.isEmpty()) pdf = drawPdf(ReportTitle(english), ReportPageFooter(english));
  // A MaxLen outside kMinReadLength to kMaxReadLength falls back to the default SysSettings
  // MaxLen.
  const int readLength = inst.settings.MaxLen >= kMinReadLength && inst.settings.MaxLen <= kMaxReadLength
                             ? inst.settings.MaxLen
                             : SysSettings().MaxLen;
  ReportReader reader(cli.engine(), cli.comm(), database, readLength, cli.options(), english);
  reader.onFailure = [&](uint8_t station, uint16_t reg, const QString& why) {
    err << "kelvara-cli: "
        << (english ? QStringLiteral("station %1: reading %2: ") : QStringLiteral("站号 %1：读取 %2："))
               .arg(station)
               .arg(regText(reg))
        << why << Qt::endl;
  };
  reader.onDriveRead = [&](const ReportDrive& d) {
    // The reference points at the report's own copy, so FillDriveChanges fills what the report
    // keeps. It is used only before the next push_back.
    report.drives.push_back(d);
    ReportDrive& drive = report.drives.back();
    if (journalOpen) FillDriveChanges(report, drive, journal, &report.journalProblem);
    if (pdf.add) pdf.add(ReportDriveHtml(report, drive, english));
  };
  QElapsedTimer progress;
  progress.start();
  QEventLoop loop;
  cli.settle();  // the line's first period is its settling
  reader.start(
      targets,
      [&](const ReportProgress& p) {
        // At most one progress line a second; a reading that ends within the first second prints
        // none.
        if (progress.elapsed() < 1000) return;
        progress.restart();
        const QString what = p.faults ? t("故障记录", "fault records")
                                      : (english ? QStringLiteral("%1 of %2 settings") : QStringLiteral("设置 %1 / %2"))
                                            .arg(p.read)
                                            .arg(p.total);
        err << (english ? QStringLiteral("reading drive %1 of %2 (station %3): %4")
                        : QStringLiteral("正在读取第 %1 / %2 台设备（站号 %3）：%4"))
                   .arg(p.drive + 1)
                   .arg(p.drives)
                   .arg(p.station)
                   .arg(what)
            << Qt::endl;
      },
      [&] { loop.quit(); });
  // If the reader ends inside start, its quit comes before exec. QEventLoop ignores a quit that
  // comes before exec, so the loop would wait forever without this check.
  if (reader.running()) loop.exec();
  // The journal note is added after the last drive has been read.
  if (journalOpen) FillJournalNote(report, journal, english);

  int code = kExitOk;
  QString why;
  const QString wrote = t("已写入 ", "wrote ");
  // A failed file sets exit 1, but the other file is still written.
  if (!r.htmlFile.isEmpty()) {
    if (WriteFileWhole(r.htmlFile, ReportHtml(report, english).toUtf8(), &why, english))
      err << wrote << r.htmlFile << Qt::endl;
    else
      code = kExitCommFailure, err << "kelvara-cli: " << why << Qt::endl;
  }
  if (!r.pdfFile.isEmpty()) {
    const QByteArray bytes = pdf.finish(ReportHeadHtml(report, english), ReportTailHtml(report, english));
    // finish returning no bytes means the PDF could not be drawn.
    if (bytes.isEmpty())
      code = kExitCommFailure, err << "kelvara-cli: " << t("PDF未能生成", "the PDF could not be drawn") << Qt::endl;
    else if (WriteFileWhole(r.pdfFile, bytes, &why, english))
      err << wrote << r.pdfFile << Qt::endl;
    else
      code = kExitCommFailure, err << "kelvara-cli: " << why << Qt::endl;
  }
  for (const QString& gap : report.gaps(english))
    err << "kelvara-cli: " << t("报告中缺少：", "not in the report: ") << gap << Qt::endl;
  // An incomplete report fails the run even when its files were written.
  if (!report.complete()) code = kExitCommFailure;
  return code;
}

}  // namespace kelvara::cli
