#include "cli/ParamCommands.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <map>
#include <set>

#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/LayoutSettings.h"
#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "app/SysSettings.h"
#include "cli/CliLink.h"
#include "cli/CliRunner.h"
#include "cli/JournalCommands.h"
#include "cli/RecordCommand.h"
#include "device/DeviceClass.h"
#include "device/Maintenance.h"
#include "link/ValueFormat.h"
#include "paramedit/BatchModify.h"
#include "paramedit/DriveSettings.h"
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
// One parameter of a file, as the drive is to hold it.
struct FileValue {
  uint16_t reg = 0;
  QString name;
  uint32_t raw = 0;
  bool ok = false;  // a value the register can take
  QString why;      // when not
};

QString codesText(const QStringList& codes) {
  return codes.join(QLatin1Char(' '));
}

// Readings a late answer cast doubt on are made again, this many times at
// most (the line has taught the link how late its answers come by then).
constexpr int kReadAttempts = 3;

class ParamSession {
 public:
  ParamSession(const CliRequest& r, CliLink& cli, int readLength, QTextStream& out, QTextStream& err)
      : R(r),
        Cli(cli),
        ReadLength(readLength),
        Out(out),
        Err(err),
        Drive(cli.comm(), QStringLiteral("cli"), QString::asprintf("%02X", r.station)) {}

  const TDeviceClass& drive() const { return Drive; }

