// kelvara-cli opening a line on which an answer of another run is still
// arriving: what comes before the line has been quiet is never taken for
// the answer to the command's own request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "support/frames.h"

namespace {

// The far end of a pseudo-terminal, as a drive on the line would hold it.
struct Peer {
  int master = -1;
  QString path;

  Peer() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    termios raw{};
    ::tcgetattr(master, &raw);
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B9600);
    ::tcsetattr(master, TCSANOW, &raw);
    path = QString::fromLocal8Bit(::ptsname(master));
  }
  ~Peer() {
    if (master >= 0) ::close(master);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The line setting the program gave its end (read from this end).
  speed_t speed() const {
    termios t{};
    return ::tcgetattr(master, &t) == 0 ? ::cfgetispeed(&t) : B0;
  }
  // Bytes written here that the program's end has not read (or dropped).
  int unread() const {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    int n = -1;
    if (::ioctl(fd, FIONREAD, &n) != 0) n = -1;
    ::close(fd);
    return n;
  }
  bool send(const std::vector<uint8_t>& bytes) const {
    return ::write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Whether the program wrote something, within `ms`. While no program
  // holds the other end (one was killed, the next not yet opened it) the
  // master reports a hang-up: that is waited through.
  bool heard(int ms) const {
    QElapsedTimer t;
    t.start();
    for (;;) {
      pollfd p{master, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::max<qint64>(0, ms - t.elapsed())));
      if (n > 0 && (p.revents & POLLIN)) return true;
      if (n <= 0 || t.elapsed() >= ms) return false;
      ::usleep(500);
    }
  }
  std::vector<uint8_t> read(size_t count, int ms) const {
    std::vector<uint8_t> got;
    QElapsedTimer t;
    t.start();
    uint8_t buf[64];
    while (got.size() < count && t.elapsed() < ms && heard(static_cast<int>(ms - t.elapsed()))) {
      const ssize_t n = ::read(master, buf, std::min(sizeof buf, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }
};

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    ::usleep(200);
  }
  return true;
}

}  // namespace

// An answer to a request of a run that was killed keeps arriving after the
// port is opened: the read waits until the line is quiet, drops it, and
// prints the drive's answer to its own request. At 300 baud the line's
// quiet (3.5 characters) is 117 ms, so each piece of the stale answer lands
// while the program waits for it.
TEST(CliOpening, AnAnswerArrivingAtOpenIsNotTakenForTheReadsAnswer) {
  Peer peer;
  ASSERT_FALSE(peer.path.isEmpty());
  QProcess cli;
  cli.start(QStringLiteral(KELVARA_CLI),
            {QStringLiteral("read"), peer.path, QStringLiteral("1"), QStringLiteral("0x3000"), QStringLiteral("--baud"),
             QStringLiteral("300"), QStringLiteral("--period-ms"), QStringLiteral("400")});
  ASSERT_TRUE(cli.waitForStarted(5000));
  // The port is open once the program has given it its line setting.
  ASSERT_TRUE(waitFor([&] { return peer.speed() == B300 || cli.state() != QProcess::Running; }, 10000));
  ASSERT_EQ(cli.state(), QProcess::Running) << cli.readAllStandardError().toStdString();
  // The stale answer (a read of one register, another value) three times,
  // each once the program has taken the one before: one of them at least
  // comes after the port dropped what waited in it as it opened.
  const std::vector<uint8_t> stale = kelvara::test::withCrc({0x01, 0x03, 0x02, 0x12, 0x34});
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(peer.heard(0)) << "the request went out while the line was not quiet";
    ASSERT_TRUE(peer.send(stale));
    ASSERT_TRUE(waitFor([&] { return peer.unread() == 0; }, 10000));
  }
  // Then the request, and the drive's own answer.
  const std::vector<uint8_t> request = peer.read(8, 10000);
  EXPECT_EQ(request, kelvara::test::withCrc({0x01, 0x03, 0x30, 0x00, 0x00, 0x01}));
  ASSERT_TRUE(peer.send(kelvara::test::withCrc({0x01, 0x03, 0x02, 0x00, 0x03})));
  ASSERT_TRUE(cli.waitForFinished(10000));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(cli.readAllStandardOutput()), QStringLiteral("0x3000 3\n"));
  // One request: nothing in doubt was read again.
  EXPECT_FALSE(peer.heard(0));
}

namespace {

// The time until which a run left an answer owed on a line (its file in
// the temporary folder `dir`); 0 for none, -1 for no file.
qint64 owedUntil(const QString& dir) {
  const QStringList files = QDir(dir).entryList({QStringLiteral("kelvara-cli-owed-*")}, QDir::Files);
  if (files.size() != 1) return -1;
  QFile f(QDir(dir).filePath(files.front()));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  return f.readAll().trimmed().toLongLong();
}

}  // namespace

// A run killed while its request waited for an answer: the next run on the
// port sends nothing before that answer was due, so the killed run's answer
// (which a slow drive may send after the line's quiet) is never taken for
// its own; a run that ends with its answer leaves nothing owed.
TEST(CliOpening, ARunKilledWhileItsRequestWaitedHoldsTheNextUntilItsAnswerWasDue) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TMPDIR"), tmp.path());
  Peer peer;
  ASSERT_FALSE(peer.path.isEmpty());
  const auto read = [&](const QString& periodMs) {
    auto cli = std::make_unique<QProcess>();
    cli->setProcessEnvironment(env);
    cli->start(QStringLiteral(KELVARA_CLI),
               {QStringLiteral("read"), peer.path, QStringLiteral("1"), QStringLiteral("0x3000"),
                QStringLiteral("--baud"), QStringLiteral("300"), QStringLiteral("--period-ms"), periodMs});
    return cli;
  };
  const std::vector<uint8_t> request = kelvara::test::withCrc({0x01, 0x03, 0x30, 0x00, 0x00, 0x01});

  std::unique_ptr<QProcess> killed = read(QStringLiteral("1500"));
  ASSERT_TRUE(killed->waitForStarted(5000));
  ASSERT_EQ(peer.read(8, 10000), request);
  ASSERT_TRUE(waitFor([&] { return owedUntil(tmp.path()) > 0; }, 10000));
  killed->kill();
  ASSERT_TRUE(killed->waitForFinished(5000));
  const qint64 due = owedUntil(tmp.path());
  ASSERT_GT(due, QDateTime::currentMSecsSinceEpoch()) << "the answer was due before the run was killed";

  std::unique_ptr<QProcess> next = read(QStringLiteral("400"));
  ASSERT_TRUE(next->waitForStarted(5000));
  ASSERT_TRUE(waitFor([&] { return peer.speed() == B300 || next->state() != QProcess::Running; }, 10000));
  // The killed run's answer, late, while the next one rests.
  ASSERT_TRUE(peer.send(kelvara::test::withCrc({0x01, 0x03, 0x02, 0x12, 0x34})));
  ASSERT_EQ(peer.read(8, 15000), request) << next->readAllStandardError().toStdString();
  EXPECT_GE(QDateTime::currentMSecsSinceEpoch(), due) << "the request left before the killed run's answer was due";
  ASSERT_TRUE(peer.send(kelvara::test::withCrc({0x01, 0x03, 0x02, 0x00, 0x03})));
  ASSERT_TRUE(next->waitForFinished(10000));
  EXPECT_EQ(next->exitCode(), 0) << next->readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(next->readAllStandardOutput()), QStringLiteral("0x3000 3\n"));
  EXPECT_EQ(owedUntil(tmp.path()), 0);
}
