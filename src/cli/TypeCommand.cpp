#include "cli/TypeCommand.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "app/SysSettings.h"
#include "cli/CliRunner.h"
#include "cli/LinesCommand.h"
#include "drivetype/DriveTypeBook.h"
#include "drivetype/DriveTypeStore.h"
#include "link/MessageList.h"
#include "link/Texts.h"
#include "link/WholeFile.h"
#include "paramlist/Workbook.h"

namespace kelvara::cli {

namespace {

// A parameters CSV as large as the workbook reader's cap.
constexpr qint64 kMostCsvBytes = 32 * 1024 * 1024;

bool isCsv(const QString& file) {
  return file.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

// The sheets of FILE: a workbook's, or a CSV's as the Parameters sheet
// with a Drive sheet from the command line.
bool readSheets(const CliRequest& r, bool en, std::vector<NamedSheet>& sheets, QString& why, bool& usage) {
  usage = false;
  if (!isCsv(r.file)) return ReadSheets(r.file, sheets, &why, en);
  if (r.typeKey.isEmpty() || r.family.isEmpty() || r.nameZh.isEmpty() || r.nameEn.isEmpty()) {
    why = QStringLiteral("a parameters CSV needs --type, --family, --name-zh and --name-en");
    usage = true;
    return false;
  }
  QByteArray bytes;
  if (!ReadFileWhole(r.file, kMostCsvBytes, bytes, &why, en)) return false;
  NamedSheet params;
  if (!ReadParametersCsv(bytes, params, &why, en)) {
    why = QDir::toNativeSeparators(r.file) + QStringLiteral(": ") + why;
    return false;
  }
  NamedSheet drive{book::kDrive, {}};
  const QStringList rows[] = {{QStringLiteral("Key"), QStringLiteral("Value")},
                              {QStringLiteral("Type"), r.typeKey},
                              {QStringLiteral("Name zh"), r.nameZh},
                              {QStringLiteral("Name en"), r.nameEn},
                              {QStringLiteral("Family"), r.family}};
  int row = 0;
  for (const QStringList& cells : rows) {
    ++row;
    drive.sheet.cells[{row, 1}] = cells[0];
    drive.sheet.cells[{row, 2}] = cells[1];
  }
  drive.sheet.usedRows = row;
  sheets = {std::move(drive), std::move(params)};
  return true;
}

QByteArray csvField(const QString& text) {
  QByteArray out = text.toUtf8();
  if (!out.contains(',') && !out.contains('"') && !out.contains('\n') && !out.contains('\r')) return out;
  out.replace("\"", "\"\"");
  return '"' + out + '"';
}

// The Parameters sheet of a book as CSV (UTF-8 with a BOM, CRLF).
QByteArray parametersCsv(const DriveTypeBook& b) {
  for (const SheetToWrite& s : DriveTypeSheets(b)) {
    if (s.name != book::kParameters) continue;
    std::map<std::pair<int, int>, QString> cells;
    int rows = 0, cols = 0;
    for (const SheetCell& c : s.cells) {
      cells[{c.row, c.col}] = c.text;
      rows = std::max(rows, c.row);
      cols = std::max(cols, c.col);
    }
    QByteArray out = "\xEF\xBB\xBF";
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        if (c > 1) out += ',';
        const auto it = cells.find({r, c});
        if (it != cells.end()) out += csvField(it->second);
      }
      out += "\r\n";
    }
    return out;
  }
  return {};
}

}  // namespace

int RunTypeCommand(const CliRequest& r, const QString& lstFolder, QTextStream& out, QTextStream& err) {
  const QDir folder(lstFolder);
  IniFile settings(folder.filePath(QStringLiteral("SysSet.dll")));
  SysSettings s;
  QString why;
  if (!settings.load(&why, s.English)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  ReadStartupSettings(settings, s);
  const bool en = r.english || s.English;
  const QString database = folder.filePath(QStringLiteral("InverterD.jpg"));

  if (r.typeAction == QLatin1String("list")) {
    std::vector<TypeListing> types;
    if (!ListDriveTypes(database, settings, types, &why, en)) {
      err << "kelvara-cli: " << why << Qt::endl;
      return kExitCommFailure;
    }
    for (const TypeListing& t : types)
      out << RecordField(t.key) << '\t' << RecordField(t.displayName) << '\t' << t.family << '\t' << t.parameters
          << '\t' << (t.imported ? "imported" : "built-in") << '\n';
    out.flush();
    return kExitOk;
  }

  if (r.typeAction == QLatin1String("export")) {
    DriveTypeBook b;
    if (!BookOfType(database, settings, r.typeKey, b, &why, en)) {
      err << "kelvara-cli: " << why << Qt::endl;
      return kExitCommFailure;
    }
    const bool written = isCsv(r.file) ? WriteFileWhole(r.file, parametersCsv(b), &why, en)
                                       : WriteSheets(r.file, DriveTypeSheets(b), &why, en);
    if (!written) {
      err << "kelvara-cli: " << why << Qt::endl;
      return kExitCommFailure;
    }
    err << ZhEn(en, "类型 %1 已导出到 %2：%3 个参数", "type %1 exported to %2: %3 parameters")
               .arg(b.type, QDir::toNativeSeparators(r.file))
               .arg(b.parameters.size())
        << Qt::endl;
    return kExitOk;
  }

  // check and import
  std::vector<NamedSheet> sheets;
  bool usage = false;
  if (!readSheets(r, en, sheets, why, usage)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return usage ? kExitUsage : kExitCommFailure;
  }
  std::vector<BookProblem> problems;
  const DriveTypeBook b = ReadDriveTypeSheets(sheets, problems, en);
  CheckDriveTypeBook(b, ContextOf(settings, b.family), problems, en);
  for (const BookProblem& p : problems) out << RecordField(p.line(en)) << '\n';
  out.flush();
  if (!problems.empty()) {
    err << "kelvara-cli: "
        << ZhEn(en, "%1 处问题；什么都没有改变", "%1 problems; nothing was changed").arg(problems.size()) << Qt::endl;
    return kExitCommFailure;
  }
  if (r.typeAction == QLatin1String("check")) {
    err << ZhEn(en, "%1：类型 %2 没有问题（%3 个参数，%4 个监视值，%5 个故障）",
                "%1: type %2 has no problems (%3 parameters, %4 monitor values, %5 faults)")
               .arg(QDir::toNativeSeparators(r.file), b.type)
               .arg(b.parameters.size())
               .arg(b.monitor.size())
               .arg(b.faults.size())
        << Qt::endl;
    return kExitOk;
  }
  switch (ImportDriveType(database, settings, b, r.replace, &why, en)) {
    case ImportOutcome::Imported:
      err << ZhEn(en, "类型 %1 和 %2 已导入：%3 个参数，%4 个监视值，%5 个故障",
                  "types %1 and %2 imported: %3 parameters, %4 monitor values, %5 faults")
                 .arg(b.type, b.englishKey())
                 .arg(b.parameters.size())
                 .arg(b.monitor.size())
                 .arg(b.faults.size())
          << Qt::endl;
      return kExitOk;
    case ImportOutcome::Exists:
      err << "kelvara-cli: " << why << ZhEn(en, "；--replace 可替换它", "; --replace replaces it") << Qt::endl;
      return kExitCommFailure;
    case ImportOutcome::Failed: break;
  }
  err << "kelvara-cli: " << why << Qt::endl;
  return kExitCommFailure;
}

}  // namespace kelvara::cli
