#include "desktop/ui/DesktopItems.h"

#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

namespace kelvara {

namespace {

constexpr char kItem[] = "kelvaraDesktopItem";
constexpr char kBackground[] = "kelvaraDesktopBackground";

}  // namespace

DesktopItemMouse::DesktopItemMouse(QWidget* item, Handlers handlers)
    : QObject(item), FItem(item), FHandlers(std::move(handlers)) {
  item->setProperty(kItem, true);
  item->installEventFilter(this);
}

bool DesktopItemMouse::eventFilter(QObject* watched, QEvent* event) {
  // Only a mouse event may be taken as one.
  const auto* e = dynamic_cast<const QMouseEvent*>(event);
  if (watched != FItem || !e) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (e->button() != Qt::LeftButton || !FHandlers.layoutMode()) break;
      FOffset = e->position().toPoint();
      FStart = FItem->pos();
      FDragging = true;
      return true;
    case QEvent::MouseMove: {
      if (!FDragging) break;
      QPoint to = FItem->mapToParent(e->position().toPoint()) - FOffset;
      // Never beyond the desktop's edges, where it could not be grabbed again.
      if (const QWidget* desk = FItem->parentWidget()) {
        to.setX(std::clamp(to.x(), 0, std::max(0, desk->width() - FItem->width())));
        to.setY(std::clamp(to.y(), 0, std::max(0, desk->height() - FItem->height())));
      }
      FItem->move(to);
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (!FDragging || e->button() != Qt::LeftButton) break;
      FDragging = false;
      if (FItem->pos() != FStart && FHandlers.dropped) FHandlers.dropped();
      return true;
    case QEvent::MouseButtonDblClick:
      if (e->button() != Qt::LeftButton || !FHandlers.layoutMode()) break;
      FDragging = false;
      if (FHandlers.doubleClicked) FHandlers.doubleClicked();
      return true;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

void MarkDesktopBackground(QWidget* picture) {
  picture->setProperty(kBackground, true);
  picture->lower();
}

void StackDesktopItem(QWidget* item) {
  QWidget* desk = item->parentWidget();
  if (!desk) return;
  // The desktop's children from the bottom up: the first that is neither the
  // background nor an item is where the panels' layer begins.
  for (QObject* child : desk->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w == item || w->property(kItem).toBool() || w->property(kBackground).toBool()) continue;
    item->stackUnder(w);
    return;
  }
  item->raise();
}

}  // namespace kelvara
