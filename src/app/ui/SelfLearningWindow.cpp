/*
 * Shows a modal window for one drive's motor self-learning. showFor reads the nameplate registers
 * from a base register, and RecPro fills the motor type and five nameplate fields from the answer.
 * The buttons first queue a self-learning code write and then a run command; FMode records which
 * learning write was queued, and Run is refused without one. A lease taken in showFor sends the
 * line's answers to RecPro until done() drops it, and double-clicking a field opens the parameter
 * editor for that register.
 */
#include "app/ui/SelfLearningWindow.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include "app/AppSession.h"
#include "app/DeviceTypes.h"
#include "desktop/ui/DesktopHost.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramedit/KeyboardBrowse.h"

namespace kelvara {

namespace {

// Lookups at or above this found nothing.
constexpr int kAbsent = 9900;

// Formats a register as 0x plus four upper-case hex digits, zero-padded: 0x1a becomes 0x001A.
QString hex4(uint16_t reg) {
  return QStringLiteral("0x") + QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// Message for a command the drive's queue did not take; what names that command.
QString queueRefusal(bool en, const QString& what) {
  return ZhEn(en, "命令队列拒绝了%1（队列已满或已有相同的命令在等待），没有发送。",
              "The command queue refused %1 (full, or the same request is waiting); nothing was sent.")
      .arg(what);
}

}  // namespace

// Builds the form only. No drive is set until showFor, so the handlers return early before then.
TSelfLearningF::TSelfLearningF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
  const bool en = host.english();
  setModal(true);
  setWindowTitle(ZhEn(en, "请确认自学习参数是否和电机一致", "Please confirm parameters of motor"));
  QFont base = font();
  base.setFamily(host.hostWindow()->font().family());
  setFont(base);

  LabDevice = new QLabel(this);
  CBMotorType = new QComboBox(this);
  // The item order matches the motor type value: RecPro selects the index equal to a register
  // value of 0 to 2.
  CBMotorType->addItems(en ? QStringList{QStringLiteral("Motor(ACIM)"), QStringLiteral("InverterMotor(ACIM)"),
                                         QStringLiteral("PM Synchronous Motor")}
                           : QStringList{QStringLiteral("普通异步电机"), QStringLiteral("变频器异步电机"),
                                         QStringLiteral("永磁同步电机")});
  CBMotorType->setMinimumWidth(200);
  // It shows what the drive holds; choosing another item would write nothing.
  CBMotorType->setAttribute(Qt::WA_TransparentForMouseEvents);
  CBMotorType->setFocusPolicy(Qt::NoFocus);

  auto* fields = new QGridLayout;
  fields->setHorizontalSpacing(10);
  fields->setVerticalSpacing(6);
  fields->addWidget(new QLabel(ZhEn(en, "电机类型", "Motor type"), this), 0, 0);
  fields->addWidget(CBMotorType, 0, 1);
  const std::pair<const char*, const char*> labels[5] = {{"额定功率(KW)", "Rated power(KW)"},
                                                         {"额定电压(V)", "Rated voltage(V)"},
                                                         {"额定电流(A)", "Rated current(A)"},
                                                         {"额定频率(Hz)", "Rated frequency(Hz)"},
                                                         {"额定转速(rpm)", "Rated speed(rpm)"}};
  for (int k = 0; k < 5; ++k) {
    QLineEdit* field = new QLineEdit(this);
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignRight);
    field->setToolTip(ZhEn(en, "双击修改参数", "Double click to modify parameters"));
    // The filter turns a double-click on a read-only field into editNameplate for that field.
    field->installEventFilter(this);
    EdNameplate[static_cast<size_t>(k)] = field;
    fields->addWidget(new QLabel(ZhEn(en, labels[k].first, labels[k].second), this), k + 1, 0);
    fields->addWidget(field, k + 1, 1);
  }
  fields->setColumnStretch(1, 1);

  QFont warning = base;
  warning.setPointSize(13);
  warning.setBold(true);
  // The English sentence runs the other way round.
  LabWarning[0] = new QLabel(ZhEn(en, "注意：动态自学习时", "load must disconnected"), this);
  LabWarning[1] = new QLabel(ZhEn(en, "电机与负载必须脱开", "during dynamic learning"), this);
  for (QLabel* l : LabWarning) {
    l->setFont(warning);
    l->setStyleSheet(QStringLiteral("color: red;"));
  }

