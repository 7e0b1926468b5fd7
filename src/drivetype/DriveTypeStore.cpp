/*
 * Keeps drive types in a SQLite parameter database together with the [DevType] list of the
 * settings file. Each type's parameter, monitor, fault and group rows are written once under its
 * Chinese key and once under its English key, while its DriveType and DriveState rows sit under
 * the Chinese key only. Connection gives each call its own named connection. BookOfType reads both
 * keys' rows back and pairs them into one bilingual book. ImportDriveType and RemoveDriveType
 * change the tables in one transaction and the list in memory, then end through saveAndCommit so
 * the two stay in step.
 */
#include "drivetype/DriveTypeStore.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <utility>

#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "device/DriveTraits.h"
#include "link/Texts.h"

namespace kelvara {

namespace {

// Lines of this section read display name=type key, and every function here splits them at the
// first '='.
const QString kDevTypeSection = QStringLiteral("DevType");

// A connection of its own to the database file, closed when it goes.
class Connection {
 public:
  // Each instance registers its connection under a new name from the shared counter, so two
  // Connections alive at once never share one Qt connection name. When the file is missing or will
  // not open, ok() is false and callers check it before using the connection.
  Connection(const QString& path, bool english) {
    static std::atomic<int> serial{0};
    FName = QStringLiteral("kelvara-drivetype-%1").arg(++serial);
    // SQLite would make a missing file: a type is never written into a
    // database that is not there.
    if (!QFileInfo::exists(path)) {
      FError = ZhEn(english, "参数数据库 %1 不存在", "the parameter database %1 is not there").arg(path);
      return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
    db.setDatabaseName(path);
    if (!db.open())
      FError = ZhEn(english, "参数数据库 %1 打不开：%2", "the parameter database %1 cannot be opened: %2")
                   .arg(path, db.lastError().text());
  }
  // The local QSqlDatabase copy is scoped so it is destroyed before removeDatabase, because Qt
  // warns that a connection is still in use when a copy outlives that call.
  ~Connection() {
    {
      QSqlDatabase db = QSqlDatabase::database(FName, false);
      if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(FName);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return FError.isEmpty(); }
  const QString& error() const { return FError; }
  // Looks the connection up by name without opening it.
  QSqlDatabase db() const { return QSqlDatabase::database(FName, false); }

  // Runs a statement with its named values; each row goes to `row`. False
  // with `error` set to the database's words.
  bool exec(const QString& sql, const std::vector<std::pair<QString, QVariant>>& values,
            const std::function<void(const QSqlQuery&)>& row = {}) {
    QSqlQuery q(db());
    if (!q.prepare(sql)) return fail(q);
    for (const auto& [name, value] : values) q.bindValue(name, value);
    if (!q.exec()) return fail(q);
    if (row)
      while (q.next()) row(q);
    return true;
  }
  // True when a table of that name exists; a failed query reads as not found.
  bool hasTable(const QString& table) {
    bool found = false;
    exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=:t"),
         {{QStringLiteral(":t"), table}}, [&](const QSqlQuery&) { found = true; });
    return found;
  }
  // Set by a failed exec and left unchanged by later successes, so callers read it right after the
  // first failure.
  QString lastError;

 private:
  bool fail(const QSqlQuery& q) {
    lastError = q.lastError().text();
    return false;
  }
  QString FName;
  QString FError;
};

// A text for a NOT NULL column: an empty text, never SQL's NULL.
QVariant textValue(const QString& text) {
  // A null QString would bind as SQL NULL, so it is replaced by an empty one; a non-null text
  // passes unchanged.
  return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

// An absent value binds as NULL in the nullable DriveType columns; optionalOf reverses this on
// reading.
QVariant optionalValue(const std::optional<uint16_t>& v) {
  return v ? QVariant(static_cast<int>(*v)) : QVariant();
}

std::optional<uint16_t> optionalOf(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  return static_cast<uint16_t>(v.toInt());
}

// The display name the settings list gives a type key, or empty.
QString displayNameOf(const IniFile& settings, const QString& key) {
  // Scans the lines in order and returns the first name whose value equals the key, so when one
  // key has two names the earlier one wins. A line without '=', or one that starts with it, is
  // skipped.
  for (const QString& line : settings.readSectionValues(kDevTypeSection)) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq > 0 && line.mid(eq + 1) == key) return line.left(eq);
  }
  return {};
}

// The type key the settings list under a display name, or empty.
QString keyOfDisplayName(const IniFile& settings, const QString& display) {
  // The reverse lookup, also by first match: when a name is listed twice, only the first line's
  // key is returned.
  for (const QString& line : settings.readSectionValues(kDevTypeSection)) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq > 0 && line.left(eq) == display) return line.mid(eq + 1);
  }
  return {};
}

// Pump states are tested first, so a type with both traits counts as MV411. This is used only for
// types without a DriveType row.
TypeFamily builtInFamily(const QString& key) {
  const DriveTraits t = DriveTraits::Of(key);
  if (t.pumpStates) return TypeFamily::MV411;
  if (t.compressor) return TypeFamily::RW911;
  return TypeFamily::V7111;
}

