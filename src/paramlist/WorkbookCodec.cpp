#include "paramlist/WorkbookCodec.h"

#include <zip.h>

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <memory>
#include <pugixml.hpp>

#include "link/Texts.h"
#include "link/WholeFile.h"

namespace kelvara {

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;  // name, content, in archive order

bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// The parts a reader inflates: a workbook's XML, never its pictures or
// other sheets. A parameter workbook's parts take a few megabytes; a file
// whose parts would take more (a zip bomb: a small file that inflates to
// gigabytes) is refused before they are inflated.
constexpr qint64 kMaxWorkbookFileBytes = 32 << 20;
constexpr qint64 kMaxInflatedBytes = 32 << 20;

// Inflates the entries of a zip archive held in memory: those named in
// `wanted`, or all of them without it, each at most once per call, in
// archive order. `budget` is what may still be inflated; an entry whose size
// would pass it stops the unzipping. False with `why` set.
bool unzip(const QByteArray& bytes, Entries& entries, QString* why, const std::vector<std::string>* wanted,
           qint64& budget, bool english) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &err);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  if (!za) {
    if (why) *why = english ? QString::fromUtf8(zip_error_strerror(&err)) : QStringLiteral("不是有效的 zip 文件");
    if (src) zip_source_free(src);
    zip_error_fini(&err);
    return false;
  }
  zip_error_fini(&err);
  const zip_int64_t n = zip_get_num_entries(za, 0);
  QString failure;
  for (zip_int64_t i = 0; i < n && failure.isEmpty(); ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE)) {
      failure = english ? QString::fromUtf8(zip_strerror(za)) : QStringLiteral("zip 目录无法读取");
      break;
    }
    if (wanted && std::find(wanted->begin(), wanted->end(), st.name) == wanted->end()) continue;
    if (st.size > static_cast<zip_uint64_t>(budget)) {
      failure = ZhEn(english, "解压后将超过 %1，远超参数工作簿的大小",
                     "its parts would take more than %1 unpacked, far more than a parameter workbook holds")
                    .arg(ByteSizeText(kMaxInflatedBytes, english));
      break;
    }
    // Never more than the size the archive gives: an entry that inflates to
    // more is cut there (and fails its checksum).
    std::string content(static_cast<size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    const bool read = f && zip_fread(f, content.data(), st.size) == static_cast<zip_int64_t>(st.size);
    if (!read) failure = english ? QString::fromUtf8(zip_strerror(za)) : QStringLiteral("压缩数据已损坏");
    if (f) zip_fclose(f);
    budget -= static_cast<qint64>(st.size);
    entries.emplace_back(st.name, std::move(content));
  }
  if (!failure.isEmpty() && why) *why = failure;
  zip_discard(za);  // also frees the source
  return failure.isEmpty();
}

// A zip archive of `entries`, made in memory.
bool zipUp(const Entries& entries, QByteArray& out, QString* why) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* za = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &err) : nullptr;
  if (!za) {
    if (why) *why = QString::fromUtf8(zip_error_strerror(&err));
    if (buffer) zip_source_free(buffer);
    zip_error_fini(&err);
    return false;
  }
  zip_error_fini(&err);
  zip_source_keep(buffer);  // the archive is read back from it after closing
  bool ok = true;
  for (const auto& [name, content] : entries) {
    zip_source_t* s = zip_source_buffer(za, content.data(), content.size(), 0);
    if (!s || zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
      if (s) zip_source_free(s);
      ok = false;
      break;
    }
  }
  if (!ok || zip_close(za) != 0) {
    if (why) *why = QString::fromUtf8(zip_strerror(za));
    zip_discard(za);
    zip_source_free(buffer);
    return false;
  }
  zip_stat_t st;
  ok = zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0;
  if (ok) {
    out.resize(static_cast<qsizetype>(st.size));
    ok = zip_source_read(buffer, out.data(), st.size) == static_cast<zip_int64_t>(st.size);
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  if (!ok && why) *why = QStringLiteral("cannot assemble the workbook");
  return ok;
}

const std::string* find(const Entries& entries, const std::string& name) {
  for (const auto& [n, content] : entries)
    if (n == name) return &content;
  return nullptr;
}

std::string* find(Entries& entries, const std::string& name) {
  for (auto& [n, content] : entries)
    if (n == name) return &content;
  return nullptr;
}

