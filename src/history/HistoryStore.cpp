#include "history/HistoryStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <map>

#include "link/Texts.h"

namespace kelvara {

namespace {

constexpr int kSchemaVersion = 1;

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS series(line INTEGER NOT NULL, station INTEGER NOT NULL, reg INTEGER NOT NULL, "
    "drive TEXT, nameZh TEXT, nameEn TEXT, unit TEXT, decimals INTEGER, PRIMARY KEY(line, station, reg)) "
    "WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS blocks(id INTEGER PRIMARY KEY, step INTEGER NOT NULL, line INTEGER NOT NULL, "
    "station INTEGER NOT NULL, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL, data BLOB NOT NULL)",
    "CREATE INDEX IF NOT EXISTS blocks_drive ON blocks(line, station, step, t1)",
    "CREATE INDEX IF NOT EXISTS blocks_age ON blocks(step, t1)",
    "CREATE INDEX IF NOT EXISTS blocks_oldest ON blocks(t0)",
    "CREATE TABLE IF NOT EXISTS recent(id INTEGER PRIMARY KEY, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL, "
    "data BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, ms INTEGER NOT NULL, line INTEGER NOT NULL, "
    "station INTEGER NOT NULL, kind INTEGER NOT NULL, code INTEGER NOT NULL, textZh TEXT, textEn TEXT)",
    "CREATE INDEX IF NOT EXISTS events_time ON events(ms)",
    // Rows dated after the clock, as they were, until the clock reaches them.
    "CREATE TABLE IF NOT EXISTS aside_recent(id INTEGER PRIMARY KEY, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL, "
    "data BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS aside_blocks(id INTEGER PRIMARY KEY, step INTEGER NOT NULL, line INTEGER NOT NULL, "
    "station INTEGER NOT NULL, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL, data BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS aside_events(id INTEGER PRIMARY KEY, ms INTEGER NOT NULL, line INTEGER NOT NULL, "
    "station INTEGER NOT NULL, kind INTEGER NOT NULL, code INTEGER NOT NULL, textZh TEXT, textEn TEXT)",
};

// The tables whose rows may be set aside, their time column and the
// columns moved (the id is left behind: the other table numbers its own).
struct AsideTable {
  const char* table;
  const char* time;
  const char* columns;
};
constexpr AsideTable kAsideTables[] = {
    {"recent", "t1", "t0, t1, data"},
    {"blocks", "t1", "step, line, station, t0, t1, data"},
    {"events", "ms", "ms, line, station, kind, code, textZh, textEn"},
};

// Moves the rows of one table that `where` picks (one time bound to it)
// into another of the same columns, in their order. Runs inside the
// caller's transaction; false leaves the error on q.
bool MoveRows(QSqlQuery& q, const QString& from, const QString& to, const QString& columns, const QString& where,
              qlonglong bound) {
  q.prepare(QStringLiteral("INSERT INTO %1(%2) SELECT %2 FROM %3 WHERE %4 ORDER BY id").arg(to, columns, from, where));
  q.addBindValue(bound);
  if (!q.exec()) return false;
  q.prepare(QStringLiteral("DELETE FROM %1 WHERE %2").arg(from, where));
  q.addBindValue(bound);
  return q.exec();
}

// Most batches left unpacked, whatever the clock says: a clock set back
// must not keep them in memory and in the file for as long as it went back.
constexpr int kMostPendingRows = 600;

// The WAL is copied into the file every 32 pages (a batch a second writes
// two or three) and cut back to 128 KB when it starts over, so that what
// the disk holds beside the file stays small; a pack cuts it to nothing.
constexpr int kWalCheckpointPages = 32;
constexpr int kWalLimitBytes = 128 * 1024;
// The writer appends and reads back only the blocks of the last hour: a
// small page cache does, and the memory stays the same as the file grows.
constexpr int kCacheKiB = 512;

// A drive's blocks of one step made by the packs of a period become one
// once the period is over: raw samples by ten minutes (a merge then holds
// little in memory), minutes by the hour and then by the day. Fewer, larger
// blocks pack better and read faster.
struct Merge {
  int64_t step;
  int64_t periodMs;
};
constexpr Merge kMerges[] = {
    {0, 10 * 60 * 1000},
    {60 * 1000, 60 * 60 * 1000},
    {60 * 1000, 24 * 60 * 60 * 1000},
};

// Blocks converted or dropped per statement: the work of one batch stays short.
constexpr int kRollUpChunk = 500;

int64_t floorTo(int64_t ms, int64_t step) {
  const int64_t q = ms / step;
  return (ms % step < 0 ? q - 1 : q) * step;
}

}  // namespace

int64_t HistoryWallClock() {
  return QDateTime::currentMSecsSinceEpoch();
}

QString HistoryFolder(const QString& programFolder) {
  return programFolder + QStringLiteral("Data/history/");
}

QString HistoryFilePath(const QString& folder) {
  return QDir(folder).filePath(QStringLiteral("history.db"));
}

bool HistoryErrorIsDamage(const QSqlError& e) {
  // SQLITE_CORRUPT (11) and SQLITE_NOTADB (26).
  const QString code = e.nativeErrorCode();
  return code == QLatin1String("11") || code == QLatin1String("26");
}

// ------------------------------------------------------------------ batches

QByteArray EncodeHistorySamples(const std::vector<HistorySample>& samples) {
  QByteArray out;
  const size_t roughly = samples.size() * 6 + 8;
  out.reserve(static_cast<qsizetype>(roughly));
  PutVarint(out, samples.size());
  int64_t prevMs = 0;
  for (const HistorySample& s : samples) {
    PutVarint(out, Zigzag(s.ms - prevMs));
    prevMs = s.ms;
    PutVarint(out, Zigzag(s.line));
    PutVarint(out, Zigzag(s.station));
    PutVarint(out, s.reg);
    PutVarint(out, Zigzag(s.raw));
  }
  return out;
}

bool DecodeHistorySamples(const QByteArray& bytes, std::vector<HistorySample>& out) {
  const char* p = bytes.constData();
  const char* end = p + bytes.size();
  uint64_t n = 0;
  // A sample takes at least five bytes.
  if (!GetVarint(p, end, n) || n > static_cast<uint64_t>(bytes.size()) / 5) return false;
  std::vector<HistorySample> row;
  row.reserve(n);
  int64_t ms = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t v[5];
    for (uint64_t& x : v)
      if (!GetVarint(p, end, x)) return false;
    const int64_t line = Unzigzag(v[1]), station = Unzigzag(v[2]), raw = Unzigzag(v[4]);
    if (__builtin_add_overflow(ms, Unzigzag(v[0]), &ms) || ms < 0 || ms > kHistoryLatestMs || line < INT_MIN ||
        line > INT_MAX || station < INT_MIN || station > INT_MAX || v[3] > 0xFFFF || raw < INT32_MIN || raw > INT32_MAX)
      return false;
    row.push_back({ms, static_cast<int>(line), static_cast<int>(station), static_cast<uint16_t>(v[3]),
                   static_cast<int32_t>(raw)});
  }
  if (p != end) return false;
  out.insert(out.end(), row.begin(), row.end());
  return true;
}

