/*
 * Builds the About box as a fixed-size dialog placed by absolute geometry: a bold maroon title
 * handed in by the caller, a line saying what the program is, the build's version string, a hidden
 * service-telephone label and a default OK button that accepts the dialog. Every text is picked by
 * ZhEn from the `english` flag.
 */
#include "app/ui/AboutBox.h"

#include <QLabel>
#include <QPushButton>

#include "kelvara/Version.h"
#include "link/Texts.h"

namespace kelvara {

TAboutF::TAboutF(const QString& titleText, bool english, const QFont& face, QWidget* parent) : QDialog(parent) {
  setWindowTitle(ZhEn(english, "关于", "About"));
  setFixedSize(428, 188);
  // Only the family is taken from the main window's font, so the dialog keeps its own size and
  // style.
  QFont f = font();
  f.setFamily(face.family());
  setFont(f);

  LabTitle = new QLabel(titleText, this);
  QFont big = LabTitle->font();
  big.setBold(true);
  big.setPixelSize(21);
  LabTitle->setFont(big);
  LabTitle->setStyleSheet(QStringLiteral("color: #800000;"));  // maroon
  LabTitle->setGeometry(24, 20, 380, 34);

  LabWhat = new QLabel(ZhEn(english, "调试监控软件", "Debugging monitoring software"), this);
  LabWhat->setGeometry(26, 64, 380, 22);

  LabVersion = new QLabel(ZhEn(english, "版本 ", "Version ") + QStringLiteral(KELVARA_VERSION), this);
  LabVersion->setGeometry(26, 92, 380, 22);

  LabPhone = new QLabel(ZhEn(english, "服务电话：", "Service telephone:"), this);
  QFont phone = LabPhone->font();
  phone.setPointSize(11);
  LabPhone->setFont(phone);
  LabPhone->setGeometry(26, 118, 380, 22);
  LabPhone->hide();

  BtnOk = new QPushButton(ZhEn(english, "确定", "OK"), this);
  // Placed from the fixed 428 by 188 size: 16 px from the right edge and 14 px from the bottom.
  BtnOk->setGeometry(428 - 100, 188 - 44, 84, 30);
  BtnOk->setDefault(true);
  connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace kelvara
