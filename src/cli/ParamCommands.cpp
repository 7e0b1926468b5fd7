#include "cli/ParamCommands.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSaveFile>
#include <csignal>
#include <map>
#include <set>

#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "cli/CliRunner.h"
#include "cli/Exchange.h"
#include "device/DeviceClass.h"
#include "link/ValueFormat.h"
#include "paramedit/BatchModify.h"
#include "paramedit/ParamValue.h"
#include "paramlist/ParamFile.h"
#include "paramlist/ParamTextFile.h"
#include "paramlist/ParameterList.h"
#include "paramlist/Workbook.h"

namespace kelvara::cli {

namespace {

// Default layout of the exported workbook: the sheet's columns from A.
enum SheetCol {
  kCode = 1,
  kName = 2,
  kValue = 3,
  kDefault = 4,
  kUnit = 5,
  kMax = 6,
  kMin = 7,
  kProperty = 8,
  kMark = 9,
  kRegister = 10
};
constexpr int kFirstDataRow = 4;
constexpr int kMaxReadLen = 12;
// Registers a recording's read may take along between two it needs.
constexpr int kMostBridgedRegisters = 4;
// Failures of a recording told one by one before they are only counted.
constexpr int kToldFailures = 10;

// Ctrl-C (or a termination request) while recording: the recording ends
// and keeps what it has instead of the process dying with it.
class StopOnInterrupt {
 public:
  StopOnInterrupt() {
    FStop = 0;
    FOldInt = std::signal(SIGINT, &StopOnInterrupt::handle);
    FOldTerm = std::signal(SIGTERM, &StopOnInterrupt::handle);
  }
  ~StopOnInterrupt() {
    std::signal(SIGINT, FOldInt);
    std::signal(SIGTERM, FOldTerm);
  }
  static bool requested() { return FStop != 0; }

 private:
  static void handle(int) { FStop = 1; }
  static inline volatile std::sig_atomic_t FStop = 0;
  void (*FOldInt)(int);
  void (*FOldTerm)(int);
};

// One parameter of a file, as the drive is to hold it.
struct FileValue {
  uint16_t reg = 0;
  QString name;
  uint32_t raw = 0;
  bool ok = false;  // a value the register can take
  QString why;      // when not
};

class ParamSession {
 public:
  ParamSession(const CliRequest& r, CommLayer& comm, TDevList& link, QTextStream& out, QTextStream& err)
      : R(r),
        Comm(comm),
        Link(link),
        Out(out),
        Err(err),
        Drive(comm, QStringLiteral("cli"), QString::asprintf("%02X", r.station)) {}

  int run(ParamDatabase& db) {
    Drive.setsType(R.typeKey);
    if (!db.ISConnect()) return fail(kExitCommFailure, QStringLiteral("parameter database: %1").arg(db.lastError()));
    db.LoadParamList(Drive);
    if (Drive.vL.empty())
      return fail(kExitUsage, QStringLiteral("no parameters of type %1 in the database").arg(R.typeKey));
    switch (R.command) {
      case Command::Set: return set(R.codes.front(), R.valueText);
      case Command::Backup: return backup();
      case Command::Restore: return restore();
      case Command::Diff: return diff();
      case Command::Record: return record();
      default: break;
    }
    int code = kExitOk;
    for (const QString& c : R.codes) {
      code = std::max(code, get(c));
      if (code == kExitUsage) break;
    }
    return code;
  }

 private:
  int fail(int code, const QString& line) {
    Err << "kelvara-cli: " << line << Qt::endl;
    return code;
  }

  const TValRec* definition(const QString& code) {
    const int i = Drive.findVL(QStringLiteral("FNo"), code.trimmed().toUpper());
    return i == kNotFound ? nullptr : &Drive.vL[static_cast<size_t>(i)];
  }
  const TValRec* definitionAt(uint16_t reg) {
    const int i = Drive.getAddrInd(reg);
    return i == kNotFound ? nullptr : &Drive.vL[static_cast<size_t>(i)];
  }
  QString codeOf(uint16_t reg) {
    const TValRec* d = definitionAt(reg);
    return d && !d->FNo.isEmpty() ? d->FNo : regText(reg);
  }