  BtnStatic = new QPushButton(ZhEn(en, "静态自学习", "Static self-learn"), this);
  BtnRotate = new QPushButton(ZhEn(en, "动态自学习", "Rotate self-learn"), this);
  BtnRun = new QPushButton(ZhEn(en, "运行", "Run"), this);
  for (QPushButton* b : {BtnStatic, BtnRotate, BtnRun}) {
    b->setAutoDefault(false);
    b->setMinimumHeight(32);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtnStatic);
  buttons->addWidget(BtnRotate);
  buttons->addWidget(BtnRun);

  LabState = new QLabel(this);
  LabState->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  layout->addWidget(LabDevice);
  layout->addLayout(fields);
  layout->addSpacing(4);
  layout->addWidget(LabWarning[0]);
  layout->addWidget(LabWarning[1]);
  layout->addSpacing(4);
  layout->addLayout(buttons);
  layout->addWidget(LabState);

  connect(BtnStatic, &QPushButton::clicked, this, [this] { StaticClick(); });
  connect(BtnRotate, &QPushButton::clicked, this, [this] { RotateClick(); });
  connect(BtnRun, &QPushButton::clicked, this, [this] { RunClick(); });
}

// Sets the drive, loads its definitions, finds its learning base and clears old values. It queues
// the nameplate read unless polling is paused, the table has no nameplate, or the queue refuses.
// It then takes the answer lease and blocks in exec() until the window closes.
void TSelfLearningF::showFor(TDeviceClass& device) {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  FDevice = &device;
  LabDevice->setText(
      ZhEn(en, "变频器：", "Drive: ") +
      DeviceCaption(device.DevName(), s.types.displayName(device.typeIndex(), device.sType()), device.DevID(), en));
  const DefinitionLoad load = LoadDefinitions(s.database, device, en);
  if (!load.problem.isEmpty()) FHost.reportDatabaseProblem(load.problem);
  if (load.loaded) FHost.setStatusText(7, load.status);
  // RecPro reads the motor type at FBase and the five nameplate values at FBase+1 to FBase+5.
  FBase = LearningBase(device);
  // Each showing starts unarmed, so Run is refused until a learning write is queued again.
  FMode = LearningMode::None;
  // Nothing of the last showing (or of another drive) stands as this
  // drive's nameplate: the fields fill when the drive answers.
  CBMotorType->setCurrentIndex(-1);
  for (QLineEdit* field : EdNameplate) field->clear();
  const NameplateRead read = NameplateReadFor(device, FBase, s.settings.MaxLen);
  if (FHost.pollingPaused())
    LabState->setText(PollingPausedRefusal(en));
  else if (read.count == 0)
    LabState->setText(
        ZhEn(en, "参数表中没有电机铭牌参数，无法读取", "The parameter table has no motor nameplate; nothing read"));
  else if (!device.QueueRead(read.reg, read.count))
    LabState->setText(queueRefusal(en, ZhEn(en, "铭牌参数的读取", "the nameplate read")));
  else
    LabState->setText(ZhEn(en, "正在读取电机铭牌参数…", "Reading the motor nameplate…"));
  // The lease is taken only when the session has a device list, and it is held until done().
  if (s.devices) FLease.emplace(s.devicesOf(device), [this](TDeviceClass* d, const LinkAnswer& a) { RecPro(d, a); });
  exec();
}

