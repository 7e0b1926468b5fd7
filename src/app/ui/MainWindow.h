// TMainF: the main window — message banner, device tree, desktop with the
// device panels and the serial monitor panel, status bar and menus. It
// builds the running system at start and takes it down at close.
#pragma once

#include <QMainWindow>
#include <array>
#include <vector>

#include "app/AppSession.h"
#include "desktop/ui/DesktopHost.h"

class QLabel;
class QMessageBox;
class QSplitter;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvara {

class TDebugF;
class TKeyboardF;
class TOscillF;
class TPanelEx;
class TSerialF;
class TSerialMonitorPanel;
class TTabelF;
class TUpdateParamF;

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
  DefinitionEdit editDefinition(TDeviceClass& device, uint16_t& reg, QString* code = nullptr) override;
  void showParameterList(TDeviceClass& device) override;
  bool editParameterValue(TDeviceClass& device, const QString& code, QString& value) override;
  void giveBackReceiveEvent() override;
  void setToolWindowOpen(bool open) override { ShowDlg = open; }
  QWidget* hostWindow() override { return this; }
  // The tool windows, created on first use and kept (for tests and the tree).
  TKeyboardF* keyboardBrowser();
  TUpdateParamF* parameterEditor();
  TSerialF* parameterList();
  TTabelF* definitionEditor();
  TDebugF* batchWindow();
  TOscillF* oscilloscope();
  // The notice shown now; empty when none is open.
  QString noticeText() const;
  int noticesShown() const { return FNoticeCount; }

  // Opens the serial port with the current settings (lamp, messages).
  bool ConncetSerial();
  void BuildDeviceTree();
  TPanelEx* FindDevicePanel(const QString& station) const;
  // Shows the device's panel, creating it on first use.
  TPanelEx* ShowDevicePanel(TDeviceClass* device);
  TDeviceClass* currentDevice() const { return FCurrent; }
  // The one-second timer's work: banner, counters, settings release.
  void Timer1Timer();

  // Parts of the window, named as in the rest of the program.
  QWidget* Pa_bar;
  QWidget* Panel3;
  QLabel* La_Fault;
  QSplitter* Splitter1;
  QTreeWidget* Tree1;
  QWidget* DetailPan;
  QLabel* Img_BK;
  TSerialMonitorPanel* Pa_Debug;
  std::array<QLabel*, 8> SBar1{};
  QTimer* Timer1;
  QAction* ActMonitor;
  QAction* ActTree;
  bool ShowDlg = false;
  bool UpdateLayout = false;
  std::vector<TPanelEx*> panels;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createWidgets();
  void createMenus();
  void startUp();
  void SendPro(const std::array<uint8_t, 256>& buf);
  void APPRecPro(TDeviceClass* device, uint16_t reg);
  void OutTimePro();
  void treeSelectionChanged();
  void treeDoubleClicked(QTreeWidgetItem* item);
  void toggleTree();
  void toggleMonitor();

  AppSession FSession;
  QMessageBox* FNotice = nullptr;
  TKeyboardF* FKeyboard = nullptr;
  TUpdateParamF* FUpdateParam = nullptr;
  TSerialF* FParamList = nullptr;
  TTabelF* FDefinitionEditor = nullptr;
  TDebugF* FBatch = nullptr;
  TOscillF* FOscill = nullptr;
  int FNoticeCount = 0;
  bool FDatabaseReported = false;
  bool FPauseShown = false;
  TDeviceClass* FCurrent = nullptr;
  bool FShownOnce = false;
  bool FClosed = false;
};

}  // namespace kelvara
