/*
 * Writes files whole or not at all and reads them within a size limit. A WholeFileWriter is used
 * in the order open, then any number of writes, then commit: it writes to a hidden temporary file
 * beside the target, syncs it and renames it over the target. Its first failure is kept in FError,
 * so every later call fails with that same text. If commit never runs, the destructor's cancel
 * removes the temporary file. ReadFileWhole and FileReader read with plain system calls, and
 * UnreadFile refuses a save over a file that was not read whole. All messages pass through
 * reasonText and ZhEn, so they follow the program's language.
 */
#include "link/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#include "link/Texts.h"

namespace kelvara {

namespace {

// The reason of a failed system call in the program's language. The system's
// own text (strerror) follows the desktop's locale, not the program's
// setting, so the usual reasons are spelled here.
QString reasonText(int e, bool english) {
  // Common errno values get their own text in both languages; any other value falls through to the
  // system's text below.
  switch (e) {
    case ENOSPC: return ZhEn(english, "磁盘空间不足", "No space left on device");
    case EDQUOT: return ZhEn(english, "超出磁盘配额", "Disk quota exceeded");
    case EACCES:
    case EPERM: return ZhEn(english, "没有权限", "Permission denied");
    case EROFS: return ZhEn(english, "文件系统是只读的", "Read-only file system");
    case ENOENT: return ZhEn(english, "文件或文件夹不存在", "No such file or directory");
    case ENOTDIR: return ZhEn(english, "路径中有一部分不是文件夹", "Not a directory");
    case EISDIR: return ZhEn(english, "这是一个文件夹", "Is a directory");
    case EIO: return ZhEn(english, "磁盘读写错误", "Input/output error");
    case EFBIG: return ZhEn(english, "文件太大", "File too large");
    case EMFILE:
    case ENFILE: return ZhEn(english, "打开的文件太多", "Too many open files");
    case ENAMETOOLONG: return ZhEn(english, "文件名太长", "File name too long");
    case ELOOP: return ZhEn(english, "符号链接层次太多", "Too many levels of symbolic links");
    case EBUSY:
    case ETXTBSY: return ZhEn(english, "文件正被占用", "Device or resource busy");
    case EXDEV: return ZhEn(english, "不能跨文件系统改名", "Invalid cross-device link");
    default: break;
  }
  // The GNU strerror_r returns a char pointer, which may point into `buf` or to a static string.
  // The code therefore uses the returned pointer and never reads `buf` directly.
  char buf[256];
  // The GNU strerror_r: returns the text, in `buf` or static.
  const char* text = strerror_r(e, buf, sizeof buf);
  // The Chinese text shows the errno number next to the system's text, because that text comes in
  // the desktop's language.
  return english ? QString::fromLocal8Bit(text)
                 : QStringLiteral("系统错误 %1（%2）").arg(e).arg(QString::fromLocal8Bit(text));
}

QByteArray nativePath(const QString& path) {
  return QFile::encodeName(path);
}

QString endedEarlyText(bool english) {
  return ZhEn(english, "文件提前结束", "the file ended early");
}

// A negative `size` means the limit was passed while reading, when no total size was known; only
// the limit is named then.
QString tooLargeText(qint64 size, qint64 maxBytes, bool english) {
  const QString most = ByteSizeText(maxBytes, english);
  if (size < 0)
    return ZhEn(english, "文件超过此类文件的上限 %1，未读取",
                "it holds more than such a file can (at most %1); not read")
        .arg(most);
  return ZhEn(english, "文件大小 %1，超过此类文件的上限 %2，未读取",
              "it is %1, more than such a file can hold (at most %2); not read")
      .arg(ByteSizeText(size, english), most);
}

}  // namespace

QString CannotWriteText(const QString& path, const QString& reason, bool english) {
  return ZhEn(english, "无法写入 %1：%2", "cannot write %1: %2").arg(path, reason);
}

QString CannotReadText(const QString& path, const QString& reason, bool english) {
  return ZhEn(english, "无法读取 %1：%2", "cannot read %1: %2").arg(path, reason);
}

QString ByteSizeText(qint64 bytes, bool english) {
  if (bytes < 1024) return ZhEn(english, "%1 字节", "%1 bytes").arg(bytes);
  // One decimal place in binary units: 38400 bytes is 38400 / 1024 = 37.5, shown as "37.5 KB".
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024, 0, 'f', 1);
  return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024 * 1024), 0, 'f', 1);
}

// ------------------------------------------------------------ writing

