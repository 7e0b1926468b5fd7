#include "journal/Journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QVariant>
#include <atomic>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#include <sqlite3.h>
#endif

#include "link/Texts.h"

namespace kelvara {

std::function<QDateTime()> Journal::clock = [] { return QDateTime::currentDateTime(); };

namespace {

constexpr int kSchemaVersion = 2;  // 2: the line (port) of each entry

// The columns of table changes, in the order query() reads them.
const char* kColumns =
    "id,time_ms,station,drive_name,drive_type,register,function,code,name,unit,before_raw,before_text,after_raw,"
    "after_text,source,origin,outcome,detail,port";

const char* kCreate =
    "CREATE TABLE IF NOT EXISTS changes ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time_ms INTEGER NOT NULL,"
    " station INTEGER NOT NULL,"
    " drive_name TEXT NOT NULL,"
    " drive_type TEXT NOT NULL,"
    " register INTEGER NOT NULL,"
    " function INTEGER NOT NULL,"
    " code TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " unit TEXT NOT NULL,"
    " before_raw INTEGER,"
    " before_text TEXT NOT NULL,"
    " after_raw INTEGER NOT NULL,"
    " after_text TEXT NOT NULL,"
    " source TEXT NOT NULL,"
    " origin TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " detail TEXT NOT NULL,"
    " port TEXT NOT NULL DEFAULT '')";

// Closing leaves the WAL to the next writer instead of copying it into the
// file: that copy syncs the disk twice, which would cost each short run
// (kelvara-cli's) more than its entries. SQLite copies the WAL when it has
// grown past its limit; a reader reads it as it stands. The setting is
// made through the SQLite that Qt's driver loaded (the program links none
// of its own): where there is none to be found, closing copies the WAL.
void keepWalOnClose(const QSqlDatabase& db) {
#ifdef Q_OS_UNIX
  const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return;
  sqlite3* h = *static_cast<sqlite3* const*>(handle.constData());
  using Config = int (*)(sqlite3*, int, ...);
  static const Config config = [] {
    void* lib = ::dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    return lib ? reinterpret_cast<Config>(::dlsym(lib, "sqlite3_db_config")) : nullptr;
  }();
  if (h && config) config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
#else
  Q_UNUSED(db);
#endif
}

// Texts are bound as text even when empty: a null string would become NULL.
QVariant text(const QString& s) {
  return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

const char* sourceKey(JournalSource s) {
  return s == JournalSource::Command ? "command" : "window";
}
JournalSource sourceOf(const QString& key) {
  return key == QLatin1String("command") ? JournalSource::Command : JournalSource::Window;
}
const char* outcomeKey(JournalOutcome o) {
  switch (o) {
    case JournalOutcome::Confirmed: return "confirmed";
    case JournalOutcome::Refused: return "refused";
    case JournalOutcome::Sent: return "sent";
    case JournalOutcome::Unconfirmed: break;
  }
  return "unconfirmed";
}
JournalOutcome outcomeOf(const QString& key) {
  if (key == QLatin1String("confirmed")) return JournalOutcome::Confirmed;
  if (key == QLatin1String("refused")) return JournalOutcome::Refused;
  if (key == QLatin1String("sent")) return JournalOutcome::Sent;
  return JournalOutcome::Unconfirmed;
}

// The WHERE clause of a filter and its bound values.
QString whereOf(const JournalFilter& f, bool hasPort, std::vector<std::pair<QString, QVariant>>& binds) {
  QStringList parts;
  if (f.port) {
    // Names without a path (COM3, SIM) are the same line whatever their case.
    const QString same = hasPort ? QStringLiteral(
                                       "(port = :port OR (instr(:port, '/') = 0 AND port = :port COLLATE "
                                       "NOCASE))")
                                 : QStringLiteral("0");
    parts << (f.unknownPortToo
                  ? QStringLiteral("(") + same + (hasPort ? QStringLiteral(" OR port = '')") : QStringLiteral(" OR 1)"))
                  : same);
    if (hasPort) binds.emplace_back(QStringLiteral(":port"), text(*f.port));
  }
  if (f.station) {
    parts << QStringLiteral("station = :station");
    binds.emplace_back(QStringLiteral(":station"), int{*f.station});
  }
  if (f.from.isValid()) {
    parts << QStringLiteral("time_ms >= :from");
    binds.emplace_back(QStringLiteral(":from"), QVariant::fromValue<qint64>(f.from.toMSecsSinceEpoch()));
  }
  if (f.to.isValid()) {
    parts << QStringLiteral("time_ms <= :to");
    binds.emplace_back(QStringLiteral(":to"), QVariant::fromValue<qint64>(f.to.toMSecsSinceEpoch()));
  }
  if (f.source) {
    parts << QStringLiteral("source = :source");
    binds.emplace_back(QStringLiteral(":source"), QString::fromLatin1(sourceKey(*f.source)));
  }
  return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

}  // namespace

QString JournalPath(const QString& programFolder) {
  return programFolder + QStringLiteral("Data/journal/journal.db");
}

QString OutcomeText(JournalOutcome outcome, bool english) {
  switch (outcome) {
    case JournalOutcome::Confirmed: return ZhEn(english, "已确认", "confirmed");
    case JournalOutcome::Refused: return ZhEn(english, "被拒绝", "refused");
    case JournalOutcome::Sent: return ZhEn(english, "已发送，无结果", "sent, outcome unknown");
    case JournalOutcome::Unconfirmed: break;
  }
  return ZhEn(english, "未确认", "not confirmed");
}

bool SamePort(const QString& a, const QString& b) {
  const QString x = a.trimmed(), y = b.trimmed();
  if (x.contains(QLatin1Char('/')) || y.contains(QLatin1Char('/'))) return x == y;
  return x.compare(y, Qt::CaseInsensitive) == 0;
}

QString SourceText(JournalSource source, bool english) {
  return source == JournalSource::Command ? ZhEn(english, "命令行", "command") : ZhEn(english, "窗口", "window");
}

Journal::Journal() {
  static std::atomic<int> counter{0};
  FConnection = QStringLiteral("kelvara-journal-%1").arg(++counter);
}

Journal::~Journal() {
  close();
}

bool Journal::isOpen() const {
  return QSqlDatabase::contains(FConnection) && QSqlDatabase::database(FConnection, false).isOpen();
}

void Journal::close() {
  {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    // What the write-ahead log holds goes into the file itself, so that a
    // closed journal is one file a copy or an older reader takes whole. On
    // a read-only connection, or while another program writes, it does
    // nothing: that program's close merges it.
    if (db.isValid() && db.isOpen() && FCopy == nullptr)
      exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), nullptr);
    if (db.isValid()) db.close();
  }
  if (QSqlDatabase::contains(FConnection)) QSqlDatabase::removeDatabase(FConnection);
  FCopy.reset();
}

QString Journal::failure(const QString& what) const {
  return FEnglish ? QStringLiteral("journal %1: %2").arg(FPath, what)
                  : QStringLiteral("修改记录 %1：%2").arg(FPath, what);
}

bool Journal::exec(const QString& sql, QString* error) const {
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  if (q.exec(sql)) return true;
  if (error) *error = failure(q.lastError().text());
  return false;
}

bool Journal::value(const QString& sql, QVariant& value, QString* error) const {
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  if (q.exec(sql) && q.next()) {
    value = q.value(0);
    return true;
  }
  if (error) *error = failure(q.lastError().text());
  return false;
}

bool Journal::openConnection(const QString& file, bool writing, bool immutable, QString* error, bool* notDatabase) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
  QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(std::max(0, FLimits.busyTimeoutMs));
  if (immutable) {
    // Read as it stands on the disk, without the locks and the shared
    // memory a WAL reader would have to create beside it.
    QUrl url = QUrl::fromLocalFile(file);
    url.setQuery(QStringLiteral("mode=ro&immutable=1"));
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    options += QStringLiteral(";QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY");
  } else {
    db.setDatabaseName(file);
    if (!writing) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
  }
  db.setConnectOptions(options);
  if (!db.open()) {
    if (error) *error = failure(db.lastError().text());
    return false;
  }
  // The first read tells a file that is no database from one that cannot
  // be read here (a WAL file that cannot be made, a full disk, a lock).
  QSqlQuery probe(db);
  if (probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"))) return true;
  const QSqlError e = probe.lastError();
  // SQLITE_NOTADB (26) and SQLITE_CORRUPT (11) are what SQLite says of a
  // file that is not one of its databases.
  const QString code = e.nativeErrorCode();
  const bool notDb = code == QLatin1String("26") || code == QLatin1String("11");
  if (notDatabase) *notDatabase = notDb;
  if (error)
    *error = notDb ? failure(ZhEn(FEnglish, "不是修改记录文件", "not a journal file") + QStringLiteral(" (") +
                             e.text() + QLatin1Char(')'))
                   : failure(e.text());
  return false;
}

QString Journal::columns() const {
  QString c = QString::fromLatin1(kColumns);
  return FHasPort ? c : c.replace(QStringLiteral(",port"), QStringLiteral(",'' AS port"));
}

bool Journal::checkTables(bool writing, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  QSqlQuery probe(db);
  if (!probe.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
    if (error) *error = failure(probe.lastError().text());
    return false;
  }
  QStringList tables;
  while (probe.next()) tables << probe.value(0).toString();
  probe.finish();
  const bool empty = tables.isEmpty() || (tables.size() == 1 && tables.front() == QLatin1String("sqlite_sequence"));
  const QString notJournal = failure(ZhEn(FEnglish, "不是修改记录文件", "not a journal file"));
  if (empty) {
    if (writing) return true;
    FNotJournal = true;
    if (error) *error = notJournal;
    return false;
  }
  if (!tables.contains(QLatin1String("changes"))) {
    FNotJournal = true;
    if (error) *error = notJournal;
    return false;
  }
  // The columns must be ours: another table of the same name is not. A
  // journal made before lines were kept has no line column.
  const QSqlRecord rec = db.record(QStringLiteral("changes"));
  for (const QString& c : QString::fromLatin1(kColumns).split(QLatin1Char(',')))
    if (rec.indexOf(c) < 0 && c != QLatin1String("port")) {
      FNotJournal = true;
      if (error) *error = notJournal;
      return false;
    }
  FHasPort = rec.indexOf(QStringLiteral("port")) >= 0;
  return true;
}

bool Journal::prepareForWriting(QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  // WAL, synced when it is copied into the file rather than at every entry:
  // an entry is in the file (its WAL) when add() returns and stays there
  // whatever becomes of the program; only a power cut or a crash of the
  // system can take the last entries the system had not written out yet,
  // never the file. Readers (the window, kelvara-cli journal) never block
  // the writer. The setting is the connection's own: no disk work.
  if (!exec(QStringLiteral("PRAGMA synchronous=NORMAL"), error)) return false;
  keepWalOnClose(db);
  QVariant version;
  QVariant mode;
  if (!value(QStringLiteral("PRAGMA user_version"), version, error) ||
      !value(QStringLiteral("PRAGMA journal_mode"), mode, error))
    return false;
  const bool wal = mode.toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
  // A journal of this version has its tables, index and line column (the
  // version is written last): nothing to write before the first entry.
  if (version.toInt() != kSchemaVersion || !FHasPort || !wal) {
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL"), error) || !exec(QString::fromLatin1(kCreate), error) ||
        !exec(QStringLiteral("CREATE INDEX IF NOT EXISTS changes_time ON changes(time_ms)"), error) ||
        !exec(QStringLiteral("CREATE TABLE IF NOT EXISTS trimmed (removed INTEGER NOT NULL, last_ms INTEGER NOT "
                             "NULL)"),
              error))
      return false;
    // An older journal gains the line column; its entries keep no line.
    if (!FHasPort && !exec(QStringLiteral("ALTER TABLE changes ADD COLUMN port TEXT NOT NULL DEFAULT ''"), error))
      return false;
    FHasPort = true;
    if (!exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion), error)) return false;
  }
  // Entries older than the kept time go now: configured, not lost. The
  // oldest entry (by the time index) says whether there are any.
  if (FLimits.keepDays > 0) {
    const QVariant cut = QVariant::fromValue<qint64>(clock().addDays(-FLimits.keepDays).toMSecsSinceEpoch());
    QVariant oldest;
    if (!value(QStringLiteral("SELECT MIN(time_ms) FROM changes"), oldest, error)) return false;
    const bool expired = !oldest.isNull() && oldest.toLongLong() < cut.toLongLong();
    if (expired) {
      QSqlQuery del(db);
      del.prepare(QStringLiteral("DELETE FROM changes WHERE time_ms < :cut"));
      del.bindValue(QStringLiteral(":cut"), cut);
      if (!del.exec()) {
        if (error) *error = failure(del.lastError().text());
        return false;
      }
    }
  }
  return true;
}

