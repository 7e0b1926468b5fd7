#include "desktop/Labels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "app/LineSettings.h"
#include "device/DeviceClass.h"
#include "device/DeviceListFile.h"
#include "link/CommLayer.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// Upper bound of Size, both in the file and in the dialog.
constexpr int kMaxLabelSize = 200;     // points
// The file may hold Left and Top from minus this value to this value; the dialog takes only 0 up
// to it.
constexpr int kMaxLabelPlace = 32767;  // pixels, as far as a widget can go

// A whole number from a value written as a number text, or as a number.
std::optional<int64_t> integerOf(const QJsonValue& v) {
  // Texts are trimmed, so "12 " gives 12, while "12.0", "x" or an empty text give none.
  if (v.isString()) {
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<int64_t>(n) : std::nullopt;
  }
  if (v.isDouble()) {
    const double d = v.toDouble();
    // Fractions and magnitudes over 9e15 are refused: 12.0 gives 12, while 12.5 and 1e16 give
    // none.
    if (d != std::floor(d) || std::fabs(d) > 9.0e15) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  // Booleans, null, arrays, objects and a missing key (undefined) all give none.
  return std::nullopt;
}

// The typed text as a whole number within [low, high].
std::optional<int> fieldNumber(const QString& text, int low, int high) {
  // Nine characters at most keep toInt clear of overflow: 999999999 is below 2147483647.
  if (!IsDigitsText(text) || text.size() > 9) return std::nullopt;
  const int n = text.toInt();
  return n >= low && n <= high ? std::optional<int>(n) : std::nullopt;
}

}  // namespace

QString UnitSuffix(const QString& name) {
  // Example: "Hz output" has its blank at index 2, so p is 3 and the suffix is " Hz". "Celsius x"
  // has its blank at index 7 and gets none, and a name that starts with a blank gets a lone blank.
  const qsizetype p = name.indexOf(QLatin1Char(' ')) + 1;  // 1-based, 0 when none
  if (p >= 1 && p <= 4) return QLatin1Char(' ') + name.left(p - 1);
  return QString();
}

QString NoValueLabelText(const LabelRecord& label) {
  return FormatValue(kNoValue, label.format()) + UnitSuffix(label.name);
}

std::optional<LabelValue> DynamicLabelValue(TDeviceClass& device, const LabelRecord& label, uint16_t now,
                                            uint16_t staleAfter) {
  // Static labels, and registers the device does not list, give none, so the caller leaves the
  // label's text as it is.
  if (label.isStatic()) return std::nullopt;
  const int i = device.getAddrInd(label.reg());
  if (i == kNotFound) return std::nullopt;
  const TValRec low = device.vL[static_cast<size_t>(i)];
  LabelValue out;
  // Stale: never read, the drive silent, or the register not read for a
  // while (not polled: its time stamp is that of its last answer or loss).
  out.stale = low.v == kNoValue || device.ISOutTime(staleAfter) || SecondsSince(now, low.s) > staleAfter;
  const uint16_t format = label.format();
  QString value;
  if (Is32BitCode(format)) {
    // Low word first; without the high word the value is not known.
    const int j = device.getAddrInd(static_cast<uint16_t>(label.reg() + 1));
    // Register 65535 has no next register because reg()+1 would wrap to 0, so such a label never
    // finds a high word.
    const TValRec* high = j == kNotFound || label.reg() == 0xFFFF ? nullptr : &device.vL[static_cast<size_t>(j)];
    // A missing or unread word shows the no-value text and forces stale, whatever the time stamps
    // say.
    if (!high || high->v == kNoValue || low.v == kNoValue) {
      value = FormatValue(kNoValue, format);
      out.stale = true;
    } else {
      // The high word is shifted up 16 bits and joined with the low word: high 1 and low 2 give
      // 65538, which DecimalText then formats.
      value = DecimalText(static_cast<int64_t>(static_cast<uint32_t>(high->v) << 16 | low.v), format - 50);
      // The value is also stale when the high word's own time stamp is older than staleAfter.
      out.stale = out.stale || SecondsSince(now, high->s) > staleAfter;
    }
  } else {
    value = FormatValue(low.v, format);
  }
  out.text = value + UnitSuffix(label.name);
  return out;
}

