/*
 * Turns the command-line tool's words into a CliRequest, driven by three tables: option rows,
 * command rows and scope rules. ParseCliArgs first lets readOptions guess the command, because an
 * option's meaning can depend on it, then store every option through its row while collecting the
 * positional words. The command is taken from the first positional word, --line inserts empty
 * places for PORT and TYPE, the row's count is checked and its take function fills the request.
 * After that, the scope rules, the line's baud and parity and a network port's address are checked
 * in a fixed order, so the first fault reported is always the same one. A Parse object holds the
 * request, the options given in order and the --help flag for the whole run.
 */
#include "cli/CliArgs.h"

#include <algorithm>
#include <cmath>

#include "app/BusScan.h"
#include "app/LineSettings.h"
#include "cli/ExplainCommand.h"
#include "journal/JournalText.h"
#include "link/HexText.h"
#include "link/NetAddress.h"
#include "paramedit/BatchModify.h"
#include "scope/SampleRing.h"
#include "scope/Trigger.h"

namespace kelvara::cli {

// Takes decimal text with an optional leading minus, or 0x/0X hex. Every character is checked
// before toLongLong runs, so words such as "+5", " 5" or "1e3" are refused. For example, "0x1F"
// gives 31, "-12" gives -12, and "0x" or "-" alone give false. A value too large for int64 makes
// toLongLong report failure, which is returned as it is.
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
  // The minus is skipped only for the digit check. The parse below reads the whole text, so the
  // sign still counts.
  const QString digits = text.startsWith(QLatin1Char('-')) ? text.mid(1) : text;
  if (digits.isEmpty()) return false;
  for (QChar c : digits)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  out = text.toLongLong(&ok, 10);
  return ok;
}

// Fills the serial settings from an installation line, but only for a serial port whose name is
// the request's own. A network port name, an empty port or a different port leaves the request
// unchanged and returns false. Each of baud, parity and stop bits keeps the command line's value
// when its Given flag is set, and a baud of 0 or less is not taken.
bool TakeInstallationLine(CliRequest& r, const QString& port, int baud, const QString& parityText,
                          const QString& stopBitsText) {
  if (port.isEmpty() || r.serial.portName != port || IsNetPortName(port)) return false;
  if (!r.baudGiven && baud > 0) r.serial.baudRate = baud;
  if (!r.parityGiven) r.serial.parity = ParityFromText(parityText);
  if (!r.stopGiven) r.serial.stopBits = StopBitsFromText(stopBitsText);
  return true;
}

// The one help text for every command. It is not generated from kCommands or kOptions, so a new
// row in those tables needs its line added here by hand.
QString UsageText() {
  return QStringLiteral(
      "usage: kelvara-cli ports\n"
      "       kelvara-cli devices [LSTFOLDER]\n"
      "       kelvara-cli lines                               the installation's lines: number, name, port, baud,\n"
      "                                                       parity, stop bits, period ms, timeout ms, fast send,\n"
      "                                                       drives on it\n"
      "       kelvara-cli status [--watch] [--line N] [--english]\n"
      "                                                       every listed drive of every line (or line N) read at\n"
      "                                                       once, only reads: line, station, name, state,\n"
      "                                                       frequency (Hz), fault; --watch: a round a second\n"
      "       kelvara-cli publish --broker URL --topic PREFIX [--line N] [--period-ms N]\n"
      "                                                       the installation's drives polled and published to\n"
      "                                                       an MQTT broker (mqtt://HOST[:PORT], mqtts://...)\n"
      "                                                       until stopped: PREFIX/LINE/STATION/values, state,\n"
      "                                                       fault; PREFIX/status online/offline\n"
      "       kelvara-cli params TYPE [--search TEXT] [--english]\n"
      "       kelvara-cli read PORT STATION REGISTER [COUNT]\n"
      "       kelvara-cli poll PORT STATION REGISTER [COUNT] [--times N] [--fast]\n"
      "       kelvara-cli write PORT STATION REGISTER VALUE\n"
      "       kelvara-cli stop PORT STATION [TYPE]            the drive's stop, sent until it is echoed (TYPE: of a\n"
      "                                                       drive the installation does not list on PORT)\n"
      "       kelvara-cli stop --all [--line N]               every listed drive of every line (or line N) stopped\n"
      "                                                       at once: line, station, name, stopped or why not;\n"
      "                                                       exit 0 only when every stop was echoed\n"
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
      "       kelvara-cli history --from TIME --to TIME [--line N] [--station N] [--value NAME] [--step S] [--csv]\n"
      "                                                       the kept values and events, oldest first: time, line,\n"
      "                                                       station, drive, value, unit, the value or its step's\n"
      "                                                       min, mean and max; exit 1 when the range holds none\n"
      "       kelvara-cli report PORT STATION[,STATION...] --pdf FILE | --html FILE [--since DATE]\n"
      "           [--customer TEXT] [--site TEXT] [--technician TEXT] [--note TEXT] [--english]\n"
      "                                                       commissioning report: settings read now, faults, "
      "changes\n"
      "       kelvara-cli scan PORT [--from N] [--to N] [--baud LIST|auto|all] [--parity LIST|auto|all] [--add]\n"
      "           [--turnaround-ms N]                         the drives on the line: station, baud, parity, type;\n"
      "                                                       LIST: 9600,19200 / none,even; auto stops at the first\n"
      "                                                       setting that answers, all tries every one; --add: into\n"
      "                                                       the device list\n"
      "       kelvara-cli type list                         the installation's drive types: key, name, family,\n"
      "                                                       parameters, imported or built-in\n"
      "       kelvara-cli type check FILE                   a drive-type workbook's problems by sheet, row, column\n"
      "       kelvara-cli type import FILE [--replace]      the type into the parameter database and type list\n"
      "       kelvara-cli type export TYPE FILE             the type as a workbook (.xlsx) or parameters (.csv)\n"
      "       kelvara-cli type remove TYPE                  an imported type no drive uses, both language keys\n"
      "           a parameters-only FILE.csv takes --type KEY --family V7111|MV411|RW911|generic\n"
      "           --name-zh TEXT --name-en TEXT\n"
      "options: --baud N (9600)  --parity none|odd|even  --stop 1|1.5|2\n"
      "         --period-ms N (80: send period and answer timeout; poll interval)\n"
      "         --retries N (0: further tries of a request after a lost answer, or a broken answer to a read)\n"
      "         --fast (poll: the next request leaves as soon as an answer is in)\n"
      "         --any-type (restore, diff: take a FILE of another drive type)\n"
      "         DATE: 2024-05-01 or 2024-05-01 13:30[:15], local time\n"
      "         TIME: a DATE, 2024-05-01T13:30:15Z (ISO 8601), now, or before now: -10s, -30m, -24h, -7d\n"
      "         S: 10s, 5m, 1h, 1d (a step: each step's min, mean and max)\n"
      "--line N STATION in place of PORT STATION TYPE (get, set, backup, restore, diff, record, faults, stop) or of\n"
      "      PORT (report, read, poll, write, write32, scan): the port and its settings from line N of the\n"
      "      installation, the type from the drive listed at STATION on that line; --baud, --parity, --stop,\n"
      "      --period-ms still win\n"
      "PORT: a serial port (/dev/ttyUSB0), SIM (the demo drives of line 1; SIM2..SIM16: of the\n"
      "      installation's further lines), tcp://HOST[:PORT] (Modbus TCP,\n"
      "      port 502 unless given), udp://HOST[:PORT] (Modbus UDP, the same) or rtu+tcp://HOST:PORT\n"
      "      (RTU frames through a serial-to-Ethernet gateway)\n"
      "raw over tcp:// and udp://: HEXBYTES are the station and the PDU, no CRC; the header is added\n"
      "poll keeps a line that fails: it is opened again every second and polling goes on when it is back\n"
      "numbers are decimal or 0x hex; exit 0 ok, 1 communication failure, 2 bad usage\n");
}

