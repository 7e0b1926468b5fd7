// A PDF module of another version: it answers no table to this kelvara-cli.
#include <QtGlobal>

#include "print/PdfModule.h"

extern "C" Q_DECL_EXPORT const kelvara::PdfModule* kelvara_pdf_module(int callerVersion) {
  Q_UNUSED(callerVersion);
  return nullptr;
}