// Returns the first column of the last row as an integer, or 0 when the query fails or gives no
// row; it is meant for count(*) queries bound on :k.
int countRows(Connection& c, const QString& sql, const QString& key) {
  int n = 0;
  c.exec(sql, {{QStringLiteral(":k"), key}}, [&](const QSqlQuery& q) { n = q.value(0).toInt(); });
  return n;
}

// The Chinese and the English texts of one table, side by side.
template <typename Key, typename Row>
void pairRows(const std::vector<std::pair<Key, Row>>& zh, const std::vector<std::pair<Key, Row>>& en,
              const std::function<void(const Row* zh, const Row* en)>& each) {
  // Example: zh rows keyed 1 and 2 and en rows keyed 2 and 3 give the calls (zh1, null), (zh2,
  // en2), (null, en3). Chinese order comes first, then the English-only rows in their own order.
  // When an English key appears twice, the map keeps its last row.
  std::map<Key, const Row*> english;
  for (const auto& [k, r] : en) english[k] = &r;
  std::map<Key, bool> seen;
  for (const auto& [k, r] : zh) {
    const auto it = english.find(k);
    each(&r, it == english.end() ? nullptr : it->second);
    seen[k] = true;
  }
  for (const auto& [k, r] : en)
    if (!seen.count(k)) each(nullptr, &r);
}

// A row of the English key read as a Chinese one (its texts in the "zh"
// fields): its texts beside the Chinese row's.
void englishBeside(TypeParameter& r, const TypeParameter* zh, const TypeParameter* en) {
  // Every row is read with its texts in the zh fields, so an English row's texts come from its
  // nameZh and noteZh. When only the English row exists, r is a copy of it, and its zh fields are
  // cleared so that English text does not pass as Chinese.
  if (!zh) r.nameZh.clear(), r.noteZh.clear();
  r.nameEn = en ? en->nameZh : QString();
  r.noteEn = en ? en->noteZh : QString();
}
// The same pairing for rows that have a name but no note.
template <typename Row>
void englishBeside(Row& r, const Row* zh, const Row* en) {
  if (!zh) r.nameZh.clear();
  r.nameEn = en ? en->nameZh : QString();
}

// One table's rows under both keys, each made by `read` with its texts in
// the Chinese fields, paired by their key; `ok` turns false on a failure.
template <typename Key, typename Row>
std::vector<Row> bothLanguages(Connection& c, bool& ok, const TypeKeys& keys, const QString& sql,
                               const std::function<std::pair<Key, Row>(const QSqlQuery& q)>& read) {
  std::vector<std::pair<Key, Row>> zh, en;
  // Runs the query once for the Chinese key and once for the English key. If the first query
  // fails, the && skips the second, and the rows read so far are still paired.
  for (const auto& [key, rows] : {std::pair{&keys.zh, &zh}, std::pair{&keys.en, &en}}) {
    auto* into = rows;
    ok = ok &&
         c.exec(sql, {{QStringLiteral(":k"), *key}}, [&read, into](const QSqlQuery& q) { into->push_back(read(q)); });
  }
  std::vector<Row> out;
  pairRows<Key, Row>(zh, en, [&out](const Row* z, const Row* e) {
    // Starts from the Chinese row when there is one, so its non-text fields win over the English
    // row's.
    Row r = z ? *z : *e;
    englishBeside(r, z, e);
    out.push_back(std::move(r));
  });
  return out;
}

// Ends a change of both the database (its transaction open) and the
// settings file: the file is saved, then the transaction committed. A file
// that cannot be saved rolls the database back; a commit that fails puts
// the file back as it was (its lines keep the bytes they were read with).
// False with `why` (the file's words, or the database's in `dbWhy`) and
// `settings` as `before`.
bool saveAndCommit(QSqlDatabase& db, IniFile& settings, const IniFile& before, bool english, QString& why,
                   QString& dbWhy) {
  // The file is saved first because it can be written back afterwards, while a committed
  // transaction is not undone here.
  if (!settings.save(&why, english)) {
    db.rollback();
    settings = before;
    return false;
  }
  if (db.commit()) return true;
  // The commit's error is kept before rolling back.
  dbWhy = db.lastError().text();
  db.rollback();
  settings = before;
  QString restoreWhy;
  // A failure to restore the file is not reported; the caller sees the commit's error in dbWhy.
  settings.save(&restoreWhy, english);
  return false;
}

// Created on the first import if absent, with one row per type under its Chinese key. NULL in a
// register or value column means not set, matching the optional fields of GenericControl.
// FrequencyDecimals defaults to 2.
const char* kCreateDriveType =
    "CREATE TABLE IF NOT EXISTS DriveType ("
    " Type TEXT PRIMARY KEY, Family TEXT NOT NULL, MaxRead INTEGER NOT NULL, CodePrefix TEXT NOT NULL,"
    " StateRegister INTEGER, FaultRegister INTEGER, CommandRegister INTEGER,"
    " RunValue INTEGER, ReverseValue INTEGER, StopValue INTEGER, CoastStopValue INTEGER,"
    " JogForwardValue INTEGER, JogReverseValue INTEGER, ResetValue INTEGER,"
    " FrequencyRegister INTEGER, FrequencyDecimals INTEGER NOT NULL DEFAULT 2, RunningFrequencyRegister INTEGER)";
