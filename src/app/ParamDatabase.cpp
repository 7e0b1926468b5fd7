/*
 * Wraps one SQLite connection per ParamDatabase over the parameter file, named from a process-wide
 * counter. Every query goes through exec, which connects lazily via ISConnect, prepares the SQL,
 * binds named values and hands each result row to a callback. Parameter definitions from table
 * V7111 are merged into a device's vL list. Edits to that table set FParamTableChanged, so the
 * next LoadParamList reloads even a drive that was already loaded. The other methods read imported
 * drive types (DriveType, DriveState), fault names (Invfault), parameter groups (InvGroup) and
 * monitor-grid rows (inf_Grid), and write some of them back.
 */
#include "app/ParamDatabase.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <algorithm>
#include <atomic>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/MessageList.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// Every column of table V7111 in its order; ParamRow has the same order.
const char* kParamColumns =
    "FunctNo,ID,Name,Default1,MaxValue,MinValue,DotPosition,DetailDesc,DevType,Unit,WriteProperty";

// Reads the columns by position, so every SELECT that feeds it must list them in kParamColumns
// order; a reordered column list would shift every field.
ParamRow paramRow(const QSqlQuery& q) {
  ParamRow r;
  r.FunctNo = q.value(0).toString();
  r.ID = q.value(1).toInt();
  r.Name = q.value(2).toString();
  r.Default1 = q.value(3).toInt();
  r.MaxValue = q.value(4).toString();
  r.MinValue = q.value(5).toString();
  r.DotPosition = q.value(6).toInt();
  r.DetailDesc = q.value(7).toString();
  r.DevType = q.value(8).toString();
  r.Unit = q.value(9).toString();
  r.WriteProperty = q.value(10).toInt();
  return r;
}

// Texts are bound as text even when empty: a null string would become NULL.
QVariant text(const QString& s) {
  return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// Copies every definition field except the address a and the value fields; the callers set a
// themselves. The casts keep only the low bits: 16 for Default1 and WriteProperty, 8 for
// DotPosition.
void copyDefinition(const ParamRow& row, TValRec& e) {
  e.FNo = row.FunctNo;
  e.nam = row.Name;
  e.def = static_cast<uint16_t>(row.Default1);
  e.max = row.MaxValue;
  e.min = row.MinValue;
  e.dot = static_cast<uint8_t>(row.DotPosition);
  e.uni = row.Unit;
  e.Pro = static_cast<uint16_t>(row.WriteProperty);
  e.Des = row.DetailDesc;
}

}  // namespace

ParamDatabase::ParamDatabase(QString fileName, MessageList& messages)
    : FFileName(std::move(fileName)), FMessages(messages) {
  // Each instance gets its own connection name, so two databases, even over the same file, do not
  // share a connection or remove each other's. The counter is atomic so that instances made on
  // different threads still get distinct numbers.
  static std::atomic<int> counter{0};
  FConnectionName = QStringLiteral("kelvara-params-%1").arg(++counter);
}

ParamDatabase::~ParamDatabase() {
  {
    // The handle lives in its own scope so it is destroyed before removeDatabase runs; Qt warns
    // about a connection that is still referenced when it is removed.
    QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
    if (db.isValid()) db.close();
  }
  if (QSqlDatabase::contains(FConnectionName)) QSqlDatabase::removeDatabase(FConnectionName);
}

bool ParamDatabase::isOpen() const {
  // Checks contains first, so an instance that never connected reports false without looking up an
  // unknown name.
  return QSqlDatabase::contains(FConnectionName) && QSqlDatabase::database(FConnectionName, false).isOpen();
}

// Adds and removes a throwaway connection, only to get the QSQLITE driver loaded before the real
// connections are made.
void ParamDatabase::LoadDriverAhead() {
  const QString name = QStringLiteral("kelvara-driver-ahead");
  // The connection (and the driver made for it) lives only on this thread;
  // the plugin stays loaded for the whole process.
  QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
  QSqlDatabase::removeDatabase(name);
}

