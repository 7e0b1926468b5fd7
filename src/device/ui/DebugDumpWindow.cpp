/*
 * A modal service dialog that dumps one drive's internals as text. showFor binds the drive and
 * blocks in exec; each button then appends its lines to a read-only, unwrapped text area: the
 * drive's value list, its main variables, or the cyclic send queue of its line. It can also remove
 * the drive's duplicate entries, with the count reported in the status bar. Clear empties the text
 * area only.
 */
#include "device/ui/DebugDumpWindow.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include "app/AppSession.h"
#include "app/DeviceTypes.h"
#include "desktop/ui/DesktopHost.h"
#include "device/DebugDump.h"
#include "device/DeviceClass.h"

namespace kelvara {

TDebugDataF::TDebugDataF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
  setModal(true);
  setSizeGripEnabled(true);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  resize(760, 520);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Fixed captions: a service window, the same in both languages.
  BtnValueList = new QPushButton(QStringLiteral("ValueList"), this);
  BtnMainVariable = new QPushButton(QStringLiteral("main variable"), this);
  BtnIdleSend = new QPushButton(QStringLiteral("Serial Idel Send"), this);
  BtnDeleteDupl = new QPushButton(QStringLiteral("deleteDupl"), this);
  BtnClear = new QPushButton(QStringLiteral("Clear"), this);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  for (QPushButton* b : {BtnValueList, BtnMainVariable, BtnIdleSend, BtnDeleteDupl, BtnClear}) {
    // Push buttons in a QDialog are auto-default, so Enter would press one; turning that off keeps
    // Enter from firing a dump.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  layout->addWidget(Memo1, 1);
  layout->addLayout(buttons);

  connect(BtnValueList, &QPushButton::clicked, this, [this] { ValueListClick(); });
  connect(BtnMainVariable, &QPushButton::clicked, this, [this] { MainVariableClick(); });
  connect(BtnIdleSend, &QPushButton::clicked, this, [this] { IdleSendClick(); });
  connect(BtnDeleteDupl, &QPushButton::clicked, this, [this] { DeleteDuplClick(); });
  connect(BtnClear, &QPushButton::clicked, this, [this] { ClearClick(); });
}

// FDevice is set before exec so the button handlers, which run inside exec, act on this drive; it
// stays set after the dialog closes.
void TDebugDataF::showFor(TDeviceClass& device) {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  FDevice = &device;
  setFont(FHost.hostWindow()->font());
  setWindowTitle(
      DeviceCaption(device.DevName(), s.types.displayName(device.typeIndex(), device.sType()), device.DevID(), en));
  exec();
}

void TDebugDataF::append(const QStringList& lines) {
  // One append: a value list of hundreds of lines lays out once.
  if (!lines.isEmpty()) Memo1->appendPlainText(lines.join(QLatin1Char('\n')));
}

void TDebugDataF::ValueListClick() {
  if (FDevice) append(ValueListLines(*FDevice));
}

void TDebugDataF::MainVariableClick() {
  if (FDevice) append(MainVariableLines(*FDevice));
}

void TDebugDataF::IdleSendClick() {
  // With no drive bound, this falls back to the session's own comm queue instead of the queue of a
  // drive's line.
  append(CyclicQueueLines(FDevice ? FHost.session().lineOf(*FDevice).comm : FHost.session().comm));
}

void TDebugDataF::DeleteDuplClick() {
  if (!FDevice) return;
  // The count goes to status panel 7 with the time of day, not into the text area.
  const int removed = FDevice->deleteDuplicate();
  FHost.setStatusText(7, QString::number(removed) + QStringLiteral(" deleteDuplicate ") +
                             QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

void TDebugDataF::ClearClick() {
  Memo1->clear();
}

}  // namespace kelvara