// One row per state of a type, read back in insertion order by rowid.
const char* kCreateDriveState =
    "CREATE TABLE IF NOT EXISTS DriveState ("
    " Type TEXT NOT NULL, Value INTEGER NOT NULL, TextZh TEXT NOT NULL, TextEn TEXT NOT NULL, Running INTEGER NOT "
    "NULL)";

}  // namespace

// A name that ends in X is taken as the English key of its stem when the stem has parameter rows:
// A1X gives {A1, A1X} if V7111 holds rows for A1. Any other name is the Chinese key, with the
// English key from DriveTypeBook::EnglishKeyOf. A database that cannot be opened also falls
// through to that second case.
TypeKeys KeysOfType(const QString& databasePath, const QString& type) {
  if (type.endsWith(QLatin1Char('X')) && type.size() > 1) {
    const QString zh = type.chopped(1);
    Connection c(databasePath, true);
    if (c.ok() && countRows(c, QStringLiteral("SELECT count(*) FROM V7111 WHERE DevType=:k"), zh) > 0)
      return {zh, type};
  }
  return {type, DriveTypeBook::EnglishKeyOf(type)};
}

bool ListDriveTypes(const QString& databasePath, const IniFile& settings, std::vector<TypeListing>& types,
                    QString* error, bool english) {
  types.clear();
  Connection c(databasePath, english);
  if (!c.ok()) {
    if (error) *error = c.error();
    return false;
  }
  // Maps both keys of every imported type to its Chinese key and family name, so a listed line
  // matches whichever of the two keys it holds.
  std::map<QString, std::pair<QString, QString>> imported;  // key -> its Chinese key, family name
  if (c.hasTable(QStringLiteral("DriveType")))
    c.exec(QStringLiteral("SELECT Type, Family FROM DriveType"), {}, [&](const QSqlQuery& q) {
      const QString zh = q.value(0).toString();
      imported[zh] = {zh, q.value(1).toString()};
      // A type's own row wins over another's English key of the same text.
      imported.try_emplace(DriveTypeBook::EnglishKeyOf(zh), zh, q.value(1).toString());
    });
  // Lines with nothing before '=' are skipped. A key not found among the DriveType rows counts as
  // built-in and gets its family from its traits.
  for (const QString& line : settings.readSectionValues(kDevTypeSection)) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    TypeListing t;
    t.displayName = line.left(eq);
    t.key = line.mid(eq + 1);
    const auto own = imported.find(t.key);
    t.imported = own != imported.end();
    if (t.imported) t.importedAs = own->second.first;
    t.family = t.imported ? own->second.second : FamilyName(builtInFamily(t.key));
    // Counts parameter rows under the listed key alone, not under the type's other key.
    t.parameters = countRows(c, QStringLiteral("SELECT count(*) FROM V7111 WHERE DevType=:k"), t.key);
    types.push_back(std::move(t));
  }
  return true;
}

// A Generic family has no family polling to check against, so its context stays empty. For other
// families, each command in the family's list with function 0x03 adds its register and value to
// familyReads.
BookContext ContextOf(const IniFile& settings, TypeFamily family) {
  BookContext context;
  if (family == TypeFamily::Generic) return context;
  for (const TypeCommand& cmd : TypeCommandList(settings, FamilyModel(family)))
    if (cmd.function == 0x03) context.familyReads.push_back({cmd.reg, cmd.value});
  return context;
}

