// TPanelEx: a device panel on the desktop — a title bar with the drive's
// name and station and a close button, over the display frame. It can be
// dragged by its title bar and is hidden, not destroyed, when closed.
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace kelvara {

class DesktopHost;
class TDeviceClass;
class TDisplayFr;

class TPanelEx : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kTitleHeight = 35;

  // i_Tag is 1 + the number of panels that existed before: it places the
  // panel side by side with the others.
  TPanelEx(DesktopHost& host, QWidget* desktop, TDeviceClass* device, int i_Tag);
  // A panel's size when made, before ShowEx may shorten it.
  static QSize openingSize();

  void ShowEx();
  void FlashData(uint16_t SendA);
  QString GetText() const;
  void SetText(const QString& text);

  QString FTName;  // the station in decimal
  QWidget* Pan1;
  QLabel* La_Tital;
  QPushButton* But1;
  TDisplayFr* DisplayFr1;

 private:
  void CloseButtonClick();
};

}  // namespace kelvara
