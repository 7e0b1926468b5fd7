// The journal as texts: the columns a person reads (the window's grid, the
// CSV export, kelvara-cli journal), one entry a row, and the dates a filter
// is typed in.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

#include "journal/Journal.h"

namespace kelvara {

// The columns; the line (port) comes last, so that the columns of older
// listings keep their places.
QStringList JournalHeaders(bool english);
// Who made a write, in the language asked for: a window's key
// ("single-editor") as its name, an older entry's text in either language
// likewise, a command's name as it is.
QString OriginText(const QString& origin, bool english);
bool IsOriginKey(const QString& origin);
// The cells of one entry, in the order of JournalHeaders.
QStringList JournalCells(const JournalEntry& e, bool english);
// The CSV text of the entries: a header line, then one line per entry;
// fields with a comma, a quote or a line break are quoted. UTF-8 with a
// byte-order mark, so spreadsheets read the Chinese texts.
QByteArray JournalCsv(const std::vector<JournalEntry>& entries, bool english);
// One line of kelvara-cli journal: the cells separated by tabs (tabs and
// line breaks inside a cell become blanks).
QString JournalLine(const JournalEntry& e, bool english);
// What the file remembers of entries removed to make room; empty when none.
QString JournalTrimText(const JournalTrim& trim, bool english);

// A date as typed: "2024-05-01", "2024-05-01 13:30", "2024-05-01 13:30:15"
// or with a "T" between, local time. A bare date is its first second
// (`endOfDay` false) or its last millisecond. Invalid when not one of these.
QDateTime ParseJournalDate(const QString& text, bool endOfDay = false);

}  // namespace kelvara
