#include "history/HistoryReader.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <map>

#include "history/HistoryStore.h"
#include "link/Texts.h"

namespace kelvara {

namespace {

// The steps an automatic choice takes: people read them on a time axis.
constexpr int64_t kNiceSteps[] = {1000,     2000,     5000,     10000,    15000,     30000,    60000,
                                  120000,   300000,   600000,   900000,   1800000,   3600000,  7200000,
                                  10800000, 21600000, 43200000, 86400000, 172800000, 604800000};

int64_t floorTo(int64_t ms, int64_t step) {
  const int64_t q = ms / step;
  return (ms % step < 0 ? q - 1 : q) * step;
}

double scaleOf(int decimals) {
  double s = 1;
  for (int i = 0; i < decimals; ++i) s *= 10;
  return s;
}

// One read of several statements sees the file as it was when it began: a
// pack that moves recent batches into blocks in between would otherwise
// show their samples twice, or not at all.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(const QSqlDatabase& db) : FDb(db), FBegun(FDb.transaction()) {}
  ~ReadSnapshot() {
    if (FBegun) FDb.commit();
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  QSqlDatabase FDb;
  bool FBegun;
};

class FileReader : public HistoryReader {
 public:
  FileReader(QString path, bool english) : FPath(std::move(path)), FEnglish(english) {}
  ~FileReader() override { closeConnection(); }

  bool openHere(QString* error) {
    if (FConnection.isEmpty() || FThread != QThread::currentThread()) {
      // A connection is used on the thread that made it: a reader asked
      // from another thread opens its own there.
      closeConnection();
      FConnection = QStringLiteral("history-read-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
      FThread = QThread::currentThread();
      // What was decoded through another connection is not trusted here.
      FRecentRead = false;
      FBlocks.clear();
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
      db.setDatabaseName(FPath);
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
      if (!db.open()) return fail(db.lastError().text(), error);
      QSqlQuery probe(db);
      if (!probe.exec(QStringLiteral("SELECT COUNT(*) FROM series"))) return fail(probe.lastError().text(), error);
    }
    return true;
  }

  bool series(std::vector<HistorySeries>& out, QString* error) override {
    out.clear();
    if (!openHere(error)) return false;
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    const ReadSnapshot snapshot(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT line, station, reg, drive, nameZh, nameEn, unit, decimals FROM series "
                               "ORDER BY line, station, reg")))
      return fail(q.lastError().text(), error);
    while (q.next()) {
      HistorySeries s;
      s.key = {q.value(0).toInt(), q.value(1).toInt(), static_cast<uint16_t>(q.value(2).toInt())};
      s.driveName = q.value(3).toString();
      s.nameZh = q.value(4).toString();
      s.nameEn = q.value(5).toString();
      s.unit = q.value(6).toString();
      s.decimals = q.value(7).toInt();
      out.push_back(s);
    }
    // Their kept times: a drive's blocks hold its values together, and the
    // recent batches what is not packed yet.
    std::map<std::pair<int, int>, std::pair<int64_t, int64_t>> spans;
    const auto widen = [&](int line, int station, int64_t first, int64_t last) {
      auto [it, fresh] = spans.try_emplace({line, station}, first, last);
      if (!fresh) it->second = {std::min(it->second.first, first), std::max(it->second.second, last)};
    };
    if (!q.exec(QStringLiteral("SELECT line, station, MIN(t0), MAX(t1) FROM blocks GROUP BY line, station")))
      return fail(q.lastError().text(), error);
    while (q.next()) widen(q.value(0).toInt(), q.value(1).toInt(), q.value(2).toLongLong(), q.value(3).toLongLong());
    QString why;
    if (!freshRecent(db, &why)) return fail(why, error);
    std::map<HistoryKey, std::pair<int64_t, int64_t>> recentSpans;
    for (const auto& [drive, samples] : FRecent)
      for (const HistorySample& s : samples) {
        auto [it, fresh] = recentSpans.try_emplace({s.line, s.station, s.reg}, s.ms, s.ms);
        if (!fresh) it->second = {std::min(it->second.first, s.ms), std::max(it->second.second, s.ms)};
      }
    for (HistorySeries& s : out) {
      bool any = false;
      if (const auto it = spans.find({s.key.line, s.key.station}); it != spans.end()) {
        s.firstMs = it->second.first;
        s.lastMs = it->second.second;
        any = true;
      }
      if (const auto it = recentSpans.find(s.key); it != recentSpans.end()) {
        s.firstMs = any ? std::min(s.firstMs, it->second.first) : it->second.first;
        s.lastMs = any ? std::max(s.lastMs, it->second.second) : it->second.second;
      }
    }
    return true;
  }

