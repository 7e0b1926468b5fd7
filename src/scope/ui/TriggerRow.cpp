/*
 * Builds the trigger controls, returns their settings and greys out what the current mode and
 * source leave unused. The constructor makes the widgets and puts them in a row layout without
 * placing it; the window takes it through layout(). settings() and setSettings() map the combo
 * indices to the trigger enums and back. enable() runs after every mode or source change and after
 * setSettings(), so the enabled set always follows the shown choice and the idle flag.
 */
#include "scope/ui/TriggerRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>

#include "link/Texts.h"

namespace kelvara {

TriggerRow::TriggerRow(QWidget* window, bool english) : QObject(window), FEnglish(english) {
  const bool en = english;
  const auto combo = [window](std::initializer_list<QString> items, const QString& hint) {
    auto* c = new QComboBox(window);
    for (const QString& i : items) c->addItem(i);
    c->setToolTip(hint);
    return c;
  };
  // The item order is taken as TriggerMode's order, because settings() casts the index straight to
  // the enum.
  CBTrigMode = combo({ZhEn(en, "自动", "auto"), ZhEn(en, "单次", "single"), ZhEn(en, "正常", "normal")},
                     ZhEn(en, "自动：一直录波；单次：捕获一次后停止；正常：每次触发都捕获",
                          "auto: record until stopped; single: stop after one capture; normal: capture at every "
                          "trigger"));
  // The channel items come first: settings() reads an index below kScopeChannels as a level
  // channel, index kScopeChannels as the fault and the next one as run→stop.
  CBTrigSource = combo({QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"), QStringLiteral("CH4"),
                        ZhEn(en, "故障", "fault"), ZhEn(en, "运行→停止", "run→stop")},
                       ZhEn(en, "触发源：通道越过电平、变频器故障或由运行到停止",
                            "Trigger on a channel crossing the level, on a drive fault or on run to stop"));
  CBTrigEdge = combo({ZhEn(en, "上升", "rising"), ZhEn(en, "下降", "falling"), ZhEn(en, "双向", "either")},
                     ZhEn(en, "越过电平的方向", "Direction of the crossing"));
  EdTrigLevel = new QDoubleSpinBox(window);
  EdTrigLevel->setRange(-1e6, 1e6);
  EdTrigLevel->setDecimals(2);
  EdTrigLevel->setMaximumWidth(96);
  EdTrigLevel->setToolTip(ZhEn(en, "触发电平，通道的单位", "Trigger level, in the channel's units"));
  EdTrigHyst = new QDoubleSpinBox(window);
  EdTrigHyst->setRange(0, 1e6);
  EdTrigHyst->setDecimals(2);
  EdTrigHyst->setMaximumWidth(80);
  EdTrigHyst->setToolTip(ZhEn(en, "回差：数值须先退回这么多，才可再次触发（抗干扰）",
                              "Hysteresis: how far the value must go back before it can trigger again (noise)"));
  EdTrigFault = new QSpinBox(window);
  EdTrigFault->setRange(0, 0xFFFF);
  // At the minimum, 0, the box shows the special text in place of the number, which matches the
  // fault code 0 that stands for any fault.
  EdTrigFault->setSpecialValueText(ZhEn(en, "任意", "any"));
  EdTrigFault->setMaximumWidth(72);
  EdTrigFault->setToolTip(ZhEn(en, "等待的故障码，0为任意故障", "Fault code to wait for; 0: any fault"));
  EdTrigPre = new QSpinBox(window);
  EdTrigPre->setRange(0, kMaxPreTriggerPercent);
  EdTrigPre->setValue(20);
  EdTrigPre->setSuffix(QStringLiteral(" %"));
  EdTrigPre->setToolTip(ZhEn(en, "触发前的数据占一次捕获的比例", "Share of a capture before the trigger"));
  CKTrigSave = new QCheckBox(ZhEn(en, "自动保存", "save captures"), window);
  CKTrigSave->setToolTip(
      ZhEn(en, "每次捕获保存为 Data 文件夹中的 wave_…_trig.dll", "Save each capture as Data/wave_…_trig.dll"));
  LabTrigState = new QLabel(window);
  // A long state (captures, interval) is cut, never widens the window; the
  // hint holds it whole.
  LabTrigState->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  LabTrigState->setMinimumWidth(120);

  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  const auto label = [window, row](const QString& text) { row->addWidget(new QLabel(text, window)); };
  label(ZhEn(en, "触发：", "Trigger:"));
  row->addWidget(CBTrigMode);
  row->addWidget(CBTrigSource);
  row->addWidget(CBTrigEdge);
  label(ZhEn(en, "电平", "level"));
  row->addWidget(EdTrigLevel);
  label(ZhEn(en, "回差", "hyst."));
  row->addWidget(EdTrigHyst);
  label(ZhEn(en, "故障码", "code"));
  row->addWidget(EdTrigFault);
  label(ZhEn(en, "预触发", "pre"));
  row->addWidget(EdTrigPre);
  row->addWidget(CKTrigSave);
  row->addStretch(1);
  // The handler passes FIdle, so a change during a recording keeps every input locked; only the
  // set of enabled controls is recomputed.
  for (QComboBox* c : {CBTrigMode, CBTrigSource})
    connect(c, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { enable(FIdle); });
  // The initial state is idle, with every control the default mode and source use enabled.
  enable(true);
  FRow = row;
}

TriggerSettings TriggerRow::settings() const {
  TriggerSettings t;
  t.mode = static_cast<TriggerMode>(CBTrigMode->currentIndex());
  const int source = CBTrigSource->currentIndex();
  // For example, index 2 (CH3) gives Level on channel 2, and index kScopeChannels gives Fault with
  // channel 0.
  t.source = source < kScopeChannels    ? TriggerSource::Level
             : source == kScopeChannels ? TriggerSource::Fault
                                        : TriggerSource::RunStop;
  t.channel = source < kScopeChannels ? source : 0;
  // As with the mode, the edge combo's item order is taken as TriggerEdge's order.
  t.edge = static_cast<TriggerEdge>(CBTrigEdge->currentIndex());
  t.level = EdTrigLevel->value();
  t.hysteresis = EdTrigHyst->value();
  t.faultCode = static_cast<uint16_t>(EdTrigFault->value());
  t.prePercent = EdTrigPre->value();
  return t;
}

void TriggerRow::setSettings(const TriggerSettings& t) {
  CBTrigMode->setCurrentIndex(static_cast<int>(t.mode));
  // The channel is clamped so that an out-of-range saved channel still selects a channel item and
  // is never read as fault or run→stop.
  CBTrigSource->setCurrentIndex(t.source == TriggerSource::Level   ? std::clamp(t.channel, 0, kScopeChannels - 1)
                                : t.source == TriggerSource::Fault ? kScopeChannels
                                                                   : kScopeChannels + 1);
  CBTrigEdge->setCurrentIndex(static_cast<int>(t.edge));
  EdTrigLevel->setValue(t.level);
  EdTrigHyst->setValue(t.hysteresis);
  EdTrigFault->setValue(t.faultCode);
  EdTrigPre->setValue(t.prePercent);
  // Setting an index that is already current emits no change signal, so the enabled states are
  // recomputed here explicitly.
  enable(FIdle);
}

// In the idle state with mode single and source fault, the source, pre-trigger, save and
// fault-code inputs are enabled and edge, level and hysteresis are disabled; in Auto every input
// except the mode is disabled.
void TriggerRow::enable(bool idle) {
  FIdle = idle;
  const TriggerSettings t = settings();
  const bool triggered = t.mode != TriggerMode::Auto;
  CBTrigMode->setEnabled(idle);
  for (QWidget* w : std::initializer_list<QWidget*>{CBTrigSource, EdTrigPre, CKTrigSave})
    w->setEnabled(idle && triggered);
  const bool level = triggered && t.source == TriggerSource::Level;
  for (QWidget* w : std::initializer_list<QWidget*>{CBTrigEdge, EdTrigLevel, EdTrigHyst}) w->setEnabled(idle && level);
  EdTrigFault->setEnabled(idle && triggered && t.source == TriggerSource::Fault);
}

bool TriggerRow::saveCaptures() const {
  return CKTrigSave->isChecked();
}

void TriggerRow::showState(TriggerState state, int captures, double intervalMs) {
  const QString text = TriggerStateText(state, captures, intervalMs, FEnglish);
  LabTrigState->setText(text);
  // The tooltip repeats the text because the label may be cut short at its width.
  LabTrigState->setToolTip(text);
}

}  // namespace kelvara
