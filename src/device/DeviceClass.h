// TDeviceClass: one drive on the line. Its identity, the 60-byte settings
// record kept in the device list file, the last state, fault and running
// frequency seen, and the value list: every known register of the drive,
// sorted by address, with its latest value.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "device/DriveTraits.h"
#include "link/Exchange.h"
#include "link/ValueFormat.h"

namespace kelvara {

class CommLayer;
struct RegisterWrite;

// One register of the value list.
struct TValRec {
  uint16_t a = 0;         // register address (the key)
  uint16_t v = kNoValue;  // latest value; the no-value marker until read
  uint16_t s = 0;         // second counter at the last answer or timeout for it
  QString uni;            // unit
  QString nam;            // short name
  QString FNo;            // parameter code, e.g. P0.01
  uint8_t dot = 0;        // format code
  uint16_t def = 0;       // factory default, register units
  QString max;            // upper limit as text
  QString min;            // lower limit as text
  uint16_t Pro = 0;       // write property and class flags
  QString Des;            // long description
};

// Where each field sits in the settings record (byte offsets; words are
// little-endian). The device list file keeps the record byte for byte, so
// these never move; the bytes between them are unused.
enum RecordOffsets : int {
  kStationByte = 0,
  kViewByte = 1,
  kAnimationByte = 3,
  kFlagsByte = 4,
  kTypeIndexByte = 5,
  kMaxFrequencyWord = 28,
  kAnimationTopWord = 40,
  kAnimationLeftWord = 42,
  kAnimationHeightWord = 44,
  kAnimationWidthWord = 46,
  kPanelLeftWord = 48,
  kPanelTopWord = 50,
};

// Bits of the view byte: how the drive was left on screen.
enum ViewBits : uint8_t {
  kTreeExpandedBit = 0x01,  // its node in the navigation tree is expanded
  kPanelOpenBit = 0x02,     // its desktop panel is open
  kPanelPlacedBit = 0x04,   // its panel was dragged; the place is in the record
};

// Bits of the flags byte: whether the drive is polled, and which controls
// its panel shows. Bits 5 and 6 are unused.
enum DeviceFlags : uint8_t {
  kEnabledFlag = 0x01,        // polled: its list is queued at start
  kReverseButtonFlag = 0x02,  // the panel's buttons ...
  kReverseJogFlag = 0x04,
  kForwardJogFlag = 0x08,
  kFreeStopFlag = 0x10,
  kFrequencyRowFlag = 0x80,  // ... and its frequency row
};

// Place and size of the drive's desktop animation image, in pixels; 0 and 1
// (sizes up to 9) stand for the default.
struct AnimationBox {
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t height = 0;
  uint16_t width = 0;
  bool operator==(const AnimationBox&) const = default;
};

// Flags returned by isStateChange / findStateChange.
enum StateChangeFlags : int {
  kFaultChanged = 1,
  kStateChanged = 2,
  kRunStopChanged = 4,
};

// What one answer changed of the drive's state: decided by the link once,
// right after the answer reached the value list (TDevList), and told to
// every looker (panel, banner, fault log, history, telemetry, status).
struct DriveStateChange {
  int flags = 0;  // StateChangeFlags
  uint16_t stateBefore = 0;
  uint16_t faultBefore = 0;
  // The first state (or running value) and the first fault the drive
  // reported: known now, even where they equal what was assumed before.
  bool stateNewlyKnown = false;
  bool faultNewlyKnown = false;
  bool any() const { return flags != 0 || stateNewlyKnown || faultNewlyKnown; }
};

// What became of a command to the drive: in the command queue (it goes out
// once; a stop goes out until the drive confirms it), refused by the queue
// (full, or a request to the same register still waiting: not sent; never a
// stop), or not one this drive takes (a family without it, a reset with no
// fault showing).
struct CommandResult {
  enum Kind : uint8_t { Queued, Refused, NotOffered };
  Kind kind = NotOffered;
  // Run only: the setting the drive lacks to take its commands from the link.
  QString hint;

