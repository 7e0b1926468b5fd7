// The link's words when the line itself is in trouble, in both languages:
// a command that never went out, a request lost with its port, a line that
// is tried again, the system's own error texts, and lines over TCP, whose
// advice is about the gateway, the unit id and the network, never about a
// baud rate. A Chinese text holds no English sentence: only the words a
// technician reads as they are (CRC, Modbus, TCP …), the drive's name and
// the system's original text beside its translation.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <functional>

#include "device/DeviceClass.h"
#include "link/FrameWords.h"
#include "link/MessageList.h"
#include "link/PortKeeper.h"
#include "support/frames.h"
#include "support/link_fixture.h"
#include "support/link_internals.h"

namespace kelvara::test {
namespace {

// English words a Chinese text may hold as they are.
const QStringList kKeptWords = {QStringLiteral("CRC"),     QStringLiteral("Modbus"), QStringLiteral("TCP"),
                                QStringLiteral("MBAP"),    QStringLiteral("RTU"),    QStringLiteral("ms"),
                                QStringLiteral("Kelvara"), QStringLiteral("dialout")};

// The English words of `zh` once the texts it may quote are taken out.
QStringList englishWordsIn(QString zh, QStringList quoted) {
  // The longest first: a quoted text may hold a shorter one.
  std::sort(quoted.begin(), quoted.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& q : quoted) zh.remove(q);
  // Registers and bytes in hex.
  static const QRegularExpression hex(QStringLiteral("0x[0-9A-Fa-f]+|\\b[0-9A-F]{2}\\b"));
  zh.remove(hex);
  QStringList out;
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  for (auto it = word.globalMatch(zh); it.hasNext();) {
    const QString w = it.next().captured();
    if (!kKeptWords.contains(w)) out << w;
  }
  return out;
}

std::vector<uint8_t> frame(std::vector<uint8_t> body) {
  return withCrc(std::move(body));
}

class LinkWords : public ::testing::Test {
 protected:
  LinkWords() {
    line.link->AddDevice(
        std::make_unique<TDeviceClass>(*line.comm, QStringLiteral("1号变频器 V7111"), QStringLiteral("01")));
  }
  FrameWords words(bool english, LineKind kind) const { return FrameWords(names, english, kind); }

