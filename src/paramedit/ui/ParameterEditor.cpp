#include "paramedit/ui/ParameterEditor.h"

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

constexpr int kReadTickMs = 2000;

QFont sized(QFont f, int points, bool bold = false) {
  f.setPointSize(points);
  f.setBold(bold);
  return f;
}

}  // namespace

TUpdateParamF::TUpdateParamF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
  const bool en = host.english();
  QFont base = font();
  base.setFamily(host.hostWindow()->font().family());
  setFont(base);
  resize(700, 430);

  EdCode = new QLineEdit(this);
  EdCode->setFont(sized(base, 16, true));
  EdCode->setMaximumWidth(170);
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
  for (QPushButton* b : {BtnPrev, BtnNext, BtnWrite, BtnEditDb}) b->setAutoDefault(false);
  MemoDes = new QPlainTextEdit(this);
  MemoDes->setReadOnly(true);
  MemoDes->setFont(sized(base, 11));
  MemoDes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  MemoDes->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  // Three rows of label, box and what belongs to it; the buttons on the right.
  std::vector<QLabel*> captions;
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
  BtnWrite->setMinimumWidth(BtnEditDb->sizeHint().width());
  int captionWidth = 0;
  for (QLabel* l : captions) captionWidth = std::max(captionWidth, l->sizeHint().width());
  for (QLabel* l : captions) l->setFixedWidth(captionWidth);

  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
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
  layout->addLayout(codeRow);
  layout->addLayout(valueRow);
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
  connect(EdCode, &QLineEdit::returnPressed, this, [this] {
    if (EdCode->text().size() < 4) return;
    Timer1->stop();
    // Looked up first, so the read asks for the new parameter's registers.
    LookUp(EdCode->text());
    ReadTick();
    Timer1->start();
  });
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
  editor.ButReturn = true;
  EdCode->setText(code);
  showing(device);
  if (editor.sFun == code) {
    // The browser's value of this row, until the drive answers.
    EdValue->setText(value);
    editor.sVal = value;
  }
  if (exec() != QDialog::Accepted) return false;
  value = EdValue->text();
  return true;
}

void TUpdateParamF::showing(TDeviceClass& device) {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  D2 = &device;
  const DefinitionLoad load = LoadDefinitions(s.database, device, en);
  if (!load.problem.isEmpty()) FHost.reportDatabaseProblem(load.problem);
  if (load.loaded) FHost.setStatusText(7, load.status);
  LookUp(EdCode->text().isEmpty() ? QStringLiteral(">") : EdCode->text());
  attachEvents();
  ReadTick();
  const QString caption =
      DeviceCaption(device.DevName(), s.types.displayName(device.typeIndex(), device.sType()), device.DevID(), en);
  setWindowTitle(ZhEn(en, "查看修改参数：", "Operation panel ") + caption);
  EdValue->setFocus();
}

void TUpdateParamF::attachEvents() {
  TDevList* devices = FHost.session().devices.get();
  if (!devices) return;
  if (FLease && FLease->linked()) {
    FLease->renew();
    return;
  }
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
  editor.sVal = last;
  FUserEdited = false;
}

void TUpdateParamF::ReadTick() {
  if (!D2) return;
  editor.ReadTick(*D2, FHost.session().comm, EdCode->text());
}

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
  editor.ButReturn = false;
}

void TUpdateParamF::Write() {
  if (!D2) return;
  const EditorWrite w = editor.Write(*D2, FHost.session().comm, EdCode->text(), EdValue->text(), FHost.english());
  if (w.queued && editor.ButReturn) {
    editor.ButReturn = false;
    accept();
    return;
  }
  FHost.showNotice(w.message);
}

void TUpdateParamF::receive(const LinkAnswer& answer) {
  if (!D2) return;
  const EditorAnswer a = editor.Receive(*D2, answer);
  if (a.kind == EditorAnswer::Value && !FUserEdited) EdValue->setText(a.text);
  if (a.kind == EditorAnswer::Status) showOutcome(a.text);
}

void TUpdateParamF::showOutcome(const QString& text) {
  SBar[2]->setText(text);
  SBar[2]->setToolTip(text);
}

void TUpdateParamF::timedOut(const SentRequest& lost) {
  if (!D2 || !isVisible()) return;
  const EditorAnswer a = editor.Timeout(*D2, lost);
  if (a.kind == EditorAnswer::Status) showOutcome(a.text);
}

void TUpdateParamF::EditDatabase() {
  if (!D2) return;
  uint16_t reg = editor.w_CMDA;
  QString code;
  const DefinitionEdit edit = FHost.editDefinition(*D2, reg, &code);
  if (code.isEmpty()) code = EdCode->text();
  switch (edit) {
    case DefinitionEdit::Changed:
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
  if (!SaveDefinitionEdit(edit, FHost.session().database, *D2, reg, &error) && !error.isEmpty())
    FHost.showNotice(error);
}

void TUpdateParamF::done(int r) {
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
