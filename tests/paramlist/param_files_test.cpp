// The export files: the parameter text file and the template workbook,
// written and read back, and what a spreadsheet program makes of them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "paramlist/ParamTextFile.h"
#include "paramlist/Workbook.h"

using namespace kelvara;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Runs a Python snippet with openpyxl, the independent reader and writer
// of workbooks; empty when it is not installed.
QString python(const QString& script) {
  const QString exe = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                        : QStandardPaths::findExecutable("python3");
  if (exe.isEmpty()) return {};
  QProcess p;
  p.start(exe, {QStringLiteral("-c"), script});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool haveOpenpyxl() {
  return python(QStringLiteral("import openpyxl; print('ok')")) == QLatin1String("ok");
}

}  // namespace

TEST(ParamTextFile, RecordTexts) {
  struct Case {
    const char* value;
    uint16_t dot;
    const char* record;
  };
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
  EXPECT_EQ(ParamCellWord(QStringLiteral("-1.5")), 0xFFF1);
  EXPECT_EQ(ParamCellWord(QStringLiteral("x")), -1);
}

TEST(ParamTextFile, WrittenWholeAndReadBack) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.txt"));
  writeAll(path, "[SYS]\r\nModeType=old\r\n[Record]\r\nstale=06000A0001\r\n[Other]\r\nkept=1\r\n");
  const std::vector<ExportRow> rows = {{QStringLiteral("预置频率"), QStringLiteral("12.50"), 0xF008, 2},
                                       {QStringLiteral("Offset"), QStringLiteral("-1.0"), 0xF10A, 91},
                                       {QStringLiteral("offset"), QStringLiteral("3.0"), 0xF10B, 91},
                                       {QStringLiteral("Count"), QStringLiteral("70000"), 0xF400, 50}};
  EXPECT_EQ(CollidingNames(rows), QStringList{QStringLiteral("offset")});
  QString error;
  ASSERT_TRUE(WriteParamTextFile(path, QStringLiteral("V7111 通用变频器"),
                                 QDateTime(QDate(2026, 12, 12), QTime(8, 5, 9)), rows, &error))
      << error.toStdString();
  const QString text = QString::fromUtf8(readAll(path));
  // A new file: nothing of the old one (a stale record would reach the next drive).
  EXPECT_FALSE(text.contains(QStringLiteral("stale"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("[Other]")));
  EXPECT_TRUE(text.startsWith(
      QStringLiteral("[SYS]\r\nModeType=V7111 通用变频器\r\nDate=2026-12-12 08:05:09\r\n[Record]\r\n")));

  std::vector<TextRecord> back;
  ASSERT_TRUE(ReadParamTextFile(path, back, &error)) << error.toStdString();
  ASSERT_EQ(back.size(), 4u);  // both rows of the shared name are there
  EXPECT_EQ(back[0].name, QStringLiteral("预置频率"));
  EXPECT_EQ(back[0].command, QStringLiteral("06"));
  EXPECT_EQ(back[0].reg, 0xF008);
  EXPECT_EQ(back[0].value, 1250);
  EXPECT_EQ(back[1].value, 0xFFF6);
  EXPECT_EQ(back[2].name, QStringLiteral("offset"));
  EXPECT_EQ(back[3].command, QStringLiteral("10"));
  EXPECT_EQ(back[3].value, 70000);

  EXPECT_FALSE(ReadParamTextFile(dir.filePath(QStringLiteral("none.txt")), back, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("none.txt")));
  EXPECT_FALSE(WriteParamTextFile(dir.filePath(QStringLiteral("no/such/folder.txt")), {}, {}, rows, &error));
}

TEST(ParamTextFile, ThreeCharacterCommandAndShortRecords) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("b.txt"));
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

class WorkbookFiles : public ::testing::Test {
 protected:
  QString templatePath() const {
    return QStringLiteral(KELVARA_SHIPPED_DB)
        .replace(QStringLiteral("InverterD.jpg"), QStringLiteral("parametersStyle.bin"));
  }
  QTemporaryDir dir;
};

