// TOscillF: the oscilloscope, non-modal. Records up to four values of one
// drive, or of several drives on any lines (a channel may sample another
// drive), into the sample ring while each line's polling is narrowed to
// the recorded drives' main blocks, draws them as curves, zooms and moves over the recording,
// measures between two cursor lines in a floating panel and keeps
// recordings in wave files. The recording is the recorder's (ScopeRecorder:
// channels, polling, samples, ring); what the window computes is the scope
// logic's (WaveView, WaveFile, ChannelDefs). The window composes its parts
// (the chart with its cursors and measuring panel, ScopeChart; the trigger
// row, TriggerRow; the files, ScopeExport) and holds the recording's
// buttons, the refresh timer and the wiring.
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/ChartWindows.h"
#include "link/ReceiveLease.h"
#include "scope/ChannelDefs.h"
#include "scope/Recorder.h"
#include "scope/SampleRing.h"
#include "scope/ShownWave.h"
#include "scope/Trigger.h"
#include "scope/WaveFile.h"
#include "scope/WaveView.h"
#include "scope/ui/ScopeChart.h"
#include "scope/ui/ScopeExport.h"
#include "scope/ui/TriggerRow.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QLabel;
class QPushButton;
class QTimer;

namespace kelvara {

class DesktopHost;
class TDevList;
class TDeviceClass;
class TOscillSetF;

class TOscillF : public QDialog, public ScopeChartNames, public ScopeWindowFace {
  Q_OBJECT
 public:
  TOscillF(DesktopHost& host, QWidget* parent);
  ~TOscillF() override;

  // What the main window asks of it (ScopeWindowFace, app/ui/ChartWindows.h).
  QWidget* widget() override { return this; }
  void showFor(TDeviceClass& device) override;
  void forgetDevice(const TDeviceClass* device) override;
  void storeSettings() override;
  bool saveDefinitions(QString* error) override;
  void programClosing() override;

  // Takes the receive events back (when shown) after a window borrowed them.
  void takeReceiveEvent();

  // --- what the window does, by the names the program knows them by ---
  void BtnStartClick();  // "开始" / "停止"
  // An answer the link handed on: a sample when it is the recorded drive's.
  void RecPro(TDeviceClass* device, const LinkAnswer& answer);
  void RefreshTick();
  // Double click on a measurement grid cell (rows from 1, as the logic counts).
  void cellDoubleClicked(int row, int column);
  void YRange(double min, double max) { FChart->YRange(min, max); }
  void XPoints(int a) { FChart->XPoints(a); }
  void BtnUpClick() { FChart->BtnUpClick(); }            // "∧"
  void BtnDownClick() { FChart->BtnDownClick(); }        // "∨"
  void BtnAutoClick() { FChart->BtnAutoClick(); }        // "※"
  void BtnZoomInClick() { FChart->BtnZoomInClick(); }    // "⊕"
  void BtnZoomOutClick() { FChart->BtnZoomOutClick(); }  // "⊙"
  void BtnLeftClick() { FChart->BtnLeftClick(); }        // "<"
  void BtnRightClick() { FChart->BtnRightClick(); }      // ">"
  void BtnPanelClick() { FChart->BtnPanelClick(); }      // "□"
  void BtnHideClick() { FChart->BtnHideClick(); }        // "X"
  void setCursorMode(int mode) { FChart->setCursorMode(mode); }
  // The chart's mouse, in the chart's pixels.
  void chartPress(const QPoint& at) { FChart->chartPress(at); }
  void chartMove(const QPoint& at) { FChart->chartMove(at); }
  void chartRelease() { FChart->chartRelease(); }

  // The file buttons ask for a name and call these (ScopeExport); `chosen`
  // stands for the name the dialog gave. True when the file was written
  // (the wave and CSV files: started) or read; every refusal and failure
  // has told the user why.
  void BtnOpenWaveClick();
  bool saveWave(const QString& chosen) { return FExport->saveWave(chosen); }  // ".dll" appended, always
  bool waveSaving() const { return FExport->waveSaving(); }
  bool openWave(const QString& path);
  bool exportCsv(const QString& chosen) { return FExport->exportCsv(chosen); }  // ".csv" appended when missing
  bool csvExporting() const { return FExport->csvExporting(); }
  bool savePicture(const QString& chosen) { return FExport->savePicture(chosen); }  // ".png" appended when missing

  // --- triggers ---
  // The trigger the settings row describes, for the next start.
  TriggerSettings triggerSettings() const { return FTrigger->settings(); }
  void setTriggerSettings(const TriggerSettings& settings) { FTrigger->setSettings(settings); }
  // The capture the chart shows (time 0 at its trigger), when it shows one.
  const std::optional<ScopeCapture>& shownCapture() const { return FLastCapture; }
  // Wave files the captures of this window were saved to, in order.
  const QStringList& savedCaptures() const { return FExport->savedCaptures(); }

