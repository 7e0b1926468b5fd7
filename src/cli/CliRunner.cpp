#include "cli/CliRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <limits>

#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "cli/Exchange.h"
#include "cli/FaultsCommand.h"
#include "cli/ParamCommands.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/Crc16.h"
#include "link/DevListClass.h"
#include "link/HexText.h"
#include "link/ValueFormat.h"
#include "paramedit/ParamValue.h"

namespace kelvara::cli {

QString ExceptionText(uint8_t code) {
  switch (code) {
    case 1: return QStringLiteral("illegal function");
    case 2: return QStringLiteral("illegal data address");
    case 3: return QStringLiteral("illegal data value");
    case 4: return QStringLiteral("slave device failure");
    case 5: return QStringLiteral("acknowledge");
    case 6: return QStringLiteral("slave device busy");
    case 8: return QStringLiteral("memory parity error");
    case 10: return QStringLiteral("gateway path unavailable");
    case 11: return QStringLiteral("gateway target device failed to respond");
  }
  return QStringLiteral("unknown exception");
}

int ListDevices(const CliRequest& request, QTextStream& out, QTextStream& err) {
  const QString folder = request.lstFolder.isEmpty() ? LstFolder() : request.lstFolder;
  CommLayer comm;
  TDevList list(comm, QDir(folder).filePath(QLatin1String(kDeviceListFileName)));
  for (int i = 0; i < list.DeviceCount(); ++i) {
    const TDeviceClass* d = list.Device(i);
    out << d->DevID() << '\t' << d->DevName() << '\t' << d->typeIndex() << '\t' << int(d->enabled()) << '\n';
  }
  out.flush();
  for (int i = 0; i < comm.messages.Count(); ++i) {
    const TMess* m = comm.messages.GetMessage(i);
    if (m->sName == MessageSource::DeviceListRead) {
      err << "kelvara-cli: " << m->sInfo << Qt::endl;
      return kExitCommFailure;
    }
  }
  return kExitOk;
}

int ListParams(const CliRequest& request, QTextStream& out, QTextStream& err) {
  MessageList messages;
  ParamDatabase db(LstFolder() + QStringLiteral("InverterD.jpg"), messages);
  if (!db.ISConnect()) {
    err << "kelvara-cli: " << messages.GetMessage(0)->sInfo << Qt::endl;
    return kExitCommFailure;
  }
  QString error;
  const auto rows = db.SearchParams(
      request.typeKey, request.search.isEmpty() ? ParamFilter::None : ParamFilter::NameLike, request.search, &error);
  if (!error.isEmpty()) {
    err << "kelvara-cli: " << error << Qt::endl;
    return kExitCommFailure;
  }
  for (const ParamRow& r : rows)
    out << r.FunctNo << '\t' << regText(static_cast<uint32_t>(r.ID)) << '\t' << r.Name << '\t'
        << FormatValue(r.Default1, static_cast<uint16_t>(r.DotPosition)) << '\t' << r.Unit << '\t'
        << WritePropertyText(static_cast<uint16_t>(r.WriteProperty), request.english) << '\n';
  out.flush();
  return kExitOk;
}

namespace {

bool openPort(CommLayer& comm, const CliRequest& request, QTextStream& err) {
  comm.serialSettings = request.serial;
  if (comm.port() && comm.port()->open(request.serial)) return true;
  err << "kelvara-cli: cannot open " << request.serial.portName << ": "
      << (comm.port() ? comm.port()->errorString() : QStringLiteral("no port")) << Qt::endl;
  return false;
}
}  // namespace

int RunRequest(const CliRequest& request, std::unique_ptr<SerialPort> port, QTextStream& out, QTextStream& err) {
  CommLayer comm(std::move(port));
  if (!openPort(comm, request, err)) return kExitCommFailure;
  TDevList link(comm);
  int code = kExitOk;
  if (IsParamCommand(request.command)) {
    MessageList messages;
    ParamDatabase db(LstFolder() + QStringLiteral("InverterD.jpg"), messages);
    code = RunParamCommand(request, comm, link, db, out, err);
  } else if (request.command == Command::Faults) {
    code = RunFaultsCommand(request, comm, link, out, err);
  } else {
    Exchange exchange(request, comm, link, out, err);
    code = exchange.run();
  }
  comm.port()->close();
  return code;
}

}  // namespace kelvara::cli