bool BookOfType(const QString& databasePath, const IniFile& settings, const QString& type, DriveTypeBook& book,
                QString* error, bool english) {
  const bool en = english;
  // The book is reset first, so a failure leaves in it only what was read before that failure.
  book = {};
  const TypeKeys keys = KeysOfType(databasePath, type);
  Connection c(databasePath, english);
  const auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!c.ok()) return fail(c.error());
  // The names come from the settings list, one per key. The family starts from the built-in traits
  // and is replaced below when a DriveType row exists.
  book.type = keys.zh;
  book.nameZh = displayNameOf(settings, keys.zh);
  book.nameEn = displayNameOf(settings, keys.en);
  book.family = builtInFamily(keys.zh);

  bool ok = true;
  // Once ok is false, later calls to run execute nothing, so the first failure's text stays in
  // lastError.
  const auto run = [&](const QString& sql, const QString& key, const std::function<void(const QSqlQuery&)>& row) {
    ok = ok && c.exec(sql, {{QStringLiteral(":k"), key}}, row);
  };
  // Each table's rows of both keys, paired: parameters by register, the
  // panel's values by position, faults by code, groups by code.
  book.parameters = bothLanguages<int, TypeParameter>(
      c, ok, keys,
      QStringLiteral("SELECT FunctNo, ID, Name, Default1, MaxValue, MinValue, DotPosition, DetailDesc, Unit, "
                     "WriteProperty FROM V7111 WHERE DevType=:k ORDER BY ID"),
      [](const QSqlQuery& q) {
        TypeParameter p;
        p.code = q.value(0).toString();
        p.reg = static_cast<uint16_t>(q.value(1).toInt());
        p.nameZh = q.value(2).toString();
        p.def = static_cast<uint16_t>(q.value(3).toInt());
        p.max = q.value(4).toString();
        p.min = q.value(5).toString();
        p.format = q.value(6).toInt();
        p.noteZh = q.value(7).toString();
        p.unit = q.value(8).toString();
        p.flags = q.value(9).toInt();
        return std::pair{static_cast<int>(p.reg), p};
      });
  if (!ok)
    return fail(ZhEn(en, "读不出类型 %1 的参数：%2", "the parameters of %1 cannot be read: %2").arg(type, c.lastError));
  // Only an empty parameter table fails here; a type may have no monitor values, faults, groups or
  // DriveType row.
  if (book.parameters.empty())
    return fail(
        ZhEn(en, "参数数据库中没有类型 %1 的参数", "the parameter database holds no parameter of type %1").arg(type));
  book.monitor = bothLanguages<int, TypeMonitor>(
      c, ok, keys, QStringLiteral("SELECT ID, Name, Ind, dot FROM inf_Grid WHERE sType=:k ORDER BY ID"),
      [](const QSqlQuery& q) {
        TypeMonitor m;
        m.nameZh = q.value(1).toString();
        m.reg = static_cast<uint16_t>(q.value(2).toInt());
        m.format = q.value(3).toInt();
        // Monitor values pair by ID, which ImportDriveType writes as a position counted from 1.
        return std::pair{q.value(0).toInt(), m};
      });
  book.faults = bothLanguages<int, TypeFault>(
      c, ok, keys, QStringLiteral("SELECT Code, Name FROM Invfault WHERE InvType=:k ORDER BY Code"),
      [](const QSqlQuery& q) {
        TypeFault f;
        f.code = q.value(0).toInt();
        f.nameZh = q.value(1).toString();
        return std::pair{f.code, f};
      });
  book.groups = bothLanguages<QString, TypeGroup>(
      c, ok, keys, QStringLiteral("SELECT FunctNo, FunctGroup, Visible FROM InvGroup WHERE DevType=:k ORDER BY rowid"),
      [](const QSqlQuery& q) {
        TypeGroup g;
        g.code = q.value(0).toString();
        g.nameZh = q.value(1).toString();
        g.visible = q.value(2).toInt() == 1;
        return std::pair{g.code, g};
      });
  // A parameter is in the group whose code begins its own (the longest).
  for (TypeParameter& p : book.parameters)
    for (const TypeGroup& g : book.groups)
      if (p.code.startsWith(g.code) && g.code.size() > p.group.size()) p.group = g.code;

  // Only imported types have rows in these tables, and they are read under the Chinese key alone,
  // matching how ImportDriveType writes them.
  if (c.hasTable(QStringLiteral("DriveType"))) {
    run(QStringLiteral("SELECT Family, MaxRead, CodePrefix, StateRegister, FaultRegister, CommandRegister, RunValue, "
                       "ReverseValue, StopValue, CoastStopValue, JogForwardValue, JogReverseValue, ResetValue, "
                       "FrequencyRegister, FrequencyDecimals, RunningFrequencyRegister FROM DriveType WHERE Type=:k"),
        keys.zh, [&](const QSqlQuery& q) {
          // An unknown family name keeps the built-in family.
          book.family = FamilyOfName(q.value(0).toString()).value_or(book.family);
          book.maxRead = q.value(1).toInt();
          book.codePrefix = q.value(2).toString();
          GenericControl& g = book.control;
          g.stateRegister = optionalOf(q.value(3));
          g.faultRegister = optionalOf(q.value(4));
          g.commandRegister = optionalOf(q.value(5));
          g.run = optionalOf(q.value(6));
          g.reverse = optionalOf(q.value(7));
          g.stop = optionalOf(q.value(8));
          g.coastStop = optionalOf(q.value(9));
          g.jogForward = optionalOf(q.value(10));
          g.jogReverse = optionalOf(q.value(11));
          g.reset = optionalOf(q.value(12));
          g.frequencyRegister = optionalOf(q.value(13));
          // FrequencyDecimals is NOT NULL, so it is read as a plain int rather than as an
          // optional.
          g.frequencyDecimals = q.value(14).toInt();
          g.runningFrequencyRegister = optionalOf(q.value(15));
        });
    if (c.hasTable(QStringLiteral("DriveState")))
      run(QStringLiteral("SELECT Value, TextZh, TextEn, Running FROM DriveState WHERE Type=:k ORDER BY rowid"), keys.zh,
          [&](const QSqlQuery& q) {
            book.states.push_back(
                {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt() == 1, 0});
          });
  }
  // Reports a failure in the monitor, fault, group, DriveType or DriveState reads; the book keeps
  // whatever was read.
  if (!ok) return fail(ZhEn(en, "读不出类型 %1：%2", "type %1 cannot be read: %2").arg(type, c.lastError));
  return true;
}

