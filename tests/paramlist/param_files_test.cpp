// The export files: the parameter text file and the template workbook,
// written and read back, and what a spreadsheet program makes of them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>

#include "StoredZip.h"
#include "paramlist/ParamFile.h"
#include "paramlist/ParamTextFile.h"
#include "paramlist/Workbook.h"
#include "support/full_disk.h"

// Failures show the texts, not their bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
// PrintTo sits in Qt's namespace so that gtest finds it by argument-dependent lookup when printing
// a QString.
QT_END_NAMESPACE

using namespace kelvara;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike to
// the caller.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fatal assertion here returns from this helper only, and the test goes on. WriteOnly on a QFile
// truncates, so the file ends up holding exactly these bytes.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Runs a Python snippet with openpyxl, the independent reader and writer
// of workbooks; empty when it is not installed.
QString python(const QString& script) {
  // Prefers the system interpreter, then falls back to python3 on the PATH.
  const QString exe = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                        : QStandardPaths::findExecutable("python3");
  if (exe.isEmpty()) return {};
  QProcess p;
  p.start(exe, {QStringLiteral("-c"), script});
  // No interpreter, a run longer than 30 seconds or a non-zero exit all give an empty string,
  // which no expected output equals.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  // Trimmed so the newline that print adds does not reach comparisons.
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool haveOpenpyxl() {
  // Without openpyxl the import fails, the exit code is non-zero, and the result is empty rather
  // than "ok".
  return python(QStringLiteral("import openpyxl; print('ok')")) == QLatin1String("ok");
}

QString shippedTemplate() {
  // The template lies beside the shipped database: the same path with the file name swapped.
  return QStringLiteral(KELVARA_SHIPPED_DB)
      .replace(QStringLiteral("InverterD.jpg"), QStringLiteral("parametersStyle.bin"));
}

// A workbook from the shipped template: `cells`, and the type when given.
void makeWorkbook(const QString& path, std::vector<SheetCell> cells, const QString& type = QString()) {
  // Type cells are appended after the cells given.
  if (!type.isEmpty())
    for (const SheetCell& c : WorkbookTypeCells(type)) cells.push_back(c);
  QString error;
  // The writer's error text is shown when writing fails.
  ASSERT_TRUE(WriteWorkbook(shippedTemplate(), path, cells, &error)) << error.toStdString();
}

// One parameter row of a workbook: name, value and register in B, C and J.
void addRow(std::vector<SheetCell>& cells, int row, const QString& name, const QString& value, uint16_t reg) {
  // Columns 2, 3 and 10 are B, C and J.
  cells.push_back({row, 2, name});
  cells.push_back({row, 3, value});
  cells.push_back({row, 10, QString::number(reg)});
}

}  // namespace

TEST(ParamTextFile, RecordTexts) {
  struct Case {
    const char* value;
    uint16_t dot;
    const char* record;
  };
  // A record is two command digits, four register digits, then the value in hex. 12.5 at one place
  // is 125, written 007D. -1.0 under 91 is -10, the 16-bit word FFF6. 700.00 under 52 is 70000,
  // written 11170 under command 10. -5 under 50 is FFFFFFFB in 32 bits. A value that is no number,
  // or a bit row with a non-binary digit, writes FFFFFFFF under 06.
  const Case cases[] = {
      {"12.5", 1, "06F008007D"},
      {"-1.0", 91, "06F008FFF6"},
      {"700.00", 52, "10F00811170"},
      {"-5", 50, "10F008FFFFFFFB"},
      {"H.1A2B", 70, "06F0081A2B"},
      {"H.00FF", 75, "06F00800FF"},  // every hex code, not only 70
      {"50.00", 2, "06F0081388"},
      {"-.-", 2, "06F008FFFFFFFF"},  // no number: reads back as -1
      {"0 0000 0011 0011 ", 5, "06F0080033"},
      {"0 01x1 ", 5, "06F008FFFFFFFF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RecordText({QStringLiteral("n"), QString::fromLatin1(c.value), 0xF008, c.dot}).toStdString(), c.record)
        << c.value << " code " << c.dot;
  // ParamCellWord drops the point: -1.5 becomes -15, which is 0xFFF1. Text that is no number gives
  // -1.
  EXPECT_EQ(ParamCellWord(QStringLiteral("-1.5")), 0xFFF1);
  EXPECT_EQ(ParamCellWord(QStringLiteral("x")), -1);
}

TEST(ParamTextFile, WrittenWholeAndReadBack) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.txt"));
  // The target already holds [SYS], a record and another section, so the test can show that the
  // write replaces the whole file.
  writeAll(path, "[SYS]\r\nModeType=old\r\n[Record]\r\nstale=06000A0001\r\n[Other]\r\nkept=1\r\n");
  // Each row is name, shown value, register and format code.
  const std::vector<ExportRow> rows = {{QStringLiteral("预置频率"), QStringLiteral("12.50"), 0xF008, 2},
                                       {QStringLiteral("Offset"), QStringLiteral("-1.0"), 0xF10A, 91},
                                       {QStringLiteral("offset"), QStringLiteral("3.0"), 0xF10B, 91},
                                       {QStringLiteral("Count"), QStringLiteral("70000"), 0xF400, 50}};
  // Names collide regardless of case; of "Offset" and "offset", the later one is reported.
  EXPECT_EQ(CollidingNames(rows), QStringList{QStringLiteral("offset")});
  QString error;
  ASSERT_TRUE(WriteParamTextFile(path, QStringLiteral("V7111 通用变频器"),
                                 QDateTime(QDate(2026, 12, 12), QTime(8, 5, 9)), rows, &error))
      << error.toStdString();
  const QString text = QString::fromUtf8(readAll(path));
  // A new file: nothing of the old one (a stale record would reach the next drive).
  EXPECT_FALSE(text.contains(QStringLiteral("stale"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("[Other]")));
  // [SYS] carries the type as ModeType and the time as Date in yyyy-MM-dd HH:mm:ss, with CRLF line
  // ends.
  EXPECT_TRUE(text.startsWith(
      QStringLiteral("[SYS]\r\nModeType=V7111 通用变频器\r\nDate=2026-12-12 08:05:09\r\n[Record]\r\n")));

  std::vector<TextRecord> back;
  ASSERT_TRUE(ReadParamTextFile(path, back, &error)) << error.toStdString();
  // Reading keeps every record, colliding names included. Values come back as numbers: 12.50 at 2
  // places is 1250, -1.0 under 91 is 0xFFF6, and 70000 comes under command 10.
  ASSERT_EQ(back.size(), 4u);  // both rows of the shared name are there
  EXPECT_EQ(back[0].name, QStringLiteral("预置频率"));
  EXPECT_EQ(back[0].command, QStringLiteral("06"));
  EXPECT_EQ(back[0].reg, 0xF008);
  EXPECT_EQ(back[0].value, 1250);
  EXPECT_EQ(back[1].value, 0xFFF6);
  EXPECT_EQ(back[2].name, QStringLiteral("offset"));
  EXPECT_EQ(back[3].command, QStringLiteral("10"));
  EXPECT_EQ(back[3].value, 70000);

  // The error for a missing file names that file.
  EXPECT_FALSE(ReadParamTextFile(dir.filePath(QStringLiteral("none.txt")), back, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("none.txt")));
  // A folder that does not exist makes the write fail.
  EXPECT_FALSE(WriteParamTextFile(dir.filePath(QStringLiteral("no/such/folder.txt")), {}, {}, rows, &error));
}

// What a record may hold is decided in one place; every reader refuses
// the same records for the same reason.
TEST(ParamTextFile, WhatARecordMayHold) {
  // problem is compared in full. The second argument true asks for English; false gives the
  // Chinese text checked at the end.
  struct Case {
    const char* record;
    const char* problem;  // empty: taken
    bool hasRegister;
  };
  // After six characters of command and register, the value takes 4 to 8 hex digits, and the count
  // appears in the message: "06F00804" has 2 and "10F008123456789" has 9. Text shorter than six
  // characters has no register. Hex digits are read in either case. Under command 03, six
  // characters are plainly "cut short", while under 06 the value digits are counted.
  const Case cases[] = {
      {"06F008138A", "", true},
      {"06f008138a", "", true},  // edited by hand in lower case
      {"10F00811170", "", true},
      {"10F008FFFFFFFB", "", true},
      {"06F008FFFFFFFF", "", true},  // a row that was no number: taken, and refused as no value later
      {"03006400641234ABCD", "", true},
      {"06F008ZZZZ", "the value is not hexadecimal", true},
      {"06F0080G01", "the value is not hexadecimal", true},
      {"06F00804", "cut short: 2 value digits, at least 4", true},
      {"06F008", "cut short: 0 value digits, at least 4", true},
      {"10F008123456789", "9 value digits, at most 8", true},
      {"06F0", "cut short", false},
      {"", "cut short", false},
      {"06F0ZZ0001", "the command or register is not hexadecimal", false},
      {"X6F0080001", "the command or register is not hexadecimal", false},
      {"030064", "cut short", true},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromLatin1(c.record);
    // Every record text is checked for both its problem and whether a register can be taken from
    // it.
    EXPECT_EQ(RecordProblem(text, true), QString::fromLatin1(c.problem)) << c.record;
    EXPECT_EQ(RecordHasRegister(text), c.hasRegister) << c.record;
  }
  EXPECT_EQ(RecordProblem(QStringLiteral("06F008ZZZZ"), false), QStringLiteral("值不是十六进制数"));

  // Read from a file, each record carries its verdict.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("r.txt"));
  // A CRLF file with three records: two broken, one good.
  writeAll(path, "[Record]\r\n预置频率=06F008ZZZZ\r\n加速时间1=06F00804\r\n减速时间1=06F0120064\r\n");
  std::vector<TextRecord> records;
  ASSERT_TRUE(ReadParamTextFile(path, records));
  ASSERT_EQ(records.size(), 3u);
  // Each record keeps its raw text beside its problem, so a caller can show what was refused and
  // why. The good record's 0064 reads as 100.
  EXPECT_EQ(records[0].problem, QStringLiteral("the value is not hexadecimal"));
  EXPECT_EQ(records[0].text, QStringLiteral("06F008ZZZZ"));
  EXPECT_EQ(records[1].problem, QStringLiteral("cut short: 2 value digits, at least 4"));
  EXPECT_TRUE(records[2].problem.isEmpty());
  EXPECT_EQ(records[2].value, 100);
}

TEST(ParamTextFile, ThreeCharacterCommandAndShortRecords) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("b.txt"));
  // A's register and value are both 0x0064, i.e. 100. B, under command 03, carries two four-digit
  // extras after its value. C stops right after its command.
  writeAll(path, "[Record]\r\nA=0600640064\r\nB=03006400641234ABCD\r\nC=06\r\n");
  std::vector<TextRecord> r;
  ASSERT_TRUE(ReadParamTextFile(path, r));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].reg, 100);
  EXPECT_EQ(r[0].value, 100);
  EXPECT_EQ(r[1].extra1, QStringLiteral("1234"));
  EXPECT_EQ(r[1].extra2, QStringLiteral("ABCD"));
  EXPECT_EQ(r[2].reg, 0);  // a cut record: no crash, nothing made up
  EXPECT_EQ(r[2].value, 0);
}

