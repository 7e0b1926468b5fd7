#include "link/FrameWords.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "device/DeviceClass.h"
#include "link/Crc16.h"
#include "link/DevListClass.h"
#include "link/HexText.h"
#include "link/Mbap.h"
#include "link/NetAddress.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// Frames found one after another in one piece of bytes before the rest is
// only shown in hex.
constexpr int kMostFramesInOne = 4;
// Bytes a look at stray bytes shows before "…".
constexpr size_t kShownBytes = 16;

uint16_t wordAt(Bytes b, size_t i) {
  return static_cast<uint16_t>(b[i] << 8 | b[i + 1]);
}

bool crcOk(Bytes b) {
  const size_t n = b.size();
  return n >= 4 && Crc16(b.data(), n - 2) == static_cast<uint16_t>(b[n - 2] | b[n - 1] << 8);
}

QString hexOf(Bytes b, size_t most = kShownBytes) {
  QString s = BytesToHexSpaced(b.data(), std::min(most, b.size())).trimmed();
  if (b.size() > most) s += QStringLiteral(" …");
  return s;
}

QString regHex(uint32_t reg) {
  return QStringLiteral("0x") + QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString shortLabel(const RegisterLabel& l) {
  return (l.code + QLatin1Char(' ') + l.name).trimmed();
}

// Format codes FormatValue knows.
bool knownFormat(int code) {
  return (code >= 0 && code <= 54) || (code >= 70 && code <= 94);
}

// Stop-write: odd write properties up to 14.
bool stopWrite(int pro) {
  return pro > 0 && pro <= 14 && (pro & 1);
}

// The shapes a frame of this function can have, by what its first bytes
// say about its length.
enum class Shape { ReadRequest, ReadAnswer, Write, WriteManyRequest, WriteManyAnswer, Exception };

struct Candidate {
  Shape shape;
  int length;
  // What the first bytes say is possible: a read of 1 to 125 registers, an
  // even byte count of a read answer.
  bool plausible = true;
};

std::vector<Candidate> candidatesFor(Bytes b) {
  const size_t n = b.size();
  const uint8_t f = b[1];
  if (f & 0x80) return {{Shape::Exception, 5}};
  switch (f) {
    case 0x03: {
      const bool request = n < 6 || (wordAt(b, 4) >= 1 && wordAt(b, 4) <= 125);
      if (n >= 3) return {{Shape::ReadRequest, 8, request}, {Shape::ReadAnswer, b[2] + 5, b[2] % 2 == 0 && b[2] > 0}};
      return {{Shape::ReadRequest, 8, request}};
    }
    case 0x06: return {{Shape::Write, 8}};
    case 0x10:
      if (n >= 7) return {{Shape::WriteManyAnswer, 8}, {Shape::WriteManyRequest, b[6] + 9}};
      return {{Shape::WriteManyAnswer, 8}};
  }
  return {};
}

bool isRequestShape(Shape s) {
  return s == Shape::ReadRequest || s == Shape::Write || s == Shape::WriteManyRequest;
}

}  // namespace

QString ExceptionName(uint8_t code, bool english) {
  const auto t = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  switch (code) {
    case 1: return t("功能码非法", "illegal function");
    case 2: return t("寄存器地址非法", "illegal data address");
    case 3: return t("数据值非法", "illegal data value");
    case 4: return t("从站设备故障", "slave device failure");
    case 5: return t("已确认，处理中", "acknowledge");
    case 6: return t("从站设备忙", "slave device busy");
    case 8: return t("存储奇偶校验错误", "memory parity error");
    case 10: return t("网关路径不可用", "gateway path unavailable");
    case 11: return t("网关目标设备无应答", "gateway target device failed to respond");
  }
  return {};
}

QString ExceptionText(uint8_t code, bool english) {
  const QString name = ExceptionName(code, english);
  if (name.isEmpty()) return ZhEn(english, "异常码 %1", "exception %1").arg(code);
  return ZhEn(english, "异常码 %1（%2）", "exception %1 (%2)").arg(code).arg(name);
}

LineKind LineKindOf(const QString& portName) {
  if (!IsNetPortName(portName)) return LineKind::Serial;
  NetAddress a;
  if (!ParseNetAddress(portName, a)) return LineKind::ModbusTcp;
  switch (a.framing) {
    case NetFraming::RtuOverTcp: return LineKind::RtuOverTcp;
    case NetFraming::ModbusUdp: return LineKind::ModbusUdp;
    case NetFraming::ModbusTcp: break;
  }
  return LineKind::ModbusTcp;
}

