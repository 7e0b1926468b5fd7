// Requests whose requester waits for their end through the session's
// request engine: the start-up read, which takes any well-formed answer as
// the line answering, and the factory reset, whose end is told in words.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/AppSession.h"
#include "app/FactoryReset.h"
#include "link/MemorySerialPort.h"
#include "support/frames.h"

using namespace kelvara;
using kelvara::test::withCrc;

namespace {

// The session on an in-memory line; the scheduler is stepped by hand.
struct ProbedSession {
  // The temporary folder is declared before the session, so it already exists when folder() writes
  // the device list into it for the session's constructor; if the two members were swapped,
  // folder() would use an unbuilt dir.
  ProbedSession() : session(folder()) {
    session.startLogic();
    // The raw pointer is taken before ownership moves into the session's comm, so the test can
    // still feed answers to the port and count what was written.
    auto p = std::make_unique<MemorySerialPort>();
    port = p.get();
    session.comm.setPort(std::move(p));
    port->open({});
    // The start-up read is queued only after the port is set and open, so it is the first and only
    // request the line carries in these tests.
    session.queueStartupRead();
  }
  // Runs `periods` send periods; `answer` arrives after the first request.
  void run(int periods, const std::vector<uint8_t>& answer) {
    // Ticks per send period come from integer division: for example, a 80 ms period and a 10 ms
    // tick give 8 ticks, so run(4, ...) steps the scheduler 32 times.
    const int ticks = session.devices->SendMs() / TDevList::kTickMs;
    for (int i = 0; i < periods * ticks; ++i) {
      const size_t before = port->written.size();
      session.devices->tick();
      // The answer is fed once, on the tick where the first write appears (before is 0 and the
      // count grew); later writes get nothing, and an empty answer leaves the line silent.
      if (port->written.size() > before && before == 0 && !answer.empty()) port->feed(answer);
    }
  }
  QStringList banner() const {
    QStringList out;
    // Collects the text of every message in the session's list, in list order; an empty result
    // means nothing was reported.
    for (int i = 0; i < session.comm.messages.Count(); ++i) out << session.comm.messages.GetMessage(i)->sInfo;
    return out;
  }
  const TMess* from(const QString& source) const {
    // Returns the first message whose source name matches, or nullptr if none does.
    for (int i = 0; i < session.comm.messages.Count(); ++i)
      if (session.comm.messages.GetMessage(i)->sName == source) return session.comm.messages.GetMessage(i);
    return nullptr;
  }

  // An installation without drives yet: nothing to report at start.
  QString folder() {
    // The device list has an empty Devs array, so the session starts with no drives and nothing
    // else is reported at start.
    QDir(dir.path()).mkpath(QStringLiteral("Lst"));
    QFile f(dir.filePath(QStringLiteral("Lst/dJSON.dll")));
    if (f.open(QIODevice::WriteOnly)) f.write("{\"Devs\":[]}");
    return dir.path() + QLatin1Char('/');
  }

  QTemporaryDir dir;
  AppSession session;
  MemorySerialPort* port = nullptr;
};

}  // namespace

TEST(StartupRead, AnyWellFormedAnswerIsTheLineAnswering) {
  // worded is true only where the session should add a StartupCheck message in words; a Modbus
  // refusal (function code with the high bit set) counts as an answer, and so does data.
  const struct {
    const char* what;
    std::vector<uint8_t> answer;
    AppSession::LineCheck check;
    bool worded;  // the message in words that nobody answered
  } cases[] = {
      {"data", withCrc({0x01, 0x03, 0x02, 0x00, 0x07}), AppSession::LineCheck::Answered, false},
      {"refusal: no register 1", withCrc({0x01, 0x83, 0x02}), AppSession::LineCheck::Answered, false},
      {"refusal: busy", withCrc({0x01, 0x83, 0x06}), AppSession::LineCheck::Answered, false},
      {"silence", {}, AppSession::LineCheck::Silent, true},
      {"garbage", {0x55, 0xAA, 0x13, 0x00, 0xFF}, AppSession::LineCheck::Silent, true},
  };
  for (const auto& c : cases) {
    ProbedSession p;
    EXPECT_EQ(p.session.lineCheck(), AppSession::LineCheck::Waiting) << c.what;
    p.run(4, c.answer);
    // written holds one entry per send, so a size of 1 after four periods means the read is never
    // repeated, even on silence or garbage.
    ASSERT_EQ(p.port->written.size(), 1u) << c.what << ": the start-up read goes out once";
    EXPECT_EQ(p.session.lineCheck(), c.check) << c.what;
    EXPECT_EQ(p.from(MessageSource::StartupCheck) != nullptr, c.worded) << c.what;
    if (c.check == AppSession::LineCheck::Answered) {
      EXPECT_TRUE(p.banner().isEmpty()) << c.what << ": " << p.banner().join(QStringLiteral(" | ")).toStdString();
      EXPECT_EQ(p.session.comm.counters().timeout, 0) << c.what << ": an answer is no lost request";
    }
    // Whatever the outcome, the request engine is left watching no request.
    EXPECT_EQ(p.session.requests->watching(), 0) << c.what;
  }
}

