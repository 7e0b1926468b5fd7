#include "cli/CliRunner.h"

#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "link/ValueFormat.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/HexText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstring>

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

namespace {

QString regText(uint32_t reg) {
  return QStringLiteral("0x") + QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

uint8_t requestFunction(Command c) {
  switch (c) {
    case Command::Read: return 0x03;
    case Command::Write: return 0x06;
    case Command::Write32: return 0x10;
    default: return 0;
  }
}

// One request and its answer, with the retry rule: timeouts, bad CRCs and
// garbage are tried again, an exception answer is final.
class Exchange {
 public:
  Exchange(const CliRequest& r, CommLayer& comm, TDevList& link, QTextStream& out, QTextStream& err)
      : R(r), Comm(comm), Link(link), Out(out), Err(err) {}

  int run() {
    Link.setSendMs(R.periodMs);
    // Nothing is outstanding yet: the first period must not count a timeout.
    Comm.recvBuf[CommLayer::kAwaitingFlag] = 0;
    Link.OnTrace = [this](TraceKind k, const uint8_t* b, int n) { onTrace(k, b, n); };
    if (!submit()) return kExitCommFailure;
    if (Result < 0) Result = Loop.exec();
    Link.OnTrace = nullptr;
    return Result;
  }

 private:
  bool queue() {
    switch (R.command) {
      case Command::Read: return Comm.QueueCommand(R.station, 0x03, R.reg, R.count, 0);
      case Command::Write: return Comm.QueueCommand(R.station, 0x06, R.reg, static_cast<uint16_t>(R.value), 0);
      case Command::Write32: return Comm.QueueWrite32(R.station, R.reg, R.value, 0);
      default: return false;
    }
  }

  // The first try goes out at once instead of waiting for a period to pass.
  bool submit() {
    if (R.command == Command::Raw) return sendRaw();
    if (R.command == Command::Poll) {
      // A cyclic item: the scheduler sends it once every period.
      Comm.QueueCommand(R.station, 0x03, R.reg, R.count, kFirstCyclicTag);
      Started.start();
      return true;
    }
    if (!queue() || !Link.sendCmd()) return fail(QStringLiteral("cannot send on %1: %2").arg(R.serial.portName, lastError()));
    return true;
  }

  bool sendRaw() {
    const int n = static_cast<int>(R.raw.size());
    std::memcpy(Comm.sendBuf.data(), R.raw.data(), R.raw.size());
    Comm.sendBuf[CommLayer::kSendTag] = 0;
    if (R.appendCrc)
      Comm.AppendCrc(static_cast<uint8_t>(n));
    else
      Comm.sendBuf[CommLayer::kSendLength] = static_cast<uint8_t>(n);
    if (!Link.sendFrame(Comm.sendBuf[CommLayer::kSendLength]))
      return fail(QStringLiteral("cannot send on %1: %2").arg(R.serial.portName, lastError()));
    return true;
  }

  QString lastError() const {
    const QString e = Comm.port() ? Comm.port()->errorString() : QString();
    return e.isEmpty() ? QStringLiteral("write failed") : e;
  }

  bool fail(const QString& line) {
    Err << "kelvara-cli: " << line << Qt::endl;
    finish(kExitCommFailure);
    return false;
  }

  void finish(int code) {
    Result = code;
    Loop.exit(code);
  }

  // True while tries are left; the failure is counted.
  bool retryLeft() { return ++Failures <= R.retries; }

  // Tries again. A queued request is only queued: the tick that reported the
  // timeout sends it right after. A raw frame has no queue item and is resent.
  void again() {
    if (R.command == Command::Raw) {
      if (!Link.sendFrame(Comm.sendBuf[CommLayer::kSendLength]))
        fail(QStringLiteral("cannot send on %1: %2").arg(R.serial.portName, lastError()));
    } else if (!queue()) {
      fail(QStringLiteral("cannot queue the request again"));
    }
  }

  // One line per answer: seconds since the start, then register=value.
  void pollAnswer(TraceKind kind, const uint8_t* b, int n) {
    const QString when = QString::number(Started.elapsed() / 1000.0, 'f', 2);
    if (kind == TraceKind::Frame && b[1] == 0x03 && n == 2 * R.count + 5) {
      Out << when;
      for (int k = 0; k < R.count; ++k)
        Out << ' ' << regText(static_cast<uint32_t>(R.reg) + static_cast<uint32_t>(k)) << '=' << (b[3 + 2 * k] << 8 | b[4 + 2 * k]);
      Out << Qt::endl;
      ++Answers;
    } else if (kind == TraceKind::Timeout) {
      Err << when << " timeout" << Qt::endl;
    } else {
      Err << when << ' ' << (kind == TraceKind::CrcError ? "bad CRC: " : "unexpected answer: ")
          << BytesToHexSpaced(b, static_cast<size_t>(n)).trimmed() << Qt::endl;
    }
    if (R.times > 0 && ++Polls >= R.times) finish(Answers > 0 ? kExitOk : kExitCommFailure);
  }

  void onTrace(TraceKind kind, const uint8_t* b, int n) {
    if (Result >= 0) return;
    if (R.command == Command::Poll) return pollAnswer(kind, b, n);
    switch (kind) {
      case TraceKind::Frame:
        if (R.command == Command::Raw) {
          Out << BytesToHexSpaced(b, static_cast<size_t>(n)) << Qt::endl;
          finish(kExitOk);
        } else {
          answer(b, n);
        }
        return;
      case TraceKind::CrcError:
        // The link sends the same item again at the next period by itself;
        // a raw frame has no queue item and is resent here.
        if (retryLeft()) {
          if (R.command == Command::Raw) again();
          return;
        }
        fail(QStringLiteral("bad CRC in answer: %1").arg(BytesToHexSpaced(b, static_cast<size_t>(n)).trimmed()));
        return;
      case TraceKind::NotAFrame: {
        const uint8_t expected = R.command == Command::Raw ? Comm.sendBuf[1] : requestFunction(R.command);
        if (n >= 3 && b[1] == (expected | 0x80)) {
          if (R.command == Command::Raw) Out << BytesToHexSpaced(b, static_cast<size_t>(n)) << Qt::endl;
          fail(QStringLiteral("exception %1 (%2)").arg(b[2]).arg(ExceptionText(b[2])));
          return;
        }
        if (!retryLeft()) {
          fail(QStringLiteral("unexpected answer: %1").arg(BytesToHexSpaced(b, static_cast<size_t>(n)).trimmed()));
          return;
        }
        // The period still ends in a timeout; the request goes out again then.
        GarbageSeen = true;
        return;
      }
      case TraceKind::Timeout:
        if (GarbageSeen) {
          GarbageSeen = false;
          again();
          return;
        }
        if (retryLeft()) {
          again();
          return;
        }
        fail(QStringLiteral("timeout: no answer from station %1 within %2 ms").arg(R.command == Command::Raw ? R.raw[0] : R.station).arg(R.periodMs));
        return;
    }
  }

  void answer(const uint8_t* b, int n) {
    const QString hex = BytesToHexSpaced(b, static_cast<size_t>(n)).trimmed();
    const uint8_t f = requestFunction(R.command);
    if (b[0] != R.station || b[1] != f) {
      fail(QStringLiteral("unexpected answer: %1").arg(hex));
      return;
    }
    if (R.command == Command::Read) {
      if (b[2] != 2 * R.count || n != 2 * R.count + 5) {
        fail(QStringLiteral("answer has %1 data bytes, expected %2: %3").arg(b[2]).arg(2 * R.count).arg(hex));
        return;
      }
      for (int k = 0; k < R.count; ++k)
        Out << regText(static_cast<uint32_t>(R.reg) + static_cast<uint32_t>(k)) << ' ' << (b[3 + 2 * k] << 8 | b[4 + 2 * k]) << '\n';
      Out.flush();
      finish(kExitOk);
      return;
    }
    // A write is confirmed by the echo of its register (and value or count).
    const bool match = R.command == Command::Write ? std::memcmp(b, Comm.sendBuf.data(), 6) == 0
                                                   : (b[2] << 8 | b[3]) == R.reg && b[4] == 0 && b[5] == 2;
    if (!match) {
      fail(QStringLiteral("write not confirmed: %1").arg(hex));
      return;
    }
    Out << regText(R.reg) << ' ' << (R.command == Command::Write ? R.value & 0xFFFF : R.value) << Qt::endl;
    finish(kExitOk);
  }

  const CliRequest& R;
  CommLayer& Comm;
  TDevList& Link;
  QTextStream& Out;
  QTextStream& Err;
  QEventLoop Loop;
  int Result = -1;
  int Failures = 0;
  bool GarbageSeen = false;
  QElapsedTimer Started;
  int Polls = 0, Answers = 0;
};

}  // namespace

int ListDevices(const CliRequest& request, QTextStream& out, QTextStream& err) {
  const QString folder = request.lstFolder.isEmpty() ? LstFolder() : request.lstFolder;
  CommLayer comm;
  TDevList list(comm, QDir(folder).filePath(QLatin1String(kDeviceListFileName)));
  for (int i = 0; i < list.DeviceCount(); ++i) {
    const TDeviceClass* d = list.Device(i);
    out << d->DevID() << '\t' << d->DevName() << '\t' << d->GetToByte(5) << '\t' << (d->GetToByte(4) & 1) << '\n';
  }
  out.flush();
  for (int i = 0; i < comm.messages.Count(); ++i) {
    const TMess* m = comm.messages.GetMessage(i);
    if (m->sName == QLatin1String("GetJSON")) {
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
  const auto rows = db.SearchParams(request.typeKey, request.search.isEmpty() ? ParamFilter::None : ParamFilter::NameLike,
                                    request.search, &error);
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

int RunRequest(const CliRequest& request, std::unique_ptr<SerialPort> port, QTextStream& out, QTextStream& err) {
  CommLayer comm(std::move(port));
  comm.serialSettings = request.serial;
  if (!comm.port() || !comm.port()->open(request.serial)) {
    err << "kelvara-cli: cannot open " << request.serial.portName << ": "
        << (comm.port() ? comm.port()->errorString() : QStringLiteral("no port")) << Qt::endl;
    return kExitCommFailure;
  }
  TDevList link(comm);
  Exchange exchange(request, comm, link, out, err);
  const int code = exchange.run();
  comm.port()->close();
  return code;
}

}  // namespace kelvara::cli
