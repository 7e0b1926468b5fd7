// What the desktop's windows need from the main window.
#pragma once

#include <QString>

namespace kelvara {

class AppSession;
class TDisplayFr;

class DesktopHost {
 public:
  virtual ~DesktopHost() = default;
  virtual AppSession& session() = 0;
  virtual bool english() const = 0;
  // Text of a status bar panel (6: notices, 7: the last action).
  virtual void setStatusText(int panel, const QString& text) = 0;
  // A message for the user that does not stop the program (the link and
  // the other panels go on while it is shown).
  virtual void showNotice(const QString& text) = 0;
  // The parameter database cannot be used: said once, whichever window
  // finds out first.
  virtual void reportDatabaseProblem(const QString& text) = 0;
  // The user resized a column of one panel's grid: every panel takes the
  // widths, and they are what is kept at exit.
  virtual void gridWidthsChanged(TDisplayFr* from) = 0;
  // The scheduler is stopped for a manual test in the serial monitor:
  // drive commands are refused rather than queued for later.
  virtual bool pollingPaused() const = 0;
};

}  // namespace kelvara