  // --- for the opener and the tests ---
  bool recording() const { return FRecorder.recording(); }
  ScopeRecorder& recorder() { return FRecorder; }
  // The samples the chart shows.
  SampleRing& ring() { return view(); }
  const std::vector<TOsc_Rec>& definitions() const { return FRecorder.definitions(); }
  ScopeChannels channels() const { return FRecorder.channels(); }
  TDeviceClass* device() const { return FRecorder.device(); }
  TDevList* link() const;
  YFollow yFollow() const { return FChart->yFollow(); }
  // Whether a file holds what the chart shows (closing asks when not).
  const ShownWave& shownWave() const { return FShown; }
  // False while the channels are the drive's defaults, chosen by nobody.
  bool channelsChosen() const { return FChannelsChosen; }
  int curvePoints(int channel) const { return FChart->curvePoints(channel); }
  std::vector<double> curveValues(int channel) const { return FChart->curveValues(channel); }
  QString cell(int row, int column) const { return FChart->cell(row, column); }
  void setCell(int row, int column, const QString& text) { FChart->setCell(row, column, text); }
  // The channel definition dialog, created on first use.
  TOscillSetF* setDialog();
  ScopeChart& chart() { return *FChart; }

 private:
  // The parts come first: the names below refer into them.
  DesktopHost& FHost;
  ScopeRecorder FRecorder;  // the one recording of the program, on the link's clock
  ScopeChart* FChart;
  TriggerRow* FTrigger;
  ShownWave FShown;
  std::vector<int64_t> FShownTimesUs;  // receive times from the trigger of the capture shown; empty: none
  ScopeExport* FExport;

 public:
  // The parts' state and widgets, by the names the program knows them by.
  int& b_cursor;
  int &X1, &X2, &Y1, &Y2;
  int &idx1, &idx2;
  double &y1, &y2;  // the values under the horizontal lines
  int& Sel_Line;
  int& SelFlag;
  int& moveStep;

  QPushButton* BtnStart;
  QPushButton* BtnSaveWave;
  QPushButton* BtnOpenWave;
  QPushButton* BtnCsv;
  QPushButton* BtnPicture;
  QCustomPlot* Chart;
  std::array<QCPGraph*, kScopeChannels>& Curves;
  QPushButton* BtnUp;
  QPushButton* BtnDown;
  QPushButton* BtnAuto;
  QPushButton* BtnZoomIn;
  QPushButton* BtnZoomOut;
  QPushButton* BtnLeft;
  QPushButton* BtnRight;
  QPushButton* BtnPanel;
  QFrame* Panel;
  QPushButton* BtnHide;
  QLabel* LabTime;
  QLabel* LabCursor;
  QRadioButton* RBVertical;
  QRadioButton* RBLevel;
  QTableWidget* Grid;
  QTimer* OsciTimer;
  QComboBox* CBTrigMode;
  QComboBox* CBTrigSource;
  QComboBox* CBTrigEdge;
  QDoubleSpinBox* EdTrigLevel;
  QDoubleSpinBox* EdTrigHyst;
  QSpinBox* EdTrigFault;
  QSpinBox* EdTrigPre;
  QCheckBox* CKTrigSave;
  QLabel* LabTrigState;

 protected:
  void done(int r) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void firstShowing();
  // Captures the recorder made since the last look: saved when asked; a
  // single capture that ended the recording is shown.
  void takeCaptures();
  void showCapture(const ScopeCapture& capture);
  void showTriggerState();
  void readDefinitions();
  // The channels' definitions when nobody chose them: four values the
  // drive monitors, among those its recording reads (DefaultChannels).
  void applyDefaultChannels(const TDeviceClass& device);
  void editChannel(int row);
  void markLayoutChanged();
  SampleRing& view() { return FRecorder.ring(); }
  // Puts the polling back as start-up queued it, when recording narrowed it.
  void restorePolling();
  void setStatus(const QString& text);
  void tell(const QString& text);
  int64_t nowMs() const;  // the link's clock

  // The drives the channel dialog offers: every drive of every line.
  std::vector<std::pair<QString, TDeviceClass*>> driveChoices() const;
  // The window's title: the recorded drive, and the drives other channels sample.
  void showTitle();
  // The lines whose answers the recording needs: the recorded drive's and
  // those the channels sample drives on.
  std::vector<TDevList*> recordedLines() const;

  // The answers of each recorded line while the window is open; taken in
  // front again whenever the window comes to the front, since recording
  // needs every answer.
  std::vector<std::unique_ptr<ReceiveLease>> FLeases;
  ChannelDefsFile FDefsFile;  // knows whether the file was read whole
  TOscillSetF* FSetDialog = nullptr;
  bool FChannelsChosen = false;
  bool FLastCaptureSaved = false;            // the last capture is in a file of its own
  std::vector<ScopeCapture> FPending;        // captures made in the intake, not yet looked at
  std::optional<ScopeCapture> FLastCapture;  // the capture shown (or the last of a normal recording)
};

}  // namespace kelvara
