// What every harness needs: a check that stops the run whatever the build
// type (a fuzzer only sees a crash), a reader that takes typed values from
// the input bytes, the Qt application object, and a scratch file for the
// readers that only take a path.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Aborts with the condition and a reason. assert() is compiled out of the
// replay build (NDEBUG), so the harnesses never use it.
#define FUZZ_CHECK(cond, ...)                                                         \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                              \
      std::fprintf(stderr, "\n");                                                     \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

namespace kelvara::fuzz {

// Takes values from the front of the input; past its end every value is 0,
// so a script ends by itself.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

  bool empty() const { return FPos >= FSize; }
  std::size_t remaining() const { return FPos < FSize ? FSize - FPos : 0; }

  uint8_t byte() { return FPos < FSize ? FData[FPos++] : 0; }
  uint16_t word() {
    const uint16_t high = byte();
    return static_cast<uint16_t>(high << 8 | byte());
  }
  uint32_t dword() {
    const uint32_t high = word();
    return high << 16 | word();
  }
  bool flag() { return byte() & 1; }
  // A value from 0 to n - 1.
  int below(int n) { return n <= 1 ? 0 : byte() % n; }
  // Up to `n` bytes, fewer at the end of the input.
  std::vector<uint8_t> bytes(std::size_t n) {
    n = std::min(n, remaining());
    std::vector<uint8_t> out(FData + FPos, FData + FPos + n);
    FPos += n;
    return out;
  }
  std::vector<uint8_t> rest() { return bytes(remaining()); }

 private:
  const uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
};

// The application object Qt's timers and text codecs expect; made once.
inline void EnsureQtApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "kelvara-fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

// A path in a folder of this process's own, removed when it ends.
inline QString ScratchPath(const QString& name) {
  static QTemporaryDir dir;
  FUZZ_CHECK(dir.isValid(), "no temporary folder: %s", qPrintable(dir.errorString()));
  return dir.filePath(name);
}

// A file holding exactly the input, for readers that open a path. The same
// path is used for every input of the process.
inline QString ScratchFile(const uint8_t* data, std::size_t size, const QString& name) {
  const QString path = ScratchPath(name);
  QFile f(path);
  FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write %s", qPrintable(path));
  FUZZ_CHECK(f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size),
             "short write to %s", qPrintable(path));
  f.close();
  return path;
}

}  // namespace kelvara::fuzz
