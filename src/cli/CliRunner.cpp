#include "cli/CliRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "app/DatabaseNames.h"
#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "cli/CliLink.h"
#include "cli/FaultsCommand.h"
#include "cli/ParamCommands.h"
#include "cli/ScanCommand.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/Crc16.h"
#include "link/DevListClass.h"
#include "link/FrameWords.h"
#include "link/HexText.h"
#include "link/ManualSend.h"
#include "link/PortKeeper.h"
#include "link/TcpPort.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara::cli {

int ListDevices(const CliRequest& request, QTextStream& out, QTextStream& err) {
  const QString folder = request.lstFolder.isEmpty() ? LstFolder() : request.lstFolder;
  CommLayer comm;
  // A list that cannot be read is said in the installation's language.
  TDevList list(comm, QDir(folder).filePath(QLatin1String(kDeviceListFileName)), request.english);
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

// A line over TCP stands only once its connection is made: waits for it
// (or its failure, which the port times out itself).
bool waitConnected(CommLayer& comm, QString* why) {
  if (comm.isPortOpen()) return true;
  QEventLoop loop;
  bool failed = false;
  comm.portFailureHandler = [&](const QString& reason) {
    // The reason names the port, which the caller names already.
    *why = reason.section(QStringLiteral(": "), 1);
    if (why->isEmpty()) *why = reason;
    failed = true;
    loop.quit();
  };
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (comm.isPortOpen()) loop.quit();
  });
  check.start(1);
  QTimer::singleShot(TcpPort::kConnectTimeoutMs + 1000, &loop, &QEventLoop::quit);
  loop.exec();
  comm.portFailureHandler = nullptr;
  if (comm.isPortOpen()) return true;
  if (!failed) *why = QStringLiteral("no connection");
  return false;
}

}  // namespace

bool OpenCliPort(CommLayer& comm, const CliRequest& request, QTextStream& err) {
  comm.serialSettings = request.serial;
  QString why;
  if (comm.port() && comm.port()->open(request.serial) && waitConnected(comm, &why)) return true;
  // The system's words, said in the user's language beside the original.
  const bool en = request.english;
  if (!why.isEmpty())
    why = PortErrorWords(why, en);
  else
    why = comm.port() ? comm.port()->errorWords(en) : ZhEn(en, "没有这个端口", "no such port");
  err << "kelvara-cli: " << ZhEn(en, "无法打开 %1：%2", "cannot open %1: %2").arg(request.serial.portName, why)
      << Qt::endl;
  return false;
}

namespace {

// The line of a running poll failed: tries it again every second, saying
// each try on standard error, until it is back (true) or the poll's count
// of periods is used up, each try counting as one.
bool keepLine(const CliRequest& r, PortKeeper& keeper, const FrameWords& words, const QString& reason, int& periods,
              QTextStream& err, const QElapsedTimer& started) {
  const auto when = [&] { return QString::number(static_cast<double>(started.elapsed()) / 1000.0, 'f', 2); };
  keeper.lineFailed(reason);
  int told = 0;
  bool back = false;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    back = keeper.tick();
    if (keeper.tries() > told) {
      told = keeper.tries();
      ++periods;
      if (!back) err << when() << ' ' << words.retryFailed(told, keeper.reasonWords()) << Qt::endl;
    }
    if (back || (r.times > 0 && periods >= r.times)) loop.quit();
  });
  check.start(TDevList::kTickMs);
  loop.exec();
  if (back)
    err << when() << ' ' << words.lineBack(r.serial.portName) << Qt::endl;
  else
    keeper.stop();
  return back;
}

// Reads in doubt are made again this many times at most.
constexpr int kSureAttempts = 3;

int failed(QTextStream& err, const QString& line) {
  err << "kelvara-cli: " << line << Qt::endl;
  return kExitCommFailure;
}

