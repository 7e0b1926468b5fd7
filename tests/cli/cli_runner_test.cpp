#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>

#include "cli/CliRunner.h"
#include "link/MemorySerialPort.h"
#include "sim/ModbusSlave.h"
#include "support/frames.h"

using namespace kelvara;
using namespace kelvara::cli;

namespace {

// A line on which bytes keep arriving after it is opened (an answer to a
// request of a run that was killed): each piece `ms` after the opening.
class BusyAtOpenPort : public MemorySerialPort {
 public:
  struct Piece {
    int ms;
    std::vector<uint8_t> bytes;
  };
  std::vector<Piece> arriving;
  bool open(const SerialSettings& settings) override {
    if (!MemorySerialPort::open(settings)) return false;
    for (const Piece& p : arriving) feedLater(p.bytes, p.ms);
    return true;
  }
};

// kelvara-cli's request runner against an in-memory line with a virtual slave
// behind it. The first `lose` requests get no answer, the next `corrupt` get
// one with a broken CRC, and `garbage` answers are replaced by noise.
class Runner : public ::testing::Test {
 protected:
  Runner() {
    slave.define(0xF002, {2, true});
    slave.define(0xF003, {9, true});
    slave.define(0x2001, {0, true});
    slave.define(0x2002, {0, true});
    slave.define(0x3000, {3, false});
  }

  int run(const char* line) {
    const ParseResult p = ParseCliArgs(QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts));
    EXPECT_TRUE(p.ok) << p.error.toStdString();
    auto port = std::make_unique<BusyAtOpenPort>();
    port->arriving = arrivingAtOpen;
    MemorySerialPort* raw = port.get();
    port->onWritten = [this, raw](const uint8_t* d, int n) {
      ++requests;
      if (closeAfter > 0 && requests >= closeAfter) {
        raw->close();  // the line goes away without a word
        if (closeOnce) closeAfter = 0;
        return;
      }
      std::vector<uint8_t> answer = slave.handle(d, static_cast<size_t>(n));
      if (lose > 0) {
        --lose;
        return;
      }
      if (corrupt > 0 && !answer.empty()) {
        --corrupt;
        answer.back() ^= 0xFF;
      } else if (garbage > 0) {
        --garbage;
        answer = {0x01, 0x55, 0x66, 0x77};
      }
      if (staleBefore > 0) {
        --staleBefore;
        raw->feedLater(kStale, 0);
      }
      if (!answer.empty()) raw->feedLater(answer, 2);
    };
    outText.clear();
    errText.clear();
    QTextStream out(&outText), err(&errText);
    const int code = RunRequest(p.request, std::move(port), out, err);
    out.flush();
    err.flush();
    return code;
  }

  sim::ModbusSlave slave{1};
  std::vector<BusyAtOpenPort::Piece> arrivingAtOpen;
  // The answer of a read of one register, another value than the drive's.
  const std::vector<uint8_t> kStale = test::withCrc({0x01, 0x03, 0x02, 0x12, 0x34});
  int staleBefore = 0;  // so many requests find kStale on its way before their answer
  int lose = 0, corrupt = 0, garbage = 0, requests = 0, closeAfter = 0;
  bool closeOnce = false;  // the line that went away can be opened again
  QString outText, errText;
};

}  // namespace

TEST_F(Runner, ReadPrintsOneLinePerRegister) {
  EXPECT_EQ(run("read SIM 1 0xF002 2 --period-ms 50"), kExitOk);
  EXPECT_EQ(outText, "0xF002 2\n0xF003 9\n");
  EXPECT_TRUE(errText.isEmpty());
  EXPECT_EQ(requests, 1);
}

// What arrives on the line as it is opened is never taken for the answer:
// the first request waits until the line has been quiet for 3.5 characters
// (4 ms at 9600 baud), however long the stale bytes keep coming.
TEST_F(Runner, AnAnswerArrivingAtOpenIsNotTakenForTheReadsAnswer) {
  const std::vector<uint8_t>& stale = kStale;
  const std::vector<uint8_t> head(stale.begin(), stale.begin() + 3), tail(stale.begin() + 3, stale.end());
  struct Case {
    const char* what;
    std::vector<BusyAtOpenPort::Piece> arriving;
  };
  const Case cases[] = {
      {"whole, at once", {{0, stale}}},
      {"in pieces, each within the quiet of the one before", {{0, head}, {3, tail}, {6, head}, {9, tail}, {12, stale}}},
  };
  for (const Case& c : cases) {
    arrivingAtOpen = c.arriving;
    requests = 0;
    EXPECT_EQ(run("read SIM 1 0x3000 --period-ms 50"), kExitOk) << c.what << ": " << errText.toStdString();
    EXPECT_EQ(outText, "0x3000 3\n") << c.what;
    EXPECT_EQ(requests, 1) << c.what;
  }
}

