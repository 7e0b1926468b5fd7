/*
 * Reads and writes the network port names. ParseNetAddress takes the scheme, then the host and an
 * optional port, failing with one line on the first fault; NetPortName writes a NetAddress back in
 * the same form.
 */
#include "link/NetAddress.h"

namespace kelvara {

namespace {

const QLatin1String kTcp{"tcp://"};
const QLatin1String kRtuTcp{"rtu+tcp://"};
const QLatin1String kUdp{"udp://"};

// Sets the error only when a place for it was given, and returns false so callers can return it
// directly.
bool fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool IsNetPortName(const QString& portName) {
  const QString name = portName.trimmed();
  return name.startsWith(kTcp, Qt::CaseInsensitive) || name.startsWith(kRtuTcp, Qt::CaseInsensitive) ||
         name.startsWith(kUdp, Qt::CaseInsensitive);
}

bool ParseNetAddress(const QString& portName, NetAddress& out, QString* error) {
  const QString name = portName.trimmed();
  NetAddress a;
  QString rest;
  if (name.startsWith(kTcp, Qt::CaseInsensitive)) {
    a.framing = NetFraming::ModbusTcp;
    rest = name.mid(kTcp.size());
  } else if (name.startsWith(kRtuTcp, Qt::CaseInsensitive)) {
    a.framing = NetFraming::RtuOverTcp;
    rest = name.mid(kRtuTcp.size());
  } else if (name.startsWith(kUdp, Qt::CaseInsensitive)) {
    a.framing = NetFraming::ModbusUdp;
    rest = name.mid(kUdp.size());
  } else {
    return fail(error,
                QStringLiteral("%1: not a network port (tcp://HOST[:PORT], udp://HOST[:PORT] or rtu+tcp://HOST:PORT)")
                    .arg(name));
  }
  QString portText;
  bool hasPort = false;
  // Bracketed IPv6: for "[::1]:502" close is 4, the host is "::1" and the tail ":502" gives
  // portText "502".
  if (rest.startsWith(QLatin1Char('['))) {
    const qsizetype close = rest.indexOf(QLatin1Char(']'));
    if (close < 0) return fail(error, QStringLiteral("%1: the IPv6 address lacks its ']'").arg(name));
    a.host = rest.mid(1, close - 1);
    const QString tail = rest.mid(close + 1);
    if (!tail.isEmpty()) {
      // Anything after ']' other than a ':' port, such as "[::1]x", is refused.
      if (!tail.startsWith(QLatin1Char(':')))
        return fail(error, QStringLiteral("%1: ':' expected after ']'").arg(name));
      portText = tail.mid(1);
      hasPort = true;
    }
  } else {
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    // More than one colon outside brackets: for "::1" the first colon is at 0 and the last at 1,
    // so it fails here.
    if (colon >= 0 && rest.indexOf(QLatin1Char(':')) != colon)
      return fail(error, QStringLiteral("%1: write an IPv6 address in brackets: [::1]:502").arg(name));
    // For "plc:1502" the host is "plc" and portText "1502"; "plc:" leaves portText empty, which
    // the port check then refuses.
    a.host = colon < 0 ? rest : rest.left(colon);
    if (colon >= 0) {
      portText = rest.mid(colon + 1);
      hasPort = true;
    }
  }
  if (a.host.isEmpty()) return fail(error, QStringLiteral("%1: no host").arg(name));
  for (const QChar c : a.host)
    if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@') || c == QLatin1Char('?') || c == QLatin1Char('#'))
      return fail(error, QStringLiteral("%1: '%2' in the host").arg(name, QString(c)));
  if (hasPort) {
    bool ok = false;
    const uint port = portText.toUInt(&ok, 10);
    // toUInt takes a leading '+', so "+502" would read as 502; the prefix test refuses it, and 0
    // or 70000 fail the range.
    if (!ok || port < 1 || port > 65535 || portText.startsWith(QLatin1Char('+')))
      return fail(error, QStringLiteral("%1: the port must be a number from 1 to 65535").arg(name));
    a.port = static_cast<uint16_t>(port);
  } else if (a.framing == NetFraming::RtuOverTcp) {
    // Gateways listen wherever they were set up: there is no usual port.
    return fail(error, QStringLiteral("%1: a gateway needs its port: rtu+tcp://HOST:PORT").arg(name));
  } else {
    a.port = kModbusTcpPort;
  }
  out = a;
  return true;
}

QString NetPortName(const NetAddress& address) {
  // A host with a colon is IPv6 and gets its brackets back: "::1" becomes "[::1]".
  const QString host =
      address.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + address.host + QLatin1Char(']') : address.host;
  const QLatin1String scheme = address.framing == NetFraming::ModbusTcp   ? kTcp
                               : address.framing == NetFraming::ModbusUdp ? kUdp
                                                                          : kRtuTcp;
  return scheme + host + QLatin1Char(':') + QString::number(address.port);
}

}  // namespace kelvara
