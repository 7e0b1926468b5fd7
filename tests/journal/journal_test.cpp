// The journal's file: what goes in comes out, filtered; it survives a kill
// at any moment whole; it keeps to its bounds and says when it made room;
// a file that is not a journal is left alone; typed texts are values.
#include "journal/Journal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <set>

#include "journal/JournalText.h"

using namespace kelvara;

namespace {

JournalEntry entry(uint8_t station, const QString& code, uint32_t after, JournalSource source, const QDateTime& time) {
  JournalEntry e;
  e.time = time;
  e.station = station;
  e.driveName = QStringLiteral("drive %1").arg(station);
  e.driveType = QStringLiteral("V7111");
  e.reg = 0xF008;
  e.code = code;
  e.name = QStringLiteral("预置频率");
  e.unit = QStringLiteral("Hz");
  e.before = 5000;
  e.beforeText = QStringLiteral("50.00");
  e.after = after;
  e.afterText = QString::number(after);
  e.source = source;
  e.origin = source == JournalSource::Command ? QStringLiteral("set") : QStringLiteral("单参数修改");
  return e;
}

class JournalFile : public ::testing::Test {
 protected:
  JournalFile() {
    base = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    Journal::clock = [this] { return now; };
    now = base;
  }
  ~JournalFile() override {
    Journal::clock = [] { return QDateTime::currentDateTime(); };
  }
  QString path() const { return dir.filePath(QStringLiteral("Data/journal/journal.db")); }
  static QString integrity(const QString& file) {
    QString result;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("integrity"));
      db.setDatabaseName(file);
      if (db.open()) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()) result = q.value(0).toString();
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("integrity"));
    return result;
  }

  QTemporaryDir dir;
  QDateTime base, now;
};

}  // namespace

TEST_F(JournalFile, WhatGoesInComesOutFilteredNewestFirst) {
  Journal j;
  QString why;
  ASSERT_TRUE(j.open(path(), Journal::Mode::ReadWrite, {}, &why)) << why.toStdString();
  const struct {
    uint8_t station;
    JournalSource source;
    int minutes;
  } rows[] = {{1, JournalSource::Window, 0},
              {2, JournalSource::Command, 10},
              {1, JournalSource::Command, 20},
              {3, JournalSource::Window, 30}};
  int n = 0;
  for (const auto& r : rows) {
    JournalEntry e = entry(r.station, QStringLiteral("P0.08"), static_cast<uint32_t>(1000 + n++), r.source,
                           base.addSecs(60 * r.minutes));
    ASSERT_TRUE(j.add(e, &why)) << why.toStdString();
    EXPECT_EQ(e.id, n);
  }
  // Read back whole, in a fresh read-only handle.
  Journal reader;
  ASSERT_TRUE(reader.open(path(), Journal::Mode::ReadOnly, {}, &why)) << why.toStdString();
  const std::vector<JournalEntry> all = reader.query({});
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all.front().station, 3);  // newest first
  const JournalEntry& last = all.back();
  EXPECT_EQ(last.time, base);
  EXPECT_EQ(last.driveName, QStringLiteral("drive 1"));
  EXPECT_EQ(last.code, QStringLiteral("P0.08"));
  EXPECT_EQ(last.name, QStringLiteral("预置频率"));
  ASSERT_TRUE(last.before.has_value());
  EXPECT_EQ(*last.before, 5000u);
  EXPECT_EQ(last.beforeText, QStringLiteral("50.00"));
  EXPECT_EQ(last.after, 1000u);
  EXPECT_EQ(last.origin, QStringLiteral("单参数修改"));

  const struct {
    const char* what;
    JournalFilter filter;
    std::vector<uint8_t> stations;  // in the order returned
  } cases[] = {
      {"station", {1, {}, {}, {}, true, 0, {}, false}, {1, 1}},
      {"from", {{}, base.addSecs(600), {}, {}, true, 0, {}, false}, {3, 1, 2}},
      {"to, inclusive", {{}, {}, base.addSecs(600), {}, true, 0, {}, false}, {2, 1}},
      {"source", {{}, {}, {}, JournalSource::Command, true, 0, {}, false}, {1, 2}},
      {"oldest first, limited", {{}, {}, {}, {}, false, 2, {}, false}, {1, 2}},
      {"all together", {1, base.addSecs(60), base.addSecs(3600), JournalSource::Command, true, 0, {}, false}, {1}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> got;
    for (const JournalEntry& e : reader.query(c.filter)) got.push_back(e.station);
    EXPECT_EQ(got, c.stations) << c.what;
    EXPECT_EQ(reader.count({c.filter.station, c.filter.from, c.filter.to, c.filter.source, true, 0, {}, false}),
              static_cast<int64_t>(c.filter.limit ? 4 : c.stations.size()))
        << c.what;
  }
  const auto stations = reader.stations();
  ASSERT_EQ(stations.size(), 3u);
  EXPECT_EQ(stations[0].first, 1);
}

