// TOscillF: the oscilloscope, non-modal. Records up to four values of one
// drive into the sample ring while the polling is narrowed to that drive's
// main block, draws them as curves, zooms and moves over the recording,
// measures between two cursor lines in a floating panel and keeps
// recordings in wave files. The recording is the recorder's (ScopeRecorder:
// channels, polling, samples, ring); what the window computes is the scope
// logic's (WaveView, WaveFile, ChannelDefs). The window holds the chart, the
// buttons, the timers and the wiring.
#pragma once

#include <QDialog>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "link/ReceiveLease.h"
#include "scope/ChannelDefs.h"
#include "scope/Recorder.h"
#include "scope/SampleRing.h"
#include "scope/ShownWave.h"
#include "scope/Trigger.h"
#include "scope/WaveFile.h"
#include "scope/WaveView.h"

class QCustomPlot;
class QCPGraph;
class QCPItemLine;
class QCPItemStraightLine;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QFrame;
class QLabel;
class QLayout;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QThread;
class QTimer;

namespace kelvara {

class DesktopHost;
class TDeviceClass;
class TOscillSetF;

class TOscillF : public QDialog {
  Q_OBJECT
 public:
  // Columns of the measurement grid.
  enum Col { ColCh = 0, ColName = 1, ColLine1 = 2, ColMax = 5, ColMin = 6, ColUnit = 8, kColumns = 9 };
  // The cursor modes.
  enum CursorMode { NoCursor = 0, Vertical = 1, Horizontal = 2 };
  // How close (pixels) a press must come to a cursor line to take it.
  static constexpr int kGrab = 14;

  TOscillF(DesktopHost& host, QWidget* parent);
  // Waits for a CSV export still being written (cancelled).
  ~TOscillF() override;

  // Shows the window for the device, non-modally, stopped.
  void showFor(TDeviceClass& device);
  // Takes the receive event back (when shown) after a window borrowed it.
  void takeReceiveEvent();
  // What the settings keep of the window (CHART), before they are written.
  void storeSettings();
  // Writes the definition list to Lst/OscillRec.dll.
  bool saveDefinitions(QString* error = nullptr);
  // The program ends: nothing is sampled or drawn any more.
  void programClosing();

  // --- what the window does, by the names the program knows them by ---
  void BtnStartClick();  // "开始" / "停止"
  void RecPro(TDeviceClass* device, uint16_t reg);
  void RefreshTick();
  // Double click on a measurement grid cell (rows from 1, as the logic counts).
  void cellDoubleClicked(int row, int column);
  void YRange(double min, double max);
  void XPoints(int a);
  void BtnUpClick();       // "∧"
  void BtnDownClick();     // "∨"
  void BtnAutoClick();     // "※"
  void BtnZoomInClick();   // "⊕"
  void BtnZoomOutClick();  // "⊙"
  void BtnLeftClick();     // "<"
  void BtnRightClick();    // ">"
  void BtnPanelClick();    // "□"
  void BtnHideClick();     // "X"
  void setCursorMode(int mode);
  // The chart's mouse, in the chart's pixels.
  void chartPress(const QPoint& at);
  void chartMove(const QPoint& at);
  void chartRelease();

  // The file buttons ask for a name and call these; `chosen` stands for
  // the name the dialog gave. True when the file was written or read; every
  // refusal and failure has told the user why.
  void BtnSaveWaveClick();
  void BtnOpenWaveClick();
  void BtnCsvClick();
  void BtnPictureClick();
  bool saveWave(const QString& chosen);  // ".dll" appended, always
  bool openWave(const QString& path);
  // ".csv" appended when missing. Takes a copy of the recording and writes
  // it on another thread: true when the export was started; its end (the
  // file's name in the status bar, or why it failed) comes later.
  bool exportCsv(const QString& chosen);
  bool csvExporting() const { return FCsvThread != nullptr; }
  bool savePicture(const QString& chosen);  // ".png" appended when missing

  // --- triggers ---
  // The trigger the settings row describes, for the next start.
  TriggerSettings triggerSettings() const;
  void setTriggerSettings(const TriggerSettings& settings);
  // The capture the chart shows (time 0 at its trigger), when it shows one.
  const std::optional<ScopeCapture>& shownCapture() const { return FLastCapture; }
  // Wave files the captures of this window were saved to, in order.
  const QStringList& savedCaptures() const { return FSavedCaptures; }

  // --- for the opener and the tests ---
  bool recording() const { return FRecorder.recording(); }
  ScopeRecorder& recorder() { return FRecorder; }
  // The samples the chart shows.
  SampleRing& ring() { return view(); }
  const std::vector<TOsc_Rec>& definitions() const { return FRecorder.definitions(); }
  ScopeChannels channels() const { return FRecorder.channels(); }
  TDeviceClass* device() const { return FRecorder.device(); }
  YFollow yFollow() const { return FYFollow; }
  // Whether a file holds what the chart shows (closing asks when not).
  const ShownWave& shownWave() const { return FShown; }
  // False while the channels are the drive's defaults, chosen by nobody.
  bool channelsChosen() const { return FChannelsChosen; }
  int curvePoints(int channel) const;
  std::vector<double> curveValues(int channel) const;
  QString cell(int row, int column) const;
  void setCell(int row, int column, const QString& text);
  // The channel definition dialog, created on first use.
  TOscillSetF* setDialog();