bool Journal::readCopy(QString* error) {
  // The file and its WAL are copied whole and read where SQLite may make
  // what it needs: the newest entries, still in the WAL, come along.
  auto copy = std::make_unique<QTemporaryDir>();
  const QString target = copy->isValid() ? copy->filePath(QStringLiteral("journal.db")) : QString();
  bool copied = !target.isEmpty() && QFile::copy(FPath, target);
  if (copied && QFileInfo::exists(FPath + QStringLiteral("-wal")))
    copied = QFile::copy(FPath + QStringLiteral("-wal"), target + QStringLiteral("-wal"));
  if (copied) {
    FCopy = std::move(copy);
    if (openConnection(target, false, false, error, nullptr) && checkTables(false, error)) {
      FReadNote = ZhEn(FEnglish, "修改记录无法在原处读取，读取的是它的副本",
                       "the journal could not be read in place; a copy of it was read");
      return true;
    }
    return false;
  }
  // No room for a copy either: the file as it stands, without what only
  // its WAL holds.
  if (!openConnection(FPath, false, true, error, nullptr) || !checkTables(false, error)) return false;
  if (QFileInfo(FPath + QStringLiteral("-wal")).size() > 0)
    FReadNote = ZhEn(FEnglish, "修改记录无法在原处读取，也无法复制：最新的修改可能未列出",
                     "the journal could neither be read in place nor copied: the newest changes may be missing");
  return true;
}

