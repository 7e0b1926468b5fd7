// The answers a run leaves owed on a serial line, for the next run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli/OwedAnswers.h"

using kelvara::cli::OwedAnswers;

namespace {

// TMPDIR points at a temporary directory for each test, so the record files PathFor chooses are
// made there and removed with it.
class OwedAnswersTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  // The old value is read when the fixture is built, before SetUp changes it; TearDown treats an
  // empty value as unset.
  QByteArray oldTmp = qgetenv("TMPDIR");
  void SetUp() override { qputenv("TMPDIR", tmp.path().toLocal8Bit()); }
  void TearDown() override {
    if (oldTmp.isEmpty())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", oldTmp);
  }
  void writeFile(const QString& port, const QByteArray& text) {
    QFile f(OwedAnswers::PathFor(port));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
};

}  // namespace

TEST_F(OwedAnswersTest, ALinkAndTheDeviceItNamesShareOneRecord) {
  const QString device = tmp.filePath(QStringLiteral("ttyS9"));
  // The device file is created so the link has a real target.
  QFile(device).open(QIODevice::WriteOnly);
  const QString link = tmp.filePath(QStringLiteral("ttyA"));
  ASSERT_TRUE(QFile::link(device, link));
  // A link and its target share one record path, while a different device name gets another.
  EXPECT_EQ(OwedAnswers::PathFor(link), OwedAnswers::PathFor(device));
  EXPECT_NE(OwedAnswers::PathFor(device), OwedAnswers::PathFor(tmp.filePath(QStringLiteral("ttyS10"))));
  EXPECT_TRUE(OwedAnswers::PathFor(device).startsWith(tmp.path()));
}

TEST_F(OwedAnswersTest, WhatIsOwedIsKeptUntilCleared) {
  const QString port = QStringLiteral("/dev/ttyUSB7");
  OwedAnswers first(port);
  // Zero means nothing owed; clearing with nothing owed writes no file.
  EXPECT_EQ(first.owedUntilMs(), 0);
  first.clear();
  EXPECT_FALSE(QFile::exists(OwedAnswers::PathFor(port))) << "nothing owed, nothing written";
  first.owe(1765000000123);
  first.owe(99);  // a shorter number leaves nothing of the longer one
  // A fresh object for the same port reads what the first wrote, so what is owed lives in the
  // file, not the object.
  EXPECT_EQ(OwedAnswers(port).owedUntilMs(), 99);
  first.owe(1765000000123);
  EXPECT_EQ(OwedAnswers(port).owedUntilMs(), 1765000000123);
  first.clear();
  EXPECT_EQ(OwedAnswers(port).owedUntilMs(), 0);
}

TEST_F(OwedAnswersTest, AFileThatSaysNothingSensibleOwesNothing) {
  const QString port = QStringLiteral("/dev/ttyUSB8");
  // An empty file, a word, a negative number and 4096 nines, too many digits for a 64-bit
  // millisecond count, each read as nothing owed.
  for (const QByteArray& text : {QByteArray(), QByteArray("soon"), QByteArray("-5"), QByteArray(4096, '9')}) {
    writeFile(port, text);
    EXPECT_EQ(OwedAnswers(port).owedUntilMs(), 0) << text.left(20).constData();
  }
}
