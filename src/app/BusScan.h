// The bus scan: finds the drives on a line whose stations and setting are
// unknown. For each candidate setting (baud rate and parity, most likely
// first) the port is reopened and every station of the range gets one
// harmless read; any answer, an exception too, proves a station. Each found
// station is then told apart by what it answers: the reads of every device
// type's polling list, the type whose reads all answer (the most registers
// winning) being proposed. Only reads go out.
//
// The scan borrows the line: the polling pauses, the send period becomes
// the probe's own timeout, and everything (port setting, period, polling)
// is given back when it ends, is stopped, or fails. Asynchronous on the
// link's request engine; the window and kelvara-cli share it.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/DeviceClass.h"
#include "link/SerialPort.h"

namespace kelvara {

class CommLayer;
class IniFile;
class ParamDatabase;
class RequestEngine;
class TDevList;
class TDeviceClass;
struct CommandItem;
struct DeviceTypeList;
struct LinkResult;

// One line setting tried. Baud rate 0: the port as it is (a TCP gateway,
// where baud rate and parity do not apply).
struct ScanSetting {
  int baud = 9600;
  Parity parity = Parity::None;
  bool operator==(const ScanSetting& o) const { return baud == o.baud && parity == o.parity; }
};

// "19200 even", "9600 none"; "as opened" for the port as it is. With
// `english` false the parity in Chinese words ("19200 偶校验").
QString ScanSettingText(const ScanSetting& s);
QString ScanSettingText(const ScanSetting& s, bool english);
// "none", "odd", "even".
QString ParityWord(Parity p);
// 无校验 / 奇校验 / 偶校验, or the English words.
QString ParityWords(Parity p, bool english);
std::optional<Parity> ParityOfWord(const QString& word);

// The baud rates a drive offers, and the settings to try for the given
// baud rates and parities, most likely first: the common rates without
// parity and with even parity before the rare ones, odd parity last.
const std::vector<int>& ScanBaudRates();
std::vector<ScanSetting> ScanOrder(const std::vector<int>& bauds, const std::vector<Parity>& parities);

// Shortest wait that still hears a one-register answer: the request, the
// drive's turnaround and the answer with the 3.5-character gaps after each
// frame, at the setting's character time (11 bits with parity, else 10).
double ProbeMinimumMs(const ScanSetting& s, double turnaroundMs, int answerBytes = 7);
// The send period that serves as a probe's timeout: the minimum rounded up
// to the millisecond (the link ends a period exactly at its deadline).
uint16_t ProbePeriodMs(const ScanSetting& s, double turnaroundMs, int answerBytes = 7);

// What a device type polls: the registers of its polling list's reads.
struct TypeProfile {
  int typeIndex = -1;  // in the settings file's type list
  QString typeName;
  QString displayName;
  std::vector<std::pair<uint16_t, uint16_t>> reads;  // register, count
  // The type's software versions and rating (Identification.h): a drive of
  // the type answers each of them.
  std::vector<TValRec> identification;
  int registers() const;
};
// Every type of the list that polls something, in the list's order, with
// the identification registers the parameter database names for it (none
// without a database).
std::vector<TypeProfile> TypeProfiles(const IniFile& ini, const DeviceTypeList& types,
                                      ParamDatabase* database = nullptr);

// One identification read and what came of it.
struct ProbeRead {
  uint16_t reg = 0;
  uint16_t count = 1;
  bool answered = false;  // the words came
  uint8_t exception = 0;  // the drive refused (0: it did not)
  std::vector<uint16_t> words;
};

struct FoundStation {
  int station = 0;
  ScanSetting setting;
  int typeIndex = -1;  // the proposed type; -1: unknown
  QString typeName;    // empty when unknown
  QString displayName;
  std::vector<ProbeRead> reads;
  int responseMs = 0;  // from the probe leaving to its answer
  // A type whose reads were all answered, but with values no drive of it
  // shows (doubtReg = doubtValue): why it was not proposed.
  QString doubtType;
  uint16_t doubtReg = 0;
  uint16_t doubtValue = 0;  // the value read, or the exception of a refusal
  enum class Doubt { Value, Refused, Silent };
  Doubt doubt = Doubt::Value;
  // Its identification reads were answered late even at the widest wait
  // tried: no type is proposed from them.
  bool late = false;
  bool known() const { return typeIndex >= 0; }
  // What the station answered, one item a read: "0x0000×1" answered,
  // "0x7000×12:ex2" refused, "0x3000×1:-" no answer. `answeredOnly`
  // leaves out the reads that were not answered.
  QString answeredText(bool answeredOnly = false) const;
  // Why an unknown station is unknown, in words ("answers unlike a V7111:
  // 0x3000 = 12388"); empty for a known one.
  QString doubtText(bool english) const;
  // The proposed type's identification as read ("软件版本 1.00, 变频器额定功率
  // 5.5 kW"); empty for an unknown station or a type without it.
  QString identificationText() const;
  struct Identity {
    uint16_t reg = 0;
    QString name, value, unit;
  };
  std::vector<Identity> identification;  // of the proposed type, as read
};

// Whether every read of the type's polling list was answered.
bool AnsweredAll(const TypeProfile& type, const std::vector<ProbeRead>& reads);
// Why the values read cannot be a drive of the type: a state or fault code
// its family does not have, a running frequency beyond any drive's; empty
// when they can. `reg` and `value` name the first value that cannot.
bool PlausibleFor(const TypeProfile& type, const std::vector<ProbeRead>& reads, uint16_t* reg = nullptr,
                  uint16_t* value = nullptr, FoundStation::Doubt* doubt = nullptr);

// The type proposed for what a station answered: of the types whose reads
// were all answered with values plausible for the type, the one with the
// most registers, the first in the list on a tie. Nothing when there is
// none; `doubt` then names a type whose reads were all answered but whose
// values were not plausible (with the register and value).
std::optional<TypeProfile> ProposeType(const std::vector<TypeProfile>& types, const std::vector<ProbeRead>& reads,
                                       FoundStation* doubt = nullptr);

// Bytes that answered no request in flight: answers that came after their
// probe's wait, told at the end with how late they came.
struct ScanLate {
  int bytes = 0;
  int arrivals = 0;
  int latestMs = 0;          // the longest time from a request to a late answer seen
  int waitedMs = 0;          // the drive's turnaround the scan ended with
  std::vector<int> unheard;  // stations heard only late: not listed
  bool any() const { return bytes > 0; }
  // The --turnaround-ms (the window's allowance) that covers what was seen.
  int suggestedTurnaroundMs() const;
};
// The end's words about late answers; empty when none came. `commandLine`
// names --turnaround-ms, else the window's allowance.
QString ScanLateText(const ScanLate& late, bool english, bool commandLine);

struct ScanOptions {
  int from = 1;
  int to = 247;
  std::vector<ScanSetting> settings;  // in the order tried
  // Auto-detection: a line has one setting, so the search ends with the
  // first setting at which stations answer (that one scanned whole).
  bool stopAtFirstFound = true;
  double turnaroundMs = 15;  // how long a drive may take to answer
  uint16_t probeReg = 0;     // the read of one register every station gets
  // A setting, or a station's identification, during which late answers
  // came is done again this often, waiting as long as they took.
  int lateRepeats = 2;
};

struct ScanProgress {
  int settingIndex = 0;  // from 0
  int settingCount = 0;
  ScanSetting setting;
  int station = 0;  // the station being probed; 0 while identifying
  int stationsDone = 0;
  int stationsTotal = 0;
  int found = 0;
  int repeat = 0;        // 0 first time; 1.. a setting done again after late answers
  int turnaroundMs = 0;  // the wait for a drive's turnaround now
};

enum class ScanEnd {
  Finished,    // every setting that was to be tried was tried
  Stopped,     // stop() was called
  PortFailed,  // the port could not be opened at a setting, or failed
};

class BusScan {
 public:
  BusScan(CommLayer& comm, TDevList& link, RequestEngine& engine, std::vector<TypeProfile> types);
  ~BusScan();  // stops a running scan and gives the line back
  BusScan(const BusScan&) = delete;
  BusScan& operator=(const BusScan&) = delete;