bool Journal::open(const QString& path, Mode mode, const JournalLimits& limits, QString* error, bool english) {
  close();
  FPath = path;
  FLimits = limits;
  FEnglish = english;
  FHasPort = true;
  FNotJournal = false;
  FReadNote.clear();
  const bool writing = mode == Mode::ReadWrite;
  const QFileInfo info(path);
  if (!writing && !info.exists()) {
    if (error)
      *error = english ? QStringLiteral("no journal at %1: nothing was written yet").arg(path)
                       : QStringLiteral("%1 没有修改记录：还没有写入过").arg(path);
    return false;
  }
  if (!writing) {
    // What keeps the file from being read at all is said as it is.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      if (error) *error = failure(f.errorString());
      return false;
    }
  }
  if (writing && !QDir().mkpath(info.absolutePath())) {
    if (error) *error = failure(ZhEn(english, "无法创建文件夹", "cannot create its folder"));
    return false;
  }
  QString why;
  bool notDatabase = false;
  // Counting reads the table itself: only then is the file known to be
  // readable here.
  const auto counted = [&] {
    QString failed;
    FCount = count({}, &failed);
    if (!failed.isEmpty()) why = failed;
    return failed.isEmpty();
  };
  bool ok = openConnection(path, writing, false, &why, &notDatabase) && checkTables(writing, &why) &&
            (!writing || prepareForWriting(&why)) && counted();
  if (!ok && !writing && !notDatabase && !FNotJournal) {
    // Readable, yet not in place: a read-only disk or folder where the WAL's
    // files cannot be made, a full disk, another program's lock.
    close();
    const QString inPlace = why;
    why.clear();
    ok = readCopy(&why) && counted();
    if (!ok) why = inPlace + QStringLiteral("; ") + why;
  }
  if (!ok) {
    if (error) *error = why;
    close();
    return false;
  }
  return true;
}

