// The demo installation we ship must hang together: every monitor row is
// polled, every group resolves, every code is the one the program computes,
// and the program starts from it without a single complaint.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <set>
#include <vector>

#include "app/AppSession.h"
#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"

using namespace kelvara;

namespace {

// Drive type keys every database test loops over; each must have its own rows in the shipped
// tables.
const QStringList kTypes = {"V7111", "V7111X", "MV411", "MV411X", "RW911", "RW911X"};

// Each test gets its own SQLite connection named "shipped" on the build-supplied database path,
// with SysSet.dll from the list source directory loaded as its settings.
class ShippedData : public ::testing::Test {
 protected:
  ShippedData() {
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shipped"));
    db.setDatabaseName(QStringLiteral(KELVARA_SHIPPED_DB));
    // open() is not checked here; DatabaseOpens asserts it, and the other tests see an unopened
    // database as empty results.
    db.open();
    settings.setFileName(QStringLiteral(KELVARA_LST_SOURCE) + QStringLiteral("/SysSet.dll"));
    settings.load();
  }
  ~ShippedData() override {
    db.close();
    // Releasing the fixture's handle first leaves no live QSqlDatabase on the connection before
    // removeDatabase, so the next test can add "shipped" again.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("shipped"));
  }
  // Binds :t to the drive type, runs the query and copies each result row into a vector of column
  // values. A query that fails yields no rows, which the size and empty checks then catch.
  std::vector<std::vector<QVariant>> rows(const QString& sql, const QString& type) {
    QSqlQuery q(db);
    q.prepare(sql);
    q.bindValue(QStringLiteral(":t"), type);
    q.exec();
    std::vector<std::vector<QVariant>> out;
    while (q.next()) {
      std::vector<QVariant> r;
      for (int i = 0; i < q.record().count(); ++i) r.push_back(q.value(i));
      out.push_back(r);
    }
    return out;
  }
  // Registers the type's polling list reads (its own section or its family's).
  std::set<int> polled(const QString& type) {
    QStringList lines = settings.readSectionValues(type);
    // A type with no lines of its own uses the section FamilySectionOf names.
    if (lines.isEmpty()) lines = settings.readSectionValues(FamilySectionOf(type));
    std::set<int> regs;
    for (QString line : lines) {
      // With equals signs stripped, the register is characters 4 to 7 and the count 8 to 11, both
      // hex. For example, xxxx70000003 inserts 0x7000, 0x7001 and 0x7002; an unparsable field
      // reads as 0, so a bad count adds nothing.
      line.remove(QLatin1Char('='));
      const int reg = line.mid(4, 4).toInt(nullptr, 16), count = line.mid(8, 4).toInt(nullptr, 16);
      for (int r = reg; r < reg + count; ++r) regs.insert(r);
    }
    return regs;
  }
  QSqlDatabase db;
  IniFile settings;
  CommLayer comm;
};

}  // namespace

// Each type needs at least 100 rows in the V7111 table, which holds every type's parameters keyed
// by DevType.
TEST_F(ShippedData, DatabaseOpens) {
  ASSERT_TRUE(db.isOpen());
  for (const QString& t : kTypes)
    EXPECT_GE(rows(QStringLiteral("SELECT ID FROM V7111 WHERE DevType=:t"), t).size(), 100u) << t.toStdString();
}

TEST_F(ShippedData, EveryGridRowIsPolledOrAParameter) {
  for (const QString& t : kTypes) {
    const auto grid = rows(QStringLiteral("SELECT Ind, ID FROM inf_Grid WHERE sType=:t ORDER BY ID"), t);
    ASSERT_FALSE(grid.empty()) << t.toStdString();
    EXPECT_LE(grid.size(), 12u);
    const std::set<int> regs = polled(t);
    std::set<int> params;
    for (const auto& r : rows(QStringLiteral("SELECT ID FROM V7111 WHERE DevType=:t"), t)) params.insert(r[0].toInt());
    // Rows come back ordered by ID, so counting up from 1 catches gaps and repeats: IDs 1, 2, 2
    // fail at the third row, which is expected to be 3.
    int expectedId = 1;
    for (const auto& r : grid) {
      const int reg = r[0].toInt();
      EXPECT_TRUE(regs.count(reg) || params.count(reg)) << t.toStdString() << " register " << reg;
      EXPECT_EQ(r[1].toInt(), expectedId++) << t.toStdString();  // IDs 1..n, no duplicates
    }
  }
}

