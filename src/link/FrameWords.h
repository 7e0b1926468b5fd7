// Modbus frames in words: which drive, what was asked, what came back and
// what went wrong, in the user's language. The one decoder behind the
// banner, the fault log, the serial monitor and kelvara-cli. It takes any
// bytes (whole frames, pieces, noise) and never reads past them.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/Exchange.h"

namespace kelvara {

class TDeviceClass;
class TDevList;

using Bytes = std::span<const uint8_t>;

// The kind of line the words speak of: a socket has no baud rate or
// parity, and a gateway is where a request to a drive may get lost.
// Frames on a Modbus TCP or UDP line carry their MBAP header, and the
// words take them so, as they crossed the wire.
enum class LineKind { Serial, ModbusTcp, RtuOverTcp, ModbusUdp };
// The kind of line a port name opens (NetAddress.h): tcp://, rtu+tcp://,
// udp:// or any other name, a serial line.
LineKind LineKindOf(const QString& portName);

// A port's error as the system or Qt said it ("No such file or directory",
// "tcp://gw:502: Connection refused") in the user's language with the
// original beside it: "端口不存在（No such file or directory）". A port
// name in front of the text stays in front.
QString PortErrorWords(const QString& original, bool english);
// Who holds a serial port's lock, when another process does: its process
// id and its name (as /proc tells it), and whether it is one of Kelvara's
// programs.
struct PortHolder {
  qint64 pid = 0;
  QString name;
  bool kelvara = false;
};
// "端口正被 Kelvara 使用" / "the port is in use by Kelvara", or by the
// program named, with the original text beside it.
QString PortHeldWords(const PortHolder& holder, const QString& original, bool english);

// Bytes as they went over a line in hex: a Modbus TCP frame with its MBAP
// header in brackets ("[00 01 00 00 00 06 01] 03 F0 02 00 01"), anything
// else as it is.
QString WireHex(Bytes bytes);

// Bytes a Modbus TCP or UDP line dropped while a request waited: answers to
// earlier requests (after their timeout), and bytes that were no Modbus TCP
// frame or a frame too short for any answer (`shown`: as they came).
struct TcpDrops {
  int staleAnswers = 0;
  int noiseBytes = 0;
  std::vector<uint8_t> shown;
  bool empty() const { return staleAnswers == 0 && noiseBytes == 0; }
};

// The name of a Modbus exception code: "illegal data address" for 2;
// empty for a code Modbus does not define.
QString ExceptionName(uint8_t code, bool english);
// "exception 2 (illegal data address)" / "异常码 2（寄存器地址非法）"; the one
// text of an exception wherever one is told.
QString ExceptionText(uint8_t code, bool english = true);
// A Modbus function code by its name: "write single register" for 6; empty
// for a code Modbus does not define.
QString FunctionText(uint8_t function, bool english);

// A drive as the words name it.
struct DriveLabel {
  QString name;  // as the user named it ("1号变频器 V7111"); may be empty
  QString type;  // its type ("V7111"); may be empty
};

// A register as the words name it: where the drive's type defines them,
// the parameter's code, name and unit, its display format and limits.
struct RegisterLabel {
  QString code;     // "P0.08"; empty: none
  QString name;     // "预置频率"
  QString unit;     // "Hz"
  int format = -1;  // format code of FormatValue; -1: unknown, shown as it is
  QString min, max;
  int pro = -1;  // write property (TValRec::Pro); -1: unknown
};

// What the decoder may know about the drives on a line. Knowing nothing,
// it names stations and registers by their numbers.
class FrameNames {
 public:
  virtual ~FrameNames() = default;
  virtual std::optional<DriveLabel> drive(uint8_t station) const;
  virtual RegisterLabel reg(uint8_t station, uint16_t reg, bool english) const;
  // What a value written to or read from the register means ("run
  // forward" for 1 in a general drive's control register); empty: nothing.
  virtual QString meaning(uint8_t station, uint16_t reg, uint16_t value, bool english) const;
};

// Names from the drives of a line: each drive's name and type, the codes
// and names its value list holds, the codes its type numbers registers
// by, its control commands and fault names.
class LineNames : public FrameNames {
 public:
  explicit LineNames(TDevList& devices) : FDevices(&devices) {}
  LineNames() = default;

  std::optional<DriveLabel> drive(uint8_t station) const override;
  RegisterLabel reg(uint8_t station, uint16_t reg, bool english) const override;
  QString meaning(uint8_t station, uint16_t reg, uint16_t value, bool english) const override;

 protected:
  // The drive at this station; none when the line has none.
  virtual const TDeviceClass* device(uint8_t station) const;
  // What the drive's type defines for a register its value list does not
  // name (the parameter database); nothing here.
  virtual std::optional<RegisterLabel> definition(const TDeviceClass& device, uint16_t reg) const;

 private:
  TDevList* FDevices = nullptr;
};

class FrameWords {
 public:
  FrameWords(const FrameNames& names, bool english, LineKind line = LineKind::Serial)
      : N(names), En(english), Line(line) {}