bool ReadLabelFile(const QString& fileName, LabelLists& lists, int* failedAt, QString* error, bool english) {
  int index = 0;
  // Records the failing index and the reason; both out-pointers may be null. index is still 0 when
  // the file itself fails, the same as a fault in the first label.
  const auto fail = [&](const QString& why) {
    if (failedAt) *failedAt = index;
    if (error) *error = why;
    return false;
  };
  QJsonArray devs;
  QString why;
  if (!ReadDevsArray(fileName, devs, &why, english)) return fail(why);
  for (; index < devs.size(); ++index) {
    const QJsonValue element = devs[index];
    if (!element.isObject())
      return fail(
          ZhEn(english, "%2 中的标签 %1 不是 JSON 对象", "label %1 of %2 is not an object").arg(index).arg(fileName));
    const QJsonObject o = element.toObject();
    // Every value the label needs, within what its field can hold.
    const auto number = [&](const char* key, int64_t low, int64_t high, int64_t& out) {
      const auto n = integerOf(o.value(QLatin1String(key)));
      if (!n || *n < low || *n > high) {
        why = o.contains(QLatin1String(key))
                  ? ZhEn(english, "%2 中的标签 %1：\"%3\" 不是 %4 到 %5 之间的整数",
                         "label %1 of %2: \"%3\" is not a number from %4 to %5")
                        .arg(index)
                        .arg(fileName, QLatin1String(key))
                        .arg(low)
                        .arg(high)
                  : ZhEn(english, "%2 中的标签 %1 缺少 \"%3\"", "label %1 of %2 has no \"%3\"")
                        .arg(index)
                        .arg(fileName, QLatin1String(key));
        return false;
      }
      out = *n;
      return true;
    };
    const QJsonValue name = o.value(QLatin1String("name1"));
    if (!name.isString())
      return fail(ZhEn(english, "%2 中的标签 %1 缺少 \"name1\" 文本", "label %1 of %2 has no \"name1\" text")
                      .arg(index)
                      .arg(fileName));
    int64_t addr = 0, left = 0, top = 0, color = 0, size = 0, style = 0;
    // The keys are checked in this order, and the first one that fails names the fault.
    if (!number("Addr", 0, 0xFFFF, addr) || !number("Left", -kMaxLabelPlace, kMaxLabelPlace, left) ||
        !number("Top", -kMaxLabelPlace, kMaxLabelPlace, top) || !number("Color", INT32_MIN, UINT32_MAX, color) ||
        !number("Size", 1, kMaxLabelSize, size) || !number("Styl", INT32_MIN, INT32_MAX, style))
      return fail(why);
    LabelRecord r;
    r.left = static_cast<int>(left);
    r.top = static_cast<int>(top);
    // Color takes both signed and unsigned forms: 4294967295 and -1 both end up as -1 after the
    // cast through uint32_t.
    r.color = static_cast<int32_t>(static_cast<uint32_t>(color));
    r.size = static_cast<int>(size);
    // Only Styl 1 makes a label bold; any other accepted value reads as plain.
    r.bold = style == 1;
    // Static labels stop here, so dot, AddNo and Line are neither needed nor checked for them.
    if (addr == kStaticLabelTag) {
      r.tag = kStaticLabelTag;
      r.text = name.toString();
      // Each label is appended as soon as it passes, so a later failure leaves the earlier labels
      // in lists.
      lists.statics.push_back(r);
      continue;
    }
    int64_t format = 0, station = 0;
    if (!number("dot", 0, 0xFF, format) || !number("AddNo", 0, 0xFF, station)) return fail(why);
    // Absent: line 1, as every file before there were several lines.
    int64_t line = kFirstLine;
    // Line, when present, must lie within kFirstLine..kMostLines; when absent the label keeps
    // kFirstLine.
    if (o.contains(QLatin1String("Line")) && !number("Line", kFirstLine, kMostLines, line)) return fail(why);
    r.line = static_cast<int>(line);
    // Addr 65535 never reaches this point, so no dynamic tag read from the file has 65535 in its
    // low 16 bits.
    r.tag = DynamicLabelTag(static_cast<uint8_t>(station), static_cast<uint8_t>(format), static_cast<uint16_t>(addr));
    r.name = name.toString();
    lists.dynamics.push_back(r);
  }
  return true;
}

bool WriteLabelFile(const QString& fileName, const LabelLists& lists, QString* error, bool english) {
  // Object by object: a JSON object sorts its keys, and "Line" goes after
  // the others, as in the device list.
  QByteArray json = "{\"Devs\":[";
  bool first = true;
  // Every number is written as a number text, a form integerOf reads back.
  const auto text = [](int64_t n) { return QJsonValue(QString::number(n)); };
  // Statics come first, then dynamics, each in list order, so reading the file back rebuilds both
  // lists in the same order.
  for (const auto* list : {&lists.statics, &lists.dynamics})
    for (const LabelRecord& r : *list) {
      QJsonObject o;
      if (r.isStatic()) {
        o.insert(QStringLiteral("name1"), r.text);
        o.insert(QStringLiteral("Addr"), text(kStaticLabelTag));
      } else {
        o.insert(QStringLiteral("name1"), r.name);
        o.insert(QStringLiteral("dot"), text(r.format()));
        o.insert(QStringLiteral("Addr"), text(r.reg()));
        o.insert(QStringLiteral("AddNo"), text(r.station()));
      }
      o.insert(QStringLiteral("Left"), text(r.left));
      o.insert(QStringLiteral("Top"), text(r.top));
      o.insert(QStringLiteral("Color"), text(r.color));
      o.insert(QStringLiteral("Size"), text(r.size));
      o.insert(QStringLiteral("Styl"), text(r.bold ? 1 : 0));
      // Compact output with the keys in the sorted order of QJsonObject.
      QByteArray element = QJsonDocument(o).toJson(QJsonDocument::Compact);
      if (!r.isStatic() && r.line != kFirstLine) {
        element.chop(1);  // the closing brace
        element += ",\"Line\":" + QByteArray::number(r.line) + '}';
      }
      json += (first ? QByteArray() : QByteArray(",")) + element;
      first = false;
    }
  json += "]}";
  // Success and the failure text both come from WriteFileWhole.
  return WriteFileWhole(fileName, "\xEF\xBB\xBF" + json, error, english);
}

