/*
 * Turns a parameter text file, or the first sheet of a template workbook, into one ParamFile and
 * tells a reader what it must know about it. ReadParamFile picks the reader by name. A text file's
 * records come from ReadParamTextFile; a workbook's rows come from SheetParamFile, which stops at
 * the first row without a name and counts what it left behind. Both paths end in
 * LastOfEachRegister, whose lastOf list lets ParamFileNotes gather every parameter named more than
 * once. WorkbookTypeCells writes the type label that WorkbookType looks for again.
 */
#include "paramlist/ParamFile.h"

#include <QFileInfo>
#include <map>

#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// WorkbookTypeCells writes this text and WorkbookType matches it after trimming, so export and
// reading depend on this one string.
const QString kTypeLabel = QStringLiteral("类型 Type");
// The label's place: the title rows, where the template's note leaves room.
constexpr int kTypeRow = 2;
constexpr int kTypeLabelColumn = 4;       // D
// SheetParamFile reads each row's register from this column.
constexpr int kSheetRegisterColumn = 10;  // J

}  // namespace

// Two passes: the first keeps each register's last index, the second hands it to every position.
// For regs {5, 7, 5, -1}, the result is {2, 1, 2, -1}.
std::vector<int> LastOfEachRegister(const std::vector<int>& regs) {
  std::map<int, int> last;
  for (size_t i = 0; i < regs.size(); ++i)
    if (regs[i] >= 0) last[regs[i]] = static_cast<int>(i);
  std::vector<int> out(regs.size(), -1);
  for (size_t i = 0; i < regs.size(); ++i)
    if (regs[i] >= 0) out[i] = last[regs[i]];
  return out;
}

// ".txt" is tested first and as a substring, so "a.txt.xlsx" reads as text and "a.xls.bak" as a
// workbook. Case counts, so "A.TXT" is Illegal.
ParamFileKind ParamFileKindOf(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (name.contains(QLatin1String(".txt"))) return ParamFileKind::Text;
  if (name.contains(QLatin1String(".xls")) || name.contains(QLatin1String(".bin"))) return ParamFileKind::Workbook;
  return ParamFileKind::Illegal;
}

bool SheetRegister(const QString& text, uint16_t& reg) {
  const QString t = text.trimmed();
  // `reg` is written only on success. "65536" passes the digit test but fails the range test.
  if (!IsDigitsText(t)) return false;
  bool ok = false;
  const uint v = t.toUInt(&ok);
  if (!ok || v > 0xFFFF) return false;
  reg = static_cast<uint16_t>(v);
  return true;
}

std::vector<SheetCell> WorkbookTypeCells(const QString& type) {
  return {{kTypeRow, kTypeLabelColumn, kTypeLabel}, {kTypeRow, kTypeLabelColumn + 1, type}};
}

QString WorkbookType(const Sheet& sheet) {
  for (const SheetCell& c : sheet) {
    if (c.row >= kFirstSheetRow) break;  // cells are in row order
    // The label may stand in any column of rows 1-3; the type is taken from the cell right of it.
    if (c.text.trimmed() == kTypeLabel) return sheet.text(c.row, c.col + 1).trimmed();
  }
  return {};
}

ParamFile SheetParamFile(const Sheet& sheet) {
  ParamFile file;
  file.kind = ParamFileKind::Workbook;
  file.type = WorkbookType(sheet);
  std::vector<int> keys;
  // Through the last used row: a workbook whose last data row is its last
  // used row keeps that row.
  for (int r = kFirstSheetRow; r <= sheet.usedRows(); ++r) {
    SheetRecord row;
    row.row = r;
    row.name = sheet.text(r, 2);
    // A row with an empty column B ends the reading and becomes blankRow; no row after it is read.
    if (row.name.isEmpty()) {
      file.blankRow = r;
      break;
    }
    row.code = sheet.text(r, 1);
    row.value = sheet.text(r, 3);
    row.def = sheet.text(r, 4);
    row.reg = sheet.text(r, kSheetRegisterColumn).trimmed();
    uint16_t reg = 0;
    // The key -1 keeps a row without a readable register out of the duplicate search while the
    // keys stay aligned with the rows.
    keys.push_back(SheetRegister(row.reg, reg) ? reg : -1);
    file.rows.push_back(row);
  }
  if (file.blankRow > 0) {
    int lastRow = 0;
    // Cells of one row come one after another, so comparing with the previous row counts each row
    // once. After blank row 8, cells in rows 9, 9 and 12 give 2.
    for (auto it = sheet.fromRow(file.blankRow + 1); it != sheet.end(); ++it) {
      if ((*it).row == lastRow) continue;
      lastRow = (*it).row;
      ++file.unreadRows;
    }
  }
  file.lastOf = LastOfEachRegister(keys);
  // Reasons for empty cells are kept only for rows 4 through the blank row, or through the last
  // used row, so unread rows add none.
  const int lastRead = file.blankRow > 0 ? file.blankRow : sheet.usedRows();
  for (const Sheet::Unread& u : sheet.unread())
    if (u.row >= kFirstSheetRow && u.row <= lastRead) file.emptyCells << u.why;
  return file;
}