ImportOutcome ImportDriveType(const QString& databasePath, IniFile& settings, const DriveTypeBook& book, bool replace,
                              QString* error, bool english) {
  const bool en = english;
  // Every row is written under these two keys: the book's type and its English key.
  const QString zh = book.type, eng = book.englishKey();
  const auto fail = [&](const QString& why) {
    if (error) *error = why;
    return ImportOutcome::Failed;
  };
  // The list's names must be this type's or free.
  for (const auto& [display, key] : {std::pair{book.nameZh, zh}, std::pair{book.nameEn, eng}}) {
    // A name already listed for another key is refused before the database is opened.
    const QString holder = keyOfDisplayName(settings, display);
    if (!holder.isEmpty() && holder != key)
      return fail(ZhEn(en, "名称“%1”已是类型 %2 的名称", "the name \"%1\" is type %2's already").arg(display, holder));
  }
  // Both names go into the same settings section, so equal names would make one line stand for two
  // keys.
  if (book.nameZh == book.nameEn)
    return fail(ZhEn(en, "中文名称和英文名称相同：“%1”", "the Chinese and the English name are the same: \"%1\"")
                    .arg(book.nameZh));

  Connection c(databasePath, english);
  if (!c.ok()) return fail(c.error());
  // The type exists if either key is listed or has rows in the parameter, monitor or fault tables;
  // rows in InvGroup, DriveType or DriveState alone do not count.
  const bool listed = !displayNameOf(settings, zh).isEmpty() || !displayNameOf(settings, eng).isEmpty();
  int rows = 0;
  for (const QString& key : {zh, eng}) {
    rows += countRows(c, QStringLiteral("SELECT count(*) FROM V7111 WHERE DevType=:k"), key);
    rows += countRows(c, QStringLiteral("SELECT count(*) FROM inf_Grid WHERE sType=:k"), key);
    rows += countRows(c, QStringLiteral("SELECT count(*) FROM Invfault WHERE InvType=:k"), key);
  }
  // Exists is returned before anything is written. With replace, the old rows of both keys are
  // deleted inside the transaction below.
  if ((listed || rows > 0) && !replace) {
    if (error) *error = ZhEn(en, "类型 %1 已经存在", "type %1 exists already").arg(zh);
    return ImportOutcome::Exists;
  }

  QSqlDatabase db = c.db();
  if (!db.transaction())
    return fail(ZhEn(en, "参数数据库无法开始写入：%1", "the parameter database cannot begin a write: %1")
                    .arg(db.lastError().text()));
  // The two tables are created inside the transaction, so a rollback also drops them when they are
  // new.
  bool ok = c.exec(QString::fromLatin1(kCreateDriveType), {}) && c.exec(QString::fromLatin1(kCreateDriveState), {});
  for (const QString& key : {zh, eng}) {
    const std::vector<std::pair<QString, QVariant>> k{{QStringLiteral(":k"), key}};
    // The rows of both keys are removed from all six tables before insertion, so a replace leaves
    // none of the old type's rows in them.
    ok = ok && c.exec(QStringLiteral("DELETE FROM V7111 WHERE DevType=:k"), k) &&
         c.exec(QStringLiteral("DELETE FROM inf_Grid WHERE sType=:k"), k) &&
         c.exec(QStringLiteral("DELETE FROM Invfault WHERE InvType=:k"), k) &&
         c.exec(QStringLiteral("DELETE FROM InvGroup WHERE DevType=:k"), k) &&
         c.exec(QStringLiteral("DELETE FROM DriveType WHERE Type=:k"), k) &&
         c.exec(QStringLiteral("DELETE FROM DriveState WHERE Type=:k"), k);
  }
  // English texts fall back to the Chinese ones when they are empty.
  const auto either = [](const QString& text, const QString& otherwise) { return text.isEmpty() ? otherwise : text; };
  // The Chinese pass writes each table under zh with the Chinese texts; the English pass writes
  // the same rows under eng with the English texts. Every loop stops once a statement has failed.
  for (const bool chinese : {true, false}) {
    const QString key = chinese ? zh : eng;
    for (const TypeParameter& p : book.parameters) {
      if (!ok) break;
      ok = c.exec(QStringLiteral("INSERT INTO V7111 (FunctNo, ID, Name, Default1, MaxValue, MinValue, DotPosition, "
                                 "DetailDesc, DevType, Unit, WriteProperty) VALUES (:no, :id, :name, :def, :max, :min, "
                                 ":dot, :desc, :type, :unit, :prop)"),
                  {{QStringLiteral(":no"), textValue(p.code)},
                   {QStringLiteral(":id"), static_cast<int>(p.reg)},
                   {QStringLiteral(":name"), textValue(chinese ? p.nameZh : either(p.nameEn, p.nameZh))},
                   {QStringLiteral(":def"), static_cast<int>(p.def)},
                   {QStringLiteral(":max"), textValue(p.max)},
                   {QStringLiteral(":min"), textValue(p.min)},
                   {QStringLiteral(":dot"), p.format},
                   {QStringLiteral(":desc"), textValue(chinese ? p.noteZh : either(p.noteEn, p.noteZh))},
                   {QStringLiteral(":type"), textValue(key)},
                   {QStringLiteral(":unit"), textValue(p.unit)},
                   {QStringLiteral(":prop"), p.flags}});
    }
    // IDs follow the book's order counted from 1 and restart for each key, so the two keys' rows
    // pair by position when read back.
    int position = 0;
    for (const TypeMonitor& m : book.monitor) {
      if (!ok) break;
      QString name = chinese ? m.nameZh : either(m.nameEn, m.nameZh);
      // A unit is folded into the stored name: the name Speed with the unit rpm is stored as
      // Speed(rpm).
      if (!m.unit.isEmpty()) name += QLatin1Char('(') + m.unit + QLatin1Char(')');
      ok = c.exec(
          QStringLiteral("INSERT INTO inf_Grid (Name, Ind, dot, sType, ID) VALUES (:name, :ind, :dot, :type, :id)"),
          {{QStringLiteral(":name"), textValue(name)},
           {QStringLiteral(":ind"), static_cast<int>(m.reg)},
           {QStringLiteral(":dot"), m.format},
           {QStringLiteral(":type"), textValue(key)},
           {QStringLiteral(":id"), ++position}});
    }
    for (const TypeFault& f : book.faults) {
      if (!ok) break;
      ok = c.exec(QStringLiteral("INSERT INTO Invfault (Name, InvType, Code) VALUES (:name, :type, :code)"),
                  {{QStringLiteral(":name"), textValue(chinese ? f.nameZh : either(f.nameEn, f.nameZh))},
                   {QStringLiteral(":type"), textValue(key)},
                   {QStringLiteral(":code"), f.code}});
    }
    // The groups as the sheet names them; without one, each code the
    // parameters name, titled by its code.
    std::vector<TypeGroup> groups = book.groups;
    // When the book has no groups, one visible group is made for each distinct group code of the
    // parameters, named by its code, in the parameters' order.
    if (groups.empty())
      for (const TypeParameter& p : book.parameters)
        if (!p.group.isEmpty() &&
            std::none_of(groups.begin(), groups.end(), [&](const TypeGroup& g) { return g.code == p.group; }))
          groups.push_back({p.group, p.group, p.group, true, 0});
    for (const TypeGroup& g : groups) {
      if (!ok) break;
      ok = c.exec(QStringLiteral(
                      "INSERT INTO InvGroup (FunctNo, FunctGroup, DevType, Visible) VALUES (:no, :name, :type, :vis)"),
                  {{QStringLiteral(":no"), textValue(g.code)},
                   {QStringLiteral(":name"), textValue(chinese ? g.nameZh : either(g.nameEn, g.nameZh))},
                   {QStringLiteral(":type"), textValue(key)},
                   {QStringLiteral(":vis"), g.visible ? 1 : 0}});
    }
  }
  // DriveType and DriveState rows are written once, under the Chinese key only.
  const GenericControl& g = book.control;
  ok = ok &&
       c.exec(QStringLiteral("INSERT INTO DriveType VALUES (:type, :family, :read, :prefix, :state, :fault, :command, "
                             ":run, :reverse, :stop, :coast, :jogf, :jogr, :reset, :freq, :decimals, :running)"),
              {{QStringLiteral(":type"), textValue(zh)},
               {QStringLiteral(":family"), FamilyName(book.family)},
               {QStringLiteral(":read"), book.maxRead},
               {QStringLiteral(":prefix"), textValue(book.codePrefix)},
               {QStringLiteral(":state"), optionalValue(g.stateRegister)},
               {QStringLiteral(":fault"), optionalValue(g.faultRegister)},
               {QStringLiteral(":command"), optionalValue(g.commandRegister)},
               {QStringLiteral(":run"), optionalValue(g.run)},
               {QStringLiteral(":reverse"), optionalValue(g.reverse)},
               {QStringLiteral(":stop"), optionalValue(g.stop)},
               {QStringLiteral(":coast"), optionalValue(g.coastStop)},
               {QStringLiteral(":jogf"), optionalValue(g.jogForward)},
               {QStringLiteral(":jogr"), optionalValue(g.jogReverse)},
               {QStringLiteral(":reset"), optionalValue(g.reset)},
               {QStringLiteral(":freq"), optionalValue(g.frequencyRegister)},
               {QStringLiteral(":decimals"), g.frequencyDecimals},
               {QStringLiteral(":running"), optionalValue(g.runningFrequencyRegister)}});
  for (const TypeState& s : book.states) {
    if (!ok) break;
    ok = c.exec(QStringLiteral(
                    "INSERT INTO DriveState (Type, Value, TextZh, TextEn, Running) VALUES (:type, :v, :zh, :en, :run)"),
                {{QStringLiteral(":type"), textValue(zh)},
                 {QStringLiteral(":v"), s.value},
                 {QStringLiteral(":zh"), textValue(s.textZh)},
                 {QStringLiteral(":en"), textValue(either(s.textEn, s.textZh))},
                 {QStringLiteral(":run"), s.running ? 1 : 0}});
  }
  // Any failed statement rolls the whole import back; the settings have not been touched at this
  // point.
  if (!ok) {
    const QString why = c.lastError;
    db.rollback();
    return fail(
        ZhEn(en, "类型 %1 未能写入参数数据库：%2", "type %1 could not be written into the parameter database: %2")
            .arg(zh, why));
  }

  // The list's names, each in place when the type was listed before.
  const IniFile before = settings;
  for (const auto& [display, key] : {std::pair{book.nameZh, zh}, std::pair{book.nameEn, eng}}) {
    const QString old = displayNameOf(settings, key);
    // renameKey keeps an existing line in its place; a key with no line gets a new one from
    // writeString.
    if (!old.isEmpty())
      settings.renameKey(kDevTypeSection, old, display, key);
    else
      settings.writeString(kDevTypeSection, display, key);
  }
  // A generic drive is polled with reads of its own registers, under both keys.
  for (const QString& key : {zh, eng}) {
    // Only Generic types get polling sections; for other families the loop ends at once and their
    // sections are left unchanged.
    if (book.family != TypeFamily::Generic) break;
    // The key's section is emptied first, so lines from an earlier import do not remain.
    settings.removeSection(key);
    for (const QString& line : GenericPollingLines(book)) {
      // Each polling line is split at its first '=' into a name and a value.
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      settings.writeString(key, line.left(eq), line.mid(eq + 1));
    }
  }
  QString why, dbWhy;
  // The commit waits until the settings are saved. A file error is reported as it stands; a commit
  // error is reported wrapped with the type.
  if (!saveAndCommit(db, settings, before, english, why, dbWhy))
    return fail(dbWhy.isEmpty() ? why
                                : ZhEn(en, "类型 %1 未能写入参数数据库：%2",
                                       "type %1 could not be written into the parameter database: %2")
                                      .arg(zh, dbWhy));
  return ImportOutcome::Imported;
}

