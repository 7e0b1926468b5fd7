// kelvara-cli explain reads every kind of frame the program sends, and the
// answers the virtual drives give to them, as a log of the line: the demo
// installation's polling, the start-up read, each drive command, fault
// record reads, parameter reads and writes, a 32-bit write, a factory reset
// and self-learning. Each request is said with its drive and parameters,
// each answer against its request; nothing reads as broken.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/AppSession.h"
#include "device/DeviceClass.h"
#include "device/FaultRecords.h"
#include "device/Maintenance.h"
#include "link/HexText.h"
#include "sim/DriveLoader.h"
#include "support/link_internals.h"
#include "support/shipped_home.h"

using namespace kelvara;

namespace {

class ExplainTheLine : public ::testing::Test {
 protected:
  ExplainTheLine() { test::CopyShippedInstallation(home); }
  QString folder() const { return home.path() + QLatin1Char('/'); }

  // Every request the program has queued, as it sends them, one after
  // another; the queues are emptied, so that the next one is not refused
  // as a duplicate.
  void takeQueued(CommLayer& comm) {
    for (const CommandItem& item : comm.queuedCommands()) {
      comm.BuildFrame(item);
      const auto frame = comm.builtFrame();
      requests.emplace_back(frame.begin(), frame.end());
    }
    test::LinkInternals::commandQueue(comm).clear();
  }

  // kelvara-cli explain -, with `input` on its standard input.
  struct Run {
    int code = -1;
    QStringList lines;
    QString err;
  };
  Run explain(const QString& input, const QStringList& options) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARA_HOME"), home.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KELVARA_CLI), QStringList{QStringLiteral("explain"), QStringLiteral("-")} + options);
    p.write(input.toUtf8());
    p.closeWriteChannel();
    Run r;
    if (p.waitForFinished(20000)) r.code = p.exitCode();
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  QTemporaryDir home;
  std::vector<std::vector<uint8_t>> requests;
};

TEST_F(ExplainTheLine, EveryRequestOfTheProgramAndEveryAnswerOfTheDrives) {
  AppSession s(folder());
  s.startLogic();
  ASSERT_EQ(s.devices->DeviceCount(), 3);
  // The polling lists of the demo drives.
  for (const CommandItem& item : s.comm.cyclicItems()) {
    s.comm.BuildFrame(item);
    const auto frame = s.comm.builtFrame();
    requests.emplace_back(frame.begin(), frame.end());
  }
  ASSERT_GE(requests.size(), 3u);
  s.queueStartupRead();
  takeQueued(s.comm);
  for (int i = 0; i < s.devices->DeviceCount(); ++i) {
    TDeviceClass& d = *s.devices->Device(i);
    const uint8_t st = d.DevID();
    // The panel's buttons, one at a time.
    const std::function<void()> commands[] = {[&] { d.Run(); },
                                              [&] { d.RunRev(); },
                                              [&] { d.FWDJog(); },
                                              [&] { d.REVJog(); },
                                              [&] { d.Stop(); },
                                              [&] { d.StopFree(); },
                                              [&] { d.addLoad(); },
                                              [&] {
                                                d.setFault(14);
                                                d.Reset();
                                              }};
    for (const auto& press : commands) {
      press();
      takeQueued(s.comm);
    }
    // The fault log's first read, a block of the parameter list, the panel's
    // frequency set point, the single editor's 32-bit write.
    const FaultRead faults = FaultReadPlan::First(d);
    s.comm.QueueCommand(st, 0x03, faults.reg, faults.count, 0);
    s.comm.QueueCommand(st, 0x03, d.traits().threeDigitCodes ? 0 : 0xF000, 12, 0);
    s.comm.QueueCommand(st, 0x06, d.traits().threeDigitCodes ? 3 : 0xF008, 2500, 0);
    s.comm.QueueWrite32(st, d.traits().threeDigitCodes ? 40 : 0xF00A, 123456, 0);
    takeQueued(s.comm);
    // A factory reset and self-learning, where the drive offers them.
    if (FactoryResetOffered(d)) {
      s.comm.QueueWriteSequence(st, FactoryResetWrites(d, ResetKind::RestoreParameters, QStringLiteral("0")), 0);
      takeQueued(s.comm);
    }
    if (!d.traits().noSelfLearning) {
      const uint16_t base = LearningBase(d);
      const NameplateRead plate = NameplateReadFor(d, base, 12);
      if (plate.count > 0) s.comm.QueueCommand(st, 0x03, plate.reg, plate.count, 0);
      s.comm.QueueCommand(st, 0x06, LearningRegister(base), LearningCode(d, LearningMode::Static), 0);
      takeQueued(s.comm);
    }
  }

  // The virtual drives of the installation answer each request.
  MessageList messages;
  ParamDatabase db(folder() + QStringLiteral("Lst/InverterD.jpg"), messages);
  std::map<uint8_t, std::unique_ptr<sim::VirtualDrive>> drives;
  for (int i = 0; i < s.devices->DeviceCount(); ++i) {
    const TDeviceClass& d = *s.devices->Device(i);
    drives[d.DevID()] = sim::MakeDrive({d.DevID(), d.sType()}, db, [] { return int64_t{0}; });
  }
  QString log;
  int answers = 0, refusals = 0;
  for (const auto& q : requests) {
    log += BytesToHexSpaced(q.data(), q.size()) + QLatin1Char('\n');
    const std::vector<uint8_t> a = drives.at(q[0])->handle(q.data(), q.size());
    ASSERT_FALSE(a.empty()) << "no answer to " << BytesToHexSpaced(q.data(), q.size()).toStdString();
    log += BytesToHexSpaced(a.data(), a.size()) + QLatin1Char('\n');
    ++(a[1] & 0x80 ? refusals : answers);
  }
  EXPECT_GT(refusals, 0);  // jogging a pump drive, a load on a general drive …

  for (const bool english : {true, false}) {
    const Run r = explain(log, english ? QStringList{QStringLiteral("--english")} : QStringList{});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), static_cast<int>(2 * requests.size()));
    for (qsizetype i = 0; i < r.lines.size(); ++i) {
      const QString& line = r.lines[i];
      const uint8_t station = requests[static_cast<size_t>(i / 2)][0];
      const QString drive = s.devices->GetDeviceInd(station)->DevName();
      // Which drive: its station and its name.
      EXPECT_TRUE(line.contains(english ? QStringLiteral("station %1 (%2").arg(station).arg(drive)
                                        : QStringLiteral("站号 %1（%2").arg(station).arg(drive)))
          << line.toStdString();
      if (i % 2 == 0) {
        // What was asked, its CRC checked.
        EXPECT_TRUE(line.endsWith(english ? QStringLiteral("; CRC ok") : QStringLiteral("；CRC 正确")))
            << line.toStdString();
      } else {
        // What came back, against the request: values, a confirmation, or a
        // refusal with the exception named.
        const bool refused = line.contains(english ? QStringLiteral(" refused ") : QStringLiteral("拒绝了"));
        const bool said = refused ? line.contains(QRegularExpression(english ? QStringLiteral("exception \\d \\(\\w")
                                                                             : QStringLiteral("异常码 \\d（")))
                                  : line.contains(english ? QRegularExpression(QStringLiteral(" (answered|confirmed) "))
                                                          : QRegularExpression(QStringLiteral("(应答了|确认了)")));
        EXPECT_TRUE(said) << line.toStdString();
      }
      for (const char* broken : {"incomplete", "CRC wrong", "no Modbus frame", "do not answer", "不完整", "CRC 错误",
                                 "不是 Modbus 帧", "不是"})
        EXPECT_FALSE(line.contains(QString::fromUtf8(broken))) << line.toStdString();
    }
  }
}

}  // namespace