// ------------------------------------------------------------------ blocks

std::vector<HistoryBlock> HistoryBlocksOf(std::vector<HistorySample> samples, int64_t stepMs) {
  std::vector<HistoryBlock> blocks;
  if (samples.empty()) return blocks;
  // The drive's registers, ascending; more than a block holds go to more.
  std::vector<uint16_t> regs;
  for (const HistorySample& s : samples) regs.push_back(s.reg);
  std::sort(regs.begin(), regs.end());
  regs.erase(std::unique(regs.begin(), regs.end()), regs.end());
  const auto timeOf = [stepMs](int64_t ms) { return stepMs > 0 ? floorTo(ms, stepMs) : ms; };
  std::stable_sort(samples.begin(), samples.end(),
                   [&](const HistorySample& a, const HistorySample& b) { return timeOf(a.ms) < timeOf(b.ms); });
  for (size_t first = 0; first < regs.size(); first += HistoryBlock::kMaxRegisters) {
    HistoryBlock block;
    block.stepMs = stepMs;
    block.regs.assign(
        regs.begin() + static_cast<std::ptrdiff_t>(first),
        regs.begin() + static_cast<std::ptrdiff_t>(std::min(regs.size(), first + HistoryBlock::kMaxRegisters)));
    std::vector<HistoryAggregate> cells(block.regs.size());
    uint64_t present = 0;
    int64_t time = 0;
    const auto close = [&] {
      if (!present) return;
      HistoryFrame f;
      f.ms = time;
      f.present = present;
      for (size_t c = 0; c < cells.size(); ++c)
        if (present >> c & 1) f.cells.push_back(cells[c]);
      block.frames.push_back(std::move(f));
      present = 0;
      std::fill(cells.begin(), cells.end(), HistoryAggregate{});
    };
    for (const HistorySample& s : samples) {
      const int col = block.column(s.reg);
      if (col < 0) continue;
      const int64_t t = timeOf(s.ms);
      if (present && t != time) close();
      time = t;
      present |= uint64_t{1} << col;
      if (stepMs > 0)
        cells[static_cast<size_t>(col)].add(s.raw);
      else  // one time, one value: the later answer's
        cells[static_cast<size_t>(col)] = HistoryAggregate{s.raw, s.raw, s.raw, 1};
    }
    close();
    if (!block.frames.empty()) blocks.push_back(std::move(block));
  }
  return blocks;
}

