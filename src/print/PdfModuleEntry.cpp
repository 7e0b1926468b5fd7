// The PDF module's entry (kelvara-pdf): kelvara-cli loads it for a report's
// PDF only, so that its other commands start without Qt's GUI libraries.
#include <QGuiApplication>
#include <QtGlobal>

#include "print/PdfModule.h"
#include "print/ReportPdf.h"

namespace {

QCoreApplication* makeApplication(int& argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return new QGuiApplication(argc, argv);
}

kelvara::ReportPdfSections* newReport(const QString& title, const QString& pageWords) {
  return kelvara::NewReportPdf(title, pageWords).release();
}

}  // namespace

extern "C" Q_DECL_EXPORT const kelvara::PdfModule* kelvara_pdf_module(int callerVersion) {
  static const kelvara::PdfModule module{kelvara::kPdfModuleVersion, makeApplication, newReport};
  return callerVersion == kelvara::kPdfModuleVersion ? &module : nullptr;
}
