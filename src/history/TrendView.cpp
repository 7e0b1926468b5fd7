/*
 * Holds the trend window's arithmetic and texts: preset and custom ranges, zoom and pan clamped to
 * what can be navigated, the step a span is read at, where a line breaks, the reading under the
 * cursor, and the labels, reading texts and CSV export built from a result. Times are
 * milliseconds. A step of 0 means raw samples; any other step means each point is an aggregate
 * (min, mean, max) that starts at its ms and runs for stepMs. Every function is free and keeps no
 * state. Callers are expected to pass each series' points in ascending time, as the binary
 * searches and the CSV walk rely on it.
 */
#include "history/TrendView.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "link/WholeFile.h"

namespace kelvara {

namespace {

// Round steps: each a whole number of the kept seconds, and from a minute
// on of the kept minutes, so that the reader merges them evenly.
constexpr int64_t kRoundSteps[] = {
    kSecondMs, 2 * kSecondMs, 5 * kSecondMs, 10 * kSecondMs, 15 * kSecondMs, 30 * kSecondMs,
    kMinuteMs, 2 * kMinuteMs, 5 * kMinuteMs, 10 * kMinuteMs, 15 * kMinuteMs, 30 * kMinuteMs,
    kHourMs,   2 * kHourMs,   3 * kHourMs,   6 * kHourMs,    12 * kHourMs,   kDayMs,
};

// Rounds up for a positive numerator and divisor: ceilDiv(61000, 60000) is 2.
int64_t ceilDiv(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

bool shownInRange(const HistoryPoint& p, int64_t stepMs, const TrendRange& range) {
  // An aggregate counts when its step overlaps the range.
  return p.ms <= range.toMs && (stepMs > 0 ? p.ms + stepMs > range.fromMs : p.ms >= range.fromMs);
}

QString signedNumberText(double v, int decimals) {
  // Example with 2 decimals: -0.004 gives "0.00" with no sign, and 0.006 gives "+0.01".
  QString magnitude = TrendNumberText(std::fabs(v), decimals);
  // A difference that rounds to nothing has no sign.
  const bool zero = std::all_of(magnitude.begin(), magnitude.end(),
                                [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); });
  if (zero) return magnitude;
  return (v < 0 ? QStringLiteral("-") : QStringLiteral("+")) + magnitude;
}

int meanDecimals(const TrendSeriesData& d) {
  // The mean of an aggregate gets one decimal more than the series has, as in TrendReadingText and
  // the CSV.
  return d.stepMs > 0 ? d.series.decimals + 1 : d.series.decimals;
}

}  // namespace

int64_t PresetSpanMs(TrendPreset preset) {
  switch (preset) {
    case TrendPreset::Year: return kYearMs;
    case TrendPreset::Days30: return 30 * kDayMs;
    case TrendPreset::Days7: return 7 * kDayMs;
    case TrendPreset::Day: return kDayMs;
    case TrendPreset::Hour: return kHourMs;
    case TrendPreset::Minutes10: return 10 * kMinuteMs;
    case TrendPreset::Minute: return kMinuteMs;
    // Custom has no span of its own.
    case TrendPreset::Custom: return 0;
  }
  return 0;
}

QString PresetText(TrendPreset preset, bool english) {
  const bool en = english;
  switch (preset) {
    case TrendPreset::Year: return ZhEn(en, "1年", "1 year");
    case TrendPreset::Days30: return ZhEn(en, "30天", "30 days");
    case TrendPreset::Days7: return ZhEn(en, "7天", "7 days");
    case TrendPreset::Day: return ZhEn(en, "1天", "1 day");
    case TrendPreset::Hour: return ZhEn(en, "1小时", "1 hour");
    case TrendPreset::Minutes10: return ZhEn(en, "10分钟", "10 minutes");
    case TrendPreset::Minute: return ZhEn(en, "1分钟", "1 minute");
    case TrendPreset::Custom: return ZhEn(en, "自定义", "Custom");
  }
  return {};
}

TrendRange PresetRange(TrendPreset preset, int64_t nowMs) {
  // Custom starts as the day that ends now.
  const int64_t span = preset == TrendPreset::Custom ? kDayMs : PresetSpanMs(preset);
  return {nowMs - span, nowMs};
}

bool CustomRange(int64_t fromMs, int64_t toMs, int64_t nowMs, TrendRange& out, QString* error, bool english) {
  const auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // An end later than now is cut to now; the start is checked against that cut end, and a start at
  // or after now gets its own message.
  const int64_t to = std::min(toMs, nowMs);
  if (fromMs >= to) {
    if (fromMs >= nowMs) return fail(ZhEn(english, "起始时间晚于现在", "the start is later than now"));
    return fail(ZhEn(english, "起始时间须早于结束时间", "the start must come before the end"));
  }
  // The span limits are checked after the cut: from now-10 s to now+1 h becomes [now-10 s, now]
  // and is then held to kMinSpanMs.
  if (to - fromMs < kMinSpanMs) return fail(ZhEn(english, "时间范围至少1秒", "the range must be at least 1 second"));
  if (to - fromMs > kMaxSpanMs) return fail(ZhEn(english, "时间范围最多1年", "the range may be at most 1 year"));
  out = {fromMs, to};
  return true;
}

TrendRange ClampRange(TrendRange wanted, const TrendRange& extent) {
  const int64_t room = extent.spanMs();
  // When the extent is narrower than kMinSpanMs, the range is that least span ending at the
  // extent's end, so it starts before the extent.
  if (room < kMinSpanMs) return {extent.toMs - kMinSpanMs, extent.toMs};
  // The span is held between the limits and then no wider than the extent; span <= room keeps
  // extent.toMs - span >= extent.fromMs, which std::clamp below needs as lo <= hi.
  const int64_t span = std::min(std::clamp(wanted.spanMs(), kMinSpanMs, kMaxSpanMs), room);
  const int64_t from = std::clamp(wanted.fromMs, extent.fromMs, extent.toMs - span);
  return {from, from + span};
}

TrendRange NavigationExtent(const TrendRange& r, const TrendBounds& b) {
  // The navigable extent reaches from the earliest kept time to now, widened to take in the
  // current range when that already lies outside them.
  return {std::min(b.earliestMs, r.fromMs), std::max(b.nowMs, r.toMs)};
}

TrendRange ZoomRange(const TrendRange& r, double factor, int64_t centreMs, const TrendBounds& b) {
  const TrendRange extent = NavigationExtent(r, b);
  // At least 1, so the share below never divides by zero.
  const int64_t span = std::max<int64_t>(r.spanMs(), 1);
  // A factor that is zero, negative, NaN or infinite leaves the span as it is and only clamps it.
  if (!(factor > 0) || !std::isfinite(factor)) return ClampRange(r, extent);
  const double wanted =
      std::clamp(static_cast<double>(span) * factor, static_cast<double>(kMinSpanMs), static_cast<double>(kMaxSpanMs));
  const auto newSpan = static_cast<int64_t>(std::llround(wanted));
  // The centre keeps its share of the span: for range 0..1000, centre 250 and factor 2, newSpan is
  // 2000, share is 0.25, and from is 250 - 500 = -250, so the range is -250..1750 before the
  // clamp.
  const int64_t centre = std::clamp(centreMs, r.fromMs, r.fromMs + span);
  const double share = static_cast<double>(centre - r.fromMs) / static_cast<double>(span);
  const int64_t from = centre - static_cast<int64_t>(std::llround(share * static_cast<double>(newSpan)));
  return ClampRange({from, from + newSpan}, extent);
}

TrendRange PanRange(const TrendRange& r, int64_t deltaMs, const TrendBounds& b) {
  return ClampRange({r.fromMs + deltaMs, r.toMs + deltaMs}, NavigationExtent(r, b));
}

int TrendMaxPoints(int plotWidthPx) {
  // About one point per pixel of plot width, within kMinPoints and kMaxPoints.
  return std::clamp(plotWidthPx, kMinPoints, kMaxPoints);
}

int64_t TrendStepMs(int64_t spanMs, int maxPoints) {
  const int64_t most = std::max(maxPoints, 1);
  // When a span has no more seconds than points allowed, it is read raw.
  if (spanMs <= most * kSecondMs) return 0;
  // Example: a day (86 400 000 ms) at 1000 points gives 1440 points at 1 min, which is too many,
  // and 720 at 2 min, so the step is 2 min.
  for (const int64_t step : kRoundSteps)
    if (ceilDiv(spanMs, step) <= most) return step;
  // Past a day the step is whole days: 365 days at 100 points gives ceilDiv(365, 100) = 4 days,
  // that is 92 points.
  return ceilDiv(spanMs, most * kDayMs) * kDayMs;
}

int64_t GapThresholdMs(const std::vector<HistoryPoint>& points, int64_t stepMs) {
  // For aggregates, a gap is more than one and a half steps between starts: with a 60 s step, more
  // than 90 s.
  if (stepMs > 0) return stepMs + stepMs / 2;
  if (points.size() < 2) return kSecondMs;
  std::vector<int64_t> distances;
  distances.reserve(points.size() - 1);
  for (size_t i = 1; i < points.size(); ++i) distances.push_back(points[i].ms - points[i - 1].ms);
  const auto middle = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
  std::nth_element(distances.begin(), middle, distances.end());
  // For raw samples the threshold is three times the median distance, and at least 1 s: samples
  // every 200 ms give 600 ms, raised to 1000. With an even count nth_element takes the upper of
  // the two middle distances.
  return std::max(3 * *middle, kSecondMs);
}

std::vector<size_t> TrendGapStarts(const std::vector<HistoryPoint>& points, int64_t stepMs) {
  std::vector<size_t> starts;
  const int64_t threshold = GapThresholdMs(points, stepMs);
  for (size_t i = 1; i < points.size(); ++i)
    if (points[i].ms - points[i - 1].ms > threshold) starts.push_back(i);
  return starts;
}

std::optional<HistoryPoint> TrendReadingAt(const TrendSeriesData& data, int64_t atMs) {
  const std::vector<HistoryPoint>& pts = data.points;
  if (pts.empty()) return std::nullopt;
  const auto byTime = [](const HistoryPoint& p, int64_t t) { return p.ms < t; };
  // An aggregate answers only while its step still runs at the time asked; before the first point,
  // or after the last step's end, there is no reading.
  if (data.stepMs > 0) {
    // The last step starting at or before the time, when it still runs then.
    auto after =
        std::upper_bound(pts.begin(), pts.end(), atMs, [](int64_t t, const HistoryPoint& p) { return t < p.ms; });
    if (after == pts.begin()) return std::nullopt;
    const HistoryPoint& p = *std::prev(after);
    if (atMs < p.ms + data.stepMs) return p;
    return std::nullopt;
  }
  // For raw samples the nearest sample on either side is taken, and a tie goes to the earlier one.
  const auto next = std::lower_bound(pts.begin(), pts.end(), atMs, byTime);
  const HistoryPoint* nearest = nullptr;
  if (next != pts.end()) nearest = &*next;
  if (next != pts.begin()) {
    const HistoryPoint& before = *std::prev(next);
    if (!nearest || atMs - before.ms <= nearest->ms - atMs) nearest = &before;
  }
  // A sample counts only within half the gap threshold: with samples every second (threshold 3 s),
  // up to 1.5 s away.
  const int64_t reach = GapThresholdMs(pts, 0) / 2;
  if (std::llabs(nearest->ms - atMs) <= reach) return *nearest;
  return std::nullopt;
}

// ------------------------------------------------------------ texts

QString TrendDriveLabel(int line, int station, const QString& driveName, bool english) {
  QString text = (english ? QStringLiteral("Line %1 #%2") : QStringLiteral("线路%1 #%2")).arg(line).arg(station);
  if (!driveName.trimmed().isEmpty()) text += QLatin1Char(' ') + driveName.trimmed();
  return text;
}

QString TrendSeriesLabel(const HistorySeries& s, bool english) {
  QString name = s.name(english).trimmed();
  // A value kept without a name in this language is known by its other
  // name, or by its register.
  if (name.isEmpty()) name = s.name(!english).trimmed();
  if (name.isEmpty())
    name = QStringLiteral("0x") + QStringLiteral("%1").arg(s.key.reg, 4, 16, QLatin1Char('0')).toUpper();
  return TrendDriveLabel(s.key.line, s.key.station, s.driveName, english) + QLatin1Char(' ') + name;
}

QString TrendTimeText(int64_t ms, const QTimeZone& zone, bool withDate) {
  return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                                    : QStringLiteral("HH:mm:ss.zzz"));
}