  // One request through the link, its answer frame in `frame`.
  int exchange(Command command, uint16_t reg, uint32_t value, std::vector<uint8_t>& frame, const QString& prefix = {}) {
    CliRequest q = R;
    q.command = command;
    q.reg = reg;
    q.count = static_cast<uint16_t>(value);
    q.value = value;
    Exchange e(q, Comm, Link, Out, Err);
    e.Capture = &frame;
    e.Prefix = prefix;
    return e.run();
  }

  // The raw value of a parameter as the value list holds it; none while a
  // word of it is not read.
  std::optional<uint32_t> valueOf(const TValRec& d) {
    if (d.v == kNoValue) return std::nullopt;
    uint16_t high = 0;
    if (ParamRegisterCount(d.dot) == 2) {
      high = Drive.getvLVal(static_cast<uint16_t>(d.a + 1));
      if (high == kNoValue) return std::nullopt;
    }
    return ParamRawFromWords(d.v, high, d.dot);
  }
  uint32_t defaultOf(const TValRec& d) {
    const TValRec* next = ParamRegisterCount(d.dot) == 2 ? definitionAt(static_cast<uint16_t>(d.a + 1)) : nullptr;
    return ParamRawFromWords(d.def, next ? next->def : 0, d.dot);
  }

  // The 32-bit parameter whose high word `e` is, if any.
  const TValRec* lowWordOf(const TValRec& e) {
    if (e.a == 0) return nullptr;
    const TValRec* low = definitionAt(static_cast<uint16_t>(e.a - 1));
    return low && ParamRegisterCount(low->dot) == 2 ? low : nullptr;
  }

  // The settings of a drive: what the parameter list lists (writable and
  // readable, with a code); monitoring values and records are not settings.
  // The high word of a 32-bit setting is part of it, not one of its own.
  std::vector<const TValRec*> settings() {
    std::vector<const TValRec*> out;
    for (const TValRec& e : Drive.vL) {
      const TValRec* low = lowWordOf(e);
      if (IsListed(e) && !(low && IsListed(*low))) out.push_back(&e);
    }
    return out;
  }

  // Reads every setting of the drive, as the parameter list's read-all does,
  // block after block; a progress line on standard error each second. The
  // registers of a block that fails are reported and not asked again.
  int readAll() {
    int failed = 0, blocks = 0;
    const int total = static_cast<int>(settings().size());
    QElapsedTimer since, progress;
    since.start();
    progress.start();
    while (const std::optional<ReadBlock> b = NextReadBlock(Drive, kMaxReadLen)) {
      std::vector<uint8_t> frame;
      const int rc = exchange(Command::Read, b->reg, static_cast<uint32_t>(b->count), frame,
                              QStringLiteral("reading %1: ").arg(codeOf(b->reg)));
      ++blocks;
      if (rc == kExitOk && frame.size() >= static_cast<size_t>(3 + 2 * b->count)) {
        for (int k = 0; k < b->count; ++k)
          Drive.updateVL(static_cast<uint16_t>(b->reg + k),
                         static_cast<uint16_t>(frame[3 + 2 * k] << 8 | frame[4 + 2 * k]), 1);
      } else {
        ++failed;
        // Not asked again: the entries are marked as tried.
        for (int k = 0; k < b->count; ++k)
          if (const int i = Drive.getAddrInd(static_cast<uint16_t>(b->reg + k)); i != kNotFound)
            Drive.vL[static_cast<size_t>(i)].s = 1;
        if (!Comm.isPortOpen()) return kExitCommFailure;
      }
      if (progress.elapsed() >= 1000) {
        int read = 0;
        for (const TValRec* e : settings()) read += e->v != kNoValue;
        Err << "reading: " << read << " of " << total << " settings" << Qt::endl;
        progress.restart();
      }
    }
    if (since.elapsed() >= 1000) Err << "read " << total << " settings in " << blocks << " blocks" << Qt::endl;
    return failed ? kExitCommFailure : kExitOk;
  }

  void printValue(const TValRec& d, uint32_t raw) {
    Out << d.FNo << '\t' << ParamValueText(raw, d.dot) << '\t' << d.uni << '\t' << d.nam << Qt::endl;
  }

  int get(const QString& code) {
    const TValRec* found = definition(code);
    if (!found) return fail(kExitUsage, QStringLiteral("no parameter %1 for type %2").arg(code, R.typeKey));
    const TValRec def = *found;
    std::vector<uint8_t> frame;
    const int registers = ParamRegisterCount(def.dot);
    if (const int rc = exchange(Command::Read, def.a, static_cast<uint32_t>(registers), frame); rc != kExitOk)
      return rc;
    const auto word = [&frame](int k) { return static_cast<uint16_t>(frame[3 + 2 * k] << 8 | frame[4 + 2 * k]); };
    printValue(def, ParamRawFromWords(word(0), registers > 1 ? word(1) : 0, def.dot));
    return kExitOk;
  }