TEST_F(JournalFile, UnknownValueBeforeStaysUnknown) {
  Journal j;
  ASSERT_TRUE(j.open(path()));
  JournalEntry e = entry(1, QString(), 7, JournalSource::Window, base);
  e.before.reset();
  e.beforeText = QStringLiteral("ignored");
  ASSERT_TRUE(j.add(e));
  const JournalEntry back = j.query({}).front();
  EXPECT_FALSE(back.before.has_value());
  EXPECT_TRUE(back.beforeText.isEmpty());
  EXPECT_TRUE(back.code.isEmpty());
}

// Names, origins and details are whatever a drive or a person typed; they
// are stored as they are, never read as SQL.
TEST_F(JournalFile, TypedTextsAreValuesNeverSql) {
  Journal j;
  ASSERT_TRUE(j.open(path()));
  const QString hostile = QStringLiteral("x'); DROP TABLE changes; --\"\n,");
  JournalEntry e = entry(1, hostile, 1, JournalSource::Window, base);
  e.driveName = hostile;
  e.origin = hostile;
  ASSERT_TRUE(j.add(e));
  ASSERT_TRUE(j.add(e));
  const std::vector<JournalEntry> back = j.query({});
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].code, hostile);
  EXPECT_EQ(back[0].driveName, hostile);
  // The CSV keeps it one field.
  const QString csv = QString::fromUtf8(JournalCsv(back, true));
  EXPECT_EQ(csv.count(QStringLiteral("\r\n")), 3);
}

TEST_F(JournalFile, KeepsItsTimeAndMakesRoomWhenFullSayingSo) {
  JournalLimits limits;
  limits.keepDays = 30;
  limits.maxEntries = 5;
  {
    Journal j;
    ASSERT_TRUE(j.open(path(), Journal::Mode::ReadWrite, limits));
    for (int i = 0; i < 5; ++i) {
      JournalEntry e =
          entry(1, QStringLiteral("P0.0%1").arg(i), static_cast<uint32_t>(i), JournalSource::Window, base.addSecs(i));
      int madeRoom = -1;
      ASSERT_TRUE(j.add(e, nullptr, &madeRoom));
      EXPECT_EQ(madeRoom, 0);
    }
    EXPECT_EQ(j.trim().removed, 0);
    EXPECT_TRUE(JournalTrimText(j.trim(), true).isEmpty());
    // The sixth makes room: the oldest goes, and the file remembers it.
    JournalEntry sixth = entry(1, QStringLiteral("P0.05"), 5, JournalSource::Window, base.addSecs(5));
    int madeRoom = 0;
    ASSERT_TRUE(j.add(sixth, nullptr, &madeRoom));
    EXPECT_EQ(madeRoom, 1);
    const std::vector<JournalEntry> left = j.query({});
    ASSERT_EQ(left.size(), 5u);
    EXPECT_EQ(left.back().code, QStringLiteral("P0.01"));
    EXPECT_EQ(j.trim().removed, 1);
    EXPECT_EQ(j.trim().lastRemoved, base);
    EXPECT_TRUE(JournalTrimText(j.trim(), true).contains(QStringLiteral("1 oldest entries")));
  }
  // A month and more later, the next open lets the old entries go.
  now = base.addDays(31);
  Journal j;
  ASSERT_TRUE(j.open(path(), Journal::Mode::ReadWrite, limits));
  EXPECT_EQ(j.count(), 0);
  // What was removed for room is still told.
  EXPECT_EQ(j.trim().removed, 1);
}

// Opening a journal of this version with nothing to let go writes nothing
// (every open used to write its tables and version, each write a sync of
// the disk); what was added is there for the next reader and writer.
TEST_F(JournalFile, OpeningAJournalThatNeedsNothingWritesNothing) {
  JournalLimits limits;
  limits.keepDays = 30;
  const auto bytes = [this] {
    QByteArray all;
    for (const char* suffix : {"", "-wal"}) {
      QFile f(path() + QLatin1String(suffix));
      if (f.open(QIODevice::ReadOnly)) all += f.readAll();
      all += '|';
    }
    return all;
  };
  {
    Journal j;
    ASSERT_TRUE(j.open(path(), Journal::Mode::ReadWrite, limits));
    JournalEntry e = entry(1, QStringLiteral("P0.08"), 1250, JournalSource::Command, base);
    ASSERT_TRUE(j.add(e));
  }
  const QByteArray before = bytes();
  now = base.addDays(1);
  for (int i = 0; i < 2; ++i) {
    Journal j;
    ASSERT_TRUE(j.open(path(), Journal::Mode::ReadWrite, limits));
    EXPECT_EQ(j.count(), 1);
  }
  EXPECT_EQ(bytes(), before);
  Journal reader;
  ASSERT_TRUE(reader.open(path(), Journal::Mode::ReadOnly));
  const std::vector<JournalEntry> all = reader.query({});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.front().after, 1250u);
  EXPECT_FALSE(reader.readFromCopy());
}

