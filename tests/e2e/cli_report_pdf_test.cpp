// kelvara-cli and the report's PDF module: the program links no Qt GUI
// library and a running command other than report --pdf maps none; the PDF
// of several drives has every drive's section, each on pages of its own,
// and pages numbered across the whole report; without a usable module a
// PDF is refused in the installation's language before anything is read,
// while the HTML report and the other commands work.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/cli_process.h"
#include "support/drivesim_process.h"
#include "support/wire_tap.h"

using kelvara::test::CliRun;
using kelvara::test::DriveSim;
using kelvara::test::MappedOnceAnswering;
using kelvara::test::NeededLibraries;
using kelvara::test::RunProgram;
using kelvara::test::WireTap;

namespace {

constexpr int kDrives = 5;

// A program folder whose device list holds kDrives drives, the demo's
// three types in turn, on the simulator's line, in the language asked for.
class ReportPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start";
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Lst")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), home.filePath(QStringLiteral("Lst/InverterD.jpg"))));
    QFile list(QStringLiteral(KELVARA_LST_SOURCE "/dJSON.dll"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QByteArray text = list.readAll();
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    QJsonObject root = QJsonDocument::fromJson(text).object();
    const QJsonArray demo = root.value(QStringLiteral("Devs")).toArray();
    ASSERT_EQ(demo.size(), 3);
    QJsonArray devs;
    for (int station = 1; station <= kDrives; ++station) {
      QJsonObject d = demo.at((station - 1) % 3).toObject();
      d.insert(QStringLiteral("Data"),
               QString::asprintf("%02X", station) + d.value(QStringLiteral("Data")).toString().mid(2));
      d.insert(QStringLiteral("Name"), QStringLiteral("Pump%1").arg(station));
      devs.append(d);
    }
    root.insert(QStringLiteral("Devs"), devs);
    QFile out(home.filePath(QStringLiteral("Lst/dJSON.dll")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(root).toJson());
    out.close();
    setLanguage(true);
  }
  void setLanguage(bool english) {
    QFile f(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    text.replace(QRegularExpression(QStringLiteral("(?m)^COM=.*$")), QStringLiteral("COM=") + sim.path);
    text.replace(QRegularExpression(QStringLiteral("(?m)^English=.*$")),
                 QStringLiteral("English=%1").arg(english ? 1 : 0));
    QFile out(home.filePath(QStringLiteral("Lst/SysSet.dll")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text.toUtf8());
  }
  static QString stations() {
    QStringList s;
    for (int i = 1; i <= kDrives; ++i) s << QString::number(i);
    return s.join(QLatin1Char(','));
  }
  CliRun run(const QString& program, const QStringList& args) { return RunProgram(program, args, 60000, home.path()); }

  DriveSim sim{{QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--drive"),
                QStringLiteral("2:MV411X"), QStringLiteral("--drive"), QStringLiteral("3:RW911X"),
                QStringLiteral("--drive"), QStringLiteral("4:V7111"), QStringLiteral("--drive"),
                QStringLiteral("5:MV411X")}};
  QTemporaryDir home;
};

// The text of each page, as pdftotext finds it.
QStringList pdfPages(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return {};
  // Ligatures (the "fi" of "Identification") as the letters they are.
  QStringList pages =
      QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC).split(QLatin1Char('\f'));
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

}  // namespace

TEST_F(ReportPdf, CommandsOtherThanAPdfReportLoadNoQtGuiLibrary) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty()) << "readelf (binutils) is needed";
  const QStringList needed = NeededLibraries(QStringLiteral(KELVARA_CLI));
  ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Core.so.6"))) << needed.join(' ').toStdString();
  for (const QString& lib : needed) EXPECT_FALSE(lib.startsWith(QStringLiteral("libQt6Gui"))) << lib.toStdString();

  QString said;
  const QString mapped =
      MappedOnceAnswering(QStringLiteral(KELVARA_CLI),
                          {QStringLiteral("poll"), sim.path, QStringLiteral("1"), QStringLiteral("0xF008"),
                           QStringLiteral("--times"), QStringLiteral("1000000")},
                          home.path(), &said);
  ASSERT_TRUE(mapped.contains(QStringLiteral("libQt6Core.so"))) << said.toStdString();
  for (const char* gui : {"libQt6Gui", "libQt6DBus", "kelvara-pdf"})
    EXPECT_FALSE(mapped.contains(QLatin1String(gui))) << gui << " mapped by kelvara-cli poll";
}

// Each drive's section begins a page of its own, in the order asked for;
// the pages are numbered 1..N across head, sections and tail.
TEST_F(ReportPdf, ThePdfOfSeveralDrivesHasEachSectionAndPagesNumberedAcross) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
      << "pdftotext (poppler-utils) is needed: scripts/setup.sh installs it";
  QTemporaryDir out;
  const QString pdf = out.filePath(QStringLiteral("report.pdf"));
  const QString html = out.filePath(QStringLiteral("report.html"));
  const CliRun r = run(QStringLiteral(KELVARA_CLI), {QStringLiteral("report"), sim.path, stations(),
                                                     QStringLiteral("--pdf"), pdf, QStringLiteral("--html"), html});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // Qt's complaints of a drawing on the wrong kind of thread.
  for (const char* qt : {"QBasicTimer", "QObject::", "QThread", "QPainter::"})
    EXPECT_FALSE(r.err.contains(QLatin1String(qt))) << r.err.toStdString();
  const QStringList pages = pdfPages(pdf);
  ASSERT_GE(pages.size(), kDrives + 2);
  for (int k = 0; k < pages.size(); ++k)
    EXPECT_TRUE(pages[k].contains(QStringLiteral("page %1 of %2").arg(k + 1).arg(pages.size())))
        << "page " << k + 1 << ":\n"
        << pages[k].toStdString();
  EXPECT_TRUE(pages.first().contains(QStringLiteral("Installation")));
  EXPECT_TRUE(pages.last().contains(QStringLiteral("Signatures")));
  int previous = 0;
  for (int station = 1; station <= kDrives; ++station) {
    const QString heading = QStringLiteral("Drive Pump%1 (station %1)").arg(station);
    int at = -1;
    for (int k = 0; k < pages.size() && at < 0; ++k)
      if (pages[k].contains(heading)) at = k;
    ASSERT_GT(at, previous) << heading.toStdString() << " not on a page after the previous part";
    // Its section's tables are there, the last one too.
    EXPECT_TRUE(pages[at].contains(QStringLiteral("Identification")) && pages[at].contains(QStringLiteral("Control")))
        << pages[at].toStdString();
    previous = at;
  }
  // The HTML document has the same parts, once each.
  QFile h(html);
  ASSERT_TRUE(h.open(QIODevice::ReadOnly));
  const QString page = QString::fromUtf8(h.readAll());
  for (int station = 1; station <= kDrives; ++station)
    EXPECT_EQ(page.count(QStringLiteral("(station %1)").arg(station)), 1) << station;
}

