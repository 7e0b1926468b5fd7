// The events waiting for the broker: bounded, acknowledged one by one, kept
// in their file across runs, a damaged file or event set aside without the
// rest; and the matching of the client library's reports to the events in
// flight.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <tuple>
#include <vector>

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
  void write(const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QByteArray read(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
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

  const uint64_t c = q.events()[1].seq;
  EXPECT_FALSE(q.acknowledged(1)) << "a was dropped";
  EXPECT_TRUE(q.acknowledged(c));
  EXPECT_FALSE(q.acknowledged(c));
  EXPECT_EQ(payloads(q), (QStringList{"b", "d"}));
}

TEST_F(Queue, TheNextRunTakesWhatWasLeftInOrderAndNumbersOn) {
  {
    EventQueue q(file, 10);
    q.push(QStringLiteral("p/1/1/fault"), R"({"code":14,"textZh":"过热"})");
    q.push(QStringLiteral("p/2/1/state"), "x");
    q.flush();
  }
  EventQueue next(file, 10);
  ASSERT_TRUE(next.load());
  ASSERT_EQ(next.size(), 2);
  EXPECT_EQ(next.events()[0].topic, QStringLiteral("p/1/1/fault"));
  EXPECT_EQ(next.events()[0].payload, QByteArray(R"({"code":14,"textZh":"过热"})"));
  next.push(QStringLiteral("p/1/1/state"), "y");
  EXPECT_GT(next.events()[2].seq, next.events()[1].seq);
  // A smaller bound than the file holds keeps the newest.
  next.flush();
  EventQueue small(file, 1);
  ASSERT_TRUE(small.load());
  EXPECT_EQ(payloads(small), QStringList{"y"});
}

// Whatever number a file gives its events, they come back in the file's
// order, the next event is numbered on from them (never negative, never
// wrapped), and the run after takes the queue again whole.
TEST_F(Queue, AnyNumberInTheFileKeepsTheQueueAndTheNextNumberSound) {
  const struct {
    const char* name;
    const char* seqs[2];
  } cases[] = {
      {"largest 64-bit", {"1", "9223372036854775807"}},
      {"beyond 64 bits", {"18446744073709551616", "1e300"}},
      {"negative", {"-5", "-9223372036854775808"}},
      {"zero", {"0", "0"}},
      {"fraction", {"1.5", "0.25"}},
      {"not a number", {R"("7")", "null"}},
      {"out of order", {"20", "3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(QStringLiteral(R"({"events":[{"seq":%1,"topic":"p/1/1/fault","payload":"a"},)"
                         R"({"seq":%2,"topic":"p/1/1/state","payload":"b"}]})")
              .arg(QLatin1String(c.seqs[0]), QLatin1String(c.seqs[1]))
              .toUtf8());
    {
      EventQueue q(file, 10);
      QString error;
      ASSERT_TRUE(q.load(&error)) << error.toStdString();
      EXPECT_EQ(payloads(q), (QStringList{"a", "b"}));
      q.push(QStringLiteral("p/1/1/fault"), "c");
      ASSERT_EQ(q.size(), 3);
      EXPECT_EQ(q.events()[0].seq, 1u);
      EXPECT_EQ(q.events()[2].seq, 3u);
      q.flush();
    }
    EventQueue again(file, 10);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(payloads(again), (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".damaged")));
  }
}

TEST_F(Queue, AFileThatIsNoQueueIsSetAsideAndTheQueueStartsAnew) {
  for (const QByteArray& damaged : {QByteArray("{\"events\":[{\"seq\":1,"), QByteArray("[]"),
                                    QByteArray(R"({"events":{}})"), QByteArray("\xff\xfe\x00")}) {
    SCOPED_TRACE(damaged.toStdString());
    write(damaged);
    EventQueue q(file);
    QString error;
    EXPECT_FALSE(q.load(&error));
    EXPECT_EQ(error, QStringLiteral("cannot read %1: the content is damaged; set aside as %1.damaged, the event queue "
                                    "starts anew")
                         .arg(file));
    EXPECT_EQ(q.size(), 0);
    EXPECT_EQ(read(file + QStringLiteral(".damaged")), damaged);
    EXPECT_FALSE(QFile::exists(file));
  }
}

// One damaged event costs that event only: the others are sent, the file
// as it was is kept beside for a look.
TEST_F(Queue, ADamagedEventIsLeftOutAndTheOthersKept) {
  const QByteArray bytes = R"({"events":[{"seq":1,"topic":"p/1/1/fault","payload":"a"},{"seq":2,"topic":"",)"
                           R"("payload":"x"},7,{"seq":3,"topic":"p/1/1/state","payload":{"n":1}},)"
                           R"({"seq":4,"topic":"p/1/1/state","payload":"b"}]})";
  write(bytes);
  EventQueue q(file);
  QString error;
  EXPECT_FALSE(q.load(&error));
  EXPECT_EQ(error,
            QStringLiteral("3 damaged events in %1 were left out; the file as it was is kept as %1.damaged").arg(file));
  EXPECT_EQ(payloads(q), (QStringList{"a", "b"}));
  EXPECT_EQ(read(file + QStringLiteral(".damaged")), bytes);
}

// What a subscriber already has, apart from its time stamp, is not queued
// again, whether it still waits or was acknowledged in an earlier run.
TEST_F(Queue, ARepeatIsKnownByTheNewestQueuedOrLastAcknowledgedEvent) {
  const QString state = QStringLiteral("p/1/1/state");
  const QByteArray run = R"({"value":1,"running":true,"time":"2026-01-01T00:00:00.000Z"})";
  const QByteArray runLater = R"({"value":1,"time":"2026-01-02T08:00:00.000Z","running":true})";
  const QByteArray stop = R"({"value":0,"running":false,"time":"2026-01-02T09:00:00.000Z"})";
  {
    EventQueue q(file);
    EXPECT_FALSE(q.isRepeat(state, run)) << "nothing known";
    q.push(state, run);
    EXPECT_TRUE(q.isRepeat(state, runLater));
    EXPECT_FALSE(q.isRepeat(state, stop));
    EXPECT_FALSE(q.isRepeat(QStringLiteral("p/1/2/state"), runLater)) << "another drive";
    q.push(state, stop);
    EXPECT_FALSE(q.isRepeat(state, runLater)) << "the newest queued counts, not any";
    ASSERT_TRUE(q.acknowledged(q.events()[0].seq));
    ASSERT_TRUE(q.acknowledged(q.events()[0].seq));
    EXPECT_TRUE(q.isRepeat(state, stop));
    q.flush();
  }
  EventQueue next(file);
  ASSERT_TRUE(next.load());
  EXPECT_EQ(next.size(), 0);
  EXPECT_TRUE(next.isRepeat(state, stop)) << "the last acknowledged is kept across runs";
  EXPECT_FALSE(next.isRepeat(state, run));

  for (const auto& [a, b, same] : std::vector<std::tuple<QByteArray, QByteArray, bool>>{
           {"5", "5", true},
           {"5", "6", false},
           {R"({"time":"x"})", R"({"time":"y"})", true},
           {R"({"code":3,"time":"x"})", R"({"code":3})", true},
           {R"({"code":3,"at":{"time":1}})", R"({"code":3,"at":{"time":2}})", false},
           {"not json", "not json ", false},
       }) {
    EXPECT_EQ(EventQueue::SameApartFromTime(a, b), same) << a.toStdString() << " / " << b.toStdString();
  }
}

TEST_F(Queue, EventsSetAsideLeaveTheQueueAndAreKeptWithTheirReason) {
  {
    EventQueue q(file);
    q.push(QStringLiteral("p/1/+/state"), "a");
    q.push(QStringLiteral("p/1/1/state"), "b");
    EXPECT_TRUE(q.setAside(q.events()[0].seq, QStringLiteral("refused")));
    EXPECT_FALSE(q.setAside(99, QStringLiteral("no such event")));
    EXPECT_EQ(payloads(q), QStringList{"b"});
    q.flush();
  }
  EventQueue next(file);
  ASSERT_TRUE(next.load());
  EXPECT_EQ(payloads(next), QStringList{"b"});
  ASSERT_EQ(next.setAsideEvents().size(), 1u);
  EXPECT_EQ(next.setAsideEvents()[0].topic, QStringLiteral("p/1/+/state"));
  EXPECT_EQ(next.setAsideEvents()[0].reason, QStringLiteral("refused"));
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

// The client library's reports matched to events, step by step:
//   E<seq>:<mid>  event handed over      O<mid>:<qos>  another message sent
//   R<mid>=<seq>  a report acknowledges event seq (0: none)
//   D disconnect  C=<seqs set aside, comma-separated, or 0>  connect (limit 3)
//   G the client is gone
// and the events still in flight at the end.
TEST(EventAcks, ReportsAcknowledgeOnlyTheEventHandedOverUnderTheirNumber) {
  const struct {
    const char* name;
    const char* steps;
    std::vector<uint64_t> inFlight;
  } cases[] = {
      {"its own acknowledgement", "E1:5 R5=1", {}},
      {"a number never handed over", "E1:5 R7=0", {1}},
      {"a value message under the same number", "E1:5 O5:0 R5=0 R5=1", {}},
      {"a status message under the same number", "O5:1 E1:5 R5=0 R5=1", {}},
      {"two events under one number: oldest first", "E1:5 E2:5 R5=1 R5=2", {}},
      {"unwritten values are gone after a disconnect", "E1:5 O5:0 D C=0 R5=1", {}},
      {"events in flight survive a reconnect", "E1:5 E2:6 D C=0 R6=2 D C=0 R5=1", {}},
      {"sent again on every connect: set aside", "E1:5 E2:6 C=0 R6=2 C=0 C=1 R5=0", {}},
      {"handed over in this connection counts from it", "E1:5 C=0 C=0 E2:6 C=1", {2}},
      {"only the oldest in flight is tried", "E1:5 E2:6 C=0 C=0 C=1 C=0 C=0 C=2", {}},
      {"an acknowledgement clears the way for the next", "E1:5 E2:6 C=0 C=0 R5=1 C=0 C=0 C=2", {}},
      {"a client gone takes its events in flight", "E1:5 O6:0 G R5=0 R6=0", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventAcks acks;
    for (const QString& step : QString::fromLatin1(c.steps).split(QLatin1Char(' '))) {
      SCOPED_TRACE(step.toStdString());
      const QStringList n = step.mid(1).split(QRegularExpression(QStringLiteral("[:=]")));
      switch (step[0].toLatin1()) {
        case 'E': acks.eventSent(n[0].toULongLong(), n[1].toInt()); break;
        case 'O': acks.otherSent(n[0].toInt(), n[1].toInt()); break;
        case 'R': EXPECT_EQ(acks.reported(n[0].toInt()).value_or(0), n[1].toULongLong()); break;
        case 'D': acks.disconnected(); break;
        case 'G': acks.clientGone(); break;
        case 'C': {
          std::vector<uint64_t> expected;
          for (const QString& s : n[1].split(QLatin1Char(',')))
            if (s != QLatin1String("0")) expected.push_back(s.toULongLong());
          EXPECT_EQ(acks.connected(3), expected);
          break;
        }
        default: FAIL() << "no such step";
      }
    }
    std::vector<uint64_t> left;
    for (uint64_t seq = 1; seq <= 3; ++seq)
      if (acks.inFlight(seq)) left.push_back(seq);
    EXPECT_EQ(left, c.inFlight);
  }
}

// The whole 16-bit round of numbers passes under values while an event
// waits: none of their reports takes the event, its own does.
TEST(EventAcks, AWholeRoundOfNumbersUnderValuesLeavesTheWaitingEvent) {
  EventAcks acks;
  acks.eventSent(1, 5);
  int mid = 5;
  for (int i = 0; i < 70000; ++i) {
    mid = mid == 65535 ? 1 : mid + 1;
    acks.otherSent(mid, 0);
    ASSERT_FALSE(acks.reported(mid).has_value()) << "value " << i << " under number " << mid;
  }
  EXPECT_TRUE(acks.inFlight(1));
  EXPECT_EQ(acks.reported(5), std::optional<uint64_t>(1));
}
