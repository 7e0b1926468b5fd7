// The installation's lines: the port and timing each serial segment or
// Ethernet gateway is polled with. Line 1 is the settings file's [Device]
// section, as it always was; further lines are [Line2] … [Line16] with the
// same keys plus Name=, the user's name for the line. A device-list entry
// names its line ("Line": N, absent = 1).
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "device/DeviceListFile.h"

namespace kelvara {

class IniFile;

// The keys a line section holds, with the defaults of [Device].
struct LinePortSettings {
  QString COM = QStringLiteral("COM2");
  int BandRate = 9600;
  QString Parity = QStringLiteral("NO check");
  QString StopBits = QStringLiteral("1");
  int TimeMs = 80;
  int OutTimeMs = 20;
  bool FaseSend = false;

  bool operator==(const LinePortSettings&) const = default;
};

struct LineSettings : LinePortSettings {
  int number = 1;
  QString Name;  // empty: the line has no name of its own
};

inline constexpr int kFirstLine = 1;
inline constexpr int kMostLines = 16;

// "Device" for line 1, "Line2" … "Line16" for the others; empty for a
// number outside 1..16.
QString LineSectionName(int number);

// The port keys of one section, each missing or unreadable value taken as
// its default (the settings reader's rules for [Device]).
void ReadLinePort(const IniFile& ini, const QString& section, LinePortSettings& port);
// Writes the seven port keys of a section in the order the program always
// wrote [Device]; a key that holds its value already is left as it is.
void WriteLinePort(IniFile& ini, const QString& section, const LinePortSettings& port);

// The installation's lines in number order: line 1 always, then every
// [LineN] section present (numbers may have gaps). A section that looks
// like a line but is none ([Line1], [Line17], [LineX], [Line02]) is left
// out and said in `messages`.
std::vector<LineSettings> ReadLines(const IniFile& ini, bool english, QStringList* messages = nullptr);

// Adds the line's section, or changes the one of its number; nothing else
// of the file changes. Line 1 writes [Device] (its Name only when it has
// one or had one). False with `error` set, and the file untouched, for a
// number outside 1..16 or a text that would break the file (a line break).
bool WriteLine(IniFile& ini, const LineSettings& line, QString* error = nullptr, bool english = true);
// Removes the section of line 2..16: its header and every key line up to
// its last; the lines around it stay as they were. False with `error` for
// line 1 (the [Device] section stays) or a line the file does not have.
bool RemoveLine(IniFile& ini, int number, QString* error = nullptr, bool english = true);
// The lowest number 2..16 that no line has; 0 when all are taken.
int FreeLineNumber(const std::vector<LineSettings>& lines);

// The line as the user knows it: "Line 2: Pump room (/dev/ttyUSB1, 19200)",
// "Line 1 (COM2, 9600)"; a network line shows no baud rate.
QString LineLabel(const LineSettings& line, bool english);

// Device-list entries whose line is none of `lines`: their indexes in
// `entries` and one message per entry. They stay in the list as they are.
struct EntryLineCheck {
  std::vector<size_t> unknown;
  QStringList messages;
};
EntryLineCheck CheckEntryLines(const std::vector<DeviceListEntry>& entries, const std::vector<LineSettings>& lines,
                               bool english);

}  // namespace kelvara
