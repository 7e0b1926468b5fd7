#include "cli/CliArgs.h"

#include <algorithm>
#include <cmath>

#include "app/BusScan.h"
#include "cli/ExplainCommand.h"
#include "journal/JournalText.h"
#include "link/HexText.h"
#include "link/NetAddress.h"
#include "paramedit/BatchModify.h"
#include "scope/SampleRing.h"
#include "scope/Trigger.h"

namespace kelvara::cli {

bool ParseCliNumber(const QString& text, int64_t& out) {
  bool ok = false;
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    const QString digits = text.mid(2);
    if (digits.isEmpty()) return false;
    for (QChar c : digits)
      if (!IsHexDigit(c)) return false;
    out = digits.toLongLong(&ok, 16);
    return ok;
  }
  const QString digits = text.startsWith(QLatin1Char('-')) ? text.mid(1) : text;
  if (digits.isEmpty()) return false;
  for (QChar c : digits)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  out = text.toLongLong(&ok, 10);
  return ok;
}

bool TakeInstallationLine(CliRequest& r, const QString& port, int baud, const QString& parityText,
                          const QString& stopBitsText) {
  if (port.isEmpty() || r.serial.portName != port || IsNetPortName(port)) return false;
  if (!r.baudGiven && baud > 0) r.serial.baudRate = baud;
  if (!r.parityGiven) r.serial.parity = ParityFromText(parityText);
  if (!r.stopGiven) r.serial.stopBits = StopBitsFromText(stopBitsText);
  return true;
}

QString UsageText() {
  return QStringLiteral(
      "usage: kelvara-cli ports\n"
      "       kelvara-cli devices [LSTFOLDER]\n"
      "       kelvara-cli params TYPE [--search TEXT] [--english]\n"
      "       kelvara-cli read PORT STATION REGISTER [COUNT]\n"
      "       kelvara-cli poll PORT STATION REGISTER [COUNT] [--times N] [--fast]\n"
      "       kelvara-cli write PORT STATION REGISTER VALUE\n"
      "       kelvara-cli write32 PORT STATION REGISTER VALUE\n"
      "       kelvara-cli raw PORT HEXBYTES [--no-crc]\n"
      "       kelvara-cli get PORT STATION TYPE CODE...       parameters by code (P0.08), as shown\n"
      "       kelvara-cli set PORT STATION TYPE CODE VALUE    checked, written, read back\n"
      "       kelvara-cli backup PORT STATION TYPE FILE [--partial]   every setting to FILE (.txt; .xlsx .xls .bin:\n"
      "                                                       workbook); --partial: what was read, to a new file\n"
      "       kelvara-cli restore PORT STATION TYPE FILE [--yes] [--any-type] [--include-comm]\n"
      "                                                       what differs; written with --yes; the drive's\n"
      "                                                       baud, format, address and timeout only with\n"
      "                                                       --include-comm\n"
      "       kelvara-cli diff PORT STATION TYPE [FILE] [--any-type]\n"
      "                                                       settings that differ from FILE or the defaults\n"
      "       kelvara-cli record PORT STATION TYPE CODE... --seconds N [--csv FILE]\n"
      "                                                       up to 4 parameters as CSV, as fast as the line allows\n"
      "           [--trigger CODE>LEVEL|CODE<LEVEL|CODE<>LEVEL|fault[=CODE]|stop] [--pre 20%] [--captures N]\n"
      "           [--samples N] [--hysteresis X]               captures around a trigger, time 0 at the trigger\n"
      "       kelvara-cli faults PORT STATION TYPE [--english]   the drive's fault records, latest first\n"
      "       kelvara-cli explain HEXBYTES... [--type TYPE] [--english]\n"
      "                                                       frames in words; - reads one frame a line\n"
      "       kelvara-cli journal [--station N] [--port PORT] [--since DATE] [--csv]\n"
      "                                                       the journal of writes, oldest first\n"
      "       kelvara-cli report PORT STATION[,STATION...] --pdf FILE | --html FILE [--since DATE]\n"
      "           [--customer TEXT] [--site TEXT] [--technician TEXT] [--note TEXT] [--english]\n"
      "                                                       commissioning report: settings read now, faults, "
      "changes\n"
      "       kelvara-cli scan PORT [--from N] [--to N] [--baud LIST|auto|all] [--parity LIST|auto|all] [--add]\n"
      "           [--turnaround-ms N]                         the drives on the line: station, baud, parity, type;\n"
      "                                                       LIST: 9600,19200 / none,even; auto stops at the first\n"
      "                                                       setting that answers, all tries every one; --add: into\n"
      "                                                       the device list\n"
      "options: --baud N (9600)  --parity none|odd|even  --stop 1|1.5|2\n"
      "         --period-ms N (80: send period and answer timeout; poll interval)\n"
      "         --retries N (0: further tries of a request after a lost answer, or a broken answer to a read)\n"
      "         --fast (poll: the next request leaves as soon as an answer is in)\n"
      "         --any-type (restore, diff: take a FILE of another drive type)\n"
      "         DATE: 2024-05-01 or 2024-05-01 13:30[:15], local time\n"
      "PORT: a serial port (/dev/ttyUSB0), SIM (the demo drives), tcp://HOST[:PORT] (Modbus TCP,\n"
      "      port 502 unless given) or rtu+tcp://HOST:PORT (RTU frames through a serial-to-Ethernet gateway)\n"
      "poll keeps a line that fails: it is opened again every second and polling goes on when it is back\n"
      "numbers are decimal or 0x hex; exit 0 ok, 1 communication failure, 2 bad usage\n");
}

