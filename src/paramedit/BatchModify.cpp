#include "paramedit/BatchModify.h"

#include <QFileInfo>
#include <algorithm>

#include "app/IniFile.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/HexText.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramedit/KeyboardBrowse.h"
#include "paramedit/ParamValue.h"

namespace kelvara {

namespace {

const QString kNoValueText = QStringLiteral("-.-");
// Whatever the settings say, a read asks for at least one register and no
// more than an answer frame holds.
constexpr int kMostRegistersPerRead = 120;
// The first sheet row with data; rows 1-3 are the template's title and header.
constexpr int kFirstSheetRow = 4;

bool isWriteCommand(const QString& command) {
  return command == QLatin1String("06") || command == QLatin1String("10");
}

// A register value of the text file fits the parameter: any 32-bit number
// for the 32-bit codes, the bits a bit pattern shows, one register for the
// others (a signed parameter may also be given as a negative number).
bool fitsParameter(qint64 v, uint16_t dot) {
  if (ParamIsWrittenAsTwoRegisters(dot)) return v >= INT32_MIN && v <= INT32_MAX;
  // A bit pattern shows `dot` bits: more would be written without being seen.
  if (IsBitPatternCode(dot) && dot < 16) return v >= 0 && v < (qint64{1} << dot);
  if (v >= 0 && v <= 0xFFFF) return true;
  return IsSignedCode(dot) && v >= -32768 && v < 0;
}

// Characters 1-6 (command and register) and the value's 1 to 8 digits must
// all be hexadecimal digits: the reader takes anything else for 0, which
// would make up a register.
bool isWholeRecord(const QString& text) {
  if (text.size() < 7) return false;
  const qsizetype n = std::min<qsizetype>(text.size(), 14);
  for (qsizetype i = 0; i < n; ++i)
    if (!IsHexDigit(text[i])) return false;
  return true;
}

// Whether a request of this cycle still waits in the command queue (it
// leaves the queue once answered or lost).
bool requestWaiting(const CommLayer& comm, uint8_t station, bool writes) {
  return std::any_of(comm.commandQueue.begin(), comm.commandQueue.end(), [&](const CommandItem& i) {
    return i.station() == station && (writes ? i.function() == 0x06 || i.function() == 0x10 : i.function() == 0x03);
  });
}

QString beyondRange(bool english) {
  return ZhEn(english, "数值超出参数范围", "Value beyond the parameter's range");
}

}  // namespace

QStringList BatchHeaders(bool english) {
  if (english)
    return {QStringLiteral("F.Code"), QStringLiteral("Name"),    QStringLiteral("Command"), QStringLiteral("write"),
            QStringLiteral("Value"),  QStringLiteral("Default"), QStringLiteral("State▼"),  QStringLiteral("Max"),
            QStringLiteral("Min"),    QStringLiteral("Address")};
  return {QStringLiteral("功能码"), QStringLiteral("名称"),   QStringLiteral("命令"),  QStringLiteral("写入值"),
          QStringLiteral("当前值"), QStringLiteral("默认值"), QStringLiteral("状态▼"), QStringLiteral("最大值"),
          QStringLiteral("最小值"), QStringLiteral("地址码")};
}

BatchFileKind BatchFileKindOf(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (name.contains(QLatin1String(".txt"))) return BatchFileKind::Text;
  if (name.contains(QLatin1String(".xls")) || name.contains(QLatin1String(".bin"))) return BatchFileKind::Workbook;
  return BatchFileKind::Illegal;
}

BatchModify::BatchModify() : grid(2, BatchCol::kCount) {}

// --- files ---

void BatchModify::ShowTextRecords(TDeviceClass& device, const std::vector<TextRecord>& records,
                                  const QStringList& texts, bool english) {
  iRow = 0;
  grid = GridTable(std::max<int>(2, static_cast<int>(records.size()) + 1), BatchCol::kCount);
  for (size_t i = 0; i < records.size(); ++i) {
    const TextRecord& t = records[i];
    const int r = static_cast<int>(i) + 1;
    grid.setCell(r, BatchCol::Name, t.name);
    grid.setCell(r, BatchCol::Command, t.command);
    grid.setCell(r, BatchCol::FileCommand, t.command);
    const bool whole = i >= static_cast<size_t>(texts.size()) || isWholeRecord(texts[static_cast<qsizetype>(i)]);
    if (!whole) {
      // Without a register the row is never read or written, and Execute
      // refuses the set until the row is deleted.
      grid.setCell(r, BatchCol::State, ZhEn(english, "记录格式错误", "Bad record"));
      continue;
    }
    grid.setCell(r, BatchCol::Address, QString::number(t.reg));
    grid.setCell(r, BatchCol::Code, device.GetFunNo(t.reg));
    grid.setCell(r, BatchCol::Write, QString::number(t.value));
    grid.setCell(r, BatchCol::Raw, QString::number(t.value));
    if (t.command == QLatin1String("03")) {
      grid.setCell(r, BatchCol::Value, t.extra1);
      grid.setCell(r, BatchCol::Default, t.extra2);
    }
  }
  ApplyDefinitions(device);
}

bool BatchModify::ReadTextFile(TDeviceClass& device, const QString& path, bool english, QString* error) {
  std::vector<TextRecord> records;
  if (!ReadParamTextFile(path, records, error)) return false;
  // The record texts themselves, to tell a damaged one: the reader makes
  // numbers of whatever it finds.
  QStringList texts;
  IniFile ini(path);
  if (ini.load()) {
    for (const QString& line : ini.readSectionValues(QStringLiteral("Record"))) {
      const qsizetype p = line.indexOf(QLatin1Char('='));
      if (p >= 0) texts << line.mid(p + 1);
    }
  }
  if (texts.size() != static_cast<qsizetype>(records.size())) texts.clear();
  ShowTextRecords(device, records, texts, english);
  return true;
}

void BatchModify::ShowSheet(TDeviceClass& device, const Sheet& sheet) {
  iRow = 0;
  std::vector<QStringList> rows;
  // Through the last used row: a workbook whose last data row is its last
  // used row keeps that row.
  for (int r = kFirstSheetRow; r <= sheet.usedRows; ++r) {
    const QString name = sheet.text(r, 2);
    if (name.isEmpty()) break;
    QStringList row(BatchCol::kCount, QString());
    row[BatchCol::Code] = sheet.text(r, 1);
    row[BatchCol::Name] = name;
    row[BatchCol::Command] = QStringLiteral("06");
    row[BatchCol::FileCommand] = QStringLiteral("06");
    row[BatchCol::Write] = sheet.text(r, 3);
    row[BatchCol::Default] = sheet.text(r, 4);
    row[BatchCol::Address] = sheet.text(r, 10).trimmed();
    rows.push_back(row);
  }
  grid = GridTable(1, BatchCol::kCount);
  grid.rows.insert(grid.rows.end(), rows.begin(), rows.end());
  if (grid.rowCount() < 2) grid = GridTable(2, BatchCol::kCount);
  ApplyDefinitions(device);
  // A value that is its default is marked for the user.
  for (int r = 1; r < grid.rowCount(); ++r)
    if (!grid.cell(r, BatchCol::Name).isEmpty() && grid.cell(r, BatchCol::Default) == grid.cell(r, BatchCol::Write))
      grid.setCell(r, BatchCol::State, BatchState::kMark);
}

bool BatchModify::ReadWorkbook(TDeviceClass& device, const QString& path, QString* error) {
  Sheet sheet;
  if (!ReadFirstSheet(path, sheet, error)) return false;
  ShowSheet(device, sheet);
  return true;
}

void BatchModify::ApplyDefinitions(TDeviceClass& device) {
  for (int r = 1; r < grid.rowCount(); ++r) {
    uint16_t reg = 0;
    if (!RowRegister(r, reg)) continue;
    const int i = device.getAddrInd(reg);
    const TValRec* def = i != kNotFound ? &device.vL[static_cast<size_t>(i)] : nullptr;
    const QString fileCommand = grid.cell(r, BatchCol::FileCommand);
    if (isWriteCommand(fileCommand))
      grid.setCell(r, BatchCol::Command,
                   !def                                     ? fileCommand
                   : ParamIsWrittenAsTwoRegisters(def->dot) ? QStringLiteral("10")
                                                            : QStringLiteral("06"));
    const QString raw = grid.cell(r, BatchCol::Raw);
    if (!raw.isEmpty()) {
      const qint64 v = raw.toLongLong();
      QString shown = QString::number(v);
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

bool BatchModify::RowRegister(int row, uint16_t& reg) const {
  const QString text = grid.cell(row, BatchCol::Address).trimmed();
  if (!IsDigitsText(text)) return false;
  bool ok = false;
  const uint v = text.toUInt(&ok);
  if (!ok || v > 0xFFFF) return false;
  reg = static_cast<uint16_t>(v);
  return true;
}

bool BatchModify::waitForAnswers(const CommLayer& comm, uint8_t station, bool writes) {
  iRow = grid.rowCount();
  if (requestWaiting(comm, station, writes) && ++FRefusals < queueTries) return true;
  FRefusals = 0;
  return false;
}

bool BatchModify::retryRefused(int row) {
  if (++FRefusals < queueTries) {
    iRow = row - 1;  // the same row again at the next tick
    return true;
  }
  FRefusals = 0;
  return false;
}

BatchStep BatchModify::ReadStep(TDeviceClass& device, CommLayer& comm, int maxLen) {
  BatchStep s;
  for (int r = iRow + 1; r < grid.rowCount(); ++r) {
    if (!grid.cell(r, BatchCol::Value).isEmpty()) continue;
    uint16_t reg = 0;
    if (!RowRegister(r, reg)) continue;
    s.row = r;
    iRow = r;
    const int len = device.getSendLen(std::clamp(maxLen, 1, kMostRegistersPerRead), reg);
    if (len <= 0) return s;  // no definition: nothing to read it by
    s.queued = comm.QueueCommand(device.DevID(), 0x03, reg, static_cast<uint16_t>(len), 0);
    if (s.queued) {
      FRefusals = 0;
      grid.setCell(r, BatchCol::State, BatchState::kRead);
    } else if (!retryRefused(r)) {
      grid.setCell(r, BatchCol::State, BatchState::kFail);
      s.marked.push_back(r);
    }
    return s;
  }
  s.finished = !waitForAnswers(comm, device.DevID(), false);
  return s;
}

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
  digits.remove(QLatin1Char('.'));
  if (!IsDigitsText(digits)) {
    p.refusal = ZhEn(english, "输入值非法,不能修改", "Illegal input value");
    return p;
  }
  bool ok = false;
  const qulonglong v = digits.toULongLong(&ok);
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
  BatchWrite w;
  if (!RowRegister(row, w.reg)) {
    if (!grid.cell(row, BatchCol::Name).isEmpty()) w.refusal = ZhEn(english, "地址无效", "No valid register");
    return w;
  }
  if (grid.cell(row, BatchCol::Write) == grid.cell(row, BatchCol::Value)) {
    w.kind = BatchWrite::Kind::Same;
    return w;
  }
  const Planned p = plannedValue(device, row, english);
  w.kind = BatchWrite::Kind::Refused;
  if (!p.ok) {
    w.refusal = p.refusal;
    return w;
  }
  const int i = device.getAddrInd(w.reg);
  if (i != kNotFound) {
    ParsedParamValue v;
    v.ok = true;
    v.raw = p.value;
    w.refusal = ParamWriteRefusal(device.vL[static_cast<size_t>(i)], v, device.RunHz() != 0, english);
    if (!w.refusal.isEmpty()) return w;
  }
  w.kind = BatchWrite::Kind::Write;
  w.function = p.function;
  w.value = p.value;
  return w;
}

BatchStep BatchModify::WriteStep(TDeviceClass& device, CommLayer& comm, bool english) {
  BatchStep s;
  for (int r = iRow + 1; r < grid.rowCount(); ++r) {
    const BatchWrite w = WriteOf(device, r, english);
    if (w.kind == BatchWrite::Kind::NoAddress || w.kind == BatchWrite::Kind::Same) continue;
    if (w.kind == BatchWrite::Kind::Refused) {
      grid.setCell(r, BatchCol::State, w.refusal);
      s.marked.push_back(r);
      continue;
    }
    s.row = r;
    iRow = r;
    s.queued = w.function == 0x10
                   ? comm.QueueWrite32(device.DevID(), w.reg, w.value, 0)
                   : comm.QueueCommand(device.DevID(), 0x06, w.reg, static_cast<uint16_t>(w.value & 0xFFFF), 0);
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

BatchCount BatchModify::CountWrites(TDeviceClass& device, bool english) {
  BatchCount c;
  for (int r = 1; r < grid.rowCount(); ++r) {
    const BatchWrite w = WriteOf(device, r, english);
    switch (w.kind) {
      case BatchWrite::Kind::NoAddress:
        c.illegal = true;
        if (w.refusal.isEmpty()) break;
        [[fallthrough]];
      case BatchWrite::Kind::Refused:
        grid.setCell(r, BatchCol::State, w.refusal);
        c.refused.push_back(r);
        break;
      case BatchWrite::Kind::Write: ++c.writes; break;
      case BatchWrite::Kind::Same: break;
    }
  }
  return c;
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

std::vector<int> BatchModify::Response(TDeviceClass& device, const CommLayer& comm, uint16_t reg) {
  std::vector<int> changed;
  const auto& rb = comm.recvBuf;
  const auto& sb = comm.sendBuf;
  // Another drive's answer says nothing about this one's registers.
  if (rb[0] != device.DevID()) return changed;
  if (rb[1] == 0x03) {
    if (sb[1] != 0x03 || (sb[2] << 8 | sb[3]) != reg) return changed;
    const uint32_t end = static_cast<uint32_t>(reg) + static_cast<uint32_t>(sb[4] << 8 | sb[5]);
    // Every row the block covers, wherever it stands in the grid.
    for (int r = 1; r < grid.rowCount(); ++r) {
      uint16_t a = 0;
      if (!RowRegister(r, a) || a < reg || a >= end) continue;
      const int i = device.getAddrInd(a);
      if (i == kNotFound) continue;
      const TValRec& e = device.vL[static_cast<size_t>(i)];
      if (!e.FNo.isEmpty()) grid.setCell(r, BatchCol::Code, e.FNo);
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
  if (rb[1] != 0x06 && rb[1] != 0x10) return changed;
  if ((rb[2] << 8 | rb[3]) != reg) return changed;
  const uint16_t word = static_cast<uint16_t>(rb[4] << 8 | rb[5]);
  int first = 0;
  for (int r = 1; r < grid.rowCount(); ++r) {
    uint16_t a = 0;
    if (!RowRegister(r, a) || a != reg || grid.cell(r, BatchCol::State) != BatchState::kWrite) continue;
    if (!first) first = r;
    const Planned p = plannedValue(device, r, false);
    // A 0x06 answer echoes the value; a 0x10 answer the register and the
    // quantity, which is 2 for the one 32-bit value written.
    const bool confirms = p.ok && p.function == rb[1] && (rb[1] == 0x06 ? (p.value & 0xFFFF) == word : word == 2);
    if (confirms) {
      markConfirmed(device, r, changed);
      return changed;
    }
  }
  if (first) {
    grid.setCell(first, BatchCol::State, BatchState::kFail);
    changed.push_back(first);
  }
  return changed;
}

std::vector<int> BatchModify::Lost(TDeviceClass& device, const CommLayer& comm) {
  std::vector<int> changed;
  const auto& sb = comm.sendBuf;
  if (sb[0] != device.DevID() || (sb[1] != 0x06 && sb[1] != 0x10)) return changed;
  const uint16_t reg = static_cast<uint16_t>(sb[2] << 8 | sb[3]);
  for (int r = 1; r < grid.rowCount(); ++r) {
    uint16_t a = 0;
    if (!RowRegister(r, a) || a != reg || grid.cell(r, BatchCol::State) != BatchState::kWrite) continue;
    grid.setCell(r, BatchCol::State, BatchState::kFail);
    changed.push_back(r);
    break;
  }
  return changed;
}

// --- rows ---

void BatchModify::DeleteRow(int row) {
  if (row < 1 || row >= grid.rowCount()) return;
  DeleteGridRow(grid, row);
  // The cycle goes on with the row that moved up into its place.
  if (row <= iRow && iRow > 0) --iRow;
}

void BatchModify::ClearRows() {
  ClearGridRows(grid);
  iRow = 0;
}

void BatchModify::ToggleMark(int row) {
  if (row < 1 || row >= grid.rowCount()) return;
  grid.setCell(row, BatchCol::State,
               grid.cell(row, BatchCol::State) == BatchState::kMark ? QString() : BatchState::kMark);
}

}  // namespace kelvara