namespace {

// Errors the system, Qt or the link's own ports give, by a piece of their
// text; the first that matches is said.
struct KnownError {
  const char* original;
  const char* zh;
  const char* en;
};
const KnownError kKnownErrors[] = {
    {"No such file or directory", "端口不存在（适配器没有插上，或端口名写错了）",
     "the port does not exist (an adapter not plugged in, or a wrong name)"},
    {"No such device", "设备不存在（适配器被拔出了？）", "no such device (was the adapter pulled out?)"},
    {"Input/output error", "输入输出错误（适配器被拔出了？）", "an input/output error (was the adapter pulled out?)"},
    {"Permission error while locking the device", "端口被另一个程序锁定", "the port is locked by another program"},
    {"Permission denied", "没有打开端口的权限（把用户加入 dialout 组）",
     "no permission to open the port (add the user to the dialout group)"},
    {"Operation not permitted", "没有打开端口的权限", "no permission to open the port"},
    {"Device or resource busy", "端口正被另一个程序使用", "the port is in use by another program"},
    {"Connection refused", "连接被拒绝：对方在这个端口上没有服务",
     "the connection was refused: nothing listens on that port"},
    {"Connection reset by peer", "连接被对方重置", "the other end reset the connection"},
    {"remote host closed the connection", "对方关闭了连接", "the other end closed the connection"},
    {"the connection was closed", "连接被关闭了", "the connection was closed"},
    {"Host not found", "找不到主机（主机名或地址写错了？）", "the host was not found (a wrong name or address?)"},
    {"Network unreachable", "网络不通", "the network is unreachable"},
    {"Network is unreachable", "网络不通", "the network is unreachable"},
    {"No route to host", "没有到主机的路由（网络不通）", "no route to the host (the network does not reach it)"},
    {"timed out", "连接超时", "the connection timed out"},
    {"no connection within", "在限定时间内没有建立连接（网关或设备没开，或网络不通？）",
     "no connection in time (a gateway or device switched off, or a network that does not reach it?)"},
    {"not connected", "没有连接", "not connected"},
    {"port not open", "端口没有打开", "the port is not open"},
    {"port closed", "端口已关闭", "the port was closed"},
    {"write failed", "写入失败", "a write failed"},
    {"unsupported line settings", "端口不接受这样的串口设置", "the port does not take these line settings"},
    {"is missing; reinstall Kelvara", "程序的网络模块缺失，请重新安装 Kelvara",
     "the program's network module is missing; reinstall Kelvara"},
    {"network module", "程序的网络模块无法使用，请重新安装 Kelvara",
     "the program's network module cannot be used; reinstall Kelvara"},
    {"Unknown error", "未知错误", "an unknown error"},
};

// "tcp://gw:502: Connection refused": the port's name in front, then the text.
std::pair<QString, QString> splitPortName(const QString& original) {
  const qsizetype scheme = original.indexOf(QStringLiteral("://"));
  if (scheme <= 0 || original.left(scheme).contains(QLatin1Char(' '))) return {QString(), original};
  const qsizetype cut = original.indexOf(QStringLiteral(": "), scheme + 3);
  if (cut < 0) return {QString(), original};
  return {original.left(cut), original.mid(cut + 2)};
}

QString withOriginal(const QString& name, const QString& words, const QString& original, bool english) {
  QString said = words;
  // English words that are the original already need no second copy.
  if (!english || words.compare(original, Qt::CaseInsensitive) != 0)
    said = ZhEn(english, "%1（%2）", "%1 (%2)").arg(words, original);
  if (name.isEmpty()) return said;
  return ZhEn(english, "%1：%2", "%1: %2").arg(name, said);
}

}  // namespace

QString WireHex(Bytes b) {
  const int n = MbapFrame(b.data(), static_cast<int>(b.size()));
  if (n <= 0 || static_cast<size_t>(n) != b.size()) return BytesToHexSpaced(b.data(), b.size()).trimmed();
  return QLatin1Char('[') + BytesToHexSpaced(b.data(), kMbapHeader).trimmed() + QStringLiteral("] ") +
         BytesToHexSpaced(b.data() + kMbapHeader, b.size() - kMbapHeader).trimmed();
}

QString PortErrorWords(const QString& original, bool english) {
  const QString text = original.trimmed();
  if (text.isEmpty()) return ZhEn(english, "原因不明", "no reason given");
  const auto [name, rest] = splitPortName(text);
  for (const KnownError& e : kKnownErrors)
    if (rest.contains(QLatin1String(e.original), Qt::CaseInsensitive))
      return withOriginal(name, ZhEn(english, e.zh, e.en), rest, english);
  // Unknown to us: the system's own words, said to be its own.
  return withOriginal(name, ZhEn(english, "端口出错", "the port failed"), rest, english);
}

QString PortHeldWords(const PortHolder& holder, const QString& original, bool english) {
  QString words;
  if (holder.kelvara)
    words = ZhEn(english, "端口正被 Kelvara 使用", "the port is in use by Kelvara");
  else if (!holder.name.isEmpty())
    words = ZhEn(english, "端口正被 %1（进程 %2）使用", "the port is in use by %1 (process %2)")
                .arg(holder.name)
                .arg(holder.pid);
  else
    words = ZhEn(english, "端口正被进程 %1 使用", "the port is in use by process %1").arg(holder.pid);
  if (holder.kelvara && holder.pid > 0)
    words += ZhEn(english, "（进程 %1 %2）", " (process %1, %2)").arg(holder.pid).arg(holder.name);
  return withOriginal(QString(), words, original.trimmed(), english);
}

QString FunctionText(uint8_t function, bool english) {
  const auto t = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  switch (function) {
    case 1: return t("读线圈", "read coils");
    case 2: return t("读离散输入", "read discrete inputs");
    case 3: return t("读保持寄存器", "read holding registers");
    case 4: return t("读输入寄存器", "read input registers");
    case 5: return t("写单个线圈", "write single coil");
    case 6: return t("写单个寄存器", "write single register");
    case 7: return t("读异常状态", "read exception status");
    case 8: return t("诊断", "diagnostics");
    case 15: return t("写多个线圈", "write multiple coils");
    case 16: return t("写多个寄存器", "write multiple registers");
    case 17: return t("报告从站标识", "report server ID");
    case 22: return t("屏蔽写寄存器", "mask write register");
    case 23: return t("读写多个寄存器", "read/write multiple registers");
    case 43: return t("读设备标识", "read device identification");
  }
  return {};
}

// ---------------------------------------------------------------- names

std::optional<DriveLabel> FrameNames::drive(uint8_t) const {
  return std::nullopt;
}

RegisterLabel FrameNames::reg(uint8_t, uint16_t, bool) const {
  return {};
}

QString FrameNames::meaning(uint8_t, uint16_t, uint16_t, bool) const {
  return {};
}

const TDeviceClass* LineNames::device(uint8_t station) const {
  return FDevices && station != 0 ? FDevices->GetDeviceInd(station) : nullptr;
}

std::optional<RegisterLabel> LineNames::definition(const TDeviceClass&, uint16_t) const {
  return std::nullopt;
}

std::optional<DriveLabel> LineNames::drive(uint8_t station) const {
  const TDeviceClass* d = device(station);
  if (!d) return std::nullopt;
  return DriveLabel{d->DevName(), d->sType()};
}

RegisterLabel LineNames::reg(uint8_t station, uint16_t reg, bool english) const {
  const TDeviceClass* d = device(station);
  if (!d) return {};
  RegisterLabel l;
  // The value list is sorted by address; a lookup here must not move the
  // drive's lookup cursor.
  const auto it =
      std::lower_bound(d->vL.begin(), d->vL.end(), reg, [](const TValRec& e, uint16_t a) { return e.a < a; });
  if (it != d->vL.end() && it->a == reg && (!it->FNo.isEmpty() || !it->nam.isEmpty())) {
    l = {it->FNo, it->nam, it->uni, it->dot, it->min, it->max, it->Pro};
  } else if (const auto def = definition(*d, reg)) {
    l = *def;
  }
  if (l.code.isEmpty()) l.code = d->GetFunNo(reg);
  if (l.name.isEmpty() && d->traits().isControlWrite(reg)) l.name = ZhEn(english, "控制命令", "control command");
  return l;
}

