// The history's file: batches kept through a crash, raw samples for a day
// then seconds then minutes on a stepped time, the cap dropping the oldest
// and said once, a folder that cannot be written said once, a damaged file
// set aside, and the reader's choice of steps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>

#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"

using namespace kelvara;

namespace {

constexpr int64_t kT0 = 1765670400000;  // 2025-12-14 00:00:00 UTC
constexpr int64_t kHour = 3600000;
constexpr int64_t kDay = 24 * kHour;

HistorySeriesInfo info(int line, int station, uint16_t reg, int decimals = 2) {
  return {{line, station, reg},       QStringLiteral("P%1").arg(station),
          QStringLiteral("输出频率"), QStringLiteral("Output frequency"),
          QStringLiteral("Hz"),       decimals};
}

// Samples of one drive's register every `everyMs` in [from, to): the value
// is the sample's minute of the day, so every step's mean is known.
HistoryBatch samplesOf(int64_t from, int64_t to, int64_t everyMs, HistoryKey key = {1, 1, 0x7000}) {
  HistoryBatch b;
  for (int64_t t = from; t < to; t += everyMs)
    b.samples.push_back({t, key.line, key.station, key.reg, static_cast<int32_t>((t - kT0) / 60000 % 1440)});
  return b;
}

void pumpEvents() {
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

class HistoryFile : public ::testing::Test {
 protected:
  QString folder() const { return dir.path() + QStringLiteral("/history/"); }
  QString path() const { return HistoryFilePath(folder()); }
  // The store's stepped clock; the writer's thread reads it too.
  HistoryClock clock() {
    return [this] { return now.load(); };
  }
  // Writes [from, to) a batch each `batchMs`, the clock at each batch's end.
  void keep(HistoryStore& store, int64_t from, int64_t to, int64_t everyMs, int64_t batchMs = 10 * 60000) {
    for (int64_t t = from; t < to; t += batchMs) {
      now = std::min(to, t + batchMs);
      HistoryBatch b = samplesOf(t, std::min(to, t + batchMs), everyMs);
      if (t == from) b.series.push_back(info(1, 1, 0x7000));
      QString why;
      ASSERT_TRUE(store.write(b, &why)) << why.toStdString();
    }
  }
  std::unique_ptr<HistoryReader> reader() {
    QString why;
    auto r = OpenHistoryReader(folder(), &why);
    EXPECT_TRUE(r) << why.toStdString();
    return r;
  }
  std::vector<HistoryPoint> points(HistoryKey key, int64_t from, int64_t to, int64_t step, int maxPoints,
                                   int64_t* used = nullptr) {
    std::vector<HistoryPoint> out;
    QString why;
    EXPECT_TRUE(reader()->points(key, from, to, step, maxPoints, out, used, &why)) << why.toStdString();
    return out;
  }

  QTemporaryDir dir;
  std::atomic<int64_t> now{kT0};
};

// A run that ends without closing (a crash) loses none of the batches
// written: the next run finds them, packs them once, and reads show each
// sample once.
TEST_F(HistoryFile, BatchesOutliveACrash) {
  {
    HistoryStore store;
    store.setClock(clock());
    ASSERT_TRUE(store.open(path(), {}, true));
    keep(store, kT0, kT0 + 3000, 1000, 1000);
  }  // no close: the pending batches are only in their rows
  EXPECT_EQ(points({1, 1, 0x7000}, kT0, kT0 + kHour, 0, 100).size(), 3u);
  HistoryStore store;
  store.setClock(clock());
  ASSERT_TRUE(store.open(path(), {}, true));
  EXPECT_EQ(store.pendingBatches(), 3);
  ASSERT_TRUE(store.close());
  int64_t used = -1;
  const auto p = points({1, 1, 0x7000}, kT0, kT0 + kHour, 0, 100, &used);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(p[2].ms, kT0 + 2000);
}

// Raw samples are kept a day, then per second; seconds 30 days, while the
// minutes stay; every step's min, mean and max are those of its samples.
TEST_F(HistoryFile, TiersRollUpAsTheyAge) {
  HistoryStore store;
  store.setClock(clock());
  ASSERT_TRUE(store.open(path(), {}, true));
  // 26 hours, a sample every 15 s.
  keep(store, kT0, kT0 + 26 * kHour, 15000);
  const HistoryKey key{1, 1, 0x7000};
  struct Case {
    const char* what;
    int64_t from, to, step;
    int maxPoints;
    int64_t usedStep;
    size_t count;
  };
  const Case cases[] = {
      {"the last hour, raw", kT0 + 25 * kHour, kT0 + 26 * kHour - 1, 0, 1000, 0, 240},
      {"the first hour, by seconds", kT0, kT0 + kHour - 1, 0, 1000, 5000, 240},
      {"the first hour, a given step", kT0, kT0 + kHour - 1, 1000, 1000, 1000, 240},
      {"a day, by minutes", kT0, kT0 + kDay - 1, 0, 1440, 60000, 1440},
      {"a day, by the hour", kT0, kT0 + kDay - 1, kHour, 1440, kHour, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t used = -1;
    const auto p = points(key, c.from, c.to, c.step, c.maxPoints, &used);
    EXPECT_EQ(used, c.usedStep);
    ASSERT_EQ(p.size(), c.count);
    if (c.usedStep == 0) {
      EXPECT_EQ(p[0].count, 1);
    }
  }
  // A minute's four samples have one value: the minute of the day, /100.
  const auto minutes = points(key, kT0 + 2 * kHour, kT0 + 2 * kHour + 59999, 60000, 10);
  ASSERT_EQ(minutes.size(), 1u);
  EXPECT_DOUBLE_EQ(minutes[0].mean, 1.2);
  EXPECT_EQ(minutes[0].count, 4);
  // An hour's mean is its middle minute's, its min and max its ends'.
  const auto hour = points(key, kT0 + kHour, kT0 + 2 * kHour - 1, kHour, 10);
  ASSERT_EQ(hour.size(), 1u);
  EXPECT_DOUBLE_EQ(hour[0].min, 0.60);
  EXPECT_DOUBLE_EQ(hour[0].max, 1.19);
  EXPECT_DOUBLE_EQ(hour[0].mean, 0.895);

  // 30 days on, the first day's seconds are gone, its minutes kept.
  keep(store, kT0 + 31 * kDay, kT0 + 31 * kDay + 20 * 60000, 15000);
  int64_t used = -1;
  const auto old = points(key, kT0, kT0 + kHour - 1, 0, 1000, &used);
  EXPECT_EQ(used, 60000);
  EXPECT_EQ(old.size(), 60u);
  ASSERT_TRUE(store.close());
}

TEST_F(HistoryFile, SeriesAndEventsAreRead) {
  HistoryStore store;
  store.setClock(clock());
  ASSERT_TRUE(store.open(path(), {}, true));
  HistoryBatch b = samplesOf(kT0, kT0 + 10000, 1000, {2, 1, 0x7001});
  b.series = {info(2, 1, 0x7001), info(1, 1, 0x7000)};
  b.events = {{kT0 + 100, 1, 1, HistoryEventKind::Fault, 14, QStringLiteral("过流"), QStringLiteral("over-current")},
              {kT0 + 200, 2, 1, HistoryEventKind::State, 3, QStringLiteral("停机"), QStringLiteral("Stop")},
              {kT0 + 300, 2, 5, HistoryEventKind::Journal, 0x2000, QStringLiteral("写入"), QStringLiteral("write")}};
  ASSERT_TRUE(store.write(b));
  auto r = reader();
  std::vector<HistorySeries> series;
  ASSERT_TRUE(r->series(series));
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].key, (HistoryKey{1, 1, 0x7000}));
  EXPECT_EQ(series[1].name(true), QStringLiteral("Output frequency"));
  EXPECT_EQ(series[1].firstMs, kT0);
  EXPECT_EQ(series[1].lastMs, kT0 + 9000);
  struct Case {
    int line, station;
    int64_t from, to;
    size_t count;
  };
  for (const Case& c : {Case{0, 0, kT0, kT0 + 1000, 3}, Case{2, 0, kT0, kT0 + 1000, 2}, Case{2, 1, kT0, kT0 + 1000, 1},
                        Case{0, 0, kT0 + 150, kT0 + 250, 1}}) {
    std::vector<HistoryEvent> events;
    ASSERT_TRUE(r->events(c.from, c.to, c.line, c.station, events));
    EXPECT_EQ(events.size(), c.count) << c.line << " " << c.station;
  }
  std::vector<HistoryEvent> events;
  ASSERT_TRUE(r->events(kT0, kT0, 1, 1, events));
  ASSERT_EQ(events.size(), 0u);
  ASSERT_TRUE(r->events(kT0 + 100, kT0 + 100, 1, 1, events));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 14);
  EXPECT_EQ(events[0].text(false), QStringLiteral("过流"));
}

