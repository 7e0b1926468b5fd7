// The commissioning report: the installation (drives, stations, types,
// the line), and for each chosen drive the settings that differ from their
// defaults as read from it, its latest fault records and the journal's
// changes in a time range. The content is built here; it becomes HTML here
// and a PDF in the drawing layer (src/print).
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "journal/Journal.h"

namespace kelvara {

struct ReportSetting {
  QString code, name, value, def, unit;
};

struct ReportDrive {
  uint8_t station = 0;
  QString name;
  QString type;
  // Settings: those that differ from their defaults, how many were read of
  // how many, and the codes not read (a block that failed).
  std::vector<ReportSetting> differing;
  int settingsRead = 0;
  int settingsTotal = 0;
  QStringList unread;
  QString settingsProblem;  // why no setting could be read (no definitions, the port failed)
  // Fault records, latest first: the cells of kelvara-cli faults.
  std::vector<QStringList> faults;
  bool faultsRead = false;
  QString faultsProblem;  // not decoded for this type, or why the reading failed
  // The journal's changes of this drive in the report's range, oldest first.
  std::vector<JournalEntry> changes;
};

struct ReportInstallationDrive {
  uint8_t station = 0;
  QString name;
  QString type;
  bool enabled = true;
};

struct Report {
  QDateTime made;
  QString title;  // the installation's title text
  QString port;
  int baud = 9600;
  QString parity;  // "none", "odd", "even"
  QString stopBits;
  int periodMs = 80;
  std::vector<ReportInstallationDrive> installation;
  std::vector<ReportDrive> drives;
  QDateTime changesFrom;  // invalid: since the journal began
  QDateTime changesTo;
  QString journalProblem;  // the journal could not be read; empty when it was
  QString journalNote;     // entries removed when it was full

  // Every setting and fault record asked for was read.
  bool complete() const;
  // What was not read, one line per drive that lacks something.
  QStringList gaps(bool english) const;
};

// The journal's entries of each drive of the report in its range.
void FillReportChanges(Report& report, const Journal& journal, bool english);

// The report as one HTML document (also what the PDF is drawn from): the
// texts escaped, tables with their headers.
QString ReportHtml(const Report& report, bool english);

}  // namespace kelvara