  bool queued() const { return kind == Queued; }
  bool refused() const { return kind == Refused; }
  explicit operator bool() const { return queued(); }
};

class TDeviceClass {
 public:
  // Bytes of the settings record that are stored; FData has 4 more in memory.
  static constexpr int kRecordSize = 60;
  static constexpr uint16_t kControlRegister = 0x2000;

  // `s_Data` is the record as hex text (at most 60 bytes are taken).
  TDeviceClass(CommLayer& comm, const QString& s_Name, const QString& s_Data);

  // --- identity and state ---
  uint8_t DevID() const { return FDevID; }
  void setDevID(uint8_t id);
  uint8_t DID() const { return FDID; }
  void setDID(uint8_t d) { FDID = d; }
  const QString& DevName() const { return FDevName; }
  void setDevName(const QString& n) { FDevName = n; }
  // The installation's line the drive is on (1: the first, [Device]); kept
  // as the device list says even when the installation has no such line.
  int line() const { return FLine; }
  void setLine(int line) { FLine = line; }
  // The link of the drive's line, which its requests go through.
  CommLayer& comm() const { return FComm; }
  const QString& sType() const { return FsType; }
  void setsType(const QString& t);
  // What the model decides about commands, states, codes and fault names.
  const DriveTraits& traits() const { return FTraits; }
  uint16_t LastReceive() const { return FLastReceive; }
  void setLastReceive(uint16_t s) { FLastReceive = s; }
  uint16_t Fault() const { return FFault; }
  void setFault(uint16_t f) { FFault = f; }
  uint16_t State() const { return FState; }
  uint16_t RunHz() const { return FRunHz; }

  // --- settings record (h is a byte offset; words are little-endian) ---
  uint8_t GetToByte(int h) const;
  uint16_t RightToWord(int h) const;
  uint16_t LeftToWord(int h) const;  // big-endian word
  uint32_t GetToInt(int h) const;
  bool SetDataByte(int h, uint8_t b);
  bool SetDataWord(int h, uint16_t w);
  bool SetDataInt(int h, uint32_t i);
  const std::array<uint8_t, 64>& data() const { return FData; }

  // --- settings record by field (the station is DevID) ---
  // Setters of single bits answer true when the record changed, so that the
  // caller knows the device list must be saved.
  bool treeExpanded() const { return GetToByte(kViewByte) & kTreeExpandedBit; }
  bool setTreeExpanded(bool on) { return setBit(kViewByte, kTreeExpandedBit, on); }
  bool panelOpen() const { return GetToByte(kViewByte) & kPanelOpenBit; }
  bool setPanelOpen(bool on) { return setBit(kViewByte, kPanelOpenBit, on); }
  // Where the panel was dragged to; only meaningful when panelPlaced().
  bool panelPlaced() const { return GetToByte(kViewByte) & kPanelPlacedBit; }
  uint16_t panelLeft() const { return RightToWord(kPanelLeftWord); }
  uint16_t panelTop() const { return RightToWord(kPanelTopWord); }
  void setPanelPlace(uint16_t left, uint16_t top);
  // 0: no image, 1..5: the picture Lst/animat<n>.gif.
  uint8_t animationNumber() const { return GetToByte(kAnimationByte); }
  void setAnimationNumber(uint8_t n) { SetDataByte(kAnimationByte, n); }
  AnimationBox animationBox() const;
  void setAnimationBox(const AnimationBox& box);
  // The whole flags byte (DeviceFlags), and its bits by name.
  uint8_t deviceFlags() const { return GetToByte(kFlagsByte); }
  void setDeviceFlags(uint8_t flags) { SetDataByte(kFlagsByte, flags); }
  bool enabled() const { return deviceFlags() & kEnabledFlag; }
  bool showsReverseButton() const { return deviceFlags() & kReverseButtonFlag; }
  bool showsReverseJog() const { return deviceFlags() & kReverseJogFlag; }
  bool showsForwardJog() const { return deviceFlags() & kForwardJogFlag; }
  bool showsFreeStop() const { return deviceFlags() & kFreeStopFlag; }
  bool showsFrequencyRow() const { return deviceFlags() & kFrequencyRowFlag; }
  // Entry of the settings file's device-type list; sType is set from it.
  uint8_t typeIndex() const { return GetToByte(kTypeIndexByte); }
  void setTypeIndex(uint8_t index) { SetDataByte(kTypeIndexByte, index); }
  // Maximum output frequency in the drive's units: up to 2000 tenths of a
  // hertz, above that hundredths (5000 = 50.00 Hz).
  uint16_t maxFrequency() const { return RightToWord(kMaxFrequencyWord); }
  void setMaxFrequency(uint16_t m) { SetDataWord(kMaxFrequencyWord, m); }

