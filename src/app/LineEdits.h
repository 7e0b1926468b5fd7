// Editing the installation's lines, without a window: a line's fields as
// the lines dialog shows them and the checks a line passes before it is
// kept, the drives each line carries and the question asked before a line
// with drives is removed, and writing what the dialog changed into the
// settings file (one section per line added, changed or removed; every
// other byte kept).
#pragma once

#include <QString>
#include <map>
#include <vector>

#include "app/LineSettings.h"

namespace kelvara {

class IniFile;
class TDevList;

// The ranges the serial settings take everywhere: a whole number of
// milliseconds 1..65535 for the send period (TimeMs) and the read interval
// (OutTimeMs).
inline constexpr int kLeastLineMs = 1;
inline constexpr int kMostLineMs = 65535;

// A line's fields as typed.
struct LineFields {
  int number = 0;
  QString name;
  QString port;
  QString baud;
  QString parity;          // "NO check", "Odd parity", "Even parity"
  QString stopBits;        // "1", "1.5", "2"
  QString periodMs;        // TimeMs
  QString readIntervalMs;  // OutTimeMs
  bool fastSend = false;
};

LineFields FieldsOfLine(const LineSettings& line);

// What stops a line from being kept; the first one found is told.
enum class LineProblem {
  None,
  BadNumber,    // not 1..16
  NumberTaken,  // a new line with the number of one there is
  PortEmpty,
  PortLineBreak,
  NameLineBreak,
  BadNetAddress,    // tcp://, udp:// or rtu+tcp:// that does not read
  BadBaud,          // not a positive whole number (serial lines only)
  BadPeriod,        // TimeMs outside 1..65535
  BadReadInterval,  // OutTimeMs outside 1..65535
  PortTaken,        // another line has the same port: it would be opened twice
};

// One line's settings against the other lines of `lines` (the one of its
// own number is itself). False with `error` set to one line that names the
// line and what is wrong, and `problem` when given.
bool CheckLine(const LineSettings& line, const std::vector<LineSettings>& lines, QString* error = nullptr,
               bool english = true, LineProblem* problem = nullptr);

// The line the fields make. `edited` is the line being changed (its number
// wins over the fields' one, and what the fields leave as it was stays
// byte for byte: a parity or stop-bit text of the same meaning, the baud
// rate of a network line), or none for a new line. Checked as CheckLine
// checks against `lines`; false leaves `line` as it was.
bool LineOfFields(const LineFields& fields, const std::vector<LineSettings>& lines, const LineSettings* edited,
                  LineSettings& line, QString* error = nullptr, bool english = true, LineProblem* problem = nullptr);

// Whether two port names open the same port: network addresses compared
// as addresses (the default port spelled out or not, the host's case),
// "COM3" and "com3" alike, and two paths that lead to the same device file
// (a link to a pseudo-terminal and the terminal).
bool SameLinePort(const QString& a, const QString& b);

// The advice on the send period a serial line's baud rate gives: the
// time a read of 16 registers and its answer take on the wire, with a
// drive's usual turnaround, and whether the period leaves room for it.
// Empty for a network line and for a baud rate that is not one.
QString PeriodAdvice(const LinePortSettings& port, bool english);

// A drive of the device list as the lines dialog names it.
struct LineDrive {
  QString name;
  int station = 0;
};
// The drives of each line number, a number the installation lacks too.
using DrivesByLine = std::map<int, std::vector<LineDrive>>;
DrivesByLine DrivesOnLines(const TDevList& devices);

// "Pump 1 (station 1), Fan (station 4)": at most ten, then how many more.
QString DriveListText(const std::vector<LineDrive>& drives, bool english);

// Asked before a line with drives is removed: which drives it carries and
// what becomes of them (they stay in the device list under the line's
// number, greyed and never polled, and come back with a line of that
// number or when moved to another line in the device dialog).
QString RemoveLineQuestion(const LineSettings& line, const std::vector<LineDrive>& drives, bool english);

// Shown while a new line is given a number that drives of the device list
// already name: they will be polled on it. Empty without such drives.
QString DrivesComeBackText(int number, const std::vector<LineDrive>& drives, bool english);

// Writes the difference between the lines as they were read (`before`) and
// as the dialog left them (`after`): a section for each line added or
// changed, none for those removed; an unchanged line's section stays byte
// for byte, and nothing else of the file changes. Line 1 cannot be
// removed; every added or changed line passes CheckLine. False with
// `error` set and `ini` untouched when anything is refused. The caller
// saves the file.
bool ApplyLineEdits(IniFile& ini, const std::vector<LineSettings>& before, const std::vector<LineSettings>& after,
                    QString* error = nullptr, bool english = true);

}  // namespace kelvara
