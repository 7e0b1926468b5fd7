/*
 * Builds a raised grey frame that holds a title strip (station name and close button) over a
 * TDisplayFr for one device, and places it beside the panels made before it. The panel stays
 * hidden until ShowEx, which shows and raises it, starts the display frame, and shortens both when
 * the frame has no frequency row. FlashData hands a register address to the frame's grid, and
 * closing hides the panel and calls the frame's CloseEx. The panel is never deleted here, so the
 * same object is shown again later.
 */
#include "desktop/ui/PanelEx.h"

#include <QLabel>
#include <QPushButton>

#include "desktop/ui/DesktopHost.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/DragMover.h"
#include "device/DeviceClass.h"
#include "link/MessageList.h"

namespace kelvara {

TPanelEx::TPanelEx(DesktopHost& host, QWidget* desktop, TDeviceClass* device, int i_Tag) : QFrame(desktop) {
  // Making a panel does not show it; ShowEx does that.
  hide();
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(p);

  DisplayFr1 = new TDisplayFr(host, device, this);
  const int w = openingSize().width(), h = openingSize().height();
  resize(w, h);
  // PanelPlace gets a zero-based index, so the first panel (i_Tag 1) is placed as index 0.
  move(PanelPlace(i_Tag - 1, QSize(w, h), desktop->size()));

  Pan1 = new QWidget(this);
  Pan1->setGeometry(0, 0, w, kTitleHeight);
  // A further line's drive is named with its line: stations repeat from
  // line to line.
  La_Tital = new QLabel(LineLead(device->line(), host.english()) + device->DevName() + QStringLiteral("  Addr=") +
                            QString::number(device->DevID()),
                        Pan1);
  La_Tital->setGeometry(10, 9, w - 50, 20);
  QFont f = La_Tital->font();
  f.setBold(true);
  La_Tital->setFont(f);
  But1 = new QPushButton(QStringLiteral("x"), Pan1);
  But1->setGeometry(w - 32, 5, 25, 25);
  But1->setAutoDefault(false);
  connect(But1, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
  FTName = QString::number(device->DevID());
  // The frame fills everything below the 35-pixel title strip: at the opening height kHeight + 32
  // that leaves it kHeight - 3 pixels.
  DisplayFr1->setGeometry(0, kTitleHeight, w, h - kTitleHeight);
  // Only the title strip and its label are handed to DragMover as the parts that move the panel.
  new DragMover(this, {Pan1, La_Tital});
}

QSize TPanelEx::openingSize() {
  return {TDisplayFr::kWidth, TDisplayFr::kHeight + 32};
}

void TPanelEx::ShowEx() {
  show();
  raise();
  DisplayFr1->ShowEx();
  // Without the frequency row both heights become fixed values (frame 248, panel 280), and the
  // width is kept.
  if (!DisplayFr1->frequencyRowShown()) {
    DisplayFr1->resize(width(), 248);
    resize(width(), 280);
  }
}

void TPanelEx::FlashData(uint16_t SendA) {
  DisplayFr1->FlashGrid(SendA);
}

QString TPanelEx::GetText() const {
  return La_Tital->text();
}

void TPanelEx::SetText(const QString& text) {
  La_Tital->setText(text);
}

void TPanelEx::CloseButtonClick() {
  // Hidden rather than destroyed, so the next ShowEx reuses this panel and its frame.
  hide();
  DisplayFr1->CloseEx();
}

}  // namespace kelvara