namespace {

// The parser is tables read by one loop: the options (a switch or one value,
// where it is stored, the commands it is for), the commands (the positional
// arguments each takes and where they go) and the rules that refuse an
// option given to a command it is not for. A new command is a row of
// kCommands and a take function; a new option a row of kOptions, and a rule
// when it is for some commands only.

bool fail(QString* error, const QString& text) {
  // Every parser step fails through this function. The text is stored only when the caller passed
  // somewhere to keep it, and the false return lets "return fail(...)" end the step in one line.
  if (error) *error = text;
  return false;
}

template <typename T>
bool number(const QString& text, const char* what, int64_t lo, int64_t hi, T& out, QString* error) {
  int64_t v = 0;
  if (!ParseCliNumber(text, v) || v < lo || v > hi)
    return fail(error, QStringLiteral("bad %1 '%2' (expected %3..%4)").arg(QLatin1String(what), text).arg(lo).arg(hi));
  out = static_cast<T>(v);
  return true;
}

// Only the lowercase words match, so "Even" is refused. On failure out keeps its value.
bool parityOf(const QString& value, Parity& out, QString* error) {
  if (value == QLatin1String("none"))
    out = Parity::None;
  else if (value == QLatin1String("odd"))
    out = Parity::Odd;
  else if (value == QLatin1String("even"))
    out = Parity::Even;
  else
    return fail(error, QStringLiteral("bad parity '%1' (none, odd or even)").arg(value));
  return true;
}

// Each command is one bit, so a set of commands is a uint32_t mask used by rowFor,
// ScopeRule::commands and takeLinePlace. The static_assert below checks that Stop's bit fits in
// that mask.
constexpr uint32_t bit(Command c) {
  return 1u << static_cast<unsigned>(c);
}
// The default for rowFor: an option row that is read for every command.
constexpr uint32_t kEveryCommand = ~0u;
static_assert(static_cast<unsigned>(Command::Stop) < 32, "a command is one bit of a mask");

// Which commands an option means something to. An option given to another
// command would be ignored in silence: it is refused, with the rule's text.
// Listed in the order the rules are checked.
enum class Scope {
  // Any has no rule, so an option of that scope is taken by every command. The enum's order is
  // compared by value: ParseCliArgs checks the ranges Trigger, then Scan..Type, then Journal..All
  // at separate steps, so where a new value is placed decides at which step its rule runs and
  // which fault is reported first.
  Any,
  Trigger,
  Scan,
  Type,
  Journal,
  JournalPort,
  ReportPeople,
  Since,
  ReportFiles,
  AnyType,
  IncludeComm,
  Watch,
  TypeImport,
  TypeCsv,
  History,
  Publish,
  All
};

struct Parse;
// A Switch takes no value. A Value takes the text after "=" or else the next word.
enum class Kind { Switch, Value };

// One row per name and meaning. A name can have several rows, told apart by rowFor, and findOption
// takes the first row that fits the command, so the order of the rows in kOptions matters.
struct OptionSpec {
  const char* name;
  Kind kind;
  Scope scope;
  bool (*store)(Parse& p, const QString& value, QString* error);
  uint32_t rowFor = kEveryCommand;  // the commands this row reads the option for
};

// The count check runs before take, so a take function may index args up to minArgs - 1 without
// checking.
struct CommandSpec {
  const char* name;
  Command command;
  int minArgs, maxArgs;  // positional arguments after the name; -1: any number
  bool (*take)(Parse& p, QStringList& args, QString* error);
  QString (*countError)() = nullptr;  // the text for a wrong count; nullptr: the common one
};

// A rule is broken when an option of its scope was given and either the command is not in commands
// or also returns false. It is checked only after the command's take has run, so also can read
// fields that take set.
struct ScopeRule {
  Scope scope;
  uint32_t commands;
  bool (*also)(const CliRequest& r);  // what else must hold; nullptr: nothing
  const char* message;
};

// What one parse gathers on its way.
struct Parse {
  explicit Parse(CliRequest& request) : r(request) {}
  CliRequest& r;
  QString baudText, parityText;  // a list for scan: read once the command is known
  // The option rows in the order they were given, duplicates included. checkScopes and takeRecord
  // read this list.
  std::vector<const OptionSpec*> given;
  // Set by --help. readOptions stops at it, and ParseCliArgs then answers Help without looking at
  // the command.
  bool help = false;

