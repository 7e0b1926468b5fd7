/*
 * A modal dialog for one monitor-grid row, with three fields and a Save button. `of` returns the
 * single editor parented to the host window and creates it on first use. editRow loads a row's
 * values and runs the dialog. SaveClick hands the texts to SaveGridRow and closes the dialog only
 * when the row was written. It stays open when the save is refused and shows a warning when the
 * row is missing or the write fails. The register and format fields turn red while their text is
 * not valid.
 */
#include "desktop/ui/RowEditor.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppSession.h"
#include "desktop/GridRowEdit.h"
#include "desktop/ui/DesktopHost.h"
#include "link/Texts.h"

namespace kelvara {

TDisplayParaF::TDisplayParaF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
  const bool en = host.english();
  setWindowTitle(ZhEn(en, "修改参数", "update monitor parameter"));
  // Only the font family is taken from the host window, and the dialog keeps its own size; without
  // a host window the default font stays.
  if (QWidget* main = host.hostWindow()) {
    QFont f = font();
    f.setFamily(main->font().family());
    setFont(f);
  }
  Edit1 = new QLineEdit(this);
  Ed_addr = new QLineEdit(this);
  Ed_dot = new QLineEdit(this);
  for (QLineEdit* e : {Edit1, Ed_addr, Ed_dot}) e->setMinimumWidth(200);
  Button1 = new QPushButton(ZhEn(en, "保存", "Save"), this);
  Button1->setAutoDefault(false);

  auto* grid = new QGridLayout;
  const std::pair<const char*, const char*> captions[] = {{"标题名称：", "title name"},
                                                          {"读取Modbus的地址：", "read modbus address"},
                                                          {"数据显示小数位：", "decimal places"}};
  QLineEdit* fields[] = {Edit1, Ed_addr, Ed_dot};
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(new QLabel(ZhEn(en, captions[i].first, captions[i].second), this), i, 0, Qt::AlignRight);
    grid->addWidget(fields[i], i, 1);
  }
  grid->addWidget(Button1, 3, 1, Qt::AlignRight);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  // The dialog is sized to its layout and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(Button1, &QPushButton::clicked, this, [this] { SaveClick(); });
  // Enter saves only from the register field; the button is not a default button, so Enter
  // elsewhere does nothing.
  connect(Ed_addr, &QLineEdit::returnPressed, this, [this] { SaveClick(); });
  // The title is never marked; only the register and format texts are checked.
  for (QLineEdit* e : {Ed_addr, Ed_dot}) connect(e, &QLineEdit::textChanged, this, [this] { markInvalid(); });
}

TDisplayParaF* TDisplayParaF::of(DesktopHost& host) {
  QWidget* main = host.hostWindow();
  // Only a direct child of the host window counts. The first call parents the new editor to that
  // window, so every later call finds the same one.
  auto* editor = main->findChild<TDisplayParaF*>(QString(), Qt::FindDirectChildrenOnly);
  return editor ? editor : new TDisplayParaF(host, main);
}

bool TDisplayParaF::editRow(const QString& type, int item, const QString& title, uint16_t reg, uint16_t format) {
  invType = type;
  FItem = item;
  Edit1->setText(title);
  Ed_addr->setText(QString::number(reg));
  // setText emits textChanged, so the red marking already matches the loaded values when the
  // dialog opens.
  Ed_dot->setText(QString::number(format));
  FProblem.clear();
  // True only when SaveClick reached accept(); closing the window any other way returns false.
  return exec() == QDialog::Accepted;
}

void TDisplayParaF::markInvalid() {
  // Fields that cannot be saved say so in red; Save then does nothing.
  const QString red = QStringLiteral("color: #B00000;");
  // An empty style sheet puts the default colour back once the text becomes valid.
  Ed_addr->setStyleSheet(IsGridRegisterText(Ed_addr->text()) ? QString() : red);
  Ed_dot->setStyleSheet(IsGridFormatText(Ed_dot->text()) ? QString() : red);
}

void TDisplayParaF::SaveClick() {
  const bool en = FHost.english();
  QString why;
  const GridRowSave r =
      SaveGridRow(FHost.session().database, invType, FItem, {Edit1->text(), Ed_addr->text(), Ed_dot->text()}, &why);
  switch (r) {
    case GridRowSave::Saved:
      FProblem.clear();
      accept();
      return;
    // A refused save leaves the dialog open with no message, and FProblem is not cleared.
    case GridRowSave::Refused: return;
    case GridRowSave::NoSuchRow:
      // For example, type "A" with item 13 gives "The monitor grid of A has no item 13: nothing
      // saved".
      FProblem = ZhEn(en, "监视表 %1 没有第 %2 项：未保存", "The monitor grid of %1 has no item %2: nothing saved")
                     .arg(invType)
                     .arg(FItem);
      break;
    case GridRowSave::Failed: FProblem = why; break;
  }
  // The warning uses the host window's title when there is one, and the dialog stays open for
  // another try.
  QMessageBox::warning(this, FHost.hostWindow() ? FHost.hostWindow()->windowTitle() : windowTitle(), FProblem);
}

}  // namespace kelvara
