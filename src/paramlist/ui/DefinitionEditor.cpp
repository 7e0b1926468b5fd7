/*
 * A modal dialog for viewing, adding, changing or deleting one register's definition in a device
 * class. edit() points the dialog at a device (D6) and register (w_CMDA), fills the fields through
 * ShowDefinition, runs exec(), and returns the FResult that finish() stored. While it is open, key
 * presses in the code field look up a register address, and typing in the dot field sets FDotLock,
 * which stops automatic format proposals. "update add" plans, confirms and applies a save;
 * "delete" confirms and deletes. Both end through finish(), and a failure shows a message and
 * keeps the dialog open.
 */
#include "paramlist/ui/DefinitionEditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTime>
#include <QVBoxLayout>

#include "desktop/ui/DesktopHost.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramlist/ParameterList.h"

namespace kelvara {

// Each text is chosen once, from host.english() at construction. The radio at Rad_RW[i] gets
// button id i, and the rest of the class reads that index as a WriteMode value.
TTabelF::TTabelF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
  const bool en = host.english();
  setWindowTitle(ZhEn(en, "修改数据库记录", "update database record"));
  const auto label = [&](const char* zh, const char* english) { return new QLabel(ZhEn(en, zh, english), this); };

  QLabel* codeLabel = label("功能码:", "F.Code");
  Ed_Input = new QLineEdit(this);
  QFont big = Ed_Input->font();
  big.setBold(true);
  big.setPointSize(16);
  codeLabel->setFont(big);
  Ed_Input->setFont(big);
  Ed_Input->setToolTip(ZhEn(en, "输入5个字符的功能码（如P0.05）后按回车，地址随之填写",
                            "Type a code of 5 characters (such as P0.05) and press Enter: the address follows"));
  Ed_Name = new QLineEdit(this);
  Ed_ID = new QLineEdit(this);
  Ck_hex = new QCheckBox(ZhEn(en, "十六进制", "HEX"), this);
  CB_Unit = new QComboBox(this);
  CB_Unit->setEditable(true);
  CB_Unit->addItems({QStringLiteral("%"), QStringLiteral("A"), QStringLiteral("Hz"), QStringLiteral("Hz/s"),
                     QStringLiteral("KHz"), QStringLiteral("KW"), QStringLiteral("Min"), QStringLiteral("V"),
                     QStringLiteral("h"), QStringLiteral("m"), QStringLiteral("mH"), QStringLiteral("rpm"),
                     QStringLiteral("s"), QStringLiteral("Ω"), QStringLiteral("℃")});
  Ed_Default = new QLineEdit(this);
  Ed_dot = new QLineEdit(this);
  Ed_Max = new QLineEdit(this);
  Ed_Min = new QLineEdit(this);