// Past the cap the oldest blocks go, the newest stay, and it is said once.
TEST_F(HistoryFile, CapDropsTheOldestSaidOnce) {
  HistoryLimits limits;
  limits.maxBytes = 2 * 1024 * 1024;
  limits.packMs = 60000;
  HistoryWriter writer(folder(), limits, true);
  writer.setClock(clock());
  QStringList told;
  writer.onProblem = [&](const QString& t) { told << t; };
  writer.start();
  QRandomGenerator random(7);
  // Noise that does not pack: 20 drives × 12 values every 1.5 s for 2 h.
  int64_t t = kT0;
  for (int batch = 0; batch < 2 * 3600; ++batch, t += 1000) {
    HistoryBatch b;
    if (t % 1500 >= 1000) continue;
    for (int station = 1; station <= 20; ++station)
      for (uint16_t reg = 0; reg < 12; ++reg)
        b.samples.push_back(
            {t, 1, station, static_cast<uint16_t>(0x7000 + reg), static_cast<int32_t>(random.bounded(65536))});
    if (batch == 0)
      for (int station = 1; station <= 20; ++station) b.series.push_back(info(1, station, 0x7000));
    if (batch % 10 == 0) writer.flush();
    now = t;
    writer.add(std::move(b));
  }
  writer.close();
  pumpEvents();
  ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(told[0].contains(QStringLiteral("2 MB"))) << told[0].toStdString();
  EXPECT_LE(QFileInfo(path()).size(), limits.maxBytes + 512 * 1024);
  std::vector<HistorySeries> series;
  ASSERT_TRUE(reader()->series(series));
  ASSERT_FALSE(series.empty());
  EXPECT_GT(series[0].firstMs, kT0 + 10 * 60000);  // the oldest went
  EXPECT_GE(series[0].lastMs, t - 3000);           // the newest stayed
}