  MemoryLink line;
  LineNames names{*line.link};
};

struct TextCase {
  const char* what;
  LineKind line;
  std::function<QString(const FrameWords&)> say;
  std::vector<const char*> en;  // pieces the English text holds
  std::vector<const char*> zh;  // pieces the Chinese text holds
  const char* never;            // a piece neither holds (advice that does not fit the line)
  QStringList quoted;           // texts the Chinese may quote as they are
};

TEST_F(LinkWords, LineTroubleInBothLanguages) {
  const auto run = frame({0x01, 0x06, 0x20, 0x00, 0x00, 0x01});
  const auto read = frame({0x01, 0x03, 0xF0, 0x08, 0x00, 0x01});
  const auto read7 = frame({0x07, 0x03, 0xF0, 0x08, 0x00, 0x01});
  const QStringList drive = {QStringLiteral("1号变频器 V7111")};
  const auto refusal = [](uint8_t code) {
    return [code](const FrameWords& w) {
      const auto request = frame({0x01, 0x03, 0xF0, 0x08, 0x00, 0x01});
      return w.refused(request, frame({0x01, 0x83, code}));
    };
  };
  const TextCase cases[] = {
      {"a command the line broke before",
       LineKind::Serial,
       [&](const FrameWords& w) { return w.notSent(run, false); },
       {"not sent: the line broke before the write of 1 (run forward) to 0x2000 (control command)",
        "station 1 (1号变频器 V7111)"},
       {"没有发送「写 0x2000（控制命令） = 1（正转运行）」（发给站号 1（1号变频器 V7111））", "发出之前线路断开了"},
       "01 06",
       drive},
      {"a command queued while the line was down",
       LineKind::Serial,
       [&](const FrameWords& w) { return w.notSent(run, true); },
       {"was queued while the line was down"},
       {"正转运行", "线路断开时排队的"},
       "01 06",
       drive},
      {"the read in flight when the port died",
       LineKind::Serial,
       [&](const FrameWords& w) { return w.lostWithLine(read); },
       {"the port was lost while it waited"},
       {"等待应答时串口断开了"},
       "ms",
       drive},
      {"the line tried again, with the system's reason",
       LineKind::Serial,
       [](const FrameWords& w) {
         return w.lineRetrying(QStringLiteral("/dev/ttyUSB0"), 3,
                               PortErrorWords(QStringLiteral("Input/output error"), w.english()));
       },
       {"the serial port /dev/ttyUSB0 is lost and tried again every second (3 tries)", "(Input/output error)"},
       {"串口 /dev/ttyUSB0 断开了，每秒自动重试（已试 3 次）", "输入输出错误", "（Input/output error）"},
       "open it in the serial monitor",
       {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("Input/output error")}},
      {"a try that failed",
       LineKind::Serial,
       [](const FrameWords& w) {
         return w.retryFailed(1, PortErrorWords(QStringLiteral("No such file or directory"), w.english()));
       },
       {"try 1: the port does not exist", "(No such file or directory)"},
       {"第 1 次重试：端口不存在", "（No such file or directory）"},
       nullptr,
       {QStringLiteral("No such file or directory")}},
      {"the line back",
       LineKind::Serial,
       [](const FrameWords& w) { return w.lineBack(QStringLiteral("COM3")); },
       {"the serial port COM3 is back"},
       {"串口 COM3 已恢复"},
       nullptr,
       {QStringLiteral("COM3")}},
      {"a refused connection, its port named in front",
       LineKind::ModbusTcp,
       [](const FrameWords& w) {
         return w.portFailed(PortErrorWords(QStringLiteral("tcp://10.0.0.7:502: Connection refused"), w.english()));
       },
       {"the connection failed: tcp://10.0.0.7:502: the connection was refused", "(Connection refused)"},
       {"连接断开了：tcp://10.0.0.7:502：连接被拒绝", "（Connection refused）"},
       "serial",
       {QStringLiteral("tcp://10.0.0.7:502"), QStringLiteral("Connection refused")}},
      {"no permission",
       LineKind::Serial,
       [](const FrameWords& w) { return PortErrorWords(QStringLiteral("Permission denied"), w.english()); },
       {"no permission to open the port", "(Permission denied)"},
       {"没有打开端口的权限", "（Permission denied）"},
       nullptr,
       {QStringLiteral("Permission denied")}},
      {"a system text no table knows",
       LineKind::Serial,
       [](const FrameWords& w) { return PortErrorWords(QStringLiteral("Frobnicated"), w.english()); },
       {"the port failed (Frobnicated)"},
       {"端口出错（Frobnicated）"},
       nullptr,
       {QStringLiteral("Frobnicated")}},
      {"a port Kelvara holds",
       LineKind::Serial,
       [](const FrameWords& w) {
         return PortHeldWords({4242, QStringLiteral("kelvara-cli"), true},
                              QStringLiteral("Permission error while locking the device"), w.english());
       },
       {"the port is in use by Kelvara (process 4242, kelvara-cli)"},
       {"端口正被 Kelvara 使用", "（Permission error while locking the device）"},
       nullptr,
       {QStringLiteral("kelvara-cli"), QStringLiteral("Permission error while locking the device")}},
      {"a port another program holds",
       LineKind::Serial,
       [](const FrameWords& w) {
         return PortHeldWords({77, QStringLiteral("minicom"), false},
                              QStringLiteral("Permission error while locking the device"), w.english());
       },
       {"the port is in use by minicom (process 77)"},
       {"端口正被 minicom（进程 77）使用"},
       "Kelvara",
       {QStringLiteral("minicom"), QStringLiteral("Permission error while locking the device")}},
      {"no answer over Modbus TCP",
       LineKind::ModbusTcp,
       [&](const FrameWords& w) { return w.lost(read7, 1000, {}); },
       {"no answer from station 7 within 1000 ms", "check the unit id (station 7)", "gateway"},
       {"站号 7 在 1000 ms 内没有应答", "单元标识（站号 7）", "网关"},
       "baud",
       {}},
      {"no answer through an RTU gateway",
       LineKind::RtuOverTcp,
       [&](const FrameWords& w) { return w.lost(read7, 1000, {}); },
       {"the gateway's serial side"},
       {"网关串口一侧"},
       "baud",
       {}},
      {"no answer on a serial line keeps its advice",
       LineKind::Serial,
       [&](const FrameWords& w) { return w.lost(read7, 80, {}); },
       {"the baud rate and the parity"},
       {"波特率和校验"},
       "gateway",
       {}},
      {"what a Modbus TCP port dropped while the request waited",
       LineKind::ModbusTcp,
       [&](const FrameWords& w) {
         TcpDrops d;
         d.staleAnswers = 2;
         d.noiseBytes = 3;
         d.shown = {0x48, 0x54, 0x54};
         return w.lost(read7, 1000, {}, d);
       },
       {"2 late answers to earlier requests came (dropped)",
        "3 bytes came that are no whole Modbus TCP answer (dropped): 48 54 54"},
       {"收到 2 个之前请求的迟到应答", "收到 3 个不成完整 Modbus TCP 应答的字节（已丢弃）：48 54 54"},
       "no bytes came",
       {}},
      {"stray bytes through an RTU gateway",
       LineKind::RtuOverTcp,
       [&](const FrameWords& w) {
         return w.lost(read, 200, std::vector<uint8_t>{0x3C, 0x7E, 0x91});
       },
       {"no Modbus frame (the gateway's serial side set otherwise than the drive"},
       {"网关串口一侧的设置与变频器不同"},
       "baud",
       drive},
      {"late answers dropped by a Modbus TCP port",
       LineKind::ModbusTcp,
       [](const FrameWords& w) { return w.staleAnswers(4); },
       {"4 late answers dropped"},
       {"已丢弃 4 个迟到的应答"},
       nullptr,
       {}},
      {"a closed connection",
       LineKind::ModbusTcp,
       [](const FrameWords& w) { return w.portClosed(QStringLiteral("tcp://gw:502")); },
       {"the connection to tcp://gw:502 is not open"},
       {"到 tcp://gw:502 的连接没有建立"},
       "serial port",
       {QStringLiteral("tcp://gw:502")}},
      {"gateway path unavailable",
       LineKind::ModbusTcp,
       refusal(10),
       {"exception 10 (gateway path unavailable)", "check the unit id"},
       {"异常码 10（网关路径不可用）", "单元标识"},
       nullptr,
       drive},
      {"gateway target failed to respond",
       LineKind::ModbusTcp,
       refusal(11),
       {"the drive behind the gateway did not answer"},
       {"网关后面的变频器没有应答"},
       nullptr,
       drive},
      // Over Modbus TCP and UDP frames come as they crossed the wire, MBAP
      // header first, and no CRC crossed it.
      {"a Modbus TCP answer read against its request",
       LineKind::ModbusTcp,
       [](const FrameWords& w) {
         return w.answer(std::vector<uint8_t>{0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0xF0, 0x08, 0x00, 0x01},
                         std::vector<uint8_t>{0x00, 0x07, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x04, 0xE2});
       },
       {"answered the read of 0xF008"},
       {"应答了「读 0xF008"},
       "CRC",
       drive},
      {"a Modbus UDP request on its own",
       LineKind::ModbusUdp,
       [](const FrameWords& w) {
         return w.frame(std::vector<uint8_t>{0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x20, 0x00, 0x00, 0x01});
       },
       {"the write of 1"},
       {"写 0x2000"},
       "CRC",
       drive},
      {"late answers dropped on a Modbus UDP line",
       LineKind::ModbusUdp,
       [](const FrameWords& w) { return w.staleAnswers(4); },
       {"4 late answers dropped", "another Modbus UDP transaction number"},
       {"已丢弃 4 个迟到的应答", "Modbus UDP 事务号不符"},
       "TCP",
       {QStringLiteral("Modbus UDP")}},
      {"a Modbus UDP line not open",
       LineKind::ModbusUdp,
       [](const FrameWords& w) { return w.portClosed(QStringLiteral("udp://10.0.0.9:502")); },
       {"the line to udp://10.0.0.9:502"},
       {"到 udp://10.0.0.9:502 的线路"},
       "serial port",
       {QStringLiteral("udp://10.0.0.9:502")}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QString en = c.say(words(true, c.line)), zh = c.say(words(false, c.line));
    for (const char* piece : c.en) EXPECT_TRUE(en.contains(QString::fromUtf8(piece))) << en.toStdString();
    for (const char* piece : c.zh) EXPECT_TRUE(zh.contains(QString::fromUtf8(piece))) << zh.toStdString();
    if (c.never) {
      EXPECT_FALSE(en.contains(QString::fromUtf8(c.never), Qt::CaseInsensitive)) << en.toStdString();
      EXPECT_FALSE(zh.contains(QString::fromUtf8(c.never), Qt::CaseInsensitive)) << zh.toStdString();
    }
    EXPECT_TRUE(englishWordsIn(zh, c.quoted).isEmpty())
        << zh.toStdString() << " holds " << englishWordsIn(zh, c.quoted).join(' ').toStdString();
    // A station number does not run into the Chinese after it.
    EXPECT_FALSE(zh.contains(QRegularExpression(QStringLiteral("站号 \\d+[\\x{4e00}-\\x{9fff}]")))) << zh.toStdString();
  }
}

// The in-memory line breaks under a Chinese link on the stepped clock: the
// command waiting, the read in flight and the one given while the line is
// down are said in words, the banner says the line is tried again (one
// entry, never "open it in the serial monitor" each period).
class KeptLine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = std::make_unique<MemorySerialPort>();
    port = p.get();
    comm = std::make_unique<CommLayer>(std::move(p));
    comm->serialSettings.portName = QStringLiteral("/dev/ttyUSB0");
    port->open({});
    link = std::make_unique<TDevList>(*comm, QString(), false);
    link->setSendMs(80);
    link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("1号变频器 V7111"), QStringLiteral("01")));
    link->setSteppedClock([this] { return now; });
    keeper = std::make_unique<PortKeeper>(*comm, *link);
    test::LinkInternals::cyclicQueue(*comm).push_back(CommandItem::Single(1, 0x03, 0xF008, 1, 90));
    step(200);
  }
  void step(int ms) {
    for (int t = 0; t < ms; t += TDevList::kTickMs) {
      now += TDevList::kTickMs;
      link->tick();
      keeper->tick();
    }
  }
  QStringList texts(const QString& name) const {
    QStringList out;
    for (int i = 0; i < comm->messages.Count(); ++i) {
      const TMess* m = comm->messages.GetMessage(i);
      if (m->sName == name) out << MessageText(*m, comm->messages.RecentCount(*m), false);
    }
    return out;
  }

  int64_t now = 0;
  MemorySerialPort* port = nullptr;
  std::unique_ptr<CommLayer> comm;
  std::unique_ptr<TDevList> link;
  std::unique_ptr<PortKeeper> keeper;
};