  auto* property = new QGroupBox(ZhEn(en, "读写属性:", "property"), this);
  // The ids 0 to 3 match the Rad_RW indices, so idClicked passes a value that writeModeChosen can
  // compare with WriteMode.
  auto* group = new QButtonGroup(this);
  const std::pair<const char*, const char*> modes[4] = {
      {"读写", "modified"}, {"停止写", "Shutdown change"}, {"只读", "only read"}, {"只写", "only write"}};
  auto* radios = new QHBoxLayout;
  for (int i = 0; i < 4; ++i) {
    Rad_RW[i] = new QRadioButton(ZhEn(en, modes[i].first, modes[i].second), property);
    group->addButton(Rad_RW[i], i);
    radios->addWidget(Rad_RW[i]);
  }
  radios->addStretch(1);
  // Read-write stays checked until PropertyToControls picks a mode for a record.
  Rad_RW[0]->setChecked(true);
  Ck_study = new QCheckBox(ZhEn(en, "学习参数", "study param"), property);
  Ck_power = new QCheckBox(ZhEn(en, "功率确定参数", "model dependent"), property);
  Ck_factory = new QCheckBox(ZhEn(en, "出厂校正参数", "factory corrected"), property);
  auto* flags = new QHBoxLayout;
  for (QCheckBox* b : {Ck_study, Ck_power, Ck_factory}) flags->addWidget(b);
  flags->addStretch(1);
  auto* propertyLayout = new QVBoxLayout(property);
  propertyLayout->addLayout(radios);
  propertyLayout->addLayout(flags);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont memo = Memo1->font();
  memo.setPointSize(11);
  Memo1->setFont(memo);
  Button3 = new QPushButton(ZhEn(en, "修改.添加", "update add"), this);
  Button2 = new QPushButton(ZhEn(en, "删除", "delete"), this);
  // Enter in a field belongs to the function-code entry, never to a button.
  for (QPushButton* b : {Button3, Button2}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setMinimumWidth(110);
  }

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->addWidget(codeLabel, 0, 0);
  grid->addWidget(Ed_Input, 0, 1);
  grid->addWidget(label("设备地址:", "Address"), 0, 2);
  auto* address = new QHBoxLayout;
  address->addWidget(Ed_ID, 1);
  address->addWidget(Ck_hex);
  grid->addLayout(address, 0, 3);
  grid->addWidget(label("参数简称:", "short name"), 1, 0);
  grid->addWidget(Ed_Name, 1, 1);
  grid->addWidget(label("单位:", "unit"), 1, 2);
  grid->addWidget(CB_Unit, 1, 3);
  grid->addWidget(label("默认值:", "default"), 2, 0);
  grid->addWidget(Ed_Default, 2, 1);
  grid->addWidget(label("小数点:", "dot places"), 2, 2);
  grid->addWidget(Ed_dot, 2, 3);
  grid->addWidget(label("最大值:", "Max: "), 3, 0);
  grid->addWidget(Ed_Max, 3, 1);
  grid->addWidget(label("最小值:", "Min: "), 3, 2);
  grid->addWidget(Ed_Min, 3, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button3);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(property);
  layout->addWidget(label("详细描述:", "detailDesc:"));
  layout->addWidget(Memo1, 1);
  layout->addLayout(buttons);
  resize(620, 470);