// A folder that cannot be made: said once, every batch dropped and
// counted, nothing waits for it.
TEST_F(HistoryFile, UnwritableFolderIsSaidOnce) {
  QFile blocker(dir.path() + QStringLiteral("/history"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  HistoryWriter writer(folder(), {}, false);
  writer.setClock(clock());
  QStringList told;
  writer.onProblem = [&](const QString& t) { told << t; };
  writer.start();
  for (int i = 0; i < 20; ++i) writer.add(samplesOf(kT0 + i * 1000, kT0 + (i + 1) * 1000, 100));
  writer.flush();
  pumpEvents();
  EXPECT_EQ(writer.droppedBatches(), 20);
  EXPECT_EQ(writer.droppedSamples(), 200);
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].contains(QStringLiteral("历史不再记录"))) << told[0].toStdString();
  writer.close();
  pumpEvents();
  EXPECT_EQ(told.size(), 1);
}

// A file SQLite finds no database is set aside as it is and a new one
// started; what comes next is kept.
TEST_F(HistoryFile, DamagedFileIsSetAside) {
  ASSERT_TRUE(QDir().mkpath(folder()));
  QFile damaged(path());
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  const QByteArray junk = QByteArray("not a history file at all, not a database either. ").repeated(200);
  damaged.write(junk);
  damaged.close();
  HistoryWriter writer(folder(), {}, true);
  writer.setClock(clock());
  QStringList told;
  writer.onProblem = [&](const QString& t) { told << t; };
  writer.start();
  HistoryBatch b = samplesOf(kT0, kT0 + 5000, 1000);
  b.series.push_back(info(1, 1, 0x7000));
  writer.add(b);
  writer.close();
  pumpEvents();
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].contains(QStringLiteral("set aside"))) << told[0].toStdString();
  const QStringList aside = QDir(folder()).entryList({QStringLiteral("history.db.damaged-*")}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(folder() + aside[0]);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), junk);
  EXPECT_EQ(points({1, 1, 0x7000}, kT0, kT0 + 10000, 0, 100).size(), 5u);
}