QString LineNames::meaning(uint8_t station, uint16_t reg, uint16_t value, bool english) const {
  const TDeviceClass* d = device(station);
  if (!d) return {};
  const DriveTraits& traits = d->traits();
  if (traits.isControlWrite(reg)) return traits.controlCommandName(reg, value, english);
  // The fault register of the drives with four-digit parameter codes.
  if (reg == 0x8000 && !traits.threeDigitCodes && value != 0) return d->FaultName(value, english);
  return {};
}

// ---------------------------------------------------------------- words

QString FrameWords::tr(const char* zh, const char* en) const {
  return ZhEn(En, zh, en);
}

// Over Modbus TCP or UDP the words are handed frames as they crossed the
// wire, MBAP header first; they read every frame in RTU's shape. A whole
// MBAP frame is read as its unit and PDU with the CRC a serial line would
// carry, which is therefore always right and never said: no CRC crossed
// this line. Only the outer call reshapes: an RTU-shaped frame may look
// like a whole MBAP frame (a write of 2 to register 0).
struct FrameWords::Entry {
  explicit Entry(const FrameWords& words) : W(words), outer(words.FDepth++ == 0 && words.mbap()) {}
  ~Entry() { --W.FDepth; }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  // `b` as the words read it; `own` keeps the bytes of a reshaped frame.
  Bytes shape(Bytes b, std::vector<uint8_t>& own) {
    if (!outer) return b;
    MbapUnit u;
    const int n = MbapFrame(b.data(), static_cast<int>(b.size()), &u);
    if (n <= 0 || static_cast<size_t>(n) != b.size()) return b;
    own.assign(1, u.unit);
    own.insert(own.end(), u.pdu, u.pdu + u.pduLength);
    const uint16_t crc = Crc16(own.data(), own.size());
    own.push_back(static_cast<uint8_t>(crc & 0xFF));
    own.push_back(static_cast<uint8_t>(crc >> 8));
    reshaped = true;
    return Bytes(own);
  }

  const FrameWords& W;
  const bool outer;
  bool reshaped = false;
};

QString FrameWords::mbapName() const {
  return Line == LineKind::ModbusUdp ? QStringLiteral("Modbus UDP") : QStringLiteral("Modbus TCP");
}

QString FrameWords::subject(uint8_t station) const {
  QString s = drive(station);
  // Chinese runs on without blanks, but a number does not run into it.
  if (!En && !s.isEmpty() && s.back().isDigit()) s += QLatin1Char(' ');
  return s;
}

QString FrameWords::lineName(const QString& port) const {
  if (Line == LineKind::ModbusUdp) return tr("到 %1 的线路", "the line to %1").arg(port);
  if (overTcp()) return tr("到 %1 的连接", "the connection to %1").arg(port);
  // "串口 COM3 断开了": the name does not run into the Chinese after it.
  return tr("串口 %1 ", "the serial port %1").arg(port);
}

QString FrameWords::drive(uint8_t station) const {
  if (station == 0) return tr("所有站（广播）", "every station (broadcast)");
  const auto label = N.drive(station);
  const QString name = label ? label->name.trimmed() : QString();
  const QString type = label ? label->type.trimmed() : QString();
  QString about = name;
  if (!type.isEmpty() && !name.contains(type)) about = name.isEmpty() ? type : name + tr("，", ", ") + type;
  if (about.isEmpty()) return tr("站号 %1", "station %1").arg(station);
  return tr("站号 %1（%2）", "station %1 (%2)").arg(station).arg(about);
}

QString FrameWords::registers(size_t count) const {
  return count == 1 ? tr("1 个寄存器", "1 register") : tr("%1 个寄存器", "%1 registers").arg(count);
}

QString FrameWords::functionWords(uint8_t f) const {
  const QString name = FunctionText(f, En);
  if (name.isEmpty()) return tr("功能码 %1", "function %1").arg(f);
  return tr("功能码 %1（%2）", "function %1 (%2)").arg(f).arg(name);
}

QString FrameWords::regLabel(uint8_t station, uint16_t reg) const {
  const QString label = shortLabel(N.reg(station, reg, En));
  if (label.isEmpty()) return regHex(reg);
  return tr("%1（%2）", "%1 (%2)").arg(regHex(reg), label);
}

QString FrameWords::range(uint8_t station, uint16_t reg, int count) const {
  if (count == 1) return regLabel(station, reg);
  if (count <= 0) return tr("0 个寄存器（从 %1 起）", "0 registers from %1").arg(regHex(reg));
  const uint32_t last = std::min<uint32_t>(0xFFFF, uint32_t{reg} + static_cast<uint32_t>(count) - 1);
  QString text = tr("%1 个寄存器 %2–%3", "%1 registers %2–%3").arg(count).arg(regHex(reg), regHex(last));
  const QString first = shortLabel(N.reg(station, reg, En));
  const QString end = shortLabel(N.reg(station, static_cast<uint16_t>(last), En));
  if (!first.isEmpty() || !end.isEmpty())
    text +=
        tr("（%1 … %2）", " (%1 … %2)").arg(first.isEmpty() ? regHex(reg) : first, end.isEmpty() ? regHex(last) : end);
  return text;
}

QString FrameWords::value(uint8_t station, uint16_t reg, uint16_t raw) const {
  const RegisterLabel l = N.reg(station, reg, En);
  QString plain = QString::number(raw);
  QString shown;
  if (knownFormat(l.format) && !Is32BitCode(static_cast<uint16_t>(l.format)) && raw != kNoValue)
    shown = FormatValue(raw, static_cast<uint16_t>(l.format)).trimmed();
  if (!l.unit.isEmpty()) shown = (shown.isEmpty() ? plain : shown) + QLatin1Char(' ') + l.unit;
  QStringList about;
  if (!shown.isEmpty() && shown != plain) about << shown;
  const QString meaning = N.meaning(station, reg, raw, En);
  if (!meaning.isEmpty()) about << meaning;
  if (about.isEmpty()) return plain;
  return tr("%1（%2）", "%1 (%2)").arg(plain, about.join(tr("，", ", ")));
}

