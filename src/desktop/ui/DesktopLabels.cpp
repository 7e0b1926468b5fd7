#include "desktop/ui/DesktopLabels.h"

#include <QApplication>
#include <QPalette>

#include "app/AppSession.h"
#include "desktop/DisplayLogic.h"
#include "desktop/ui/DesktopHost.h"
#include "desktop/ui/DesktopItems.h"
#include "desktop/ui/LabelsDialog.h"
#include "device/DeviceClass.h"

namespace kelvara {

namespace {

// A value that stopped coming is drawn in the grey the panels use.
const QColor kStaleColour(0x90, 0x90, 0x90);

}  // namespace

QColor LabelColour(int32_t value) {
  if (value >= 0) return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
  // System colours carry the index of the system's colour in their low byte.
  const QPalette p = QApplication::palette();
  switch (value & 0xFF) {
    case 5: return p.color(QPalette::Base);                       // window
    case 13: return p.color(QPalette::Highlight);                 // highlight
    case 14: return p.color(QPalette::HighlightedText);           // highlighted text
    case 15: return p.color(QPalette::Button);                    // button face
    case 16: return p.color(QPalette::Dark);                      // button shadow
    case 17: return p.color(QPalette::Disabled, QPalette::Text);  // grey text
    case 18: return p.color(QPalette::ButtonText);                // button text
    case 20: return p.color(QPalette::Light);                     // button highlight
    case 23: return p.color(QPalette::ToolTipText);               // hint text
    case 24: return p.color(QPalette::ToolTipBase);               // hint background
    default: return p.color(QPalette::WindowText);                // window text and the rest
  }
}

// ---------------------------------------------------------------- one label

TDesktopLabel::TDesktopLabel(QWidget* desktop, const LabelRecord& record) : QLabel(desktop), FRecord(record) {
  setAutoFillBackground(false);
  setTextFormat(Qt::PlainText);
  applyLook();
}

LabelRecord TDesktopLabel::record() const {
  LabelRecord r = FRecord;
  r.left = x();
  r.top = y();
  return r;
}

void TDesktopLabel::setRecord(const LabelRecord& record) {
  FRecord = record;
  FStale = false;
  applyLook();
}

void TDesktopLabel::applyLook() {
  // A font of its own, not the desktop's.
  QFont f = font();
  f.setPointSize(FRecord.size);
  f.setBold(FRecord.bold);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, FStale ? kStaleColour : LabelColour(FRecord.color));
  setPalette(p);
  if (FRecord.isStatic()) {
    setText(FRecord.text);
    setToolTip(QString());
  } else {
    setText(NoValueLabelText(FRecord));
    setToolTip(FRecord.name);
  }
  move(FRecord.left, FRecord.top);
  adjustSize();
}

void TDesktopLabel::showValue(const QString& text, bool stale) {
  if (stale != FStale) {
    FStale = stale;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, stale ? kStaleColour : LabelColour(FRecord.color));
    setPalette(p);
  }
  if (text == this->text()) return;
  setText(text);
  adjustSize();
}

// ---------------------------------------------------------------- the lists

TDesktopLabels::TDesktopLabels(DesktopHost& host, QWidget* desktop) : QObject(desktop), FHost(host), FDesk(desktop) {}

void TDesktopLabels::LoadLabels(const QString& fileName) {
  FFile = LabelFile(fileName, FHost.english());
  const LabelLists lists = FFile.load(FHost.session().comm.messages);
  for (const LabelRecord& r : lists.statics) addLabel(r, true);
  for (const LabelRecord& r : lists.dynamics) addLabel(r, false);
}

LabelLists TDesktopLabels::records() const {
  LabelLists lists;
  for (const TDesktopLabel* l : statics) lists.statics.push_back(l->record());
  for (const TDesktopLabel* l : dynamics) lists.dynamics.push_back(l->record());
  return lists;
}

bool TDesktopLabels::SaveLabels(const QString& fileName, QString* error) {
  // The file loaded at start knows whether it was read whole.
  if (fileName != FFile.fileName()) FFile = LabelFile(fileName, FHost.english());
  return FFile.save(records(), FHost.session().comm.messages, error);
}

TDesktopLabel* TDesktopLabels::addLabel(const LabelRecord& record, bool toStatic) {
  auto* label = new TDesktopLabel(FDesk, record);
  new DesktopItemMouse(
      label, {[this] { return FHost.layoutMode(); }, [this] { changed(); }, [this, label] { showDialog(label); }});
  StackDesktopItem(label);
  label->show();
  (toStatic ? statics : dynamics).push_back(label);
  refreshLabel(label);
  return label;
}

void TDesktopLabels::removeLabel(TDesktopLabel* label) {
  for (auto* list : {&statics, &dynamics}) std::erase(*list, label);
  // The dialog keeps its chosen label between showings: not one that is gone
  // (the bus scan's fresh start removes labels behind its back).
  if (FDialog && FDialog->Lab6 == label) FDialog->Lab6 = nullptr;
  // The dialog that deletes it may have been opened from the label's own
  // double click: it goes once that event is over.
  label->hide();
  label->deleteLater();
}

void TDesktopLabels::refreshLabel(TDesktopLabel* label) {
  const LabelRecord r = label->record();
  AppSession& s = FHost.session();
  if (r.isStatic() || !s.devices) return;
  // The drive is (line, station): the same station on another line is
  // another drive. A line the settings lack is never polled.
  const SessionLine* line = s.line(r.line);
  TDeviceClass* device = line && line->present ? s.deviceAt(r.line, r.station()) : nullptr;
  if (!device) {
    // No drive has this station on this line (deleted, never added, or the
    // line is gone): whatever the label shows is not a value that still
    // comes.
    label->showValue(label->text(), true);
    return;
  }
  if (const auto v = DynamicLabelValue(*device, r, line->comm.counters().second, kStaleAfterSeconds))
    label->showValue(v->text, v->stale);
}

void TDesktopLabels::RefreshLabels(TDeviceClass& device) {
  // Times are counted by the drive's own line.
  const uint16_t now = FHost.session().lineOf(device).comm.counters().second;
  for (TDesktopLabel* label : dynamics) {
    const LabelRecord r = label->record();
    if (r.isStatic() || r.line != device.line() || r.station() != device.DevID()) continue;
    if (const auto v = DynamicLabelValue(device, r, now, kStaleAfterSeconds)) label->showValue(v->text, v->stale);
  }
}

void TDesktopLabels::refreshAll() {
  for (TDesktopLabel* label : dynamics) refreshLabel(label);
}

void TDesktopLabels::changed() {
  FHost.session().SettingsChanged |= SettingsGroup::Labels;
}

TLabelsF* TDesktopLabels::dialog() {
  if (!FDialog) FDialog = new TLabelsF(FHost, *this, FHost.hostWindow());
  return FDialog;
}

void TDesktopLabels::showDialog(TDesktopLabel* selected) {
  dialog()->showFor(selected);
}

}  // namespace kelvara
