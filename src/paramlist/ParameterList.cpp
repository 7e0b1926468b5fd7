/*
 * Builds the parameter grid from a device's value list and drives read-all over it. fill keeps
 * each listed entry as one row, with value and default texts from ParamValueText and
 * ParamDefaultText, and counts the entries of each class. takeResponse binary-searches the Address
 * column, whose rows ascend by register, for the rows an answer covers, then refreshes their
 * values and export marks. ReadAll queues the block from the first unread entry on the CommLayer.
 * On each answer it queues the next block at once, unless a cyclic read is due after CyclicTurnMs,
 * in which case it waits for that read's answer.
 */
#include "paramlist/ParameterList.h"

#include <algorithm>

#include "device/DeviceClass.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

constexpr auto is32Bit = Is32BitCode;

// The entry of the register after entry `index`, when the list holds it.
const TValRec* highWordOf(const TDeviceClass& device, int index) {
  const size_t next = static_cast<size_t>(index) + 1;
  if (next >= device.vL.size()) return nullptr;
  const TValRec& h = device.vL[next];
  // The next entry counts as the high word only when its register is exactly one above: entry
  // 0x1000 followed by 0x1001 gives that entry, followed by 0x1002 gives nullptr.
  return h.a == static_cast<uint32_t>(device.vL[static_cast<size_t>(index)].a) + 1 ? &h : nullptr;
}

bool isCategory(const QString& text, uint16_t flag) {
  // The class text is matched in both languages, so marking works whichever language the grid was
  // filled in.
  return text == PropertyFlagText(flag, false) || text == PropertyFlagText(flag, true);
}

}  // namespace

QStringList ParamListHeaders(bool english) {
  if (english)
    return {QStringLiteral("Rec"),
            QStringLiteral("F.Code"),
            QStringLiteral("ParameterName"),
            QStringLiteral("Value▼"),
            QStringLiteral("Default"),
            QStringLiteral("Unit"),
            QStringLiteral("Max value"),
            QStringLiteral("Min value"),
            QStringLiteral("Property"),
            QStringLiteral("ParametType"),
            QStringLiteral("output▼"),
            QStringLiteral("address"),
            QString()};
  return {QStringLiteral("序号"),
          QStringLiteral("功能码"),
          QStringLiteral("名称"),
          QStringLiteral("当前值▼"),
          QStringLiteral("默认值"),
          QStringLiteral("单位"),
          QStringLiteral("最大值"),
          QStringLiteral("最小值"),
          QStringLiteral("读写属性"),
          QStringLiteral("参数类型"),
          QStringLiteral("导出▼"),
          QStringLiteral("地址"),
          QString()};
}

bool IsListed(const TValRec& e) {
  return e.Pro < 16 && !e.FNo.isEmpty();
}

QString ParamValueText(TDeviceClass& device, int index, const QString& unread) {
  if (index < 0 || index >= static_cast<int>(device.vL.size())) return unread;
  const TValRec& e = device.vL[static_cast<size_t>(index)];
  // kNoValue marks an entry the drive has not answered yet.
  if (e.v == kNoValue) return unread;
  if (is32Bit(e.dot)) {
    const TValRec* high = highWordOf(device, index);
    if (!high || high->v == kNoValue) return unread;
  }
  return device.getValStr(index, unread, false);
}

QString ParamDefaultText(TDeviceClass& device, int index) {
  if (index < 0 || index >= static_cast<int>(device.vL.size())) return {};
  const TValRec& e = device.vL[static_cast<size_t>(index)];
  // The default is composed here only for listed-range entries with a default; otherwise the value
  // list formats it.
  if (is32Bit(e.dot) && e.Pro <= 15 && e.def != kNoValue) {
    // The default's high word is the next register's default, not its value.
    const TValRec* high = highWordOf(device, index);
    // A missing high-word default counts as 0, so the low word alone is shown.
    const uint16_t h = high && high->def != kNoValue ? high->def : 0;
    // The shift is done on uint32_t and then reinterpreted. With low default 0x0010 and high
    // default 0x0001, this gives 0x00010010, 65552, formatted by e.dot.
    return FormatValue(static_cast<int32_t>(static_cast<uint32_t>(h) << 16 | e.def), e.dot);
  }
  return device.getValStr(index, QString(), true);
}