  // Window state, named as in the rest of the program.
  int b_cursor = Vertical;
  int X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;
  int idx1 = 0, idx2 = 0;
  double y1 = 0, y2 = 0;  // the values under the horizontal lines
  int Sel_Line = 0;
  int SelFlag = 0;
  int moveStep = 10;

  QPushButton* BtnStart;
  QPushButton* BtnSaveWave;
  QPushButton* BtnOpenWave;
  QPushButton* BtnCsv;
  QPushButton* BtnPicture;
  QCustomPlot* Chart;
  std::array<QCPGraph*, kScopeChannels> Curves{};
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
  // The trigger row: mode, source (CH1 .. CH4 for a level, fault,
  // run->stop), edge, level and hysteresis in the channel's units, fault
  // code (0: any), pre-trigger share, saving each capture; its state.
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
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void firstShowing();
  QLayout* makeTriggerRow();
  void enableTriggerRow();
  // Captures the recorder made since the last look: saved when asked; a
  // single capture that ended the recording is shown.
  void takeCaptures();
  bool saveCapture(const ScopeCapture& capture);
  void showCapture(const ScopeCapture& capture);
  // The ring's samples (a file's or a capture's) drawn from point 0.
  void drawLoaded();
  void showTriggerState();
  // Time 0 on the bottom axis at the trigger sample, when the ring has one.
  void markTrigger();
  void readDefinitions();
  // The channels' definitions when nobody chose them: four values the
  // drive monitors, among those its recording reads (DefaultChannels).
  void applyDefaultChannels(const TDeviceClass& device);
  void setUpChart();
  void setUpPanel();
  void placeChartButtons();
  void fitPanelToGrid();
  void keepPanelInside();
  // Empties the grid rows and writes each channel's mark, name and unit;
  // clears the curves.
  void fillChannelColumns();
  void applyXAxis();
  void applyYLabels();
  void rebuildXLabels();
  // The value range after the curves changed, as FYFollow says.
  void followCurves();
  // The decimals and units of the left axis, from the shown channels.
  YAxisUnits yUnits() const;
  // y1, y2 from where the horizontal lines are drawn; in horizontal mode
  // the read-out and the grid follow when they changed (or `measure`).
  void readLevels(bool measure);
  // Writes the curve whole: in place when the size is kept.
  void setCurve(int channel, const std::vector<double>& y);
  void showCurves();
  // Redraws the shown curves from s (moves, and zooms while stopped).
  void rewriteFromS();
  void drawCursors();
  void measureVertical();
  void measureHorizontal();
  void applyMeasure(int channel, const MeasureCells& m);
  void editChannel(int row);
  void toggleChannel(int row);
  void lookUpSample();
  void markLayoutChanged();
  void selectionZoom(const QRect& rect, QMouseEvent* event);
  void csvProgress(int percent);
  void csvFinished(bool ok, const QString& path, const QString& error);
  void stopCsvExport();
  const TOsc_Rec& defOf(int channel) const { return FRecorder.definitionOf(channel); }
  bool hasDefinition(int channel) const { return FRecorder.hasDefinition(channel); }
  bool hasWave() const;
  bool shown(int channel) const { return FRecorder.shown(channel); }
  SampleRing& view() { return FRecorder.ring(); }
  // Puts the polling back as start-up queued it, when recording narrowed it.
  void restorePolling();
  QString askSaveName(const QString& filter, const QString& suffix);
  QString proposedName() const;
  void tell(const QString& text);
  void setStatus(const QString& text);
  int64_t nowMs() const;  // the link's clock

  DesktopHost& FHost;
  ScopeRecorder FRecorder;  // the one recording of the program, on the link's clock
  // The answers while the window is open; taken in front again whenever the
  // window comes to the front, since recording needs every answer.
  std::optional<ReceiveLease> FLease;
  ChannelDefsFile FDefsFile;    // knows whether the file was read whole
  std::vector<double> FValues;  // scratch for the curve values
  TOscillSetF* FSetDialog = nullptr;
  bool FShownOnce = false;
  bool FChannelsChosen = false;
  ShownWave FShown;
  bool FLastCaptureSaved = false;  // the last capture is in a file of its own
  bool FApplyingWidths = false;
  YFollow FYFollow = YFollow::Fixed;           // how the left axis follows the curves
  float FLabelInterval = 0;                    // the interval the bottom labels were made with
  QPoint FPressAt;                             // where the chart's button went down
  std::array<QCPItemLine*, 4> FCursorLines{};  // vertical 1, 2; horizontal 1, 2
  QPoint FPanelGrab;                           // the panel's drag: pointer minus panel position
  bool FDraggingPanel = false;
  double FYMin = 0, FYMax = 0;               // the range a rectangle zoom returns to
  QThread* FCsvThread = nullptr;             // the CSV export being written
  std::vector<ScopeCapture> FPending;        // captures made in the intake, not yet looked at
  std::optional<ScopeCapture> FLastCapture;  // the capture shown (or the last of a normal recording)
  std::unique_ptr<SampleRing> FScratch;      // a capture laid out for its wave file, made when first saved
  QStringList FSavedCaptures;
  std::vector<int64_t> FShownTimesUs;  // receive times from the trigger of the capture shown; empty: none
  QCPItemStraightLine* FTriggerLine = nullptr;
  std::atomic<bool> FCsvCancel{false};
};

}  // namespace kelvara
