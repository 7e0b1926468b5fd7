// kelvara-cli and the commissioning journal: the writes of write, write32,
// set and restore recorded as they end, `journal` listing it and `report`
// reading the drives (reads only) into the commissioning report.
#pragma once

#include <QTextStream>
#include <functional>
#include <memory>
#include <optional>

#include "cli/CliArgs.h"
#include "journal/Journal.h"
#include "journal/JournalRecorder.h"

namespace kelvara {
class ParamDatabase;
class TDeviceClass;
}  // namespace kelvara

namespace kelvara::cli {

class CliLink;

// The journal of one run of a command that writes: each write recorded
// before its frame leaves ("sent") and completed with its outcome as it
// ends (before the next request goes out), so that a run killed at any
// moment leaves every write that reached the line in the journal. The file
// (and the installation that names the drive) is opened as the first
// write is about to leave, not before: a command that reads first pays
// nothing for it until then, and one that writes nothing never opens it.
// Entries hold the line (the port as typed); they name a drive of the
// installation only when line and station are its. A journal that cannot
// be written is said once on standard error; it stops no write, and the
// command then ends with failed() set.
class CliJournal {
 public:
  CliJournal(const CliRequest& request, ParamDatabase& database, QTextStream& err);
  ~CliJournal();
  // Records the writes of `cli` from now on.
  void attach(CliLink& cli);
  // The drive whose value list shows the values before a write (the one the
  // command read its settings into); none for write and write32.
  void setValues(const TDeviceClass* drive) { FValues = drive; }
  bool isOpen() const { return FJournal != nullptr; }
  // A write went out that the journal could not record (said on standard
  // error): the command must not end as a success.
  bool failed() const { return FFailed; }
  // Milliseconds spent on the journal so far (opening, recording).
  double costMs() const { return static_cast<double>(FCostNs) / 1e6; }

 private:
  bool open();
  void leaving(const SentRequest& request);
  void record(const LinkRequest& request, const LinkResult& result);
  void problem(const QString& why);

  const CliRequest& R;
  ParamDatabase& FDatabase;
  QTextStream& Err;
  std::unique_ptr<Journal> FJournal;
  bool FOpenTried = false;
  JournalRecorder FRecorder;
  const TDeviceClass* FValues = nullptr;
  QString FDriveName, FDriveType;
  // The entry of the write on its way (recorded as sent), by what it writes.
  struct Open {
    int64_t id = 0;
    uint8_t station = 0;
    uint8_t function = 0;
    uint16_t reg = 0;
  };
  std::optional<Open> FOpen;
  bool FTold = false;
  bool FFailed = false;
  int64_t FCostNs = 0;
};

// Whether the command writes to a drive (and so keeps a journal).
bool CommandWrites(const CliRequest& request);

// kelvara-cli journal: the entries, oldest first, one a line or as CSV.
int RunJournalCommand(const CliRequest& request, QTextStream& out, QTextStream& err);

// A report's PDF drawn part by part by the drawing module, which this logic
// does not link: `add` takes each drive's section as soon as the drive is
// read (laid out while the next one is read), `finish` the head and the
// tail, and answers the PDF's bytes.
struct ReportPdfDrawing {
  std::function<void(const QString& html)> add;
  std::function<QByteArray(const QString& head, const QString& tail)> finish;
};
// Starts a report's PDF with its title and its page footer (%1 the page,
// %2 the pages).
using PdfDrawer = std::function<ReportPdfDrawing(const QString& title, const QString& pageWords)>;

// kelvara-cli report over an open link; without `drawPdf` a PDF is refused
// before anything is read.
int RunReportCommand(const CliRequest& request, CliLink& cli, ParamDatabase& database, const PdfDrawer& drawPdf,
                     QTextStream& out, QTextStream& err);

}  // namespace kelvara::cli