  // The filters see each key press before the line edit applies it, so codeKey reads the text as
  // it was before that key.
  Ed_Input->installEventFilter(this);
  Ed_dot->installEventFilter(this);
  // Only text that IsNumberText accepts triggers a proposal, so other text in the default field
  // leaves Ed_dot as it is.
  connect(Ed_Default, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (IsNumberText(t)) AutoFormatCode();
  });
  connect(Ck_hex, &QCheckBox::clicked, this, [this] { hexToggled(); });
  connect(group, &QButtonGroup::idClicked, this, [this](int id) { writeModeChosen(id); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// The font family is copied from the host window once, on the first call where a host window
// exists. exec() blocks until finish() or until the window is closed. Closing leaves FResult at
// None. The code text is handed back whatever the result.
DefinitionEdit TTabelF::edit(TDeviceClass& device, uint16_t& reg, QString* code) {
  if (!FFontTaken && FHost.hostWindow()) {
    FFontTaken = true;
    QFont f = font();
    f.setFamily(FHost.hostWindow()->font().family());
    setFont(f);
  }
  D6 = &device;
  w_CMDA = reg;
  FResult = DefinitionEdit::None;
  ShowDefinition();
  // The reset comes after ShowDefinition, so each record starts with format proposals allowed
  // again.
  FDotLock = 0;
  Ed_Input->setFocus();
  exec();
  // Only an add or a delete writes w_CMDA back to the caller. Any other result leaves the caller's
  // reg untouched.
  if (FResult == DefinitionEdit::Added || FResult == DefinitionEdit::Deleted) reg = w_CMDA;
  if (code) *code = Ed_Input->text();
  return FResult;
}

void TTabelF::ShowDefinition() {
  // kNotFound means the register has no definition yet, so the fields are cleared instead of
  // filled.
  const int i = D6->getAddrInd(w_CMDA);
  if (i == kNotFound) {
    for (QLineEdit* e : {Ed_Default, Ed_Name, Ed_Min, Ed_Max, Ed_dot}) e->clear();
    Memo1->clear();
    CB_Unit->setEditText(QString());
    PropertyToControls(0);
    // A register without a definition yet: the one asked for, with its code,
    // so that "update add" adds exactly it.
    Ed_ID->setText(AddressText(w_CMDA, Ck_hex->isChecked()));
    Ed_Input->setText(D6->GetFunNo(w_CMDA));
    return;
  }
  // i is a found index here, so the cast to size_t is in range.
  const TValRec& e = D6->vL[static_cast<size_t>(i)];
  Ed_Default->setText(ParamDefaultText(*D6, i));
  Ed_Input->setText(e.FNo);
  Memo1->setPlainText(e.Des);
  Ed_ID->setText(AddressText(w_CMDA, Ck_hex->isChecked()));
  Ed_Name->setText(e.nam);
  Ed_Max->setText(e.max);
  Ed_Min->setText(e.min);
  CB_Unit->setEditText(e.uni);
  Ed_dot->setText(QString::number(e.dot));
  PropertyToControls(e.Pro);
}

void TTabelF::PropertyToControls(uint16_t pro) {
  const PropertyControls c = kelvara::PropertyToControls(pro);
  Ck_factory->setChecked(c.factory);
  Ck_study->setChecked(c.study);
  Ck_power->setChecked(c.power);
  // This indexes Rad_RW by the mode value, which holds only while modes run from 0 to 3 in button
  // order.
  Rad_RW[static_cast<int>(c.mode)]->setChecked(true);
}

PropertyControls TTabelF::propertyControls() const {
  PropertyControls c;
  // The group lets only one radio be checked, so at most one mode is taken.
  for (int i = 0; i < 4; ++i)
    if (Rad_RW[i]->isChecked()) c.mode = static_cast<WriteMode>(i);
  c.factory = Ck_factory->isChecked();
  c.study = Ck_study->isChecked();
  c.power = Ck_power->isChecked();
  return c;
}

uint16_t TTabelF::ControlsToProperty() const {
  return kelvara::ControlsToProperty(propertyControls());
}

// Choosing read-only or write-only unchecks the study, power and factory flags. Any other mode
// leaves them as they are.
void TTabelF::writeModeChosen(int mode) {
  // Read-only and write-only values are no parameters of a class.
  if (mode != static_cast<int>(WriteMode::ReadOnly) && mode != static_cast<int>(WriteMode::WriteOnly)) return;
  for (QCheckBox* b : {Ck_study, Ck_power, Ck_factory}) b->setChecked(false);
}

// The format code is proposed from the max, min and default texts together, and it is rerun on
// each numeric change to the default.
void TTabelF::AutoFormatCode() {
  const int code = ProposeFormatCode(Ed_Max->text(), Ed_Min->text(), Ed_Default->text());
  // Once the user typed a format code, it is theirs.
  if (FDotLock == 0) Ed_dot->setText(QString::number(code));
}

// By the time clicked fires, the box already shows the new state. So !isChecked() is the base the
// text was typed in, and isChecked() is the base to show it in.
void TTabelF::hexToggled() {
  if (Ed_ID->text().isEmpty()) return;
  // The address typed is shown in the other base; one that does not read
  // gives way to the register shown.
  const std::optional<uint16_t> typed = ReadAddressText(Ed_ID->text(), !Ck_hex->isChecked());
  // If the text does not read in the old base, the dialog's own register w_CMDA is shown instead.
  Ed_ID->setText(AddressText(typed ? *typed : w_CMDA, Ck_hex->isChecked()));
}

void TTabelF::codeKey() {
  const QString text = Ed_Input->text();  // as it was before this key
  // Because the check sees the text before the key, typing the fifth character does not trigger a
  // lookup. The next key that types does, for example Enter, whose key text is not empty.
  if (text.size() != 5) {
    // Status slot 6 carries the time, so repeated warnings can be told apart.
    FHost.setStatusText(6, QStringLiteral("Enter 5 char  and press Enter ") +
                               QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    return;
  }
  // When RegisterOfCode finds no register, the address field keeps what it had.
  if (const std::optional<uint16_t> reg = RegisterOfCode(*D6, text))
    Ed_ID->setText(AddressText(*reg, Ck_hex->isChecked()));
}

bool TTabelF::eventFilter(QObject* watched, QEvent* event) {
  // Keys that type (Enter and Backspace too); moving on with Tab is no typing.
  const auto* key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
  // Only keys that produce text count. Arrows and modifiers are left out by the empty-text test,
  // and Tab and Backtab are left out explicitly.
  if (key && !key->text().isEmpty() && key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) {
    // D6 is null until the first edit(), so no lookup runs before a device is set.
    if (watched == Ed_Input && D6) {
      codeKey();
    } else if (watched == Ed_dot) {
      // Any typing key counts, so even one key in the dot field keeps AutoFormatCode from
      // overwriting it until the next edit().
      ++FDotLock;
      FHost.setStatusText(6, QStringLiteral("locking Ed_dot<2 =") + QString::number(FDotLock));
    }
  }
  // The event is always passed on, so the line edits still receive every key.
  return QDialog::eventFilter(watched, event);
}

DefinitionFields TTabelF::fields() const {
  DefinitionFields f;
  f.code = Ed_Input->text();
  f.name = Ed_Name->text();
  f.address = Ed_ID->text();
  f.hex = Ck_hex->isChecked();
  f.unit = CB_Unit->currentText();
  f.defaultText = Ed_Default->text();
  f.dot = Ed_dot->text();
  f.max = Ed_Max->text();
  f.min = Ed_Min->text();
  f.property = propertyControls();
  f.description = Memo1->toPlainText();
  return f;
}

// A save runs in stages. PlanDefinitionSave decides what the fields mean for this register. A
// refusal shows its message. Otherwise the user confirms PlanQuestion, and ApplyDefinitionPlan
// carries out the plan.
void TTabelF::Button3Click() {
  if (!D6) return;
  const DefinitionFields f = fields();
  const DefinitionPlan plan = PlanDefinitionSave(*D6, w_CMDA, f);
  if (plan.kind == DefinitionPlan::Refused) {
    tell(plan.message);
    return;
  }
  // If the user declines, the dialog stays open and the device is not changed.
  if (!ask(PlanQuestion(plan, FHost.english()))) return;
  QString error;
  const DefinitionEdit done = ApplyDefinitionPlan(*D6, plan, f, w_CMDA, &error);
  // None means the apply failed. Its error is shown and the dialog stays open so the fields can be
  // corrected.
  if (done == DefinitionEdit::None) {
    tell(error);
    return;
  }
  finish(done);
}

void TTabelF::Button2Click() {
  if (!D6) return;
  if (!ask(ZhEn(FHost.english(), "谨慎操作！确定要删除本条吗？", "Are you sure you want to delete this record？")))
    return;
  QString error;
  const DefinitionEdit done = DeleteDefinition(*D6, w_CMDA, &error);
  if (done == DefinitionEdit::None) {
    tell(error);
    return;
  }
  finish(done);
}

void TTabelF::finish(DefinitionEdit result) {
  FResult = result;
  // FResult is set before done(), so when exec() returns in edit(), edit() reads the same result.
  // The int code passed to done() is that result's value.
  done(static_cast<int>(result));
}

void TTabelF::tell(const QString& text) {
  QMessageBox::information(this, windowTitle(), text);
}

// Only Yes counts as consent. No, or closing the box, counts as declining.
bool TTabelF::ask(const QString& question) {
  return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace kelvara