// A reader that finds nothing, or a file that is no history, says so in
// the chosen language, naming the file; SQLite's words stand beside.
TEST_F(HistoryFile, AReaderThatCannotOpenSaysWhyInTheChosenLanguage) {
  for (const bool english : {true, false}) {
    QString why;
    EXPECT_FALSE(OpenHistoryReader(folder(), &why, english));
    EXPECT_EQ(why, (english ? QStringLiteral("history %1: no such file") : QStringLiteral("历史记录 %1：没有这个文件"))
                       .arg(path()));
  }
  ASSERT_TRUE(QDir().mkpath(folder()));
  QFile junk(path());
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write(QByteArray("not a database, not at all. ").repeated(100));
  junk.close();
  QString why;
  EXPECT_FALSE(OpenHistoryReader(folder(), &why, false));
  EXPECT_TRUE(why.startsWith(QStringLiteral("历史记录 %1：").arg(path()))) << why.toStdString();
  EXPECT_GT(why.size(), QStringLiteral("历史记录 %1：").arg(path()).size());
}

// What a span of one value holds, whatever tier keeps it: the samples its
// points stand for.
int64_t samplesKept(HistoryReader& r, int64_t from, int64_t to) {
  std::vector<HistoryPoint> out;
  EXPECT_TRUE(r.points({1, 1, 0x7000}, from, to, 0, 1000000, out));
  int64_t n = 0;
  for (const HistoryPoint& p : out) n += p.count;
  return n;
}

// Once ten minutes are over, a drive's raw blocks of them become one, and
// so do its minutes of an hour; a minute that two packs shared counts each sample once, and
// every raw sample is read once.
TEST_F(HistoryFile, PastHoursAreMergedWithoutDoubling) {
  HistoryStore store;
  store.setClock(clock());
  ASSERT_TRUE(store.open(path(), {}, true));
  // Batches of 7 s: the packs (every 5 min by the clock) cut minutes apart.
  keep(store, kT0, kT0 + 3 * kHour, 1000, 7000);
  ASSERT_TRUE(store.close());
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
    db.setDatabaseName(path());
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // The raw samples of the first ten minutes, and the minutes of the first hour.
    for (const auto& [step, until] : {std::pair{0, kT0 + 10 * 60000}, std::pair{60000, kT0 + kHour}}) {
      ASSERT_TRUE(
          q.exec(QStringLiteral("SELECT COUNT(*) FROM blocks WHERE step = %1 AND t0 < %2").arg(step).arg(until)));
      ASSERT_TRUE(q.next());
      EXPECT_EQ(q.value(0).toInt(), 1) << step;
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("count"));
  int64_t used = -1;
  const auto raw = points({1, 1, 0x7000}, kT0, kT0 + 2 * kHour - 1, 0, 10000, &used);
  EXPECT_EQ(used, 0);
  ASSERT_EQ(raw.size(), 7200u);
  for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(raw[i].ms, kT0 + static_cast<int64_t>(i) * 1000);
  const auto minutes = points({1, 1, 0x7000}, kT0, kT0 + 2 * kHour - 1, 60000, 1000, &used);
  EXPECT_EQ(used, 60000);
  ASSERT_EQ(minutes.size(), 120u);
  for (const HistoryPoint& p : minutes) {
    EXPECT_EQ(p.count, 60) << p.ms;
    EXPECT_DOUBLE_EQ(p.mean, static_cast<double>((p.ms - kT0) / 60000) / 100) << p.ms;
  }
}

