// One request of kelvara-cli and its answer over the program's link, with
// the retry rule, the deadline and the printing of the plain commands. The
// parameter commands use it to capture answers instead.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliRunner.h"
#include "link/CommLayer.h"
#include "link/Crc16.h"
#include "link/DevListClass.h"
#include "link/HexText.h"

namespace kelvara::cli {

inline QString regText(uint32_t reg) {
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
    Err << "kelvara-cli: " << Prefix << line << Qt::endl;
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
  // Put before a failure's text ("P0.03: "), naming what failed.
  QString Prefix;

 private:
  QEventLoop Loop;
  QTimer Deadline;
  int Result = -1;
  int Failures = 0;
  QString Unexpected;
  QElapsedTimer Started;
  int Polls = 0, Answers = 0;
};

}  // namespace kelvara::cli