QString ExportMark(const QString& category, const QString& value, const QString& def, const ExportBoxes& boxes,
                   const QString& current) {
  // With no class text, only notAll decides: × when the value equals the default, otherwise √.
  if (category.isEmpty()) return boxes.notAll && value == def ? ExportNo() : ExportYes();
  bool box = false;
  // Flag 8 is the model-dependent box, 2 factory and 4 study. For example, a factory row with the
  // factory box off gets ×. With the box on, it gets √ when its value differs from the default; an
  // equal value gets × under notAll.
  if (isCategory(category, 8))
    box = boxes.power;
  else if (isCategory(category, 2))
    box = boxes.factory;
  else if (isCategory(category, 4))
    box = boxes.study;
  else
    return current;
  if (!box) return ExportNo();
  if (value != def) return ExportYes();
  return boxes.notAll ? ExportNo() : ExportYes();
}

bool IsRedRow(const QString& value, const QString& def) {
  // An unread value is never red, even though "-.-" differs from any default.
  return value != def && value != UnreadText() && !HasLetterAfterH(def);
}

int FirstUnreadIndex(const TDeviceClass& device) {
  for (size_t i = 0; i < device.vL.size(); ++i) {
    const TValRec& e = device.vL[i];
    // A nonzero receive stamp (answered or timed out) skips the entry, so one pass of read-all
    // ends even if some reads time out.
    if (e.v == kNoValue && e.Pro < 16 && e.s == 0) return static_cast<int>(i);
  }
  return kNotFound;
}

std::optional<ReadBlock> NextReadBlock(TDeviceClass& device, int maxLen) {
  const int i = FirstUnreadIndex(device);
  if (i == kNotFound) return std::nullopt;
  const uint16_t reg = device.vL[static_cast<size_t>(i)].a;
  const int count = device.getSendLen(maxLen, reg);
  // A nonpositive length means nothing can be sent, which ends read-all like having no unread
  // entry.
  if (count <= 0) return std::nullopt;
  return ReadBlock{reg, count};
}

QString ReadBlockText(const ReadBlock& block, const QTime& time) {
  // %.4x gives four lowercase, zero-padded hex digits.
  return time.toString(QStringLiteral("HH:mm:ss")) + QString::asprintf(" Cmd_Addr %.4x Len %d", block.reg, block.count);
}

// ---------------------------------------------------------------- ReadAll

int ReadAll::CyclicTurnMs(int cyclicItems) {
  // 2500 ms is split over the polls and kept within 100..1000 ms. Five polls give 500; one poll
  // gives 2500, clamped to 1000; fifty polls give 50, raised to 100. max(1, …) avoids a division
  // by zero.
  return std::clamp(kPollingRoundMs / std::max(1, cyclicItems), 100, 1000);
}

std::optional<ReadBlock> ReadAll::queueNext(TDeviceClass& device, int maxLen) {
  const std::optional<ReadBlock> block = NextReadBlock(device, maxLen);
  if (!block) return std::nullopt;
  // When the queue refuses the block, FQueued and the turn state stay as they were.
  if (!device.QueueRead(block->reg, static_cast<uint16_t>(block->count))) return std::nullopt;
  // Recording the block lets answered() recognise its reply; clearing FTurnGiven ends any polling
  // turn.
  FQueued = block;
  FTurnGiven = false;
  return block;
}

std::optional<ReadBlock> ReadAll::tick(TDeviceClass& device, int maxLen, int64_t nowMs) {
  // Read-all starts, or takes the line back from a turn whose answer did
  // not come: the polling counts as served now.
  if (!FQueued || FTurnGiven) FLastTurn = nowMs;
  return queueNext(device, maxLen);
}

