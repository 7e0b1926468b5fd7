#include "paramlist/WorkbookCodec.h"

#include <zip.h>

#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string_view>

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
// What a sheet may hold: Excel's own limit for a cell's text, and more rows
// and sheets than any parameter or drive workbook has.
constexpr int kMaxSheetRows = 70000;
constexpr int kMaxSheets = 64;
constexpr int kMaxCellChars = 32767;
constexpr int kMaxColumns = 16384;  // XFD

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

// ---------------------------------------------------------------- reading

// A reader never holds a part's text or a tree of it whole: each XML part
// is inflated a chunk at a time and parsed as a stream, and a sheet's cells
// go straight into the compact Sheet. What it holds beyond the file's own
// bytes is then a few bytes a cell and the cells' texts, well within four
// times the parts' inflated size however the cells are laid out.
constexpr qint64 kChunkBytes = 64 << 10;
// Deeper than any workbook part nests its elements (a rich-text cell is 7
// deep): a part nesting deeper is refused before the parser's own stack of
// open elements grows with it.
constexpr int kMostDepth = 64;
// More display formats than any workbook defines (Excel allows about 250
// custom formats and 64,000 cell styles); a style beyond these shows its
// numbers as General.
constexpr size_t kMostNumberFormats = 4096;
constexpr size_t kMostCellStyles = 65536;

QString tooMuchUnpacked(bool english) {
  return ZhEn(english, "解压后将超过 %1，远超参数工作簿的大小",
              "its parts would take more than %1 unpacked, far more than a parameter workbook holds")
      .arg(ByteSizeText(kMaxInflatedBytes, english));
}