namespace {

// SQLITE_BUSY (5) and SQLITE_LOCKED (6): another connection holds the file.
bool busy(const QSqlError& e) {
  return e.nativeErrorCode() == QLatin1String("5") || e.nativeErrorCode() == QLatin1String("6");
}

void bindEntry(QSqlQuery& q, const JournalEntry& e) {
  q.bindValue(QStringLiteral(":time"), QVariant::fromValue<qint64>(e.time.toMSecsSinceEpoch()));
  q.bindValue(QStringLiteral(":station"), int{e.station});
  q.bindValue(QStringLiteral(":drive"), text(e.driveName));
  q.bindValue(QStringLiteral(":type"), text(e.driveType));
  q.bindValue(QStringLiteral(":reg"), int{e.reg});
  q.bindValue(QStringLiteral(":function"), int{e.function});
  q.bindValue(QStringLiteral(":code"), text(e.code));
  q.bindValue(QStringLiteral(":name"), text(e.name));
  q.bindValue(QStringLiteral(":unit"), text(e.unit));
  q.bindValue(QStringLiteral(":before"), e.before ? QVariant::fromValue<qint64>(*e.before) : QVariant());
  q.bindValue(QStringLiteral(":beforeText"), text(e.before ? e.beforeText : QString()));
  q.bindValue(QStringLiteral(":after"), QVariant::fromValue<qint64>(e.after));
  q.bindValue(QStringLiteral(":afterText"), text(e.afterText));
  q.bindValue(QStringLiteral(":source"), QString::fromLatin1(sourceKey(e.source)));
  q.bindValue(QStringLiteral(":origin"), text(e.origin));
  q.bindValue(QStringLiteral(":outcome"), QString::fromLatin1(outcomeKey(e.outcome)));
  q.bindValue(QStringLiteral(":detail"), text(e.detail));
  q.bindValue(QStringLiteral(":port"), text(e.port));
}

}  // namespace

