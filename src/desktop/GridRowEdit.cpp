#include "desktop/GridRowEdit.h"

#include "app/ParamDatabase.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

bool fits(const QString& text, int high) {
  return IsDigitsText(text) && text.size() <= 9 && text.toInt() <= high;
}

}  // namespace

int GridItemAt(int row, int column) {
  const int r = row + 1;
  return column >= 2 ? 2 * r : 2 * r - 1;
}

bool IsGridRegisterText(const QString& text) {
  return fits(text, 0xFFFF);
}

bool IsGridFormatText(const QString& text) {
  return fits(text, 0xFF);
}

bool GridRowFieldsValid(const GridRowFields& f) {
  return IsGridRegisterText(f.reg) && IsGridFormatText(f.format);
}

GridRowSave SaveGridRow(ParamDatabase& db, const QString& type, int item, const GridRowFields& f, QString* error) {
  if (!GridRowFieldsValid(f)) return GridRowSave::Refused;
  QString why;
  // The rows of a type are numbered 1, 2, 3 ... in display order: item k is
  // the row with ID k, and there is one when the type has k rows or more.
  const auto rows = db.GridRows(type, &why);
  if (!why.isEmpty()) {
    if (error) *error = why;
    return GridRowSave::Failed;
  }
  if (item < 1 || static_cast<size_t>(item) > rows.size()) return GridRowSave::NoSuchRow;
  if (!db.UpdateGridRow(type, item, f.title, f.reg, f.format, &why)) {
    if (error) *error = why;
    return GridRowSave::Failed;
  }
  return GridRowSave::Saved;
}

}  // namespace kelvara
