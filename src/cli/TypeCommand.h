// kelvara-cli type: the installation's drive types listed, a drive-type
// workbook (or parameters-only CSV) checked or imported, a type exported.
#pragma once

#include <QString>
#include <QTextStream>

#include "cli/CliArgs.h"

namespace kelvara::cli {

// list: one record a line (key, display name, family, parameters,
// "imported" or "built-in"). check and import: each problem of the file
// one a line on `out` (sheet, row, column and what is wrong), exit 1 and
// nothing changed when there is one; import writes the type, or says that
// it exists (exit 1, --replace replaces it). export: the type's workbook,
// or its parameters as CSV for a FILE.csv. Exit 1 when the installation
// or a file cannot be read or written, with the reason on `err`.
int RunTypeCommand(const CliRequest& request, const QString& lstFolder, QTextStream& out, QTextStream& err);

}  // namespace kelvara::cli
