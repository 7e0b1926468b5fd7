// TMainF: the main window — message banner, device tree, desktop with the
// device panels and the serial monitor panel, status bar and menus. It
// builds the running system at start and takes it down at close.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "app/AppSession.h"
#include "app/Attention.h"
#include "desktop/DisplayLogic.h"
#include "desktop/ui/DesktopHost.h"
#include "history/HistoryKeeper.h"
#include "link/PortKeeper.h"
#include "link/TcpPort.h"

class QLabel;
class QMessageBox;
class QSystemTrayIcon;
class QToolButton;
class QSplitter;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvara {

class TAboutF;
class TelemetryService;
class TAnimationImages;
class TDebugDataF;
class TDebugF;
class TDesktopLabels;
class TDevManageF;
class TFactoryResetF;
class TFaultDataF;
class THelpF;
class TKeyboardF;
class TLayoutF;
class ScopeWindowFace;
struct ChartWindows;
class TPanelEx;
class TScanBusF;
class TSelfLearningF;
class TSerialF;
class TSerialMonitorPanel;
class TJournalF;
class TReportF;
class TTabelF;
class TUpdateParamF;
class TfaultF;

class TMainF : public QMainWindow, public DesktopHost {
  Q_OBJECT
 public:
  // `programFolder` holds Lst/ and Data/ (with a trailing "/").
  explicit TMainF(const QString& programFolder, QWidget* parent = nullptr);
  ~TMainF() override;

  // DesktopHost
  AppSession& session() override { return FSession; }
  bool english() const override { return FSession.settings.English; }
  void setStatusText(int panel, const QString& text) override;
  void showNotice(const QString& text) override;
  void reportDatabaseProblem(const QString& text) override;
  void gridWidthsChanged(TDisplayFr* from) override;
  bool pollingPaused() const override;
  bool lineStands(const TDeviceClass& device) const override;
  // The keeper's line in the status bar; true while it is trying.
  bool showKeeper();
  // SIGTERM or SIGINT: the window closes as the menu's Exit closes it, and
  // the program ends. An open dialog is cancelled first and the window
  // closes once the dialog's own loop has returned; what could not be saved
  // goes to standard error, since no one may be there to answer a box.
  void closeOnSignal();
  DefinitionEdit editDefinition(TDeviceClass& device, uint16_t& reg, QString* code = nullptr) override;
  void showParameterList(TDeviceClass& device) override;
  bool editParameterValue(TDeviceClass& device, const QString& code, QString& value) override;
  void setToolWindowOpen(bool open) override { ShowDlg = open; }
  bool editFaultName(const QString& type) override;
  void showFactoryReset(TDeviceClass& device) override;
  void showSelfLearning(TDeviceClass& device) override;
  void showDebugDump(TDeviceClass& device) override;
  bool layoutMode() const override { return UpdateLayout; }
  void setLayoutMode(bool on) override { UpdateLayout = on; }
  bool monitorGridEdit() const override { return MonitorGridEdit; }
  void openDeviceManagement(TDeviceClass& device) override;
  void UpdateAnimation(const TDeviceClass& device) override;
  QWidget* hostWindow() override { return this; }
  GridRowCache& gridRows() override { return FGridRows; }
  // The tool windows, created on first use and kept (for tests and the tree).
  TKeyboardF* keyboardBrowser();
  TUpdateParamF* parameterEditor();
  TSerialF* parameterList();
  TTabelF* definitionEditor();
  TDebugF* batchWindow();
  // The chart windows come from their module: null (and said in a notice)
  // when it cannot be loaded.
  ScopeWindowFace* oscilloscope();
  TfaultF* faultLog();
  TFaultDataF* faultNameEditor();
  TFactoryResetF* factoryReset();
  TSelfLearningF* selfLearning();
  TDebugDataF* debugDump();
  TJournalF* journalWindow();
  TReportF* reportWindow();
  QWidget* trendWindow();
  // "修改记录" / "Change journal", "调试报告" / "Commissioning report" and
  // "历史趋势" / "History trend".
  void showJournal();
  void showReport();
  void showTrend();
  // The chart windows' table; null, said in a notice, when it cannot be had.
  const ChartWindows* chartWindows();
  // The window a write that ends now came from, as the journal names it.
  QString writeOrigin() const;
  // The fault log, modal, for the drive selected in the tree (banner double
  // click, "显示故障信息", the tree's "故障记录").
  void showFaultLog();
  // The notice shown now; empty when none is open.
  QString noticeText() const;
  int noticesShown() const { return FNoticeCount; }

