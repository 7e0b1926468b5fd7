// Ports by name. A real serial port or pseudo-terminal needs nothing: any
// name that no kind registered here claims opens as one. A kind of line of
// our own (the simulator's "SIM", a TCP gateway "tcp:host:502") registers
// a maker once at start, and every opener (the main window, kelvara-cli)
// gets it by the name the user typed.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "link/SerialPort.h"

namespace kelvara {

using PortMaker = std::function<std::unique_ptr<SerialPort>(const QString& portName, const QString& programFolder)>;

// Claims the port name `name` (any case), or every name starting with it
// when it ends in ':', or every name `claims` says yes to when given (a
// family of names such as SIM, SIM2, SIM3 …). `description` is shown beside
// `name` in port lists. A second registration of the same name replaces
// the first.
void RegisterSerialPort(const QString& name, const QString& description, PortMaker make,
                        std::function<bool(const QString& portName)> claims = {});
// The port for `portName`: the registered kind that claims it, else a real
// port (QSerialPort). `programFolder` is the installation's folder, for
// kinds that need it.
std::unique_ptr<SerialPort> CreateSerialPort(const QString& portName, const QString& programFolder);
// "name<TAB>description" of every port worth offering: the system's serial
// ports, then the registered names (those that are whole names).
QStringList AvailablePorts();

}  // namespace kelvara
