// The journal where its file is not simply there to write: it is read in
// every case the file can be read (a read-only folder, a full disk,
// another program holding it), saying the real reason otherwise; a
// journal of the older kind (no line per entry) opens and is brought up to
// date; a write recorded as it leaves is completed with its outcome; the
// program's writer keeps what it could not write while the file was held
// and writes it when it is free.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <mutex>

#include "journal/Journal.h"
#include "journal/JournalText.h"
#include "journal/JournalWriter.h"
#include "support/full_disk.h"

using namespace kelvara;

namespace {

JournalEntry entry(uint8_t station, uint32_t after, const QString& port = QStringLiteral("SIM")) {
  JournalEntry e;
  e.time = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(after);
  e.port = port;
  e.station = station;
  e.driveName = QStringLiteral("drive %1").arg(station);
  e.driveType = QStringLiteral("V7111");
  e.reg = 0xF008;
  e.code = QStringLiteral("P0.08");
  e.name = QStringLiteral("预置频率");
  e.after = after;
  e.afterText = QString::number(after);
  e.source = JournalSource::Command;
  e.origin = QStringLiteral("set");
  return e;
}

// Qt's warnings while a test runs: a connection removed while in use, a
// query on a closed one.
class Warnings {
 public:
  Warnings() {
    std::lock_guard<std::mutex> lock(mutex());
    seen().clear();
    FPrevious = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtWarningMsg || type == QtCriticalMsg) {
        std::lock_guard<std::mutex> lock(mutex());
        seen() << text;
      }
    });
  }
  ~Warnings() { qInstallMessageHandler(FPrevious); }
  QStringList all() const {
    std::lock_guard<std::mutex> lock(mutex());
    return seen();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static QStringList& seen() {
    static QStringList s;
    return s;
  }
  QtMessageHandler FPrevious;
};

// A folder that can be made read-only: as root a small tmpfs remounted
// read-only (root writes through permissions), else by its permissions.
class ReadOnlyFolder {
 public:
  ReadOnlyFolder() {
    if (::geteuid() == 0)
      FMounted = ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                         "size=4m,mode=0755") == 0;
  }
  ~ReadOnlyFolder() {
    if (FMounted) {
      ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
    } else {
      for (const QString& f : QDir(FDir.path()).entryList(QDir::Files))
        ::chmod(QFile::encodeName(FDir.filePath(f)).constData(), 0644);
      ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
    }
  }
  QString path(const QString& name) const { return FDir.filePath(name); }
  bool seal() {
    if (FMounted)
      return ::mount(nullptr, QFile::encodeName(FDir.path()).constData(), nullptr,
                     MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    for (const QString& f : QDir(FDir.path()).entryList(QDir::Files))
      ::chmod(QFile::encodeName(FDir.filePath(f)).constData(), 0444);
    return ::chmod(QFile::encodeName(FDir.path()).constData(), 0555) == 0;
  }

 private:
  QTemporaryDir FDir;
  bool FMounted = false;
};

// Writes `n` entries into a journal at `path` and copies the file with its
// WAL (the newest entries, not yet in the file itself) to `copyTo`, as a
// writer killed before its checkpoint leaves them.
void journalWithWal(const QString& path, int n, const QString& copyTo) {
  Journal w;
  ASSERT_TRUE(w.open(path));
  for (int i = 0; i < n; ++i) {
    JournalEntry e = entry(1, static_cast<uint32_t>(i));
    ASSERT_TRUE(w.add(e));
  }
  ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
  ASSERT_TRUE(QFile::copy(path, copyTo));
  ASSERT_TRUE(QFile::copy(path + QStringLiteral("-wal"), copyTo + QStringLiteral("-wal")));
}

// The entries of the file, oldest first (none when it cannot be read).
std::vector<JournalEntry> entriesOldestFirst(const QString& path) {
  Journal j;
  if (!j.open(path, Journal::Mode::ReadOnly)) return {};
  JournalFilter oldest;
  oldest.newestFirst = false;
  return j.query(oldest);
}

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace

