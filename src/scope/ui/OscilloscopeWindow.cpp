/*
 * Runs the oscilloscope window: it lays out the chart, trigger row and file buttons from their
 * parts, then links the recorder to the lines whose answers it needs. On the first showing it
 * reads the channel definitions and the saved settings. After that, each showing resets the
 * recorder to stopped and takes receive leases on the recorded lines. Answers reach the recorder
 * through RecPro; captures it makes in the intake are queued in FPending, and the refresh tick
 * drains them, saves them when asked and draws them. Closing can ask first, then stops recording,
 * restores polling, drops the leases and stores the settings.
 */
#include "scope/ui/OscilloscopeWindow.h"

#include <qcustomplot.h>

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppSession.h"
#include "app/DeviceManagement.h"
#include "app/DeviceTypes.h"
#include "desktop/ui/DesktopHost.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"
#include "scope/ChannelChoice.h"
#include "scope/TriggerFile.h"
#include "scope/ui/ChannelDialog.h"

namespace kelvara {

namespace {

// This applies until firstShowing replaces it with the saved interval, clamped to 50..60000 ms.
constexpr int kDefaultRefreshMs = 500;

}  // namespace

// FChart is built before the reference members bind to its fields, so writing SelFlag here writes
// the chart's own field. The recorder's clock is the link's milliseconds times 1000: 1234 ms gives
// 1234000 µs, and it gives 0 when there is no link.
TOscillF::TOscillF(DesktopHost& host, QWidget* parent)
    : QDialog(parent),
      FHost(host),
      FRecorder([this] { return nowMs() * 1000; }),
      FChart(new ScopeChart(this, FRecorder, host.english(),
                            {[this](const QString& text) { setStatus(text); }, [this] { markLayoutChanged(); },
                             [this](int row, int column) { cellDoubleClicked(row, column); }})),
      FTrigger(nullptr),
      FExport(nullptr),
      b_cursor(FChart->b_cursor),
      X1(FChart->X1),
      X2(FChart->X2),
      Y1(FChart->Y1),
      Y2(FChart->Y2),
      idx1(FChart->idx1),
      idx2(FChart->idx2),
      y1(FChart->y1),
      y2(FChart->y2),
      Sel_Line(FChart->Sel_Line),
      SelFlag(FChart->SelFlag),
      moveStep(FChart->moveStep),
      Curves(FChart->Curves) {
  const bool en = host.english();
  setModal(false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);

  BtnStart = new QPushButton(ZhEn(en, "开始", "Start"), this);
  BtnStart->setToolTip(ZhEn(en, "开始录波", "Start/stopping wave recording"));
  BtnStart->setAutoDefault(false);
  // The export part is handed the recorder, the chart, the shown-wave state and the trigger times
  // it saves from.
  FExport = new ScopeExport(this, host, {FRecorder, *FChart, FShown, FShownTimesUs});
  BtnSaveWave = FExport->BtnSaveWave;
  BtnOpenWave = FExport->BtnOpenWave;
  BtnCsv = FExport->BtnCsv;
  BtnPicture = FExport->BtnPicture;
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  top->addWidget(BtnStart);
  top->addSpacing(16);
  for (QPushButton* b : {BtnSaveWave, BtnOpenWave, BtnCsv, BtnPicture}) top->addWidget(b);
  top->addStretch(1);

  Chart = FChart->Chart;
  BtnUp = FChart->BtnUp;
  BtnDown = FChart->BtnDown;
  BtnAuto = FChart->BtnAuto;
  BtnZoomIn = FChart->BtnZoomIn;
  BtnZoomOut = FChart->BtnZoomOut;
  BtnLeft = FChart->BtnLeft;
  BtnRight = FChart->BtnRight;
  BtnPanel = FChart->BtnPanel;
  top->addWidget(BtnPanel);
  FTrigger = new TriggerRow(this, en);
  CBTrigMode = FTrigger->CBTrigMode;
  CBTrigSource = FTrigger->CBTrigSource;
  CBTrigEdge = FTrigger->CBTrigEdge;
  EdTrigLevel = FTrigger->EdTrigLevel;
  EdTrigHyst = FTrigger->EdTrigHyst;
  EdTrigFault = FTrigger->EdTrigFault;
  EdTrigPre = FTrigger->EdTrigPre;
  CKTrigSave = FTrigger->CKTrigSave;
  LabTrigState = FTrigger->LabTrigState;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addLayout(top);
  layout->addLayout(FTrigger->layout());
  // The trigger's state where the button row has room.
  top->insertSpacing(top->count() - 2, 12);
  // Counting gives the position: BtnStart, a spacing, four file buttons, the stretch and BtnPanel
  // make 8 items. The spacing goes in at index 6 and the label at index 7, so both land before the
  // stretch and BtnPanel stays at the right.
  top->insertWidget(top->count() - 2, LabTrigState, 4);
  layout->addWidget(Chart, 1);

  OsciTimer = new QTimer(this);
  OsciTimer->setInterval(kDefaultRefreshMs);
  // The timer is only started in showFor and stopped in done and programClosing.
  connect(OsciTimer, &QTimer::timeout, this, [this] { RefreshTick(); });

  FChart->makePanel(this);
  Panel = FChart->Panel;
  BtnHide = FChart->BtnHide;
  LabTime = FChart->LabTime;
  LabCursor = FChart->LabCursor;
  RBVertical = FChart->RBVertical;
  RBLevel = FChart->RBLevel;
  Grid = FChart->Grid;

  connect(BtnStart, &QPushButton::clicked, this, [this] { BtnStartClick(); });
  connect(BtnOpenWave, &QPushButton::clicked, this, [this] { BtnOpenWaveClick(); });
  // Made in the intake (the link's receive event): only noted there, looked
  // at by the refresh tick.
  FRecorder.onCapture = [this](const ScopeCapture& c) { FPending.push_back(c); };
  // This size holds until firstShowing applies the saved one.
  resize(950, 450);
}

TOscillF::~TOscillF() = default;

// ------------------------------------------------------------ showing

void TOscillF::readDefinitions() {
  AppSession& s = FHost.session();
  // The list is emptied first so a reload never appends to earlier definitions; a failed load is
  // reported as a permanent message and the window still opens.
  FRecorder.definitions().clear();
  // A fresh file object is made so it reflects this read when saveDefinitions runs at exit.
  FDefsFile = ChannelDefsFile(s.lstPath(QStringLiteral("OscillRec.dll")), FHost.english());
  QString error;
  if (!FDefsFile.load(FRecorder.definitions(), &error))
    s.comm.messages.AddMessage(error, MessageSource::DeviceListRead, 0, kShowPermanent);
}

void TOscillF::firstShowing() {
  readDefinitions();
  AppSession& s = FHost.session();
  RestoreWindowSettings(s.settingsFile(), QStringLiteral("Osci"), s.settings);
  const SysSettings saved = s.settings;
  QFont f = font();
  f.setFamily(FHost.hostWindow()->font().family());
  setFont(f);
  resize(saved.OsciWidth, saved.OsciHeight);
  ScopeChannels channels;
  channels.defIndex = {saved.Osci_Val1, saved.Osci_Val2, saved.Osci_Val3, saved.Osci_Val4};
  // A saved index outside the range is pulled in, so -3 becomes 0 and 300 becomes 255.
  for (int& i : channels.defIndex) i = std::clamp(i, 0, 255);
  channels.shown = {saved.OsciCB_CH1, saved.OsciCB_CH2, saved.OsciCB_CH3, saved.OsciCB_CH4};
  FRecorder.setChannels(channels);
  // The saved indices decide whether the channels count as chosen; when they do not, showFor
  // replaces them with the drive's defaults.
  FChannelsChosen = ChannelsChosen(channels.defIndex);
  OsciTimer->setInterval(std::clamp(saved.OsciTimer, TOscillSetF::kShortestRefreshMs, TOscillSetF::kLongestRefreshMs));
  FChart->restore(saved, size());
  view().w = 0;
  view().s = 0;
  FChart->fillChannelColumns();
}

void TOscillF::showFor(TDeviceClass& device) {
  const bool en = FHost.english();
  // firstShowing runs only until the chart has been shown once, so the definitions and settings
  // are read once per run.
  if (!FChart->shownOnce()) firstShowing();
  FRecorder.setDevice(&device);
  // A recording on the chart keeps the channels it was made with.
  if (!FChannelsChosen && !FChart->hasWave()) applyDefaultChannels(device);
  showTitle();
  FRecorder.stop();
  BtnStart->setText(ZhEn(en, "开始", "Start"));
  show();
  // This comes after show() because takeReceiveEvent does nothing while the window is hidden.
  takeReceiveEvent();
  OsciTimer->start();
  FChart->placeChartButtons();
  FChart->keepPanelInside();
  FChart->drawCursors();
  raise();
  activateWindow();
}

void TOscillF::showTitle() {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  const TDeviceClass* recorded = device();
  // Without a recorded drive the title is left as it was.
  if (!recorded) return;
  QString title = ZhEn(en, "示波器", "oscilloscope") + QStringLiteral("  ") + LineLead(recorded->line(), en) +
                  DeviceCaption(recorded->DevName(), s.types.displayName(recorded->typeIndex(), recorded->sType()),
                                recorded->DevID(), en);
  for (int c = 0; c < kScopeChannels; ++c)
    if (const TDeviceClass* d = FRecorder.ownChannelDevice(c))
      title += QStringLiteral("  ·  CH%1: ").arg(c + 1) + ChannelDriveText(*d, en);
  setWindowTitle(title);
}

std::vector<std::pair<QString, TDeviceClass*>> TOscillF::driveChoices() const {
  std::vector<std::pair<QString, TDeviceClass*>> out;
  for (TDeviceClass* d : FHost.session().allDevices()) out.emplace_back(ChannelDriveText(*d, FHost.english()), d);
  return out;
}

std::vector<TDevList*> TOscillF::recordedLines() const {
  AppSession& s = FHost.session();
  std::vector<TDevList*> out;
  if (TDevList* own = link()) out.push_back(own);
  // link() is null when there is no device list, so in that case the result is empty.
  if (!s.devices) return out;
  for (int c = 0; c < kScopeChannels; ++c) {
    const TDeviceClass* d = FRecorder.ownChannelDevice(c);
    if (!d || !FRecorder.shown(c)) continue;
    TDevList* l = &s.devicesOf(*d);
    // Several channels on the same line give that line only once, after the recorded drive's own
    // line, which comes first.
    if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
  }
  return out;
}

void TOscillF::forgetDevice(const TDeviceClass* device) {
  FRecorder.forgetDevice(device);
  showTitle();
}

void TOscillF::applyDefaultChannels(const TDeviceClass& device) {
  AppSession& s = FHost.session();
  ScopeChannels channels = FRecorder.channels();
  channels.defIndex =
      DefaultChannels(FRecorder.definitions(), s.database.GridRows(device.sType()),
                      ScopeMainBlock(TypeCommandList(s.settingsFile(), device.sType()), device.traits()));
  // When the defaults equal the current indices, nothing is set and the chart is not redrawn.
  if (channels.defIndex == FRecorder.channels().defIndex) return;
  FRecorder.setChannels(channels);
  FChart->fillChannelColumns();
  FChart->applyYLabels();
}

void TOscillF::takeReceiveEvent() {
  if (!isVisible()) return;
  const std::vector<TDevList*> lines = recordedLines();
  // Leases of lines no channel samples any more go.
  std::erase_if(FLeases, [&](const std::unique_ptr<ReceiveLease>& lease) {
    // Leases are matched to lines by linkedTo. Stale ones are erased first, then each remaining
    // line either renews its lease or gets a new one that routes answers to RecPro.
    return std::none_of(lines.begin(), lines.end(), [&](TDevList* l) { return lease->linkedTo(*l); });
  });
  for (TDevList* l : lines) {
    const auto held = std::find_if(FLeases.begin(), FLeases.end(),
                                   [l](const std::unique_ptr<ReceiveLease>& lease) { return lease->linkedTo(*l); });
    if (held != FLeases.end())
      (*held)->renew();
    else
      FLeases.push_back(
          std::make_unique<ReceiveLease>(*l, [this](TDeviceClass* d, const LinkAnswer& a) { RecPro(d, a); }));
  }
}

void TOscillF::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // A window that borrowed the receive event meanwhile may not have given
  // it back; recording needs every answer.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) takeReceiveEvent();
}