QString FrameWords::value32(uint8_t station, uint16_t reg, uint32_t raw) const {
  const RegisterLabel l = N.reg(station, reg, En);
  QString plain = QString::number(raw);
  QString shown;
  if (Is32BitCode(static_cast<uint16_t>(std::max(0, l.format))))
    shown = FormatValue(static_cast<int32_t>(raw), static_cast<uint16_t>(l.format)).trimmed();
  if (!l.unit.isEmpty()) shown = (shown.isEmpty() ? plain : shown) + QLatin1Char(' ') + l.unit;
  if (shown.isEmpty() || shown == plain) return plain;
  return tr("%1（%2）", "%1 (%2)").arg(plain, shown);
}

QString FrameWords::readValues(uint8_t station, std::optional<uint16_t> first, Bytes data) const {
  const size_t words = data.size() / 2;
  QStringList items;
  if (!first) {
    for (size_t k = 0; k < words; ++k) items << QString::number(wordAt(data, 2 * k));
    return tr("%1：%2", "%1: %2").arg(registers(words), items.join(tr("，", ", ")));
  }
  for (size_t k = 0; k < words; ++k) {
    const uint16_t reg = static_cast<uint16_t>(*first + k);
    const RegisterLabel l = N.reg(station, reg, En);
    const QString name = shortLabel(l).isEmpty() ? regHex(reg) : shortLabel(l);
    // A 32-bit value takes its register and the next, low word first.
    if (Is32BitCode(static_cast<uint16_t>(std::max(0, l.format))) && k + 1 < words) {
      const uint32_t v = uint32_t{wordAt(data, 2 * k)} | uint32_t{wordAt(data, 2 * k + 2)} << 16;
      items << name + QStringLiteral(" = ") + value32(station, reg, v);
      ++k;
      continue;
    }
    items << name + QStringLiteral(" = ") + value(station, reg, wordAt(data, 2 * k));
  }
  return items.join(tr("，", ", "));
}

QString FrameWords::asked(Bytes b) const {
  Entry e(*this);
  std::vector<uint8_t> own_b;
  b = e.shape(b, own_b);
  const size_t n = b.size();
  if (n < 2) return {};
  const uint8_t st = b[0], f = b[1];
  if (f == 0x03 && n >= 6) return tr("读 %1", "the read of %1").arg(range(st, wordAt(b, 2), wordAt(b, 4)));
  if (f == 0x06 && n >= 6)
    return tr("写 %1 = %2", "the write of %2 to %1")
        .arg(regLabel(st, wordAt(b, 2)), value(st, wordAt(b, 2), wordAt(b, 4)));
  if (f == 0x10 && n >= 7) {
    const uint16_t reg = wordAt(b, 2), count = wordAt(b, 4);
    if (count == 2 && b[6] == 4 && n >= 11) {
      const uint32_t v = uint32_t{wordAt(b, 7)} | uint32_t{wordAt(b, 9)} << 16;
      const QString label = shortLabel(N.reg(st, reg, En));
      QString to = regHex(reg) + QStringLiteral("–") + regHex(uint32_t{reg} + 1);
      if (!label.isEmpty()) to = tr("%1（%2）", "%1 (%2)").arg(to, label);
      return tr("32 位写 %1 = %2", "the 32-bit write of %2 to %1").arg(to, value32(st, reg, v));
    }
    QStringList values;
    for (size_t k = 0; k < count && 8 + 2 * k < n; ++k) values << QString::number(wordAt(b, 7 + 2 * k));
    return tr("写 %1：%2", "the write of %1: %2").arg(range(st, reg, count), values.join(tr("，", ", ")));
  }
  if (f & 0x80) return {};
  if (f == 0x03 || f == 0x06 || f == 0x10)
    return tr("%1的请求，不完整", "an incomplete request of %1").arg(functionWords(f));
  const QString name = FunctionText(f, En);
  if (name.isEmpty())
    return tr("功能码 0x%1（Modbus 没有这个功能码）", "function 0x%1, which Modbus does not define")
        .arg(QString::number(f, 16).toUpper().rightJustified(2, QLatin1Char('0')));
  return tr("功能码 %1（%2，变频器不使用）", "function %1 (%2), which the drives do not take").arg(f).arg(name);
}

QString FrameWords::exceptionWords(Bytes request, uint8_t code) const {
  const QString head = ExceptionText(code, En);
  const uint8_t f = request.size() >= 2 ? request[1] : 0;
  const bool write = f == 0x06 || f == 0x10;
  QString hint;
  switch (code) {
    case 1: hint = tr("变频器不支持这个功能码", "the drive does not take this function"); break;
    case 2:
      hint = tr("变频器没有这个寄存器，或范围超出了最后一个寄存器",
                "the drive has no such register, or the range runs past its last one");
      break;
    case 3:
      if (f == 0x03) {
        hint = tr("变频器不接受一次读取这么多寄存器", "the drive does not take this many registers in one read");
        break;
      }
      hint = tr("数值超出参数的范围，或该参数只能在停机时修改",
                "a value outside the parameter's limits, or a parameter that can be changed only while the drive "
                "is stopped");
      if (write && request.size() >= 6) {
        const uint8_t st = request[0];
        const uint16_t reg = wordAt(request, 2);
        const RegisterLabel l = N.reg(st, reg, En);
        const QString who = l.code.isEmpty() ? regHex(reg) : l.code;
        int64_t raw = wordAt(request, 4);
        if (f == 0x10) {
          if (wordAt(request, 4) != 2 || request.size() < 11) break;
          raw = static_cast<int32_t>(uint32_t{wordAt(request, 7)} | uint32_t{wordAt(request, 9)} << 16);
        } else if (IsSignedCode(static_cast<uint16_t>(std::max(0, l.format))) && raw > 0x7FFF) {
          raw -= 0x10000;
        }
        const double v = static_cast<double>(raw) / std::pow(10.0, FormatDecimals(static_cast<uint16_t>(l.format)));
        bool minOk = false, maxOk = false;
        const double lo = l.min.trimmed().toDouble(&minOk), hi = l.max.trimmed().toDouble(&maxOk);
        const QString unit = l.unit.isEmpty() ? QString() : QLatin1Char(' ') + l.unit;
        const QString limits =
            tr("%1 的范围是 %2 至 %3%4", "%1 takes %2 to %3%4").arg(who, l.min.trimmed(), l.max.trimmed(), unit);
        if (l.pro >= 32)
          hint = tr("%1 是监视参数，不能修改", "%1 is a monitored value and cannot be written").arg(who);
        else if (minOk && maxOk && (v < lo - 1e-9 || v > hi + 1e-9))
          hint = limits;
        else if (stopWrite(l.pro))
          hint = tr("%1 只能在停机时修改", "%1 can be changed only while the drive is stopped").arg(who);
        else if (minOk && maxOk)
          hint = tr("变频器不接受这个值（%1）", "the drive does not take this value (%1)").arg(limits);
      }
      break;
    case 4: hint = tr("变频器执行请求时出错", "the drive failed while carrying out the request"); break;
    case 5:
      hint = tr("变频器已接受请求，需要更长时间完成", "the drive took the request and needs longer to carry it out");
      break;
    case 6: hint = tr("变频器忙，请稍后再试", "the drive is busy: try again shortly"); break;
    case 10:
      hint = tr("网关找不到通往这个单元的路径——请检查单元标识（站号）和网关的路由设置",
                "the gateway has no path to this unit: check the unit id (the station) and the gateway's routing");
      break;
    case 11:
      hint = tr("网关后面的变频器没有应答——请检查站号、网关串口一侧的接线和设置，以及变频器是否上电",
                "the drive behind the gateway did not answer: check the station, the wiring and settings of the "
                "gateway's serial side, and that the drive has power");
      break;
  }
  return hint.isEmpty() ? head : head + tr("——", " — ") + hint;
}