HistoryBlock AggregateHistoryBlock(const HistoryBlock& block, int64_t stepMs) {
  HistoryBlock out;
  out.stepMs = stepMs;
  out.regs = block.regs;
  for (const HistoryFrame& f : block.frames) {
    const int64_t t = floorTo(f.ms, stepMs);
    if (out.frames.empty() || out.frames.back().ms != t) {
      HistoryFrame n;
      n.ms = t;
      out.frames.push_back(std::move(n));
    }
    HistoryFrame& into = out.frames.back();
    // Spread into one cell a column, merged, then packed to the present ones.
    std::vector<HistoryAggregate> cells(out.regs.size());
    for (size_t c = 0; c < out.regs.size(); ++c)
      if (const HistoryAggregate* a = HistoryBlock::cell(into, static_cast<int>(c))) cells[c] = *a;
    for (size_t c = 0; c < out.regs.size(); ++c)
      if (const HistoryAggregate* a = HistoryBlock::cell(f, static_cast<int>(c))) cells[c].merge(*a);
    into.present |= f.present;
    into.cells.clear();
    for (size_t c = 0; c < cells.size(); ++c)
      if (into.present >> c & 1) into.cells.push_back(cells[c]);
  }
  return out;
}

bool ReadHistoryBlocks(QSqlDatabase& db, int line, int station, int64_t stepMs, int64_t fromMs, int64_t toMs,
                       std::vector<HistoryBlock>& out, QString* error) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  q.prepare(
      QStringLiteral("SELECT data FROM blocks WHERE line = ? AND station = ? AND step = ? AND t1 >= ? AND "
                     "t0 <= ? ORDER BY t0"));
  q.addBindValue(line);
  q.addBindValue(station);
  q.addBindValue(static_cast<qlonglong>(stepMs));
  q.addBindValue(static_cast<qlonglong>(fromMs));
  q.addBindValue(static_cast<qlonglong>(toMs));
  if (!q.exec()) {
    if (error) *error = q.lastError().text();
    return false;
  }
  while (q.next()) {
    HistoryBlock b;
    // A block that does not decode is left out; the others still show.
    if (DecodeHistoryBlock(q.value(0).toByteArray(), b)) out.push_back(std::move(b));
  }
  return true;
}

bool ReadRecentSamples(QSqlDatabase& db, int64_t fromMs, int64_t toMs, std::vector<HistorySample>& out,
                       QString* error) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT data FROM recent WHERE t1 >= ? AND t0 <= ? ORDER BY id"));
  q.addBindValue(static_cast<qlonglong>(fromMs));
  q.addBindValue(static_cast<qlonglong>(toMs));
  if (!q.exec()) {
    if (error) *error = q.lastError().text();
    return false;
  }
  while (q.next()) DecodeHistorySamples(q.value(0).toByteArray(), out);
  return true;
}

// ------------------------------------------------------------------ the store

