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
#include "drivetype/DriveTypeFiles.h"
#include "drivetype/DriveTypeStore.h"
#include "link/MessageList.h"
#include "link/Texts.h"

namespace kelvara::cli {

namespace {

// The sheets of FILE: a workbook's, or a CSV's as the Parameters sheet
// with a Drive sheet from the command line.
bool readSheets(const CliRequest& r, bool en, std::vector<NamedSheet>& sheets, QString& why, bool& usage) {
  usage = false;
  const CsvDrive drive{r.typeKey, r.family, r.nameZh, r.nameEn};
  if (IsParametersCsv(r.file) && !drive.complete()) {
    why = QStringLiteral("a parameters CSV needs --type, --family, --name-zh and --name-en");
    usage = true;
    return false;
  }
  return ReadDriveTypeFile(r.file, drive, sheets, &why, en);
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
    if (!WriteDriveTypeFile(r.file, b, &why, en)) {
      err << "kelvara-cli: " << why << Qt::endl;
      return kExitCommFailure;
    }
    err << ExportedText(b, r.file, en) << Qt::endl;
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
  const DriveTypeBook b = CheckedDriveTypeBook(sheets, settings, problems, en);
  for (const BookProblem& p : problems) out << RecordField(p.line(en)) << '\n';
  out.flush();
  if (!problems.empty()) {
    err << "kelvara-cli: " << ProblemsText(problems.size(), en) << Qt::endl;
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
    case ImportOutcome::Imported: err << ImportedText(b, en) << Qt::endl; return kExitOk;
    case ImportOutcome::Exists:
      err << "kelvara-cli: " << why << ZhEn(en, "；--replace 可替换它", "; --replace replaces it") << Qt::endl;
      return kExitCommFailure;
    case ImportOutcome::Failed: break;
  }
  err << "kelvara-cli: " << why << Qt::endl;
  return kExitCommFailure;
}

}  // namespace kelvara::cli
