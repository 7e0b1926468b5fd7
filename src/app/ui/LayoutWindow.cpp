/*
 * Edits the main window's layout options: background picture and colour, maximized start,
 * language, the feature switches and the Modbus read length. Every edit is written into the
 * session's settings at once through ApplyLayoutOptions or ApplyReadLength, and the options group
 * is marked changed. A few toggles also act on the main window immediately: the stretch of the
 * background, the monitor grid edit and layout mode, and Qt's language. showModal() fills the
 * fields under FFilling so that setting them fires no handler. done() takes a read length that was
 * typed but never confirmed.
 */
#include "app/ui/LayoutWindow.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/LayoutSettings.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtLanguage.h"
#include "link/Texts.h"

namespace kelvara {

TLayoutF::TLayoutF(TMainF& main, QWidget* parent) : QDialog(parent), FMain(main) {
  const bool en = main.english();
  setWindowTitle(ZhEn(en, "布局窗口", "Desktop Layout Settings"));
  QFont face = font();
  face.setFamily(main.font().family());
  setFont(face);

  EdBackground = new QLineEdit(this);
  CbStretch = new QCheckBox(ZhEn(en, "图片拉伸", "Image stretching"), this);
  BtnColour = new QPushButton(ZhEn(en, "桌面背景颜色", "Desktop background Color"), this);
  BtnColour->setAutoDefault(false);
  CbFormMax = new QCheckBox(ZhEn(en, "主窗口启动时最大化", "Maximize when window starts"), this);
  EdMaxLen = new QLineEdit(this);
  EdMaxLen->setMaximumWidth(60);
  CbEnglish = new QCheckBox(QStringLiteral("Show English"), this);
  CbGridEdit = new QCheckBox(QStringLiteral("Set monitor grid"), this);
  CbLayoutMode = new QCheckBox(
      ZhEn(en, "修改桌面动画图片及显示数据的位置", "Move the location of pictures and display label"), this);

  auto* look = new QGridLayout;
  look->addWidget(new QLabel(ZhEn(en, "桌面背景图片(jpg)：   Lst/", "Desktop background image"), this), 0, 0);
  look->addWidget(EdBackground, 0, 1);
  look->addWidget(CbStretch, 0, 2);
  look->addWidget(new QLabel(ZhEn(en, "当不显示背景图片时：", "When image not displayed"), this), 1, 0);
  look->addWidget(BtnColour, 1, 1);
  look->addWidget(CbFormMax, 2, 0, 1, 3);
  auto* lengthRow = new QHBoxLayout;
  lengthRow->addWidget(new QLabel(QStringLiteral("Modbus 03 CMD Max Length"), this));
  lengthRow->addWidget(EdMaxLen);
  lengthRow->addStretch(1);
  look->addLayout(lengthRow, 3, 0, 1, 3);
  look->setColumnStretch(1, 1);

  // These switches only land in the settings; the group title tells the user they act after a
  // restart.
  auto* features = new QGroupBox(ZhEn(en, "设置后重启生效", "Restart to take effect after setting"), this);
  auto* featureGrid = new QGridLayout(features);
  CbInParam = new QCheckBox(ZhEn(en, "显示导入参数功能", "Display upload parameter function"), features);
  CbKeyBoard = new QCheckBox(ZhEn(en, "显示键盘操作功能", "Display keyboard operation function"), features);
  CbOscill = new QCheckBox(ZhEn(en, "显示录波器功能", "Display oscilloscope function"), features);
  CbFault = new QCheckBox(ZhEn(en, "显示故障窗体查询", "Display fault form query"), features);
  featureGrid->addWidget(CbInParam, 0, 0);
  featureGrid->addWidget(CbKeyBoard, 0, 1);
  featureGrid->addWidget(CbOscill, 1, 0);
  featureGrid->addWidget(CbFault, 1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(look);
  layout->addWidget(CbEnglish);
  layout->addWidget(CbGridEdit);
  layout->addWidget(CbLayoutMode);
  layout->addWidget(features);
  layout->addStretch(1);
  auto* close = new QPushButton(ZhEn(en, "确定", "OK"), this);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch(1);
  closeRow->addWidget(close);
  layout->addLayout(closeRow);

  // textEdited fires only on user typing, so fillFields() setting the text does not write it back.
  connect(EdBackground, &QLineEdit::textEdited, this, [this] { optionChanged(); });
  // Each of these toggles rebuilds the whole options record in optionChanged().
  for (QCheckBox* b : {CbStretch, CbFormMax, CbEnglish, CbInParam, CbKeyBoard, CbOscill, CbFault})
    connect(b, &QCheckBox::toggled, this, [this] { optionChanged(); });
  connect(CbStretch, &QCheckBox::toggled, this, [this](bool on) {
    // Of the saved options, only stretching also applies to the running desktop at once.
    if (!FFilling) FMain.Img_BK->setScaledContents(on);
  });
  connect(CbEnglish, &QCheckBox::toggled, this, [this](bool on) {
    if (FFilling) return;
    // Windows made from now on speak the new language, Qt's own texts too.
    QString why;
    // A failure is only logged; the setting is still saved through optionChanged().
    if (!UseQtLanguage(on, &why)) qWarning("%s", qPrintable(why));
  });
  connect(CbGridEdit, &QCheckBox::toggled, this, [this](bool on) {
    // Grid edit and layout mode are state of the running main window, not saved options, and
    // fillFields() reads them back from there.
    if (!FFilling) FMain.MonitorGridEdit = on;
  });
  connect(CbLayoutMode, &QCheckBox::toggled, this, [this](bool on) {
    if (!FFilling) FMain.setLayoutMode(on);
  });
  // Fires on Enter or when the field loses focus.
  connect(EdMaxLen, &QLineEdit::editingFinished, this, [this] { readLengthEntered(); });
  connect(BtnColour, &QPushButton::clicked, this, [this] {
    int r = 0, g = 0, b = 0;
    // FColour is a packed value; it is split into its parts to start the colour dialog on the
    // current colour.
    ColourParts(FColour, r, g, b);
    const QColor chosen = QColorDialog::getColor(QColor(r, g, b), this, BtnColour->text());
    // An invalid colour means the dialog was cancelled.
    if (chosen.isValid()) chooseColour(chosen);
  });
}

void TLayoutF::showModal() {
  // Refilled on every opening, so the fields show the current settings, not those of the last
  // visit.
  fillFields();
  exec();
}

void TLayoutF::fillFields() {
  // While set, the toggled and edit handlers neither save nor apply anything.
  FFilling = true;
  const SysSettings& s = FMain.session().settings;
  const LayoutOptions o = LayoutOptionsOf(s);
  CbLayoutMode->setChecked(FMain.layoutMode());
  CbGridEdit->setChecked(FMain.MonitorGridEdit);
  EdBackground->setText(o.background);
  CbStretch->setChecked(o.stretch);
  CbFormMax->setChecked(o.formMax);
  CbEnglish->setChecked(o.english);
  FColour = o.colorBG;
  showColour();
  CbInParam->setChecked(o.inParam);
  CbKeyBoard->setChecked(o.keyBoard);
  CbOscill->setChecked(o.oscill);
  CbFault->setChecked(o.fault);
  EdMaxLen->setText(QString::number(s.MaxLen));
  FFilling = false;
}

void TLayoutF::chooseColour(const QColor& colour) {
  // For the next start: the desktop keeps its colour in this run.
  FColour = ColourValue(colour.red(), colour.green(), colour.blue());
  showColour();
  optionChanged();
}

void TLayoutF::showColour() {
  int r = 0, g = 0, b = 0;
  ColourParts(FColour, r, g, b);
  // The border drawn from 0 to 13 covers the outermost pixels of the 14 by 14 swatch.
  QPixmap swatch(14, 14);
  swatch.fill(QColor(r, g, b));
  QPainter edge(&swatch);  // white on a light button needs an edge to be seen
  edge.setPen(Qt::darkGray);
  edge.drawRect(0, 0, 13, 13);
  // The painter is ended before the pixmap becomes an icon.
  edge.end();
  BtnColour->setIcon(QIcon(swatch));
}

void TLayoutF::readLengthEntered() {
  // The warning box takes focus from the field, which can emit editingFinished again; the flag
  // stops that nested call.
  if (FCheckingLength) return;
  FCheckingLength = true;
  AppSession& s = FMain.session();
  // Changed marks the options group. OutOfRange warns and puts the stored length back in the
  // field. Ignored and Unchanged leave everything as it is.
  switch (ApplyReadLength(EdMaxLen->text().trimmed(), s.settings)) {
    case ReadLength::Changed: s.SettingsChanged |= SettingsGroup::Options; break;
    case ReadLength::OutOfRange:
      QMessageBox::warning(this, s.caption, ReadLengthMessage());
      EdMaxLen->setText(QString::number(s.settings.MaxLen));
      break;
    case ReadLength::Ignored:
    case ReadLength::Unchanged: break;
  }
  FCheckingLength = false;
}

void TLayoutF::optionChanged() {
  if (FFilling) return;
  LayoutOptions o;
  o.background = EdBackground->text().trimmed();
  o.stretch = CbStretch->isChecked();
  o.colorBG = FColour;
  o.formMax = CbFormMax->isChecked();
  o.english = CbEnglish->isChecked();
  o.inParam = CbInParam->isChecked();
  o.keyBoard = CbKeyBoard->isChecked();
  o.oscill = CbOscill->isChecked();
  o.fault = CbFault->isChecked();
  AppSession& s = FMain.session();
  // The group is marked only when ApplyLayoutOptions reports that a stored value actually
  // differed.
  if (ApplyLayoutOptions(o, s.settings)) s.SettingsChanged |= SettingsGroup::Options;
}

// accept(), reject() and Escape all end here, so a length left in the field is taken or refused on
// every close.
void TLayoutF::done(int r) {
  // A length typed but not yet taken (the window closed from the field).
  if (EdMaxLen->text().trimmed() != QString::number(FMain.session().settings.MaxLen)) readLengthEntered();
  QDialog::done(r);
}

}  // namespace kelvara