TEST_F(KeptLine, ABrokenLineIsSaidInWordsAndTriedAgainWithoutNagging) {
  // The poll's read waits for its answer (nobody answers on this line).
  for (int i = 0; i < 20 && link->inFlight() != InFlight::Cyclic; ++i) step(10);
  ASSERT_EQ(link->inFlight(), InFlight::Cyclic);
  ASSERT_TRUE(comm->QueueCommand(1, 0x06, 0x2000, 1, 2));
  port->failOpen = true;
  port->unplug(QStringLiteral("Input/output error"));  // the link is told; its owner tells the keeper
  keeper->lineFailed(port->errorString());

  const QStringList lost = texts(MessageSource::Timeout);
  ASSERT_EQ(lost.size(), 1);
  EXPECT_TRUE(lost[0].contains(QStringLiteral("等待应答时串口断开了"))) << lost[0].toStdString();
  const QStringList dropped = texts(MessageSource::LineDown);
  ASSERT_EQ(dropped.size(), 1);
  EXPECT_TRUE(dropped[0].contains(QStringLiteral("正转运行"))) << dropped[0].toStdString();
  EXPECT_TRUE(dropped[0].contains(QStringLiteral("1号变频器 V7111"))) << dropped[0].toStdString();
  // The hex stays beside the words, for whoever compares with a wire tap.
  for (int i = 0; i < comm->messages.Count(); ++i) {
    if (comm->messages.GetMessage(i)->sName == MessageSource::LineDown) {
      EXPECT_EQ(comm->messages.GetMessage(i)->sInfo.left(17), QStringLiteral("01 06 20 00 00 01"));
    }
  }

  // A command given while the line is down.
  ASSERT_TRUE(comm->QueueCommand(1, 0x06, 0x2000, 6, 2));
  step(3000);
  // Three tries, one entry that counts them; no "open it" every period.
  int kept = 0;
  for (int i = 0; i < comm->messages.Count(); ++i) {
    const TMess* m = comm->messages.GetMessage(i);
    const QString text = MessageText(*m, comm->messages.RecentCount(*m), false);
    EXPECT_FALSE(text.contains(QStringLiteral("请在串口监视里打开它"))) << text.toStdString();
    if (m->sName == MessageSource::Port) {
      EXPECT_FALSE(text.contains(QStringLiteral("×"))) << text.toStdString();
    }
    if (m->problem == LinkProblem::LineKept) {
      ++kept;
      EXPECT_TRUE(text.contains(QStringLiteral("串口 /dev/ttyUSB0 断开了，每秒自动重试（已试 3 次）")))
          << text.toStdString();
    }
    EXPECT_TRUE(englishWordsIn(text, {QStringLiteral("1号变频器 V7111"), QStringLiteral("/dev/ttyUSB0"), m->sInfo,
                                      port->errorString()})
                    .isEmpty())
        << text.toStdString() << " / " << m->sInfo.toStdString();
  }
  EXPECT_EQ(kept, 1);

  port->failOpen = false;  // plugged in again
  step(1000);
  EXPECT_FALSE(keeper->keeping());
  const QStringList after = texts(MessageSource::LineDown);
  ASSERT_EQ(after.size(), 2);
  EXPECT_TRUE(after[1].contains(QStringLiteral("减速停机"))) << after[1].toStdString();
  EXPECT_TRUE(after[1].contains(QStringLiteral("线路断开时排队的"))) << after[1].toStdString();
  // The read lost with the port never ends as a timeout of the seconds the
  // line was down; the polling's own timeouts after it are of one period.
  static const QRegularExpression waited(QStringLiteral("在 (\\d+) ms 内没有应答"));
  for (const QString& t : texts(MessageSource::Timeout)) {
    const QRegularExpressionMatch m = waited.match(t);
    if (m.hasMatch()) {
      EXPECT_LE(m.captured(1).toInt(), 100) << t.toStdString();
    }
  }
  for (const QString& t : texts(MessageSource::Port))
    if (t.contains(QStringLiteral("/dev/ttyUSB0"))) {
      EXPECT_TRUE(t.contains(QStringLiteral("已恢复"))) << t.toStdString();
    }
}

}  // namespace
}  // namespace kelvara::test
