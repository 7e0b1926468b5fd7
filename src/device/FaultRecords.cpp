/*
 * Reads a drive's three latest fault records one read at a time, keeps each drive's current fault
 * as a permanent entry of the message list, and formats the fault log for display. FaultReadPlan
 * knows the registers: start gives the first read and remembers it as awaited, and take accepts
 * only the answer to that read, giving a record and the next read. FaultReadSequence puts those
 * reads on the CommLayer's queue, feeds answers to the plan and adds each record through
 * AddFaultArr. LiveFaults holds one fault per drive and puts them all back when the list is
 * cleared.
 */
#include "device/FaultRecords.h"

#include <algorithm>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/MessageList.h"
#include "link/Texts.h"

namespace kelvara {

// Packs the record into the nine-word form AddFaultArr takes: the eight values first, then the
// code in word 8.
std::array<uint16_t, 9> FaultRecord::fault() const {
  std::array<uint16_t, 9> ar{};
  std::copy(words.begin(), words.end(), ar.begin());
  ar[8] = code;
  return ar;
}

// The reason a drive's records are not read, or an empty string when they can be; a generic type
// is checked before the three-digit layout.
QString FaultRecordsUnread(const TDeviceClass& device, bool english) {
  if (device.traits().generic)
    return ZhEn(english, "类型 %1 不保存故障记录。", "Type %1 keeps no fault records.").arg(device.sType());
  if (device.traits().threeDigitCodes)
    return ZhEn(english, "类型 %1 的故障记录格式无法解读。",
                "The fault records of type %1 are kept in a layout that is not decoded.")
        .arg(device.sType());
  return {};
}

// ---------------------------------------------------------------- the plan

FaultRead FaultReadPlan::First(const TDeviceClass& device) {
  // The general families answer with 11 words from the codes register: the three codes, then the
  // eight words of the latest record.
  if (device.traits().threeDigitCodes) return {FaultRegs::ThreeDigitFirst, FaultRegs::ThreeDigitCount};
  // The three codes and the latest record in one read.
  return {FaultRegs::Codes, 3 + 8};
}

FaultRead FaultReadPlan::start(const TDeviceClass& device) {
  // The codes are cleared so that a previous run's codes cannot name the records of this one's
  // second and third reads.
  FCodes = {};
  const FaultRead first = First(device);
  FAwaiting = first;
  return first;
}

FaultReadPlan::Step FaultReadPlan::take(uint16_t reg, const uint16_t* words, int count) {
  Step s;
  // An answer is dropped when no read is awaited, when its register or count differ from the
  // awaited read, or when it has no words. A late answer to an earlier run's read is dropped the
  // same way.
  if (!FAwaiting || FAwaiting->reg != reg || FAwaiting->count != count || !words) return s;
  s.ignored = false;
  // The awaited read is cleared before any step, so each read is accepted once; `then` sets the
  // next one.
  FAwaiting.reset();
  const auto recordOf = [words](uint16_t code, int from) {
    FaultRecord r;
    r.code = code;
    // Eight words are copied from `from`, so the answer must hold from+8 words: the 11-word codes
    // read has its record at words 3 to 10, and the 8-word second and third reads start at 0.
    std::copy(words + from, words + from + 8, r.words.begin());
    return r;
  };
  // Code 0 means no older record, so the run ends. Any other code asks for that record's 8 words
  // at nextReg and awaits them.
  const auto then = [&s, this](uint16_t code, uint16_t nextReg) {
    if (code == 0) {
      s.ends = true;
      return;
    }
    s.next = FaultRead{nextReg, 8};
    FAwaiting = s.next;
  };
  switch (reg) {
    case FaultRegs::Codes: {
      // The drive keeps the codes oldest first; the low byte is the code.
      FCodes = {static_cast<uint16_t>(words[2] & 0xFF), static_cast<uint16_t>(words[1] & 0xFF),
                static_cast<uint16_t>(words[0] & 0xFF)};
      // A zero newest code means the drive holds no fault at all, so no record is made and the run
      // ends.
      if (FCodes[0] == 0) {
        s.ends = true;
        break;
      }
      s.record = recordOf(FCodes[0], 3);
      then(FCodes[1], FaultRegs::Second);
      break;
    }
    case FaultRegs::Second:
      s.record = recordOf(FCodes[1], 0);
      then(FCodes[2], FaultRegs::Third);
      break;
    // The third record is the last the drive keeps, so the run ends whatever its code.
    case FaultRegs::Third:
      s.record = recordOf(FCodes[2], 0);
      s.ends = true;
      break;
    default:
      // The record block of the three-digit drives: its layout is not known,
      // so nothing of it is shown as a record.
      s.ends = true;
      break;
  }
  return s;
}

// ---------------------------------------------------------------- over the scheduler

bool FaultReadSequence::queue(CommLayer& comm, const FaultRead& read) const {
  // When QueueRead is refused, the same read already waiting in the queue counts as queued. Bytes
  // 4 and 5 of a function-3 request are its register count, high byte first.
  const uint8_t station = FDevice->DevID();
  if (FDevice->QueueRead(read.reg, read.count)) return true;
  // The queue takes no second item for the same register: the same read
  // still waiting (a restart before its answer came) answers this one too.
  for (const CommandItem& item : comm.queuedCommands())
    if (!item.isWrite32() && item.station() == station && item.function() == 0x03 && item.reg() == read.reg &&
        (item.bytes[4] << 8 | item.bytes[5]) == read.count)
      return true;
  return false;
}

bool FaultReadSequence::start(TDeviceClass& device, CommLayer& comm, bool english) {
  // The message list is emptied first, so the list holds only the records this run reads.
  comm.messages.ClearMessages();
  FDevice = &device;
  FEnglish = english;
  FAdded = 0;
  FCutShort = false;
  if (queue(comm, FPlan.start(device))) return true;
  // With no read queued there is no run; FDevice stays null, so onAnswer ignores every answer.
  FDevice = nullptr;
  return false;
}

bool FaultReadSequence::onAnswer(TDeviceClass* device, CommLayer& comm, const LinkAnswer& answer) {
  if (!FDevice || device != FDevice) return false;
  // Only a read answer of this drive to a read of the sequence, whole: the
  // words of every register it asked for.
  if (answer.station != FDevice->DevID() || !answer.isRead() || answer.request.station != answer.station) return false;
  const int count = answer.request.value;
  if (static_cast<int>(answer.words.size()) != count) return false;
  const FaultReadPlan::Step step = FPlan.take(answer.reg, answer.words.data(), count);
  if (step.ignored) return false;
  // FAdded counts only the records AddFaultArr takes; a record whose code is zero is not counted.
  if (step.record && FDevice->AddFaultArr(step.record->fault(), FEnglish)) ++FAdded;
  if (step.next && !queue(comm, *step.next)) FCutShort = true;
  // True only when the run has finished, either at its end or because its next read could not be
  // queued; FDevice is cleared, so later answers are ignored.
  if (step.ends || FCutShort) {
    FDevice = nullptr;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- live faults

LiveFaults::LiveFaults(MessageList& list) : FList(list) {
  // The list has one onCleared hook, so clearing the list puts the live faults back. The
  // destructor unhooks it so the list never calls into a destroyed object.
  FList.onCleared = [this] { restore(); };
}

LiveFaults::~LiveFaults() {
  FList.onCleared = nullptr;
}

QString LiveFaults::Source(const TDeviceClass& device) {
  // One entry per drive, named by the drive as the tree names it (and by
  // its line beyond the first: stations repeat from line to line).
  const QString name = device.DevName() + QLatin1Char('_') + QString::number(device.DevID());
  return device.line() > 1 ? name + QLatin1Char('@') + QString::number(device.line()) : name;
}

QString LiveFaults::Info(const TDeviceClass& device, bool english) {
  // Empty when the drive has no fault to show (code 0 or 1024), so report adds nothing.
  const QString name = device.CurrentFaultName(english);
  if (name.isEmpty()) return {};
  return LineLead(device.line(), english) + QStringLiteral("%1: %2 (%3 %4)")
                                                .arg(device.DevName(), name, ZhEn(english, "故障码", "fault code"))
                                                .arg(device.Fault());
}

void LiveFaults::put(const Live& live) {
  // Added as a permanent entry, so it stays in the list until it is hidden.
  FList.AddMessage(live.info, live.source, live.code, kShowPermanent);
}

void LiveFaults::report(const TDeviceClass& device, bool english) {
  const QString source = Source(device);
  const QString info = Info(device, english);
  // Earlier fault entries of this drive whose text differs are hidden, so a fault that changed or
  // cleared stops showing. An entry with the same text is left alone.
  for (int i = 0; i < FList.Count(); ++i) {
    TMess* m = FList.GetMessage(i);
    if (m->sName == source && m->bFault != 0 && m->sInfo != info) m->ISShow = false;
  }
  // The drive's previous live fault is dropped before the new one is stored, so each drive holds
  // at most one.
  std::erase_if(FLive, [&](const Live& l) { return l.device == &device; });
  if (info.isEmpty()) return;
  // Only the code's low byte is kept, as in the message's bFault.
  const Live live{&device, source, info, static_cast<uint8_t>(device.Fault() & 0xFF)};
  FLive.push_back(live);
  put(live);
}

void LiveFaults::forget(const TDeviceClass* device) {
  // The pointer is only compared, never dereferenced; a drive that goes away is dropped here so
  // that restore does not put its fault back.
  std::erase_if(FLive, [device](const Live& l) { return l.device == device; });
}

void LiveFaults::restore() {
  // Called from the list's onCleared: every drive's current fault reappears after the list is
  // emptied.
  for (const Live& l : FLive) put(l);
}

// ---------------------------------------------------------------- the grid

QStringList FaultLogHeaders(bool english) {
  // Fourteen columns. Every row fills the first eight, and a fault record also fills the last six,
  // in the order FaultLogRows appends them.
  static const char* const kHeaders[FaultCol::kFaultColumns][2] = {{"序号", "NO"},
                                                                   {"设备名称", "deviceName"},
                                                                   {"说明", "what happened"},
                                                                   {"故障信息", "fault inf"},
                                                                   {"开始时间", "State Time"},
                                                                   {"显示", "display"},
                                                                   {"延迟秒", "delay seconds"},
                                                                   {"更新时间", "flash Time"},
                                                                   {"运行频率Hz", "Run Hz"},
                                                                   {"电流", "Current"},
                                                                   {"母线电压", "Valtage"},
                                                                   {"运行状态", "State"},
                                                                   {"上电时间M", "Time M"},
                                                                   {"运行时间M", "Run Time M"}};
  QStringList h;
  for (const auto& pair : kHeaders) h << ZhEn(english, pair[0], pair[1]);
  return h;
}

namespace {

QString when(const QDateTime& t) {
  // Month, day and time only, with no year.
  return t.toString(QStringLiteral("MM-dd hh:mm:ss"));
}

QString tenths(uint16_t w) {
  // Tenths of a unit: 235 reads "23.5".
  return QString::asprintf("%.1f", w / 10.0);
}

}  // namespace

std::vector<QStringList> FaultLogRows(const MessageList& list, bool english) {
  std::vector<QStringList> rows;
  rows.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) {
    const TMess& m = *list.GetMessage(i);
    // A fault record has no sInfo (AddFaultArr sets none), while a live fault's entry carries its
    // text. So only records get "fault code=N" and the six value columns.
    const bool fault = m.sInfo.isEmpty();
    QStringList r;
    r << QString::number(i + 1) << m.sName << MessageText(m, list.RecentCount(m), english)
      << (fault ? QStringLiteral("fault code=") + QString::number(m.bFault) : m.sInfo) << when(m.dTime)
      << (m.ISShow ? QStringLiteral("True") : QStringLiteral("False")) << QString::number(m.bType) << when(m.eTime);
    if (fault) {
      const auto& w = m.w_Val;
      // Word 0 is in hundredths (5000 reads "50.00"), words 1, 2 and 7 in tenths, and 5 and 6 as
      // they are. Words 3 and 4 are not shown.
      r << QString::asprintf("%.2f", w[0] / 100.0) << tenths(w[1]) << tenths(w[2]) << QString::number(w[5])
        << QString::number(w[6]) << tenths(w[7]);
    }
    rows.push_back(r);
  }
  return rows;
}

QString ToggleFaultLogEntry(MessageList& list, int row) {
  // `row` counts from 1 like the NO column. A row with no message changes nothing and gives an
  // empty string.
  TMess* m = list.GetMessage(row - 1);
  if (!m) return {};
  m->ISShow = !m->ISShow;
  return m->ISShow ? QStringLiteral("True") : QStringLiteral("False");
}

QString FaultRecordLine(const TDeviceClass& device, int position, const FaultRecord& record, bool english) {
  const auto& w = record.words;
  // One record as tab-separated text: its position, code and name, then the same six values,
  // scaled as in the grid.
  return QStringList{QString::number(position),
                     QString::number(record.code),
                     device.FaultName(record.code, english),
                     QString::asprintf("%.2f", w[0] / 100.0),
                     tenths(w[1]),
                     tenths(w[2]),
                     QString::number(w[5]),
                     QString::number(w[6]),
                     tenths(w[7])}
      .join(QLatin1Char('\t'));
}

}  // namespace kelvara
