/*
 * Builds the notices shown when a drive trips or a line is lost, each with a title and body in
 * Chinese or English as `english` picks. A trip notice also carries the drive's line and station,
 * so clicking it can bring that drive up. A line-lost notice leaves both at 0, which names no
 * drive.
 */
#include "app/Attention.h"

#include "device/DeviceClass.h"
#include "link/Texts.h"

namespace kelvara {

AttentionNotice TripNotice(const TDeviceClass& device, bool english) {
  AttentionNotice n;
  n.title = ZhEn(english, "变频器故障", "Drive tripped");
  const QString fault = device.FaultName(device.Fault(), english);
  n.body = english ? QStringLiteral("%1 (station %2, line %3): %4 (fault code %5)")
                         .arg(device.DevName())
                         .arg(device.DevID())
                         .arg(device.line())
                         .arg(fault)
                         .arg(device.Fault())
                   : QStringLiteral("%1（站号 %2，线路 %3）：%4（故障码 %5）")
                         .arg(device.DevName())
                         .arg(device.DevID())
                         .arg(device.line())
                         .arg(fault)
                         .arg(device.Fault());
  n.line = device.line();
  n.station = device.DevID();
  return n;
}

AttentionNotice LineLostNotice(int line, const QString& port, const QString& reason, bool english) {
  AttentionNotice n;
  n.title = ZhEn(english, "通讯线路中断", "Line lost");
  const QString why = reason.trimmed();
  n.body = english ? QStringLiteral("Line %1 (%2) is lost%3; it is tried again every second")
                         .arg(line)
                         .arg(port, why.isEmpty() ? QString() : QStringLiteral(": ") + why)
                   : QStringLiteral("线路 %1（%2）已断开%3；每秒重试")
                         .arg(line)
                         .arg(port, why.isEmpty() ? QString() : QStringLiteral("：") + why);
  return n;
}

}  // namespace kelvara