HistoryStore::HistoryStore()
    : FConnection(QStringLiteral("history-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

HistoryStore::~HistoryStore() {
  {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    if (db.isValid()) db.close();
  }
  if (QSqlDatabase::contains(FConnection)) QSqlDatabase::removeDatabase(FConnection);
}

QString HistoryStore::failure(const QString& what) const {
  return ZhEn(FEnglish, "历史记录 ", "history ") + FPath + QStringLiteral(": ") + what;
}

bool HistoryStore::failed(const QSqlError& e, QString* error) {
  if (HistoryErrorIsDamage(e)) FDamaged = true;
  if (error) *error = failure(e.text());
  return false;
}

bool HistoryStore::failed(const QSqlQuery& q, QString* error) {
  return failed(q.lastError(), error);
}

bool HistoryStore::exec(const QString& sql, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  return q.exec(sql) || failed(q, error);
}

bool HistoryStore::open(const QString& path, const HistoryLimits& limits, bool english, QString* error) {
  FPath = path;
  FLimits = limits;
  FEnglish = english;
  FDamaged = false;
  FOpen = false;
  FPending.clear();
  FPendingRows = 0;
  FAsideCount = 0;
  FAsideLatest = 0;
  FNoticeDue = false;
  FNoticeGiven = false;
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    if (error) *error = failure(ZhEn(english, "无法创建文件夹", "cannot create the folder"));
    return false;
  }
  QSqlDatabase db = QSqlDatabase::contains(FConnection)
                        ? QSqlDatabase::database(FConnection, false)
                        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
  db.setDatabaseName(path);
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
  if (!db.open()) return failed(db.lastError(), error);
  // The journal's rule: WAL, synced when copied into the file. A crash of
  // the program loses nothing committed; a power cut at most the last
  // batches the system had not written out.
  if (!exec(QStringLiteral("PRAGMA journal_mode=WAL"), error) ||
      !exec(QStringLiteral("PRAGMA synchronous=NORMAL"), error) ||
      !exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(kWalLimitBytes), error) ||
      !exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kWalCheckpointPages), error) ||
      !exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kCacheKiB), error))
    return false;
  for (const char* sql : kSchema)
    if (!exec(QString::fromLatin1(sql), error)) return false;
  if (!exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion), error)) return false;
  const int64_t now = FClock();
  // What a clock set ahead left in the file waits aside; what the clock has
  // reached since comes back.
  if (!setAsideFuture(now, error) || !takeBackCaughtUp(now, error)) return false;
  // What a run that ended without closing left unpacked is packed later.
  FPendingSince = now;
  if (!loadPending(error)) return false;
  FOpen = true;
  return true;
}

bool HistoryStore::loadPending(QString* error) {
  FPending.clear();
  FPendingRows = 0;
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT data FROM recent ORDER BY id"))) return failed(q, error);
  while (q.next()) {
    ++FPendingRows;
    // A row that does not decode is left to go with the next pack; the
    // others are kept.
    DecodeHistorySamples(q.value(0).toByteArray(), FPending);
  }
  return true;
}

bool HistoryStore::setAsideFuture(int64_t now, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  const qlonglong limit = now + FLimits.aheadMs;
  QSqlQuery q(db);
  q.setForwardOnly(true);
  int64_t found = 0;
  for (const AsideTable& t : kAsideTables) {
    q.prepare(QStringLiteral("SELECT COUNT(*), MAX(%1) FROM %2 WHERE %1 > ?")
                  .arg(QLatin1String(t.time), QLatin1String(t.table)));
    q.addBindValue(limit);
    if (!q.exec() || !q.next()) return failed(q, error);
    const int64_t rows = q.value(0).toLongLong();
    if (rows > 0) {
      found += rows;
      FAsideLatest = std::max<int64_t>(FAsideLatest, q.value(1).toLongLong());
    }
    q.finish();
  }
  if (found == 0) return true;
  if (!db.transaction()) return failed(db.lastError(), error);
  for (const AsideTable& t : kAsideTables) {
    const QString table = QLatin1String(t.table);
    if (!MoveRows(q, table, QStringLiteral("aside_") + table, QLatin1String(t.columns),
                  QLatin1String(t.time) + QStringLiteral(" > ?"), limit)) {
      failed(q, error);
      db.rollback();
      return false;
    }
  }
  if (!db.commit()) {
    failed(db.lastError(), error);
    db.rollback();
    return false;
  }
  FAsideCount += found;
  FNoticeDue = true;
  return true;
}