  // True when any option given belongs to the scope. One option is enough to trigger the rule.
  bool gave(Scope scope) const {
    return std::any_of(given.begin(), given.end(), [scope](const OptionSpec* o) { return o->scope == scope; });
  }
};

// Always succeeds. It keeps the one-line lambdas in kOptions uniform with the stores that can
// fail.
bool storeText(QString& field, const QString& value) {
  field = value;
  return true;
}

bool storeFlag(bool& field) {
  field = true;
  return true;
}

// The trigger is parsed only to refuse a bad one now. The parsed settings and code are thrown
// away, and the trimmed text is kept for the record run to parse again.
bool storeTrigger(Parse& p, const QString& value, QString* error) {
  TriggerSettings t;
  QString code;
  if (!ParseTriggerText(value, t, code, error)) return false;
  p.r.trigger = value.trimmed();
  return true;
}

// "!(x >= 0)" also refuses NaN, because every comparison with NaN is false, and isfinite refuses
// infinities. For example, "-0.1", "nan" and "inf" fail, while "0" and "2.5" pass.
bool storeHysteresis(Parse& p, const QString& value, QString* error) {
  bool ok = false;
  p.r.hysteresis = value.toDouble(&ok);
  if (!ok || !(p.r.hysteresis >= 0) || !std::isfinite(p.r.hysteresis))
    return fail(error, QStringLiteral("bad hysteresis '%1' (a number, 0 or more)").arg(value));
  return true;
}

// Marks the stop bits as given even before the text is checked, so TakeInstallationLine keeps the
// command line's stop bits in place of the line's.
bool storeStop(Parse& p, const QString& value, QString* error) {
  p.r.stopGiven = true;
  if (value == QLatin1String("1"))
    p.r.serial.stopBits = StopBits::One;
  else if (value == QLatin1String("1.5"))
    p.r.serial.stopBits = StopBits::OneAndHalf;
  else if (value == QLatin1String("2"))
    p.r.serial.stopBits = StopBits::Two;
  else
    return fail(error, QStringLiteral("bad stop bits '%1' (1, 1.5 or 2)").arg(value));
  return true;
}

// Any text ParseJournalDate cannot turn into a valid date is refused here, not when the journal or
// report runs.
bool storeSince(Parse& p, const QString& value, QString* error) {
  p.r.since = ParseJournalDate(value);
  if (!p.r.since.isValid())
    return fail(error, QStringLiteral("bad date '%1' (2024-05-01, or 2024-05-01 13:30 or 13:30:15)").arg(value));
  return true;
}

// Short names that keep each row of the table on one line.
using V = const QString&;
using E = QString*;

// clang-format off
const OptionSpec kOptions[] = {
    // the line
    {"--baud", Kind::Value, Scope::Any, [](Parse& p, V v, E) { return storeText(p.baudText, v); }},
    {"--parity", Kind::Value, Scope::Any, [](Parse& p, V v, E) { return storeText(p.parityText, v); }},
    {"--stop", Kind::Value, Scope::Any, storeStop},
    {"--period-ms", Kind::Value, Scope::Any, [](Parse& p, V v, E e) {
       // Marked as given, since the usage says a --period-ms on the command line still wins over
       // the period of a --line installation line.
       p.r.periodGiven = true;
       // Accepts 10 to 60000 ms.
       return number(v, "period", 10, 60000, p.r.periodMs, e); }},
    {"--line", Kind::Value, Scope::Any, [](Parse& p, V v, E e) { return number(v, "line", kFirstLine, kMostLines, p.r.line, e); }},
    {"--retries", Kind::Value, Scope::Any, [](Parse& p, V v, E e) { return number(v, "retry count", 0, 100, p.r.retries, e); }},
    // taken by every command, meant for one
    {"--no-crc", Kind::Switch, Scope::Any, [](Parse& p, V, E) { p.r.appendCrc = false; return true; }},
    {"--times", Kind::Value, Scope::Any, [](Parse& p, V v, E e) { return number(v, "number of answers", 1, 1000000, p.r.times, e); }},
    {"--fast", Kind::Switch, Scope::Any, [](Parse& p, V, E) { return storeFlag(p.r.fast); }},
    {"--yes", Kind::Switch, Scope::Any, [](Parse& p, V, E) { return storeFlag(p.r.yes); }},
    {"--partial", Kind::Switch, Scope::Any, [](Parse& p, V, E) { return storeFlag(p.r.partial); }},
    {"--seconds", Kind::Value, Scope::Any, [](Parse& p, V v, E e) { return number(v, "seconds", 1, kMaxRecordSeconds, p.r.seconds, e); }},
    {"--search", Kind::Value, Scope::Any, [](Parse& p, V v, E) { return storeText(p.r.search, v); }},
    {"--english", Kind::Switch, Scope::Any, [](Parse& p, V, E) { return storeFlag(p.r.english); }},
    {"--help", Kind::Switch, Scope::Any, [](Parse& p, V, E) { return storeFlag(p.help); }},
    // history: its own --from, --to and --station come before scan's and journal's
    {"--from", Kind::Value, Scope::History, [](Parse& p, V v, E) { return storeText(p.r.historyFrom, v); }, bit(Command::History)},
    {"--to", Kind::Value, Scope::History, [](Parse& p, V v, E) { return storeText(p.r.historyTo, v); }, bit(Command::History)},
    {"--station", Kind::Value, Scope::History, [](Parse& p, V v, E e) { return number(v, "station", 1, 247, p.r.historyStation, e); }, bit(Command::History)},
    {"--value", Kind::Value, Scope::History, [](Parse& p, V v, E) { return storeText(p.r.historyValue, v); }},
    {"--step", Kind::Value, Scope::History, [](Parse& p, V v, E) { return storeText(p.r.historyStep, v); }},
    // journal's and history's --csv is a switch (their records as CSV); record's names the file
    {"--csv", Kind::Switch, Scope::Any, [](Parse& p, V, E) { return storeFlag(p.r.csvOut); }, bit(Command::History)},
    {"--csv", Kind::Switch, Scope::Journal, [](Parse& p, V, E) { return storeFlag(p.r.csvOut); }, bit(Command::Journal)},
    {"--csv", Kind::Value, Scope::Any, [](Parse& p, V v, E) { return storeText(p.r.file, v); }, ~(bit(Command::Journal) | bit(Command::History))},
    // record with a trigger
    {"--trigger", Kind::Value, Scope::Trigger, storeTrigger},
    {"--pre", Kind::Value, Scope::Trigger, [](Parse& p, V v, E e) {
       // Takes "20%" or "20": one trailing "%" is cut before the number is read, so "35%" gives
       // 35. "%" alone becomes empty and fails as a bad number.
       return number(v.endsWith(QLatin1Char('%')) ? v.chopped(1) : v, "pre-trigger share", 0, kMaxPreTriggerPercent, p.r.prePercent, e); }},
    {"--captures", Kind::Value, Scope::Trigger, [](Parse& p, V v, E e) { return number(v, "number of captures", 1, kMaxRecordCaptures, p.r.captures, e); }},
    {"--samples", Kind::Value, Scope::Trigger, [](Parse& p, V v, E e) {
       // Marked as given before the range check, so the run can tell a chosen sample count from
       // the default.
       p.r.samplesGiven = true;
       // A capture needs at least 2 samples and at most what the sample ring holds.
       return number(v, "samples of a capture", 2, kRingSamples, p.r.captureSamples, e); }},
    {"--hysteresis", Kind::Value, Scope::Trigger, storeHysteresis},
    // scan
    {"--from", Kind::Value, Scope::Scan, [](Parse& p, V v, E e) { return number(v, "station", 1, 247, p.r.from, e); }},
    {"--to", Kind::Value, Scope::Scan, [](Parse& p, V v, E e) { return number(v, "station", 1, 247, p.r.to, e); }},
    {"--add", Kind::Switch, Scope::Scan, [](Parse& p, V, E) { return storeFlag(p.r.add); }},
    {"--turnaround-ms", Kind::Value, Scope::Scan, [](Parse& p, V v, E e) { return number(v, "turnaround", 0, 10000, p.r.turnaroundMs, e); }},
    // explain
    {"--type", Kind::Value, Scope::Type, [](Parse& p, V v, E e) {
       // "--type=" with nothing after it would store an empty key that looks like no key at all,
       // so it is refused here.
       return v.isEmpty() ? fail(e, QStringLiteral("option --type needs a type")) : storeText(p.r.typeKey, v); }},
    // journal and report
    {"--since", Kind::Value, Scope::Since, storeSince},
    {"--station", Kind::Value, Scope::Journal, [](Parse& p, V v, E e) { return number(v, "station", 1, 247, p.r.journalStation, e); }},
    {"--port", Kind::Value, Scope::JournalPort, [](Parse& p, V v, E) { return storeText(p.r.journalPort, v); }},
    {"--customer", Kind::Value, Scope::ReportPeople, [](Parse& p, V v, E) { return storeText(p.r.customer, v); }},
    {"--site", Kind::Value, Scope::ReportPeople, [](Parse& p, V v, E) { return storeText(p.r.site, v); }},
    {"--technician", Kind::Value, Scope::ReportPeople, [](Parse& p, V v, E) { return storeText(p.r.technician, v); }},
    {"--note", Kind::Value, Scope::ReportPeople, [](Parse& p, V v, E) { return storeText(p.r.note, v); }},
    {"--pdf", Kind::Value, Scope::ReportFiles, [](Parse& p, V v, E) { return storeText(p.r.pdfFile, v); }},
    {"--html", Kind::Value, Scope::ReportFiles, [](Parse& p, V v, E) { return storeText(p.r.htmlFile, v); }},
    // parameter files
    {"--any-type", Kind::Switch, Scope::AnyType, [](Parse& p, V, E) { return storeFlag(p.r.anyType); }},
    {"--include-comm", Kind::Switch, Scope::IncludeComm, [](Parse& p, V, E) { return storeFlag(p.r.includeComm); }},
    // status
    {"--watch", Kind::Switch, Scope::Watch, [](Parse& p, V, E) { return storeFlag(p.r.watch); }},
    // type
    {"--replace", Kind::Switch, Scope::TypeImport, [](Parse& p, V, E) { return storeFlag(p.r.replace); }},
    {"--family", Kind::Value, Scope::TypeCsv, [](Parse& p, V v, E) { return storeText(p.r.family, v); }},
    {"--name-zh", Kind::Value, Scope::TypeCsv, [](Parse& p, V v, E) { return storeText(p.r.nameZh, v); }},
    {"--name-en", Kind::Value, Scope::TypeCsv, [](Parse& p, V v, E) { return storeText(p.r.nameEn, v); }},
    // publish
    {"--broker", Kind::Value, Scope::Publish, [](Parse& p, V v, E) { return storeText(p.r.broker, v); }},
    {"--topic", Kind::Value, Scope::Publish, [](Parse& p, V v, E) { return storeText(p.r.topic, v); }},
    // stop
    {"--all", Kind::Switch, Scope::All, [](Parse& p, V, E) { return storeFlag(p.r.all); }},
};

// In the order of Scope, which is the order they are checked in.
const ScopeRule kScopeRules[] = {
    {Scope::Trigger, bit(Command::Record), nullptr, "--trigger and its options are for record"},
    {Scope::Scan, bit(Command::Scan), nullptr, "--from, --to, --add and --turnaround-ms are for scan"},
    {Scope::Type, bit(Command::Explain) | bit(Command::DriveType), nullptr, "--type is for explain and type"},
    {Scope::Journal, bit(Command::Journal), nullptr, "--station and --csv without a file are for journal"},
    {Scope::JournalPort, bit(Command::Journal), nullptr, "--port is for journal"},
    {Scope::ReportPeople, bit(Command::Report), nullptr, "--customer, --site, --technician and --note are for report"},
    {Scope::Since, bit(Command::Journal) | bit(Command::Report), nullptr, "--since is for journal and report"},
    {Scope::ReportFiles, bit(Command::Report), nullptr, "--pdf and --html are for report"},
    // Only a file that is read can be of another drive type.
    {Scope::AnyType, bit(Command::Restore) | bit(Command::Diff), [](const CliRequest& r) { return !r.file.isEmpty(); },
     "--any-type is for restore and diff with a FILE"},
    {Scope::IncludeComm, bit(Command::Restore), nullptr, "--include-comm is for restore"},
    {Scope::Watch, bit(Command::Status), nullptr, "--watch is for status"},
    {Scope::TypeImport, bit(Command::DriveType), [](const CliRequest& r) { return r.typeAction == QLatin1String("import"); },
     "--replace is for type import"},
    {Scope::TypeCsv, bit(Command::DriveType),
     [](const CliRequest& r) { return r.typeAction == QLatin1String("check") || r.typeAction == QLatin1String("import"); },
     "--family, --name-zh and --name-en are for type check and type import"},
    {Scope::History, bit(Command::History), nullptr, "--value and --step are for history"},
    {Scope::Publish, bit(Command::Publish), nullptr, "--broker and --topic are for publish"},
    {Scope::All, bit(Command::Stop), nullptr, "--all is for stop"},
};
// clang-format on

const OptionSpec* findOption(const QString& name, Command command) {
  // Returns the first row whose rowFor holds the command and whose name matches. The history-only
  // --from, --to, --station and --csv rows come first, so history gets them and every other
  // command falls through to the later rows. For example, --csv for journal reaches the switch
  // stored as csvOut, while for record it reaches the last row, which takes a file name. Asked
  // with Command::Help, as commandOf does, the rows for all but journal and history are found.
  for (const OptionSpec& o : kOptions)
    if ((o.rowFor & bit(command)) && name == QLatin1String(o.name)) return &o;
  return nullptr;
}

// Reads PORT STATION TYPE from args[0..2]. Every caller's count allows at least three words. With
// --line, PORT and TYPE are the empty places takeLinePlace inserted, and they are filled from the
// installation later.
bool takeDrive(Parse& p, const QStringList& args, QString* error) {
  p.r.serial.portName = args[0];
  if (!number(args[1], "station", 1, 247, p.r.station, error)) return false;
  p.r.typeKey = args[2];
  return true;
}

// Station 0 is allowed here, unlike in the drive commands, because in Modbus RTU 0 is the
// broadcast address. The register is 0..0xFFFF. What the fourth word means depends on the command.
bool takeRegisterCommand(Parse& p, QStringList& args, QString* error) {
  CliRequest& r = p.r;
  r.serial.portName = args[0];
  if (!number(args[1], "station", 0, 247, r.station, error) || !number(args[2], "register", 0, 0xFFFF, r.reg, error))
    return false;
  int64_t value = 0;
  switch (r.command) {
    case Command::Read:
    // For read and poll, COUNT is optional. Without it the request's count keeps its prior value.
    case Command::Poll: return args.size() < 4 || number(args[3], "count", 1, kMaxReadCount, r.count, error);
    case Command::Write:
      // For write, one 16-bit register is given either signed or unsigned: -32768..65535. A
      // negative number keeps its two's complement low 16 bits, so -1 gives 0xFFFF and -32768
      // gives 0x8000.
      if (!number(args[3], "value", -32768, 0xFFFF, value, error)) return false;
      r.value = static_cast<uint32_t>(value) & 0xFFFFu;
      return true;
    // Only write32 reaches this case, as its row shows. It accepts the signed and unsigned 32-bit
    // ranges together, INT32_MIN..UINT32_MAX.
    default: return number(args[3], "value", INT32_MIN, UINT32_MAX, r.value, error);
  }
}

// The words after PORT are joined and their spaces removed, so "01 03 00 00" and "0103 0000" give
// the same bytes, {0x01, 0x03, 0x00, 0x00}. Each pair of characters is read as one hex byte. An
// odd number of digits, such as "013", fails before any byte is read, and the byte count must be
// 2..kMaxRawBytes.
bool takeRaw(Parse& p, QStringList& args, QString* error) {
  p.r.serial.portName = args.takeFirst();
  QString hex = args.join(QString());
  hex.remove(QLatin1Char(' '));
  if (hex.isEmpty() || hex.size() % 2 != 0) return fail(error, QStringLiteral("HEXBYTES must be pairs of hex digits"));
  for (qsizetype i = 0; i < hex.size(); i += 2) {
    bool ok = false;
    const uint b = hex.mid(i, 2).toUInt(&ok, 16);
    if (!ok) return fail(error, QStringLiteral("HEXBYTES must be pairs of hex digits"));
    p.r.raw.push_back(static_cast<uint8_t>(b));
  }
  if (p.r.raw.size() < 2 || p.r.raw.size() > static_cast<size_t>(kMaxRawBytes))
    return fail(error, QStringLiteral("HEXBYTES must hold 2..%1 bytes").arg(kMaxRawBytes));
  return true;
}

bool takeParameterFile(Parse& p, QStringList& args, QString* error) {
  if (!takeDrive(p, args, error)) return false;
  // Only diff can leave FILE out, by its 3..4 count, and then compares with the defaults. With no
  // file the name check below is skipped.
  if (args.size() == 4) p.r.file = args[3];
  // The name decides the format, both ways, as in the batch window: a
  // backup must be a file that restore and the window read back.
  if (!p.r.file.isEmpty() && BatchFileKindOf(p.r.file) == BatchFileKind::Illegal)
    return fail(error,
                QStringLiteral("%1: the name must hold .txt (parameter text file), .xlsx, .xls or .bin (workbook)")
                    .arg(p.r.file));
  return true;
}

bool takeRecord(Parse& p, QStringList& args, QString* error) {
  // --seconds has a range of 1 and up, so a 0 here means the option was not given. The check is
  // made here because the option table cannot require an option.
  if (p.r.seconds == 0) return fail(error, QStringLiteral("record needs --seconds N"));
  if (!takeDrive(p, args, error)) return false;
  // Every word after TYPE is a code to record. The row's count keeps them between 1 and
  // kMaxRecordCodes.
  p.r.codes = args.mid(3);
  // A trigger's options without the trigger would be ignored in silence.
  if (p.r.trigger.isEmpty())
    for (const OptionSpec* o : p.given)
      if (o->scope == Scope::Trigger)
        return fail(error, QStringLiteral("%1 needs --trigger").arg(QLatin1String(o->name)));
  return true;
}

// "-" alone means frames are read from standard input. Otherwise the words are grouped into frames
// by GroupFrameArguments, and "-" mixed with frames is refused.
bool takeExplain(Parse& p, QStringList& args, QString* error) {
  const QStringList stdinOnly{QStringLiteral("-")};
  if (args.contains(stdinOnly[0]) && args.size() > 1)
    return fail(error, QStringLiteral("explain reads standard input (-) or frames, not both"));
  p.r.frames = args == stdinOnly ? args : GroupFrameArguments(args);
  return true;
}

// The STATION list is split at commas, trimmed, and each item checked as 1..247. A station given
// twice is kept once, in the order first seen, so "3,1,3" gives {3, 1}. An empty item, as in "3,",
// fails as a bad station. --pdf, --html or both must be given.
bool takeReport(Parse& p, QStringList& args, QString* error) {
  CliRequest& r = p.r;
  r.serial.portName = args[0];
  for (const QString& s : args[1].split(QLatin1Char(','))) {
    uint8_t st = 0;
    if (!number(s.trimmed(), "station", 1, 247, st, error)) return false;
    if (std::find(r.stations.begin(), r.stations.end(), st) == r.stations.end()) r.stations.push_back(st);
  }
  if (r.pdfFile.isEmpty() && r.htmlFile.isEmpty())
    return fail(error, QStringLiteral("report needs --pdf FILE or --html FILE"));
  return true;
}

// --baud and --parity mean lists to try for scan. "all" takes every rate from ScanBaudRates and
// all three parities. "auto" or nothing leaves the lists as they were. A list such as
// "9600,19200,9600" gives {9600, 19200}: rates are checked as 50..4000000 and duplicates dropped,
// while parities are appended as given.
bool takeScan(Parse& p, QStringList& args, QString* error) {
  CliRequest& r = p.r;
  r.serial.portName = args[0];
  if (r.from > r.to) return fail(error, QStringLiteral("--from %1 is above --to %2").arg(r.from).arg(r.to));
  // "all": every setting is scanned whole, not only up to the first at
  // which stations answer.
  const auto listed = [](const QString& text) {
    return !text.isEmpty() && text != QLatin1String("auto") && text != QLatin1String("all");
  };
  if (p.baudText == QLatin1String("all")) r.scanBauds = ScanBaudRates();
  if (p.parityText == QLatin1String("all")) r.scanParities = {Parity::None, Parity::Even, Parity::Odd};
  if (listed(p.baudText))
    for (const QString& b : p.baudText.split(QLatin1Char(','))) {
      int baud = 0;
      if (!number(b.trimmed(), "baud rate", 50, 4000000, baud, error)) return false;
      if (std::find(r.scanBauds.begin(), r.scanBauds.end(), baud) == r.scanBauds.end()) r.scanBauds.push_back(baud);
    }
  if (listed(p.parityText))
    for (const QString& text : p.parityText.split(QLatin1Char(','))) {
      Parity parity = Parity::None;
      if (!parityOf(text.trimmed(), parity, error)) return false;
      r.scanParities.push_back(parity);
    }
  // Lists to try, not the line's setting.
  p.baudText.clear();
  p.parityText.clear();
  return true;
}

// type list | check FILE | import FILE | export TYPE FILE | remove TYPE
bool takeTypeAction(Parse& p, QStringList& a, QString* error) {
  // The action is stored first because the TypeImport and TypeCsv rules read it once take has run.
  // The row's 1..3 count is only a bound: wants checks the exact count of each action, so "type
  // export X" fails with "type export takes TYPE FILE".
  p.r.typeAction = a[0];
  const auto wants = [&](int count, const char* usage) {
    return a.size() == count ? true : fail(error, QString::fromLatin1(usage));
  };
  if (a[0] == QLatin1String("list")) return wants(1, "type list takes nothing more");
  if (a[0] == QLatin1String("check") || a[0] == QLatin1String("import")) {
    if (!wants(2, "type check and type import take FILE")) return false;
    p.r.file = a[1];
    return true;
  }
  if (a[0] == QLatin1String("remove")) {
    if (!wants(2, "type remove takes TYPE")) return false;
    p.r.typeKey = a[1];
    return true;
  }
  if (a[0] == QLatin1String("export")) {
    if (!wants(3, "type export takes TYPE FILE")) return false;
    p.r.typeKey = a[1];
    p.r.file = a[2];
    return true;
  }
  return fail(error, QStringLiteral("unknown type action '%1' (list, check, import, export, remove)").arg(a[0]));
}

// Used when record's count falls outside 4..3 + kMaxRecordCodes, in place of the common "wrong
// number of arguments" text.
QString recordCountError() {
  return QStringLiteral("record takes PORT STATION TYPE and 1 to %1 codes").arg(kMaxRecordCodes);
}

// stop: PORT STATION [TYPE], or --all and nothing more (every drive of the
// installation knows its own port and type).
bool takeStop(Parse& p, QStringList& args, QString* error) {
  CliRequest& r = p.r;
  if (r.all) {
    if (!args.isEmpty())
      return fail(error, QStringLiteral("stop --all takes no PORT or STATION: it stops every listed drive"));
    return true;
  }
  if (args.size() < 2) return fail(error, QStringLiteral("stop takes PORT STATION [TYPE], or --all"));
  r.serial.portName = args[0];
  if (!number(args[1], "station", 1, 247, r.station, error)) return false;
  if (args.size() == 3) r.typeKey = args[2];
  return true;
}

// history needs its range: the times themselves are read when it runs,
// since "now" and "-24h" are times of then.
bool takeHistory(Parse& p, QStringList&, QString* error) {
  if (p.r.historyFrom.isEmpty() || p.r.historyTo.isEmpty())
    return fail(error, QStringLiteral("history needs --from TIME and --to TIME"));
  return true;
}

// clang-format off
const CommandSpec kCommands[] = {
    {"help", Command::Help, 0, -1, [](Parse&, QStringList&, E) { return true; }},
    {"ports", Command::Ports, 0, 0, [](Parse&, QStringList&, E) { return true; }},
    {"devices", Command::Devices, 0, 1, [](Parse& p, QStringList& a, E) { p.r.lstFolder = a.value(0); return true; }},
    {"lines", Command::Lines, 0, 0, [](Parse&, QStringList&, E) { return true; }},
    {"params", Command::Params, 1, 1, [](Parse& p, QStringList& a, E) { return storeText(p.r.typeKey, a[0]); }},
    {"read", Command::Read, 3, 4, takeRegisterCommand},
    {"poll", Command::Poll, 3, 4, takeRegisterCommand},
    {"write", Command::Write, 4, 4, takeRegisterCommand},
    {"write32", Command::Write32, 4, 4, takeRegisterCommand},
    {"raw", Command::Raw, 2, -1, takeRaw},
    {"get", Command::Get, 4, -1, [](Parse& p, QStringList& a, E e) {
       // For get, every word after TYPE is a code. The count of 4 or more makes at least one.
       p.r.codes = a.mid(3);
       return takeDrive(p, a, e); }},
    {"set", Command::Set, 5, 5, [](Parse& p, QStringList& a, E e) {
       // For set, exactly one code and its value. The value is kept as text here, not checked
       // against the parameter.
       p.r.codes = a.mid(3, 1);
       p.r.valueText = a[4];
       return takeDrive(p, a, e); }},
    {"backup", Command::Backup, 4, 4, takeParameterFile},
    {"restore", Command::Restore, 4, 4, takeParameterFile},
    {"diff", Command::Diff, 3, 4, takeParameterFile},
    {"record", Command::Record, 4, 3 + kMaxRecordCodes, takeRecord, recordCountError},
    {"faults", Command::Faults, 3, 3, [](Parse& p, QStringList& a, E e) { return takeDrive(p, a, e); }},
    {"explain", Command::Explain, 1, -1, takeExplain,
     [] { return QStringLiteral("explain needs frames (HEXBYTES) or - for standard input"); }},
    {"journal", Command::Journal, 0, 0, [](Parse&, QStringList&, E) { return true; }},
    {"report", Command::Report, 2, 2, takeReport},
    {"scan", Command::Scan, 1, 1, takeScan},
    {"status", Command::Status, 0, 0, [](Parse&, QStringList&, E) { return true; }},
    {"history", Command::History, 0, 0, takeHistory},
    {"publish", Command::Publish, 0, 0, [](Parse&, QStringList&, E) { return true; }},
    {"stop", Command::Stop, 0, 3, takeStop},
    {"type", Command::DriveType, 1, 3, takeTypeAction,
     [] { return QStringLiteral("type takes list, check FILE, import FILE, export TYPE FILE or remove TYPE"); }},
};
// clang-format on

const CommandSpec* findCommand(const QString& name) {
  // Names match exactly and case matters. Returns nullptr for an unknown word.
  for (const CommandSpec& c : kCommands)
    if (name == QLatin1String(c.name)) return &c;
  return nullptr;
}

// The command's name: the first word that is neither an option nor an
// option's value. What an option takes may depend on the command (--csv),
// so this is read before the options; an option not known takes a value.
Command commandOf(const QStringList& args) {
  // The word "-" used by explain does not start with "--", so it can be the command position's
  // word too. A first such word that is not a command gives Help here, and ParseCliArgs reports it
  // as an unknown command later.
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (!a.startsWith(QLatin1String("--"))) {
      const CommandSpec* c = findCommand(a);
      return c ? c->command : Command::Help;
    }
    const OptionSpec* o = findOption(a, Command::Help);
    // Skips the option's value word unless the option is written with "=" or its Help row is a
    // switch. An unknown option is assumed to take a value. For example, "--baud 9600 read ..."
    // skips "9600" and finds read, and an option written before the command is judged by the Help
    // rows, so a --csv there takes the next word as a file name.
    if (!a.contains(QLatin1Char('=')) && !(o && o->kind == Kind::Switch)) ++i;
  }
  return Command::Help;
}