// One line per period: seconds since the start, then register=value on
// standard output, or what went wrong on standard error. A period that
// brought no answer makes the exit status 1; every such period counts in
// the summary, those spent waiting for a line that failed included.
int poll(const CliRequest& r, CliLink& cli, QTextStream& out, QTextStream& err) {
  QElapsedTimer started;
  started.start();
  RequestOptions o = cli.options();
  o.retries = 0;  // each period is its own try
  int periods = 0, answered = 0;
  CliLink::Mark lastShown = cli.mark();
  PortKeeper keeper(cli.comm(), cli.link());
  // A try that fails later (a connection refused) is told here, so the
  // next comes a second after it.
  cli.link().OnPortFailure = [&keeper](const QString& why) {
    if (keeper.keeping()) keeper.lineFailed(why);
  };
  // The keeper goes with this function: the link forgets it first.
  struct Unhook {
    TDevList& link;
    ~Unhook() { link.OnPortFailure = nullptr; }
  } unhook{cli.link()};
  for (;;) {
    // Paced by the link's period unless --fast; the first goes when it can.
    o.atOnce = periods == 0 || r.fast;
    const CliLink::Mark mark = cli.mark();
    const LinkResult res = cli.run(LinkRequest::read(r.station, r.reg, r.count), o);
    ++periods;
    const QString when = QString::number(static_cast<double>(started.elapsed()) / 1000.0, 'f', 2);
    if (res.ok() && cli.doubted(mark)) {
      // A late answer came while it was read: what came may be that one.
      err << when << ' ' << LateAnswersWords(cli) << ZhEn(r.english, "；应答不予显示", "; the answer is not shown")
          << Qt::endl;
    } else if (res.ok()) {
      lastShown = cli.mark();
      ++answered;
      out << when;
      for (size_t k = 0; k < res.words.size(); ++k)
        out << ' ' << regText(static_cast<uint32_t>(r.reg) + static_cast<uint32_t>(k)) << '=' << res.words[k];
      out << Qt::endl;
    } else if (res.outcome == LinkOutcome::PortFailed) {
      // An unplugged adapter or a broken connection: polling goes on once
      // the line is back.
      err << when << ' ' << failureWords(res) << Qt::endl;
      if (r.times > 0 && periods >= r.times) break;
      if (!keepLine(r, keeper, cli.link().words(), res.error, periods, err, started)) break;
      cli.clearPortFailed();
      if (r.times > 0 && periods >= r.times) break;
      continue;
    } else if (res.outcome == LinkOutcome::Deadline) {
      return failed(err, res.error);
    } else {
      err << when << ' ' << failureWords(res) << Qt::endl;
    }
    if (r.times > 0 && periods >= r.times) break;
  }
  // A late answer after the last one shown may have taken its place.
  if (answered > 0 && !cli.confirm(lastShown))
    return failed(err, LateAnswersWords(cli) + ZhEn(r.english, "：最后显示的应答可能是其他请求的",
                                                    ": the last answers shown may be other requests'"));
  if (answered == periods) return kExitOk;
  return failed(err, ZhEn(r.english, "%2 个周期中有 %1 个没有应答", "%1 of %2 periods brought no answer")
                         .arg(periods - answered)
                         .arg(periods));
}