bool HistoryStore::takeBackCaughtUp(int64_t now, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  const qlonglong limit = now + FLimits.aheadMs;
  QSqlQuery q(db);
  q.setForwardOnly(true);
  int64_t due = 0;
  for (const AsideTable& t : kAsideTables) {
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM aside_%2 WHERE %1 <= ?")
                  .arg(QLatin1String(t.time), QLatin1String(t.table)));
    q.addBindValue(limit);
    if (!q.exec() || !q.next()) return failed(q, error);
    due += q.value(0).toLongLong();
    q.finish();
  }
  if (due == 0) return true;
  if (!db.transaction()) return failed(db.lastError(), error);
  std::vector<QByteArray> recent;
  for (const AsideTable& t : kAsideTables) {
    const QString table = QLatin1String(t.table), time = QLatin1String(t.time), columns = QLatin1String(t.columns);
    if (table == QLatin1String("recent")) {
      q.prepare(QStringLiteral("SELECT data FROM aside_recent WHERE t1 <= ? ORDER BY id"));
      q.addBindValue(limit);
      if (!q.exec()) {
        failed(q, error);
        db.rollback();
        return false;
      }
      while (q.next()) recent.push_back(q.value(0).toByteArray());
    }
    if (!MoveRows(q, QStringLiteral("aside_") + table, table, columns, time + QStringLiteral(" <= ?"), limit)) {
      failed(q, error);
      db.rollback();
      return false;
    }
  }
  if (!db.commit()) {
    failed(db.lastError(), error);
    db.rollback();
    return false;
  }
  // Batches taken back wait for the next pack with the others.
  for (const QByteArray& row : recent) {
    if (FPendingRows == 0) FPendingSince = now;
    ++FPendingRows;
    DecodeHistorySamples(row, FPending);
  }
  return true;
}

QString HistoryStore::takeNotice() {
  if (!FNoticeDue || FNoticeGiven) return {};
  FNoticeGiven = true;
  const QString latest = QDateTime::fromMSecsSinceEpoch(FAsideLatest).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return FEnglish ? QStringLiteral(
                        "history %1: values or events dated after the computer's clock (up to %2) are set "
                        "aside, not shown, and kept until the clock reaches them")
                        .arg(FPath, latest)
                  : QStringLiteral(
                        "历史记录 %1：时间晚于本机时钟的数据或事件（最晚 %2）已另存，不显示，"
                        "待时钟走到时再恢复")
                        .arg(FPath, latest);
}