// Wherever the file can be read, it is read whole (the WAL's newest
// entries too), and Qt has nothing to warn about.
TEST(JournalReading, ReadsWheneverTheFileCanBeRead) {
  QTemporaryDir scratch;
  const QString source = scratch.filePath(QStringLiteral("source.db"));
  const int n = 7;
  {
    SCOPED_TRACE("read-only folder and file");
    Warnings warnings;
    ReadOnlyFolder folder;
    const QString path = folder.path(QStringLiteral("journal.db"));
    journalWithWal(source, n, path);
    ASSERT_TRUE(folder.seal());
    Journal j;
    QString why;
    ASSERT_TRUE(j.open(path, Journal::Mode::ReadOnly, {}, &why)) << why.toStdString();
    EXPECT_EQ(j.query({}).size(), static_cast<size_t>(n));
    EXPECT_TRUE(j.readFromCopy());
    EXPECT_FALSE(j.readNote().isEmpty());
    j.close();
    EXPECT_TRUE(warnings.all().isEmpty()) << warnings.all().join('\n').toStdString();
  }
  for (const QString& f : {source, source + QStringLiteral("-wal"), source + QStringLiteral("-shm")}) QFile::remove(f);
  {
    SCOPED_TRACE("full disk");
    Warnings warnings;
    test::FullDisk disk;
    const QString path = disk.path(QStringLiteral("journal.db"));
    journalWithWal(source, n, path);
    disk.fill();
    Journal j;
    QString why;
    ASSERT_TRUE(j.open(path, Journal::Mode::ReadOnly, {}, &why)) << why.toStdString();
    // Where no copy fits either (a file-size limit stands for the full
    // disk), the file is read as it stands and the note says what may lack.
    const size_t got = j.query({}).size();
    EXPECT_TRUE(got == static_cast<size_t>(n) || j.readNote().contains(QStringLiteral("newest")))
        << got << " " << j.readNote().toStdString();
    j.close();
    disk.release();
    EXPECT_TRUE(warnings.all().isEmpty()) << warnings.all().join('\n').toStdString();
  }
  {
    SCOPED_TRACE("held by another program");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.db"));
    {
      Journal w;
      ASSERT_TRUE(w.open(path));
      for (int i = 0; i < n; ++i) {
        JournalEntry e = entry(2, static_cast<uint32_t>(i));
        ASSERT_TRUE(w.add(e));
      }
    }
    Warnings warnings;
    {
      QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
      other.setDatabaseName(path);
      ASSERT_TRUE(other.open());
      QSqlQuery q(other);
      // A program that keeps the file to itself: no reader gets in.
      ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
      ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE"))) << q.lastError().text().toStdString();
      ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM trimmed")));
      JournalLimits quick;
      quick.busyTimeoutMs = 50;
      Journal j;
      QString why;
      ASSERT_TRUE(j.open(path, Journal::Mode::ReadOnly, quick, &why)) << why.toStdString();
      EXPECT_EQ(j.query({}).size(), static_cast<size_t>(n));
      j.close();
      q.exec(QStringLiteral("COMMIT"));
      q.finish();
      other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    EXPECT_TRUE(warnings.all().isEmpty()) << warnings.all().join('\n').toStdString();
  }
}

// What keeps a journal from being read is said as it is: never "not a
// journal file" for a file that is one, and the other way round.
TEST(JournalReading, SaysTheRealReason) {
  QTemporaryDir dir;
  Warnings warnings;
  {
    // A folder where the file should be.
    const QString path = dir.filePath(QStringLiteral("folder.db"));
    ASSERT_TRUE(QDir().mkpath(path));
    Journal j;
    QString why;
    EXPECT_FALSE(j.open(path, Journal::Mode::ReadOnly, {}, &why));
    EXPECT_TRUE(why.contains(path)) << why.toStdString();
    EXPECT_FALSE(why.contains(QStringLiteral("not a journal"))) << why.toStdString();
  }
  {
    const QString path = dir.filePath(QStringLiteral("text.db"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    Journal j;
    QString why;
    EXPECT_FALSE(j.open(path, Journal::Mode::ReadOnly, {}, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("not a journal file"))) << why.toStdString();
    EXPECT_FALSE(why.contains(QStringLiteral("readonly"))) << why.toStdString();
  }
  EXPECT_TRUE(warnings.all().isEmpty()) << warnings.all().join('\n').toStdString();
}

// A journal made before entries kept their line opens for reading as it
// is, and for writing gains the column; its entries keep no line and
// count in where a drive's line is asked for with them.
TEST(JournalSchema, OlderJournalOpensAndIsBroughtUpToDate) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("journal.db"));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // The first schema, as its journals were made.
    for (const char* sql :
         {"PRAGMA journal_mode=WAL",
          "CREATE TABLE changes (id INTEGER PRIMARY KEY AUTOINCREMENT, time_ms INTEGER NOT NULL, station INTEGER NOT "
          "NULL, drive_name TEXT NOT NULL, drive_type TEXT NOT NULL, register INTEGER NOT NULL, function INTEGER NOT "
          "NULL, code TEXT NOT NULL, name TEXT NOT NULL, unit TEXT NOT NULL, before_raw INTEGER, before_text TEXT NOT "
          "NULL, after_raw INTEGER NOT NULL, after_text TEXT NOT NULL, source TEXT NOT NULL, origin TEXT NOT NULL, "
          "outcome TEXT NOT NULL, detail TEXT NOT NULL)",
          "CREATE INDEX changes_time ON changes(time_ms)",
          "CREATE TABLE trimmed (removed INTEGER NOT NULL, last_ms INTEGER NOT NULL)",
          "INSERT INTO changes (time_ms,station,drive_name,drive_type,register,function,code,name,unit,before_raw,"
          "before_text,after_raw,after_text,source,origin,outcome,detail) VALUES (1772355600000,1,'1号变频器',"
          "'V7111',61448,6,'P0.08','预置频率','Hz',5000,'50.00',1250,'12.50','window','单参数修改','confirmed','')",
          "PRAGMA user_version=1"})
      ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql << ": " << q.lastError().text().toStdString();
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("old"));

  {
    Journal reader;
    QString why;
    ASSERT_TRUE(reader.open(path, Journal::Mode::ReadOnly, {}, &why)) << why.toStdString();
    const std::vector<JournalEntry> old = reader.query({});
    ASSERT_EQ(old.size(), 1u);
    EXPECT_TRUE(old[0].port.isEmpty());
    EXPECT_EQ(old[0].afterText, QStringLiteral("12.50"));
    // Its "by", kept as the text of its day, follows today's language.
    EXPECT_EQ(JournalCells(old[0], true).value(11), QStringLiteral("single parameter editor"));
    JournalFilter sim;
    sim.port = QStringLiteral("SIM");
    EXPECT_EQ(reader.count(sim), 0);
    sim.unknownPortToo = true;
    EXPECT_EQ(reader.count(sim), 1);
  }
  Journal writer;
  QString why;
  ASSERT_TRUE(writer.open(path, Journal::Mode::ReadWrite, {}, &why)) << why.toStdString();
  JournalEntry e = entry(5, 777, QStringLiteral("tcp://127.0.0.1:1502"));
  ASSERT_TRUE(writer.add(e, &why)) << why.toStdString();
  JournalFilter tcp;
  tcp.port = QStringLiteral("tcp://127.0.0.1:1502");
  const std::vector<JournalEntry> got = writer.query(tcp);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].station, 5);
  const std::vector<JournalDrive> drives = writer.drives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_TRUE(drives[0].port.isEmpty());
  EXPECT_EQ(drives[1].port, QStringLiteral("tcp://127.0.0.1:1502"));
}

