#include "cli/HistoryCommand.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <map>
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

QString timeText(int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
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

// One record: its time and where, then the fields of a point or an event.
struct Record {
  int64_t ms = 0;
  int line = 0;
  int station = 0;
  int order = 0;  // a value's register; events after the values of their time
  QStringList fields;
};

QString lineOf(const Record& r) {
  QStringList cells{timeText(r.ms), QString::number(r.line), QString::number(r.station)};
  for (QString f : r.fields)
    cells << f.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return cells.join(QLatin1Char('\t'));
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
  std::vector<Record> records;
  std::map<std::pair<int, int>, QString> driveNames;
  for (const HistorySeries& s : series) {
    if (!wanted(s.key.line, s.key.station)) continue;
    driveNames[{s.key.line, s.key.station}] = s.driveName;
    if (!matchesValue(s, r.historyValue)) continue;
    std::vector<HistoryPoint> points;
    int64_t used = 0;
    if (!reader->points(s.key, from, to, step, kMostPoints, points, &used, &why)) {
      err << "kelvara-cli: " << why << Qt::endl;
      return kExitCommFailure;
    }
    const auto number = [&s](double v, int more) { return QString::number(v, 'f', s.decimals + more); };
    for (const HistoryPoint& p : points) {
      Record rec{p.ms, s.key.line, s.key.station, s.key.reg, {s.driveName, s.name(english), s.unit}};
      if (used > 0)
        rec.fields << number(p.min, 0) << number(p.mean, 1) << number(p.max, 0) << QString::number(p.count);
      else
        rec.fields << number(p.mean, 0);
      records.push_back(std::move(rec));
    }
  }
  std::vector<HistoryEvent> events;
  if (!reader->events(from, to, r.line, r.historyStation, events, &why)) {
    err << "kelvara-cli: " << why << Qt::endl;
    return kExitCommFailure;
  }
  for (const HistoryEvent& e : events)
    records.push_back({e.ms,
                       e.line,
                       e.station,
                       INT_MAX,
                       {driveNames[{e.line, e.station}], kindText(e.kind, english), QString(), e.text(english)}});
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return std::tie(a.ms, a.line, a.station, a.order) < std::tie(b.ms, b.line, b.station, b.order);
  });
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
    for (const Record& rec : records) {
      QStringList cells{timeText(rec.ms), QString::number(rec.line), QString::number(rec.station)};
      const bool event = rec.order == INT_MAX;
      cells << rec.fields.mid(0, 3);
      if (event) {
        cells << QString() << QString() << QString() << QString() << rec.fields.value(3);
      } else if (rec.fields.size() == 4) {
        // A raw sample: one value, which is its min, mean and max.
        cells << rec.fields[3] << rec.fields[3] << rec.fields[3] << QStringLiteral("1") << QString();
      } else {
        cells << rec.fields.mid(3, 4) << QString();
      }
      for (QString& c : cells) c = CsvField(c);
      out << cells.join(QLatin1Char(',')) << '\n';
    }
  } else {
    for (const Record& rec : records) out << lineOf(rec) << '\n';
  }
  return records.empty() ? kExitCommFailure : kExitOk;
}

}  // namespace kelvara::cli
