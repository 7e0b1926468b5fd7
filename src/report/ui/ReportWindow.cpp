/*
 * Runs the report dialog, where the user picks a line and ticks drives. make() builds a pending
 * report, opens a read-only copy of the journal and starts a ReportReader on that line's request
 * engine. As each drive is read, driveRead adds it to the pending report with its journal changes
 * and, for a PDF, hands its section to a ReportPdfSections that lays it out on its own thread.
 * When reading is done, finish writes HTML at once, or starts a thread that completes the PDF,
 * after which written() saves the bytes. FPending and FDrawing together decide making(). Stopping
 * or closing drops the pending report and releases the PDF drawing off the window's thread.
 */
#include "report/ui/ReportWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/AppSession.h"
#include "app/SysSettings.h"
#include "device/DeviceClass.h"
#include "journal/JournalText.h"
#include "link/Texts.h"
#include "link/WholeFile.h"
#include "print/ReportPdf.h"
#include "report/ReportFiles.h"
#include "report/ReportReader.h"

namespace kelvara {

// The report being made while its drives are read: each drive's section is
// built, and for a PDF laid out, as soon as the drive is read.
struct TReportF::Pending {
  Report report;
  QString file;
  Format format = Format::Pdf;
  Journal journal;
  // False when the journal could not be opened; no changes are filled in then.
  bool journalOpen = false;
  std::shared_ptr<ReportPdfSections> pdf;  // shared with the thread that draws the pages
};

namespace {

// A drawing given up (the reading stopped) ends once its worker has laid out
// the section in hand, which may take longer than a frame: not on the
// window's thread.
void dropDrawing(std::shared_ptr<ReportPdfSections> pdf) {
  // A null pointer means no PDF is being drawn, so no thread is started.
  if (!pdf) return;
  // The moved reference is released on the new thread, which deletes itself when finished.
  QThread* t = QThread::create([pdf = std::move(pdf)]() mutable { pdf.reset(); });
  QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
  t->start();
}

}  // namespace

TReportF::TReportF(AppSession& session, bool english, QWidget* parent)
    : QDialog(parent), FSession(session), FEnglish(english) {
  const bool en = english;
  setWindowTitle(ReportTitle(en));
  resize(560, 520);
  EdCustomer = new QLineEdit(this);
  EdSite = new QLineEdit(this);
  EdTechnician = new QLineEdit(this);
  EdNote = new QLineEdit(this);
  LstDrives = new QListWidget(this);
  CbLine = new QComboBox(this);
  LabLine = new QLabel(ZhEn(en, "线路：", "Line:"), this);
  CkSince = new QCheckBox(ZhEn(en, "修改记录自", "Changes since"), this);
  // Changes-since starts one day back and stays disabled until the check box enables it.
  EdSince = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-1), this);
  EdSince->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
  EdSince->setCalendarPopup(true);
  EdSince->setEnabled(false);
  BtnPdf = new QPushButton(ZhEn(en, "生成PDF…", "Make PDF…"), this);
  BtnHtml = new QPushButton(ZhEn(en, "生成HTML…", "Make HTML…"), this);
  BtnCancel = new QPushButton(ZhEn(en, "停止", "Stop"), this);
  BtnCancel->setEnabled(false);
  // With autoDefault off, Enter in a line edit does not press a dialog button.
  for (QPushButton* b : {BtnPdf, BtnHtml, BtnCancel}) b->setAutoDefault(false);
  Progress = new QProgressBar(this);
  Progress->setRange(0, 100);
  Progress->setValue(0);
  LabState = new QLabel(this);
  LabState->setWordWrap(true);

  auto* since = new QHBoxLayout;
  since->addWidget(CkSince);
  since->addWidget(EdSince);
  since->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnPdf);
  buttons->addWidget(BtnHtml);
  buttons->addWidget(BtnCancel);
  auto* handover = new QFormLayout;
  handover->addRow(ZhEn(en, "客户", "Customer"), EdCustomer);
  handover->addRow(ZhEn(en, "现场", "Site"), EdSite);
  handover->addRow(ZhEn(en, "调试人员", "Technician"), EdTechnician);
  handover->addRow(ZhEn(en, "备注", "Note"), EdNote);
  auto* lineRow = new QHBoxLayout;
  lineRow->addWidget(LabLine);
  lineRow->addWidget(CbLine, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(handover);
  layout->addLayout(lineRow);
  layout->addWidget(new QLabel(ZhEn(en, "报告包括的设备（设置从变频器读取，只读）：",
                                    "Drives in the report (their settings are read from them; nothing is written):"),
                               this));
  layout->addWidget(LstDrives, 1);
  layout->addLayout(since);
  layout->addLayout(buttons);
  layout->addWidget(Progress);
  layout->addWidget(LabState);

  connect(CkSince, &QCheckBox::toggled, EdSince, &QWidget::setEnabled);
  // Changing the line refills the drive list, except while a report is being made.
  connect(CbLine, &QComboBox::currentIndexChanged, this, [this] {
    if (!making()) fillDrives();
  });
  connect(BtnPdf, &QPushButton::clicked, this, [this] { choose(Format::Pdf); });
  connect(BtnHtml, &QPushButton::clicked, this, [this] { choose(Format::Html); });
  // Stop cancels the reader, drops any drawing and the pending report, and gives the buttons back.
  connect(BtnCancel, &QPushButton::clicked, this, [this] {
    if (FReader) FReader->cancel();
    if (FPending) dropDrawing(std::move(FPending->pdf));
    FPending.reset();
    BtnCancel->setEnabled(false);
    BtnPdf->setEnabled(true);
    BtnHtml->setEnabled(true);
    LabState->setText(ZhEn(FEnglish, "已停止：没有写报告。", "Stopped: no report written."));
  });
}