  int run(ParamDatabase& db) {
    Drive.setsType(R.typeKey);
    if (!db.ISConnect()) return fail(kExitCommFailure, QStringLiteral("parameter database: %1").arg(db.lastError()));
    db.LoadParamList(Drive);
    if (Drive.vL.empty())
      return fail(kExitUsage, QStringLiteral("no parameters of type %1 in the database").arg(R.typeKey));
    // The type's self-learning command, where its parameters place it.
    if (!Drive.traits().noSelfLearning) Cli.addCommandRegister(LearningRegister(LearningBase(Drive)));
    switch (R.command) {
      case Command::Set: return set(R.codes.front(), R.valueText);
      case Command::Backup: return backup();
      case Command::Restore: return restore();
      case Command::Diff: return diff();
      case Command::Record: return RunRecord(R, Cli, Drive, Out, Err);
      default: break;
    }
    return get(R.codes);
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

  std::optional<uint32_t> valueOf(const TValRec& d) { return SettingValue(Drive, d); }
  uint32_t defaultOf(const TValRec& d) { return SettingDefault(Drive, d); }
  const TValRec* lowWordOf(const TValRec& e) { return LowWordOf(Drive, e); }
  std::vector<const TValRec*> settings() { return DriveSettingList(Drive); }
  static void addRegisters(const TValRec& d, std::set<uint16_t>& regs) { AddSettingRegisters(d, regs); }

  // Reads the settings whose registers `wanted` holds (every setting when
  // there is none), as the parameter list's read-all does: block after
  // block of consecutive registers, at most the installation's read length
  // a block, each block with the retries of the command line. A block that
  // fails is told and not asked again: its settings stay unread, never
  // filled from another answer. A progress line on standard error each
  // second, and the time the reading took at the end.
  void readAll(const std::set<uint16_t>* wanted = nullptr) {
    // The first period of the line is its settling; the time counts from
    // the first request.
    Cli.settle();
    // What a late answer may have taken the place of is read again, all of
    // it; what is still in doubt after that is not taken at all.
    for (int attempt = 1;; ++attempt) {
      const CliLink::Mark mark = Cli.mark();
      readAllOnce(wanted);
      if (Cli.confirm(mark) || Cli.portFailed()) return;
      forgetValues();
      if (attempt == kReadAttempts) {
        fail(kExitCommFailure, LateAnswersWords(Cli) + QStringLiteral(": nothing read is taken"));
        SettingsRead none(Drive, ReadLength, wanted);
        while (const std::optional<ReadBlock> b = none.next()) none.take(*b, LinkResult{});
        return;
      }
      Err << "kelvara-cli: " << LateAnswersWords(Cli) << ": reading again" << Qt::endl;
    }
  }

  // The drive's values as before any reading.
  void forgetValues() {
    for (TValRec& e : Drive.vL) {
      e.v = kNoValue;
      e.s = 0;
    }
  }

  void readAllOnce(const std::set<uint16_t>* wanted) {
    SettingsRead reading(Drive, ReadLength, wanted);
    QElapsedTimer since, progress;
    since.start();
    progress.start();
    while (const std::optional<ReadBlock> b = reading.next()) {
      if (Cli.portFailed()) break;
      const LinkResult r = Cli.run(LinkRequest::read(R.station, b->reg, static_cast<uint16_t>(b->count)));
      reading.take(*b, r);
      if (!r.ok() || r.words.size() != static_cast<size_t>(b->count))
        fail(kExitCommFailure, QStringLiteral("reading %1: %2").arg(codeOf(b->reg), r.error));
      if (progress.elapsed() >= 1000) {
        Err << "reading: " << reading.read() << " of " << reading.total() << " settings" << Qt::endl;
        progress.restart();
      }
    }
    // A backup tells how long the line took (beside its "saved" line); the
    // others only when the reading was long enough to wait for.
    if (R.command == Command::Backup || since.elapsed() >= 1000)
      Err << "read " << reading.read() << " of " << reading.total() << " settings in " << reading.blocks()
          << " blocks in " << QString::number(static_cast<double>(since.nsecsElapsed()) / 1e9, 'f', 3) << " s"
          << Qt::endl;
  }

  // Whether the drive's value of the setting differs from `other`; the line
  // of a difference is printed: code, name, value now, the other, unit. A
  // setting not read is added to `unread` and compared with nothing: what
  // the drive holds is not known.
  bool differs(const TValRec& d, uint32_t other, QStringList& unread) {
    const std::optional<uint32_t> now = valueOf(d);
    if (!now) {
      unread << d.FNo;
      return false;
    }
    if (*now == other) return false;
    Out << d.FNo << '\t' << d.nam << '\t' << ParamValueText(*now, d.dot) << '\t' << ParamValueText(other, d.dot) << '\t'
        << d.uni << Qt::endl;
    return true;
  }

  void printValue(const TValRec& d, uint32_t raw) {
    Out << d.FNo << '\t' << ParamValueText(raw, d.dot) << '\t' << d.uni << '\t' << d.nam << Qt::endl;
  }

  // Each code gets its line, a failure included (once the port has gone,
  // each says so at once). The values are printed once the line has shown
  // that no late answer took a read's place; else they are read again.
  int get(const QStringList& codes) {
    struct Got {
      TValRec def;
      std::optional<uint32_t> raw;
      QString failure;
    };
    for (int attempt = 1;; ++attempt) {
      const CliLink::Mark mark = Cli.mark();
      std::vector<Got> got;
      for (const QString& code : codes) {
        const TValRec* found = definition(code);
        if (!found) {
          if (got.empty()) return fail(kExitUsage, QStringLiteral("no parameter %1 for type %2").arg(code, R.typeKey));
          break;  // the ones before are still told
        }
        Got g{*found, std::nullopt, {}};
        const int registers = ParamRegisterCount(g.def.dot);
        const LinkResult r = Cli.run(LinkRequest::read(R.station, g.def.a, static_cast<uint16_t>(registers)));
        if (r.ok() && r.words.size() == static_cast<size_t>(registers))
          g.raw = ParamRawFromWords(r.words[0], registers > 1 ? r.words[1] : 0, g.def.dot);
        else
          g.failure = failureWords(r);
        got.push_back(std::move(g));
      }
      const bool sure = Cli.confirm(mark) || Cli.portFailed();
      if (!sure && attempt < kReadAttempts) {
        Err << "kelvara-cli: " << LateAnswersWords(Cli) << ": reading again" << Qt::endl;
        continue;
      }
      int code = got.size() < static_cast<size_t>(codes.size()) ? kExitUsage : kExitOk;
      for (const Got& g : got) {
        if (g.raw && sure) {
          printValue(g.def, *g.raw);
          continue;
        }
        code = std::max<int>(code, kExitCommFailure);
        fail(kExitCommFailure,
             QStringLiteral("%1: %2").arg(g.def.FNo,
                                          g.raw ? LateAnswersWords(Cli) + QStringLiteral("; not shown") : g.failure));
      }
      if (got.size() < static_cast<size_t>(codes.size()))
        fail(kExitUsage,
             QStringLiteral("no parameter %1 for type %2").arg(codes[static_cast<int>(got.size())], R.typeKey));
      return code;
    }
  }

  // Writes `raw` to the parameter as its form wants: 0x10 for 32 bits. The
  // failure is told, named by the parameter's code.
  bool write(const TValRec& def, uint32_t raw) {
    const LinkRequest q = ParamIsWrittenAsTwoRegisters(def.dot)
                              ? LinkRequest::write32(R.station, def.a, raw)
                              : LinkRequest::write(R.station, def.a, static_cast<uint16_t>(raw));
    const LinkResult r = Cli.run(q);
    if (!r.ok()) fail(kExitCommFailure, QStringLiteral("%1: %2").arg(def.FNo, r.error));
    return r.ok();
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
    // What the drive holds before, for the journal; a read that fails
    // leaves it unknown and the write still goes.
    const int registers = ParamRegisterCount(def.dot);
    const LinkResult before = Cli.run(LinkRequest::read(R.station, def.a, static_cast<uint16_t>(registers)));
    if (before.ok() && before.words.size() == static_cast<size_t>(registers))
      for (int k = 0; k < registers; ++k)
        Drive.updateVL(static_cast<uint16_t>(def.a + k), before.words[static_cast<size_t>(k)], 1);
    if (!write(def, v.raw)) return kExitCommFailure;
    return get({code});  // what the drive holds now
  }

  // Every setting to the file. A backup is a promise that the file holds the
  // drive: one that could not read every setting writes nothing over an
  // existing file, and writes a new one only when --partial asks for it.
  int backup() {
    // A workbook is written by a module of its own: one that cannot be used
    // is said before the drive is read.
    if (QString why; BatchFileKindOf(R.file) == BatchFileKind::Workbook && !WorkbooksAvailable(&why))
      return fail(kExitCommFailure, QStringLiteral("nothing read, nothing saved to %1: %2").arg(R.file, why));
    readAll();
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
    if (!unread.isEmpty()) {
      const QString missing = QStringLiteral("%1 of %2 settings not read: %3")
                                  .arg(unread.size())
                                  .arg(unread.size() + static_cast<int>(rows.size()))
                                  .arg(codesText(unread));
      if (QFileInfo::exists(R.file))
        return fail(kExitCommFailure, QStringLiteral("%1 kept as it was; %2").arg(R.file, missing));
      if (!R.partial)
        return fail(
            kExitCommFailure,
            QStringLiteral("nothing saved to %1; %2 (--partial saves the others to a new file)").arg(R.file, missing));
    }
    for (const SheetCell& c : WorkbookTypeCells(R.typeKey)) cells.push_back(c);
    QString error;
    const bool written = BatchFileKindOf(R.file) == BatchFileKind::Workbook
                             ? WriteWorkbook(LstFolder() + QStringLiteral("parametersStyle.bin"), R.file, cells, &error)
                             : WriteParamTextFile(R.file, R.typeKey, QDateTime::currentDateTime(), rows, &error);
    if (!written) return fail(kExitCommFailure, error);
    Err << "saved " << rows.size() << " settings to " << R.file << Qt::endl;
    if (!unread.isEmpty())
      return fail(kExitCommFailure, QStringLiteral("not read, not saved: %1").arg(codesText(unread)));
    return kExitOk;
  }

  // The device-type list's names for the drive's type (none without a list).
  QStringList typeDisplayNames() {
    IniFile ini(LstFolder() + QStringLiteral("SysSet.dll"));
    if (!ini.load()) return {};
    const DeviceTypeList types = ReadDeviceTypes(ini, Cli.comm());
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

  // What differs from the file, and with --yes its writing: only a setting
  // read from the drive and found different is written, each once. A record
  // that cannot be written, a setting that could not be read and a write
  // that failed are named, and make the exit status 1.
  int restore() {
    std::vector<FileValue> values;
    if (const int rc = readFile(values); rc != kExitOk) return rc;
    QStringList failed;
    std::set<uint16_t> inFile;
    for (const FileValue& v : values) inFile.insert(v.reg);
    // The records that can be written, by their parameter.
    std::vector<std::pair<const TValRec*, uint32_t>> candidates, commSettings;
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
      // Another drive's station address, baud rate or format would move
      // this drive off its station or its line setting: read, compared and
      // named, never written unless asked for.
      if (!R.includeComm && GuardedSettingOf(Drive.traits(), d->a) == GuardedKind::Communication) {
        if (v.ok) commSettings.emplace_back(d, v.raw);
        continue;
      }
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
      candidates.emplace_back(d, v.raw);
    }
    std::set<uint16_t> wanted;
    for (const auto& [d, raw] : candidates) addRegisters(*d, wanted);
    for (const auto& [d, raw] : commSettings) addRegisters(*d, wanted);
    readAll(&wanted);
    for (const auto& [d, raw] : commSettings) {
      const std::optional<uint32_t> now = valueOf(*d);
      if (now && *now == raw) continue;
      Err << "skipped " << d->FNo << " " << d->nam << ": " << (now ? ParamValueText(*now, d->dot) : QStringLiteral("?"))
          << " on the drive, " << ParamValueText(raw, d->dot) << " in " << R.file
          << ": a communication setting, not written (--include-comm writes it)" << Qt::endl;
    }

    QStringList unread;
    std::vector<std::pair<const TValRec*, uint32_t>> toWrite;
    for (const auto& [d, raw] : candidates)
      if (differs(*d, raw, unread)) toWrite.emplace_back(d, raw);
    if (!unread.isEmpty())
      fail(kExitCommFailure, QStringLiteral("not read from the drive, so not compared%1: %2")
                                 .arg(R.yes ? QStringLiteral(" nor written") : QString(), codesText(unread)));
    QStringList notWritten;
    if (!R.yes) {
      Err << toWrite.size() << " settings differ from " << R.file << "; --yes writes them" << Qt::endl;
    } else {
      int written = 0;
      for (const auto& [d, raw] : toWrite) {
        // Once the port has gone, nothing more is tried; each row is named.
        if (!Cli.portFailed() && write(*d, raw))
          ++written;
        else
          notWritten << d->FNo;
      }
      Err << "wrote " << written << " of " << toWrite.size() << " settings" << Qt::endl;
      if (!notWritten.isEmpty()) fail(kExitCommFailure, QStringLiteral("not written: %1").arg(codesText(notWritten)));
    }
    if (!failed.isEmpty()) return fail(kExitCommFailure, QStringLiteral("failed: %1").arg(codesText(failed)));
    return unread.isEmpty() && notWritten.isEmpty() && !FFileIncomplete ? kExitOk : kExitCommFailure;
  }

  // The settings that differ from the file (or from the defaults without
  // one), read from the drive. A setting that could not be read is not
  // compared: it is named, and makes the exit status 1.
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
    std::set<uint16_t> wanted;
    for (const TValRec* d : settings())
      if (R.file.isEmpty() || other.count(d->a)) addRegisters(*d, wanted);
    readAll(&wanted);
    QStringList unread;
    for (const TValRec* d : settings()) {
      uint32_t against = 0;
      if (R.file.isEmpty()) {
        against = defaultOf(*d);
      } else if (const auto it = other.find(d->a); it != other.end()) {
        against = it->second;
      } else {
        continue;  // not in the file
      }
      differs(*d, against, unread);
    }
    if (!unread.isEmpty())
      return fail(kExitCommFailure, QStringLiteral("not read, not compared: %1").arg(codesText(unread)));
    return FFileIncomplete ? kExitCommFailure : kExitOk;
  }