QString LabelReadSource(int index) {
  // Example: index 3 gives the reader's source name followed by "=3".
  return QString(MessageSource::DeviceListRead) + QLatin1Char('=') + QString::number(index);
}

LabelFile::LabelFile(QString fileName, bool english) : FFileName(std::move(fileName)), FEnglish(english) {}

LabelLists LabelFile::load(MessageList& messages) {
  LabelLists lists;
  int failedAt = 0;
  QString why;
  // Cleared before each read, so a later successful load lets save() write again.
  FUnread.clear();
  if (!ReadLabelFile(FFileName, lists, &failedAt, &why, FEnglish)) {
    messages.AddMessage(why, LabelReadSource(failedAt), 0, kShowPermanent);
    // Remembering the failure makes save() refuse to write this file.
    FUnread.remember(FFileName, why);
  }
  return lists;
}

bool LabelFile::save(const LabelLists& lists, MessageList& messages, QString* error) {
  QString why;
  // WriteLabelFile runs only when mayWrite allows. A refusal from mayWrite and a write failure
  // both reach the message list and error through the same why.
  if (FUnread.mayWrite(FFileName, &why, FEnglish) && WriteLabelFile(FFileName, lists, &why, FEnglish)) return true;
  messages.AddMessage(why, kLabelWriteSource, 0, kShowPermanent);
  if (error) *error = why;
  return false;
}

std::optional<LabelRecord> LabelFromFields(const LabelFields& f, bool adding, bool staticKind) {
  LabelRecord r;
  // Dialog positions run from 0 to kMaxLabelPlace, so a negative position from the file cannot be
  // typed back.
  const auto left = fieldNumber(f.left, 0, kMaxLabelPlace);
  const auto top = fieldNumber(f.top, 0, kMaxLabelPlace);
  const auto size = fieldNumber(f.size, 1, kMaxLabelSize);
  // Name, position and size are required for static and dynamic labels alike.
  if (f.name.isEmpty() || !left || !top || !size) return std::nullopt;
  r.left = *left;
  r.top = *top;
  r.size = *size;
  r.bold = f.bold;
  r.color = f.color;
  // With the static list shown the register field is greyed: a fixed text
  // whatever it still holds.
  const bool isStatic = staticKind || (adding && f.reg.isEmpty());
  // A static label keeps only its text; its line stays at the default 1.
  if (isStatic) {
    r.tag = kStaticLabelTag;
    r.text = f.name;
    return r;
  }
  // Register 65535 of station 0 would read back as a static label.
  const auto reg = fieldNumber(f.reg, 0, 0xFFFE);
  const auto format = fieldNumber(f.format, 0, 0xFF);
  // A station of at least 1 makes every tag built here greater than kStaticLabelTag.
  const auto station = fieldNumber(f.station, 1, 0xFF);
  // The line comes from a box, not from typing, but it is still checked against
  // kFirstLine..kMostLines.
  if (!reg || !format || !station || f.line < kFirstLine || f.line > kMostLines) return std::nullopt;
  r.line = f.line;
  r.tag = DynamicLabelTag(static_cast<uint8_t>(*station), static_cast<uint8_t>(*format), static_cast<uint16_t>(*reg));
  r.name = f.name;
  return r;
}

LabelFields FieldsOfLabel(const LabelRecord& label) {
  LabelFields f;
  // For labels from ReadLabelFile or LabelFromFields, only the static tag has all low 16 bits set,
  // so the register field is empty for fixed texts.
  const bool textLabel = (label.tag & 0xFFFF) == 0xFFFF;
  f.name = label.isStatic() ? label.text : label.name;
  f.reg = textLabel ? QString() : QString::number(label.reg());
  f.left = QString::number(label.left);
  f.top = QString::number(label.top);
  // For a static label the tag gives format 0 and station 0, so these fields show "0".
  f.format = QString::number(label.format());
  f.station = QString::number(label.station());
  f.line = label.line;
  f.size = QString::number(label.size);
  f.color = label.color;
  f.bold = label.bold;
  return f;
}

}  // namespace kelvara