QString FrameWords::crcWords(Bytes b) const {
  const size_t n = b.size();
  if (n < 4) return {};
  if (crcOk(b)) return tr("CRC 正确", "CRC ok");
  const uint16_t expected = Crc16(b.data(), n - 2);
  const uint8_t want[2] = {static_cast<uint8_t>(expected & 0xFF), static_cast<uint8_t>(expected >> 8)};
  return tr("CRC 错误（收到 %1，应为 %2）", "CRC wrong (%1, expected %2)")
      .arg(hexOf(b.subspan(n - 2)), hexOf(Bytes(want, 2)));
}

QString FrameWords::shaped(Bytes b, int length, bool crcAlways) const {
  // `b` holds one frame of `length` bytes, CRC included, or its body alone
  // (length - 2 bytes) when the CRC was never appended.
  const bool hasCrc = static_cast<int>(b.size()) == length;
  const uint8_t st = b[0], f = b[1];
  QString words;
  if (f & 0x80) {
    words = tr("%1拒绝了%2的请求：%3", "%1 refused a request of %2: %3")
                .arg(subject(st), functionWords(f & 0x7F), exceptionWords({}, b[2]));
  } else if (f == 0x03 && length == 8) {
    words = tr("发给%1的请求：%2", "request to %1: %2").arg(subject(st), asked(b));
  } else if (f == 0x03) {
    const int count = b[2];
    words =
        tr("%1的应答：%2", "answer from %1: %2").arg(subject(st), readValues(st, std::nullopt, b.subspan(3, count)));
    if (count % 2)
      words +=
          tr("（字节数 %1 是奇数，读寄存器的应答不会这样）", " (an odd byte count %1, which no register read gives)")
              .arg(count);
  } else if (f == 0x06) {
    words = tr("%1：%2（请求，或变频器确认写入的回显）", "%1: %2 (a request, or the drive's echo confirming it)")
                .arg(drive(st), asked(b));
  } else if (length == 8) {
    words =
        tr("%1确认了写入 %2", "%1 confirmed the write of %2").arg(subject(st), range(st, wordAt(b, 2), wordAt(b, 4)));
  } else {
    words = tr("发给%1的请求：%2", "request to %1: %2").arg(subject(st), asked(b));
  }
  if (!hasCrc) return words + tr("（没有 CRC）", " (without its CRC)");
  const QString crc = crcWords(b);
  if (crcAlways || !crcOk(b)) words += tr("；", "; ") + crc;
  return words;
}

QString FrameWords::single(Bytes b, bool crcAlways, int depth) const {
  const size_t n = b.size();
  if (n == 0) return tr("没有字节", "no bytes");
  if (n == 1) return tr("1 个字节（%1），不够一个帧", "1 byte (%1), too short for a frame").arg(hexOf(b));
  // A line held low or idle at a wrong baud rate, not station 0 or 255.
  if (std::all_of(b.begin(), b.end(), [&](uint8_t x) { return x == b[0]; }) && (b[0] == 0x00 || b[0] == 0xFF))
    return look(b);
  const std::vector<Candidate> cands = candidatesFor(b);
  if (cands.empty()) {
    const QString name = FunctionText(b[1], En);
    if (name.isEmpty()) return look(b);
    QString words = tr("%1：%2；%3 个字节", "%1: %2; %3 bytes").arg(drive(b[0]), asked(b)).arg(n);
    if (n >= 4 && (crcAlways || !crcOk(b))) words += tr("；", "; ") + crcWords(b);
    return words;
  }
  for (const Candidate& c : cands)
    if (static_cast<size_t>(c.length) == n && crcOk(b)) return shaped(b, c.length, crcAlways);
  for (const Candidate& c : cands) {
    const size_t len = static_cast<size_t>(c.length);
    if (len >= n || !crcOk(b.first(len))) continue;
    const Bytes rest = b.subspan(len);
    return shaped(b.first(len), c.length, crcAlways) +
           tr("；之后还有 %1 个字节：%2", "; then %1 more bytes: %2")
               .arg(rest.size())
               .arg(depth + 1 < kMostFramesInOne ? single(rest, crcAlways, depth + 1) : hexOf(rest));
  }
  for (const Candidate& c : cands)
    if (static_cast<size_t>(c.length) == n) return shaped(b, c.length, crcAlways);
  for (const Candidate& c : cands)
    if (c.plausible && isRequestShape(c.shape) && static_cast<size_t>(c.length) == n + 2)
      return shaped(b, c.length, crcAlways);
  // Pieces: a possible shape before the others, and of those an answer
  // (a request goes out whole; what comes back may break off).
  const auto better = [](const Candidate& c, const Candidate* than) {
    if (!than) return true;
    if (c.plausible != than->plausible) return c.plausible;
    if (isRequestShape(c.shape) != isRequestShape(than->shape)) return !isRequestShape(c.shape);
    return c.length < than->length;
  };
  const Candidate* piece = nullptr;
  for (const Candidate& c : cands)
    if (static_cast<size_t>(c.length) > n && better(c, piece)) piece = &c;
  if (piece) {
    QString what;
    switch (piece->shape) {
      case Shape::ReadAnswer: what = tr("%1的读取应答", "a read answer from %1"); break;
      case Shape::Exception: what = tr("%1的异常应答", "an exception answer from %1"); break;
      case Shape::WriteManyAnswer: what = tr("%1的写入应答", "a write answer from %1"); break;
      default: what = tr("发给%1的请求", "a request to %1"); break;
    }
    return tr("%1不完整：%2 个字节，应有 %3 个：%4", "%1, incomplete: %2 of %3 bytes: %4")
        .arg(what.arg(subject(b[0])))
        .arg(n)
        .arg(piece->length)
        .arg(hexOf(b));
  }
  return tr("%1 个字节，不是功能码 %2 的帧：%3", "%1 bytes, no frame of function %2: %3")
      .arg(n)
      .arg(b[1])
      .arg(hexOf(b));
}