bool readOptions(Parse& p, const QStringList& args, QStringList& positional, QString* error) {
  // The command is needed first so that findOption picks the command's own row for names with
  // several meanings.
  const Command command = commandOf(args);
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (!a.startsWith(QLatin1String("--"))) {
      positional << a;
      continue;
    }
    const qsizetype eq = a.indexOf(QLatin1Char('='));
    const QString name = eq > 0 ? a.left(eq) : a;
    const OptionSpec* option = findOption(name, command);
    // An option not found is treated as taking a value so the words line up. It is refused only
    // after its value has been taken.
    const bool takesValue = !option || option->kind == Kind::Value;
    QString value;
    if (eq > 0) {
      // A switch has no value: "--yes=no" must not be read as --yes.
      if (!takesValue) return fail(error, QStringLiteral("option %1 takes no value").arg(name));
      // For example, "--baud=19200" gives the name --baud and the value 19200. An empty value
      // after "=" is passed on, and each store decides whether to accept it.
      value = a.mid(eq + 1);
    } else if (takesValue) {
      if (i + 1 >= args.size()) return fail(error, QStringLiteral("option %1 needs a value").arg(name));
      value = args[++i];
    }
    if (!option) return fail(error, QStringLiteral("unknown option %1").arg(name));
    if (!option->store(p, value, error)) return false;
    // Kept in order for checkScopes and takeRecord, which only need to know an option's scope was
    // given.
    p.given.push_back(option);
    // --help ends the reading: later words, even unknown options, are not checked, so "read --help
    // junk" still answers with help.
    if (p.help) return true;  // the rest is not read
  }
  return true;
}

