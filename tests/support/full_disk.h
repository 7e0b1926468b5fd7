// A folder whose filesystem runs out of space on demand. As root (as the
// tests run in CI) it is a small tmpfs mounted for the test, and fill()
// takes every free block, so that the next file written fails with "No
// space left on device". Where no filesystem can be mounted, fill() instead
// lowers the process's file-size limit to 0, so that every write fails with
// "File too large": the same failure path, reached another way.
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

namespace kelvara::test {

class FullDisk {
 public:
  explicit FullDisk(qint64 sizeBytes = 2 * 1024 * 1024) {
    if (::geteuid() == 0) {
      const QByteArray options = "size=" + QByteArray::number(sizeBytes) + ",mode=0755";
      FMounted = ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                         options.constData()) == 0;
    }
    // Writing past the limit raises SIGXFSZ, whose default ends the process.
    if (!FMounted) ::signal(SIGXFSZ, SIG_IGN);
  }
  ~FullDisk() {
    release();
    if (FMounted) ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // Whether the disk is a real filesystem that fills up.
  bool realDisk() const { return FMounted; }
  // The reason a write then fails with, as the program says it.
  const char* reason(bool english = true) const {
    if (FMounted) return english ? "No space left on device" : "磁盘空间不足";
    return english ? "File too large" : "文件太大";
  }

  // What the program says when `file` could not be written for lack of room.
  QString cannotWrite(const QString& file, bool english = true) const {
    return (english ? QStringLiteral("cannot write %1: %2") : QStringLiteral("无法写入 %1：%2"))
        .arg(file, QString::fromUtf8(reason(english)));
  }

  QString folder() const { return FDir.path() + QLatin1Char('/'); }
  QString path(const QString& name) const { return FDir.filePath(name); }
  void mkpath(const QString& sub) const { QDir(FDir.path()).mkpath(sub); }
  // A file put there before the disk is filled.
  bool put(const QString& name, const QByteArray& bytes) const {
    QFile f(path(name));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  }
  QByteArray read(const QString& name) const {
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Every name in `sub` (hidden ones too): a writer must leave no
  // temporary file behind.
  QStringList entries(const QString& sub = QString()) const {
    QStringList names =
        QDir(sub.isEmpty() ? FDir.path() : path(sub)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    names.removeAll(QStringLiteral(".filler"));
    return names;
  }

  // From now on nothing more fits.
  void fill() {
    if (!FMounted) {
      ::getrlimit(RLIMIT_FSIZE, &FLimit);
      rlimit none = FLimit;
      none.rlim_cur = 0;
      FLimited = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
      return;
    }
    QFile filler(path(QStringLiteral(".filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray block(64 * 1024, 'x');
    while (filler.write(block) == block.size()) {
    }
    // The last partial block, byte by byte where the blocks no longer fit.
    const QByteArray one(1, 'x');
    while (filler.write(one) == 1) {
    }
    FFilled = true;
  }
  // Space again.
  void release() {
    if (FLimited) ::setrlimit(RLIMIT_FSIZE, &FLimit);
    FLimited = false;
    if (FFilled) QFile::remove(path(QStringLiteral(".filler")));
    FFilled = false;
  }

 private:
  QTemporaryDir FDir;
  bool FMounted = false;
  bool FFilled = false;
  bool FLimited = false;
  rlimit FLimit{};
};

}  // namespace kelvara::test
