// What the desktop's windows need from the main window.
#pragma once

#include <QString>

namespace kelvara {

class AppSession;

class DesktopHost {
 public:
  virtual ~DesktopHost() = default;
  virtual AppSession& session() = 0;
  virtual bool english() const = 0;
  // Text of a status bar panel (6: notices, 7: the last action).
  virtual void setStatusText(int panel, const QString& text) = 0;
};

}  // namespace kelvara