  bool points(const HistoryKey& key, int64_t fromMs, int64_t toMs, int64_t stepMs, int maxPoints,
              std::vector<HistoryPoint>& out, int64_t* usedStepMs, QString* error) override {
    out.clear();
    if (usedStepMs) *usedStepMs = 0;
    if (!openHere(error)) return false;
    if (toMs < fromMs) return true;
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    const ReadSnapshot snapshot(db);
    const int decimals = decimalsOf(db, key);
    maxPoints = std::max(1, maxPoints);
    int64_t step = stepMs;
    if (step <= 0) {
      const int64_t wanted = (toMs - fromMs) / maxPoints + 1;
      step = kNiceSteps[std::size(kNiceSteps) - 1];
      for (const int64_t s : kNiceSteps)
        if (s >= wanted) {
          step = s;
          break;
        }
      if (step < wanted) step = (wanted + 86400000 - 1) / 86400000 * 86400000;
    }
    // What the range holds: samples (count 1) and aggregates, by time.
    std::vector<std::pair<int64_t, HistoryAggregate>> cells;
    int64_t coarsest = 0;  // the coarsest step of what was taken
    QString why;
    const auto take = [&](const std::vector<HistoryBlock>& blocks, int64_t before) {
      for (const HistoryBlock& b : blocks) {
        const int col = b.column(key.reg);
        if (col < 0) continue;
        for (const HistoryFrame& f : b.frames)
          if (f.ms >= fromMs && f.ms <= toMs && f.ms < before)
            if (const HistoryAggregate* a = HistoryBlock::cell(f, col)) {
              cells.emplace_back(f.ms, *a);
              coarsest = std::max(coarsest, b.stepMs);
            }
      }
    };
    // The recent batches, decoded once while the file does not change.
    if (!freshRecent(db, &why)) return fail(why, error);
    bool anyRecent = false;
    if (const auto it = FRecent.find({key.line, key.station}); it != FRecent.end()) {
      const std::vector<HistorySample>& samples = it->second;
      const auto first = std::lower_bound(samples.begin(), samples.end(), fromMs,
                                          [](const HistorySample& s, int64_t ms) { return s.ms < ms; });
      for (auto s = first; s != samples.end() && s->ms <= toMs; ++s) {
        anyRecent = true;
        if (s->reg == key.reg) cells.emplace_back(s->ms, HistoryAggregate{s->raw, s->raw, s->raw, 1});
      }
    }
    // Whole minutes come from the minutes, which hold every packed sample;
    // a range whose samples are all still raw may be shown raw, though, when
    // they fit: the minutes' counts say how many there are, without
    // decoding a day of raw samples only to merge them into steps.
    bool byMinutes = step >= HistoryLimits::kMinuteMs && step % HistoryLimits::kMinuteMs == 0;
    if (byMinutes && stepMs <= 0 && !holdsSeconds(db, key, fromMs, toMs)) {
      const std::vector<HistoryBlock>* minutes = blocksOf(db, key, HistoryLimits::kMinuteMs, fromMs, toMs, &why);
      if (!minutes) return fail(why, error);
      int64_t kept = static_cast<int64_t>(cells.size());
      for (const HistoryBlock& b : *minutes) {
        const int col = b.column(key.reg);
        if (col < 0) continue;
        for (const HistoryFrame& f : b.frames)
          if (const HistoryAggregate* a = HistoryBlock::cell(f, col); a && f.ms >= fromMs && f.ms <= toMs)
            kept = HistoryAggregate::SaturatingAdd(kept, a->count);
      }
      byMinutes = kept > maxPoints;
    }
    if (byMinutes) {
      // The minutes hold every packed sample: the finer tiers add nothing.
      const std::vector<HistoryBlock>* minutes = blocksOf(db, key, HistoryLimits::kMinuteMs, fromMs, toMs, &why);
      if (!minutes) return fail(why, error);
      take(*minutes, INT64_MAX);
    } else {
      const std::vector<HistoryBlock>* raw = blocksOf(db, key, 0, fromMs, toMs, &why);
      if (!raw) return fail(why, error);
      const std::vector<HistoryBlock>* seconds = blocksOf(db, key, HistoryLimits::kSecondMs, fromMs, toMs, &why);
      if (!seconds) return fail(why, error);
      take(*raw, INT64_MAX);
      take(*seconds, INT64_MAX);
      // Older than the finest tiers hold: the minutes.
      int64_t fineStart = INT64_MAX;
      for (const auto* tier : {raw, seconds})
        for (const HistoryBlock& b : *tier)
          if (b.column(key.reg) >= 0) fineStart = std::min(fineStart, b.firstMs());
      if (anyRecent && fineStart == INT64_MAX)
        for (const auto& c : cells) fineStart = std::min(fineStart, c.first);
      if (fineStart > fromMs) {
        const std::vector<HistoryBlock>* minutes =
            blocksOf(db, key, HistoryLimits::kMinuteMs, fromMs, std::min(toMs, fineStart - 1), &why);
        if (!minutes) return fail(why, error);
        take(*minutes, floorTo(fineStart, HistoryLimits::kMinuteMs));
      }
    }
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const double scale = scaleOf(decimals);
    if (stepMs <= 0 && coarsest == 0 && cells.size() <= static_cast<size_t>(maxPoints)) {
      for (const auto& [ms, a] : cells) {
        const double v = static_cast<double>(a.min) / scale;
        out.push_back({ms, v, v, v, 1});
      }
      return true;
    }
    // A chosen step is never finer than what the range keeps.
    if (stepMs <= 0 && step < coarsest) step = coarsest;
    if (usedStepMs) *usedStepMs = step;
    for (const auto& [ms, a] : cells) {
      const int64_t t = floorTo(ms, step);
      if (out.empty() || out.back().ms != t) {
        out.push_back({t, 0, 0, 0, 0});
        FSums.push_back({});
      }
      FSums.back().merge(a);
    }
    for (size_t i = 0; i < out.size(); ++i) {
      const HistoryAggregate& a = FSums[i];
      out[i].min = static_cast<double>(a.min) / scale;
      out[i].max = static_cast<double>(a.max) / scale;
      out[i].mean = static_cast<double>(a.sum) / static_cast<double>(a.count) / scale;
      out[i].count = static_cast<int>(std::min<int64_t>(a.count, INT32_MAX));
    }
    FSums.clear();
    return true;
  }

