// The workbook reader's memory beside the file's inflated size. Made:
// a workbook of 1.2 million small number cells (60,000 rows of 20) in one
// sheet, about 3 MB packed and 32 MB of XML unpacked, the shape of a sheet
// that took half a gigabyte when its XML was held as a tree. Read: the
// process's peak resident memory before and after ReadSheets, the reader's
// growth beside the inflated parts, and the time.
//
//   build/bin/workbook_bench --make /tmp/big.xlsx [ROWS]
//   build/bin/workbook_bench /tmp/big.xlsx
//   /usr/bin/time -v build/bin/workbook_bench /tmp/big.xlsx   # the same peak, seen from outside
//
// Made and read in separate runs, so that the making's memory is not in
// the reading's peak.
#include <zlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

#include "StoredZip.h"
#include "paramlist/Workbook.h"

using namespace kelvara;

namespace {

fuzz::ZipPart deflated(const std::string& name, const QByteArray& content) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(content.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(content.constData()), static_cast<uInt>(content.size()));
  return {name, out, 8, static_cast<uint32_t>(crc), static_cast<uint32_t>(content.size())};
}

// The process's peak resident memory so far, in kB (VmHWM).
long peakKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

int make(const QString& path, int rows) {
  QByteArray sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (int r = 1; r <= rows; ++r) {
    const QByteArray n = QByteArray::number(r);
    sheet += "<row r=\"" + n + "\">";
    for (int c = 1; c <= 20; ++c)
      sheet += "<c r=\"" + ColumnLetters(c).toLatin1() + n + "\"><v>" + QByteArray::number((r * c) % 10) + "</v></c>";
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  const QByteArray zip = fuzz::ZipOf(
      {fuzz::StoredPart("xl/workbook.xml",
                        R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                        R"(<sheets><sheet name="Parameters" sheetId="1" r:id="rId1"/></sheets></workbook>)"),
       fuzz::StoredPart("xl/_rels/workbook.xml.rels",
                        R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"),
       deflated("xl/worksheets/sheet1.xml", sheet)});
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(zip) != zip.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
  }
  std::printf("%s: %d cells, %lld bytes packed, %lld bytes of sheet XML unpacked\n", qPrintable(path), rows * 20,
              static_cast<long long>(zip.size()), static_cast<long long>(sheet.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() >= 2 && args[0] == QLatin1String("--make"))
    return make(args[1], args.size() > 2 ? args[2].toInt() : 60000);
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: workbook_bench --make FILE [ROWS] | workbook_bench FILE\n");
    return 2;
  }
  // Load the module first: its libraries are not the reader's memory.
  QString error;
  if (!WorkbooksAvailable(&error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  const long before = peakKb();
  QElapsedTimer t;
  t.start();
  std::vector<NamedSheet> sheets;
  const bool ok = ReadSheets(args[0], sheets, &error);
  const qint64 ms = t.elapsed();
  const long after = peakKb();
  if (!ok) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  size_t cells = 0;
  for (const NamedSheet& s : sheets) cells += s.sheet.size();
  std::printf("read %zu cells in %lld ms; peak resident %ld kB before, %ld kB after: the reader took %ld kB\n", cells,
              static_cast<long long>(ms), before, after, after - before);
  return 0;
}
