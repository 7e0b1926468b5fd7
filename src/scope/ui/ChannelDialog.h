// TOscillSetF: the oscilloscope's channel definition dialog, modal. Picks
// the drive the channel samples (any drive of any line), a definition by
// name, or by the drive's parameter (code, name or register:
// its definition, or a new one added on saving), edits it (format code,
// register, unit, scale, level) and sets the oscilloscope's refresh time.
// A saved definition is written to Lst/OscillRec.dll when the program ends.
#pragma once

#include <QDialog>
#include <optional>
#include <utility>
#include <vector>

#include "app/ParamDatabase.h"
#include "scope/ChannelDefs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TOscillSetF : public QDialog {
  Q_OBJECT
 public:
  // Refresh intervals the refresh-time field accepts, in milliseconds.
  static constexpr int kShortestRefreshMs = 50;
  static constexpr int kLongestRefreshMs = 60000;

  // Edits `defs` in place; `refreshTimer` is the oscilloscope's.
  TOscillSetF(DesktopHost& host, std::vector<TOsc_Rec>& defs, QTimer& refreshTimer, QWidget* parent);

  // Fills the name list from the definitions, in list order.
  void fillNames();
  // Before showing: the name box reads `name`, the fields that definition's.
  void prepare(const QString& name);
  // The drive type whose parameters the picker offers (read when first needed).
  void setParameterType(const QString& type);
  // The drives the channel may sample, as the box names them, and the one
  // it samples now; the box shows only when there is a choice, and
  // `locked` (a recording runs) keeps the drive as it is. The picker offers
  // the chosen drive's parameters.
  void setDrives(const std::vector<std::pair<QString, TDeviceClass*>>& drives, TDeviceClass* current, bool locked);
  // The drive chosen in the box (the current one when there is no box).
  TDeviceClass* chosenDrive() const;

  // --- what the dialog does, by the names the program knows them by ---
  // The name text changed: a definition of exactly that name is remembered
  // and its fields loaded; otherwise the index and the fields stay.
  void nameChanged(const QString& text);
  // Leaving the refresh-time field: a new interval takes effect at once.
  void Ed_TDrawExit();
  // "保存设置": checks, stores the definition, closes with OK. False (the
  // dialog open, nothing changed) when refused.
  bool Button2Click();
  // The picker: the parameter `text` names (PickParameter). Its definition
  // is selected when the list has one (same register and format code);
  // otherwise the fields describe a new definition, which "保存设置" adds.
  // False, with the reason beside the picker, when nothing was taken.
  bool pickParameter(const QString& text);
  // Whether the fields describe a definition not yet in the list.
  bool addingDefinition() const { return FNew; }

  // The definition remembered (selected or found by name), or -1.
  int remembered() const { return FIndex; }
  QString nameText() const;
  QString unitText() const;

  QLabel* LabDrive;
  QComboBox* CBDrive;  // the channel's drive
  QLabel* LabPick;
  QLineEdit* EdPick;  // parameter code, name or register
  QPushButton* BtnPick;
  QLabel* LabPickResult;  // what the picker took, or why not
  QLabel* LabName;
  QComboBox* CBName;
  QLabel* LabDot;
  QLineEdit* Edit1;  // dot
  QLabel* LabAddr;
  QLineEdit* Edit2;  // Addr
  QLabel* LabUnit;
  QLineEdit* Ed_Unit;
  QLabel* LabScale;
  QLineEdit* Edit3;  // scale
  QLabel* LabLevel;
  QLineEdit* Edit5;  // level
  QLabel* LabTDraw;
  QLineEdit* Ed_TDraw;
  QPushButton* Button2;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void loadFields(const TOsc_Rec& def);
  void tell(const QString& text);
  void sayPicked(const QString& text, bool refused);
  const std::vector<ParamRow>& parameters();

  DesktopHost& FHost;
  std::vector<TOsc_Rec>& FDefs;
  QTimer& FTimer;
  int FIndex = -1;
  bool FNew = false;  // the fields describe a definition to add
  QString FParamType;
  std::optional<std::vector<ParamRow>> FParams;  // the type's parameters, once read
  std::vector<TDeviceClass*> FDrives;            // the drive box's entries
  TDeviceClass* FDrive = nullptr;                // the drive when there is no box
};

}  // namespace kelvara