TReportF::~TReportF() = default;

void TReportF::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The window settings and hand-over fields are restored only on the first show, so later shows
  // keep what was typed.
  if (!FHandoverShown) {
    FHandoverShown = true;
    SysSettings& s = FSession.settings;
    RestoreWindowSettings(FSession.settingsFile(), QStringLiteral("Report"), s);
    EdCustomer->setText(s.ReportCustomer);
    EdSite->setText(s.ReportSite);
    EdTechnician->setText(s.ReportTechnician);
    EdNote->setText(s.ReportNote);
  }
  // Lines and drives are refilled on every show unless a report is being made.
  if (!making()) {
    fillLines();
    fillDrives();
  }
}

void TReportF::fillLines() {
  // The chosen line number survives the refill, or kFirstLine when none was chosen. The blocker
  // keeps clear() and addItem() from triggering fillDrives.
  const int was = CbLine->currentData().isValid() ? CbLine->currentData().toInt() : kFirstLine;
  const QSignalBlocker quiet(CbLine);
  CbLine->clear();
  for (const LineSettings& l : FSession.lineSettings()) {
    CbLine->addItem(LineLabel(l, FEnglish), l.number);
    if (l.number == was) CbLine->setCurrentIndex(CbLine->count() - 1);
  }
  // The line choice shows only when there are two or more lines.
  const bool several = CbLine->count() > 1;
  CbLine->setVisible(several);
  LabLine->setVisible(several);
}

SessionLine& TReportF::chosenLine() const {
  SessionLine* l = CbLine->currentData().isValid() ? FSession.line(CbLine->currentData().toInt()) : nullptr;
  // Falls back to the first session line when nothing is chosen, or when the chosen line is
  // unknown, not present or has no device list.
  return l && l->present && l->devices ? *l : *FSession.lines.front();
}

void TReportF::rememberHandover() {
  SysSettings& s = FSession.settings;
  // The trimmed texts are compared with the stored ones, and only a change marks the Report
  // settings group as changed.
  const QString typed[] = {EdCustomer->text().trimmed(), EdSite->text().trimmed(), EdTechnician->text().trimmed(),
                           EdNote->text().trimmed()};
  QString* kept[] = {&s.ReportCustomer, &s.ReportSite, &s.ReportTechnician, &s.ReportNote};
  for (int i = 0; i < 4; ++i)
    if (*kept[i] != typed[i]) {
      *kept[i] = typed[i];
      FSession.SettingsChanged |= SettingsGroup::Report;
    }
}

void TReportF::done(int r) {
  // Closing stops the reading: nothing of it is wanted any more.
  if (FReader) FReader->cancel();
  if (FPending) dropDrawing(std::move(FPending->pdf));
  FPending.reset();
  BtnCancel->setEnabled(false);
  // A PDF being drawn is still written: its buttons come back with it.
  BtnPdf->setEnabled(!FDrawing);
  BtnHtml->setEnabled(!FDrawing);
  QDialog::done(r);
}

bool TReportF::making() const {
  // Busy while the drives are read or while a PDF is still being drawn after reading.
  return FPending != nullptr || FDrawing;
}

