// What the trend window shows of the kept history, without a window: the
// time range and its presets, zoom and pan inside what is kept, the step to
// ask the reader for, where a series has gaps, what each series reads at a
// cursor, the CSV of what is shown and the texts of all of it in both
// languages. Times are milliseconds since 1970-01-01 UTC, shown in local
// time (a time zone is passed where a text depends on it).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <vector>

#include "history/HistoryReader.h"

namespace kelvara {

inline constexpr int64_t kSecondMs = 1000;
inline constexpr int64_t kMinuteMs = 60 * kSecondMs;
inline constexpr int64_t kHourMs = 60 * kMinuteMs;
inline constexpr int64_t kDayMs = 24 * kHourMs;
inline constexpr int64_t kYearMs = 365 * kDayMs;

// The narrowest and the widest range the window shows: a second's samples,
// a year of minutes (the longest anything is kept).
inline constexpr int64_t kMinSpanMs = kSecondMs;
inline constexpr int64_t kMaxSpanMs = kYearMs;

enum class TrendPreset { Year, Days30, Days7, Day, Hour, Minutes10, Minute, Custom };
inline constexpr TrendPreset kTrendPresets[] = {TrendPreset::Year,   TrendPreset::Days30, TrendPreset::Days7,
                                                TrendPreset::Day,    TrendPreset::Hour,   TrendPreset::Minutes10,
                                                TrendPreset::Minute, TrendPreset::Custom};

struct TrendRange {
  int64_t fromMs = 0;
  int64_t toMs = 0;
  int64_t spanMs() const { return toMs - fromMs; }
  friend bool operator==(const TrendRange&, const TrendRange&) = default;
};

// The span of a preset (0 for Custom) and its name ("7天" / "7 days").
int64_t PresetSpanMs(TrendPreset preset);
QString PresetText(TrendPreset preset, bool english);
// The preset's span ending now. Custom gives the last day.
TrendRange PresetRange(TrendPreset preset, int64_t nowMs);

// A range typed as from/to. An end after now is taken as now (nothing is
// kept after it). False with `error` set when from is not before to, or the
// range is shorter than kMinSpanMs or longer than kMaxSpanMs.
bool CustomRange(int64_t fromMs, int64_t toMs, int64_t nowMs, TrendRange& out, QString* error = nullptr,
                 bool english = true);

// How far zoom and pan may go: back to the oldest kept point of the chosen
// series, forward to now. A range that already reaches further (a preset
// wider than what is kept) is kept within its own ends instead, so that
// zooming and panning never show less of the past than before nor any of
// the future. `earliestMs` is now when nothing is kept.
struct TrendBounds {
  int64_t earliestMs = 0;
  int64_t nowMs = 0;
};
// The span made kMinSpanMs..kMaxSpanMs and no wider than the extent, then
// moved to lie inside it, keeping its span. An extent narrower than
// kMinSpanMs gives the last kMinSpanMs to its end.
TrendRange ClampRange(TrendRange wanted, const TrendRange& extent);
// The extent of `r` within `b` (see TrendBounds).
TrendRange NavigationExtent(const TrendRange& r, const TrendBounds& b);
// `factor` < 1 zooms in, > 1 out, around `centreMs`, which keeps its place
// on the screen; then clamped.
TrendRange ZoomRange(const TrendRange& r, double factor, int64_t centreMs, const TrendBounds& b);
// Moved by `deltaMs` (positive: later), then clamped.
TrendRange PanRange(const TrendRange& r, int64_t deltaMs, const TrendBounds& b);

// How many points a chart `plotWidthPx` wide asks for: one per pixel,
// within kMinPoints..kMaxPoints.
inline constexpr int kMinPoints = 100;
inline constexpr int kMaxPoints = 4000;
int TrendMaxPoints(int plotWidthPx);
// The step to ask the reader for: 0 (its own choice: raw samples where they
// fit, else seconds) while seconds give at most `maxPoints` points; else the
// shortest round step that does (seconds, minutes, hours, whole days), so
// that the kept seconds and minutes merge into it evenly.
int64_t TrendStepMs(int64_t spanMs, int maxPoints);

// One chosen series as read for a range: its points oldest first, the step
// they have (0: raw samples) and, when the read failed, why.
struct TrendSeriesData {
  HistorySeries series;
  std::vector<HistoryPoint> points;
  int64_t stepMs = 0;
  QString error;
};

// The distance between two neighbouring points above which they are not
// joined: an aggregate's step and a half (a missing step is a gap); for raw
// samples three times their usual (median) distance, at least a second, so
// that a pause of the polling shows and one late answer does not.
int64_t GapThresholdMs(const std::vector<HistoryPoint>& points, int64_t stepMs);
// Where the series breaks: the indices i whose point is not joined to
// point i - 1.
std::vector<size_t> TrendGapStarts(const std::vector<HistoryPoint>& points, int64_t stepMs);

// What a series reads at `atMs`: an aggregate's point whose step holds the
// time; of raw samples the nearest one, when it lies within half the gap
// threshold. Nothing when the time falls in a gap or outside the points: a
// value of another time is never shown as this time's.
std::optional<HistoryPoint> TrendReadingAt(const TrendSeriesData& data, int64_t atMs);

// --- texts ---

// "线路1 #3 泵A 输出频率" / "Line 1 #3 Pump A Output frequency".
QString TrendSeriesLabel(const HistorySeries& s, bool english);
// The drive alone: "线路1 #3 泵A" / "Line 1 #3 Pump A".
QString TrendDriveLabel(int line, int station, const QString& driveName, bool english);
// A time as "yyyy-MM-dd HH:mm:ss.zzz" in `zone`; without the date when
// `withDate` is false.
QString TrendTimeText(int64_t ms, const QTimeZone& zone, bool withDate = true);
// A duration: "00:00:01.500", "2天 03:04:05.000" / "2 d 03:04:05.000";
// negative with a leading "-".
QString TrendDurationText(int64_t ms, bool english);
// The date-time format of the time axis for a shown span.
QString TrendAxisFormat(int64_t spanMs);
// "原始采样" / "raw samples", or "步长 15 分钟" / "step 15 min".
QString TrendStepText(int64_t stepMs, bool english);
// A value with the series' decimals; a mean has one more.
QString TrendNumberText(double v, int decimals);
// What a cursor reads: "49.98 @ 11:00:03.250" for a raw sample (its own
// time), "49.98 (49.50 … 50.02)" for an aggregate (mean, min … max of the
// step holding the cursor), "无数据" / "no data" when nothing is kept there.
QString TrendReadingText(const std::optional<HistoryPoint>& p, const TrendSeriesData& data, int64_t cursorMs,
                         const QTimeZone& zone, bool english);
// Second minus first (means), with a sign; empty when either is missing.
QString TrendDifferenceText(const std::optional<HistoryPoint>& first, const std::optional<HistoryPoint>& second,
                            const TrendSeriesData& data);
// An event's words: "线路1 #3 故障 12：过流" / "Line 1 #3 fault 12: overcurrent".
QString TrendEventText(const HistoryEvent& e, bool english);
QString TrendEventKindText(HistoryEventKind kind, bool english);

// --- the CSV of what is shown ---

// UTF-8 with a BOM (spreadsheets then read the Chinese names), CRLF, RFC
// 4180 fields. Header "time_ms,时间|time", then per series its value, or
// for aggregated points its min, mean and max, then the events. One line
// per time any series has a point (a raw sample inside the range, an
// aggregate whose step overlaps it) or an event happened, oldest first;
// cells of a series without a point at that time are empty.
QByteArray TrendCsv(const std::vector<TrendSeriesData>& shown, const std::vector<HistoryEvent>& events,
                    const TrendRange& range, const QTimeZone& zone, bool english);
// The same written to `path` whole or not at all; false with `error` set
// ("cannot write <file>: <reason>").
bool WriteTrendCsv(const QString& path, const std::vector<TrendSeriesData>& shown,
                   const std::vector<HistoryEvent>& events, const TrendRange& range, const QTimeZone& zone,
                   QString* error = nullptr, bool english = true);

}  // namespace kelvara
