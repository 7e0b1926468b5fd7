// A drive type as a technician describes it: the type's key and names, the
// family it behaves as, its parameters, the panel's monitor values, its
// fault names and (for a generic drive) its control registers and states.
// It is read from the sheets of a drive-type workbook (or a parameters-only
// CSV), checked, and written back the same way; every problem names its
// sheet, row and column.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "paramlist/Workbook.h"

namespace kelvara {

// The sheets and their columns, as the workbook names them.
namespace book {
inline const QString kDrive = QStringLiteral("Drive");
inline const QString kParameters = QStringLiteral("Parameters");
inline const QString kMonitor = QStringLiteral("Monitor");
inline const QString kFaults = QStringLiteral("Faults");
inline const QString kStates = QStringLiteral("States");
// The groups' titles (optional): without it each group is named by its code.
inline const QString kGroups = QStringLiteral("Groups");
}  // namespace book

// One problem of a workbook: where it is and what is wrong.
struct BookProblem {
  QString sheet;
  int row = 0;     // the sheet's row (1 is the header); 0: the sheet itself
  QString column;  // the column's name; empty: the row or the sheet
  QString text;
  // "Parameters row 12, Register: 0x1F0000 is no register (0..65535)".
  QString line(bool english) const;
};

enum class TypeFamily { V7111, MV411, RW911, Generic };
// "V7111", "MV411", "RW911", "generic".
QString FamilyName(TypeFamily family);
std::optional<TypeFamily> FamilyOfName(const QString& name);
// The model text whose built-in rules the family's types follow.
QString FamilyModel(TypeFamily family);

struct TypeParameter {
  QString code;
  uint16_t reg = 0;
  QString nameZh, nameEn;
  QString unit;
  int format = 0;    // display format code (0..4: decimals)
  QString min, max;  // as the keypad shows them (as the parameter database keeps them); empty: none
  uint16_t def = 0;  // raw register value (a 32-bit value's low word)
  int flags = 0;     // write property and class flags (32 and above: read only; bit 0: only while stopped)
  QString group;     // the group's code
  QString noteZh, noteEn;
  int row = 0;  // the sheet row it came from
};

struct TypeMonitor {
  uint16_t reg = 0;
  QString nameZh, nameEn;
  QString unit;
  int format = 0;
  int row = 0;
};

struct TypeFault {
  int code = 0;
  QString nameZh, nameEn;
  int row = 0;
};

struct TypeState {
  int value = 0;
  QString textZh, textEn;
  bool running = false;
  int row = 0;
};

struct TypeGroup {
  QString code;
  QString nameZh, nameEn;
  bool visible = true;
  int row = 0;
};

// How a generic drive is run, stopped and given its frequency.
struct GenericControl {
  std::optional<uint16_t> stateRegister, faultRegister, commandRegister;
  std::optional<uint16_t> run, reverse, stop, coastStop, jogForward, jogReverse, reset;  // values written
  std::optional<uint16_t> frequencyRegister, runningFrequencyRegister;
  int frequencyDecimals = 2;
};

struct DriveTypeBook {
  QString type;  // the key of the Chinese texts; the English ones are under englishKey()
  QString nameZh, nameEn;
  TypeFamily family = TypeFamily::V7111;
  int maxRead = 30;
  QString codePrefix = QStringLiteral("P");
  GenericControl control;
  std::vector<TypeParameter> parameters;
  std::vector<TypeMonitor> monitor;
  std::vector<TypeFault> faults;
  std::vector<TypeState> states;
  std::vector<TypeGroup> groups;

  QString englishKey() const { return EnglishKeyOf(type); }
  static QString EnglishKeyOf(const QString& type) { return type + QLatin1Char('X'); }
};

// Most monitor values a panel shows.
inline constexpr int kMostMonitorValues = 12;
// Display names the device-type list takes (settings' DevType section).
inline constexpr int kShortestTypeName = 3;
inline constexpr int kLongestTypeName = 28;

// The book the sheets describe, by sheet and column name (the first row
// of each sheet names its columns; extra columns are left alone; Format
// and Flags, when there, give the exact format code and write flags). The
// Drive sheet's Values says whether Min, Max and Default are given as the
// keypad shows them ("shown", when absent) or as the register holds them
// ("register", scaled by the format's decimals); each must be a number the
// register holds by its format. A cell the workbook holds without its text
// is a problem of its own, with its cause.
// Every problem found on the way is added to `problems`; what could not be
// read is left out of the book. Messages in English unless `english` is false.
DriveTypeBook ReadDriveTypeSheets(const std::vector<NamedSheet>& sheets, std::vector<BookProblem>& problems,
                                  bool english = true);

// Most rows a parameters-only CSV may hold (a register each, and the header).
inline constexpr int kMostCsvRows = 70000;
// A parameters-only CSV (the Parameters sheet's header and rows, UTF-8,
// commas, quotes as RFC 4180) as the Parameters sheet; false with `error`
// when the text is no such table.
bool ReadParametersCsv(const QByteArray& text, NamedSheet& sheet, QString* error = nullptr, bool english = true);

// What the checks need to know of the installation: the registers each
// family's polling reads (a monitor value of a family type must be read).
struct BookContext {
  struct Read {
    uint16_t reg = 0;
    int count = 0;
  };
  std::vector<Read> familyReads;
};

// The checks of a whole book: a type key and names the type list can hold,
// registers and codes once each, min <= max and the default between them
// (compared as the numbers they stand for by the format),
// decimals 0..4, a known access, each monitor value read (a parameter's
// register, one the family's polling reads, or a generic drive's own
// state, fault or running-frequency register), at most 12 of them, the
// control registers and values a generic drive needs, states of a generic
// drive. Problems are appended, in sheet order.
void CheckDriveTypeBook(const DriveTypeBook& book, const BookContext& context, std::vector<BookProblem>& problems,
                        bool english = true);

// The sheets of a book, to be written as a workbook: each with its header
// row and one row per entry, in the order read back by ReadDriveTypeSheets.
std::vector<SheetToWrite> DriveTypeSheets(const DriveTypeBook& book);

// What a generic drive is polled with: reads (function 3) that bring its
// monitor values, state, fault and running frequency, each at most
// `maxRead` registers, neighbours joined when at most 4 registers lie
// between them; as a settings section's lines ("01033000=000359": station
// placeholder 01, function, register = count, cyclic tag 0x59). Empty for
// a family type, which is polled with its family's list.
QStringList GenericPollingLines(const DriveTypeBook& book);

// "RW", "RO" or "STOP" of write flags; the flags an access gives.
QString AccessOfFlags(int flags);
std::optional<int> FlagsOfAccess(const QString& access);

}  // namespace kelvara
