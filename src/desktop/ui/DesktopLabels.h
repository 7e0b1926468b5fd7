// The desktop labels as widgets: fixed texts and drives' values placed
// anywhere on the desktop, refreshed after every answer of their drive,
// dragged in layout mode, kept in Lst/DisplayLab.dll and managed in the
// labels dialog.
#pragma once

#include <QLabel>
#include <vector>

#include "desktop/Labels.h"

namespace kelvara {

class DesktopHost;
class TDeviceClass;
class TLabelsF;

class TDesktopLabel : public QLabel {
 public:
  TDesktopLabel(QWidget* desktop, const LabelRecord& record);

  // The label as it is now, its place included.
  LabelRecord record() const;
  // Takes a new kind, text, name, place, colour, size and style.
  void setRecord(const LabelRecord& record);
  // A dynamic label's value; a stale one is shown greyed.
  void showValue(const QString& text, bool stale);
  bool stale() const { return FStale; }

 private:
  void applyLook();

  LabelRecord FRecord;
  bool FStale = false;
};

// The colour a label's colour value stands for; the system's colours
// (negative values) as this desktop's palette has them.
QColor LabelColour(int32_t value);

class TDesktopLabels : public QObject {
 public:
  TDesktopLabels(DesktopHost& host, QWidget* desktop);

  // At start: the labels of the file; a broken file keeps the labels before
  // the fault and puts a message in the list.
  void LoadLabels(const QString& fileName);
  // At close: false (with the message in the list and `error` set) when the
  // file could not be written, or was not read whole at start and is kept.
  bool SaveLabels(const QString& fileName, QString* error = nullptr);
  // After an answer of `device`: its dynamic labels (its line's and
  // station's) show their values.
  void RefreshLabels(TDeviceClass& device);
  // Every second: every dynamic label again, so that a value that stopped
  // coming looks stale.
  void refreshAll();
  // One label from its drive's values, when the drive is known on the
  // label's line; greyed otherwise.
  void refreshLabel(TDesktopLabel* label);

  // A new label on the desktop, at the end of the static or dynamic list.
  TDesktopLabel* addLabel(const LabelRecord& record, bool toStatic);
  // Takes the label out of whichever list holds it, off the desktop, and
  // destroys it; the dialog no longer has it chosen.
  void removeLabel(TDesktopLabel* label);
  LabelLists records() const;

  // The labels dialog, created on first use and kept; modal, with `selected`
  // chosen (none: as it was left).
  TLabelsF* dialog();
  void showDialog(TDesktopLabel* selected = nullptr);

  std::vector<TDesktopLabel*> statics;
  std::vector<TDesktopLabel*> dynamics;

 private:
  void changed();

  DesktopHost& FHost;
  QWidget* FDesk;
  TLabelsF* FDialog = nullptr;
  LabelFile FFile{QString()};
};

}  // namespace kelvara
