// The report's PDF drawn part by part: a part longer than a page runs over
// several, the next part begins a page of its own, and every page carries
// "page X of N" numbered across all parts; the drawing is had once.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "print/ReportPdf.h"

using namespace kelvara;

namespace {

// The text of each page of `pdf`, as pdftotext finds it.
QStringList pageTexts(const QByteArray& pdf) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("r.pdf"));
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) return {};
  f.close();
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return {};
  QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

QString paragraphs(const QString& word, int n) {
  QString h;
  for (int i = 0; i < n; ++i) h += QStringLiteral("<p>%1 line %2</p>").arg(word).arg(i);
  return h;
}

int firstPageWith(const QStringList& pages, const QString& text) {
  for (int k = 0; k < pages.size(); ++k)
    if (pages[k].contains(text)) return k;
  return -1;
}

}  // namespace

TEST(ReportPdfParts, PartsBeginPagesOfTheirOwnAndPagesAreNumberedAcrossThem) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
      << "pdftotext (poppler-utils) is needed: scripts/setup.sh installs it";
  const std::unique_ptr<ReportPdfSections> pdf = NewReportPdf(QStringLiteral("Title"), QStringLiteral("page %1 of %2"));
  pdf->add(QStringLiteral("<h2>Alpha</h2>") + paragraphs(QStringLiteral("alpha"), 200));  // pages of its own
  pdf->add(QStringLiteral("<h2>Beta</h2><p>beta only</p>"));
  const QStringList pages =
      pageTexts(pdf->finish(QStringLiteral("<h1>Head</h1>"), QStringLiteral("<h2>Signatures</h2>")));
  ASSERT_GE(pages.size(), 6);  // head, alpha over three or more, beta, tail
  for (int k = 0; k < pages.size(); ++k) {
    EXPECT_TRUE(pages[k].contains(QStringLiteral("page %1 of %2").arg(k + 1).arg(pages.size())))
        << pages[k].toStdString();
    EXPECT_TRUE(pages[k].contains(QStringLiteral("Title")));
  }
  EXPECT_EQ(firstPageWith(pages, QStringLiteral("Head")), 0);
  EXPECT_EQ(firstPageWith(pages, QStringLiteral("Alpha")), 1);
  const int lastAlpha = firstPageWith(pages, QStringLiteral("alpha line 199"));
  EXPECT_GE(lastAlpha, 3);
  EXPECT_EQ(firstPageWith(pages, QStringLiteral("Beta")), lastAlpha + 1);
  EXPECT_FALSE(pages[lastAlpha + 1].contains(QStringLiteral("alpha line")));
  EXPECT_EQ(firstPageWith(pages, QStringLiteral("Signatures")), pages.size() - 1);
}

TEST(ReportPdfParts, TheDrawingIsHadOnce) {
  const std::unique_ptr<ReportPdfSections> pdf = NewReportPdf(QStringLiteral("T"), QStringLiteral("%1/%2"));
  pdf->add(QStringLiteral("<p>one</p>"));
  EXPECT_TRUE(pdf->finish(QStringLiteral("<p>head</p>"), {}).startsWith("%PDF-"));
  pdf->add(QStringLiteral("<p>late</p>"));
  EXPECT_TRUE(pdf->finish(QStringLiteral("<p>head</p>"), {}).isEmpty());
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