namespace {

// The keys of the type a listing names: an imported type's two, or the
// listed key alone.
TypeKeys keysOfListing(const std::vector<TypeListing>& types, const QString& type) {
  // An imported listing gives the Chinese key it was imported as, plus that key's English key,
  // whichever of the two the line holds. Any other listing gives the same key twice.
  for (const TypeListing& t : types)
    if (t.key == type && t.imported) return {t.importedAs, DriveTypeBook::EnglishKeyOf(t.importedAs)};
  return {type, type};
}

QString driveWords(const TypeUser& u, bool en) {
  return ZhEn(en, "“%1”（线路 %2，站号 %3）", "\"%1\" (line %2, station %3)").arg(u.name).arg(u.line).arg(u.station);
}

}  // namespace

// Returns why the type may not be removed, or an empty text when it may. The checks run in this
// order: the type is listed, it was imported, no drive uses it, no drive's type lies after the
// first line to go, and the list keeps at least one line.
QString RemovalBlock(const std::vector<TypeListing>& types, const QString& type, const std::vector<TypeUser>& users,
                     bool english) {
  const bool en = english;
  const auto listed = std::find_if(types.begin(), types.end(), [&](const TypeListing& t) { return t.key == type; });
  if (listed == types.end()) return ZhEn(en, "类型列表中没有类型 %1", "Type %1 is not in the type list").arg(type);
  if (!listed->imported) return ZhEn(en, "内置类型不能删除", "A built-in type cannot be removed");
  const TypeKeys keys = keysOfListing(types, type);
  // Either key counts as this type, since its lines may hold either.
  const auto ours = [&](const QString& key) { return key == keys.zh || key == keys.en; };
  // The lines that would go, and the first of them.
  int first = -1, count = 0;
  // first is the index of the earliest listing to go, and count is how many go. With listings of
  // keys [P, zh, Q, en], first is 1 and count is 2.
  for (int i = 0; i < static_cast<int>(types.size()); ++i)
    if (ours(types[static_cast<size_t>(i)].key)) {
      if (first < 0) first = i;
      ++count;
    }
  const auto ownLine = [&](int index) {
    return index >= 0 && index < static_cast<int>(types.size()) && ours(types[static_cast<size_t>(index)].key);
  };
  QStringList usedBy;
  // A drive uses the type when its type key is one of the two, or when its typeIndex points at one
  // of the type's listings.
  for (const TypeUser& u : users)
    if (ours(u.type) || ownLine(u.typeIndex)) usedBy << driveWords(u, en);
  if (!usedBy.isEmpty()) {
    // At most three drives are named: with five, the text shows three names and " and 2 more".
    const int shown = 3;
    QString names = usedBy.mid(0, shown).join(ZhEn(en, "、", ", "));
    if (usedBy.size() > shown) names += ZhEn(en, " 等 %1 台", " and %1 more").arg(usedBy.size() - shown);
    return ZhEn(en, "变频器 %1 使用这个类型", "Drive %1 uses this type").arg(names);
  }
  // A drive whose entry (or type) lies after the first line that would go.
  for (const TypeUser& u : users) {
    QString later;
    // The drive is caught when its index lies after first, or when its type key is listed after
    // first; removing the lines would move those later listings up.
    if (u.typeIndex > first && u.typeIndex < static_cast<int>(types.size()))
      later = types[static_cast<size_t>(u.typeIndex)].key;
    for (int i = first + 1; later.isEmpty() && i < static_cast<int>(types.size()); ++i)
      if (types[static_cast<size_t>(i)].key == u.type) later = u.type;
    if (!later.isEmpty())
      return ZhEn(en, "变频器 %1 使用类型列表中排在它后面的类型 %2：删除它会改变那台变频器的类型",
                  "Drive %1 uses type %2, listed after this one: removing it would change that drive's type")
          .arg(driveWords(u, en), later);
  }
  // Removing every line would leave the list empty, which is refused.
  if (count == static_cast<int>(types.size()))
    return ZhEn(en, "类型列表不能为空", "The type list cannot be left empty");
  return {};
}

