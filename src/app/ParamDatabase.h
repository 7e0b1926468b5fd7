// The parameter database (Lst/InverterD.jpg, SQLite): parameter definitions
// per device type (table V7111), parameter groups (InvGroup), fault names
// (Invfault) and the rows of the monitor grid (inf_Grid). Every statement the
// program runs against it is a function here; typed and file-supplied texts
// are always bound as parameters, never pasted into the statement.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "device/DeviceClass.h"

namespace kelvara {

class CommLayer;
class MessageList;
class ParamDatabase;
class TDeviceClass;
struct ImportedType;

// One row of table V7111, in the table's column order.
struct ParamRow {
  QString FunctNo;
  int ID = 0;
  QString Name;
  int Default1 = 0;
  QString MaxValue;
  QString MinValue;
  int DotPosition = 0;
  QString DetailDesc;
  QString DevType;
  QString Unit;
  int WriteProperty = 0;
};

struct GroupRow {
  QString FunctNo;
  QString FunctGroup;
};

struct GridRow {
  QString Name;
  int Ind = 0;
  int dot = 0;
};

// The search conditions of the keyboard browser.
enum class ParamFilter {
  None,
  NameLike,          // Name contains the text
  DetailLike,        // DetailDesc contains the text
  UnitLike,          // Unit contains the text
  FactoryCorrected,  // WriteProperty 2..4
  Study,             // WriteProperty 4..7
  ModelDependent,    // WriteProperty 8..30
  ReadOnly,          // WriteProperty above 30
};

// Makes the database's fault table the name every drive of `comm` gives its
// faults (TDeviceClass::FaultName); `database` must outlive `comm`'s use.
void UseDatabaseFaultNames(CommLayer& comm, ParamDatabase& database);

class ParamDatabase {
 public:
  // `fileName` is the database file; `messages` receives the failures the
  // program reports through the message list.
  ParamDatabase(QString fileName, MessageList& messages);
  ~ParamDatabase();
  ParamDatabase(const ParamDatabase&) = delete;
  ParamDatabase& operator=(const ParamDatabase&) = delete;

  // Opens the file on first use. A missing file is not created.
  bool ISConnect();
  // Loads Qt SQL's SQLite driver on the calling thread: a program may do
  // it on a thread of its own while its window is being built, so that the
  // first connection, made later on the window's thread, finds it loaded.
  static void LoadDriverAhead();
  // Why the file could not be opened ("file not found: …", the driver's text).
  const QString& lastError() const { return FLastError; }
  bool isOpen() const;
  const QString& fileName() const { return FFileName; }

  // Fills the device's value list with the definitions of its type; true
  // when rows were read. Skips the query when nothing can have changed.
  bool LoadParamList(TDeviceClass& device);
  // The definitions of a type, ascending by register, with no value read
  // and without touching any drive or the rows LoadParamList keeps; empty
  // when the type has none or the file cannot be read.
  std::vector<TValRec> TypeDefinitions(const QString& type);
  // "N deleteDuplicate HH:MM:SS" after a load, for the status bar.
  const QString& loadStatusText() const { return FLoadStatus; }
  bool ParamTableChanged() const { return FParamTableChanged; }
  // Rows of the last LoadParamList query, ascending by ID.
  const std::vector<ParamRow>& loadedRows() const { return FLoadedRows; }
  // Binary search of the loaded rows by register; the index of the last row
  // examined is kept as the current row. Returns the row's index or -1.
  int LocateParamRecord(uint16_t reg);
  int currentRow() const { return FCurrentRow; }

  // Write the definition held in the device's value list for `reg`. False
  // (with `error`) when the database rejects the statement; false without
  // error when the register is not in the value list.
  bool SaveUpdateParam(TDeviceClass& device, uint16_t reg, QString* error = nullptr);
  bool SaveAddParam(TDeviceClass& device, uint16_t reg, QString* error = nullptr);
  bool deleteParam(TDeviceClass& device, uint16_t reg, QString* error = nullptr);

  // Name of the device's current fault from table Invfault: rows of the
  // family's key in the chosen language and of the exact type, the exact
  // type preferred. Empty for code 0; "not Find <code>" without a row.
  QString GetFaultStr(const TDeviceClass& device, bool english);
  // The table's name of `code` as every window shows it: the family's key in
  // the chosen language first, the exact type where it is a type of its own
  // (not the family's key in the other language); none when the table has
  // no name or cannot be read.
  std::optional<QString> FaultNameFor(const TDeviceClass& device, int code, bool english);

  // --- the other statements, for the windows ---
  std::vector<ParamRow> SearchParams(const QString& type, ParamFilter filter = ParamFilter::None,
                                     const QString& text = QString(), QString* error = nullptr);
  std::vector<GroupRow> VisibleGroups(const QString& type, QString* error = nullptr);
  std::optional<QString> FaultName(const QString& type, int code, QString* error = nullptr);
  bool UpdateFaultName(const QString& type, int code, const QString& name, QString* error = nullptr);
  bool InsertFaultName(const QString& type, int code, const QString& name, QString* error = nullptr);
  std::vector<GridRow> GridRows(const QString& type, QString* error = nullptr);
  // The drive types the database describes (its DriveType table, filled
  // by importing types): each type key, its English key ("X" after it)
  // and the model text of the family it behaves as. Empty without the
  // table.
  std::map<QString, QString> TypeFamilyModels();
  // The same with each generic type's control and states.
  std::map<QString, ImportedType> ImportedTypes();
  // Makes the drives of those types behave as their families
  // (DriveTraits::SetTypeFamilies): before drives are made.
  void UseTypeFamilies();
  // Values are bound as the texts typed in the row editor.
  bool UpdateGridRow(const QString& type, int id, const QString& name, const QString& ind, const QString& dot,
                     QString* error = nullptr);

  // The fault-name editor's save: insert a new name, update a different one,
  // or leave an equal one alone.
  enum class FaultNameSave { Inserted, Updated, Unchanged, Failed };
  FaultNameSave SaveFaultName(const QString& type, int code, const QString& name, QString* error = nullptr);

 private:
  bool exec(const QString& sql, const std::vector<std::pair<QString, QVariant>>& binds, QString* error,
            const std::function<void(class QSqlQuery&)>& eachRow = {});

  QString FFileName;
  QString FLastError;
  QString FConnectionName;
  MessageList& FMessages;
  bool FParamTableChanged = false;
  std::vector<ParamRow> FLoadedRows;
  int FCurrentRow = -1;
  QString FLoadStatus;
};

// The type whose panel rows stand in for a type that has none of its own.
inline QString PanelFallbackType(bool english) {
  return english ? QStringLiteral("V7111X") : QStringLiteral("V7111");
}

}  // namespace kelvara