QString TrendDurationText(int64_t ms, bool english) {
  const QString sign = ms < 0 ? QStringLiteral("-") : QString();
  // The magnitude is taken through uint64_t, so the most negative int64_t is negated without
  // overflow. Example: 90 061 001 ms gives "1 d 01:01:01.001".
  const uint64_t v = ms < 0 ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
  const uint64_t days = v / kDayMs;
  const uint64_t rest = v % kDayMs;
  const QString clock = QStringLiteral("%1:%2:%3.%4")
                            .arg(rest / kHourMs, 2, 10, QLatin1Char('0'))
                            .arg(rest % kHourMs / kMinuteMs, 2, 10, QLatin1Char('0'))
                            .arg(rest % kMinuteMs / kSecondMs, 2, 10, QLatin1Char('0'))
                            .arg(rest % kSecondMs, 3, 10, QLatin1Char('0'));
  if (days == 0) return sign + clock;
  return sign + (english ? QStringLiteral("%1 d %2") : QStringLiteral("%1天 %2")).arg(days).arg(clock);
}

QString TrendAxisFormat(int64_t spanMs) {
  // Labels grow coarser as the span grows; past 12 hours the date sits on a line above the time.
  if (spanMs > 180 * kDayMs) return QStringLiteral("yyyy-MM-dd");
  if (spanMs > 12 * kHourMs) return QStringLiteral("MM-dd\nHH:mm");
  if (spanMs > 10 * kMinuteMs) return QStringLiteral("HH:mm");
  if (spanMs > 10 * kSecondMs) return QStringLiteral("HH:mm:ss");
  return QStringLiteral("HH:mm:ss.zzz");
}