// The archive path of the first worksheet, from the workbook and its
// relations ("xl/worksheets/sheet1.xml" in every workbook we make).
std::string firstSheetPath(const Entries& entries) {
  const std::string* wb = find(entries, "xl/workbook.xml");
  const std::string* rels = find(entries, "xl/_rels/workbook.xml.rels");
  if (!wb || !rels) return {};
  pugi::xml_document w, r;
  if (!w.load_string(wb->c_str()) || !r.load_string(rels->c_str())) return {};
  const pugi::xml_node sheet = w.child("workbook").child("sheets").child("sheet");
  const std::string id = sheet.attribute("r:id").as_string();
  for (pugi::xml_node rel : r.child("Relationships").children("Relationship")) {
    if (id != rel.attribute("Id").as_string()) continue;
    std::string target = rel.attribute("Target").as_string();
    if (!target.empty() && target[0] == '/') return target.substr(1);
    return "xl/" + target;
  }
  return {};
}

QString cellRef(int row, int col) {
  return ColumnLetters(col) + QString::number(row);
}

// Splits "AB12" into its column and row.
bool splitRef(const char* ref, int& row, int& col) {
  const QString r = QString::fromLatin1(ref);
  qsizetype i = 0;
  while (i < r.size() && r[i].isLetter()) ++i;
  col = ColumnNumber(r.left(i));
  bool ok = false;
  row = r.mid(i).toInt(&ok);
  return ok && col > 0 && row > 0;
}

// ---------------------------------------------------------------- numbers

// Display formats of the numbers: the built-in ones and the workbook's own.
struct NumberFormats {
  std::vector<int> styleFormat;       // cell style index -> format id
  std::map<int, std::string> custom;  // format id -> format code

  std::string codeOf(int style) const {
    const int id =
        style >= 0 && static_cast<size_t>(style) < styleFormat.size() ? styleFormat[static_cast<size_t>(style)] : 0;
    if (auto it = custom.find(id); it != custom.end()) return it->second;
    switch (id) {
      case 1: return "0";
      case 2: return "0.00";
      case 3: return "#,##0";
      case 4: return "#,##0.00";
      case 9: return "0%";
      case 10: return "0.00%";
      case 49: return "@";
      default: return "General";
    }
  }
};

NumberFormats readFormats(const Entries& entries) {
  NumberFormats f;
  const std::string* styles = find(entries, "xl/styles.xml");
  pugi::xml_document doc;
  if (!styles || !doc.load_string(styles->c_str())) return f;
  const pugi::xml_node root = doc.child("styleSheet");
  for (pugi::xml_node n : root.child("numFmts").children("numFmt"))
    f.custom[n.attribute("numFmtId").as_int()] = n.attribute("formatCode").as_string();
  for (pugi::xml_node xf : root.child("cellXfs").children("xf"))
    f.styleFormat.push_back(xf.attribute("numFmtId").as_int());
  return f;
}

QString groupThousands(const QString& digits) {
  QString out;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(',');
    out += digits[i];
  }
  return out;
}

// A number as a spreadsheet shows it through `code`: "General", or a
// fixed pattern like "0.00", "#,##0", "0.0%" (the first section of a
// pattern with sections); anything richer falls back to General.
QString formatNumber(double v, const std::string& raw, std::string code) {
  if (const size_t semi = code.find(';'); semi != std::string::npos) code = code.substr(0, semi);
  const bool percent = code.find('%') != std::string::npos;
  const bool plain = code.find_first_not_of("0#.,% ") == std::string::npos && code.find('0') != std::string::npos;
  if (code == "@" || code == "General" || !plain) {
    if (std::fabs(v) >= 1e15 || (v != 0 && std::fabs(v) < 1e-9)) return QString::number(v, 'g', 11);
    QString t = QString::number(v, 'f', 10);
    while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.')))) t.chop(1);
    // Keep what the file holds when it is already a plain number text.
    return t.isEmpty() ? QString::fromStdString(raw) : t;
  }
  if (percent) v *= 100;
  const size_t point = code.find('.');
  int decimals = 0;
  if (point != std::string::npos)
    for (size_t i = point + 1; i < code.size() && (code[i] == '0' || code[i] == '#'); ++i) ++decimals;
  QString t = QString::number(std::fabs(v), 'f', decimals);
  if (code.find(',') != std::string::npos) {
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    t = groupThousands(dot < 0 ? t : t.left(dot)) + (dot < 0 ? QString() : t.mid(dot));
  }
  if (v < 0 && std::round(std::fabs(v) * std::pow(10.0, decimals)) != 0) t.prepend(QLatin1Char('-'));
  return percent ? t + QLatin1Char('%') : t;
}