bool HistoryStore::checkpoint() {
  // The WAL copied into the file and cut to nothing: what the file holds is
  // what the disk holds. A reader in the middle of a read may keep it from
  // being cut; the next pack tries again.
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  return q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

bool HistoryStore::close(QString* error) {
  if (!FOpen) return true;
  const bool ok = pack(error);
  FOpen = false;
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (db.isValid()) db.close();
  return ok;
}

int64_t HistoryStore::usedBytes() {
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  int64_t v[3] = {0, 0, 0};
  const char* pragmas[] = {"PRAGMA page_count", "PRAGMA freelist_count", "PRAGMA page_size"};
  for (int i = 0; i < 3; ++i) {
    if (!q.exec(QString::fromLatin1(pragmas[i])) || !q.next()) return 0;
    v[i] = q.value(0).toLongLong();
  }
  return (v[0] - v[1]) * v[2];
}

bool HistoryStore::write(const HistoryBatch& batch, QString* error, int* trimmed) {
  if (trimmed) *trimmed = 0;
  if (!FOpen) {
    if (error) *error = failure(ZhEn(FEnglish, "文件未打开", "the file is not open"));
    return false;
  }
  const int64_t now = FClock();
  const int64_t limit = now + FLimits.aheadMs;
  // Times after the clock's next minute go aside; times before 1970 are no
  // reading at all and are left out.
  std::vector<HistorySample> samples, ahead;
  samples.reserve(batch.samples.size());
  for (const HistorySample& s : batch.samples) {
    if (s.ms < 0) continue;
    (s.ms > limit ? ahead : samples).push_back(s);
  }
  int64_t asideNow = static_cast<int64_t>(ahead.size()), asideLatest = 0;
  for (const HistorySample& s : ahead) asideLatest = std::max(asideLatest, s.ms);
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (!db.transaction()) return failed(db.lastError(), error);
  const auto rollBack = [&](const QSqlQuery& q) {
    const bool r = failed(q, error);
    db.rollback();
    return r;
  };
  QSqlQuery q(db);
  if (!batch.series.empty()) {
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO series VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const HistorySeriesInfo& s : batch.series) {
      q.addBindValue(s.key.line);
      q.addBindValue(s.key.station);
      q.addBindValue(s.key.reg);
      q.addBindValue(s.driveName);
      q.addBindValue(s.nameZh);
      q.addBindValue(s.nameEn);
      q.addBindValue(s.unit);
      q.addBindValue(s.decimals);
      if (!q.exec()) return rollBack(q);
    }
  }
  for (const HistoryEvent& e : batch.events) {
    const bool later = e.ms > limit;
    if (later) {
      ++asideNow;
      asideLatest = std::max(asideLatest, e.ms);
    }
    q.prepare(later ? QStringLiteral("INSERT INTO aside_events(ms, line, station, kind, code, textZh, textEn) VALUES "
                                     "(?, ?, ?, ?, ?, ?, ?)")
                    : QStringLiteral("INSERT INTO events(ms, line, station, kind, code, textZh, textEn) VALUES (?, ?, "
                                     "?, ?, ?, ?, ?)"));
    q.addBindValue(static_cast<qlonglong>(e.ms));
    q.addBindValue(e.line);
    q.addBindValue(e.station);
    q.addBindValue(static_cast<int>(e.kind));
    q.addBindValue(e.code);
    q.addBindValue(e.textZh);
    q.addBindValue(e.textEn);
    if (!q.exec()) return rollBack(q);
  }
  const auto putRow = [&](const char* table, const std::vector<HistorySample>& rows, int64_t& t0, int64_t& t1) {
    t0 = t1 = rows.front().ms;
    for (const HistorySample& s : rows) {
      t0 = std::min(t0, s.ms);
      t1 = std::max(t1, s.ms);
    }
    q.prepare(QStringLiteral("INSERT INTO %1(t0, t1, data) VALUES (?, ?, ?)").arg(QLatin1String(table)));
    q.addBindValue(static_cast<qlonglong>(t0));
    q.addBindValue(static_cast<qlonglong>(t1));
    q.addBindValue(EncodeHistorySamples(rows));
    return q.exec();
  };
  int64_t t0 = 0, t1 = 0;
  if (!samples.empty() && !putRow("recent", samples, t0, t1)) return rollBack(q);
  if (!ahead.empty()) {
    int64_t a0 = 0, a1 = 0;
    if (!putRow("aside_recent", ahead, a0, a1)) return rollBack(q);
  }
  if (!db.commit()) {
    const bool r = failed(db.lastError(), error);
    db.rollback();
    return r;
  }
  if (asideNow > 0) {
    FAsideCount += asideNow;
    FAsideLatest = std::max(FAsideLatest, asideLatest);
    FNoticeDue = true;
  }
  if (!samples.empty()) {
    if (FPendingRows == 0) FPendingSince = now;
    ++FPendingRows;
    FPending.insert(FPending.end(), samples.begin(), samples.end());
  }
  // Packed when the first pending batch is packMs old by the clock, or as
  // far the other way (the clock went back), or when there are more batches
  // than such a span brings.
  const int64_t waited = now - FPendingSince;
  if (FPendingRows > 0 && (waited >= FLimits.packMs || waited <= -FLimits.packMs || FPendingRows >= kMostPendingRows)) {
    if (!pack(error) || !rollUp(now, error)) return false;
  }
  return trim(trimmed, error);
}

bool HistoryStore::pack(QString* error) {
  if (!FOpen || FPendingRows == 0) return true;
  std::map<std::pair<int, int>, std::vector<HistorySample>> drives;
  for (const HistorySample& s : FPending) drives[{s.line, s.station}].push_back(s);
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (!db.transaction()) return failed(db.lastError(), error);
  QSqlQuery q(db);
  q.prepare(QStringLiteral("INSERT INTO blocks(step, line, station, t0, t1, data) VALUES (?, ?, ?, ?, ?, ?)"));
  for (const auto& [drive, samples] : drives)
    for (const int64_t step : {int64_t{0}, HistoryLimits::kMinuteMs})
      for (const HistoryBlock& b : HistoryBlocksOf(samples, step)) {
        q.addBindValue(static_cast<qlonglong>(step));
        q.addBindValue(drive.first);
        q.addBindValue(drive.second);
        q.addBindValue(static_cast<qlonglong>(b.firstMs()));
        q.addBindValue(static_cast<qlonglong>(b.lastMs()));
        q.addBindValue(EncodeHistoryBlock(b));
        if (!q.exec()) {
          failed(q, error);
          db.rollback();
          return false;
        }
      }
  if (!q.exec(QStringLiteral("DELETE FROM recent")) || !db.commit()) {
    failed(q.lastError().isValid() ? q.lastError() : db.lastError(), error);
    db.rollback();
    return false;
  }
  FPending.clear();
  FPending.shrink_to_fit();
  FPendingRows = 0;
  checkpoint();
  return true;
}