namespace {

// A log where some requests got no answer: each of those, and only those,
// is marked, also the last line of the log; a broadcast is never answered.
TEST_F(ExplainTheLine, ARequestWithoutAnAnswerIsMarked) {
  const QString log = QStringLiteral(
      "01 03 70 00 00 01 9E CA\n"      // answered
      "01 03 02 13 88 B5 12\n"         //
      "TX: 01 03 70 04 00 01 DF 0B\n"  // no answer: the next request follows
      "01 06 20 00 00 01 43 CA\n"      // answered by its echo
      "01 06 20 00 00 01 43 CA\n"      //
      "00 06 20 00 00 05 43 D8\n"      // a broadcast
      "01 03 F0 0C 00 01 77 09\n"      // refused: an answer too
      "01 83 02 C0 F1\n"               //
      "# the line broke here\n"        //
      "01 03 70 00 00 01 9E CA\n");    // the log ends
  const struct {
    bool english;
    const char* mark;
  } languages[] = {{true, "; no answer to it in the log"}, {false, "；日志中没有它的应答"}};
  for (const auto& l : languages) {
    SCOPED_TRACE(l.english ? "en" : "zh");
    const Run r = explain(log, l.english ? QStringList{QStringLiteral("--english")} : QStringList{});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 9) << r.lines.join(QLatin1Char('\n')).toStdString();
    const QString mark = QString::fromUtf8(l.mark);
    const bool marked[] = {false, false, true, false, false, false, false, false, true};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r.lines[i].endsWith(mark), marked[i]) << r.lines[i].toStdString();
    EXPECT_TRUE(r.lines[2].startsWith(QStringLiteral("01 03 70 04 00 01 DF 0B\t")));
  }
}

}  // namespace