// Each test gets a fresh temporary folder, removed afterwards.
class WorkbookFiles : public ::testing::Test {
 protected:
  // The same path as shippedTemplate gives.
  QString templatePath() const {
    return QStringLiteral(KELVARA_SHIPPED_DB)
        .replace(QStringLiteral("InverterD.jpg"), QStringLiteral("parametersStyle.bin"));
  }
  QTemporaryDir dir;
};

TEST_F(WorkbookFiles, TemplateFilledAndReadBackWithTheTextsWritten) {
  ASSERT_TRUE(QFile::exists(templatePath()));
  const QString out = dir.filePath(QStringLiteral("p.bin"));
  // Row 5's cells are given out of column order, and one text holds XML's special characters,
  // which must come back literally.
  std::vector<SheetCell> cells = {{4, 1, QStringLiteral("P0.08")},  {4, 2, QStringLiteral("预置频率")},
                                  {4, 3, QStringLiteral("50.00")},  {4, 4, QStringLiteral("50.00")},
                                  {4, 10, QStringLiteral("61448")}, {5, 1, QStringLiteral("P6.10")},
                                  {5, 3, QStringLiteral("H.1A2B")}, {5, 2, QStringLiteral("Hex <&> \"x\"")}};
  QString error;
  ASSERT_TRUE(WriteWorkbook(templatePath(), out, cells, &error)) << error.toStdString();
  Sheet sheet;
  ASSERT_TRUE(ReadFirstSheet(out, sheet, &error)) << error.toStdString();
  // Every cell comes back with exactly the text written.
  for (const SheetCell& c : cells) EXPECT_EQ(sheet.text(c.row, c.col), c.text) << c.row << "," << c.col;
  // Row 5 is the last row written, and the template has nothing below it.
  EXPECT_EQ(sheet.usedRows(), 5);
  // The template's own header in row 3 stays after filling.
  EXPECT_TRUE(sheet.text(3, 1).contains(QStringLiteral("功能码")));  // the template's header stays

  // scripts/setup.sh installs python3-openpyxl: without it this fails.
  ASSERT_TRUE(haveOpenpyxl()) << "openpyxl not installed: no independent reader (scripts/setup.sh)";
  // openpyxl must see C4 as the text 50.00, not the number 50, and 5 rows, just as the own reader
  // does.
  const QString seen =
      python(QStringLiteral("import openpyxl; ws=openpyxl.load_workbook(open('%1','rb')).worksheets[0]; "
                            "print(ws['C4'].value, ws['B4'].value, ws['C5'].value, ws.max_row)")
                 .arg(out));
  EXPECT_EQ(seen, QStringLiteral("50.00 预置频率 H.1A2B 5"));
}

// What a spreadsheet program writes when the user saves the file again:
// shared strings, numbers as numbers with a display format.
TEST_F(WorkbookFiles, ReSavedBySpreadsheetProgramReadsAsShown) {
  // openpyxl writes numbers with display formats, and the reader must show them formatted.
  ASSERT_TRUE(haveOpenpyxl()) << "openpyxl not installed (scripts/setup.sh)";
  const QString path = dir.filePath(QStringLiteral("resaved.xlsx"));
  const QString made =
      python(QStringLiteral("import openpyxl\n"
                            "wb=openpyxl.Workbook(); ws=wb.active\n"
                            "ws['A4']='P0.08'; ws['B4']='预置频率'\n"
                            "ws['C4']=50; ws['C4'].number_format='0.00'\n"
                            "ws['C5']=-1.5; ws['C5'].number_format='0.0'\n"
                            "ws['C6']=12; ws['C7']=0.125; ws['C8']=1234.5; ws['C8'].number_format='#,##0.00'\n"
                            "ws['C9']=True; ws['J4']=61448\n"
                            "wb.save('%1'); print('made')")
                 .arg(path));
  ASSERT_EQ(made, QStringLiteral("made"));
  Sheet sheet;
  QString error;
  ASSERT_TRUE(ReadFirstSheet(path, sheet, &error)) << error.toStdString();
  EXPECT_EQ(sheet.text(4, 2), QStringLiteral("预置频率"));
  // 50 with format 0.00 reads 50.00, and 1234.5 with #,##0.00 reads 1,234.50. 12 and 0.125 without
  // a format read as the plain number; True reads TRUE.
  EXPECT_EQ(sheet.text(4, 3), QStringLiteral("50.00"));
  EXPECT_EQ(sheet.text(5, 3), QStringLiteral("-1.5"));
  EXPECT_EQ(sheet.text(6, 3), QStringLiteral("12"));
  EXPECT_EQ(sheet.text(7, 3), QStringLiteral("0.125"));
  EXPECT_EQ(sheet.text(8, 3), QStringLiteral("1,234.50"));
  EXPECT_EQ(sheet.text(9, 3), QStringLiteral("TRUE"));
  EXPECT_EQ(sheet.text(4, 10), QStringLiteral("61448"));
}

TEST_F(WorkbookFiles, BrokenFilesGiveAMessage) {
  const QString garbage = dir.filePath(QStringLiteral("garbage.xls"));
  // 3000 bytes of 'x' are no zip at all.
  writeAll(garbage, QByteArray(3000, 'x'));
  const QString cut = dir.filePath(QStringLiteral("cut.bin"));
  // The template cut after 1200 bytes.
  writeAll(cut, readAll(templatePath()).left(1200));
  const QString notAWorkbook = dir.filePath(QStringLiteral("zip.bin"));
  {  // a zip archive without a workbook in it
    ASSERT_TRUE(WriteWorkbook(templatePath(), notAWorkbook, {}));
    QByteArray bytes = readAll(notAWorkbook);
    // The replacement name has the same length, so every offset in the zip stays right and only
    // the workbook part's name is lost.
    bytes.replace("xl/workbook.xml", "xl/workbook.xxx");
    writeAll(notAWorkbook, bytes);
  }
  // A missing file joins the three broken ones.
  for (const QString& path : {garbage, cut, notAWorkbook, dir.filePath(QStringLiteral("missing.bin"))}) {
    Sheet sheet;
    QString error;
    EXPECT_FALSE(ReadFirstSheet(path, sheet, &error)) << path.toStdString();
    // The message names the file, by its name or by its full path.
    EXPECT_TRUE(error.contains(QDir(path).dirName()) || error.contains(path)) << error.toStdString();
    // Used as templates, the broken files make WriteWorkbook fail too.
    EXPECT_FALSE(WriteWorkbook(path, dir.filePath(QStringLiteral("out.bin")), {{4, 1, QStringLiteral("x")}}, &error));
  }
  // None of the failed writes leaves an output file.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.bin"))));  // nothing half-written
}