// A write recorded as it left is completed with its outcome; one left as
// sent says so; one that never left goes.
TEST(JournalSent, RecordedAsItLeavesAndCompletedWithItsOutcome) {
  QTemporaryDir dir;
  Journal j;
  ASSERT_TRUE(j.open(dir.filePath(QStringLiteral("journal.db"))));
  JournalEntry sent = entry(1, 1250);
  sent.outcome = JournalOutcome::Sent;
  ASSERT_TRUE(j.add(sent));
  JournalEntry done = sent;
  done.outcome = JournalOutcome::Confirmed;
  ASSERT_TRUE(j.update(done));
  JournalEntry killed = entry(1, 1300);
  killed.outcome = JournalOutcome::Sent;
  ASSERT_TRUE(j.add(killed));
  JournalEntry never = entry(1, 1400);
  never.outcome = JournalOutcome::Sent;
  ASSERT_TRUE(j.add(never));
  ASSERT_TRUE(j.remove(never.id));
  JournalEntry gone = never;
  EXPECT_FALSE(j.update(gone));

  JournalFilter oldest;
  oldest.newestFirst = false;
  const std::vector<JournalEntry> back = j.query(oldest);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].outcome, JournalOutcome::Confirmed);
  EXPECT_EQ(back[1].outcome, JournalOutcome::Sent);
  EXPECT_EQ(JournalCells(back[1], false).value(12), QStringLiteral("已发送，无结果"));
  EXPECT_EQ(JournalCells(back[1], true).value(12), QStringLiteral("sent, outcome unknown"));
  EXPECT_EQ(j.count(), 2);
}

