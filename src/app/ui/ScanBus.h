// TScanBusF: the bus scan window (设置 → 扫描总线 / Settings → Scan bus),
// modal, in the device dialog's style. It starts and stops a BusScan on the
// program's link, shows its progress and the stations it finds, adds the
// checked ones to the device list (polled at once) and offers to set the
// port to the setting they answered at. What is scanned, proposed and added
// is BusScan's; the window only shows it.
#pragma once

#include <QDialog>
#include <memory>

#include "app/BusScan.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace kelvara {

class TMainF;

class TScanBusF : public QDialog {
  Q_OBJECT
 public:
  TScanBusF(TMainF& main, QWidget* parent);
  ~TScanBusF() override;

  void showModal();

  // The buttons.
  void StartClick();
  void StopClick();
  void AddClick();

  // The options the controls give.
  ScanOptions options() const;
  const std::vector<FoundStation>& found() const { return FFound; }
  bool scanning() const { return FScan && FScan->running(); }

  QSpinBox* EdFrom;
  QSpinBox* EdTo;
  QComboBox* CbBaud;
  QComboBox* CbParity;
  QProgressBar* Progress;
  QLabel* LabProgress;
  QTableWidget* Grid;
  QPushButton* BtnStart;
  QPushButton* BtnStop;
  QPushButton* BtnAdd;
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

  TMainF& FMain;
  std::unique_ptr<BusScan> FScan;
  std::vector<FoundStation> FFound;
};

}  // namespace kelvara
