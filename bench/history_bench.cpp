// The history's cost on a full line: 247 drives, each answering one read of
// its 12 monitored values a polling round (about 247 × 6 ms = 1.5 s at
// 115200 baud, some 2,000 samples a second), through the feed and the
// writer for a simulated time (default 2 hours; --hours N), as fast as the
// machine goes. Printed: the bytes on disk and their rate per day, the CPU
// time per simulated second (the feed and the writer together: the share of
// one core it takes at the real rate), and then the reader's time to return
// a week of one value at no more than 2,000 points.
//
//   build/bin/history_bench [--hours N]
#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "device/DeviceClass.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "link/CommLayer.h"

using namespace kelvara;

namespace {

constexpr int kDrives = 247;
constexpr int kValues = 12;
constexpr int64_t kRoundMs = 1482;  // 247 × 6 ms
constexpr int64_t kStart = 1765670400000;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int64_t folderBytes(const QString& folder) {
  int64_t n = 0;
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) n += f.size();
  return n;
}

std::vector<MonitorValue> twelveValues(const QString&) {
  std::vector<MonitorValue> v(kValues);
  for (int i = 0; i < kValues; ++i) {
    v[static_cast<size_t>(i)].reg = static_cast<uint16_t>(0x7000 + i);
    v[static_cast<size_t>(i)].decimals = i % 3;
    v[static_cast<size_t>(i)].nameEn = QStringLiteral("value %1").arg(i);
    v[static_cast<size_t>(i)].nameZh = v[static_cast<size_t>(i)].nameEn;
  }
  return v;
}

// A drive's words at a time: frequency, current, voltage, power … each a
// slow swing with the noise of a real measurement.
struct Signals {
  std::mt19937 random{42};
  uint16_t word(int drive, int value, int64_t ms) {
    const double base = 1000.0 * (value + 1) + 37.0 * drive;
    const double swing =
        (value % 4 == 0 ? 0.0 : 200.0) * std::sin(static_cast<double>(ms) / (600000.0 + drive * 1000.0));
    const int noise =
        value % 4 == 0 ? 0 : static_cast<int>(random() % (value % 3 == 0 ? 21 : 5)) - (value % 3 == 0 ? 10 : 2);
    return static_cast<uint16_t>(std::lround(base + swing) + noise);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  double hours = 2;
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--hours") hours = std::max(0.1, QByteArray(argv[i + 1]).toDouble());
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("history"));

