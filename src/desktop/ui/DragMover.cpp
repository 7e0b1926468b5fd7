/*
 * Moves a window across its parent while the user drags one of its handles with the left button. A
 * press records where the cursor sits relative to the window's corner and consumes the event. Each
 * move places the window at the cursor minus that offset, kept inside the parent, and reports the
 * new position. A release ends the drag.
 */
#include "desktop/ui/DragMover.h"

#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

namespace kelvara {

DragMover::DragMover(QWidget* target, std::initializer_list<QWidget*> handles, std::function<void(QPoint)> moved)
    : QObject(target), FTarget(target), FMoved(std::move(moved)) {
  for (QWidget* h : handles) h->installEventFilter(this);
}

bool DragMover::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) break;
      FDragging = true;
      FGrab = e->globalPosition().toPoint() - FTarget->pos();
      FTarget->raise();
      return true;
    }
    case QEvent::MouseMove: {
      if (!FDragging) break;
      QPoint to = static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - FGrab;
      if (QWidget* desk = FTarget->parentWidget()) {
        // The max with 0 keeps std::clamp's bounds in order when the window is larger than its
        // parent; it then stays at 0.
        to.setX(std::clamp(to.x(), 0, std::max(0, desk->width() - FTarget->width())));
        to.setY(std::clamp(to.y(), 0, std::max(0, desk->height() - FTarget->height())));
      }
      FTarget->move(to);
      if (FMoved) FMoved(to);
      return true;
    }
    case QEvent::MouseButtonRelease: FDragging = false; break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kelvara
