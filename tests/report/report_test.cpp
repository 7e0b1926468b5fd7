// The commissioning report's content: every text of its own in the
// language asked for (no English sentence in the Chinese report, no
// Chinese in the English one), the hand-over's head and signatures, a
// network line without baud rate or parity; the journal's changes of a
// drive on the report's line only, the control commands apart.
#include "report/Report.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "device/DriveTraits.h"
#include "journal/Journal.h"

using namespace kelvara;

namespace {

JournalEntry change(const QString& port, uint8_t station, uint16_t reg, uint32_t after, const QString& origin) {
  JournalEntry e;
  e.time = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(after);
  e.port = port;
  e.station = station;
  e.reg = reg;
  e.code = reg == 0x2000 ? QString() : QStringLiteral("P0.08");
  e.after = after;
  e.afterText = QString::number(after);
  e.source = JournalSource::Window;
  e.origin = origin;
  return e;
}

// A report with every part filled; the drives' own data (names, values)
// are single tokens, so that what is left to read is the report's texts.
Report fullReport(const QString& port) {
  Report r;
  r.made = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
  r.port = port;
  r.parity = QStringLiteral("even");
  r.stopBits = QStringLiteral("1");
  r.handover = {QStringLiteral("Acme"), QStringLiteral("Plant7"), QStringLiteral("Chen"), QStringLiteral("ok")};
  r.installation = {{1, QStringLiteral("D1"), QStringLiteral("V7111"), true},
                    {2, QStringLiteral("D2"), QStringLiteral("MV411X"), false}};
  ReportDrive d;
  d.station = 1;
  d.name = QStringLiteral("D1");
  d.type = QStringLiteral("V7111");
  d.identification = {{QStringLiteral("P6.06"), QStringLiteral("Ver"), QStringLiteral("1.05"), {}, {}}};
  d.identificationProblem = QStringLiteral("P6.07");
  d.differing = {{QStringLiteral("P0.08"), QStringLiteral("Freq"), QStringLiteral("12.50"), QStringLiteral("50.00"),
                  QStringLiteral("Hz")}};
  d.settingsRead = 200;
  d.settingsTotal = 201;
  d.unread = {QStringLiteral("P9.99")};
  d.faults = {{QStringLiteral("1"), QStringLiteral("14"), QStringLiteral("OH"), QStringLiteral("50.00"),
               QStringLiteral("1.0"), QStringLiteral("540"), QStringLiteral("2"), QStringLiteral("10"),
               QStringLiteral("5")}};
  d.faultsRead = true;
  d.changes = {change(port, 1, 0xF008, 1250, QStringLiteral("single-editor"))};
  d.commands = {change(port, 1, 0x2000, 1, QStringLiteral("panel"))};
  d.commands.back().outcome = JournalOutcome::Sent;
  r.drives.push_back(d);
  ReportDrive empty;
  empty.station = 2;
  empty.name = QStringLiteral("D2");
  empty.type = QStringLiteral("MV411X");
  empty.settingsProblem = QStringLiteral("P101");
  empty.faultsProblem = QStringLiteral("P102");
  r.drives.push_back(empty);
  r.journalNote = QStringLiteral("P0");
  return r;
}

// The text a reader sees: tags gone, entities as characters.
QString visibleText(const QString& html) {
  QString t = html;
  t.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
  t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  t.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  return t;
}

}  // namespace

TEST(ReportTexts, EveryTextInTheLanguageAsked) {
  const struct {
    const char* what;
    bool english;
    const char* port;
    std::vector<const char*> said;  // texts that must be there
  } cases[] = {
      {"Chinese, serial",
       false,
       "COM3",
       {"调试报告", "客户", "现场", "调试人员", "签字", "日期", "偶校验", "控制命令", "已发送，无结果", "单参数修改",
        "设备面板", "标识"}},
      {"Chinese, network", false, "tcp://10.0.0.5:502", {"调试报告", "线路 tcp://10.0.0.5:502"}},
      {"English, serial",
       true,
       "COM3",
       {"Commissioning report", "Customer", "Site", "Technician", "Signature", "Date", "parity even",
        "Control commands", "sent, outcome unknown", "single parameter editor", "device panel", "Identification"}},
      {"English, network", true, "tcp://10.0.0.5:502", {"Line tcp://10.0.0.5:502 (Modbus TCP)"}},
  };
  // Words that are no sentence in either language: protocols, units, the
  // drives' types.
  const QStringList allowed = {"Modbus", "TCP",    "CRC",  "RTU",    "hex",  "ms", "Hz",  "min",  "kW", "tcp", "COM3",
                               "V7111",  "MV411X", "Acme", "Plant7", "Chen", "ok", "Ver", "Freq", "OH", "D1",  "D2"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString html = ReportHtml(fullReport(QString::fromLatin1(c.port)), c.english);
    const QString text = visibleText(html);
    for (const char* s : c.said) EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
    if (c.english) {
      const QRegularExpressionMatch m =
          QRegularExpression(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]+")).match(text);
      EXPECT_FALSE(m.hasMatch()) << "Chinese in the English report: " << m.captured(0).toStdString();
    } else {
      QStringList english;
      // Tokens such as P0.08 are codes; a token with two letters in a row
      // is a word.
      const QRegularExpression token(QStringLiteral("[A-Za-z][A-Za-z0-9]*"));
      const QRegularExpression letters(QStringLiteral("[A-Za-z]{2,}"));
      for (auto it = token.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured(0);
        if (w.contains(letters) && !allowed.contains(w)) english << w;
      }
      EXPECT_TRUE(english.isEmpty()) << "English in the Chinese report: " << english.join(' ').toStdString();
    }
    // A network line has neither baud rate nor parity.
    if (QString::fromLatin1(c.port).startsWith(QLatin1String("tcp"))) {
      for (const char* s : {"baud", "parity", "波特", "校验"}) EXPECT_FALSE(text.contains(QString::fromUtf8(s))) << s;
    }
    // The PDF's footer travels in the document.
    EXPECT_TRUE(html.contains(ReportPageFooter(c.english).toHtmlEscaped()));
  }
  EXPECT_EQ(ReportPageFooter(false).arg(1).arg(2), QStringLiteral("第 1 页，共 2 页"));
  EXPECT_EQ(ReportPageFooter(true).arg(1).arg(2), QStringLiteral("page 1 of 2"));
}

