// The session's journal: every write a window queues that reaches a drive
// is recorded once, when its end is known, with the drive, the parameter,
// the value before (as read) and after, the window and how the drive
// answered; reads are not; a journal that cannot be written is said once
// and stops no write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/AppSession.h"
#include "device/DeviceClass.h"
#include "journal/Journal.h"
#include "link/MemorySerialPort.h"
#include "support/frames.h"

using namespace kelvara;
using kelvara::test::withCrc;

namespace {

// The demo installation on an in-memory line whose drive answers as the
// test says; the scheduler is stepped by hand and the polling taken away.
class JournalSession : public ::testing::Test {
 protected:
  void start(const QByteArray& journalBytes = {}) {
    QDir(dir.path()).mkpath(QStringLiteral("Lst"));
    for (const char* f : {"SysSet.dll", "dJSON.dll"})
      ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_LST_SOURCE "/") + QLatin1String(f),
                              dir.filePath(QStringLiteral("Lst/")) + QLatin1String(f)));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), dir.filePath(QStringLiteral("Lst/InverterD.jpg"))));
    if (!journalBytes.isEmpty()) {
      QDir(dir.path()).mkpath(QStringLiteral("Data/journal"));
      QFile j(dir.filePath(QStringLiteral("Data/journal/journal.db")));
      ASSERT_TRUE(j.open(QIODevice::WriteOnly));
      j.write(journalBytes);
    }
    session = std::make_unique<AppSession>(dir.path() + QLatin1Char('/'));
    session->startLogic();
    session->comm.RemoveCyclic(0, 0, kRemoveAllCyclic);
    session->writeOrigin = [] { return QStringLiteral("single parameter editor"); };
    auto p = std::make_unique<MemorySerialPort>();
    port = p.get();
    session->comm.setPort(std::move(p));
    port->open({});
    for (int i = 0; i < 10; ++i) session->devices->tick();  // the line settles
  }
  // The next queued request goes out and is answered by `answer` of the
  // frame (nothing: lost, which the next period tells).
  void exchange(const std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>& answer) {
    const size_t before = port->written.size();
    for (int i = 0; i < 40; ++i) {
      session->journal.flush();  // the write's entry is on the disk before it leaves
      session->devices->tick();
      if (port->written.size() > before) break;
    }
    ASSERT_GT(port->written.size(), before) << "nothing was sent";
    const std::vector<uint8_t> reply = answer(port->written.back());
    if (!reply.empty()) port->feed(reply);
  }
  static std::vector<uint8_t> echo(const std::vector<uint8_t>& f) {
    return withCrc(std::vector<uint8_t>(f.begin(), f.begin() + 6));
  }
  static std::vector<uint8_t> refuse(const std::vector<uint8_t>& f) {
    return withCrc({f[0], static_cast<uint8_t>(f[1] | 0x80), 3});
  }
  static std::vector<uint8_t> none(const std::vector<uint8_t>&) { return {}; }
  std::vector<JournalEntry> entries() {
    for (int i = 0; i < 20; ++i) session->devices->tick();  // the last period ends
    session->journal.flush();
    Journal j;
    EXPECT_TRUE(j.open(session->journal.path(), Journal::Mode::ReadOnly));
    JournalFilter f;
    f.newestFirst = false;
    return j.query(f);
  }

  QTemporaryDir dir;
  std::unique_ptr<AppSession> session;
  MemorySerialPort* port = nullptr;
};

}  // namespace