// A file that is there but is not a journal is never written over: the
// journal cannot be opened, and the file keeps every byte.
TEST_F(JournalFile, FileThatIsNoJournalIsLeftAlone) {
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"text", QByteArray("this is not a database\n")},
      {"garbage", QByteArray(4096, '\xA5')},
      {"truncated header", QByteArray("SQLite format 3\0\x10\x00", 19)},
  };
  for (const auto& c : cases) {
    QDir().mkpath(dir.filePath(QStringLiteral("Data/journal")));
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.bytes);
    f.close();
    Journal j;
    QString why;
    EXPECT_FALSE(j.open(path(), Journal::Mode::ReadWrite, {}, &why)) << c.what;
    EXPECT_TRUE(why.contains(path())) << c.what << ": " << why.toStdString();
    j.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), c.bytes) << c.what;
    f.close();
  }
  // Another program's database, with a table of its own.
  QFile::remove(path());
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    db.setDatabaseName(path());
    ASSERT_TRUE(db.open());
    QSqlQuery(db).exec(QStringLiteral("CREATE TABLE parts (id INTEGER)"));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("other"));
  Journal j;
  QString why;
  EXPECT_FALSE(j.open(path(), Journal::Mode::ReadWrite, {}, &why));
  EXPECT_TRUE(why.contains(QStringLiteral("not a journal"))) << why.toStdString();
}

TEST_F(JournalFile, ReadingAJournalThatIsNotThereCreatesNothing) {
  Journal j;
  QString why;
  EXPECT_FALSE(j.open(path(), Journal::Mode::ReadOnly, {}, &why));
  EXPECT_FALSE(QFile::exists(path()));
  EXPECT_TRUE(why.contains(QStringLiteral("nothing was written yet"))) << why.toStdString();
}

// A process killed (SIGKILL) while it writes, at three moments: every entry
// it had been told was written is in the file, which is whole, and the
// next writer goes on in it.
TEST_F(JournalFile, KillAtAnyMomentKeepsEveryWrittenEntryAndNoTornFile) {
  Journal::clock = [] { return QDateTime::currentDateTime(); };
  std::set<qint64> promised;
  for (int round = 0; round < 3; ++round) {
    QProcess child;
    child.start(QStringLiteral(KELVARA_JOURNAL_CHILD), {path(), QStringLiteral("100000")});
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray out;
    // Killed after a different number of entries each round.
    const int want = 20 + 37 * round;
    while (out.count('\n') < want && child.state() == QProcess::Running) {
      child.waitForReadyRead(2000);
      out += child.readAllStandardOutput();
    }
    child.kill();
    child.waitForFinished(5000);
    out += child.readAllStandardOutput();
    ASSERT_GE(out.count('\n'), want) << child.readAllStandardError().toStdString();
    for (const QByteArray& line : out.split('\n'))
      if (!line.isEmpty()) promised.insert(line.toLongLong());
  }
  EXPECT_EQ(integrity(path()), QStringLiteral("ok"));
  Journal j;
  ASSERT_TRUE(j.open(path(), Journal::Mode::ReadOnly));
  std::set<qint64> kept;
  for (const JournalEntry& e : j.query({})) {
    kept.insert(e.id);
    EXPECT_EQ(e.after, static_cast<uint32_t>(*e.before + 1)) << "entry " << e.id << " torn";
  }
  for (const qint64 id : promised) EXPECT_TRUE(kept.count(id)) << "entry " << id << " lost";
}

TEST(JournalDates, TypedDates) {
  const struct {
    const char* text;
    bool endOfDay;
    QDateTime expected;
  } cases[] = {
      {"2024-05-01", false, QDateTime(QDate(2024, 5, 1), QTime(0, 0))},
      {"2024-05-01", true, QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59, 999))},
      {" 2024-05-01 13:30 ", false, QDateTime(QDate(2024, 5, 1), QTime(13, 30))},
      {"2024-05-01T13:30:15", false, QDateTime(QDate(2024, 5, 1), QTime(13, 30, 15))},
      {"2024-13-01", false, QDateTime()},
      {"yesterday", false, QDateTime()},
      {"", false, QDateTime()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseJournalDate(QString::fromLatin1(c.text), c.endOfDay), c.expected) << c.text;
}
