// Command line of kelvara-cli: commands, their arguments and the line options.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "link/SerialPort.h"

namespace kelvara::cli {

enum class Command {
  Help,
  Ports,
  Devices,
  Params,
  Read,
  Poll,
  Write,
  Write32,
  Raw,
  Get,
  Set,
  Backup,
  Restore,
  Diff,
  Record,
  Faults,
  Explain,
  Journal,
  Report,
  Scan,
  Lines,
  Status,
  DriveType,  // type list|check|import|export
  History,
  Publish,
  Stop
};

struct CliRequest {
  Command command = Command::Help;
  SerialSettings serial;  // portName is the PORT argument
  // Given by --baud, --parity, --stop; the others come from the
  // installation when PORT is its port (TakeInstallationLine).
  bool baudGiven = false, parityGiven = false, stopGiven = false;
  uint8_t station = 1;
  uint16_t reg = 0;
  uint16_t count = 1;        // registers to read
  uint32_t value = 0;        // for write (low 16 bits) and write32
  std::vector<uint8_t> raw;  // the typed frame without CRC
  bool appendCrc = true;
  uint16_t periodMs = 80;    // send period and answer timeout
  bool periodGiven = false;  // by --period-ms; else a line of the installation gives its own
  // --line N: the installation's line N instead of PORT (its port and
  // settings; for a command that takes TYPE, the drive's type from the
  // line's device list); for status, line N only. 0: not given.
  int line = 0;
  bool watch = false;  // for status: a round every second until interrupted
  int retries = 0;
  QString lstFolder;               // for devices; empty: the program folder's Lst
  QString typeKey;                 // for params, get, set …; for explain (--type): the type of every station
  QString typeAction;              // for type: list, check, import or export
  bool replace = false;            // for type import: an existing type is replaced
  QString family, nameZh, nameEn;  // for type check/import of a parameters CSV
  QStringList codes;               // for get and set: parameter codes (P0.08 ...)
  QString valueText;               // for set: the value as the single editor takes it
  QString search;                  // for params: part of the parameter name
  bool english = false;            // for params: property texts in English; for faults: fault names in English;
                                   // for explain and the failures of read, poll and get: words
  int times = 0;                   // for poll: answers to wait for; 0 = until stopped
  bool fast = false;               // for poll: the next request as soon as an answer is in
  QString file;                    // for backup, restore and diff: the parameter file; for record: the CSV file
  int seconds = 0;                 // for record: how long (with a trigger: the longest wait)
  QString trigger;                 // for record: "D0.04>12.5", "fault", "fault=14", "stop"; empty: none
  int prePercent = 20;             // for record with a trigger: share of a capture before it
  int captures = 1;                // for record with a trigger: captures to make (more than one re-arms)
  int captureSamples = 1000;       // for record with a trigger: samples a capture holds
  bool samplesGiven = false;       // for record: --samples was given (else what fits in --seconds, at most 1000)
  double hysteresis = 0;           // for record with a level trigger, in the parameter's units
  bool yes = false;                // for restore: write what differs, not only list it
  bool partial = false;            // for backup: a new file gets what was read even when some settings were not
  bool anyType = false;            // for restore and diff: take a file of another drive type
  bool includeComm = false;        // for restore: write the drive's communication settings too
  QStringList frames;              // for explain: the frames as typed; "-" alone: standard input
  std::vector<uint8_t> stations;   // for report: the drives it covers
  QString pdfFile, htmlFile;       // for report: the documents to write
  QDateTime since;                 // for journal and report: changes from then on (invalid: all)
  int journalStation = 0;          // for journal: only this station (0: every one)
  QString journalPort;             // for journal: only this line (empty: every one)
  // for report: who and where, for the hand-over
  QString customer, site, technician, note;
  bool csvOut = false;  // for journal: CSV instead of one record a line
  // for scan: the stations, and the baud rates and parities to try (empty:
  // every one a drive offers, the search ending at the first setting at
  // which stations answer)
  int from = 1;
  int to = 247;
  std::vector<int> scanBauds;
  std::vector<Parity> scanParities;
  bool add = false;       // for scan: the found drives into the device list file
  int turnaroundMs = 15;  // for scan: how long a drive may take to answer
  // for history: the range as typed (local time, ISO 8601, or now, -24h,
  // -30m, -7d, -10s), a value's name or register, a step (10s, 5m, 1h, 1d)
  QString historyFrom, historyTo, historyValue, historyStep;
  int historyStation = 0;  // 0: every station
  bool all = false;        // for stop: every listed drive of the installation (or of --line N)
  QString broker;          // for publish: the MQTT broker's URL
  QString topic;           // for publish: the topic prefix
};

struct ParseResult {
  bool ok = false;
  QString error;  // one line, for bad usage
  CliRequest request;
};

// Most registers one read may ask for: the answer's byte count must stay
// below 128 for the receive assembly to take it as a frame.
constexpr int kMaxReadCount = 63;
// Most parameters one recording samples: the oscilloscope's channels.
constexpr int kMaxRecordCodes = 4;
// Longest recording: a week.
constexpr int kMaxRecordSeconds = 7 * 24 * 3600;
// Most captures one triggered recording makes.
constexpr int kMaxRecordCaptures = 10000;
// Longest raw frame without its CRC: with it, a whole Modbus RTU frame.
constexpr int kMaxRawBytes = 254;

// Reads the command line (without the program name) into request. False on
// bad usage, with one line in *error saying what is wrong.
bool ParseCliArgs(const QStringList& args, CliRequest& request, QString* error = nullptr);
ParseResult ParseCliArgs(const QStringList& args);  // the same, as one result

// The installation's line setting (Lst/SysSet.dll [Device]: COM, BandRate,
// Parity, StopBits) for what no option gave, when PORT is the
// installation's port: kelvara-cli talks to the drives as the program does.
// True when the installation's setting was taken.
bool TakeInstallationLine(CliRequest& request, const QString& port, int baud, const QString& parityText,
                          const QString& stopBitsText);
QString UsageText();

// Decimal, or hexadecimal after "0x"; an optional "-" for decimals.
bool ParseCliNumber(const QString& text, int64_t& out);

}  // namespace kelvara::cli