// Silence at start is said in the chosen language, with advice that fits
// the line: a baud rate only where there is one.
TEST(StartupRead, SilenceIsSaidInTheChosenLanguageForItsKindOfLine) {
  const struct {
    const char* port;
    bool english;
    const char* said;
  } cases[] = {
      {"/dev/ttyUSB0", true, "No drive answered at start (station 1 on /dev/ttyUSB0, 9600 baud): check the port"},
      {"/dev/ttyUSB0", false, "启动时没有变频器应答（/dev/ttyUSB0 上的站号 1，波特率 9600）"},
      {"tcp://10.0.0.5:502", true, "No drive answered at start (station 1 on tcp://10.0.0.5:502): check the address"},
      {"udp://10.0.0.5:502", false, "启动时没有变频器应答（udp://10.0.0.5:502 上的站号 1）：请检查地址"},
  };
  for (const auto& c : cases) {
    // Tags every failure in this iteration with the port name.
    SCOPED_TRACE(c.port);
    ProbedSession p;
    // Language, port name and baud rate are set before run(), so they are in place when the
    // silence message is composed.
    p.session.settings.English = c.english;
    p.session.comm.serialSettings.portName = QString::fromLatin1(c.port);
    p.session.comm.serialSettings.baudRate = 9600;
    p.run(4, {});
    const TMess* m = p.from(MessageSource::StartupCheck);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->sInfo.startsWith(QString::fromUtf8(c.said))) << m->sInfo.toStdString();
    // A port name containing "://" is a network address; only serial ports mention a baud rate, in
    // either language.
    const bool net = QString::fromLatin1(c.port).contains(QLatin1String("://"));
    EXPECT_EQ(m->sInfo.contains(QStringLiteral("baud")) || m->sInfo.contains(QStringLiteral("波特率")), !net)
        << m->sInfo.toStdString();
  }
}

TEST(FactoryResetVerdictTest, SaysWhatCameOfTheReset) {
  // kPassword and kCode are written together only when a password is used; kFamily is the lone
  // write in the cases without one.
  constexpr uint16_t kPassword = 0x1F00, kCode = 0x1F01, kFamily = 0x0075;
  using E = CommandEnd;
  const struct {
    const char* what;
    // Each WriteEnd gives a register, how its write ended, and an exception code that is 0 unless
    // the drive refused.
    std::vector<WriteEnd> ends;
    bool withPassword;
    ResetKind kind;
    bool accepted;
    const char* en;
  } cases[] = {
      {"restored",
       {{kPassword, E::Answered, 0}, {kCode, E::Answered, 0}},
       true,
       ResetKind::RestoreParameters,
       true,
       "The drive restored its factory values (the motor parameters are kept)."},
      {"records cleared",
       {{kFamily, E::Answered, 0}},
       false,
       ResetKind::ClearRecords,
       true,
       "The drive cleared its records."},
      {"wrong password",
       {{kPassword, E::Refused, 3}, {kCode, E::Refused, 3}},
       true,
       ResetKind::RestoreParameters,
       false,
       "The drive refused the factory reset: it did not accept the password (exception 3 (illegal data value)). "
       "Type the drive's password (PP.00) and try again."},
      {"code refused after the password",
       {{kPassword, E::Answered, 0}, {kCode, E::Refused, 3}},
       true,
       ResetKind::ClearRecords,
       false,
       "The drive accepted the password but refused the factory reset command (exception 3 (illegal data value))."},
      {"family refused",
       {{kFamily, E::Refused, 1}},
       false,
       ResetKind::RestoreParameters,
       false,
       "The drive refused the factory reset (exception 1 (illegal function))."},
      {"taken back for a stop",
       {{kPassword, E::Answered, 0}, {kCode, E::Withdrawn, 0}},
       true,
       ResetKind::RestoreParameters,
       false,
       "The factory reset was not sent: the drive's stop took its place."},
      {"no answer to the code",
       {{kPassword, E::Answered, 0}, {kCode, E::Lost, 0}},
       true,
       ResetKind::RestoreParameters,
       false,
       "The drive did not answer: whether the factory reset was carried out is not known. Check the line, then the "
       "drive."},
      {"broken echo",
       {{kFamily, E::BadCrc, 0}},
       false,
       ResetKind::RestoreParameters,
       false,
       "The drive's answer was damaged (bad CRC): the factory reset was probably carried out; check the drive."},
  };
  for (const auto& c : cases) {
    // The last argument picks English; the check below passes false and gets the same
    // wrong-password verdict in Chinese.
    const ResetVerdict v = FactoryResetVerdict(c.ends, c.kind, c.withPassword, true);
    EXPECT_EQ(v.accepted, c.accepted) << c.what;
    EXPECT_EQ(v.text, QString::fromUtf8(c.en)) << c.what;
  }
  EXPECT_EQ(
      FactoryResetVerdict({{kPassword, E::Refused, 3}, {kCode, E::Refused, 3}}, ResetKind::RestoreParameters, true,
                          false)
          .text,
      QStringLiteral(
          "变频器拒绝了恢复出厂设置：密码未被接受（异常码 3（数据值非法））。请输入变频器的密码（PP.00）后重试。"));
}
