// The parameter text file: an INI-style file with the drive type and the
// export time under [SYS] and one record per exported parameter under
// [Record], "name=06F008138A" (function code, register, value in hex). The
// parameter list writes it; batch modification and kelvara-cli read it.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kelvara {

// One exported parameter as the list shows it.
struct ExportRow {
  QString name;   // the record's key
  QString value;  // the value as shown ("12.50", "H.1A2B", "-1.0")
  uint16_t reg = 0;
  uint16_t dot = 0;  // format code
};

// The record text of a row: "06" or "10" (a 32-bit value in two registers),
// the register as four hex digits and the value in hex, at least four
// digits ("06F008138A", "10F00D00011170", "06F00AFFF6"); a bit pattern is
// the number its bits make. A value that is not a number of its kind is
// written as FFFFFFFF, which reads back as -1.
QString RecordText(const ExportRow& row);

// ParamCellWord: a decimal text with its points removed, as a 16-bit
// register value (-15 gives 0xFFF1); -1 for a text that is no number.
int32_t ParamCellWord(const QString& text);

// Names that more than one row shares, compared without letter case as
// the file's keys are; each such name once, in row order.
QStringList CollidingNames(const std::vector<ExportRow>& rows);

// Writes a new file, whole or not at all (an existing file is replaced:
// records of another drive must never stay in it). Rows that share a name
// are all written, each on a line of its own. False with `error` set when
// the file cannot be written. Messages are English unless `english` is false.
bool WriteParamTextFile(const QString& path, const QString& modeType, const QDateTime& when,
                        const std::vector<ExportRow>& rows, QString* error = nullptr, bool english = true);

// One record read back.
struct TextRecord {
  QString name;
  QString command;  // "06", "10" (or "03")
  uint16_t reg = 0;
  int32_t value = 0;       // the value's hex digits (1 to 8) as a number
  QString extra1, extra2;  // for command "03": characters 11-14 and 15-18
  QString text;            // the record text after "=", as the file has it
  // Why the record cannot be taken (RecordProblem); empty when it can. A
  // refused record's register and value are not to be trusted, except that
  // `hasRegister` tells whether its register digits are whole.
  QString problem;
  bool hasRegister = true;
};

// What a record may hold, for every reader of the file: a command and a
// register of hexadecimal digits, then the value, 4 to 8 hexadecimal digits
// (the writer never writes fewer than 4: "06F00804" is cut short, not 4).
// A "03" record (an answer, never written) carries two more fields after a
// four-digit value. Empty when the record is whole, else why not.
QString RecordProblem(const QString& text, bool english);
// Whether the command and register characters of a record are whole.
bool RecordHasRegister(const QString& text);

// A parameter text file read back: the drive type it names and its records.
struct TextFileContent {
  QString modeType;  // [SYS] ModeType; empty when the file names no type (older files)
  std::vector<TextRecord> records;
};

// Every line of the [Record] section in file order, duplicates included,
// each checked by RecordProblem. False with `error` set when the file
// cannot be read or holds nothing a reader could take: UTF-16 text, no
// [Record] section, no record in it, or a size far beyond any parameter
// file.
bool ReadParamTextFile(const QString& path, TextFileContent& content, bool english, QString* error = nullptr);
// The records alone, reasons in English.
bool ReadParamTextFile(const QString& path, std::vector<TextRecord>& records, QString* error = nullptr);

}  // namespace kelvara
