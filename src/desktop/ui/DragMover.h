// Lets the user drag a window that lives on the desktop by pressing on one
// of its handles; it stays inside its parent.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <initializer_list>

class QWidget;

namespace kelvara {

class DragMover : public QObject {
 public:
  // `moved` is told every new position.
  DragMover(QWidget* target, std::initializer_list<QWidget*> handles, std::function<void(QPoint)> moved = {});

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* FTarget;
  std::function<void(QPoint)> FMoved;
  QPoint FGrab;
  bool FDragging = false;
};

}  // namespace kelvara
