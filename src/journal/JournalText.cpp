/*
 * Turns journal entries into the texts people read: one entry's cells in the column order of
 * JournalHeaders, from which both the CSV export and the tab-separated command-line line are
 * built. OriginText maps a stored origin, whether a key or an older entry's text, through kOrigins
 * into the language asked for, or returns it as stored. The rest words the trim notice and parses
 * dates typed into a filter.
 */
#include "journal/JournalText.h"

#include "journal/JournalRecorder.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// The windows a write comes from: the key kept in the file, and the texts
// shown. Entries made before keys were kept hold one of the texts.
struct Origin {
  const char* key;
  const char* zh;
  const char* en;
};
// Browser and param-list share their Chinese text, so only their keys and English texts tell them
// apart.
constexpr Origin kOrigins[] = {
    {"panel", "设备面板", "device panel"},
    {"single-editor", "单参数修改", "single parameter editor"},
    {"browser", "参数列表", "parameter browser"},
    {"batch", "批量修改", "batch modification"},
    {"factory-reset", "恢复出厂设置", "factory reset"},
    {"self-learning", "电机自学习", "self-learning"},
    {"param-list", "参数列表", "parameter list"},
    {"definition-editor", "参数资料编辑", "definition editor"},
    {"oscilloscope", "示波器", "oscilloscope"},
};

}  // namespace

QString OriginText(const QString& origin, bool english) {
  // Keys are matched first, then older English texts, then older Chinese ones; e.g. "parameter
  // list" in Chinese gives "参数列表".
  for (const Origin& o : kOrigins)
    if (origin == QLatin1String(o.key)) return english ? QString::fromLatin1(o.en) : QString::fromUtf8(o.zh);
  // An older entry kept the text of its day's language. "参数列表" was both
  // the browser and the list: the older English text tells them apart, the
  // Chinese one stays as it is.
  for (const Origin& o : kOrigins)
    if (origin == QLatin1String(o.en)) return english ? QString::fromLatin1(o.en) : QString::fromUtf8(o.zh);
  // "参数列表" could be either window, so an old Chinese entry holding it falls through and comes back
  // unchanged in either language.
  for (const Origin& o : kOrigins)
    if (origin == QString::fromUtf8(o.zh) && origin != QStringLiteral("参数列表"))
      return english ? QString::fromLatin1(o.en) : QString::fromUtf8(o.zh);
  return origin;  // a command's name, or a window's title
}

bool IsOriginKey(const QString& origin) {
  for (const Origin& o : kOrigins)
    if (origin == QLatin1String(o.key)) return true;
  return false;
}

QStringList JournalHeaders(bool english) {
  if (english)
    return {QStringLiteral("time"),     QStringLiteral("station"), QStringLiteral("drive"),  QStringLiteral("type"),
            QStringLiteral("register"), QStringLiteral("code"),    QStringLiteral("name"),   QStringLiteral("before"),
            QStringLiteral("after"),    QStringLiteral("unit"),    QStringLiteral("source"), QStringLiteral("by"),
            QStringLiteral("result"),   QStringLiteral("detail"),  QStringLiteral("port")};
  // The same fifteen columns in the same order as the English list.
  return {QStringLiteral("时间"),   QStringLiteral("站号"),   QStringLiteral("设备"), QStringLiteral("类型"),
          QStringLiteral("寄存器"), QStringLiteral("功能码"), QStringLiteral("名称"), QStringLiteral("修改前"),
          QStringLiteral("修改后"), QStringLiteral("单位"),   QStringLiteral("来源"), QStringLiteral("窗口或命令"),
          QStringLiteral("结果"),   QStringLiteral("说明"),   QStringLiteral("线路")};
}

QStringList JournalCells(const JournalEntry& e, bool english) {
  // The before cell is empty when the value before is unknown, whatever beforeText holds.
  return {e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
          QString::number(e.station),
          e.driveName,
          e.driveType,
          RegisterText(e.reg),
          e.code,
          e.name,
          e.before ? e.beforeText : QString(),
          e.afterText,
          e.unit,
          SourceText(e.source, english),
          OriginText(e.origin, english),
          OutcomeText(e.outcome, english),
          e.detail,
          e.port};
}

QByteArray JournalCsv(const std::vector<JournalEntry>& entries, bool english) {
  QString text;
  QStringList fields;
  for (const QString& h : JournalHeaders(english)) fields << CsvField(h);
  // Every line, the header included, ends in CRLF.
  text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  for (const JournalEntry& e : entries) {
    fields.clear();
    for (const QString& c : JournalCells(e, english)) fields << CsvField(c);
    text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  }
  // The UTF-8 byte-order mark precedes the text.
  return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString JournalLine(const JournalEntry& e, bool english) {
  QStringList cells = JournalCells(e, english);
  // Tabs separate cells and line breaks separate entries, so both are blanked inside a cell:
  // "a\tb" becomes "a b".
  for (QString& c : cells) {
    c.replace(QLatin1Char('\t'), QLatin1Char(' '));
    c.replace(QLatin1Char('\n'), QLatin1Char(' '));
    c.replace(QLatin1Char('\r'), QLatin1Char(' '));
  }
  return cells.join(QLatin1Char('\t'));
}

QString JournalTrimText(const JournalTrim& trim, bool english) {
  // A count of zero or less gives the empty text: no notice.
  if (trim.removed <= 0) return {};
  const QString until = trim.lastRemoved.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  // %1 takes the count, %2 the time of the last removed entry, in the time column's format.
  return english ? QStringLiteral("The journal was full: its %1 oldest entries, up to %2, were removed to make room")
                       .arg(trim.removed)
                       .arg(until)
                 : QStringLiteral("修改记录曾满：最早的 %1 条记录（到 %2 为止）已删除以腾出空间")
                       .arg(trim.removed)
                       .arg(until);
}

QDateTime ParseJournalDate(const QString& typed, bool endOfDay) {
  const QString text = typed.trimmed();
  const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
  // A bare date is tried first: "2024-05-01" gives midnight, or 23:59:59.999 with endOfDay.
  if (day.isValid()) return endOfDay ? QDateTime(day, QTime(23, 59, 59, 999)) : QDateTime(day, QTime(0, 0));
  // The formats are tried in order on the trimmed text, and the first valid parse wins.
  for (const char* f : {"yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm", "yyyy-MM-ddTHH:mm:ss"}) {
    QDateTime t = QDateTime::fromString(text, QString::fromLatin1(f));
    if (t.isValid()) return t;
  }
  return {};
}

}  // namespace kelvara