  // --- value list (lookups answer kNotFound / kNoValue for not found) ---
  int getAddrInd(uint16_t CmdA);
  int getAddrFirst(uint16_t CmdA);
  int findVL(const QString& sName, const QString& sVal);
  bool updateVL(uint16_t wA, uint16_t wV, uint16_t wS);
  bool deletVLByInd(uint16_t CmdA);
  int deleteDuplicate();
  uint16_t getvLVal(uint16_t iAddr);
  QString getValStr(int ind, const QString& NullRet, bool isDefault) const;
  int getSendLen(int MaxLen, uint16_t iAddr);
  bool ISOutTime(uint16_t sceOut) const;
  // The one decision that the drive does not answer: no answer it could
  // trust for longer than kNoAnswerSeconds. The panels say it ("No
  // communication"), and the link tells it to history and telemetry.
  static constexpr uint16_t kNoAnswerSeconds = 3;
  bool communicationLost() const { return ISOutTime(kNoAnswerSeconds); }

  std::vector<TValRec> vL;  // ascending by address
  // Type whose parameter definitions were merged into vL last; empty: none.
  QString ParamsLoadedType;
  uint16_t vInd = 0;  // lookup cursor: where the next lookup is tried first
  uint16_t Ind = 0;   // first entry found by the last getSendLen or findVL

  // --- answers, state and commands by model family ---
  // Stores a read answer's words into the value list from the register it
  // answers on; stamps the time of every answer.
  void RecePro(const LinkAnswer& answer);
  int findStateChange(uint16_t cmdA);
  int isStateChange(int iFul, int iSta, int iRun);
  // The link's one decision after an answer for register `reg` was stored:
  // findStateChange, with what it changed.
  DriveStateChange decideState(uint16_t reg);
  // Whether the drive's state is known (it reported its state code, or its
  // running value moved), and whether it has reported a fault code, since
  // the program started; until then they are what is assumed at start.
  bool stateKnown() const { return FStateReports > 0 || FRunMoved; }
  bool faultKnown() const { return FFaultReports > 0; }
  // How many answers brought the drive's own state code, and its running
  // value: a stop is confirmed only by reports taken after it left.
  uint32_t stateReports() const { return FStateReports; }
  uint32_t runReports() const { return FRunReports; }
  uint32_t faultReports() const { return FFaultReports; }
  // The drive's own last state code says its motor stands, and its running
  // value is 0.
  bool reportsStopped() const;
  // The fault code the drive itself reported last: Fault() as it was read,
  // before anything the program assumed since (a reset clears the fault
  // the panel shows until the drive reports again).
  uint16_t reportedFault() const { return FReportedFault; }
  // What the link has decided of the drive so far, as a change from
  // nothing: how a looker that comes late takes it up.
  DriveStateChange knownState() const;
  QString getState(bool english) const;
  QString setState(uint16_t Stage);
  QString Receive7111(uint8_t b5);
  CommandResult Run();
  CommandResult RunRev();
  CommandResult FWDJog();
  CommandResult REVJog();
  // Never refused: queued ahead of everything on the line and sent until
  // the drive confirms it (CommLayer::QueueStop). NotOffered only where a
  // generic drive's table gives no value.
  CommandResult Stop();
  CommandResult StopFree();
  // Clears the fault shown once the reset is queued.
  CommandResult Reset();
  // The control values FWDJog/REVJog and Stop write to kControlRegister:
  // what a hold-to-run jog looks for among the requests' ends. 0: the
  // family has no jog.
  uint16_t jogValue(bool reverse) const;
  uint16_t stopValue() const;
  // The register run, stop, jog and reset are written to: kControlRegister,
  // or the command register a generic drive's table names.
  uint16_t controlRegister() const;
  CommandResult addLoad();