  // Settings → Lines: the lines dialog, and what it decided applied to the
  // running links (a changed line's port opened again). False, said, when
  // the settings file could not be written.
  void showLines();
  // Settings → Device types: imports, exports and removes drive types.
  void showDeviceTypes();
  bool applyLines(const std::vector<LineSettings>& after);
  // Opens line 1's serial port with the current settings (lamp, messages).
  bool ConncetSerial();
  // Opens a line's port with its settings; a further line's problems are
  // named by the line in the banner.
  bool openLine(SessionLine& line);
  // The line the serial monitor shows (line 1 until another is chosen).
  SessionLine* monitorLine() const;
  // The drive of a line and station, or none.
  TDeviceClass* deviceAt(int line, int station) const;
  void BuildDeviceTree();
  // The drive's panel; one still waiting to be built is
  // built now, so that whatever asks acts on the panel itself.
  TPanelEx* FindDevicePanel(const TDeviceClass* device);
  // Shows the device's panel, creating it on first use.
  TPanelEx* ShowDevicePanel(TDeviceClass* device);
  // The tree, and the panels it opens (at start: those open at the last
  // exit), are built after the window's first paint, a few in each turn of the event
  // loop, those on the visible part of the desktop first: the window shows
  // at once and input is never kept waiting. A panel asked for meanwhile
  // is built at once.
  bool panelsPending() const { return FTreeWaiting || !FPending.empty(); }
  bool treePending() const { return FTreeWaiting; }
  // The drives' panels shown again when built, else built in later turns.
  void openPanelsLater(const std::vector<TDeviceClass*>& devices);
  // At most `count` panels a turn (0: as many as fit in kPanelTurnMs).
  void setPanelsPerTurn(int count) { FPanelsPerTurn = count; }
  static constexpr int kPanelTurnMs = 5;
  static constexpr int kSeenPanelsPerTurn = 3;
  // Answers reach the panels' widgets once a frame, not once an answer.
  static constexpr int kFrameMs = 16;

  // The serial monitor panel, made the first time it is wanted (the menu,
  // a port that does not open at start); builtSerialMonitor() is none
  // until then. Lines come to it only while it is shown.
  TSerialMonitorPanel* serialMonitor();
  TSerialMonitorPanel* builtSerialMonitor() const { return FMonitor; }

  // --- device management, layout, help and about (modal, kept once made) ---
  TDevManageF* devManage();
  TScanBusF* scanBus();
  TLayoutF* layoutWindow();
  THelpF* helpWindow();
  TAboutF* aboutBox();
  // The menu's "设备管理", "桌面布局设置", "帮助" and "关于".
  void showDevManage();
  void showScanBus();
  void showLayout();
  void showHelp();
  void showAbout();
  // A window that reads or shows one drive without holding the others off
  // (parameter list browser, single parameter editor, oscilloscope) is open.
  bool toolWindowsOpen() const;
  // Takes the drive's panel off the desktop and frees it, its dragged place
  // kept in the record; true when it was shown.
  bool RemoveDevicePanel(TDeviceClass* device);
  // The drive is about to be deleted: it stops being the current device.
  void forgetDevice(TDeviceClass* device);
  // The tree again after the device list changed; expanded nodes stay so.
  void RebuildDeviceTree();
  // The drive's animation picture on the desktop, none without one; and the
  // picture moved and sized to its record's words.
  std::optional<QRect> animationPlace(const TDeviceClass& device) const;
  void placeAnimation(TDeviceClass& device);
  TDeviceClass* currentDevice() const { return FCurrent; }
  // A drive made anew (moved to another line) stays the current one.
  void setCurrentDevice(TDeviceClass* device) { FCurrent = device; }
  // The one-second timer's work: banner, counters, settings release.
  void Timer1Timer();

