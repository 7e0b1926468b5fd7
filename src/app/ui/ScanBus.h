// TScanBusF: the bus scan window (设置 → 扫描总线 / Settings → Scan bus),
// modal, in the device dialog's style. It shows the line and the port it
// scans (the serial monitor's choices), starts and stops a BusScan on that
// line's link (only that line's polling pauses), shows its progress and the
// stations it finds, adds the checked ones to that line's drives (written
// at once, polled at once, their panels opened), offers to set the line's
// port to the setting they answered at, and to start from an empty
// installation. What is scanned, proposed and added is BusScan's; the
// window only shows it.
#pragma once

#include <QDialog>
#include <memory>

#include "app/BusScan.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace kelvara {

class TMainF;
struct LineSettings;
struct SessionLine;

// Whether a bus scan has the line of this number now: the panels of its
// drives then say the polling pauses rather than that they are lost.
bool BusScanRunning(int line);

// Writes the device list file now (after a drive was added, changed or
// deleted), so that kelvara-cli and the next start see it at once; a
// failure is said in a message box over `parent` and tried again at close.
bool SaveDeviceListNow(TMainF& main, QWidget* parent);

class TScanBusF : public QDialog {
  Q_OBJECT
 public:
  TScanBusF(TMainF& main, QWidget* parent);
  ~TScanBusF() override;

  void showModal();
  // What each opening does first: the port in use shown, old results gone.
  void prepareToShow();

  // The buttons.
  void StartClick();
  void StopClick();
  void AddClick();
  // Removes every drive and desktop label (the demo's), asked first, and
  // writes both files at once.
  void EmptyClick();

  // The options the controls give.
  ScanOptions options() const;
  const std::vector<FoundStation>& found() const { return FFound; }
  bool scanning() const { return FScan && FScan->running(); }

  // The installation's lines, shown when there is more than one.
  QLabel* LabLine;
  QComboBox* CbLine;
  QComboBox* CbPort;
  QSpinBox* EdFrom;
  QSpinBox* EdTo;
  QComboBox* CbBaud;
  QComboBox* CbParity;
  QCheckBox* CheckAll;    // every setting, not only up to the first that answers
  QSpinBox* EdAllowance;  // the drive's turnaround allowed, in ms
  QProgressBar* Progress;
  QLabel* LabProgress;
  QTableWidget* Grid;
  QPushButton* BtnStart;
  QPushButton* BtnStop;
  QPushButton* BtnAdd;
  QPushButton* BtnEmpty;
  QPushButton* BtnClose;

  // Asks a yes/no question; tests replace it.
  std::function<bool(const QString&)> ask;

 protected:
  void reject() override;

 private:
  void onProgress(const ScanProgress& p);
  void onFound(const FoundStation& f);
  void onFinished(ScanEnd end, const QString& error);
  void offerSetting();
  void markRow(int row, const QString& status, bool addable);
  void setRunning(bool on);
  void clearResults();
  void portChanged();
  // The port the window shows becomes the line's, opened at its setting.
  bool usePort(const QString& port);
  // The line box again from the installation's lines now.
  void fillLines();
  void lineChanged();
  // The line chosen (line 1 when the box lists none).
  SessionLine& scanLine() const;
  // The line's port setting changed as the lines dialog changes it: the
  // settings file written, the port opened again. False, said, when not.
  bool changeFurtherLine(SessionLine& line, const std::function<void(LineSettings&)>& change);

  TMainF& FMain;
  std::unique_ptr<BusScan> FScan;
  std::vector<FoundStation> FFound;
  std::vector<TypeProfile> FProfiles;  // of the last scan: what a listed drive's type reads
  bool FPortsFilled = false;
};

}  // namespace kelvara