QString FrameWords::frame(Bytes b) const {
  Entry e(*this);
  std::vector<uint8_t> own;
  b = e.shape(b, own);
  return single(b, !e.reshaped, 0);
}

QString FrameWords::frameNoCrc(Bytes b) const {
  Entry e(*this);
  std::vector<uint8_t> own;
  b = e.shape(b, own);
  return single(b, false, 0);
}

QString FrameWords::answer(Bytes request, Bytes b) const {
  Entry e(*this);
  std::vector<uint8_t> own_request;
  request = e.shape(request, own_request);
  std::vector<uint8_t> own_b;
  b = e.shape(b, own_b);
  if (request.size() < 2) return frameNoCrc(b);
  if (b.empty()) return tr("%1没有应答", "no answer from %1").arg(subject(request[0]));
  const size_t n = b.size();
  if (n < 2 || b[0] != request[0] || (b[1] & 0x7F) != request[1] ||
      (request[1] != 0x06 && std::equal(b.begin(), b.end(), request.begin(), request.end())))
    return notAnswer(request, b);
  const uint8_t st = b[0], f = b[1];
  size_t expected = 8;
  if (f & 0x80)
    expected = 5;
  else if (f == 0x03)
    expected = n >= 3 ? size_t{b[2]} + 5 : 5;
  if (n < expected)
    return tr("%1对「%2」的应答不完整：%3 个字节，应有 %4 个：%5",
              "the answer of %1 to %2 is incomplete: %3 of %4 bytes: %5")
        .arg(subject(st), asked(request))
        .arg(n)
        .arg(expected)
        .arg(hexOf(b));
  const Bytes whole = b.first(expected);
  if (!crcOk(whole)) return badCrc(request, b);
  QString words;
  if (f & 0x80) {
    words = refused(request, whole);
  } else if (f == 0x03) {
    words = tr("%1应答了「%2」：%3", "%1 answered %2: %3")
                .arg(subject(st), asked(request), readValues(st, wordAt(request, 2), whole.subspan(3, b[2])));
    if (request.size() >= 6 && b[2] != 2 * wordAt(request, 4))
      words += tr("（问的是 %1 个寄存器，应答了 %2 个）", " (%1 registers asked, %2 answered)")
                   .arg(wordAt(request, 4))
                   .arg(b[2] / 2);
  } else {
    words = tr("%1确认了「%2」", "%1 confirmed %2").arg(subject(st), asked(request));
    if (request.size() >= 6 && !std::equal(whole.begin() + 2, whole.begin() + 6, request.begin() + 2))
      words += tr("，但回显不同：%1", ", but echoed something else: %1").arg(hexOf(whole.subspan(2, 4)));
  }
  if (n > expected)
    words +=
        tr("；之后还有 %1 个字节：%2", "; then %1 more bytes: %2").arg(n - expected).arg(look(b.subspan(expected)));
  return words;
}

// ---------------------------------------------------------------- problems

QString FrameWords::lost(Bytes request, int waitedMs, Bytes came, const TcpDrops& drops) const {
  Entry e(*this);
  std::vector<uint8_t> own_request;
  request = e.shape(request, own_request);
  std::vector<uint8_t> own_came;
  came = e.shape(came, own_came);
  const uint8_t st = request.empty() ? 0 : request[0];
  QString words = tr("%1在 %2 ms 内没有应答「%3」", "no answer from %1 within %2 ms to %3")
                      .arg(subject(st))
                      .arg(waitedMs)
                      .arg(asked(request));
  if (!drops.empty()) {
    words += tr("；", "; ") + dropsWords(drops);
    if (came.empty()) return words;
  }
  if (came.empty()) {
    switch (Line) {
      case LineKind::Serial:
        return words + tr("；一个字节也没有收到——请检查接线、站号、波特率和校验",
                          "; no bytes came at all: check the wiring, the station, the baud rate and the parity");
      case LineKind::ModbusTcp:
      case LineKind::ModbusUdp:
        return words + tr("；一个字节也没有收到——请检查单元标识（站号 %1）、设备或网关是否开着、网络是否通；"
                          "经网关时还要检查网关后面的变频器",
                          "; no bytes came at all: check the unit id (station %1), that the device or gateway is "
                          "on and the network reaches it, and through a gateway the drive behind it")
                           .arg(st);
      case LineKind::RtuOverTcp:
        return words + tr("；一个字节也没有收到——请检查站号、网关是否开着、网络是否通，以及网关串口一侧的接线和设置"
                          "是否与变频器一致",
                          "; no bytes came at all: check the station, that the gateway is on and the network "
                          "reaches it, and the wiring and settings of the gateway's serial side against the drive's");
    }
  }
  return words + tr("；收到 %1 个字节，但不是完整的应答：%2", "; %1 bytes came but no whole answer: %2")
                     .arg(came.size())
                     .arg(look(came, request));
}