bool ReadParamFile(const QString& path, ParamFile& file, bool english, QString* error) {
  // The reset means a failed read leaves nothing of an earlier file in `file`.
  file = {};
  file.kind = ParamFileKindOf(path);
  if (file.kind == ParamFileKind::Illegal) {
    if (error) *error = QStringLiteral("%1: Illegal file!").arg(path);
    return false;
  }
  if (file.kind == ParamFileKind::Text) {
    TextFileContent content;
    if (!ReadParamTextFile(path, content, english, error)) return false;
    file.type = content.modeType;
    file.records = std::move(content.records);
    std::vector<int> keys;
    for (const TextRecord& r : file.records) keys.push_back(r.hasRegister ? r.reg : -1);
    file.lastOf = LastOfEachRegister(keys);
    return true;
  }
  Sheet sheet;
  if (!ReadFirstSheet(path, sheet, error, english)) return false;
  file = SheetParamFile(sheet);
  if (!file.rows.empty()) return true;
  // Only a workbook reaches this point empty, because a text file without records already failed
  // in ReadParamTextFile.
  file.empty = true;
  if (error)
    *error = ZhEn(english, "%1 的第一个工作表没有参数行（从第 4 行起 B 列为名称）：参数须在第一个工作表上",
                  "%1: its first worksheet holds no parameter rows (a name in column B from row 4); the parameters "
                  "must be on the first worksheet")
                 .arg(path);
  return false;
}

bool SameDriveType(const QString& fileType, const QString& typeName, const QStringList& displayNames) {
  const QString t = fileType.trimmed();
  if (t.isEmpty() || typeName.isEmpty()) return false;
  // A file type of "V7111 通用变频器" matches the type name "V7111" through the name-plus-blank prefix
  // even when no display name lists it. An empty side never matches.
  return t == typeName || displayNames.contains(t) || t.startsWith(typeName + QLatin1Char(' '));
}

QStringList ParamFileNotes(const ParamFile& file, const std::function<QString(uint16_t)>& codeOf, bool english) {
  QStringList notes;
  if (file.type.isEmpty())
    notes << ZhEn(english, "文件未注明变频器类型（较早的文件），按本变频器的类型读取",
                  "the file names no drive type (an older file): it is taken as this drive's type");
  // Said first: an empty name or value may be one of these.
  notes << file.emptyCells;
  if (file.unreadRows > 0)
    notes << ZhEn(english, "第 %1 行没有名称，读取到此为止：其后 %2 行未读取",
                  "row %1 has no name: reading stopped there, %2 rows after it were not read")
                 .arg(file.blankRow)
                 .arg(file.unreadRows);
  // The places of the records each last one replaces, in one pass: a
  // hostile file may hold a great many.
  std::map<int, QStringList> places;
  // The places are grouped by the last record's index. If records 1 and 3 name one register,
  // lastOf is 2 for both, and places[2] holds "1" and "3".
  for (int i = 0; i < file.count(); ++i)
    if (const int last = file.lastOf[static_cast<size_t>(i)]; last >= 0) places[last] << QString::number(file.place(i));
  const bool text = file.kind == ParamFileKind::Text;
  // The map yields the notes ordered by each parameter's last position. A group of one place is a
  // parameter named once and gives no note.
  for (const auto& [i, at] : places) {
    if (at.size() < 2) continue;
    uint16_t reg = 0;
    if (text)
      reg = file.records[static_cast<size_t>(i)].reg;
    else
      SheetRegister(file.rows[static_cast<size_t>(i)].reg, reg);
    QString code = codeOf ? codeOf(reg) : QString();
    // With no codeOf, or no code for the register, the register shows as four hex digits, such as
    // "0xF008".
    if (code.isEmpty()) code = QString::asprintf("0x%04X", reg);
    notes << (english
                  ? QStringLiteral("%1 %2 is named %3 times (%4 %5): only the last is taken")
                        .arg(code, file.name(i))
                        .arg(at.size())
                        .arg(text ? QStringLiteral("records") : QStringLiteral("rows"), at.join(QLatin1String(", ")))
                  : QStringLiteral("%1 %2 在文件中出现 %3 次（第 %4 %5）：只取最后一个")
                        .arg(code, file.name(i))
                        .arg(at.size())
                        .arg(at.join(QStringLiteral("、")), text ? QStringLiteral("条记录") : QStringLiteral("行")));
  }
  return notes;
}

}  // namespace kelvara
