/*
 * Tests the command-line parser by feeding it argument lists and checking either the request
 * fields it fills or the exact one-line error it gives. Most tests go through parse(), which
 * splits one string on spaces, so each ParseResult's ok, error and request are checked together.
 * Others call ParseCliNumber, TakeInstallationLine, UsageText and the ParseCliArgs overload that
 * fills a CliRequest directly. Tables of cases pair each line with the fields, or the error or
 * error prefix, it must produce, and every refusal must carry a non-empty message.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "cli/CliArgs.h"

using namespace kelvara;
using namespace kelvara::cli;

namespace {

// Empty parts are dropped, so doubled spaces vanish and an empty string gives an empty list; no
// test argument can contain a space.
ParseResult parse(const char* line) {
  return ParseCliArgs(QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts));
}

}  // namespace

TEST(CliArgs, Commands) {
  // Every serial option is given at once; the register is written in hex and must come back as
  // 0xF002.
  const ParseResult read =
      parse("read /dev/pts/3 1 0xF002 3 --baud 19200 --parity even --stop 2 --period-ms 120 --retries 2");
  ASSERT_TRUE(read.ok) << read.error.toStdString();
  EXPECT_EQ(read.request.command, Command::Read);
  EXPECT_EQ(read.request.serial.portName, "/dev/pts/3");
  EXPECT_EQ(read.request.station, 1);
  EXPECT_EQ(read.request.reg, 0xF002);
  EXPECT_EQ(read.request.count, 3);
  EXPECT_EQ(read.request.serial.baudRate, 19200);
  EXPECT_EQ(read.request.serial.parity, Parity::Even);
  EXPECT_EQ(read.request.serial.stopBits, StopBits::Two);
  EXPECT_EQ(read.request.periodMs, 120);
  EXPECT_EQ(read.request.retries, 2);

  const ParseResult lines = parse("lines");
  ASSERT_TRUE(lines.ok) << lines.error.toStdString();
  EXPECT_EQ(lines.request.command, Command::Lines);

  // type export takes a type key and a file, and the action word is stored in typeAction as given.
  const ParseResult exportType = parse("type export MV411X pump.xlsx");
  ASSERT_TRUE(exportType.ok) << exportType.error.toStdString();
  EXPECT_EQ(exportType.request.command, Command::DriveType);
  EXPECT_EQ(exportType.request.typeAction, "export");
  EXPECT_EQ(exportType.request.typeKey, "MV411X");
  EXPECT_EQ(exportType.request.file, "pump.xlsx");
  // type import takes its switches after the file; the Chinese name arrives in nameZh intact
  // because it is one space-free argument.
  const ParseResult importCsv =
      parse("type import zx.csv --replace --type ZX200 --family generic --name-zh 泵控制器 --name-en Pump");
  ASSERT_TRUE(importCsv.ok) << importCsv.error.toStdString();
  EXPECT_EQ(importCsv.request.typeAction, "import");
  EXPECT_TRUE(importCsv.request.replace);
  EXPECT_EQ(importCsv.request.typeKey, "ZX200");
  EXPECT_EQ(importCsv.request.family, "generic");
  EXPECT_EQ(importCsv.request.nameZh, QStringLiteral("泵控制器"));
  EXPECT_EQ(importCsv.request.nameEn, "Pump");

  // Without options the request keeps baud 9600 and a period of 80 ms. A value of -1 is stored as
  // its 16-bit pattern 0xFFFF; BadUsage shows 65536 and -32769 refused, so -32768 to 65535 fit.
  const ParseResult w = parse("write COM3 247 8192 -1");
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.request.value, 0xFFFFu);
  EXPECT_EQ(w.request.serial.baudRate, 9600);
  EXPECT_EQ(w.request.periodMs, 80);

  // Options may come before the positional arguments and use the --name=value form; stop bits of
  // 1.5 map to OneAndHalf.
  const ParseResult w32 = parse("write32 --stop=1.5 COM3 1 0x2001 0x12345678");
  ASSERT_TRUE(w32.ok);
  EXPECT_EQ(w32.request.value, 0x12345678u);
  EXPECT_EQ(w32.request.serial.stopBits, StopBits::OneAndHalf);

  // Raw bytes are hex pairs given as separate arguments; --no-crc clears appendCrc, so the frame
  // is sent as typed.
  const ParseResult raw = parse("raw /tmp/ttyA 01 03 00 00 00 01 --no-crc");
  ASSERT_TRUE(raw.ok);
  EXPECT_EQ(raw.request.raw, (std::vector<uint8_t>{1, 3, 0, 0, 0, 1}));
  EXPECT_FALSE(raw.request.appendCrc);

  // fast stays false unless --fast is given, as the next check shows.
  const ParseResult poll = parse("poll SIM 1 0x7000 12 --fast --times 5");
  ASSERT_TRUE(poll.ok) << poll.error.toStdString();
  EXPECT_TRUE(poll.request.fast);
  EXPECT_EQ(poll.request.times, 5);
  EXPECT_FALSE(parse("poll SIM 1 0x7000").request.fast);

  // get takes PORT STATION TYPE and then one or more codes, kept in the order given.
  const ParseResult get = parse("get /dev/ttyUSB0 3 V7111 P0.08 P0.03");
  ASSERT_TRUE(get.ok) << get.error.toStdString();
  EXPECT_EQ(get.request.command, Command::Get);
  EXPECT_EQ(get.request.station, 3);
  EXPECT_EQ(get.request.typeKey, QStringLiteral("V7111"));
  EXPECT_EQ(get.request.codes, (QStringList{QStringLiteral("P0.08"), QStringLiteral("P0.03")}));
  // The last argument of set is kept as text, so -1.5 is read as the value and not as an option.
  const ParseResult set = parse("set SIM 1 MV411X P102 -1.5");
  ASSERT_TRUE(set.ok) << set.error.toStdString();
  EXPECT_EQ(set.request.command, Command::Set);
  EXPECT_EQ(set.request.codes, QStringList{QStringLiteral("P102")});
  EXPECT_EQ(set.request.valueText, QStringLiteral("-1.5"));
  // set without its value and get without any code are both refused.
  EXPECT_FALSE(parse("set SIM 1 V7111 P0.08").ok);
  EXPECT_FALSE(parse("get SIM 1 V7111").ok);

  // anyType and includeComm default to false, so rows that leave them out expect those switches
  // off.
  struct FileCase {
    const char* line;
    Command command;
    const char* file;
    bool yes;
    bool anyType = false;
    bool includeComm = false;
  };
  // The file's extension picks the format: .xlsx, .txt, .bin and .xls are accepted, and diff
  // without a file compares against the defaults.
  const FileCase files[] = {
      {"backup SIM 2 V7111 /tmp/p.xlsx", Command::Backup, "/tmp/p.xlsx", false},
      {"restore SIM 2 V7111 p.txt --yes", Command::Restore, "p.txt", true},
      {"restore SIM 2 V7111 p.txt", Command::Restore, "p.txt", false},  // lists only
      {"diff SIM 2 V7111", Command::Diff, "", false},                   // against the defaults
      {"diff SIM 2 V7111 p.txt", Command::Diff, "p.txt", false},
      {"backup SIM 2 V7111 Data/parameters_1.bin", Command::Backup, "Data/parameters_1.bin", false},
      {"restore SIM 2 V7111 old.xls", Command::Restore, "old.xls", false},
      {"restore SIM 2 V7111 pump.txt --any-type --yes", Command::Restore, "pump.txt", true, true},
      {"diff SIM 2 V7111 --any-type pump.xlsx", Command::Diff, "pump.xlsx", false, true},
      {"restore SIM 2 V7111 pump.txt --include-comm --yes", Command::Restore, "pump.txt", true, false, true},
  };
  // Every field is checked for every row, so a switch set on the wrong command shows as a
  // mismatch.
  for (const FileCase& c : files) {
    const ParseResult r = parse(c.line);
    ASSERT_TRUE(r.ok) << c.line << ": " << r.error.toStdString();
    EXPECT_EQ(r.request.command, c.command) << c.line;
    EXPECT_EQ(r.request.station, 2) << c.line;
    EXPECT_EQ(r.request.file, QString::fromLatin1(c.file)) << c.line;
    EXPECT_EQ(r.request.yes, c.yes) << c.line;
    EXPECT_EQ(r.request.anyType, c.anyType) << c.line;
    EXPECT_EQ(r.request.includeComm, c.includeComm) << c.line;
  }
  // record takes one to four codes after the type and needs --seconds above 0; --csv names the
  // output file.
  const ParseResult record = parse("record SIM 1 V7111 D0.00 D0.04 --seconds 60 --csv run.csv");
  ASSERT_TRUE(record.ok) << record.error.toStdString();
  EXPECT_EQ(record.request.command, Command::Record);
  EXPECT_EQ(record.request.codes, (QStringList{QStringLiteral("D0.00"), QStringLiteral("D0.04")}));
  EXPECT_EQ(record.request.seconds, 60);
  EXPECT_EQ(record.request.file, QStringLiteral("run.csv"));
  EXPECT_TRUE(parse("record SIM 1 V7111 D0.00 --seconds 1").request.file.isEmpty());  // standard output
  EXPECT_FALSE(parse("record SIM 1 V7111 D0.00").ok);                                 // how long?
  EXPECT_FALSE(parse("record SIM 1 V7111 --seconds 5").ok);                           // what?
  EXPECT_FALSE(parse("record SIM 1 V7111 A B C D E --seconds 5").ok);                 // four channels at most
  EXPECT_FALSE(parse("record SIM 1 V7111 D0.00 --seconds 0").ok);
  // A trigger and what goes with it; its options without it, or beside
  // another command, are refused.
  const ParseResult trig = parse(
      "record SIM 1 V7111 D0.00 --seconds 60 --trigger D0.04>12.5 --pre 30% --captures 3 --samples 400 "
      "--hysteresis 0.5");
  // --pre accepts a percent sign, so 30% is read as 30, and --hysteresis keeps a fractional value.
  ASSERT_TRUE(trig.ok) << trig.error.toStdString();
  EXPECT_EQ(trig.request.trigger, QStringLiteral("D0.04>12.5"));
  EXPECT_EQ(trig.request.prePercent, 30);
  EXPECT_EQ(trig.request.captures, 3);
  EXPECT_EQ(trig.request.captureSamples, 400);
  EXPECT_EQ(trig.request.hysteresis, 0.5);
  // --pre without a percent sign gives the same kind of number, and captures is 1 when --captures
  // is not given.
  const ParseResult fault = parse("record SIM 1 V7111 D0.00 --seconds 60 --trigger fault=14 --pre 5");
  ASSERT_TRUE(fault.ok) << fault.error.toStdString();
  EXPECT_EQ(fault.request.prePercent, 5);
  EXPECT_EQ(fault.request.captures, 1);
  // Each line breaks one rule: fault number 0, a doubled comparison, --pre of 91%, zero captures,
  // a single sample, negative hysteresis, --pre without --trigger, and --trigger on read. Each
  // must also explain itself.
  for (const char* line : {"record SIM 1 V7111 D0.00 --seconds 5 --trigger fault=0",
                           "record SIM 1 V7111 D0.00 --seconds 5 --trigger D0.04>>1",
                           "record SIM 1 V7111 D0.00 --seconds 5 --trigger fault --pre 91%",
                           "record SIM 1 V7111 D0.00 --seconds 5 --trigger fault --captures 0",
                           "record SIM 1 V7111 D0.00 --seconds 5 --trigger fault --samples 1",
                           "record SIM 1 V7111 D0.00 --seconds 5 --trigger fault --hysteresis -1",
                           "record SIM 1 V7111 D0.00 --seconds 5 --pre 20%", "read SIM 1 0x7000 --trigger fault"}) {
    const ParseResult r = parse(line);
    EXPECT_FALSE(r.ok) << line;
    EXPECT_FALSE(r.error.isEmpty()) << line;
  }
  // backup needs a file, and restore takes exactly one.
  EXPECT_FALSE(parse("backup SIM 2 V7111").ok);
  EXPECT_FALSE(parse("restore SIM 2 V7111 a.txt b.txt").ok);
  // A name that gives no format: what backup wrote, restore could not read.
  for (const char* line : {"backup SIM 2 V7111 pump1", "backup SIM 2 V7111 P.TXT", "restore SIM 2 V7111 p.csv",
                           "diff SIM 2 V7111 x.bin/p.doc"})
    EXPECT_FALSE(parse(line).ok) << line;

  // ports takes no arguments. --help makes any command Help even when its arguments are too few,
  // as "read 1 2" is.
  EXPECT_EQ(parse("ports").request.command, Command::Ports);
  EXPECT_EQ(parse("read 1 2 --help").request.command, Command::Help);
}

TEST(CliArgs, BadUsage) {
  // The lines cover no command, wrong argument counts, out-of-range numbers, malformed hex, bad
  // option values, switches given a value, and options meant for another command.
  const char* bad[] = {
      "",
      "fly COM1",
      "read COM1 1",
      "read COM1 1 2 3 4",
      "read COM1 248 0",      // station out of range
      "read COM1 1 0x10000",  // register out of range
      "read COM1 1 0 64",     // the answer would not fit the receive assembly
      "read COM1 1 0 0",
      "read COM1 1 010x",
      "write COM1 1 0 65536",
      "write COM1 1 0 -32769",
      "write32 COM1 1 0 0x100000000",
      "raw COM1 0103F",  // odd number of digits
      "raw COM1 01 0G",
      "raw COM1 01",
      "read COM1 1 0 --parity mark",
      "read COM1 1 0 --stop 3",
      "read COM1 1 0 --baud fast",
      "read COM1 1 0 --period-ms",
      "read COM1 1 0 --colour red",
      "ports extra",
      "lines 2",
      "restore SIM 2 V7111 p.txt --yes=no",  // a switch with a value is not the switch
      "faults SIM 1 V7111 --english=no",
      "raw COM1 0103 --no-crc=0",
      "restore SIM 2 V7111 p.txt --any-type=1",
      "backup SIM 2 V7111 p.txt --any-type",  // only a file that is read has a type to differ
      "diff SIM 2 V7111 --any-type",          // the defaults are the drive's own
      "read COM1 1 0 --any-type",
      "diff SIM 2 V7111 p.txt --include-comm",  // only restore writes
      "backup SIM 2 V7111 p.txt --include-comm",
  };
  // Every refusal must give a message, and that message must fit on one line.
  for (const char* line : bad) {
    const ParseResult r = parse(line);
    EXPECT_FALSE(r.ok) << line;
    EXPECT_FALSE(r.error.isEmpty()) << line;
    EXPECT_FALSE(r.error.contains('\n')) << line;
  }
}

TEST(CliArgs, RawFramesUpToAWholeModbusFrame) {
  // rawOf writes each byte as the digits 11, so 254 bytes become a run of 508 hex characters.
  const auto rawOf = [](int bytes) { return "raw COM1 " + QByteArray(2 * bytes, '1').toStdString(); };
  const ParseResult longest = parse(rawOf(254).c_str());
  ASSERT_TRUE(longest.ok) << longest.error.toStdString();
  EXPECT_EQ(longest.request.raw.size(), 254u);  // and two CRC bytes make 256
  EXPECT_FALSE(parse(rawOf(255).c_str()).ok);
}

// ParseCliNumber accepts hex only with 0x and no sign, and decimal with an optional minus. It
// never reads octal or fractions, and it writes its result to v.
TEST(CliArgs, Numbers) {
  int64_t v = 0;
  EXPECT_TRUE(ParseCliNumber(QStringLiteral("0x1f"), v));
  EXPECT_EQ(v, 31);
  EXPECT_TRUE(ParseCliNumber(QStringLiteral("010"), v));
  EXPECT_EQ(v, 10);  // decimal, not octal
  EXPECT_TRUE(ParseCliNumber(QStringLiteral("-7"), v));
  EXPECT_EQ(v, -7);
  EXPECT_FALSE(ParseCliNumber(QStringLiteral("0x"), v));
  EXPECT_FALSE(ParseCliNumber(QStringLiteral("1.5"), v));
  EXPECT_FALSE(ParseCliNumber(QStringLiteral("-0x5"), v));
}

// faults takes PORT STATION TYPE and nothing more. The station may be hex (0x10 is 16) and must be
// 1 to 247, and --english and --period-ms may stand anywhere.
TEST(CliArgs, Faults) {
  const struct {
    const char* line;
    bool ok;
    uint8_t station;
    const char* type;
    bool english;
  } cases[] = {
      {"faults /dev/ttyUSB0 1 V7111", true, 1, "V7111", false},
      {"faults SIM 247 V7111X --english", true, 247, "V7111X", true},
      {"faults --english SIM 0x10 G6111X --period-ms 200", true, 16, "G6111X", true},
      {"faults SIM 1", false, 0, "", false},              // no type
      {"faults SIM 1 V7111 P0.01", false, 0, "", false},  // records, not parameters
      {"faults SIM 0 V7111", false, 0, "", false},        // a broadcast answers nothing
      {"faults SIM 248 V7111", false, 0, "", false},
      {"faults SIM one V7111", false, 0, "", false},
  };
  // Refused rows only need a message; accepted rows are checked field by field.
  for (const auto& c : cases) {
    const ParseResult r = parse(c.line);
    EXPECT_EQ(r.ok, c.ok) << c.line << ": " << r.error.toStdString();
    if (!c.ok) {
      EXPECT_FALSE(r.error.isEmpty()) << c.line;
      continue;
    }
    EXPECT_EQ(r.request.command, Command::Faults) << c.line;
    EXPECT_EQ(r.request.station, c.station) << c.line;
    EXPECT_EQ(r.request.typeKey, QString::fromLatin1(c.type)) << c.line;
    EXPECT_EQ(r.request.english, c.english) << c.line;
  }
  EXPECT_EQ(parse("faults SIM 1 V7111").request.serial.portName, QStringLiteral("SIM"));
  EXPECT_EQ(parse("faults SIM 1 V7111 --period-ms 200").request.periodMs, 200);
}

// all expands to seven baud rates and three parities, while auto leaves the baud list empty.
TEST(CliArgs, ScanTriesEverySettingWhenAskedForAll) {
  const ParseResult all = parse("scan /dev/pts/3 --baud all --parity all");
  ASSERT_TRUE(all.ok) << all.error.toStdString();
  EXPECT_EQ(all.request.scanBauds.size(), 7u);
  EXPECT_EQ(all.request.scanParities.size(), 3u);
  const ParseResult automatic = parse("scan /dev/pts/3 --baud auto");
  ASSERT_TRUE(automatic.ok);
  EXPECT_TRUE(automatic.request.scanBauds.empty());
}

// On the installation's own port, what no option gave comes from the
// installation; another port, or an option, keeps its own.
TEST(CliArgs, TheInstallationsLineOnItsOwnPort) {
  // Each row gives the line, whether the installation's settings are taken, and the serial
  // settings after the call.
  struct Case {
    const char* line;
    bool taken;
    int baud;
    Parity parity;
    StopBits stop;
  };
  const Case cases[] = {
      {"read /dev/ttyUSB0 1 0", true, 19200, Parity::Even, StopBits::Two},
      {"read /dev/ttyUSB0 1 0 --baud 38400", true, 38400, Parity::Even, StopBits::Two},
      {"read /dev/ttyUSB0 1 0 --parity none --stop 1", true, 19200, Parity::None, StopBits::One},
      {"read /dev/ttyUSB1 1 0", false, 9600, Parity::None, StopBits::One},
  };
  for (const Case& c : cases) {
    ParseResult p = parse(c.line);
    ASSERT_TRUE(p.ok) << c.line;
    // The call returns true only when the request's port equals the installation's. It then fills
    // only what no option set: in the third row, 19200 comes from the installation, while None and
    // One come from the options.
    EXPECT_EQ(TakeInstallationLine(p.request, QStringLiteral("/dev/ttyUSB0"), 19200, QStringLiteral("Even parity"),
                                   QStringLiteral("2")),
              c.taken)
        << c.line;
    EXPECT_EQ(p.request.serial.baudRate, c.baud) << c.line;
    EXPECT_EQ(p.request.serial.parity, c.parity) << c.line;
    EXPECT_EQ(p.request.serial.stopBits, c.stop) << c.line;
  }
}

// Bad usage is told in the words the user has always seen; a line with
// several faults is told the first in reading order (options, the command,
// its arguments, then options meant for another command). An empty text:
// the line is taken.
TEST(CliArgs, BadUsageIsToldExactly) {
  // Each line is paired with its exact message; an empty message means the line is accepted.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"", "no command given"},
      {"fly COM1", "unknown command 'fly'"},
      {"lines /dev/ttyUSB0", "wrong number of arguments for 'lines'"},
      {"read COM1 1 0 --colour red", "unknown option --colour"},
      {"read COM1 1 0 --colour=red", "unknown option --colour"},
      {"read COM1 1 0 --period-ms", "option --period-ms needs a value"},
      {"restore SIM 2 V7111 p.txt --yes=no", "option --yes takes no value"},
      {"journal --csv=x.csv", "option --csv takes no value"},  // journal's --csv is a switch
      {"read COM1 1 0 --period-ms 5", "bad period '5' (expected 10..60000)"},
      {"read COM1 1 0 --stop 3", "bad stop bits '3' (1, 1.5 or 2)"},
      {"read COM1 1 0 --parity mark", "bad parity 'mark' (none, odd or even)"},
      {"read COM1 1 0 --baud fast", "bad baud rate 'fast' (expected 50..4000000)"},
      {"explain 01 --type=", "option --type needs a type"},
      {"journal --since 2024-13-01", "bad date '2024-13-01' (2024-05-01, or 2024-05-01 13:30 or 13:30:15)"},
      {"read COM1 1", "wrong number of arguments for 'read'"},
      {"read COM1 248 0", "bad station '248' (expected 0..247)"},
      {"record SIM 1 V7111 --seconds 5", "record takes PORT STATION TYPE and 1 to 4 codes"},
      {"record SIM 1 V7111 D0.00", "record needs --seconds N"},
      {"explain", "explain needs frames (HEXBYTES) or - for standard input"},
      {"explain - 01", "explain reads standard input (-) or frames, not both"},
      {"report SIM 1", "report needs --pdf FILE or --html FILE"},
      {"scan SIM --from 10 --to 5", "--from 10 is above --to 5"},
      {"scan SIM --baud 9600,x", "bad baud rate 'x' (expected 50..4000000)"},
      {"read tcp:// 1 0", "tcp://: no host"},
      {"type", "type takes list, check FILE, import FILE, export TYPE FILE or remove TYPE"},
      {"type frob", "unknown type action 'frob' (list, check, import, export, remove)"},
      {"type export V7111", "type export takes TYPE FILE"},
      {"type list x", "type list takes nothing more"},
      {"type list --replace", "--replace is for type import"},
      {"type export V7111 v.xlsx --family generic",
       "--family, --name-zh and --name-en are for type check and type import"},
      // an option meant for another command, whatever its value
      {"read SIM 1 0 --trigger fault", "--trigger and its options are for record"},
      {"record SIM 1 V7111 D0.00 --seconds 5 --captures 2 --pre 5", "--captures needs --trigger"},
      {"read SIM 1 0 --from 2", "--from, --to, --add and --turnaround-ms are for scan"},
      {"read SIM 1 0 --from 1", "--from, --to, --add and --turnaround-ms are for scan"},
      {"read SIM 1 0 --type V7111", "--type is for explain and type"},
      {"read SIM 1 0 --station 2", "--station and --csv without a file are for journal"},
      {"read SIM 1 0 --port=", "--port is for journal"},
      {"journal --customer ACME", "--customer, --site, --technician and --note are for report"},
      {"read SIM 1 0 --since 2024-05-01", "--since is for journal and report"},
      {"journal --pdf r.pdf", "--pdf and --html are for report"},
      {"diff SIM 2 V7111 --any-type", "--any-type is for restore and diff with a FILE"},
      {"backup SIM 2 V7111 p.txt --include-comm", "--include-comm is for restore"},
      // the first fault in reading order
      {"fly --times 0", "bad number of answers '0' (expected 1..1000000)"},
      {"read COM1 1 --colour red", "unknown option --colour"},
      {"read COM1 1 0 --baud fast --from 2", "bad baud rate 'fast' (expected 50..4000000)"},
      {"read SIM 1 0 --pdf r.pdf --from 2", "--from, --to, --add and --turnaround-ms are for scan"},
      {"read tcp:// 1 0 --pdf r.pdf", "tcp://: no host"},
      // --help ends the reading: what follows it is not looked at
      {"read COM1 1 0 --help --colour red", ""},
      {"--help=yes", "option --help takes no value"},
  };
  for (const auto& c : cases) {
    const ParseResult r = parse(c.line);
    // ok must be true exactly when the expected text is empty.
    EXPECT_EQ(r.ok, *c.error == '\0') << c.line;
    EXPECT_EQ(r.error.toStdString(), c.error) << c.line;
    // The same without a place for the text.
    CliRequest request;
    // The overload that fills a CliRequest and gives no message must agree on acceptance for every
    // line.
    EXPECT_EQ(ParseCliArgs(QString::fromUtf8(c.line).split(' ', Qt::SkipEmptyParts), request), r.ok) << c.line;
  }
}

// An option given twice counts with its last value, once each value is good.
TEST(CliArgs, ARepeatedOptionCountsWithItsLastValue) {
  // Each case carries a function that reads one field back as text, so fields of different types
  // fit one table.
  const struct {
    const char* line;
    QString (*field)(const CliRequest&);
    const char* expected;
  } cases[] = {
      {"read COM1 1 0 --baud 9600 --baud 19200", [](const CliRequest& r) { return QString::number(r.serial.baudRate); },
       "19200"},
      {"read COM1 1 0 --period-ms 100 --period-ms=200", [](const CliRequest& r) { return QString::number(r.periodMs); },
       "200"},
      {"record SIM 1 V7111 D0.00 --seconds 5 --csv a.csv --csv b.csv", [](const CliRequest& r) { return r.file; },
       "b.csv"},
      {"record SIM 1 V7111 D0.00 --seconds 5 --trigger fault --trigger stop",
       [](const CliRequest& r) { return r.trigger; }, "stop"},
      {"scan SIM --parity even --parity none,odd",
       [](const CliRequest& r) { return QString::number(r.scanParities.size()); }, "2"},
      {"journal --csv --csv", [](const CliRequest& r) { return QString::number(r.csvOut); }, "1"},
  };
  // With scan, "--parity even" then "--parity none,odd" gives two parities, so a later list
  // replaces the earlier one rather than adding to it; journal's --csv given twice stays simply
  // on.
  for (const auto& c : cases) {
    const ParseResult r = parse(c.line);
    ASSERT_TRUE(r.ok) << c.line << ": " << r.error.toStdString();
    EXPECT_EQ(c.field(r.request).toStdString(), c.expected) << c.line;
  }
  // A bad value is refused even when a good one follows.
  EXPECT_EQ(parse("read COM1 1 0 --period-ms 5 --period-ms 100").error,
            QStringLiteral("bad period '5' (expected 10..60000)"));
}

// What the usage text offers, the parser knows: a command or option missing
// from its tables would be offered and then refused as unknown.
TEST(CliArgs, EveryCommandAndOptionOfTheUsageIsKnown) {
  // Commands are the words after kelvara-cli in the usage text, and options are every --word found
  // in it.
  const QString usage = UsageText();
  QStringList commands, options;
  static const QRegularExpression command(QStringLiteral("kelvara-cli ([a-z0-9]+)"));
  for (auto it = command.globalMatch(usage); it.hasNext();) commands << it.next().captured(1);
  static const QRegularExpression option(QStringLiteral("(--[a-z-]+)"));
  for (auto it = option.globalMatch(usage); it.hasNext();) options << it.next().captured(1);
  commands.removeDuplicates();
  options.removeDuplicates();
  // This guards the extraction: if either pattern matched nothing, the loops below would check
  // nothing and still pass.
  ASSERT_TRUE(commands.contains(QStringLiteral("scan")) && options.contains(QStringLiteral("--turnaround-ms")));
  // A command given alone may be refused for its arguments, but never as unknown.
  for (const QString& c : commands)
    EXPECT_FALSE(ParseCliArgs({c}).error.startsWith(QLatin1String("unknown command"))) << c.toStdString();
  // Appending =1 makes each option reach the option lookup. A refusal for its value or for the
  // wrong command still passes; only "unknown option" fails.
  for (const QString& o : options)
    EXPECT_FALSE(ParseCliArgs({o + QStringLiteral("=1")}).error.startsWith(QLatin1String("unknown option")))
        << o.toStdString();
  // A made-up option must be reported as unknown, which shows the check above can fail.
  EXPECT_TRUE(ParseCliArgs({QStringLiteral("--colour=1")}).error.startsWith(QLatin1String("unknown option")));
}

// --line N stands where PORT (and TYPE, for a command that takes one)
// would: the rest of the arguments is read as with a port, the port and the
// type are left for the installation to give.
TEST(CliArgs, TheLineInPlaceOfThePort) {
  // Each row gives the command, the line number (0 when no --line is given), the station, the
  // codes joined by commas and the file.
  const struct {
    const char* line;
    Command command;
    int lineNumber;
    int station;
    const char* codes;  // joined by ','
    const char* file;
  } cases[] = {
      {"status", Command::Status, 0, 1, "", ""},
      {"status --line 2 --watch", Command::Status, 2, 1, "", ""},
      {"get --line 2 5 P0.08 P0.03", Command::Get, 2, 5, "P0.08,P0.03", ""},
      {"set --line=16 1 P0.08 12.5", Command::Set, 16, 1, "P0.08", ""},
      {"backup --line 3 7 b.txt --partial", Command::Backup, 3, 7, "", "b.txt"},
      {"restore 1 p.txt --line 2 --yes", Command::Restore, 2, 1, "", "p.txt"},
      {"diff --line 2 1", Command::Diff, 2, 1, "", ""},
      {"diff --line 2 1 p.txt --any-type", Command::Diff, 2, 1, "", "p.txt"},
      {"faults --line 1 4", Command::Faults, 1, 4, "", ""},
      {"record --line 2 1 D0.00 D0.04 --seconds 3", Command::Record, 2, 1, "D0.00,D0.04", ""},
      {"report --line 2 1 --html r.html", Command::Report, 2, 1, "", ""},
      {"read --line 2 3 0x7000 2", Command::Read, 2, 3, "", ""},
      {"poll --line 2 3 0x7000 --times 2", Command::Poll, 2, 3, "", ""},
      {"write --line 2 3 0x2000 1", Command::Write, 2, 3, "", ""},
      {"write32 --line 2 3 0xF710 100000", Command::Write32, 2, 3, "", ""},
  };
  // With --line the type is always empty. The port is left empty except for status, and the
  // station is checked except for status and report, which takes stations as a list.
  for (const auto& c : cases) {
    const ParseResult r = parse(c.line);
    ASSERT_TRUE(r.ok) << c.line << ": " << r.error.toStdString();
    EXPECT_EQ(r.request.command, c.command) << c.line;
    EXPECT_EQ(r.request.line, c.lineNumber) << c.line;
    EXPECT_TRUE(r.request.typeKey.isEmpty()) << c.line;
    if (c.command != Command::Status) {
      EXPECT_TRUE(r.request.serial.portName.isEmpty()) << c.line;
    }
    if (c.command != Command::Status && c.command != Command::Report) {
      EXPECT_EQ(r.request.station, c.station) << c.line;
    }
    EXPECT_EQ(r.request.codes.join(QLatin1Char(',')), QLatin1String(c.codes)) << c.line;
    EXPECT_EQ(r.request.file, QLatin1String(c.file)) << c.line;
  }
  // report takes several stations as a comma list, here 1 and 3.
  const ParseResult report = parse("report --line 2 1,3 --pdf r.pdf");
  ASSERT_TRUE(report.ok);
  EXPECT_EQ(report.request.stations, (std::vector<uint8_t>{1, 3}));
  // A line's own period is taken unless --period-ms says otherwise.
  EXPECT_FALSE(parse("get --line 2 1 P0.08").request.periodGiven);
  EXPECT_TRUE(parse("get --line 2 1 P0.08 --period-ms 300").request.periodGiven);
  // watch is false unless --watch is given.
  EXPECT_FALSE(parse("status").request.watch);
}

// Only the start of each message is checked, so wording after it may vary.
TEST(CliArgs, TheLineAndStatusRefused) {
  const struct {
    const char* line;
    const char* error;  // the start of what is said
  } cases[] = {
      {"status COM1", "wrong number of arguments for 'status'"},
      {"status --line 0", "bad line '0' (expected 1..16)"},
      {"status --line 17", "bad line '17' (expected 1..16)"},
      {"status --line x", "bad line 'x'"},
      {"get COM1 1 V7111 P0.08 --watch", "--watch is for status"},
      {"raw --line 2 01 03 70 00 00 01", "--line is for status, get, set"},
      {"read --line 2 COM1 1 0x7000", "--line N takes the place of PORT"},
      {"scan --line 2 COM1", "--line N takes the place of PORT"},
      {"devices --line 2", "--line is for status, get, set"},
      {"get --line 2 1", "wrong number of arguments for 'get'"},
      {"set --line 2 1 P0.08", "wrong number of arguments for 'set'"},
      {"faults --line 2 1 V7111", "wrong number of arguments for 'faults'"},  // the type comes from the list
      {"get --line 2 0 P0.08", "bad station '0'"},
      {"get --line 2 /dev/ttyUSB1 1 V7111 P0.08", "--line N takes the place of PORT (and of TYPE): give STATION"},
      {"report SIM 1 --line 2 --html r.html", "--line N takes the place of PORT"},
      {"report --line 2 1", "report needs --pdf FILE or --html FILE"},
  };
  for (const auto& c : cases) {
    const ParseResult r = parse(c.line);
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_TRUE(r.error.startsWith(QLatin1String(c.error))) << c.line << ": " << r.error.toStdString();
  }
}

// stop: one drive by PORT STATION [TYPE] or --line N STATION, or every
// drive (--all, of every line or of line N); nothing else.
TEST(CliArgs, StopOneDriveOrAll) {
  // A null port means the port is not checked; with --all the station stays at 1.
  const struct {
    const char* line;
    const char* port;
    int station;
    const char* type;
    bool all;
    int lineNumber;
  } cases[] = {
      {"stop /dev/ttyUSB0 3", "/dev/ttyUSB0", 3, "", false, 0},
      {"stop tcp://10.0.0.5 1 MV411X", "tcp://10.0.0.5", 1, "MV411X", false, 0},
      {"stop --line 2 7", "", 7, "", false, 2},
      {"stop --all", nullptr, 1, "", true, 0},  // every drive knows its own port
      {"stop --all --line 3", nullptr, 1, "", true, 3},
      {"stop --line 3 --all --english", nullptr, 1, "", true, 3},
  };
  // Each accepted line must come out as Stop with the expected port, station, type, all flag and
  // line number.
  for (const auto& c : cases) {
    const ParseResult r = parse(c.line);
    ASSERT_TRUE(r.ok) << c.line << ": " << r.error.toStdString();
    EXPECT_EQ(r.request.command, Command::Stop) << c.line;
    if (c.port) {
      EXPECT_EQ(r.request.serial.portName, QLatin1String(c.port)) << c.line;
    }
    EXPECT_EQ(r.request.station, c.station) << c.line;
    EXPECT_EQ(r.request.typeKey, QLatin1String(c.type)) << c.line;
    EXPECT_EQ(r.request.all, c.all) << c.line;
    EXPECT_EQ(r.request.line, c.lineNumber) << c.line;
  }
  const struct {
    const char* line;
    const char* error;
  } bad[] = {
      {"stop", "stop takes PORT STATION [TYPE], or --all"},
      {"stop COM1", "stop takes PORT STATION [TYPE], or --all"},
      {"stop COM1 0", "bad station '0'"},
      {"stop COM1 1 V7111 extra", "wrong number of arguments for 'stop'"},
      {"stop --all COM1 1", "stop --all takes no PORT or STATION"},
      {"status --all", "--all is for stop"},
      {"stop --line 2 COM1 1", "--line N takes the place of PORT (and of TYPE): give STATION"},
  };
  for (const auto& c : bad) {
    const ParseResult r = parse(c.line);
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_TRUE(r.error.startsWith(QLatin1String(c.error))) << c.line << ": " << r.error.toStdString();
  }
}

// publish needs both --broker and --topic and takes no positional arguments. It accepts --line,
// and --period-ms sets periodGiven along with the period.
TEST(CliArgs, PublishTakesTheBrokerTheTopicAndOneLine) {
  const ParseResult r = parse("publish --broker mqtts://broker:8883 --topic site/hall --line 2 --period-ms 500");
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.request.command, Command::Publish);
  EXPECT_EQ(r.request.broker, QStringLiteral("mqtts://broker:8883"));
  EXPECT_EQ(r.request.topic, QStringLiteral("site/hall"));
  EXPECT_EQ(r.request.line, 2);
  EXPECT_TRUE(r.request.periodGiven);
  EXPECT_EQ(r.request.periodMs, 500);

  const struct {
    const char* line;
    const char* error;
  } refused[] = {
      {"publish --topic t", "publish takes --broker URL and --topic PREFIX"},
      {"publish --broker mqtt://b", "publish takes --broker URL and --topic PREFIX"},
      {"publish SIM --broker mqtt://b --topic t", "wrong number of arguments for 'publish'"},
      {"status --topic t", "--broker and --topic are for publish"},
      {"publish --broker mqtt://b --topic t --watch", "--watch is for status"},
  };
  // Each refused line must give the expected message start; --watch is refused here as on any
  // command but status.
  for (const auto& c : refused) {
    const ParseResult p = parse(c.line);
    EXPECT_FALSE(p.ok) << c.line;
    EXPECT_TRUE(p.error.startsWith(QLatin1String(c.error))) << c.line << ": " << p.error.toStdString();
  }
}