  // Writes `raw` to the parameter as its form wants: 0x10 for 32 bits.
  int write(const TValRec& def, uint32_t raw) {
    std::vector<uint8_t> frame;
    const Command form = ParamIsWrittenAsTwoRegisters(def.dot) ? Command::Write32 : Command::Write;
    return exchange(form, def.a, raw, frame, def.FNo + QStringLiteral(": "));
  }

  int set(const QString& code, const QString& text) {
    const TValRec* found = definition(code);
    if (!found) return fail(kExitUsage, QStringLiteral("no parameter %1 for type %2").arg(code, R.typeKey));
    const TValRec def = *found;
    const ParsedParamValue v = ParseParamValue(text, def.dot, true);
    if (!v.ok) {
      const QString limits = def.min.isEmpty() || def.max.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (limits %1 to %2)").arg(def.min.trimmed(), def.max.trimmed());
      return fail(kExitCommFailure, QStringLiteral("%1: %2%3").arg(def.FNo, v.error, limits));
    }
    // Whether the drive runs is its own to judge: a stop-only parameter
    // written while it runs comes back as exception 3.
    if (const QString why = ParamWriteRefusal(def, v, false, true); !why.isEmpty())
      return fail(kExitCommFailure, QStringLiteral("%1: %2").arg(def.FNo, why));
    if (const int rc = write(def, v.raw); rc != kExitOk) return rc;
    return get(code);  // what the drive holds now
  }

  int backup() {
    const int read = readAll();
    std::vector<ExportRow> rows;
    std::vector<SheetCell> cells;
    QStringList unread;
    int sheetRow = kFirstDataRow;
    for (const TValRec* e : settings()) {
      const std::optional<uint32_t> raw = valueOf(*e);
      if (!raw) {
        unread << e->FNo;
        continue;
      }
      const QString value = ParamValueText(*raw, e->dot);
      rows.push_back({e->nam, value, e->a, e->dot});
      const std::pair<int, QString> columns[] = {{kCode, e->FNo},
                                                 {kName, e->nam},
                                                 {kValue, value},
                                                 {kDefault, ParamValueText(defaultOf(*e), e->dot)},
                                                 {kUnit, e->uni},
                                                 {kMax, e->max},
                                                 {kMin, e->min},
                                                 {kProperty, WritePropertyText(e->Pro, true)},
                                                 {kMark, QStringLiteral("√")},
                                                 {kRegister, QString::number(e->a)}};
      for (const auto& [col, text] : columns) cells.push_back({sheetRow, col, text});
      ++sheetRow;
    }
    for (const SheetCell& c : WorkbookTypeCells(R.typeKey)) cells.push_back(c);
    QString error;
    const bool written = BatchFileKindOf(R.file) == BatchFileKind::Workbook
                             ? WriteWorkbook(LstFolder() + QStringLiteral("parametersStyle.bin"), R.file, cells, &error)
                             : WriteParamTextFile(R.file, R.typeKey, QDateTime::currentDateTime(), rows, &error);
    if (!written) return fail(kExitCommFailure, error);
    Err << "saved " << rows.size() << " settings to " << R.file << Qt::endl;
    if (!unread.isEmpty())
      return fail(kExitCommFailure, QStringLiteral("not read, not saved: %1").arg(unread.join(QLatin1Char(' '))));
    return read;
  }

  // The device-type list's names for the drive's type (none without a list).
  QStringList typeDisplayNames() {
    IniFile ini(LstFolder() + QStringLiteral("SysSet.dll"));
    if (!ini.load()) return {};
    const DeviceTypeList types = ReadDeviceTypes(ini, Comm);
    QStringList names;
    for (qsizetype i = 0; i < types.typeNames.size() && i < types.displayNames.size(); ++i)
      if (types.typeNames[i] == R.typeKey) names << types.displayNames[i];
    return names;
  }

