#include "sys/fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/temp_dir.hpp"
#include "sys/bounded_io.hpp"
#include "sys/scope.hpp"

using namespace rudivedava;

namespace {

struct Pipe {
  sys::Fd read, write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  return {sys::Fd(fds[0]), sys::Fd(fds[1])};
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A handler installed without SA_RESTART, so a blocked read or write on the
// signalled thread returns EINTR instead of resuming on its own.
void install_interrupting_handler() {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace

TEST(Fd, OwnsOneDescriptorThroughMovesAndResets) {
  Pipe p = make_pipe();
  int r = p.read.get(), w = p.write.get();
  {
    sys::Fd moved = std::move(p.read);
    EXPECT_FALSE(p.read);
    EXPECT_TRUE(is_open(r));
    moved = std::move(p.write);  // the read end is closed by the assignment
    EXPECT_FALSE(is_open(r));
    EXPECT_TRUE(is_open(w));
  }
  EXPECT_FALSE(is_open(w));

  Pipe q = make_pipe();
  int kept = q.read.release();
  EXPECT_FALSE(q.read);
  EXPECT_TRUE(is_open(kept));
  q.write.close();
  EXPECT_FALSE(q.write);
  sys::Fd back(kept);
  back.reset();
  EXPECT_FALSE(is_open(kept));
}

TEST(FdIo, LoopsRideOutSignalsAndPartialTransfers) {
  install_interrupting_handler();
  Pipe p = make_pipe();
  // More than a pipe holds, so the writer blocks and is interrupted too.
  std::string sent(1 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
  std::atomic<bool> done{false};
  pthread_t reader_thread = ::pthread_self();
  std::thread writer([&] {
    pthread_t self = ::pthread_self();
    std::thread nagger([&] {
      while (!done.load()) {
        ::pthread_kill(reader_thread, SIGUSR1);
        ::pthread_kill(self, SIGUSR1);
        std::this_thread::yield();
      }
    });
    sys::write_all(p.write.get(), sent);
    p.write.reset();
    done = true;
    nagger.join();
  });
  std::string got(sent.size() + 10, '\0');
  std::size_t n = 0;
  try {
    n = sys::read_full(p.read.get(), got.data(), got.size());
  } catch (...) {
    done = true;
    writer.join();
    throw;
  }
  writer.join();
  ASSERT_EQ(n, sent.size());  // short only at the end
  got.resize(n);
  EXPECT_EQ(got, sent);
}

// A call is made again only while it fails with EINTR; any other result,
// an ordinary failure such as EAGAIN included, comes back as the call left it.
TEST(FdIo, RestartsOnlyInterruptedCalls) {
  int calls = 0;
  auto interrupted_twice = [&] {
    ++calls;
    if (calls <= 2) {
      errno = EINTR;
      return -1;
    }
    return 7;
  };
  EXPECT_EQ(sys::restart_interrupted(interrupted_twice), 7);
  EXPECT_EQ(calls, 3);

  Pipe p = make_pipe();
  ASSERT_EQ(::fcntl(p.read.get(), F_SETFL, O_NONBLOCK), 0);
  char c = 0;
  calls = 0;
  EXPECT_EQ(sys::restart_interrupted([&] {
              ++calls;
              return ::read(p.read.get(), &c, 1);
            }),
            -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(calls, 1);
}

TEST(FdIo, FailuresCarryTheirErrno) {
  Pipe p = make_pipe();
  p.read.reset();
  ::signal(SIGPIPE, SIG_IGN);
  int err = -1;
  EXPECT_FALSE(sys::try_write_all(p.write.get(), "x", 1, &err));
  EXPECT_EQ(err, EPIPE);
  try {
    sys::write_all(p.write.get(), "x");
    ADD_FAILURE() << "a write to a pipe without reader succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.os_error(), EPIPE);
  }
  char c;
  try {
    sys::read_some(-1, &c, 1);
    ADD_FAILURE() << "a read of a closed descriptor succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.os_error(), EBADF);
  }
}

// A bounded read stops at its limit, leaving the rest unread, or at the end
// of a shorter input however many reads it takes.
TEST(FdIo, BoundedReadsStopAtTheLimitOrTheEnd) {
  Pipe p = make_pipe();
  ASSERT_EQ(::write(p.write.get(), "0123456789", 10), 10);
  EXPECT_EQ(sys::read_up_to(p.read.get(), 4), "0123");
  EXPECT_EQ(sys::read_up_to(p.read.get(), 0), "");
  std::string more(300000, 'x');
  std::thread writer([&] {
    sys::write_all(p.write.get(), more);
    p.write.reset();
  });
  const std::string got = sys::read_up_to(p.read.get(), 1 << 20);
  writer.join();
  EXPECT_EQ(got, "456789" + more);
}

// Polling waits out its deadline through signals, and reports a descriptor
// that becomes ready before it.
TEST(FdIo, PollingKeepsItsDeadlineThroughSignals) {
  using Clock = std::chrono::steady_clock;
  install_interrupting_handler();
  Pipe p = make_pipe();
  pollfd fd{p.read.get(), POLLIN, 0};
  EXPECT_EQ(sys::poll_until(&fd, 1, Clock::now() - std::chrono::seconds(1)), 0);

  std::atomic<bool> done{false};
  pthread_t poller = ::pthread_self();
  std::thread nagger([&] {
    while (!done.load()) {
      ::pthread_kill(poller, SIGUSR1);
      std::this_thread::yield();
    }
  });
  const auto deadline = Clock::now() + std::chrono::milliseconds(50);
  const int quiet = sys::poll_until(&fd, 1, deadline);
  const auto ended = Clock::now();
  ASSERT_EQ(::write(p.write.get(), "x", 1), 1);
  const int ready = sys::poll_until(&fd, 1, Clock::now() + std::chrono::seconds(30));
  done = true;
  nagger.join();
  EXPECT_EQ(quiet, 0);
  EXPECT_GE(ended, deadline);
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(fd.revents & POLLIN);
}

TEST(FdIo, PositionedTransfersUseTheirOffsetAndStopAtTheEnd) {
  rdv_fixtures::TempDir tmp("rdv-sys");
  sys::Fd fd(::open((tmp / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  sys::write_all(fd.get(), "0123456789");
  sys::pwrite_all(fd.get(), "ab", 4);
  sys::pwrite_all(fd.get(), "XYZ", 12);  // beyond the end: a hole of two zero bytes
  char buf[32] = {};
  EXPECT_EQ(sys::pread_full(fd.get(), buf, 6, 2), 6u);
  EXPECT_EQ(std::string(buf, 6), "23ab67");
  EXPECT_EQ(sys::pread_full(fd.get(), buf, sizeof buf, 9), 6u);
  EXPECT_EQ(std::string(buf, 6), std::string("9\0\0XYZ", 6));
  // pwrite leaves the file position where write_all left it.
  sys::write_all(fd.get(), "!");
  EXPECT_EQ(sys::pread_full(fd.get(), buf, 1, 10), 1u);
  EXPECT_EQ(buf[0], '!');
  sys::full_sync(fd.get());
}

TEST(ScopeExit, RunsWhenTheScopeEndsUnlessDismissed) {
  int runs = 0;
  try {
    sys::ScopeExit count([&] { ++runs; });
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 1);
  {
    sys::ScopeExit count([&] { ++runs; });
    count.dismiss();
  }
  EXPECT_EQ(runs, 1);
}
