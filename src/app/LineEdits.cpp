/*
 * Turns the lines dialog's typed fields into checked LineSettings, builds the two-language message
 * for each refusal, lists each line's drives, and applies the dialog's edits to an IniFile.
 * LineOfFields parses the fields and then hands the whole line to CheckLine, which stops at the
 * first problem and reports it through failLine as both a text and a LineProblem. ApplyLineEdits
 * removes and writes sections with RemoveLine and WriteLine from the line settings code, on a copy
 * of the document that replaces the caller's only when every step has passed.
 */
#include "app/LineEdits.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <set>

#include "app/BusScan.h"
#include "app/IniFile.h"
#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/NetAddress.h"
#include "link/SerialPort.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// The advice reckons with a read of this many registers, about what one
// polling block of a drive's monitoring values asks for, and the
// turnaround the bus scan allows a drive by default.
constexpr int kAdvisedRegisters = 16;
constexpr double kAdvisedTurnaroundMs = 15;
// A drive list names at most this many drives and only counts the rest.
constexpr size_t kDrivesNamed = 10;

// Sets whichever of error and problem the caller passed and returns false, so each check ends in a
// single return statement.
bool fail(QString* error, LineProblem* problem, LineProblem what, const QString& why) {
  if (error) *error = why;
  if (problem) *problem = what;
  return false;
}

bool hasLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// A whole number 0..most as typed (blanks around it allowed), else -1.
qint64 wholeNumber(const QString& text, qint64 most) {
  const QString t = text.trimmed();
  // More digits than any int holds would not read as one.
  if (!IsDigitsText(t) || t.size() > 10) return -1;
  // At most ten digits fit a qint64 easily; with most 65535, "70000" gives -1. Callers compare
  // against a least value of 1 or test for more than 0, so -1 also works as a refusal.
  const qint64 v = t.toLongLong();
  return v <= most ? v : -1;
}

// ---- texts, both languages

QString problemText(LineProblem p, int number, bool english, const QString& detail = QString(),
                    const QString& other = QString()) {
  // The two numbering cases return whole sentences; every other case builds only the detail and
  // breaks out to the end, where "Line n: " is put in front. None gives an empty text.
  QString text;
  switch (p) {
    case LineProblem::None: return QString();
    case LineProblem::BadNumber:
      return ZhEn(english, "没有线路 %1：线路编号为 1 到 16", "There is no line %1: lines are numbered 1 to 16")
          .arg(number);
    case LineProblem::NumberTaken: return ZhEn(english, "已经有线路 %1 了", "There is a line %1 already").arg(number);
    case LineProblem::PortEmpty: text = ZhEn(english, "端口不能为空", "the port is empty"); break;
    case LineProblem::PortLineBreak:
      text = ZhEn(english, "端口不能含有换行", "the port cannot hold a line break");
      break;
    case LineProblem::NameLineBreak:
      text = ZhEn(english, "名称不能含有换行", "the name cannot hold a line break");
      break;
    case LineProblem::BadNetAddress:
      text = ZhEn(english, "网络地址不对：%1", "the network address is wrong: %1").arg(detail);
      break;
    case LineProblem::BadBaud:
      text = ZhEn(english, "波特率必须是正整数", "the baud rate must be a positive whole number");
      break;
    case LineProblem::BadPeriod:
      text = ZhEn(english, "周期 (TimeMs) 必须是 %1~%2 的整数 (ms)",
                  "the period (TimeMs) must be a whole number %1-%2 (ms)")
                 .arg(kLeastLineMs)
                 .arg(kMostLineMs);
      break;
    case LineProblem::BadReadInterval:
      text = ZhEn(english, "读取间隔 (OutTimeMs) 必须是 %1~%2 的整数 (ms)",
                  "the read interval (OutTimeMs) must be a whole number %1-%2 (ms)")
                 .arg(kLeastLineMs)
                 .arg(kMostLineMs);
      break;
    case LineProblem::PortTaken:
      text = ZhEn(english, "端口 %1 已由线路 %2 使用，同一端口不能打开两次",
                  "port %1 is line %2's already: one port cannot be opened twice")
                 .arg(detail, other);
      break;
  }
  return ZhEn(english, "线路 %1：", "Line %1: ").arg(number) + text;
}

bool failLine(QString* error, LineProblem* problem, LineProblem what, int number, bool english,
              const QString& detail = QString(), const QString& other = QString()) {
  return fail(error, problem, what, problemText(what, number, english, detail, other));
}