// --line N stands in place of PORT, and of TYPE where the command takes
// one: the line's device list names the drive's type. Empty places are put
// where they would be, so that every command reads its arguments as with
// PORT; main fills them from the installation before anything is sent.
bool takeLinePlace(Command command, QStringList& positional, QString* error) {
  constexpr uint32_t kWithType = bit(Command::Get) | bit(Command::Set) | bit(Command::Backup) | bit(Command::Restore) |
                                 bit(Command::Diff) | bit(Command::Record) | bit(Command::Faults) | bit(Command::Stop);
  // read, poll, write and write32 speak to any station, listed or not,
  // and scan looks for them (adding to the line): only the port is the line's.
  constexpr uint32_t kPortOnly = bit(Command::Report) | bit(Command::Read) | bit(Command::Poll) | bit(Command::Write) |
                                 bit(Command::Write32) | bit(Command::Scan);
  // These commands take no PORT; their --line only chooses whose drives are read, so nothing is
  // placed.
  if (command == Command::Status || command == Command::History || command == Command::Publish) return true;
  // stop --all --line N: the line's drives, nothing to place.
  if (command == Command::Stop && positional.isEmpty()) return true;
  if (!(bit(command) & (kWithType | kPortOnly)))
    return fail(error, QStringLiteral("--line is for status, get, set, backup, restore, diff, record, faults, report, "
                                      "read, poll, write, write32, scan, history, publish and stop"));
  // A port given as well would be read as the station.
  if (!positional.isEmpty() && !positional[0].isEmpty() && !positional[0][0].isDigit())
    return fail(
        error,
        QStringLiteral("--line N takes the place of PORT (and of TYPE): give STATION, not '%1'").arg(positional[0]));
  positional.insert(0, QString());
  // The empty TYPE goes after STATION, giving {"", "3", "", "P0.08"}. Inserting only when STATION
  // is there keeps index 2 in range and leaves a missing STATION to the count check.
  if ((bit(command) & kWithType) && positional.size() >= 2) positional.insert(2, QString());
  return true;
}