QString FrameWords::dropsWords(const TcpDrops& d) const {
  QStringList parts;
  if (d.staleAnswers > 0)
    parts << tr("收到 %1 个之前请求的迟到应答（已丢弃）", "%1 late answers to earlier requests came (dropped)")
                 .arg(d.staleAnswers);
  if (d.noiseBytes > 0)
    parts << tr("收到 %1 个不成完整 %3 应答的字节（已丢弃）：%2",
                "%1 bytes came that are no whole %3 answer (dropped): %2")
                 .arg(d.noiseBytes)
                 .arg(hexOf(Bytes(d.shown)))
                 .arg(mbapName());
  return parts.join(tr("；", "; "));
}

QString FrameWords::lostWithLine(Bytes request) const {
  Entry e(*this);
  std::vector<uint8_t> own_request;
  request = e.shape(request, own_request);
  const uint8_t st = request.empty() ? 0 : request[0];
  if (overTcp())
    return tr("%1没有应答「%2」：等待应答时连接断开了",
              "no answer from %1 to %2: the connection was lost while it waited")
        .arg(subject(st), asked(request));
  return tr("%1没有应答「%2」：等待应答时串口断开了", "no answer from %1 to %2: the port was lost while it waited")
      .arg(subject(st), asked(request));
}

QString FrameWords::notSent(Bytes request, bool whileDown) const {
  Entry e(*this);
  std::vector<uint8_t> own_request;
  request = e.shape(request, own_request);
  const uint8_t st = request.empty() ? 0 : request[0];
  const QString what = tr("「%1」（发给%2）", "%1 to %2").arg(asked(request), drive(st));
  if (whileDown)
    return tr("没有发送%1：它是在线路断开时排队的，线路恢复后不会自动发出",
              "not sent: %1 was queued while the line was down, and is not sent by itself when it comes back")
        .arg(what);
  return tr("没有发送%1：发出之前线路断开了", "not sent: the line broke before %1 went out").arg(what);
}

QString FrameWords::refused(Bytes request, Bytes b) const {
  Entry e(*this);
  std::vector<uint8_t> own_request;
  request = e.shape(request, own_request);
  std::vector<uint8_t> own_b;
  b = e.shape(b, own_b);
  const uint8_t st = !b.empty() ? b[0] : (!request.empty() ? request[0] : 0);
  const uint8_t code = b.size() >= 3 ? b[2] : 0;
  QString what = asked(request);
  if (what.isEmpty() && b.size() >= 2) what = tr("%1的请求", "a request of %1").arg(functionWords(b[1] & 0x7F));
  return tr("%1拒绝了「%2」：%3", "%1 refused %2: %3").arg(subject(st), what, exceptionWords(request, code));
}

QString FrameWords::badCrc(Bytes request, Bytes b) const {
  Entry e(*this);
  std::vector<uint8_t> own_request;
  request = e.shape(request, own_request);
  std::vector<uint8_t> own_b;
  b = e.shape(b, own_b);
  const uint8_t st = !b.empty() ? b[0] : (!request.empty() ? request[0] : 0);
  // A drive that answered a write has most likely carried it out; the link
  // does not send it again, and the user must know to check.
  const bool write = request.size() >= 2 && (request[1] == 0x06 || request[1] == 0x10);
  const QString carried = write ? tr("；写入多半已经执行，没有重发——请读回核对",
                                     "; the write was most likely carried out and is not sent again: read it back")
                                : QString();
  const QString cause = overTcp() ? tr("网关串口一侧受到干扰，或接线松动、缺少终端电阻",
                                       "interference on the gateway's serial side, or a loose or unterminated cable")
                                  : tr("线路受到干扰，或接线松动、缺少终端电阻",
                                       "interference on the line, or a loose or unterminated cable");
  return tr("%1对「%2」的应答已损坏：%3 个字节，%4——%5", "the answer of %1 to %2 came damaged: %3 bytes, %4: %5")
             .arg(subject(st), asked(request))
             .arg(b.size())
             .arg(b.size() >= 4 ? crcWords(b) : tr("太短，没有 CRC", "too short for a CRC"))
             .arg(cause) +
         carried;
}

QString FrameWords::notAnswer(Bytes request, Bytes bytes) const {
  Entry e(*this);
  std::vector<uint8_t> own_request;
  request = e.shape(request, own_request);
  std::vector<uint8_t> own_bytes;
  bytes = e.shape(bytes, own_bytes);
  if (request.size() < 2)
    return tr("没有请求时收到 %1 个字节：%2", "%1 bytes came while nothing was asked: %2")
        .arg(bytes.size())
        .arg(look(bytes));
  return tr("收到 %1 个字节，不是%2对「%3」的应答：%4", "%1 bytes came that do not answer %3 asked of %2: %4")
      .arg(bytes.size())
      .arg(subject(request[0]), asked(request), look(bytes, request));
}

QString FrameWords::look(Bytes b, Bytes request) const {
  Entry e(*this);
  std::vector<uint8_t> own_b;
  b = e.shape(b, own_b);
  std::vector<uint8_t> own_request;
  request = e.shape(request, own_request);
  if (b.empty()) return tr("没有字节", "no bytes");
  const QString hex = hexOf(b);
  // A write of one register is answered by its echo; anything else that
  // comes back as it went out was echoed by the line.
  if (request.size() >= 2 && request[1] != 0x06 && std::equal(b.begin(), b.end(), request.begin(), request.end()))
    return tr("发出的请求被原样送回（适配器回显了发送的数据）：%1",
              "the request itself, echoed back (an adapter that echoes what it sends): %1")
        .arg(hex);
  if (overTcp() && std::all_of(b.begin(), b.end(), [&](uint8_t x) { return x == b[0]; }) &&
      (b[0] == 0x00 || b[0] == 0xFF))
    return tr("全是 %1（网关串口一侧的线路被拉低、空闲，或设置与变频器不同）：%2",
              "all %1 bytes (the gateway's serial side held low or idle, or set otherwise than the drive): %2")
        .arg(b[0] == 0 ? QStringLiteral("00") : QStringLiteral("FF"), hex);
  if (std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0x00; }))
    return tr("全是 00（线路被拉低，或波特率相差很远）：%1",
              "all 00 bytes (a line held low, or a baud rate far off): %1")
        .arg(hex);
  if (std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0xFF; }))
    return tr("全是 FF（波特率不对时读到的空闲线路）：%1", "all FF bytes (an idle line read at a wrong baud rate): %1")
        .arg(hex);
  if (b.size() >= 4) {
    for (const Candidate& c : candidatesFor(b))
      if (static_cast<size_t>(c.length) <= b.size() && crcOk(b.first(static_cast<size_t>(c.length))))
        return tr("一个完整的帧——%1", "a whole frame: %1").arg(single(b, false, 1));
  }
  if (request.size() >= 2 && b[0] == request[0] && (b.size() < 2 || (b[1] & 0x7F) == request[1]))
    return tr("%1应答的开头，后面断了：%2", "the start of the answer of %1, broken off: %2").arg(subject(b[0]), hex);
  if (overTcp())
    return tr("不是 Modbus 帧（网关串口一侧的设置与变频器不同，或受到干扰）：%1",
              "no Modbus frame (the gateway's serial side set otherwise than the drive, or interference): %1")
        .arg(hex);
  return tr("不是 Modbus 帧（波特率或校验不对，或受到干扰）：%1",
            "no Modbus frame (a wrong baud rate or parity, or interference): %1")
      .arg(hex);
}

