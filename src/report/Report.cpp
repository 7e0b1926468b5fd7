#include "report/Report.h"

#include "journal/JournalRecorder.h"
#include "journal/JournalText.h"
#include "link/NetAddress.h"
#include "link/Texts.h"

namespace kelvara {

namespace {

QString esc(const QString& s) {
  return s.toHtmlEscaped();
}

QString table(const QStringList& headers, const std::vector<QStringList>& rows) {
  QString h = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>");
  for (const QString& c : headers)
    h += QStringLiteral("<th align=\"left\" bgcolor=\"#e8e8e8\">") + esc(c) + QStringLiteral("</th>");
  h += QStringLiteral("</tr>");
  for (const QStringList& r : rows) {
    h += QStringLiteral("<tr>");
    for (const QString& c : r) h += QStringLiteral("<td>") + esc(c) + QStringLiteral("</td>");
    h += QStringLiteral("</tr>");
  }
  return h + QStringLiteral("</table>");
}

QString para(const QString& text, const char* colour = nullptr) {
  if (!colour) return QStringLiteral("<p>") + esc(text) + QStringLiteral("</p>");
  return QStringLiteral("<p><font color=\"%1\">").arg(QLatin1String(colour)) + esc(text) +
         QStringLiteral("</font></p>");
}

QString stamp(const QDateTime& t) {
  return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

bool Report::complete() const {
  for (const ReportDrive& d : drives)
    if (!d.settingsProblem.isEmpty() || !d.unread.isEmpty() || !d.faultsRead) return false;
  return journalProblem.isEmpty();
}

QStringList Report::gaps(bool english) const {
  QStringList out;
  for (const ReportDrive& d : drives) {
    const QString who =
        english ? QStringLiteral("station %1").arg(d.station) : QStringLiteral("站号 %1").arg(d.station);
    if (!d.settingsProblem.isEmpty())
      out << who + QStringLiteral(": ") + d.settingsProblem;
    else if (!d.unread.isEmpty())
      out << who + (english ? QStringLiteral(": settings not read: ") : QStringLiteral("：未读到的设置：")) +
                 d.unread.join(QLatin1Char(' '));
    if (!d.faultsRead && !d.faultsProblem.isEmpty()) out << who + QStringLiteral(": ") + d.faultsProblem;
  }
  if (!journalProblem.isEmpty()) out << journalProblem;
  return out;
}

void FillReportChanges(Report& report, const Journal& journal, bool english) {
  report.journalNote = JournalTrimText(journal.trim(), english);
  for (ReportDrive& d : report.drives) {
    JournalFilter f;
    f.station = d.station;
    f.from = report.changesFrom;
    f.to = report.changesTo;
    f.newestFirst = false;
    QString why;
    d.changes = journal.query(f, &why);
    if (!why.isEmpty()) report.journalProblem = why;
  }
}

QString ReportHtml(const Report& r, bool english) {
  const auto t = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  QString h = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
              esc(t("调试报告", "Commissioning report")) + QStringLiteral("</title></head><body>");
  h += QStringLiteral("<h1>") + esc(t("调试报告", "Commissioning report")) + QStringLiteral("</h1>");
  if (!r.title.isEmpty()) h += para(r.title);
  h += para(t("生成时间：", "Made: ") + stamp(r.made));
  const QStringList gaps = r.gaps(english);
  if (!gaps.isEmpty()) {
    h += para(t("本报告不完整：", "This report is not complete:"), "#b00000");
    for (const QString& g : gaps) h += para(g, "#b00000");
  }

  h += QStringLiteral("<h2>") + esc(t("安装", "Installation")) + QStringLiteral("</h2>");
  // A line over TCP has no baud rate, parity or stop bits.
  if (IsNetPortName(r.port))
    h += para(t("端口 ", "Port ") + r.port + t("，发送周期 ", ", send period ") + QString::number(r.periodMs) +
              QStringLiteral(" ms"));
  else
    h += para(t("串口 ", "Port ") + r.port + QStringLiteral(", ") + QString::number(r.baud) + t(" 波特", " baud") +
              t("，校验 ", ", parity ") + r.parity + t("，停止位 ", ", stop bits ") + r.stopBits +
              t("，发送周期 ", ", send period ") + QString::number(r.periodMs) + QStringLiteral(" ms"));
  std::vector<QStringList> rows;
  for (const ReportInstallationDrive& d : r.installation)
    rows.push_back({QString::number(d.station), d.name, d.type, d.enabled ? t("是", "yes") : t("否", "no")});
  h += table({t("站号", "Station"), t("名称", "Name"), t("类型", "Type"), t("启用", "Enabled")}, rows);

  const QString range = (r.changesFrom.isValid() ? stamp(r.changesFrom) : t("记录开始", "the journal's start")) +
                        QStringLiteral(" – ") + (r.changesTo.isValid() ? stamp(r.changesTo) : stamp(r.made));
  for (const ReportDrive& d : r.drives) {
    h += QStringLiteral("<h2>") +
         esc(QStringLiteral("%1 %2 (%3 %4)").arg(t("设备", "Drive"), d.name, t("站号", "station")).arg(d.station) +
             QStringLiteral(", ") + d.type) +
         QStringLiteral("</h2>");

    h += QStringLiteral("<h3>") + esc(t("与出厂值不同的设置", "Settings that differ from their defaults")) +
         QStringLiteral("</h3>");
    if (!d.settingsProblem.isEmpty()) {
      h += para(d.settingsProblem, "#b00000");
    } else {
      h += para(english ? QStringLiteral("Read from the drive: %1 of %2 settings, %3 differ from their defaults.")
                              .arg(d.settingsRead)
                              .arg(d.settingsTotal)
                              .arg(d.differing.size())
                        : QStringLiteral("从变频器读取：%1 / %2 个设置，其中 %3 个与出厂值不同。")
                              .arg(d.settingsRead)
                              .arg(d.settingsTotal)
                              .arg(d.differing.size()));
      if (!d.unread.isEmpty())
        h += para(
            t("未读到（不知道其值）：", "Not read (their values are not known): ") + d.unread.join(QLatin1Char(' ')),
            "#b00000");
      rows.clear();
      for (const ReportSetting& s : d.differing) rows.push_back({s.code, s.name, s.value, s.def, s.unit});
      if (!rows.empty())
        h += table(
            {t("功能码", "Code"), t("名称", "Name"), t("当前值", "Value"), t("默认值", "Default"), t("单位", "Unit")},
            rows);
    }

    h += QStringLiteral("<h3>") + esc(t("故障记录（最近的在前）", "Fault records (latest first)")) +
         QStringLiteral("</h3>");
    if (!d.faultsProblem.isEmpty())
      h += para(d.faultsProblem, d.faultsRead ? nullptr : "#b00000");
    else if (d.faults.empty())
      h += para(t("变频器没有故障记录。", "The drive holds no fault record."));
    else
      h += table({t("序号", "No."), t("故障码", "Code"), t("故障", "Fault"), t("运行频率 Hz", "Frequency Hz"),
                  t("电流 A", "Current A"), t("母线电压 V", "Bus voltage V"), t("运行状态", "State"),
                  t("上电时间 min", "Powered min"), t("运行时间 min", "Running min")},
                 d.faults);

    h += QStringLiteral("<h3>") + esc(t("修改记录", "Changes ") + range) + QStringLiteral("</h3>");
    if (d.changes.empty()) {
      h += para(t("这段时间内没有修改。", "No change in this time."));
    } else {
      rows.clear();
      for (const JournalEntry& e : d.changes)
        rows.push_back(
            {stamp(e.time), e.code.isEmpty() ? RegisterText(e.reg) : e.code, e.name,
             e.before ? e.beforeText : QString(), e.afterText, e.unit,
             SourceText(e.source, english) + (e.origin.isEmpty() ? QString() : QStringLiteral(": ") + e.origin),
             OutcomeText(e.outcome, english) +
                 (e.detail.isEmpty() ? QString() : QStringLiteral(" (") + e.detail + QLatin1Char(')'))});
      h += table({t("时间", "Time"), t("功能码", "Code"), t("名称", "Name"), t("修改前", "Before"),
                  t("修改后", "After"), t("单位", "Unit"), t("来源", "Source"), t("结果", "Result")},
                 rows);
    }
  }
  if (!r.journalNote.isEmpty()) h += para(r.journalNote);
  return h + QStringLiteral("</body></html>\n");
}

}  // namespace kelvara