bool HistoryStore::rollUp(int64_t now, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  // What was aside and is no longer later than the clock comes back first,
  // so that it ages with the rest.
  if (!takeBackCaughtUp(now, error) || !mergeBlocks(now, error)) return false;
  // Raw blocks older than a day become per-second blocks, a chunk at a time.
  for (;;) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, line, station, data FROM blocks WHERE step = 0 AND t1 < ? LIMIT %1")
                  .arg(kRollUpChunk));
    q.addBindValue(static_cast<qlonglong>(now - FLimits.rawMs));
    if (!q.exec()) return failed(q, error);
    struct Old {
      qlonglong id;
      int line, station;
      QByteArray data;
    };
    std::vector<Old> old;
    while (q.next())
      old.push_back({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toByteArray()});
    q.finish();
    if (old.empty()) break;
    if (!db.transaction()) return failed(db.lastError(), error);
    QSqlQuery put(db), drop(db);
    put.prepare(QStringLiteral("INSERT INTO blocks(step, line, station, t0, t1, data) VALUES (?, ?, ?, ?, ?, ?)"));
    drop.prepare(QStringLiteral("DELETE FROM blocks WHERE id = ?"));
    for (const Old& o : old) {
      HistoryBlock raw;
      if (DecodeHistoryBlock(o.data, raw) && !raw.frames.empty()) {
        const HistoryBlock sec = AggregateHistoryBlock(raw, HistoryLimits::kSecondMs);
        put.addBindValue(static_cast<qlonglong>(HistoryLimits::kSecondMs));
        put.addBindValue(o.line);
        put.addBindValue(o.station);
        put.addBindValue(static_cast<qlonglong>(sec.firstMs()));
        put.addBindValue(static_cast<qlonglong>(sec.lastMs()));
        put.addBindValue(EncodeHistoryBlock(sec));
        if (!put.exec()) {
          failed(put, error);
          db.rollback();
          return false;
        }
      }
      drop.addBindValue(o.id);
      if (!drop.exec()) {
        failed(drop, error);
        db.rollback();
        return false;
      }
    }
    if (!db.commit()) {
      failed(db.lastError(), error);
      db.rollback();
      return false;
    }
  }
  // Seconds go after 30 days (the minutes hold them), minutes and events
  // after a year.
  QSqlQuery q(db);
  const auto dropOlder = [&](const QString& sql, int64_t cutoff) {
    q.prepare(sql);
    q.addBindValue(static_cast<qlonglong>(cutoff));
    return q.exec() || failed(q, error);
  };
  return dropOlder(QStringLiteral("DELETE FROM blocks WHERE step = 1000 AND t1 < ?"), now - FLimits.secondsMs) &&
         dropOlder(QStringLiteral("DELETE FROM blocks WHERE step = 60000 AND t1 < ?"), now - FLimits.minutesMs) &&
         dropOlder(QStringLiteral("DELETE FROM events WHERE ms < ?"), now - FLimits.minutesMs);
}