bool ParamDatabase::ISConnect() {
  // An open connection is reused. Otherwise the connection is added on first use, and on later
  // attempts its registered name is looked up again.
  if (isOpen()) return true;
  QString error;
  // Opening a missing file would create an empty database without tables.
  if (!QFileInfo::exists(FFileName)) {
    error = QStringLiteral("file not found: %1").arg(FFileName);
  } else {
    QSqlDatabase db = QSqlDatabase::contains(FConnectionName)
                          ? QSqlDatabase::database(FConnectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnectionName);
    db.setDatabaseName(FFileName);
    if (db.open()) return true;
    error = db.lastError().text();
  }
  // A failure is kept in FLastError, which exec hands to its caller, and it is also posted as a
  // permanent message. This happens on each failed attempt, so every exec on a missing file posts
  // the message again.
  FLastError = error;
  FMessages.AddMessage(QStringLiteral("Database ") + error, MessageSource::None, 0, kShowPermanent);
  return false;
}

bool ParamDatabase::exec(const QString& sql, const std::vector<std::pair<QString, QVariant>>& binds, QString* error,
                         const std::function<void(QSqlQuery&)>& eachRow) {
  if (!ISConnect()) {
    if (error) *error = FLastError;
    return false;
  }
  QSqlQuery q(QSqlDatabase::database(FConnectionName, false));
  // Rows are read once, in order, by eachRow, so forward-only is enough.
  q.setForwardOnly(true);
  if (!q.prepare(sql)) {
    if (error) *error = q.lastError().text();
    return false;
  }
  // Each bind name must match a placeholder in sql; SearchParams adds :pattern only when its
  // condition contains one.
  for (const auto& [name, value] : binds) q.bindValue(name, value);
  if (!q.exec()) {
    if (error) *error = q.lastError().text();
    return false;
  }
  // Without a callback the statement is only run, as for UPDATE, INSERT and DELETE.
  if (eachRow)
    while (q.next()) eachRow(q);
  return true;
}

// ---------------------------------------------------------------- definitions

std::vector<TValRec> ParamDatabase::TypeDefinitions(const QString& type) {
  std::vector<TValRec> out;
  // Errors are dropped here: an unreadable table gives an empty list, just as an unknown type
  // does.
  exec(QStringLiteral("SELECT %1 FROM V7111 WHERE DevType = :type ORDER BY ID").arg(QLatin1String(kParamColumns)),
       {{QStringLiteral(":type"), type}}, nullptr, [&](QSqlQuery& q) {
         TValRec e;
         const ParamRow row = paramRow(q);
         e.a = static_cast<uint16_t>(row.ID);
         copyDefinition(row, e);
         out.push_back(std::move(e));
       });
  // The query orders by the signed ID, but a is compared after the uint16_t cast. An ID of -1
  // becomes 65535 and moves to the end. The stable sort keeps equal addresses in query order.
  std::stable_sort(out.begin(), out.end(), [](const TValRec& x, const TValRec& y) { return x.a < y.a; });
  return out;
}