bool Journal::update(const JournalEntry& e, QString* error) {
  FBusy = false;
  if (!isOpen() || FCopy) {
    if (error) *error = failure(ZhEn(FEnglish, "没有打开", "not open"));
    return false;
  }
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  q.prepare(QStringLiteral(
      "UPDATE changes SET time_ms=:time,station=:station,drive_name=:drive,drive_type=:type,register=:reg,"
      "function=:function,code=:code,name=:name,unit=:unit,before_raw=:before,before_text=:beforeText,"
      "after_raw=:after,after_text=:afterText,source=:source,origin=:origin,outcome=:outcome,detail=:detail,"
      "port=:port WHERE id=:id"));
  bindEntry(q, e);
  q.bindValue(QStringLiteral(":id"), QVariant::fromValue<qint64>(e.id));
  if (!q.exec()) {
    FBusy = busy(q.lastError());
    if (error) *error = failure(q.lastError().text());
    return false;
  }
  if (q.numRowsAffected() != 1) {
    if (error) *error = failure(ZhEn(FEnglish, "记录已不存在", "the entry is no longer there"));
    return false;
  }
  return true;
}

bool Journal::remove(int64_t id, QString* error) {
  FBusy = false;
  if (!isOpen() || FCopy) {
    if (error) *error = failure(ZhEn(FEnglish, "没有打开", "not open"));
    return false;
  }
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  q.prepare(QStringLiteral("DELETE FROM changes WHERE id = :id"));
  q.bindValue(QStringLiteral(":id"), QVariant::fromValue<qint64>(id));
  if (!q.exec()) {
    FBusy = busy(q.lastError());
    if (error) *error = failure(q.lastError().text());
    return false;
  }
  if (q.numRowsAffected() == 1) --FCount;
  return true;
}

bool Journal::add(JournalEntry& e, QString* error, int* madeRoom) {
  if (madeRoom) *madeRoom = 0;
  FBusy = false;
  if (!isOpen()) {
    if (error) *error = failure(ZhEn(FEnglish, "没有打开", "not open"));
    return false;
  }
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  // The entry and the room it needs go in one transaction: a kill between
  // them leaves the file as before, never without the entry's room made.
  if (!db.transaction()) {
    FBusy = busy(db.lastError());
    if (error) *error = failure(db.lastError().text());
    return false;
  }
  const auto rollback = [&](const QSqlError& why) {
    db.rollback();
    FBusy = busy(why);
    if (error) *error = failure(why.text());
    return false;
  };
  int removed = 0;
  if (FLimits.maxEntries > 0 && FCount >= FLimits.maxEntries) {
    removed = static_cast<int>(FCount - FLimits.maxEntries + 1);
    QSqlQuery last(db);
    last.prepare(QStringLiteral("SELECT MAX(time_ms) FROM (SELECT time_ms FROM changes ORDER BY id LIMIT :n)"));
    last.bindValue(QStringLiteral(":n"), removed);
    if (!last.exec() || !last.next()) return rollback(last.lastError());
    const qint64 lastMs = last.value(0).toLongLong();
    last.finish();
    QSqlQuery del(db);
    del.prepare(QStringLiteral("DELETE FROM changes WHERE id IN (SELECT id FROM changes ORDER BY id LIMIT :n)"));
    del.bindValue(QStringLiteral(":n"), removed);
    if (!del.exec()) return rollback(del.lastError());
    QSqlQuery note(db);
    note.prepare(QStringLiteral("INSERT INTO trimmed (removed, last_ms) VALUES (:n, :ms)"));
    note.bindValue(QStringLiteral(":n"), removed);
    note.bindValue(QStringLiteral(":ms"), QVariant::fromValue<qint64>(lastMs));
    if (!note.exec()) return rollback(note.lastError());
  }
  QSqlQuery q(db);
  q.prepare(QStringLiteral(
      "INSERT INTO changes (time_ms,station,drive_name,drive_type,register,function,code,name,unit,before_raw,"
      "before_text,after_raw,after_text,source,origin,outcome,detail,port) VALUES (:time,:station,:drive,:type,:reg,"
      ":function,:code,:name,:unit,:before,:beforeText,:after,:afterText,:source,:origin,:outcome,:detail,:port)"));
  if (!e.time.isValid()) e.time = clock();
  bindEntry(q, e);
  if (!q.exec()) return rollback(q.lastError());
  const int64_t id = q.lastInsertId().toLongLong();
  if (!db.commit()) return rollback(db.lastError());
  e.id = id;
  FCount += 1 - removed;
  if (madeRoom) *madeRoom = removed;
  return true;
}