WholeFileWriter::WholeFileWriter(QString path, bool english) : FPath(std::move(path)), FEnglish(english) {}

WholeFileWriter::~WholeFileWriter() {
  cancel();
}

// Only the first reason is kept, so the caller's message names the step that failed first. Always
// returns false, so callers can `return failed(...)`.
bool WholeFileWriter::failed(int errorNumber, QString* error) {
  if (FError.isEmpty()) FError = CannotWriteText(FPath, reasonText(errorNumber, FEnglish), FEnglish);
  if (error) *error = FError;
  return false;
}

// Reopening starts from nothing: cancel closes and removes any earlier temporary file, and the
// error and byte count are reset.
bool WholeFileWriter::open(QString* error) {
  cancel();
  FError.clear();
  FWritten = 0;
  // A symbolic link stays a link: the file it names is replaced.
  const QFileInfo info(FPath);
  FTarget = info.isSymLink() ? info.symLinkTarget() : FPath;
  const QFileInfo target(FTarget);
  if (target.isDir()) return failed(EISDIR, error);
  // A file that is replaced keeps its permissions; a new one gets the usual.
  struct stat old {};
  // stat follows links, so `old` describes the file being replaced. If it fails, the file is
  // treated as new.
  const bool replacing = ::stat(nativePath(FTarget).constData(), &old) == 0;
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits. A new file asks for 0666,
  // which the umask then narrows.
  const mode_t mode = replacing ? (old.st_mode & 07777) : 0666;
  // Beside the target, so that the rename stays on one filesystem.
  const QString stem = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.');
  // O_EXCL never opens a file that already exists, so a name that is taken leads to a new random
  // name. After 32 taken names, the failure is reported as EEXIST.
  for (int attempt = 0; attempt < 32; ++attempt) {
    const QString temp = stem + QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".tmp");
    const int fd = ::open(nativePath(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return failed(errno, error);
    }
    FFd = fd;
    FTemp = temp;
    // The process's umask may have narrowed what the old file allowed.
    if (replacing && ::fchmod(fd, mode) != 0) return failed(errno, error);
    return true;
  }
  return failed(EEXIST, error);
}

// Once a failure is recorded, nothing more is written and the first reason is given again.
bool WholeFileWriter::write(const char* data, qint64 size, QString* error) {
  if (!FError.isEmpty()) {
    if (error) *error = FError;
    return false;
  }
  if (FFd < 0) return failed(EBADF, error);
  // Short writes loop until every byte is written. EINTR is retried. A write that returns 0 is
  // reported as EIO, because looping on it would never end.
  while (size > 0) {
    const ssize_t n = ::write(FFd, data, static_cast<size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno, error);
    }
    if (n == 0) return failed(EIO, error);
    data += n;
    size -= n;
    FWritten += n;
  }
  return true;
}

bool WholeFileWriter::write(const QByteArray& bytes, QString* error) {
  return write(bytes.constData(), bytes.size(), error);
}