  // The values of a file by register, in file order, each register once
  // (the file's last value for it); the exit code. A file of another drive
  // type is refused unless --any-type; what the file lacks is told, and
  // records that name no register are told and left out (FFileIncomplete).
  int readFile(std::vector<FileValue>& values) {
    QString error;
    ParamFile file;
    if (!ReadParamFile(R.file, file, true, &error))
      return fail(file.kind == ParamFileKind::Illegal ? kExitUsage : kExitCommFailure, error);
    if (!file.type.isEmpty() && !SameDriveType(file.type, R.typeKey, typeDisplayNames())) {
      if (!R.anyType)
        return fail(kExitCommFailure, QStringLiteral("%1 holds settings of drive type %2, the drive is %3: nothing "
                                                     "done (--any-type takes it anyway)")
                                          .arg(R.file, file.type, R.typeKey));
      Err << "kelvara-cli: " << R.file << ": settings of drive type " << file.type << ", taken for " << R.typeKey
          << " (--any-type)" << Qt::endl;
    }
    for (const QString& note : ParamFileNotes(
             file, [this](uint16_t reg) { return codeOf(reg); }, true))
      Err << "kelvara-cli: " << R.file << ": " << note << Qt::endl;
    // Rows after a blank row are settings this run does not take.
    FFileIncomplete = file.unreadRows > 0;
    const auto noRegister = [this](const QString& name, const QString& why) {
      Err << "kelvara-cli: " << name << ": " << why << Qt::endl;
      FFileIncomplete = true;
    };
    for (int i = 0; i < file.count(); ++i) {
      if (file.replaced(i)) continue;
      FileValue v;
      v.name = file.name(i);
      if (file.kind == ParamFileKind::Text) {
        const TextRecord& r = file.records[static_cast<size_t>(i)];
        const QString why = QStringLiteral("record %1: %2").arg(r.text, r.problem);
        if (!r.hasRegister) {
          noRegister(r.name, why);
          continue;
        }
        v.reg = r.reg;
        if (!r.problem.isEmpty()) {
          v.why = why;
          values.push_back(v);
          continue;
        }
        const TValRec* d = definitionAt(r.reg);
        const bool wide = r.command == QLatin1String("10");
        v.raw = wide ? static_cast<uint32_t>(r.value) : static_cast<uint32_t>(r.value) & 0xFFFF;
        v.ok = (r.command == QLatin1String("06") || wide) && r.value != -1;
        if (!v.ok) v.why = QStringLiteral("no value in the file");
        if (v.ok && !wide && (r.value < 0 || r.value > 0xFFFF)) {
          v.ok = false;  // not cut down to a register: that would be another value
          v.why = QStringLiteral("value %1 does not fit one register").arg(r.value, 0, 16);
        }
        if (d && v.ok && wide != ParamIsWrittenAsTwoRegisters(d->dot)) {
          v.ok = false;
          v.why = QStringLiteral("record %1 does not fit the parameter").arg(r.command);
        }
        values.push_back(v);
        continue;
      }
      const SheetRecord& row = file.rows[static_cast<size_t>(i)];
      if (!SheetRegister(row.reg, v.reg)) {
        noRegister(row.name, QStringLiteral("no register in row %1").arg(row.row));
        continue;
      }
      const TValRec* d = definitionAt(v.reg);
      const ParsedParamValue p = ParseParamValue(row.value, d ? d->dot : 0, true);
      v.ok = p.ok;
      v.raw = p.raw;
      v.why = p.error;
      values.push_back(v);
    }
    return kExitOk;
  }