std::optional<ReadBlock> ReadAll::answered(TDeviceClass& device, const LinkAnswer& answer, int maxLen, bool fastSend,
                                           int64_t nowMs) {
  // Without fast send only tick() queues blocks.
  if (!fastSend) return std::nullopt;
  const SentRequest& q = answer.request;
  // A read's request carries its register count in `value`, so station, function 0x03, register
  // and count together identify read-all's block.
  const bool mine = FQueued && q.station == device.DevID() && q.function == 0x03 && q.reg == FQueued->reg &&
                    q.value == FQueued->count;
  if (mine) {
    FQueued.reset();
    const int polls = static_cast<int>(FComm->cyclicItems().size());
    // For example, with 5 polls the turn falls every 500 ms. If 600 ms have passed since
    // FLastTurn, nothing is queued and the link's next send is a cyclic read.
    if (polls > 0 && nowMs - FLastTurn >= CyclicTurnMs(polls)) {
      // The link sends a cyclic read next, as nothing is queued.
      FTurnGiven = true;
      return std::nullopt;
    }
    return queueNext(device, maxLen);
  }
  if (FQueued && !waiting(device.DevID(), *FQueued)) {
    // The block ended without its answer (lost, refused): the next one
    // goes now rather than at the next tick.
    FQueued.reset();
    return queueNext(device, maxLen);
  }
  // During a given turn, the next answer that is not read-all's, normally the cyclic read's, ends
  // the turn. Resetting FLastTurn starts the next interval.
  if (!FTurnGiven) return std::nullopt;
  FLastTurn = nowMs;
  return queueNext(device, maxLen);
}

bool ReadAll::waiting(uint8_t station, const ReadBlock& block) const {
  // Called while another request's answer is dispatched: the block is not
  // on the line, so it still waits only if it is queued.
  return std::any_of(FComm->queuedCommands().begin(), FComm->queuedCommands().end(), [&](const CommandItem& it) {
    // Only station, function and register are compared, not the count.
    return it.station() == station && it.function() == 0x03 && it.reg() == block.reg;
  });
}

// ---------------------------------------------------------------- ParameterList

ParameterList::ParameterList() : grid(2, ParamCol::Count) {
  // The grid starts as the Chinese header row plus one empty row.
  grid.rows.front() = ParamListHeaders(false);
}

void ParameterList::setRow(int row, TDeviceClass& device, int index, bool english, const ExportBoxes& boxes) {
  const TValRec& e = device.vL[static_cast<size_t>(index)];
  grid.setCell(row, ParamCol::Code, e.FNo);
  grid.setCell(row, ParamCol::Name, e.nam);
  grid.setCell(row, ParamCol::Value, ParamValueText(device, index, UnreadText()));
  grid.setCell(row, ParamCol::Default, ParamDefaultText(device, index));
  grid.setCell(row, ParamCol::Unit, e.uni);
  grid.setCell(row, ParamCol::Max, e.max);
  grid.setCell(row, ParamCol::Min, e.min);
  grid.setCell(row, ParamCol::Property, WritePropertyText(e.Pro, english));
  grid.setCell(row, ParamCol::Class, PropertyFlagText(e.Pro, english));
  grid.setCell(row, ParamCol::Export, QString());
  grid.setCell(row, ParamCol::Address, QString::number(e.a));
  grid.setCell(row, ParamCol::Dot, QString::number(e.dot));
  // Only a value already answered gets a mark; an unread row keeps the empty export cell set
  // above.
  if (grid.cell(row, ParamCol::Value) != UnreadText()) markExport(row, boxes);
}

bool ParameterList::fill(TDeviceClass& device, bool english, const ExportBoxes& boxes) {
  std::vector<int> listed;
  CategoryCounts c;
  for (size_t i = 0; i < device.vL.size(); ++i) {
    const TValRec& e = device.vL[i];
    if (!IsListed(e)) continue;
    listed.push_back(static_cast<int>(i));
    // Write property 8..15 is model-dependent, 4..7 study and 2..3 factory. Entries at 0..1 are
    // listed but fall into no class.
    if (e.Pro >= 8)
      ++c.model;
    else if (e.Pro >= 4)
      ++c.study;
    else if (e.Pro >= 2)
      ++c.factory;
  }
  // At least one data row is kept below the header, so an empty list still has two rows.
  grid = GridTable(std::max(static_cast<int>(listed.size()), 1) + 1, ParamCol::Count);
  grid.rows.front() = ParamListHeaders(english);
  // Returning here leaves total and counts as they were.
  if (listed.empty()) return false;
  for (size_t r = 0; r < listed.size(); ++r) {
    const int row = static_cast<int>(r) + 1;
    grid.setCell(row, ParamCol::No, QString::number(row));
    setRow(row, device, listed[r], english, boxes);
  }
  grid.selectedRow = 1;
  total = static_cast<int>(listed.size());
  counts = c;
  return true;
}

