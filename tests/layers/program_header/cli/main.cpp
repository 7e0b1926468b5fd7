// A program that may use one header of the drawing layer, the module's
// face, reaches for the drawing itself: the layer check must refuse the
// second include and let the first pass.
#include "print/PdfModule.h"
#include "print/ReportPdf.h"