// Accepts only a read answer at register FBase for the shown drive, and only when FBase is in the
// drive's table. Type values 0 to 2 select the matching item, and any other value leaves none
// selected. For example, a value of 2 selects the third item, while 5 clears the choice.
void TSelfLearningF::RecPro(TDeviceClass* device, const LinkAnswer& answer) {
  if (!FDevice || device != FDevice || answer.reg != FBase) return;
  if (!answer.isRead() || FDevice->getAddrInd(FBase) >= kAbsent) return;
  const uint16_t type = FDevice->getvLVal(FBase);
  CBMotorType->setCurrentIndex(type <= 2 ? type : -1);
  for (int k = 1; k <= 5; ++k) {
    const int i = FDevice->getAddrInd(static_cast<uint16_t>(FBase + k));
    if (i >= kAbsent) continue;  // not this drive's parameter: the field keeps its text
    const TValRec& e = FDevice->vL[static_cast<size_t>(i)];
    // FormatValue places the decimal point as the entry's dot gives it.
    EdNameplate[static_cast<size_t>(k - 1)]->setText(FormatValue(e.v, e.dot));
  }
  LabState->setText(ZhEn(FHost.english(), "电机铭牌参数已读取 %1", "Motor nameplate read %1")
                        .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
}

// When polling is paused, shows the refusal in a box and returns true.
bool TSelfLearningF::refusedWhilePaused() {
  if (!FHost.pollingPaused()) return false;
  tell(PollingPausedRefusal(FHost.english()));
  return true;
}

void TSelfLearningF::StaticClick() {
  learn(LearningMode::Static);
}

void TSelfLearningF::RotateClick() {
  learn(LearningMode::Rotating);
}

// Asks for confirmation, then queues LearningCode for the mode at the learning register. The mode
// is recorded only after the write is queued, so a refused write leaves FMode as it was.
void TSelfLearningF::learn(LearningMode mode) {
  if (!FDevice || refusedWhilePaused()) return;
  const bool en = FHost.english();
  const bool still = mode == LearningMode::Static;
  if (!ask(still ? ZhEn(en, "变频器必须与电机相连！确定要静态自学习吗？",
                        "inverter must connected to motor! sure want static self-learning？")
                 : ZhEn(en, "电机必须空载！确定要动态自学习吗？",
                        "The motor must be unloaded! Determine dynamic self-learning？")))
    return;
  const uint16_t reg = LearningRegister(FBase);
  const uint16_t code = LearningCode(*FDevice, mode);
  if (!FDevice->QueueWrite(reg, code)) {
    // Not armed: Run stays refused until a learning write goes out.
    tell(queueRefusal(en, ZhEn(en, "自学习命令", "the self-learning command")));
    return;
  }
  FMode = mode;
  LabState->setText((still ? ZhEn(en, "静态自学习已设定（%1 = %2），按“运行”开始",
                                  "Static self-learning set (%1 = %2); press Run to start")
                           : ZhEn(en, "动态自学习已设定（%1 = %2），按“运行”开始",
                                  "Rotating self-learning set (%1 = %2); press Run to start"))
                        .arg(hex4(reg))
                        .arg(code));
}

// Needs a drive, an armed mode and running polling. The hint from Run() is logged on the drive's
// line, and it is shown in a box only when the command was queued.
void TSelfLearningF::RunClick() {
  if (!FDevice) return;
  const bool en = FHost.english();
  if (FMode == LearningMode::None) {
    tell(ZhEn(en, "请先选择静态或动态自学习，再按运行键", "Please select static or dynamic self-learning first"));
    return;
  }
  if (refusedWhilePaused()) return;
  CommLayer& comm = FHost.session().lineOf(*FDevice).comm;
  const CommandResult run = FDevice->Run();
  const QString& hint = run.hint;
  // Logged before the queue check, so the hint is kept even when the run command is refused.
  if (!hint.isEmpty()) comm.messages.AddMessage(hint, MessageSource::Hint, 0, kShowHint);
  if (!run.queued()) {
    tell(queueRefusal(en, ZhEn(en, "运行命令", "the run command")));
    return;
  }
  LabState->setText(ZhEn(en, "运行命令已发送", "Run command sent"));
  // The drive takes no run command from the link: it would not start.
  if (!hint.isEmpty()) tell(hint);
}

// k is the offset from FBase, from 1 to 5. The parameter code comes from NameplateCode, else from
// the drive's table entry; without a code nothing is edited. The field shows the new value only
// when editParameterValue returns true.
void TSelfLearningF::editNameplate(int k) {
  if (!FDevice || k < 1 || k > 5) return;
  const uint16_t reg = static_cast<uint16_t>(FBase + k);
  QString code = NameplateCode(reg);
  if (code.isEmpty()) {
    // A nameplate found by its name elsewhere: the code the table gives it.
    const int i = FDevice->getAddrInd(reg);
    if (i < kAbsent) code = FDevice->vL[static_cast<size_t>(i)].FNo;
  }
  if (code.isEmpty()) {
    tell(ZhEn(FHost.english(), "寄存器 %1 没有参数编码，不能修改",
              "Register %1 has no parameter code; it cannot be edited")
             .arg(hex4(reg)));
    return;
  }
  QLineEdit* field = EdNameplate[static_cast<size_t>(k - 1)];
  QString value = field->text();
  // The editor borrows the receive event while it is open, over this
  // window's lease.
  if (FHost.editParameterValue(*FDevice, code, value)) field->setText(value);
}

// After opening the editor, a double-click on one of the five fields is consumed; every other
// event goes on to QDialog.
bool TSelfLearningF::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick)
    for (int k = 1; k <= 5; ++k)
      if (watched == EdNameplate[static_cast<size_t>(k - 1)]) {
        editNameplate(k);
        return true;
      }
  return QDialog::eventFilter(watched, event);
}

void TSelfLearningF::done(int r) {
  QDialog::done(r);
  // Hidden now: the event goes to the window under this one, or nowhere.
  FLease.reset();
}

void TSelfLearningF::tell(const QString& text) {
  QMessageBox::information(this, windowTitle(), text);
}

// No is the default button, so pressing Enter does not confirm.
bool TSelfLearningF::ask(const QString& text) {
  return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace kelvara
