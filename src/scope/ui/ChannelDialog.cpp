/*
 * Edits the oscilloscope's channel definitions, held by reference in FDefs, and the refresh
 * timer's interval. prepare() or a typed name picks a definition, and nameChanged() copies its
 * fields into the edits. pickParameter() searches the chosen drive's parameter list. It either
 * selects the definition that already has that register and dot, or stages a new one (FNew) for
 * Button2Click() to append. The parameter list is loaded lazily per drive type and cached until
 * setParameterType() sees another type. Saving a definition and changing the interval each mark
 * their settings group in the session.
 */
#include "scope/ui/ChannelDialog.h"

#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

#include "app/AppSession.h"
#include "desktop/ui/DesktopHost.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "scope/ChannelChoice.h"

namespace kelvara {

namespace {

// A digits-only text that fits `most`; -1 otherwise.
int64_t digitsValue(const QString& text, int64_t most) {
  // Texts longer than nine characters are refused before toLongLong, so the value always fits;
  // "256" with most 255 gives -1, as any non-digit text does.
  if (!IsDigitsText(text) || text.size() > 9) return -1;
  const int64_t v = text.toLongLong();
  return v <= most ? v : -1;
}

}  // namespace

// The drive row starts hidden; setDrives() shows it only when more than one drive is offered.
TOscillSetF::TOscillSetF(DesktopHost& host, std::vector<TOsc_Rec>& defs, QTimer& refreshTimer, QWidget* parent)
    : QDialog(parent), FHost(host), FDefs(defs), FTimer(refreshTimer) {
  const bool en = host.english();
  setModal(true);
  LabDrive = new QLabel(ZhEn(en, "设备：", "Drive"), this);
  CBDrive = new QComboBox(this);
  CBDrive->setMinimumWidth(240);
  LabPick = new QLabel(ZhEn(en, "按参数选择：", "Pick parameter"), this);
  EdPick = new QLineEdit(this);
  EdPick->setPlaceholderText(ZhEn(en, "参数代码、名称或地址", "code, name or register"));
  EdPick->setToolTip(
      ZhEn(en, "例如 D0.04、输出电流、28676 或 0x7004", "For example D0.04, Output current, 28676 or 0x7004"));
  BtnPick = new QPushButton(ZhEn(en, "查找", "Find"), this);
  BtnPick->setAutoDefault(false);
  EdPick->setMinimumWidth(240);
  LabPickResult = new QLabel(this);
  LabPickResult->setWordWrap(true);
  LabPickResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Room for a long answer (several names), so that the dialog never jumps.
  LabPickResult->setMinimumHeight(3 * LabPickResult->fontMetrics().lineSpacing());
  LabName = new QLabel(ZhEn(en, "通道选择：", "Select CH"), this);
  CBName = new QComboBox(this);
  CBName->setEditable(true);
  // A typed name renames the remembered definition; it never adds an item.
  CBName->setInsertPolicy(QComboBox::NoInsert);
  CBName->setMinimumWidth(180);
  LabDot = new QLabel(ZhEn(en, "小数点位：", "bit of dot"), this);
  Edit1 = new QLineEdit(this);
  LabAddr = new QLabel(ZhEn(en, "数组地址：", "Array address"), this);
  Edit2 = new QLineEdit(this);
  LabUnit = new QLabel(ZhEn(en, "显示单位：", "Display unit"), this);
  Ed_Unit = new QLineEdit(this);
  LabScale = new QLabel(ZhEn(en, "可调变比：", "Adjustable ratio"), this);
  Edit3 = new QLineEdit(this);
  LabLevel = new QLabel(ZhEn(en, "水平位置调整：", "Horizontal position"), this);
  Edit5 = new QLineEdit(this);
  LabTDraw = new QLabel(ZhEn(en, "刷新时间(ms)：", "Refresh time (ms)"), this);
  Ed_TDraw = new QLineEdit(this);
  Button2 = new QPushButton(ZhEn(en, "保存设置", "Save set"), this);
  // Enter in a field saves nothing by itself.
  Button2->setAutoDefault(false);

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setHorizontalSpacing(8);
  layout->setVerticalSpacing(6);
  // These rows follow the drive, picker and result rows, so they start at grid row 3 and the Save
  // button goes below the last of them.
  const std::pair<QLabel*, QWidget*> rows[] = {{LabName, CBName},   {LabDot, Edit1},   {LabAddr, Edit2},
                                               {LabUnit, Ed_Unit},  {LabScale, Edit3}, {LabLevel, Edit5},
                                               {LabTDraw, Ed_TDraw}};
  auto* pick = new QHBoxLayout;
  pick->setSpacing(4);
  pick->addWidget(EdPick, 1);
  pick->addWidget(BtnPick);
  layout->addWidget(LabDrive, 0, 0, Qt::AlignRight);
  layout->addWidget(CBDrive, 0, 1);
  layout->addWidget(LabPick, 1, 0, Qt::AlignRight);
  layout->addLayout(pick, 1, 1);
  layout->addWidget(LabPickResult, 2, 0, 1, 2);
  int r = 3;
  for (const auto& [label, field] : rows) {
    layout->addWidget(label, r, 0, Qt::AlignRight);
    layout->addWidget(field, r, 1);
    ++r;
  }
  layout->addWidget(Button2, r, 1, Qt::AlignRight);

  // A cleared combo (-1) or an index past FDrives is ignored. setDrives() blocks this signal and
  // sets the parameter type itself.
  connect(CBDrive, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i < 0 || i >= static_cast<int>(FDrives.size())) return;
    // The picker looks in the parameters of the drive the channel samples.
    setParameterType(FDrives[static_cast<size_t>(i)]->sType());
    LabPickResult->clear();
  });
  LabDrive->hide();
  CBDrive->hide();
  connect(CBName, &QComboBox::editTextChanged, this, [this](const QString& t) { nameChanged(t); });
  connect(Ed_TDraw, &QLineEdit::editingFinished, this, [this] { Ed_TDrawExit(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(EdPick, &QLineEdit::returnPressed, this, [this] { pickParameter(EdPick->text()); });
  connect(BtnPick, &QPushButton::clicked, this, [this] { pickParameter(EdPick->text()); });
  // The names must be in the combo before prepare() can select one by name.
  fillNames();
}

void TOscillSetF::fillNames() {
  // With signals blocked, clearing and refilling never reaches nameChanged(). The typed text is
  // put back with no item selected, so the field reads as before.
  const QSignalBlocker quiet(CBName);
  const QString text = CBName->currentText();
  CBName->clear();
  for (const TOsc_Rec& d : FDefs) CBName->addItem(d.name1);
  CBName->setCurrentIndex(-1);
  CBName->setEditText(text);
}

// The name is set with signals blocked and nameChanged() is called once afterwards, so the fields
// load exactly once. A staged new definition is dropped.
void TOscillSetF::prepare(const QString& name) {
  FNew = false;
  EdPick->clear();
  LabPickResult->clear();
  {
    const QSignalBlocker quiet(CBName);
    // The item of that name is the one selected; a name the list does not
    // hold selects none.
    CBName->setCurrentIndex(CBName->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    CBName->setEditText(name);
  }
  nameChanged(name);
}

void TOscillSetF::showEvent(QShowEvent* e) {
  const bool en = FHost.english();
  setWindowTitle(ZhEn(en, "参数设置", "Parameter settings"));
  QFont f = font();
  f.setFamily(FHost.hostWindow()->font().family());
  setFont(f);
  // Each time the dialog opens, the field shows the timer's current interval rather than the last
  // text typed.
  Ed_TDraw->setText(QString::number(FTimer.interval()));
  nameChanged(CBName->currentText());
  QDialog::showEvent(e);
}

void TOscillSetF::nameChanged(const QString& text) {
  // An empty text or a name FDefs does not hold leaves FIndex and the fields as they are. Saving
  // then writes the typed name into the definition at FIndex, which renames it.
  if (text.isEmpty()) return;
  for (size_t i = 0; i < FDefs.size(); ++i) {
    if (FDefs[i].name1 == text) {
      FIndex = static_cast<int>(i);
      FNew = false;
      loadFields(FDefs[i]);
      return;
    }
  }
}

void TOscillSetF::loadFields(const TOsc_Rec& def) {
  Edit1->setText(QString::number(def.dot));
  Edit2->setText(QString::number(def.Addr));
  Edit3->setText(QString::number(def.scale));
  Ed_Unit->setText(def.unit1);
  Edit5->setText(QString::number(def.level));
}

void TOscillSetF::Ed_TDrawExit() {
  const QString typed = Ed_TDraw->text().trimmed();
  // Text that is not all digits leaves both the field and the timer as they were. Otherwise "5"
  // becomes kShortestRefreshMs, and a ten-digit number becomes kLongestRefreshMs without being
  // parsed.
  if (!IsDigitsText(typed)) return;
  // A refresh faster than the chart can be drawn would hold up the whole
  // program; a number too large for the timer is the longest it takes.
  const int64_t v = std::clamp<int64_t>(typed.size() > 9 ? kLongestRefreshMs : typed.toLongLong(), kShortestRefreshMs,
                                        kLongestRefreshMs);
  Ed_TDraw->setText(QString::number(v));
  if (v == FTimer.interval()) return;
  // The new interval is set on a stopped timer, which is restarted only if it had been running, so
  // a paused recording stays paused.
  const bool active = FTimer.isActive();
  FTimer.stop();
  FTimer.setInterval(static_cast<int>(v));
  if (active) FTimer.start();
  FHost.session().SettingsChanged |= SettingsGroup::Scope;
}

bool TOscillSetF::Button2Click() {
  const QString name = nameText();
  // A number that does not fit its field would be stored as another one.
  const int64_t dot = digitsValue(Edit1->text(), 255);
  const int64_t addr = digitsValue(Edit2->text(), 65535);
  const int64_t scale = digitsValue(Edit3->text(), 65535);
  // dot must be 0..255, the register and scale 0..65535, and the name non-empty. On failure
  // nothing in FDefs changes and the dialog stays open.
  if (dot < 0 || addr < 0 || scale < 0 || name.isEmpty()) {
    tell(QStringLiteral("Input Error"));
    return false;
  }
  // An existing definition is saved only when FIndex still points into FDefs.
  if (!FNew && (FIndex < 0 || FIndex >= static_cast<int>(FDefs.size()))) {
    tell(QStringLiteral("not find Name"));
    return false;
  }
  // FNew is set only by pickParameter() for a register and dot no definition has.
  if (FNew) {
    // Added at the end: the channels on the other definitions keep theirs.
    FDefs.emplace_back();
    FIndex = static_cast<int>(FDefs.size()) - 1;
    FNew = false;
  }
  TOsc_Rec& d = FDefs[static_cast<size_t>(FIndex)];
  d.name1 = name;
  d.dot = static_cast<uint8_t>(dot);
  d.Addr = static_cast<uint16_t>(addr);
  d.scale = static_cast<uint16_t>(scale);
  d.unit1 = Ed_Unit->text();
  // The level changes nothing drawn; a text that is no level keeps the old one.
  if (const int64_t level = digitsValue(Edit5->text().trimmed(), 255); level >= 0)
    d.level = static_cast<uint8_t>(level);
  // Only a saved definition marks ScopeFile; accept() closes the dialog with success.
  FHost.session().SettingsChanged |= SettingsGroup::ScopeFile;
  accept();
  return true;
}

QString TOscillSetF::nameText() const {
  return CBName->currentText();
}

QString TOscillSetF::unitText() const {
  return Ed_Unit->text();
}

void TOscillSetF::setDrives(const std::vector<std::pair<QString, TDeviceClass*>>& drives, TDeviceClass* current,
                            bool locked) {
  const QSignalBlocker quiet(CBDrive);
  CBDrive->clear();
  FDrives.clear();
  FDrive = current;
  for (const auto& [text, drive] : drives) {
    CBDrive->addItem(text);
    FDrives.push_back(drive);
  }
  const auto at = std::find(FDrives.begin(), FDrives.end(), current);
  CBDrive->setCurrentIndex(at == FDrives.end() ? -1 : static_cast<int>(at - FDrives.begin()));
  // With a single drive there is nothing to choose, so the row stays hidden.
  const bool choice = FDrives.size() > 1;
  LabDrive->setVisible(choice);
  CBDrive->setVisible(choice);
  // While locked, the combo still shows the current drive but cannot be changed.
  CBDrive->setEnabled(!locked);
  CBDrive->setToolTip(
      locked ? ZhEn(FHost.english(), "停止录波后才可以选择其他设备", "Stop the recording to choose another drive")
             : QString());
  // With no current drive, the parameter type, and with it the cached list, stays as it was.
  if (current) setParameterType(current->sType());
}

TDeviceClass* TOscillSetF::chosenDrive() const {
  const int i = CBDrive->currentIndex();
  // With no valid selection, the drive passed to setDrives() is returned.
  return i >= 0 && i < static_cast<int>(FDrives.size()) ? FDrives[static_cast<size_t>(i)] : FDrive;
}

void TOscillSetF::setParameterType(const QString& type) {
  // Returns early only when the type is unchanged and its list is already loaded. Otherwise the
  // cached list and the completer are dropped, so parameters() rebuilds both on its next call.
  if (type == FParamType && FParams) return;
  FParamType = type;
  FParams.reset();
  if (QCompleter* old = EdPick->completer()) {
    EdPick->setCompleter(nullptr);
    old->deleteLater();
  }
}

const std::vector<ParamRow>& TOscillSetF::parameters() {
  if (!FParams) {
    // An empty type gives an empty list without querying the database; a completer is still
    // installed, offering nothing.
    FParams = FParamType.isEmpty() ? std::vector<ParamRow>() : FHost.session().database.SearchParams(FParamType);
    // Suggestions as the technician types: "D0.04 输出电流", matched anywhere.
    QStringList offered;
    for (const ParamRow& row : *FParams) offered << row.FunctNo + QLatin1Char(' ') + row.Name;
    auto* completer = new QCompleter(offered, EdPick);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setMaxVisibleItems(12);
    EdPick->setCompleter(completer);
    // Choosing a suggestion runs the same lookup as Find, using the suggestion's full "code name"
    // text.
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& text) { pickParameter(text); });
  }
  return *FParams;
}

bool TOscillSetF::pickParameter(const QString& text) {
  const bool en = FHost.english();
  const ParameterPick pick = PickParameter(parameters(), text, en);
  if (!pick.def) {
    sayPicked(pick.error, true);
    return false;
  }
  // The register is shown in decimal and as four hex digits, e.g. 10 reads "10 (0x000A)" and 28676
  // reads "28676 (0x7004)".
  const QString reg = QStringLiteral("%1 (0x%2)")
                          .arg(pick.def->Addr)
                          .arg(QString::number(pick.def->Addr, 16).toUpper().rightJustified(4, QLatin1Char('0')));
  // A definition already reading the same register with the same dot is reused rather than
  // duplicated.
  const int existing = DefinitionOf(FDefs, pick.def->Addr, pick.def->dot);
  if (existing >= 0) {
    const QString name = FDefs[static_cast<size_t>(existing)].name1;
    {
      const QSignalBlocker quiet(CBName);
      // If FDefs holds more definitions than the combo has items, no item is selected, but the
      // name text is still shown.
      CBName->setCurrentIndex(existing < CBName->count() ? existing : -1);
      CBName->setEditText(name);
    }
    FNew = false;
    FIndex = existing;  // also when another definition has the same name
    loadFields(FDefs[static_cast<size_t>(existing)]);
    sayPicked(ZhEn(en, "已选择通道定义“%1”，地址 %2", "Channel definition \"%1\" chosen, register %2").arg(name, reg),
              false);
    return true;
  }
  // The copy gets a name no definition uses. FIndex is left alone; Button2Click() appends the
  // definition and points FIndex at it.
  TOsc_Rec def = *pick.def;
  def.name1 = UniqueDefinitionName(FDefs, def.name1, pick.code);
  FNew = true;
  {
    const QSignalBlocker quiet(CBName);
    CBName->setCurrentIndex(-1);
    CBName->setEditText(def.name1);
  }
  loadFields(def);
  sayPicked(ZhEn(en, "新的通道定义“%1”，地址 %2；按“保存设置”添加",
                 "New channel definition \"%1\", register %2: \"Save set\" adds it")
                .arg(def.name1, reg),
            false);
  return true;
}

void TOscillSetF::sayPicked(const QString& text, bool refused) {
  LabPickResult->setText(text);
  QPalette p = LabPickResult->palette();
  // Refusals show in dark red; other answers use the dialog's own text colour, which resets an
  // earlier red.
  p.setColor(QPalette::WindowText, refused ? QColor(192, 0, 0) : palette().color(QPalette::WindowText));
  LabPickResult->setPalette(p);
}

void TOscillSetF::tell(const QString& text) {
  // The message box is modal and titled with the dialog's current window title.
  QMessageBox::information(this, windowTitle(), text);
}

}  // namespace kelvara
