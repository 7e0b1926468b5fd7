/*
 * Builds the single parameter editor's window and passes its user actions and link answers to
 * SingleEditor, whose results it copies into the widgets. showFor opens it non-modally and
 * editModal runs it under exec() and hands back the written value; both go through showing, which
 * switches the drive, loads the definitions, looks up the code, takes the receive lease and reads
 * once. Every look-up fills the boxes through showParameter, and Timer1, started by goTo and
 * navigate, repeats ReadTick. FUserEdited, set by typing, stops answers from replacing the value
 * box until the next look-up; done drops the lease and stops the timer.
 */
#include "paramedit/ui/ParameterEditor.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/AppSession.h"
#include "app/DeviceTypes.h"
#include "desktop/ui/DesktopHost.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramedit/KeyboardBrowse.h"

namespace kelvara {

namespace {

// Interval of Timer1 in milliseconds; each timeout runs ReadTick for the code in the box.
constexpr int kReadTickMs = 2000;

// Takes the font by value, so the caller's base font is left as it was.
QFont sized(QFont f, int points, bool bold = false) {
  f.setPointSize(points);
  f.setBold(bold);
  return f;
}

}  // namespace

TUpdateParamF::TUpdateParamF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
  const bool en = host.english();
  QFont base = font();
  // The dialog takes the host window's font family, so its text matches the main window.
  base.setFamily(host.hostWindow()->font().family());
  setFont(base);
  resize(700, 430);