// The program's writer: while another program holds the file, entries are
// kept (and the write they belong to may go); when it is free they are
// written, in order and with their outcomes, and the owner is told both.
TEST(JournalWriterHeld, KeepsWhatTheHeldFileCannotTakeAndWritesItWhenFree) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("journal.db"));
  JournalWriter w;
  JournalLimits quick;
  quick.busyTimeoutMs = 50;
  ASSERT_TRUE(w.open(path, quick));
  std::vector<int> held;
  QStringList failures;
  w.onHeld = [&](int waiting, const QString&) { held.push_back(waiting); };
  w.onFailure = [&](const QString& why) { failures << why; };
  JournalEntry first = entry(1, 1);
  w.add(first);
  w.flush();

  {
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    other.setDatabaseName(path);
    ASSERT_TRUE(other.open());
    QSqlQuery q(other);
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE"))) << q.lastError().text().toStdString();
    w.add(entry(1, 2));
    JournalEntry leaving = entry(1, 3);
    leaving.outcome = JournalOutcome::Sent;
    const uint64_t token = w.begin(leaving);
    w.flush();
    // Kept, so the write need not wait for the other program.
    EXPECT_TRUE(w.settled(token));
    EXPECT_EQ(w.waiting(), 2);
    JournalEntry answered = leaving;
    answered.outcome = JournalOutcome::Confirmed;
    w.complete(token, answered);
    w.flush();
    EXPECT_EQ(w.waiting(), 2);  // the outcome joins its entry
    ASSERT_TRUE(waitFor([&] { return !held.empty() && held.back() == 2; }));
    q.exec(QStringLiteral("COMMIT"));
    q.finish();
    other.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("holder"));
  ASSERT_TRUE(waitFor([&] { return w.waiting() == 0 && !held.empty() && held.back() == 0; }));
  w.flush();
  EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
  const std::vector<JournalEntry> back = entriesOldestFirst(path);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].after, 2u);
  EXPECT_EQ(back[2].after, 3u);
  EXPECT_EQ(back[2].outcome, JournalOutcome::Confirmed);
}

// The window's start opens the journal without waiting for it: entries
// handed over before the file is open are written after it, in order; a
// file that cannot be opened is told once, and the writes handed over are
// not held for it.
TEST(JournalWriterInBackground, EntriesHandedOverBeforeTheOpenAreWrittenAfterIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("journal.db"));
  JournalWriter w;
  QStringList failures;
  w.onFailure = [&](const QString& why) { failures << why; };
  w.openInBackground(path, {});
  EXPECT_TRUE(w.isOpen());  // opening: entries are taken
  w.add(entry(1, 1));
  JournalEntry leaving = entry(1, 2);
  leaving.outcome = JournalOutcome::Sent;
  const uint64_t token = w.begin(leaving);
  JournalEntry answered = leaving;
  answered.outcome = JournalOutcome::Confirmed;
  w.complete(token, answered);
  w.flush();
  EXPECT_TRUE(w.isOpen());
  EXPECT_TRUE(w.settled(token));
  QCoreApplication::processEvents();
  EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
  const std::vector<JournalEntry> back = entriesOldestFirst(path);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].after, 1u);
  EXPECT_EQ(back[1].after, 2u);
  EXPECT_EQ(back[1].outcome, JournalOutcome::Confirmed);
}

