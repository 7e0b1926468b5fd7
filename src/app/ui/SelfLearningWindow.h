// TSelfLearningF: motor self-learning of one drive, modal. Shows the motor
// nameplate the drive holds (read when the window opens), arms a static or
// rotating identification after the user confirms it, and starts it with
// the run command. A nameplate value is changed in the single parameter
// editor. Registers and codes are Maintenance's.
#pragma once

#include <QDialog>
#include <array>
#include <optional>

#include "device/Maintenance.h"
#include "link/ReceiveLease.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TSelfLearningF : public QDialog {
  Q_OBJECT
 public:
  TSelfLearningF(DesktopHost& host, QWidget* parent);

  // Shows the window for the device, modally: reads the nameplate.
  void showFor(TDeviceClass& device);

  // The buttons and the nameplate double click (k = 1..5).
  void StaticClick();  // "静态自学习"
  void RotateClick();  // "动态自学习"
  void RunClick();     // "运行"
  void editNameplate(int k);
  void RecPro(TDeviceClass* device, const LinkAnswer& answer);

  TDeviceClass* device() const { return FDevice; }
  uint16_t base() const { return FBase; }
  LearningMode mode() const { return FMode; }

  QLabel* LabDevice;
  QComboBox* CBMotorType;
  std::array<QLineEdit*, 5> EdNameplate{};  // rated power, voltage, current, frequency, speed
  std::array<QLabel*, 2> LabWarning{};
  QPushButton* BtnStatic;
  QPushButton* BtnRotate;
  QPushButton* BtnRun;
  QLabel* LabState;

 protected:
  void done(int r) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void learn(LearningMode mode);
  // Says why nothing is sent while the polling is paused.
  bool refusedWhilePaused();
  void tell(const QString& text);
  bool ask(const QString& text);

  DesktopHost& FHost;
  TDeviceClass* FDevice = nullptr;
  uint16_t FBase = 0;
  LearningMode FMode = LearningMode::None;
  std::optional<ReceiveLease> FLease;  // the receive event, while shown
};

}  // namespace kelvara