// An answer whole sooner than request and answer take at 9600 baud was on
// its way before the request left: it is not printed; the read is made
// again once the drive's own answer has shown the doubt.
TEST_F(Runner, AnAnswerSoonerThanTheLineCarriesItIsReadAgain) {
  staleBefore = 1;
  EXPECT_EQ(run("read SIM 1 0x3000 --period-ms 50"), kExitOk) << errText.toStdString();
  EXPECT_EQ(outText, "0x3000 3\n");
  EXPECT_EQ(requests, 2);
}

TEST_F(Runner, WritesAreConfirmedByTheirEcho) {
  EXPECT_EQ(run("write SIM 1 0xF003 7 --period-ms 50"), kExitOk);
  EXPECT_EQ(outText, "0xF003 7\n");
  EXPECT_EQ(slave.value(0xF003), 7);

  EXPECT_EQ(run("write32 SIM 1 0x2001 0x12345678 --period-ms 50"), kExitOk);
  EXPECT_EQ(outText, "0x2001 305419896\n");
  EXPECT_EQ(slave.value(0x2001), 0x5678);  // low word first
  EXPECT_EQ(slave.value(0x2002), 0x1234);
}

TEST_F(Runner, RawPrintsTheAnswerFrame) {
  EXPECT_EQ(run("raw SIM 01 03 F0 02 00 01 --period-ms 50"), kExitOk);
  EXPECT_EQ(outText.toStdString(), test::hexOf(test::withCrc({1, 3, 2, 0, 2})) + " \n");
}

TEST_F(Runner, Failures) {
  struct Case {
    const char* line;
    int lose, corrupt, garbage;
    int requests;
    const char* error;
  };
  const Case cases[] = {
      {"write SIM 1 0x3000 1 --period-ms 30 --english", 0, 0, 0, 1, "exception 2 (illegal data address)"},
      {"write SIM 1 0x3000 1 --period-ms 30 --retries 3 --english", 0, 0, 0, 1, "exception 2 (illegal data address)"},
      // A read's failure in the words of the banner: drive, request, what went wrong.
      {"read SIM 1 0xF002 --period-ms 30 --english", 1, 0, 0, 1,
       "kelvara-cli: no answer from station 1 within 30 ms to the read of 0xF002; no bytes came at all"},
      {"read SIM 1 0xF002 --period-ms 30", 1, 0, 0, 1, "kelvara-cli: 站号 1 在 30 ms 内没有应答「读 0xF002」"},
      {"read SIM 1 0xF002 --period-ms 30 --retries 1 --english", 2, 0, 0, 2, "no answer from station 1 within 30 ms"},
      {"read SIM 1 0xF002 --period-ms 30 --english", 0, 1, 0, 1,
       "kelvara-cli: the answer of station 1 to the read of 0xF002 came damaged: 7 bytes, CRC wrong"},
      {"raw SIM 01 03 F0 02 00 01 --period-ms 30 --english", 0, 1, 0, 1, "bad CRC in answer"},
      {"read SIM 1 0xF002 --period-ms 30 --english", 0, 0, 1, 1,
       "kelvara-cli: 4 bytes came that do not answer the read of 0xF002 asked of station 1"},
      {"read SIM 1 0x4000 --period-ms 30 --english", 0, 0, 0, 1,
       "kelvara-cli: station 1 refused the read of 0x4000: exception 2 (illegal data address)"},
      {"raw SIM 01 03 F0 02 00 01 --no-crc --period-ms 30 --english", 0, 0, 0, 1, "timeout"},
  };
  for (const Case& c : cases) {
    lose = c.lose;
    corrupt = c.corrupt;
    garbage = c.garbage;
    requests = 0;
    EXPECT_EQ(run(c.line), kExitCommFailure) << c.line;
    EXPECT_EQ(requests, c.requests) << c.line;
    EXPECT_TRUE(errText.contains(QString::fromUtf8(c.error))) << c.line << ": " << errText.toStdString();
    EXPECT_EQ(errText.count('\n'), 1) << c.line;
  }
}

