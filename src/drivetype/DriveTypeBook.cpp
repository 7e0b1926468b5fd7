/*
 * Turns a drive-type workbook into a DriveTypeBook and back. ReadDriveTypeSheets reads the sheets
 * in a fixed order, because the Drive sheet's Values key decides how Parameters gives its limits.
 * Each sheet is read through SheetRows, which maps header names to columns and collects problems
 * instead of stopping. Rows with bad cells are reported and left out. CheckDriveTypeBook then
 * checks the rules that span rows and sheets. DriveTypeSheets writes a book back, with its values
 * as the keypad shows them. ReadParametersCsv turns a CSV into a Parameters sheet for the same
 * reader, and GenericPollingLines builds a generic drive's polling reads.
 */
#include "drivetype/DriveTypeBook.h"

#include <QStringView>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <set>

#include "device/DriveTraits.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramedit/ParamValue.h"

namespace kelvara {

namespace {

// The columns of each sheet, in the order they are written.
const QStringList kParameterColumns = {
    QStringLiteral("Code"),    QStringLiteral("Register"), QStringLiteral("Name zh"), QStringLiteral("Name en"),
    QStringLiteral("Unit"),    QStringLiteral("Decimals"), QStringLiteral("Min"),     QStringLiteral("Max"),
    QStringLiteral("Default"), QStringLiteral("Access"),   QStringLiteral("Group"),   QStringLiteral("Note zh"),
    QStringLiteral("Note en"), QStringLiteral("Format"),   QStringLiteral("Flags")};
// The columns DriveTypeSheets writes to the Monitor sheet, in order.
const QStringList kMonitorColumns = {QStringLiteral("Register"), QStringLiteral("Name zh"),  QStringLiteral("Name en"),
                                     QStringLiteral("Unit"),     QStringLiteral("Decimals"), QStringLiteral("Format")};
// The columns written to the Faults sheet, in order.
const QStringList kFaultColumns = {QStringLiteral("Code"), QStringLiteral("Name zh"), QStringLiteral("Name en")};
// The columns written to the States sheet; Running is 0 or 1.
const QStringList kStateColumns = {QStringLiteral("Value"), QStringLiteral("Text zh"), QStringLiteral("Text en"),
                                   QStringLiteral("Running")};
// The columns written to the Groups sheet; Visible is 0 or 1.
const QStringList kGroupColumns = {QStringLiteral("Code"), QStringLiteral("Name zh"), QStringLiteral("Name en"),
                                   QStringLiteral("Visible")};

// The Drive sheet's keys of a generic drive: its registers, then the
// values written to the command register.
struct ControlKey {
  const char* name;
  // A pointer to the GenericControl member the key fills when read and gives when written.
  std::optional<uint16_t> GenericControl::*field;
  // Decides how the value is written (0x hex for a register, decimal for a value) and which
  // message a bad value gets.
  bool isRegister;
  // Checked by CheckDriveTypeBook only for the generic family.
  bool required;
};
// Read and written in this order; the order of the rows on the Drive sheet does not matter when
// reading.
const ControlKey kControlKeys[] = {
    {"State register", &GenericControl::stateRegister, true, true},
    {"Fault register", &GenericControl::faultRegister, true, true},
    {"Command register", &GenericControl::commandRegister, true, true},
    {"Run", &GenericControl::run, false, true},
    {"Reverse", &GenericControl::reverse, false, false},
    {"Stop", &GenericControl::stop, false, true},
    {"Coast stop", &GenericControl::coastStop, false, false},
    {"Jog forward", &GenericControl::jogForward, false, false},
    {"Jog reverse", &GenericControl::jogReverse, false, false},
    {"Reset", &GenericControl::reset, false, true},
    {"Frequency register", &GenericControl::frequencyRegister, true, true},
    {"Running frequency register", &GenericControl::runningFrequencyRegister, true, true},
};

// Four uppercase hex digits behind a lowercase 0x. For example, 61448 gives "f008", toUpper turns
// "0xf008" into "0XF008", and the replace gives "0xF008".
QString registerText(uint16_t reg) {
  return QStringLiteral("0x%1")
      .arg(reg, 4, 16, QLatin1Char('0'))
      .toUpper()
      .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

// A register as typed: "0xF008" or "61448".
std::optional<uint16_t> parseRegister(const QString& text) {
  // Reads hex after a 0x prefix in either case, decimal otherwise. A bare "0x", a non-number, or a
  // value such as 70000 above 0xFFFF gives none.
  const QString t = text.trimmed();
  bool ok = false;
  uint v = 0;
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    v = t.mid(2).toUInt(&ok, 16);
  else
    v = t.toUInt(&ok, 10);
  if (!ok || v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// Both bounds are inclusive, and text outside them is as unreadable as text that is no number.
std::optional<int> parseWhole(const QString& text, int lo, int hi) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (!ok || v < lo || v > hi) return std::nullopt;
  return v;
}

// How the Parameters sheet gives Min, Max and Default: as the keypad shows
// them (50.00, the keypad manuals' form) or as the register holds them
// (5000 with 2 decimals, the drive makers' register maps).
enum class ValuesAs { Shown, Register };

// The numbers a parameter's register can hold by its format: a signed word
// for the signed formats, the bits a bit pattern shows, a signed 32-bit
// value for the 32-bit formats (whose row holds the low word's default:
// the high word's is the next register's row), a plain word otherwise.
struct Holds {
  // The default range is a plain 16-bit word, 0..65535.
  int64_t lo = 0, hi = 0xFFFF;
};
// A 32-bit default holds only its own row's low word, hence 0..0xFFFF; its limits hold a whole
// signed 32-bit value. A bit-pattern code c below 16 holds c bits, 0..2^c−1, and larger
// bit-pattern codes fall back to a plain word.
Holds holdsOf(int format, bool isDefault) {
  const auto code = static_cast<uint16_t>(format);
  if (Is32BitCode(code)) return isDefault ? Holds{0, 0xFFFF} : Holds{INT32_MIN, INT32_MAX};
  if (IsSignedCode(code)) return {-32768, 32767};
  if (IsBitPatternCode(code) && code < 16) return {0, (int64_t{1} << code) - 1};
  return {};
}

// The number a raw value stands for by its format (negative only for the
// signed and the 32-bit formats), as the limits are compared.
int64_t numberOfRaw(uint32_t raw, int format) {
  // A signed format reads the low word as int16, so raw 0xFFFF is −1. A 32-bit format reads all 32
  // bits as int32, and every other format keeps raw as it is.
  const auto code = static_cast<uint16_t>(format);
  if (IsSignedCode(code)) return static_cast<int16_t>(raw & 0xFFFF);
  if (Is32BitCode(code)) return static_cast<int32_t>(raw);
  return raw;
}

// A number as the keypad shows it by its format, and so that it reads back
// as the same number: FormatValue's text without its no-value marker (a
// default of 177.79 is a value, not "-.-"), and the plain number for the
// formats that show every value as "0.0".
QString shownText(int64_t number, int format) {
  // The code ranges are tried in this order, so an earlier test wins. For example, number 5000
  // with code 2 is the keypad's 50.00, and 255 with a hex code gives "H.00FF". A signed code puts
  // the sign before the magnitude's decimal text with code−90 decimals.
  const auto code = static_cast<uint16_t>(format);
  if (code <= 4) return DecimalText(number, code);
  if (IsBitPatternCode(code)) return BitsText(static_cast<uint32_t>(number), code).trimmed();
  if (code <= 49) return QString::number(number);
  if (Is32BitCode(code)) return DecimalText(number, code - 50);
  if (IsHexCode(code))
    return QStringLiteral("H.") + QString::number(number & 0xFFFF, 16).toUpper().rightJustified(4, QLatin1Char('0'));
  if (IsSignedCode(code))
    return number < 0 ? QLatin1Char('-') + DecimalText(-number, code - 90) : DecimalText(number, code - 90);
  return QString::number(number);
}

// A whole number as a register map gives it: decimal with an optional
// sign, or 0x hex.
std::optional<int64_t> wholeNumber(const QString& text) {
  // Takes no decimal point or exponent, so "50.00" is refused here. A lone sign passes the digit
  // test but fails toLongLong. The widest span any format holds, INT32_MIN..UINT32_MAX, is allowed
  // here; holdsOf narrows it afterwards.
  bool ok = false;
  int64_t v = 0;
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    v = text.mid(2).toLongLong(&ok, 16);
  else if (!text.isEmpty() && std::all_of(text.begin() + (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')),
                                          text.end(), [](QChar c) { return c.isDigit(); }))
    v = text.toLongLong(&ok, 10);
  if (!ok || v < INT32_MIN || v > UINT32_MAX) return std::nullopt;
  return v;
}

// Min, Max or Default of a parameter row as a number its register can hold,
// read as the sheet says it gives them; none with `why` set when it is no
// such number. Every one of the three is read and bounded this one way.
std::optional<int64_t> limitValue(const QString& text, int format, ValuesAs as, bool isDefault, const char* zhWhat,
                                  const char* enWhat, QString& why, bool en) {
  // In register mode the text must be a whole number inside Holds. In shown mode it is parsed by
  // the format, and its register value is compared as numberOfRaw gives it.
  const Holds holds = holdsOf(format, isDefault);
  const auto code = static_cast<uint16_t>(format);
  const QString what = ZhEn(en, zhWhat, enWhat);
  // Sets why with the allowed range, as register values or as the keypad shows them, then gives
  // none.
  const auto beyond = [&] {
    why = as == ValuesAs::Register
              ? ZhEn(en, "%1“%2”超出按格式 %3 的寄存器所能存放的值：%4 到 %5（寄存器中的值）",
                     "%1 \"%2\" is beyond what the register holds by format %3: %4 to %5 as the register holds it")
                    .arg(what, text)
                    .arg(format)
                    .arg(holds.lo)
                    .arg(holds.hi)
              : ZhEn(en,
                     "%1“%2”超出按格式 %3 的寄存器所能存放的值：显示为 %4 到 %5（寄存器中的值请在 Drive "
                     "工作表写 Values = register）",
                     "%1 \"%2\" is beyond what the register holds by format %3: %4 to %5 as shown (a table of the "
                     "values as the register holds them says Values = register on its Drive sheet)")
                    .arg(what, text)
                    .arg(format)
                    .arg(shownText(holds.lo, format), shownText(holds.hi, format));
    return std::nullopt;
  };
  if (as == ValuesAs::Register) {
    const std::optional<int64_t> v = wholeNumber(text);
    if (!v) {
      why = ZhEn(en, "%1“%2”不是寄存器中的整数值（十进制或 0x 十六进制）",
                 "%1 \"%2\" is no whole number as the register holds it (decimal or 0x hex)")
                .arg(what, text);
      return std::nullopt;
    }
    if (*v < holds.lo || *v > holds.hi) return beyond();
    return v;
  }
  const ParsedParamValue v = ParseParamValue(text, code, en);
  if (!v.ok) {
    double number = 0;
    // Text that is a decimal number but that the format refuses is reported as out of range, not
    // as unreadable; hex and bit-pattern texts always get the parse error.
    if (!IsHexCode(code) && !IsBitPatternCode(code) && ParseDecimalText(text, number)) return beyond();
    why = ZhEn(en, "%1“%2”无法按格式 %3 读取：%4", "%1 \"%2\" cannot be read by format %3: %4")
              .arg(what, text)
              .arg(format)
              .arg(v.error);
    return std::nullopt;
  }
  const int64_t n = numberOfRaw(v.raw, format);
  if (n < holds.lo || n > holds.hi) return beyond();
  return n;
}

// Reads one sheet's rows by its header. A cell the workbook holds without
// its text (a formula without its result, a shared string it does not
// have) is named as such, once, and nothing more is said of that cell.
class SheetRows {
 public:
  // Maps each header name in row 1 to its column. It reports the unread cells of the header and of
  // named columns, and marks the sheet unusable when a required column is missing. A null sheet
  // reads as absent and maps no columns.
  SheetRows(const NamedSheet* sheet, const QStringList& required, std::vector<BookProblem>& problems, bool english)
      : FSheet(sheet), FProblems(problems), FEnglish(english) {
    if (!sheet) return;
    // Headers are looked for in the first 200 columns; when a name repeats, its first column wins.
    for (int c = 1; c <= 200; ++c) {
      const QString h = sheet->sheet.text(1, c).trimmed();
      if (!h.isEmpty() && !FColumns.count(h)) FColumns[h] = c;
    }
    for (const Sheet::Unread& u : sheet->sheet.unread()) {
      // Only the cells of the header and of the columns read matter.
      QString column = u.row == 1 ? ColumnLetters(u.col) : QString();
      for (const auto& [name, c] : FColumns)
        if (c == u.col) column = name;
      if (column.isEmpty()) continue;
      FProblems.push_back({FSheet->name, u.row, column, u.why});
      // Remembered by row and column name, so problem() says nothing more about a cell already
      // reported as unread.
      FUnread.insert({u.row, column});
    }
    // Only some unread cells are listed one by one; the rest are counted in a single problem
    // without a row.
    if (const size_t more = sheet->sheet.unreadCount() - sheet->sheet.unread().size(); more > 0)
      FProblems.push_back(
          {FSheet->name,
           0,
           {},
           ZhEn(english, "另有 %1 个单元格因同样的原因读作空白", "%1 more cells read as empty for such causes")
               .arg(more)});
    // Without a column the rows cannot be read: that one problem says it,
    // not one for every row.
    for (const QString& name : required)
      if (!FColumns.count(name)) {
        problem(1, name, ZhEn(english, "缺少此列", "the column is missing"));
        // An unusable sheet gives rows() = 0, so the readers' loops never run and each missing
        // column is the only problem reported.
        FUsable = false;
      }
  }
  bool present() const { return FSheet != nullptr; }
  // The last row to read; 0 when the sheet cannot be read.
  int rows() const { return FSheet && FUsable ? FSheet->sheet.usedRows() : 0; }
  bool has(const QString& column) const { return FColumns.count(column) > 0; }
  QString text(int row, const QString& column) const {
    const auto it = FColumns.find(column);
    // A column the header lacks reads as empty text, so optional columns need no check of their
    // own.
    return it == FColumns.end() ? QString() : FSheet->sheet.text(row, it->second).trimmed();
  }
  bool emptyRow(int row) const {
    // Only the named columns count, so text under an unnamed header leaves a row empty.
    for (const auto& [name, c] : FColumns)
      if (!FSheet->sheet.text(row, c).trimmed().isEmpty()) return false;
    return true;
  }
  void problem(int row, const QString& column, const QString& text) const {
    // Takes the row and column name of the cell; a cell reported as unread gets no second problem.
    if (FUnread.count({row, column})) return;  // said already, with its cause
    FProblems.push_back({FSheet ? FSheet->name : QString(), row, column, text});
  }
  bool english() const { return FEnglish; }

 private:
  const NamedSheet* FSheet;
  std::vector<BookProblem>& FProblems;
  bool FEnglish;
  std::map<QString, int> FColumns;
  std::set<std::pair<int, QString>> FUnread;
  bool FUsable = true;
};

// The first sheet with exactly this name, or null.
const NamedSheet* findSheet(const std::vector<NamedSheet>& sheets, const QString& name) {
  for (const NamedSheet& s : sheets)
    if (s.name == name) return &s;
  return nullptr;
}

QString notRegister(const QString& text, bool en) {
  return ZhEn(en, "“%1”不是寄存器地址（0..65535，十进制或 0x 十六进制）",
              "\"%1\" is no register (0..65535, decimal or 0x hex)")
      .arg(text);
}

// The format code of a row: Format when given, else Decimals (0..4).
std::optional<int> formatOf(const SheetRows& rows, int r) {
  // Format, when given, wins over Decimals and must be 0..255. Otherwise Decimals 0..4 is the code
  // itself, and a row with neither gets 0. A bad value is reported and gives none.
  const bool en = rows.english();
  const QString format = rows.text(r, QStringLiteral("Format"));
  if (!format.isEmpty()) {
    const auto f = parseWhole(format, 0, 255);
    if (!f)
      rows.problem(r, QStringLiteral("Format"),
                   ZhEn(en, "“%1”不是格式码（0..255）", "\"%1\" is no format code (0..255)").arg(format));
    return f;
  }
  const QString decimals = rows.text(r, QStringLiteral("Decimals"));
  if (decimals.isEmpty()) return 0;
  const auto d = parseWhole(decimals, 0, 4);
  if (!d)
    rows.problem(r, QStringLiteral("Decimals"),
                 ZhEn(en, "小数位“%1”不在 0..4 之内", "decimals \"%1\" are not within 0..4").arg(decimals));
  return d;
}

// The Drive sheet into `book`; answers how the Parameters sheet gives its
// limits and defaults.
ValuesAs readDrive(const NamedSheet* sheet, DriveTypeBook& book, std::map<QString, int>& keyRows,
                   std::vector<BookProblem>& problems, bool en) {
  // Reads the Key and Value pairs into `book`. keyRows records the row of each key, so a later
  // problem can point at the row that gave the key.
  const SheetRows rows(sheet, {QStringLiteral("Key"), QStringLiteral("Value")}, problems, en);
  if (!rows.present()) {
    problems.push_back({book::kDrive, 0, {}, ZhEn(en, "工作簿没有此工作表", "the workbook has no such sheet")});
    return ValuesAs::Shown;
  }
  std::map<QString, QString> values;
  for (int r = 2; r <= rows.rows(); ++r) {
    const QString key = rows.text(r, QStringLiteral("Key"));
    if (key.isEmpty()) continue;
    // A repeated key is reported against its first row, and the first value stays.
    if (keyRows.count(key)) {
      rows.problem(r, QStringLiteral("Key"),
                   ZhEn(en, "“%1”已在第 %2 行", "\"%1\" is on row %2 already").arg(key).arg(keyRows[key]));
      continue;
    }
    keyRows[key] = r;
    values[key] = rows.text(r, QStringLiteral("Value"));
  }
  // operator[] gives an empty value for an absent key, so a missing key and an empty value are
  // treated alike.
  const auto value = [&](const char* key) { return values[QString::fromLatin1(key)]; };
  const auto rowOf = [&](const char* key) {
    const auto it = keyRows.find(QString::fromLatin1(key));
    return it == keyRows.end() ? 0 : it->second;
  };
  const auto missing = [&](const char* key) {
    // A missing key has no row, so it is reported on row 0 under the key's name.
    rows.problem(0, QString::fromLatin1(key),
                 ZhEn(en, "缺少“%1”一项", "the key \"%1\" is missing").arg(QString::fromLatin1(key)));
  };
  for (const char* key : {"Type", "Name zh", "Name en", "Family"})
    if (value(key).isEmpty()) missing(key);
  book.type = value("Type");
  book.nameZh = value("Name zh");
  book.nameEn = value("Name en");
  if (!value("Family").isEmpty()) {
    if (const auto f = FamilyOfName(value("Family")))
      book.family = *f;
    else
      rows.problem(rowOf("Family"), QStringLiteral("Value"),
                   ZhEn(en, "未知的系列“%1”（V7111、MV411、RW911 或 generic）",
                        "unknown family \"%1\" (V7111, MV411, RW911 or generic)")
                       .arg(value("Family")));
  }
  if (!value("Max read").isEmpty()) {
    if (const auto m = parseWhole(value("Max read"), 1, 125))
      book.maxRead = *m;
    else
      rows.problem(rowOf("Max read"), QStringLiteral("Value"),
                   ZhEn(en, "每次读取的寄存器数“%1”不在 1..125 之内", "registers per read \"%1\" are not within 1..125")
                       .arg(value("Max read")));
  }
  // Only a Code prefix row that is there sets the prefix; its empty value still replaces whatever
  // the book held.
  if (keyRows.count(QStringLiteral("Code prefix"))) book.codePrefix = value("Code prefix");
  ValuesAs valuesAs = ValuesAs::Shown;
  // "register" in any case switches to raw values. An empty value or "shown" keeps keypad values,
  // and any other word is reported while keypad values stay.
  if (const QString v = value("Values"); v.compare(QLatin1String("register"), Qt::CaseInsensitive) == 0)
    valuesAs = ValuesAs::Register;
  else if (!v.isEmpty() && v.compare(QLatin1String("shown"), Qt::CaseInsensitive) != 0)
    rows.problem(rowOf("Values"), QStringLiteral("Value"),
                 ZhEn(en, "未知的取值方式“%1”（register：寄存器中的值；shown：面板显示的值）",
                      "unknown values \"%1\" (register: as the register holds them; shown: as the keypad shows them)")
                     .arg(v));
  if (!value("Frequency decimals").isEmpty()) {
    if (const auto d = parseWhole(value("Frequency decimals"), 0, 4))
      book.control.frequencyDecimals = *d;
    else
      rows.problem(
          rowOf("Frequency decimals"), QStringLiteral("Value"),
          ZhEn(en, "小数位“%1”不在 0..4 之内", "decimals \"%1\" are not within 0..4").arg(value("Frequency decimals")));
  }
  // Registers and command values share one parser, 0..65535 in decimal or 0x; a bad one leaves its
  // field unset.
  for (const ControlKey& k : kControlKeys) {
    const QString v = value(k.name);
    if (v.isEmpty()) continue;
    // A register, or a value written: either 0..65535, decimal or 0x.
    const std::optional<uint16_t> parsed = parseRegister(v);
    if (!parsed)
      rows.problem(rowOf(k.name), QStringLiteral("Value"),
                   k.isRegister ? notRegister(v, en)
                                : ZhEn(en, "“%1”不是 0..65535 的数值", "\"%1\" is no value of 0..65535").arg(v));
    else
      book.control.*k.field = parsed;
  }
  return valuesAs;
}

// Reads every Parameters row; a row goes into the book only when all its cells are valid, yet each
// bad cell is reported, not just the first.
void readParameters(const NamedSheet* sheet, DriveTypeBook& book, ValuesAs valuesAs, std::vector<BookProblem>& problems,
                    bool en) {
  const SheetRows rows(sheet, {QStringLiteral("Code"), QStringLiteral("Register"), QStringLiteral("Name zh")}, problems,
                       en);
  if (!rows.present()) {
    problems.push_back({book::kParameters, 0, {}, ZhEn(en, "工作簿没有此工作表", "the workbook has no such sheet")});
    return;
  }
  for (int r = 2; r <= rows.rows(); ++r) {
    if (rows.emptyRow(r)) continue;
    TypeParameter p;
    p.row = r;
    bool ok = true;
    p.code = rows.text(r, QStringLiteral("Code"));
    if (p.code.isEmpty()) {
      rows.problem(r, QStringLiteral("Code"), ZhEn(en, "没有参数代码", "no parameter code"));
      ok = false;
    }
    const QString regText = rows.text(r, QStringLiteral("Register"));
    if (const auto reg = parseRegister(regText))
      p.reg = *reg;
    else {
      rows.problem(r, QStringLiteral("Register"), notRegister(regText, en));
      ok = false;
    }
    p.nameZh = rows.text(r, QStringLiteral("Name zh"));
    p.nameEn = rows.text(r, QStringLiteral("Name en"));
    if (p.nameZh.isEmpty()) {
      rows.problem(r, QStringLiteral("Name zh"), ZhEn(en, "没有名称", "no name"));
      ok = false;
    }
    p.unit = rows.text(r, QStringLiteral("Unit"));
    const std::optional<int> format = formatOf(rows, r);
    if (!format) ok = false;
    // A bad format leaves 0 here, but the row is already marked bad and its limits are not read.
    p.format = format.value_or(0);
    // Min, Max and Default, each a number the register can hold; the limits
    // are kept as the keypad shows them (as the parameter database holds
    // them), a shown text as it was given.
    struct Limit {
      const char* column;
      const char *zh, *en;
      QString TypeParameter::*text;  // none: the default, kept as its raw word
      bool isDefault;
    };
    for (const Limit& l : {Limit{"Min", "最小值", "min", &TypeParameter::min, false},
                           Limit{"Max", "最大值", "max", &TypeParameter::max, false},
                           Limit{"Default", "默认值", "default", nullptr, true}}) {
      const QString column = QString::fromLatin1(l.column);
      const QString text = rows.text(r, column);
      // An empty cell leaves the limit unset. Without a valid format the limits cannot be read,
      // and that format is already reported.
      if (text.isEmpty() || !format) continue;
      QString why;
      const std::optional<int64_t> v = limitValue(text, p.format, valuesAs, l.isDefault, l.zh, l.en, why, en);
      if (!v) {
        rows.problem(r, column, why);
        ok = false;
      } else if (l.isDefault) {
        // Only the low word is kept. For example, a signed default of −1 is kept as 0xFFFF, and
        // numberOfRaw makes it −1 again.
        p.def = static_cast<uint16_t>(*v & 0xFFFF);
      } else {
        // Register mode turns the number into keypad text: 5000 with format 2 is kept as 50.00.
        // Keypad mode keeps the text exactly as it was given.
        p.*l.text = valuesAs == ValuesAs::Register ? shownText(*v, p.format) : text;
      }
    }
    const QString access = rows.text(r, QStringLiteral("Access"));
    // An empty Access means RW, which is flags 0.
    const std::optional<int> accessFlags = access.isEmpty() ? std::optional<int>(0) : FlagsOfAccess(access);
    if (!accessFlags) {
      rows.problem(
          r, QStringLiteral("Access"),
          ZhEn(en, "未知的读写属性“%1”（RW、RO 或 STOP）", "unknown access \"%1\" (RW, RO or STOP)").arg(access));
      ok = false;
    }
    const QString flags = rows.text(r, QStringLiteral("Flags"));
    if (!flags.isEmpty()) {
      const auto f = parseWhole(flags, 0, 65535);
      if (!f) {
        rows.problem(r, QStringLiteral("Flags"),
                     ZhEn(en, "“%1”不是 0..65535 的数值", "\"%1\" is no value of 0..65535").arg(flags));
        ok = false;
      } else if (!access.isEmpty() && AccessOfFlags(*f) != access.toUpper()) {
        rows.problem(r, QStringLiteral("Flags"),
                     ZhEn(en, "标志 %1 表示 %2，与读写属性 %3 不符", "flags %1 mean %2, not the access %3")
                         .arg(*f)
                         .arg(AccessOfFlags(*f), access));
        ok = false;
      } else {
        p.flags = *f;
      }
    } else {
      // Without Flags, the flags follow from Access, and a bad Access has already been reported.
      p.flags = accessFlags.value_or(0);
    }
    p.group = rows.text(r, QStringLiteral("Group"));
    p.noteZh = rows.text(r, QStringLiteral("Note zh"));
    p.noteEn = rows.text(r, QStringLiteral("Note en"));
    if (ok) book.parameters.push_back(std::move(p));
  }
}

void readMonitor(const NamedSheet* sheet, DriveTypeBook& book, std::vector<BookProblem>& problems, bool en) {
  // An absent Monitor sheet is no problem; nothing is added for it.
  if (!sheet) return;  // a panel without values of its own: the family's
  const SheetRows rows(sheet, {QStringLiteral("Register"), QStringLiteral("Name zh")}, problems, en);
  for (int r = 2; r <= rows.rows(); ++r) {
    if (rows.emptyRow(r)) continue;
    TypeMonitor m;
    m.row = r;
    const QString regText = rows.text(r, QStringLiteral("Register"));
    const auto reg = parseRegister(regText);
    if (!reg) rows.problem(r, QStringLiteral("Register"), notRegister(regText, en));
    m.nameZh = rows.text(r, QStringLiteral("Name zh"));
    m.nameEn = rows.text(r, QStringLiteral("Name en"));
    if (m.nameZh.isEmpty()) rows.problem(r, QStringLiteral("Name zh"), ZhEn(en, "没有名称", "no name"));
    m.unit = rows.text(r, QStringLiteral("Unit"));
    const auto format = formatOf(rows, r);
    // A row with a bad register, format or name has been reported and is left out.
    if (!reg || !format || m.nameZh.isEmpty()) continue;
    m.reg = *reg;
    m.format = *format;
    book.monitor.push_back(std::move(m));
  }
}

// Reads fault codes 0..65535 with their names; a row with a bad code or no Chinese name is
// reported and left out. Repeated codes are caught by CheckDriveTypeBook.
void readFaults(const NamedSheet* sheet, DriveTypeBook& book, std::vector<BookProblem>& problems, bool en) {
  if (!sheet) return;
  const SheetRows rows(sheet, {QStringLiteral("Code"), QStringLiteral("Name zh")}, problems, en);
  for (int r = 2; r <= rows.rows(); ++r) {
    if (rows.emptyRow(r)) continue;
    TypeFault f;
    f.row = r;
    const QString code = rows.text(r, QStringLiteral("Code"));
    const auto c = parseWhole(code, 0, 65535);
    if (!c)
      rows.problem(r, QStringLiteral("Code"),
                   ZhEn(en, "“%1”不是故障码（0..65535）", "\"%1\" is no fault code (0..65535)").arg(code));
    f.nameZh = rows.text(r, QStringLiteral("Name zh"));
    f.nameEn = rows.text(r, QStringLiteral("Name en"));
    if (f.nameZh.isEmpty()) rows.problem(r, QStringLiteral("Name zh"), ZhEn(en, "没有名称", "no name"));
    if (!c || f.nameZh.isEmpty()) continue;
    f.code = *c;
    book.faults.push_back(std::move(f));
  }
}

// Reads the state values with their texts. An empty Running means 0, that is, not running.
void readStates(const NamedSheet* sheet, DriveTypeBook& book, std::vector<BookProblem>& problems, bool en) {
  if (!sheet) return;
  const SheetRows rows(sheet, {QStringLiteral("Value"), QStringLiteral("Text zh")}, problems, en);
  for (int r = 2; r <= rows.rows(); ++r) {
    if (rows.emptyRow(r)) continue;
    TypeState s;
    s.row = r;
    const QString value = rows.text(r, QStringLiteral("Value"));
    const auto v = parseWhole(value, 0, 65535);
    if (!v)
      rows.problem(r, QStringLiteral("Value"),
                   ZhEn(en, "“%1”不是 0..65535 的数值", "\"%1\" is no value of 0..65535").arg(value));
    s.textZh = rows.text(r, QStringLiteral("Text zh"));
    s.textEn = rows.text(r, QStringLiteral("Text en"));
    if (s.textZh.isEmpty()) rows.problem(r, QStringLiteral("Text zh"), ZhEn(en, "没有文字", "no text"));
    const QString running = rows.text(r, QStringLiteral("Running"));
    const auto run = running.isEmpty() ? std::optional<int>(0) : parseWhole(running, 0, 1);
    if (!run)
      rows.problem(r, QStringLiteral("Running"), ZhEn(en, "“%1”不是 0 或 1", "\"%1\" is neither 0 nor 1").arg(running));
    if (!v || !run || s.textZh.isEmpty()) continue;
    s.value = *v;
    s.running = *run == 1;
    book.states.push_back(std::move(s));
  }
}

// An empty Visible means shown (1). Group names are optional; a row needs only a code.
void readGroups(const NamedSheet* sheet, DriveTypeBook& book, std::vector<BookProblem>& problems, bool en) {
  if (!sheet) return;
  const SheetRows rows(sheet, {QStringLiteral("Code"), QStringLiteral("Name zh")}, problems, en);
  for (int r = 2; r <= rows.rows(); ++r) {
    if (rows.emptyRow(r)) continue;
    TypeGroup g;
    g.row = r;
    g.code = rows.text(r, QStringLiteral("Code"));
    g.nameZh = rows.text(r, QStringLiteral("Name zh"));
    g.nameEn = rows.text(r, QStringLiteral("Name en"));
    const QString visible = rows.text(r, QStringLiteral("Visible"));
    const auto v = visible.isEmpty() ? std::optional<int>(1) : parseWhole(visible, 0, 1);
    if (g.code.isEmpty()) rows.problem(r, QStringLiteral("Code"), ZhEn(en, "没有组代码", "no group code"));
    if (!v)
      rows.problem(r, QStringLiteral("Visible"), ZhEn(en, "“%1”不是 0 或 1", "\"%1\" is neither 0 nor 1").arg(visible));
    if (g.code.isEmpty() || !v) continue;
    g.visible = *v == 1;
    book.groups.push_back(std::move(g));
  }
}

}  // namespace

// Places a problem by sheet, row and column: row 5, column Min gives the sheet name, " row 5, Min:
// " and the text. With row 0, only a blank separates the sheet from the column.
QString BookProblem::line(bool english) const {
  QString where = sheet;
  if (row > 0) where += ZhEn(english, " 第 %1 行", " row %1").arg(row);
  if (!column.isEmpty()) where += (row > 0 ? QStringLiteral(", ") : QStringLiteral(" ")) + column;
  return where + QStringLiteral(": ") + text;
}

QString FamilyName(TypeFamily family) {
  switch (family) {
    case TypeFamily::V7111: return QStringLiteral("V7111");
    case TypeFamily::MV411: return QStringLiteral("MV411");
    case TypeFamily::RW911: return QStringLiteral("RW911");
    case TypeFamily::Generic: return QStringLiteral("generic");
  }
  return {};
}

// Compared after trimming and without regard to case, so " v7111 " gives V7111.
std::optional<TypeFamily> FamilyOfName(const QString& name) {
  for (TypeFamily f : {TypeFamily::V7111, TypeFamily::MV411, TypeFamily::RW911, TypeFamily::Generic})
    if (FamilyName(f).compare(name.trimmed(), Qt::CaseInsensitive) == 0) return f;
  return std::nullopt;
}

QString FamilyModel(TypeFamily family) {
  return DriveTraits::FamilyModel(FamilyName(family));
}

// A generic drive's reads: its monitor registers plus its state, fault and running-frequency
// registers, once each and in ascending order. Any other family gives no lines, because its
// family's list does the polling.
QStringList GenericPollingLines(const DriveTypeBook& book) {
  if (book.family != TypeFamily::Generic) return {};
  std::set<uint16_t> regs;
  for (const TypeMonitor& m : book.monitor) regs.insert(m.reg);
  for (const auto& r : {book.control.stateRegister, book.control.faultRegister, book.control.runningFrequencyRegister})
    if (r) regs.insert(*r);
  // Up to this many unused registers between two that are needed are read along, so they cost no
  // second request.
  constexpr int kMostBridged = 4;
  QStringList lines;
  const auto add = [&](uint16_t first, int count) {
    // Each line holds the first register and the count as four hex digits each, in upper case:
    // first 0x1000 with count 4 gives "01031000=000459".
    lines << QStringLiteral("0103%1=%2%3")
                 .arg(first, 4, 16, QLatin1Char('0'))
                 .arg(count, 4, 16, QLatin1Char('0'))
                 .arg(0x59, 2, 16, QLatin1Char('0'))
                 .toUpper();
  };
  std::optional<uint16_t> first;
  uint16_t last = 0;
  for (uint16_t r : regs) {
    // The next register joins the current read when the gap is at most 5 and the read spans no
    // more than maxRead registers. For example, 0x1000, 0x1003 and 0x100A give one read of 0x1000
    // with count 4, then one of 0x100A with count 1.
    if (first && r - last <= kMostBridged + 1 && r - *first + 1 <= book.maxRead) {
      last = r;
      continue;
    }
    if (first) add(*first, last - *first + 1);
    first = r;
    last = r;
  }
  if (first) add(*first, last - *first + 1);
  return lines;
}

// Flags 32 and up mean RO. Below 15, an odd value means STOP; everything else is RW. For example,
// 1 gives STOP, 17 gives RW and 33 gives RO.
QString AccessOfFlags(int flags) {
  if (flags >= 32) return QStringLiteral("RO");
  if (flags < 15 && (flags & 1)) return QStringLiteral("STOP");
  return QStringLiteral("RW");
}

// The inverse for the three words, trimmed and in any case: RW 0, STOP 1, RO 32. These three
// values map back to the same words.
std::optional<int> FlagsOfAccess(const QString& access) {
  const QString a = access.trimmed().toUpper();
  if (a == QLatin1String("RW")) return 0;
  if (a == QLatin1String("STOP")) return 1;
  if (a == QLatin1String("RO")) return 32;
  return std::nullopt;
}

DriveTypeBook ReadDriveTypeSheets(const std::vector<NamedSheet>& sheets, std::vector<BookProblem>& problems,
                                  bool english) {
  DriveTypeBook book;
  std::map<QString, int> keyRows;
  // Drive comes first: its Values answer sets how Parameters reads Min, Max and Default. The other
  // sheets do not depend on each other.
  const ValuesAs valuesAs = readDrive(findSheet(sheets, book::kDrive), book, keyRows, problems, english);
  readParameters(findSheet(sheets, book::kParameters), book, valuesAs, problems, english);
  readMonitor(findSheet(sheets, book::kMonitor), book, problems, english);
  readFaults(findSheet(sheets, book::kFaults), book, problems, english);
  readStates(findSheet(sheets, book::kStates), book, problems, english);
  readGroups(findSheet(sheets, book::kGroups), book, problems, english);
  return book;
}

// Checks the rules across rows and sheets of a book that has been read, adding problems without
// changing the book. `context` gives the registers the family's polling reads.
void CheckDriveTypeBook(const DriveTypeBook& book, const BookContext& context, std::vector<BookProblem>& problems,
                        bool english) {
  const bool en = english;
  const auto drive = [&](const QString& key, const QString& text) { problems.push_back({book::kDrive, 0, key, text}); };
  // The type key is a settings section and a database key.
  if (!book.type.isEmpty() &&
      (book.type.contains(QLatin1Char('=')) || book.type.contains(QLatin1Char('[')) ||
       book.type.contains(QLatin1Char(']')) || book.type.contains(QLatin1Char(' ')) || book.type.size() > 24))
    drive(QStringLiteral("Type"), ZhEn(en, "类型“%1”不能含空格、=、[、]，且最多 24 个字符",
                                       "type \"%1\" may hold no blank, =, [ or ], and at most 24 characters")
                                      .arg(book.type));
  // A built-in model keeps its rules: a table may give it its own family
  // only (and never the generic control, which would take its polling).
  for (const QString& key : {book.type, book.englishKey()})
    if (!book.type.isEmpty() && DriveTraits::IsBuiltInModel(key) &&
        (book.family == TypeFamily::Generic ||
         DriveTraits::Of(key).pollingSection != DriveTraits::Of(FamilyModel(book.family)).pollingSection)) {
      drive(
          QStringLiteral("Family"),
          ZhEn(en, "“%1”是内置型号，其系列不能改变", "\"%1\" is a built-in model: its family cannot change").arg(key));
      break;
    }
  for (const auto& [key, name] :
       {std::pair{QStringLiteral("Name zh"), book.nameZh}, std::pair{QStringLiteral("Name en"), book.nameEn}}) {
    if (name.isEmpty()) continue;
    // Empty names were already reported as missing keys when the Drive sheet was read, so only
    // given names are checked here.
    if (name.size() < kShortestTypeName || name.size() > kLongestTypeName || name.contains(QLatin1Char('=')))
      drive(key, ZhEn(en, "名称“%1”须为 %2..%3 个字符且不含 =", "name \"%1\" must be %2..%3 characters without =")
                     .arg(name)
                     .arg(kShortestTypeName)
                     .arg(kLongestTypeName));
  }
  // Each required control key a generic drive lacks is its own problem on the Drive sheet.
  if (book.family == TypeFamily::Generic)
    for (const ControlKey& k : kControlKeys)
      if (k.required && !(book.control.*k.field))
        drive(QString::fromLatin1(k.name), ZhEn(en, "通用型驱动需要此项", "a generic drive needs this key"));

  // Parameters: each register and code once, limits in order.
  std::map<uint16_t, int> regs;
  std::map<QString, int> codes;
  std::set<QString> groupCodes;
  for (const TypeGroup& g : book.groups) groupCodes.insert(g.code);
  std::map<uint16_t, uint16_t> defaults;  // by register, the first row's
  // emplace keeps the first row's default for a repeated register, which is the row the duplicate
  // check keeps too.
  for (const TypeParameter& p : book.parameters) defaults.emplace(p.reg, p.def);
  for (const TypeParameter& p : book.parameters) {
    const auto at = [&](const char* column, const QString& text) {
      problems.push_back({book::kParameters, p.row, QString::fromLatin1(column), text});
    };
    // The second and later rows with the same register or code are reported against the first.
    if (const auto [it, fresh] = regs.emplace(p.reg, p.row); !fresh)
      at("Register", ZhEn(en, "寄存器 %1 已在第 %2 行", "register %1 is on row %2 already")
                         .arg(registerText(p.reg))
                         .arg(it->second));
    if (const auto [it, fresh] = codes.emplace(p.code, p.row); !fresh)
      at("Code", ZhEn(en, "代码 %1 已在第 %2 行", "code %1 is on row %2 already").arg(p.code).arg(it->second));
    // The limits as the keypad shows them, compared as the numbers they
    // stand for (as a write is checked against them).
    const auto number = [&p](const QString& text) -> std::optional<int64_t> {
      const ParsedParamValue v = ParseParamValue(text, static_cast<uint16_t>(p.format));
      return v.ok ? std::optional<int64_t>(numberOfRaw(v.raw, p.format)) : std::nullopt;
    };
    // Limits that do not parse, for example because they are empty, skip both the order check and
    // the default check.
    const auto lo = number(p.min), hi = number(p.max);
    if (lo && hi && *lo > *hi)
      at("Min", ZhEn(en, "最小值 %1 大于最大值 %2", "min %1 is above max %2").arg(p.min, p.max));
    // A 32-bit value's default is its low word's here and its high word's
    // in the next register's row.
    uint32_t raw = p.def;
    // The next register's default becomes the high word. For example, low 0x86A0 and high 0x0001
    // give 0x186A0, which is 100000.
    if (Is32BitCode(static_cast<uint16_t>(p.format)))
      if (const auto high = defaults.find(static_cast<uint16_t>(p.reg + 1)); high != defaults.end())
        raw |= static_cast<uint32_t>(high->second) << 16;
    const int64_t def = numberOfRaw(raw, p.format);
    // The default is compared only when both limits exist and are in order, so inverted limits are
    // not reported twice.
    if (lo && hi && *lo <= *hi && (def < *lo || def > *hi))
      at("Default", ZhEn(en, "默认值 %1 不在 %2..%3 之内", "default %1 is not within %2..%3")
                        .arg(shownText(def, p.format), p.min, p.max));
    // Groups are checked only when the Groups sheet gave any; without one, every group name
    // passes.
    if (!groupCodes.empty() && !p.group.isEmpty() && !groupCodes.count(p.group))
      at("Group", ZhEn(en, "组“%1”不在 Groups 工作表中", "group \"%1\" is not in the Groups sheet").arg(p.group));
  }

  // The panel's values: a register some read brings.
  if (static_cast<int>(book.monitor.size()) > kMostMonitorValues)
    problems.push_back({book::kMonitor,
                        book.monitor[kMostMonitorValues].row,
                        {},
                        ZhEn(en, "面板最多显示 %1 个值", "a panel shows at most %1 values").arg(kMostMonitorValues)});
  // A generic drive's polling reads its own state, fault and running
  // frequency registers (GenericPollingLines); a family type's, what its
  // family's list reads.
  const bool generic = book.family == TypeFamily::Generic;
  std::set<uint16_t> ownReads;
  if (generic)
    for (const auto& r :
         {book.control.stateRegister, book.control.faultRegister, book.control.runningFrequencyRegister})
      if (r) ownReads.insert(*r);
  // A monitor register must be brought by some read: a parameter's register, one of the generic
  // drive's own registers, or for a family type one inside a family read's range.
  for (const TypeMonitor& m : book.monitor) {
    const bool read = regs.count(m.reg) || ownReads.count(m.reg) ||
                      (!generic && std::any_of(context.familyReads.begin(), context.familyReads.end(),
                                               [&](const BookContext::Read& r) {
                                                 return m.reg >= r.reg && m.reg - r.reg < r.count;
                                               }));
    if (!read)
      problems.push_back(
          {book::kMonitor, m.row, QStringLiteral("Register"),
           generic ? ZhEn(en, "寄存器 %1 既不是参数，也不是本驱动的状态、故障或运行频率寄存器",
                          "register %1 is no parameter nor the drive's state, fault or running-frequency register")
                         .arg(registerText(m.reg))
                   : ZhEn(en, "寄存器 %1 既不是参数，也不在系列的轮询读取之内",
                          "register %1 is no parameter and no read of the family's polling brings it")
                         .arg(registerText(m.reg))});
  }

  std::map<int, int> faultCodes;
  for (const TypeFault& f : book.faults)
    if (const auto [it, fresh] = faultCodes.emplace(f.code, f.row); !fresh)
      problems.push_back(
          {book::kFaults, f.row, QStringLiteral("Code"),
           ZhEn(en, "故障码 %1 已在第 %2 行", "fault code %1 is on row %2 already").arg(f.code).arg(it->second)});

  std::map<int, int> states;
  for (const TypeState& s : book.states)
    if (const auto [it, fresh] = states.emplace(s.value, s.row); !fresh)
      problems.push_back(
          {book::kStates, s.row, QStringLiteral("Value"),
           ZhEn(en, "状态值 %1 已在第 %2 行", "state %1 is on row %2 already").arg(s.value).arg(it->second)});
  // A generic drive takes its state texts from its own table only, so an empty States sheet is
  // reported.
  if (book.family == TypeFamily::Generic && book.states.empty())
    problems.push_back({book::kStates, 0, {}, ZhEn(en, "通用型驱动需要状态表", "a generic drive needs its states")});

  std::map<QString, int> groups;
  for (const TypeGroup& g : book.groups)
    if (const auto [it, fresh] = groups.emplace(g.code, g.row); !fresh)
      problems.push_back({book::kGroups, g.row, QStringLiteral("Code"),
                          ZhEn(en, "组 %1 已在第 %2 行", "group %1 is on row %2 already").arg(g.code).arg(it->second)});
}

// Writes the book as sheets that ReadDriveTypeSheets reads back: a header in row 1 and data from
// row 2. Empty values are left out as cells, which the reader takes as empty.
std::vector<SheetToWrite> DriveTypeSheets(const DriveTypeBook& book) {
  std::vector<SheetToWrite> out;
  const auto header = [](SheetToWrite& s, const QStringList& columns) {
    for (int c = 0; c < columns.size(); ++c) s.cells.push_back({1, c + 1, columns[c]});
  };
  const auto row = [](SheetToWrite& s, int r, const QStringList& values) {
    for (int c = 0; c < values.size(); ++c)
      if (!values[c].isEmpty()) s.cells.push_back({r, c + 1, values[c]});
  };

  SheetToWrite drive{book::kDrive, {}};
  header(drive, {QStringLiteral("Key"), QStringLiteral("Value")});
  int r = 2;
  const auto key = [&](const QString& k, const QString& v) { row(drive, r++, {k, v}); };
  key(QStringLiteral("Type"), book.type);
  key(QStringLiteral("Name zh"), book.nameZh);
  key(QStringLiteral("Name en"), book.nameEn);
  key(QStringLiteral("Family"), FamilyName(book.family));
  key(QStringLiteral("Max read"), QString::number(book.maxRead));
  key(QStringLiteral("Code prefix"), book.codePrefix);
  // Min, Max and Default follow as the keypad shows them: the limits as the
  // database keeps them, the default in the text that reads back as its word.
  key(QStringLiteral("Values"), QStringLiteral("shown"));
  for (const ControlKey& k : kControlKeys)
    if (const auto v = book.control.*k.field)
      key(QString::fromLatin1(k.name), k.isRegister ? registerText(*v) : QString::number(*v));
  // Only the generic family uses the frequency decimals, so only it writes them.
  if (book.family == TypeFamily::Generic)
    key(QStringLiteral("Frequency decimals"), QString::number(book.control.frequencyDecimals));
  out.push_back(std::move(drive));

  SheetToWrite params{book::kParameters, {}};
  header(params, kParameterColumns);
  r = 2;
  for (const TypeParameter& p : book.parameters)
    row(params, r++,
        {p.code, registerText(p.reg), p.nameZh, p.nameEn, p.unit,
         QString::number(FormatDecimals(static_cast<uint16_t>(p.format))), p.min, p.max,
         shownText(numberOfRaw(p.def, p.format), p.format), AccessOfFlags(p.flags), p.group, p.noteZh, p.noteEn,
         QString::number(p.format), QString::number(p.flags)});
  out.push_back(std::move(params));

  SheetToWrite monitor{book::kMonitor, {}};
  header(monitor, kMonitorColumns);
  r = 2;
  for (const TypeMonitor& m : book.monitor)
    row(monitor, r++,
        {registerText(m.reg), m.nameZh, m.nameEn, m.unit,
         QString::number(FormatDecimals(static_cast<uint16_t>(m.format))), QString::number(m.format)});
  out.push_back(std::move(monitor));

  SheetToWrite faults{book::kFaults, {}};
  header(faults, kFaultColumns);
  r = 2;
  for (const TypeFault& f : book.faults) row(faults, r++, {QString::number(f.code), f.nameZh, f.nameEn});
  out.push_back(std::move(faults));

  // A generic drive always gets a States sheet, even an empty one; the check reports it as missing
  // states. Other families get one only when they have states.
  if (book.family == TypeFamily::Generic || !book.states.empty()) {
    SheetToWrite states{book::kStates, {}};
    header(states, kStateColumns);
    r = 2;
    for (const TypeState& s : book.states)
      row(states, r++,
          {QString::number(s.value), s.textZh, s.textEn, s.running ? QStringLiteral("1") : QStringLiteral("0")});
    out.push_back(std::move(states));
  }
  if (!book.groups.empty()) {
    SheetToWrite groups{book::kGroups, {}};
    header(groups, kGroupColumns);
    r = 2;
    for (const TypeGroup& g : book.groups)
      row(groups, r++, {g.code, g.nameZh, g.nameEn, g.visible ? QStringLiteral("1") : QStringLiteral("0")});
    out.push_back(std::move(groups));
  }
  return out;
}

// Reads CSV text into a Parameters sheet, one cell per field from row 1, column 1. Quotes may hold
// commas and line breaks, and a doubled quote inside quotes is one quote. For example, a,"b,""c"""
// gives the cells a and b,"c".
bool ReadParametersCsv(const QByteArray& text, NamedSheet& sheet, QString* error, bool english) {
  sheet = {book::kParameters, {}};
  QString s = QString::fromUtf8(text);
  // A leading byte order mark would otherwise become part of the first header and hide "Code".
  if (s.startsWith(QChar(0xFEFF))) s.remove(0, 1);
  int row = 1, col = 1;
  QString cell;
  bool quoted = false, any = false;
  const auto put = [&] {
    // Empty fields add no cell, as an empty cell of a workbook is absent.
    if (!cell.isEmpty()) sheet.sheet.add(row, col, cell);
    cell.clear();
  };
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    any = true;
    if (quoted) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < s.size() && s[i + 1] == QLatin1Char('"')) {
          cell += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char(',')) {
      put();
      ++col;
    } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
      put();
      // CR LF counts as a single line break, and a lone CR or LF each end a row too.
      if (c == QLatin1Char('\r') && i + 1 < s.size() && s[i + 1] == QLatin1Char('\n')) ++i;
      ++row;
      col = 1;
    } else {
      cell += c;
    }
    // Checked after every character, so an oversized file is refused as soon as its row count
    // passes the limit.
    if (row > kMostCsvRows) {
      if (error) *error = ZhEn(english, "CSV 超过 %1 行", "the CSV has more than %1 rows").arg(kMostCsvRows);
      return false;
    }
  }
  put();
  // Called once after the last cell, before any text is read back.
  sheet.sheet.settle();
  if (quoted) {
    if (error) *error = ZhEn(english, "CSV 的引号没有结束", "a quote of the CSV is not closed");
    return false;
  }
  // Empty text, or a first cell that is not the Code header, is taken as no Parameters table.
  if (!any || sheet.sheet.text(1, 1).trimmed() != QLatin1String("Code")) {
    if (error)
      *error = ZhEn(english, "CSV 的第一行不是参数表的表头（Code,Register,Name zh,…）",
                    "the CSV's first row is not the Parameters header (Code,Register,Name zh,...)");
    return false;
  }
  return true;
}

}  // namespace kelvara
