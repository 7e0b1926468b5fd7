// What labels and animation images share on the desktop: in layout mode the
// left button drags them and a double click opens their dialog; outside it
// they ignore the mouse. They lie above the background picture and under
// the device panels and the serial monitor.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

class QWidget;

namespace kelvara {

class DesktopItemMouse : public QObject {
 public:
  struct Handlers {
    std::function<bool()> layoutMode;  // dragging and double clicks count only while it is on
    std::function<void()> dropped;     // the item was moved
    std::function<void()> doubleClicked;
  };
  DesktopItemMouse(QWidget* item, Handlers handlers);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* FItem;
  Handlers FHandlers;
  QPoint FOffset;  // where the item was grabbed, in its own coordinates
  QPoint FStart;
  bool FDragging = false;
};

// The desktop's background picture: the lowest of all.
void MarkDesktopBackground(QWidget* picture);
// A label or image just made: above the background and the items made
// before it, under everything else on the desktop.
void StackDesktopItem(QWidget* item);

}  // namespace kelvara