namespace {

struct Failure {
  QString text;
};

int64_t number(const QString& text, const char* what, int64_t lo, int64_t hi) {
  int64_t v = 0;
  if (!ParseCliNumber(text, v) || v < lo || v > hi)
    throw Failure{QStringLiteral("bad %1 '%2' (expected %3..%4)").arg(QLatin1String(what), text).arg(lo).arg(hi)};
  return v;
}

Parity parityOf(const QString& value) {
  if (value == QLatin1String("none")) return Parity::None;
  if (value == QLatin1String("odd")) return Parity::Odd;
  if (value == QLatin1String("even")) return Parity::Even;
  throw Failure{QStringLiteral("bad parity '%1' (none, odd or even)").arg(value)};
}

}  // namespace

namespace {

bool isSwitch(const QString& name, bool journal) {
  return name == QLatin1String("--no-crc") || name == QLatin1String("--help") || name == QLatin1String("--english") ||
         name == QLatin1String("--fast") || name == QLatin1String("--yes") || name == QLatin1String("--partial") ||
         name == QLatin1String("--any-type") || name == QLatin1String("--include-comm") ||
         name == QLatin1String("--add") || (journal && name == QLatin1String("--csv"));
}

// Whether the command is journal, whose --csv is a switch (record's takes
// a file): the first word that is neither an option nor an option's value.
bool isJournalCommand(const QStringList& args) {
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (!a.startsWith(QLatin1String("--"))) return a == QLatin1String("journal");
    if (!a.contains(QLatin1Char('=')) && !isSwitch(a, false)) ++i;
  }
  return false;
}

QDateTime date(const QString& text) {
  QDateTime t = ParseJournalDate(text);
  if (!t.isValid())
    throw Failure{QStringLiteral("bad date '%1' (2024-05-01, or 2024-05-01 13:30 or 13:30:15)").arg(text)};
  return t;
}

}  // namespace

