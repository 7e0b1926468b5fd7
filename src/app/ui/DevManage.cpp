/*
 * Runs the device dialog: the constructor builds the form and fills it with default DeviceFields,
 * and showing() brings it up to date before each modal exec by dropping a dialog drive that is
 * gone, refreshing the type and line boxes and loading the main window's current drive. Field
 * values travel as one DeviceFields value between the widgets (fields, setFields) and the
 * DeviceManagement functions that check and apply an add, a modification or a deletion on one
 * SessionLine. After each change the dialog places the animations of renumbered drives again,
 * rebuilds the device tree and calls SaveDeviceListNow.
 */
#include "app/ui/DevManage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/ui/MainWindow.h"
#include "app/ui/ScanBus.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"

namespace kelvara {

TDevManageF::TDevManageF(TMainF& main, QWidget* parent) : QDialog(parent), FMain(main) {
  const bool en = main.english();
  setWindowTitle(ZhEn(en, "设备管理", "Device Management"));
  QFont face = font();
  face.setFamily(main.font().family());
  setFont(face);

  auto* form = new QGridLayout;
  form->setHorizontalSpacing(8);
  EdName = new QLineEdit(this);
  EdStation = new QLineEdit(this);
  CbType = new QComboBox(this);
  // The type list is kept so that showing() can tell whether the session's types have changed
  // since.
  FTypeItems = TypeBoxItems(main.session().types);
  CbType->addItems(FTypeItems);
  // Index 0 means no animation and 1 to 5 the numbered ones; setFields maps any number outside the
  // list to 0.
  CbAnimation = new QComboBox(this);
  CbAnimation->addItems({QStringLiteral("no show animation"), QStringLiteral("animation1"),
                         QStringLiteral("animation2"), QStringLiteral("animation3"), QStringLiteral("animation4"),
                         QStringLiteral("animation5")});
  CbEnabled = new QCheckBox(ZhEn(en, "启用本设备(自动读监视参数)", "Enable this device"), this);
  LabLine = new QLabel(ZhEn(en, "线路:", "Line"), this);
  CbLine = new QComboBox(this);
  CbLine->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  CbLine->setToolTip(ZhEn(en, "设备所在的线路：站号只需在本线路上唯一",
                          "The line the drive is on: its station must be unique on that line only"));
  form->addWidget(new QLabel(ZhEn(en, "设备名称:", "Device name"), this), 0, 0);
  form->addWidget(EdName, 0, 1);
  form->addWidget(LabLine, 1, 0);
  form->addWidget(CbLine, 1, 1);
  form->addWidget(new QLabel(ZhEn(en, "Modbus站号地址:", "Modbus address"), this), 2, 0);
  form->addWidget(EdStation, 2, 1);
  form->addWidget(new QLabel(ZhEn(en, "设备类型:", "Device type"), this), 3, 0);
  form->addWidget(CbType, 3, 1);
  form->addWidget(CbEnabled, 4, 0, 1, 2);
  form->addWidget(new QLabel(ZhEn(en, "桌面动画显示:", "Display gif"), this), 5, 0);
  form->addWidget(CbAnimation, 5, 1);
  form->setColumnStretch(1, 1);

  auto* place = new QGroupBox(ZhEn(en, "动画的位置大小", "Animation size"), this);
  auto* placeGrid = new QGridLayout(place);
  EdLeft = new QLineEdit(place);
  EdTop = new QLineEdit(place);
  EdHeight = new QLineEdit(place);
  EdWidth = new QLineEdit(place);
  const std::array<std::pair<const char*, QLineEdit*>, 4> placeFields{
      {{"Left:", EdLeft}, {"Top:", EdTop}, {"Height:", EdHeight}, {"Width:", EdWidth}}};
  for (size_t i = 0; i < placeFields.size(); ++i) {
    // Two label/edit pairs per row: i = 1 gives row 0, column 2; i = 3 gives row 1, column 2.
    const int row = static_cast<int>(i) / 2, col = static_cast<int>(i) % 2 * 2;
    placeGrid->addWidget(new QLabel(QLatin1String(placeFields[i].first), place), row, col);
    placeFields[i].second->setMaximumWidth(80);
    placeGrid->addWidget(placeFields[i].second, row, col + 1);
  }

  auto* buttons = new QGroupBox(ZhEn(en, "操作面板上按钮显示", "Panel display button"), this);
  auto* buttonGrid = new QGridLayout(buttons);
  CbReverse = new QCheckBox(ZhEn(en, "反转按钮", "Display REV"), buttons);
  CbReverseJog = new QCheckBox(ZhEn(en, "反转点动", "Jog reverse"), buttons);
  CbForwardJog = new QCheckBox(ZhEn(en, "正转点动", "Jog forward"), buttons);
  CbFreeStop = new QCheckBox(ZhEn(en, "自由停车", "Free parking"), buttons);
  CbSetFrequency = new QCheckBox(ZhEn(en, "设置频率", "Set frequency"), buttons);
  QCheckBox* const order[] = {CbReverse, CbReverseJog, CbForwardJog, CbFreeStop, CbSetFrequency};
  // Three boxes per row: i = 4 gives row 1, column 1.
  for (int i = 0; i < 5; ++i) buttonGrid->addWidget(order[i], i / 3, i % 3);

  CbDrag = new QCheckBox(ZhEn(en, "拖动桌面控件", "Drag desktop widget"), this);
  // A click switches the main window's layout mode at once; showing() copies the mode back into
  // the box.
  connect(CbDrag, &QCheckBox::clicked, this, [this](bool on) { FMain.setLayoutMode(on); });

  LabHint = new QLabel(ZhEn(en, "动画图片在 Lst/animat(1..5).gif 根据对应编号修改需要的图片",
                            "Modify the gif to be show path in  Lst/animat(1..5).gif"),
                       this);
  QFont hint = LabHint->font();
  hint.setPointSize(10);
  LabHint->setFont(hint);
  LabHint->setWordWrap(true);

  BtnAdd = new QPushButton(ZhEn(en, "添加", "Add"), this);
  BtnModify = new QPushButton(ZhEn(en, "修改", "Modify"), this);
  BtnDelete = new QPushButton(ZhEn(en, "删 除", "Delete"), this);
  BtnNext = new QPushButton(ZhEn(en, "下一条", "Next"), this);
  BtnDebug = new QPushButton(ZhEn(en, "调试参数", "Debug parameters"), this);
  auto* row = new QHBoxLayout;
  for (QPushButton* b : {BtnAdd, BtnModify, BtnDelete, BtnNext, BtnDebug}) {
    // Not auto-default, so Enter in a field fires none of these buttons.
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  connect(BtnAdd, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(BtnModify, &QPushButton::clicked, this, [this] { ModifyClick(); });
  connect(BtnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(BtnNext, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(BtnDebug, &QPushButton::clicked, this, [this] { DebugClick(); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(place);
  layout->addWidget(buttons);
  layout->addWidget(CbDrag);
  layout->addWidget(LabHint);
  layout->addLayout(row);
  // The line box is filled before setFields, so selectLine can find the default line's entry.
  fillLines();
  setFields(DeviceFields());
}

void TDevManageF::showModal() {
  // The fields are synced with the session before the modal loop starts.
  showing();
  exec();
}

void TDevManageF::showing() {
  CbDrag->setChecked(FMain.layoutMode());
  // A drive deleted or moved since elsewhere (the bus scan's empty
  // installation) is no dialog's drive any more.
  const std::vector<TDeviceClass*> drives = FMain.session().allDevices();
  // A dialog drive no longer in any line is dropped, so Modify and Debug cannot act on it.
  if (std::find(drives.begin(), drives.end(), FDevice) == drives.end()) FDevice = nullptr;
  // A type imported or removed since (Settings → Device types) is offered
  // or gone at once.
  const QStringList typeItems = TypeBoxItems(FMain.session().types);
  if (typeItems != FTypeItems) {
    const int was = CbType->currentIndex();
    FTypeItems = typeItems;
    CbType->clear();
    CbType->addItems(FTypeItems);
    // The old type index is kept when the new list still has it; for example, index 4 with three
    // types left falls back to 0.
    CbType->setCurrentIndex(was >= 0 && was < CbType->count() ? was : 0);
  }
  fillLines();
  if (TDeviceClass* current = FMain.currentDevice()) {
    fillFrom(current);
    return;
  }
  // The other fields keep what they showed, ready for the next drive.
  EdName->clear();
  EdStation->clear();
}

void TDevManageF::fillLines(int extraLine) {
  const bool en = FMain.english();
  // No index-change signals fire while the box is cleared and filled again.
  const QSignalBlocker quiet(CbLine);
  // The line's number is remembered rather than the index, because indexes move when lines are
  // added or removed; an empty box stands for kFirstLine.
  const int was = CbLine->count() > 0 ? CbLine->currentData().toInt() : kFirstLine;
  CbLine->clear();
  for (const LineSettings& l : FMain.session().lineSettings()) CbLine->addItem(LineLabel(l, en), l.number);
  // A drive's line that the settings lack gets an entry of its own, so the drive's line can still
  // be selected.
  if (extraLine > 0 && CbLine->findData(extraLine) < 0) CbLine->addItem(MissingLineLabel(en, extraLine), extraLine);
  selectLine(was);
  // One line: nothing to choose, the dialog looks as it always did.
  const bool several = CbLine->count() > 1;
  LabLine->setVisible(several);
  CbLine->setVisible(several);
}

void TDevManageF::selectLine(int number) {
  const int entry = CbLine->findData(number);
  // A number the box lacks selects the first entry.
  CbLine->setCurrentIndex(entry >= 0 ? entry : 0);
}

SessionLine* TDevManageF::chosenLine(const DeviceFields& f) {
  AppSession& s = FMain.session();
  // A drive of a line the settings lack may stay there; nothing goes there anew.
  if (FDevice && f.line == FDevice->line() && s.line(f.line)) return s.line(f.line);
  if (SessionLine* line = PresentLine(s, f.line)) return line;
  inform(NoSuchLine(FMain.english(), f.line));
  return nullptr;
}

void TDevManageF::placeAnimations(const std::vector<TDeviceClass*>& drives) {
  for (TDeviceClass* d : drives) FMain.placeAnimation(*d);
}

void TDevManageF::fillFrom(TDeviceClass* device) {
  FDevice = device;
  // A null drive clears the dialog's drive and leaves the fields as they are.
  if (!device) return;
  // The drive's own line is passed as the extra line, so it is listed even when the settings lack
  // it.
  fillLines(device->line());
  setFields(FieldsOfDevice(*device, FTypeItems, FMain.session().types, fields(), FMain.animationPlace(*device)));
}

DeviceFields TDevManageF::fields() const {
  DeviceFields f;
  f.name = EdName->text();
  // The station and placement texts are trimmed; the name is kept exactly as typed.
  f.station = EdStation->text().trimmed();
  // An empty line box gives kFirstLine, the same fallback fillLines uses.
  f.line = CbLine->count() > 0 ? CbLine->currentData().toInt() : kFirstLine;
  f.typeIndex = CbType->currentIndex();
  f.enabled = CbEnabled->isChecked();
  f.reverse = CbReverse->isChecked();
  f.reverseJog = CbReverseJog->isChecked();
  f.forwardJog = CbForwardJog->isChecked();
  f.freeStop = CbFreeStop->isChecked();
  f.setFrequency = CbSetFrequency->isChecked();
  f.animation = CbAnimation->currentIndex();
  f.left = EdLeft->text().trimmed();
  f.top = EdTop->text().trimmed();
  f.height = EdHeight->text().trimmed();
  f.width = EdWidth->text().trimmed();
  return f;
}

void TDevManageF::setFields(const DeviceFields& f) {
  EdName->setText(f.name);
  EdStation->setText(f.station);
  selectLine(f.line);
  // A type index outside the box leaves the type box on what it showed.
  if (f.typeIndex >= 0 && f.typeIndex < CbType->count()) CbType->setCurrentIndex(f.typeIndex);
  CbEnabled->setChecked(f.enabled);
  CbReverse->setChecked(f.reverse);
  CbReverseJog->setChecked(f.reverseJog);
  CbForwardJog->setChecked(f.forwardJog);
  CbFreeStop->setChecked(f.freeStop);
  CbSetFrequency->setChecked(f.setFrequency);
  // An animation number the box does not list shows as none.
  CbAnimation->setCurrentIndex(f.animation >= 0 && f.animation < CbAnimation->count() ? f.animation : 0);
  EdLeft->setText(f.left);
  EdTop->setText(f.top);
  EdHeight->setText(f.height);
  EdWidth->setText(f.width);
}

QString TDevManageF::lineText(const SessionLine& line) const {
  // With one line there is nothing to tell apart.
  if (CbLine->count() < 2) return {};
  const int entry = CbLine->findData(line.number());
  // The label is the box's own text for the line; a line the box lacks gives an empty label.
  return QLatin1Char('\n') + OnLineText(FMain.english(), entry >= 0 ? CbLine->itemText(entry) : QString());
}

void TDevManageF::AddClick() {
  // Refused before anything is read or asked.
  if (refusedWhileToolWindowsOpen()) return;
  AppSession& s = FMain.session();
  const DeviceFields f = fields();
  // Unlike ModifyClick, an add needs a line that PresentLine accepts; there is no exception for a
  // drive's own line.
  SessionLine* line = PresentLine(s, f.line);
  if (!line) {
    inform(NoSuchLine(FMain.english(), f.line));
    return;
  }
  QString badField;
  // Stations are checked against the chosen line's drives alone.
  if (!checked(CheckAdd(f, *line->devices, &badField), badField)) return;
  if (!ask(AddQuestion(FMain.english(), f.name, StationOfText(f.station)) + lineText(*line))) return;
  std::vector<TDeviceClass*> renumbered;
  TDeviceClass* added = AddToLine(s, *line, f, FTypeItems, &renumbered);
  // The new drive becomes the dialog's drive, so Modify and Debug act on it next.
  FDevice = added;
  FMain.placeAnimation(*added);
  placeAnimations(renumbered);
  FMain.RebuildDeviceTree();
  SaveDeviceListNow(FMain, this);
}

void TDevManageF::ModifyClick() {
  // Without a dialog drive nothing happens and no message is shown.
  if (!FDevice) return;
  if (refusedWhileToolWindowsOpen()) return;
  AppSession& s = FMain.session();
  const bool en = FMain.english();
  const DeviceFields f = fields();
  SessionLine* to = chosenLine(f);
  if (!to) return;
  QString badField;
  if (!checked(CheckModify(f, *to->devices, *FDevice, &badField), badField)) return;
  const bool moving = to != &s.lineOf(*FDevice);
  // The question names the drive and line as they are now, not as the fields would make them.
  QString question = ModifyQuestion(en, FDevice->DevName(), FDevice->DevID()) + lineText(s.lineOf(*FDevice));
  if (moving) question += QLatin1Char('\n') + MovesToLineText(en, CbLine->currentText());
  if (!ask(question)) return;
  // The drive may change its station, type, buttons or line: its polling
  // and its panel are made again for what it is now, the panel where it was.
  const TPanelEx* old = FMain.FindDevicePanel(FDevice);
  const QPoint at = old ? old->pos() : QPoint();
  const bool panelShown = FMain.RemoveDevicePanel(FDevice);
  // Moved, it is made anew: nothing may keep the old one.
  const bool wasCurrent = FMain.currentDevice() == FDevice;
  if (moving) FMain.forgetDevice(FDevice);
  std::vector<TDeviceClass*> renumbered;
  // FDevice follows the object ModifyOnLine returns, which is the drive as it now is.
  FDevice = ModifyOnLine(s, FDevice, f, FTypeItems, &renumbered);
  if (moving && wasCurrent) FMain.setCurrentDevice(FDevice);
  FMain.placeAnimation(*FDevice);
  placeAnimations(renumbered);
  FMain.RebuildDeviceTree();
  SaveDeviceListNow(FMain, this);
  // Only a panel that was shown before comes back; an existing panel is reused, otherwise a new
  // one is shown.
  if (!panelShown) return;
  TPanelEx* panel = FMain.FindDevicePanel(FDevice);
  if (!panel) panel = FMain.ShowDevicePanel(FDevice);
  panel->move(at);
}

void TDevManageF::DeleteClick() {
  const DeviceFields f = fields();
  const int station = StationToDelete(f);
  // A negative station means the station field holds no valid number; this is reported before the
  // tool-window check.
  if (station < 0) {
    inform(DeviceCheckMessage(DeviceCheck::IllegalInput, FMain.english()));
    return;
  }
  if (refusedWhileToolWindowsOpen()) return;
  AppSession& s = FMain.session();
  // The station on the line shown: the same station on another line is
  // another drive.
  SessionLine* line = s.line(f.line);
  // A missing line gives no drive, so line is never null past the check below.
  TDeviceClass* device = line ? line->devices->GetDeviceInd(station) : nullptr;
  if (!device) {
    inform(NoDeviceAtStation(FMain.english(), station) + (line ? lineText(*line) : QString()));
    return;
  }
  if (!ask(DeleteQuestion(FMain.english(), device->DevName(), station) + lineText(*line))) return;
  // Nothing may show, poll or write to the drive once it is gone.
  FMain.RemoveDevicePanel(device);
  FMain.forgetDevice(device);
  if (FDevice == device) FDevice = nullptr;
  std::vector<TDeviceClass*> renumbered;
  DeleteFromLine(s, *line, device, &renumbered);
  placeAnimations(renumbered);
  FMain.RebuildDeviceTree();
  SaveDeviceListNow(FMain, this);
}

void TDevManageF::NextClick() {
  // Steps through the drives of every line from the dialog's drive; a null result clears the
  // dialog's drive and leaves the fields as they are.
  fillFrom(NextDevice(FMain.session().allDevices(), FDevice));
}

void TDevManageF::DebugClick() {
  if (FDevice) FMain.showDebugDump(*FDevice);
}

bool TDevManageF::refusedWhileToolWindowsOpen() {
  // False lets the change go ahead; true has already told the user why not.
  if (!FMain.toolWindowsOpen()) return false;
  inform(ZhEn(FMain.english(), "请先关闭参数列表、操作键盘和示波器窗口，再修改设备",
              "Close the Parameter List, Operate Keyboard and Oscilloscope windows before changing devices"));
  return true;
}

bool TDevManageF::checked(DeviceCheck check, const QString& badField) {
  if (check == DeviceCheck::Ok) return true;
  // The message names the offending field when the check gives one.
  inform(DeviceCheckMessage(check, FMain.english(), badField));
  return false;
}

void TDevManageF::inform(const QString& text) {
  QMessageBox::information(this, FMain.session().caption, text);
}

bool TDevManageF::ask(const QString& question) {
  // Only Yes counts; No or closing the box returns false.
  return QMessageBox::question(this, FMain.session().caption, question, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace kelvara
