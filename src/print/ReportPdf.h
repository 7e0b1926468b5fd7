// The report drawn as a PDF: its HTML laid out on A4 pages by Qt's text
// document and written with Qt's PDF writer. Needs a QGuiApplication (the
// offscreen platform serves kelvara-cli); the file is written whole or not
// at all.
#pragma once

#include <QByteArray>
#include <QString>

namespace kelvara {

// The PDF of `html`, with the title and the page numbers in each page's
// footer, in the words the document carries (its "page-footer" meta, with
// %1 the page and %2 the pages).
QByteArray ReportPdfBytes(const QString& html, const QString& title);
bool WriteReportPdf(const QString& html, const QString& title, const QString& file, QString* error = nullptr,
                    bool english = true);

}  // namespace kelvara
