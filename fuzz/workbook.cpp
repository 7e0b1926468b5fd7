// Workbooks (.xlsx) as batch modification and kelvara-cli read them. An
// input that starts as a zip archive is the file; any other input is the
// workbook's XML parts, separated by NUL bytes (first worksheet, shared
// strings, styles, workbook, its relations), stored in a workbook whose
// missing parts are the usual ones, so that changes reach the XML past the
// zip's checksums. Checked: the cells read lie on the sheet; the rows the
// batch window makes of them write each value as the row shows it, to the
// row's register, and Execute counts what the rows write; a cell read
// without its text reads as empty and says why; texts read from
// it, written into the shipped template, read back exactly. Every sheet read
// by name keeps the limits, and written as a new workbook reads back as
// read.
#include "paramlist/Workbook.h"

#include "BatchDrive.h"
#include "FuzzSupport.h"
#include "StoredZip.h"
#include "link/CommLayer.h"
#include "paramlist/ParamFile.h"

using namespace kelvara;

namespace {

QByteArray workbookBytes(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (input.startsWith("PK")) return input;
  const QList<QByteArray> parts = input.split('\0');
  const auto part = [&parts](int i, const char* usual) {
    return i < parts.size() && !parts[i].isEmpty() ? parts[i] : QByteArray(usual);
  };
  std::vector<std::pair<std::string, QByteArray>> entries = {
      {"xl/workbook.xml", part(3, "<workbook xmlns:r=\"r\"><sheets><sheet r:id=\"rId1\"/></sheets></workbook>")},
      {"xl/_rels/workbook.xml.rels",
       part(4, "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>")},
      {"xl/worksheets/sheet1.xml", parts.value(0)}};
  if (parts.size() > 1 && !parts[1].isEmpty()) entries.push_back({"xl/sharedStrings.xml", parts[1]});
  if (parts.size() > 2 && !parts[2].isEmpty()) entries.push_back({"xl/styles.xml", parts[2]});
  return fuzz::StoredZip(entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  const QByteArray bytes = workbookBytes(data, size);
  const QString file = fuzz::ScratchFile(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                         static_cast<std::size_t>(bytes.size()), QStringLiteral("parameters.xlsx"));

  QString error;
  std::vector<NamedSheet> sheets;
  if (ReadSheets(file, sheets, &error)) {
    std::vector<SheetToWrite> again;
    for (const NamedSheet& named : sheets) {
      FUZZ_CHECK(named.sheet.usedRows() <= 70000, "sheet of %d rows read", named.sheet.usedRows());
      SheetToWrite out{named.name, {}};
      for (const SheetCell& c : named.sheet) {
        FUZZ_CHECK(c.row > 0 && c.col > 0 && !c.text.isEmpty() && c.text.size() <= 32767, "cell (%d, %d) read", c.row,
                   c.col);
        out.cells.push_back(c);
      }
      again.push_back(std::move(out));
    }
    // Names or texts a workbook may not hold are refused; all else comes back.
    const QString copy = fuzz::ScratchPath(QStringLiteral("sheets.xlsx"));
    std::vector<NamedSheet> back;
    if (WriteSheets(copy, again, &error)) {
      FUZZ_CHECK(ReadSheets(copy, back, &error), "the written sheets do not read: %s", qPrintable(error));
      FUZZ_CHECK(back.size() == sheets.size(), "%zu sheets written, %zu read", sheets.size(), back.size());
      for (size_t i = 0; i < back.size() && i < sheets.size(); ++i)
        FUZZ_CHECK(back[i].name == sheets[i].name && back[i].sheet == sheets[i].sheet,
                   "sheet %zu does not read back as written", i);
    } else {
      FUZZ_CHECK(!error.isEmpty(), "a refused write gives no reason");
    }
  } else {
    FUZZ_CHECK(!error.isEmpty() && sheets.empty(), "a failed read gives no reason or keeps sheets");
  }

  Sheet sheet;
  if (!ReadFirstSheet(file, sheet, &error)) {
    FUZZ_CHECK(!error.isEmpty() && sheet.empty(), "a failed read gives no reason or keeps cells");
    return 0;
  }
  // A cell kept as unread (its text not in the file) reads as empty, with
  // its cause; no more are kept than the reader promises.
  FUZZ_CHECK(sheet.unread().size() <= Sheet::kMostUnread && sheet.unread().size() <= sheet.unreadCount(),
             "%zu unread cells kept of %zu", sheet.unread().size(), sheet.unreadCount());
  for (const Sheet::Unread& u : sheet.unread())
    FUZZ_CHECK(!u.why.isEmpty() && sheet.text(u.row, u.col).isEmpty(), "unread cell (%d, %d) reads \"%s\"", u.row,
               u.col, qPrintable(sheet.text(u.row, u.col)));
  int lastRow = 0;
  for (const SheetCell& c : sheet) {
    FUZZ_CHECK(c.row > 0 && c.col > 0 && !c.text.isEmpty(), "cell (%d, %d) read", c.row, c.col);
    lastRow = std::max(lastRow, c.row);
  }
  FUZZ_CHECK(sheet.usedRows() == lastRow, "used rows %d, last cell in row %d", sheet.usedRows(), lastRow);

  CommLayer comm;
  TDeviceClass device(comm, QStringLiteral("V7111"), QStringLiteral("01"));
  fuzz::AddDefinitions(device, bytes.size() % 2 == 1);
  BatchModify batch;
  batch.ShowFile(device, SheetParamFile(sheet), false);
  fuzz::CheckBatchWrites(batch, device);

  // Texts as a sheet holds them go into the template and come back as given.
  std::vector<SheetCell> cells;
  int row = 4;
  for (const SheetCell& c : sheet) {
    if (cells.size() == 8) break;
    cells.push_back({row++, c.col, c.text});
  }
  const QString out = fuzz::ScratchPath(QStringLiteral("export.xlsx"));
  FUZZ_CHECK(WriteWorkbook(QStringLiteral(KELVARA_TEMPLATE), out, cells, &error), "cannot write: %s",
             qPrintable(error));
  Sheet again;
  FUZZ_CHECK(ReadFirstSheet(out, again, &error), "the export does not read: %s", qPrintable(error));
  for (const SheetCell& c : cells)
    FUZZ_CHECK(again.text(c.row, c.col) == c.text, "cell (%d, %d) written as %s reads as %s", c.row, c.col,
               qPrintable(c.text), qPrintable(again.text(c.row, c.col)));
  return 0;
}
