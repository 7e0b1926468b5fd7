/*
 * Lists a drive's parameters in a grid, keypad style: either one group taken from the device's
 * value list or the hits of a database search. It then keeps their values current: ReadTick picks
 * the next row with a register and queues a read of a block of consecutive registers, and RecPro
 * fills the rows that an answer covers. nextRow and readAddr are the read position the ticks
 * share, and ShowGroup, ShowSearchResult and Clear call restartPass whenever they replace the
 * grid. Values and defaults are shown in the parameter's own form, with a 32-bit value joined to
 * the next register.
 */
#include "paramedit/KeyboardBrowse.h"

#include <QDir>
#include <algorithm>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramedit/ParamValue.h"

namespace kelvara {

namespace {

// The text of a value not read yet; IsChangedValueRow treats it as no value at all.
const QString kNoValueText = QStringLiteral("-.-");

// Registers of one group: the keypad shows base .. base + 99.
constexpr int kGroupSpan = 99;
// Whatever the settings say, a read asks for at least one register and no
// more than an answer frame holds.
constexpr int kMostRegistersPerRead = 120;

// Filters that search by a property flag rather than by text, so SearchAllowed lets them run with
// the search box empty.
bool isPropertyFilter(ParamFilter f) {
  return f == ParamFilter::FactoryCorrected || f == ParamFilter::Study || f == ParamFilter::ModelDependent ||
         f == ParamFilter::ReadOnly;
}

// The 32-bit codes keep their high word in the next register, which is the
// next entry of the list.
const TValRec* highWordEntry(const TDeviceClass& device, int index) {
  // Only an entry exactly one register up counts: with entries at 300 and 302, the one at 300 has
  // no high word and null comes back.
  const size_t next = static_cast<size_t>(index) + 1;
  if (next >= device.vL.size() || device.vL[next].a != device.vL[static_cast<size_t>(index)].a + 1) return nullptr;
  return &device.vL[next];
}

}  // namespace

QString DefaultValueText(const TDeviceClass& device, int index) {
  if (index < 0 || static_cast<size_t>(index) >= device.vL.size()) return {};
  const TValRec& e = device.vL[static_cast<size_t>(index)];
  if (e.Pro > 15 || e.def == kNoValue) return {};
  uint16_t high = 0;
  if (ParamRegisterCount(e.dot) == 2) {
    // The high word's default is the next register's.
    const TValRec* h = highWordEntry(device, index);
    // A 32-bit default without its next-register entry shows nothing rather than half a value.
    if (!h) return {};
    high = h->def;
  }
  return ParamValueText(ParamRawFromWords(e.def, high, e.dot), e.dot);
}

QStringList KeyboardHeaders(bool english) {
  if (english)
    return {QStringLiteral("F.Code"), QStringLiteral("ParametName"), QStringLiteral("Value"),
            QStringLiteral("Unit"),   QStringLiteral("Default"),     QStringLiteral("Max"),
            QStringLiteral("Min"),    QStringLiteral("Property"),    QStringLiteral("ParametType")};
  return {QStringLiteral("功能码"), QStringLiteral("名称"),     QStringLiteral("当前值"),
          QStringLiteral("单位"),   QStringLiteral("默认值"),   QStringLiteral("最大值"),
          QStringLiteral("最小值"), QStringLiteral("读写属性"), QStringLiteral("参数类型")};
}

QStringList GroupItems(const std::vector<GroupRow>& groups) {
  QStringList items;
  // Each item is the first two characters of the group's code, a space and its name: code "P0.00"
  // with group "Basic" gives "P0 Basic".
  for (const GroupRow& g : groups) items << g.FunctNo.left(2) + QLatin1Char(' ') + g.FunctGroup;
  return items;
}

// Keeps the remembered group while it is still in the list, otherwise the first; -1 only when
// there are no groups, so remembered 5 of 3 groups gives 0.
int GroupToSelect(int remembered, int count) {
  if (remembered >= 0 && remembered < count) return remembered;
  return count > 0 ? 0 : -1;
}

QStringList SearchFieldItems(bool english) {
  if (english)
    return {QStringLiteral("Name"),       QStringLiteral("Detail"),
            QStringLiteral("Unit"),       QStringLiteral("factoryCorrected"),
            QStringLiteral("studyParam"), QStringLiteral("modelDependent"),
            QStringLiteral("readOnly")};
  return {QStringLiteral("名称"),     QStringLiteral("详情"),     QStringLiteral("单位"),    QStringLiteral("校验参数"),
          QStringLiteral("学习参数"), QStringLiteral("机型确定"), QStringLiteral("监视参数")};
}

// The index must follow SearchFieldItems' order: item 3 in either language is FactoryCorrected.
// Any other index gives None, which SearchAllowed refuses.
ParamFilter SearchFilterOf(int item) {
  static constexpr ParamFilter kFilters[] = {
      ParamFilter::NameLike, ParamFilter::DetailLike,     ParamFilter::UnitLike, ParamFilter::FactoryCorrected,
      ParamFilter::Study,    ParamFilter::ModelDependent, ParamFilter::ReadOnly};
  if (item < 0 || item >= static_cast<int>(std::size(kFilters))) return ParamFilter::None;
  return kFilters[item];
}

bool SearchAllowed(ParamFilter filter, const QString& text) {
  if (filter == ParamFilter::None) return false;
  return !text.isEmpty() || isPropertyFilter(filter);
}

QString RegisterValueText(TDeviceClass& device, uint16_t reg, uint16_t dot) {
  const int i = device.getAddrInd(reg);
  if (i == kNotFound) return kNoValueText;
  const uint16_t low = device.vL[static_cast<size_t>(i)].v;
  if (low == kNoValue) return kNoValueText;
  uint16_t high = 0;
  if (ParamRegisterCount(dot) == 2) {
    // Half a 32-bit value is no value.
    const TValRec* h = highWordEntry(device, i);
    if (!h || h->v == kNoValue) return kNoValueText;
    high = h->v;
  }
  return ParamValueText(ParamRawFromWords(low, high, dot), dot);
}

bool IsChangedValueRow(const GridTable& grid, int row) {
  // Row 0 is the header and never counts. A row whose Class column holds a property flag is not
  // reported, and the comparison is by text, so the value must read exactly as the default does.
  if (row < 1 || row >= grid.rowCount()) return false;
  const QString def = grid.cell(row, KeyCol::Default);
  const QString value = grid.cell(row, KeyCol::Value);
  // A value not read yet (empty in a search, "-.-" in a group) has not
  // changed from anything.
  return !def.isEmpty() && !value.isEmpty() && value != kNoValueText && value != def &&
         grid.cell(row, KeyCol::Class).isEmpty();
}

// Starts as the header and one empty row, as Clear leaves it; the empty row has no register, so
// ReadTick finds nothing to ask for.
KeyboardBrowse::KeyboardBrowse() : grid(2, KeyCol::kCount) {}

void KeyboardBrowse::Clear() {
  grid = GridTable(2, KeyCol::kCount);
  restartPass();
}

KeyboardBrowse::GroupShown KeyboardBrowse::ShowGroup(TDeviceClass& device, const QString& code, bool english) {
  const QString group = code.left(2);
  // The entries of the group, in register order: by the family's register
  // span, or for a type with its own codes, those whose code begins with it.
  std::vector<size_t> members;
  if (device.traits().codesFromTable) {
    // A code shorter than two characters cannot name a group.
    if (group.size() < 2) return GroupShown::Unknown;
    for (size_t i = 0; i < device.vL.size(); ++i)
      if (device.vL[i].FNo.startsWith(group, Qt::CaseInsensitive)) members.push_back(i);
  } else {
    const uint16_t base = device.GetKeyIndex(group);
    if (base >= 0xFFFE) return GroupShown::Unknown;
    const int first = device.getAddrFirst(base);
    // The group runs from base through base + 99 inclusive, so base 256 takes registers 256 to
    // 355; the loop stops at the first entry past that, and entries without a code are left out.
    const int last = base + kGroupSpan;
    if (first != kNotFound && device.vL[static_cast<size_t>(first)].a < last)
      for (size_t i = static_cast<size_t>(first); i < device.vL.size() && device.vL[i].a <= last; ++i)
        if (!device.vL[i].FNo.isEmpty()) members.push_back(i);
  }
  std::vector<QStringList> rows;
  for (size_t i : members) {
    const TValRec& e = device.vL[i];
    QStringList r(KeyCol::kCount, QString());
    r[KeyCol::Code] = e.FNo;
    r[KeyCol::Name] = e.nam;
    r[KeyCol::Value] = RegisterValueText(device, e.a, e.dot);
    r[KeyCol::Unit] = e.uni;
    r[KeyCol::Default] = DefaultValueText(device, static_cast<int>(i));
    r[KeyCol::Max] = e.max;
    r[KeyCol::Min] = e.min;
    r[KeyCol::Property] = WritePropertyText(e.Pro, english);
    r[KeyCol::Class] = PropertyFlagText(e.Pro, english);
    r[KeyCol::Dot] = QString::number(e.dot);
    r[KeyCol::Register] = QString::number(e.a);
    rows.push_back(r);
  }
  restartPass();
  if (rows.empty()) {
    // Also a range whose entries all lack a code: a grid of no rows would
    // leave the read tick nothing to stand on.
    Clear();
    return GroupShown::Empty;
  }
  // The header row comes first, so the data rows start at 1, which is the row selected.
  grid = GridTable(1, KeyCol::kCount);
  grid.rows.insert(grid.rows.end(), rows.begin(), rows.end());
  grid.selectedRow = 1;
  return GroupShown::Listed;
}

void KeyboardBrowse::ShowSearchResult(const std::vector<ParamRow>& rows, bool english) {
  restartPass();
  if (rows.empty()) {
    Clear();
    return;
  }
  grid = GridTable(1, KeyCol::kCount);
  for (const ParamRow& p : rows) {
    QStringList r(KeyCol::kCount, QString());
    const auto pro = static_cast<uint16_t>(p.WriteProperty);
    r[KeyCol::Code] = p.FunctNo.trimmed();
    r[KeyCol::Name] = p.Name.trimmed();
    r[KeyCol::Unit] = p.Unit.trimmed();
    // The Value cell stays empty until a read answers; the default comes from the database,
    // formatted by the parameter's dot position.
    r[KeyCol::Default] = FormatValue(p.Default1, static_cast<uint16_t>(p.DotPosition));
    r[KeyCol::Max] = p.MaxValue.trimmed();
    r[KeyCol::Min] = p.MinValue.trimmed();
    r[KeyCol::Property] = WritePropertyText(pro, english);
    r[KeyCol::Class] = PropertyFlagText(pro, english);
    r[KeyCol::Dot] = QString::number(p.DotPosition);
    r[KeyCol::Register] = QString::number(p.ID);
    grid.rows.push_back(r);
  }
  grid.selectedRow = 1;
}

bool KeyboardBrowse::Search(ParamDatabase& db, const QString& type, int fieldItem, const QString& text, bool english,
                            QString* error) {
  const ParamFilter filter = SearchFilterOf(fieldItem);
  if (!SearchAllowed(filter, text)) return false;
  QString failure;
  const std::vector<ParamRow> rows = db.SearchParams(type, filter, text, &failure);
  // A failure text from the database leaves the grid as it was and returns false; error is written
  // only when a pointer is given.
  if (!failure.isEmpty()) {
    if (error) *error = failure;
    return false;
  }
  ShowSearchResult(rows, english);
  return true;
}

BlockRead KeyboardBrowse::ReadTick(TDeviceClass& device, int maxLen) {
  BlockRead r;
  const int rows = grid.rowCount();
  if (rows < 2) return r;
  // Two rounds at most: the rest of this pass, then a whole new one. A grid
  // without any address ends here instead of going round for ever.
  for (int step = 0; step < 2 * rows; ++step) {
    ++nextRow;
    // Wrapping back to row 1 resets readAddr, so rows skipped as covered in the last pass are
    // asked for again.
    if (nextRow >= rows) {
      nextRow = 1;
      readAddr = 0;
    }
    const QString text = grid.cell(nextRow, KeyCol::Register);
    if (!IsDigitsText(text)) continue;
    bool ok = false;
    const uint address = text.toUInt(&ok);
    // A register below readAddr lies inside the block asked for last in this pass: with rows at
    // 100, 101 and 102 and a block of two from 100, readAddr is 102, row 101 is skipped and row
    // 102 starts the next read.
    if (!ok || address > 0xFFFF || address < readAddr) continue;
    r.rowsWithAddress = true;
    r.reg = static_cast<uint16_t>(address);
    break;
  }
  if (!r.rowsWithAddress) return r;
  // maxLen is held between 1 and 120 before getSendLen sets the block length; a count of 0 queues
  // nothing but still moves readAddr to the register.
  r.count = device.getSendLen(std::clamp(maxLen, 1, kMostRegistersPerRead), r.reg);
  if (r.count > 0) r.queued = device.QueueRead(r.reg, static_cast<uint16_t>(r.count));
  readAddr = static_cast<uint16_t>(r.reg + r.count);
  return r;
}

std::vector<int> KeyboardBrowse::RecPro(TDeviceClass& device, const LinkAnswer& answer) {
  std::vector<int> filled;
  // Only reads answered by this device's station touch the grid; writes and other drives' answers
  // change nothing.
  if (answer.station != device.DevID() || !answer.isRead()) return filled;
  const uint16_t reg = answer.reg;
  // The fill starts at the row whose register is the answer's first; an answer starting at a
  // register no row shows fills nothing.
  const int first = FindGridRow(grid, reg, KeyCol::Register, false);
  if (first == kNotFound) return filled;
  // The end is counted in 32 bits, so a block ending at register 0xFFFF does not wrap to 0.
  const uint32_t end = static_cast<uint32_t>(reg) + static_cast<uint32_t>(answer.words.size());
  for (int row = first; row < grid.rowCount(); ++row) {
    bool ok = false;
    const uint address = grid.cell(row, KeyCol::Register).toUInt(&ok);
    // Rows listed after the block (a gap, or the next search hit) keep
    // their text until their own read answers.
    if (!ok || address >= end) break;
    if (device.getvLVal(static_cast<uint16_t>(address)) == kNoValue) break;
    const auto dot = static_cast<uint16_t>(grid.cell(row, KeyCol::Dot).toUInt());
    // The text is built from the device's value list with the row's own dot position, not from
    // answer.words; a row whose register holds no value there ends the fill.
    grid.setCell(row, KeyCol::Value, RegisterValueText(device, static_cast<uint16_t>(address), dot));
    filled.push_back(row);
  }
  return filled;
}

bool DefinitionEditShowsGroup(DefinitionEdit edit, TDeviceClass& device, uint16_t reg) {
  switch (edit) {
    // An edit to a register missing from the drive's value list does not show the group again; an
    // addition or a deletion always does, and no edit never does.
    case DefinitionEdit::Changed: return device.getAddrInd(reg) != kNotFound;
    case DefinitionEdit::Added:
    case DefinitionEdit::Deleted: return true;
    case DefinitionEdit::None: break;
  }
  return false;
}

DefinitionLoad LoadDefinitions(ParamDatabase& db, TDeviceClass& device, bool english) {
  DefinitionLoad r;
  // Without a connection only problem is set, naming the database file; loaded stays false and no
  // status is given.
  if (!db.ISConnect()) {
    r.problem = ZhEn(english, "参数数据库 %1 无法使用：%2", "Parameter database %1 cannot be used: %2")
                    .arg(QDir::toNativeSeparators(db.fileName()), db.lastError());
    return r;
  }
  r.loaded = db.LoadParamList(device);
  if (r.loaded) r.status = db.loadStatusText();
  return r;
}

}  // namespace kelvara
