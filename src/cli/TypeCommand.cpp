/*
 * Sets up the CLI `type` command. RunTypeCommand loads the installation's settings file
 * (SysSet.dll in the list folder), chooses the language, and dispatches on the action. `list`
 * prints one tab-separated record per type. `export` writes the type's book to FILE. `remove` goes
 * through removeType. `check` and `import` read FILE's sheets through readSheets and turn them
 * into a checked DriveTypeBook; `check` stops after reporting, and `import` then writes the book
 * into the database file (InverterD.jpg). Each failure prints its reason on `err` and exits 1,
 * except a parameters CSV without its drive fields, which exits 2 (kExitUsage).
 */
#include "cli/TypeCommand.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "app/SysSettings.h"
#include "cli/CliRunner.h"
#include "cli/LinesCommand.h"
#include "device/DeviceClass.h"
#include "device/DeviceListFile.h"
#include "drivetype/DriveTypeBook.h"
#include "drivetype/DriveTypeFiles.h"
#include "drivetype/DriveTypeStore.h"
#include "link/CommLayer.h"
#include "link/MessageList.h"
#include "link/Texts.h"

namespace kelvara::cli {

namespace {

// The sheets of FILE: a workbook's, or a CSV's as the Parameters sheet
// with a Drive sheet from the command line.
bool readSheets(const CliRequest& r, bool en, std::vector<NamedSheet>& sheets, QString& why, bool& usage) {
  // Cleared first, so only the missing-fields case below reports usage; a file that cannot be read
  // leaves it false and ends in exit 1.
  usage = false;
  const CsvDrive drive{r.typeKey, r.family, r.nameZh, r.nameEn};
  // A CSV holds only parameters, so its Drive sheet is built from the four command-line fields;
  // while CsvDrive is incomplete the file is not read at all.
  if (IsParametersCsv(r.file) && !drive.complete()) {
    why = QStringLiteral("a parameters CSV needs --type, --family, --name-zh and --name-en");
    usage = true;
    return false;
  }
  return ReadDriveTypeFile(r.file, drive, sheets, &why, en);
}

// Removes an imported type that no drive of the installation's list uses
// (nor one listed after it: drives keep their type as a place in the list).
int removeType(const QString& type, const QDir& folder, const QString& database, IniFile& settings, bool en,
               QTextStream& err) {
  QString why;
  std::vector<TypeListing> types;
  if (!ListDriveTypes(database, settings, types, &why, en)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  // The drives as the list file names them; a list that cannot be read
  // whole could hide a user of the type, so nothing is removed then.
  const QString listFile = folder.filePath(QLatin1String(kDeviceListFileName));
  std::vector<DeviceListEntry> entries;
  // A missing list file means no drive uses any type; an existing one that fails to read stops
  // everything, since a skipped entry could be a user of the type.
  if (QFileInfo::exists(listFile) && !ReadDeviceList(listFile, entries, &why, en)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  CommLayer comm;
  std::vector<TypeUser> users;
  for (const DeviceListEntry& e : entries) {
    TDeviceClass d(comm, e.name, e.data);
    // A drive keeps its type as a place in the type list, so the key is looked up by index; an
    // index outside the list (say 3 with three types) gives an empty key.
    const int index = d.typeIndex();
    const QString key =
        index >= 0 && index < static_cast<int>(types.size()) ? types[static_cast<size_t>(index)].key : QString();
    users.push_back({e.name, e.line, d.DevID(), index, key});
  }
  // Matched by key or, for an imported type, by the English key of its imported name; this only
  // picks the name the removal message shows, and the given type is used when nothing matches.
  const auto listed = std::find_if(types.begin(), types.end(), [&](const TypeListing& t) {
    return t.key == type || (t.imported && DriveTypeBook::EnglishKeyOf(t.importedAs) == type);
  });
  // RemoveDriveType receives every drive as a user and decides whether the type may go.
  if (!RemoveDriveType(database, settings, type, users, &why, en)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  err << RemovedText(listed != types.end() ? listed->importedAs : type, en) << Qt::endl;
  return kExitOk;
}

}  // namespace

int RunTypeCommand(const CliRequest& r, const QString& lstFolder, QTextStream& out, QTextStream& err) {
  const QDir folder(lstFolder);
  IniFile settings(folder.filePath(QStringLiteral("SysSet.dll")));
  SysSettings s;
  QString why;
  // The settings' own language is not read yet, so a load failure is reported in the default
  // language of SysSettings.
  if (!settings.load(&why, s.English)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  ReadStartupSettings(settings, s);
  // Either the command's flag or the installation's setting turns English on; neither turns it
  // off.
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

  if (r.typeAction == QLatin1String("remove")) return removeType(r.typeKey, folder, database, settings, en, err);

  // check and import
  std::vector<NamedSheet> sheets;
  bool usage = false;
  if (!readSheets(r, en, sheets, why, usage)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return usage ? kExitUsage : kExitCommFailure;
  }
  std::vector<BookProblem> problems;
  const DriveTypeBook b = CheckedDriveTypeBook(sheets, settings, problems, en);
  // Each problem goes to `out` before the verdict; any problem ends with exit 1 before check
  // reports success or import writes anything.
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
  // Without --replace an existing type comes back as Exists, reported with the hint; Failed falls
  // through to the plain reason below.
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
