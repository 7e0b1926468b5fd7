#include "cli/HistoryCommand.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <map>
#include <queue>
#include <tuple>
#include <vector>

#include "cli/CliRunner.h"
#include "history/HistoryReader.h"
#include "journal/JournalText.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara::cli {

namespace {

// Most points of one value a command prints without --step: a day of raw
// samples of a value is far below it; a longer range comes by steps.
constexpr int kMostPoints = 100000;

int64_t unitMs(const QString& unit) {
  if (unit == QLatin1String("ms")) return 1;
  if (unit.isEmpty() || unit == QLatin1String("s")) return 1000;
  if (unit == QLatin1String("m")) return 60000;
  if (unit == QLatin1String("h")) return 3600000;
  if (unit == QLatin1String("d")) return 86400000;
  return 0;
}

// Local times of records, a day of them a second: asking the system's time
// zone for each (a look at /etc/localtime every time) took most of a long
// command. The zone's offset is asked once an hour of records and used
// while it holds at both ends of that hour; an hour with a change of the
// offset inside is asked record by record.
class LocalTimes {
 public:
  QString text(int64_t ms) {
    static const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
    const int64_t hour = ms >= 0 ? ms / kHourMs : (ms - kHourMs + 1) / kHourMs;
    if (hour != FHour) {
      FHour = hour;
      const int start = offsetAt(hour * kHourMs), end = offsetAt(hour * kHourMs + kHourMs - 1);
      FSteady = start == end;
      FOffsetMs = int64_t{start} * 1000;
    }
    if (!FSteady) return QDateTime::fromMSecsSinceEpoch(ms).toString(format);
    return QDateTime::fromMSecsSinceEpoch(ms + FOffsetMs, Qt::UTC).toString(format);
  }

 private:
  static constexpr int64_t kHourMs = 3600000;
  static int offsetAt(int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc(); }

  int64_t FHour = INT64_MIN;
  int64_t FOffsetMs = 0;
  bool FSteady = false;
};

QString timeText(int64_t ms) {
  static thread_local LocalTimes times;
  return times.text(ms);
}

QString kindText(HistoryEventKind kind, bool english) {
  switch (kind) {
    case HistoryEventKind::Fault: return ZhEn(english, "故障", "fault");
    case HistoryEventKind::FaultCleared: return ZhEn(english, "故障消除", "fault cleared");
    case HistoryEventKind::State: return ZhEn(english, "状态", "state");
    case HistoryEventKind::Journal: return ZhEn(english, "写入", "write");
    case HistoryEventKind::NoComm: return ZhEn(english, "通讯中断", "no communication");
    case HistoryEventKind::CommBack: return ZhEn(english, "通讯恢复", "communication back");
  }
  return {};
}

bool matchesValue(const HistorySeries& s, const QString& wanted) {
  if (wanted.isEmpty()) return true;
  if (s.nameZh.compare(wanted, Qt::CaseInsensitive) == 0 || s.nameEn.compare(wanted, Qt::CaseInsensitive) == 0)
    return true;
  bool ok = false;
  const uint reg = wanted.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? wanted.mid(2).toUInt(&ok, 16)
                                                                               : wanted.toUInt(&ok, 10);
  return ok && reg == s.key.reg;
}

}  // namespace

bool ParseHistoryTime(const QString& typed, int64_t nowMs, bool end, int64_t& ms) {
  const QString text = typed.trimmed();
  if (text.compare(QLatin1String("now"), Qt::CaseInsensitive) == 0) {
    ms = nowMs;
    return true;
  }
  static const QRegularExpression relative(QStringLiteral("^-(\\d{1,9})(ms|s|m|h|d)$"));
  if (const QRegularExpressionMatch m = relative.match(text); m.hasMatch()) {
    ms = nowMs - m.captured(1).toLongLong() * unitMs(m.captured(2));
    return true;
  }
  // Local dates and times as the journal takes them, then ISO 8601 with a zone.
  QDateTime t = ParseJournalDate(text, end);
  if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid()) return false;
  ms = t.toMSecsSinceEpoch();
  return true;
}