// read, write, write32 and raw: one request, its answer printed.
int plain(const CliRequest& r, CliLink& cli, QTextStream& out, QTextStream& err) {
  LinkRequest q;
  switch (r.command) {
    case Command::Read: q = LinkRequest::read(r.station, r.reg, r.count); break;
    case Command::Write: q = LinkRequest::write(r.station, r.reg, static_cast<uint16_t>(r.value)); break;
    case Command::Write32: q = LinkRequest::write32(r.station, r.reg, r.value); break;
    default: {
      std::vector<uint8_t> frame = r.raw;
      // Over Modbus TCP and UDP the frame is station and PDU: the link adds
      // the header, and a byte too many would reach the drive.
      if (!cli.comm().framing().handFrameHasCheck()) {
        if (!HandPduIsWhole(frame)) {
          failed(err, ZhEn(r.english,
                           "经 Modbus TCP 或 UDP 发送时只输入站号和 PDU（站号 功能码 数据…），一个字节不多不少，"
                           "不带 CRC；报文头由程序添加",
                           "over Modbus TCP or UDP type the station and the PDU only (station function data...), "
                           "not a byte more or less, without a CRC; the program adds the header"));
          return kExitUsage;
        }
      } else if (r.appendCrc) {
        const uint16_t crc = Crc16(frame.data(), frame.size());
        frame.push_back(static_cast<uint8_t>(crc & 0xFF));
        frame.push_back(static_cast<uint8_t>(crc >> 8));
      }
      q = LinkRequest::hand(std::move(frame));
    }
  }
  // A read is printed once no late answer can have taken its place; else
  // it is read again.
  LinkResult res;
  for (int attempt = 1;; ++attempt) {
    const CliLink::Mark mark = cli.mark();
    res = cli.run(q);
    if (!q.readsOnly() || !res.ok() || cli.confirm(mark)) break;
    if (attempt == kSureAttempts) {
      res.outcome = LinkOutcome::Unexpected;
      res.error = res.said = LateAnswersWords(cli);
      res.answer.clear();
      break;
    }
  }
  // The drive's refusal of a raw frame is its answer, too.
  // As it came: over Modbus TCP and UDP its MBAP header in brackets.
  if (r.command == Command::Raw && !res.answer.empty())
    out << (cli.comm().framing().numbersExchanges() ? WireHex(res.answer)
                                                    : BytesToHexSpaced(res.answer.data(), res.answer.size()))
        << Qt::endl;
  if (!res.ok()) return failed(err, r.command == Command::Read ? failureWords(res) : res.error);
  if (r.command == Command::Read) {
    for (size_t k = 0; k < res.words.size(); ++k)
      out << regText(static_cast<uint32_t>(r.reg) + static_cast<uint32_t>(k)) << ' ' << res.words[k] << '\n';
    out.flush();
  } else if (r.command != Command::Raw) {
    out << regText(r.reg) << ' ' << (r.command == Command::Write ? r.value & 0xFFFF : r.value) << Qt::endl;
  }
  return kExitOk;
}

}  // namespace

int RunRequest(const CliRequest& request, std::unique_ptr<SerialPort> port, QTextStream& out, QTextStream& err,
               const PdfDrawer& drawPdf) {
  CommLayer comm(std::move(port));
  if (!OpenCliPort(comm, request, err)) return kExitCommFailure;
  // The words of failures follow --english (or the installation's
  // language, see main).
  TDevList link(comm, QString(), request.english);
  CliLink cli(comm, link, request);
  MessageList messages;
  ParamDatabase db(LstFolder() + QStringLiteral("InverterD.jpg"), messages);
  // Faults are named as the installation's windows name them.
  UseDatabaseFaultNames(comm, db);
  CliJournal journal(request, db, err);
  journal.attach(cli);
  int code = kExitOk;
  if (IsParamCommand(request.command)) {
    // Every station is a drive of the type asked for: failures name its
    // parameters.
    const DatabaseNames names(comm, db, request.typeKey);
    link.setFrameNames(&names);
    code = RunParamCommand(request, cli, db, out, err, &journal);
    cli.settle();
    link.setFrameNames(nullptr);
  } else if (request.command == Command::Report) {
    code = RunReportCommand(request, cli, db, drawPdf, out, err);
  } else if (request.command == Command::Scan) {
    code = RunScanCommand(request, cli, out, err);
  } else if (request.command == Command::Faults) {
    code = RunFaultsCommand(request, cli, out, err);
  } else if (request.command == Command::Poll) {
    code = poll(request, cli, out, err);
  } else {
    code = plain(request, cli, out, err);
  }
  // An answer still on its way must not wait on the line for the next run.
  cli.settle();
  comm.port()->close();
  comm.faultNames = nullptr;  // the database goes first
  if (journal.failed()) {
    // The writes went out and their outcome was said: only the record is missing.
    err << "kelvara-cli: "
        << ZhEn(request.english, "写入已发送到设备，但修改记录没有记下它",
                "the write went out, but the journal did not record it")
        << Qt::endl;
    if (code == kExitOk) code = kExitCommFailure;
  }
  // How long the journal took, for measuring (bench/cli_read_bench).
  if (qEnvironmentVariableIsSet("KELVARA_JOURNAL_COST"))
    err << "journal " << QString::number(journal.costMs(), 'f', 3) << " ms" << Qt::endl;
  return code;
}

}  // namespace kelvara::cli
