// TReportF: the commissioning report (设置 → 调试报告 / Settings →
// Commissioning report): the drives to cover and the changes since when,
// then the document as PDF or HTML. The drives are read (reads only)
// while the window shows the progress; what the report holds is built in
// src/report, the PDF drawn in src/print.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QByteArray;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace kelvara {

class AppSession;
struct SessionLine;
class ReportReader;
struct ReportDrive;
struct ReportProgress;

class TReportF : public QDialog {
  Q_OBJECT
 public:
  TReportF(AppSession& session, bool english, QWidget* parent);
  ~TReportF() override;

  enum class Format { Pdf, Html };
  // Reads the chosen drives and writes the report to `file`; the end is
  // told under the buttons (and to `finished`, for tests). False when
  // nothing was started (no drive chosen, a report already being made).
  bool make(const QString& file, Format format);
  bool making() const;
  // The stations ticked in the list.
  std::vector<uint8_t> chosenStations() const;
  std::function<void(bool written, const QString& text)> finished;

  // Who and where: remembered in the settings file.
  QLineEdit* EdCustomer;
  QLineEdit* EdSite;
  QLineEdit* EdTechnician;
  QLineEdit* EdNote;
  // With several lines: the line the report covers (its port and timing
  // in the header, its drives in the list, read on it).
  QComboBox* CbLine;
  QLabel* LabLine;
  QListWidget* LstDrives;
  QCheckBox* CkSince;
  QDateTimeEdit* EdSince;
  QPushButton* BtnPdf;
  QPushButton* BtnHtml;
  QPushButton* BtnCancel;
  QProgressBar* Progress;
  QLabel* LabState;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void fillDrives();
  void fillLines();
  // The line chosen (line 1 when there is only one, or the chosen is gone).
  SessionLine& chosenLine() const;
  // The hand-over fields into the settings (written at close when changed).
  void rememberHandover();
  void choose(Format format);
  void progress(const ReportProgress& p);
  void driveRead(const ReportDrive& drive);
  void finish(const QString& file, Format format);
  // The document's bytes into the file; the end told.
  void written(const QString& file, const QByteArray& bytes, const QStringList& gaps);

  AppSession& FSession;
  bool FEnglish;
  std::unique_ptr<ReportReader> FReader;
  struct Pending;
  std::unique_ptr<Pending> FPending;
  bool FDrawing = false;  // the PDF's pages are being drawn
  bool FHandoverShown = false;
};

}  // namespace kelvara
