// The decoder's words for frames, pairs and problems, in both languages:
// a table of frames and the words they must give, against a drive whose
// value list names a few registers.
#include <gtest/gtest.h>

#include "device/DeviceClass.h"
#include "link/FrameWords.h"
#include "link/HexText.h"
#include "support/frames.h"
#include "support/link_fixture.h"

using namespace kelvara;
using kelvara::test::withCrc;

namespace {

// Turns the tables' spaced hex text into bytes. The spaces are removed first, so "01 03 F1"
// becomes six digits and the buffer gets room for 3 bytes. Then it keeps only as many bytes as
// HexToBytes reports through n.
std::vector<uint8_t> bytes(const char* text) {
  QString t = QString::fromLatin1(text);
  t.remove(QLatin1Char(' '));
  std::vector<uint8_t> out(static_cast<size_t>(t.size() / 2));
  size_t n = 0;
  // Empty text skips the conversion. The "" case of kFrames therefore gets an empty vector, with n
  // left at 0.
  if (!t.isEmpty()) HexToBytes(t, out.data(), out.size(), &n);
  out.resize(n);
  return out;
}

// Station 1 is a V7111 drive whose value list defines a few parameters;
// station 2 is an MV411X pump drive with an empty value list; every other
// station is unknown.
class Words : public ::testing::Test {
 protected:
  // Station 1 is the drive that has named registers, and station 2 is a pump with only a type. The
  // frame and pair tables rely on exactly these names: "1号变频器 V7111", "Pump A, MV411X", and the
  // parameter codes defined below.
  Words() {
    // AddDevice takes ownership and returns the device. The define calls need that pointer, so
    // this must run before them.
    drive = line.link->AddDevice(
        std::make_unique<TDeviceClass>(*line.comm, QStringLiteral("1号变频器 V7111"), QStringLiteral("01")));
    auto pump = std::make_unique<TDeviceClass>(*line.comm, QStringLiteral("Pump A"), QStringLiteral("02"));
    // The pump's type is what makes 0x0066 read as P102 and the control value 10 read as "运行",
    // even though its value list is empty.
    pump->setsType(QStringLiteral("MV411X"));
    line.link->AddDevice(std::move(pump));
    // dot 2 sets the decimal places, so 1250 written to 0xF008 is said as 12.50 Hz. The min and
    // max strings reappear in refusals: "P0.08 takes 0.00 to 320.00 Hz".
    define(0xF008, "P0.08", "预置频率", "Hz", 2, "0.00", "320.00", 0);
    // 0xF00A is written and read as a 32-bit pair, low word first. 0x0001E240 = 123456 is said for
    // 0xF00A–0xF00B.
    define(0xF00A, "P0.10", "Total count", "", 50, "0", "99999999", 0);
    // The refusal of a write to this register expects "can be changed only while the drive is
    // stopped". The refusals of the D0 registers below, defined with 32, expect "a monitored value
    // and cannot be written".
    define(0xF103, "P1.03", "启动频率保持时间", "s", 1, "0.0", "100.0", 1);
    define(0x7000, "D0.00", "运行频率", "Hz", 2, "0.00", "320.00", 32);
    define(0x7001, "D0.01", "设定频率", "Hz", 2, "0.00", "320.00", 32);
    define(0x700B, "D0.11", "模块温度", "℃", 0, "0", "100", 32);
  }
  // Creates or refreshes the entry for reg with no value, then fills in the texts the decoder
  // reads. updateVL comes first so that getAddrInd finds an entry for reg to index vL with.
  void define(uint16_t reg, const char* code, const char* name, const char* unit, uint8_t dot, const char* min,
              const char* max, uint16_t pro) {
    drive->updateVL(reg, kNoValue, 0);
    TValRec& e = drive->vL[static_cast<size_t>(drive->getAddrInd(reg))];
    e.FNo = QString::fromUtf8(code);
    e.nam = QString::fromUtf8(name);
    e.uni = QString::fromUtf8(unit);
    e.dot = dot;
    e.min = QString::fromUtf8(min);
    e.max = QString::fromUtf8(max);
    e.Pro = pro;
  }
  // A fresh decoder over the same names for each call. true gives English words and false gives
  // Chinese.
  FrameWords words(bool english) const { return FrameWords(names, english); }