// The file's bytes as a zip archive, its parts inflated as they are read.
// `budget` is what may still be inflated, over all the parts a read takes.
class Archive {
 public:
  Archive(const QByteArray& bytes, bool english) : FEnglish(english) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &err);
    FZip = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    if (!FZip) {
      failure = english ? QString::fromUtf8(zip_error_strerror(&err)) : QStringLiteral("不是有效的 zip 文件");
      if (src) zip_source_free(src);
    }
    zip_error_fini(&err);
  }
  ~Archive() {
    if (FZip) zip_discard(FZip);  // also frees the source
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool ok() const { return FZip != nullptr; }
  zip_t* zip() const { return FZip; }
  bool english() const { return FEnglish; }
  // The entry of a part, or -1.
  zip_int64_t indexOf(const std::string& name) const { return FZip ? zip_name_locate(FZip, name.c_str(), 0) : -1; }
  // Whether the parts named, as large as the archive says they inflate,
  // fit what may still be inflated; `failure` says why not. A read checks
  // this before it inflates them, so that a zip bomb is refused whole.
  bool fits(const std::vector<std::string>& names) {
    zip_uint64_t total = 0;
    for (const std::string& name : names) {
      zip_stat_t st;
      const zip_int64_t i = indexOf(name);
      if (i >= 0 && zip_stat_index(FZip, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        total += std::min<zip_uint64_t>(st.size, zip_uint64_t{1} << 40);
    }
    if (total <= static_cast<zip_uint64_t>(std::max<qint64>(budget, 0))) return true;
    failure = tooMuchUnpacked(FEnglish);
    return false;
  }

  QString failure;
  qint64 budget = kMaxInflatedBytes;

 private:
  zip_t* FZip = nullptr;
  bool FEnglish;
};

// What the reader tells apart of a part's elements, by local name (any
// namespace prefix dropped).
enum class Tag : uint8_t {
  Other,
  Sheets,
  Sheet,
  Relationship,
  Sst,
  Si,
  R,
  T,
  SheetData,
  Row,
  C,
  V,
  F,
  Is,
  NumFmts,
  NumFmt,
  CellXfs,
  Xf
};

Tag tagOf(QStringView qualified) {
  const qsizetype colon = qualified.lastIndexOf(QLatin1Char(':'));
  const QStringView n = colon < 0 ? qualified : qualified.mid(colon + 1);
  static const std::pair<const char*, Tag> kTags[] = {{"sheets", Tag::Sheets},
                                                      {"sheet", Tag::Sheet},
                                                      {"Relationship", Tag::Relationship},
                                                      {"sst", Tag::Sst},
                                                      {"si", Tag::Si},
                                                      {"r", Tag::R},
                                                      {"t", Tag::T},
                                                      {"sheetData", Tag::SheetData},
                                                      {"row", Tag::Row},
                                                      {"c", Tag::C},
                                                      {"v", Tag::V},
                                                      {"f", Tag::F},
                                                      {"is", Tag::Is},
                                                      {"numFmts", Tag::NumFmts},
                                                      {"numFmt", Tag::NumFmt},
                                                      {"cellXfs", Tag::CellXfs},
                                                      {"xf", Tag::Xf}};
  for (const auto& [name, tag] : kTags)
    if (n == QLatin1String(name)) return tag;
  return Tag::Other;
}

// One XML part parsed as a stream, from the archive a chunk at a time or
// from text already in memory. Namespace processing is off: a part whose
// prefixes are undeclared is still read, by its elements' local names.
class PartStream {
 public:
  PartStream(Archive& archive, zip_int64_t index) : FArchive(&archive) {
    xml.setNamespaceProcessing(false);
    zip_stat_t st;
    if (zip_stat_index(archive.zip(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      failure = archive.english() ? QString::fromUtf8(zip_strerror(archive.zip())) : QStringLiteral("zip 目录无法读取");
      return;
    }
    // A part that says it inflates to more than may still be inflated is
    // refused before any of it is; one that lies is stopped by the count.
    if (st.size > static_cast<zip_uint64_t>(std::max<qint64>(archive.budget, 0))) {
      failure = tooMuchUnpacked(archive.english());
      return;
    }
    FFile = zip_fopen_index(archive.zip(), static_cast<zip_uint64_t>(index), 0);
    if (!FFile)
      failure = archive.english() ? QString::fromUtf8(zip_strerror(archive.zip())) : QStringLiteral("压缩数据已损坏");
  }
  PartStream(const std::string& text, bool english) : FEnglish(english), FEnd(true) {
    xml.setNamespaceProcessing(false);
    xml.addData(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
  }
  ~PartStream() {
    if (FFile) zip_fclose(FFile);
  }
  PartStream(const PartStream&) = delete;
  PartStream& operator=(const PartStream&) = delete;

  // The next start or end of an element, or text, with `tag` and `parent`
  // set; false at the document's end or on failure, which `failure` then
  // says.
  bool next() {
    while (failure.isEmpty()) {
      const QXmlStreamReader::TokenType token = xml.readNext();
      switch (token) {
        case QXmlStreamReader::StartElement:
          if (FDepth >= kMostDepth) {
            failure = ZhEn(english(), "元素嵌套超过 %1 层", "its elements nest more than %1 deep").arg(kMostDepth);
            brokenXml = true;
            return false;
          }
          FTags[FDepth++] = tagOf(xml.qualifiedName());
          return true;
        case QXmlStreamReader::EndElement:
          if (FDepth > 0) --FDepth;
          return true;
        case QXmlStreamReader::Characters: return true;
        case QXmlStreamReader::EndDocument: return false;
        case QXmlStreamReader::Invalid:
          if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || FEnd) {
            failure = ZhEn(english(), "XML 在第 %1 行已损坏", "broken XML at line %1").arg(xml.lineNumber());
            brokenXml = true;
            return false;
          }
          more();
          break;
        default: break;  // declarations, comments, instructions
      }
    }
    return false;
  }
  // The element just started or ended, and the one around it.
  // (For text: the element it is in, and the one around that.)
  Tag tag() const {
    if (xml.isEndElement()) return FDepth < kMostDepth ? FTags[FDepth] : Tag::Other;
    return FDepth > 0 ? FTags[FDepth - 1] : Tag::Other;
  }
  Tag parent(int up = 1) const {
    const int at = FDepth - 1 - up + (xml.isEndElement() ? 1 : 0);
    return at >= 0 && at < kMostDepth ? FTags[at] : Tag::Other;
  }
  QStringView attribute(const char* name) const {
    for (const QXmlStreamAttribute& a : xml.attributes())
      if (a.qualifiedName() == QLatin1String(name)) return a.value();
    return {};
  }

  QXmlStreamReader xml;
  QString failure;
  bool brokenXml = false;  // the failure is the part's XML, not the archive's

 private:
  bool english() const { return FArchive ? FArchive->english() : FEnglish; }
  // Inflates the next chunk into the parser.
  void more() {
    if (!FFile) {
      FEnd = true;
      return;
    }
    QByteArray chunk(static_cast<qsizetype>(kChunkBytes), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(FFile, chunk.data(), static_cast<zip_uint64_t>(chunk.size()));
    if (n < 0) {
      failure = english() ? QString::fromUtf8(zip_file_strerror(FFile)) : QStringLiteral("压缩数据已损坏");
      return;
    }
    if (n == 0) {
      FEnd = true;  // the parser's next try says whether the part was whole
      return;
    }
    FArchive->budget -= n;
    if (FArchive->budget < 0) {
      failure = tooMuchUnpacked(english());
      return;
    }
    chunk.resize(static_cast<qsizetype>(n));
    xml.addData(chunk);
  }

  Archive* FArchive = nullptr;
  zip_file_t* FFile = nullptr;
  bool FEnglish = true;
  bool FEnd = false;
  Tag FTags[kMostDepth] = {};
  int FDepth = 0;
};

// Opens a part by name: null when the file holds no such part.
using OpenPart = std::function<std::unique_ptr<PartStream>(const std::string& name)>;

OpenPart partsOf(Archive& archive) {
  return [&archive](const std::string& name) -> std::unique_ptr<PartStream> {
    const zip_int64_t i = archive.indexOf(name);
    return i < 0 ? nullptr : std::make_unique<PartStream>(archive, i);
  };
}

// A worksheet the workbook names: its name and its part in the archive.
struct SheetPart {
  QString name;
  std::string path;  // empty when the workbook's relations do not name it
  std::string id;
};

// The sheets of the workbook in its order, their names resolved through the
// workbook's relations to their parts ("xl/worksheets/sheet1.xml"). Stops
// after `most` + 1 sheets: a file naming more is refused by the caller
// without this list growing with it. False when the workbook or its
// relations cannot be read: `why` then says why the archive failed, or is
// empty when a part is missing or no XML.
bool sheetParts(const OpenPart& open, std::vector<SheetPart>& parts, size_t most, QString* why = nullptr) {
  parts.clear();
  const std::unique_ptr<PartStream> wb = open("xl/workbook.xml");
  const std::unique_ptr<PartStream> rels = wb ? open("xl/_rels/workbook.xml.rels") : nullptr;
  if (!wb || !rels) return false;
  while (parts.size() <= most && wb->next())
    if (wb->xml.isStartElement() && wb->tag() == Tag::Sheet && wb->parent() == Tag::Sheets) {
      SheetPart part{wb->attribute("name").toString(), {}, {}};
      // The relation's prefix is "r" in every workbook seen, but only the
      // namespace is fixed.
      for (const QXmlStreamAttribute& a : wb->xml.attributes()) {
        const QStringView name = a.qualifiedName();
        if (name == QLatin1String("r:id") ||
            (name.size() > 3 && name.endsWith(QLatin1String(":id")) && part.id.empty()))
          part.id = a.value().toString().toStdString();
      }
      parts.push_back(std::move(part));
    }
  if (!wb->failure.isEmpty()) {
    if (why && !wb->brokenXml) *why = wb->failure;
    return false;
  }
  size_t unresolved = std::count_if(parts.begin(), parts.end(), [](const SheetPart& p) { return !p.id.empty(); });
  while (unresolved > 0 && rels->next()) {
    if (!rels->xml.isStartElement() || rels->tag() != Tag::Relationship) continue;
    const std::string id = rels->attribute("Id").toString().toStdString();
    for (SheetPart& part : parts) {
      if (id.empty() || part.id != id || !part.path.empty()) continue;
      const std::string target = rels->attribute("Target").toString().toStdString();
      if (!target.empty()) part.path = target[0] == '/' ? target.substr(1) : "xl/" + target;
      --unresolved;
    }
  }
  if (!rels->failure.isEmpty()) {
    if (why && !rels->brokenXml) *why = rels->failure;
    return false;
  }
  return true;
}

// The archive path of the first worksheet ("xl/worksheets/sheet1.xml" in
// every workbook we make), in a workbook held in memory.
std::string firstSheetPath(const Entries& entries, bool english) {
  const OpenPart open = [&](const std::string& name) -> std::unique_ptr<PartStream> {
    const std::string* text = find(entries, name);
    return text ? std::make_unique<PartStream>(*text, english) : nullptr;
  };
  std::vector<SheetPart> parts;
  return sheetParts(open, parts, 1) && !parts.empty() ? parts.front().path : std::string();
}

QString cellRef(int row, int col) {
  return ColumnLetters(col) + QString::number(row);
}

// Splits "AB12" into its column and row.
bool splitRef(QStringView r, int& row, int& col) {
  qsizetype i = 0;
  while (i < r.size() && r[i].isLetter()) ++i;
  col = ColumnNumber(r.left(i).toString());
  bool ok = false;
  row = r.mid(i).toInt(&ok);
  return ok && col > 0 && row > 0;
}
bool splitRef(const char* ref, int& row, int& col) {
  return splitRef(QString::fromLatin1(ref), row, col);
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

// The display formats of xl/styles.xml; a part that cannot be read leaves
// every number General, as a workbook without styles shows them.
NumberFormats readFormats(const OpenPart& open) {
  NumberFormats f;
  const std::unique_ptr<PartStream> styles = open("xl/styles.xml");
  if (!styles) return f;
  while (styles->next()) {
    if (!styles->xml.isStartElement()) continue;
    if (styles->tag() == Tag::NumFmt && styles->parent() == Tag::NumFmts && f.custom.size() < kMostNumberFormats)
      f.custom[styles->attribute("numFmtId").toInt()] = styles->attribute("formatCode").toString().toStdString();
    else if (styles->tag() == Tag::Xf && styles->parent() == Tag::CellXfs && f.styleFormat.size() < kMostCellStyles)
      f.styleFormat.push_back(styles->attribute("numFmtId").toInt());
  }
  if (!styles->failure.isEmpty()) return {};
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
QString formatNumber(double v, const QString& raw, std::string code) {
  if (const size_t semi = code.find(';'); semi != std::string::npos) code = code.substr(0, semi);
  const bool percent = code.find('%') != std::string::npos;
  const bool plain = code.find_first_not_of("0#.,% ") == std::string::npos && code.find('0') != std::string::npos;
  if (code == "@" || code == "General" || !plain) {
    if (std::fabs(v) >= 1e15 || (v != 0 && std::fabs(v) < 1e-9)) return QString::number(v, 'g', 11);
    QString t = QString::number(v, 'f', 10);
    while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.')))) t.chop(1);
    // Keep what the file holds when it is already a plain number text.
    return t.isEmpty() ? raw : t;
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

// The workbook's shared strings: their texts one block, each string a
// place in it.
struct SharedStrings {
  QString block;
  std::vector<std::pair<uint32_t, uint32_t>> items;  // at, length
};

// Where a sheet's texts come from besides the sheet itself: the shared
// strings and the display formats of the numbers.
struct CellSources {
  SharedStrings shared;
  NumberFormats formats;
};

// The text of a string item is its plain text or its runs of rich text,
// never its phonetic guide (rPh), whose texts are also "t".
bool isItemText(const PartStream& s, Tag item) {
  return s.tag() == Tag::T && (s.parent() == item || (s.parent() == Tag::R && s.parent(2) == item));
}

QString cellTooLong(const QString& sheetName, int row, int col, qsizetype chars, bool english) {
  return ZhEn(english, "单元格 %1!%2 有 %3 个字符，超过单元格的上限 %4",
              "cell %1!%2 holds %3 characters, more than a cell may hold (%4)")
      .arg(sheetName, cellRef(row, col), QString::number(chars), QString::number(kMaxCellChars));
}

// The shared strings, when the workbook has them. False with `why` when
// the part is there but cannot be read.
bool readSharedStrings(const OpenPart& open, SharedStrings& shared, QString& why, bool english) {
  const std::unique_ptr<PartStream> s = open("xl/sharedStrings.xml");
  if (!s) return true;
  bool inItem = false;
  while (s->next()) {
    if (s->xml.isStartElement() && s->tag() == Tag::Si && s->parent() == Tag::Sst) {
      inItem = true;
      shared.items.emplace_back(static_cast<uint32_t>(shared.block.size()), 0);
    } else if (s->xml.isEndElement() && s->tag() == Tag::Si) {
      inItem = false;
    } else if (inItem && s->xml.isCharacters() && isItemText(*s, Tag::Si)) {
      // A string longer than a cell may hold is refused by the cell naming it.
      auto& [at, length] = shared.items.back();
      shared.block.append(s->xml.text());
      length += static_cast<uint32_t>(s->xml.text().size());
    }
  }
  why = s->brokenXml ? ZhEn(english, "共享字符串：%1", "its shared strings: %1").arg(s->failure) : s->failure;
  return why.isEmpty();
}

QString tooManyRows(const QString& sheetName, bool english) {
  return ZhEn(english, "工作表“%1”超过 %2 行，超出可读取的上限",
              "sheet “%1” has more than %2 rows, more than can be read")
      .arg(sheetName, QString::number(kMaxSheetRows));
}

// The cells of a worksheet part as a spreadsheet program shows them, into
// `sheet`. False with `why` set (naming the sheet, and the cell) for a
// sheet of more than kMaxSheetRows rows, a cell of more than kMaxCellChars
// characters or a part that cannot be read; the rows are counted as they
// come, so a sheet past the limit stops there. A cell whose text the file
// does not give (a formula without its result, a shared string the workbook
// does not have) is kept in `sheet` as unread, with its cause.
bool readCells(PartStream& s, const CellSources& sources, const QString& sheetName, Sheet& sheet, QString* why,
               bool english) {
  sheet.shareTexts(sources.shared.block);
  int rows = 0, lastRow = 0;
  // The cell being read.
  bool inCell = false;
  int r = 0, col = 0, style = -1;
  QString type, value, inline_;
  bool hasValue = false, hasFormula = false, hasInline = false;
  const auto unread = [&](const QString& cause) {
    sheet.addUnread(r, col, ZhEn(english, "单元格 %1!%2 %3", "cell %1!%2 %3").arg(sheetName, cellRef(r, col), cause));
  };
  const auto noResult = [&] {
    unread(ZhEn(english, "是公式，文件中没有保存它的结果（请在电子表格程序中打开并保存）",
                "holds a formula whose result the file does not keep (open and save it in a spreadsheet program)"));
  };
  const auto endCell = [&]() -> bool {
    QString text;
    if (type == QLatin1String("s")) {
      bool ok = false;
      const qlonglong i = value.trimmed().toLongLong(&ok);
      if (!hasValue) {
        if (hasFormula) noResult();  // else an empty cell
      } else if (!ok || i < 0 || static_cast<size_t>(i) >= sources.shared.items.size()) {
        unread(ZhEn(english, "引用第 %1 个共享字符串，但工作簿只有 %2 个",
                    "names shared string %1, but the workbook has %2 shared strings")
                   .arg(value.trimmed().isEmpty() ? QStringLiteral("\"\"") : value.trimmed())
                   .arg(sources.shared.items.size()));
      } else {
        const auto& [at, length] = sources.shared.items[static_cast<size_t>(i)];
        if (length > kMaxCellChars) return fail(why, cellTooLong(sheetName, r, col, length, english));
        if (length > 0) sheet.addShared(r, col, at, length);
      }
      return true;
    }
    if (type == QLatin1String("inlineStr")) {
      text = inline_;
    } else if (!hasValue) {
      // No value: an empty cell, or a formula whose result is not kept.
      if (hasFormula) noResult();
      return true;
    } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
      text = value;
    } else if (type == QLatin1String("b")) {
      text = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    } else if (value.isEmpty()) {
      if (hasFormula) noResult();
      return true;
    } else {
      const QByteArray utf8 = value.toUtf8();
      char* end = nullptr;
      const double d = std::strtod(utf8.constData(), &end);
      text = end && *end == '\0' ? formatNumber(d, value, sources.formats.codeOf(style)) : value;
    }
    if (text.isEmpty()) return true;
    if (text.size() > kMaxCellChars) return fail(why, cellTooLong(sheetName, r, col, text.size(), english));
    sheet.add(r, col, text);
    return true;
  };
  while (s.next()) {
    const Tag tag = s.tag();
    if (s.xml.isStartElement()) {
      if (tag == Tag::Row && s.parent() == Tag::SheetData) {
        bool ok = false;
        const int at = s.attribute("r").toInt(&ok);
        lastRow = std::max(ok ? at : lastRow + 1, lastRow + 1);
        if (++rows > kMaxSheetRows || lastRow > kMaxSheetRows) return fail(why, tooManyRows(sheetName, english));
      } else if (tag == Tag::C && s.parent() == Tag::Row && s.parent(2) == Tag::SheetData) {
        const QXmlStreamAttributes a = s.xml.attributes();
        // A cell without its place (or with a broken one) is left out.
        inCell = splitRef(a.value(QLatin1String("r")), r, col);
        if (inCell && r > kMaxSheetRows) return fail(why, tooManyRows(sheetName, english));
        type = a.value(QLatin1String("t")).toString();
        bool ok = false;
        style = a.value(QLatin1String("s")).toInt(&ok);
        if (!ok) style = -1;
        value.clear();
        inline_.clear();
        hasValue = hasFormula = hasInline = false;
      } else if (inCell && tag == Tag::V && s.parent() == Tag::C) {
        hasValue = true;
      } else if (inCell && tag == Tag::F && s.parent() == Tag::C) {
        hasFormula = true;
      } else if (inCell && tag == Tag::Is && s.parent() == Tag::C) {
        hasInline = true;
      }
    } else if (s.xml.isEndElement()) {
      if (tag == Tag::C && inCell) {
        inCell = false;
        if (!endCell()) return false;
      }
    } else if (inCell && s.xml.isCharacters()) {
      QString* into = nullptr;
      if (tag == Tag::V && s.parent() == Tag::C)
        into = &value;
      else if (hasInline && isItemText(s, Tag::Is))
        into = &inline_;
      if (!into) continue;
      // A text past what a cell may hold is refused as it comes.
      if (into->size() + s.xml.text().size() > kMaxCellChars)
        return fail(why, cellTooLong(sheetName, r, col, into->size() + s.xml.text().size(), english));
      into->append(s.xml.text());
    }
  }
  if (!s.failure.isEmpty()) return fail(why, s.failure);
  sheet.settle();
  return true;
}

// ---------------------------------------------------------------- writing

// Text as XML character data or an attribute value. A carriage return is
// written as a reference, or a reader would take "\r\n" for "\n".
std::string xmlText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  std::string out;
  out.reserve(static_cast<size_t>(utf8.size()));
  for (const char ch : utf8) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      default: out += ch;
    }
  }
  return out;
}

// The first character XML 1.0 cannot carry (control characters but tab,
// line feed and carriage return; U+FFFE, U+FFFF), or -1: a workbook
// holding one is refused by spreadsheet programs.
int unwritable(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF) return u;
  }
  return -1;
}

QString codePoint(int u) {
  return QStringLiteral("U+") + QStringLiteral("%1").arg(u, 4, 16, QLatin1Char('0')).toUpper();
}

// Why `name` cannot name a sheet (Excel's rules), or empty.
QString badSheetName(const QString& name, bool english) {
  if (name.isEmpty()) return ZhEn(english, "有一个工作表没有名称", "a sheet has no name");
  if (name.size() > 31)
    return ZhEn(english, "工作表名称“%1”超过 31 个字符", "the sheet name “%1” is longer than 31 characters").arg(name);
  for (const QChar c : name) {
    if (QStringLiteral("[]:*?/\\").contains(c))
      return ZhEn(english, "工作表名称“%1”含有“%2”，工作表名称不能含有 [ ] : * ? / \\",
                  "the sheet name “%1” holds “%2”; a sheet name may not hold [ ] : * ? / \\")
          .arg(name, c);
    if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
      return ZhEn(english, "工作表名称“%1”含有控制字符 %2", "the sheet name “%1” holds the control character %2")
          .arg(name, codePoint(c.unicode()));
  }
  if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
    return ZhEn(english, "工作表名称“%1”不能以撇号开头或结尾",
                "the sheet name “%1” may not begin or end with an apostrophe")
        .arg(name);
  return {};
}

// Appends the pieces, without a temporary string for each step.
void add(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (const std::string_view p : pieces) out.append(p);
}

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// A worksheet of text cells, in row and column order; `cells` is sorted and
// holds one cell per place.
std::string sheetXml(const std::vector<const SheetCell*>& cells) {
  std::string x = kXmlHead;
  x += "<worksheet xmlns=\"";
  x += kMainNs;
  x += "\" xmlns:r=\"";
  x += kRelNs;
  x += "\">";
  int lastRow = 0, lastCol = 0, firstRow = 0, firstCol = 0;
  for (const SheetCell* c : cells) {
    lastRow = std::max(lastRow, c->row);
    lastCol = std::max(lastCol, c->col);
    firstRow = firstRow == 0 ? c->row : std::min(firstRow, c->row);
    firstCol = firstCol == 0 ? c->col : std::min(firstCol, c->col);
  }
  const QString dimension = cells.empty() ? QStringLiteral("A1")
                            : firstRow == lastRow && firstCol == lastCol
                                ? cellRef(firstRow, firstCol)
                                : cellRef(firstRow, firstCol) + QLatin1Char(':') + cellRef(lastRow, lastCol);
  x += "<dimension ref=\"" + dimension.toStdString() + "\"/>";
  x += cells.empty() ? "<sheetData/>" : "<sheetData>";
  int row = 0;
  for (const SheetCell* c : cells) {
    if (c->row != row) {
      if (row != 0) x += "</row>";
      row = c->row;
      x += "<row r=\"" + std::to_string(row) + "\">";
    }
    // Text format (style 1), so that a value typed over it in a spreadsheet
    // program stays text too.
    add(x, {"<c r=\"", cellRef(c->row, c->col).toStdString(), R"(" s="1" t="inlineStr"><is><t xml:space="preserve">)",
            xmlText(c->text), "</t></is></c>"});
  }
  if (!cells.empty()) x += "</row></sheetData>";
  x += "</worksheet>";
  return x;
}

std::string stylesXml() {
  return std::string(kXmlHead) + "<styleSheet xmlns=\"" + kMainNs +
         "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
         "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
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
  const std::string sheetPath = firstSheetPath(entries, english);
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
  const auto noWorkbook = [&](const QString& reason) {
    return fail(error, ZhEn(english, "%1 不是可读取的工作簿：%2", "%1 is no workbook: %2").arg(path, reason));
  };
  // Only the parts the first sheet's texts come from are read: the
  // workbook and its relations name the sheet, read after the shared
  // strings and the styles.
  Archive archive(bytes, english);
  if (!archive.ok()) return noWorkbook(archive.failure);
  const OpenPart open = partsOf(archive);
  std::vector<SheetPart> sheets;
  if (!sheetParts(open, sheets, 1, &why) && !why.isEmpty()) return noWorkbook(why);
  if (!archive.fits({"xl/sharedStrings.xml", "xl/styles.xml", sheets.empty() ? std::string() : sheets[0].path}))
    return noWorkbook(archive.failure);
  CellSources sources;
  if (!readSharedStrings(open, sources.shared, why, english)) return noWorkbook(why);
  sources.formats = readFormats(open);
  const SheetPart first = sheets.empty() ? SheetPart{} : sheets.front();
  const std::unique_ptr<PartStream> part = first.path.empty() ? nullptr : open(first.path);
  const auto noSheet = [&] {
    return fail(error, ZhEn(english, "%1 没有可读取的第一个工作表", "%1 has no readable first worksheet").arg(path));
  };
  if (!part) return noSheet();
  if (!part->failure.isEmpty()) return noWorkbook(part->failure);
  if (!readCells(*part, sources, first.name, sheet, &why, english)) {
    sheet = {};
    // A part that is no XML is no sheet; a sheet past a limit says which.
    if (part->brokenXml) return noSheet();
    if (!part->failure.isEmpty()) return noWorkbook(part->failure);
    return fail(error, CannotReadText(path, why, english));
  }
  return true;
}

bool ReadSheets(const QString& path, std::vector<NamedSheet>& sheets, QString* error, bool english) {
  sheets.clear();
  QByteArray bytes;
  QString why;
  if (!ReadFileWhole(path, kMaxWorkbookFileBytes, bytes, error, english)) return false;
  const auto noWorkbook = [&](const QString& reason) {
    return fail(error, ZhEn(english, "%1 不是可读取的工作簿：%2", "%1 is no workbook: %2").arg(path, reason));
  };
  // The list of sheets and what every sheet's texts may come from first;
  // then the sheets, one at a time, each read as it is inflated. The
  // budget covers them all together.
  Archive archive(bytes, english);
  if (!archive.ok()) return noWorkbook(archive.failure);
  const OpenPart open = partsOf(archive);
  std::vector<SheetPart> parts;
  if (!sheetParts(open, parts, kMaxSheets, &why))
    return noWorkbook(why.isEmpty() ? ZhEn(english, "没有可读取的工作表目录", "it has no readable list of its sheets")
                                    : why);
  if (parts.empty()) return noWorkbook(ZhEn(english, "其中没有工作表", "it holds no sheet"));
  if (parts.size() > static_cast<size_t>(kMaxSheets))
    return fail(error, CannotReadText(path,
                                      ZhEn(english, "工作表超过 %1 个，超出可读取的上限",
                                           "it has more than %1 sheets, more than can be read")
                                          .arg(kMaxSheets),
                                      english));
  // The sheets are looked up by name: two of one name (Excel ignores case)
  // would make the answer depend on which comes first.
  for (size_t i = 0; i < parts.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (parts[i].name.compare(parts[k].name, Qt::CaseInsensitive) == 0)
        return noWorkbook(ZhEn(english, "有两个工作表都叫“%1”", "two sheets are called “%1”").arg(parts[i].name));

  // Each sheet is weighed against what is left as it is opened, and
  // refused by name.
  if (!archive.fits({"xl/sharedStrings.xml", "xl/styles.xml"})) return noWorkbook(archive.failure);
  CellSources sources;
  if (!readSharedStrings(open, sources.shared, why, english)) return noWorkbook(why);
  sources.formats = readFormats(open);
  std::vector<NamedSheet> read;
  read.reserve(parts.size());
  for (const SheetPart& part : parts) {
    const auto inSheet = [&](const QString& what) {
      return noWorkbook(ZhEn(english, "工作表“%1”：%2", "sheet “%1”: %2").arg(part.name, what));
    };
    if (part.path.empty())
      return inSheet(ZhEn(english, "工作簿的关系中没有它的部件", "the workbook's relations name no part for it"));
    const std::unique_ptr<PartStream> xml = open(part.path);
    if (!xml)
      return noWorkbook(ZhEn(english, "工作表“%1”的部件 %2 不存在", "the part %2 of sheet “%1” is missing")
                            .arg(part.name, QString::fromStdString(part.path)));
    if (!xml->failure.isEmpty()) return inSheet(xml->failure);
    // A chart sheet is kept as a sheet without cells.
    NamedSheet named{part.name, {}};
    if (!readCells(*xml, sources, part.name, named.sheet, &why, english)) {
      if (xml->brokenXml)
        return inSheet(ZhEn(english, "不是可读取的工作表（%1）", "it is no readable worksheet (%1)").arg(why));
      if (!xml->failure.isEmpty()) return inSheet(why);
      return fail(error, CannotReadText(path, why, english));
    }
    read.push_back(std::move(named));
  }
  sheets = std::move(read);
  return true;
}

bool WriteSheets(const QString& outPath, const std::vector<SheetToWrite>& sheets, QString* error, bool english) {
  const auto refuse = [&](const QString& why) { return fail(error, CannotWriteText(outPath, why, english)); };
  if (sheets.empty()) return refuse(ZhEn(english, "工作簿至少要有一个工作表", "a workbook needs at least one sheet"));
  if (sheets.size() > static_cast<size_t>(kMaxSheets))
    return refuse(ZhEn(english, "工作表有 %1 个，超过上限 %2", "%1 sheets, more than a workbook here may hold (%2)")
                      .arg(sheets.size())
                      .arg(kMaxSheets));
  for (size_t i = 0; i < sheets.size(); ++i) {
    if (const QString bad = badSheetName(sheets[i].name, english); !bad.isEmpty()) return refuse(bad);
    for (size_t k = 0; k < i; ++k)
      if (sheets[i].name.compare(sheets[k].name, Qt::CaseInsensitive) == 0)
        return refuse(ZhEn(english, "有两个工作表都叫“%1”", "two sheets are called “%1”").arg(sheets[i].name));
  }

  Entries entries;
  std::string types =
      std::string(kXmlHead) +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  std::string workbook =
      std::string(kXmlHead) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><sheets>";
  std::string rels =
      std::string(kXmlHead) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (size_t i = 0; i < sheets.size(); ++i) {
    const SheetToWrite& sheet = sheets[i];
    // Row and column order, one cell per place: the last one given wins.
    std::vector<const SheetCell*> cells;
    cells.reserve(sheet.cells.size());
    for (const SheetCell& c : sheet.cells) {
      const auto at = [&] { return sheet.name + QLatin1Char('!') + cellRef(c.row, c.col); };
      if (c.row < 1 || c.row > kMaxSheetRows || c.col < 1 || c.col > kMaxColumns)
        return refuse(ZhEn(english, "工作表“%1”的单元格（第 %2 行，第 %3 列）不在 %4 行 × %5 列之内",
                           "sheet “%1” has a cell at row %2, column %3, outside %4 rows by %5 columns")
                          .arg(sheet.name, QString::number(c.row), QString::number(c.col),
                               QString::number(kMaxSheetRows), QString::number(kMaxColumns)));
      if (c.text.size() > kMaxCellChars)
        return refuse(ZhEn(english, "单元格 %1 有 %2 个字符，超过单元格的上限 %3",
                           "cell %1 holds %2 characters, more than a cell may hold (%3)")
                          .arg(at(), QString::number(c.text.size()), QString::number(kMaxCellChars)));
      if (const int bad = unwritable(c.text); bad >= 0)
        return refuse(ZhEn(english, "单元格 %1 含有工作簿不能保存的控制字符 %2",
                           "cell %1 holds the control character %2, which a workbook cannot hold")
                          .arg(at(), codePoint(bad)));
      if (!c.text.isEmpty()) cells.push_back(&c);
    }
    std::stable_sort(cells.begin(), cells.end(), [](const SheetCell* a, const SheetCell* b) {
      return a->row != b->row ? a->row < b->row : a->col < b->col;
    });
    std::vector<const SheetCell*> unique;
    unique.reserve(cells.size());
    for (const SheetCell* c : cells) {
      if (!unique.empty() && unique.back()->row == c->row && unique.back()->col == c->col)
        unique.back() = c;
      else
        unique.push_back(c);
    }
    const std::string n = std::to_string(i + 1);
    const std::string part = "worksheets/sheet" + n + ".xml";
    entries.emplace_back("xl/" + part, sheetXml(unique));
    types += "<Override PartName=\"/xl/" + part +
             "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    add(workbook, {"<sheet name=\"", xmlText(sheet.name), "\" sheetId=\"", n, "\" r:id=\"rId", n, "\"/>"});
    add(rels, {"<Relationship Id=\"rId", n, "\" Type=\"", kRelNs, "/worksheet\" Target=\"", part, "\"/>"});
  }
  types += "</Types>";
  workbook += "</sheets></workbook>";
  rels += "<Relationship Id=\"rId" + std::to_string(sheets.size() + 1) + "\" Type=\"" + kRelNs +
          "/styles\" Target=\"styles.xml\"/></Relationships>";
  entries.insert(entries.begin(),
                 {{"[Content_Types].xml", types},
                  {"_rels/.rels", std::string(kXmlHead) +
                                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                      "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                                      kRelNs + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
                  {"xl/workbook.xml", workbook},
                  {"xl/_rels/workbook.xml.rels", rels},
                  {"xl/styles.xml", stylesXml()}});

  // Made in memory and checked; only a whole archive goes to the file.
  QByteArray zipped;
  QString why;
  if (!zipUp(entries, zipped, &why)) return fail(error, CannotWriteText(outPath, why, english));
  return WriteFileWhole(outPath, zipped, error, english);
}

}  // namespace codec

}  // namespace kelvara