bool ParamDatabase::LoadParamList(TDeviceClass& device) {
  const QString type = device.sType();
  // Reloads when the table was edited since the last load. Otherwise the list is left as it is and
  // false is returned when it already has 100 or more entries or already holds its type's
  // definitions.
  if (FParamTableChanged) {
    FParamTableChanged = false;
  } else if (device.vL.size() >= 100) {
    return false;
  } else if (device.ParamsLoadedType == type) {
    // This drive already holds the definitions of its type.
    return false;
  }

  std::vector<ParamRow> rows;
  QString error;
  const bool ok =
      exec(QStringLiteral("SELECT %1 FROM V7111 WHERE DevType = :type ORDER BY ID").arg(QLatin1String(kParamColumns)),
           {{QStringLiteral(":type"), type}}, &error, [&](QSqlQuery& q) { rows.push_back(paramRow(q)); });
  // A failed query or a type with no rows changes nothing and leaves ParamsLoadedType as it was,
  // so the next call tries again. FParamTableChanged has already been cleared by this point.
  if (!ok || rows.empty()) return false;

  for (const ParamRow& row : rows) {
    // When the drive already has this address, the definition is copied over its entry, and the
    // entry's value is kept.
    const int i = device.getAddrInd(static_cast<uint16_t>(row.ID));
    if (i != kNotFound) {
      copyDefinition(row, device.vL[static_cast<size_t>(i)]);
      continue;
    }
    // Insert in order so every later lookup still searches a sorted list.
    TValRec e;
    e.a = static_cast<uint16_t>(row.ID);
    // A new entry starts with no value (kNoValue) and an s of 0.
    e.v = kNoValue;
    e.s = 0;
    copyDefinition(row, e);
    // upper_bound uses the same uint16_t order, so vL stays sorted by a: inserting 5 into 3,7,9
    // gives 3,5,7,9.
    const auto pos =
        std::upper_bound(device.vL.begin(), device.vL.end(), e.a, [](uint16_t a, const TValRec& x) { return a < x.a; });
    device.vL.insert(pos, std::move(e));
  }
  // The number deleteDuplicate removed goes into FLoadStatus, followed by the time of day as
  // HH:mm:ss.
  const int removed = device.deleteDuplicate();
  FLoadStatus = QStringLiteral("%1 deleteDuplicate %2")
                    .arg(removed)
                    .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
  // The rows are kept in query order for LocateParamRecord. An FCurrentRow of -1 means that no row
  // has been probed yet.
  FLoadedRows = std::move(rows);
  FCurrentRow = -1;
  device.ParamsLoadedType = type;
  return true;
}