// Without a module it can use, kelvara-cli refuses a PDF before it opens
// the line, says why in the installation's language (or English when asked)
// and ends with 1; the HTML report and other commands do not need it.
TEST_F(ReportPdf, WithoutAUsableModuleAPdfIsRefusedAndNothingIsRead) {
  enum class Module { Missing, Broken, OtherVersion };
  struct Case {
    Module module;
    bool english;
    const char* said;
  };
  const Case cases[] = {
      {Module::Missing, true, "no PDF: the drawing module %1 is missing; reinstall Kelvara"},
      {Module::Missing, false, "无法生成PDF：缺少绘图模块 %1"},
      {Module::Broken, true, "no PDF: the drawing module %1 cannot be loaded: "},
      {Module::Broken, false, "无法加载绘图模块 %1："},
      {Module::OtherVersion, true, "no PDF: the drawing module %1 is of another version of Kelvara"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    setLanguage(false);  // a Chinese installation; --english asks for English
    QTemporaryDir bin;
    const QString program = bin.filePath(QStringLiteral("kelvara-cli"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_CLI), program));
    const QString module = bin.filePath(QStringLiteral("kelvara-pdf.so"));
    if (c.module == Module::Broken) {
      QFile f(module);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("not a library");
    } else if (c.module == Module::OtherVersion) {
      ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_OTHER_VERSION_PDF_MODULE), module));
    }
    WireTap tap(sim.path);
    ASSERT_FALSE(tap.path.isEmpty());
    const QString pdf = bin.filePath(QStringLiteral("r.pdf"));
    QStringList args{QStringLiteral("report"), tap.path, stations(), QStringLiteral("--pdf"), pdf};
    if (c.english) args << QStringLiteral("--english");
    const CliRun r = run(program, args);
    EXPECT_EQ(r.code, 1);
    // The place named: beside the program, where it was looked for first.
    const QString named = QFileInfo(bin.path()).canonicalFilePath() + QStringLiteral("/kelvara-pdf.so");
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.said).arg(named))) << r.err.toStdString();
    EXPECT_TRUE(tap.requests().empty()) << "a refused PDF read from the drives";
    EXPECT_FALSE(QFile::exists(pdf));

    const QString html = bin.filePath(QStringLiteral("r.html"));
    const CliRun h = run(program, {QStringLiteral("report"), tap.path, QStringLiteral("1"), QStringLiteral("--html"),
                                   html, QStringLiteral("--english")});
    EXPECT_EQ(h.code, 0) << h.err.toStdString();
    EXPECT_TRUE(QFile::exists(html));
    const CliRun read = run(program, {QStringLiteral("read"), tap.path, QStringLiteral("1"), QStringLiteral("0xF008")});
    EXPECT_EQ(read.code, 0) << read.err.toStdString();
  }
}