  // Why a scan cannot start now ("no setting to try", "3 requests are
  // still waiting to be sent"); empty when it can.
  QString cannotStart(const ScanOptions& options) const;
  // Starts; false with `error` set when it cannot. The outcome comes by
  // onFinished, never from inside start().
  bool start(const ScanOptions& options, QString* error = nullptr);
  // Ends the scan at once: what waits is taken back, the line is given back
  // and onFinished says Stopped.
  void stop();
  bool running() const { return FRunning; }

  const std::vector<FoundStation>& found() const { return FFound; }
  // Late answers seen, and the stations heard only late.
  const ScanLate& late() const { return FLate; }
  // Settings of the list left untried because the search ended at the
  // first setting at which stations answered.
  int settingsNotTried() const;
  // Exchanges that went out (probes and identification reads), for the
  // benchmark's limit.
  int exchanges() const { return FExchanges; }

  std::function<void(const ScanProgress&)> onProgress;
  std::function<void(const FoundStation&)> onFound;
  // `error` says why a PortFailed scan ended.
  std::function<void(ScanEnd end, const QString& error)> onFinished;

 private:
  struct Borrowed;
  bool openSetting();
  void startPass();
  void probeNext();
  void onProbe(const LinkResult& r);
  void passDone();
  void identifyNext();
  void onIdentify(const LinkResult& r);
  void stationIdentified();
  void nextSetting();
  void finish(ScanEnd end, const QString& error = QString());
  void giveBack();
  void progress();
  void submitRead(uint16_t reg, uint16_t count, std::function<void(const LinkResult&)> done);
  const ScanSetting& setting() const { return FOptions.settings[static_cast<size_t>(FSetting)]; }
  bool network() const { return setting().baud <= 0; }
  uint16_t periodFor(int answerBytes) const;
  void setPeriod(uint16_t ms);
  // The line tap: what arrives, and whether it answered the request in flight.
  void tapSent();
  void tapReceived(const uint8_t* data, uint16_t count);
  void tapTrace(int kind, const uint8_t* bytes, int count);
  void noteLate(int bytes, int64_t sentMs);
  void widenWait();