bool WholeFileWriter::commit(QString* error) {
  // A commit without a successful open fails as EBADF. The reason is recorded without being handed
  // out yet.
  if (FError.isEmpty() && FFd < 0) failed(EBADF, nullptr);
  if (FError.isEmpty()) {
    // Space the filesystem promised late (delayed allocation, network
    // filesystems) fails here, not in a write.
    if (::fsync(FFd) != 0 && errno != EINVAL && errno != ENOTSUP) failed(errno, nullptr);
  }
  if (FFd >= 0) {
    // The descriptor is closed even after a failure, and FFd is cleared so cancel will not close
    // it again.
    const int closed = ::close(FFd);
    FFd = -1;
    if (closed != 0 && errno != EINTR && FError.isEmpty()) failed(errno, nullptr);
  }
  // The rename replaces the target in one step, because the temporary file sits on the same
  // filesystem.
  if (FError.isEmpty() && ::rename(nativePath(FTemp).constData(), nativePath(FTarget).constData()) != 0)
    failed(errno, nullptr);
  if (!FError.isEmpty()) {
    // Any failure up to here removes the temporary file, so the target is left as it was.
    cancel();
    if (error) *error = FError;
    return false;
  }
  // The temporary name no longer exists after the rename. Clearing it means the destructor's
  // cancel has nothing to unlink.
  FTemp.clear();
  // The rename itself reaches the disk with its folder; a folder that cannot
  // be synced still holds the new file.
  const int dir = ::open(nativePath(QFileInfo(FTarget).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void WholeFileWriter::cancel() {
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  if (!FTemp.isEmpty()) {
    ::unlink(nativePath(FTemp).constData());
    FTemp.clear();
  }
}

bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error, bool english) {
  WholeFileWriter f(path, english);
  // Each step runs only if the one before it succeeded, and the failing step fills `error`. If
  // open or write fails, the destructor cancels.
  return f.open(error) && f.write(bytes, error) && f.commit(error);
}

// ------------------------------------------------------------ reading

bool ReadFileWhole(const QString& path, qint64 maxBytes, QByteArray& bytes, QString* error, bool english) {
  // `bytes` is emptied first, so it never holds an earlier file's content, even on failure.
  bytes.clear();
  int fd = -1;
  // Every failure path closes the descriptor, if one was opened, and empties `bytes`.
  const auto fail = [&](const QString& reason) {
    if (fd >= 0) ::close(fd);
    bytes.clear();
    if (error) *error = CannotReadText(path, reason, english);
    return false;
  };
  fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(reasonText(errno, english));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(reasonText(errno, english));
  if (S_ISDIR(st.st_mode)) return fail(reasonText(EISDIR, english));
  // Only a regular file has a size worth trusting before reading. Other kinds of file are checked
  // for size while they are read.
  if (S_ISREG(st.st_mode) && st.st_size > maxBytes) return fail(tooLargeText(st.st_size, maxBytes, english));
  if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<qsizetype>(st.st_size));
  // Read to the end, whatever the size said: a pipe or a file of /proc has
  // none, and a file may grow while it is read.
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(reasonText(errno, english));
    if (n == 0) break;
    // The limit is checked before each chunk is appended. With maxBytes 100000, the first chunk
    // gives 65536 bytes; the second would make 131072, so the read fails before that chunk is
    // kept.
    if (bytes.size() + n > maxBytes) return fail(tooLargeText(-1, maxBytes, english));
    bytes.append(buf, static_cast<qsizetype>(n));
  }
  ::close(fd);
  return true;
}

FileReader::FileReader(QString path, bool english) : FPath(std::move(path)), FEnglish(english) {}

FileReader::~FileReader() {
  if (FFd >= 0) ::close(FFd);
}

// Opening again closes any earlier descriptor first. A failed open leaves FFd at -1.
bool FileReader::open(QString* error) {
  const auto fail = [&](int e) {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (error) *error = CannotReadText(FPath, reasonText(e, FEnglish), FEnglish);
    return false;
  };
  if (FFd >= 0) ::close(FFd);
  FFd = ::open(nativePath(FPath).constData(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(FFd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  // Only a regular file reports a size. A pipe or a device reads as size 0.
  FSize = S_ISREG(st.st_mode) ? static_cast<qint64>(st.st_size) : 0;
  return true;
}

// pread leaves the shared file offset alone, so each call reads only the range it is given. Short
// reads are looped over until `count` bytes have arrived.
bool FileReader::readAt(qint64 offset, char* to, qint64 count, QString* error) {
  const auto fail = [&](const QString& reason) {
    if (error) *error = CannotReadText(FPath, reason, FEnglish);
    return false;
  };
  if (FFd < 0) return fail(reasonText(EBADF, FEnglish));
  while (count > 0) {
    const ssize_t n = ::pread(FFd, to, static_cast<size_t>(count), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(reasonText(errno, FEnglish));
    // Reaching the end before `count` bytes is a failure, not a short result.
    if (n == 0) return fail(endedEarlyText(FEnglish));
    to += n;
    offset += n;
    count -= n;
  }
  return true;
}

// ------------------------------------------------------------ files not read whole

void UnreadFile::remember(const QString& path, const QString& why) {
  // A file that is missing is not remembered. The absolute path lets mayWrite match the same file
  // under another relative name.
  const QFileInfo info(path);
  if (!info.exists()) return;
  FPath = info.absoluteFilePath();
  FWhy = why;
}

void UnreadFile::clear() {
  FPath.clear();
  FWhy.clear();
}

bool UnreadFile::mayWrite(const QString& path, QString* error, bool english) const {
  // Writing is refused only for the one remembered file. When nothing is remembered, or the path
  // differs, every write is allowed.
  if (FPath.isEmpty() || QFileInfo(path).absoluteFilePath() != FPath) return true;
  if (error)
    *error = CannotWriteText(path,
                             ZhEn(english, "读取时未能完整读取（%1），文件保持原样，本次对它的修改没有保存",
                                  "it was not read whole (%1), so it is kept as it was and this run's changes "
                                  "to it are not saved")
                                 .arg(FWhy),
                             english);
  return false;
}

}  // namespace kelvara