QString driveText(const LineDrive& d, bool english) {
  return ZhEn(english, "%1（站号 %2）", "%1 (station %2)").arg(d.name).arg(d.station);
}

QString drivesHave(int number, size_t count, bool english) {
  // English picks "drive" or "drives" by the count; the Chinese text needs no plural.
  if (english) return QStringLiteral("Line %1 has %2 %3").arg(number).arg(count).arg(count == 1 ? "drive" : "drives");
  return QStringLiteral("线路 %1 上有 %2 台变频器").arg(number).arg(count);
}

bool sameLine(const LineSettings& a, const LineSettings& b) {
  // Compares the number and every field WriteLine puts into the file; ApplyLineEdits skips lines
  // for which this holds, so their sections are not rewritten.
  return a.number == b.number && a.Name == b.Name && a.COM == b.COM && a.BandRate == b.BandRate &&
         a.Parity == b.Parity && a.StopBits == b.StopBits && a.TimeMs == b.TimeMs && a.OutTimeMs == b.OutTimeMs &&
         a.FaseSend == b.FaseSend;
}

const LineSettings* lineNumbered(const std::vector<LineSettings>& lines, int number) {
  const auto it =
      std::find_if(lines.begin(), lines.end(), [number](const LineSettings& l) { return l.number == number; });
  return it == lines.end() ? nullptr : &*it;
}

}  // namespace

LineFields FieldsOfLine(const LineSettings& line) {
  LineFields f;
  f.number = line.number;
  f.name = line.Name;
  f.port = line.COM;
  f.baud = QString::number(line.BandRate);
  // Parity and stop bits go through their parsed form, so the box shows the standard text even
  // when the file spells it another way.
  f.parity = ParityText(ParityFromText(line.Parity));
  f.stopBits = StopBitsText(StopBitsFromText(line.StopBits));
  f.periodMs = QString::number(line.TimeMs);
  f.readIntervalMs = QString::number(line.OutTimeMs);
  f.fastSend = line.FaseSend;
  return f;
}

