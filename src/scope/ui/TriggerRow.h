// The oscilloscope's trigger row: mode, source (CH1 .. CH4 for a level,
// fault, run->stop), edge, level and hysteresis in the channel's units,
// fault code (0: any), pre-trigger share, saving each capture; and the
// label that says where a triggered recording stands.
#pragma once

#include <QObject>

#include "scope/Recorder.h"
#include "scope/Trigger.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QSpinBox;
class QWidget;

namespace kelvara {

class TriggerRow : public QObject {
  Q_OBJECT
 public:
  // The row's widgets on `window`; the state label is for the button row.
  TriggerRow(QWidget* window, bool english);

  QHBoxLayout* layout() const { return FRow; }
  // The trigger the row describes, for the next start.
  TriggerSettings settings() const;
  void setSettings(const TriggerSettings& settings);
  // The trigger of a recording is fixed at its start: the row takes input
  // only while `idle`, and only what its mode and source use.
  void enable(bool idle);
  // Each capture goes to a wave file of its own.
  bool saveCaptures() const;
  // Where the recorder stands, with the captures made and the sampling
  // interval (0: not known).
  void showState(TriggerState state, int captures, double intervalMs);

  QComboBox* CBTrigMode;
  QComboBox* CBTrigSource;
  QComboBox* CBTrigEdge;
  QDoubleSpinBox* EdTrigLevel;
  QDoubleSpinBox* EdTrigHyst;
  QSpinBox* EdTrigFault;
  QSpinBox* EdTrigPre;
  QCheckBox* CKTrigSave;
  QLabel* LabTrigState;

 private:
  bool FEnglish;
  bool FIdle = true;
  QHBoxLayout* FRow;
};

}  // namespace kelvara