QString TrendStepText(int64_t stepMs, bool english) {
  const bool en = english;
  if (stepMs <= 0) return ZhEn(en, "原始采样", "raw samples");
  QString amount;
  // The largest unit that divides the step evenly is used: 120 000 gives "step 2 min", 90 000
  // gives "step 90 s".
  if (stepMs % kDayMs == 0)
    amount = (en ? QStringLiteral("%1 d") : QStringLiteral("%1 天")).arg(stepMs / kDayMs);
  else if (stepMs % kHourMs == 0)
    amount = (en ? QStringLiteral("%1 h") : QStringLiteral("%1 小时")).arg(stepMs / kHourMs);
  else if (stepMs % kMinuteMs == 0)
    amount = (en ? QStringLiteral("%1 min") : QStringLiteral("%1 分钟")).arg(stepMs / kMinuteMs);
  else if (stepMs % kSecondMs == 0)
    amount = (en ? QStringLiteral("%1 s") : QStringLiteral("%1 秒")).arg(stepMs / kSecondMs);
  else
    amount = (en ? QStringLiteral("%1 ms") : QStringLiteral("%1 毫秒")).arg(stepMs);
  return (en ? QStringLiteral("step %1") : QStringLiteral("步长 %1")).arg(amount);
}

QString TrendNumberText(double v, int decimals) {
  // Decimals are held to 0..9, so a bad count never asks QString::number for a negative precision.
  return QString::number(v, 'f', std::clamp(decimals, 0, 9));
}