// Whatever the command, what it says of a failure is in the chosen
// language: the link's words, the request's own outcome (timeout, refusal,
// damaged answer, a write that may have been carried out) and a poll's
// summary. A Chinese run
// holds no English phrase.
TEST_F(Runner, EveryFailureIsSaidInTheChosenLanguage) {
  struct Case {
    const char* line;
    int lose, corrupt;
    const char* zh;
    const char* en;
  };
  const Case cases[] = {
      {"write SIM 1 0xF003 7 --period-ms 30", 1, 0, "超时：站号 1 在 30 毫秒内没有应答",
       "timeout: no answer from station 1 within 30 ms"},
      {"write SIM 1 0xF003 7 --period-ms 30", 0, 1, "（可能已写入）", " (the write may have been carried out)"},
      {"write32 SIM 1 0x3000 5 --period-ms 30", 0, 0, "异常码 2（寄存器地址非法）",
       "exception 2 (illegal data address)"},
      {"raw SIM 01 03 F0 02 00 01 --period-ms 30", 0, 1, "应答校验（CRC）错误：", "bad CRC in answer: "},
      {"raw SIM 01 03 F0 02 00 01 --no-crc --period-ms 30", 0, 0, "超时：站号 1 在 30 毫秒内没有应答",
       "timeout: no answer from station 1 within 30 ms"},
      {"poll SIM 1 0xF002 --period-ms 30 --times 3", 1, 0, "kelvara-cli: 3 个周期中有 1 个没有应答\n",
       "kelvara-cli: 1 of 3 periods brought no answer\n"},
  };
  const QRegularExpression englishPhrase(QStringLiteral("[A-Za-z]{2,} [a-z]{2,}"));
  for (const Case& c : cases) {
    for (const bool english : {false, true}) {
      const std::string line = std::string(c.line) + (english ? " --english" : "");
      SCOPED_TRACE(line);
      lose = c.lose;
      corrupt = c.corrupt;
      EXPECT_EQ(run(line.c_str()), kExitCommFailure);
      EXPECT_TRUE(errText.contains(QString::fromUtf8(english ? c.en : c.zh))) << errText.toStdString();
      if (!english) {
        EXPECT_FALSE(errText.contains(englishPhrase)) << errText.toStdString();
      }
    }
  }
}

TEST_F(Runner, RetriesRecoverFromAFlakyLine) {
  struct Case {
    const char* line;
    int lose, corrupt, garbage;
    int requests;
  };
  const Case cases[] = {
      {"read SIM 1 0xF002 --period-ms 30 --retries 2", 2, 0, 0, 3},
      {"read SIM 1 0xF002 --period-ms 30 --retries 1", 0, 1, 0, 2},
      {"read SIM 1 0xF002 --period-ms 30 --retries 1", 0, 0, 1, 2},
      {"raw SIM 01 03 F0 02 00 01 --period-ms 30 --retries 1", 1, 0, 0, 2},
      {"raw SIM 01 03 F0 02 00 01 --period-ms 30 --retries 1", 0, 1, 0, 2},
  };
  for (const Case& c : cases) {
    lose = c.lose;
    corrupt = c.corrupt;
    garbage = c.garbage;
    requests = 0;
    EXPECT_EQ(run(c.line), kExitOk) << c.line << ": " << errText.toStdString();
    EXPECT_EQ(outText.startsWith("0xF002 2\n") || outText.startsWith("01 03 02 00 02 "), true) << c.line;
    EXPECT_EQ(requests, c.requests) << c.line;
  }
}

TEST_F(Runner, PortThatWillNotOpen) {
  auto port = std::make_unique<MemorySerialPort>();
  port->failOpen = true;
  CliRequest r;
  r.command = Command::Read;
  r.serial.portName = QStringLiteral("/dev/nothing");
  QString o, e;
  QTextStream out(&o), err(&e);
  EXPECT_EQ(RunRequest(r, std::move(port), out, err), kExitCommFailure);
  err.flush();
  EXPECT_TRUE(e.startsWith(QStringLiteral("kelvara-cli: 无法打开 /dev/nothing："))) << e.toStdString();
}

