/*
 * Turns trigger settings into a watcher fed one sample at a time, splits a capture's length around
 * its trigger, and reads and names triggers as text. A TriggerWatch is built from settings plus a
 * raw-per-unit factor, then gets each value through see(); rearm() resets its state between
 * captures. SplitCapture and the text functions share no state with the watcher.
 */
#include "scope/Trigger.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// A level typed in units, in raw units: 12.3 x 100 is 1230.0000000000002 in
// binary; snapped, it is the 1230 the drive sends.
double toRaw(double units, double rawPerUnit) {
  // Rounding to a millionth drops the binary error of the product, so a raw sample of exactly 1230
  // sits on the level instead of just below it.
  return std::round(units * rawPerUnit * 1e6) / 1e6;
}

}  // namespace

TriggerWatch::TriggerWatch(const TriggerSettings& settings, double rawPerUnit)
    : FSource(settings.source),
      FEdge(settings.edge),
      FLevel(toRaw(settings.level, rawPerUnit)),
      FHysteresis(std::max(0.0, toRaw(settings.hysteresis, rawPerUnit))),
      FFault(settings.faultCode) {}

void TriggerWatch::rearm() {
  // Clearing the last value makes the next Fault or RunStop value only a baseline; clearing the
  // arms makes a Level trigger wait for the signal to move away again.
  FArmedRise = FArmedFall = false;
  FLast.reset();
}

bool TriggerWatch::see(std::optional<double> value) {
  if (!value || std::isnan(*value)) return false;
  const double v = *value;
  if (FSource != TriggerSource::Level) {
    // The value is stored before deciding, so the first value after construction or rearm() never
    // fires.
    const std::optional<double> last = FLast;
    FLast = v;
    if (!last) return false;
    if (FSource == TriggerSource::RunStop) return *last != 0 && v == 0;
    // With code 0, any change from zero to non-zero fires; with a given code, entering it from
    // another value fires: 3 then 14 fires for code 14, 14 then 14 does not.
    if (FFault == 0) return *last == 0 && v != 0;
    return *last != FFault && v == FFault;
  }
  const bool rising = FEdge != TriggerEdge::Falling, falling = FEdge != TriggerEdge::Rising;
  // Firing is tested before arming, so one value cannot arm and fire together. Level 1250,
  // hysteresis 50, rising: 1190 arms (at or below 1200), 1250 does nothing, 1260 fires and
  // disarms, and the value must fall to 1200 again first.
  const bool fired = (rising && FArmedRise && v > FLevel) || (falling && FArmedFall && v < FLevel);
  if (fired) FArmedRise = FArmedFall = false;
  if (v <= FLevel - FHysteresis) FArmedRise = true;
  if (v >= FLevel + FHysteresis) FArmedFall = true;
  return fired;
}

// The 64-bit product rounds pre down: 1000 samples at 20% give pre 200, post 800; 2 at 90% give
// pre 1, post 1. As the percent is at most 90, post is at least one.
CaptureSplit SplitCapture(int length, int prePercent, int most) {
  const int n = std::clamp(length, 2, std::max(2, most));
  const int pct = std::clamp(prePercent, 0, kMaxPreTriggerPercent);
  CaptureSplit s;
  s.pre = static_cast<int>(static_cast<int64_t>(n) * pct / 100);
  s.post = n - s.pre;
  return s;
}

bool ParseTriggerText(const QString& text, TriggerSettings& settings, QString& code, QString* error) {
  const QString t = text.trimmed();
  const auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("trigger '%1': %2").arg(text, why);
    return false;
  };
  if (t.compare(QLatin1String("stop"), Qt::CaseInsensitive) == 0) {
    settings.source = TriggerSource::RunStop;
    code.clear();
    return true;
  }
  static const QRegularExpression faultForm(QStringLiteral("^fault(?:=(\\d{1,5}))?$"),
                                            QRegularExpression::CaseInsensitiveOption);
  // A bare "fault" waits for any code; five digits let 99999 reach the range check and fail there
  // rather than at the pattern.
  if (const QRegularExpressionMatch m = faultForm.match(t); m.hasMatch()) {
    const int c = m.captured(1).isEmpty() ? 0 : m.captured(1).toInt();
    if (!m.captured(1).isEmpty() && (c < 1 || c > 0xFFFF)) return fail(QStringLiteral("a fault code is 1..65535"));
    settings.source = TriggerSource::Fault;
    settings.faultCode = static_cast<uint16_t>(c);
    code.clear();
    return true;
  }
  // The code stops before any of < > = or space; "<>" is tried before "<" so "D0.04<>25" is not
  // read as "<" with the level ">25".
  static const QRegularExpression levelForm(QStringLiteral("^([^<>=\\s]+)\\s*(<>|>|<)\\s*(\\S+)$"));
  const QRegularExpressionMatch m = levelForm.match(t);
  if (!m.hasMatch())
    return fail(QStringLiteral("expected CODE>LEVEL, CODE<LEVEL, CODE<>LEVEL, fault, fault=CODE or stop"));
  double level = 0;
  const QString levelText = m.captured(3);
  bool ok = false;
  level = levelText.toDouble(&ok);
  // A level that parses to infinity or NaN is refused; mode, channel, hysteresis and prePercent
  // are left as the caller had them.
  if (!ok || !std::isfinite(level)) return fail(QStringLiteral("the level '%1' is not a number").arg(levelText));
  const QString op = m.captured(2);
  settings.source = TriggerSource::Level;
  settings.edge = op == QLatin1String(">")   ? TriggerEdge::Rising
                  : op == QLatin1String("<") ? TriggerEdge::Falling
                                             : TriggerEdge::Either;
  settings.level = level;
  code = m.captured(1);
  return true;
}

QString TriggerText(const TriggerSettings& settings, const QString& channel, const QString& unit, bool english) {
  switch (settings.source) {
    case TriggerSource::Fault:
      return settings.faultCode ? ZhEn(english, "故障=%1", "fault=%1").arg(settings.faultCode)
                                : ZhEn(english, "故障", "fault");
    case TriggerSource::RunStop: return ZhEn(english, "运行→停止", "run→stop");
    case TriggerSource::Level: break;
  }
  const char* op = settings.edge == TriggerEdge::Rising ? ">" : settings.edge == TriggerEdge::Falling ? "<" : "<>";
  // The level is printed as QString::number gives it, so rising 12.5 on "D0.04" with unit "A"
  // reads "D0.04>12.5 A".
  QString text = channel + QLatin1String(op) + QString::number(settings.level);
  if (!unit.isEmpty()) text += QLatin1Char(' ') + unit;
  return text;
}

}  // namespace kelvara