  // The in-memory link whose devices the names are read from.
  test::MemoryLink line;
  TDeviceClass* drive = nullptr;
  // Members are built in declaration order, so line and its link exist before names is constructed
  // from *line.link. The devices themselves are added only later, in the constructor body.
  LineNames names{*line.link};
};

// One row of kFrames: the hex text, whether withCrc should append a CRC, the language, and the
// exact words expected.
struct FrameCase {
  const char* frame;  // hex
  bool addCrc;        // append the CRC to `frame`
  bool english;
  const char* words;
};

// Every function and exception, whole frames, pieces and noise.
const FrameCase kFrames[] = {
    // Requests: who, what, the parameter's code and name, the value written.
    {"01 03 70 00 00 0C", true, true,
     "request to station 1 (1号变频器 V7111): the read of 12 registers 0x7000–0x700B (D0.00 运行频率 … D0.11 "
     "模块温度); CRC ok"},
    {"01 03 70 00 00 0C", true, false,
     "发给站号 1（1号变频器 V7111）的请求：读 12 个寄存器 0x7000–0x700B（D0.00 运行频率 … D0.11 模块温度）；CRC 正确"},
    {"01 03 F0 08 00 01", true, true,
     "request to station 1 (1号变频器 V7111): the read of 0xF008 (P0.08 预置频率); CRC ok"},
    {"07 03 F0 08 00 01", true, true, "request to station 7: the read of 0xF008; CRC ok"},
    // An empty value list still numbers the drive's parameters by its type.
    {"02 03 00 66 00 01", true, true, "request to station 2 (Pump A, MV411X): the read of 0x0066 (P102); CRC ok"},
    {"02 03 00 66 00 01", true, false, "发给站号 2（Pump A，MV411X）的请求：读 0x0066（P102）；CRC 正确"},
    {"01 06 F0 08 04 E2", true, true,
     "station 1 (1号变频器 V7111): the write of 1250 (12.50 Hz) to 0xF008 (P0.08 预置频率) (a request, or the drive's "
     "echo confirming it); CRC ok"},
    {"01 06 F0 08 04 E2", true, false,
     "站号 1（1号变频器 V7111）：写 0xF008（P0.08 预置频率） = 1250（12.50 Hz）（请求，或变频器确认写入的回显）；CRC "
     "正确"},
    {"01 06 20 00 00 01", true, true,
     "station 1 (1号变频器 V7111): the write of 1 (run forward) to 0x2000 (control command) (a request, or the "
     "drive's echo confirming it); CRC ok"},
    // The pump family's control values differ.
    {"02 06 20 00 00 0A", true, false,
     "站号 2（Pump A，MV411X）：写 0x2000（控制命令） = 10（运行）（请求，或变频器确认写入的回显）；CRC 正确"},
    {"01 10 F0 0A 00 02 04 E2 40 00 01", true, true,
     "request to station 1 (1号变频器 V7111): the 32-bit write of 123456 to 0xF00A–0xF00B (P0.10 Total count); CRC ok"},
    {"01 10 F0 0A 00 02 04 E2 40 00 01", true, false,
     "发给站号 1（1号变频器 V7111）的请求：32 位写 0xF00A–0xF00B（P0.10 Total count） = 123456；CRC 正确"},
    {"05 10 00 10 00 03 06 00 01 00 02 00 03", true, true,
     "request to station 5: the write of 3 registers 0x0010–0x0012: 1, 2, 3; CRC ok"},
    // Answers on their own: the values without the registers they came from.
    {"01 03 04 13 88 00 00", true, true, "answer from station 1 (1号变频器 V7111): 2 registers: 5000, 0; CRC ok"},
    {"09 03 02 00 2A", true, false, "站号 9 的应答：1 个寄存器：42；CRC 正确"},
    {"01 10 F0 0A 00 02", true, true,
     "station 1 (1号变频器 V7111) confirmed the write of 2 registers 0xF00A–0xF00B (P0.10 Total count … P0.11); CRC "
     "ok"},
    // Exceptions by name, with what they mean.
    {"01 81 01", true, true,
     "station 1 (1号变频器 V7111) refused a request of function 1 (read coils): exception 1 (illegal function) — the "
     "drive does not take this function; CRC ok"},
    {"01 83 02", true, true,
     "station 1 (1号变频器 V7111) refused a request of function 3 (read holding registers): exception 2 (illegal data "
     "address) — the drive has no such register, or the range runs past its last one; CRC ok"},
    {"01 83 02", true, false,
     "站号 1（1号变频器 V7111）拒绝了功能码 3（读保持寄存器）的请求：异常码 2（寄存器地址非法）——变频器没有这个寄存器，"
     "或范围超出了最后一个寄存器；CRC 正确"},
    {"01 86 03", true, true,
     "station 1 (1号变频器 V7111) refused a request of function 6 (write single register): exception 3 (illegal data "
     "value) — a value outside the parameter's limits, or a parameter that can be changed only while the drive is "
     "stopped; CRC ok"},
    {"01 83 04", true, false,
     "站号 1（1号变频器 V7111）拒绝了功能码 3（读保持寄存器）的请求：异常码 "
     "4（从站设备故障）——变频器执行请求时出错；CRC 正确"},
    {"01 90 05", true, true,
     "station 1 (1号变频器 V7111) refused a request of function 16 (write multiple registers): exception 5 "
     "(acknowledge) — the drive took the request and needs longer to carry it out; CRC ok"},
    {"01 86 06", true, true,
     "station 1 (1号变频器 V7111) refused a request of function 6 (write single register): exception 6 (slave device "
     "busy) — the drive is busy: try again shortly; CRC ok"},
    {"07 E4 63", true, true, "station 7 refused a request of function 100: exception 99; CRC ok"},
    // Functions the drives do not take, and none at all.
    {"01 05 00 01 FF 00", true, true,
     "station 1 (1号变频器 V7111): function 5 (write single coil), which the drives do not take; 8 bytes; CRC ok"},
    {"01 64 00 01 FF 00", true, true,
     "no Modbus frame (a wrong baud rate or parity, or interference): 01 64 00 01 FF 00 60 32"},
    // Broken, partial and extra bytes.
    {"01 03 70 00 00 0C 5F 00", false, true,
     "request to station 1 (1号变频器 V7111): the read of 12 registers 0x7000–0x700B (D0.00 运行频率 … D0.11 "
     "模块温度); CRC wrong (5F 00, expected 5F 0F)"},
    {"01 03 70 00 00 0C 5F 00", false, false,
     "发给站号 1（1号变频器 V7111）的请求：读 12 个寄存器 0x7000–0x700B（D0.00 运行频率 … D0.11 模块温度）；CRC "
     "错误（收到 5F 00，应为 5F 0F）"},
    {"01 03 F0 08 00 01", false, true,
     "request to station 1 (1号变频器 V7111): the read of 0xF008 (P0.08 预置频率) (without its CRC)"},
    {"01 03 04 13 88", false, true,
     "a read answer from station 1 (1号变频器 V7111), incomplete: 5 of 9 bytes: 01 03 04 13 88"},
    {"01 03 04 13 88", false, false, "站号 1（1号变频器 V7111）的读取应答不完整：5 个字节，应有 9 个：01 03 04 13 88"},
    // An odd byte count is no read answer: the piece of a request.
    {"01 03 F1", false, true, "a request to station 1 (1号变频器 V7111), incomplete: 3 of 8 bytes: 01 03 F1"},
    {"01 83", false, true, "an exception answer from station 1 (1号变频器 V7111), incomplete: 2 of 5 bytes: 01 83"},
    {"01", false, true, "1 byte (01), too short for a frame"},
    {"", false, false, "没有字节"},
    {"00 00 00 00 00", false, true, "all 00 bytes (a line held low, or a baud rate far off): 00 00 00 00 00"},
    {"FF FF FF FF", false, false, "全是 FF（波特率不对时读到的空闲线路）：FF FF FF FF"},
};

// Each row is decoded on its own. A failure prints the row's hex and language, so the failing row
// is easy to find in the long table.
TEST_F(Words, FramesOnTheirOwn) {
  for (const FrameCase& c : kFrames) {
    std::vector<uint8_t> f = bytes(c.frame);
    // Rows without addCrc test frames as they arrive: a wrong CRC, a missing CRC, pieces of a
    // frame, and noise.
    if (c.addCrc) f = withCrc(f);
    EXPECT_EQ(words(c.english).frame(f).toStdString(), c.words) << c.frame << (c.english ? " en" : " zh");
  }
}

// A good frame gives the same words without "; CRC ok". Flipping the lowest bit of the last byte
// breaks only the CRC. The 8-byte frame holds 6 bytes of data, and its CRC sits at indexes 6 and
// 7. The expected tail therefore shows the received pair from bad[6] against the expected pair
// from good[6].
TEST_F(Words, AFrameTheLinkBuiltOrTookWholeMentionsOnlyAWrongCrc) {
  const auto good = withCrc(bytes("01 03 F0 08 00 01"));
  EXPECT_EQ(words(true).frameNoCrc(good), QStringLiteral("request to station 1 (1号变频器 V7111): the read of 0xF008 "
                                                         "(P0.08 预置频率)"));
  auto bad = good;
  bad.back() ^= 1;
  const QString wrong =
      QStringLiteral("; CRC wrong (%1, expected %2)")
          .arg(QString::fromStdString(test::hexOf(&bad[6], 2)), QString::fromStdString(test::hexOf(&good[6], 2)));
  EXPECT_TRUE(words(true).frameNoCrc(bad).endsWith(wrong)) << words(true).frameNoCrc(bad).toStdString();
}

// A request of 8 bytes followed by an answer of 7 bytes. The answer is 5 data bytes plus 2 CRC,
// hence "then 7 more bytes".
TEST_F(Words, FramesOneAfterAnotherAreEachSaid) {
  auto both = withCrc(bytes("01 03 F0 08 00 01"));
  const auto answer = withCrc(bytes("01 03 02 04 E2"));
  both.insert(both.end(), answer.begin(), answer.end());
  EXPECT_EQ(
      words(true).frame(both),
      QStringLiteral("request to station 1 (1号变频器 V7111): the read of 0xF008 (P0.08 预置频率); CRC ok; then 7 "
                     "more bytes: answer from station 1 (1号变频器 V7111): 1 register: 1250; CRC ok"));
  // Many frames in one piece: the first few are said, the rest shown.
  std::vector<uint8_t> many;
  // Six copies of the 7-byte answer make 42 bytes in one piece.
  for (int i = 0; i < 6; ++i) many.insert(many.end(), answer.begin(), answer.end());
  const QString said = words(false).frame(many);
  // Only the first 4 copies are put into words. The remaining 2 × 7 = 14 bytes are shown as hex
  // after "之后还有 14 个字节：", one copy after the other.
  EXPECT_EQ(said.count(QStringLiteral("1 个寄存器：1250")), 4) << said.toStdString();
  const QString one = QString::fromStdString(test::hexOf(answer));
  EXPECT_TRUE(said.endsWith(QStringLiteral("之后还有 14 个字节：") + one + QLatin1Char(' ') + one))
      << said.toStdString();
}

// One row of kPairs: the request and answer as hex without CRC, the language, and the exact words
// expected for the answer read against its request.
struct PairCase {
  const char* request;  // without CRC
  const char* answer;   // without CRC
  bool english;
  const char* words;
};

// An answer against its request: values under the names of their registers.
const PairCase kPairs[] = {
    {"01 03 70 00 00 02", "01 03 04 13 88 13 88", true,
     "station 1 (1号变频器 V7111) answered the read of 2 registers 0x7000–0x7001 (D0.00 运行频率 … D0.01 设定频率): "
     "D0.00 运行频率 = 5000 (50.00 Hz), D0.01 设定频率 = 5000 (50.00 Hz)"},
    {"01 03 70 00 00 02", "01 03 04 13 88 13 88", false,
     "站号 1（1号变频器 V7111）应答了「读 2 个寄存器 0x7000–0x7001（D0.00 运行频率 … D0.01 设定频率）」：D0.00 "
     "运行频率 "
     "= 5000（50.00 Hz），D0.01 设定频率 = 5000（50.00 Hz）"},
    // A 32-bit parameter takes two registers, low word first.
    {"01 03 F0 0A 00 02", "01 03 04 E2 40 00 01", true,
     "station 1 (1号变频器 V7111) answered the read of 2 registers 0xF00A–0xF00B (P0.10 Total count … P0.11): P0.10 "
     "Total count = 123456"},
    {"07 03 30 00 00 01", "07 03 02 00 03", true, "station 7 answered the read of 0x3000: 0x3000 = 3"},
    {"01 03 70 00 00 02", "01 03 02 13 88", true,
     "station 1 (1号变频器 V7111) answered the read of 2 registers 0x7000–0x7001 (D0.00 运行频率 … D0.01 设定频率): "
     "D0.00 运行频率 = 5000 (50.00 Hz) (2 registers asked, 1 answered)"},
    {"01 06 F0 08 04 E2", "01 06 F0 08 04 E2", true,
     "station 1 (1号变频器 V7111) confirmed the write of 1250 (12.50 Hz) to 0xF008 (P0.08 预置频率)"},
    {"01 06 F0 08 04 E2", "01 06 F0 08 04 E3", true,
     "station 1 (1号变频器 V7111) confirmed the write of 1250 (12.50 Hz) to 0xF008 (P0.08 预置频率), but echoed "
     "something else: F0 08 04 E3"},
    {"01 10 F0 0A 00 02 04 E2 40 00 01", "01 10 F0 0A 00 02", false,
     "站号 1（1号变频器 V7111）确认了「32 位写 0xF00A–0xF00B（P0.10 Total count） = 123456」"},
    // Refusals say what in the request the drive did not take.
    {"01 06 F0 08 9C 40", "01 86 03", true,
     "station 1 (1号变频器 V7111) refused the write of 40000 (400.00 Hz) to 0xF008 (P0.08 预置频率): exception 3 "
     "(illegal data value) — P0.08 takes 0.00 to 320.00 Hz"},
    {"01 06 F0 08 9C 40", "01 86 03", false,
     "站号 1（1号变频器 V7111）拒绝了「写 0xF008（P0.08 预置频率） = 40000（400.00 Hz）」：异常码 "
     "3（数据值非法）——P0.08 "
     "的范围是 0.00 至 320.00 Hz"},
    {"01 06 F1 03 00 05", "01 86 03", true,
     "station 1 (1号变频器 V7111) refused the write of 5 (0.5 s) to 0xF103 (P1.03 启动频率保持时间): exception 3 "
     "(illegal data value) — P1.03 can be changed only while the drive is stopped"},
    {"01 06 F1 03 00 05", "01 86 03", false,
     "站号 1（1号变频器 V7111）拒绝了「写 0xF103（P1.03 启动频率保持时间） = 5（0.5 s）」：异常码 "
     "3（数据值非法）——P1.03 "
     "只能在停机时修改"},
    {"01 06 70 00 00 01", "01 86 03", true,
     "station 1 (1号变频器 V7111) refused the write of 1 (0.01 Hz) to 0x7000 (D0.00 运行频率): exception 3 (illegal "
     "data value) — D0.00 is a monitored value and cannot be written"},
    {"01 06 F0 08 00 64", "01 86 03", true,
     "station 1 (1号变频器 V7111) refused the write of 100 (1.00 Hz) to 0xF008 (P0.08 预置频率): exception 3 (illegal "
     "data value) — the drive does not take this value (P0.08 takes 0.00 to 320.00 Hz)"},
    {"01 03 70 00 00 50", "01 83 03", true,
     "station 1 (1号变频器 V7111) refused the read of 80 registers 0x7000–0x704F (D0.00 运行频率 … D0.79): exception "
     "3 (illegal data value) — the drive does not take this many registers in one read"},
    {"01 03 00 01 00 01", "01 83 02", true,
     "station 1 (1号变频器 V7111) refused the read of 0x0001: exception 2 (illegal data address) — the drive has no "
     "such register, or the range runs past its last one"},
};

// Both frames get their CRC appended, so every pair here is a whole, well-formed exchange. Any
// mismatch in the words comes from their content.
TEST_F(Words, AnswersReadAgainstTheirRequests) {
  for (const PairCase& c : kPairs) {
    const auto request = withCrc(bytes(c.request));
    const auto answer = withCrc(bytes(c.answer));
    EXPECT_EQ(words(c.english).answer(request, answer).toStdString(), c.words) << c.request << " / " << c.answer;
  }
}

// Answers that do not belong to the request: another station's frame, the request itself echoed
// back, a piece of the answer, a damaged answer, and trailing bytes.
TEST_F(Words, AnswersThatAreNotTheRequestsSayWhatTheyAre) {
  const auto request = withCrc(bytes("01 03 70 00 00 02"));
  const FrameWords en = words(true);
  // Another station's whole answer.
  EXPECT_EQ(en.answer(request, withCrc(bytes("02 03 02 00 01"))),
            QStringLiteral("7 bytes came that do not answer the read of 2 registers 0x7000–0x7001 (D0.00 运行频率 … "
                           "D0.01 设定频率) asked of station 1 (1号变频器 V7111): a whole frame: answer from station 2 "
                           "(Pump A, MV411X): 1 register: 1"));
  // The request echoed by the adapter.
  EXPECT_TRUE(en.answer(request, request).contains(QStringLiteral("the request itself, echoed back")));
  // A piece of the answer, and a damaged one.
  EXPECT_EQ(en.answer(request, bytes("01 03 04 13")),
            QStringLiteral("the answer of station 1 (1号变频器 V7111) to the read of 2 registers 0x7000–0x7001 (D0.00 "
                           "运行频率 … D0.01 设定频率) is incomplete: 4 of 9 bytes: 01 03 04 13"));
  // The damaged answer keeps its length of 9 bytes. Only the CRC check fails, so the words say
  // "came damaged" rather than "incomplete".
  auto damaged = withCrc(bytes("01 03 04 13 88 13 88"));
  // 0x88 becomes 0xC8 while the CRC stays that of the original bytes.
  damaged[4] ^= 0x40;
  const QString said = en.answer(request, damaged);
  EXPECT_TRUE(
      said.startsWith(QStringLiteral("the answer of station 1 (1号变频器 V7111) to the read of 2 registers "
                                     "0x7000–0x7001 (D0.00 运行频率 … D0.01 设定频率) came damaged: 9 bytes, CRC "
                                     "wrong (")))
      << said.toStdString();
  // Only the start and the end are checked. The CRC pair in the middle is left out of the expected
  // text.
  EXPECT_TRUE(said.endsWith(QStringLiteral("): interference on the line, or a loose or unterminated cable")));
  // A damaged answer to a write: the drive most likely carried it out.
  const auto write = withCrc(bytes("01 06 F0 08 04 E2"));
  // The echo of a write, with its value's low byte changed from 0xE2 to 0xE3. The CRC is not
  // recomputed, so the echo arrives with a wrong CRC.
  auto echo = write;
  echo[5] ^= 0x01;
  for (const bool english : {true, false}) {
    // For a write, a bad echo is worded as a write that was probably done and should be read back.
    const QString w = words(english).badCrc(write, echo);
    EXPECT_TRUE(w.endsWith(english ? QStringLiteral("the write was most likely carried out and is not sent again: "
                                                    "read it back")
                                   : QStringLiteral("写入多半已经执行，没有重发——请读回核对")))
        << w.toStdString();
    // For a read with a wrong CRC, that advice must not appear in either language.
    EXPECT_FALSE(words(english).badCrc(request, damaged).contains(english ? "carried out" : "写入多半"));
  }
  // Bytes after a whole answer.
  auto trailing = withCrc(bytes("01 03 04 13 88 13 88"));
  // One 0xFF byte after a whole 9-byte answer is reported after the answer as "then 1 more bytes".
  trailing.push_back(0xFF);
  EXPECT_TRUE(en.answer(request, trailing)
                  .endsWith(QStringLiteral("; then 1 more bytes: all FF bytes (an idle line "
                                           "read at a wrong baud rate): FF")));
}

// 80 is the wait in milliseconds, and it is quoted in the words. An empty set of received bytes
// gives the "no bytes came at all" advice on wiring, station, baud rate and parity.
TEST_F(Words, LostAnswersSayHowLongAndWhatCame) {
  const auto request = withCrc(bytes("01 03 70 00 00 0C"));
  EXPECT_EQ(words(true).lost(request, 80, {}),
            QStringLiteral("no answer from station 1 (1号变频器 V7111) within 80 ms to the read of 12 registers "
                           "0x7000–0x700B (D0.00 运行频率 … D0.11 模块温度); no bytes came at all: check the wiring, "
                           "the station, the baud rate and the parity"));
  EXPECT_EQ(
      words(false).lost(request, 80, {}),
      QStringLiteral("站号 1（1号变频器 V7111）在 80 ms 内没有应答「读 12 个寄存器 0x7000–0x700B（D0.00 运行频率 … "
                     "D0.11 模块温度）」；一个字节也没有收到——请检查接线、站号、波特率和校验"));
  // A row of bytes received before the timeout, with the tail that lost() must end with.
  struct Came {
    const char* bytes;
    const char* says;
  };
  // Three kinds of bytes: the broken-off start of the right answer, noise that is no Modbus frame,
  // and a run of zeros. The 18 zero bytes are shown as 16 followed by "…".
  const Came came[] = {
      {"01 03 18 00 00",
       "; 5 bytes came but no whole answer: the start of the answer of station 1 (1号变频器 V7111), "
       "broken off: 01 03 18 00 00"},
      {"3C 7E 91",
       "; 3 bytes came but no whole answer: no Modbus frame (a wrong baud rate or parity, or "
       "interference): 3C 7E 91"},
      {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       "; 18 bytes came but no whole answer: all 00 bytes (a line held low, or a baud rate far off): 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 …"},
  };
  // On failure, lost() is called again only to print what it actually said.
  for (const Came& c : came)
    EXPECT_TRUE(words(true).lost(request, 80, bytes(c.bytes)).endsWith(QString::fromUtf8(c.says)))
        << words(true).lost(request, 80, bytes(c.bytes)).toStdString();
  // An adapter that echoes what it sends.
  EXPECT_TRUE(words(false).lost(request, 80, request).contains(QStringLiteral("发出的请求被原样送回")));
}

// Single-sentence texts for line trouble: late bytes against the send period, noise before an
// answer, a closed port, and a write the port did not send.
TEST_F(Words, LineProblemsInBothLanguages) {
  const FrameWords en = words(true), zh = words(false);
  EXPECT_EQ(en.lateBytes(42, 80), QStringLiteral("42 late bytes dropped: answers came after their requests had timed "
                                                 "out (is the send period of 80 ms too short?)"));
  // 7 stray bytes skipped before an answer, said in Chinese.
  EXPECT_EQ(zh.noise(7), QStringLiteral("已跳过应答前的 7 个杂散字节：线路受到干扰，或线上还有别的主站"));
  EXPECT_EQ(en.portClosed(QStringLiteral("/dev/ttyUSB0")),
            QStringLiteral("the serial port /dev/ttyUSB0 is not open, so nothing can be sent: open it in the serial "
                           "monitor"));
  // The failed write is named by its port and worded as in the tables. Value 6 to 0x2000 on
  // station 1 is said as "减速停机".
  EXPECT_EQ(
      zh.writeFailed(QStringLiteral("SIM"), withCrc(bytes("01 06 20 00 00 06"))),
      QStringLiteral("串口 SIM 没有发出「写 0x2000（控制命令） = 6（减速停机）」（发给站号 1（1号变频器 V7111））"));
  // With no request given, the 2 bytes are described as having come while nothing was asked.
  EXPECT_EQ(en.notAnswer({}, bytes("01 02")),
            QStringLiteral("2 bytes came while nothing was asked: no Modbus frame (a wrong baud rate or parity, or "
                           "interference): 01 02"));
}

// Without the language argument the text is English, as the first expectation shows.
TEST(ExceptionTexts, OneTextForEveryCodeInBothLanguages) {
  EXPECT_EQ(ExceptionText(2), QStringLiteral("exception 2 (illegal data address)"));
  EXPECT_EQ(ExceptionText(3, false), QStringLiteral("异常码 3（数据值非法）"));
  // Code 11 also has a name, so named codes reach past the six that the frame table uses.
  EXPECT_EQ(ExceptionText(11, true), QStringLiteral("exception 11 (gateway target device failed to respond)"));
  // A code Modbus does not define keeps its number and no name.
  EXPECT_EQ(ExceptionText(7, true), QStringLiteral("exception 7"));
  EXPECT_EQ(ExceptionText(0, false), QStringLiteral("异常码 0"));
}

// A default FrameNames knows no devices, so stations and registers are said by number only, with
// no parameter codes.
TEST(FrameWordsWithoutNames, NamesStationsAndRegistersByNumber) {
  const FrameNames none;
  const FrameWords en(none, true);
  EXPECT_EQ(
      en.frame(withCrc(bytes("01 06 20 00 00 01"))),
      QStringLiteral("station 1: the write of 1 to 0x2000 (a request, or the drive's echo confirming it); CRC ok"));
  // Station 0 is worded as a broadcast to every station, not as a station number.
  EXPECT_EQ(en.frame(withCrc(bytes("00 06 20 00 00 06"))),
            QStringLiteral("every station (broadcast): the write of 6 to 0x2000 (a request, or the drive's echo "
                           "confirming it); CRC ok"));
}

}  // namespace