bool HistoryStore::mergeBlocks(int64_t now, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  // A period is merged once it has ended and its last batches are packed.
  // Only the last two days can hold blocks not merged yet (older ones after
  // a clock's jump stay as they are: slower to read, never wrong).
  const int64_t cutoff = now - 2 * FLimits.packMs, since = now - 2 * HistoryLimits::kDayMs;
  for (const Merge& m : kMerges) {
    const qlonglong ended = floorTo(cutoff, m.periodMs);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT line, station, (t0 / %1) AS p FROM blocks WHERE step = ? AND t1 >= ? AND "
                             "t0 < ? GROUP BY line, station, p HAVING COUNT(*) > 1")
                  .arg(m.periodMs));
    q.addBindValue(static_cast<qlonglong>(m.step));
    q.addBindValue(static_cast<qlonglong>(since));
    q.addBindValue(ended);
    if (!q.exec()) return failed(q, error);
    struct Period {
      int line, station;
      qlonglong p;
    };
    std::vector<Period> periods;
    while (q.next()) periods.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toLongLong()});
    q.finish();
    for (const Period& d : periods) {
      q.prepare(QStringLiteral("SELECT id, data FROM blocks WHERE step = ? AND line = ? AND station = ? AND t1 >= ? "
                               "AND t0 < ? AND t0 / %1 = ?")
                    .arg(m.periodMs));
      q.addBindValue(static_cast<qlonglong>(m.step));
      q.addBindValue(d.line);
      q.addBindValue(d.station);
      q.addBindValue(static_cast<qlonglong>(since));
      q.addBindValue(ended);
      q.addBindValue(d.p);
      if (!q.exec()) return failed(q, error);
      // Blocks of the same registers become one; a block that does not
      // decode, or holds what a sample cannot, is left as it is.
      std::map<std::vector<uint16_t>, std::pair<std::vector<qlonglong>, HistoryBlock>> groups;
      while (q.next()) {
        HistoryBlock b;
        if (!DecodeHistoryBlock(q.value(1).toByteArray(), b) || b.stepMs != m.step) continue;
        if (m.step == 0 && std::any_of(b.frames.begin(), b.frames.end(), [](const HistoryFrame& f) {
              return std::any_of(f.cells.begin(), f.cells.end(),
                                 [](const HistoryAggregate& a) { return a.min < INT32_MIN || a.min > INT32_MAX; });
            }))
          continue;
        auto& [ids, merged] = groups[b.regs];
        ids.push_back(q.value(0).toLongLong());
        merged.regs = b.regs;
        merged.stepMs = m.step;
        merged.frames.insert(merged.frames.end(), std::make_move_iterator(b.frames.begin()),
                             std::make_move_iterator(b.frames.end()));
      }
      q.finish();
      if (!db.transaction()) return failed(db.lastError(), error);
      QSqlQuery put(db), drop(db);
      put.prepare(QStringLiteral("INSERT INTO blocks(step, line, station, t0, t1, data) VALUES (?, ?, ?, ?, ?, ?)"));
      drop.prepare(QStringLiteral("DELETE FROM blocks WHERE id = ?"));
      for (auto& [regs, group] : groups) {
        auto& [ids, merged] = group;
        if (ids.size() < 2) continue;
        std::stable_sort(merged.frames.begin(), merged.frames.end(),
                         [](const HistoryFrame& a, const HistoryFrame& b) { return a.ms < b.ms; });
        HistoryBlock one;
        if (m.step == 0) {
          // One time in two packs: one frame, the later answer's value, as
          // a pack makes it.
          std::vector<HistorySample> samples;
          for (const HistoryFrame& f : merged.frames)
            for (size_t c = 0; c < merged.regs.size(); ++c)
              if (const HistoryAggregate* a = HistoryBlock::cell(f, static_cast<int>(c)))
                samples.push_back({f.ms, d.line, d.station, merged.regs[c], static_cast<int32_t>(a->min)});
          std::vector<HistoryBlock> made = HistoryBlocksOf(std::move(samples), 0);
          if (made.size() != 1) continue;
          one = std::move(made.front());
        } else {
          // A minute split between two packs is one minute again.
          one = AggregateHistoryBlock(merged, m.step);
        }
        put.addBindValue(static_cast<qlonglong>(m.step));
        put.addBindValue(d.line);
        put.addBindValue(d.station);
        put.addBindValue(static_cast<qlonglong>(one.firstMs()));
        put.addBindValue(static_cast<qlonglong>(one.lastMs()));
        put.addBindValue(EncodeHistoryBlock(one));
        bool ok = put.exec();
        for (size_t i = 0; ok && i < ids.size(); ++i) {
          drop.addBindValue(ids[i]);
          ok = drop.exec();
        }
        if (!ok) {
          failed(put.lastError().isValid() ? put.lastError() : drop.lastError(), error);
          db.rollback();
          return false;
        }
      }
      if (!db.commit()) {
        failed(db.lastError(), error);
        db.rollback();
        return false;
      }
    }
  }
  return true;
}

bool HistoryStore::trim(int* trimmed, QString* error) {
  if (FLimits.maxBytes <= 0) return true;
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  QSqlQuery q(db);
  while (usedBytes() > FLimits.maxBytes) {
    // The oldest blocks whatever their step, and the events before them.
    if (!q.exec(QStringLiteral("DELETE FROM blocks WHERE id IN (SELECT id FROM blocks ORDER BY t0 LIMIT %1)")
                    .arg(kRollUpChunk / 10)))
      return failed(q, error);
    const int gone = q.numRowsAffected();
    if (gone <= 0) break;  // what is left is the unpacked batches
    if (trimmed) *trimmed += gone;
    if (!q.exec(QStringLiteral("DELETE FROM events WHERE ms < (SELECT MIN(t0) FROM blocks)"))) return failed(q, error);
  }
  return true;
}

}  // namespace kelvara
