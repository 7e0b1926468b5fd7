#include "history/HistoryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>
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
};

// Blocks converted or dropped per statement: the work of one batch stays short.
constexpr int kRollUpChunk = 500;

int64_t floorTo(int64_t ms, int64_t step) {
  const int64_t q = ms / step;
  return (ms % step < 0 ? q - 1 : q) * step;
}

}  // namespace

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
  if (!GetVarint(p, end, n) || n > static_cast<uint64_t>(bytes.size())) return false;
  int64_t ms = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t v[5];
    for (uint64_t& x : v)
      if (!GetVarint(p, end, x)) return false;
    ms += Unzigzag(v[0]);
    out.push_back({ms, static_cast<int>(Unzigzag(v[1])), static_cast<int>(Unzigzag(v[2])), static_cast<uint16_t>(v[3]),
                   static_cast<int32_t>(Unzigzag(v[4]))});
  }
  return p == end;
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
      !exec(QStringLiteral("PRAGMA synchronous=NORMAL"), error))
    return false;
  for (const char* sql : kSchema)
    if (!exec(QString::fromLatin1(sql), error)) return false;
  if (!exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion), error)) return false;
  // What a run that ended without closing left unpacked is packed later.
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT t0, t1, data FROM recent ORDER BY id"))) return failed(q, error);
  while (q.next()) {
    if (FPendingRows == 0) FPendingFirst = q.value(0).toLongLong();
    ++FPendingRows;
    FNewest = std::max<int64_t>(FNewest, q.value(1).toLongLong());
    DecodeHistorySamples(q.value(2).toByteArray(), FPending);
  }
  if (!q.exec(QStringLiteral("SELECT MAX(t1) FROM blocks")) || !q.next()) return failed(q, error);
  FNewest = std::max<int64_t>(FNewest, q.value(0).toLongLong());
  FOpen = true;
  return true;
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
  if (!batch.events.empty()) {
    q.prepare(QStringLiteral(
        "INSERT INTO events(ms, line, station, kind, code, textZh, textEn) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const HistoryEvent& e : batch.events) {
      q.addBindValue(static_cast<qlonglong>(e.ms));
      q.addBindValue(e.line);
      q.addBindValue(e.station);
      q.addBindValue(static_cast<int>(e.kind));
      q.addBindValue(e.code);
      q.addBindValue(e.textZh);
      q.addBindValue(e.textEn);
      if (!q.exec()) return rollBack(q);
      FNewest = std::max(FNewest, e.ms);
    }
  }
  int64_t t0 = 0, t1 = 0;
  if (!batch.samples.empty()) {
    t0 = t1 = batch.samples.front().ms;
    for (const HistorySample& s : batch.samples) {
      t0 = std::min(t0, s.ms);
      t1 = std::max(t1, s.ms);
    }
    q.prepare(QStringLiteral("INSERT INTO recent(t0, t1, data) VALUES (?, ?, ?)"));
    q.addBindValue(static_cast<qlonglong>(t0));
    q.addBindValue(static_cast<qlonglong>(t1));
    q.addBindValue(EncodeHistorySamples(batch.samples));
    if (!q.exec()) return rollBack(q);
  }
  if (!db.commit()) {
    const bool r = failed(db.lastError(), error);
    db.rollback();
    return r;
  }
  if (!batch.samples.empty()) {
    if (FPendingRows == 0) FPendingFirst = t0;
    ++FPendingRows;
    FPending.insert(FPending.end(), batch.samples.begin(), batch.samples.end());
    FNewest = std::max(FNewest, t1);
  }
  if (FPendingRows > 0 && FNewest - FPendingFirst >= FLimits.packMs) {
    if (!pack(error) || !rollUp(error)) return false;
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
  return true;
}

bool HistoryStore::rollUp(QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  // Raw blocks older than a day become per-second blocks, a chunk at a time.
  for (;;) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, line, station, data FROM blocks WHERE step = 0 AND t1 < ? LIMIT %1")
                  .arg(kRollUpChunk));
    q.addBindValue(static_cast<qlonglong>(FNewest - FLimits.rawMs));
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
  return dropOlder(QStringLiteral("DELETE FROM blocks WHERE step = 1000 AND t1 < ?"), FNewest - FLimits.secondsMs) &&
         dropOlder(QStringLiteral("DELETE FROM blocks WHERE step = 60000 AND t1 < ?"), FNewest - FLimits.minutesMs) &&
         dropOlder(QStringLiteral("DELETE FROM events WHERE ms < ?"), FNewest - FLimits.minutesMs);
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
