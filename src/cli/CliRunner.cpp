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

namespace {

QString regText(uint32_t reg) {
  return QStringLiteral("0x") + QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// One request and its answer, with the retry rule: timeouts, bad CRCs and
// garbage are tried again, an exception answer is final. A port that fails
// ends the run at once, and every run that has an end has a deadline.
class Exchange {
 public:
  Exchange(const CliRequest& r, CommLayer& comm, TDevList& link, QTextStream& out, QTextStream& err)
      : R(r), Comm(comm), Link(link), Out(out), Err(err) {}

  int run() {
    Link.setSendMs(R.periodMs);
    Link.setFaseSend(R.command == Command::Poll && R.fast);
    Link.OnTrace = [this](TraceKind k, const uint8_t* b, int n) { onTrace(k, b, n); };
    // Each try takes at most a period and the settling period after it.
    const int tries = R.command == Command::Poll ? R.times : R.retries + 1;
    if (tries > 0) {
      const int64_t ms = std::min<int64_t>(int64_t{tries} * 2 * R.periodMs + 1000, std::numeric_limits<int>::max());
      Deadline.setSingleShot(true);
      QObject::connect(&Deadline, &QTimer::timeout, &Loop,
                       [this, ms] { fail(QStringLiteral("no result within %1 ms").arg(ms)); });
      Deadline.start(static_cast<int>(ms));
    }
    if (submit() && Result < 0) Result = Loop.exec();
    Deadline.stop();
    Link.OnTrace = nullptr;
    return Result < 0 ? kExitCommFailure : Result;
  }

 private:
  bool queue() {
    switch (R.command) {
      case Command::Read: return Comm.QueueCommand(R.station, 0x03, R.reg, R.count, 0);
      case Command::Write: return Comm.QueueCommand(R.station, 0x06, R.reg, static_cast<uint16_t>(R.value), 0);
      case Command::Write32: return Comm.QueueWrite32(R.station, R.reg, R.value, 0);
      // A cyclic item: the scheduler sends it once every period.
      case Command::Poll: return Comm.QueueCommand(R.station, 0x03, R.reg, R.count, kFirstCyclicTag);
      default: return false;
    }
  }

  // The first try goes out at once instead of waiting for a period to pass.
  bool submit() {
    if (R.command == Command::Raw) return sendRaw();
    if (R.command == Command::Poll) Started.start();
    if (!queue() || !Link.sendCmd())
      return fail(QStringLiteral("cannot send on %1: %2").arg(R.serial.portName, lastError()));
    return true;
  }

  bool sendRaw() {
    std::vector<uint8_t> frame = R.raw;
    if (R.appendCrc) {
      const uint16_t crc = Crc16(frame.data(), frame.size());
      frame.push_back(static_cast<uint8_t>(crc & 0xFF));
      frame.push_back(static_cast<uint8_t>(crc >> 8));
    }
    if (!Link.sendHandFrame(frame))
      return fail(QStringLiteral("cannot send on %1: %2").arg(R.serial.portName, lastError()));
    return true;
  }

  QString lastError() const {
    const QString e = Comm.port() ? Comm.port()->errorString() : QString();
    return e.isEmpty() ? QStringLiteral("write failed") : e;
  }

  bool fail(const QString& line) {
    if (Result >= 0) return false;
    Err << "kelvara-cli: " << line << Qt::endl;
    finish(kExitCommFailure);
    return false;
  }

  void finish(int code) {
    Result = code;
    // Not one request more than asked for, not even a fast-sent one.
    Link.setTimeEnable(false);
    Loop.exit(code);
  }

  // True while tries are left; the failure is counted.
  bool retryLeft() { return ++Failures <= R.retries; }

  // Tries again. A queued request is queued; the scheduler sends it once the
  // line has settled. A raw frame has no queue item: it is sent again after
  // the same pause, or at once after an answer that failed its CRC.
  void again(bool afterTimeout) {
    if (R.command != Command::Raw) {
      if (!queue()) fail(QStringLiteral("cannot queue the request again"));
      return;
    }
    if (!afterTimeout) {
      sendRaw();
      return;
    }
    QTimer::singleShot(R.periodMs, &Loop, [this] {
      if (Result < 0) sendRaw();
    });
  }

  static QString hexOf(const uint8_t* b, int n) { return BytesToHexSpaced(b, static_cast<size_t>(n)).trimmed(); }
  static QString exceptionOf(const uint8_t* b) {
    return QStringLiteral("exception %1 (%2)").arg(b[2]).arg(ExceptionText(b[2]));
  }

  // One line per poll period: seconds since the start, then register=value
  // on standard output, or what went wrong on standard error.
  void pollAnswer(TraceKind kind, const uint8_t* b, int n) {
    const QString when = QString::number(Started.elapsed() / 1000.0, 'f', 2);
    switch (kind) {
      case TraceKind::Frame:
        Out << when;
        for (int k = 0; k < R.count; ++k)
          Out << ' ' << regText(static_cast<uint32_t>(R.reg) + static_cast<uint32_t>(k)) << '='
              << (b[3 + 2 * k] << 8 | b[4 + 2 * k]);
        Out << Qt::endl;
        ++Answers;
        break;
      case TraceKind::Exception: Err << when << ' ' << exceptionOf(b) << Qt::endl; break;
      case TraceKind::Timeout: Err << when << " timeout" << Qt::endl; break;
      case TraceKind::CrcError: Err << when << " bad CRC: " << hexOf(b, n) << Qt::endl; break;
      default:
        // Noise or a stray frame: the period goes on, its answer may follow.
        Err << when << " unexpected answer: " << hexOf(b, n) << Qt::endl;
        return;
    }
    if (R.times > 0 && ++Polls >= R.times) finish(Answers > 0 ? kExitOk : kExitCommFailure);
  }

  void onTrace(TraceKind kind, const uint8_t* b, int n) {
    if (Result >= 0) return;
    if (kind == TraceKind::LineFailure) {
      const QString e = Comm.port() ? Comm.port()->errorString() : QString();
      fail(QStringLiteral("%1 failed: %2")
               .arg(R.serial.portName, !e.isEmpty()        ? e
                                       : Comm.isPortOpen() ? QStringLiteral("write failed")
                                                           : QStringLiteral("port closed")));
      return;
    }
    if (R.command == Command::Poll) return pollAnswer(kind, b, n);
    switch (kind) {
      case TraceKind::Frame:
        if (Capture) {
          Capture->assign(b, b + n);
          finish(kExitOk);
        } else if (R.command == Command::Raw) {
          Out << BytesToHexSpaced(b, static_cast<size_t>(n)) << Qt::endl;
          finish(kExitOk);
        } else {
          answer(b, n);
        }
        return;
      case TraceKind::Exception:
        if (R.command == Command::Raw) Out << BytesToHexSpaced(b, static_cast<size_t>(n)) << Qt::endl;
        fail(exceptionOf(b));
        return;
      case TraceKind::CrcError:
        // A read stays queued and the link sends it again at the next period;
        // a write or a raw frame is not repeated unless retries were asked for.
        if (!retryLeft()) {
          fail(QStringLiteral("bad CRC in answer: %1").arg(hexOf(b, n)));
          return;
        }
        if (R.command != Command::Read) again(false);
        return;
      case TraceKind::NotAFrame:
        // The answer may still follow; if the period ends without one, this
        // is what is reported.
        Unexpected = hexOf(b, n);
        return;
      case TraceKind::Timeout:
        if (retryLeft()) {
          Unexpected.clear();
          again(true);
          return;
        }
        if (!Unexpected.isEmpty()) {
          fail(QStringLiteral("unexpected answer: %1").arg(Unexpected));
          return;
        }
        fail(QStringLiteral("timeout: no answer from station %1 within %2 ms")
                 .arg(R.command == Command::Raw ? R.raw[0] : R.station)
                 .arg(R.periodMs));
        return;
      case TraceKind::LineFailure: return;
    }
  }

  // The link has matched the answer to the request (station, function, the
  // count read, the echo of a write); what is left is to print it.
  void answer(const uint8_t* b, int n) {
    Q_UNUSED(n);
    if (R.command == Command::Read) {
      for (int k = 0; k < R.count; ++k)
        Out << regText(static_cast<uint32_t>(R.reg) + static_cast<uint32_t>(k)) << ' '
            << (b[3 + 2 * k] << 8 | b[4 + 2 * k]) << '\n';
      Out.flush();
    } else {
      Out << regText(R.reg) << ' ' << (R.command == Command::Write ? R.value & 0xFFFF : R.value) << Qt::endl;
    }
    finish(kExitOk);
  }

  const CliRequest& R;
  CommLayer& Comm;
  TDevList& Link;
  QTextStream& Out;
  QTextStream& Err;

 public:
  // When set, a good answer is kept here instead of printed.
  std::vector<uint8_t>* Capture = nullptr;

 private:
  QEventLoop Loop;
  QTimer Deadline;
  int Result = -1;
  int Failures = 0;
  QString Unexpected;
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

// Parameters by code on one drive: their definitions from the database,
// their values read and written through the link as the single parameter
// editor reads and writes them.
class ParamSession {
 public:
  ParamSession(const CliRequest& r, CommLayer& comm, TDevList& link, QTextStream& out, QTextStream& err)
      : R(r),
        Comm(comm),
        Link(link),
        Out(out),
        Err(err),
        Drive(comm, QStringLiteral("cli"), QString::asprintf("%02X", r.station)) {}

  int run(ParamDatabase& db) {
    Drive.setsType(R.typeKey);
    if (!db.ISConnect()) return fail(kExitCommFailure, QStringLiteral("parameter database: %1").arg(db.lastError()));
    db.LoadParamList(Drive);
    if (Drive.vL.empty())
      return fail(kExitUsage, QStringLiteral("no parameters of type %1 in the database").arg(R.typeKey));
    if (R.command == Command::Set) return set(R.codes.front(), R.valueText);
    int code = kExitOk;
    for (const QString& c : R.codes) {
      code = std::max(code, get(c));
      if (code == kExitUsage) break;
    }
    return code;
  }

 private:
  int fail(int code, const QString& line) {
    Err << "kelvara-cli: " << line << Qt::endl;
    return code;
  }

  const TValRec* definition(const QString& code) {
    const int i = Drive.findVL(QStringLiteral("FNo"), code.trimmed().toUpper());
    return i == kNotFound ? nullptr : &Drive.vL[static_cast<size_t>(i)];
  }

  // One request through the link, its answer frame in `frame`.
  int exchange(Command command, uint16_t reg, uint32_t value, std::vector<uint8_t>& frame) {
    CliRequest q = R;
    q.command = command;
    q.reg = reg;
    q.count = static_cast<uint16_t>(value);
    q.value = value;
    Exchange e(q, Comm, Link, Out, Err);
    e.Capture = &frame;
    return e.run();
  }

  int get(const QString& code) {
    const TValRec* d = definition(code);
    if (!d) return fail(kExitUsage, QStringLiteral("no parameter %1 for type %2").arg(code, R.typeKey));
    const TValRec def = *d;
    std::vector<uint8_t> frame;
    const int registers = ParamRegisterCount(def.dot);
    if (const int rc = exchange(Command::Read, def.a, static_cast<uint32_t>(registers), frame); rc != kExitOk)
      return rc;
    const auto word = [&frame](int k) { return static_cast<uint16_t>(frame[3 + 2 * k] << 8 | frame[4 + 2 * k]); };
    const uint32_t raw = ParamRawFromWords(word(0), registers > 1 ? word(1) : 0, def.dot);
    Out << def.FNo << '\t' << ParamValueText(raw, def.dot) << '\t' << def.uni << '\t' << def.nam << Qt::endl;
    return kExitOk;
  }

  int set(const QString& code, const QString& text) {
    const TValRec* d = definition(code);
    if (!d) return fail(kExitUsage, QStringLiteral("no parameter %1 for type %2").arg(code, R.typeKey));
    const TValRec def = *d;
    const ParsedParamValue v = ParseParamValue(text, def.dot, true);
    if (!v.ok) {
      const QString limits = def.min.isEmpty() || def.max.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (limits %1 to %2)").arg(def.min.trimmed(), def.max.trimmed());
      return fail(kExitCommFailure, QStringLiteral("%1: %2%3").arg(def.FNo, v.error, limits));
    }
    // Whether the drive runs is its own to judge: a stop-only parameter
    // written while it runs comes back as exception 3.
    if (const QString why = ParamWriteRefusal(def, v, false, true); !why.isEmpty())
      return fail(kExitCommFailure, QStringLiteral("%1: %2").arg(def.FNo, why));
    std::vector<uint8_t> frame;
    const Command write = ParamIsWrittenAsTwoRegisters(def.dot) ? Command::Write32 : Command::Write;
    if (const int rc = exchange(write, def.a, v.raw, frame); rc != kExitOk) return rc;
    return get(code);  // what the drive holds now
  }

  const CliRequest& R;
  CommLayer& Comm;
  TDevList& Link;
  QTextStream& Out;
  QTextStream& Err;
  TDeviceClass Drive;
};

}  // namespace

int RunRequest(const CliRequest& request, std::unique_ptr<SerialPort> port, QTextStream& out, QTextStream& err) {
  CommLayer comm(std::move(port));
  if (!openPort(comm, request, err)) return kExitCommFailure;
  TDevList link(comm);
  int code = kExitOk;
  if (request.command == Command::Get || request.command == Command::Set) {
    MessageList messages;
    ParamDatabase db(LstFolder() + QStringLiteral("InverterD.jpg"), messages);
    ParamSession session(request, comm, link, out, err);
    code = session.run(db);
  } else {
    Exchange exchange(request, comm, link, out, err);
    code = exchange.run();
  }
  comm.port()->close();
  return code;
}

}  // namespace kelvara::cli
