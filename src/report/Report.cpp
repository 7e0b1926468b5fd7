/*
 * Turns a Report into the commissioning report's text. complete() and gaps() judge what was not
 * read, and the Fill functions split each drive's journal entries into setting changes and control
 * commands. The Html functions write the head, one section per drive and the tail, choosing each
 * of their own texts between Chinese and English through ZhEn. ReportDriveHtml reads a drive's
 * changes and commands as they stand, so FillDriveChanges or FillReportChanges must run first for
 * them to show.
 */
#include "report/Report.h"

#include "device/DeviceClass.h"
#include "device/DriveTraits.h"
#include "journal/JournalRecorder.h"
#include "journal/JournalText.h"
#include "link/NetAddress.h"
#include "link/Texts.h"

namespace kelvara {

namespace {

// Every text taken from the report passes through here, so names, notes and read values cannot
// open a tag or end an attribute.
QString esc(const QString& s) {
  return s.toHtmlEscaped();
}

// A full-width bordered table with a grey header row, then one row per entry, each cell escaped. A
// row's cells are not checked against the headers: a shorter row leaves the last columns out. With
// no rows the table has its header row alone.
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

// With a null colour the paragraph is plain. The colour goes in unescaped, so callers pass
// literals such as "#b00000".
QString para(const QString& text, const char* colour = nullptr) {
  if (!colour) return QStringLiteral("<p>") + esc(text) + QStringLiteral("</p>");
  return QStringLiteral("<p><font color=\"%1\">").arg(QLatin1String(colour)) + esc(text) +
         QStringLiteral("</font></p>");
}

// The time to the second, with no time zone; an invalid time gives an empty text.
QString stamp(const QDateTime& t) {
  return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

// Returns false at the first drive with a settings problem, unread codes, fault records not read,
// or an identification problem. With none of these, the journal alone decides, and with no drives
// too.
bool Report::complete() const {
  for (const ReportDrive& d : drives)
    if (!d.settingsProblem.isEmpty() || !d.unread.isEmpty() || !d.faultsRead || !d.identificationProblem.isEmpty())
      return false;
  return journalProblem.isEmpty();
}

// One line per thing missing, each led by the station. A settings problem hides the unread codes:
// station 3 in English with unread "P0.01" and "P0.02" and no problem gives "station 3: settings
// not read: P0.01 P0.02". Fault records not read give a line only when faultsProblem says why.
QStringList Report::gaps(bool english) const {
  QStringList out;
  for (const ReportDrive& d : drives) {
    const QString who =
        english ? QStringLiteral("station %1").arg(d.station) : QStringLiteral("站号 %1").arg(d.station);
    const QString sep = english ? QStringLiteral(": ") : QStringLiteral("：");
    if (!d.settingsProblem.isEmpty())
      out << who + sep + d.settingsProblem;
    else if (!d.unread.isEmpty())
      out << who + (english ? QStringLiteral(": settings not read: ") : QStringLiteral("：未读到的设置：")) +
                 d.unread.join(QLatin1Char(' '));
    if (!d.identificationProblem.isEmpty()) out << who + sep + d.identificationProblem;
    if (!d.faultsRead && !d.faultsProblem.isEmpty()) out << who + sep + d.faultsProblem;
  }
  // The journal's problem comes last, with no station in front.
  if (!journalProblem.isEmpty()) out << journalProblem;
  return out;
}

bool IsControlWrite(uint16_t reg, const QString& type) {
  return DriveTraits::Of(type).isControlWrite(reg);
}

// One drive's entries on the report's line within its range, oldest first; entries that kept no
// line are counted in. Both lists are cleared first, so a second call replaces rather than adds.
// Each entry is moved to commands when the type's traits call its register a control write, and to
// changes otherwise.
void FillDriveChanges(const Report& report, ReportDrive& d, const Journal& journal, QString* problem) {
  JournalFilter f;
  f.station = d.station;
  f.port = report.port;
  f.unknownPortToo = true;
  f.from = report.changesFrom;
  f.to = report.changesTo;
  f.newestFirst = false;
  QString why;
  d.changes.clear();
  d.commands.clear();
  for (JournalEntry& e : journal.query(f, &why))
    (IsControlWrite(e.reg, d.type) ? d.commands : d.changes).push_back(std::move(e));
  // A failed query overwrites *problem. A good one leaves whatever is already there, and a null
  // problem drops the reason.
  if (!why.isEmpty() && problem) *problem = why;
}

// The trim text comes first, then the read note after the language's separator: "a" and "b" in
// English give "a; b". With no trim text, the read note stands alone.
void FillJournalNote(Report& report, const Journal& journal, bool english) {
  report.journalNote = JournalTrimText(journal.trim(), english);
  if (!journal.readNote().isEmpty())
    report.journalNote = report.journalNote.isEmpty()
                             ? journal.readNote()
                             : report.journalNote + ZhEn(english, "；", "; ") + journal.readNote();
}

void FillReportChanges(Report& report, const Journal& journal, bool english) {
  FillJournalNote(report, journal, english);
  // All drives share report.journalProblem, so the reason kept is the last failing query's.
  for (ReportDrive& d : report.drives) FillDriveChanges(report, d, journal, &report.journalProblem);
}

QString ReportPageFooter(bool english) {
  return ZhEn(english, "第 %1 页，共 %2 页", "page %1 of %2");
}

QString ReportTitle(bool english) {
  return ZhEn(english, "调试报告", "Commissioning report");
}

QString ReportParityText(const QString& parity, bool english) {
  if (parity == QLatin1String("odd")) return ZhEn(english, "奇校验", "odd");
  if (parity == QLatin1String("even")) return ZhEn(english, "偶校验", "even");
  // Any value but "odd" or "even", the empty text too, reads as no parity.
  return ZhEn(english, "无校验", "none");
}

namespace {

// The line as the report names it: a network line has no baud rate or parity.
QString lineText(const Report& r, bool english) {
  // An English serial line on COM3 at 9600 baud with even parity, stop bits "1" and an 80 ms
  // period reads "Port COM3, 9600 baud, parity even, stop bits 1, send period 80 ms".
  const auto t = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  const QString period = t("，发送周期 ", ", send period ") + QString::number(r.periodMs) + QStringLiteral(" ms");
  if (IsNetPortName(r.port)) {
    NetAddress a;
    const bool read = ParseNetAddress(r.port, a);
    // A name that does not parse keeps "(Modbus TCP)". Only a parsed address can name the gateway
    // or UDP framing.
    QString kind = QStringLiteral(" (Modbus TCP)");
    if (read && a.framing == NetFraming::RtuOverTcp) kind = t("（经网关的 RTU）", " (RTU through a gateway)");
    if (read && a.framing == NetFraming::ModbusUdp) kind = QStringLiteral(" (Modbus UDP)");
    return t("线路 ", "Line ") + r.port + kind + period;
  }
  return t("串口 ", "Port ") + r.port + t("，", ", ") + QString::number(r.baud) + t(" 波特", " baud") +
         t("，", ", parity ") + ReportParityText(r.parity, english) + t("，停止位 ", ", stop bits ") + r.stopBits +
         period;
}

QString resultText(const JournalEntry& e, bool english) {
  // The detail was kept in the language of its day: the result is told
  // in the report's own.
  return OutcomeText(e.outcome, english);
}

}  // namespace

namespace {

// The range runs from the journal's start when changesFrom is invalid, and up to the report's
// making time when changesTo is invalid.
QString changeRange(const Report& r, bool english) {
  const auto t = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  return (r.changesFrom.isValid() ? stamp(r.changesFrom) : t("记录开始", "the journal's start")) +
         QStringLiteral(" – ") + (r.changesTo.isValid() ? stamp(r.changesTo) : stamp(r.made));
}

// The rows of a drive's setting changes, or of its commands (`commandsOf`:
// the drive's type, which names them).
std::vector<QStringList> changeRows(const std::vector<JournalEntry>& entries, bool english,
                                    const QString* commandsOf = nullptr) {
  const auto t = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  std::vector<QStringList> out;
  out.reserve(entries.size());
  // The traits are only consulted for command rows.
  const DriveTraits traits = commandsOf ? DriveTraits::Of(*commandsOf) : DriveTraits{};
  for (const JournalEntry& e : entries) {
    // A command's name and what it asked for were kept in the language of
    // their day: said again in the report's.
    QString name = e.name, after = e.afterText;
    // Only a command with no code is renamed "control word". For function 0x06, a single register
    // write, the written number is shown with the traits' name for it when there is one: 18 named
    // N gives "18 (N)" in English.
    if (commandsOf && e.code.isEmpty()) {
      name = t("控制命令", "control word");
      if (e.function == 0x06) {
        after = QString::number(e.after);
        if (const QString c = traits.controlCommandName(e.reg, static_cast<uint16_t>(e.after), english); !c.isEmpty())
          after += t("（%1）", " (%1)").arg(c);
      }
    }
    // Eight cells in the order of changeHeaders. The before text appears only when the entry kept
    // one, and the source is followed by its origin when there is one.
    out.push_back({stamp(e.time), e.code.isEmpty() ? RegisterText(e.reg) : e.code, name,
                   e.before ? e.beforeText : QString(), after, e.unit,
                   SourceText(e.source, english) +
                       (e.origin.isEmpty() ? QString() : t("：", ": ") + OriginText(e.origin, english)),
                   resultText(e, english)});
  }
  return out;
}

}  // namespace

// The hand-over table always has customer, site, technician and the making time, plus a note row
// only when a note was given. The gaps follow in red, before the installation section.
QString ReportHeadHtml(const Report& r, bool english) {
  const auto t = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  QString h = QStringLiteral("<h1>") + esc(ReportTitle(english)) + QStringLiteral("</h1>");
  if (!r.title.isEmpty()) h += para(r.title);

  // Who and where: the hand-over's head.
  const ReportHandover& o = r.handover;
  std::vector<QStringList> rows = {{t("客户", "Customer"), o.customer},
                                   {t("现场", "Site"), o.site},
                                   {t("调试人员", "Technician"), o.technician},
                                   {t("生成时间", "Made"), stamp(r.made)}};
  if (!o.note.isEmpty()) rows.push_back({t("备注", "Note"), o.note});
  h += table({t("项目", "Item"), t("内容", "Entry")}, rows);

  const QStringList gaps = r.gaps(english);
  if (!gaps.isEmpty()) {
    h += para(t("本报告不完整：", "This report is not complete:"), "#b00000");
    for (const QString& g : gaps) h += para(g, "#b00000");
  }

  h += QStringLiteral("<h2>") + esc(t("安装", "Installation")) + QStringLiteral("</h2>");
  h += para(lineText(r, english));
  rows.clear();
  for (const ReportInstallationDrive& d : r.installation)
    rows.push_back({QString::number(d.station), d.name, d.type, d.enabled ? t("是", "yes") : t("否", "no")});
  h += table({t("站号", "Station"), t("名称", "Name"), t("类型", "Type"), t("启用", "Enabled")}, rows);
  return h;
}

QString ReportDriveHtml(const Report& r, const ReportDrive& d, bool english) {
  const auto t = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  QString h = QStringLiteral("<h2>") +
              esc(english ? QStringLiteral("Drive %1 (station %2), %3").arg(d.name).arg(d.station).arg(d.type)
                          : QStringLiteral("设备 %1（站号 %2），%3").arg(d.name).arg(d.station).arg(d.type)) +
              QStringLiteral("</h2>");

  h += QStringLiteral("<h3>") + esc(t("标识（从变频器读取）", "Identification (read from the drive)")) +
       QStringLiteral("</h3>");
  // The identification table opens with the drive's type, leaving its code and unit blank.
  std::vector<QStringList> rows = {{t("类型", "Type"), QString(), d.type, QString()}};
  for (const ReportSetting& s : d.identification) rows.push_back({s.code, s.name, s.value, s.unit});
  h += table({t("功能码", "Code"), t("名称", "Name"), t("值", "Value"), t("单位", "Unit")}, rows);
  if (!d.identificationProblem.isEmpty()) h += para(d.identificationProblem, "#b00000");

  h += QStringLiteral("<h3>") + esc(t("与出厂值不同的设置", "Settings that differ from their defaults")) +
       QStringLiteral("</h3>");
  // A settings problem takes the place of the count, the unread list and the table.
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
      h +=
          para(t("未读到（不知道其值）：", "Not read (their values are not known): ") + d.unread.join(QLatin1Char(' ')),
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
  // The problem is shown in red only while the records were not read; once they were read, it is
  // shown in black. Either way it takes the place of the table.
  if (!d.faultsProblem.isEmpty())
    h += para(d.faultsProblem, d.faultsRead ? nullptr : "#b00000");
  else if (d.faults.empty())
    h += para(t("变频器没有故障记录。", "The drive holds no fault record."));
  else
    h += table({t("序号", "No."), t("故障码", "Code"), t("故障", "Fault"), t("运行频率 Hz", "Frequency Hz"),
                t("电流 A", "Current A"), t("母线电压 V", "Bus voltage V"), t("运行状态", "State"),
                t("上电时间 min", "Powered min"), t("运行时间 min", "Running min")},
               d.faults);

  // Both change tables share these headers, and changeRows fills its cells in the same order.
  const QStringList changeHeaders = {t("时间", "Time"),     t("功能码", "Code"),  t("名称", "Name"),
                                     t("修改前", "Before"), t("修改后", "After"), t("单位", "Unit"),
                                     t("来源", "Source"),   t("结果", "Result")};
  h += QStringLiteral("<h3>") + esc(t("参数修改 ", "Setting changes ") + changeRange(r, english)) +
       QStringLiteral("</h3>");
  if (d.changes.empty())
    h += para(t("这段时间内没有修改。", "No change in this time."));
  else
    h += table(changeHeaders, changeRows(d.changes, english));
  h += QStringLiteral("<h3>") + esc(t("控制命令（运行、停机、复位等）", "Control commands (run, stop, reset …)")) +
       QStringLiteral("</h3>");
  if (d.commands.empty())
    h += para(t("这段时间内没有控制命令。", "No control command in this time."));
  else
    h += table(changeHeaders, changeRows(d.commands, english, &d.type));
  return h;
}

// The journal's note, when there is one, then two signature columns: technician on the left,
// customer on the right.
QString ReportTailHtml(const Report& r, bool english) {
  const auto t = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  QString h;
  if (!r.journalNote.isEmpty()) h += para(r.journalNote);

  // Signatures: the technician hands over, the customer takes over.
  h += QStringLiteral("<h2>") + esc(t("签字", "Signatures")) + QStringLiteral("</h2>");
  const QString line = QStringLiteral("______________________");
  h += QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"8\" width=\"100%\"><tr>");
  static const char* const kSigners[][2] = {{"调试人员", "Technician"}, {"客户", "Customer"}};
  for (const auto& who : kSigners) {
    h += QStringLiteral("<td width=\"50%\"><b>") + esc(ZhEn(english, who[0], who[1])) + QStringLiteral("</b><br><br>") +
         esc(t("签字：", "Signature: ")) + line + QStringLiteral("<br><br>") + esc(t("日期：", "Date: ")) + line +
         QStringLiteral("</td>");
  }
  h += QStringLiteral("</tr></table>");
  return h;
}

// The lang attribute follows the language, and the footer's pattern travels in a meta tag. The
// body holds the same three parts that the PDF lays out apart.
QString ReportHtml(const Report& r, bool english) {
  QString h = QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\"><head><meta charset=\"utf-8\">")
                  .arg(english ? QStringLiteral("en") : QStringLiteral("zh-CN")) +
              QStringLiteral("<meta name=\"page-footer\" content=\"") + esc(ReportPageFooter(english)) +
              QStringLiteral("\"><title>") + esc(ReportTitle(english)) + QStringLiteral("</title></head><body>");
  h += ReportHeadHtml(r, english);
  for (const ReportDrive& d : r.drives) h += ReportDriveHtml(r, d, english);
  h += ReportTailHtml(r, english);
  return h + QStringLiteral("</body></html>\n");
}

}  // namespace kelvara