std::optional<uint16_t> ParameterList::registerOf(int row) const {
  bool ok = false;
  const uint v = grid.cell(row, ParamCol::Address).toUInt(&ok);
  // An emptied row's blank cell fails toUInt, which is how such rows report no register.
  if (!ok || v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}

std::optional<std::pair<int, int>> ParameterList::rowsForResponse(uint16_t reg, int count) const {
  if (count <= 0) return std::nullopt;
  // Binary search for the first row at or above reg; rows emptied by
  // deleting or clearing are at the end and sort after every register.
  int low = 1, high = grid.rowCount();
  while (low < high) {
    const int mid = (low + high) / 2;
    const std::optional<uint16_t> r = registerOf(mid);
    // Rows without a register fall to the high side, which matches their place at the end. For
    // example, with registers 10, 11, 12 and 20 at rows 1..4, reg 11 stops at row 2.
    if (r && *r < reg)
      low = mid + 1;
    else
      high = mid;
  }
  // The end is computed in 32 bits so that reg + count cannot wrap past 0xFFFF. In the example,
  // with count 2 the end is 13, so rows 2..3 are taken and row 4 (register 20) stops the scan.
  const uint32_t end = static_cast<uint32_t>(reg) + static_cast<uint32_t>(count);
  int last = low - 1;
  for (int row = low; row < grid.rowCount(); ++row) {
    const std::optional<uint16_t> r = registerOf(row);
    if (!r || *r >= end) break;
    last = row;
  }
  // None when the first row at or above reg already lies past the end or is empty.
  if (last < low) return std::nullopt;
  return std::make_pair(low, last);
}

std::optional<std::pair<int, int>> ParameterList::takeResponse(TDeviceClass& device, uint16_t reg, int count,
                                                               const ExportBoxes& boxes) {
  const auto rows = rowsForResponse(reg, count);
  if (!rows) return std::nullopt;
  for (int row = rows->first; row <= rows->second; ++row) {
    // registerOf has a value for every row in the range. An index getAddrInd cannot match makes
    // ParamValueText return the unread text.
    const int index = device.getAddrInd(*registerOf(row));
    const QString text = ParamValueText(device, index, UnreadText());
    // Rows whose register still has no value keep their earlier text.
    if (text == UnreadText()) continue;
    grid.setCell(row, ParamCol::Value, text);
    markExport(row, boxes);
  }
  return rows;
}

void ParameterList::markExport(int row, const ExportBoxes& boxes) {
  // The row's current mark is passed in, so classes ExportMark does not know keep it.
  grid.setCell(row, ParamCol::Export,
               ExportMark(grid.cell(row, ParamCol::Class), grid.cell(row, ParamCol::Value),
                          grid.cell(row, ParamCol::Default), boxes, grid.cell(row, ParamCol::Export)));
}

void ParameterList::markAnswered(const ExportBoxes& boxes) {
  for (int row = 1; row < grid.rowCount(); ++row) {
    const QString v = grid.cell(row, ParamCol::Value);
    // An empty value is an emptied row and gets no mark.
    if (!v.isEmpty() && v != UnreadText()) markExport(row, boxes);
  }
}

void ParameterList::toggleExport(int row) {
  grid.setCell(row, ParamCol::Export, grid.cell(row, ParamCol::Export) == ExportYes() ? ExportNo() : ExportYes());
}

bool ParameterList::isRedRow(int row) const {
  // A row with no number (an emptied or placeholder row) is never red.
  if (grid.cell(row, ParamCol::No).isEmpty()) return false;
  return IsRedRow(grid.cell(row, ParamCol::Value), grid.cell(row, ParamCol::Default));
}

int ParameterList::readCount() const {
  int n = 0;
  for (int row = 1; row < grid.rowCount(); ++row) {
    const QString v = grid.cell(row, ParamCol::Value);
    if (!v.isEmpty() && v != UnreadText()) ++n;
  }
  return n;
}

}  // namespace kelvara
