// The events waiting for the broker: bounded, acknowledged one by one, kept
// in their file across runs, and a damaged file set aside.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "telemetry/EventQueue.h"

using namespace kelvara;

namespace {

QStringList payloads(const EventQueue& q) {
  QStringList out;
  for (const auto& e : q.events()) out << QString::fromUtf8(e.payload);
  return out;
}

class Queue : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString file = dir.filePath(QStringLiteral("Data/telemetry/events.json"));
};

}  // namespace

TEST_F(Queue, KeepsTheNewestUpToItsBoundAndLeavesByAcknowledgement) {
  EventQueue q(file, 3);
  EXPECT_FALSE(q.push(QStringLiteral("p/1/1/fault"), "a"));
  EXPECT_FALSE(q.push(QStringLiteral("p/1/1/fault"), "b"));
  EXPECT_FALSE(q.push(QStringLiteral("p/1/1/fault"), "c"));
  EXPECT_TRUE(q.push(QStringLiteral("p/1/1/fault"), "d"));
  EXPECT_EQ(payloads(q), (QStringList{"b", "c", "d"}));

  q.events()[1].mid = 7;
  EXPECT_FALSE(q.acknowledged(0)) << "0 is no message number";
  EXPECT_FALSE(q.acknowledged(8));
  EXPECT_TRUE(q.acknowledged(7));
  EXPECT_FALSE(q.acknowledged(7));
  EXPECT_EQ(payloads(q), (QStringList{"b", "d"}));
}

TEST_F(Queue, TheNextRunTakesWhatWasLeftInOrderAndNumbersOn) {
  {
    EventQueue q(file, 10);
    q.push(QStringLiteral("p/1/1/fault"), R"({"code":14,"textZh":"过热"})");
    q.push(QStringLiteral("p/2/1/state"), "x");
    q.events()[0].mid = 3;  // handed over, never acknowledged: it goes again next time
    q.flush();
  }
  EventQueue next(file, 10);
  ASSERT_TRUE(next.load());
  ASSERT_EQ(next.size(), 2);
  EXPECT_EQ(next.events()[0].topic, QStringLiteral("p/1/1/fault"));
  EXPECT_EQ(next.events()[0].payload, QByteArray(R"({"code":14,"textZh":"过热"})"));
  EXPECT_EQ(next.events()[0].mid, 0);
  next.push(QStringLiteral("p/1/1/state"), "y");
  EXPECT_GT(next.events()[2].seq, next.events()[1].seq);
  // A smaller bound than the file holds keeps the newest.
  next.flush();
  EventQueue small(file, 1);
  ASSERT_TRUE(small.load());
  EXPECT_EQ(payloads(small), QStringList{"y"});
}

TEST_F(Queue, ADamagedFileIsSetAsideAndTheQueueStartsAnew) {
  for (const QByteArray& damaged : {QByteArray("{\"events\":[{\"seq\":1,"), QByteArray("[]"),
                                    QByteArray(R"({"events":[{"seq":1,"topic":"","payload":"x"}]})")}) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(damaged);
    f.close();
    EventQueue q(file);
    QString error;
    EXPECT_FALSE(q.load(&error)) << damaged.toStdString();
    EXPECT_EQ(error, QStringLiteral("cannot read %1: the content is damaged; set aside as %1.damaged, the event queue "
                                    "starts anew")
                         .arg(file));
    EXPECT_EQ(q.size(), 0);
    QFile aside(file + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
    EXPECT_FALSE(QFile::exists(file));
  }
}

// A file that cannot be written is said once, not at every event, and the
// events stay in memory.
TEST_F(Queue, AFileThatCannotBeWrittenIsSaidOnce) {
  QFile blocker(dir.filePath(QStringLiteral("Data")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  blocker.close();
  EventQueue q(file);
  q.push(QStringLiteral("p/1/1/fault"), "a");
  q.flush();
  const QString first = q.takeSaveProblem();
  EXPECT_TRUE(first.startsWith(QStringLiteral("cannot write ") + file)) << first.toStdString();
  q.push(QStringLiteral("p/1/1/fault"), "b");
  q.flush();
  EXPECT_TRUE(q.takeSaveProblem().isEmpty());
  EXPECT_EQ(q.size(), 2);
}
