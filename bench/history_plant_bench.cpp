// The history of a plant of three lines on the stepped clock: LINES lines
// of DRIVES drives, each drive answering its 12 monitored values once a
// ROUND, handed to the writer a batch a second as the window does, for
// HOURS simulated hours (as fast as the machine goes). Printed as the time
// goes on: the bytes on disk all told (file, WAL and shared memory) per
// sample kept, and the process's resident memory (/proc/self/statm); at the
// end, its growth after the first 10 minutes. Then, on the file as a running
// window leaves it (the writer still open, batches not yet packed), the
// time of `kelvara-cli history` (the command's own code, its output thrown
// away) over the last day for one series, for one value of every drive and
// for every series, and the reader alone for every series of the day at the
// trend's 2,000 points.
//
//   build/bin/history_plant_bench [--hours 24] [--lines 3] [--drives 8] [--round-ms 1000]
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "cli/HistoryCommand.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"

using namespace kelvara;

namespace {

constexpr int kValues = 12;
constexpr int64_t kStart = 1765670400000;  // 2025-12-14 00:00 UTC

int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

int64_t folderBytes(const QString& folder) {
  int64_t n = 0;
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) n += f.size();
  return n;
}

QString fileParts(const QString& folder) {
  const QString db = HistoryFilePath(folder);
  return QStringLiteral("file %1 KB, WAL %2 KB")
      .arg(QFileInfo(db).size() / 1024)
      .arg(QFileInfo(db + QStringLiteral("-wal")).size() / 1024);
}

// A drive's words: slow swings with a measurement's noise; a quarter of the
// values stand still (a setting, a state).
struct Signals {
  std::mt19937 random{42};
  int32_t word(int drive, int value, int64_t ms) {
    const double base = 1000.0 * (value + 1) + 37.0 * drive;
    const double swing =
        (value % 4 == 0 ? 0.0 : 200.0) * std::sin(static_cast<double>(ms) / (600000.0 + drive * 1000.0));
    const int noise =
        value % 4 == 0 ? 0 : static_cast<int>(random() % (value % 3 == 0 ? 21 : 5)) - (value % 3 == 0 ? 10 : 2);
    return static_cast<int32_t>(std::lround(base + swing) + noise);
  }
};

