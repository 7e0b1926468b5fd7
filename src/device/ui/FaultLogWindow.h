// TfaultF: the fault log, modal. The message list as a grid: the fault
// records read from a drive with the values at the moment of each fault,
// and every communication message. Reads the latest fault records of the
// drive selected in the tree, switches single entries out of the banner and
// clears the list. What it computes is FaultRecords'.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <array>
#include <optional>
#include <vector>

#include "device/FaultRecords.h"
#include "link/ReceiveLease.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TfaultF : public QDialog {
  Q_OBJECT
 public:
  TfaultF(DesktopHost& host, QWidget* parent);

  // Shows the log, modally; `device` is the drive the read button reads
  // (none: the tree has no drive selected).
  void showFor(TDeviceClass* device);

  // Operations, named as in the rest of the program.
  void ReadFaults();   // "读变频器故障"
  void ClearFaults();  // "清除全部故障"
  // Double click on a grid cell (grid rows from 1, as the logic counts).
  void cellDoubleClicked(int row, int column);
  // The grid again from the message list.
  void refreshGrid();

  bool reading() const { return FSeq.active(); }
  TDeviceClass* device() const { return FDevice; }
  // Text of a cell, rows from 1 (for tests and the double click).
  QString cell(int row, int column) const;

  QLabel* LabDevice;
  QPushButton* BtnClear;
  QPushButton* BtnRead;
  QTableWidget* Grid1;
  QLabel* LabState;
  QTimer* Timer1;  // follows the message list while the log is open

 protected:
  void done(int r) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // Who an entry is, to find it again after the list has moved on.
  struct EntryKey {
    QString name, info;
    uint8_t fault = 0;
    QDateTime created;
    std::array<uint16_t, 8> words{};
  };

  void firstShowing();
  void receive(TDeviceClass* device, const LinkAnswer& answer);
  void timedOut(const SentRequest& lost);
  // The sequence is over: the receive event goes back, the grid and the
  // state line say what was read.
  void endReading(const QString& state);
  void markLayoutChanged();
  void storeLayout();
  std::vector<int> defaultWidths() const;
  void tell(const QString& text);

  DesktopHost& FHost;
  TDeviceClass* FDevice = nullptr;
  FaultReadSequence FSeq;
  std::vector<EntryKey> FShownKeys;    // the entry of each grid row, as last shown
  std::optional<ReceiveLease> FLease;  // the receive and timeout events, while reading
  bool FShownOnce = false;
  bool FApplyingWidths = false;
};

}  // namespace kelvara