// An imported generic type whose table puts its commands at 0x2100.
struct GenericType {
  GenericType() {
    auto g = std::make_shared<GenericDrive>();
    g->commandRegister = 0x2100;
    g->run = 1;
    g->stop = 3;
    g->coastStop = 4;
    DriveTraits::SetImportedTypes({{QStringLiteral("ZX200"), {QStringLiteral("V7111"), g}}});
  }
  ~GenericType() { DriveTraits::SetImportedTypes({}); }
};

TEST(ReportChanges, ControlWritesAreCommandsNotSettings) {
  const GenericType zx200;
  const struct {
    uint16_t reg;
    const char* type;
    bool control;
  } cases[] = {
      {0x2000, "V7111", true},   {0x2000, "MV411X", true}, {0x2000, "RW911X", true},
      {0x0D01, "YR711X", true},  {0x0D01, "V7111", false}, {0xF008, "V7111", false},
      {0x0065, "MV411X", false}, {0x2100, "ZX200", true},  {0x2000, "ZX200", false},  // not its command register
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsControlWrite(c.reg, QString::fromLatin1(c.type)), c.control) << std::hex << c.reg << " " << c.type;
}

// A generic drive's run and stop are in the report's commands, named from
// its table in the report's language.
TEST(ReportChanges, AGenericDrivesCommandsAreNamedFromItsTable) {
  const GenericType zx200;
  Report r = fullReport(QStringLiteral("SIM"));
  ReportDrive& d = r.drives[0];
  d.type = QStringLiteral("ZX200");
  d.commands = {change(QStringLiteral("SIM"), 1, 0x2100, 1, QStringLiteral("panel")),
                change(QStringLiteral("SIM"), 1, 0x2100, 3, QStringLiteral("panel"))};
  for (JournalEntry& e : d.commands) e.code.clear();
  for (const bool english : {false, true}) {
    const QString text = visibleText(ReportDriveHtml(r, d, english));
    EXPECT_FALSE(text.contains(english ? QStringLiteral("No control command") : QStringLiteral("没有控制命令")));
    EXPECT_TRUE(text.contains(english ? QStringLiteral("1 (run)") : QStringLiteral("1（运行）"))) << text.toStdString();
    EXPECT_TRUE(text.contains(english ? QStringLiteral("3 (stop)") : QStringLiteral("3（停止）")))
        << text.toStdString();
  }
}

// Only the changes made on the report's line belong to its drives; an
// entry that kept no line (an older journal's) counts in.
TEST(ReportChanges, ADrivesChangesAreThoseOfItsLine) {
  QTemporaryDir dir;
  Journal j;
  ASSERT_TRUE(j.open(dir.filePath(QStringLiteral("journal.db"))));
  JournalEntry rows[] = {
      change(QStringLiteral("SIM"), 1, 0xF008, 1, QStringLiteral("panel")),
      change(QStringLiteral("SIM"), 1, 0x2000, 2, QStringLiteral("panel")),
      change(QStringLiteral("tcp://10.0.0.9"), 1, 0xF008, 3, QStringLiteral("write")),
      change(QString(), 1, 0xF008, 4, QStringLiteral("单参数修改")),
      change(QStringLiteral("SIM"), 2, 0xF008, 5, QStringLiteral("panel")),
  };
  for (JournalEntry& e : rows) ASSERT_TRUE(j.add(e));
  Report r;
  r.port = QStringLiteral("SIM");
  ReportDrive d;
  d.station = 1;
  d.type = QStringLiteral("V7111");
  r.drives.push_back(d);
  FillReportChanges(r, j, true);
  std::vector<uint32_t> settings, commands;
  for (const JournalEntry& e : r.drives[0].changes) settings.push_back(e.after);
  for (const JournalEntry& e : r.drives[0].commands) commands.push_back(e.after);
  EXPECT_EQ(settings, (std::vector<uint32_t>{1, 4}));
  EXPECT_EQ(commands, (std::vector<uint32_t>{2}));
  EXPECT_TRUE(r.journalProblem.isEmpty());
}