bool SameLinePort(const QString& a, const QString& b) {
  const QString x = a.trimmed(), y = b.trimmed();
  // Blank names never match, so an empty port is never reported as taken by another line.
  if (x.isEmpty() || y.isEmpty()) return false;
  if (IsNetPortName(x) || IsNetPortName(y)) {
    NetAddress p, q;
    // When either network name does not parse, the names are compared as text without regard to
    // case.
    if (!ParseNetAddress(x, p) || !ParseNetAddress(y, q)) return x.compare(y, Qt::CaseInsensitive) == 0;
    // Modbus TCP and RTU over TCP to one address meet on one socket's far end.
    const bool udpP = p.framing == NetFraming::ModbusUdp, udpQ = q.framing == NetFraming::ModbusUdp;
    // Host and port decide; framing only counts as UDP or not, so a UDP address matches another
    // UDP address only, and every other framing counts as one.
    return udpP == udpQ && p.port == q.port && p.host.compare(q.host, Qt::CaseInsensitive) == 0;
  }
  // Windows port names know no letter case; a path does.
  const bool path = x.contains(QLatin1Char('/')) || y.contains(QLatin1Char('/'));
  if (x.compare(y, path ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0) return true;
  if (!path) return false;
  // Only reached for paths whose text differs; links are resolved. canonicalFilePath is empty for
  // a file that does not exist, so two missing paths never match.
  const QString cx = QFileInfo(x).canonicalFilePath(), cy = QFileInfo(y).canonicalFilePath();
  return !cx.isEmpty() && cx == cy;
}

bool CheckLine(const LineSettings& line, const std::vector<LineSettings>& lines, QString* error, bool english,
               LineProblem* problem) {
  const int n = line.number;
  // The line break test on the port comes before trimming, which would hide a break at either end.
  if (LineSectionName(n).isEmpty()) return failLine(error, problem, LineProblem::BadNumber, n, english);
  if (hasLineBreak(line.COM)) return failLine(error, problem, LineProblem::PortLineBreak, n, english);
  const QString port = line.COM.trimmed();
  if (port.isEmpty()) return failLine(error, problem, LineProblem::PortEmpty, n, english);
  if (hasLineBreak(line.Name)) return failLine(error, problem, LineProblem::NameLineBreak, n, english);
  if (IsNetPortName(port)) {
    NetAddress address;
    QString why;
    if (!ParseNetAddress(port, address, &why))
      return failLine(error, problem, LineProblem::BadNetAddress, n, english, why);
  } else if (line.BandRate <= 0) {
    return failLine(error, problem, LineProblem::BadBaud, n, english);
  }
  if (line.TimeMs < kLeastLineMs || line.TimeMs > kMostLineMs)
    return failLine(error, problem, LineProblem::BadPeriod, n, english);
  if (line.OutTimeMs < kLeastLineMs || line.OutTimeMs > kMostLineMs)
    return failLine(error, problem, LineProblem::BadReadInterval, n, english);
  // The line's own entry has its number and is skipped; any other entry with the same port,
  // compared by SameLinePort, refuses it and names that line.
  for (const LineSettings& other : lines)
    if (other.number != n && SameLinePort(other.COM, port))
      return failLine(error, problem, LineProblem::PortTaken, n, english, other.COM.trimmed(),
                      QString::number(other.number));
  // Reset on success so that a caller reusing the variable sees no stale problem.
  if (problem) *problem = LineProblem::None;
  return true;
}

bool LineOfFields(const LineFields& fields, const std::vector<LineSettings>& lines, const LineSettings* edited,
                  LineSettings& line, QString* error, bool english, LineProblem* problem) {
  LineSettings out;
  // An edited line starts from its stored settings, so fields the dialog leaves alone keep their
  // exact text; a new line starts from the LineSettings defaults and needs a number no line has.
  if (edited) {
    out = *edited;
  } else {
    out.number = fields.number;
    if (lineNumbered(lines, out.number)) return failLine(error, problem, LineProblem::NumberTaken, out.number, english);
  }
  const int n = out.number;
  // A break at the end would be trimmed away unseen: refused wherever it is.
  if (hasLineBreak(fields.port)) return failLine(error, problem, LineProblem::PortLineBreak, n, english);
  if (hasLineBreak(fields.name)) return failLine(error, problem, LineProblem::NameLineBreak, n, english);
  out.Name = fields.name.trimmed();
  out.COM = fields.port.trimmed();
  // The limit of the int maximum makes the cast below lossless; -1 or 0 means blank or bad,
  // refused only on a serial port.
  const qint64 baud = wholeNumber(fields.baud, std::numeric_limits<int>::max());
  if (baud > 0)
    out.BandRate = static_cast<int>(baud);
  else if (!IsNetPortName(out.COM))  // on a network line the box is not used: the rate stays
    return failLine(error, problem, LineProblem::BadBaud, n, english);
  // A text of the same meaning stays as it was written.
  if (ParityFromText(fields.parity) != ParityFromText(out.Parity))
    out.Parity = ParityText(ParityFromText(fields.parity));
  if (StopBitsFromText(fields.stopBits) != StopBitsFromText(out.StopBits))
    out.StopBits = StopBitsText(StopBitsFromText(fields.stopBits));
  // wholeNumber gives -1 above 65535 or for text that is not digits, and 0 is below kLeastLineMs,
  // so one comparison refuses all three cases.
  const qint64 period = wholeNumber(fields.periodMs, kMostLineMs);
  if (period < kLeastLineMs) return failLine(error, problem, LineProblem::BadPeriod, n, english);
  const qint64 interval = wholeNumber(fields.readIntervalMs, kMostLineMs);
  if (interval < kLeastLineMs) return failLine(error, problem, LineProblem::BadReadInterval, n, english);
  out.TimeMs = static_cast<int>(period);
  out.OutTimeMs = static_cast<int>(interval);
  out.FaseSend = fields.fastSend;
  // The assembled line is checked as a whole, including the port-taken rule against lines; line is
  // assigned only once it passes.
  if (!CheckLine(out, lines, error, english, problem)) return false;
  line = out;
  return true;
}

QString PeriodAdvice(const LinePortSettings& port, bool english) {
  // No advice where there is no wire timing to reckon: a network port, or a rate of zero or less.
  if (IsNetPortName(port.COM) || port.BandRate <= 0) return QString();
  const ScanSetting setting{port.BandRate, ParityFromText(port.Parity)};
  // The third argument grows by two per register: 37 for the 16 registers the advice names.
  const int needed = ProbePeriodMs(setting, kAdvisedTurnaroundMs, 5 + 2 * kAdvisedRegisters);
  const QString wire = ZhEn(english, "%1 波特时，读 %2 个寄存器连同应答和变频器的响应时间约需 %3 ms",
                            "At %1 baud a read of %2 registers with its answer and the drive's turnaround "
                            "takes about %3 ms")
                           .arg(port.BandRate)
                           .arg(kAdvisedRegisters)
                           .arg(needed);
  // A period equal to the time needed already counts as enough.
  if (port.TimeMs >= needed)
    return wire + ZhEn(english, "；周期 %1 ms 足够。", "; a period of %1 ms leaves room.").arg(port.TimeMs);
  return wire + ZhEn(english, "；周期 %1 ms 太短，应答会丢失，建议至少 %2 ms。",
                     "; a period of %1 ms is too short and answers get lost: %2 ms at least is advised.")
                    .arg(port.TimeMs)
                    .arg(needed);
}

DrivesByLine DrivesOnLines(const TDevList& devices) {
  DrivesByLine out;
  for (int i = 0; i < devices.DeviceCount(); ++i)
    if (const TDeviceClass* d = devices.Device(i)) out[d->line()].push_back({d->DevName(), d->DevID()});
  return out;
}

QString DriveListText(const std::vector<LineDrive>& drives, bool english) {
  QStringList named;
  // With 12 drives, ten are named and " and 2 more" follows.
  for (size_t i = 0; i < drives.size() && i < kDrivesNamed; ++i) named << driveText(drives[i], english);
  QString text = named.join(ZhEn(english, "、", ", "));
  if (drives.size() > kDrivesNamed)
    text += ZhEn(english, " 等，另有 %1 台", " and %1 more").arg(drives.size() - kDrivesNamed);
  return text;
}

QString RemoveLineQuestion(const LineSettings& line, const std::vector<LineDrive>& drives, bool english) {
  const int n = line.number;
  QString ask = ZhEn(english, "要删除%1吗？", "Remove %1?").arg(LineLabel(line, english));
  // Without drives the question stands alone; with them it follows the drive list and what becomes
  // of those drives, each part on its own line.
  if (drives.empty()) return ask;
  const QString fate =
      ZhEn(english,
           "删除后它们仍留在设备列表中，线路号仍为 %1，显示为灰色，不再轮询；它们的设置都不会丢失。"
           "再有线路 %1 时，或在“设备管理”中把它们移到另一条线路后，它们就会恢复。",
           "Once the line is removed they stay in the device list under line %1, shown greyed and never polled; "
           "nothing of them is lost. They come back when there is a line %1 again, or when you move them to "
           "another line in Device Management.")
          .arg(n);
  return drivesHave(n, drives.size(), english) + ZhEn(english, "：", ": ") + DriveListText(drives, english) +
         ZhEn(english, "。", ".") + QLatin1Char('\n') + fate + QLatin1Char('\n') + ask;
}

QString DrivesComeBackText(int number, const std::vector<LineDrive>& drives, bool english) {
  // An empty text lets the caller show nothing when no drive waits for this number.
  if (drives.empty()) return QString();
  return drivesHave(number, drives.size(), english) + ZhEn(english, "：", ": ") + DriveListText(drives, english) +
         ZhEn(english, "。保存后它们就在这条线路上轮询。", ". Once the line is kept they are polled on it.");
}

bool ApplyLineEdits(IniFile& ini, const std::vector<LineSettings>& before, const std::vector<LineSettings>& after,
                    QString* error, bool english) {
  // Everything is done on a copy: a refusal halfway leaves the file as it was.
  IniFile edited = ini;
  // Duplicate numbers in after are refused before anything is removed or written, and the first
  // repeated number is named.
  std::set<int> kept;
  for (const LineSettings& line : after) {
    if (!kept.insert(line.number).second)
      return fail(error, nullptr, LineProblem::NumberTaken,
                  problemText(LineProblem::NumberTaken, line.number, english));
  }
  for (const LineSettings& old : before) {
    if (kept.count(old.number) != 0) continue;
    // A line the file no longer has is gone already.
    if (old.number != kFirstLine && !edited.hasSection(LineSectionName(old.number))) continue;
    if (!RemoveLine(edited, old.number, error, english)) return false;
  }
  for (const LineSettings& line : after) {
    const LineSettings* old = lineNumbered(before, line.number);
    if (old && sameLine(*old, line)) continue;
    // Each added or changed line is checked against the whole after list, so two lines given one
    // port are refused.
    if (!CheckLine(line, after, error, english)) return false;
    if (!WriteLine(edited, line, error, english)) return false;
  }
  ini = edited;
  return true;
}

}  // namespace kelvara
