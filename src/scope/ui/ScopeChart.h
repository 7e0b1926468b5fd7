// The oscilloscope's chart: the plot with its four curves, the buttons on
// it (value range, zoom, moves), the two pairs of cursor lines and the
// floating measurement panel with its grid. It draws what the recorder's
// ring holds, keeps the axes and measures between the cursor lines; the
// window says when to draw and keeps the recording.
#pragma once

#include <QObject>
#include <QPoint>
#include <array>
#include <functional>
#include <vector>

#include "scope/ChannelDefs.h"
#include "scope/WaveView.h"

class QCustomPlot;
class QCPGraph;
class QCPItemLine;
class QCPItemStraightLine;
class QFrame;
class QLabel;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QRect;
class QTableWidget;
class QWidget;

namespace kelvara {

class ScopeRecorder;
class SampleRing;
struct SysSettings;

// The names the chart and the window share.
class ScopeChartNames {
 public:
  // Columns of the measurement grid.
  enum Col { ColCh = 0, ColName = 1, ColLine1 = 2, ColMax = 5, ColMin = 6, ColUnit = 8, kColumns = 9 };
  // The cursor modes.
  enum CursorMode { NoCursor = 0, Vertical = 1, Horizontal = 2 };
  // How close (pixels) a press must come to a cursor line to take it.
  static constexpr int kGrab = 14;
};

class ScopeChart : public QObject, public ScopeChartNames {
  Q_OBJECT
 public:
  // What the chart asks of the window.
  struct Hooks {
    std::function<void(const QString& text)> status;             // the status bar's field
    std::function<void()> layoutChanged;                         // the settings keep the layout
    std::function<void(int row, int column)> cellDoubleClicked;  // rows from 1
  };

  // The chart and its buttons on `window`; BtnPanel is for the window's
  // button row.
  ScopeChart(QWidget* window, ScopeRecorder& recorder, bool english, Hooks hooks);
  // The measurement panel, made after the rows above the chart so that the
  // focus moves through the window from the top.
  void makePanel(QWidget* window);

  // --- the layout the settings keep ---
  // The first showing: axes, cursors, panel and column widths as saved.
  void restore(const SysSettings& saved, QSize window);
  void store(SysSettings& s) const;
  // From now on a change of the layout is the user's (kept in the settings).
  bool shownOnce() const { return FShownOnce; }
  void placeChartButtons();
  void keepPanelInside();

  // --- drawing ---
  // A new recording: the curves from nothing, the axis widening for them
  // (unless "※" fits it to them anyway).
  void startRecording();
  // A refresh tick of a recording: the curves as the ring plans them.
  void drawRecording();
  // The ring's samples (a file's or a capture's) drawn from point 0.
  void drawLoaded();
  // Empties the grid rows and writes each channel's mark, name and unit;
  // clears the curves.
  void fillChannelColumns();
  void showCurves();
  // Whether a shown curve has a wave to keep.
  bool hasWave() const;
  int curvePoints(int channel) const;
  std::vector<double> curveValues(int channel) const;
  void setChannelTexts(int channel, const TOsc_Rec& def);
  // The drive a channel samples when it is not the recorded one (empty:
  // the recorded drive), as the channel's row and curve name it.
  void setChannelDrive(int channel, const QString& drive);
  void toggleChannel(int row);
  // Row 2, column 5 shows the raw sample rows 1 columns 5 and 6 name.
  void lookUpSample();
  QString cell(int row, int column) const;
  void setCell(int row, int column, const QString& text);

  // --- axes ---
  void YRange(double min, double max);
  void XPoints(int a);
  void applyYLabels();
  void rebuildXLabels();
  void replot();
  YFollow yFollow() const { return FYFollow; }
  void BtnUpClick();       // "∧"
  void BtnDownClick();     // "∨"
  void BtnAutoClick();     // "※"
  void BtnZoomInClick();   // "⊕"
  void BtnZoomOutClick();  // "⊙"
  void BtnLeftClick();     // "<"
  void BtnRightClick();    // ">"

  // --- cursors and measuring ---
  void BtnPanelClick();  // "□"
  void BtnHideClick();   // "X"
  void setCursorMode(int mode);
  void drawCursors();
  // The chart's mouse, in the chart's pixels.
  void chartPress(const QPoint& at);
  void chartMove(const QPoint& at);
  void chartRelease();

  // Cursor state, named as in the rest of the program.
  int b_cursor = Vertical;
  int X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;
  int idx1 = 0, idx2 = 0;
  double y1 = 0, y2 = 0;  // the values under the horizontal lines
  int Sel_Line = 0;
  int SelFlag = 0;
  int moveStep = 10;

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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setUpChart(QWidget* window);
  void fitPanelToGrid();
  void applyXAxis();
  // The value range after the curves changed, as FYFollow says.
  void followCurves();
  // The decimals and units of the left axis, from the shown channels.
  YAxisUnits yUnits() const;
  // y1, y2 from where the horizontal lines are drawn; in horizontal mode
  // the read-out and the grid follow when they changed (or `measure`).
  void readLevels(bool measure);
  // Writes the curve whole: in place when the size is kept.
  void setCurve(int channel, const std::vector<double>& y);
  // Redraws the shown curves from s (moves, and zooms while stopped).
  void rewriteFromS();
  // Time 0 on the bottom axis at the trigger sample, when the ring has one.
  void markTrigger();
  void measureVertical();
  void measureHorizontal();
  void applyMeasure(int channel, const MeasureCells& m);
  void selectionZoom(const QRect& rect, QMouseEvent* event);
  void setColumnWidths(const std::vector<int>& widths);
  SampleRing& view();
  const SampleRing& view() const;
  bool shown(int channel) const;

  ScopeRecorder& FRecorder;
  bool FEnglish;
  Hooks FHooks;
  bool FShownOnce = false;
  bool FApplyingWidths = false;
  std::vector<double> FValues;                 // scratch for the curve values
  YFollow FYFollow = YFollow::Fixed;           // how the left axis follows the curves
  float FLabelInterval = 0;                    // the interval the bottom labels were made with
  QPoint FPressAt;                             // where the chart's button went down
  std::array<QCPItemLine*, 4> FCursorLines{};  // vertical 1, 2; horizontal 1, 2
  QPoint FPanelGrab;                           // the panel's drag: pointer minus panel position
  bool FDraggingPanel = false;
  double FYMin = 0, FYMax = 0;  // the range a rectangle zoom returns to
  QCPItemStraightLine* FTriggerLine = nullptr;
};

}  // namespace kelvara
