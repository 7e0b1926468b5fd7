// The PDF module's face (QtCore only): what a program that links no QtGui
// gets from the module it loads at run time (kelvara-pdf, built from this
// folder): the drawing application object and a report's PDF drawn section
// by section. The module exports one C function, kPdfModuleEntry, that
// answers the table below when the caller's version is its own.
#pragma once

#include <QByteArray>
#include <QString>

class QCoreApplication;

namespace kelvara {

// One report's PDF, drawn section by section: each section added is laid
// out at once on a worker thread of its own, while the caller goes on
// (reading the next drive); finish() lays out the head and the tail, numbers
// the pages across all of them (head, the sections in their order, tail)
// and draws them. Each part begins on a page of its own. Calls come from one
// thread at a time (add on one, finish on another is fine); the worker
// never calls back. Dropped before finish, it ends once the section in hand
// is laid out.
class ReportPdfSections {
 public:
  virtual ~ReportPdfSections() = default;
  virtual void add(const QString& html) = 0;
  // Waits for the drawing: the PDF's bytes. Once: a second call, and a
  // section added after it, come to nothing (an empty answer).
  virtual QByteArray finish(const QString& head, const QString& tail) = 0;
};

// Raised whenever the table changes: a module of another version is not used.
constexpr int kPdfModuleVersion = 1;

struct PdfModule {
  int version = kPdfModuleVersion;
  // The program's application object, to be made before anything else: a
  // QGuiApplication on the offscreen platform unless QT_QPA_PLATFORM names
  // another, so that no display is needed.
  QCoreApplication* (*makeApplication)(int& argc, char** argv) = nullptr;
  // A report's PDF with `title` and "page X of N" (`pageWords`, %1 the page,
  // %2 the pages) in each page's footer.
  ReportPdfSections* (*newReport)(const QString& title, const QString& pageWords) = nullptr;
};

// The module's one exported symbol: const PdfModule* (int callerVersion),
// null when the versions differ.
constexpr const char* kPdfModuleEntry = "kelvara_pdf_module";
using PdfModuleEntry = const PdfModule* (*)(int callerVersion);

}  // namespace kelvara