  // "全部停止" / "Stop all" (the toolbar's red button, the settings menu,
  // F12 from any window of the program): every listed drive of every line
  // is stopped at once, no question asked (a stop needs none). How many
  // stops were given and how many drives had none to take.
  struct StopAllDone {
    int stopped = 0;
    int notSent = 0;
  };
  StopAllDone stopAll();
  static constexpr int kStopAllKey = Qt::Key_F12;
  QToolButton* StopAllButton = nullptr;
  QAction* ActStopAll = nullptr;

  // A trip, or a line lost, while the window is not in front (minimised,
  // behind others): the taskbar entry asks for attention and, where the
  // desktop has a tray, a notice names the drive, its line and the fault;
  // clicking it brings the window up on the drive's panel.
  void tripped(const TDeviceClass& device);
  void askAttention(const AttentionNotice& notice);
  void bringUp(const AttentionNotice& notice);
  bool inFront() const;
  int alertsRaised() const { return FAlerts; }
  int notificationsShown() const { return FNotifications; }
  const AttentionNotice& lastNotice() const { return FLastNotice; }

  // Parts of the window, named as in the rest of the program.
  QWidget* Pa_bar;
  QWidget* Panel3;
  QLabel* La_Fault;  // the message in words
  QLabel* La_Raw;    // beside it, the frame it is about in hex
  QSplitter* Splitter1;
  QTreeWidget* Tree1;
  QWidget* DetailPan;
  QLabel* Img_BK;
  std::array<QLabel*, 8> SBar1{};
  QTimer* Timer1;
  QAction* ActMonitor;
  QAction* ActTree;
  bool ShowDlg = false;
  bool UpdateLayout = false;
  // The layout window's "Set monitor grid": a double click on a panel's
  // grid row edits it. Off at each start.
  bool MonitorGridEdit = false;
  std::vector<TPanelEx*> panels;
  // The desktop's labels and the drives' animation images.
  TDesktopLabels* Labels = nullptr;
  TAnimationImages* Animations = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createWidgets();
  void createMenus();
  void startUp();
  // The link's events of one line (wireLine installs them on every line).
  void wireLine(SessionLine& line);
  void SendPro(const SessionLine& line);
  void APPRecPro(const SessionLine& line, TDeviceClass* device, uint16_t reg);
  void OutTimePro(const SessionLine& line);
  // Refusals, damaged answers and stray bytes in the serial monitor, with
  // the link's words for them.
  void traceToMonitor(const SessionLine& line, TraceKind kind, const uint8_t* bytes, int count);
  // A frame of the link in hex as it went over the wire (the port's MBAP
  // frame over Modbus TCP): the last written, or the last answer.
  QString onWire(const SessionLine& line, const std::vector<uint8_t>& frame) const;
  // The serial monitor is shown, on this line.
  bool monitorShows(const SessionLine& line) const;
  // The traffic counters in the status bar: with several lines their sums,
  // each line's own in the tooltip.
  void showCounters();
  // The tree's drive nodes (under their lines when there are several).
  std::vector<QTreeWidgetItem*> driveItems() const;
  // The banner's words, as large as they fit the bar (in two lines if need
  // be), and beside them how often it came and the hex.
  void showBanner(const QString& words, const QString& raw, const QString& repeats);
  void treeSelectionChanged();
  void treeDoubleClicked(QTreeWidgetItem* item);
  void toggleTree();
  void toggleMonitor();
  // Panels dragged away from where they were put keep their place in their
  // drive's record.
  void keepPanelPlace(TPanelEx* panel);
  // Where the drive's panel opens: its stored place, else the first free
  // place of the row of panels (the panels built and those still to come).
  QPoint openingPlace(const TDeviceClass* device) const;
  TPanelEx* buildPanel(TDeviceClass* device, QPoint place);
  // One turn's worth of the panels waiting.
  void buildPanelTurn();
  TPanelEx* builtPanel(const TDeviceClass* device) const;
  // The serial monitor is shown and wants the lines of `what`.
  bool monitorShown() const;
  // The answers noted since the last frame, into the panels that can be seen.
  void showAnswers();