QString TrendReadingText(const std::optional<HistoryPoint>& p, const TrendSeriesData& data, int64_t cursorMs,
                         const QTimeZone& zone, bool english) {
  if (!p) return ZhEn(english, "无数据", "no data");
  const int decimals = data.series.decimals;
  if (data.stepMs <= 0) {
    // A raw sample is the nearest one, not one at the cursor: its own time
    // goes with it (with its date when that is not the cursor's).
    const bool sameDay =
        QDateTime::fromMSecsSinceEpoch(p->ms, zone).date() == QDateTime::fromMSecsSinceEpoch(cursorMs, zone).date();
    return TrendNumberText(p->mean, decimals) + QStringLiteral(" @ ") + TrendTimeText(p->ms, zone, !sameDay);
  }
  // An aggregate shows its mean with one extra decimal, followed by its min and max at the series'
  // decimals.
  return QStringLiteral("%1 (%2 … %3)")
      .arg(TrendNumberText(p->mean, decimals + 1), TrendNumberText(p->min, decimals),
           TrendNumberText(p->max, decimals));
}

QString TrendDifferenceText(const std::optional<HistoryPoint>& first, const std::optional<HistoryPoint>& second,
                            const TrendSeriesData& data) {
  if (!first || !second) return {};
  // Second minus first, at the decimals a mean is shown with.
  return signedNumberText(second->mean - first->mean, meanDecimals(data));
}

QString TrendEventKindText(HistoryEventKind kind, bool english) {
  const bool en = english;
  switch (kind) {
    case HistoryEventKind::Fault: return ZhEn(en, "故障", "fault");
    case HistoryEventKind::FaultCleared: return ZhEn(en, "故障清除", "fault cleared");
    case HistoryEventKind::State: return ZhEn(en, "状态", "state");
    case HistoryEventKind::Journal: return ZhEn(en, "修改", "write");
    case HistoryEventKind::NoComm: return ZhEn(en, "通讯中断", "no communication");
    case HistoryEventKind::CommBack: return ZhEn(en, "通讯恢复", "communication back");
  }
  return {};
}