bool ParseHistoryStep(const QString& typed, int64_t& ms) {
  static const QRegularExpression step(QStringLiteral("^(\\d{1,9})(ms|s|m|h|d)?$"));
  const QRegularExpressionMatch m = step.match(typed.trimmed());
  if (!m.hasMatch()) return false;
  ms = m.captured(1).toLongLong() * unitMs(m.captured(2));
  return ms > 0;
}

int RunHistoryCommand(const CliRequest& r, const QString& folder, bool english, int64_t nowMs, QTextStream& out,
                      QTextStream& err) {
  int64_t from = 0, to = 0, step = 0;
  if (!ParseHistoryTime(r.historyFrom, nowMs, false, from) || !ParseHistoryTime(r.historyTo, nowMs, true, to)) {
    err << "kelvara-cli: "
        << ZhEn(english, "无法识别的时间 '%1'（2024-05-01 13:30、2024-05-01T13:30:15Z、now、-24h）",
                "bad time '%1' (2024-05-01 13:30, 2024-05-01T13:30:15Z, now, -24h)")
               .arg(ParseHistoryTime(r.historyFrom, nowMs, false, from) ? r.historyTo : r.historyFrom)
        << Qt::endl;
    return kExitUsage;
  }
  if (to < from) {
    err << "kelvara-cli: " << ZhEn(english, "--to 早于 --from", "--to is before --from") << Qt::endl;
    return kExitUsage;
  }
  if (!r.historyStep.isEmpty() && !ParseHistoryStep(r.historyStep, step)) {
    err << "kelvara-cli: "
        << ZhEn(english, "无法识别的步长 '%1'（10s、5m、1h、1d）", "bad step '%1' (10s, 5m, 1h, 1d)").arg(r.historyStep)
        << Qt::endl;
    return kExitUsage;
  }
  QString why;
  const std::unique_ptr<HistoryReader> reader = OpenHistoryReader(folder, &why, english);
  if (!reader) {
    err << "kelvara-cli: " << ZhEn(english, "没有历史记录：", "no history: ") << why << Qt::endl;
    return kExitCommFailure;
  }
  std::vector<HistorySeries> series;
  if (!reader->series(series, &why)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  const auto wanted = [&r](int line, int station) {
    return (r.line == 0 || line == r.line) && (r.historyStation == 0 || station == r.historyStation);
  };
  // Each series' points and the events, each in time order, are merged
  // into one list by (time, line, station, register; events after the
  // values of their time) as they are printed: a day of every series is
  // millions of records, which are never all made as texts at once.
  struct Source {
    int line = 0, station = 0, order = 0;
    std::vector<HistoryPoint> points;
    bool steps = false;  // the points are aggregates of steps
    int decimals = 0;
    QStringList fields;  // drive, value name, unit
  };
  std::vector<Source> sources;
  std::map<std::pair<int, int>, QString> driveNames;
  for (const HistorySeries& s : series) {
    if (!wanted(s.key.line, s.key.station)) continue;
    driveNames[{s.key.line, s.key.station}] = s.driveName;
    if (!matchesValue(s, r.historyValue)) continue;
    Source src{s.key.line, s.key.station, s.key.reg, {}, false, s.decimals, {s.driveName, s.name(english), s.unit}};
    int64_t used = 0;
    if (!reader->points(s.key, from, to, step, kMostPoints, src.points, &used, &why)) {
      err << "kelvara-cli: " << why << Qt::endl;
      return kExitCommFailure;
    }
    src.steps = used > 0;
    if (!src.points.empty()) sources.push_back(std::move(src));
  }
  std::vector<HistoryEvent> events;
  if (!reader->events(from, to, r.line, r.historyStation, events, &why)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  // A tab or a line break inside a field would split the tab form's record.
  if (!r.csvOut)
    for (Source& src : sources)
      for (QString& f : src.fields)
        f.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));

  // The next record of each source, smallest first; the source's index
  // keeps records of equal keys in the order the sources were made.
  using Key = std::tuple<int64_t, int, int, int, size_t>;
  std::priority_queue<Key, std::vector<Key>, std::greater<>> next;
  std::vector<size_t> at(sources.size() + 1, 0);
  for (size_t i = 0; i < sources.size(); ++i) {
    const Source& src = sources[i];
    next.emplace(src.points.front().ms, src.line, src.station, src.order, i);
  }
  const size_t eventSource = sources.size();
  if (!events.empty())
    next.emplace(events.front().ms, events.front().line, events.front().station, INT_MAX, eventSource);
  const bool any = !next.empty();

  if (r.csvOut) {
    const QStringList header =
        english ? QStringList{QStringLiteral("time"),  QStringLiteral("line"),  QStringLiteral("station"),
                              QStringLiteral("drive"), QStringLiteral("value"), QStringLiteral("unit"),
                              QStringLiteral("min"),   QStringLiteral("mean"),  QStringLiteral("max"),
                              QStringLiteral("count"), QStringLiteral("event")}
                : QStringList{QStringLiteral("时间"), QStringLiteral("线路"), QStringLiteral("站号"),
                              QStringLiteral("设备"), QStringLiteral("数值"), QStringLiteral("单位"),
                              QStringLiteral("最小"), QStringLiteral("平均"), QStringLiteral("最大"),
                              QStringLiteral("个数"), QStringLiteral("事件")};
    out << header.join(QLatin1Char(',')) << '\n';
  }
  QString line;
  int64_t shownMs = INT64_MIN;
  QString shownTime;
  while (!next.empty()) {
    const auto [ms, lineNo, station, order, index] = next.top();
    next.pop();
    if (ms != shownMs) {
      shownMs = ms;
      shownTime = timeText(ms);
    }
    // The record's fields after its time, line and station.
    QStringList cells;
    if (index == eventSource) {
      const HistoryEvent& e = events[at[index]];
      cells << driveNames[{e.line, e.station}] << kindText(e.kind, english) << QString() << e.text(english);
      if (!r.csvOut)
        for (QString& c : cells)
          c.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
      if (++at[index] < events.size()) {
        const HistoryEvent& n = events[at[index]];
        next.emplace(n.ms, n.line, n.station, INT_MAX, index);
      }
    } else {
      const Source& src = sources[index];
      const HistoryPoint& p = src.points[at[index]];
      const auto number = [&src](double v, int more) { return QString::number(v, 'f', src.decimals + more); };
      cells = src.fields;
      if (src.steps)
        cells << number(p.min, 0) << number(p.mean, 1) << number(p.max, 0) << QString::number(p.count);
      else
        cells << number(p.mean, 0);
      if (++at[index] < src.points.size())
        next.emplace(src.points[at[index]].ms, src.line, src.station, src.order, index);
    }
    line.clear();
    if (r.csvOut) {
      QStringList row{shownTime, QString::number(lineNo), QString::number(station)};
      row << cells.mid(0, 3);
      if (index == eventSource) {
        row << QString() << QString() << QString() << QString() << cells.value(3);
      } else if (cells.size() == 4) {
        // A raw sample: one value, which is its min, mean and max.
        row << cells[3] << cells[3] << cells[3] << QStringLiteral("1") << QString();
      } else {
        row << cells.mid(3, 4) << QString();
      }
      for (const QString& c : row) {
        if (!line.isEmpty()) line += QLatin1Char(',');
        line += CsvField(c);
      }
    } else {
      line += shownTime;
      line += QLatin1Char('\t');
      line += QString::number(lineNo);
      line += QLatin1Char('\t');
      line += QString::number(station);
      for (const QString& c : cells) {
        line += QLatin1Char('\t');
        line += c;
      }
    }
    out << line << '\n';
  }
  return any ? kExitOk : kExitCommFailure;
}

}  // namespace kelvara::cli
