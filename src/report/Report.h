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
  // What identifies the drive, as read from it: the registers its family
  // has for its software versions and its rating (code, name, value, unit).
  std::vector<ReportSetting> identification;
  QString identificationProblem;  // why they could not be read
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
  // The journal's changes of this drive on the report's line in its range,
  // oldest first: setting changes, and the control commands (run, stop,
  // fault reset …) apart.
  std::vector<JournalEntry> changes;
  std::vector<JournalEntry> commands;
};

struct ReportInstallationDrive {
  uint8_t station = 0;
  QString name;
  QString type;
  bool enabled = true;
};

// Who and where the report is for, asked in the window (and remembered in
// the settings file) or given to kelvara-cli.
struct ReportHandover {
  QString customer;
  QString site;
  QString technician;
  QString note;
};

struct Report {
  QDateTime made;
  QString title;  // the installation's title text
  ReportHandover handover;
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

// The journal's entries of each drive of the report on its line in its
// range, the control commands apart. Entries that kept no line (made
// before lines were kept) are counted in.
void FillReportChanges(Report& report, const Journal& journal, bool english);
// The same for one drive, as soon as it is read (its section is drawn while
// the next is read); a failed query's reason goes to `problem`.
void FillDriveChanges(const Report& report, ReportDrive& drive, const Journal& journal, QString* problem);
// The journal's note of what it lost (entries removed when full, a part not read).
void FillJournalNote(Report& report, const Journal& journal, bool english);
// Whether a write to `reg` of a drive of `type` is a control command (run,
// stop, jog, fault reset) rather than a setting.
bool IsControlWrite(uint16_t reg, const QString& type);

// The report as one HTML document (also what the PDF is drawn from): the
// texts escaped, tables with their headers, a block for signatures; every
// text of its own in the language asked for. The PDF's page footer
// ("第 1 页，共 2 页" / "page 1 of 2") travels in it (ReportPageFooter).
QString ReportHtml(const Report& report, bool english);
// Its parts, which the PDF lays out each on pages of its own: the head
// (title, hand-over, what is missing, the installation), one section per
// drive, the tail (the journal's note, the signatures). ReportHtml is the
// document around head, sections and tail, in that order.
QString ReportHeadHtml(const Report& report, bool english);
QString ReportDriveHtml(const Report& report, const ReportDrive& drive, bool english);
QString ReportTailHtml(const Report& report, bool english);
// The footer of each page, with %1 the page and %2 the pages.
QString ReportPageFooter(bool english);
// The document's title.
QString ReportTitle(bool english);
// The parity of a line in words: 无校验 / none …
QString ReportParityText(const QString& parity, bool english);

}  // namespace kelvara