// One block and one event dated 2100 in the file, a recent batch from the
// year 2100 too: the ten minutes kept before stay whole, nothing reads the
// rows from the future, they are kept aside and said once.
TEST_F(HistoryFile, RowsFromTheFutureAreSetAsideNotObeyed) {
  constexpr int64_t k2100 = 4102444800000;
  {
    HistoryStore store;
    store.setClock(clock());
    ASSERT_TRUE(store.open(path(), {}, true));
    keep(store, kT0, kT0 + 10 * 60000, 1000, 10000);
    HistoryBatch b;
    b.events.push_back({kT0 + 5000, 1, 1, HistoryEventKind::Fault, 14, QStringLiteral("过流"), QStringLiteral("oc")});
    ASSERT_TRUE(store.write(b));
    ASSERT_TRUE(store.close());
  }
  {
    // As a damaged file or a clock once set ahead left them.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plant"));
    db.setDatabaseName(path());
    ASSERT_TRUE(db.open());
    HistoryBlock future;
    future.regs = {0x7000};
    future.frames.push_back({k2100, 1, {{1, 1, 1, 1}}});
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO blocks(step, line, station, t0, t1, data) VALUES (0, 1, 1, ?, ?, ?)"));
    q.addBindValue(qlonglong{k2100});
    q.addBindValue(qlonglong{k2100});
    q.addBindValue(EncodeHistoryBlock(future));
    ASSERT_TRUE(q.exec());
    ASSERT_TRUE(q.exec(
        QStringLiteral("INSERT INTO events(ms, line, station, kind, code) VALUES (%1, 1, 1, 0, 99)").arg(k2100)));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("plant"));
  HistoryStore store;
  store.setClock(clock());
  ASSERT_TRUE(store.open(path(), {}, false));
  EXPECT_EQ(store.setAsideCount(), 2);
  // Twenty seconds more of the window, one batch from 2100 among them.
  keep(store, kT0 + 10 * 60000, kT0 + 10 * 60000 + 20000, 1000, 1000);
  HistoryBatch late = samplesOf(k2100 + 1000, k2100 + 3000, 1000);
  ASSERT_TRUE(store.write(late));
  EXPECT_EQ(store.setAsideCount(), 4);
  const QString notice = store.takeNotice();
  EXPECT_TRUE(notice.contains(QStringLiteral("2100-01-01"))) << notice.toStdString();
  EXPECT_TRUE(notice.contains(QStringLiteral("已另存"))) << notice.toStdString();
  EXPECT_TRUE(store.takeNotice().isEmpty());  // said once
  ASSERT_TRUE(store.pack());
  auto r = reader();
  EXPECT_EQ(samplesKept(*r, kT0, k2100 + kDay), 620);
  std::vector<HistorySeries> series;
  ASSERT_TRUE(r->series(series));
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].lastMs, kT0 + 10 * 60000 + 19000);
  std::vector<HistoryEvent> events;
  ASSERT_TRUE(r->events(kT0, k2100 + kDay, 0, 0, events));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 14);
  ASSERT_TRUE(store.close());
}