namespace {

using kelvara::fuzz::StoredPart;
using kelvara::fuzz::ZipOf;
using kelvara::fuzz::ZipPart;

// `megabytes` of zeros, deflated to about a thousandth of that: one deflated
// megabyte repeated, then the final block. Built in milliseconds.
ZipPart zeros(const std::string& name, uint32_t megabytes) {
  // One mebibyte of zeros is deflated once. The sync flush ends the block on a byte boundary, so
  // copies can be laid end to end. Each copy decodes to zeros, because whatever it refers back to
  // is zeros too.
  const QByteArray mb(1 << 20, '\0');
  z_stream z{};
  // Raw deflate, selected by the negative window bits, is the form zip entries hold.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // 64 KiB is far more than a mebibyte of zeros deflates to; final holds only the closing block.
  QByteArray block(64 << 10, '\0'), final(64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(mb.constData()));
  z.avail_in = static_cast<uInt>(mb.size());
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  deflate(&z, Z_SYNC_FLUSH);
  block.resize(block.size() - z.avail_out);
  z.next_out = reinterpret_cast<Bytef*>(final.data());
  z.avail_out = static_cast<uInt>(final.size());
  // Z_FINISH with no input left emits only the final block.
  deflate(&z, Z_FINISH);
  final.resize(final.size() - z.avail_out);
  deflateEnd(&z);
  // The checksum of n mebibytes is the one-mebibyte checksum combined n - 1 times, so crc32 never
  // runs over a gigabyte.
  const uLong one = crc32(0, reinterpret_cast<const Bytef*>(mb.constData()), static_cast<uInt>(mb.size()));
  uLong crc = one;
  for (uint32_t i = 1; i < megabytes; ++i) crc = crc32_combine(crc, one, 1 << 20);
  // Method 8 is deflate. The declared size is capped at the largest value of zip's 32-bit field;
  // 1024 MB still fits.
  return {name, block.repeated(megabytes) + final, 8, static_cast<uint32_t>(crc),
          static_cast<uint32_t>(qMin<quint64>(quint64(megabytes) << 20, 0xFFFFFFFFu))};
}

// A workbook of one sheet holding "P0.08" in A4, plus `more` entries.
std::vector<ZipPart> smallWorkbook(std::vector<ZipPart> more = {}) {
  // The smallest workbook the reader accepts: the sheet list, a relation from rId1 to the sheet
  // part, and the sheet, all stored uncompressed.
  std::vector<ZipPart> e = {
      StoredPart("xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet r:id="rId1"/></sheets></workbook>)"),
      StoredPart("xl/_rels/workbook.xml.rels",
                 R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"),
      StoredPart("xl/worksheets/sheet1.xml",
                 R"(<worksheet><sheetData><row r="4"><c r="A4" t="inlineStr"><is><t>P0.08</t></is></c></row>)"
                 R"(</sheetData></worksheet>)")};
  // Extra parts are appended after the three.
  e.insert(e.end(), more.begin(), more.end());
  return e;
}

}  // namespace

// A workbook of a megabyte can inflate to a gigabyte. The reader inflates
// only the parts it reads, at most 32 MB of them, and refuses the file
// before inflating more.
TEST_F(WorkbookFiles, AZipBombIsRefusedBeforeItIsInflated) {
  // The sheet part itself becomes a gigabyte of zeros.
  ZipPart bombSheet = zeros("xl/worksheets/sheet1.xml", 1024);
  const QString limit = QStringLiteral(
      "its parts would take more than 32.0 MB unpacked, far more than a parameter "
      "workbook holds");
  struct Case {
    const char* what;
    std::vector<ZipPart> entries;
    bool ok;
  };
  // Parts the reader never reads stay packed, so two unused gigabytes pass. A gigabyte sheet
  // fails, and so do two 20 MB parts that together pass 32 MB.
  const Case cases[] = {
      // A gigabyte of zeros the reader never needs: left packed.
      {"an unused gigabyte", smallWorkbook({zeros("xl/media/image1.bin", 1024), zeros("xl/media/image2.bin", 1024)}),
       true},
      {"the sheet a gigabyte", {smallWorkbook()[0], smallWorkbook()[1], bombSheet}, false},
      {"the parts together beyond the limit",
       smallWorkbook({zeros("xl/sharedStrings.xml", 20), zeros("xl/styles.xml", 20)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(QStringLiteral("bomb.xlsx"));
    const QByteArray bytes = ZipOf(c.entries);
    // Each archive is under 4 MB on disk; the limit applies to unpacked size only.
    ASSERT_LT(bytes.size(), 4 << 20);
    writeAll(path, bytes);
    Sheet sheet;
    QString error;
    EXPECT_EQ(ReadFirstSheet(path, sheet, &error), c.ok);
    if (c.ok) {
      // The small sheet is still read when the unused parts are huge.
      EXPECT_EQ(sheet.text(4, 1), QStringLiteral("P0.08"));
      continue;
    }
    // The whole message is the path, "is no workbook" and the limit, and nothing of the sheet is
    // kept.
    EXPECT_EQ(error, path + QStringLiteral(" is no workbook: ") + limit);
    EXPECT_TRUE(sheet.empty());
  }
  // Said in Chinese in Chinese mode.
  const QString path = dir.filePath(QStringLiteral("bomb.xlsx"));
  writeAll(path, ZipOf({smallWorkbook()[0], smallWorkbook()[1], bombSheet}));
  Sheet sheet;
  QString error;
  // A fourth argument of false gives the Chinese message.
  EXPECT_FALSE(ReadFirstSheet(path, sheet, &error, false));
  EXPECT_EQ(error, path + QStringLiteral(" 不是可读取的工作簿：解压后将超过 32.0 MB，远超参数工作簿的大小"));
}

TEST_F(WorkbookFiles, AFileFarBeyondAnyWorkbookIsNotRead) {
  const QString path = dir.filePath(QStringLiteral("huge.xlsx"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file begins with zip's "PK" and is then extended to 200 MB without writing, so it takes
    // almost no disk.
    f.write("PK");
    ASSERT_TRUE(f.resize(qint64(200) << 20));  // sparse
  }
  Sheet sheet;
  QString error;
  // The reader refuses on the file's size alone, quoting 200.0 MB against the 32.0 MB cap.
  EXPECT_FALSE(ReadFirstSheet(path, sheet, &error));
  EXPECT_EQ(error, QStringLiteral("cannot read %1: it is 200.0 MB, more than such a file can hold (at most 32.0 MB); "
                                  "not read")
                       .arg(path));
}

// Both exports on a full disk: the old file as it was, and the reason.
TEST_F(WorkbookFiles, AFullDiskKeepsTheOldExportAndSaysWhy) {
  // FullDisk provides a folder whose disk can be filled.
  test::FullDisk disk;
  const std::vector<ExportRow> rows = {{QStringLiteral("预置频率"), QStringLiteral("50.00"), 0xF008, 2}};
  const std::vector<SheetCell> cells = {{4, 1, QStringLiteral("P0.08")}, {4, 3, QStringLiteral("50.00")}};
  struct Export {
    const char* file;
    std::function<bool(const QString&, QString*, bool)> write;
  };
  // The three writers share one signature: path, error and language flag.
  const Export exports[] = {
      {"paramet.txt",
       [&](const QString& p, QString* e, bool en) {
         return WriteParamTextFile(p, QStringLiteral("V7111"), QDateTime::currentDateTime(), rows, e, en);
       }},
      {"parameters.bin",
       [&](const QString& p, QString* e, bool en) { return WriteWorkbook(templatePath(), p, cells, e, en); }},
      {"drive.xlsx",
       [&](const QString& p, QString* e, bool en) {
         return WriteSheets(p, {{QStringLiteral("Drive"), cells}, {QStringLiteral("Parameters"), cells}}, e, en);
       }},
  };
  // Each target holds "old" before the disk is filled.
  for (const Export& x : exports) ASSERT_TRUE(disk.put(QString::fromLatin1(x.file), "old"));
  disk.fill();
  for (const Export& x : exports) {
    for (const bool english : {true, false}) {
      const QString file = disk.path(QString::fromLatin1(x.file));
      QString error;
      // Every write fails in both languages with the message FullDisk expects, and the old content
      // survives.
      EXPECT_FALSE(x.write(file, &error, english)) << x.file;
      EXPECT_EQ(error, disk.cannotWrite(file, english));
      EXPECT_EQ(disk.read(QString::fromLatin1(x.file)), QByteArray("old")) << x.file;
    }
  }
  // Only the three files remain, so no failed write leaves anything beside them.
  EXPECT_EQ(disk.entries(), (QStringList{QStringLiteral("drive.xlsx"), QStringLiteral("paramet.txt"),
                                         QStringLiteral("parameters.bin")}));
}

// ---------------------------------------------------------------- several sheets

namespace {

// Any content deflated, with its true checksum and size.
ZipPart deflated(const std::string& name, const QByteArray& content) {
  // deflateBound gives enough room for one Z_FINISH call to produce all the output.
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(content.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(content.constData()), static_cast<uInt>(content.size()));
  // The entry carries its true crc and size, unlike zeros' capped size or a size set by hand.
  return {name, out, 8, static_cast<uint32_t>(crc), static_cast<uint32_t>(content.size())};
}

QByteArray worksheet(const QByteArray& rows) {
  return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
}

QByteArray inlineCell(const QByteArray& ref, const QByteArray& text) {
  // The text goes in unescaped, so callers pass text without XML markup characters.
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// `count` rows of one cell each.
QByteArray manyRows(int count) {
  // About 48 bytes are reserved per row, so 100,000 rows are built without repeated growth.
  QByteArray rows;
  rows.reserve(count * 48);
  for (int r = 1; r <= count; ++r) {
    const QByteArray n = QByteArray::number(r);
    rows += "<row r=\"" + n + "\">" + inlineCell("A" + n, "x") + "</row>";
  }
  return worksheet(rows);
}

// The sheet parts `names` (in that order) point to: xl/worksheets/sheet1.xml
// for the first, and so on; the parts themselves are the entries `parts`.
std::vector<ZipPart> namedSheets(const QStringList& names, std::vector<ZipPart> parts = {}) {
  // Sheet i gets relation rId i and the part xl/worksheets/sheet i.xml. Names are inserted
  // unescaped.
  QByteArray book = R"(<workbook xmlns:r="r"><sheets>)";
  QByteArray rels = "<Relationships>";
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QByteArray n = QByteArray::number(i + 1);
    book += "<sheet name=\"" + names[i].toUtf8() + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  std::vector<ZipPart> e = {StoredPart("xl/workbook.xml", book + "</sheets></workbook>"),
                            StoredPart("xl/_rels/workbook.xml.rels", rels + "</Relationships>")};
  // Parts are appended as given; a sheet whose part is not among them stays missing.
  e.insert(e.end(), parts.begin(), parts.end());
  return e;
}

ZipPart sheetPart(int n, const QByteArray& xml) {
  return StoredPart("xl/worksheets/sheet" + std::to_string(n) + ".xml", xml);
}

// A first sheet holding MV411X in A1, used where the second sheet is the one under test.
const ZipPart kDriveSheet = sheetPart(1, worksheet("<row r=\"1\">" + inlineCell("A1", "MV411X") + "</row>"));

// The cells a workbook's sheets hold, as openpyxl reads them:
// [[name, [[ref, value], …]], …] as JSON.
QJsonArray openpyxlCells(const QString& path) {
  // A failed run gives no JSON, and the resulting empty array makes the caller's size check fail.
  const QString json = python(QStringLiteral("import openpyxl, json\n"
                                             "wb = openpyxl.load_workbook(open('%1', 'rb'))\n"
                                             "print(json.dumps([[ws.title, [[c.coordinate, c.value]"
                                             " for row in ws.iter_rows() for c in row if c.value is not None]]"
                                             " for ws in wb.worksheets]))")
                                  .arg(path));
  return QJsonDocument::fromJson(json.toUtf8()).array();
}

}  // namespace

// Multi-sheet tests reuse the same temporary folder and template path.
class WorkbookSheets : public WorkbookFiles {};

// Sheets written from nothing come back by name, in their order, every
// text exactly as given.
TEST_F(WorkbookSheets, WrittenAndReadBackByName) {
  // "电机参数 " is five characters: 6553 copies make 32765, and "xy" brings it to 32767, the most a
  // cell may hold.
  const QString longText = QString(QStringLiteral("电机参数 ")).repeated(6553) + QStringLiteral("xy");  // 32,767
  ASSERT_EQ(longText.size(), 32767);
  // The cells include text that looks like a formula, a single space, line ends, a tab, column 28
  // and an empty sheet, and all must come back as given.
  const std::vector<SheetToWrite> sheets = {
      {QStringLiteral("Drive"),
       {{1, 1, QStringLiteral("型号")}, {1, 2, QStringLiteral("MV411X")}, {2, 1, QStringLiteral("额定电压")}}},
      {QStringLiteral("Parameters"),
       {{1, 1, QStringLiteral("功能码")},
        {1, 2, QStringLiteral("名称")},
        {1, 3, QStringLiteral("值")},
        {2, 1, QStringLiteral("P0.08")},
        {2, 2, QStringLiteral("预置频率")},
        {2, 3, QStringLiteral("50.00")},
        {3, 1, QStringLiteral("0012")},
        {3, 2, QStringLiteral("<&> \"quoted\" 'x'")},
        {3, 3, QStringLiteral("  spaces kept  ")},
        {4, 3, QStringLiteral(" ")},
        {5, 2, QStringLiteral("line one\r\nline two\ttab\nend\r")},
        {6, 28, longText},
        {9, 1, QStringLiteral("=1+1")}}},
      {QStringLiteral("Monitor"), {}},
      {QStringLiteral("故障 Faults"), {{3, 2, QStringLiteral("过流")}, {3, 1, QStringLiteral("E.oC1")}}},
  };
  const QString path = dir.filePath(QStringLiteral("drive.xlsx"));
  QString error;
  ASSERT_TRUE(WriteSheets(path, sheets, &error)) << error.toStdString();
  std::vector<NamedSheet> read;
  ASSERT_TRUE(ReadSheets(path, read, &error)) << error.toStdString();
  ASSERT_EQ(read.size(), sheets.size());
  for (size_t i = 0; i < sheets.size(); ++i) {
    SCOPED_TRACE(sheets[i].name.toStdString());
    EXPECT_EQ(read[i].name, sheets[i].name);
    // Comparing cell counts shows nothing was dropped or added, the single space included.
    EXPECT_EQ(read[i].sheet.size(), sheets[i].cells.size());
    for (const SheetCell& c : sheets[i].cells)
      EXPECT_EQ(read[i].sheet.text(c.row, c.col), c.text) << c.row << "," << c.col;
  }
  // The highest row written is 9; the empty sheet has 0.
  EXPECT_EQ(read[1].sheet.usedRows(), 9);
  EXPECT_EQ(read[2].sheet.usedRows(), 0);
  EXPECT_TRUE(read[2].sheet.empty());

  // Empty texts leave the cell empty; of two cells at one place the later
  // one is written.
  ASSERT_TRUE(WriteSheets(path,
                          {{QStringLiteral("Parameters"),
                            {{2, 2, QStringLiteral("first")}, {1, 1, QString()}, {2, 2, QStringLiteral("second")}}}},
                          &error))
      << error.toStdString();
  ASSERT_TRUE(ReadSheets(path, read, &error)) << error.toStdString();
  // Writing again replaced the whole file with a single sheet.
  ASSERT_EQ(read.size(), 1u);
  // The empty text leaves no cell, and of the two cells at B2 the later one stays.
  ASSERT_EQ(read[0].sheet.size(), 1u);
  EXPECT_EQ(read[0].sheet.text(2, 2), QStringLiteral("second"));
  // The first sheet is the one the batch reader takes.
  Sheet first;
  ASSERT_TRUE(ReadFirstSheet(path, first, &error)) << error.toStdString();
  EXPECT_EQ(first.text(2, 2), QStringLiteral("second"));
}

// openpyxl reads what WriteSheets writes: the same sheets, the same texts.
TEST_F(WorkbookSheets, AnIndependentReaderSeesTheSameCells) {
  ASSERT_TRUE(haveOpenpyxl()) << "openpyxl not installed (scripts/setup.sh)";
  const std::vector<SheetToWrite> sheets = {
      {QStringLiteral("Drive"), {{1, 1, QStringLiteral("型号")}, {1, 2, QStringLiteral("MV411X")}}},
      {QStringLiteral("Parameters"),
       {{1, 1, QStringLiteral("功能码")},
        {2, 1, QStringLiteral("P0.08")},
        {2, 3, QStringLiteral("50.00")},
        {2, 2, QStringLiteral("预置频率 <&>")},
        {3, 30, QStringLiteral("a\r\nb")},
        {4, 1, QStringLiteral(" 7 ")}}},
      {QStringLiteral("Monitor"), {}},
  };
  const QString path = dir.filePath(QStringLiteral("drive.xlsx"));
  QString error;
  ASSERT_TRUE(WriteSheets(path, sheets, &error)) << error.toStdString();
  // Each sheet's cells are compared as a map from cell reference to text.
  const QJsonArray seen = openpyxlCells(path);
  ASSERT_EQ(seen.size(), static_cast<qsizetype>(sheets.size())) << "openpyxl could not read the workbook";
  for (size_t i = 0; i < sheets.size(); ++i) {
    SCOPED_TRACE(sheets[i].name.toStdString());
    const QJsonArray sheet = seen[static_cast<qsizetype>(i)].toArray();
    EXPECT_EQ(sheet[0].toString(), sheets[i].name);
    std::map<QString, QString> cells;
    // toString gives an empty text for a JSON number, so a match also shows that every cell was
    // stored as text.
    for (const QJsonValue& cell : sheet[1].toArray()) cells[cell[0].toString()] = cell[1].toString();
    std::map<QString, QString> expected;
    // ColumnLetters(30) is AD, the reference openpyxl reports.
    for (const SheetCell& c : sheets[i].cells) expected[ColumnLetters(c.col) + QString::number(c.row)] = c.text;
    EXPECT_EQ(cells, expected);
  }
}

// A workbook openpyxl writes (shared strings, numbers through their
// formats, booleans) reads by sheet name as a spreadsheet program shows it.
TEST_F(WorkbookSheets, AWorkbookOfAnotherWriterReadsByName) {
  ASSERT_TRUE(haveOpenpyxl()) << "openpyxl not installed (scripts/setup.sh)";
  const QString path = dir.filePath(QStringLiteral("peer.xlsx"));
  // openpyxl keeps its strings in a shared table and stores numbers with their formats.
  const QString made =
      python(QStringLiteral("import openpyxl\n"
                            "wb = openpyxl.Workbook(); d = wb.active; d.title = 'Drive'\n"
                            "d['A1'] = '型号'; d['B1'] = 'MV411X'; d['A2'] = '额定电压'; d['B2'] = 380\n"
                            "p = wb.create_sheet('Parameters')\n"
                            "p.append(['功能码', '名称', '值', '地址'])\n"
                            "p.append(['P0.08', '预置频率', 50, 61448]); p['C2'].number_format = '0.00'\n"
                            "p.append(['P0.10', '加速时间', 1234.5, 61450]); p['C3'].number_format = '#,##0.00'\n"
                            "p['A5'] = True; p['B5'] = 0.125; p['C5'] = -1.5; p['C5'].number_format = '0.0'\n"
                            "wb.create_sheet('Monitor')\n"
                            "f = wb.create_sheet('Faults'); f['A1'] = 'E.oC1'; f['B1'] = '过流'\n"
                            "wb.save('%1'); print('made')")
                 .arg(path));
  ASSERT_EQ(made, QStringLiteral("made"));
  std::vector<NamedSheet> read;
  QString error;
  ASSERT_TRUE(ReadSheets(path, read, &error)) << error.toStdString();
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0].name, QStringLiteral("Drive"));
  EXPECT_EQ(read[1].name, QStringLiteral("Parameters"));
  EXPECT_EQ(read[2].name, QStringLiteral("Monitor"));
  EXPECT_EQ(read[3].name, QStringLiteral("Faults"));
  EXPECT_EQ(read[0].sheet.text(1, 1), QStringLiteral("型号"));
  // Numbers without a format, such as 380 and 61448, read as written.
  EXPECT_EQ(read[0].sheet.text(2, 2), QStringLiteral("380"));
  const Sheet& p = read[1].sheet;
  EXPECT_EQ(p.text(1, 4), QStringLiteral("地址"));
  EXPECT_EQ(p.text(2, 2), QStringLiteral("预置频率"));
  EXPECT_EQ(p.text(2, 3), QStringLiteral("50.00"));
  EXPECT_EQ(p.text(2, 4), QStringLiteral("61448"));
  // Format '#,##0.00' turns 1234.5 into 1,234.50.
  EXPECT_EQ(p.text(3, 3), QStringLiteral("1,234.50"));
  EXPECT_EQ(p.text(5, 1), QStringLiteral("TRUE"));
  EXPECT_EQ(p.text(5, 2), QStringLiteral("0.125"));
  EXPECT_EQ(p.text(5, 3), QStringLiteral("-1.5"));
  // Row 4 is empty, and the last used row is 5.
  EXPECT_EQ(p.usedRows(), 5);
  EXPECT_TRUE(read[2].sheet.empty());
  EXPECT_EQ(read[3].sheet.text(1, 2), QStringLiteral("过流"));
}

// The workbook's order is the sheets' order, whatever their parts are
// called, and the relations' namespace prefix is whatever the file says.
TEST_F(WorkbookSheets, TheWorkbookNamesTheSheetsAndTheirParts) {
  const QString path = dir.filePath(QStringLiteral("order.xlsx"));
  // The sheet list names Parameters first, bound through the prefix rel and an absolute part path,
  // and Drive second, through a relative path.
  writeAll(
      path,
      ZipOf(
          {StoredPart("xl/workbook.xml", R"(<workbook xmlns:rel="r"><sheets><sheet name="Parameters" rel:id="b"/>)"
                                         R"(<sheet name="Drive" rel:id="a"/></sheets></workbook>)"),
           StoredPart("xl/_rels/workbook.xml.rels",
                      R"(<Relationships><Relationship Id="a" Target="worksheets/sheet1.xml"/>)"
                      R"(<Relationship Id="b" Target="/xl/worksheets/params.xml"/></Relationships>)"),
           kDriveSheet,
           StoredPart("xl/worksheets/params.xml", worksheet("<row r=\"2\">" + inlineCell("C2", "50.00") + "</row>"))}));
  std::vector<NamedSheet> read;
  QString error;
  ASSERT_TRUE(ReadSheets(path, read, &error)) << error.toStdString();
  ASSERT_EQ(read.size(), 2u);
  // Sheets come back in the sheet list's order, not the order of their part names.
  EXPECT_EQ(read[0].name, QStringLiteral("Parameters"));
  EXPECT_EQ(read[0].sheet.text(2, 3), QStringLiteral("50.00"));
  EXPECT_EQ(read[1].name, QStringLiteral("Drive"));
  EXPECT_EQ(read[1].sheet.text(1, 1), QStringLiteral("MV411X"));
}

// A cell whose text the file does not give reads as empty and is kept
// with its cause and place: a shared string the workbook does not have, a
// formula whose result was never saved (openpyxl writes formulas so). A
// formula with its result reads as the result.
TEST_F(WorkbookSheets, ACellWithoutItsTextIsNamedWithItsCause) {
  struct Case {
    const char* what;
    QByteArray cell;  // in row 2
    QString text;     // as read
    QString cause;    // empty: read whole
  };
  // The shared table holds two items: "first", and "second" built from two runs plus a phonetic
  // guide that is not part of the text.
  const Case cases[] = {
      {"a shared string the workbook has", R"(<c r="B2" t="s"><v>1</v></c>)", QStringLiteral("second"), {}},
      {"a shared string past the last",
       R"(<c r="B2" t="s"><v>5</v></c>)",
       {},
       QStringLiteral("cell Parameters!B2 names shared string 5, but the workbook has 2 shared strings")},
      {"a shared string named by no number",
       R"(<c r="B2" t="s"><v>x</v></c>)",
       {},
       QStringLiteral("cell Parameters!B2 names shared string x, but the workbook has 2 shared strings")},
      {"a formula without its result",
       R"(<c r="B2"><f>A1*2</f></c>)",
       {},
       QStringLiteral("cell Parameters!B2 holds a formula whose result the file does not keep (open and save it in "
                      "a spreadsheet program)")},
      {"a text formula without its result",
       R"(<c r="B2" t="str"><f>A1&amp;"x"</f></c>)",
       {},
       QStringLiteral("cell Parameters!B2 holds a formula whose result the file does not keep (open and save it in "
                      "a spreadsheet program)")},
      {"a formula with its result", R"(<c r="B2"><f>A1*2</f><v>4</v></c>)", QStringLiteral("4"), {}},
      {"an empty cell", R"(<c r="B2" s="1"/>)", {}, {}},
      {"an empty cell of shared-string type", R"(<c r="B2" t="s"/>)", {}, {}},
      // Of two cells at one place the later counts, whichever kind it is.
      {"a text given again in place of a missing result",
       R"(<c r="B2"><f>1</f></c><c r="B2"><v>7</v></c>)",
       QStringLiteral("7"),
       {}},
      {"a missing result in place of a text",
       R"(<c r="B2"><v>7</v></c><c r="B2"><f>1</f></c>)",
       {},
       QStringLiteral("cell Parameters!B2 holds a formula whose result the file does not keep (open and save it in "
                      "a spreadsheet program)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(QStringLiteral("causes.xlsx"));
    // Each case writes one sheet with its cell in row 2.
    writeAll(path, ZipOf(namedSheets({QStringLiteral("Parameters")},
                                     {sheetPart(1, worksheet("<row r=\"2\">" + c.cell + "</row>")),
                                      StoredPart("xl/sharedStrings.xml",
                                                 "<sst><si><t>first</t></si><si><r><t>sec</t></r><r><t>ond</t></r>"
                                                 "<rPh><t>guide</t></rPh></si></sst>")})));
    std::vector<NamedSheet> read;
    QString error;
    ASSERT_TRUE(ReadSheets(path, read, &error)) << error.toStdString();
    ASSERT_EQ(read.size(), 1u);
    const Sheet& s = read[0].sheet;
    EXPECT_EQ(s.text(2, 2), c.text);
    if (c.cause.isEmpty()) {
      // A cell read whole leaves no cause behind.
      EXPECT_EQ(s.unreadCount(), 0u);
      continue;
    }
    ASSERT_EQ(s.unread().size(), 1u);
    EXPECT_EQ(s.unread()[0].row, 2);
    EXPECT_EQ(s.unread()[0].col, 2);
    EXPECT_EQ(s.unread()[0].why, c.cause) << s.unread()[0].why.toStdString();
    // The cause can also be looked up by the cell's place.
    EXPECT_EQ(s.unreadWhy(2, 2), c.cause);
  }

  // A formula as another program writes it, without its result.
  ASSERT_TRUE(haveOpenpyxl()) << "openpyxl not installed (scripts/setup.sh)";
  const QString path = dir.filePath(QStringLiteral("formula.xlsx"));
  // openpyxl saves a formula without a cached result.
  ASSERT_EQ(python(QStringLiteral("import openpyxl\n"
                                  "wb = openpyxl.Workbook(); p = wb.active; p.title = 'Parameters'\n"
                                  "p['A1'] = 'Register'; p['A2'] = '=61440+1'\n"
                                  "wb.save('%1'); print('made')")
                       .arg(path)),
            QStringLiteral("made"));
  Sheet first;
  QString error;
  ASSERT_TRUE(ReadFirstSheet(path, first, &error)) << error.toStdString();
  EXPECT_EQ(first.text(1, 1), QStringLiteral("Register"));
  // The formula cell reads as empty, and its cause names the sheet and the cell.
  EXPECT_TRUE(first.text(2, 1).isEmpty());
  ASSERT_EQ(first.unread().size(), 1u);
  EXPECT_TRUE(first.unread()[0].why.startsWith(QStringLiteral("cell Parameters!A2 holds a formula")));
}

// Hostile and broken workbooks: each refused with what is wrong, where,
// and the limit, without inflating past 32 MB or holding more rows than
// the limit. The caps themselves are read.
TEST_F(WorkbookSheets, HostileWorkbooksAreRefusedWithTheirReason) {
  // The shared message for every case that would unpack past 32 MB.
  const QString bombed = QStringLiteral(
      "is no workbook: sheet “Parameters”: its parts would take more than 32.0 MB unpacked, far more than a "
      "parameter workbook holds");
  const QStringList two = {QStringLiteral("Drive"), QStringLiteral("Parameters")};
  QStringList sixtyFour, sixtyFive;
  std::vector<ZipPart> sixtyFourParts;
  // 65 names with no parts must be refused on the count alone; 64 names, each with its part, read
  // fine.
  for (int i = 1; i <= 65; ++i) {
    sixtyFive << QStringLiteral("S%1").arg(i);
    if (i == 65) break;
    sixtyFour << QStringLiteral("S%1").arg(i);
    sixtyFourParts.push_back(sheetPart(i, worksheet("<row r=\"1\">" + inlineCell("A1", "x") + "</row>")));
  }
  // Valid XML padded with `megabytes` of blanks.
  const auto padded = [](int n, int megabytes) {
    // Blanks deflate to little but count in full once unpacked, so two 20 MB sheets make 40 MB.
    return deflated("xl/worksheets/sheet" + std::to_string(n) + ".xml",
                    "<worksheet>" + QByteArray(megabytes << 20, ' ') + "<sheetData/></worksheet>");
  };
  // One cell in C12 holding `chars` characters.
  const auto cellOf = [](qsizetype chars) {
    return worksheet("<row r=\"12\">" + inlineCell("C12", QByteArray(chars, 'a')) + "</row>");
  };
  ZipPart lying = zeros("xl/worksheets/sheet2.xml", 1024);
  lying.size = 1024;  // declares a kilobyte, inflates to a gigabyte
  struct Case {
    const char* what;
    std::vector<ZipPart> entries;
    QString error;  // after the file's path; empty: read
  };
  // The caps the cases set: 32 MB unpacked, 32767 characters per cell (a shared string is counted
  // at the cell naming it), 70000 rows (by count or by row number), and 64 sheets. A workbook
  // exactly at each cap reads.
  const Case cases[] = {
      {"a zip bomb", namedSheets(two, {kDriveSheet, zeros("xl/worksheets/sheet2.xml", 1024)}), bombed},
      {"sheets past 32 MB together", namedSheets(two, {padded(1, 20), padded(2, 20)}), bombed},
      {"a sheet that lies about its size", namedSheets(two, {kDriveSheet, lying}),
       QStringLiteral("is no workbook: sheet “Parameters”: it is no readable worksheet (broken XML at line 1)")},
      {"one 50 MB cell", namedSheets(two, {kDriveSheet, deflated("xl/worksheets/sheet2.xml", cellOf(50 << 20))}),
       bombed},
      {"a cell of 32,768 characters",
       namedSheets(two, {kDriveSheet, deflated("xl/worksheets/sheet2.xml", cellOf(32768))}),
       QStringLiteral(": cell Parameters!C12 holds 32768 characters, more than a cell may hold (32767)")},
      {"a shared string of 40,000 characters",
       namedSheets(two,
                   {kDriveSheet, sheetPart(2, worksheet(R"(<row r="12"><c r="C12" t="s"><v>0</v></c></row>)")),
                    deflated("xl/sharedStrings.xml", "<sst><si><t>" + QByteArray(40000, 'b') + "</t></si></sst>")}),
       QStringLiteral(": cell Parameters!C12 holds 40000 characters, more than a cell may hold (32767)")},
      {"a cell of 32,767 characters",
       namedSheets(two, {kDriveSheet, deflated("xl/worksheets/sheet2.xml", cellOf(32767))}), QString()},
      {"100,000 rows", namedSheets(two, {kDriveSheet, deflated("xl/worksheets/sheet2.xml", manyRows(100000))}),
       QStringLiteral(": sheet “Parameters” has more than 70000 rows, more than can be read")},
      {"one row numbered past the limit",
       namedSheets(two, {kDriveSheet, sheetPart(2, worksheet(R"(<row r="70001"><c r="A70001"><v>1</v></c></row>)"))}),
       QStringLiteral(": sheet “Parameters” has more than 70000 rows, more than can be read")},
      {"70,000 rows", namedSheets(two, {kDriveSheet, deflated("xl/worksheets/sheet2.xml", manyRows(70000))}),
       QString()},
      {"65 sheets", namedSheets(sixtyFive), QStringLiteral(": it has more than 64 sheets, more than can be read")},
      {"64 sheets", namedSheets(sixtyFour, sixtyFourParts), QString()},
      {"a missing sheet part", namedSheets(two, {kDriveSheet}),
       QStringLiteral("is no workbook: the part xl/worksheets/sheet2.xml of sheet “Parameters” is missing")},
      {"broken XML", namedSheets(two, {kDriveSheet, sheetPart(2, "<worksheet><sheetData><row r=\"1\"><c")}),
       QStringLiteral("is no workbook: sheet “Parameters”: it is no readable worksheet (broken XML at line 1)")},
      {"a sheet without a relation",
       {StoredPart("xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Parameters" r:id="rId9"/>)"
                                      R"(</sheets></workbook>)"),
        StoredPart("xl/_rels/workbook.xml.rels", "<Relationships/>")},
       QStringLiteral("is no workbook: sheet “Parameters”: the workbook's relations name no part for it")},
      {"two sheets of one name", namedSheets({QStringLiteral("Drive"), QStringLiteral("DRIVE")}, {kDriveSheet}),
       QStringLiteral("is no workbook: two sheets are called “DRIVE”")},
      {"no sheet", namedSheets({}), QStringLiteral("is no workbook: it holds no sheet")},
      {"no workbook part", {kDriveSheet}, QStringLiteral("is no workbook: it has no readable list of its sheets")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(QStringLiteral("hostile.xlsx"));
    const QByteArray bytes = ZipOf(c.entries);
    // Every hostile archive stays under 4 MB on disk.
    ASSERT_LT(bytes.size(), 4 << 20);
    writeAll(path, bytes);
    // The list starts with a stale sheet, and a failed read must leave it empty.
    std::vector<NamedSheet> read = {{QStringLiteral("stale"), {}}};
    QString error;
    const bool ok = ReadSheets(path, read, &error);
    if (c.error.isEmpty()) {
      EXPECT_TRUE(ok) << error.toStdString();
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(read.empty());
    // The caps are said as "cannot read <file>: …".
    EXPECT_EQ(error, c.error.startsWith(QLatin1Char(':')) ? QStringLiteral("cannot read ") + path + c.error
                                                          : path + QLatin1Char(' ') + c.error)
        << error.toStdString();
  }
}

// The limits in Chinese, and the first-sheet reader bound by them too.
TEST_F(WorkbookSheets, TheLimitsHoldForTheFirstSheetAndAreSaidInChinese) {
  struct Case {
    const char* what;
    QByteArray sheet;
    QString english, chinese;
  };
  const Case cases[] = {
      {"100,000 rows", manyRows(100000),
       QStringLiteral("sheet “Parameters” has more than 70000 rows, more than can be read"),
       QStringLiteral("工作表“Parameters”超过 70000 行，超出可读取的上限")},
      {"a long cell", worksheet("<row r=\"12\">" + inlineCell("C12", QByteArray(40000, 'a')) + "</row>"),
       QStringLiteral("cell Parameters!C12 holds 40000 characters, more than a cell may hold (32767)"),
       QStringLiteral("单元格 Parameters!C12 有 40000 个字符，超过单元格的上限 32767")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(QStringLiteral("limits.xlsx"));
    // The single sheet is read first by ReadFirstSheet in English, then by ReadSheets in Chinese.
    writeAll(path, ZipOf(namedSheets({QStringLiteral("Parameters")}, {deflated("xl/worksheets/sheet1.xml", c.sheet)})));
    Sheet first;
    QString error;
    EXPECT_FALSE(ReadFirstSheet(path, first, &error));
    EXPECT_EQ(error, QStringLiteral("cannot read %1: %2").arg(path, c.english));
    // On refusal, ReadFirstSheet leaves the sheet empty.
    EXPECT_TRUE(first.empty());
    std::vector<NamedSheet> read;
    EXPECT_FALSE(ReadSheets(path, read, &error, false));
    EXPECT_EQ(error, QStringLiteral("无法读取 %1：%2").arg(path, c.chinese));
  }
}

// What a workbook cannot hold is refused before anything is written, and
// the file that was there stays.
TEST_F(WorkbookSheets, WhatAWorkbookCannotHoldIsRefused) {
  // one builds a workbook of a single sheet.
  const auto one = [](const QString& name, std::vector<SheetCell> cells = {}) {
    return std::vector<SheetToWrite>{{name, std::move(cells)}};
  };
  std::vector<SheetToWrite> sixtyFive;
  for (int i = 1; i <= 65; ++i) sixtyFive.push_back({QStringLiteral("S%1").arg(i), {}});
  const QString forbidden = QStringLiteral("; a sheet name may not hold [ ] : * ? / \\");
  struct Case {
    const char* what;
    std::vector<SheetToWrite> sheets;
    QString why;  // empty: written
  };
  const Case cases[] = {
      {"no sheet", {}, QStringLiteral("a workbook needs at least one sheet")},
      {"65 sheets", sixtyFive, QStringLiteral("65 sheets, more than a workbook here may hold (64)")},
      {"no name", one(QString()), QStringLiteral("a sheet has no name")},
      {"32 characters", one(QString(32, QLatin1Char('x'))),
       QStringLiteral("the sheet name “%1” is longer than 31 characters").arg(QString(32, QLatin1Char('x')))},
      {"31 characters", one(QString(31, QChar(0x53C2))), QString()},
      {"[", one(QStringLiteral("a[1")), QStringLiteral("the sheet name “a[1” holds “[”") + forbidden},
      {"]", one(QStringLiteral("a]")), QStringLiteral("the sheet name “a]” holds “]”") + forbidden},
      {":", one(QStringLiteral("P:1")), QStringLiteral("the sheet name “P:1” holds “:”") + forbidden},
      {"*", one(QStringLiteral("*")), QStringLiteral("the sheet name “*” holds “*”") + forbidden},
      {"?", one(QStringLiteral("why?")), QStringLiteral("the sheet name “why?” holds “?”") + forbidden},
      {"/", one(QStringLiteral("a/b")), QStringLiteral("the sheet name “a/b” holds “/”") + forbidden},
      {"\\", one(QStringLiteral("a\\b")), QStringLiteral("the sheet name “a\\b” holds “\\”") + forbidden},
      {"a tab", one(QStringLiteral("a\tb")),
       QStringLiteral("the sheet name “a\tb” holds the control character U+0009")},
      {"an apostrophe first", one(QStringLiteral("'Drive")),
       QStringLiteral("the sheet name “'Drive” may not begin or end with an apostrophe")},
      {"an apostrophe inside", one(QStringLiteral("Drive's")), QString()},
      {"one name twice",
       {{QStringLiteral("Drive"), {}}, {QStringLiteral("drive"), {}}},
       QStringLiteral("two sheets are called “drive”")},
      {"row 0", one(QStringLiteral("P"), {{0, 1, QStringLiteral("x")}}),
       QStringLiteral("sheet “P” has a cell at row 0, column 1, outside 70000 rows by 16384 columns")},
      {"row 70,001", one(QStringLiteral("P"), {{70001, 1, QStringLiteral("x")}}),
       QStringLiteral("sheet “P” has a cell at row 70001, column 1, outside 70000 rows by 16384 columns")},
      {"column 16,385", one(QStringLiteral("P"), {{1, 16385, QStringLiteral("x")}}),
       QStringLiteral("sheet “P” has a cell at row 1, column 16385, outside 70000 rows by 16384 columns")},
      {"32,768 characters", one(QStringLiteral("P"), {{3, 2, QString(32768, QLatin1Char('a'))}}),
       QStringLiteral("cell P!B3 holds 32768 characters, more than a cell may hold (32767)")},
      {"a control character", one(QStringLiteral("P"), {{3, 2, QStringLiteral("a\x01")}}),
       QStringLiteral("cell P!B3 holds the control character U+0001, which a workbook cannot hold")},
      {"a NUL", one(QStringLiteral("P"), {{3, 2, QString(1, QChar())}}),
       QStringLiteral("cell P!B3 holds the control character U+0000, which a workbook cannot hold")},
  };
  const QString path = dir.filePath(QStringLiteral("drive.xlsx"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with "old" in the file, and a refused write must leave it there.
    writeAll(path, "old");
    QString error;
    const bool ok = WriteSheets(path, c.sheets, &error);
    if (c.why.isEmpty()) {
      EXPECT_TRUE(ok) << error.toStdString();
      std::vector<NamedSheet> read;
      ASSERT_TRUE(ReadSheets(path, read, &error)) << error.toStdString();
      // A written case replaces "old" with a readable workbook that has the first sheet's name.
      EXPECT_EQ(read.front().name, c.sheets.front().name);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, QStringLiteral("cannot write %1: %2").arg(path, c.why));
    EXPECT_EQ(readAll(path), QByteArray("old"));
  }
  // In Chinese.
  QString error;
  // A fourth argument of false gives the Chinese message.
  EXPECT_FALSE(WriteSheets(path, one(QStringLiteral("a/b")), &error, false));
  EXPECT_EQ(error, QStringLiteral("无法写入 %1：工作表名称“a/b”含有“/”，工作表名称不能含有 [ ] : * ? / \\").arg(path));
}

TEST(WorkbookColumns, LettersAndNumbers) {
  // Letters map both ways: A is 1, Z 26, AA 27, AZ 52, BA 53.
  const std::pair<const char*, int> cases[] = {{"A", 1}, {"J", 10}, {"Z", 26}, {"AA", 27}, {"AZ", 52}, {"BA", 53}};
  for (auto [letters, n] : cases) {
    EXPECT_EQ(ColumnNumber(QString::fromLatin1(letters)), n);
    EXPECT_EQ(ColumnLetters(n), QString::fromLatin1(letters));
  }
  // Text containing a digit, or empty text, gives 0.
  EXPECT_EQ(ColumnNumber(QStringLiteral("A1")), 0);
  EXPECT_EQ(ColumnNumber(QString()), 0);
}

// A file with nothing a reader can take is an error that says why, never
// an empty set of settings.
TEST(ParamFiles, NothingReadableIsAnErrorWithTheReason) {
  QTemporaryDir dir;
  const QString good = QStringLiteral("[SYS]\r\nModeType=V7111\r\n[Record]\r\n预置频率=06F008138A\r\n");
  // UTF-16 little-endian with a byte-order mark.
  QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
  writeAll(dir.filePath(QStringLiteral("utf16.txt")), utf16(good));
  // The same text without the mark.
  QByteArray noMark = QStringEncoder(QStringEncoder::Utf16LE)(good);
  writeAll(dir.filePath(QStringLiteral("utf16-no-mark.txt")), noMark);
  // [SYS] alone, without a [Record] section.
  writeAll(dir.filePath(QStringLiteral("sys-only.txt")), "[SYS]\r\nModeType=V7111\r\nDate=2026-01-01 08:00:00\r\n");
  // [Record] holding only a comment line.
  writeAll(dir.filePath(QStringLiteral("no-records.txt")), "[SYS]\r\nModeType=V7111\r\n[Record]\r\n; none\r\n");
  // Over 9 MiB of text after the section header.
  writeAll(dir.filePath(QStringLiteral("huge.txt")), "[Record]\r\n" + QByteArray(9 * 1024 * 1024, 'x'));
  // A notes sheet first: text in column A, no parameter names in column B.
  makeWorkbook(dir.filePath(QStringLiteral("notes.xlsx")),
               {{4, 1, QStringLiteral("Commissioning notes")}, {5, 1, QStringLiteral("pump 3, 2026-02-01")}});
  // A blank row 4 before the data.
  std::vector<SheetCell> late;
  addRow(late, 5, QStringLiteral("预置频率"), QStringLiteral("40.00"), 0xF008);
  makeWorkbook(dir.filePath(QStringLiteral("blank-first.xlsx")), late);
  struct Case {
    const char* file;
    const char* reason;
    bool empty;  // read, but nothing in it
  };
  // Each file is refused with its reason and its own name in the error. empty is true only for the
  // workbooks, which were read but held no rows. notes.doc is refused on its extension, though no
  // such file exists.
  const Case cases[] = {
      {"utf16.txt", "is UTF-16 text: a parameter text file is UTF-8; save it as UTF-8", false},
      {"utf16-no-mark.txt", "holds NUL bytes: no text file (or UTF-16 text)", false},
      {"sys-only.txt", "has no [Record] section: no parameter text file", false},
      {"no-records.txt", "holds no record under [Record]", false},
      {"huge.txt", "bytes: no parameter text file", false},
      {"missing.txt", "cannot read", false},
      {"notes.xlsx", "its first worksheet holds no parameter rows (a name in column B from row 4)", true},
      {"blank-first.xlsx", "its first worksheet holds no parameter rows", true},
      {"notes.doc", "Illegal file!", false},
  };
  for (const Case& c : cases) {
    ParamFile file;
    QString error;
    EXPECT_FALSE(ReadParamFile(dir.filePath(QLatin1String(c.file)), file, true, &error)) << c.file;
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.file << ": " << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(c.file))) << error.toStdString();  // which file
    EXPECT_EQ(file.empty, c.empty) << c.file;
    // No case yields a single row.
    EXPECT_EQ(file.count(), 0) << c.file;
  }
  // The same files in Chinese.
  ParamFile file;
  QString error;
  // A third argument of false gives the Chinese reason.
  EXPECT_FALSE(ReadParamFile(dir.filePath(QStringLiteral("sys-only.txt")), file, false, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("没有 [Record] 段"))) << error.toStdString();
}

TEST(ParamFiles, TheDriveTypeAFileNames) {
  QTemporaryDir dir;
  const QString typed = dir.filePath(QStringLiteral("typed.txt")), old = dir.filePath(QStringLiteral("old.txt"));
  // Four files: a text file with a type, a text file without ModeType, and workbooks with and
  // without type cells.
  ASSERT_TRUE(WriteParamTextFile(typed, QStringLiteral("RW911X 空压机"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)),
                                 {{QStringLiteral("预置频率"), QStringLiteral("40.00"), 0xF008, 2}}));
  writeAll(old, "[SYS]\r\nDate=2019-01-01 08:00:00\r\n[Record]\r\n预置频率=06F0080FA0\r\n");
  std::vector<SheetCell> cells;
  addRow(cells, 4, QStringLiteral("预置频率"), QStringLiteral("40.00"), 0xF008);
  const QString book = dir.filePath(QStringLiteral("typed.xlsx")), oldBook = dir.filePath(QStringLiteral("old.bin"));
  makeWorkbook(book, cells, QStringLiteral("MV411X"));
  makeWorkbook(oldBook, cells);
  const std::pair<QString, const char*> cases[] = {
      {typed, "RW911X 空压机"}, {old, ""}, {book, "MV411X"}, {oldBook, ""}};
  // A file without a type reads as an empty type, and the type never counts as a parameter row.
  for (const auto& [path, type] : cases) {
    ParamFile file;
    QString error;
    ASSERT_TRUE(ReadParamFile(path, file, true, &error)) << error.toStdString();
    EXPECT_EQ(file.type, QString::fromUtf8(type)) << path.toStdString();
    ASSERT_EQ(file.count(), 1) << path.toStdString();  // the type is no parameter row
    EXPECT_EQ(file.name(0), QStringLiteral("预置频率"));
  }
  // The type sits in the title rows: the template's title, note and header
  // stay, and the data still starts in row 4.
  Sheet sheet;
  ASSERT_TRUE(ReadFirstSheet(book, sheet));
  // The template's title stays in row 1, its note in row 2 and its header in row 3, with the type
  // at D2 and E2.
  EXPECT_EQ(sheet.text(1, 1), QStringLiteral("变频器参数表  Drive parameters"));
  EXPECT_TRUE(sheet.text(2, 1).startsWith(QStringLiteral("Kelvara:")));
  EXPECT_EQ(sheet.text(3, 2), QStringLiteral("名称 Name"));
  EXPECT_EQ(sheet.text(2, 4), QStringLiteral("类型 Type"));
  EXPECT_EQ(sheet.text(2, 5), QStringLiteral("MV411X"));

  // Saved again by a spreadsheet program, the file keeps its type.
  ASSERT_TRUE(haveOpenpyxl()) << "openpyxl not installed: no independent re-saver (scripts/setup.sh)";
  const QString resaved = dir.filePath(QStringLiteral("resaved.xlsx"));
  // openpyxl reads the type cells and header, then saves C4 as the number 45.5 with format 0.00.
  const QString seen = python(QStringLiteral("import openpyxl\n"
                                             "wb=openpyxl.load_workbook('%1'); ws=wb.worksheets[0]\n"
                                             "print(ws['D2'].value, ws['E2'].value, ws['B3'].value, ws['B4'].value)\n"
                                             "ws['C4']=45.5; ws['C4'].number_format='0.00'\n"
                                             "wb.save('%2')")
                                  .arg(book, resaved));
  EXPECT_EQ(seen, QStringLiteral("类型 Type MV411X 名称 Name 预置频率"));
  ParamFile file;
  QString error;
  ASSERT_TRUE(ReadParamFile(resaved, file, true, &error)) << error.toStdString();
  EXPECT_EQ(file.type, QStringLiteral("MV411X"));
  ASSERT_EQ(file.count(), 1);
  // The re-saved file reads as displayed, 45.50, and keeps its type.
  EXPECT_EQ(file.rows[0].value, QStringLiteral("45.50"));
}

TEST(ParamFiles, SameDriveType) {
  // The list of shipped type names.
  const QStringList shippedNames = {QStringLiteral("V7111 通用变频器")};
  struct Case {
    const char* fileType;
    const char* typeName;
    QStringList names;
    bool same;
  };
  // In these cases a file's type matches when, trimmed, it equals the type, begins with it
  // followed by a space, or is one of the given names. "V7111X" and "V71" do not match "V7111",
  // and an empty type never matches.
  const Case cases[] = {
      {"V7111", "V7111", {}, true},
      {" V7111 ", "V7111", {}, true},
      {"V7111 通用变频器", "V7111", shippedNames, true},
      {"V7111 General purpose", "V7111", {}, true},  // another installation's name for it
      {"通用变频器", "V7111", {QStringLiteral("通用变频器")}, true},
      {"V7111X General drive", "V7111", shippedNames, false},
      {"V7111", "V7111X", {}, false},
      {"RW911X 空压机", "MV411X", {}, false},
      {"V71", "V7111", {}, false},
      {"", "V7111", {}, false},  // no type: the reader's caller decides
  };
  for (const Case& c : cases)
    EXPECT_EQ(SameDriveType(QString::fromUtf8(c.fileType), QString::fromUtf8(c.typeName), c.names), c.same)
        << c.fileType << " / " << c.typeName;
}

// Rows after a blank row are not read, but counted; a register named
// twice is taken once, from the last row naming it; both are told.
TEST(ParamFiles, UnreadRowsAndParametersNamedTwiceAreTold) {
  Sheet sheet;
  // Writes one cell of the in-memory sheet.
  const auto put = [&sheet](int row, int col, const char* text) { sheet.set(row, col, QString::fromUtf8(text)); };
  put(3, 2, "名称 Name");
  // Name in column B, value in C, register in J. Row 7 gets no name, and row 5 gets no value.
  const std::tuple<int, const char*, const char*> rows[] = {{4, "预置频率", "61448"},  {5, "加速时间1", "61457"},
                                                            {6, "预置频率", "61448"},  {7, "", "61458"},
                                                            {8, "减速时间1", "61458"}, {10, "上限频率", "61450"}};
  for (const auto& [r, name, reg] : rows) {
    if (*name) put(r, 2, name);
    if (r != 5) put(r, 3, "1");
    put(r, 10, reg);
  }
  // Row 7's name and row 5's value are formulas without their results: the
  // rows read say why they are empty; the title rows and the rows not read
  // say nothing.
  const QString formula = QStringLiteral("cell Parameters!C5 holds a formula whose result the file does not keep");
  const QString name = QStringLiteral("cell Parameters!B7 holds a formula whose result the file does not keep");
  // Causes are added for a title cell, row 5's value, row 7's name and a cell after the blank row.
  sheet.addUnread(2, 1, QStringLiteral("cell Parameters!A2 in the title"));
  sheet.addUnread(5, 3, formula);
  sheet.addUnread(7, 2, name);
  sheet.addUnread(8, 3, QStringLiteral("cell Parameters!C8 after the blank row"));
  sheet.settle();
  ParamFile file = SheetParamFile(sheet);
  // Rows 4, 5 and 6 are read; row 7, without a name, stops reading.
  EXPECT_EQ(file.count(), 3);
  EXPECT_EQ(file.blankRow, 7);
  // Rows 8 and 10 follow the blank row; row 9 has no cells and is not counted.
  EXPECT_EQ(file.unreadRows, 2);  // rows 8 and 10, each counted once
  // For each read row, lastOf gives the index of the last read row with the same register. Rows 4
  // and 6 share 61448, so both get index 2, and row 5 has its own.
  EXPECT_EQ(file.lastOf, (std::vector<int>{2, 1, 2}));
  // Row 4's register is taken again by row 6.
  EXPECT_TRUE(file.replaced(0));
  EXPECT_FALSE(file.replaced(2));
  // Only 0xF008 has a code, so other registers are named by number.
  const auto codeOf = [](uint16_t reg) { return reg == 0xF008 ? QStringLiteral("P0.08") : QString(); };
  // The notes come in this order: the missing type, the causes of read rows, the blank row, then
  // each duplicate with its code, name, count and rows.
  EXPECT_EQ(
      ParamFileNotes(file, codeOf, true),
      (QStringList{QStringLiteral("the file names no drive type (an older file): it is taken as this drive's type"),
                   formula, name,
                   QStringLiteral("row 7 has no name: reading stopped there, 2 rows after it were not read"),
                   QStringLiteral("P0.08 预置频率 is named 2 times (rows 4, 6): only the last is taken")}));

  // The same in a text file: records counted from 1; a register without a
  // code is named by its number.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("twice.txt"));
  // Records A, B, A and C name registers 0x010A, 0xF008, 0x010A and 0x010A.
  writeAll(path,
           "[SYS]\r\nModeType=V7111\r\n[Record]\r\nA=06010A0001\r\nB=06F0080FA0\r\nA=06010A0002\r\n"
           "C=06010A0003\r\n");
  QString error;
  ASSERT_TRUE(ReadParamFile(path, file, false, &error)) << error.toStdString();
  // Records 1, 3 and 4 share 0x010A, so each points to index 3. The Chinese note uses the last
  // record's name, C, and the register's number, since codeOf gives no code; the file has
  // ModeType, so no type note appears.
  EXPECT_EQ(file.lastOf, (std::vector<int>{3, 1, 3, 3}));
  EXPECT_EQ(ParamFileNotes(file, codeOf, false),
            QStringList{QStringLiteral("0x010A C 在文件中出现 3 次（第 1、3、4 条记录）：只取最后一个")});
}
