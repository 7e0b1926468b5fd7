/*
 * Keeps the registry of port kinds. RegisterSerialPort adds or replaces a kind, CreateSerialPort
 * asks the kinds in their order of registration for the named port, and AvailablePorts lists the
 * system's ports, then the registered whole names.
 */
#include "link/PortFactory.h"

#include <vector>

#include "link/SerialPortQt.h"

namespace kelvara {

namespace {

struct Kind {
  QString name;
  QString description;
  PortMaker make;
  std::function<bool(const QString&)> family;
  // A family predicate, when given, decides alone; a name ending in ':' claims by prefix, so
  // "tcp:" claims "TCP:host:502"; else the whole name must match, in any case.
  bool claims(const QString& portName) const {
    if (family) return family(portName);
    if (name.endsWith(QLatin1Char(':'))) return portName.startsWith(name, Qt::CaseInsensitive);
    return portName.compare(name, Qt::CaseInsensitive) == 0;
  }
};

// Filled at start, before any port is opened; only read after that (by
// kelvara-cli status from a thread per line).
std::vector<Kind>& kinds() {
  static std::vector<Kind> all;
  return all;
}

}  // namespace

void RegisterSerialPort(const QString& name, const QString& description, PortMaker make,
                        std::function<bool(const QString&)> claims) {
  // A replaced kind keeps its place, so the order in which kinds are asked stays the same.
  for (Kind& k : kinds())
    if (k.name.compare(name, Qt::CaseInsensitive) == 0) {
      k = {name, description, std::move(make), std::move(claims)};
      return;
    }
  kinds().push_back({name, description, std::move(make), std::move(claims)});
}

std::unique_ptr<SerialPort> CreateSerialPort(const QString& portName, const QString& programFolder) {
  for (const Kind& k : kinds())
    if (k.make && k.claims(portName))
      if (std::unique_ptr<SerialPort> port = k.make(portName, programFolder)) return port;
  return std::make_unique<SerialPortQt>();
}

QStringList AvailablePorts() {
  QStringList out = SerialPortQt::availablePorts();
  for (const Kind& k : kinds())
    if (!k.name.endsWith(QLatin1Char(':'))) out << k.name + QLatin1Char('\t') + k.description;
  return out;
}

}  // namespace kelvara