QString FrameWords::doubtful(Bytes request, Bytes b, AnswerDoubt doubt) const {
  Entry e(*this);
  std::vector<uint8_t> own_request;
  request = e.shape(request, own_request);
  std::vector<uint8_t> own_b;
  b = e.shape(b, own_b);
  const uint8_t st = !b.empty() ? b[0] : (!request.empty() ? request[0] : 0);
  const QString why =
      doubt == AnswerDoubt::LostOwed
          ? tr("之前一个超时请求的迟到应答看起来和它一模一样",
               "the late answer of an earlier request that timed out would look just the same")
      : doubt == AnswerDoubt::TooSoon
          ? tr("它比请求和应答在线路上所需的时间来得还早，在请求发出之前就已在路上（重复的应答？）",
               "it came sooner than the request and the answer take on the line, so it was on its way before the "
               "request left (a repeated answer?)")
          : tr("线路刚送来无法解释的字节（重复或迟到的应答），它可能是那样的副本",
               "the line has just brought bytes no request explains (a repeated or late answer), and it may be such "
               "a copy");
  return tr("%1对「%2」的应答已搁置，数值未采用：%3（%4）",
            "the answer of %1 to %2 was set aside, its values not taken: %3 (%4)")
      .arg(subject(st), asked(request), why, WireHex(b));
}

QString FrameWords::lateBytes(uint32_t total, int periodMs) const {
  return tr("已丢弃 %1 个迟到的字节：应答在请求超时之后才到（发送周期 %2 ms 太短？）",
            "%1 late bytes dropped: answers came after their requests had timed out (is the send period of %2 ms "
            "too short?)")
      .arg(total)
      .arg(periodMs);
}

QString FrameWords::noise(uint32_t total) const {
  if (overTcp())
    return tr("已跳过应答前的 %1 个杂散字节：网关串口一侧受到干扰，或线上还有别的主站",
              "%1 stray bytes skipped before answers: interference on the gateway's serial side, or another master "
              "on it")
        .arg(total);
  return tr("已跳过应答前的 %1 个杂散字节：线路受到干扰，或线上还有别的主站",
            "%1 stray bytes skipped before answers: interference on the line, or another master on it")
      .arg(total);
}

QString FrameWords::portClosed(const QString& port) const {
  if (Line == LineKind::ModbusUdp)
    return tr("%1没有打开，什么也发不出去——请在串口监视里打开它",
              "%1 is not open, so nothing can be sent: open it in the serial monitor")
        .arg(lineName(port));
  if (overTcp())
    return tr("到 %1 的连接没有建立，什么也发不出去——请在串口监视里打开它",
              "the connection to %1 is not open, so nothing can be sent: open it in the serial monitor")
        .arg(port);
  return tr("串口 %1 没有打开，什么也发不出去——请在串口监视里打开它",
            "the serial port %1 is not open, so nothing can be sent: open it in the serial monitor")
      .arg(port);
}

QString FrameWords::writeFailed(const QString& port, Bytes request) const {
  Entry e(*this);
  std::vector<uint8_t> own_request;
  request = e.shape(request, own_request);
  return tr("%1没有发出「%2」（发给%3）", "%1 did not send %2 to %3")
      .arg(lineName(port), asked(request), drive(request.empty() ? 0 : request[0]));
}

QString FrameWords::portFailed(const QString& why) const {
  if (overTcp()) return tr("连接断开了：%1", "the connection failed: %1").arg(why);
  return tr("串口出错：%1", "the serial port failed: %1").arg(why);
}

QString FrameWords::lineRetrying(const QString& port, int tries, const QString& why) const {
  QString words = tries == 0
                      ? tr("%1断开了，每秒自动重试", "%1 is lost and tried again every second").arg(lineName(port))
                      : tr("%1断开了，每秒自动重试（已试 %2 次）", "%1 is lost and tried again every second (%2 tries)")
                            .arg(lineName(port))
                            .arg(tries);
  if (!why.isEmpty()) words += tr("：", ": ") + why;
  return words;
}

QString FrameWords::lineBack(const QString& port) const {
  return tr("%1已恢复", "%1 is back").arg(lineName(port));
}

QString FrameWords::retryFailed(int tryNumber, const QString& why) const {
  return tr("第 %1 次重试：%2", "try %1: %2").arg(tryNumber).arg(why);
}

QString FrameWords::staleAnswers(uint32_t answers) const {
  return tr("已丢弃 %1 个迟到的应答：它们答的是之前已超时的请求（%2 事务号不符；发送周期太短？）",
            "%1 late answers dropped: they answered earlier requests that had timed out (another %2 "
            "transaction number; is the send period too short?)")
      .arg(answers)
      .arg(mbapName());
}

QString FrameWords::tcpNoise(uint32_t bytes, Bytes shown) const {
  return tr("已丢弃 %1 个不成完整 %3 应答的字节（对方不是 %3 服务器，或是 RTU 网关？）：%2",
            "%1 bytes dropped that are no whole %3 answer (the other end no %3 server, or an RTU "
            "gateway?): %2")
      .arg(bytes)
      .arg(hexOf(shown))
      .arg(mbapName());
}

}  // namespace kelvara
