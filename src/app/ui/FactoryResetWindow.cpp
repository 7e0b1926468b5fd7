#include "app/ui/FactoryResetWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppSession.h"
#include "app/DeviceTypes.h"
#include "desktop/ui/DesktopHost.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"

namespace kelvara {

TFactoryResetF::TFactoryResetF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
  const bool en = host.english();
  setModal(true);
  setWindowTitle(ZhEn(en, "恢复出厂设置选项", "Restore factory settings"));
  QFont f = font();
  f.setFamily(host.hostWindow()->font().family());
  setFont(f);

  LabDevice = new QLabel(this);
  LabPassword = new QLabel(ZhEn(en, "请输入密码(PP.00):", "input password(PP.00):"), this);
  EdPassword = new QLineEdit(this);
  EdPassword->setMaxLength(10);
  EdPassword->setMaximumWidth(140);
  BtnRestore =
      new QPushButton(ZhEn(en, "恢复出厂值,不包括电机参数", "Restore parameters, excluding motor parameters"), this);
  BtnClearRecords = new QPushButton(ZhEn(en, "清除记录信息", "Clear recorded informat"), this);
  BtnCancel = new QPushButton(ZhEn(en, "返  回", "Cancel"), this);
  LabState = new QLabel(this);
  LabState->setWordWrap(true);
  LabState->setMinimumWidth(360);
  // Enter in the password box resets nothing by itself.
  for (QPushButton* b : {BtnRestore, BtnClearRecords, BtnCancel}) {
    b->setAutoDefault(false);
    b->setMinimumHeight(32);
  }

  auto* password = new QHBoxLayout;
  password->addWidget(LabPassword);
  password->addWidget(EdPassword);
  password->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(10);
  layout->addWidget(LabDevice);
  layout->addLayout(password);
  layout->addWidget(BtnRestore);
  layout->addWidget(BtnClearRecords);
  layout->addWidget(BtnCancel);
  layout->addWidget(LabState);

  connect(BtnRestore, &QPushButton::clicked, this, [this] { Reset(ResetKind::RestoreParameters); });
  connect(BtnClearRecords, &QPushButton::clicked, this, [this] { Reset(ResetKind::ClearRecords); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

bool TFactoryResetF::showFor(TDeviceClass& device) {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  FDevice = &device;
  LabDevice->setText(
      ZhEn(en, "变频器：", "Drive: ") +
      DeviceCaption(device.DevName(), s.types.displayName(device.typeIndex(), device.sType()), device.DevID(), en));
  // A password typed for another drive, or last time, is not reused.
  EdPassword->clear();
  // A reset sent earlier that is still under way tells its end in a notice.
  FSent.reset();
  FAnySent = false;
  LabState->clear();
  BtnRestore->setEnabled(true);
  BtnClearRecords->setEnabled(true);
  // Drives whose reset takes no password give writes without one.
  const bool needsPassword = FactoryResetWrites(device, ResetKind::RestoreParameters, QString()).empty();
  LabPassword->setEnabled(needsPassword);
  EdPassword->setEnabled(needsPassword);
  if (needsPassword) EdPassword->setFocus();
  adjustSize();
  exec();
  return FAnySent;
}

void TFactoryResetF::Reset(ResetKind kind) {
  if (!FDevice) return;
  const bool en = FHost.english();
  if (FHost.pollingPaused()) {
    tell(PollingPausedRefusal(en));
    return;
  }
  QString refusal;
  const std::vector<RegisterWrite> writes = FactoryResetWrites(*FDevice, kind, EdPassword->text(), &refusal);
  if (writes.empty()) {
    tell(refusal.isEmpty() ? QStringLiteral("类型或录入密码有误") : refusal);
    return;
  }
  AppSession& s = FHost.session();
  if (!s.requests) return;  // no link: nothing could be told of the writes
  const uint8_t station = FDevice->DevID();
  // A password without its maintenance code is nothing the user asked for.
  uint16_t refused = 0;
  if (!FDevice->QueueWriteSequence(writes, &refused)) {
    tell(ZhEn(en, "命令队列拒绝了写入（队列已满或已有相同的命令在等待）：寄存器 %1，没有发送恢复出厂设置。",
              "The command queue refused the write (full, or the same request is waiting): register %1; the "
              "factory reset was not sent.")
             .arg(QStringLiteral("0x") + QString::number(refused, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    return;
  }
  auto sent = std::make_shared<Sent>(Sent{kind, writes.size() > 1, writes.size(), {}});
  FSent = sent;
  FAnySent = true;
  for (const RegisterWrite& w : writes)
    s.requestsOf(*FDevice).watch(station, 0x06, w.reg, [this, sent, reg = w.reg](const RequestEnd& e) {
      writeEnded(sent, reg, e.end, e.answer && e.answer->refused ? e.answer->exception : 0);
      // Refusals are told here in words, not as raw frames in the banner.
      return e.end == CommandEnd::Refused;
    });
  // One reset at a time: the next waits for this one's answers.
  BtnRestore->setEnabled(false);
  BtnClearRecords->setEnabled(false);
  showState(ZhEn(en, "已发送，等待变频器应答…", "Sent; waiting for the drive's answer…"),
            palette().color(QPalette::WindowText));
}

void TFactoryResetF::writeEnded(const std::shared_ptr<Sent>& sent, uint16_t reg, CommandEnd end, uint8_t exception) {
  sent->ends.push_back({reg, end, exception});
  if (!sent->finished()) return;
  const ResetVerdict verdict = FactoryResetVerdict(sent->ends, sent->kind, sent->withPassword, FHost.english());
  if (sent != FSent || !isVisible()) {
    // The window was closed (or opened again for another drive) meanwhile:
    // the end is still the technician's to know.
    FHost.showNotice(verdict.text);
    return;
  }
  BtnRestore->setEnabled(true);
  BtnClearRecords->setEnabled(true);
  showState(verdict.text, verdict.accepted ? QColor(0, 128, 0) : QColor(0xB0, 0, 0));
  if (!verdict.accepted && sent->withPassword && EdPassword->isEnabled()) {
    EdPassword->setFocus();
    EdPassword->selectAll();
  }
}

void TFactoryResetF::showState(const QString& text, const QColor& colour) {
  QPalette p = LabState->palette();
  p.setColor(QPalette::WindowText, colour);
  LabState->setPalette(p);
  LabState->setText(text);
  adjustSize();  // a longer text takes more lines
}

void TFactoryResetF::tell(const QString& text) {
  QMessageBox::information(this, windowTitle(), text);
}

}  // namespace kelvara