  // --- the writing ---
  CommLayer comm;
  std::vector<std::unique_ptr<TDeviceClass>> drives;
  for (int d = 1; d <= kDrives; ++d)
    drives.push_back(std::make_unique<TDeviceClass>(comm, QStringLiteral("V7111"),
                                                    QStringLiteral("%1").arg(d, 2, 16, QLatin1Char('0'))));
  // The simulated time is the writer's clock too: ages count from it.
  std::atomic<int64_t> now{kStart};
  HistoryRecorder recorder(twelveValues, [&] { return now.load(); });
  HistoryWriter writer(folder);
  writer.setClock([&] { return now.load(); });
  writer.start();
  Signals sig;
  const int64_t end = kStart + static_cast<int64_t>(hours * 3600000);
  int64_t nextBatch = kStart + 1000;
  int64_t samples = 0;
  const double cpu0 = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  LinkAnswer a;
  a.function = 0x03;
  a.reg = 0x7000;
  a.request.function = 0x03;
  a.request.reg = 0x7000;
  a.request.value = kValues;
  a.words.resize(kValues);
  for (int64_t round = kStart; round < end; round += kRoundMs) {
    for (int d = 0; d < kDrives; ++d) {
      now = round + d * kRoundMs / kDrives;
      TDeviceClass& drive = *drives[static_cast<size_t>(d)];
      a.station = drive.DevID();
      a.request.station = drive.DevID();
      for (int v = 0; v < kValues; ++v) a.words[static_cast<size_t>(v)] = sig.word(d, v, now);
      drive.RecePro(a);
      recorder.take(1, drive, a);
      samples += kValues;
      if (now >= nextBatch) {
        writer.add(recorder.takeBatch());
        // Never faster than it writes: nothing dropped, every batch counted.
        writer.flush();
        nextBatch += 1000;
      }
    }
  }
  writer.add(recorder.takeBatch());
  writer.close();
  const double cpu = cpuSeconds() - cpu0;
  const double simulated = static_cast<double>(end - kStart) / 1000.0;
  const int64_t bytes = folderBytes(folder);
  std::printf("simulated          %.1f h, %d drives x %d values, a round every %lld ms\n", hours, kDrives, kValues,
              static_cast<long long>(kRoundMs));
  std::printf("samples            %lld (%.0f a second)\n", static_cast<long long>(samples),
              static_cast<double>(samples) / simulated);
  // The blocks grow with time; the rest of the file (the pages of the
  // batches not packed yet, the WAL) stays the same size.
  int64_t blockBytes = 0;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sum"));
    db.setDatabaseName(HistoryFilePath(folder));
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(QStringLiteral("SELECT SUM(LENGTH(data)) FROM blocks")) && q.next())
        blockBytes = q.value(0).toLongLong();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("sum"));
  std::printf("on disk            %.1f MB, %.2f bytes a sample; 24 h at this rate: %.0f MB\n",
              static_cast<double>(bytes) / 1e6, static_cast<double>(bytes) / static_cast<double>(samples),
              (static_cast<double>(blockBytes) * 86400.0 / simulated + static_cast<double>(bytes - blockBytes)) / 1e6);
  {
    // Where the bytes are: the blocks of each step, beside the file's pages.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(HistoryFilePath(folder));
    if (db.open()) {
      QSqlQuery q(db);
      q.exec(QStringLiteral("SELECT step, COUNT(*), SUM(LENGTH(data)) FROM blocks GROUP BY step"));
      while (q.next())
        std::printf("  blocks of step %-6lld %lld, %.1f MB (%.2f bytes a sample)\n", q.value(0).toLongLong(),
                    q.value(1).toLongLong(), q.value(2).toDouble() / 1e6,
                    q.value(2).toDouble() / static_cast<double>(samples));
      q.finish();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench"));
  std::printf(
      "cpu (feed+writer)  %.2f s for %.0f s simulated: %.2f %% of one core at the real rate (wall %.1f s, "
      "dropped batches %lld)\n",
      cpu, simulated, 100.0 * cpu / simulated, static_cast<double>(wall.elapsed()) / 1000.0,
      static_cast<long long>(writer.droppedBatches()));

  // --- the reading: a week of one drive, raw the last day, seconds before ---
  QTemporaryDir weekDir;
  HistoryStore store;
  int64_t clock = kStart;
  store.setClock([&clock] { return clock; });
  if (!store.open(HistoryFilePath(weekDir.path()), {}, true)) return 1;
  const int64_t weekEnd = kStart + 7 * HistoryLimits::kDayMs;
  HistoryBatch batch;
  batch.series.push_back({{1, 1, 0x7001}, QStringLiteral("P1"), QStringLiteral("v"), QStringLiteral("v"), {}, 1});
  for (int64_t t = kStart; t < weekEnd; t += kRoundMs) {
    clock = t;
    for (int v = 0; v < kValues; ++v)
      batch.samples.push_back({t, 1, 1, static_cast<uint16_t>(0x7000 + v), sig.word(1, v, t)});
    if (batch.samples.size() >= 600 * kValues) {
      store.write(batch);
      batch = {};
    }
  }
  store.write(batch);
  store.close();
  QString why;
  // At the trend's 2,000 points, and as kelvara-cli history asks (at most
  // 100,000 a value): a fresh reader each time, as a command opens one.
  for (const int most : {2000, 100000}) {
    std::vector<double> times;
    size_t points = 0;
    int64_t step = 0;
    for (int i = 0; i < 5; ++i) {
      std::vector<HistoryPoint> out;
      QElapsedTimer t;
      t.start();
      std::unique_ptr<HistoryReader> fresh = OpenHistoryReader(weekDir.path(), &why);
      if (!fresh) return 1;
      fresh->points({1, 1, 0x7001}, kStart, weekEnd, 0, most, out, &step);
      times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      points = out.size();
    }
    std::sort(times.begin(), times.end());
    std::printf("read a week        at most %d: %zu points of step %lld ms: median %.1f ms (best %.1f, worst %.1f)\n",
                most, points, static_cast<long long>(step), times[2], times[0], times[4]);
  }
  return 0;
}