bool RemoveDriveType(const QString& databasePath, IniFile& settings, const QString& type,
                     const std::vector<TypeUser>& users, QString* error, bool english) {
  const bool en = english;
  const auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  std::vector<TypeListing> types;
  QString why;
  // The listing is read fresh, so the block check sees the current database and settings.
  if (!ListDriveTypes(databasePath, settings, types, &why, english)) return fail(why);
  why = RemovalBlock(types, type, users, english);
  if (!why.isEmpty()) return fail(why);
  const TypeKeys keys = keysOfListing(types, type);

  // The list without the type's lines. A line goes by its name, which
  // takes the first line of that name: refused when that line is another
  // type's.
  const IniFile before = settings;
  for (;;) {
    QString display;
    // Each pass finds a name still listed for either key and removes it, until neither key has a
    // line left.
    for (const QString& key : {keys.zh, keys.en}) {
      display = displayNameOf(settings, key);
      if (!display.isEmpty()) break;
    }
    if (display.isEmpty()) break;
    // If the first line of that name belongs to another type, removeKey would take that line
    // instead, and the type's own line would keep the loop going. The change is refused with the
    // settings restored.
    if (keyOfDisplayName(settings, display) != keys.zh && keyOfDisplayName(settings, display) != keys.en) {
      settings = before;
      return fail(ZhEn(en, "名称“%1”在类型列表中不止一次；请先在 [DevType] 中改正",
                       "the name \"%1\" stands more than once in the type list; correct [DevType] first")
                      .arg(display));
    }
    settings.removeKey(kDevTypeSection, display);
  }

  // So far the settings have changed only in memory; every failure from here restores them to
  // before.
  Connection c(databasePath, english);
  if (!c.ok()) {
    settings = before;
    return fail(c.error());
  }
  QSqlDatabase db = c.db();
  if (!db.transaction()) {
    settings = before;
    return fail(ZhEn(en, "参数数据库无法开始写入：%1", "the parameter database cannot begin a write: %1")
                    .arg(db.lastError().text()));
  }
  // Fixed table and key-column names are formatted into the DELETE text, while the key itself is
  // bound.
  const std::pair<const char*, const char*> tables[] = {{"V7111", "DevType"},    {"inf_Grid", "sType"},
                                                        {"Invfault", "InvType"}, {"InvGroup", "DevType"},
                                                        {"DriveType", "Type"},   {"DriveState", "Type"}};
  bool ok = true;
  for (const auto& [table, column] : tables) {
    // Missing tables, such as DriveType before any import, are skipped; after a failure, all
    // remaining tables are skipped as well.
    if (!ok || !c.hasTable(QLatin1String(table))) continue;
    for (const QString& key : {keys.zh, keys.en})
      ok = ok && c.exec(QStringLiteral("DELETE FROM %1 WHERE %2=:k").arg(QLatin1String(table), QLatin1String(column)),
                        {{QStringLiteral(":k"), key}});
  }
  const auto notWritten = [&](const QString& dbWhy) {
    return ZhEn(en, "类型 %1 未能从参数数据库中删除：%2",
                "type %1 could not be removed from the parameter database: %2")
        .arg(keys.zh, dbWhy);
  };
  if (!ok) {
    const QString dbWhy = c.lastError;
    db.rollback();
    settings = before;
    return fail(notWritten(dbWhy));
  }
  QString dbWhy;
  // Saves the shortened list, then commits the deletes; if either step fails, both are left as
  // they were.
  if (!saveAndCommit(db, settings, before, english, why, dbWhy)) return fail(dbWhy.isEmpty() ? why : notWritten(dbWhy));
  return true;
}

}  // namespace kelvara
