/*
 * Edits one fault name of one fault table in the parameter database. editFor empties the form and
 * runs it modally. Save checks the input, writes through ParamDatabase::SaveFaultName and closes
 * the dialog with Accepted only when a row was inserted or updated, so editFor can tell the caller
 * whether anything changed.
 */
#include "device/ui/FaultNameEditor.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppSession.h"
#include "app/FaultNameEdit.h"
#include "desktop/ui/DesktopHost.h"
#include "link/Texts.h"

namespace kelvara {

TFaultDataF::TFaultDataF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
  const bool en = host.english();
  setModal(true);
  setWindowTitle(ZhEn(en, "故障信息", "fault input"));
  QFont f = font();
  f.setFamily(host.hostWindow()->font().family());
  setFont(f);

  LabType = new QLabel(this);
  EdCode = new QLineEdit(this);
  // Codes are at most three characters long; whether the text is a valid code for the table is
  // left to FaultNameInputLegal.
  EdCode->setMaxLength(3);
  EdCode->setMaximumWidth(80);
  EdName = new QLineEdit(this);
  EdName->setMinimumWidth(260);
  BtnSave = new QPushButton(ZhEn(en, "保存", "save"), this);
  BtnSave->setAutoDefault(false);
  LabState = new QLabel(this);
  LabState->setWordWrap(true);

  auto* form = new QFormLayout;
  form->addRow(ZhEn(en, "故障表：", "fault table"), LabType);
  form->addRow(ZhEn(en, "故障编码：", "fault code"), EdCode);
  form->addRow(ZhEn(en, "故障名称：", "fault name"), EdName);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnSave);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(LabState);
  layout->addLayout(buttons);

  connect(BtnSave, &QPushButton::clicked, this, [this] { Save(); });
  // Enter in the name field saves, the same as the button does.
  connect(EdName, &QLineEdit::returnPressed, this, [this] { Save(); });
}

// Every call starts from an empty form on the given table, with the focus on the code field.
bool TFaultDataF::editFor(const QString& type) {
  FType = type;
  LabType->setText(type);
  EdCode->clear();
  EdName->clear();
  LabState->clear();
  EdCode->setFocus();
  return exec() == QDialog::Accepted;
}

// Saves the code and name shown. Refused input, an unchanged name or a failed write leave the
// dialog open, so the user can correct them.
void TFaultDataF::Save() {
  const bool en = FHost.english();
  const QString code = EdCode->text();
  // Blanks around a name are nothing the panel would show.
  const QString name = EdName->text().trimmed();
  // Checked before code.toInt, so the number passed on comes from a code the table accepts.
  if (!FaultNameInputLegal(FType, code, name)) {
    tell(QStringLiteral("input data illegal"));
    return;
  }
  ParamDatabase& db = FHost.session().database;
  QString error;
  // Inserted and Updated both report in status-bar field 6 and accept. Unchanged only notes it on
  // the form, and Failed names the database file and the error.
  switch (db.SaveFaultName(FType, code.toInt(), name, &error)) {
    case ParamDatabase::FaultNameSave::Inserted:
      FHost.setStatusText(6, QStringLiteral("INSERT success"));
      accept();
      return;
    case ParamDatabase::FaultNameSave::Updated:
      FHost.setStatusText(6, QStringLiteral("UPDATE success"));
      accept();
      return;
    case ParamDatabase::FaultNameSave::Unchanged:
      LabState->setText(
          ZhEn(en, "与数据库中的名称相同，没有修改。", "The database holds this name already; nothing changed."));
      return;
    case ParamDatabase::FaultNameSave::Failed:
      tell(ZhEn(en, "故障名称没有保存：%1：%2", "The fault name was not saved: %1: %2")
               .arg(QDir::toNativeSeparators(db.fileName()), error));
      return;
  }
}

void TFaultDataF::tell(const QString& text) {
  QMessageBox::information(this, windowTitle(), text);
}

}  // namespace kelvara
