/*
 * Models one drive on the link. A fixed-size record parsed from hex holds the station in byte 0,
 * panel placement and the animation box. The value list vL, sorted by register, holds read values.
 * RecePro stores each answer's words through updateVL, and decideState/findStateChange then derive
 * running frequency, state and fault from that list, with counts of what the drive has reported.
 * Commands are built from the traits chosen by setsType and queued on the shared CommLayer. The
 * cursors vInd and Ind remember recent positions, so runs of consecutive registers are found
 * without searching.
 */
#include "device/DeviceClass.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "link/CommLayer.h"
#include "link/HexText.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

TDeviceClass::TDeviceClass(CommLayer& comm, const QString& s_Name, const QString& s_Data)
    : FComm(comm), FDevName(s_Name) {
  // The station is read from byte 0 after parsing, so FDevID always matches the record.
  HexToBytes(s_Data, FData.data(), kRecordSize);
  FDevID = FData[0];
  // A record without a maximum frequency gets 50.00 Hz.
  if (maxFrequency() < 9) setMaxFrequency(5000);
}

void TDeviceClass::setsType(const QString& t) {
  FsType = t;
  // The traits are rebuilt on every type change; until setsType runs they keep their default.
  FTraits = DriveTraits::Of(t);
}

void TDeviceClass::setDevID(uint8_t id) {
  if (id == FDevID) return;
  FDevID = id;
  FData[0] = id;
}

// ---------------------------------------------------------------- record

uint8_t TDeviceClass::GetToByte(int h) const {
  // A read outside the record gives 0, so a word read at the last byte takes 0 as its missing
  // half.
  return h >= 0 && h < static_cast<int>(FData.size()) ? FData[static_cast<size_t>(h)] : 0;
}

uint16_t TDeviceClass::RightToWord(int h) const {
  // Low byte first: bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint16_t>(GetToByte(h) | GetToByte(h + 1) << 8);
}

uint16_t TDeviceClass::LeftToWord(int h) const {
  // High byte first: the same bytes 0x34, 0x12 give 0x3412.
  return static_cast<uint16_t>(GetToByte(h) << 8 | GetToByte(h + 1));
}

uint32_t TDeviceClass::GetToInt(int h) const {
  // Two little-endian words, low word first, so the four bytes read as one little-endian 32-bit
  // value.
  return static_cast<uint32_t>(RightToWord(h)) | static_cast<uint32_t>(RightToWord(h + 2)) << 16;
}

bool TDeviceClass::SetDataByte(int h, uint8_t b) {
  if (h < 0 || h >= kRecordSize) return false;
  FData[static_cast<size_t>(h)] = b;
  // Byte 0 is the station, so FDevID is kept in step with it.
  if (h == 0) FDevID = b;
  return true;
}

bool TDeviceClass::SetDataWord(int h, uint16_t w) {
  // The highest offset is kRecordSize - 2, so that both bytes fit.
  if (h < 0 || h > kRecordSize - 2) return false;
  FData[static_cast<size_t>(h)] = static_cast<uint8_t>(w & 0xFF);
  FData[static_cast<size_t>(h) + 1] = static_cast<uint8_t>(w >> 8);
  if (h == 0) FDevID = FData[0];
  return true;
}

bool TDeviceClass::SetDataInt(int h, uint32_t i) {
  // Offsets up to 59 stay inside the 64 bytes held in memory.
  if (h < 0 || h >= kRecordSize) return false;
  for (int k = 0; k < 4; ++k)
    FData[static_cast<size_t>(h) + static_cast<size_t>(k)] = static_cast<uint8_t>(i >> (8 * k));
  if (h == 0) FDevID = FData[0];
  return true;
}

bool TDeviceClass::setBit(int h, uint8_t bit, bool on) {
  const uint8_t was = GetToByte(h);
  // For example, with byte 0x05 and bit 0x04: setting leaves 0x05 and returns false, while
  // clearing writes 0x01 and returns true.
  const uint8_t now = on ? (was | bit) : (was & ~bit);
  if (now == was) return false;
  SetDataByte(h, now);
  return true;
}

void TDeviceClass::setPanelPlace(uint16_t left, uint16_t top) {
  setBit(kViewByte, kPanelPlacedBit, true);
  SetDataWord(kPanelLeftWord, left);
  SetDataWord(kPanelTopWord, top);
}