// All the text of a string item: plain, or runs of rich text.
QString itemText(pugi::xml_node item) {
  if (pugi::xml_node t = item.child("t")) return QString::fromUtf8(t.text().get());
  QString out;
  for (pugi::xml_node r : item.children("r")) out += QString::fromUtf8(r.child("t").text().get());
  return out;
}

}  // namespace

namespace codec {

bool WriteWorkbook(const QString& templatePath, const QString& outPath, const std::vector<SheetCell>& cells,
                   QString* error, bool english) {
  QByteArray templateBytes;
  QString why;
  if (!ReadFileWhole(templatePath, kMaxWorkbookFileBytes, templateBytes, &why, english))
    return fail(error, ZhEn(english, "模板：%1", "the template: %1").arg(why));
  // The template is copied whole, so every entry is inflated.
  Entries entries;
  qint64 budget = kMaxInflatedBytes;
  if (!unzip(templateBytes, entries, &why, nullptr, budget, english))
    return fail(error,
                ZhEn(english, "模板 %1 不是工作簿：%2", "the template %1 is no workbook: %2").arg(templatePath, why));
  const std::string sheetPath = firstSheetPath(entries);
  std::string* sheetXml = sheetPath.empty() ? nullptr : find(entries, sheetPath);
  pugi::xml_document doc;
  if (!sheetXml || !doc.load_string(sheetXml->c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single))
    return fail(error,
                ZhEn(english, "模板 %1 没有第一个工作表", "the template %1 has no first worksheet").arg(templatePath));
  pugi::xml_node ws = doc.child("worksheet");
  pugi::xml_node data = ws.child("sheetData");
  if (!data) data = ws.append_child("sheetData");

  std::vector<SheetCell> sorted = cells;
  std::sort(sorted.begin(), sorted.end(),
            [](const SheetCell& a, const SheetCell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  int lastRow = 0, lastCol = 0;
  for (const SheetCell& c : sorted) {
    if (c.row <= 0 || c.col <= 0) continue;
    // The row, in row order among the template's rows.
    pugi::xml_node row;
    for (pugi::xml_node r : data.children("row")) {
      const int n = r.attribute("r").as_int();
      if (n == c.row) {
        row = r;
        break;
      }
      if (n > c.row) {
        row = data.insert_child_before("row", r);
        row.append_attribute("r") = c.row;
        break;
      }
    }
    if (!row) {
      row = data.append_child("row");
      row.append_attribute("r") = c.row;
    }
    const std::string ref = cellRef(c.row, c.col).toStdString();
    pugi::xml_node cell;
    for (pugi::xml_node x : row.children("c")) {
      int r = 0, col = 0;
      if (!splitRef(x.attribute("r").as_string(), r, col)) continue;
      if (col == c.col) {
        cell = x;
        break;
      }
      if (col > c.col) {
        cell = row.insert_child_before("c", x);
        break;
      }
    }
    if (!cell) cell = row.append_child("c");
    // A text cell: nothing of the template's content or formula is left.
    const pugi::xml_attribute style = cell.attribute("s");
    const std::string keepStyle = style ? style.as_string() : "";
    cell.remove_attributes();
    cell.remove_children();
    cell.append_attribute("r") = ref.c_str();
    if (!keepStyle.empty()) cell.append_attribute("s") = keepStyle.c_str();
    cell.append_attribute("t") = "inlineStr";
    pugi::xml_node t = cell.append_child("is").append_child("t");
    t.append_attribute("xml:space") = "preserve";
    t.text().set(c.text.toUtf8().constData());
    lastRow = std::max(lastRow, c.row);
    lastCol = std::max(lastCol, c.col);
  }
  // The used range the file declares covers what was written.
  if (pugi::xml_node dim = ws.child("dimension"); dim && lastRow > 0) {
    int r0 = 1, c0 = 1, r1 = lastRow, c1 = lastCol;
    const QString ref = QString::fromUtf8(dim.attribute("ref").as_string());
    const QStringList corners = ref.split(QLatin1Char(':'));
    if (corners.size() == 2) {
      int a = 0, b = 0;
      if (splitRef(corners[0].toLatin1().constData(), a, b)) r0 = a, c0 = b;
      if (splitRef(corners[1].toLatin1().constData(), a, b)) r1 = std::max(a, lastRow), c1 = std::max(b, lastCol);
    }
    dim.attribute("ref").set_value((cellRef(r0, c0) + QLatin1Char(':') + cellRef(r1, c1)).toUtf8().constData());
  }
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* d, size_t n) override { out.append(static_cast<const char*>(d), n); }
  } writer;
  doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  *sheetXml = std::move(writer.out);

  // libzip builds the archive in memory and its result is checked; only a
  // whole archive goes to the file, which is written whole or not at all.
  QByteArray zipped;
  if (!zipUp(entries, zipped, &why)) return fail(error, CannotWriteText(outPath, why, english));
  return WriteFileWhole(outPath, zipped, error, english);
}

bool ReadFirstSheet(const QString& path, Sheet& sheet, QString* error, bool english) {
  sheet = {};
  QByteArray bytes;
  QString why;
  if (!ReadFileWhole(path, kMaxWorkbookFileBytes, bytes, error, english)) return false;
  // Only the parts the first sheet's texts come from are inflated: the
  // workbook and its relations name the sheet, which is inflated next.
  Entries entries;
  qint64 budget = kMaxInflatedBytes;
  const std::vector<std::string> parts = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                                          "xl/styles.xml"};
  if (!unzip(bytes, entries, &why, &parts, budget, english))
    return fail(error, ZhEn(english, "%1 不是可读取的工作簿：%2", "%1 is no workbook: %2").arg(path, why));
  const std::string sheetPath = firstSheetPath(entries);
  const std::vector<std::string> sheetPart = {sheetPath};
  if (!sheetPath.empty() && !find(entries, sheetPath) && !unzip(bytes, entries, &why, &sheetPart, budget, english))
    return fail(error, ZhEn(english, "%1 不是可读取的工作簿：%2", "%1 is no workbook: %2").arg(path, why));
  const std::string* sheetXml = sheetPath.empty() ? nullptr : find(entries, sheetPath);
  pugi::xml_document doc;
  if (!sheetXml || !doc.load_string(sheetXml->c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single))
    return fail(error, ZhEn(english, "%1 没有可读取的第一个工作表", "%1 has no readable first worksheet").arg(path));