double medianMs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The command as `kelvara-cli history --from -24h --to now [--value V]`
// runs it; returns the milliseconds and the records printed.
double runCommand(const QString& folder, int64_t now, const QString& value, int& exitCode, int line = 0,
                  int station = 0) {
  cli::CliRequest r;
  r.historyFrom = QStringLiteral("-24h");
  r.historyTo = QStringLiteral("now");
  r.historyValue = value;
  r.line = line;
  r.historyStation = station;
  QFile sink(QStringLiteral("/dev/null"));
  sink.open(QIODevice::WriteOnly);
  QTextStream out(&sink), err(stderr);
  QElapsedTimer t;
  t.start();
  exitCode = cli::RunHistoryCommand(r, folder, true, now, out, err);
  out.flush();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  double hours = 24;
  int lines = 3, drives = 8;
  int64_t roundMs = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QByteArray a = argv[i], v = argv[i + 1];
    if (a == "--hours") hours = std::max(0.2, v.toDouble());
    if (a == "--lines") lines = std::max(1, v.toInt());
    if (a == "--drives") drives = std::max(1, v.toInt());
    if (a == "--round-ms") roundMs = std::max(100, v.toInt());
  }
  QTemporaryDir dir;
  // KELVARA_BENCH_KEEP=1 leaves the file behind for a look with sqlite3.
  if (qEnvironmentVariableIsSet("KELVARA_BENCH_KEEP")) dir.setAutoRemove(false);
  const QString folder = dir.filePath(QStringLiteral("history"));
  std::printf("folder %s\n", qPrintable(folder));
  std::atomic<int64_t> now{kStart};
  HistoryWriter writer(folder);
  writer.setClock([&now] { return now.load(); });
  writer.start();
  Signals sig;
  const int64_t end = kStart + static_cast<int64_t>(hours * 3600000);
  int64_t samples = 0;
  int64_t rss10 = 0, rssMax = 0;
  std::printf("%d lines x %d drives x %d values, a round every %lld ms, %.1f h simulated\n", lines, drives, kValues,
              static_cast<long long>(roundMs), hours);
  std::printf("%10s %12s %14s %10s  %s\n", "simulated", "samples", "bytes/sample", "RSS MB", "where");
  HistoryBatch batch;
  for (int l = 1; l <= lines; ++l)
    for (int d = 1; d <= drives; ++d)
      for (int v = 0; v < kValues; ++v)
        batch.series.push_back({{l, d, static_cast<uint16_t>(0x7000 + v)},
                                QStringLiteral("L%1-%2").arg(l).arg(d),
                                QStringLiteral("值 %1").arg(v),
                                QStringLiteral("value %1").arg(v),
                                QStringLiteral("Hz"),
                                v % 3});
  QElapsedTimer wall;
  wall.start();
  for (int64_t second = kStart; second < end; second += 1000) {
    // The answers of this second: each drive's round falls at its own offset.
    for (int l = 1; l <= lines; ++l)
      for (int d = 1; d <= drives; ++d)
        for (int64_t t = second + (d - 1) * roundMs / drives + (l - 1) * 7; t < second + 1000; t += roundMs)
          for (int v = 0; v < kValues; ++v)
            batch.samples.push_back({t, l, d, static_cast<uint16_t>(0x7000 + v), sig.word(d + 40 * l, v, t)});
    samples += static_cast<int64_t>(batch.samples.size());
    now = second + 1000;
    writer.add(std::move(batch));
    batch = {};
    writer.flush();  // never faster than it writes: nothing dropped
    const int64_t elapsed = now - kStart;
    if (elapsed % 600000 == 0) {
      const int64_t rss = residentBytes();
      if (elapsed == 600000) rss10 = rss;
      if (elapsed > 600000) rssMax = std::max(rssMax, rss);
      if (elapsed <= 1200000 || elapsed % 3600000 == 0 || elapsed <= 7200000)
        std::printf("%8.2f h %12lld %14.2f %10.1f  %s\n", static_cast<double>(elapsed) / 3.6e6,
                    static_cast<long long>(samples),
                    static_cast<double>(folderBytes(folder)) / static_cast<double>(samples),
                    static_cast<double>(rss) / 1e6, qPrintable(fileParts(folder)));
    }
  }
  std::printf("written in %.1f s wall, dropped batches %lld\n", static_cast<double>(wall.elapsed()) / 1000.0,
              static_cast<long long>(writer.droppedBatches()));
  if (rss10 > 0 && rssMax > 0)
    std::printf("RSS after 10 min %.1f MB, highest after %.1f MB: %+.1f %%\n", static_cast<double>(rss10) / 1e6,
                static_cast<double>(rssMax) / 1e6,
                100.0 * static_cast<double>(rssMax - rss10) / static_cast<double>(rss10));

  // --- reading the file as the running window leaves it ---
  const int64_t at = now.load();
  std::vector<double> single, one, every;
  int code = 0;
  for (int i = 0; i < 5; ++i) single.push_back(runCommand(folder, at, QStringLiteral("value 1"), code, 1, 1));
  std::printf("history --from -24h --line 1 --station 1 --value 'value 1' (one series): median %.1f ms (exit %d)\n",
              medianMs(single), code);
  for (int i = 0; i < 5; ++i) one.push_back(runCommand(folder, at, QStringLiteral("value 1"), code));
  std::printf("history --from -24h --value 'value 1' (%d series): median %.1f ms (exit %d)\n", lines * drives,
              medianMs(one), code);
  every.push_back(runCommand(folder, at, QString(), code));
  std::printf("history --from -24h, every series (%d): %.0f ms (exit %d)\n", lines * drives * kValues, medianMs(every),
              code);
  {
    QElapsedTimer t;
    t.start();
    QString why;
    const std::unique_ptr<HistoryReader> reader = OpenHistoryReader(folder, &why);
    std::vector<HistorySeries> series;
    if (!reader || !reader->series(series, &why)) {
      std::printf("cannot read: %s\n", qPrintable(why));
      return 1;
    }
    size_t points = 0;
    for (const HistorySeries& s : series) {
      std::vector<HistoryPoint> out;
      reader->points(s.key, at - HistoryLimits::kDayMs, at, 0, 2000, out);
      points += out.size();
    }
    std::printf("every series of the day at 2,000 points (the trend's): %.0f ms, %zu points\n",
                static_cast<double>(t.nsecsElapsed()) / 1e6, points);
  }
  writer.close();
  std::printf("closed: %.2f bytes a sample all told (%s)\n",
              static_cast<double>(folderBytes(folder)) / static_cast<double>(samples), qPrintable(fileParts(folder)));
  return 0;
}