bool takeLineSettings(Parse& p, QString* error) {
  CliRequest& r = p.r;
  // Runs after take, so scan's lists are already cleared. A single baud and parity given on the
  // command line are parsed here, and baudGiven and parityGiven tell TakeInstallationLine to keep
  // them.
  if (!p.baudText.isEmpty() && !number(p.baudText, "baud rate", 50, 4000000, r.serial.baudRate, error)) return false;
  if (!p.parityText.isEmpty() && !parityOf(p.parityText, r.serial.parity, error)) return false;
  r.baudGiven = !p.baudText.isEmpty();
  r.parityGiven = !p.parityText.isEmpty();
  return true;
}

// The rules from first to last, in the table's order.
bool checkScopes(const Parse& p, Scope first, Scope last, QString* error) {
  for (const ScopeRule& rule : kScopeRules) {
    // A rule is skipped when its scope lies outside first..last in the enum's order, or when no
    // option of that scope was given.
    if (rule.scope < first || rule.scope > last || !p.gave(rule.scope)) continue;
    if (!(rule.commands & bit(p.r.command)) || (rule.also && !rule.also(p.r)))
      return fail(error, QString::fromLatin1(rule.message));
  }
  return true;
}

}  // namespace

bool ParseCliArgs(const QStringList& args, CliRequest& request, QString* error) {
  Parse p(request);
  QStringList positional;
  if (!readOptions(p, args, positional, error)) return false;
  // Help wins over everything else: no command, count or scope is checked.
  if (p.help) {
    request.command = Command::Help;
    return true;
  }
  // Only options were given, or nothing at all.
  if (positional.isEmpty()) return fail(error, QStringLiteral("no command given"));
  const QString name = positional.takeFirst();
  const CommandSpec* command = findCommand(name);
  if (!command) return fail(error, QStringLiteral("unknown command '%1'").arg(name));
  request.command = command->command;
  // Placed before the count check because the inserted places count as arguments.
  if (request.line != 0 && !takeLinePlace(request.command, positional, error)) return false;
  if (positional.size() < command->minArgs || (command->maxArgs >= 0 && positional.size() > command->maxArgs))
    return fail(error, command->countError ? command->countError()
                                           : QStringLiteral("wrong number of arguments for '%1'").arg(name));
  if (!command->take(p, positional, error)) return false;
  // A line with several faults is told the first of them in this order.
  if (!checkScopes(p, Scope::Trigger, Scope::Trigger, error) || !takeLineSettings(p, error) ||
      !checkScopes(p, Scope::Scan, Scope::Type, error))
    return false;
  // A network port that cannot be read is bad usage, like a bad number.
  if (IsNetPortName(request.serial.portName)) {
    NetAddress address;
    if (!ParseNetAddress(request.serial.portName, address, error)) return false;
  }
  if (!checkScopes(p, Scope::Journal, Scope::All, error)) return false;
  // Where to publish is not guessed: both are given.
  if (request.command == Command::Publish && (request.broker.isEmpty() || request.topic.isEmpty()))
    return fail(error, QStringLiteral("publish takes --broker URL and --topic PREFIX"));
  return true;
}

// The same parse as the overload above, with the error text always collected into the result.
ParseResult ParseCliArgs(const QStringList& args) {
  ParseResult result;
  result.ok = ParseCliArgs(args, result.request, &result.error);
  return result;
}

}  // namespace kelvara::cli