std::vector<JournalEntry> Journal::query(const JournalFilter& f, QString* error) const {
  std::vector<JournalEntry> out;
  if (!isOpen()) return out;
  std::vector<std::pair<QString, QVariant>> binds;
  QString sql = QStringLiteral("SELECT %1 FROM changes").arg(columns()) + whereOf(f, FHasPort, binds) +
                (f.newestFirst ? QStringLiteral(" ORDER BY id DESC") : QStringLiteral(" ORDER BY id"));
  if (f.limit > 0) sql += QStringLiteral(" LIMIT %1").arg(f.limit);
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  q.setForwardOnly(true);
  q.prepare(sql);
  for (const auto& [name, value] : binds) q.bindValue(name, value);
  if (!q.exec()) {
    if (error) *error = failure(q.lastError().text());
    return out;
  }
  while (q.next()) {
    JournalEntry e;
    e.id = q.value(0).toLongLong();
    e.time = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong());
    e.station = static_cast<uint8_t>(q.value(2).toInt());
    e.driveName = q.value(3).toString();
    e.driveType = q.value(4).toString();
    e.reg = static_cast<uint16_t>(q.value(5).toInt());
    e.function = static_cast<uint8_t>(q.value(6).toInt());
    e.code = q.value(7).toString();
    e.name = q.value(8).toString();
    e.unit = q.value(9).toString();
    if (!q.value(10).isNull()) e.before = static_cast<uint32_t>(q.value(10).toLongLong());
    e.beforeText = q.value(11).toString();
    e.after = static_cast<uint32_t>(q.value(12).toLongLong());
    e.afterText = q.value(13).toString();
    e.source = sourceOf(q.value(14).toString());
    e.origin = q.value(15).toString();
    e.outcome = outcomeOf(q.value(16).toString());
    e.detail = q.value(17).toString();
    e.port = q.value(18).toString();
    out.push_back(std::move(e));
  }
  return out;
}

int64_t Journal::count(const JournalFilter& f, QString* error) const {
  if (!isOpen()) return 0;
  std::vector<std::pair<QString, QVariant>> binds;
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  q.prepare(QStringLiteral("SELECT COUNT(*) FROM changes") + whereOf(f, FHasPort, binds));
  for (const auto& [name, value] : binds) q.bindValue(name, value);
  if (!q.exec() || !q.next()) {
    if (error) *error = failure(q.lastError().text());
    return 0;
  }
  return q.value(0).toLongLong();
}

std::vector<std::pair<uint8_t, QString>> Journal::stations(QString* error) const {
  std::vector<std::pair<uint8_t, QString>> out;
  if (!isOpen()) return out;
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  if (!q.exec(QStringLiteral("SELECT station, drive_name FROM changes WHERE id IN (SELECT MAX(id) FROM changes "
                             "GROUP BY station) ORDER BY station"))) {
    if (error) *error = failure(q.lastError().text());
    return out;
  }
  while (q.next()) out.emplace_back(static_cast<uint8_t>(q.value(0).toInt()), q.value(1).toString());
  return out;
}

std::vector<JournalDrive> Journal::drives(QString* error) const {
  std::vector<JournalDrive> out;
  if (!isOpen()) return out;
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  const QString port = FHasPort ? QStringLiteral("port") : QStringLiteral("''");
  if (!q.exec(QStringLiteral("SELECT %1, station, drive_name FROM changes WHERE id IN (SELECT MAX(id) FROM changes "
                             "GROUP BY %1, station) ORDER BY %1, station")
                  .arg(port))) {
    if (error) *error = failure(q.lastError().text());
    return out;
  }
  while (q.next())
    out.push_back({q.value(0).toString(), static_cast<uint8_t>(q.value(1).toInt()), q.value(2).toString()});
  return out;
}

JournalTrim Journal::trim() const {
  JournalTrim t;
  if (!isOpen()) return t;
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  if (q.exec(QStringLiteral("SELECT SUM(removed), MAX(last_ms) FROM trimmed")) && q.next() && !q.value(0).isNull()) {
    t.removed = q.value(0).toLongLong();
    t.lastRemoved = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong());
  }
  return t;
}

}  // namespace kelvara
