// The file that keeps the history: one SQLite file (WAL, synced when the
// WAL is copied in, as the journal) in Data/history/. What the polling
// read comes in batches, each one row of its own (`recent`) written in one
// transaction, so that a crash loses at most the batch being written. Every
// few minutes the recent rows are packed into blocks, one a drive (raw
// samples, and their per-minute aggregate); once ten minutes are over, a
// drive's raw blocks of them become one, and so do its minute blocks of an
// hour and then of a day (a week's read is a handful of blocks, not thousands); raw
// blocks older than a day become per-second blocks, those older than 30
// days go (the minutes stay a year). Past the size cap the oldest blocks go
// first.
//
// The ages are counted from the store's clock (the wall clock unless a test
// steps one), never from the newest time in the file: a single row dated in
// the year 2100 must not make everything else look a century old. What is
// dated more than a minute after the clock (a drive's clock, a clock once
// set ahead, a damaged row) is set aside in tables of its own, out of every
// read and every age, said once, and taken back when the clock reaches it.
// A clock set back loses nothing: the ages only grow younger, and what was
// kept stays where it was.
//
// A store is used on one thread: the writer's worker. Readers open the file
// apart (HistoryReader).
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "history/HistoryBlocks.h"
#include "history/HistoryReader.h"

namespace kelvara {

// A value the polling read, as its register's raw number (signed formats
// signed); the series' decimals make it the value shown.
struct HistorySample {
  int64_t ms = 0;
  int line = 1;
  int station = 1;
  uint16_t reg = 0;
  int32_t raw = 0;
};

// What a series' values mean, sent when first seen or changed.
struct HistorySeriesInfo {
  HistoryKey key;
  QString driveName;
  QString nameZh;
  QString nameEn;
  QString unit;
  int decimals = 0;
};

struct HistoryBatch {
  std::vector<HistorySample> samples;
  std::vector<HistorySeriesInfo> series;
  std::vector<HistoryEvent> events;

  bool empty() const { return samples.empty() && series.empty() && events.empty(); }
};

struct HistoryLimits {
  static constexpr int64_t kSecondMs = 1000;
  static constexpr int64_t kMinuteMs = 60 * kSecondMs;
  static constexpr int64_t kDayMs = 24 * 60 * kMinuteMs;

  int64_t rawMs = kDayMs;            // raw samples kept this long
  int64_t secondsMs = 30 * kDayMs;   // per-second aggregates
  int64_t minutesMs = 365 * kDayMs;  // per-minute aggregates and events
  int64_t maxBytes = int64_t{500} * 1024 * 1024;
  // Recent batches packed into blocks this often: they take some nine bytes
  // a sample until then, a block about one.
  int64_t packMs = kMinuteMs;
  // Later than the clock by more than this is from the future: set aside.
  int64_t aheadMs = kMinuteMs;
};

// The store's time: milliseconds since 1970 UTC.
using HistoryClock = std::function<int64_t()>;
// The wall clock.
int64_t HistoryWallClock();

// The history's folder of a program folder (with its trailing "/").
QString HistoryFolder(const QString& programFolder);
// The history's file in `folder`.
QString HistoryFilePath(const QString& folder);

class HistoryStore {
 public:
  HistoryStore();
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Opens (creates) the file, and takes back the batches a run that ended
  // without closing left unpacked. False with `error` set; `damaged` tells a
  // file SQLite finds corrupt or no database.
  bool open(const QString& path, const HistoryLimits& limits, bool english, QString* error = nullptr);
  // The clock ages and the future are counted from; set before open().
  void setClock(HistoryClock clock) { FClock = std::move(clock); }
  bool damaged() const { return FDamaged; }
  bool isOpen() const { return FOpen; }
  // Packs what is pending and closes. False when the last pack failed.
  bool close(QString* error = nullptr);

  // Writes the batch in one transaction, then packs, rolls up and trims as
  // due. False with `error` set when the file did not take it (damaged()
  // says whether it is damaged). `trimmed` counts blocks dropped for the cap.
  bool write(const HistoryBatch& batch, QString* error = nullptr, int* trimmed = nullptr);
  // Packs the pending batches now (tests, closing).
  bool pack(QString* error = nullptr);

  // Bytes the file's pages hold (what the cap counts).
  int64_t usedBytes();
  int pendingBatches() const { return FPendingRows; }
  // Samples and events set aside as later than the clock since the open,
  // and the latest time among them.
  int64_t setAsideCount() const { return FAsideCount; }
  int64_t setAsideLatestMs() const { return FAsideLatest; }
  // What to tell the user the first time something was set aside (in the
  // chosen language); empty otherwise and after the first call that gave it.
  QString takeNotice();

 private:
  bool exec(const QString& sql, QString* error);
  bool failed(const class QSqlQuery& q, QString* error);
  bool failed(const class QSqlError& e, QString* error);
  bool rollUp(int64_t now, QString* error);
  bool mergeBlocks(int64_t now, QString* error);
  bool setAsideFuture(int64_t now, QString* error);
  bool takeBackCaughtUp(int64_t now, QString* error);
  bool loadPending(QString* error);
  bool checkpoint();
  bool trim(int* trimmed, QString* error);
  QString failure(const QString& what) const;

  QString FConnection;
  QString FPath;
  HistoryLimits FLimits;
  bool FEnglish = true;
  bool FOpen = false;
  bool FDamaged = false;
  std::vector<HistorySample> FPending;  // the samples of the recent rows
  int FPendingRows = 0;
  int64_t FPendingSince = 0;  // the clock when the first pending batch came
  HistoryClock FClock = HistoryWallClock;
  int64_t FAsideCount = 0;
  int64_t FAsideLatest = 0;
  bool FNoticeDue = false;
  bool FNoticeGiven = false;
};

// --- what the store and its readers share ---

// Whether a failure is SQLite saying the file is corrupt or no database.
bool HistoryErrorIsDamage(const class QSqlError& e);
// A batch's samples as a recent row's bytes, and back. Decoding appends
// all the row's samples or, for bytes that are no row, none; it is total on
// any input (times in [0, kHistoryLatestMs], lines and stations as int,
// registers 16 bits, values 32 bits).
QByteArray EncodeHistorySamples(const std::vector<HistorySample>& samples);
bool DecodeHistorySamples(const QByteArray& bytes, std::vector<HistorySample>& out);
// The blocks of one drive (line, station) of step `stepMs` (0: raw)
// reaching into [fromMs, toMs], oldest first.
bool ReadHistoryBlocks(QSqlDatabase& db, int line, int station, int64_t stepMs, int64_t fromMs, int64_t toMs,
                       std::vector<HistoryBlock>& out, QString* error);
// The samples of the recent (not yet packed) rows reaching into the range.
bool ReadRecentSamples(QSqlDatabase& db, int64_t fromMs, int64_t toMs, std::vector<HistorySample>& out, QString* error);
// Blocks of one drive made from samples (raw, stepMs 0) or aggregated to a
// step; samples of other drives are left out.
std::vector<HistoryBlock> HistoryBlocksOf(std::vector<HistorySample> samples, int64_t stepMs);
// A block aggregated to a coarser step.
HistoryBlock AggregateHistoryBlock(const HistoryBlock& block, int64_t stepMs);

}  // namespace kelvara