QString TrendEventText(const HistoryEvent& e, bool english) {
  QString text =
      TrendDriveLabel(e.line, e.station, QString(), english) + QLatin1Char(' ') + TrendEventKindText(e.kind, english);
  // Only a fault carries a code in its text.
  if (e.kind == HistoryEventKind::Fault) text += QLatin1Char(' ') + QString::number(e.code);
  // Its kind says it all.
  if (e.kind == HistoryEventKind::NoComm || e.kind == HistoryEventKind::CommBack) return text;
  // Words missing in the chosen language fall back to the other language.
  const QString words = e.text(english).trimmed().isEmpty() ? e.text(!english).trimmed() : e.text(english).trimmed();
  if (!words.isEmpty()) text += (english ? QStringLiteral(": ") : QStringLiteral("：")) + words;
  return text;
}

// ------------------------------------------------------------ CSV

QByteArray TrendCsv(const std::vector<TrendSeriesData>& shown, const std::vector<HistoryEvent>& events,
                    const TrendRange& range, const QTimeZone& zone, bool english) {
  const bool en = english;
  // Columns: time_ms and local time, then for each series either min, mean and max (aggregates) or
  // one value (raw), then the events.
  QStringList header{QStringLiteral("time_ms"), ZhEn(en, "时间", "time")};
  for (const TrendSeriesData& d : shown) {
    const QString label = TrendSeriesLabel(d.series, en);
    const QString unit = d.series.unit.trimmed().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(d.series.unit);
    if (d.stepMs > 0) {
      header << label + ZhEn(en, " 最小", " min") + unit << label + ZhEn(en, " 平均", " mean") + unit
             << label + ZhEn(en, " 最大", " max") + unit;
    } else {
      header << label + unit;
    }
  }
  header << ZhEn(en, "事件", "events");

  // Every time that has a line: the points shown and the events inside.
  std::vector<int64_t> times;
  // Each distinct time gets one line: the times of points shown in the range and of events inside
  // it, sorted and with duplicates removed.
  for (const TrendSeriesData& d : shown)
    for (const HistoryPoint& p : d.points)
      if (shownInRange(p, d.stepMs, range)) times.push_back(p.ms);
  for (const HistoryEvent& e : events)
    if (e.ms >= range.fromMs && e.ms <= range.toMs) times.push_back(e.ms);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());

  // The file starts with a UTF-8 byte order mark.
  QByteArray out = "\xEF\xBB\xBF";
  const auto addLine = [&out](const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& f : fields) quoted << CsvField(f);
    out += quoted.join(QLatin1Char(',')).toUtf8() + "\r\n";
  };
  addLine(header);

  // One cursor per series walks its points along the times.
  std::vector<size_t> at(shown.size(), 0);
  std::vector<HistoryEvent> sortedEvents = events;
  std::stable_sort(sortedEvents.begin(), sortedEvents.end(),
                   [](const HistoryEvent& a, const HistoryEvent& b) { return a.ms < b.ms; });
  size_t nextEvent = 0;
  for (const int64_t t : times) {
    QStringList fields{QString::number(t), TrendTimeText(t, zone)};
    for (size_t s = 0; s < shown.size(); ++s) {
      const TrendSeriesData& d = shown[s];
      size_t& i = at[s];
      while (i < d.points.size() && (d.points[i].ms < t || !shownInRange(d.points[i], d.stepMs, range))) ++i;
      // A series with no point at this time gets empty fields.
      const bool here = i < d.points.size() && d.points[i].ms == t;
      if (d.stepMs > 0) {
        if (here)
          fields << TrendNumberText(d.points[i].min, d.series.decimals)
                 << TrendNumberText(d.points[i].mean, d.series.decimals + 1)
                 << TrendNumberText(d.points[i].max, d.series.decimals);
        else
          fields << QString() << QString() << QString();
      } else {
        fields << (here ? TrendNumberText(d.points[i].mean, d.series.decimals) : QString());
      }
      if (here) ++i;
    }
    QStringList happened;
    // Events are used up in time order; events before the range are passed over by the first line,
    // and only events exactly at t are written on it.
    while (nextEvent < sortedEvents.size() && sortedEvents[nextEvent].ms <= t) {
      const HistoryEvent& e = sortedEvents[nextEvent++];
      if (e.ms == t) happened << TrendEventText(e, en);
    }
    fields << happened.join(QStringLiteral("; "));
    addLine(fields);
  }
  return out;
}

bool WriteTrendCsv(const QString& path, const std::vector<TrendSeriesData>& shown,
                   const std::vector<HistoryEvent>& events, const TrendRange& range, const QTimeZone& zone,
                   QString* error, bool english) {
  return WriteFileWhole(path, TrendCsv(shown, events, range, zone, english), error, english);
}

}  // namespace kelvara