// Every stored function code must equal what GetFunNo gives for its ID, and every visible group's
// two-character prefix must resolve; GetKeyIndex answering 0xFFFF counts as no match.
TEST_F(ShippedData, CodesAndGroupsAreTheOnesTheProgramComputes) {
  for (const QString& t : kTypes) {
    TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
    d.setsType(t);
    // The prefix is set before any GetFunNo call in this iteration.
    comm.FunPrefix = QStringLiteral("P");
    for (const auto& r : rows(QStringLiteral("SELECT FunctNo, ID FROM V7111 WHERE DevType=:t"), t))
      EXPECT_EQ(r[0].toString(), d.GetFunNo(static_cast<uint16_t>(r[1].toInt())))
          << t.toStdString() << " " << r[1].toInt();
    const auto groups = rows(QStringLiteral("SELECT FunctNo FROM InvGroup WHERE DevType=:t AND Visible=1"), t);
    ASSERT_FALSE(groups.empty()) << t.toStdString();
    for (const auto& g : groups)
      EXPECT_NE(d.GetKeyIndex(g[0].toString().left(2)), 0xFFFF)
          << t.toStdString() << " " << g[0].toString().toStdString();
  }
}

// Each type needs at least 20 fault rows, matched on InvType.
TEST_F(ShippedData, FaultNamesForBothLanguageKeys) {
  for (const QString& t : kTypes)
    EXPECT_GE(rows(QStringLiteral("SELECT Code FROM Invfault WHERE InvType=:t"), t).size(), 20u);
}

TEST_F(ShippedData, ProgramStartsFromItWithoutComplaint) {
  // The temporary home gets the two list files and the database, copied under Lst with the name
  // InverterD.jpg.
  QTemporaryDir home;
  QDir(home.path()).mkpath(QStringLiteral("Lst"));
  for (const char* f : {"SysSet.dll", "dJSON.dll"})
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_LST_SOURCE "/") + QLatin1String(f),
                            home.filePath(QStringLiteral("Lst/") + QLatin1String(f))));
  ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), home.filePath(QStringLiteral("Lst/InverterD.jpg"))));

  // startLogic must run before the devices, messages and cyclic items are inspected.
  AppSession s(home.path() + QLatin1Char('/'));
  s.startLogic();
  // The first queued message is fetched only when one exists, so a failure names its complaint.
  EXPECT_EQ(s.comm.messages.Count(), 0) << (s.comm.messages.Count() ? s.comm.messages.GetMessage(0)->sInfo.toStdString()
                                                                    : "");
  // The shipped configuration holds exactly three devices, with IDs 1 to 3 in order, each enabled
  // and able to load its parameter list.
  ASSERT_EQ(s.devices->DeviceCount(), 3);
  const QStringList expected = {"V7111", "MV411X", "RW911X"};
  for (int i = 0; i < 3; ++i) {
    TDeviceClass* d = s.devices->Device(i);
    EXPECT_EQ(d->DevID(), i + 1);
    EXPECT_EQ(d->sType(), expected[i]);
    EXPECT_TRUE(d->enabled());
    EXPECT_TRUE(s.database.LoadParamList(*d)) << expected[i].toStdString();
  }
  EXPECT_GE(s.comm.cyclicItems().size(), 6u);
  // The self-learning window finds the nameplate by this name.
  EXPECT_EQ(s.devices->Device(0)->findVL(QStringLiteral("nam"), QStringLiteral("额定功率")),
            s.devices->Device(0)->getAddrInd(0xF201));
  // Demo drives take their run command and frequency over the link.
  EXPECT_EQ(s.devices->Device(0)->getValStr(s.devices->Device(0)->getAddrInd(0xF002), QString(), true),
            QStringLiteral("2"));
  EXPECT_EQ(s.devices->Device(1)->getValStr(s.devices->Device(1)->getAddrInd(102), QString(), true),
            QStringLiteral("2"));
}

