/*
 * Tests writing and reading whole files. WriteFileWhole and WholeFileWriter replace the old
 * content only on a successful commit, so the old file survives a writer dropped without commit, a
 * full disk or a failed write, and no extra file is left beside it. ReadFileWhole refuses files
 * over a size limit before reading them, FileReader reads at offsets, and UnreadFile refuses to
 * write back a file that was not read whole. Error texts are checked word for word in English and
 * in Chinese, and FullDisk provides a folder with no room left.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "link/WholeFile.h"
#include "support/full_disk.h"

using namespace kelvara;
using kelvara::test::FullDisk;

namespace {

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool putFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Hidden and system entries are listed too, so any leftover file shows up in the comparisons.
QStringList namesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

TEST(WholeFile, ReplacesTheOldFileAndKeepsItsPermissions) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.dll"));
  // The old content is longer than the new, so writing in place without truncating would leave
  // tail bytes that the check below would catch.
  ASSERT_TRUE(putFile(path, "old content, longer than the new"));
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  QString error;
  ASSERT_TRUE(WriteFileWhole(path, "new", &error)) << error.toStdString();
  EXPECT_EQ(readFile(path), QByteArray("new"));
  // 0x7077 covers the owner, group and other bits but not Qt's separate user bits, so only the
  // three permissions set above may remain.
  const QFile::Permissions ownerGroupOther(0x7077);
  EXPECT_EQ(QFile::permissions(path) & ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("a.dll")});  // no temporary file left
}

TEST(WholeFile, AWriterThatIsNotCommittedLeavesTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.dll"));
  ASSERT_TRUE(putFile(path, "old"));
  {
    WholeFileWriter w(path);
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.write(QByteArray(100000, 'n')));
    EXPECT_EQ(w.written(), 100000);
  }  // gone without a commit: the program stopped half way
  // The writer was destroyed without a commit, so the 100000 bytes are discarded: the target keeps
  // its old three bytes and is still the only entry.
  EXPECT_EQ(readFile(path), QByteArray("old"));
  EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("a.dll")});
}

TEST(WholeFile, ALinkStaysALinkToTheNewContent) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("real.dll")), link = dir.filePath(QStringLiteral("link.dll"));
  ASSERT_TRUE(putFile(target, "old"));
  ASSERT_TRUE(QFile::link(target, link));
  // Writing through the link must change the target it points to, not replace the link with a
  // plain file.
  ASSERT_TRUE(WriteFileWhole(link, "new"));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(readFile(target), QByteArray("new"));
}

// On a full disk every writer that goes through here fails the same way:
// the old file as it was, no temporary file, and the file and the reason
// said in the program's language.
TEST(WholeFile, AFullDiskKeepsTheOldFileAndSaysWhy) {
  FullDisk disk;
  const QByteArray old = "{\"Devs\":[]}";
  ASSERT_TRUE(disk.put(QStringLiteral("dJSON.dll"), old));
  disk.fill();
  const QString path = disk.path(QStringLiteral("dJSON.dll"));
  struct Case {
    bool english;
    qint64 size;
    const char* head;
  };
  // Small contents would sit in a write buffer until the end; large ones
  // fail in the middle.
  const Case cases[] = {{true, 200, "cannot write "}, {false, 200, "无法写入 "}, {true, 3 << 20, "cannot write "}};
  // Each error is "cannot write " or its Chinese form, then the path, a colon (full-width in
  // Chinese) and the disk's reason in the same language. After every case, the old JSON and the
  // sole directory entry are checked again.
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(WriteFileWhole(path, QByteArray(c.size, 'n'), &error, c.english)) << c.size;
    EXPECT_EQ(error, QString::fromUtf8(c.head) + path + QString::fromUtf8(c.english ? ": " : "：") +
                         QString::fromUtf8(disk.reason(c.english)));
    EXPECT_EQ(disk.read(QStringLiteral("dJSON.dll")), old);
    EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("dJSON.dll")});
  }
  disk.release();
  EXPECT_TRUE(WriteFileWhole(path, "{}"));  // and writes again once there is room
  EXPECT_EQ(disk.read(QStringLiteral("dJSON.dll")), QByteArray("{}"));
}

TEST(WholeFile, AFailedWriteFailsEverythingAfterIt) {
  FullDisk disk;
  ASSERT_TRUE(disk.put(QStringLiteral("a.csv"), "old"));
  disk.fill();
  WholeFileWriter w(disk.path(QStringLiteral("a.csv")));
  QString first, later, atCommit;
  ASSERT_TRUE(w.open(&first));
  EXPECT_FALSE(w.write(QByteArray(8192, 'x'), &first));
  disk.release();  // room again: the file would now be torn
  // The first failure sticks even though there is room again: later writes and the commit fail
  // with the very same message, so bytes written after a gap never become the file.
  EXPECT_FALSE(w.write(QByteArray(10, 'y'), &later));
  EXPECT_FALSE(w.commit(&atCommit));
  EXPECT_EQ(later, first);
  EXPECT_EQ(atCommit, first);
  EXPECT_EQ(disk.read(QStringLiteral("a.csv")), QByteArray("old"));
}

TEST(WholeFile, FoldersThatCannotTakeTheFile) {
  QTemporaryDir dir;
  struct Case {
    QString path;
    const char* reason;
  };
  // A missing parent folder and a path that is itself a folder both fail with the system's reason,
  // and nothing is created in the temporary folder.
  const Case cases[] = {
      {dir.filePath(QStringLiteral("gone/a.dll")), "No such file or directory"},
      {dir.path(), "Is a directory"},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(WriteFileWhole(c.path, "x", &error));
    EXPECT_EQ(error, QStringLiteral("cannot write ") + c.path + QStringLiteral(": ") + QLatin1String(c.reason));
  }
  EXPECT_EQ(namesIn(dir.path()), QStringList{});
}

TEST(WholeFile, ReadingRefusesFilesBeyondTheLimitBeforeReadingThem) {
  QTemporaryDir dir;
  const QString small = dir.filePath(QStringLiteral("small.dll")), huge = dir.filePath(QStringLiteral("huge.dll"));
  ASSERT_TRUE(putFile(small, "12345"));
  {
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(qint64(300) << 20));  // sparse: no disk space, no time
  }
  struct Case {
    QString path;
    qint64 limit;
    bool ok;
    QString error;
  };
  // A size equal to the limit (5 of 5) is accepted. Over the limit, 5 bytes is stated in bytes,
  // while 300 << 20 and 8 << 20 appear as 300.0 MB and 8.0 MB. /dev/zero has no size to go by, so
  // its message says only that it holds more than the limit.
  const Case cases[] = {
      {small, 5, true, {}},
      {small, 4, false,
       QStringLiteral("cannot read %1: it is 5 bytes, more than such a file can hold (at most 4 bytes); not read")
           .arg(small)},
      {huge, 8 << 20, false,
       QStringLiteral("cannot read %1: it is 300.0 MB, more than such a file can hold (at most 8.0 MB); not read")
           .arg(huge)},
      // No size to go by: read up to the limit and no further.
      {QStringLiteral("/dev/zero"), 1 << 20, false,
       QStringLiteral("cannot read /dev/zero: it holds more than such a file can (at most 1.0 MB); not read")},
      {dir.filePath(QStringLiteral("none.dll")), 5, false,
       QStringLiteral("cannot read %1: No such file or directory").arg(dir.filePath(QStringLiteral("none.dll")))},
  };
  for (const Case& c : cases) {
    // The output starts non-empty so each case shows that a failed read clears it.
    QByteArray bytes = "before";
    QString error;
    EXPECT_EQ(ReadFileWhole(c.path, c.limit, bytes, &error), c.ok) << c.path.toStdString();
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(bytes, c.ok ? QByteArray("12345") : QByteArray());
  }
  QString chinese;
  QByteArray bytes;
  // The last argument false selects the Chinese message, as the english flag does for
  // WriteFileWhole.
  EXPECT_FALSE(ReadFileWhole(huge, 8 << 20, bytes, &chinese, false));
  EXPECT_EQ(chinese, QStringLiteral("无法读取 %1：文件大小 300.0 MB，超过此类文件的上限 8.0 MB，未读取").arg(huge));
}

TEST(WholeFile, PartsOfAFileAndAFileThatEndsEarly) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("w.dll"));
  ASSERT_TRUE(putFile(path, "0123456789"));
  FileReader f(path, false);
  ASSERT_TRUE(f.open());
  EXPECT_EQ(f.size(), 10);
  char buf[8] = {};
  ASSERT_TRUE(f.readAt(6, buf, 4));
  EXPECT_EQ(QByteArray(buf, 4), QByteArray("6789"));
  QString error;
  // Four bytes at offset 8 of a 10-byte file run past the end, so the read fails with the
  // ends-early message, in Chinese because the constructor was given false.
  EXPECT_FALSE(f.readAt(8, buf, 4, &error));
  EXPECT_EQ(error, QStringLiteral("无法读取 %1：文件提前结束").arg(path));
}

TEST(WholeFile, AFileNotReadWholeIsNotWrittenOver) {
  QTemporaryDir dir;
  const QString there = dir.filePath(QStringLiteral("DisplayLab.dll")), missing = dir.filePath(QStringLiteral("x.dll"));
  ASSERT_TRUE(putFile(there, "{\"Devs\":[{}"));
  UnreadFile unread;
  // A missing file's reason does not set the guard, since such a file may be created; a file that
  // exists but was not read whole does.
  unread.remember(missing, QStringLiteral("no such file"));
  EXPECT_FALSE(unread.isSet());  // a missing file may be created
  unread.remember(there, QStringLiteral("bad JSON"));
  QString error;
  EXPECT_TRUE(unread.mayWrite(missing, &error));
  // A path written with ./ in it still counts as the same file, while the message repeats the path
  // exactly as given.
  EXPECT_FALSE(unread.mayWrite(QDir(dir.path()).filePath(QStringLiteral("./DisplayLab.dll")), &error));
  EXPECT_EQ(error, QStringLiteral("cannot write %1/./DisplayLab.dll: it was not read whole (bad JSON), so it is kept "
                                  "as it was and this run's changes to it are not saved")
                       .arg(dir.path()));
  EXPECT_FALSE(unread.mayWrite(there, &error, false));
  EXPECT_EQ(
      error,
      QStringLiteral("无法写入 %1：读取时未能完整读取（bad JSON），文件保持原样，本次对它的修改没有保存").arg(there));
}