  int restore() {
    std::vector<FileValue> values;
    if (const int rc = readFile(values); rc != kExitOk) return rc;
    QStringList failed;
    std::vector<std::pair<const TValRec*, uint32_t>> toWrite;
    const int read = readAll();
    std::set<uint16_t> inFile;
    for (const FileValue& v : values) inFile.insert(v.reg);
    for (const FileValue& v : values) {
      const TValRec* d = definitionAt(v.reg);
      const QString code = d && !d->FNo.isEmpty() ? d->FNo : v.name;
      if (!d) {
        failed << code;
        Err << "kelvara-cli: " << code << ": no parameter at register " << regText(v.reg) << Qt::endl;
        continue;
      }
      // A high word whose 32-bit value the file holds is written with it.
      if (const TValRec* low = lowWordOf(*d); low && inFile.count(low->a)) continue;
      if (d->Pro >= 16) {
        Err << "skipped " << code << ": " << WritePropertyText(d->Pro, true) << Qt::endl;
        continue;
      }
      if (!v.ok) {
        failed << code;
        Err << "kelvara-cli: " << code << ": " << v.why << Qt::endl;
        continue;
      }
      ParsedParamValue parsed;
      parsed.ok = true;
      parsed.raw = v.raw;
      if (const QString why = ParamWriteRefusal(*d, parsed, false, true); !why.isEmpty()) {
        failed << code;
        Err << "kelvara-cli: " << code << ": " << why << Qt::endl;
        continue;
      }
      const std::optional<uint32_t> now = valueOf(*d);
      if (now && *now == v.raw) continue;
      Out << d->FNo << '\t' << d->nam << '\t' << (now ? ParamValueText(*now, d->dot) : UnreadText()) << '\t'
          << ParamValueText(v.raw, d->dot) << '\t' << d->uni << Qt::endl;
      toWrite.emplace_back(d, v.raw);
    }
    if (!R.yes) {
      Err << toWrite.size() << " settings differ from " << R.file << "; --yes writes them" << Qt::endl;
    } else {
      int written = 0;
      for (const auto& [d, raw] : toWrite) {
        if (write(*d, raw) == kExitOk)
          ++written;
        else
          failed << d->FNo;
        if (!Comm.isPortOpen()) break;
      }
      Err << "wrote " << written << " of " << toWrite.size() << " settings" << Qt::endl;
    }
    if (!failed.isEmpty())
      return fail(kExitCommFailure, QStringLiteral("failed: %1").arg(failed.join(QLatin1Char(' '))));
    return FFileIncomplete ? kExitCommFailure : read;
  }

  // A recording: the parameters read round after round, each round as soon
  // as the previous one is in, one CSV line per round with the time its
  // last answer came in. A round that loses a read keeps its line, with
  // the lost values empty. Ctrl-C ends the recording early; what was
  // recorded is kept.
  int record() {
    std::vector<TValRec> defs;
    for (const QString& c : R.codes) {
      const TValRec* d = definition(c);
      if (!d) return fail(kExitUsage, QStringLiteral("no parameter %1 for type %2").arg(c, R.typeKey));
      defs.push_back(*d);
    }
    // The registers the parameters need, in as few reads as they allow: a
    // read goes on over a short gap of registers the drive defines (a few
    // more words cost less than another request), never over one it may
    // refuse.
    std::set<uint16_t> regs;
    for (const TValRec& d : defs)
      for (int k = 0; k < ParamRegisterCount(d.dot); ++k) regs.insert(static_cast<uint16_t>(d.a + k));
    const auto bridges = [this](int from, int to) {
      if (to - from > kMostBridgedRegisters) return false;
      for (int r = from; r < to; ++r)
        if (Drive.getAddrInd(static_cast<uint16_t>(r)) == kNotFound) return false;
      return true;
    };
    std::vector<ReadBlock> reads;
    for (const uint16_t r : regs) {
      if (!reads.empty()) {
        ReadBlock& last = reads.back();
        const int next = last.reg + last.count;
        if (r - last.reg < kMaxReadCount && bridges(next, r)) {
          last.count = r - last.reg + 1;
          continue;
        }
      }
      reads.push_back({r, 1});
    }

    QSaveFile file(R.file);
    QTextStream toFile(&file);
    if (!R.file.isEmpty() && !file.open(QIODevice::WriteOnly | QIODevice::Text))
      return fail(kExitCommFailure, QStringLiteral("%1: %2").arg(R.file, file.errorString()));
    QTextStream& csv = R.file.isEmpty() ? Out : toFile;
    csv << "time_ms";
    for (const TValRec& d : defs)
      csv << ',' << csvField(d.uni.isEmpty() ? d.FNo : QStringLiteral("%1 (%2)").arg(d.FNo, d.uni));
    csv << Qt::endl;

    StopOnInterrupt interrupt;
    QString sink;
    QTextStream quiet(&sink);
    std::map<uint16_t, uint16_t> words;
    int64_t rounds = 0, lost = 0;
    bool portFailed = false;
    QElapsedTimer clock, progress;
    clock.start();
    progress.start();
    const int64_t endMs = int64_t{R.seconds} * 1000;
    while (clock.elapsed() < endMs && !StopOnInterrupt::requested() && !portFailed) {
      words.clear();
      for (const ReadBlock& b : reads) {
        std::vector<uint8_t> frame;
        CliRequest q = R;
        q.command = Command::Read;
        q.reg = b.reg;
        q.count = static_cast<uint16_t>(b.count);
        // The first failures are told; after that they are counted.
        Exchange e(q, Comm, Link, Out, lost < kToldFailures ? Err : quiet);
        e.Capture = &frame;
        e.Prefix = QStringLiteral("reading %1: ").arg(codeOf(b.reg));
        if (e.run() == kExitOk && frame.size() >= static_cast<size_t>(3 + 2 * b.count)) {
          for (int k = 0; k < b.count; ++k)
            words[static_cast<uint16_t>(b.reg + k)] = static_cast<uint16_t>(frame[3 + 2 * k] << 8 | frame[4 + 2 * k]);
        } else {
          if (++lost == kToldFailures) Err << "kelvara-cli: further failures are counted, not told" << Qt::endl;
          if (!Comm.isPortOpen()) portFailed = true;
        }
        if (portFailed) break;
      }
      csv << QString::number(static_cast<double>(clock.nsecsElapsed()) / 1e6, 'f', 3);
      for (const TValRec& d : defs) {
        csv << ',';
        const auto low = words.find(d.a);
        const auto high = words.find(static_cast<uint16_t>(d.a + 1));
        const bool wide = ParamRegisterCount(d.dot) == 2;
        if (low != words.end() && (!wide || high != words.end()))
          csv << csvField(ParamValueText(ParamRawFromWords(low->second, wide ? high->second : 0, d.dot), d.dot));
      }
      csv << '\n';
      if (R.file.isEmpty()) csv.flush();
      ++rounds;
      if (progress.elapsed() >= 1000) {
        Err << "recording: " << clock.elapsed() / 1000 << " s of " << R.seconds << " s, " << rounds << " samples, "
            << lost << " reads lost" << Qt::endl;
        progress.restart();
      }
    }
    csv.flush();
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    Err << "recorded " << rounds << " samples in " << QString::number(seconds, 'f', 1) << " s ("
        << QString::number(seconds > 0 ? static_cast<double>(rounds) / seconds : 0.0, 'f', 1) << " per second)"
        << (lost ? QStringLiteral(", %1 reads lost").arg(lost) : QString()) << Qt::endl;
    if (!R.file.isEmpty() && !file.commit())
      return fail(kExitCommFailure, QStringLiteral("%1: %2").arg(R.file, file.errorString()));
    return lost || portFailed ? kExitCommFailure : kExitOk;
  }

