// The report drawn as a PDF: each part's HTML (the head, a section per
// drive, the tail) laid out on A4 pages by a text document of its own and
// written with Qt's PDF writer, the pages numbered across the parts. Needs a
// QGuiApplication (the offscreen platform serves kelvara-cli).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "print/PdfModule.h"

namespace kelvara {

// A report's PDF whose sections are laid out on a worker thread as they are
// added (PdfModule.h).
std::unique_ptr<ReportPdfSections> NewReportPdf(const QString& title, const QString& pageWords);

}  // namespace kelvara