  const CliRequest& R;
  CliLink& Cli;
  const int ReadLength;
  QTextStream& Out;
  QTextStream& Err;
  TDeviceClass Drive;
  bool FFileIncomplete = false;  // the file holds settings this run could not take
};

// The installation's "Modbus 03 CMD Max Length": the most registers one
// read of every setting asks for, as the parameter list's read-all does.
int InstallationReadLength(QTextStream& err) {
  const int fallback = SysSettings().MaxLen;
  IniFile ini(LstFolder() + QStringLiteral("SysSet.dll"));
  QString error;
  if (!ini.load(&error)) {
    err << "kelvara-cli: " << error << "; reading " << fallback << " registers at a time" << Qt::endl;
    return fallback;
  }
  SysSettings s;
  ReadStartupSettings(ini, s);
  if (s.MaxLen < kMinReadLength || s.MaxLen > kMaxReadLength) {
    err << "kelvara-cli: " << ini.fileName() << ": MaxLen " << s.MaxLen << " is outside " << kMinReadLength << "-"
        << kMaxReadLength << "; reading " << fallback << " registers at a time" << Qt::endl;
    return fallback;
  }
  return s.MaxLen;
}

}  // namespace

bool IsParamCommand(Command c) {
  return c == Command::Get || c == Command::Set || c == Command::Backup || c == Command::Restore ||
         c == Command::Diff || c == Command::Record;
}

int RunParamCommand(const CliRequest& request, CliLink& cli, ParamDatabase& db, QTextStream& out, QTextStream& err,
                    CliJournal* journal) {
  const bool readsAll =
      request.command == Command::Backup || request.command == Command::Restore || request.command == Command::Diff;
  ParamSession session(request, cli, readsAll ? InstallationReadLength(err) : SysSettings().MaxLen, out, err);
  if (journal) journal->setValues(&session.drive());
  return session.run(db);
}

}  // namespace kelvara::cli