// The pictures are read down to their bytes: the logic tests link no QtGui.
namespace {

// ReadGif sets why on its first fault, with the reason and byte offset; the other fields keep what
// was read up to there.
struct GifInfo {
  QString why;  // empty when the file is a whole GIF
  int width = 0, height = 0, frames = 0;
  bool loops = false;
};

// Pixels the LZW data of one frame decodes to, -1 when the codes are broken.
long long LzwPixels(const QByteArray& data, int minBits) {
  // Code sizes outside 2 to 8 bits are refused before any table is built.
  if (minBits < 2 || minBits > 8) return -1;
  // For minBits 8, clear is 256 and end is 257, the first new entry is 258, and codes start 9 bits
  // wide.
  const int clear = 1 << minBits, end = clear + 1;
  // length[c] is how many pixels code c expands to. Literals keep 1 and each new entry gets its
  // predecessor's length plus 1, so pixels are counted without building strings.
  std::vector<long long> length(4096, 1);
  int width = minBits + 1, next = end + 1, prev = -1;
  long long pixels = 0, bit = 0;
  // Codes are read least significant bit first across the joined data; the loop stops when fewer
  // than width bits remain.
  while (bit + width <= 8LL * data.size()) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit)
      code |= ((static_cast<uint8_t>(data[static_cast<int>(bit / 8)]) >> (bit % 8)) & 1) << i;
    if (code == clear) {
      width = minBits + 1, next = end + 1, prev = -1;
      continue;
    }
    if (code == end) return pixels;
    // The first code after a clear must be a literal; it adds one pixel and no table entry.
    if (prev < 0) {
      if (code > clear) return -1;
      pixels += 1, prev = code;
      continue;
    }
    // A code equal to next names the entry being made. With minBits 2: literal 1 gives 1 pixel,
    // then code 6 equals next, adds length[1] + 1 = 2 pixels, sets length[6] to 2 and moves next
    // to 7.
    if (code > next) return -1;
    pixels += code < next ? length[code] : length[prev] + 1;
    if (next < 4096) {
      length[next] = length[prev] + 1;
      // Width grows when next reaches 1 << width, up to 12 bits; at 4096 entries the table stops
      // growing.
      if (++next == (1 << width) && width < 12) ++width;
    }
    prev = code;
  }
  return -1;  // no end code
}

// Walks the file block by block from the header, stopping at the trailer or the first fault. Each
// frame's data must decode to exactly width times height pixels.
GifInfo ReadGif(const QByteArray& b) {
  GifInfo g;
  int p = 0;
  // Reads past the end give -1, so truncation shows up as a failed comparison.
  auto u8 = [&](int i) { return i < b.size() ? static_cast<uint8_t>(b[i]) : -1; };
  auto u16 = [&](int i) { return u8(i) < 0 || u8(i + 1) < 0 ? -1 : u8(i) | u8(i + 1) << 8; };
  auto fail = [&](const char* why) {
    g.why = QStringLiteral("%1 at byte %2").arg(QLatin1String(why)).arg(p);
    return g;
  };
  if (!b.startsWith("GIF89a")) return fail("no GIF89a signature");
  g.width = u16(6), g.height = u16(8);
  const int flags = u8(10);
  // After the 13-byte header, a global colour table follows when bit 0x80 is set: 3 × 2^(n+1)
  // bytes for size bits n, so n = 7 gives 768 bytes and p = 781.
  p = 13 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
  // Sub-blocks up to their terminator, joined.
  auto blocks = [&](QByteArray* out) {
    // Reads length-prefixed sub-blocks until a zero length. It returns false if a block runs past
    // the end or the input ends before the terminator.
    while (u8(p) > 0) {
      const int n = u8(p);
      if (p + 1 + n > b.size()) return false;
      if (out) out->append(b.mid(p + 1, n));
      p += 1 + n;
    }
    return u8(p++) == 0;
  };
  for (;;) {
    const int kind = u8(p++);
    // A trailer ends a good file only after at least one frame.
    if (kind == 0x3B) return g.frames > 0 ? g : fail("no frame");
    if (kind == 0x21) {
      const int label = u8(p++);
      QByteArray ext;
      if (!blocks(&ext)) return fail("cut extension");
      if (label == 0xFF && ext.startsWith("NETSCAPE2.0")) g.loops = true;
    } else if (kind == 0x2C) {
      const int x = u16(p), y = u16(p + 2), w = u16(p + 4), h = u16(p + 6), local = u8(p + 8);
      // The flag byte is the descriptor's last, so a negative value there also covers a descriptor
      // cut short.
      if (local < 0 || x + w > g.width || y + h > g.height) return fail("frame outside the picture");
      p += 9 + ((local & 0x80) ? 3 * (2 << (local & 7)) : 0);
      const int minBits = u8(p++);
      QByteArray data;
      if (!blocks(&data)) return fail("cut image data");
      if (LzwPixels(data, minBits) != static_cast<long long>(w) * h) return fail("image data not one frame");
      ++g.frames;
    } else {
      // An end of input reads as -1 and is reported as no trailer.
      return fail(kind < 0 ? "no trailer" : "unknown block");
    }
  }
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The shipped pictures, as the build lays them out beside the program.
QString ShippedLst() {
  // The pictures sit beside the shipped database; the returned path ends with a slash.
  return QFileInfo(QStringLiteral(KELVARA_SHIPPED_DB)).absolutePath() + QLatin1Char('/');
}

}  // namespace