// Binary search over FLoadedRows, which assumes their IDs keep the query's order after the
// uint16_t cast. It searches the 1-based record numbers and returns a 0-based index. FCurrentRow
// is left on the last row probed, even when the register is not found.
int ParamDatabase::LocateParamRecord(uint16_t reg) {
  // Record numbers 1..n.
  int low = 1, high = static_cast<int>(FLoadedRows.size());
  while (low <= high) {
    const int mid = MidpointHalfEven(low, high);
    FCurrentRow = mid - 1;
    const uint16_t id = static_cast<uint16_t>(FLoadedRows[static_cast<size_t>(mid - 1)].ID);
    if (id == reg) return FCurrentRow;
    if (id < reg)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return -1;
}

bool ParamDatabase::SaveUpdateParam(TDeviceClass& device, uint16_t reg, QString* error) {
  // A register the drive lacks returns false without setting error.
  const int i = device.getAddrInd(reg);
  if (i == kNotFound) return false;
  const TValRec& e = device.vL[static_cast<size_t>(i)];
  // An UPDATE that matches no row still succeeds here, so true does not prove that a row was
  // changed.
  const bool ok = exec(QStringLiteral("UPDATE V7111 SET MaxValue=:Max1,MinValue=:Min1,Name=:Name1,Unit=:Unit1,"
                                      "DetailDesc=:Detail,Default1=:De1,DotPosition=:Dot1,WriteProperty=:Prop1,"
                                      "FunctNo=:Funct1 WHERE DevType=:type and ID=:id"),
                       {{QStringLiteral(":Max1"), text(e.max)},
                        {QStringLiteral(":Min1"), text(e.min)},
                        {QStringLiteral(":Name1"), text(e.nam)},
                        {QStringLiteral(":Unit1"), text(e.uni)},
                        {QStringLiteral(":Detail"), text(e.Des)},
                        {QStringLiteral(":De1"), static_cast<int>(e.def)},
                        {QStringLiteral(":Dot1"), static_cast<int>(e.dot)},
                        {QStringLiteral(":Prop1"), static_cast<int>(e.Pro)},
                        {QStringLiteral(":Funct1"), text(e.FNo)},
                        {QStringLiteral(":type"), text(device.sType())},
                        {QStringLiteral(":id"), static_cast<int>(reg)}},
                       error);
  // A successful write marks the table changed, so the next LoadParamList copies the edited
  // definitions into every drive of the type.
  if (ok) FParamTableChanged = true;
  return ok;
}

bool ParamDatabase::SaveAddParam(TDeviceClass& device, uint16_t reg, QString* error) {
  const int i = device.getAddrInd(reg);
  if (i == kNotFound) return false;
  // Binds the same fields as SaveUpdateParam. The column list is in another order, but the values
  // are matched by their bind names.
  const TValRec& e = device.vL[static_cast<size_t>(i)];
  const bool ok = exec(QStringLiteral("INSERT INTO V7111 (FunctNo,ID,Name,Default1,MaxValue,MinValue,DotPosition,"
                                      "DetailDesc,WriteProperty,Unit,DevType) VALUES (:Funct1,:id,:Name1,:Def1,:Max1,"
                                      ":Min1,:Dot1,:Detail,:Prop1,:Unit1,:type)"),
                       {{QStringLiteral(":Funct1"), text(e.FNo)},
                        {QStringLiteral(":id"), static_cast<int>(reg)},
                        {QStringLiteral(":Name1"), text(e.nam)},
                        {QStringLiteral(":Def1"), static_cast<int>(e.def)},
                        {QStringLiteral(":Max1"), text(e.max)},
                        {QStringLiteral(":Min1"), text(e.min)},
                        {QStringLiteral(":Dot1"), static_cast<int>(e.dot)},
                        {QStringLiteral(":Detail"), text(e.Des)},
                        {QStringLiteral(":Prop1"), static_cast<int>(e.Pro)},
                        {QStringLiteral(":Unit1"), text(e.uni)},
                        {QStringLiteral(":type"), text(device.sType())}},
                       error);
  if (ok) FParamTableChanged = true;
  return ok;
}

bool ParamDatabase::deleteParam(TDeviceClass& device, uint16_t reg, QString* error) {
  // Marked as changed before the query runs, so even a failed delete forces the next reload.
  FParamTableChanged = true;
  return exec(QStringLiteral("DELETE FROM V7111 WHERE DevType=:type and ID=:id"),
              {{QStringLiteral(":type"), text(device.sType())}, {QStringLiteral(":id"), static_cast<int>(reg)}}, error);
}

// ---------------------------------------------------------------- imported types

std::map<QString, ImportedType> ParamDatabase::ImportedTypes() {
  std::map<QString, ImportedType> out;
  // No database, no imported type: that is said where parameters are wanted.
  if (!QFileInfo::exists(FFileName)) return out;
  // Looks in sqlite_master for the two tables. Without DriveType there is nothing to import, and
  // DriveState is read only when it exists.
  bool table = false, states = false;
  QString error;
  exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name IN ('DriveType','DriveState')"), {},
       &error, [&](QSqlQuery& q) { (q.value(0).toString() == QLatin1String("DriveType") ? table : states) = true; });
  if (!table) return out;
  std::map<QString, std::shared_ptr<GenericDrive>> generic;
  exec(QStringLiteral("SELECT Type, Family, StateRegister, FaultRegister, CommandRegister, RunValue, ReverseValue, "
                      "StopValue, CoastStopValue, JogForwardValue, JogReverseValue, ResetValue, FrequencyRegister, "
                      "FrequencyDecimals, RunningFrequencyRegister FROM DriveType"),
       {}, &error, [&](QSqlQuery& q) {
         const QString family = q.value(1).toString();
         const QString model = DriveTraits::FamilyModel(family);
         // A family that FamilyModel maps to no model gives an empty string, and the row is
         // skipped.
         if (model.isEmpty()) return;
         ImportedType t{model, nullptr};
         // Only the generic family carries a register layout; every other family keeps just its
         // model, with generic left null.
         if (family.compare(QLatin1String("generic"), Qt::CaseInsensitive) == 0) {
           const auto word = [&q](int i) { return static_cast<uint16_t>(q.value(i).toInt()); };
           // A NULL command value means the drive has no such command, so it is kept as nullopt
           // rather than 0.
           const auto optional = [&q](int i) {
             return q.value(i).isNull() ? std::nullopt
                                        : std::optional<uint16_t>(static_cast<uint16_t>(q.value(i).toInt()));
           };
           auto g = std::make_shared<GenericDrive>();
           g->stateRegister = word(2);
           g->faultRegister = word(3);
           g->commandRegister = word(4);
           g->run = optional(5);
           g->reverse = optional(6);
           g->stop = optional(7);
           g->coastStop = optional(8);
           g->jogForward = optional(9);
           g->jogReverse = optional(10);
           g->reset = optional(11);
           g->frequencyRegister = word(12);
           g->frequencyDecimals = q.value(13).toInt();
           g->runningFrequencyRegister = word(14);
           // Kept under the bare type name so that the DriveState rows below attach their states
           // to the same shared object.
           generic[q.value(0).toString()] = g;
           t.generic = g;
         }
         // Each type is listed under its own name and under its name with X, the English key. Both
         // entries share one GenericDrive.
         out[q.value(0).toString()] = t;
         out[q.value(0).toString() + QLatin1Char('X')] = t;
       });
  if (states)
    exec(QStringLiteral("SELECT Type, Value, TextZh, TextEn, Running FROM DriveState ORDER BY rowid"), {}, &error,
         [&](QSqlQuery& q) {
           // A state whose type is not a generic drive type read above is ignored. The states are
           // appended in the table's rowid order, and a Running value of 1 marks a running state.
           const auto it = generic.find(q.value(0).toString());
           if (it == generic.end()) return;
           it->second->states.push_back({static_cast<uint16_t>(q.value(1).toInt()), q.value(2).toString(),
                                         q.value(3).toString(), q.value(4).toInt() == 1});
         });
  return out;
}