ParseResult ParseCliArgs(const QStringList& args) {
  ParseResult result;
  CliRequest& r = result.request;
  QStringList positional;
  QStringList triggerOptions;  // given; they only mean something to a triggered record
  QString baudText, parityText;
  bool typeOption = false;
  const bool journal = isJournalCommand(args);
  try {
    for (int i = 0; i < args.size(); ++i) {
      QString a = args[i];
      if (!a.startsWith(QLatin1String("--"))) {
        positional << a;
        continue;
      }
      QString value;
      const qsizetype eq = a.indexOf(QLatin1Char('='));
      const QString name = eq > 0 ? a.left(eq) : a;
      const bool takesValue = !isSwitch(name, journal);
      if (eq > 0) {
        // A switch has no value: "--yes=no" must not be read as --yes.
        if (!takesValue) throw Failure{QStringLiteral("option %1 takes no value").arg(name)};
        value = a.mid(eq + 1);
        a = name;
      } else if (takesValue) {
        if (i + 1 >= args.size()) throw Failure{QStringLiteral("option %1 needs a value").arg(a)};
        value = args[++i];
      }
      if (a == QLatin1String("--baud")) {
        baudText = value;  // a list for scan: read once the command is known
      } else if (a == QLatin1String("--parity")) {
        parityText = value;
      } else if (a == QLatin1String("--from")) {
        r.from = static_cast<int>(number(value, "station", 1, 247));
      } else if (a == QLatin1String("--to")) {
        r.to = static_cast<int>(number(value, "station", 1, 247));
      } else if (a == QLatin1String("--add")) {
        r.add = true;
      } else if (a == QLatin1String("--turnaround-ms")) {
        r.turnaroundMs = static_cast<int>(number(value, "turnaround", 0, 10000));
      } else if (a == QLatin1String("--stop")) {
        r.stopGiven = true;
        if (value == QLatin1String("1"))
          r.serial.stopBits = StopBits::One;
        else if (value == QLatin1String("1.5"))
          r.serial.stopBits = StopBits::OneAndHalf;
        else if (value == QLatin1String("2"))
          r.serial.stopBits = StopBits::Two;
        else
          throw Failure{QStringLiteral("bad stop bits '%1' (1, 1.5 or 2)").arg(value)};
      } else if (a == QLatin1String("--period-ms")) {
        r.periodMs = static_cast<uint16_t>(number(value, "period", 10, 60000));
      } else if (a == QLatin1String("--retries")) {
        r.retries = static_cast<int>(number(value, "retry count", 0, 100));
      } else if (a == QLatin1String("--no-crc")) {
        r.appendCrc = false;
      } else if (a == QLatin1String("--times")) {
        r.times = static_cast<int>(number(value, "number of answers", 1, 1000000));
      } else if (a == QLatin1String("--fast")) {
        r.fast = true;
      } else if (a == QLatin1String("--yes")) {
        r.yes = true;
      } else if (a == QLatin1String("--partial")) {
        r.partial = true;
      } else if (a == QLatin1String("--any-type")) {
        r.anyType = true;
      } else if (a == QLatin1String("--include-comm")) {
        r.includeComm = true;
      } else if (a == QLatin1String("--seconds")) {
        r.seconds = static_cast<int>(number(value, "seconds", 1, kMaxRecordSeconds));
      } else if (a == QLatin1String("--csv")) {
        if (journal)
          r.csvOut = true;
        else
          r.file = value;
      } else if (a == QLatin1String("--trigger")) {
        TriggerSettings t;
        QString code, why;
        if (!ParseTriggerText(value, t, code, &why)) throw Failure{why};
        r.trigger = value.trimmed();
        triggerOptions << a;
      } else if (a == QLatin1String("--pre")) {
        const QString digits = value.endsWith(QLatin1Char('%')) ? value.chopped(1) : value;
        r.prePercent = static_cast<int>(number(digits, "pre-trigger share", 0, kMaxPreTriggerPercent));
        triggerOptions << a;
      } else if (a == QLatin1String("--captures")) {
        r.captures = static_cast<int>(number(value, "number of captures", 1, kMaxRecordCaptures));
        triggerOptions << a;
      } else if (a == QLatin1String("--samples")) {
        r.captureSamples = static_cast<int>(number(value, "samples of a capture", 2, kRingSamples));
        r.samplesGiven = true;
        triggerOptions << a;
      } else if (a == QLatin1String("--hysteresis")) {
        bool ok = false;
        r.hysteresis = value.toDouble(&ok);
        if (!ok || !(r.hysteresis >= 0) || !std::isfinite(r.hysteresis))
          throw Failure{QStringLiteral("bad hysteresis '%1' (a number, 0 or more)").arg(value)};
        triggerOptions << a;
      } else if (a == QLatin1String("--type")) {
        if (value.isEmpty()) throw Failure{QStringLiteral("option --type needs a type")};
        r.typeKey = value;
        typeOption = true;
      } else if (a == QLatin1String("--since")) {
        r.since = date(value);
      } else if (a == QLatin1String("--station")) {
        r.journalStation = static_cast<int>(number(value, "station", 1, 247));
      } else if (a == QLatin1String("--port")) {
        r.journalPort = value;
      } else if (a == QLatin1String("--customer")) {
        r.customer = value;
      } else if (a == QLatin1String("--site")) {
        r.site = value;
      } else if (a == QLatin1String("--technician")) {
        r.technician = value;
      } else if (a == QLatin1String("--note")) {
        r.note = value;
      } else if (a == QLatin1String("--pdf")) {
        r.pdfFile = value;
      } else if (a == QLatin1String("--html")) {
        r.htmlFile = value;
      } else if (a == QLatin1String("--search")) {
        r.search = value;
      } else if (a == QLatin1String("--english")) {
        r.english = true;
      } else if (a == QLatin1String("--help")) {
        r.command = Command::Help;
        result.ok = true;
        return result;
      } else {
        throw Failure{QStringLiteral("unknown option %1").arg(a)};
      }
    }
    if (positional.isEmpty()) throw Failure{QStringLiteral("no command given")};
    const QString cmd = positional.takeFirst();
    const auto need = [&](int lo, int hi) {
      if (positional.size() < lo || positional.size() > hi)
        throw Failure{QStringLiteral("wrong number of arguments for '%1'").arg(cmd)};
    };
    if (cmd == QLatin1String("help")) {
      r.command = Command::Help;
    } else if (cmd == QLatin1String("ports")) {
      need(0, 0);
      r.command = Command::Ports;
    } else if (cmd == QLatin1String("params")) {
      need(1, 1);
      r.command = Command::Params;
      r.typeKey = positional[0];
    } else if (cmd == QLatin1String("devices")) {
      need(0, 1);
      r.command = Command::Devices;
      if (!positional.isEmpty()) r.lstFolder = positional[0];
    } else if (cmd == QLatin1String("raw")) {
      if (positional.size() < 2) throw Failure{QStringLiteral("wrong number of arguments for 'raw'")};
      r.command = Command::Raw;
      r.serial.portName = positional.takeFirst();
      QString hex = positional.join(QString());
      hex.remove(QLatin1Char(' '));
      if (hex.isEmpty() || hex.size() % 2 != 0) throw Failure{QStringLiteral("HEXBYTES must be pairs of hex digits")};
      for (qsizetype i = 0; i < hex.size(); i += 2) {
        bool ok = false;
        const uint b = hex.mid(i, 2).toUInt(&ok, 16);
        if (!ok) throw Failure{QStringLiteral("HEXBYTES must be pairs of hex digits")};
        r.raw.push_back(static_cast<uint8_t>(b));
      }
      if (r.raw.size() < 2 || r.raw.size() > static_cast<size_t>(kMaxRawBytes))
        throw Failure{QStringLiteral("HEXBYTES must hold 2..%1 bytes").arg(kMaxRawBytes)};
    } else if (cmd == QLatin1String("get") || cmd == QLatin1String("set")) {
      const bool get = cmd == QLatin1String("get");
      if (get ? positional.size() < 4 : positional.size() != 5)
        throw Failure{QStringLiteral("wrong number of arguments for '%1'").arg(cmd)};
      r.command = get ? Command::Get : Command::Set;
      r.serial.portName = positional[0];
      r.station = static_cast<uint8_t>(number(positional[1], "station", 1, 247));
      r.typeKey = positional[2];
      r.codes = positional.mid(3, get ? -1 : 1);
      if (!get) r.valueText = positional[4];
    } else if (cmd == QLatin1String("record")) {
      if (positional.size() < 4 || positional.size() > 3 + kMaxRecordCodes)
        throw Failure{QStringLiteral("record takes PORT STATION TYPE and 1 to %1 codes").arg(kMaxRecordCodes)};
      if (r.seconds == 0) throw Failure{QStringLiteral("record needs --seconds N")};
      r.command = Command::Record;
      r.serial.portName = positional[0];
      r.station = static_cast<uint8_t>(number(positional[1], "station", 1, 247));
      r.typeKey = positional[2];
      r.codes = positional.mid(3);
    } else if (cmd == QLatin1String("explain")) {
      if (positional.isEmpty())
        throw Failure{QStringLiteral("explain needs frames (HEXBYTES) or - for standard input")};
      if (positional.contains(QStringLiteral("-")) && positional.size() > 1)
        throw Failure{QStringLiteral("explain reads standard input (-) or frames, not both")};
      r.command = Command::Explain;
      r.frames = positional == QStringList{QStringLiteral("-")} ? positional : GroupFrameArguments(positional);
    } else if (cmd == QLatin1String("journal")) {
      need(0, 0);
      r.command = Command::Journal;
    } else if (cmd == QLatin1String("report")) {
      need(2, 2);
      r.command = Command::Report;
      r.serial.portName = positional[0];
      for (const QString& s : positional[1].split(QLatin1Char(','))) {
        const auto st = static_cast<uint8_t>(number(s.trimmed(), "station", 1, 247));
        if (std::find(r.stations.begin(), r.stations.end(), st) == r.stations.end()) r.stations.push_back(st);
      }
      if (r.pdfFile.isEmpty() && r.htmlFile.isEmpty())
        throw Failure{QStringLiteral("report needs --pdf FILE or --html FILE")};
    } else if (cmd == QLatin1String("faults")) {
      need(3, 3);
      r.command = Command::Faults;
      r.serial.portName = positional[0];
      r.station = static_cast<uint8_t>(number(positional[1], "station", 1, 247));
      r.typeKey = positional[2];
    } else if (cmd == QLatin1String("backup") || cmd == QLatin1String("restore") || cmd == QLatin1String("diff")) {
      const bool diff = cmd == QLatin1String("diff");
      if (diff ? positional.size() < 3 || positional.size() > 4 : positional.size() != 4)
        throw Failure{QStringLiteral("wrong number of arguments for '%1'").arg(cmd)};
      r.command = diff ? Command::Diff : cmd == QLatin1String("backup") ? Command::Backup : Command::Restore;
      r.serial.portName = positional[0];
      r.station = static_cast<uint8_t>(number(positional[1], "station", 1, 247));
      r.typeKey = positional[2];
      if (positional.size() == 4) r.file = positional[3];
      // The name decides the format, both ways, as in the batch window: a
      // backup must be a file that restore and the window read back.
      if (!r.file.isEmpty() && BatchFileKindOf(r.file) == BatchFileKind::Illegal)
        throw Failure{
            QStringLiteral("%1: the name must hold .txt (parameter text file), .xlsx, .xls or .bin (workbook)")
                .arg(r.file)};
    } else if (cmd == QLatin1String("read") || cmd == QLatin1String("poll") || cmd == QLatin1String("write") ||
               cmd == QLatin1String("write32")) {
      if (cmd == QLatin1String("read") || cmd == QLatin1String("poll")) {
        need(3, 4);
        r.command = cmd == QLatin1String("read") ? Command::Read : Command::Poll;
      } else {
        need(4, 4);
        r.command = cmd == QLatin1String("write") ? Command::Write : Command::Write32;
      }
      r.serial.portName = positional[0];
      r.station = static_cast<uint8_t>(number(positional[1], "station", 0, 247));
      r.reg = static_cast<uint16_t>(number(positional[2], "register", 0, 0xFFFF));
      if ((r.command == Command::Read || r.command == Command::Poll) && positional.size() == 4)
        r.count = static_cast<uint16_t>(number(positional[3], "count", 1, kMaxReadCount));
      if (r.command == Command::Write)
        r.value = static_cast<uint32_t>(number(positional[3], "value", -32768, 0xFFFF)) & 0xFFFFu;
      if (r.command == Command::Write32)
        r.value = static_cast<uint32_t>(number(positional[3], "value", INT32_MIN, UINT32_MAX));
    } else if (cmd == QLatin1String("scan")) {
      need(1, 1);
      r.command = Command::Scan;
      r.serial.portName = positional[0];
      if (r.from > r.to) throw Failure{QStringLiteral("--from %1 is above --to %2").arg(r.from).arg(r.to)};
      // "all": every setting is scanned whole, not only up to the first
      // at which stations answer.
      if (baudText == QLatin1String("all")) r.scanBauds = ScanBaudRates();
      if (parityText == QLatin1String("all")) r.scanParities = {Parity::None, Parity::Even, Parity::Odd};
      if (!baudText.isEmpty() && baudText != QLatin1String("auto") && baudText != QLatin1String("all"))
        for (const QString& b : baudText.split(QLatin1Char(','))) {
          const int baud = static_cast<int>(number(b.trimmed(), "baud rate", 50, 4000000));
          if (std::find(r.scanBauds.begin(), r.scanBauds.end(), baud) == r.scanBauds.end()) r.scanBauds.push_back(baud);
        }
      if (!parityText.isEmpty() && parityText != QLatin1String("auto") && parityText != QLatin1String("all"))
        for (const QString& p : parityText.split(QLatin1Char(','))) r.scanParities.push_back(parityOf(p.trimmed()));
      baudText.clear();
      parityText.clear();
    } else {
      throw Failure{QStringLiteral("unknown command '%1'").arg(cmd)};
    }
    if (!triggerOptions.isEmpty() && (r.command != Command::Record || r.trigger.isEmpty())) {
      triggerOptions.removeAll(QStringLiteral("--trigger"));
      throw Failure{r.command != Command::Record ? QStringLiteral("--trigger and its options are for record")
                                                 : QStringLiteral("%1 needs --trigger").arg(triggerOptions.first())};
    }
    if (!baudText.isEmpty()) r.serial.baudRate = static_cast<int>(number(baudText, "baud rate", 50, 4000000));
    if (!parityText.isEmpty()) r.serial.parity = parityOf(parityText);
    r.baudGiven = !baudText.isEmpty();
    r.parityGiven = !parityText.isEmpty();
    const bool scanOption = r.from != 1 || r.to != 247 || r.add || r.turnaroundMs != 15;
    if (scanOption && r.command != Command::Scan)
      throw Failure{QStringLiteral("--from, --to, --add and --turnaround-ms are for scan")};
    // Only explain names a type by option; the others take it as an argument.
    if (typeOption && r.command != Command::Explain) throw Failure{QStringLiteral("--type is for explain")};
    // A network port that cannot be read is bad usage, like a bad number.
    if (IsNetPortName(r.serial.portName)) {
      NetAddress address;
      QString why;
      if (!ParseNetAddress(r.serial.portName, address, &why)) throw Failure{why};
    }
    // Options of one command given to another would be ignored in silence.
    if ((r.journalStation != 0 || r.csvOut) && r.command != Command::Journal)
      throw Failure{QStringLiteral("--station and --csv without a file are for journal")};
    if (!r.journalPort.isEmpty() && r.command != Command::Journal)
      throw Failure{QStringLiteral("--port is for journal")};
    if ((!r.customer.isEmpty() || !r.site.isEmpty() || !r.technician.isEmpty() || !r.note.isEmpty()) &&
        r.command != Command::Report)
      throw Failure{QStringLiteral("--customer, --site, --technician and --note are for report")};
    if (r.since.isValid() && r.command != Command::Journal && r.command != Command::Report)
      throw Failure{QStringLiteral("--since is for journal and report")};
    if ((!r.pdfFile.isEmpty() || !r.htmlFile.isEmpty()) && r.command != Command::Report)
      throw Failure{QStringLiteral("--pdf and --html are for report")};
    // Only a file that is read can be of another drive type.
    if (r.anyType && !((r.command == Command::Restore || r.command == Command::Diff) && !r.file.isEmpty()))
      throw Failure{QStringLiteral("--any-type is for restore and diff with a FILE")};
    if (r.includeComm && r.command != Command::Restore) throw Failure{QStringLiteral("--include-comm is for restore")};
  } catch (const Failure& f) {
    result.error = f.text;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace kelvara::cli
