// The lines of the device debug dump: the value list, the device's main
// variables and the cyclic queue, as text for a service technician.
#pragma once

#include <QStringList>

class QTime;

namespace kelvara {

class CommLayer;
class TDeviceClass;

QStringList ValueListLines(const TDeviceClass& device);
QStringList MainVariableLines(const TDeviceClass& device);
QStringList CyclicQueueLines(const CommLayer& comm);

// The window's title: the device name, the display name of its type and
// its station.
QString DebugDumpTitle(const TDeviceClass& device, const QString& typeText, bool english);
// What the status bar says after a duplicate clean-up: the number of
// entries removed and when ("3 deleteDuplicate 14:05:09").
QString DeleteDuplicateText(int removed, const QTime& at);

}  // namespace kelvara
