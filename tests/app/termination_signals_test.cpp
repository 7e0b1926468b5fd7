#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <csignal>
#include <vector>

#include "app/TerminationSignals.h"

#ifndef Q_OS_WIN
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kelvara;

#ifndef Q_OS_WIN

namespace {

// Runs the event loop until `done` or a generous bound: what is waited for
// is the notifier's turn, not a time.
template <typename Done>
bool processUntil(Done done) {
  const QDeadlineTimer bound(10000);
  while (!done() && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return done();
}

void (*handlerOf(int signal))(int) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

}  // namespace

// Each signal reaches the callback from the event loop, not from inside the
// handler: nothing happens until the loop runs.
TEST(TerminationSignals, EachSignalArrivesFromTheEventLoop) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    std::vector<int> arrived;
    TerminationSignals watch([&arrived](int s) { arrived.push_back(s); });
    ASSERT_TRUE(watch.installed()) << watch.error().toStdString();
    ASSERT_EQ(std::raise(signal), 0);
    EXPECT_TRUE(arrived.empty());
    ASSERT_TRUE(processUntil([&] { return !arrived.empty(); }));
    EXPECT_EQ(arrived, std::vector<int>{signal});
  }
}

// The handlers there were before come back when the watch ends; a second
// watch while one is installed is refused and takes nothing of the first.
TEST(TerminationSignals, PreviousHandlersComeBackAndOneWatchAtATime) {
  const auto previousTerm = std::signal(SIGTERM, SIG_IGN);
  const auto previousInt = std::signal(SIGINT, SIG_DFL);
  {
    int arrived = 0;
    TerminationSignals first([&arrived](int) { ++arrived; });
    ASSERT_TRUE(first.installed());
    EXPECT_NE(handlerOf(SIGTERM), SIG_IGN);
    {
      TerminationSignals second([](int) {});
      EXPECT_FALSE(second.installed());
      EXPECT_FALSE(second.error().isEmpty());
    }
    // The first still hears its signal.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(processUntil([&] { return arrived == 1; }));
  }
  EXPECT_EQ(handlerOf(SIGTERM), SIG_IGN);
  EXPECT_EQ(handlerOf(SIGINT), SIG_DFL);
  std::signal(SIGTERM, previousTerm);
  std::signal(SIGINT, previousInt);
}

// A second signal after the first ends the program as the signal's default
// does: a close that hangs can still be stopped.
TEST(TerminationSignals, ASecondSignalEndsTheProgramAtOnce) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TerminationSignals watch([](int) {});
    if (!watch.installed()) _exit(3);
    std::raise(SIGTERM);  // answered later, from the loop
    std::raise(SIGTERM);  // ends it
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

#endif