  AppSession FSession;
  // Publishing to an MQTT broker ([Telemetry] Enabled=1), started after
  // the first paint; its state in the status bar.
  void startTelemetry();
  std::unique_ptr<TelemetryService> FTelemetry;
  QLabel* FTelemetryLabel = nullptr;
  QMessageBox* FNotice = nullptr;
  TKeyboardF* FKeyboard = nullptr;
  TUpdateParamF* FUpdateParam = nullptr;
  TSerialF* FParamList = nullptr;
  TTabelF* FDefinitionEditor = nullptr;
  TDebugF* FBatch = nullptr;
  ScopeWindowFace* FOscill = nullptr;
  TDevManageF* FDevManage = nullptr;
  TScanBusF* FScanBus = nullptr;
  TLayoutF* FLayout = nullptr;
  THelpF* FHelp = nullptr;
  TAboutF* FAbout = nullptr;
  TfaultF* FFaultLog = nullptr;
  TFaultDataF* FFaultData = nullptr;
  TFactoryResetF* FFactoryReset = nullptr;
  TSelfLearningF* FSelfLearning = nullptr;
  TDebugDataF* FDebugData = nullptr;
  TJournalF* FJournal = nullptr;
  // The window the user last worked in; notices that pop up after an
  // action do not count.
  QPointer<QWidget> FWorkWindow;
  TReportF* FReport = nullptr;
  // The history of every line's values, started after the first paint.
  std::unique_ptr<HistoryKeeper> FHistory;
  QWidget* FTrend = nullptr;
  int FNoticeCount = 0;
  bool FDatabaseReported = false;
  bool FPauseShown = false;
  // Each line's keeper opens its failed port again every second (status
  // bar panel 6 says so).
  bool FKeeperShown = false;
  // The desktop colour the start chose and the settings' colour then: a
  // colour chosen since in the layout window is applied at the next showing.
  int FStartColour = 0;
  int FColorBGAtStart = 0;
  TDeviceClass* FCurrent = nullptr;
  TSerialMonitorPanel* FMonitor = nullptr;
  struct PendingPanel {
    TDeviceClass* device;
    QPoint place;
  };
  std::vector<PendingPanel> FPending;  // in device-list order
  QTimer* FPanelBuilder = nullptr;
  int FPanelsPerTurn = 0;
  bool FPainted = false;
  QTimer* FFrame = nullptr;
  GridRowCache FGridRows;
  bool FShownOnce = false;
  bool FTreeWaiting = false;  // the tree is built at the first paint
  // Before the first paint the tree and the panels wait for it, but not for
  // ever: a window that is never painted (minimised at start) gets them too.
  static constexpr int kFirstPaintWaitMs = 100;
  bool FClosed = false;
  bool FClosingOnSignal = false;
  // How soon a close on a signal looks again for the dialogs it cancelled
  // to have returned.
  static constexpr int kSignalCloseRetryMs = 10;
  QSystemTrayIcon* FTray = nullptr;
  int FAlerts = 0;
  int FNotifications = 0;
  AttentionNotice FLastNotice;
};

}  // namespace kelvara
