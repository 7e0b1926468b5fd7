// A parameter file as every reader takes it, the batch window and
// kelvara-cli restore and diff alike: the records of a parameter text file
// or the rows of a template workbook, the drive type the file names, the
// rows a blank row left unread, and the parameters named more than once.
// What a file may hold is decided here and in ParamTextFile (one record),
// so that both faces read a file the same way.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "paramlist/ParamTextFile.h"
#include "paramlist/Workbook.h"

namespace kelvara {

// Which reader a file name asks for: plain substring tests on the name
// (without its folder), letter case as typed.
enum class ParamFileKind { Text, Workbook, Illegal };
ParamFileKind ParamFileKindOf(const QString& path);

// The first sheet row with data; rows 1-3 are the template's title and header.
constexpr int kFirstSheetRow = 4;

// The cells a reader takes of one workbook row, as shown.
struct SheetRecord {
  int row = 0;                     // sheet row
  QString code, name, value, def;  // columns A, B, C and D
  QString reg;                     // column J, trimmed
};

// A workbook row's register: decimal digits, at most 65535.
bool SheetRegister(const QString& text, uint16_t& reg);

// A workbook names its drive type in the title rows, beside a label:
// "类型 Type" in D2 and the type in E2. Visible to whoever opens the file,
// and kept by every spreadsheet program that saves it again.
std::vector<SheetCell> WorkbookTypeCells(const QString& type);
// The type a sheet names: the cell right of the label in rows 1-3; empty
// when there is none (older files).
QString WorkbookType(const Sheet& sheet);

struct ParamFile {
  ParamFileKind kind = ParamFileKind::Illegal;
  QString type;                     // the drive type the file names; empty: none (older files)
  std::vector<TextRecord> records;  // a text file's records, in file order
  std::vector<SheetRecord> rows;    // a workbook's rows from row 4 to the first without a name
  int blankRow = 0;                 // the workbook row without a name that ended the reading (0: none)
  int unreadRows = 0;               // rows holding something after it, not read
  // Why cells of the rows read came out empty although the workbook holds
  // them (a formula whose result it does not keep, a shared string it does
  // not have), one a cell.
  QStringList emptyCells;
  // For every record (or row): the position of the last one that names the
  // same register, its own when no later one does; -1 without a register.
  std::vector<int> lastOf;
  // Read, but holding nothing a reader could take (as opposed to a file
  // that could not be read at all).
  bool empty = false;

  int count() const { return static_cast<int>(kind == ParamFileKind::Text ? records.size() : rows.size()); }
  // A later record names the same register: this one is not taken.
  bool replaced(int i) const { return lastOf[static_cast<size_t>(i)] >= 0 && lastOf[static_cast<size_t>(i)] != i; }
  // Where a record stands in the file: its number under [Record], or its sheet row.
  int place(int i) const { return kind == ParamFileKind::Text ? i + 1 : rows[static_cast<size_t>(i)].row; }
  QString name(int i) const {
    return kind == ParamFileKind::Text ? records[static_cast<size_t>(i)].name : rows[static_cast<size_t>(i)].name;
  }
};

// For each register of a list (-1: none), the position of the last one
// equal to it: a file's last value for a parameter is the one it means.
std::vector<int> LastOfEachRegister(const std::vector<int>& regs);

// The rows of a sheet as a template workbook holds them: from row 4
// through the last used row, up to the first row whose column B is empty.
ParamFile SheetParamFile(const Sheet& sheet);

// Reads a parameter file by its name: a text file or a workbook. False with
// `error` set when it cannot be read or holds no record at all (the reason
// said: UTF-16 text, no [Record], a first worksheet without parameter rows);
// `file.empty` then tells the second kind.
bool ReadParamFile(const QString& path, ParamFile& file, bool english, QString* error = nullptr);

// Whether a file's drive type is the type `typeName`: the type name itself,
// one of its `displayNames` (the device-type list's names for it), or a
// display name made as the shipped list makes them, the type name, a blank
// and a description ("V7111 通用变频器"), for a file of an installation with
// another list.
bool SameDriveType(const QString& fileType, const QString& typeName, const QStringList& displayNames);

// What a reader must tell about a file it takes: that it names no drive
// type, the rows a blank row left unread, every parameter named more than
// once (only the last is taken). `codeOf` gives a register's parameter
// code. One line each.
QStringList ParamFileNotes(const ParamFile& file, const std::function<QString(uint16_t)>& codeOf, bool english);

}  // namespace kelvara