std::map<QString, QString> ParamDatabase::TypeFamilyModels() {
  std::map<QString, QString> out;
  // Reads the database anew on each call and keeps, for each key, only its family model.
  for (const auto& [key, type] : ImportedTypes()) out[key] = type.familyModel;
  return out;
}

void ParamDatabase::UseTypeFamilies() {
  DriveTraits::SetImportedTypes(ImportedTypes());
}

// ---------------------------------------------------------------- fault names

QString ParamDatabase::GetFaultStr(const TDeviceClass& device, bool english) {
  const int code = device.Fault();
  // Code 0 means no fault and gives an empty text.
  if (code == 0) return {};
  const QString& type = device.sType();
  QString base;
  const DriveTraits& traits = device.traits();
  // The base table follows the drive's traits: pump types use MV411, compressor types RW911, all
  // others V7111, each with X for English. A drive with an empty type always gets V7111.
  if (!type.isEmpty() && traits.pumpStates)
    base = english ? QStringLiteral("MV411X") : QStringLiteral("MV411");
  else if (!type.isEmpty() && traits.compressor)
    base = english ? QStringLiteral("RW911X") : QStringLiteral("RW911");
  else
    base = english ? QStringLiteral("V7111X") : QStringLiteral("V7111");

  struct Row {
    QString name, type;
  };
  std::vector<Row> rows;
  QString error;
  const bool ok =
      exec(QStringLiteral("SELECT Name,InvType FROM Invfault WHERE (InvType=:base or InvType=:type) and Code=:code"),
           {{QStringLiteral(":base"), base}, {QStringLiteral(":type"), type}, {QStringLiteral(":code"), code}}, &error,
           [&](QSqlQuery& q) {
             rows.push_back({q.value(0).toString(), q.value(1).toString()});
           });
  // On failure, a permanent message shows the query with its values filled in, and an empty text
  // is returned.
  if (!ok) {
    const QString condition = type == base ? QStringLiteral(" InvType='%1' ").arg(base)
                                           : QStringLiteral("(InvType='%1' or InvType='%2')").arg(base, type);
    FMessages.AddMessage(
        QStringLiteral("SELECT Name,InvType FROM Invfault WHERE %1 and Code =%2").arg(condition).arg(code),
        MessageSource::FaultName, 0, kShowPermanent);
    return {};
  }
  // No row gives "not Find " followed by the code, e.g. "not Find 12".
  if (rows.empty()) return QStringLiteral("not Find ") + QString::number(code);
  // A row for the drive's own type wins over the base table; otherwise the first row returned is
  // used.
  const auto exact = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.type == type; });
  return (exact != rows.end() ? exact->name : rows.front().name).trimmed();
}