TEST_F(WorkbookFiles, TemplateFilledAndReadBackWithTheTextsWritten) {
  ASSERT_TRUE(QFile::exists(templatePath()));
  const QString out = dir.filePath(QStringLiteral("p.bin"));
  std::vector<SheetCell> cells = {{4, 1, QStringLiteral("P0.08")},  {4, 2, QStringLiteral("预置频率")},
                                  {4, 3, QStringLiteral("50.00")},  {4, 4, QStringLiteral("50.00")},
                                  {4, 10, QStringLiteral("61448")}, {5, 1, QStringLiteral("P6.10")},
                                  {5, 3, QStringLiteral("H.1A2B")}, {5, 2, QStringLiteral("Hex <&> \"x\"")}};
  QString error;
  ASSERT_TRUE(WriteWorkbook(templatePath(), out, cells, &error)) << error.toStdString();
  Sheet sheet;
  ASSERT_TRUE(ReadFirstSheet(out, sheet, &error)) << error.toStdString();
  for (const SheetCell& c : cells) EXPECT_EQ(sheet.text(c.row, c.col), c.text) << c.row << "," << c.col;
  EXPECT_EQ(sheet.usedRows, 5);
  EXPECT_TRUE(sheet.text(3, 1).contains(QStringLiteral("功能码")));  // the template's header stays

  if (!haveOpenpyxl()) GTEST_SKIP() << "openpyxl not installed: no independent reader";
  const QString seen =
      python(QStringLiteral("import openpyxl; ws=openpyxl.load_workbook(open('%1','rb')).worksheets[0]; "
                            "print(ws['C4'].value, ws['B4'].value, ws['C5'].value, ws.max_row)")
                 .arg(out));
  EXPECT_EQ(seen, QStringLiteral("50.00 预置频率 H.1A2B 5"));
}

// What a spreadsheet program writes when the user saves the file again:
// shared strings, numbers as numbers with a display format.
TEST_F(WorkbookFiles, ReSavedBySpreadsheetProgramReadsAsShown) {
  if (!haveOpenpyxl()) GTEST_SKIP() << "openpyxl not installed";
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
  writeAll(garbage, QByteArray(3000, 'x'));
  const QString cut = dir.filePath(QStringLiteral("cut.bin"));
  writeAll(cut, readAll(templatePath()).left(1200));
  const QString notAWorkbook = dir.filePath(QStringLiteral("zip.bin"));
  {  // a zip archive without a workbook in it
    ASSERT_TRUE(WriteWorkbook(templatePath(), notAWorkbook, {}));
    QByteArray bytes = readAll(notAWorkbook);
    bytes.replace("xl/workbook.xml", "xl/workbook.xxx");
    writeAll(notAWorkbook, bytes);
  }
  for (const QString& path : {garbage, cut, notAWorkbook, dir.filePath(QStringLiteral("missing.bin"))}) {
    Sheet sheet;
    QString error;
    EXPECT_FALSE(ReadFirstSheet(path, sheet, &error)) << path.toStdString();
    EXPECT_TRUE(error.contains(QDir(path).dirName()) || error.contains(path)) << error.toStdString();
    EXPECT_FALSE(WriteWorkbook(path, dir.filePath(QStringLiteral("out.bin")), {{4, 1, QStringLiteral("x")}}, &error));
  }
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.bin"))));  // nothing half-written
}

TEST(WorkbookColumns, LettersAndNumbers) {
  const std::pair<const char*, int> cases[] = {{"A", 1}, {"J", 10}, {"Z", 26}, {"AA", 27}, {"AZ", 52}, {"BA", 53}};
  for (auto [letters, n] : cases) {
    EXPECT_EQ(ColumnNumber(QString::fromLatin1(letters)), n);
    EXPECT_EQ(ColumnLetters(n), QString::fromLatin1(letters));
  }
  EXPECT_EQ(ColumnNumber(QStringLiteral("A1")), 0);
  EXPECT_EQ(ColumnNumber(QString()), 0);
}