  std::vector<QString> shared;
  if (const std::string* ss = find(entries, "xl/sharedStrings.xml")) {
    pugi::xml_document s;
    if (s.load_string(ss->c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single))
      for (pugi::xml_node si : s.child("sst").children("si")) shared.push_back(itemText(si));
  }
  const NumberFormats formats = readFormats(entries);

  for (pugi::xml_node row : doc.child("worksheet").child("sheetData").children("row")) {
    for (pugi::xml_node c : row.children("c")) {
      int r = 0, col = 0;
      if (!splitRef(c.attribute("r").as_string(), r, col)) continue;
      const std::string type = c.attribute("t").as_string();
      const std::string v = c.child("v").text().get();
      QString text;
      if (type == "s") {
        const long i = std::strtol(v.c_str(), nullptr, 10);
        text = i >= 0 && static_cast<size_t>(i) < shared.size() ? shared[static_cast<size_t>(i)] : QString();
      } else if (type == "inlineStr") {
        text = itemText(c.child("is"));
      } else if (type == "str" || type == "e") {
        text = QString::fromUtf8(v.c_str());
      } else if (type == "b") {
        text = v == "1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
      } else if (!v.empty()) {
        char* end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        text = end && *end == '\0' ? formatNumber(d, v, formats.codeOf(c.attribute("s").as_int(-1)))
                                   : QString::fromUtf8(v.c_str());
      }
      if (text.isEmpty()) continue;
      sheet.cells[{r, col}] = text;
      sheet.usedRows = std::max(sheet.usedRows, r);
    }
  }
  return true;
}

}  // namespace codec

}  // namespace kelvara