  bool english() const { return En; }
  LineKind line() const { return Line; }

  // "1号变频器 V7111 (station 1)", "station 7"; station 0 is every station.
  QString drive(uint8_t station) const;
  // What the line is called in a sentence: "串口 COM3" / "the serial port
  // COM3", "到 tcp://gw:502 的连接" / "the connection to tcp://gw:502".
  QString lineName(const QString& port) const;
  // What a request asks, as a noun: "the read of 0xF008 (P0.08 预置频率)",
  // "the write of 1250 (12.50 Hz) to …". Reads no further than the bytes.
  QString asked(Bytes request) const;

  // One frame on its own: a request or an answer as its length tells,
  // pieces and extra bytes said as such, the CRC checked, an exception named.
  QString frame(Bytes frame) const;
  // The same for a frame the link built or took whole: the CRC is only
  // mentioned when it is wrong.
  QString frameNoCrc(Bytes frame) const;
  // An answer read against the request it answers: the values under the
  // names of their registers; a refusal, a damaged or a foreign answer said
  // as such.
  QString answer(Bytes request, Bytes answer) const;

  // --- problems of one exchange ---
  // No answer within `waitedMs`; `came` holds whatever bytes did come,
  // `drops` what a Modbus TCP port dropped meanwhile.
  QString lost(Bytes request, int waitedMs, Bytes came, const TcpDrops& drops = {}) const;
  // The port failed while the request waited for its answer.
  QString lostWithLine(Bytes request) const;
  // A command of the queue that never went out: the line broke before it
  // could (`whileDown` false), or it was queued while the line was down.
  QString notSent(Bytes request, bool whileDown) const;
  // The drive's exception answer, with a hint what it means here.
  QString refused(Bytes request, Bytes answer) const;
  // An answer whose CRC is wrong.
  QString badCrc(Bytes request, Bytes answer) const;
  // Bytes that answer nothing the request asked.
  QString notAnswer(Bytes request, Bytes bytes) const;
  // An answer that fits the request but may be another's, set aside, and
  // why.
  QString doubtful(Bytes request, Bytes answer, AnswerDoubt why) const;

  // --- problems of the line ---
  QString lateBytes(uint32_t total, int periodMs) const;
  QString noise(uint32_t total) const;
  QString portClosed(const QString& port) const;
  QString writeFailed(const QString& port, Bytes request) const;
  // `why`: the port's error already in words (PortErrorWords).
  QString portFailed(const QString& why) const;
  // The line failed and is opened again every second by itself; `tries`
  // so far (0: none yet), `why` the last failure in words.
  QString lineRetrying(const QString& port, int tries, const QString& why) const;
  // The line came back after `tries` tries.
  QString lineBack(const QString& port) const;
  // One try of bringing the line back failed: "第 1 次重试：…" / "try 1: …".
  QString retryFailed(int tryNumber, const QString& why) const;
  // A Modbus TCP or UDP line dropped answers to earlier requests
  // (`answers` in all) or bytes that are no whole answer (`bytes` in all).
  QString staleAnswers(uint32_t answers) const;
  QString tcpNoise(uint32_t bytes, Bytes shown) const;

  // What some bytes look like: a whole frame, an echo of the request, the
  // start of its answer, or no frame (with the bytes).
  QString look(Bytes bytes, Bytes request = {}) const;

 private:
  struct Value;
  struct Entry;
  QString tr(const char* zh, const char* en) const;
  // The drive as the subject of a Chinese sentence: "站号 1 在…", not "站号 1在…".
  QString subject(uint8_t station) const;
  bool overTcp() const { return Line != LineKind::Serial; }
  // Frames carry an MBAP header (Modbus TCP or UDP).
  bool mbap() const { return Line == LineKind::ModbusTcp || Line == LineKind::ModbusUdp; }
  // "Modbus TCP" or "Modbus UDP".
  QString mbapName() const;
  // What came over Modbus TCP besides the answer, said.
  QString dropsWords(const TcpDrops& drops) const;
  QString registers(size_t count) const;
  QString functionWords(uint8_t function) const;
  QString regLabel(uint8_t station, uint16_t reg) const;
  QString range(uint8_t station, uint16_t reg, int count) const;
  QString value(uint8_t station, uint16_t reg, uint16_t raw) const;
  QString value32(uint8_t station, uint16_t reg, uint32_t raw) const;
  QString readValues(uint8_t station, std::optional<uint16_t> first, Bytes data) const;
  QString exceptionWords(Bytes request, uint8_t code) const;
  QString single(Bytes frame, bool crcAlways, int depth) const;
  QString shaped(Bytes frame, int length, bool crcAlways) const;
  QString crcWords(Bytes frame) const;

  const FrameNames& N;
  bool En;
  LineKind Line;
  mutable int FDepth = 0;  // words of one call read each other's bytes: only the outer call reshapes
};

}  // namespace kelvara
