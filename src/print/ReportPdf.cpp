#include "print/ReportPdf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

#include "link/WholeFile.h"

namespace kelvara {

namespace {

// The page footer the document carries ("page %1 of %2" in its language).
QString footerOf(const QString& html) {
  static const QRegularExpression meta(QStringLiteral("<meta name=\"page-footer\" content=\"([^\"]*)\">"));
  const QRegularExpressionMatch m = meta.match(html);
  if (!m.hasMatch()) return QStringLiteral("%1 / %2");
  QString f = m.captured(1);
  f.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  f.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  f.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  f.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return f;
}

}  // namespace

QByteArray ReportPdfBytes(const QString& html, const QString& title) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  writer.setTitle(title);
  writer.setCreator(QStringLiteral("Kelvara"));
  writer.setResolution(300);

  QTextDocument doc;
  // Laid out for the writer itself: its resolution turns points into the
  // page's pixels, so the text has its size on paper.
  doc.documentLayout()->setPaintDevice(&writer);
  QFont font = doc.defaultFont();
  font.setPointSizeF(9);
  doc.setDefaultFont(font);
  doc.setHtml(html);
  const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
  const qreal footer = writer.resolution() * 0.25;  // a quarter inch for the page number
  const QSizeF body(page.width(), page.height() - footer);
  doc.setPageSize(body);
  QPainter painter(&writer);
  QFont small = font;
  small.setPointSizeF(7.5);
  const int pages = doc.pageCount();
  const QString pageWords = footerOf(html);
  for (int p = 0; p < pages; ++p) {
    if (p > 0) writer.newPage();
    painter.save();
    painter.translate(0, -p * body.height());
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = QRectF(0, p * body.height(), body.width(), body.height());
    painter.setClipRect(ctx.clip);
    doc.documentLayout()->draw(&painter, ctx);
    painter.restore();
    painter.setFont(QFont(small, &writer));
    const QRectF foot(0, body.height(), body.width(), footer);
    painter.drawText(foot, Qt::AlignLeft | Qt::AlignBottom, title);
    painter.drawText(foot, Qt::AlignRight | Qt::AlignBottom, pageWords.arg(p + 1).arg(pages));
  }
  painter.end();
  return bytes;
}

bool WriteReportPdf(const QString& html, const QString& title, const QString& file, QString* error, bool english) {
  return WriteFileWhole(file, ReportPdfBytes(html, title), error, english);
}

}  // namespace kelvara
