// The monitor-grid row editor apart from its window: which item of a
// drive type's grid a double click on a panel's grid edits, the checks of
// the typed register and format, and writing the item back to table
// inf_Grid.
#pragma once

#include <QString>

namespace kelvara {

class ParamDatabase;

// The item (1..12) under grid cell (`row`, `column`), rows counted from 0
// below the header: items 2r-1 and 2r are the left and right halves of row r.
int GridItemAt(int row, int column);

struct GridRowFields {
  QString title;
  QString reg;     // register in decimal
  QString format;  // format code in decimal
};

// A register (0..65535) and a format code (0..255) as typed: whole numbers
// their places can hold.
bool IsGridRegisterText(const QString& text);
bool IsGridFormatText(const QString& text);
// The register and the format are acceptable; the title is free text, kept
// as typed.
bool GridRowFieldsValid(const GridRowFields& fields);

enum class GridRowSave {
  Saved,
  Refused,    // the fields are not valid: nothing is written
  NoSuchRow,  // the type has no row for the item: nothing is written
  Failed,     // the database refused; `error` says why
};
// Writes item `item` of type `type` (the row with that ID).
GridRowSave SaveGridRow(ParamDatabase& db, const QString& type, int item, const GridRowFields& fields,
                        QString* error = nullptr);

}  // namespace kelvara