  // --- requests through the drive's link (each goes out once; false: the
  // command queue refused it, nothing is sent) ---
  bool QueueRead(uint16_t reg, uint16_t count) const;
  bool QueueWrite(uint16_t reg, uint16_t value) const;
  bool QueueWrite32(uint16_t reg, uint32_t value) const;
  // All of them or none (see CommLayer::QueueWriteSequence).
  bool QueueWriteSequence(const std::vector<RegisterWrite>& writes, uint16_t* refusedReg = nullptr) const;
  QString IsUpdateParam(const QString& str) const;
  static QString GetSymbol(uint16_t sign1);

  // --- parameter codes ---
  QString GetFunNo(uint16_t iAddr) const;
  uint16_t GetKeyIndex(const QString& Str1);

  // --- fault names ---
  // The built-in table of the drive's family.
  QString GetFaultStr(int code, bool english) const;
  // The one name of a fault code that the panel, the banner, the fault log,
  // kelvara-cli and the report show: the installation's name (the fault
  // table of the parameter database, CommLayer::faultNames), else the
  // built-in table's, else "未知故障 127" / "unknown fault 127".
  QString FaultName(int code, bool english) const;
  // The name of the fault the drive reports now; empty when it reports
  // none (0, or 1024, which the drives report when nothing is wrong).
  QString CurrentFaultName(bool english) const;
  static QString UnknownFaultText(int code, bool english);
  bool AddFaultArr(const std::array<uint16_t, 9>& ar, bool english);

 private:
  bool setBit(int h, uint8_t bit, bool on);
  // What the drive itself reported (-1: not in this answer).
  void noteReports(int iFul, int iSta, int iRun);
  int search(uint16_t CmdA, int& lastMid) const;
  CommandResult command(uint16_t value, uint8_t tag, uint16_t reg = kControlRegister);
  // A command that sets the motor going (run, reverse, jog, load).
  CommandResult moveCommand(uint16_t value, uint8_t tag, uint16_t reg = kControlRegister);
  CommandResult stopCommand(uint16_t value, uint8_t tag, uint16_t reg = kControlRegister);

  CommLayer& FComm;
  uint8_t FDevID = 0;
  uint8_t FDID = 0;
  int FLine = 1;
  QString FDevName;
  QString FsType = QStringLiteral("V7111");
  DriveTraits FTraits = DriveTraits::Of(FsType);  // declared after FsType, so it sees it
  uint16_t FLastReceive = 0;
  uint16_t FFault = 0;
  uint16_t FState = 9;  // shows as off-line until the drive reports
  uint16_t FRunHz = 0;
  uint32_t FStateReports = 0;
  bool FRunMoved = false;  // the running value changed once: the state follows it
  uint32_t FRunReports = 0;
  uint32_t FFaultReports = 0;
  uint16_t FReportedState = 0;  // the last state code the drive itself reported
  uint16_t FReportedFault = 0;
  std::array<uint8_t, 64> FData{};
};

}  // namespace kelvara