// The clock stepped forward and back between two spans of ten minutes,
// while running or across a restart: every sample is read once, at once or
// as soon as the clock has come back to it, and nothing recent is wiped.
TEST_F(HistoryFile, ClockStepsLoseNothingAndKeepNothingTwice) {
  constexpr int64_t kSpan = 10 * 60000;
  struct Case {
    const char* what;
    int64_t shift;     // the clock's step after the first span
    bool restart;      // the step happens while the program is closed
    int64_t shownNow;  // samples of both spans read right after the second
    bool said;         // the first span was set aside and said
  };
  const Case cases[] = {
      {"back a minute: the spans overlap", -60000, false, 1200, false},
      {"back an hour", -kHour, false, 1200, false},
      {"back an hour, closed", -kHour, true, 600, true},
      {"back 40 days, closed", -40 * kDay, true, 600, true},
      {"ahead an hour", kHour, false, 1200, false},
      {"ahead two days", 2 * kDay, false, 1200, false},
      {"ahead two days, closed", 2 * kDay, true, 1200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir caseDir;
    const QString file = HistoryFilePath(caseDir.path());
    HistoryLimits limits;
    now = kT0;
    auto store = std::make_unique<HistoryStore>();
    store->setClock(clock());
    ASSERT_TRUE(store->open(file, limits, true));
    keep(*store, kT0, kT0 + kSpan, 1000, 10000);
    if (c.restart) {
      ASSERT_TRUE(store->close());
      store = std::make_unique<HistoryStore>();
      store->setClock(clock());
    }
    now += c.shift;
    if (c.restart) {
      ASSERT_TRUE(store->open(file, limits, true));
    }
    // Half a second off the first span's times: two samples of one value
    // never share a millisecond.
    const int64_t second = now + 500;
    keep(*store, second, second + kSpan, 1000, 10000);
    EXPECT_LE(store->pendingBatches(), 7);  // packed as the clock went on
    ASSERT_TRUE(store->pack());
    EXPECT_EQ(!store->takeNotice().isEmpty(), c.said);
    // From the first minute's start: a minute's aggregate counts from there.
    const int64_t from = std::min(kT0, second) - 1000, to = std::max(kT0, second) + kSpan - 1;
    const bool overlap = second < kT0 + kSpan && second + kSpan > kT0;
    {
      auto r = OpenHistoryReader(caseDir.path());
      ASSERT_TRUE(r);
      EXPECT_EQ(samplesKept(*r, from, to), c.shownNow);
      EXPECT_EQ(samplesKept(*r, second, second + kSpan - 1), overlap ? 659 : 600);
    }
    // The clock on past the first span: what was aside is back, once.
    if (now < kT0 + kSpan) keep(*store, kT0 + kSpan + kHour, kT0 + kSpan + kHour + 6 * 60000, 60000, 60000);
    ASSERT_TRUE(store->close());
    auto r = OpenHistoryReader(caseDir.path());
    ASSERT_TRUE(r);
    EXPECT_EQ(samplesKept(*r, from, to), 1200);
  }
}

// A reader kept open (the trend window's) decodes the recent batches once,
// yet sees what the writer adds after its first read, and a pack in between
// shows each sample once.
TEST_F(HistoryFile, AReaderKeptOpenSeesTheFileAsItChanges) {
  HistoryStore store;
  store.setClock(clock());
  ASSERT_TRUE(store.open(path(), {}, true));
  keep(store, kT0, kT0 + 10000, 1000, 1000);
  ASSERT_EQ(store.pendingBatches(), 10);
  auto r = reader();
  EXPECT_EQ(samplesKept(*r, kT0, kT0 + kHour), 10);
  keep(store, kT0 + 10000, kT0 + 20000, 1000, 1000);
  EXPECT_EQ(samplesKept(*r, kT0, kT0 + kHour), 20);
  ASSERT_TRUE(store.pack());
  EXPECT_EQ(samplesKept(*r, kT0, kT0 + kHour), 20);
  keep(store, kT0 + 20000, kT0 + 25000, 1000, 1000);
  std::vector<HistorySeries> series;
  ASSERT_TRUE(r->series(series));
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].lastMs, kT0 + 24000);
  EXPECT_EQ(samplesKept(*r, kT0, kT0 + kHour), 25);
  ASSERT_TRUE(store.close());
}

}  // namespace