  LabDrive = new QLabel(this);
  LabDrive->setFont(sized(base, 11, true));
  EdCode = new QLineEdit(this);
  EdCode->setFont(sized(base, 16, true));
  EdCode->setMaximumWidth(170);
  EdFind = new QLineEdit(this);
  EdFind->setPlaceholderText(ZhEn(en, "按名称查找", "Find by name"));
  EdFind->setMaximumWidth(150);
  BtnFind = new QPushButton(ZhEn(en, "查找", "Find"), this);
  CBFound = new QComboBox(this);
  CBFound->setMinimumWidth(150);
  CBFound->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  CBFound->hide();
  BtnPrev = new QPushButton(QStringLiteral("<<<"), this);
  BtnNext = new QPushButton(QStringLiteral(">>>"), this);
  EdValue = new QLineEdit(this);
  EdValue->setFont(sized(base, 14));
  EdValue->setMaximumWidth(170);
  EdValue->setReadOnly(true);
  LabMarker = new QLabel(QStringLiteral("★"), this);
  LabMarker->setFont(sized(base, 13, true));
  LabMarker->setMinimumWidth(22);
  LabUnit = new QLabel(this);
  LabUnit->setMinimumWidth(40);
  BtnWrite = new QPushButton(ZhEn(en, "修改参数", "modifiable"), this);
  EdMax = new QLineEdit(this);
  EdMax->setReadOnly(true);
  EdMax->setMaximumWidth(170);
  EdMin = new QLineEdit(this);
  EdMin->setReadOnly(true);
  EdMin->setMaximumWidth(170);
  BtnEditDb = new QPushButton(ZhEn(en, "参数资料编辑", "edit database"), this);
  // Enter in a box belongs to that box, never to a default button.
  for (QPushButton* b : {BtnPrev, BtnNext, BtnWrite, BtnEditDb, BtnFind}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  LabResult = new QLabel(this);
  LabResult->setWordWrap(true);
  LabResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
  MemoDes = new QPlainTextEdit(this);
  MemoDes->setReadOnly(true);
  MemoDes->setFont(sized(base, 11));
  MemoDes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  MemoDes->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  // Three rows of label, box and what belongs to it; the buttons on the right.
  std::vector<QLabel*> captions;
  // Every caption goes into `captions` so that the loops below can give them all the widest one's
  // width, which lines up the boxes of the rows; the "Min" label is not a caption and keeps its
  // own width.
  const auto caption = [this, &captions](const QString& text) {
    captions.push_back(new QLabel(text, this));
    return captions.back();
  };
  auto* codeRow = new QHBoxLayout;
  codeRow->addWidget(caption(ZhEn(en, "功能码:", "F.Code")));
  codeRow->addWidget(EdCode);
  codeRow->addWidget(BtnPrev);
  codeRow->addWidget(BtnNext);
  codeRow->addStretch(1);
  codeRow->addWidget(EdFind);
  codeRow->addWidget(BtnFind);
  codeRow->addWidget(CBFound);
  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(caption(ZhEn(en, "参数值:", "param value")));
  valueRow->addWidget(EdValue);
  valueRow->addWidget(LabMarker);
  valueRow->addWidget(LabUnit);
  valueRow->addStretch(1);
  valueRow->addWidget(BtnWrite);
  auto* limitRow = new QHBoxLayout;
  limitRow->addWidget(caption(ZhEn(en, "最大值:", "Max: ")));
  limitRow->addWidget(EdMax);
  limitRow->addSpacing(16);
  limitRow->addWidget(new QLabel(ZhEn(en, "最小值:", "Min: "), this));
  limitRow->addWidget(EdMin);
  limitRow->addStretch(1);
  limitRow->addWidget(BtnEditDb);
  // The write button is as wide as the definition button, so the right-hand column has one width.
  BtnWrite->setMinimumWidth(BtnEditDb->sizeHint().width());
  int captionWidth = 0;
  for (QLabel* l : captions) captionWidth = std::max(captionWidth, l->sizeHint().width());
  for (QLabel* l : captions) l->setFixedWidth(captionWidth);

  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  // The first two panels are fixed at 260 and 150 pixels; 0 means no fixed width, and that panel
  // gets stretch 1, so it takes the rest of the bar.
  const int widths[3] = {260, 150, 0};
  for (int i = 0; i < 3; ++i) {
    QLabel* panel = new QLabel(status);
    panel->setFont(sized(base, 11));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    if (widths[i]) panel->setFixedWidth(widths[i]);
    // A long frame text must not widen the window.
    panel->setSizePolicy(widths[i] ? QSizePolicy::Fixed : QSizePolicy::Ignored, QSizePolicy::Preferred);
    status->addWidget(panel, i == 2 ? 1 : 0);
    SBar[static_cast<size_t>(i)] = panel;
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 0);
  layout->addWidget(LabDrive);
  layout->addLayout(codeRow);
  layout->addLayout(valueRow);
  layout->addWidget(LabResult);
  layout->addLayout(limitRow);
  layout->addWidget(MemoDes, 1);
  layout->addWidget(status);

  Timer1 = new QTimer(this);
  Timer1->setInterval(kReadTickMs);
  connect(Timer1, &QTimer::timeout, this, [this] { ReadTick(); });
  connect(BtnPrev, &QPushButton::clicked, this, [this] { navigate(true); });
  connect(BtnNext, &QPushButton::clicked, this, [this] { navigate(false); });
  connect(BtnWrite, &QPushButton::clicked, this, [this] { Write(); });
  connect(BtnEditDb, &QPushButton::clicked, this, [this] { EditDatabase(); });
  // Fewer than four characters are ignored, so a half-typed code such as "P0" is never looked up.
  connect(EdCode, &QLineEdit::returnPressed, this, [this] {
    if (EdCode->text().size() < 4) return;
    goTo(EdCode->text());
  });
  connect(BtnFind, &QPushButton::clicked, this, [this] { FindByName(); });
  connect(EdFind, &QLineEdit::returnPressed, this, [this] { FindByName(); });
  // The item data holds only the code; the shown text is code plus name, so the code is taken from
  // the data.
  connect(CBFound, &QComboBox::activated, this, [this](int i) {
    const QString code = CBFound->itemData(i).toString();
    if (!code.isEmpty()) goTo(code);
  });
  // Enter writes only when the shown parameter is writable (box not read-only) and something was
  // typed.
  connect(EdValue, &QLineEdit::returnPressed, this, [this] {
    if (!EdValue->isReadOnly() && !EdValue->text().isEmpty()) Write();
  });
  // Typing stops the refresh, so a value being typed is never overwritten.
  connect(EdValue, &QLineEdit::textEdited, this, [this] {
    Timer1->stop();
    FUserEdited = true;
  });
}

void TUpdateParamF::showFor(TDeviceClass& device) {
  // A write in this mode must not close the window, so a ButReturn left over from a modal run is
  // cleared before showing.
  editor.ButReturn = false;
  show();
  showing(device);
  raise();
  activateWindow();
}

bool TUpdateParamF::editModal(TDeviceClass& device, const QString& code, QString& value) {
  // Open without a window of its own behind: hidden first, so that exec()
  // shows it modal.
  if (isVisible()) hide();
  // The drive is switched before ButReturn is set; showing calls switchDrive again, which keeps
  // ButReturn across its Reset.
  switchDrive(device);
  editor.ButReturn = true;
  // The code goes into the box before showing, so showing looks up this code instead of stepping
  // with ">".
  EdCode->setText(code);
  showing(device);
  // The caller's value is shown only if the look-up landed on that code; an unknown code keeps the
  // last value.
  if (editor.sFun == code) {
    // The browser's value of this row, until the drive answers.
    EdValue->setText(value);
    editor.ShowValue(value);
  }
  // Only an accept, which Write gives after a queued write in this mode, returns true and hands
  // back the box's text.
  if (exec() != QDialog::Accepted) return false;
  value = EdValue->text();
  return true;
}

void TUpdateParamF::switchDrive(TDeviceClass& device) {
  // The same object with a changed station counts as another drive, so everything shown is
  // cleared.
  if (D2 == &device && FStation == device.DevID()) return;
  D2 = &device;
  FStation = device.DevID();
  const bool keepReturn = editor.ButReturn;
  editor.Reset();
  editor.ButReturn = keepReturn;
  Timer1->stop();
  FUserEdited = false;
  for (QLineEdit* e : {EdCode, EdValue, EdMax, EdMin, EdFind}) e->clear();
  for (QLabel* l : {LabUnit, LabResult, SBar[0], SBar[1], SBar[2]}) l->clear();
  SBar[2]->setToolTip(QString());
  MemoDes->clear();
  CBFound->clear();
  CBFound->hide();
}

void TUpdateParamF::showing(TDeviceClass& device) {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  switchDrive(device);
  // A database problem is reported, yet the look-up still runs on whatever definitions the drive
  // has.
  const DefinitionLoad load = LoadDefinitions(s.database, device, en);
  if (!load.problem.isEmpty()) FHost.reportDatabaseProblem(load.problem);
  if (load.loaded) FHost.setStatusText(7, load.status);
  // An empty code box is looked up as ">", the text the >>> button steps with.
  LookUp(EdCode->text().isEmpty() ? QStringLiteral(">") : EdCode->text());
  // The lease is taken before the read, so the answer to that read comes to receive.
  attachEvents();
  ReadTick();
  const QString caption =
      DeviceCaption(device.DevName(), s.types.displayName(device.typeIndex(), device.sType()), device.DevID(), en);
  setWindowTitle(ZhEn(en, "查看修改参数：", "Operation panel ") + caption);
  LabDrive->setText(EditorDriveText(device.DevName(), device.DevID(), en));
  EdValue->setFocus();
}

void TUpdateParamF::attachEvents() {
  // Without a drive the session's device list is used; a null list leaves the lease as it was.
  TDevList* devices = D2 ? &FHost.session().devicesOf(*D2) : FHost.session().devices.get();
  if (!devices) return;
  if (FLease && FLease->linkedTo(*devices)) {
    FLease->renew();
    return;
  }
  // emplace destroys the lease held before, so a lease on another list is released first.
  FLease.emplace(
      *devices, [this](TDeviceClass*, const LinkAnswer& a) { receive(a); },
      [this](const SentRequest& lost) { timedOut(lost); });
}

void TUpdateParamF::LookUp(const QString& text) {
  if (!D2) return;
  showParameter(editor.Lookup(*D2, text, FHost.english()));
}

void TUpdateParamF::showParameter(const ShownParameter& p) {
  EdCode->setText(p.code);
  SBar[0]->setText(p.name);
  SBar[1]->setText(p.defaultText);
  MemoDes->setPlainText(p.description);
  EdMin->setText(p.min);
  EdMax->setText(p.max);
  LabUnit->setText(p.unit);
  LabMarker->setText(p.marker);
  // An unknown code keeps the box as it was.
  if (p.found) EdValue->setReadOnly(!p.writable);
  // The box shows this parameter's last value, never the one shown before,
  // until the drive answers.
  const QString last = p.found ? RegisterValueText(*D2, editor.w_CMDA, editor.iDot) : QString();
  EdValue->setText(last);
  editor.ShowValue(last);
  // A new parameter clears the typing flag, so reads fill the box again.
  FUserEdited = false;
  // What was said about the parameter shown before is not about this one.
  LabResult->clear();
}

void TUpdateParamF::goTo(const QString& code) {
  // Stopping and starting again makes the next tick a full interval after this read.
  Timer1->stop();
  // Looked up first, so the read asks for the new parameter's registers.
  LookUp(code);
  ReadTick();
  Timer1->start();
}

// Zero matches with a non-empty search show a red message and an empty search shows nothing; the
// first match is always looked up at once, and the list appears only for two or more.
void TUpdateParamF::FindByName() {
  if (!D2) return;
  const bool en = FHost.english();
  const std::vector<NamedParameter> found = SingleEditor::FindByName(*D2, EdFind->text());
  CBFound->clear();
  CBFound->setVisible(found.size() > 1);
  if (found.empty()) {
    if (!EdFind->text().trimmed().isEmpty())
      showResult(ZhEn(en, "没有名称含“%1”的参数", "No parameter name holds \"%1\"").arg(EdFind->text().trimmed()),
                 false);
    return;
  }
  for (const NamedParameter& p : found) CBFound->addItem(p.code + QLatin1Char(' ') + p.name, p.code);
  goTo(found.front().code);
  if (found.size() > 1)
    showResult(ZhEn(en, "找到 %1 个参数，可在右侧列表中选择", "%1 parameters found: pick one in the list beside")
                   .arg(found.size()),
               true);
}

void TUpdateParamF::showResult(const QString& text, bool sent) {
  QPalette p = LabResult->palette();
  // Green for a write that was sent, dark red for a refusal.
  p.setColor(QPalette::WindowText, sent ? QColor(0, 110, 0) : QColor(0xB0, 0, 0));
  LabResult->setPalette(p);
  LabResult->setText(text);
}

void TUpdateParamF::ReadTick() {
  if (!D2) return;
  editor.ReadTick(*D2, EdCode->text());
}

// Three cases: a typed code of four or more characters that differs from the shown one is looked
// up as typed; the shown code itself steps with "<" or ">"; a shorter different text is not looked
// up. For example, box "P0.05" equal to sFun and ">>>" clears the box and looks up ">". In every
// case the read is repeated and the timer restarted.
void TUpdateParamF::navigate(bool back) {
  const QString text = EdCode->text();
  if (text != editor.sFun && text.size() >= 4) {
    LookUp(text);
  } else if (text == editor.sFun) {
    EdCode->clear();
    LookUp(back ? QStringLiteral("<") : QStringLiteral(">"));
  }
  Timer1->stop();
  ReadTick();
  Timer1->start();
  // After navigating in a modal run, a later write no longer closes the window.
  editor.ButReturn = false;
}

void TUpdateParamF::Write() {
  if (!D2) return;
  const EditorWrite w = editor.Write(*D2, EdCode->text(), EdValue->text(), FHost.english());
  // In the modal run a queued write closes the dialog, so editModal returns true with the typed
  // value; otherwise the message is shown, green when queued, red when refused.
  if (w.queued && editor.ButReturn) {
    editor.ButReturn = false;
    accept();
    return;
  }
  showResult(w.message, w.queued);
}

void TUpdateParamF::receive(const LinkAnswer& answer) {
  if (!D2) return;
  const EditorAnswer a = editor.Receive(*D2, answer);
  // Value answers are dropped while the user is typing, so the typed text stays.
  if (a.kind == EditorAnswer::Value && !FUserEdited) EdValue->setText(a.text);
  if (a.kind == EditorAnswer::Status) showOutcome(a.text);
}

void TUpdateParamF::showOutcome(const QString& text) {
  SBar[2]->setText(text);
  SBar[2]->setToolTip(text);
}

void TUpdateParamF::timedOut(const SentRequest& lost) {
  // Timeouts are ignored while the window is hidden, even though the lease may still be held.
  if (!D2 || !isVisible()) return;
  const EditorAnswer a = editor.Timeout(*D2, lost);
  if (a.kind == EditorAnswer::Status) showOutcome(a.text);
}

void TUpdateParamF::EditDatabase() {
  if (!D2) return;
  // The definition editor receives the shown register and may hand back another one with its code;
  // an empty code falls back to the code box.
  uint16_t reg = editor.w_CMDA;
  QString code;
  const DefinitionEdit edit = FHost.editDefinition(*D2, reg, &code);
  if (code.isEmpty()) code = EdCode->text();
  switch (edit) {
    case DefinitionEdit::Changed:
      // A change whose register is no longer in the list is neither shown again nor saved.
      if (D2->getAddrInd(reg) == kNotFound) return;
      LookUp(code);
      break;
    case DefinitionEdit::Added: LookUp(code); break;
    case DefinitionEdit::Deleted:
      EdMax->clear();
      EdMin->clear();
      EdCode->clear();
      MemoDes->clear();
      break;
    case DefinitionEdit::None: return;
  }
  QString error;
  // Only a failed save that gave a message is shown to the user.
  if (!SaveDefinitionEdit(edit, FHost.session().database, *D2, reg, &error) && !error.isEmpty())
    FHost.showNotice(error);
}

void TUpdateParamF::done(int r) {
  // Accept and reject both end here: releasing the lease stops answers and timeouts from reaching
  // this window.
  FLease.reset();
  Timer1->stop();
  editor.ButReturn = false;
  QDialog::done(r);
}

void TUpdateParamF::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Back in front after another window borrowed the events: take them again.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && isVisible() && D2) attachEvents();
}

}  // namespace kelvara