  CommLayer& FComm;
  TDevList& FLink;
  RequestEngine& FEngine;
  std::vector<TypeProfile> FTypes;
  std::vector<std::pair<uint16_t, uint16_t>> FReads;  // every type's reads, each once
  ScanOptions FOptions;
  std::unique_ptr<Borrowed> FBorrowed;
  bool FRunning = false;
  int FSetting = 0;
  int FStation = 0;
  int FFoundHere = 0;  // stations found at the current setting
  std::vector<int> FToIdentify;
  std::vector<int> FResponseMs;  // of each station to identify
  size_t FIdentifyStation = 0;
  size_t FIdentifyRead = 0;
  std::vector<ProbeRead> FReadsDone;
  uint32_t FPending = 0;  // the engine's id of the request out
  bool FRetried = false;  // the probe of this station was asked again after a broken answer
  int FExchanges = 0;
  std::vector<FoundStation> FFound;
  std::shared_ptr<bool> FAlive;  // callbacks of the engine outliving the scan do nothing
  // Late answers: what was seen, the wait learnt from them, and the count
  // at the start of a pass or identification (more since: not to be trusted).
  ScanLate FLate;
  double FTurnaroundMs = 15;
  int FIdentifyRepeat = 0;
  int FLateHere = 0;  // late bytes of requests of the current setting
  int FLateMark = 0;
  int FNextSetting = 1;         // the next setting not tried yet
  std::vector<int> FRepeats;    // by setting: how often it was done again
  std::vector<bool> FLateBack;  // by setting: late answers to it came after the scan moved on
  int64_t FSentMs = -1;         // when the last request left, on the link's clock
  int64_t FLastLostMs = -1;     // when the last request that got no answer left
  // By station: when its oldest request still unanswered left, and at
  // which setting: a late answer is that one's.
  struct Asked {
    int64_t ms = -1;
    int setting = -1;
  };
  std::vector<Asked> FAsked;
  bool FQuietFirst = false;  // the next request waits a whole period more
  bool FLeaveAtOnce = true;  // the next request leaves as soon as the line is free
  void answeredBy(int station);
  void noteLateFrame(int station, int bytes);
  bool FWaitingForConnection = false;
};

// --- adding what was found to the device list ---

// The name a found drive is proposed under: the type's display name (or
// "Modbus") and the station, made unique among `taken` names.
QString ProposedName(const FoundStation& f, const QStringList& taken);

// A found station already in the list (by station) is marked, not added
// twice.
bool StationInList(TDevList& devices, int station);

// The type a listed drive at the found station has when the station
// answered as another type (or as none known): "V7111"; empty when it is
// not listed, or answered its own type's reads with plausible values (a
// type of the same polling list, "V7111X" beside "V7111", is its own).
QString ListedAsOther(const FoundStation& f, TDevList& devices, const std::vector<TypeProfile>& types);

struct AddOutcome {
  std::vector<TDeviceClass*> added;
  std::vector<int> skipped;  // stations already in the list
  QStringList errors;        // one line per drive that could not be added
};

// Adds the found drives (unknown ones as the first type of the list) with
// proposed names, as the device dialog's add does, and marks the list for
// saving. `devices` and `comm` are those of the line scanned, and each new
// drive names that `line`. `startPolling` queues each new drive's polling
// list at once.
AddOutcome AddFoundDrives(const std::vector<FoundStation>& found, TDevList& devices, CommLayer& comm,
                          const IniFile& settings, const DeviceTypeList& types, bool startPolling, int line = 1);

}  // namespace kelvara