std::optional<QString> ParamDatabase::FaultNameFor(const TDeviceClass& device, int code, bool english) {
  // Unlike GetFaultStr, this connects first and returns nullopt for code 0 or for no database, so
  // the caller can fall back to another name.
  if (code == 0 || !ISConnect()) return std::nullopt;
  const QString& type = device.sType();
  const DriveTraits& traits = device.traits();
  const auto key = [&](bool en) {
    if (!type.isEmpty() && traits.pumpStates) return en ? QStringLiteral("MV411X") : QStringLiteral("MV411");
    if (!type.isEmpty() && traits.compressor) return en ? QStringLiteral("RW911X") : QStringLiteral("RW911");
    return en ? QStringLiteral("V7111X") : QStringLiteral("V7111");
  };
  const QString base = key(english);
  // A pump of type MV411X in a Chinese installation: its exact type is the
  // English table, not a table of its own.
  const bool ownType = !type.isEmpty() && type != base && type != key(!english);
  std::optional<QString> exact, family;
  QString error;
  // A type that is a family key in either language binds base twice, so only the family rows can
  // match.
  const bool ok =
      exec(QStringLiteral("SELECT Name,InvType FROM Invfault WHERE (InvType=:base or InvType=:type) and Code=:code"),
           {{QStringLiteral(":base"), base},
            {QStringLiteral(":type"), ownType ? type : base},
            {QStringLiteral(":code"), code}},
           &error, [&](QSqlQuery& q) {
             const QString name = q.value(0).toString().trimmed();
             // Blank names are skipped so that they never hide a family name. For each kind, the
             // first row found wins.
             if (name.isEmpty()) return;
             if (ownType && q.value(1).toString() == type && !exact) exact = name;
             if (q.value(1).toString() == base && !family) family = name;
           });
  if (!ok) {
    FMessages.AddMessage(error, MessageSource::FaultName, 0, kShowPermanent);
    return std::nullopt;
  }
  // The exact type's name comes before the family's: a type with its own row for code 5 shows that
  // name, not the base table's.
  return exact ? exact : family;
}

void UseDatabaseFaultNames(CommLayer& comm, ParamDatabase& database) {
  // The lambda holds database by reference, so database must outlive comm, or comm's faultNames
  // must be replaced first.
  comm.faultNames = [&database](const TDeviceClass& device, int code, bool english) {
    return database.FaultNameFor(device, code, english);
  };
}

std::optional<QString> ParamDatabase::FaultName(const QString& type, int code, QString* error) {
  std::optional<QString> name;
  // Returns the first name found for the type and code. It gives nullopt both when there is none
  // and when the query fails, and only in the second case is error set.
  exec(QStringLiteral("SELECT Name FROM Invfault WHERE InvType=:type and Code=:code"),
       {{QStringLiteral(":type"), type}, {QStringLiteral(":code"), code}}, error, [&](QSqlQuery& q) {
         if (!name) name = q.value(0).toString();
       });
  return name;
}

bool ParamDatabase::UpdateFaultName(const QString& type, int code, const QString& name, QString* error) {
  return exec(QStringLiteral("UPDATE Invfault SET Name=:name WHERE InvType=:type and Code=:code"),
              {{QStringLiteral(":name"), text(name)}, {QStringLiteral(":type"), type}, {QStringLiteral(":code"), code}},
              error);
}

bool ParamDatabase::InsertFaultName(const QString& type, int code, const QString& name, QString* error) {
  return exec(QStringLiteral("INSERT INTO Invfault (Name,InvType,Code) VALUES (:name,:type,:code)"),
              {{QStringLiteral(":name"), text(name)}, {QStringLiteral(":type"), type}, {QStringLiteral(":code"), code}},
              error);
}

ParamDatabase::FaultNameSave ParamDatabase::SaveFaultName(const QString& type, int code, const QString& name,
                                                          QString* error) {
  QString e;
  // FaultName's error tells a failed query apart from a missing row, which is then inserted.
  const std::optional<QString> current = FaultName(type, code, &e);
  if (!e.isEmpty()) {
    if (error) *error = e;
    return FaultNameSave::Failed;
  }
  if (!current) return InsertFaultName(type, code, name, error) ? FaultNameSave::Inserted : FaultNameSave::Failed;
  // The stored name is trimmed before the comparison and the new one is not: a stored "Fault "
  // against "Fault" is Unchanged.
  if (current->trimmed() == name) return FaultNameSave::Unchanged;
  return UpdateFaultName(type, code, name, error) ? FaultNameSave::Updated : FaultNameSave::Failed;
}