void TOscillF::done(int r) {
  // Escape and the window's close come here too: a recording, or one no
  // file holds, is not given up without a question.
  const CloseQuestion question = QuestionOnClose(FRecorder.recording(), FShown);
  if (question != CloseQuestion::None &&
      QMessageBox::question(this, windowTitle(), CloseQuestionText(question, FHost.english()),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  // Stopped as by its button: a capture under way is kept and shown.
  if (FRecorder.recording()) BtnStartClick();
  restorePolling();
  if (TDevList* devices = link()) devices->setTimeEnable(true);
  FLeases.clear();
  OsciTimer->stop();
  SelFlag = 0;
  storeSettings();
  FHost.setToolWindowOpen(false);
  QDialog::done(r);
}

void TOscillF::restorePolling() {
  AppSession& s = FHost.session();
  FRecorder.restorePolling(
      [&s](const CommLayer& comm) -> TDevList* {
        // Each comm layer is mapped back to the device list of the session line that owns it; a
        // layer that no line owns maps to null.
        for (const std::unique_ptr<SessionLine>& l : s.lines)
          if (&l->comm == &comm) return l->devices.get();
        return nullptr;
      },
      s.settingsFile());
}

void TOscillF::programClosing() {
  // Unlike done, nothing is asked here and no settings are stored.
  FExport->stop();
  OsciTimer->stop();
  FRecorder.stop();
  FRecorder.setDevice(nullptr);
}

void TOscillF::storeSettings() {
  // Before the first showing nothing is written, so the saved values are not overwritten by the
  // constructor's defaults.
  if (!FChart->shownOnce()) return;
  SysSettings& s = FHost.session().settings;
  // A size the user gave the window is kept for the next run.
  if (width() != s.OsciWidth || height() != s.OsciHeight) markLayoutChanged();
  s.Osci_Val1 = FRecorder.definitionIndex(0);
  s.Osci_Val2 = FRecorder.definitionIndex(1);
  s.Osci_Val3 = FRecorder.definitionIndex(2);
  s.Osci_Val4 = FRecorder.definitionIndex(3);
  s.OsciHeight = height();
  s.OsciWidth = width();
  s.OsciCB_CH1 = FRecorder.shown(0);
  s.OsciCB_CH2 = FRecorder.shown(1);
  s.OsciCB_CH3 = FRecorder.shown(2);
  s.OsciCB_CH4 = FRecorder.shown(3);
  s.OsciTimer = OsciTimer->interval();
  FChart->store(s);
}

bool TOscillF::saveDefinitions(QString* error) {
  // A file not read whole at the first showing is kept as it is.
  return FDefsFile.save(FRecorder.definitions(), error);
}

// ------------------------------------------------------------ recording

void TOscillF::BtnStartClick() {
  const bool en = FHost.english();
  if (FRecorder.recording()) {
    // The narrowed polling stays until the window closes.
    FRecorder.stop();
    // A capture under way is kept as far as it got.
    // (One stopped before any sample from its trigger on shows nothing of it.)
    if (std::optional<ScopeCapture> rest = FRecorder.cutShort(); rest && rest->size() > rest->triggerIndex)
      FPending.push_back(std::move(*rest));
    // The cut-short capture is pushed before takeCaptures, so it is saved and remembered like any
    // capture from the intake.
    takeCaptures();
    BtnStart->setText(ZhEn(en, "开始", "Start"));
    FTrigger->enable(true);
    FShown.recorded(FRecorder.taken());
    // A triggered recording leaves its last capture on the chart.
    if (FRecorder.trigger().mode != TriggerMode::Auto && FLastCapture) showCapture(*FLastCapture);
    showTriggerState();
    return;
  }
  // Starting clears the pending and last captures, so nothing from an earlier run is shown or
  // saved under this one.
  BtnStart->setText(ZhEn(en, "停止", "Stop"));
  FChart->startRecording();
  FPending.clear();
  FLastCapture.reset();
  FLastCaptureSaved = false;
  FShown.recorded(0);
  FShownTimesUs.clear();
  FRecorder.setTrigger(triggerSettings());
  // A capture is what the chart shows at once.
  FRecorder.setCaptureLength(view().N);
  // The lines of drives chosen since the window was shown are heard too.
  takeReceiveEvent();
  // Without a device line, the recorder runs on the session's own comm layer.
  FRecorder.start(link() ? &link()->comm() : &FHost.session().comm);
  FTrigger->enable(false);
  FChart->rebuildXLabels();  // no trigger mark until a capture is shown
  showTriggerState();
  FChart->replot();
}

void TOscillF::takeCaptures() {
  if (FPending.empty()) return;
  std::vector<ScopeCapture> pending;
  // The queue is swapped out before the loop, so FPending is empty again for the intake. Captures
  // queued meanwhile wait for the next tick.
  pending.swap(FPending);
  for (ScopeCapture& c : pending) {
    // Each capture is saved only when the trigger row asks for it. The flag ends up describing the
    // last capture, the one kept in FLastCapture.
    FLastCaptureSaved = FTrigger->saveCaptures() && FExport->saveCapture(c);
    FLastCapture = std::move(c);
  }
  // A single capture ended the recording in the intake.
  if (!FRecorder.recording() && BtnStart->text() != ZhEn(FHost.english(), "开始", "Start")) {
    BtnStart->setText(ZhEn(FHost.english(), "开始", "Start"));
    FTrigger->enable(true);
    showCapture(*FLastCapture);
  }
}

void TOscillF::showCapture(const ScopeCapture& capture) {
  LoadCapture(view(), capture);
  // Only the last capture is ever shown.
  FShown.recorded(capture.size());
  // When the capture went into its own file, the shown wave counts as saved, so closing does not
  // ask about it.
  if (FLastCaptureSaved) FShown.saved(FShown.generation());
  FShownTimesUs = capture.timesUs;
  FRecorder.setChannels(capture.channels);
  FChart->fillChannelColumns();
  FChart->drawLoaded();
}

void TOscillF::showTriggerState() {
  // The resolution of the trigger instant: the capture's own interval, or
  // while waiting the one measured so far (once there are samples enough).
  double interval = FLastCapture ? FLastCapture->intervalMs() : 0;
  // While recording, the interval is given only once more than 100 samples exist; with 80 taken it
  // is 0.
  if (FRecorder.recording()) interval = FRecorder.taken() > 100 ? view().interval : 0;
  FTrigger->showState(FRecorder.triggerState(), FRecorder.captures(), interval);
}

void TOscillF::RecPro(TDeviceClass* device, const LinkAnswer& answer) {
  FRecorder.takeAnswer(device, answer);
}

void TOscillF::RefreshTick() {
  takeCaptures();
  showTriggerState();
  // Nothing is drawn until the ring holds a sample.
  if (FRecorder.recording() && view().counter > 0) FChart->drawRecording();
}

// ------------------------------------------------------------ channels and files

void TOscillF::cellDoubleClicked(int row, int column) {
  // Only the channel rows 1..kScopeChannels react; the channel column toggles a curve, the name
  // column edits it, and row 1's max column looks up a sample.
  if (row < 1 || row > kScopeChannels) return;
  if (column == ColCh) {
    FChart->toggleChannel(row);
  } else if (column == ColName) {
    editChannel(row);
  } else if (row == 1 && column == ColMax) {
    FChart->lookUpSample();
  }
}

TOscillSetF* TOscillF::setDialog() {
  // The dialog is made once and reused. It edits the recorder's definitions and the refresh timer
  // in place.
  if (!FSetDialog) FSetDialog = new TOscillSetF(FHost, FRecorder.definitions(), *OsciTimer, this);
  return FSetDialog;
}

void TOscillF::editChannel(int row) {
  TOscillSetF* d = setDialog();
  // Grid rows count from 1, so row 2 is channel 1.
  const int channel = row - 1;
  d->setParameterType(device() ? device()->sType() : QString());
  d->setDrives(driveChoices(), FRecorder.channelDevice(channel), FRecorder.recording());
  d->prepare(cell(row, ColName));
  if (d->exec() != QDialog::Accepted) return;
  const int index = d->remembered();
  const std::vector<TOsc_Rec>& defs = FRecorder.definitions();
  // An index outside the list leaves the channel unchanged even after OK.
  if (index < 0 || index >= static_cast<int>(defs.size())) return;
  // While recording, the channel's drive is never changed, even if another was picked.
  if (!FRecorder.recording() && d->chosenDrive() && d->chosenDrive() != FRecorder.channelDevice(channel)) {
    FRecorder.setChannelDevice(channel, d->chosenDrive());
    showTitle();
    FChart->setChannelDrive(channel, FRecorder.ownChannelDevice(channel)
                                         ? ChannelDriveText(*FRecorder.ownChannelDevice(channel), FHost.english())
                                         : QString());
  }
  // The channel samples the definition just saved, so that its name and
  // unit are those of what it records.
  FRecorder.setDefinitionIndex(row - 1, index);
  FChannelsChosen = true;
  // Every channel on that definition shows its new name and unit.
  for (int c = 0; c < kScopeChannels; ++c) {
    if (FRecorder.definitionIndex(c) == index) FChart->setChannelTexts(c, defs[static_cast<size_t>(index)]);
  }
  // The dialog's name list is refilled, since saving may have added a definition.
  d->fillNames();
  markLayoutChanged();
  FChart->applyYLabels();
  FChart->replot();
}

void TOscillF::BtnOpenWaveClick() {
  const bool en = FHost.english();
  if (FRecorder.recording()) {
    tell(ZhEn(en, "停止当前录波，才可以打开波形文件！", "frist stop the recording wave!"));
    return;
  }
  // The open dialog starts in the program folder's Data directory.
  const QString path =
      QFileDialog::getOpenFileName(this, BtnOpenWave->text(), FHost.session().programFolder() + QStringLiteral("Data/"),
                                   ZhEn(en, "波形文件 (*.dll);;所有文件 (*)", "Wave files (*.dll);;All files (*)"));
  if (!path.isEmpty()) openWave(path);
}

bool TOscillF::openWave(const QString& path) {
  const bool en = FHost.english();
  // This is checked again here because openWave can also be called without the button.
  if (FRecorder.recording()) {
    tell(ZhEn(en, "停止当前录波，才可以打开波形文件！", "frist stop the recording wave!"));
    return false;
  }
  ScopeChannels read;
  WaveFileInfo info;
  QString error;
  if (!ReadWaveFile(path, static_cast<int>(FRecorder.definitions().size()), view(), read, info, &error, en)) {
    tell(ZhEn(en, "波形文件无法打开：%1", "The wave file cannot be opened: %1").arg(error));
    return false;
  }
  setStatus(WaveSizeText(info));
  // A capture's trigger is in the small file beside its wave; a wave
  // without one is a plain recording, and one that cannot be read is said.
  WaveTrigger trigger;
  FShownTimesUs.clear();
  // When no trigger file is read and no error is given, the wave is a plain recording with no
  // trigger times.
  if (ReadTriggerFile(path, info.samples, trigger, &error, en)) {
    view().trigger = trigger.index;
    FShownTimesUs = std::move(trigger.timesUs);
  } else if (!error.isEmpty())
    setStatus(WaveSizeText(info) + QStringLiteral("  ") + error);
  FRecorder.setChannels(read);
  // A wave file names the channels' definitions, not their drives.
  for (int c = 0; c < kScopeChannels; ++c) {
    FRecorder.setChannelDevice(c, nullptr);
    FChart->setChannelDrive(c, QString());
  }
  showTitle();
  FChannelsChosen = true;
  FShown.opened();
  FChart->fillChannelColumns();
  FChart->drawLoaded();
  return true;
}

void TOscillF::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // The change is marked only after the first showing and only when the size differs from the
  // stored one.
  if (FChart->shownOnce() && isVisible() &&
      (width() != FHost.session().settings.OsciWidth || height() != FHost.session().settings.OsciHeight))
    markLayoutChanged();
}

void TOscillF::markLayoutChanged() {
  FHost.session().SettingsChanged |= SettingsGroup::Scope;
}

int64_t TOscillF::nowMs() const {
  const TDevList* devices = link();
  // There is no clock without a line, so 0 is returned.
  return devices ? devices->nowMs() : 0;
}

TDevList* TOscillF::link() const {
  AppSession& s = FHost.session();
  if (!s.devices) return nullptr;
  // The recorded drive's line: its polling is narrowed and restored, its
  // answers recorded, on its own clock.
  return device() ? &s.devicesOf(*device()) : s.devices.get();
}

void TOscillF::setStatus(const QString& text) {
  // Status text goes to field 6 of the host's status bar.
  FHost.setStatusText(6, text);
}

void TOscillF::tell(const QString& text) {
  QMessageBox::information(this, windowTitle(), text);
}

}  // namespace kelvara