  bool events(int64_t fromMs, int64_t toMs, int line, int station, std::vector<HistoryEvent>& out,
              QString* error) override {
    out.clear();
    if (!openHere(error)) return false;
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT ms, line, station, kind, code, textZh, textEn FROM events WHERE ms >= ? AND "
                       "ms <= ? AND (? = 0 OR line = ?) AND (? = 0 OR station = ?) ORDER BY ms, id"));
    q.addBindValue(static_cast<qlonglong>(fromMs));
    q.addBindValue(static_cast<qlonglong>(toMs));
    q.addBindValue(line);
    q.addBindValue(line);
    q.addBindValue(station);
    q.addBindValue(station);
    if (!q.exec()) return fail(q.lastError().text(), error);
    while (q.next()) {
      HistoryEvent e;
      e.ms = q.value(0).toLongLong();
      e.line = q.value(1).toInt();
      e.station = q.value(2).toInt();
      e.kind = static_cast<HistoryEventKind>(
          std::clamp(q.value(3).toInt(), 0, static_cast<int>(HistoryEventKind::CommBack)));
      e.code = q.value(4).toInt();
      e.textZh = q.value(5).toString();
      e.textEn = q.value(6).toString();
      out.push_back(e);
    }
    return true;
  }

 private:
  // SQLite's count of changes others committed to the file: while it stays
  // the same, what was decoded from the file is still what the file holds.
  bool fileVersion(QSqlDatabase& db, int64_t& version, QString* why) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next()) {
      if (why) *why = q.lastError().text();
      return false;
    }
    version = q.value(0).toLongLong();
    return true;
  }

  // The recent (not yet packed) batches, decoded once and kept by drive in
  // time order until the file changes: a command that asks for every
  // series reads that table once, not once a series.
  bool freshRecent(QSqlDatabase& db, QString* why) {
    int64_t version = 0;
    if (!fileVersion(db, version, why)) return false;
    if (FRecentRead && version == FRecentVersion) return true;
    std::vector<HistorySample> all;
    if (!ReadRecentSamples(db, INT64_MIN, INT64_MAX, all, why)) return false;
    FRecent.clear();
    for (const HistorySample& s : all) FRecent[{s.line, s.station}].push_back(s);
    for (auto& [drive, samples] : FRecent)
      std::stable_sort(samples.begin(), samples.end(),
                       [](const HistorySample& a, const HistorySample& b) { return a.ms < b.ms; });
    FRecentVersion = version;
    FRecentRead = true;
    return true;
  }

  // A drive's blocks of one step over a range, decoded once for all the
  // drive's values asked for in a row; null with `why` set on failure.
  const std::vector<HistoryBlock>* blocksOf(QSqlDatabase& db, const HistoryKey& key, int64_t step, int64_t fromMs,
                                            int64_t toMs, QString* why) {
    int64_t version = 0;
    if (!fileVersion(db, version, why)) return nullptr;
    const BlockQuery wanted{key.line, key.station, step, fromMs, toMs};
    if (version != FBlocksVersion || FBlocks.empty() || FBlocks.begin()->first.line != key.line ||
        FBlocks.begin()->first.station != key.station) {
      FBlocks.clear();
      FBlocksVersion = version;
    }
    if (const auto it = FBlocks.find(wanted); it != FBlocks.end()) return &it->second;
    std::vector<HistoryBlock> blocks;
    if (!ReadHistoryBlocks(db, key.line, key.station, step, fromMs, toMs, blocks, why)) return nullptr;
    return &FBlocks.emplace(wanted, std::move(blocks)).first->second;
  }

  int decimalsOf(QSqlDatabase& db, const HistoryKey& key) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT decimals FROM series WHERE line = ? AND station = ? AND reg = ?"));
    q.addBindValue(key.line);
    q.addBindValue(key.station);
    q.addBindValue(key.reg);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
  }

  bool holdsSeconds(QSqlDatabase& db, const HistoryKey& key, int64_t fromMs, int64_t toMs) {
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("SELECT 1 FROM blocks WHERE line = ? AND station = ? AND step = 1000 AND t1 >= ? AND "
                       "t0 <= ? LIMIT 1"));
    q.addBindValue(key.line);
    q.addBindValue(key.station);
    q.addBindValue(static_cast<qlonglong>(fromMs));
    q.addBindValue(static_cast<qlonglong>(toMs));
    return q.exec() && q.next();
  }

  bool fail(const QString& why, QString* error) const {
    // SQLite's own words stand as they came, after the file they are about.
    if (error) *error = ZhEn(FEnglish, "历史记录 %1：%2", "history %1: %2").arg(FPath, why);
    return false;
  }

  void closeConnection() {
    if (FConnection.isEmpty()) return;
    {
      QSqlDatabase db = QSqlDatabase::database(FConnection, false);
      if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
    FConnection.clear();
  }

  QString FPath;
  bool FEnglish = true;
  QString FConnection;
  QThread* FThread = nullptr;
  std::vector<HistoryAggregate> FSums;
  std::map<std::pair<int, int>, std::vector<HistorySample>> FRecent;
  int64_t FRecentVersion = 0;
  bool FRecentRead = false;
  struct BlockQuery {
    int line, station;
    int64_t step, fromMs, toMs;
    friend auto operator<=>(const BlockQuery&, const BlockQuery&) = default;
  };
  std::map<BlockQuery, std::vector<HistoryBlock>> FBlocks;  // one drive's
  int64_t FBlocksVersion = 0;
};

}  // namespace

std::unique_ptr<HistoryReader> OpenHistoryReader(const QString& folder, QString* error, bool english) {
  const QString path = HistoryFilePath(folder);
  if (!QFileInfo::exists(path)) {
    if (error) *error = ZhEn(english, "历史记录 %1：没有这个文件", "history %1: no such file").arg(path);
    return nullptr;
  }
  auto reader = std::make_unique<FileReader>(path, english);
  if (!reader->openHere(error)) return nullptr;
  return reader;
}

}  // namespace kelvara
