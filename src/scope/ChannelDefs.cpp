/*
 * Converts raw oscilloscope samples to curve values and reads and writes the channel-definition
 * file. Reading goes through ReadDevsArray, then checks each array entry field by field with
 * fieldText and fieldNumber. Writing builds the JSON bytes by hand with appendJsonText and hands
 * them to WriteFileWhole. ChannelDefsFile wraps both: load records a file it could not read whole
 * in FUnread, and save asks FUnread before writing.
 */
#include "scope/ChannelDefs.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <limits>

#include "device/DeviceListFile.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

double EffectiveScale(const TOsc_Rec& def) {
  return def.scale == 0 ? 1.0 : static_cast<double>(def.scale);
}

double CurveDivisor(const TOsc_Rec& def) {
  static const double powers[] = {1, 10, 100, 1000, 10000};
  // The format code's decimal count picks the power of ten, which the effective scale then
  // multiplies: two decimals with scale 10 give a divisor of 1000.
  return powers[FormatDecimals(def.dot)] * EffectiveScale(def);
}

double CurveValue(uint16_t sample, const TOsc_Rec& def) {
  if (sample == kNoValue) return std::numeric_limits<double>::quiet_NaN();
  const double divisor = CurveDivisor(def);
  // For a signed code, 0xFFF6 (65526) reads as -(65536 - 65526) = -10 raw units before it is
  // divided.
  if (def.dot >= 90 && sample > 0x7FFF) return -(65536.0 - sample) / divisor;
  return sample / divisor;
}

namespace {

// A whole number from 0 to `max`, given as a number or as a decimal text
// (the file writes texts; hand-edited files may hold numbers).
bool fieldNumber(const QJsonValue& v, int max, int& out) {
  if (v.isDouble()) {
    const double d = v.toDouble();
    // Fractions and out-of-range numbers fail, so 3.5 or -1 is rejected rather than truncated.
    if (d != std::floor(d) || d < 0 || d > max) return false;
    out = static_cast<int>(d);
    return true;
  }
  if (!v.isString()) return false;
  const QString t = v.toString().trimmed();
  // At most nine digits keeps toInt within int range, since 999999999 still fits.
  if (t.isEmpty() || t.size() > 9) return false;
  // Only digits pass, so "-1", "+5" and "1 2" are rejected.
  for (QChar c : t)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  const int n = t.toInt();
  if (n > max) return false;
  out = n;
  return true;
}

bool fieldText(const QJsonObject& o, const char* key, QString& out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined()) {
    out.clear();
    return true;
  }
  if (!v.isString()) return false;
  out = v.toString();
  return true;
}

// JSON string body: only the quote, the backslash and control characters
// are escaped; everything else stays as UTF-8.
void appendJsonText(QByteArray& out, const QString& text) {
  out += '"';
  for (char c : text.toUtf8()) {
    // The byte is tested unsigned because char may be signed: UTF-8 continuation bytes (0x80 and
    // above) fall through and are copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += QByteArray("\\u00") + QByteArray::number(u, 16).rightJustified(2, '0');
      }
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

bool ReadOscillDefinitions(const QString& path, std::vector<TOsc_Rec>& defs, QString* error, bool english) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QJsonArray list;
  if (!ReadDevsArray(path, list, error, english)) return false;
  for (qsizetype i = 0; i < list.size(); ++i) {
    // Messages number definitions from 1 and name the file and the reason.
    const auto broken = [&](const char* zh, const char* en) {
      return fail(ZhEn(english, "%2 中的第 %1 个通道定义%3", "channel definition %1 of %2 %3")
                      .arg(i + 1)
                      .arg(path, ZhEn(english, zh, en)));
    };
    if (!list[i].isObject()) return broken("不是 JSON 对象", "is not an object");
    const QJsonObject o = list[i].toObject();
    TOsc_Rec d;
    int dot = 0, addr = 0, scale = 0;
    if (!fieldText(o, "name1", d.name1)) return broken("的 \"name1\" 不是文本", "has a \"name1\" that is not a text");
    if (!fieldText(o, "unit1", d.unit1)) return broken("的 \"unit1\" 不是文本", "has a \"unit1\" that is not a text");
    if (!fieldNumber(o.value(QLatin1String("dot")), 255, dot))
      return broken("缺少 0 到 255 之间的 \"dot\"", "has no \"dot\" from 0 to 255");
    if (!fieldNumber(o.value(QLatin1String("Addr")), 65535, addr))
      return broken("缺少 0 到 65535 之间的 \"Addr\"", "has no \"Addr\" from 0 to 65535");
    if (!fieldNumber(o.value(QLatin1String("scale")), 65535, scale))
      return broken("缺少 0 到 65535 之间的 \"scale\"", "has no \"scale\" from 0 to 65535");
    d.dot = static_cast<uint8_t>(dot);
    d.Addr = static_cast<uint16_t>(addr);
    d.scale = static_cast<uint16_t>(scale);
    d.level = 2;  // the level is kept in the file but always starts at 2
    // A definition is appended only after all its fields pass, so a broken one adds nothing.
    defs.push_back(d);
  }
  return true;
}

bool WriteOscillDefinitions(const QString& path, const std::vector<TOsc_Rec>& defs, QString* error, bool english) {
  if (defs.empty()) return true;
  // Built by hand to keep the key order of the files in the field, so that
  // a rewritten file differs from the old one only where a value changed.
  QByteArray json = "\xEF\xBB\xBF{\"Devs\":[";
  for (std::size_t i = 0; i < defs.size(); ++i) {
    const TOsc_Rec& d = defs[i];
    if (i) json += ',';
    json += "{\"name1\":";
    appendJsonText(json, d.name1);
    json += ",\"unit1\":";
    appendJsonText(json, d.unit1);
    // The numbers are written as quoted decimal texts, which fieldNumber accepts when the file is
    // read back.
    json += ",\"dot\":\"" + QByteArray::number(d.dot) + "\",\"Addr\":\"" + QByteArray::number(d.Addr) +
            "\",\"scale\":\"" + QByteArray::number(d.scale) + "\",\"level\":\"" + QByteArray::number(d.level) + "\"}";
  }
  json += "]}\r\n";
  return WriteFileWhole(path, json, error, english);
}

ChannelDefsFile::ChannelDefsFile(QString path, bool english) : FPath(std::move(path)), FEnglish(english) {}

bool ChannelDefsFile::load(std::vector<TOsc_Rec>& defs, QString* error) {
  QString why;
  // The mark is cleared first, so a file that now reads whole no longer blocks saving.
  FUnread.clear();
  if (ReadOscillDefinitions(FPath, defs, &why, FEnglish)) return true;
  // The path and reason are remembered so that a later save refuses to overwrite a file whose
  // later definitions were never read.
  FUnread.remember(FPath, why);
  if (error) *error = why;
  return false;
}

bool ChannelDefsFile::save(const std::vector<TOsc_Rec>& defs, QString* error) const {
  // An empty list returns true before FUnread is consulted, so it succeeds even for a file not
  // read whole.
  if (defs.empty()) return true;
  // The && runs mayWrite first, so WriteOscillDefinitions never runs for a blocked file.
  return FUnread.mayWrite(FPath, error, FEnglish) && WriteOscillDefinitions(FPath, defs, error, FEnglish);
}

}  // namespace kelvara