TEST_F(Runner, PortThatGoesAwayEndsAReadAtOnce) {
  struct Case {
    const char* line;
    int lose;
  };
  const Case cases[] = {{"read SIM 1 0xF002 --period-ms 30 --retries 50", 1000}};
  for (const auto& [line, lost] : cases) {
    lose = lost;
    closeAfter = 3;
    requests = 0;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(run(line), kExitCommFailure) << line;
    EXPECT_LT(t.elapsed(), 1000) << line;  // not 50 or 100 periods
    // The read out when the port closed is lost with it, not by a timeout.
    EXPECT_TRUE(errText.endsWith(QStringLiteral("kelvara-cli: 站号 1 没有应答「读 0xF002」：等待应答时串口断开了\n")))
        << errText.toStdString();
  }
}

// A poll keeps its line: it says the failure, opens the port again a second
// later and polls on; every period without an answer is in the summary,
// the one the line failed in and each spent opening it again.
TEST_F(Runner, PollGoesOnWhenThePortComesBack) {
  closeAfter = 3;
  closeOnce = true;
  EXPECT_EQ(run("poll SIM 1 0xF002 --period-ms 30 --times 8"), kExitCommFailure);
  const QStringList out = outText.split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(out.size(), 6) << outText.toStdString();  // 2 before, 4 after; a period lost and one to open again
  for (const QString& l : out) EXPECT_TRUE(l.endsWith(QStringLiteral(" 0xF002=2"))) << l.toStdString();
  // In the chosen language (Chinese unless --english), the text beside.
  EXPECT_TRUE(errText.contains(QStringLiteral(" 站号 1 没有应答「读 0xF002」：等待应答时串口断开了\n")))
      << errText.toStdString();
  EXPECT_TRUE(errText.contains(QStringLiteral(" 串口 SIM 已恢复\n"))) << errText.toStdString();
  EXPECT_TRUE(errText.endsWith(QStringLiteral("kelvara-cli: 8 个周期中有 2 个没有应答\n"))) << errText.toStdString();
  // The tries to open it again count as periods: the poll ends once they
  // are used up.
  closeAfter = 2;
  closeOnce = false;
  requests = 0;
  EXPECT_EQ(run("poll SIM 1 0xF002 --period-ms 30 --times 3"), kExitCommFailure);
  EXPECT_EQ(outText.count('\n'), 1);
  EXPECT_TRUE(errText.endsWith(QStringLiteral("kelvara-cli: 3 个周期中有 2 个没有应答\n"))) << errText.toStdString();
}

TEST_F(Runner, PollPrintsEachPeriodsOutcome) {
  lose = 1;
  // A period without an answer is told when it ends, and in the exit status.
  EXPECT_EQ(run("poll SIM 1 0xF002 2 --period-ms 30 --times 3"), kExitCommFailure);
  const QStringList out = outText.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(out.size(), 2);
  for (const QString& l : out) EXPECT_TRUE(l.endsWith(QStringLiteral(" 0xF002=2 0xF003=9"))) << l.toStdString();
  const QStringList err = errText.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(err.size(), 2) << errText.toStdString();
  EXPECT_TRUE(err[0].contains(QStringLiteral(" 站号 1 在 30 ms 内没有应答「读 2 个寄存器 0xF002–0xF003」")))
      << errText.toStdString();
  EXPECT_EQ(err[1], QStringLiteral("kelvara-cli: 3 个周期中有 1 个没有应答"));
  EXPECT_EQ(requests, 3);

  lose = 0;
  EXPECT_EQ(run("poll SIM 1 0xF002 --period-ms 30 --times 3"), kExitOk);
  EXPECT_EQ(outText.count('\n'), 3);
  EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();

  // A register the drive refuses: each period says so, as read does.
  EXPECT_EQ(run("poll SIM 1 0x4000 --period-ms 30 --times 2 --english"), kExitCommFailure);
  EXPECT_EQ(errText.count(QStringLiteral(" station 1 refused the read of 0x4000: exception 2 (illegal data address)")),
            2)
      << errText.toStdString();
  EXPECT_TRUE(outText.isEmpty());
}

TEST_F(Runner, FastPollSendsAsSoonAsEachAnswerIsIn) {
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(run("poll SIM 1 0xF002 --period-ms 200 --times 10 --fast"), kExitOk);
  EXPECT_EQ(outText.count('\n'), 10);
  EXPECT_EQ(requests, 10);
  EXPECT_LT(t.elapsed(), 1000);  // paced, 10 polls would take 2 s
}