  static QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
      return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
  }

  int diff() {
    std::map<uint16_t, uint32_t> other;
    if (!R.file.isEmpty()) {
      std::vector<FileValue> values;
      if (const int rc = readFile(values); rc != kExitOk) return rc;
      for (const FileValue& v : values) {
        if (v.ok) {
          other[v.reg] = v.raw;
          continue;
        }
        // Not compared: said, and the run is not a whole comparison.
        Err << "kelvara-cli: " << codeOf(v.reg) << ": " << v.why << Qt::endl;
        FFileIncomplete = true;
      }
    }
    const int read = readAll();
    for (const TValRec* d : settings()) {
      uint32_t against = 0;
      if (R.file.isEmpty()) {
        against = defaultOf(*d);
      } else if (const auto it = other.find(d->a); it != other.end()) {
        against = it->second;
      } else {
        continue;  // not in the file
      }
      const std::optional<uint32_t> now = valueOf(*d);
      if (now && *now == against) continue;
      Out << d->FNo << '\t' << d->nam << '\t' << (now ? ParamValueText(*now, d->dot) : UnreadText()) << '\t'
          << ParamValueText(against, d->dot) << '\t' << d->uni << Qt::endl;
    }
    return FFileIncomplete ? kExitCommFailure : read;
  }

  const CliRequest& R;
  CommLayer& Comm;
  TDevList& Link;
  QTextStream& Out;
  QTextStream& Err;
  TDeviceClass Drive;
  bool FFileIncomplete = false;  // the file holds settings this run could not take
};

}  // namespace

bool IsParamCommand(Command c) {
  return c == Command::Get || c == Command::Set || c == Command::Backup || c == Command::Restore ||
         c == Command::Diff || c == Command::Record;
}

int RunParamCommand(const CliRequest& request, CommLayer& comm, TDevList& link, ParamDatabase& db, QTextStream& out,
                    QTextStream& err) {
  ParamSession session(request, comm, link, out, err);
  return session.run(db);
}

}  // namespace kelvara::cli
