// kelvara-cli history over a kept history: the records and their order,
// the narrowing options, CSV, and the exit codes (0 records, 1 none, 2 a
// time or step that cannot be read).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <ctime>

#include "cli/CliArgs.h"
#include "cli/HistoryCommand.h"
#include "history/HistoryStore.h"

using namespace kelvara;
using namespace kelvara::cli;

namespace {

// kT0 is built in the process's local zone, so the times the command prints below read as local
// wall-clock times; every sample lies within seconds after it.
const int64_t kT0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0)).toMSecsSinceEpoch();  // local time

// Every series gets the device name "Pump <station>", unit Hz and 2 decimals, so raw 5000 prints
// as 50.00, and even the voltage series shows Hz in the expected records.
HistorySeriesInfo info(int line, int station, uint16_t reg, const char* zh, const char* en) {
  return {{line, station, reg},  QStringLiteral("Pump %1").arg(station),
          QString::fromUtf8(zh), QString::fromLatin1(en),
          QStringLiteral("Hz"),  2};
}

class HistoryCommand : public ::testing::Test {
 protected:
  // One batch holds three series, four rounds of samples 1.5 s apart and one fault event: 12
  // samples and 1 event make the 13 records a full range returns.
  void SetUp() override {
    HistoryStore store;
    // The file's ages count from the store's clock: the hour the values are of.
    store.setClock([] { return kT0 + 3600000; });
    ASSERT_TRUE(store.open(HistoryFilePath(dir.path()), {}, true));
    HistoryBatch b;
    b.series = {info(1, 1, 0x7000, "输出频率", "Output frequency"), info(2, 1, 0x7000, "输出频率", "Output frequency"),
                info(1, 1, 0x7001, "输出电压", "Output voltage")};
    for (int i = 0; i < 4; ++i) {
      const int64_t t = kT0 + i * 1500;
      b.samples.push_back({t, 1, 1, 0x7000, 5000 + i});
      b.samples.push_back({t, 1, 1, 0x7001, 38000});
      b.samples.push_back({t + 10, 2, 1, 0x7000, 2000});
    }
    b.events.push_back(
        {kT0 + 1500, 1, 1, HistoryEventKind::Fault, 14, QStringLiteral("过流"), QStringLiteral("over-current")});
    ASSERT_TRUE(store.write(b));
    ASSERT_TRUE(store.close());
  }
  // A parse failure is reported as exit 2 with its reason kept in errors; otherwise now is fixed
  // at kT0 + 1 h, so "-2h" covers every record and "-30m" starts after the last one.
  int run(const QStringList& args, bool english = true) {
    text.clear();
    errors.clear();
    CliRequest r;
    QString why;
    if (!ParseCliArgs(QStringList{QStringLiteral("history")} + args, r, &why)) {
      errors = why;
      return 2;
    }
    QTextStream out(&text), err(&errors);
    return RunHistoryCommand(r, dir.path(), english, kT0 + 3600000, out, err);
  }
  // Empty pieces are skipped, so the trailing newline does not count as a record.
  QStringList lines() const { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

  QTemporaryDir dir;
  QString text, errors;
};

TEST_F(HistoryCommand, RecordsOldestFirstWithEvents) {
  // 10:00 to 10:00:02 takes the first two rounds: 6 samples and the event, 7 records, ordered by
  // time.
  ASSERT_EQ(run({"--from", "2026-03-01 10:00", "--to", "2026-03-01 10:00:02"}), 0) << errors.toStdString();
  const QStringList l = lines();
  ASSERT_EQ(l.size(), 7);
  // Raw 5000 in hundredths prints 50.00; the second round's 5001 prints 50.01 at l[3].
  EXPECT_EQ(l[0], QStringLiteral("2026-03-01 10:00:00.000\t1\t1\tPump 1\tOutput frequency\tHz\t50.00"));
  EXPECT_EQ(l[1], QStringLiteral("2026-03-01 10:00:00.000\t1\t1\tPump 1\tOutput voltage\tHz\t380.00"));
  EXPECT_EQ(l[2], QStringLiteral("2026-03-01 10:00:00.010\t2\t1\tPump 1\tOutput frequency\tHz\t20.00"));
  EXPECT_EQ(l[3], QStringLiteral("2026-03-01 10:00:01.500\t1\t1\tPump 1\tOutput frequency\tHz\t50.01"));
  EXPECT_EQ(l[5], QStringLiteral("2026-03-01 10:00:01.500\t1\t1\tPump 1\tfault\t\tover-current"));
}

TEST_F(HistoryCommand, NarrowedAndStepped) {
  struct Case {
    QStringList args;
    int exit;
    int records;
  };
  const Case cases[] = {
      {{"--from", "-2h", "--to", "now"}, 0, 13},
      {{"--from", "-2h", "--to", "now", "--line", "2"}, 0, 4},
      {{"--from", "-2h", "--to", "now", "--line", "1", "--station", "1", "--value", "output VOLTAGE"}, 0, 5},
      {{"--from", "-2h", "--to", "now", "--value", "输出电压"}, 0, 5},
      {{"--from", "-2h", "--to", "now", "--value", "0x7001", "--line", "1"}, 0, 5},
      {{"--from", "-2h", "--to", "now", "--station", "2"}, 1, 0},
      {{"--from", "-30m", "--to", "now"}, 1, 0},
      {{"--from", "2026-03-01T09:00:00Z", "--to", "2026-03-01T09:00:01Z", "--line", "3"}, 1, 0},
      {{"--from", "-2h", "--to", "now", "--step", "1m", "--line", "2"}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(run(c.args), c.exit) << errors.toStdString();
    EXPECT_EQ(lines().size(), c.records) << text.toStdString();
  }
  // One minute holds all four values 5000 to 5003, so the stepped record shows min 50.00, mean
  // 5001.5 as 50.015, max 50.03 and count 4.
  ASSERT_EQ(run({"--from", "-2h", "--to", "now", "--step", "1m", "--line", "1", "--value", "0x7000"}), 0);
  EXPECT_TRUE(lines().value(0).endsWith(QStringLiteral("\tHz\t50.00\t50.015\t50.03\t4"))) << text.toStdString();
}

TEST_F(HistoryCommand, CsvInTheChosenLanguage) {
  // Chinese output with --csv: a header, the 4 frequency rows and the fault row make 6 lines.
  ASSERT_EQ(run({"--from", "-2h", "--to", "now", "--line", "1", "--csv", "--value", "0x7000"}, false), 0);
  const QStringList l = lines();
  ASSERT_EQ(l.size(), 6);
  EXPECT_EQ(l[0], QStringLiteral("时间,线路,站号,设备,数值,单位,最小,平均,最大,个数,事件"));
  // Unstepped, a CSV row still fills min, mean and max with the one value and a count of 1, and
  // leaves the event column empty.
  EXPECT_EQ(l[1], QStringLiteral("2026-03-01 10:00:00.000,1,1,Pump 1,输出频率,Hz,50.00,50.00,50.00,1,"));
  // The event row follows the sample at 1.5 s; its kind is in Chinese and the numeric columns stay
  // empty.
  EXPECT_EQ(l[3], QStringLiteral("2026-03-01 10:00:01.500,1,1,Pump 1,故障,,,,,,过流"));
}

TEST_F(HistoryCommand, UsageErrors) {
  // An unreadable time, month 13, from after to, a zero or non-numeric step, a missing --to and an
  // unknown option each must end in exit 2.
  const QStringList cases[] = {
      {"--from", "yesterday", "--to", "now"},
      {"--from", "-2h", "--to", "2026-13-01"},
      {"--from", "now", "--to", "-1h"},
      {"--from", "-2h", "--to", "now", "--step", "0"},
      {"--from", "-2h", "--to", "now", "--step", "fast"},
      {"--from", "-2h"},
      {"--from", "-2h", "--to", "now", "--add"},
  };
  for (const QStringList& args : cases) EXPECT_EQ(run(args), 2) << args.join(QLatin1Char(' ')).toStdString();
  // Nothing kept at all: the range holds nothing.
  QTemporaryDir empty;
  CliRequest r;
  ASSERT_TRUE(ParseCliArgs({"history", "--from", "-1h", "--to", "now"}, r));
  QString o, e;
  QTextStream out(&o), err(&e);
  // Here now is kT0, and the directory has no history file at all: exit 1 with a message, not a
  // usage error.
  EXPECT_EQ(RunHistoryCommand(r, empty.path(), true, kT0, out, err), 1);
  EXPECT_TRUE(e.contains(QStringLiteral("no history"))) << e.toStdString();
}

// ParseHistoryTime takes text, the current time, whether the time ends a range, and an output in
// epoch milliseconds.
TEST(HistoryTimes, AsTyped) {
  const int64_t now = kT0;
  struct Case {
    const char* text;
    bool end;
    int64_t ms;
  };
  const Case cases[] = {
      {"now", false, now},
      {"-10s", false, now - 10000},
      {"-30m", false, now - 1800000},
      {"-24h", false, now - 86400000},
      {"-7d", false, now - 7 * 86400000LL},
      {"2026-03-01 10:00", false, kT0},
      {"2026-03-01 10:00:05", false, kT0 + 5000},
      {"2026-03-01T10:00:05", false, kT0 + 5000},
      {"2026-03-01", true, QDateTime(QDate(2026, 3, 2), QTime(0, 0)).toMSecsSinceEpoch() - 1},
      {"2026-03-01T10:00:00Z", false, QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()).toMSecsSinceEpoch()},
      {"2026-03-01T10:00:00+08:00", false,
       QDateTime(QDate(2026, 3, 1), QTime(2, 0), QTimeZone::utc()).toMSecsSinceEpoch()},
  };
  for (const Case& c : cases) {
    int64_t ms = 0;
    EXPECT_TRUE(ParseHistoryTime(QString::fromLatin1(c.text), now, c.end, ms)) << c.text;
    EXPECT_EQ(ms, c.ms) << c.text;
  }
  int64_t ms = 0;
  // An empty text, a year unit, a forward offset, a time without a date and a date that does not
  // exist are all refused.
  for (const char* bad : {"", "-5y", "+1h", "10:00", "2026-02-30 10:00"})
    EXPECT_FALSE(ParseHistoryTime(QString::fromLatin1(bad), now, false, ms)) << bad;
}

// Records' local times where the zone changes its offset: the command asks
// the zone once an hour of records, and must still print each time as the
// zone has it, on both sides of a change, also where the change falls
// inside an hour (Lord Howe Island moves by half an hour at 15:30 UTC).
TEST(HistoryCommandTimes, LocalTimesFollowTheZonesChanges) {
  // The zone is set through TZ for the whole process, so its earlier value is saved and restored
  // after the cases.
  const QByteArray zoneBefore = qgetenv("TZ");
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  const auto utc = [](int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toMSecsSinceEpoch();
  };
  struct Case {
    const char* zone;
    std::vector<int64_t> changes;
  };
  // Lord Howe's October change at 15:30 UTC falls inside a UTC hour, unlike the other three.
  const Case cases[] = {
      {"Europe/Berlin", {utc(2026, 3, 29, 1, 0), utc(2026, 10, 25, 1, 0)}},
      {"Australia/Lord_Howe", {utc(2026, 4, 4, 15, 0), utc(2026, 10, 3, 15, 30)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    qputenv("TZ", c.zone);
    // tzset makes the C library take the new TZ before anything is written or printed.
    tzset();
    std::vector<int64_t> times;
    for (const int64_t change : c.changes)
      for (const int64_t d : {-3600000 - 1, -1800001, -1, 0, 1, 1799999, 3599999, 3600000}) times.push_back(change + d);
    const int64_t last = times.back();
    QTemporaryDir dir;
    {
      HistoryStore store;
      // The store's clock and the command's now both sit 2 h past the last sample, as SetUp does
      // with kT0 + 1 h.
      store.setClock([last] { return last + 7200000; });
      ASSERT_TRUE(store.open(HistoryFilePath(dir.path()), {}, true));
      HistoryBatch b;
      b.series = {info(1, 1, 0x7000, "输出频率", "Output frequency")};
      for (const int64_t t : times) b.samples.push_back({t, 1, 1, 0x7000, 5000});
      ASSERT_TRUE(store.write(b));
      ASSERT_TRUE(store.close());
    }
    CliRequest r;
    QString why;
    // A UTC range spanning nearly the whole year returns every sample.
    ASSERT_TRUE(
        ParseCliArgs({QStringLiteral("history"), QStringLiteral("--from"), QStringLiteral("2026-01-01T00:00:00Z"),
                      QStringLiteral("--to"), QStringLiteral("2026-12-31T00:00:00Z")},
                     r, &why))
        << why.toStdString();
    QString text, errors;
    QTextStream out(&text), err(&errors);
    EXPECT_EQ(RunHistoryCommand(r, dir.path(), true, last + 7200000, out, err), 0) << errors.toStdString();
    out.flush();
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One record per sample, in time order, so record i pairs with times[i]; its first tab field
    // must match Qt's own local formatting of that time.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(times.size()));
    for (size_t i = 0; i < times.size(); ++i)
      EXPECT_EQ(lines[static_cast<qsizetype>(i)].section(QLatin1Char('\t'), 0, 0),
                QDateTime::fromMSecsSinceEpoch(times[i]).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
          << times[i];
    // The zone really changed there: the check above saw both offsets.
    for (const int64_t change : c.changes)
      EXPECT_NE(QDateTime::fromMSecsSinceEpoch(change - 1).offsetFromUtc(),
                QDateTime::fromMSecsSinceEpoch(change).offsetFromUtc());
  }
  // An empty but set TZ is put back as set, since hadZone is read separately from the value.
  if (hadZone)
    qputenv("TZ", zoneBefore);
  else
    qunsetenv("TZ");
  tzset();
}

}  // namespace