// ---------------------------------------------------------------- browser, groups, grid

std::vector<ParamRow> ParamDatabase::SearchParams(const QString& type, ParamFilter filter, const QString& text,
                                                  QString* error) {
  QString condition;
  // Each filter adds one AND clause. The WriteProperty bands share their ends, so a property of 4
  // matches both FactoryCorrected and Study.
  switch (filter) {
    case ParamFilter::None: break;
    case ParamFilter::NameLike: condition = QStringLiteral("AND Name LIKE :pattern"); break;
    case ParamFilter::DetailLike: condition = QStringLiteral("AND DetailDesc LIKE :pattern"); break;
    case ParamFilter::UnitLike: condition = QStringLiteral("AND Unit LIKE :pattern"); break;
    case ParamFilter::FactoryCorrected: condition = QStringLiteral("AND (WriteProperty BETWEEN 2 AND 4)"); break;
    case ParamFilter::Study: condition = QStringLiteral("AND (WriteProperty BETWEEN 4 AND 7)"); break;
    case ParamFilter::ModelDependent: condition = QStringLiteral("AND (WriteProperty BETWEEN 8 AND 30)"); break;
    case ParamFilter::ReadOnly: condition = QStringLiteral("AND WriteProperty > 30"); break;
  }
  std::vector<std::pair<QString, QVariant>> binds{{QStringLiteral(":type"), type}};
  if (condition.contains(QLatin1String(":pattern")))
    binds.emplace_back(QStringLiteral(":pattern"), QLatin1Char('%') + text + QLatin1Char('%'));
  std::vector<ParamRow> rows;
  // condition holds only the fixed clauses above; the user's text reaches the query only through
  // the :pattern bind.
  exec(QStringLiteral("SELECT %1 FROM V7111 WHERE DevType = :type %2 ORDER BY ID")
           .arg(QLatin1String(kParamColumns), condition),
       binds, error, [&](QSqlQuery& q) { rows.push_back(paramRow(q)); });
  return rows;
}

std::vector<GroupRow> ParamDatabase::VisibleGroups(const QString& type, QString* error) {
  std::vector<GroupRow> rows;
  // Only groups with Visible = 1 are returned.
  exec(QStringLiteral("SELECT FunctNo, FunctGroup FROM InvGroup WHERE DevType=:type and Visible = 1 ORDER BY FunctNo"),
       {{QStringLiteral(":type"), type}}, error, [&](QSqlQuery& q) {
         rows.push_back({q.value(0).toString(), q.value(1).toString()});
       });
  return rows;
}

std::vector<GridRow> ParamDatabase::GridRows(const QString& type, QString* error) {
  std::vector<GridRow> rows;
  // Rows come in ID order; MonitorValuesOf pairs the rows of the two language keys by their
  // position in this order.
  exec(QStringLiteral("SELECT Name,Ind,dot FROM inf_Grid WHERE sType=:type ORDER BY ID"),
       {{QStringLiteral(":type"), type}}, error, [&](QSqlQuery& q) {
         rows.push_back({q.value(0).toString(), q.value(1).toInt(), q.value(2).toInt()});
       });
  return rows;
}

bool ParamDatabase::UpdateGridRow(const QString& type, int id, const QString& name, const QString& ind,
                                  const QString& dot, QString* error) {
  // Ind and dot arrive as strings and are bound as text; empty ones are bound as empty text rather
  // than NULL.
  return exec(QStringLiteral("UPDATE inf_Grid SET Name=:Name1,Ind=:Ind1,dot=:dotl WHERE sType=:type and ID=:id"),
              {{QStringLiteral(":Name1"), text(name)},
               {QStringLiteral(":Ind1"), text(ind)},
               {QStringLiteral(":dotl"), text(dot)},
               {QStringLiteral(":type"), type},
               {QStringLiteral(":id"), id}},
              error);
}

}  // namespace kelvara