void TReportF::fillDrives() {
  // Stations ticked before the refill stay ticked; when none were ticked, as on the first fill,
  // every drive is ticked.
  const std::vector<uint8_t> was = chosenStations();
  LstDrives->clear();
  // No device list in the session leaves the list empty.
  if (!FSession.devices) return;
  const TDevList& devices = *chosenLine().devices;
  for (int i = 0; i < devices.DeviceCount(); ++i) {
    const TDeviceClass* d = devices.Device(i);
    // The text is name, underscore and station, then the type name: drive M1 at station 3 reads
    // "M1_3" followed by its type.
    auto* item = new QListWidgetItem(QStringLiteral("%1_%2  %3")
                                         .arg(d->DevName())
                                         .arg(d->DevID())
                                         .arg(FSession.types.typeName(d->typeIndex(), d->sType())),
                                     LstDrives);
    // The station is kept in UserRole, where chosenStations reads it back.
    item->setData(Qt::UserRole, d->DevID());
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    const bool on = was.empty() || std::find(was.begin(), was.end(), d->DevID()) != was.end();
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

std::vector<uint8_t> TReportF::chosenStations() const {
  std::vector<uint8_t> out;
  for (int i = 0; i < LstDrives->count(); ++i)
    if (LstDrives->item(i)->checkState() == Qt::Checked)
      out.push_back(static_cast<uint8_t>(LstDrives->item(i)->data(Qt::UserRole).toInt()));
  return out;
}

void TReportF::choose(Format format) {
  const bool pdf = format == Format::Pdf;
  // The suggested name is programFolder plus Data/report_ and a timestamp to the second, with the
  // format's extension.
  const QString suggested = FSession.programFolder() + QStringLiteral("Data/report_") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                            (pdf ? QStringLiteral(".pdf") : QStringLiteral(".html"));
  const QString file = QFileDialog::getSaveFileName(
      this, windowTitle(), suggested, pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("HTML (*.html)"));
  // A cancelled file dialog returns an empty name, and nothing starts.
  if (!file.isEmpty()) make(file, format);
}

bool TReportF::make(const QString& file, Format format) {
  // Refused while a report is being made or when the session has no devices.
  if (making() || !FSession.devices) return false;
  const std::vector<uint8_t> stations = chosenStations();
  if (stations.empty()) {
    LabState->setText(ZhEn(FEnglish, "请先选择设备。", "Choose a drive first."));
    return false;
  }
  FPending = std::make_unique<Pending>();
  FPending->file = file;
  FPending->format = format;
  Report& r = FPending->report;
  // One line's drives, read on that line, with its port and timing.
  SessionLine& line = chosenLine();
  // The header comes from the chosen line: its serial settings, its devices' send period and all
  // its devices. ReportTargets then picks the ticked stations out of these.
  r = NewReport(FSession.titleText, line.comm.serialSettings, line.devices->SendMs(), *line.devices, FSession.types);
  if (CkSince->isChecked()) r.changesFrom = EdSince->dateTime();
  // The journal's changes up to now go into each drive's section as soon as
  // the drive is read.
  r.changesTo = QDateTime::currentDateTime();
  // Flushed first, so the read-only journal opened next sees every entry written so far.
  FSession.journal.flush();
  QString why;
  FPending->journalOpen = FPending->journal.open(FSession.journal.path(), Journal::Mode::ReadOnly, {}, &why, FEnglish);
  // Failing to open counts as a report problem only when the session journal is open.
  if (!FPending->journalOpen && FSession.journal.isOpen()) r.journalProblem = why;
  if (format == Format::Pdf) FPending->pdf = NewReportPdf(ReportTitle(FEnglish), ReportPageFooter(FEnglish));
  // The hand-over texts are stored before the report copies them from the settings, so both hold
  // the same values.
  rememberHandover();
  const SysSettings& s = FSession.settings;
  r.handover = {s.ReportCustomer, s.ReportSite, s.ReportTechnician, s.ReportNote};
  RequestOptions options;
  options.retries = 1;  // the polling shares the line: one more try for a block
  // The reader uses the chosen line's request engine, with the settings' MaxLen as its read
  // length.
  FReader = std::make_unique<ReportReader>(*line.requests, line.comm, FSession.database, FSession.settings.MaxLen,
                                           options, FEnglish);
  FReader->onDriveRead = [this](const ReportDrive& d) { driveRead(d); };
  BtnPdf->setEnabled(false);
  BtnHtml->setEnabled(false);
  BtnCancel->setEnabled(true);
  Progress->setValue(0);
  LabState->setText(ZhEn(FEnglish, "正在读取…", "Reading…"));
  FReader->start(
      ReportTargets(r, stations), [this](const ReportProgress& p) { progress(p); },
      [this, file, format] { finish(file, format); });
  return true;
}

void TReportF::progress(const ReportProgress& p) {
  // Each drive gets 100/drives percent. Settings fill 90% of that share in proportion, and fault
  // reading sits at 90%. With 3 drives the share is 33; drive 1 (from 0) at 50 of 200 settings
  // gives 33 + 33*9/10*50/200 = 33 + 29*50/200 = 33 + 7 = 40.
  const int share = p.drives > 0 ? 100 / p.drives : 100;
  const int within = p.faults ? share * 9 / 10 : (p.total > 0 ? share * 9 / 10 * p.read / p.total : 0);
  // Capped at 100 against rounding.
  Progress->setValue(std::min(100, p.drive * share + within));
  LabState->setText(FEnglish ? QStringLiteral("Reading station %1 (%2 of %3): %4")
                                   .arg(p.station)
                                   .arg(p.drive + 1)
                                   .arg(p.drives)
                                   .arg(p.faults ? QStringLiteral("fault records")
                                                 : QStringLiteral("%1 of %2 settings").arg(p.read).arg(p.total))
                             : QStringLiteral("正在读取站号 %1（%2 / %3）：%4")
                                   .arg(p.station)
                                   .arg(p.drive + 1)
                                   .arg(p.drives)
                                   .arg(p.faults ? QStringLiteral("故障记录")
                                                 : QStringLiteral("设置 %1 / %2").arg(p.read).arg(p.total)));
}

void TReportF::driveRead(const ReportDrive& d) {
  // Ignored once the pending report has been dropped.
  if (!FPending) return;
  Report& r = FPending->report;
  r.drives.push_back(d);
  ReportDrive& drive = r.drives.back();
  // The journal's changes for this drive go into its section as it arrives.
  if (FPending->journalOpen) FillDriveChanges(r, drive, FPending->journal, &r.journalProblem);
  // Laid out on the drawing's own thread while the next drive is read.
  if (FPending->pdf) FPending->pdf->add(ReportDriveHtml(r, drive, FEnglish));
}

void TReportF::finish(const QString& file, Format format) {
  if (!FPending) return;
  Report& r = FPending->report;
  if (FPending->journalOpen) FillJournalNote(r, FPending->journal, FEnglish);
  // Gaps are taken before the pending report is released.
  const QStringList gaps = r.gaps(FEnglish);
  if (format == Format::Html) {
    // HTML is built in one piece on the window's thread and written at once.
    const QString html = ReportHtml(r, FEnglish);
    FPending.reset();
    written(file, html.toUtf8(), gaps);
    return;
  }
  // The last section and the pages take longer than a frame: the drawing's
  // thread finishes them, the file is written when they are done.
  LabState->setText(ZhEn(FEnglish, "正在生成PDF…", "Drawing the PDF…"));
  // Shared so that the drawing thread fills the buffer and the finished handler reads it.
  auto bytes = std::make_shared<QByteArray>();
  // Head and tail are built here, while the report still exists; the thread gets only their text.
  const QString head = ReportHeadHtml(r, FEnglish);
  const QString tail = ReportTailHtml(r, FEnglish);
  std::shared_ptr<ReportPdfSections> pdf = std::move(FPending->pdf);
  FPending.reset();
  QThread* drawing = QThread::create([bytes, pdf = std::move(pdf), head, tail]() mutable {
    *bytes = pdf->finish(head, tail);
    pdf.reset();  // its worker ends here, not on the window's thread
  });
  // The thread goes when it is done, also when the window has gone first.
  connect(drawing, &QThread::finished, drawing, &QObject::deleteLater);
  // With this window as context, the handler does not run if the window has been destroyed first.
  connect(drawing, &QThread::finished, this, [this, bytes, file, gaps] {
    FDrawing = false;
    written(file, *bytes, gaps);
  });
  // Keeps making() true until the PDF bytes are written.
  FDrawing = true;
  drawing->start();
}

void TReportF::written(const QString& file, const QByteArray& bytes, const QStringList& gaps) {
  QString why;
  // On failure, the text shown is the reason WriteFileWhole gives.
  const bool ok = WriteFileWhole(file, bytes, &why, FEnglish);
  QString text = why;
  if (ok) {
    text = ZhEn(FEnglish, "报告已写入 ", "Report written to ") + file;
    // A written report that has gaps lists them after the file name.
    if (!gaps.isEmpty()) text += ZhEn(FEnglish, "；不完整：", "; not complete: ") + gaps.join(QStringLiteral("; "));
  }
  Progress->setValue(100);
  LabState->setText(text);
  BtnCancel->setEnabled(false);
  BtnPdf->setEnabled(true);
  BtnHtml->setEnabled(true);
  // The end is also passed to `finished` when it is set.
  if (finished) finished(ok, text);
}

}  // namespace kelvara
