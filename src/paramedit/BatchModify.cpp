/*
 * Loads a parameter file into a grid and runs the batch read and write cycles for it, one request
 * per tick. The file can be text records or workbook rows. ShowFile fills the grid, then
 * ApplyDefinitions and MarkRefusals shape it; StartCycle resets iRow and FRefusals, after which
 * the caller keeps calling ReadStep or WriteStep until a step reports finished. Response and Lost
 * settle the State column as answers come back or requests are lost. writeOf decides, for
 * WriteStep, WriteOf, CountWrites and MarkRefusals alike, whether a row is written, using lastRows
 * so that a register named again lower down is refused here. CountWrites and the question builders
 * give the confirmation texts, and HoldRows keeps declined guarded rows out.
 */
#include "paramedit/BatchModify.h"

#include <algorithm>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramedit/KeyboardBrowse.h"
#include "paramedit/ParamValue.h"

namespace kelvara {

namespace {

// Compared with the formatters' results: where one gives this text, the row keeps its plain number
// or its own text instead. It is also what an unread default shows.
const QString kNoValueText = QStringLiteral("-.-");
// Whatever the settings say, a read asks for at least one register and no
// more than an answer frame holds.
constexpr int kMostRegistersPerRead = 120;

// The file's command as text; 06 and 10 are the Modbus write-single-register and
// write-multiple-registers functions.
bool isWriteCommand(const QString& command) {
  return command == QLatin1String("06") || command == QLatin1String("10");
}

// A register value of the text file fits the parameter: any 32-bit number
// for the 32-bit codes, the bits a bit pattern shows, one register for the
// others (a signed parameter may also be given as a negative number).
bool fitsParameter(qint64 v, uint16_t dot) {
  // For a bit pattern with dot 8 the range is 0..255, so 256 is refused rather than setting a bit
  // no one sees.
  if (ParamIsWrittenAsTwoRegisters(dot)) return v >= INT32_MIN && v <= INT32_MAX;
  // A bit pattern shows `dot` bits: more would be written without being seen.
  if (IsBitPatternCode(dot) && dot < 16) return v >= 0 && v < (qint64{1} << dot);
  // Any other code takes one unsigned register. A negative value passes only for a signed code and
  // down to -32768, so -5 fits a signed parameter while -1 never fits an unsigned one.
  if (v >= 0 && v <= 0xFFFF) return true;
  return IsSignedCode(dot) && v >= -32768 && v < 0;
}

// Whether a request of this cycle still waits in the command queue (it
// leaves the queue once answered or lost).
bool requestWaiting(const CommLayer& comm, uint8_t station, bool writes) {
  // A read cycle waits on function 0x03, a write cycle on 0x06 or 0x10, and only requests for this
  // station count.
  return std::any_of(comm.queuedCommands().begin(), comm.queuedCommands().end(), [&](const CommandItem& i) {
    return i.station() == station && (writes ? i.function() == 0x06 || i.function() == 0x10 : i.function() == 0x03);
  });
}

// Shared by plannedValue for a file value that does not fit its parameter or its register width.
QString beyondRange(bool english) {
  return ZhEn(english, "数值超出参数范围", "Value beyond the parameter's range");
}

}  // namespace

// The grid's ten header texts, in English or in Chinese.
QStringList BatchHeaders(bool english) {
  if (english)
    return {QStringLiteral("F.Code"), QStringLiteral("Name"),    QStringLiteral("Command"), QStringLiteral("write"),
            QStringLiteral("Value"),  QStringLiteral("Default"), QStringLiteral("State▼"),  QStringLiteral("Max"),
            QStringLiteral("Min"),    QStringLiteral("Address")};
  return {QStringLiteral("功能码"), QStringLiteral("名称"),   QStringLiteral("命令"),  QStringLiteral("写入值"),
          QStringLiteral("当前值"), QStringLiteral("默认值"), QStringLiteral("状态▼"), QStringLiteral("最大值"),
          QStringLiteral("最小值"), QStringLiteral("地址码")};
}

// The words the State column can hold, as shown to the user.
QString BatchStateLegend(bool english) {
  return english ? QStringLiteral(
                       "State: read = being read · write = sent · OK = the drive confirmed it · over = written, "
                       "no definition · Fail = refused or no answer · × = marked by you (equals the default) · "
                       "red = why the row is not written")
                 : QStringLiteral(
                       "状态：read 正在读取 · write 已发送 · OK 变频器已确认 · over 已写入（无参数定义） · "
                       "Fail 被拒绝或无应答 · × 手动标记（与默认值相同） · 红字 不写入的原因");
}

// The empty text and the six state words are states. Any other text in the State column is a
// reason why the row is not written, which ReadStep keeps in sight and MarkRefusals clears once it
// no longer holds.
bool IsBatchStateWord(const QString& s) {
  return s.isEmpty() || s == BatchState::kRead || s == BatchState::kWrite || s == BatchState::kOK ||
         s == BatchState::kOver || s == BatchState::kFail || s == BatchState::kMark;
}

// Only rows that will be written are looked at, so a guarded row that is refused or skipped never
// asks for the second confirmation.
std::vector<BatchPlanRow> BatchCount::guarded() const {
  std::vector<BatchPlanRow> out;
  for (const BatchPlanRow& r : toWrite)
    if (r.guard != GuardedKind::None) out.push_back(r);
  return out;
}

namespace {

// For example "F0.01 5→10"; a row not yet read has no current value and shows "-.-" as its from.
QString changeText(const BatchPlanRow& r) {
  return QStringLiteral("%1 %2→%3").arg(r.code, r.from.isEmpty() ? QStringLiteral("-.-") : r.from, r.to);
}

// For example "F0.02 = 900 > 600" when planRow has turned the reason into a comparison.
QString refusedText(const BatchPlanRow& r) {
  return QStringLiteral("%1 = %2 %3").arg(r.code, r.to, r.why);
}

}  // namespace

// Builds the summary from three parts. It always has the count line and adds the refused rows to
// it when there are any. It adds a line for skipped communication settings when there are any.
// Three writes and one refusal give "3 to write, 1 refused: …".
BatchQuestion BatchQuestionOf(const BatchCount& c, bool english) {
  BatchQuestion q;
  const int n = static_cast<int>(c.toWrite.size());
  QStringList refused;
  for (const BatchPlanRow& r : c.notWritten) refused << refusedText(r);
  QStringList lines;
  if (refused.isEmpty())
    lines << ZhEn(english, "%1 个写入", "%1 to write").arg(n);
  else
    lines << ZhEn(english, "%1 个写入，%2 个拒绝：%3", "%1 to write, %2 refused: %3")
                 .arg(n)
                 .arg(refused.size())
                 .arg(refused.join(QStringLiteral(", ")));
  if (!c.skipped.empty()) {
    QStringList skipped;
    for (const BatchPlanRow& r : c.skipped) skipped << changeText(r);
    lines << ZhEn(english, "%1 个通讯参数不写入（勾选“写入通讯参数”才写入）：%2",
                  "%1 communication settings not written (tick \"Write communication settings\" to write them): %2")
                 .arg(skipped.size())
                 .arg(skipped.join(QStringLiteral(", ")));
  }
  q.summary = lines.join(QLatin1Char('\n'));
  for (const BatchPlanRow& r : c.toWrite) q.list << changeText(r);
  // The summary ends with the line that introduces q.list, one change per row to write.
  q.summary += QLatin1Char('\n') + ZhEn(english, "将修改 %1 个参数：", "%1 parameters will change:").arg(n);
  q.question = english
                   ? QString::number(n) + QStringLiteral(" parameters need to modified. you sure to change?")
                   : QStringLiteral("总共有《") + QString::number(n) + QStringLiteral("》个参数需要修改  确定要改吗？");
  return q;
}

// With no guarded row the question comes back default-built, with nothing in summary, list or
// question.
BatchQuestion BatchGuardedQuestionOf(const BatchCount& c, bool english) {
  BatchQuestion q;
  const std::vector<BatchPlanRow> rows = c.guarded();
  if (rows.empty()) return q;
  q.summary = ZhEn(english, "以下 %1 个参数会改变变频器的通讯设置、初始化变频器或设置密码，需要再次确认：",
                   "These %1 parameters change the drive's communication, initialise it or set its password, "
                   "and need a confirmation of their own:")
                  .arg(rows.size());
  for (const BatchPlanRow& r : rows)
    q.list << (english ? QStringLiteral("%1 (%2)") : QStringLiteral("%1（%2）"))
                  .arg(changeText(r), GuardedKindText(r.guard, english));
  q.question =
      ZhEn(english, "也写入这些参数吗？选“否”则只写入其余参数。", "Write these too? No writes the others only.");
  return q;
}

// Row 0 holds the headers, so the smallest grid has one empty data row.
BatchModify::BatchModify() : grid(2, BatchCol::kCount) {}

// --- files ---

void BatchModify::ShowFile(TDeviceClass& device, const ParamFile& file, bool english) {
  // A new file restarts any cycle from the top. At least two rows keep one data row even for an
  // empty file.
  iRow = 0;
  grid = GridTable(std::max(2, file.count() + 1), BatchCol::kCount);
  for (int i = 0; i < file.count(); ++i) {
    const int r = i + 1;
    if (file.kind == ParamFileKind::Text) {
      const TextRecord& t = file.records[static_cast<size_t>(i)];
      grid.setCell(r, BatchCol::Name, t.name);
      grid.setCell(r, BatchCol::Command, t.command);
      // FileCommand keeps the file's own command. ApplyDefinitions may replace Command, and
      // plannedValue judges by FileCommand.
      grid.setCell(r, BatchCol::FileCommand, t.command);
      if (!t.problem.isEmpty()) {
        // Without a register the row is never read or written, and Execute
        // refuses the set until the row is deleted. The register it names
        // still makes an earlier record of it not the file's last word.
        grid.setCell(r, BatchCol::State, ZhEn(english, "记录格式错误：", "Bad record: ") + t.problem);
        // FileRegister lets lastRows count this damaged record, so a later valid row of the same
        // register is still the one written.
        if (t.hasRegister) grid.setCell(r, BatchCol::FileRegister, QString::number(t.reg));
        continue;
      }
      grid.setCell(r, BatchCol::Address, QString::number(t.reg));
      grid.setCell(r, BatchCol::Code, device.GetFunNo(t.reg));
      grid.setCell(r, BatchCol::Write, QString::number(t.value));
      // Raw keeps the exact register value, which plannedValue writes directly instead of parsing
      // the formatted Write text back.
      grid.setCell(r, BatchCol::Raw, QString::number(t.value));
      // A read record carries the value and the default that were read when it was saved.
      if (t.command == QLatin1String("03")) {
        grid.setCell(r, BatchCol::Value, t.extra1);
        grid.setCell(r, BatchCol::Default, t.extra2);
      }
    } else {
      const SheetRecord& s = file.rows[static_cast<size_t>(i)];
      grid.setCell(r, BatchCol::Code, s.code);
      grid.setCell(r, BatchCol::Name, s.name);
      // Workbook rows are always writes. ApplyDefinitions turns the command into 10 where the
      // definition needs two registers.
      grid.setCell(r, BatchCol::Command, QStringLiteral("06"));
      grid.setCell(r, BatchCol::FileCommand, QStringLiteral("06"));
      grid.setCell(r, BatchCol::Write, s.value);
      grid.setCell(r, BatchCol::Default, s.def);
      grid.setCell(r, BatchCol::Address, s.reg);
    }
  }
  // Definitions come first so the Write texts are formatted before the default comparison and the
  // refusal marks use them.
  ApplyDefinitions(device);
  if (file.kind == ParamFileKind::Workbook) {
    // A value that is its default is marked for the user.
    for (int r = 1; r < grid.rowCount(); ++r)
      if (!grid.cell(r, BatchCol::Name).isEmpty() && grid.cell(r, BatchCol::Default) == grid.cell(r, BatchCol::Write))
        grid.setCell(r, BatchCol::State, BatchState::kMark);
  }
  // What cannot be written is seen before Execute.
  MarkRefusals(device, english);
}

// When reading fails the grid is left as it was and error says why.
bool BatchModify::ReadFile(TDeviceClass& device, const QString& path, bool english, QString* error) {
  ParamFile file;
  if (!ReadParamFile(path, file, english, error)) return false;
  ShowFile(device, file, english);
  return true;
}

// Fixes the command and formats the Write text of each row with a valid register, using the
// drive's definition of that register when one exists.
void BatchModify::ApplyDefinitions(TDeviceClass& device) {
  for (int r = 1; r < grid.rowCount(); ++r) {
    uint16_t reg = 0;
    if (!RowRegister(r, reg)) continue;
    const int i = device.getAddrInd(reg);
    const TValRec* def = i != kNotFound ? &device.vL[static_cast<size_t>(i)] : nullptr;
    const QString fileCommand = grid.cell(r, BatchCol::FileCommand);
    // Only write commands are replaced; a 03 record keeps its command, and plannedValue later
    // refuses it as no write.
    if (isWriteCommand(fileCommand))
      grid.setCell(r, BatchCol::Command,
                   !def                                     ? fileCommand
                   : ParamIsWrittenAsTwoRegisters(def->dot) ? QStringLiteral("10")
                                                            : QStringLiteral("06"));
    const QString raw = grid.cell(r, BatchCol::Raw);
    if (!raw.isEmpty()) {
      const qint64 v = raw.toLongLong();
      QString shown = QString::number(v);
      // A value that does not fit is not formatted, since the cast to int32 would change it: 70000
      // for a one-register parameter stays "70000", where the refusal shows it.
      if (def && fitsParameter(v, def->dot)) {
        const QString t = FormatValue(static_cast<int32_t>(v), def->dot);
        if (t != kNoValueText) shown = t;
      }
      grid.setCell(r, BatchCol::Write, shown);
    } else if (def) {
      const ParsedParamValue p = ParseParamValue(grid.cell(r, BatchCol::Write), def->dot);
      if (p.ok) {
        const QString t = ParamValueText(p.raw, def->dot);
        if (t != kNoValueText) grid.setCell(r, BatchCol::Write, t);
      }
    }
  }
}

// --- cycles ---

bool BatchModify::StartCycle(QChar mode) {
  // Without a register and a name in row 1 there is nothing to cycle over and nothing is reset.
  if (!HasAddress(1) || grid.cell(1, BatchCol::Name).isEmpty()) return false;
  rORw = mode;
  iRow = 0;
  FRefusals = 0;
  return true;
}

void BatchModify::ClearResult() {
  for (int r = 1; r < grid.rowCount(); ++r) {
    grid.setCell(r, BatchCol::Value, QString());
    grid.setCell(r, BatchCol::State, QString());
  }
}

// Rows without a valid Address text, blank rows included, give false and are passed over by every
// cycle.
bool BatchModify::RowRegister(int row, uint16_t& reg) const {
  return SheetRegister(grid.cell(row, BatchCol::Address), reg);
}

// After the last row, iRow is set past the grid so further steps go straight back here. The step
// keeps waiting while a matching request is queued and FRefusals stays below queueTries. With
// queueTries 5 and a request stuck, it waits four ticks and finishes on the fifth.
bool BatchModify::waitForAnswers(const CommLayer& comm, uint8_t station, bool writes) {
  iRow = grid.rowCount();
  if (requestWaiting(comm, station, writes) && ++FRefusals < queueTries) return true;
  FRefusals = 0;
  return false;
}

// FRefusals is shared with waitForAnswers. Each successful queueing resets it, so the tries count
// refusals in a row for one row.
bool BatchModify::retryRefused(int row) {
  if (++FRefusals < queueTries) {
    iRow = row - 1;  // the same row again at the next tick
    return true;
  }
  FRefusals = 0;
  return false;
}

// Queues at most one read per call. A row that already has a Value is skipped, because one block
// read fills every row its registers cover.
BatchStep BatchModify::ReadStep(TDeviceClass& device, CommLayer& comm, int maxLen) {
  BatchStep s;
  for (int r = iRow + 1; r < grid.rowCount(); ++r) {
    if (!grid.cell(r, BatchCol::Value).isEmpty()) continue;
    uint16_t reg = 0;
    if (!RowRegister(r, reg)) continue;
    s.row = r;
    iRow = r;
    const int len = device.getSendLen(std::clamp(maxLen, 1, kMostRegistersPerRead), reg);
    // The row's iRow is passed, so the next tick goes on below it; the row keeps an empty Value
    // and is not marked.
    if (len <= 0) return s;  // no definition: nothing to read it by
    s.queued = device.QueueRead(reg, static_cast<uint16_t>(len));
    if (s.queued) {
      FRefusals = 0;
      // Why a row will not be written stays in sight while it is read.
      if (IsBatchStateWord(grid.cell(r, BatchCol::State))) grid.setCell(r, BatchCol::State, BatchState::kRead);
    } else if (!retryRefused(r)) {
      grid.setCell(r, BatchCol::State, BatchState::kFail);
      s.marked.push_back(r);
    }
    return s;
  }
  // finished is true only once no row is left to read and no read of this station is waiting, or
  // the tries ran out.
  s.finished = !waitForAnswers(comm, device.DevID(), false);
  return s;
}

// Gives the register value and function for a row, or a refusal text. With a definition, Raw wins
// over the Write text; without one the text must be digits.
BatchModify::Planned BatchModify::plannedValue(TDeviceClass& device, int row, bool english) const {
  Planned p;
  uint16_t reg = 0;
  if (!RowRegister(row, reg)) return p;
  const QString fileCommand = grid.cell(row, BatchCol::FileCommand);
  if (!isWriteCommand(fileCommand)) {
    p.refusal = ZhEn(english, "命令 %1 不是写命令", "Command %1 is no write").arg(fileCommand);
    return p;
  }
  const int i = device.getAddrInd(reg);
  if (i != kNotFound) {
    const TValRec& def = device.vL[static_cast<size_t>(i)];
    const bool wide = ParamIsWrittenAsTwoRegisters(def.dot);
    const QString raw = grid.cell(row, BatchCol::Raw);
    if (!raw.isEmpty()) {
      // The file's register value as it stands: no round trip through text.
      const qint64 v = raw.toLongLong();
      if (!fitsParameter(v, def.dot)) {
        p.refusal = beyondRange(english);
        return p;
      }
      // A two-register value keeps its two's complement, so -1 becomes 0xFFFFFFFF. A one-register
      // value is masked, so -1 (for a signed code) becomes 0xFFFF.
      p.value = wide ? static_cast<uint32_t>(static_cast<int32_t>(v)) : static_cast<uint32_t>(v & 0xFFFF);
    } else {
      const ParsedParamValue v = ParseParamValue(grid.cell(row, BatchCol::Write), def.dot, english);
      if (!v.ok) {
        p.refusal = v.error;
        return p;
      }
      p.value = v.raw;
    }
    p.function = wide ? 0x10 : 0x06;
    p.ok = true;
    return p;
  }
  // No definition: the text without its points, digits only.
  QString digits = grid.cell(row, BatchCol::Write);
  // With no definition the decimal point is dropped, not interpreted: "12.5" is written as 125.
  digits.remove(QLatin1Char('.'));
  if (!IsDigitsText(digits)) {
    p.refusal = ZhEn(english, "输入值非法,不能修改", "Illegal input value");
    return p;
  }
  bool ok = false;
  const qulonglong v = digits.toULongLong(&ok);
  // Without a definition, only the file's command tells the width.
  const bool wide = fileCommand == QLatin1String("10");
  // Cut to the register, the value would arrive as another one.
  if (!ok || v > (wide ? 0xFFFFFFFFull : 0xFFFFull)) {
    p.refusal = beyondRange(english);
    return p;
  }
  p.function = wide ? 0x10 : 0x06;
  p.value = static_cast<uint32_t>(v);
  p.ok = true;
  return p;
}

BatchWrite BatchModify::WriteOf(TDeviceClass& device, int row, bool english) const {
  return writeOf(device, row, english, lastRows());
}

// The checks run in a fixed order. A missing register comes first, then a later row with the same
// register, an unchanged value, a skipped communication setting, a held row, an unplannable value,
// and last the definition's own write rules.
BatchWrite BatchModify::writeOf(TDeviceClass& device, int row, bool english, const std::vector<int>& last) const {
  BatchWrite w;
  if (row < 1 || !RowRegister(row, w.reg)) {
    // A blank row returns with no reason, while a named row without a register says so. Both
    // return before the kind becomes Refused.
    if (!grid.cell(row, BatchCol::Name).isEmpty()) w.refusal = ZhEn(english, "地址无效", "No valid register");
    return w;
  }
  w.kind = BatchWrite::Kind::Refused;
  // Before the comparison: with the drive holding this row's value, the
  // later row may still differ, and this one must not undo it.
  if (last[static_cast<size_t>(row - 1)] != row - 1) {
    w.refusal = ZhEn(english, "后面有同一参数，不写入", "Named again below: not written");
    return w;
  }
  // The write text equals the value read, so there is nothing to send. Before a read both can be
  // empty.
  if (grid.cell(row, BatchCol::Write) == grid.cell(row, BatchCol::Value)) {
    w.kind = BatchWrite::Kind::Same;
    return w;
  }
  // Only communication settings depend on includeComm. Other guarded kinds go on, and CountWrites
  // lists them for the second question.
  w.guard = GuardedSettingOf(device.traits(), w.reg);
  if (w.guard == GuardedKind::Communication && !includeComm) {
    w.kind = BatchWrite::Kind::Skipped;
    w.refusal = ZhEn(english, "通讯参数：未勾选“写入通讯参数”，不写入",
                     "Communication setting: not written (\"Write communication settings\" is off)");
    return w;
  }
  // HoldRows sets "1" for the guarded rows the user declined. CountWrites clears it again before
  // every count.
  if (grid.cell(row, BatchCol::Held) == QLatin1String("1")) {
    w.refusal = ZhEn(english, "未确认，不写入", "Not confirmed: not written");
    return w;
  }
  const Planned p = plannedValue(device, row, english);
  if (!p.ok) {
    w.refusal = p.refusal;
    return w;
  }
  const int i = device.getAddrInd(w.reg);
  if (i != kNotFound) {
    ParsedParamValue v;
    v.ok = true;
    v.raw = p.value;
    // The definition judges the planned raw value, and RunHz() != 0 tells it whether the drive
    // runs.
    w.refusal = ParamWriteRefusal(device.vL[static_cast<size_t>(i)], v, device.RunHz() != 0, english);
    if (!w.refusal.isEmpty()) return w;
  }
  w.kind = BatchWrite::Kind::Write;
  w.function = p.function;
  w.value = p.value;
  return w;
}

// Refused and skipped rows are marked in passing within the same call. One call can therefore mark
// many rows but queues at most one write.
BatchStep BatchModify::WriteStep(TDeviceClass& device, CommLayer& comm, bool english) {
  BatchStep s;
  const std::vector<int> last = lastRows();
  for (int r = iRow + 1; r < grid.rowCount(); ++r) {
    const BatchWrite w = writeOf(device, r, english, last);
    if (w.kind == BatchWrite::Kind::NoAddress || w.kind == BatchWrite::Kind::Same) continue;
    if (w.kind == BatchWrite::Kind::Refused || w.kind == BatchWrite::Kind::Skipped) {
      grid.setCell(r, BatchCol::State, w.refusal);
      s.marked.push_back(r);
      continue;
    }
    s.row = r;
    iRow = r;
    // 0x10 sends the whole 32-bit value; 0x06 sends only its low 16 bits.
    s.queued = w.function == 0x10 ? device.QueueWrite32(w.reg, w.value)
                                  : device.QueueWrite(w.reg, static_cast<uint16_t>(w.value & 0xFFFF));
    if (s.queued) {
      FRefusals = 0;
      grid.setCell(r, BatchCol::State, BatchState::kWrite);
    } else if (!retryRefused(r)) {
      // Said on the row, not lost: the drive did not get this one.
      grid.setCell(
          r, BatchCol::State,
          ZhEn(english, "命令队列已满或已有相同命令：未发送", "Command queue full or already holds it: not sent"));
      s.marked.push_back(r);
    }
    return s;
  }
  s.finished = !waitForAnswers(comm, device.DevID(), true);
  return s;
}

BatchPlanRow BatchModify::planRow(TDeviceClass& device, int row, const BatchWrite& w) const {
  BatchPlanRow p;
  p.row = row;
  p.guard = w.guard;
  const int i = device.getAddrInd(w.reg);
  const TValRec* def = i != kNotFound ? &device.vL[static_cast<size_t>(i)] : nullptr;
  // The code comes from the definition, then the grid's Code, then the row's name.
  p.code = def && !def->FNo.isEmpty() ? def->FNo : grid.cell(row, BatchCol::Code);
  if (p.code.isEmpty()) p.code = grid.cell(row, BatchCol::Name);
  p.from = grid.cell(row, BatchCol::Value);
  p.to = grid.cell(row, BatchCol::Write);
  p.why = w.refusal;
  // Only refused rows with a definition can have their reason rewritten as a limit.
  if (w.kind != BatchWrite::Kind::Refused || !def) return p;
  // Beyond a limit is said as the comparison: "20 > 16". Decimal texts
  // only; a value too big for its register is compared all the same.
  double v = 0, lo = 0, hi = 0;
  if (!ParseDecimalText(p.to.trimmed(), v) || !ParseDecimalText(def->min.trimmed(), lo) ||
      !ParseDecimalText(def->max.trimmed(), hi) || lo > hi)
    return p;
  // A row of "2" against a min of "5" reads "< 5".
  if (v > hi)
    p.why = QStringLiteral("> ") + def->max.trimmed();
  else if (v < lo)
    p.why = QStringLiteral("< ") + def->min.trimmed();
  return p;
}

BatchCount BatchModify::CountWrites(TDeviceClass& device, bool english) {
  BatchCount c;
  // Held marks from an earlier question are dropped, so each count starts with every guarded row
  // eligible.
  for (int r = 1; r < grid.rowCount(); ++r) grid.setCell(r, BatchCol::Held, QString());
  const std::vector<int> last = lastRows();
  for (int r = 1; r < grid.rowCount(); ++r) {
    const BatchWrite w = writeOf(device, r, english, last);
    switch (w.kind) {
      case BatchWrite::Kind::NoAddress:
        // illegal is set for every row without a valid register, named or blank. Only named rows
        // get a reason and are listed as refused.
        c.illegal = true;
        if (w.refusal.isEmpty()) break;
        grid.setCell(r, BatchCol::State, w.refusal);
        c.refused.push_back(r);
        break;
      case BatchWrite::Kind::Refused:
        grid.setCell(r, BatchCol::State, w.refusal);
        c.refused.push_back(r);
        c.notWritten.push_back(planRow(device, r, w));
        break;
      case BatchWrite::Kind::Skipped:
        grid.setCell(r, BatchCol::State, w.refusal);
        c.refused.push_back(r);
        c.skipped.push_back(planRow(device, r, w));
        break;
      case BatchWrite::Kind::Write:
        ++c.writes;
        c.toWrite.push_back(planRow(device, r, w));
        break;
      case BatchWrite::Kind::Same: break;
    }
  }
  return c;
}

// Rows without an address are left alone. The rows whose State text actually changed are returned.
std::vector<int> BatchModify::MarkRefusals(TDeviceClass& device, bool english) {
  std::vector<int> changed;
  const std::vector<int> last = lastRows();
  for (int r = 1; r < grid.rowCount(); ++r) {
    if (!HasAddress(r)) continue;
    const BatchWrite w = writeOf(device, r, english, last);
    const QString now = grid.cell(r, BatchCol::State);
    QString state = now;
    if (w.kind == BatchWrite::Kind::Refused || w.kind == BatchWrite::Kind::Skipped)
      state = w.refusal;
    else if (!IsBatchStateWord(now))
      state.clear();  // an earlier reason that no longer holds
    if (state == now) continue;
    grid.setCell(r, BatchCol::State, state);
    changed.push_back(r);
  }
  return changed;
}

// Rows outside 1..rowCount-1 are ignored.
void BatchModify::HoldRows(const std::vector<BatchPlanRow>& rows) {
  for (const BatchPlanRow& p : rows)
    if (p.row >= 1 && p.row < grid.rowCount()) grid.setCell(p.row, BatchCol::Held, QStringLiteral("1"));
}

// Entries follow data rows from row 1, so row r sits at index r-1; a row naming no register gives
// -1.
std::vector<int> BatchModify::lastRows() const {
  std::vector<int> regs;
  for (int r = 1; r < grid.rowCount(); ++r) {
    uint16_t reg = 0;
    // A damaged record still names its register, as the file reader counts it.
    if (RowRegister(r, reg) || SheetRegister(grid.cell(r, BatchCol::FileRegister), reg))
      regs.push_back(reg);
    else
      regs.push_back(-1);
  }
  return LastOfEachRegister(regs);
}

// --- answers ---

void BatchModify::markConfirmed(TDeviceClass& device, int row, std::vector<int>& changed) {
  uint16_t reg = 0;
  RowRegister(row, reg);
  if (device.getAddrInd(reg) != kNotFound) {
    grid.setCell(row, BatchCol::Value, grid.cell(row, BatchCol::Write));
    grid.setCell(row, BatchCol::State, BatchState::kOK);
  } else {
    grid.setCell(row, BatchCol::State, BatchState::kOver);
  }
  changed.push_back(row);
}

// Answers from another station are ignored. A read fills rows and a write settles one row; any
// other answer changes nothing.
std::vector<int> BatchModify::Response(TDeviceClass& device, const LinkAnswer& answer) {
  std::vector<int> changed;
  // Another drive's answer says nothing about this one's registers.
  if (answer.station != device.DevID()) return changed;
  const uint16_t reg = answer.reg;
  if (answer.isRead()) {
    // A block at register 100 with 4 words covers registers 100 to 103.
    const uint32_t end = static_cast<uint32_t>(reg) + static_cast<uint32_t>(answer.words.size());
    // Every row the block covers, wherever it stands in the grid.
    for (int r = 1; r < grid.rowCount(); ++r) {
      uint16_t a = 0;
      if (!RowRegister(r, a) || a < reg || a >= end) continue;
      const int i = device.getAddrInd(a);
      if (i == kNotFound) continue;
      const TValRec& e = device.vL[static_cast<size_t>(i)];
      if (!e.FNo.isEmpty()) grid.setCell(r, BatchCol::Code, e.FNo);
      // A value the definition cannot show is left empty, so ReadStep reads the row again.
      QString now = RegisterValueText(device, a, e.dot);
      if (now == kNoValueText) now.clear();
      grid.setCell(r, BatchCol::Value, now);
      const QString def = DefaultValueText(device, i);
      grid.setCell(r, BatchCol::Default, def.isEmpty() ? kNoValueText : def);
      grid.setCell(r, BatchCol::Max, e.max);
      grid.setCell(r, BatchCol::Min, e.min);
      changed.push_back(r);
    }
    return changed;
  }
  if (!answer.isWrite()) return changed;
  int first = 0;
  for (int r = 1; r < grid.rowCount(); ++r) {
    uint16_t a = 0;
    // Only rows still in the write state for this register are considered, and the first
    // confirming one is settled.
    if (!RowRegister(r, a) || a != reg || grid.cell(r, BatchCol::State) != BatchState::kWrite) continue;
    if (!first) first = r;
    const Planned p = plannedValue(device, r, false);
    // A 0x06 answer echoes the value; a 0x10 answer the register and the
    // quantity, which is 2 for the one 32-bit value written.
    const bool confirms = p.ok && p.function == answer.function &&
                          (answer.function == 0x06 ? (p.value & 0xFFFF) == answer.value : answer.value == 2);
    if (confirms) {
      markConfirmed(device, r, changed);
      return changed;
    }
  }
  // When no waiting row matches the answer, the first waiting row for the register fails.
  if (first) {
    grid.setCell(first, BatchCol::State, BatchState::kFail);
    changed.push_back(first);
  }
  return changed;
}

std::vector<int> BatchModify::Lost(TDeviceClass& device, const SentRequest& lost) {
  std::vector<int> changed;
  // Only lost writes matter here; a lost read leaves its row in the read state.
  if (lost.station != device.DevID() || (lost.function != 0x06 && lost.function != 0x10)) return changed;
  for (int r = 1; r < grid.rowCount(); ++r) {
    uint16_t a = 0;
    // Only the first row still in the write state for that register fails.
    if (!RowRegister(r, a) || a != lost.reg || grid.cell(r, BatchCol::State) != BatchState::kWrite) continue;
    grid.setCell(r, BatchCol::State, BatchState::kFail);
    changed.push_back(r);
    break;
  }
  return changed;
}

// --- rows ---

void BatchModify::DeleteRow(int row) {
  // Row 0, the headers, can never be deleted.
  if (row < 1 || row >= grid.rowCount()) return;
  DeleteGridRow(grid, row);
  // The cycle goes on with the row that moved up into its place.
  if (row <= iRow && iRow > 0) --iRow;
}

// iRow is reset so a running cycle starts again at the first row.
void BatchModify::ClearRows() {
  ClearGridRows(grid);
  iRow = 0;
}

// Any State text, a refusal reason included, is replaced by × or cleared by a second toggle.
void BatchModify::ToggleMark(int row) {
  if (row < 1 || row >= grid.rowCount()) return;
  grid.setCell(row, BatchCol::State,
               grid.cell(row, BatchCol::State) == BatchState::kMark ? QString() : BatchState::kMark);
}

}  // namespace kelvara
