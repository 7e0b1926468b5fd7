/*
 * Formats read-only text for the debug window from a device and the comm layer. This covers a
 * header and one line per value-list entry, the device's main variables, and one spaced-hex line
 * per cyclic queue item. It also builds the window title and the status text after a duplicate
 * clean-up. Nothing here changes the device or the queue.
 */
#include "device/DebugDump.h"

#include <QTime>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/HexText.h"

namespace kelvara {

namespace {

QString num(qulonglong v) {
  return QString::number(v);
}

}  // namespace

// Every field in one arg() call: a name holding "%1" stays as it is.
QStringList ValueListLines(const TDeviceClass& device) {
  QStringList lines;
  lines << QStringLiteral("设备类型:%1  站号:%2  参数 %3")
               .arg(device.sType(), num(device.DevID()), num(device.vL.size()));
  for (const TValRec& r : device.vL)
    lines << QStringLiteral("FNo:%1  Addr:%2  Value %3  dot %4  Propert %5  SysCount %6  Name:%7")
                 .arg(r.FNo, QString::number(r.a, 16), num(r.v), num(r.dot), num(r.Pro), num(r.s), r.nam);
  return lines;
}

QStringList MainVariableLines(const TDeviceClass& device) {
  return {
      QStringLiteral("Inveter DevName=%1,Type=%2,DevID=%3").arg(device.DevName(), device.sType(), num(device.DevID())),
      QStringLiteral("Fault=%1,RunHz=%2,State=%3").arg(num(device.Fault()), num(device.RunHz()), num(device.State())),
      QStringLiteral("LastReceive=%1,DID=%2").arg(num(device.LastReceive()), num(device.DID()))};
}

QStringList CyclicQueueLines(const CommLayer& comm) {
  QStringList lines;
  // Each item shows only its first `size` bytes, not the whole buffer.
  for (const CommandItem& item : comm.cyclicItems()) lines << BytesToHexSpaced(item.bytes.data(), item.size);
  return lines;
}

QString DebugDumpTitle(const TDeviceClass& device, const QString& typeText, bool english) {
  return device.DevName() + (english ? QStringLiteral(" device type:") : QStringLiteral(" 类型:")) + typeText +
         (english ? QStringLiteral("  Address=") : QStringLiteral("  地址=")) + QString::number(device.DevID());
}

QString DeleteDuplicateText(int removed, const QTime& at) {
  // The time is in 24-hour hh:mm:ss.
  return QString::number(removed) + QStringLiteral(" deleteDuplicate ") + at.toString(QStringLiteral("hh:mm:ss"));
}

}  // namespace kelvara