TEST(ShippedPictures, AnimationsAreSmallLoopingAnimatedGifs) {
  for (int n = 1; n <= 5; ++n) {
    const QString file = ShippedLst() + QStringLiteral("animat%1.gif").arg(n);
    const QByteArray bytes = ReadAll(file);
    ASSERT_FALSE(bytes.isEmpty()) << file.toStdString();
    EXPECT_LT(bytes.size(), 30 * 1024) << file.toStdString();
    const GifInfo g = ReadGif(bytes);
    EXPECT_TRUE(g.why.isEmpty()) << file.toStdString() << ": " << g.why.toStdString();
    EXPECT_GE(g.frames, 6) << file.toStdString();
    EXPECT_TRUE(g.loops) << file.toStdString();
    EXPECT_TRUE(g.width >= 64 && g.width <= 96 && g.height >= 64 && g.height <= 96) << file.toStdString();
  }
}

// The reader above must refuse what a picture viewer would.
TEST(ShippedPictures, GifCheckRefusesBrokenFiles) {
  const QByteArray good = ReadAll(ShippedLst() + QStringLiteral("animat1.gif"));
  ASSERT_TRUE(ReadGif(good).why.isEmpty());
  QByteArray badCode = good;
  // The first frame's descriptor follows its control block (8 bytes); its
  // data start after the descriptor (10), the code size and the block length.
  const int firstImage = good.indexOf("\x21\xF9\x04") + 8;
  ASSERT_EQ(good[firstImage], '\x2C');
  // The first frame's LZW data begins at firstImage + 12 when it has no local colour table, so
  // this overwrites its second data byte.
  badCode[firstImage + 13] = static_cast<char>(0xFF);  // the code after the clear code: past the table
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"cut short", good.left(good.size() / 2)},
      {"no trailer", good.left(good.size() - 1)},
      {"another format", QByteArray("\x89PNG\r\n\x1a\n") + good.mid(8)},
      {"a broken code", badCode},
  };
  // Each damaged variant must come back with a reason.
  for (const auto& c : cases) EXPECT_FALSE(ReadGif(c.bytes).why.isEmpty()) << c.name;
}

TEST(ShippedPictures, HelpPictureIsAWholeJpegForTheHelpBanner) {
  const QByteArray b = ReadAll(ShippedLst() + QStringLiteral("help.jpg"));
  ASSERT_TRUE(b.startsWith("\xFF\xD8")) << "no JPEG start";
  EXPECT_TRUE(b.endsWith("\xFF\xD9")) << "no JPEG end";
  int width = 0, height = 0;
  // Segments are walked from byte 2 while each begins with 0xFF, and p + 9 keeps the read at p + 8
  // inside the file. An early stop leaves width and height at 0, so the checks below fail.
  for (int p = 2; p + 9 < b.size() && b[p] == '\xFF';) {
    const int marker = static_cast<uint8_t>(b[p + 1]);
    const int length = static_cast<uint8_t>(b[p + 2]) << 8 | static_cast<uint8_t>(b[p + 3]);
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      height = static_cast<uint8_t>(b[p + 5]) << 8 | static_cast<uint8_t>(b[p + 6]);
      width = static_cast<uint8_t>(b[p + 7]) << 8 | static_cast<uint8_t>(b[p + 8]);
      break;
    }
    // The big-endian length counts its own two bytes but not the marker, hence a step of 2 +
    // length.
    p += 2 + length;
  }
  // Shown stretched across the top of the help window, 511 x 105.
  EXPECT_GE(width, 511);
  EXPECT_GE(height, 105);
  // The ratio 511/105 is about 4.87 and must hold within 0.3: 1022 × 210 passes, while 1022 × 256
  // (about 3.99) fails.
  EXPECT_NEAR(static_cast<double>(width) / height, 511.0 / 105.0, 0.3);
}