AnimationBox TDeviceClass::animationBox() const {
  // Brace order (left, top, height, width) must match AnimationBox's member order; setAnimationBox
  // writes by field name instead.
  return {RightToWord(kAnimationLeftWord), RightToWord(kAnimationTopWord), RightToWord(kAnimationHeightWord),
          RightToWord(kAnimationWidthWord)};
}

void TDeviceClass::setAnimationBox(const AnimationBox& box) {
  SetDataWord(kAnimationLeftWord, box.left);
  SetDataWord(kAnimationTopWord, box.top);
  SetDataWord(kAnimationHeightWord, box.height);
  SetDataWord(kAnimationWidthWord, box.width);
}

// ---------------------------------------------------------------- value list

int TDeviceClass::search(uint16_t CmdA, int& lastMid) const {
  // A binary search over vL, which must be sorted by a. lastMid keeps the last index probed, or -1
  // when the list is empty, for getAddrFirst.
  int low = 0, high = static_cast<int>(vL.size()) - 1;
  lastMid = -1;
  while (low <= high) {
    const int mid = MidpointHalfEven(low, high);
    lastMid = mid;
    const uint16_t a = vL[static_cast<size_t>(mid)].a;
    if (a == CmdA) return mid;
    if (a < CmdA)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return kNotFound;
}

int TDeviceClass::getAddrInd(uint16_t CmdA) {
  // A hit at the cursor skips the search, so reading consecutive registers after updateVL or
  // getvLVal costs nothing.
  if (vInd < vL.size() && vL[vInd].a == CmdA) return vInd;
  int lastMid = 0;
  const int i = search(CmdA, lastMid);
  if (i != kNotFound) vInd = static_cast<uint16_t>(i);
  return i;
}

int TDeviceClass::getAddrFirst(uint16_t CmdA) {
  if (vInd < vL.size() && vL[vInd].a == CmdA) return vInd;
  int lastMid = 0;
  const int i = search(CmdA, lastMid);
  if (i != kNotFound) {
    vInd = static_cast<uint16_t>(i);
    return i;
  }
  if (lastMid < 0) return kNotFound;  // empty list
  // On a miss the last probe sits next to where the address would go. For list [1,3,5], searching
  // 4 ends at the entry 5 and returns it, while searching 6 ends at 5, steps past the end and
  // returns kNotFound.
  int next = lastMid;
  if (vL[static_cast<size_t>(next)].a < CmdA) ++next;
  return next < static_cast<int>(vL.size()) ? next : kNotFound;
}

int TDeviceClass::findVL(const QString& sName, const QString& sVal) {
  // The pointer to member picks which text field to compare; any other name finds nothing.
  QString TValRec::*field = nullptr;
  if (sName == QLatin1String("FNo"))
    field = &TValRec::FNo;
  else if (sName == QLatin1String("nam"))
    field = &TValRec::nam;
  else
    return kNotFound;
  // The cursor Ind is tried first; otherwise the first match in list order wins and becomes the
  // cursor.
  if (Ind < vL.size() && vL[Ind].*field == sVal) return Ind;
  for (size_t i = 0; i < vL.size(); ++i) {
    if (vL[i].*field == sVal) {
      Ind = static_cast<uint16_t>(i);
      return static_cast<int>(i);
    }
  }
  return kNotFound;
}

// Returns true only when a new entry was inserted; a known register only has its value and time
// updated.
bool TDeviceClass::updateVL(uint16_t wA, uint16_t wV, uint16_t wS) {
  const int i = getAddrInd(wA);
  if (i != kNotFound) {
    TValRec& r = vL[static_cast<size_t>(i)];
    r.v = wV;
    r.s = wS;
    // A block of consecutive registers is then stored without searching.
    if (static_cast<size_t>(i) + 1 < vL.size()) vInd = static_cast<uint16_t>(i + 1);
    return false;
  }
  // An unknown register becomes a read-only monitoring value; inserting it
  // behind any equal address keeps the list sorted as a stable sort would.
  TValRec r;
  r.a = wA;
  r.v = wV;
  r.s = wS;
  r.Pro = 32;
  // With addresses [1,3,3,5] and wA = 3, the new entry goes in before 5, after both 3s.
  const auto pos = std::upper_bound(vL.begin(), vL.end(), wA, [](uint16_t a, const TValRec& e) { return a < e.a; });
  vL.insert(pos, std::move(r));
  return true;
}

bool TDeviceClass::deletVLByInd(uint16_t CmdA) {
  const int i = getAddrInd(CmdA);
  if (i == kNotFound) return false;
  // Only the entry getAddrInd finds is removed; another entry with the same address may remain.
  vL.erase(vL.begin() + i);
  return true;
}

int TDeviceClass::deleteDuplicate() {
  // The stable sort keeps equal addresses in their earlier order, which the pair rules below
  // depend on.
  std::stable_sort(vL.begin(), vL.end(), [](const TValRec& x, const TValRec& y) { return x.a < y.a; });
  int removed = 0;
  // The pair of entries 0 and 1 is never examined.
  for (int n = static_cast<int>(vL.size()) - 1; n >= 2; --n) {
    TValRec& p = vL[static_cast<size_t>(n) - 1];
    TValRec& c = vL[static_cast<size_t>(n)];
    if (p.a != c.a) continue;
    bool removeP;
    // The rules are: equal FNo drops the earlier entry only if it has no value, otherwise the
    // later one. An unnamed earlier entry gives its value and time to the later one and goes.
    // Otherwise the earlier entry takes the later one's value and the later one goes. For example,
    // p{FNo "", v 7} and c{FNo "P1"} leave c holding 7.
    if (p.FNo == c.FNo) {
      removeP = p.v == kNoValue;
    } else if (p.FNo.isEmpty()) {
      c.v = p.v;
      c.s = p.s;
      removeP = true;
    } else {
      p.v = c.v;
      p.s = c.s;
      removeP = false;
    }
    vL.erase(vL.begin() + (removeP ? n - 1 : n));
    ++removed;
  }
  return removed;
}

uint16_t TDeviceClass::getvLVal(uint16_t iAddr) {
  const int i = getAddrInd(iAddr);
  if (i == kNotFound) return kNoValue;
  // The cursor moves to the next entry, or back to 0 after the last, ready for the next register.
  vInd = static_cast<size_t>(i) + 1 < vL.size() ? static_cast<uint16_t>(i + 1) : 0;
  return vL[static_cast<size_t>(i)].v;
}

QString TDeviceClass::getValStr(int ind, const QString& NullRet, bool isDefault) const {
  if (ind < 0 || ind >= static_cast<int>(vL.size())) return {};
  const TValRec& r = vL[static_cast<size_t>(ind)];
  uint16_t w;
  if (isDefault) {
    if (r.Pro > 15) return NullRet;  // write-only and read-only values have no default
    w = r.def;
  } else {
    w = r.v;
  }
  // kNoValue marks a value never read or never given.
  if (w == kNoValue) return NullRet;
  // Formats 50..69 mark a 32-bit value with its low word here. For example, v = 0x0001 followed by
  // 0x0002 makes 0x00020001 = 131073, read as signed so that a high bit gives a negative value.
  // Formats 55 and above print "0.0" instead.
  if (r.dot >= 50 && r.dot <= 69) {
    // The high word is the next register, which is the next entry.
    if (static_cast<size_t>(ind) + 1 >= vL.size()) return NullRet;
    if (r.dot >= 55) return QStringLiteral("0.0");
    const uint32_t v32 = static_cast<uint32_t>(vL[static_cast<size_t>(ind) + 1].v) << 16 | w;
    return FormatValue(static_cast<int32_t>(v32), r.dot);
  }
  return FormatValue(w, r.dot);
}

// Counts entries that follow iAddr without a gap, up to MaxLen. Ind is left at the start and vInd
// just after the run. For example, [10,11,11,12,14] from 10 counts 4, because an equal address
// also continues the run.
int TDeviceClass::getSendLen(int MaxLen, uint16_t iAddr) {
  const int i = getAddrInd(iAddr);
  if (i == kNotFound) return 0;
  Ind = static_cast<uint16_t>(i);
  int count = 0;
  uint16_t prev = vL[static_cast<size_t>(i)].a;
  vInd = static_cast<uint16_t>(i);
  // Widening prev keeps 0xFFFF + 1 from wrapping to 0.
  while (vInd < vL.size() && count < MaxLen && vL[vInd].a <= static_cast<uint32_t>(prev) + 1) {
    prev = vL[vInd].a;
    ++count;
    ++vInd;
  }
  return count;
}

bool TDeviceClass::ISOutTime(uint16_t sceOut) const {
  // The drive is timed out only when strictly more than sceOut seconds have passed since its last
  // answer.
  return SecondsSince(FComm.counters().second, FLastReceive) > sceOut;
}

// ---------------------------------------------------------------- answers and state

void TDeviceClass::RecePro(const LinkAnswer& answer) {
  // Every answer refreshes the receive time, even one that is not a read.
  FLastReceive = FComm.counters().second;
  if (!answer.isRead()) return;
  const uint16_t SendAdd = answer.reg;
  // Not as many words as registers asked for: none of them is stored under
  // a register it may not be.
  if (answer.words.size() != answer.request.value) {
    FComm.messages.AddMessage(BytesToHexSpaced(answer.frame.data(), answer.frame.size()),
                              MessageSource::ReadLength(SendAdd), 0, kShowReadLength);
    return;
  }
  for (size_t k = 0; k < answer.words.size(); ++k)
    updateVL(static_cast<uint16_t>(SendAdd + k), answer.words[k], FComm.counters().second);
}

int TDeviceClass::findStateChange(uint16_t cmdA) {
  // A generic drive reads its own three registers from the list, whatever register the answer
  // started at.
  if (const GenericDrive* g = FTraits.generic.get()) {
    // Its own registers: the state as its table numbers it, the running
    // frequency and the fault code, whichever answer brought them.
    const auto value = [this](uint16_t reg) {
      const int i = getAddrInd(reg);
      // An index of 9900 or more, one past the list, or a kNoValue value all count as unreported
      // (-1).
      return i >= 9900 || static_cast<size_t>(i) >= vL.size() || vL[static_cast<size_t>(i)].v == kNoValue
                 ? -1
                 : static_cast<int>(vL[static_cast<size_t>(i)].v);
    };
    (void)cmdA;
    int flags = 0;
    const int run = value(g->runningFrequencyRegister), state = value(g->stateRegister),
              fault = value(g->faultRegister);
    // Reports are counted even when the values have not changed.
    noteReports(fault, state, run);
    // Unlike isStateChange, nothing here derives a state from starting or stopping.
    if (run >= 0 && run != FRunHz) {
      FRunHz = static_cast<uint16_t>(run);
      FRunMoved = true;
      flags |= kRunStopChanged;
    }
    if (state >= 0 && state != FState) {
      FState = static_cast<uint16_t>(state);
      flags |= kStateChanged;
    }
    if (fault >= 0 && fault != FFault) {
      FFault = static_cast<uint16_t>(fault);
      flags |= kFaultChanged;
    }
    return flags;
  }
  // Value of the entry `offset` places after the entry of `reg`, or -1.
  const auto valueAfter = [this](uint16_t reg, int offset) -> int {
    const int i = getAddrInd(reg);
    if (i >= 9900) return -1;
    const size_t j = static_cast<size_t>(i) + static_cast<size_t>(offset);
    return j < vL.size() ? vL[j].v : -1;
  };
  // Answers starting at register 2 or below read register 2's block. A compressor takes its fault
  // 12 entries and its state 8 entries after it; other drives take only the running value. The
  // offsets count list entries, which match registers only when no register is missing.
  if (cmdA <= 2) {
    if (valueAfter(2, 0) < 0) return 0;
    if (FTraits.compressor) return isStateChange(valueAfter(2, 12), valueAfter(2, 8), valueAfter(2, 0));
    return isStateChange(-1, -1, valueAfter(2, 0));
  }
  if (cmdA >= 19 && cmdA <= 28) {
    // Register 27 holds the fault only for the families that report it
    // there: on a general drive it is a setting (P0.27), never a fault.
    if (FTraits.faultRegister != 27 || valueAfter(27, 0) < 0) return 0;
    return isStateChange(valueAfter(27, 0), valueAfter(27, 1), -1);
  }
  // Answers starting anywhere else change nothing.
  if (cmdA != 0x1000 && cmdA != 0x3000 && cmdA != 0x7000 && cmdA != 0x8000) return 0;
  const int v = valueAfter(cmdA, 0);
  if (v < 0) return 0;
  // 0x3000 holds the state, 0x8000 the fault.
  if (cmdA == 0x3000) return isStateChange(-1, v, -1);
  if (cmdA == 0x8000) return isStateChange(v, -1, -1);
  return isStateChange(-1, -1, v);  // 0x1000 and 0x7000 hold the running value
}

void TDeviceClass::noteReports(int iFul, int iSta, int iRun) {
  // These counts and the last reported state and fault feed reportsStopped.
  if (iRun >= 0) ++FRunReports;
  if (iSta >= 0) {
    ++FStateReports;
    FReportedState = static_cast<uint16_t>(iSta);
  }
  if (iFul >= 0) {
    ++FFaultReports;
    FReportedFault = static_cast<uint16_t>(iFul);
  }
}

int TDeviceClass::isStateChange(int iFul, int iSta, int iRun) {
  noteReports(iFul, iSta, iRun);
  int flags = 0;
  // The running value is handled first, so a state given in the same call overrides the one
  // derived from starting or stopping. A derived change alone does not set kStateChanged.
  if (iRun >= 0 && iRun != FRunHz) {
    if (iRun > 0 && FRunHz == 0 && FState > 2) FState = 1;  // the drive started
    if (iRun == 0 && FRunHz > 0) FState = 3;                // the drive stopped
    flags |= kRunStopChanged;
    FRunHz = static_cast<uint16_t>(iRun);
    FRunMoved = true;
  }
  if (iSta >= 0 && iSta != FState) {
    FState = static_cast<uint16_t>(iSta);
    flags |= kStateChanged;
  }
  if (iFul >= 0 && iFul != FFault) {
    FFault = static_cast<uint16_t>(iFul);
    flags |= kFaultChanged;
  }
  return flags;
}

DriveStateChange TDeviceClass::decideState(uint16_t reg) {
  DriveStateChange c;
  c.stateBefore = FState;
  c.faultBefore = FFault;
  // Known-ness is taken before the update, so NewlyKnown is true only on the call where it first
  // becomes known.
  const bool stateWasKnown = stateKnown(), faultWasKnown = faultKnown();
  c.flags = findStateChange(reg);
  c.stateNewlyKnown = !stateWasKnown && stateKnown();
  c.faultNewlyKnown = !faultWasKnown && faultKnown();
  return c;
}

DriveStateChange TDeviceClass::knownState() const {
  // Gives no flags and reports whatever is known now as newly known.
  DriveStateChange c;
  c.stateNewlyKnown = stateKnown();
  c.faultNewlyKnown = faultKnown();
  return c;
}

bool TDeviceClass::reportsStopped() const {
  // Stopped needs at least one state report and one run report, a running value of 0, and a
  // reported state that the traits count as stopped.
  return FStateReports > 0 && FRunReports > 0 && FRunHz == 0 && FTraits.isStoppedState(FReportedState);
}

QString TDeviceClass::getState(bool english) const {
  const auto pick = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  // The first matching family decides: generic, compressor, pump states, pumpK, ready states, then
  // the default table.
  if (const GenericDrive* g = FTraits.generic.get()) {
    // A value its table does not name is no state it reported.
    if (const GenericDrive::State* st = g->stateOf(FState)) return english ? st->textEn : st->textZh;
    return pick("断线", "off-line");
  }
  if (FTraits.compressor) {
    switch (FState) {
      case 0: return pick("启动延时", "startDelay");
      case 1: return pick("加载延时", "LoadDelay");
      case 2: return pick("运行中", "Running");
      case 3: return pick("卸压中", "ReleasePressure");
      case 4: return pick("休眠中", "Sleeping");
      case 10: return pick("停机延时", "stopDelay");
      case 11: return pick("待机中", "ready");
      case 12: return pick("重启延时", "RestartDelay");
      // For a compressor any unlisted state means a fault; the other families show off-line.
      default: return pick("故障中", "fault");
    }
  }
  if (FTraits.pumpStates) {
    switch (FState) {
      case 0:
      case 1: return pick("停机", "Stop");
      case 2: return pick("正转", "Running");
      case 3: return pick("反转", "REV");
      case 8: return pick("故障", "fault");
      default: return pick("断线", "off-line");
    }
  }
  if (FTraits.pumpK) {
    switch (FState) {
      case 0: return pick("停机", "Stop");
      case 1: return pick("正转", "Running");
      case 2: return pick("反转", "REV");
      default: return pick("断线", "off-line");
    }
  }
  if (FTraits.readyStates) {
    switch (FState) {  // the same texts in both languages
      case 0: return QStringLiteral("未就绪");
      case 1: return QStringLiteral("就绪");
      case 2: return QStringLiteral("运行");
      case 3: return QStringLiteral("故障");
      default: return QStringLiteral("断线");
    }
  }
  switch (FState) {
    case 0:
    case 1: return pick("运行", "Running");
    case 2: return pick("反转", "REV");
    case 3: return pick("停机", "Stop");
    case 8: return pick("故障", "fault");
    default: return pick("断线", "off-line");
  }
}

QString TDeviceClass::setState(uint16_t Stage) {
  FState = Stage;
  // The text is always Chinese here.
  return getState(false);
}

QString TDeviceClass::Receive7111(uint8_t b5) {
  // Codes 1, 6, 2 and 5 set states 1, 0, 2 and 3; any other code keeps the state. The text
  // returned is Chinese.
  switch (b5) {
    case 1: FState = 1; break;
    case 6: FState = 0; break;
    case 2: FState = 2; break;
    case 5: FState = 3; break;
    default: break;
  }
  return getState(false);
}

// ---------------------------------------------------------------- commands

CommandResult TDeviceClass::command(uint16_t value, uint8_t tag, uint16_t reg) {
  // A single-register write (function 0x06). The result is Refused when the queue declines, and
  // the hint stays empty.
  return {FComm.QueueCommand(FDevID, 0x06, reg, value, tag) ? CommandResult::Queued : CommandResult::Refused, {}};
}

CommandResult TDeviceClass::moveCommand(uint16_t value, uint8_t tag, uint16_t reg) {
  CommandResult r = command(value, tag, reg);
  // The user wants the motor to move again: a stop given before is not
  // repeated over it.
  if (r.queued()) FComm.CommandGiven(FDevID);
  return r;
}

CommandResult TDeviceClass::stopCommand(uint16_t value, uint8_t tag, uint16_t reg) {
  // The queue's answer is not checked, so a stop always reports Queued.
  FComm.QueueStop(FDevID, reg, value, tag);
  return {CommandResult::Queued, {}};
}

uint16_t TDeviceClass::controlRegister() const {
  return FTraits.generic ? FTraits.generic->commandRegister : kControlRegister;
}

namespace {

// A generic drive's command: its value to its command register, or
// nothing when its table gives the command no value.
CommandResult genericCommand(const std::optional<uint16_t>& value,
                             const std::function<CommandResult(uint16_t value)>& send) {
  // Without a value nothing is queued and a default CommandResult is returned.
  return value ? send(*value) : CommandResult{};
}

}  // namespace

CommandResult TDeviceClass::Run() {
  if (const GenericDrive* g = FTraits.generic.get())
    return genericCommand(g->run, [&](uint16_t v) { return moveCommand(v, 2, g->commandRegister); });
  if (FTraits.pumpFamily) {
    CommandResult r = moveCommand(10, 2);
    // The hint uses the stored value of parameter 102, so a value not yet read (kNoValue) also
    // shows it. getvLVal also moves the cursor.
    if (getvLVal(102) != 2) r.hint = QStringLiteral("Please set ") + FComm.FunPrefix + QStringLiteral("102 = 2");
    return r;
  }
  if (FTraits.compressor) return moveCommand(10, 2);
  CommandResult r = moveCommand(1, 2);
  // The same check on register 0xF002, shown to the user as parameter 0.02.
  if (getvLVal(0xF002) != 2) r.hint = QStringLiteral("Please set ") + FComm.FunPrefix + QStringLiteral("0.02 = 2");
  return r;
}

CommandResult TDeviceClass::RunRev() {
  if (const GenericDrive* g = FTraits.generic.get())
    return genericCommand(g->reverse, [&](uint16_t v) { return moveCommand(v, 0, g->commandRegister); });
  // Reverse sends 6 with ownControlValues and 2 otherwise, both with tag 0.
  return FTraits.ownControlValues ? moveCommand(6, 0) : moveCommand(2, 0);
}

uint16_t TDeviceClass::jogValue(bool reverse) const {
  if (const GenericDrive* g = FTraits.generic.get()) return (reverse ? g->jogReverse : g->jogForward).value_or(0);
  if (FTraits.ownControlValues) return 0;
  // For example, forward jog gives 3 and reverse gives 4; a generic drive without a jog value
  // gives 0.
  return reverse ? 4 : 3;
}

uint16_t TDeviceClass::stopValue() const {
  if (const GenericDrive* g = FTraits.generic.get()) return g->stop.value_or(0);
  return FTraits.ownControlValues ? 1 : 6;
}

CommandResult TDeviceClass::FWDJog() {
  if (const GenericDrive* g = FTraits.generic.get())
    return genericCommand(g->jogForward, [&](uint16_t v) { return moveCommand(v, 2, g->commandRegister); });
  // Drives with their own control values have no jog and queue nothing.
  return FTraits.ownControlValues ? CommandResult{} : moveCommand(jogValue(false), 2);
}

CommandResult TDeviceClass::REVJog() {
  if (const GenericDrive* g = FTraits.generic.get())
    return genericCommand(g->jogReverse, [&](uint16_t v) { return moveCommand(v, 2, g->commandRegister); });
  return FTraits.ownControlValues ? CommandResult{} : moveCommand(jogValue(true), 2);
}

CommandResult TDeviceClass::Stop() {
  if (const GenericDrive* g = FTraits.generic.get())
    return genericCommand(g->stop, [&](uint16_t v) { return stopCommand(v, 2, g->commandRegister); });
  // The same stop value is sent with tag 1 for ownControlValues drives and tag 2 otherwise.
  return stopCommand(stopValue(), FTraits.ownControlValues ? 1 : 2);
}

CommandResult TDeviceClass::StopFree() {
  if (const GenericDrive* g = FTraits.generic.get())
    return genericCommand(g->coastStop, [&](uint16_t v) { return stopCommand(v, 0, g->commandRegister); });
  return FTraits.ownControlValues ? stopCommand(1, 0) : stopCommand(5, 0);
}

CommandResult TDeviceClass::Reset() {
  // With no fault showing nothing is sent.
  if (FFault == 0) return {};
  CommandResult r;
  if (const GenericDrive* g = FTraits.generic.get())
    r = genericCommand(g->reset, [&](uint16_t v) { return command(v, 0, g->commandRegister); });
  else if (FTraits.ownControlValues)
    r = command(16, 0);
  else if (FTraits.readyStates)
    r = command(1, 0, 0x0D01);
  else
    r = command(7, 0);
  // A reset the queue refused leaves the fault showing.
  if (r.queued()) FFault = 0;
  return r;
}

CommandResult TDeviceClass::addLoad() {
  // Only a compressor has a load command (32); other drives queue nothing.
  return FTraits.compressor ? moveCommand(32, 0) : CommandResult{};
}

bool TDeviceClass::QueueRead(uint16_t reg, uint16_t count) const {
  // A read (0x03) puts the register count in the value field.
  return FComm.QueueCommand(FDevID, 0x03, reg, count, 0);
}

bool TDeviceClass::QueueWrite(uint16_t reg, uint16_t value) const {
  return FComm.QueueCommand(FDevID, 0x06, reg, value, 0);
}

bool TDeviceClass::QueueWrite32(uint16_t reg, uint32_t value) const {
  return FComm.QueueWrite32(FDevID, reg, value, 0);
}

bool TDeviceClass::QueueWriteSequence(const std::vector<RegisterWrite>& writes, uint16_t* refusedReg) const {
  return FComm.QueueWriteSequence(FDevID, writes, 0, refusedReg);
}

QString TDeviceClass::IsUpdateParam(const QString& str) const {
  // Returns the refusal text for a parameter's rule text, or empty when the write is allowed.
  // Read-only is always refused; stop-write is refused only while the running value is not 0.
  const bool running = FRunHz != 0;
  if (str == QStringLiteral("停止写")) return running ? QStringLiteral("设备停止时才可以修改") : QString();
  if (str == QStringLiteral("只读")) return QStringLiteral("监视参数，不能修改");
  if (str == QLatin1String("stopWrite")) return running ? QStringLiteral("modify only when stopped") : QString();
  if (str == QLatin1String("readOnly")) return QStringLiteral("cannot be modified");
  return {};
}

QString TDeviceClass::GetSymbol(uint16_t sign1) {
  // For example, 32 gives ●, 5 (odd) gives ★ and 4 gives ☆.
  if (sign1 > 31) return QStringLiteral("●");
  return (sign1 & 1) ? QStringLiteral("★") : QStringLiteral("☆");
}

}  // namespace kelvara