TEST(JournalWriterInBackground, AFileThatCannotBeOpenedIsToldOnceAndHoldsNoWrite) {
  QTemporaryDir dir;
  // A journal's place taken by a file that is no journal: never written over.
  const QString path = dir.filePath(QStringLiteral("journal.db"));
  QFile other(path);
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("not a database, and kept as it is");
  other.close();
  JournalWriter w;
  QStringList failures;
  w.onFailure = [&](const QString& why) { failures << why; };
  w.openInBackground(path, {});
  JournalEntry leaving = entry(1, 2);
  leaving.outcome = JournalOutcome::Sent;
  const uint64_t token = w.begin(leaving);
  w.add(entry(1, 3));
  w.flush();
  EXPECT_FALSE(w.isOpen());
  EXPECT_TRUE(w.settled(token));
  ASSERT_TRUE(waitFor([&] { return !failures.isEmpty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(failures.size(), 1) << failures.join('\n').toStdString();
  EXPECT_TRUE(failures.front().contains(path)) << failures.front().toStdString();
  ASSERT_TRUE(other.open(QIODevice::ReadOnly));
  EXPECT_EQ(other.readAll(), QByteArray("not a database, and kept as it is"));
}

// A window's start holds the writer's thread until its first paint: what is
// handed over meanwhile waits, the file untouched, and is written in order
// once the thread starts. Whatever must not wait for that starts it: a
// write's entry (its frame waits until it is settled), a flush, closing.
TEST(JournalWriterStart, AHeldThreadWritesWhatWasHandedOverOnceStarted) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("journal.db"));
  JournalWriter w;
  w.holdThread();
  w.openInBackground(path, {});
  w.add(entry(1, 1));
  w.add(entry(1, 2));
  EXPECT_TRUE(w.isOpen());
  EXPECT_FALSE(w.threadStarted());
  EXPECT_FALSE(QFile::exists(path));
  w.startThread();
  w.flush();
  const std::vector<JournalEntry> back = entriesOldestFirst(path);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].after, 1u);
  EXPECT_EQ(back[1].after, 2u);
}

TEST(JournalWriterStart, WhatMustNotWaitStartsAHeldThread) {
  const struct {
    const char* what;
    std::function<void(JournalWriter&)> act;
  } cases[] = {
      {"a write's entry",
       [](JournalWriter& w) {
         JournalEntry leaving = entry(1, 1);
         leaving.outcome = JournalOutcome::Sent;
         const uint64_t token = w.begin(leaving);
         EXPECT_TRUE(w.threadStarted());
         EXPECT_TRUE(waitFor([&] { return w.settled(token); }));
       }},
      {"a flush",
       [](JournalWriter& w) {
         w.add(entry(1, 1));
         w.flush();
       }},
      {"closing", [](JournalWriter& w) { w.add(entry(1, 1)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.db"));
    {
      JournalWriter w;
      w.holdThread();
      w.openInBackground(path, {});
      c.act(w);
    }
    const std::vector<JournalEntry> back = entriesOldestFirst(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].after, 1u);
  }
}

// Who made a write is kept as a key and shown in the language of the day;
// older entries kept a text in the language of theirs.
TEST(JournalOrigin, ShownInTheLanguageOfTheDay) {
  const struct {
    const char* stored;
    const char* zh;
    const char* en;
  } cases[] = {
      {"single-editor", "单参数修改", "single parameter editor"},
      {"panel", "设备面板", "device panel"},
      {"单参数修改", "单参数修改", "single parameter editor"},   // an older entry, made in Chinese
      {"batch modification", "批量修改", "batch modification"},  // an older entry, made in English
      {"parameter browser", "参数列表", "parameter browser"},
      {"restore", "restore", "restore"},  // a command's name
      {"某窗口", "某窗口", "某窗口"},     // a window's title
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OriginText(QString::fromUtf8(c.stored), false), QString::fromUtf8(c.zh)) << c.stored;
    EXPECT_EQ(OriginText(QString::fromUtf8(c.stored), true), QString::fromUtf8(c.en)) << c.stored;
  }
}