TEST_F(JournalSession, EachWriteOnceWithTheValueReadBeforeIt) {
  start();
  ASSERT_TRUE(session->journal.isOpen());
  CommLayer& comm = session->comm;
  // A window reads P0.08 (50.00) and shows it; then writes 12.50.
  ASSERT_TRUE(comm.QueueCommand(1, 0x03, 0xF008, 1, 0));
  exchange([](const std::vector<uint8_t>& f) { return withCrc({f[0], 0x03, 2, 0x13, 0x88}); });
  ASSERT_TRUE(comm.QueueCommand(1, 0x06, 0xF008, 1250, 0));
  exchange(echo);
  // Refused, lost, and a run command on the control word.
  ASSERT_TRUE(comm.QueueCommand(1, 0x06, 0xF008, 60000, 0));
  exchange(refuse);
  ASSERT_TRUE(comm.QueueCommand(1, 0x06, 0xF009, 1, 0));
  exchange(none);
  session->devices->GetDeviceInd(1)->Run();  // the panel's run button
  exchange(echo);

  const std::vector<JournalEntry> e = entries();
  ASSERT_EQ(e.size(), 4u);  // the read is none
  EXPECT_EQ(e[0].station, 1);
  EXPECT_EQ(e[0].driveName, session->devices->GetDeviceInd(1)->DevName());
  EXPECT_EQ(e[0].driveType, QStringLiteral("V7111"));
  EXPECT_EQ(e[0].code, QStringLiteral("P0.08"));
  EXPECT_EQ(e[0].unit, QStringLiteral("Hz"));
  EXPECT_EQ(e[0].beforeText, QStringLiteral("50.00"));
  EXPECT_EQ(e[0].afterText, QStringLiteral("12.50"));
  EXPECT_EQ(e[0].outcome, JournalOutcome::Confirmed);
  EXPECT_EQ(e[0].source, JournalSource::Window);
  EXPECT_EQ(e[0].origin, QStringLiteral("single parameter editor"));
  EXPECT_EQ(e[1].outcome, JournalOutcome::Refused);
  EXPECT_EQ(e[1].beforeText, QStringLiteral("12.50"));  // as last written
  EXPECT_EQ(e[2].code, QStringLiteral("P0.09"));
  EXPECT_EQ(e[2].outcome, JournalOutcome::Unconfirmed);
  EXPECT_EQ(e[3].reg, TDeviceClass::kControlRegister);
  EXPECT_EQ(e[3].afterText, QStringLiteral("1（正转运行）"));
}

// A write of two registers (32 bits) and one of a password sequence: each
// the one entry of its own request.
TEST_F(JournalSession, ThirtyTwoBitAndSequencesAreOneEntryAWrite) {
  start();
  ASSERT_TRUE(session->comm.QueueWrite32(1, 0xF710, 123456, 0));
  exchange(echo);
  ASSERT_TRUE(session->comm.QueueWriteSequence(1, {{0x1F00, 1234}, {0x1F01, 1}}, 0));
  exchange(echo);
  exchange(echo);
  const std::vector<JournalEntry> e = entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].function, 0x10);
  EXPECT_EQ(e[0].code, QStringLiteral("P7.16"));
  EXPECT_EQ(e[0].afterText, QStringLiteral("123456"));
  EXPECT_EQ(e[1].reg, 0x1F00);
  EXPECT_EQ(e[2].reg, 0x1F01);
}

TEST_F(JournalSession, JournalThatCannotBeWrittenIsSaidOnceAndStopsNoWrite) {
  start(QByteArray("this is no journal"));
  EXPECT_FALSE(session->journal.isOpen());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(session->comm.QueueCommand(1, 0x06, 0xF008, static_cast<uint16_t>(1000 + i), 0));
    exchange(echo);
  }
  EXPECT_EQ(port->written.size(), 2u);
  int told = 0;
  for (int i = 0; i < session->comm.messages.Count(); ++i) {
    const TMess* m = session->comm.messages.GetMessage(i);
    if (m->sName == MessageSource::Journal) {
      ++told;
      EXPECT_TRUE(m->sInfo.contains(QStringLiteral("journal.db"))) << m->sInfo.toStdString();
    }
  }
  EXPECT_EQ(told, 1);
  QFile j(dir.filePath(QStringLiteral("Data/journal/journal.db")));
  ASSERT_TRUE(j.open(QIODevice::ReadOnly));
  EXPECT_EQ(j.readAll(), QByteArray("this is no journal"));
}
