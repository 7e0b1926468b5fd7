/*
 * Edits the desktop's labels in a modal dialog that lists either the dynamic or the static labels
 * and fills a form from the one chosen. FCurrent points at the list shown and Lab6 at the chosen
 * label. FlashList refills the list widget from FCurrent, FlashLab copies Lab6 into the form, and
 * fields() reads the form back for LabelFromFields to check. Each add, update or delete that
 * succeeds marks the session's label settings as changed. The line combo is filled from the
 * session's line settings and stays hidden unless it holds more than one entry.
 */
#include "desktop/ui/LabelsDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "app/AppSession.h"
#include "app/DeviceManagement.h"
#include "app/LineSettings.h"
#include "desktop/ui/DesktopHost.h"
#include "desktop/ui/DesktopLabels.h"
#include "link/Texts.h"

namespace kelvara {

TLabelsF::TLabelsF(DesktopHost& host, TDesktopLabels& labels, QWidget* parent)
    : QDialog(parent), FHost(host), FLabels(labels), FCurrent(&labels.dynamics) {
  const bool en = host.english();
  setWindowTitle(ZhEn(en, "桌面监视数据显示管理", "Desktop Label of inverter display management"));
  // The dialog takes only the font family of the host window and keeps its own size.
  if (QWidget* main = host.hostWindow()) {
    QFont f = font();
    f.setFamily(main->font().family());
    setFont(f);
  }

  RB_d = new QRadioButton(ZhEn(en, "动态", "var label"), this);
  RB_s = new QRadioButton(ZhEn(en, "静态", "label"), this);
  RB_d->setChecked(true);
  CheckBox1 = new QCheckBox(ZhEn(en, "拖动位置", "move location"), this);
  ListBox1 = new QListWidget(this);
  ListBox1->setMinimumWidth(220);

  const auto edit = [this](const QString& text) {
    auto* e = new QLineEdit(text, this);
    e->setMinimumWidth(180);
    return e;
  };
  Ed_Name = edit(QString());
  Ed_Name->setToolTip(QStringLiteral("unit+space+remark"));
  Ed_Left = edit(QStringLiteral("200"));
  Ed_Top = edit(QStringLiteral("120"));
  Ed_Size = edit(QStringLiteral("12"));
  CB_Style = new QComboBox(this);
  CB_Style->addItems(
      {QStringLiteral("normal"), QStringLiteral("Italics"), QStringLiteral("bold"), QStringLiteral("Rough italics")});
  // A label keeps bold or plain only: the italic entries cannot be chosen.
  if (auto* model = qobject_cast<QStandardItemModel*>(CB_Style->model()))
    for (int i : {int(kStyleItalics), int(kStyleBoldItalics)}) model->item(i)->setEnabled(false);
  But_Color = new QPushButton(ZhEn(en, "字体颜色", "font color"), this);
  But_Color->setAutoDefault(false);
  Ed_CMDA = edit(QStringLiteral("0"));
  Ed_Dot = edit(QStringLiteral("0"));
  Ed_Dot->setToolTip(ZhEn(en, "小数点的详情看帮助", "format code: details in the help"));
  Ed_Addr = edit(QStringLiteral("1"));
  LabLine = new QLabel(ZhEn(en, "线路:", "Line"), this);
  CbLine = new QComboBox(this);
  CbLine->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  CbLine->setToolTip(ZhEn(en, "设备所在的线路：站号只在本线路上代表这台设备",
                          "The line of the drive: the station names the drive on that line only"));
  // Gives the colour button a swatch before any label has been shown.
  setColour(0);

  auto* form = new QGridLayout;
  form->setHorizontalSpacing(8);
  int row = 0;
  // Row is captured by reference: each call puts the caption and field on the current row and
  // moves down; the colour button takes a row without a caption.
  const auto line = [&](const char* zh, const char* english, QWidget* field) {
    form->addWidget(new QLabel(ZhEn(en, zh, english), this), row, 0, Qt::AlignRight);
    form->addWidget(field, row, 1);
    ++row;
  };
  line("文本:", "text", Ed_Name);
  line("字位置Left:", "font Left:", Ed_Left);
  line("字位置Top:", "font Top:", Ed_Top);
  line("字体尺寸:", "font size", Ed_Size);
  line("字体形状:", "font style", CB_Style);
  form->addWidget(But_Color, row++, 1);
  line("寄存器地址：", "memory index", Ed_CMDA);
  line("小数位(帮助)：", "dot places(Help)", Ed_Dot);
  line("设备地址（站号）:", "Modbus Address", Ed_Addr);
  form->addWidget(LabLine, row, 0, Qt::AlignRight);
  form->addWidget(CbLine, row++, 1);
  form->setRowStretch(row, 1);

  Button1 = new QPushButton(ZhEn(en, "添加", "Add"), this);
  Button3 = new QPushButton(ZhEn(en, "修改", "Update"), this);
  Button2 = new QPushButton(ZhEn(en, "删除", "Delete"), this);
  for (QPushButton* b : {Button1, Button2, Button3}) b->setAutoDefault(false);

  auto* kinds = new QHBoxLayout;
  kinds->addWidget(RB_d);
  kinds->addWidget(RB_s);
  kinds->addStretch(1);
  kinds->addWidget(CheckBox1);
  auto* middle = new QHBoxLayout;
  middle->addWidget(ListBox1, 1);
  middle->addSpacing(8);
  middle->addLayout(form);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {Button1, Button3, Button2}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(kinds);
  layout->addLayout(middle, 1);
  layout->addLayout(buttons);

  connect(RB_d, &QRadioButton::clicked, this, [this] { FlashList(); });
  connect(RB_s, &QRadioButton::clicked, this, [this] { FlashList(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this](bool on) { FHost.setLayoutMode(on); });
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int r) { listRowChosen(r); });
  connect(But_Color, &QPushButton::clicked, this, [this] { chooseColour(); });
  connect(Button1, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(Button2, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(Button3, &QPushButton::clicked, this, [this] { UpdateClick(); });
  fillLines();
  FlashList();
}

void TLabelsF::showFor(TDesktopLabel* label) {
  CheckBox1->setChecked(FHost.layoutMode());
  // Lines may have come or gone since the last showing.
  fillLines(Lab6 ? Lab6->record().line : 0);
  // A given label becomes the chosen one and its own list is shown with its row selected; the
  // second FlashList then follows the radio button that call ticked, so it shows the same list.
  if (label) {
    Lab6 = label;
    FlashLab();
    const bool isStatic = label->record().isStatic();
    FlashList(isStatic ? &FLabels.statics : &FLabels.dynamics);
  }
  FlashList();
  exec();
}

void TLabelsF::FlashList(std::vector<TDesktopLabel*>* list) {
  if (list) {
    // setChecked does not emit clicked, so ticking the button here does not re-enter FlashList.
    if (list != FCurrent) {
      FCurrent = list;
      (list == &FLabels.statics ? RB_s : RB_d)->setChecked(true);
    }
  } else {
    FCurrent = RB_s->isChecked() ? &FLabels.statics : &FLabels.dynamics;
  }
  // Register, format and station mean nothing to a fixed text.
  const bool dynamic = FCurrent == &FLabels.dynamics;
  for (QLineEdit* e : {Ed_Dot, Ed_Addr, Ed_CMDA}) e->setEnabled(dynamic);
  CbLine->setEnabled(dynamic);
  // Without the blocker, adding the first row could emit currentRowChanged, and listRowChosen
  // would replace Lab6 and the form.
  const QSignalBlocker quiet(ListBox1);
  ListBox1->clear();
  for (const TDesktopLabel* l : *FCurrent) {
    const LabelRecord r = l->record();
    ListBox1->addItem(r.isStatic() ? r.text : r.name);
    // The chosen label's row is selected only when it belongs to the list shown.
    if (l == Lab6) ListBox1->setCurrentRow(ListBox1->count() - 1);
  }
}

void TLabelsF::fillLines(int extraLine) {
  const QSignalBlocker quiet(CbLine);
  // Remembers the selected line's number before clearing; kFirstLine when the combo was empty.
  const int was = CbLine->count() > 0 ? CbLine->currentData().toInt() : kFirstLine;
  const bool en = FHost.english();
  CbLine->clear();
  for (const LineSettings& l : FHost.session().lineSettings()) CbLine->addItem(LineLabel(l, en), l.number);
  // A label of a line the settings lack keeps it until the user picks another.
  if (extraLine > 0 && CbLine->findData(extraLine) < 0) CbLine->addItem(MissingLineLabel(en, extraLine), extraLine);
  // selectLine falls back to the first entry when the remembered line is gone.
  selectLine(was);
  // One line: nothing to choose, the dialog looks as it always did.
  const bool several = CbLine->count() > 1;
  LabLine->setVisible(several);
  CbLine->setVisible(several);
}

void TLabelsF::selectLine(int number) {
  const int entry = CbLine->findData(number);
  CbLine->setCurrentIndex(entry >= 0 ? entry : 0);
}

void TLabelsF::listRowChosen(int row) {
  // Guards against the -1 a cleared list reports and against rows past the end of FCurrent.
  if (row < 0 || row >= static_cast<int>(FCurrent->size())) return;
  Lab6 = (*FCurrent)[static_cast<size_t>(row)];
  FlashLab();
}

void TLabelsF::FlashLab() {
  if (!Lab6) return;
  const LabelFields f = FieldsOfLabel(Lab6->record());
  Ed_Name->setText(f.name);
  Ed_CMDA->setText(f.reg);
  Ed_Left->setText(f.left);
  Ed_Top->setText(f.top);
  Ed_Dot->setText(f.format);
  Ed_Addr->setText(f.station);
  // Refills with the label's own line so it appears even when the settings lack it, then selects
  // it.
  fillLines(f.line);
  selectLine(f.line);
  Ed_Size->setText(f.size);
  setColour(f.color);
  // Only bold or normal is shown, since labels keep no italics.
  CB_Style->setCurrentIndex(f.bold ? kStyleBold : kStyleNormal);
}

LabelFields TLabelsF::fields() const {
  LabelFields f;
  f.name = Ed_Name->text();
  f.left = Ed_Left->text().trimmed();
  f.top = Ed_Top->text().trimmed();
  f.size = Ed_Size->text().trimmed();
  f.reg = Ed_CMDA->text().trimmed();
  f.format = Ed_Dot->text().trimmed();
  f.station = Ed_Addr->text().trimmed();
  // An empty combo, when there are no line settings, falls back to kFirstLine.
  f.line = CbLine->count() > 0 ? CbLine->currentData().toInt() : kFirstLine;
  f.bold = CB_Style->currentIndex() == kStyleBold;
  f.color = FColour;
  return f;
}

void TLabelsF::AddClick() {
  const bool en = FHost.english();
  // An empty result means the form failed LabelFromFields' check, and nothing is added.
  const auto record = LabelFromFields(fields(), true, false);
  if (!record) {
    inform(ZhEn(en, "输入不合法！", "Illegal input!"));
    return;
  }
  if (!ask(ZhEn(en, "确定要将当前的信息加入一个新的数据显示框吗？",
                "Confirm to add the current information to a new label？")))
    return;
  // The new label goes to whichever list is shown.
  FLabels.addLabel(*record, FCurrent == &FLabels.statics);
  FHost.session().SettingsChanged |= SettingsGroup::Labels;
  FlashList();
}

void TLabelsF::UpdateClick() {
  // The kind of the edited label comes from the ticked radio button.
  const auto record = LabelFromFields(fields(), false, RB_s->isChecked());
  if (!record) {
    inform(ZhEn(FHost.english(), "输入不合法！", "Illegal input!"));
    return;
  }
  if (!Lab6) {
    inform(QStringLiteral("no find the label"));
    return;
  }
  // The label stays in its list; its kind follows the ticked button.
  Lab6->setRecord(*record);
  FLabels.refreshLabel(Lab6);
  FHost.session().SettingsChanged |= SettingsGroup::Labels;
  inform(QStringLiteral("Modified successfully"));
  FlashList();
}

void TLabelsF::DeleteClick() {
  if (!Lab6) {
    inform(QStringLiteral("Please select the displayed label"));
    return;
  }
  if (!ask(ZhEn(FHost.english(), "确实要删除这个设备吗？", "Are you sure want to delete this label？"))) return;
  // After removal Lab6 is cleared, so Update and Delete ask for a new choice instead of using the
  // removed label.
  FLabels.removeLabel(Lab6);
  Lab6 = nullptr;
  FHost.session().SettingsChanged |= SettingsGroup::Labels;
  FlashList();
}

void TLabelsF::setColour(int32_t value) {
  FColour = value;
  // A 16 by 16 swatch of the colour, outlined by the painter's default pen, becomes the button's
  // icon.
  QPixmap swatch(16, 16);
  swatch.fill(LabelColour(value));
  QPainter(&swatch).drawRect(0, 0, 15, 15);
  But_Color->setIcon(QIcon(swatch));
}

void TLabelsF::chooseColour() {
  const QColor c = QColorDialog::getColor(LabelColour(FColour), this, But_Color->text());
  // Stored as blue in bits 16 to 23, green in 8 to 15 and red in 0 to 7; for example, pure red
  // (255, 0, 0) gives 255, and pure blue gives 0xFF0000.
  if (c.isValid()) setColour(c.blue() << 16 | c.green() << 8 | c.red());
}

void TLabelsF::inform(const QString& text) {
  // Message boxes take the host window's title when there is one, else the dialog's own.
  QMessageBox::information(this, FHost.hostWindow() ? FHost.hostWindow()->windowTitle() : windowTitle(), text);
}

bool TLabelsF::ask(const QString& text) {
  // Any answer other than Yes, including closing the box, counts as no.
  return QMessageBox::question(this, FHost.hostWindow() ? FHost.hostWindow()->windowTitle() : windowTitle(), text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace kelvara
